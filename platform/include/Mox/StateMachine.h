// Building blocks of hand-written state machines.
//
// A state machine derives from Mox::StateMachine and declares its reactors,
// its child state machines and the helpers it owns as members of the types
// below, each constructed with `this`:
//
//   class FooSm : public Mox::StateMachine {
//     ...
//     Mox::ReactorSlot<MoxConfig> config_{this};            // follows an entity
//     Mox::SmColl<VlanId, BarSm, &BarSm::fooSmIs> barSm_{this};   // owned, keyed
//     Mox::ReactorColl<VlanId, MoxPeer> peer_{this};        // keyed reactors
//     Mox::MirrorColl<Addr, MoxEntry, Level> entry_{this, "null entry"};  // mirrors a collection
//     Mox::OwnedSlot<Helper> helper_{this};                 // one owned object
//     Mox::HeldSlot<OtherSm> shared_{this, true};          // held, not owned
//     Mox::ReactorSlot<MoxReviewTimer> reviewTimer_{this};  // a timer reactor
//   };
//   FooSm::~FooSm() { moxTeardown(); }
//
// The members register with their state machine in declaration order, and
// the state machine's walks reach them in that order:
//   - hasNotificationActiveIs(b): records b, then passes it to every member
//     (reactors, child state machines, owned objects); nothing when unchanged;
//   - moxDoZombieReactors(z): passes z to the reactor members only (owned
//     state machines and helpers are not marked), then sets the mark;
//   - moxTeardown(), the first statement of the destructor: marks every
//     reactor a zombie, detaches every reactor from the state machine, then
//     empties the owned members in declaration order (children lose their
//     pointer to the owner). What remains is released by the members'
//     destructors, in reverse declaration order.
//
// A reactor that owns child reactors derives from Mox::SmMembers as well and
// runs the same walks from its own switches and destructor.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "Mox/Accessors.h"
#include "Mox/Clock.h"
#include "Mox/Collection.h"
#include "Mox/Entity.h"
#include "Mox/Exception.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"

namespace Mox {

class SmMember;

// The members of one owner and the walks over them. Mox::StateMachine is
// one; a reactor that owns child reactors derives from it too and calls the
// walks from its own hasNotificationActiveIs, moxDoZombieReactors and
// destructor.
class SmMembers {
 public:
  SmMembers(const SmMembers&) = delete;
  SmMembers& operator=(const SmMembers&) = delete;

  // The state the walks last passed on; new members take it over.
  bool moxMembersActive() const { return active_; }
  bool moxMembersZombie() const { return zombie_; }

 protected:
  SmMembers() = default;
  ~SmMembers() = default;
  // Records the delivery state, then passes it to every member in
  // declaration order; nothing when unchanged.
  void moxMembersDeliveryIs(bool on);
  // Passes the mark to every reactor member in declaration order, then
  // records it; nothing when unchanged.
  void moxMembersZombieIs(bool zombie);
  // After the zombie mark: detaches every reactor member, then empties the
  // owned members.
  void moxMembersRelease();

 private:
  friend class SmMember;
  std::vector<SmMember*> members_;
  bool active_ = true;
  bool zombie_ = false;
};

// One member that the walks reach.
class SmMember {
 public:
  SmMember(const SmMember&) = delete;
  SmMember& operator=(const SmMember&) = delete;

 protected:
  // Registers with `owner`; with null, no walk reaches the member.
  explicit SmMember(SmMembers* owner);
  virtual ~SmMember() = default;
  // The owner's state; null without an owner.
  const SmMembers* sm() const { return sm_; }

 private:
  friend class SmMembers;
  virtual void moxDeliveryIs(bool on) = 0;
  // Reactor members only.
  virtual void moxZombieIs(bool) {}
  virtual void moxDetach() {}
  // Owned members: let go of what they own.
  virtual void moxRelease() {}

  SmMembers* sm_;
};

class StateMachine : public PtrInterface, public SmMembers {
 public:
  bool notificationActive() const { return moxMembersActive(); }
  // Records the new state, then passes it to every member in declaration
  // order; nothing when unchanged.
  void hasNotificationActiveIs(bool on) override { moxMembersDeliveryIs(on); }

  bool moxZombie() const { return moxMembersZombie(); }
  // Passes the mark to every reactor member in declaration order, then sets
  // it; nothing when unchanged.
  virtual void moxDoZombieReactors(bool zombie) { moxMembersZombieIs(zombie); }

