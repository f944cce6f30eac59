// Notifiers and notifiees: the change notification mechanism.
//
// A Notifier keeps a list of its bound notifiees. notify() delivers one call
// to every registered, active, live notifiee before it returns (delivery is
// synchronous, inside the setter that changed the value). It walks a snapshot
// of the list holding a counted reference to each entry, so a notifiee may
// leave, unregister another or be released while the walk runs:
//   - an entry that left the list (or was rebound elsewhere) is skipped,
//   - an entry held only by the snapshot is skipped,
//   - an entry that throws gets onNotificationException(attr), naming the
//     attribute notified, and the walk goes on (also when the hook throws).
// Notifications are never deferred or bundled.
//
// Ownership: a notifiee does not own what it watches. It holds a plain
// pointer that the notifier clears when it goes, so the last owning
// reference can go while notifiees are bound: they hear onZeroReferences(),
// then the destructor runs and what it removes is still heard, then the
// notifiees are left unbound. A walk keeps its notifier alive, and a
// reactor keeps its owner and itself alive while a handler runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <typeinfo>
#include <vector>

#include "Mox/Ptr.h"
#include "Mox/Types.h"

namespace Mox {

class NotifieeBase;

class Notifier : public PtrInterface {
 public:
  // Calls `fn` on every live notifiee; the notifiees are of type N (the
  // notifier's NotifieeConst class or a class derived from it).
  template <class N, class... P, class... A>
  void notify(void (N::*fn)(P...), A&&... args) const;
  // The same for attribute `attr`, which a watcher whose handler throws is
  // told of.
  template <class N, class... P, class... A>
  void notify(AttributeId attr, void (N::*fn)(P...), A&&... args) const;

  // How many notifiees are registered.
  size_t notifieeCount() const { return registered_; }
  // How many are bound (registered or not).
  size_t boundNotifieeCount() const { return boundCount(); }
  // The notifier's name, as notifiees report it with name().
  virtual Name notifierName() const { return Name(); }

 protected:
  Notifier() = default;
  Notifier(const Notifier&) : PtrInterface() {}
  ~Notifier() override;
  // Last owning reference released: every notifiee hears onZeroReferences().
  void zeroReferencesIs(bool) override;

 private:
  friend class NotifieeBase;
  template <class F>
  void forEachLive(AttributeId attr, F&& f) const;

  // The bound notifiees, registered or not, in no order: none, one (held in
  // the word itself), or a block of several from the size pools (the word
  // tagged with 1).
  struct Block {
    uint32_t size;
    uint32_t cap;
    NotifieeBase* items[1];
  };
  static constexpr uintptr_t kBlockTag = 1;
  static size_t blockBytes(uint32_t cap) {
    return sizeof(Block) + sizeof(NotifieeBase*) * (cap - 1);
  }
  static Block* newBlock(uint32_t cap);
  static void freeBlock(Block* b);
  Block* block() const {
    return (list_ & kBlockTag) ? reinterpret_cast<Block*>(list_ & ~kBlockTag) : nullptr;
  }
  size_t boundCount() const {
    if (Block* b = block()) return b->size;
    return list_ ? 1 : 0;
  }
  NotifieeBase* boundAt(size_t i) const {
    if (Block* b = block()) return b->items[i];
    return reinterpret_cast<NotifieeBase*>(list_);
  }
  // Adds a notifiee; returns its slot.
  size_t bind(NotifieeBase* n) const;
  // Takes the notifiee at `slot` off; the last one moves into its slot.
  void unbind(size_t slot) const;

  // How many are registered. Declared first: it fits beside the reference
  // count of the base.
  mutable uint32_t registered_ = 0;
  mutable uintptr_t list_ = 0;
};

class NotifieeBase : public PtrInterface {
 public:
  NotifieeBase(const NotifieeBase&) = delete;
  NotifieeBase& operator=(const NotifieeBase&) = delete;

  bool isRegisteredNotifiee() const { return registered_; }
  // Adds this notifiee to its notifier's list, or takes it off.
  void isRegisteredNotifieeIs(bool b);

  bool notificationActive() const { return active_; }
  // While a zombie, delivery stays off and the state asked for is what
  // un-marking gives back.
  void hasNotificationActiveIs(bool b) override {
    if (zombie_) {
      activeBeforeZombie_ = b;
      return;
    }
    active_ = b;
  }

