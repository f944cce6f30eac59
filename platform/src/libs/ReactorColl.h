// One reactor per entry of a watched collection of child entities, keyed
// like the collection. The libraries use it to follow every VLAN's
// configuration or status.
#pragma once

#include "Mox/Collection.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"

namespace Mox {

// A reactor of `owner` bound to `e`; null for a null `e`. Binding runs no
// handler.
template <class R, class Owner, class E>
Ptr<R> newReactor(Owner* owner, const Ptr<E>& e) {
  if (!e) return nullptr;
  Ptr<R> r = make<R>(owner);
  r->notifierIs(e.ptr());
  return r;
}

template <class K, class R>
class ReactorColl {
 public:
  // The reactor of `k` watches `e`: one is made for `owner` when there is
  // none (delivery switched as given), an existing one is rebound; a null
  // `e` drops it. Binding runs no handler.
  template <class Owner, class E>
  void watch(Owner* owner, const K& k, const Ptr<E>& e, bool active) {
    if (!e) {
      drop(k);
      return;
    }
    if (R* r = reactors_.raw(k)) {
      r->notifierIs(e.ptr());
      return;
    }
    Ptr<R> r = make<R>(owner);
    r->hasNotificationActiveIs(active);
    r->notifierIs(e.ptr());
    reactors_.set(k, r);
  }
  // Watches every child that `children` (a cursor over the watched
  // collection) walks and drops the reactors of keys `has` no longer finds.
  template <class Owner, class Cursor, class Has>
  void watchAll(Owner* owner, Cursor children, Has&& has, bool active) {
    dropUnless(has);
    for (; children; ++children) watch(owner, children.key(), children.ptr(), active);
  }
  R* get(const K& k) const { return reactors_.raw(k); }
  void drop(const K& k) {
    Ptr<R> r = reactors_.take(k);
    reactorDrop(r);
  }
  // Drops every reactor whose key `keep(k)` refuses.
  template <class F>
  void dropUnless(F&& keep) {
    for (auto it = reactors_.cursor(nullptr); it; ++it) {
      if (!keep(it.key())) drop(it.key());
    }
  }
  void dropAll() {
    dropUnless([](const K&) { return false; });
  }
  void hasNotificationActiveIs(bool on) {
    for (auto it = reactors_.cursor(nullptr); it; ++it) it.value()->hasNotificationActiveIs(on);
  }
  void moxDoZombieReactors(bool on) {
    for (auto it = reactors_.cursor(nullptr); it; ++it) it.value()->moxDoZombieReactors(on);
  }
  size_t size() const { return reactors_.size(); }
  typename ChildColl<K, R>::Cursor cursor(const PtrInterface* owner) const {
    return reactors_.cursor(owner);
  }

 private:
  ChildColl<K, R> reactors_;
};

}  // namespace Mox