  const Ptr<ActivityConfig>& moxFwkActivity() const { return activity_; }
  virtual void moxFwkActivityIs(const Ptr<ActivityConfig>& a) { activity_ = a; }

 protected:
  StateMachine() = default;
  explicit StateMachine(const Ptr<ActivityConfig>& activity) : activity_(activity) {}
  ~StateMachine() override = default;
  // The first statement of a derived destructor (see the top of this file).
  void moxTeardown() {
    moxDoZombieReactors(true);
    moxMembersRelease();
  }

 private:
  Ptr<ActivityConfig> activity_;
};

inline SmMember::SmMember(SmMembers* owner) : sm_(owner) {
  if (owner) owner->members_.push_back(this);
}

inline void SmMembers::moxMembersDeliveryIs(bool on) {
  if (on == active_) return;
  active_ = on;
  for (SmMember* m : members_) m->moxDeliveryIs(on);
}

inline void SmMembers::moxMembersZombieIs(bool zombie) {
  if (zombie == zombie_) return;
  for (SmMember* m : members_) m->moxZombieIs(zombie);
  zombie_ = zombie;
}

inline void SmMembers::moxMembersRelease() {
  for (SmMember* m : members_) m->moxDetach();
  for (SmMember* m : members_) m->moxRelease();
}

namespace sm_detail {
// Brings a reactor to its state machine's delivery state and zombie mark.
template <class R>
void follow(R& r, const SmMembers* sm) {
  if (!sm) return;
  r.hasNotificationActiveIs(sm->moxMembersActive());
  if (r.moxZombie() != sm->moxMembersZombie()) r.moxDoZombieReactors(sm->moxMembersZombie());
}
// The zombie walk reaching a reactor. Un-marked, it takes the owner's
// delivery state, which may have been switched while it was marked.
template <class R>
void markZombie(R& r, bool z, const SmMembers* sm) {
  if (r.moxZombie() != z) r.moxDoZombieReactors(z);
  if (!z && sm) r.hasNotificationActiveIs(sm->moxMembersActive());
}
// A reactor that leaves: it delivers nothing any more, loses its owner and
// its notifier (a timer is disarmed) and is released.
template <class R>
void retire(Ptr<R>& r) {
  if (!r) return;
  if (!r->moxZombie()) r->moxDoZombieReactors(true);
  r->hasNotificationActiveIs(false);
  reactorDrop(r);
}
}  // namespace sm_detail

// A reactor attribute: one reactor of type R (a Mox::Reactor or a timer
// reactor) that follows the entity it is given.
template <class R>
class ReactorSlot : public SmMember {
 public:
  using Owner = typename R::OwnerType;
  using EntityPtr = decltype(std::declval<const R&>().notifier());

  explicit ReactorSlot(Owner* owner) : SmMember(owner), owner_(owner) {}
  ~ReactorSlot() override { reactorDrop(r_); }

  R* reactor() const { return r_.ptr(); }
  const Ptr<R>& reactorPtr() const { return r_; }
  explicit operator bool() const { return bool(r_); }
  // The watched entity; null without a reactor.
  EntityPtr entity() const { return r_ ? r_->notifier() : EntityPtr(); }

  // The same entity: nothing. Null: the reactor leaves (see del()). Another
  // entity: the reactor is rebound (its rebinding handlers run). No reactor
  // yet: one is built on the entity, which runs no handler. A new or rebound
  // reactor takes over the state machine's delivery state and zombie mark.
  void is(const EntityPtr& e) {
    if (r_) {
      if (r_->notifier() == e) return;
      if (!e) {
        del();
        return;
      }
      r_->notifierIs(e);
      if (r_) sm_detail::follow(*r_, sm());
      return;
    }
    if (!e) return;
    Ptr<R> r = make<R>(owner_, e);
    sm_detail::follow(*r, sm());
    r_ = std::move(r);
  }
  // No reactor yet: one is built bound to nothing, taking over the state
  // machine's delivery state and zombie mark (a timer keeps the times it is
  // given, and is(e) later binds it as a rebinding, running its handlers).
  // Returns the reactor.
  R* build() {
    if (!r_) {
      Ptr<R> r = make<R>(owner_);
      sm_detail::follow(*r, sm());
      r_ = std::move(r);
    }
    return r_.ptr();
  }
  // As is(e), except that a reactor built here is built bound to nothing,
  // takes over the state machine's delivery state and zombie mark and is
  // then bound to e, so that its rebinding handlers run (a timer that runs
  // its handler on rebinding runs it once).
  void isBinding(const EntityPtr& e) {
    if (r_ || !e) {
      is(e);
      return;
    }
    build()->notifierIs(e);
  }
  // Empties the attribute: the reactor is made a zombie, switched off and
  // detached. Returns the entity it watched.
  EntityPtr del() {
    EntityPtr e = entity();
    Ptr<R> r = std::move(r_);
    sm_detail::retire(r);
    return e;
  }