  // A zombie delivers nothing. Marking switches delivery off; un-marking
  // gives back the delivery state the notifiee had when it was marked. The
  // same mark again does nothing.
  bool moxZombie() const { return zombie_; }
  // The mark sets this notifiee's own state only: owners pass marks and
  // switches to what they hold themselves.
  virtual void moxDoZombieReactors(bool z) {
    if (z == zombie_) return;
    if (z) {
      activeBeforeZombie_ = active_;
      active_ = false;
    } else {
      active_ = activeBeforeZombie_;
    }
    zombie_ = z;
  }

  // Whether a notification reaching this notifiee now would be delivered.
  bool deliverable() const { return registered_ && active_ && !zombie_ && !writing_; }

  // The notifier's name, empty while unbound.
  Name name() const { return notifier_ ? notifier_->notifierName() : Name(); }

  // Delivers the notification of attribute `id` again, as the typed
  // notifiees define it (kAllAttributes: all of them).
  virtual void handleNotification(AttributeId) {}

  // A watcher's handler raised; the walk goes on with the next watcher.
  // `attr` is the attribute notified, 0 when the notifier named none.
  virtual void onNotificationException(AttributeId attr) {}
  void onNotificationException() { onNotificationException(AttributeId(0)); }
  // The notifier lost its last reference other than the watchers'.
  virtual void onZeroReferences() {}

 protected:
  NotifieeBase() = default;
  ~NotifieeBase() override;

  const Notifier* notifierBase() const { return notifier_; }
  // Binding. The same notifier again does nothing; another non-null one is
  // bound, then onNotifierRebound() runs (unless this is a zombie), then the
  // notifiee registers; null unbinds.
  void notifierBaseIs(const Notifier* n);
  // Hook run when bound to a new non-null notifier, before registration.
  virtual void onNotifierRebound() {}
  // Runs `write`, a change this notifiee makes to what it watches and
  // handles itself right after: the change's notifications pass it by (the
  // other notifiees still hear them, inside the setter). With no other
  // notifiee a write costs no walk at all.
  template <class F>
  void writeSelfHandled(F&& write) {
    struct Restore {
      NotifieeBase* n;
      bool was;
      ~Restore() { n->writing_ = was; }
    } restore{this, writing_};
    writing_ = true;
    write();
  }

 private:
  friend class Notifier;
  void unlink();
  // The notifiee as notifiee class N, or null when it is not one (see
  // notify()). What dynamic_cast answers depends on the notifiee's dynamic
  // type only, so it is kept per type: a delivery to a notifiee of a type
  // seen before costs a compare.
  template <class N>
  N* as();