 private:
  void moxDeliveryIs(bool on) override {
    if (r_) r_->hasNotificationActiveIs(on);
  }
  void moxZombieIs(bool z) override {
    if (r_) sm_detail::markZombie(*r_, z, sm());
  }
  void moxDetach() override {
    if (r_) r_->ownerIs(nullptr);
  }

  Owner* owner_;
  Ptr<R> r_;
};

// A collection of reactors keyed by K, each following one entity.
//
// It remembers its last look-up (a reactor or its absence) until it next
// stores or removes one: the handlers of one change tend to ask for the same
// key one after another, and each such question after the first costs a
// compare instead of a descent of the tree. Only keys that compare in an
// instruction or two are remembered.
template <class K, class R>
class ReactorColl : public SmMember {
 public:
  using Owner = typename R::OwnerType;
  using EntityPtr = decltype(std::declval<const R&>().notifier());
  using Iterator = ChildCursor<K, R>;

  explicit ReactorColl(Owner* owner) : SmMember(owner), owner_(owner) {}
  ~ReactorColl() override {
    while (const K* first = c_.firstKey()) {
      const K k = *first;
      Ptr<R> r = c_.take(k);
      remember(k, nullptr);
      reactorDrop(r);
    }
  }

  R* reactor(const K& k) const { return lookUp(k); }
  EntityPtr entity(const K& k) const {
    R* r = lookUp(k);
    return r ? r->notifier() : EntityPtr();
  }
  size_t size() const { return c_.size(); }
  bool contains(const K& k) const { return lookUp(k) != nullptr; }
  Iterator iterator() const { return c_.cursor(owner_); }
  Iterator iterator(const K& from) const { return c_.cursorAt(from, owner_); }

  // As ReactorSlot::is for the reactor under k; returns it (null when e is).
  Ptr<R> is(const K& k, const EntityPtr& e) {
    if (!e) {
      del(k);
      return nullptr;
    }
    if (R* cur = lookUp(k)) return follow(cur, e);
    // Building the reactor on e runs no handler: k is still absent.
    Ptr<R> r = make<R>(owner_, e);
    sm_detail::follow(*r, sm());
    insertAbsent(k, r);
    return r;
  }
  // As is(k, e), except that a reactor built here (as R(owner)) is bound to e
  // only once it has taken over the state machine's delivery state and
  // zombie mark, so that its rebinding handlers run; it is stored under k
  // after them.
  Ptr<R> isBinding(const K& k, const EntityPtr& e) {
    if (!e) {
      del(k);
      return nullptr;
    }
    if (R* cur = lookUp(k)) return follow(cur, e);
    Ptr<R> r = make<R>(owner_);
    sm_detail::follow(*r, sm());
    const uint64_t inserts = inserts_;
    r->notifierIs(e);
    if (inserts == inserts_) {
      // The handlers stored nothing: k is still absent (what they removed
      // cannot make it present).
      insertAbsent(k, r);
      return r;
    }
    ++inserts_;
    auto [slot, inserted] = c_.emplace(k, r);
    remember(k, r.ptr());
    if (!inserted) {
      // A handler of the binding stored another one meanwhile: it leaves.
      Ptr<R> other = std::exchange(*slot, r);
      sm_detail::retire(other);
    }
    return r;
  }
  // Removes the reactor under k as ReactorSlot::del does; returns the entity
  // it watched, null when there was none.
  EntityPtr del(const K& k) {
    return del(k, [](const K&, R&) {});
  }
  // The same, and `leaving(k, reactor)` runs once the reactor is out of the
  // collection and marked a zombie, before it is switched off and detached.
  template <class Leaving>
  EntityPtr del(const K& k, Leaving&& leaving) {
    Ptr<R> r = c_.take(k);
    remember(k, nullptr);
    if (!r) return EntityPtr();
    EntityPtr e = r->notifier();
    if (!r->moxZombie()) r->moxDoZombieReactors(true);
    leaving(k, *r);
    sm_detail::retire(r);
    return e;
  }
  EntityPtr del(const Iterator& it) { return del(it.key()); }
  // Removes every reactor, in key order (with `leaving` as del(k, leaving)).
  void delAll() {
    while (const K* first = c_.firstKey()) del(K(*first));
  }
  template <class Leaving>
  void delAll(Leaving&& leaving) {
    while (const K* first = c_.firstKey()) del(K(*first), leaving);
  }

 private:
  template <class F>
  void each(F f) {
    for (Iterator c = c_.cursor(owner_); c; ++c) f(*c);
  }
  void moxDeliveryIs(bool on) override {
    each([on](R& r) { r.hasNotificationActiveIs(on); });
  }
  void moxZombieIs(bool z) override {
    each([this, z](R& r) { sm_detail::markZombie(r, z, sm()); });
  }
  void moxDetach() override {
    each([](R& r) { r.ownerIs(nullptr); });
  }

  // The reactor already under the key, re-pointed at e when it watches
  // another entity.
  Ptr<R> follow(R* cur, const EntityPtr& e) {
    Ptr<R> keep(cur);
    if (cur->notifier() != e) {
      cur->notifierIs(e);
      sm_detail::follow(*cur, sm());
    }
    return keep;
  }
  // Stores r under k, which is known to be absent.
  void insertAbsent(const K& k, const Ptr<R>& r) {
    ++inserts_;
    c_.insertAbsent(k, r);
    remember(k, r.ptr());
  }

  // The reactor under k, or null.
  R* lookUp(const K& k) const {
    if constexpr (kRemembers) {
      if (known_ && knownKey_ == k) return knownReactor_;
      R* r = c_.raw(k);
      remember(k, r);
      return r;
    } else {
      return c_.raw(k);
    }
  }
  // What is now under k; each store or removal passes on what it left
  // there, so that no other key's answer outlives a change.
  void remember(const K& k, R* r) const {
    if constexpr (kRemembers) {
      knownKey_ = k;
      knownReactor_ = r;
      known_ = true;
    }
  }

  static constexpr bool kRemembers = std::is_trivially_copyable_v<K> && sizeof(K) <= 8;

  Owner* owner_;
  ChildColl<K, R> c_;
  // How many reactors were ever stored: a binding whose handlers stored
  // none leaves the collection without the key it was bound for.
  uint64_t inserts_ = 0;
  // The last look-up's key and answer, while known_.
  mutable K knownKey_{};
  mutable R* knownReactor_ = nullptr;
  mutable bool known_ = false;
};

// The reactors R of a mirrored collection: one per entry of a watched
// entity's collection, keyed like it. A ReactorColl (a new reactor is built
// on its entry quietly, takes over the state machine's delivery state and
// zombie mark, and the walks reach it) whose removals run R's moxRemoved()
// once the reactor is out of the collection and marked a zombie, before it
// is switched off and detached. Level tells how a watched entity W holds
// its entries:
//
//   struct Level {
//     static Key key(const Entry& e);                      // the entry's own key
//     static Ptr<Entry> entry(const W& w, const Key& k);   // the entry under k, or null
//     static auto cursor(const W& w);                      // every entry, in key order
//   };
template <class K, class R, class Level>
class MirrorColl {
 public:
  using Owner = typename R::OwnerType;
  using EntityPtr = typename ReactorColl<K, R>::EntityPtr;
  using Iterator = typename ReactorColl<K, R>::Iterator;

  // `nullMessage` is the range exception's text for a null entry.
  MirrorColl(Owner* owner, const char* nullMessage) : c_(owner), nullMessage_(nullMessage) {}

  R* reactor(const K& k) const { return c_.reactor(k); }
  size_t size() const { return c_.size(); }
  Iterator iterator() const { return c_.iterator(); }

  // The reactor for the entry's key, built or re-pointed when the entry is
  // another object. Null raises the range exception.
  Ptr<R> is(const EntityPtr& e) {
    if (!e) throw RangeException(nullMessage_);
    return c_.is(Level::key(*e), e);
  }
  // Takes the reactor out (running its moxRemoved()); returns the entry it
  // watched, null when there was none.
  EntityPtr del(const K& k) { return c_.del(k, removed); }
  void delAll() { c_.delAll(removed); }