  // The flags first: they fit beside the reference count of the base.
  bool registered_ : 1 = false;
  bool active_ : 1 = true;
  bool zombie_ : 1 = false;
  bool activeBeforeZombie_ : 1 = true;
  // Inside writeSelfHandled.
  bool writing_ : 1 = false;
  const Notifier* notifier_ = nullptr;  // not owned; cleared when it goes
  uint32_t slot_ = 0;  // position in the notifier's list while bound
};

namespace detail {
// The casts to notifiee class N seen lately, by dynamic type: whether a
// notifiee of that type is an N, and where in it the N is. Under
// construction and destruction an object's dynamic type is the class whose
// constructor or destructor runs, so the answer per type is the one
// dynamic_cast gives at that moment. (Notifiee classes are not virtual
// bases: the place of a class inside an object depends on its dynamic type
// alone.) A few entries cover the watcher types one notifier class has.
template <class N>
struct CastMemo {
  static constexpr size_t kSize = 4;
  const std::type_info* type[kSize] = {};
  std::ptrdiff_t offset[kSize] = {};  // kNotN: not an N
  size_t next = 0;                    // the entry replaced next
  static constexpr std::ptrdiff_t kNotN = PTRDIFF_MIN;
};
template <class N>
inline CastMemo<N> castMemo;
}  // namespace detail

template <class N>
N* NotifieeBase::as() {
  detail::CastMemo<N>& memo = detail::castMemo<N>;
  const std::type_info* type = &typeid(*this);
  for (size_t i = 0; i < memo.kSize; ++i) {
    if (memo.type[i] != type) continue;
    if (memo.offset[i] == memo.kNotN) return nullptr;
    return reinterpret_cast<N*>(reinterpret_cast<char*>(this) + memo.offset[i]);
  }
  N* n = dynamic_cast<N*>(this);
  const size_t i = memo.next;
  memo.next = (i + 1) % memo.kSize;
  memo.type[i] = type;
  memo.offset[i] = n ? reinterpret_cast<char*>(n) - reinterpret_cast<char*>(this) : memo.kNotN;
  return n;
}

// The typed read-only notifiee of notifier type T, on top of Base (a
// NotifieeBase or the NotifieeConst of T's base type).
template <class T, class Base = NotifieeBase>
class NotifieeConstOf : public Base {
 public:
  using NotifierType = T;
  NotifieeConstOf() = default;
  // Binds while under construction, so no rebinding hook of a derived class
  // runs: building a notifiee on a notifier runs no handler.
  explicit NotifieeConstOf(const T* n) { this->notifierBaseIs(n); }
  explicit NotifieeConstOf(const Ptr<const T>& n) { this->notifierBaseIs(n.ptr()); }
  Ptr<const T> notifier() const { return Ptr<const T>(static_cast<const T*>(this->notifierBase())); }
  // The same without taking a reference (for a hot path that only reads).
  const T* notifierRaw() const { return static_cast<const T*>(this->notifierBase()); }
  void notifierIs(const Ptr<const T>& n) { this->notifierBaseIs(n.ptr()); }
  void notifierIs(const T* n) { this->notifierBaseIs(n); }
  // Binding through the generic interface: a notifier of the wrong type
  // binds to nothing.
  void notifierIs(const Ptr<const PtrInterface>& p) {
    this->notifierBaseIs(dynamic_cast<const T*>(p.ptr()));
  }
  void notifierIs(std::nullptr_t) { this->notifierBaseIs(nullptr); }
};

// The writable twin: the notifiee may change what it watches.
template <class T, class ConstBase>
class NotifieeOf : public ConstBase {
 public:
  NotifieeOf() = default;
  explicit NotifieeOf(T* n) : ConstBase(n) {}
  explicit NotifieeOf(const Ptr<T>& n) : ConstBase(n.ptr()) {}
  Ptr<T> notifier() const {
    return Ptr<T>(const_cast<T*>(static_cast<const T*>(this->notifierBase())));
  }
  T* notifierRaw() const { return const_cast<T*>(static_cast<const T*>(this->notifierBase())); }
  void notifierIs(const Ptr<T>& n) { this->notifierBaseIs(n.ptr()); }
  void notifierIs(T* n) { this->notifierBaseIs(n); }
  void notifierIs(const Ptr<const PtrInterface>& p) {
    this->notifierBaseIs(dynamic_cast<const T*>(p.ptr()));
  }
  void notifierIs(std::nullptr_t) { this->notifierBaseIs(nullptr); }
};

// A reactor: a notifiee owned by a state machine, forwarding to the owner's
// handlers. It holds a plain pointer to its owner (the owner holds the
// reactor counted). forward() delivers nothing while the reactor is a zombie,
// inactive or ownerless, and keeps the owner and the reactor alive for the
// length of the call, so a handler may drop the object it runs in. The
// handler is a member function of the owner or any callable taking the owner
// first; the reaction tables below write the callables.
template <class Owner, class Base>
class Reactor : public Base {
 public:
  using OwnerType = Owner;
  explicit Reactor(Owner* owner = nullptr) : owner_(owner) {}
  // Built on a notifier: binds and registers without running a handler
  // (the derived class's rebinding hook is not yet in place).
  template <class N>
  Reactor(Owner* owner, const N& notifier) : owner_(owner) {
    this->notifierIs(notifier);
  }
  Owner* owner() const { return owner_; }
  void ownerIs(Owner* o) { owner_ = o; }

 protected:
  template <class H, class... A>
  void forward(H&& handler, A&&... args) {
    if (!owner_ || this->moxZombie() || !this->notificationActive()) return;
    // An owner (or reactor) still under construction has no counted
    // holder yet; taking and dropping one would free it.
    Ptr<Owner> keepOwner(owner_->references() ? owner_ : nullptr);
    Ptr<Reactor> keepSelf(this->references() ? this : nullptr);
    std::invoke(std::forward<H>(handler), *owner_, std::forward<A>(args)...);
  }