  // The watched collection's entry under k came, changed or went (nothing
  // without a watched entity).
  template <class W>
  void followKey(const W* watched, const K& k) {
    if (!watched) return;
    if (auto entry = Level::entry(*watched, k)) {
      is(entry);
    } else {
      del(k);
    }
  }
  // The whole collection: every entry in order, then the keys that are gone.
  template <class W>
  void followAll(const W* watched) {
    if (!watched) return;
    for (auto it = Level::cursor(*watched); !it.done(); ++it) {
      if (it) is(it.ptr());
    }
    for (auto c = c_.iterator(); !c.done(); ++c) {
      if (c && !Level::entry(*watched, c.key())) del(c.key());
    }
  }

 private:
  static void removed(const K&, R& r) { r.moxRemoved(); }

  ReactorColl<K, R> c_;
  const char* nullMessage_;
};

namespace sm_detail {
template <class M>
struct MemberOf;
template <class C, class O>
struct MemberOf<void (C::*)(O*)> {
  using Class = C;
  using Owner = O;
};
}  // namespace sm_detail

// Child state machines keyed by K, owned by the state machine. OwnerSetter
// is the child's setter of its plain pointer to the owner
// (`&Child::ownerSmIs`), cleared when the child leaves. With
// SwitchOffLeaving, a child that leaves (del, delAll, the teardown) is
// switched off first, as OwnedSlot lets go of its object.
template <class K, auto OwnerSetter, bool SwitchOffLeaving = false>
class SmColl : public SmMember {
 public:
  using Sm = typename sm_detail::MemberOf<decltype(OwnerSetter)>::Class;
  using Owner = typename sm_detail::MemberOf<decltype(OwnerSetter)>::Owner;
  using Iterator = ChildCursor<K, Sm>;

  explicit SmColl(Owner* owner) : SmMember(owner), owner_(owner) {}
  ~SmColl() override { delAll(); }

  Ptr<Sm> get(const K& k) const { return c_.get(k); }
  Sm* raw(const K& k) const { return c_.raw(k); }
  size_t size() const { return c_.size(); }
  bool contains(const K& k) const { return c_.contains(k); }
  // Key order; erasing anywhere during the walk is safe.
  Iterator iterator() const { return c_.cursor(owner_); }
  Iterator iterator(const K& from) const { return c_.cursorAt(from, owner_); }

  // The child under k when there is one: `check(child)` compares the fixed
  // constructor arguments (raising the name-in-use exception for one that
  // differs, see Mox::requireSameArg) and applies the others, and the child
  // is returned. Otherwise `make()` builds one; it is switched on, stored
  // under k and returned. Never null.
  template <class Check, class Make>
  ValidPtr<Sm> is(const K& k, Check&& check, Make&& make) {
    return place(k, check, make, true);
  }
  // As is(), except that a new child takes over the state machine's
  // delivery state instead of being switched on.
  template <class Check, class Make>
  ValidPtr<Sm> isFollowing(const K& k, Check&& check, Make&& make) {
    return place(k, check, make, !sm() || sm()->moxMembersActive());
  }
  // As is(), except that a child under k that `same(child)` refuses is
  // taken out first, as del() does (and let go), and a new one takes its
  // place. `same` must leave the collection as it is.
  template <class Same, class Check, class Make>
  ValidPtr<Sm> isReplacing(const K& k, Same&& same, Check&& check, Make&& make) {
    return place(k, same, check, make, true);
  }
  // Takes the child out; it loses its owner pointer. Null when none.
  Ptr<Sm> del(const K& k) {
    Ptr<Sm> sm = c_.take(k);
    if (!sm) return sm;
    if constexpr (SwitchOffLeaving) sm->hasNotificationActiveIs(false);
    ((*sm).*OwnerSetter)(nullptr);
    return sm;
  }
  Ptr<Sm> del(const Iterator& it) { return del(it.key()); }
  // Removes every child, in key order.
  void delAll() {
    while (const K* first = c_.firstKey()) del(K(*first));
  }

 private:
  void moxDeliveryIs(bool on) override {
    // A child switched on may catch up and so remove entries, itself among
    // them: each is held while it is switched.
    for (Iterator c = c_.cursor(owner_); c; ++c) {
      Ptr<Sm> keep = c.ptr();
      keep->hasNotificationActiveIs(on);
    }
  }
  void moxRelease() override { delAll(); }
  // Accepts every child.
  struct AnyChild {
    bool operator()(const Sm&) const { return true; }
  };
  template <class Check, class Make>
  ValidPtr<Sm> place(const K& k, Check& check, Make& make, bool on) {
    AnyChild any;
    return place(k, any, check, make, on);
  }
  template <class Same, class Check, class Make>
  ValidPtr<Sm> place(const K& k, Same& same, Check& check, Make& make, bool on) {
    const auto spot = c_.spot(k);
    if (const Ptr<Sm>* cur = c_.valueAt(spot)) {
      if (!same(static_cast<const Sm&>(**cur))) {
        del(k);
        return place(k, check, make, on);
      }
      Ptr<Sm> keep(*cur);
      check(*keep);
      return ValidPtr<Sm>(keep);
    }
    ValidPtr<Sm> child{Ptr<Sm>(make())};
    child->hasNotificationActiveIs(on);
    if (!c_.changed(spot)) {
      // The handlers that building and switching ran stored nothing here:
      // k is still absent, and goes where the search found its place.
      c_.insertAt(spot, k, child);
      return child;
    }
    auto [slot, inserted] = c_.emplace(k, child);
    if (!inserted) return ValidPtr<Sm>(*slot);  // built meanwhile by a handler
    return child;
  }

  Owner* owner_;
  ChildColl<K, Sm> c_;
};

// One object the state machine builds and owns (a helper, or an entity it
// instantiates by name); also the instantiated attribute of an entity.
// OwnerSetter, when given, is the object's setter of its plain pointer to
// the owner (`&Helper::parentIs`), cleared when the object is let go.
template <class T, auto OwnerSetter = nullptr>
class OwnedSlot : public SmMember {
 public:
  explicit OwnedSlot(SmMembers* owner) : SmMember(owner) {}
  // Held by an object that is no state machine (an entity's instantiated
  // attribute): no walk reaches it.
  OwnedSlot() : SmMember(nullptr) {}
  ~OwnedSlot() override { del(); }

  const Ptr<T>& get() const { return p_; }
  T* operator->() const { return p_.ptr(); }
  explicit operator bool() const { return bool(p_); }

  // The held object when `same(object)` accepts it (it is held meanwhile;
  // `same` may change it, and accepts it only when it is still the held
  // one); otherwise `make()` builds a new one completely, it is switched on
  // and stored, and then the old one is let go (as del() does). Never null.
  template <class Same, class Make>
  ValidPtr<T> is(Same&& same, Make&& make) {
    return place(same, make, true);
  }
  // As is(), except that a new object takes over the state machine's
  // delivery state instead of being switched on.
  template <class Same, class Make>
  ValidPtr<T> isFollowing(Same&& same, Make&& make) {
    return place(same, make, !sm() || sm()->moxMembersActive());
  }
  // Empties the attribute and returns the old object: an entity is detached
  // from its parent, any other object is switched off.
  Ptr<T> del() {
    Ptr<T> old = std::move(p_);
    letGo(old);
    return old;
  }

 private:
  template <class Same, class Make>
  ValidPtr<T> place(Same& same, Make& make, bool on) {
    if (p_) {
      Ptr<T> keep = p_;
      if (same(*keep) && keep == p_) return ValidPtr<T>(keep);
    }
    ValidPtr<T> n{Ptr<T>(make())};
    n->hasNotificationActiveIs(on);
    Ptr<T> old = std::exchange(p_, n);
    letGo(old);
    return n;
  }
  static void letGo(const Ptr<T>& old) {
    if (!old) return;
    if constexpr (std::is_base_of_v<Entity, T>) {
      old->parentIs(nullptr);
    } else {
      old->hasNotificationActiveIs(false);
    }
    if constexpr (!std::is_same_v<decltype(OwnerSetter), std::nullptr_t>) {
      ((*old).*OwnerSetter)(nullptr);
    }
  }
  void moxDeliveryIs(bool on) override {
    if (p_) p_->hasNotificationActiveIs(on);
  }
  void moxRelease() override { del(); }