 private:
  Owner* owner_;
};

// Reaction tables. A reactor declares each hook it handles as one line,
// hook -> the owner's handlers, and the line expands to the override:
//
//   class MoxConfig : public Mox::Reactor<FooSm, Config::NotifieeConst> {
//    public:
//     using Reactor::Reactor;
//     MOX_FORWARD(onRobustness, handleRobustness)                    // handleRobustness()
//     MOX_FORWARD_KEY(onSwitchPort, Zenap::IntfId, handleSwitchPort)  // handleSwitchPort(k)
//     MOX_FORWARD(onSwitchPortmoxImmediate, handleSwitchPort)         // handleSwitchPort()
//    protected:
//     MOX_FORWARD(onNotifierRebound, handleRobustness, handleSwitchPort)
//   };
//
// Each handler is called through forward() on its own, in the order
// written: one that makes the reactor a zombie, switches it off or takes its
// owner stops the ones after it. Overloaded handlers are told apart by the
// arguments, as in any call. MOX_FORWARD_SELF and MOX_FORWARD_SELF_KEY do the
// same for handlers of the reactor itself (a reactor that works on what it
// watches), under the same conditions.
#define MOX_FORWARD(hook, ...) \
  void hook() override { MOX_DETAIL_EACH(MOX_DETAIL_FORWARD, _, __VA_ARGS__) }
#define MOX_FORWARD_KEY(hook, Key, ...) \
  void hook(Key moxKey) override { MOX_DETAIL_EACH(MOX_DETAIL_FORWARD_KEY, moxKey, __VA_ARGS__) }
#define MOX_FORWARD_SELF(hook, ...) \
  void hook() override { MOX_DETAIL_EACH(MOX_DETAIL_FORWARD_SELF, _, __VA_ARGS__) }
#define MOX_FORWARD_SELF_KEY(hook, Key, ...)                                  \
  void hook(Key moxKey) override {                                           \
    MOX_DETAIL_EACH(MOX_DETAIL_FORWARD_SELF_KEY, moxKey, __VA_ARGS__)        \
  }

// MOX_FORWARD_WITH(hook, arg, handlers...) and
// MOX_FORWARD_WITH_KEY(hook, Key, arg, handlers...) hand each handler `arg`
// first, an expression of the reactor read as each one runs (the key of the
// entry it watches: handler(arg) or handler(arg, k)).
#define MOX_FORWARD_WITH(hook, arg, ...) \
  void hook() override { MOX_DETAIL_EACH(MOX_DETAIL_FORWARD_WITH, arg, __VA_ARGS__) }
#define MOX_FORWARD_WITH_KEY(hook, Key, arg, ...)                           \
  void hook(Key moxKey) override {                                         \
    MOX_DETAIL_EACH(MOX_DETAIL_FORWARD_WITH_KEY, arg, __VA_ARGS__)         \
  }

#define MOX_DETAIL_FORWARD(unused, handler) \
  this->forward([](auto& moxOwner) { moxOwner.handler(); });
#define MOX_DETAIL_FORWARD_KEY(key, handler) \
  this->forward([](auto& moxOwner, const auto& moxK) { moxOwner.handler(moxK); }, key);
#define MOX_DETAIL_FORWARD_WITH(arg, handler) \
  this->forward([this](auto& moxOwner) { moxOwner.handler(arg); });
#define MOX_DETAIL_FORWARD_WITH_KEY(arg, handler) \
  this->forward([this](auto& moxOwner, const auto& moxK) { moxOwner.handler(arg, moxK); }, moxKey);
#define MOX_DETAIL_FORWARD_SELF(unused, handler) \
  this->forward([this](auto&) { this->handler(); });
#define MOX_DETAIL_FORWARD_SELF_KEY(key, handler) \
  this->forward([this](auto&, const auto& moxK) { this->handler(moxK); }, key);

// MOX_DETAIL_EACH(m, d, a, b, ...) is m(d, a) m(d, b) ... (up to 64 items).
#define MOX_DETAIL_PARENS ()
#define MOX_DETAIL_EXPAND(...) MOX_DETAIL_EXPAND3(MOX_DETAIL_EXPAND3(MOX_DETAIL_EXPAND3(MOX_DETAIL_EXPAND3(__VA_ARGS__))))
#define MOX_DETAIL_EXPAND3(...) MOX_DETAIL_EXPAND2(MOX_DETAIL_EXPAND2(MOX_DETAIL_EXPAND2(MOX_DETAIL_EXPAND2(__VA_ARGS__))))
#define MOX_DETAIL_EXPAND2(...) MOX_DETAIL_EXPAND1(MOX_DETAIL_EXPAND1(MOX_DETAIL_EXPAND1(MOX_DETAIL_EXPAND1(__VA_ARGS__))))
#define MOX_DETAIL_EXPAND1(...) __VA_ARGS__
#define MOX_DETAIL_EACH(m, d, ...) __VA_OPT__(MOX_DETAIL_EXPAND(MOX_DETAIL_EACH_STEP(m, d, __VA_ARGS__)))
#define MOX_DETAIL_EACH_STEP(m, d, a, ...) \
  m(d, a) __VA_OPT__(MOX_DETAIL_EACH_AGAIN MOX_DETAIL_PARENS(m, d, __VA_ARGS__))
#define MOX_DETAIL_EACH_AGAIN() MOX_DETAIL_EACH_STEP

// Lets go of a state machine's reactor or timer: a timer is disarmed first,
// then the reactor loses its owner and its notifier and is released, so
// nothing reaches the owner through it any more.
template <class R>
void reactorDrop(Ptr<R>& r) {
  if (!r) return;
  if constexpr (requires { r->timeMinIs(inf); }) r->timeMinIs(inf);
  r->ownerIs(nullptr);
  r->notifierIs(nullptr);
  r = nullptr;
}

// ---------------------------------------------------------------------------

namespace detail {
// One delivery: a handler that raises goes to the notifiee's hook, and a
// hook that raises too is dropped, so a delivery never throws.
template <class F>
void deliverGuarded(NotifieeBase* w, AttributeId attr, F& f) {
  try {
    f(w);
  } catch (...) {
    try {
      w->onNotificationException(attr);
    } catch (...) {
      // The hook failed too.
    }
  }
}
}  // namespace detail

template <class F>
void Notifier::forEachLive(AttributeId attr, F&& f) const {
  const size_t n = boundCount();
  if (n == 0) return;
  if (n == 1) {
    // One watcher, the common case: no snapshot. The watcher is held for
    // its call; nothing of the notifier is touched after it.
    NotifieeBase* w = boundAt(0);
    if (w->references() == 0 || w->dying() || !w->deliverable()) return;
    Ptr<NotifieeBase> keep(w);
    detail::deliverGuarded(w, attr, f);
    return;
  }
  // Snapshot with counted references; small lists stay on the stack. The
  // references go whatever a handler or hook does.
  constexpr size_t kInline = 8;
  NotifieeBase* inlineBuf[kInline];
  std::vector<NotifieeBase*> heapBuf;
  NotifieeBase** snap = inlineBuf;
  if (n > kInline) {
    heapBuf.resize(n);
    snap = heapBuf.data();
  }
  for (size_t i = 0; i < n; ++i) snap[i] = boundAt(i);
  for (size_t i = 0; i < n; ++i) snap[i]->newRef();
  struct Release {
    NotifieeBase** snap;
    size_t n;
    ~Release() {
      for (size_t i = 0; i < n; ++i) snap[i]->deleteRef();
    }
  } release{snap, n};
  // Keep the notifier itself alive for the walk (one under construction has
  // no counted holder to keep).
  Ptr<const Notifier> self(references() ? this : nullptr);
  for (size_t i = 0; i < n; ++i) {
    NotifieeBase* w = snap[i];
    if (w->references() <= 1 || w->dying() || w->notifier_ != this || !w->deliverable()) continue;
    detail::deliverGuarded(w, attr, f);
  }
}

template <class N, class... P, class... A>
void Notifier::notify(void (N::*fn)(P...), A&&... args) const {
  notify(AttributeId(0), fn, std::forward<A>(args)...);
}

template <class N, class... P, class... A>
void Notifier::notify(AttributeId attr, void (N::*fn)(P...), A&&... args) const {
  // A notifiee of a base type bound to an entity of a derived type has no
  // handler for the derived type's own attributes.
  forEachLive(attr, [&](NotifieeBase* w) {
    if (N* n = w->template as<N>()) (n->*fn)(args...);
  });
}

}  // namespace Mox