  Ptr<T> p_;
};

// A state machine held but not owned: others hold it as well (the glue of a
// private-VLAN secondary holds its primary's core). is(p) and del() set and
// clear it without switching it. With `switches`, the delivery walk passes
// the owner's state on to it; the zombie walk and the teardown leave it
// alone, and it is released with the member.
template <class T>
class HeldSlot : public SmMember {
 public:
  HeldSlot(SmMembers* owner, bool switches) : SmMember(owner), switches_(switches) {}

  const Ptr<T>& get() const { return p_; }
  T* operator->() const { return p_.ptr(); }
  explicit operator bool() const { return bool(p_); }
  bool switches() const { return switches_; }

  void is(const Ptr<T>& p) { p_ = p; }
  Ptr<T> del() { return std::exchange(p_, Ptr<T>()); }

 private:
  void moxDeliveryIs(bool on) override {
    if (switches_ && p_) p_->hasNotificationActiveIs(on);
  }

  bool switches_;
  Ptr<T> p_;
};

namespace sm_detail {
template <class M>
struct HandlerOf;
template <class C, class K>
struct HandlerOf<void (C::*)(K)> {
  using Owner = C;
};
// No handler: any owner, which the iterators hold.
template <>
struct HandlerOf<std::nullptr_t> {
  using Owner = const PtrInterface;
};
}  // namespace sm_detail

// A value attribute keyed by K: every change of an entry (a new key, another
// value, a removal) runs the owner's Handler (`&Owner::handleX`, taking the
// key) once the collection holds it; writing the value an entry already has
// runs nothing. Without a Handler the attribute holds plain values and
// nothing runs. DenseId, when given, is K's dense number (`&IntfId::id`):
// value(k) then reads a vector by that number instead of the ordered map,
// for readers on the packet path. No walk reaches the attribute.
template <class K, class V, auto Handler = nullptr, auto DenseId = nullptr>
class ValueAttrColl {
 public:
  using Owner = typename sm_detail::HandlerOf<decltype(Handler)>::Owner;
  using Iterator = typename ValueColl<K, V>::Cursor;
  static constexpr bool kDense = !std::is_same_v<decltype(DenseId), std::nullptr_t>;
  static constexpr bool kHandled = !std::is_same_v<decltype(Handler), std::nullptr_t>;

  explicit ValueAttrColl(Owner* owner) : owner_(owner) {}
  // The entries leave one at a time, each out of the collection before its
  // value is released; nothing runs.
  ~ValueAttrColl() {
    while (const K* first = c_.firstKey()) {
      V old{};
      c_.erase(K(*first), &old);
    }
  }
  ValueAttrColl(const ValueAttrColl&) = delete;
  ValueAttrColl& operator=(const ValueAttrColl&) = delete;

  // The entry's value; V's default without one.
  V value(const K& k) const {
    if constexpr (kDense) {
      const size_t id = size_t((k.*DenseId)());
      return id < dense_.size() ? V(dense_[id]) : V{};
    } else {
      return c_.get(k);
    }
  }
  bool contains(const K& k) const { return c_.find(k) != nullptr; }
  size_t size() const { return c_.size(); }
  bool empty() const { return c_.empty(); }
  Iterator iterator() const { return c_.cursor(owner_); }
  // From `from` or, when absent, the next key after it.
  Iterator iterator(const K& from) const { return c_.cursorAt(from, owner_); }

  void is(const K& k, const V& v) {
    if (const V* current = c_.find(k); current && *current == v) return;
    c_.set(k, v);
    denseIs(k, v);
    if constexpr (kHandled) (owner_->*Handler)(k);
  }
  // Removes the entry; returns its value, V's default when there was none
  // (and then nothing runs).
  V del(const K& k) {
    V old{};
    if (!c_.erase(k, &old)) return V{};
    denseIs(k, V{});
    if constexpr (kHandled) (owner_->*Handler)(k);
    return old;
  }
  V del(const Iterator& it) { return del(it.key()); }
  // Removes every entry, in key order.
  void delAll() {
    while (const K* first = c_.firstKey()) del(K(*first));
  }

 private:
  void denseIs(const K& k, const V& v) {
    if constexpr (kDense) {
      const size_t id = size_t((k.*DenseId)());
      if (id >= dense_.size()) {
        if (v == V{}) return;
        dense_.resize(id + 1, V{});
      }
      dense_[id] = v;
    }
  }

  Owner* owner_;
  ValueColl<K, V> c_;
  std::vector<V> dense_;
};

}  // namespace Mox
