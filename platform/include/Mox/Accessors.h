// The behaviour behind the generated accessors of entity types. The
// generated classes only name things and forward here, so every rule lives
// in one place:
//   - scalars, references and counters notify only on a change;
//   - value collections notify fooIs(k, v) on insert or changed value,
//     fooDel(k) only when an entry went (returning its value);
//   - child collections create under a key with the parent link set and
//     notify once, return an existing child silently when its constructor
//     arguments are equal and raise the name-in-use exception when one
//     differs; fooDel(k) clears the parent link and returns the child;
//   - fooDelAll() removes one entry at a time with one notification each;
//   - a single child is replaced by building the new one completely, then
//     releasing the old one, then notifying;
//   - every change counts in entityChangeCount().
// Each takes the id of the attribute it notifies, before the notifiee
// function: a watcher whose handler raises hears that id in its exception
// hook (hand-written notifiers without a type record pass 0).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "Mox/Collection.h"
#include "Mox/Entity.h"
#include "Mox/Exception.h"
#include "Mox/Pool.h"
#include "Mox/Ptr.h"
#include "Mox/Text.h"

namespace Mox {

// Cursor over a child collection: value() is the child's Ptr, and -> or
// ptr() reach the child itself.
template <class K, class E>
class ChildCursor : public ChildColl<K, E>::Cursor {
 public:
  using Base = typename ChildColl<K, E>::Cursor;
  ChildCursor() = default;
  ChildCursor(Base c) : Base(std::move(c)) {}
  E* operator->() const { return this->value().ptr(); }
  E& operator*() const { return *this->value(); }
  Ptr<E> ptr() const { return this->value(); }
};

// --- the change count ---------------------------------------------------------

// How many changes the entities of the process made through these accessors:
// each value written that differs, each counter step, each entry or child
// added or removed. The same count read twice means no entity changed in
// between (the host's state file is saved only when it moved). It counts
// every entity, whatever tree it belongs to, and only grows.
uint64_t entityChangeCount();
namespace detail {
extern uint64_t entityChanges;
}  // namespace detail
inline void entityChanged() { ++detail::entityChanges; }

// --- notification ----------------------------------------------------------

// Picks the keyless overload of a notifiee function.
template <class N>
void notifyAll(const Notifier& n, AttributeId id, void (N::*on)()) {
  n.notify(id, on);
}
// The whole collection may have changed: every watcher first hears the
// immediate form (bookkeeping), then every watcher hears the keyless one.
template <class N>
void notifyWhole(const Notifier& n, AttributeId id, void (N::*immediate)(), void (N::*on)()) {
  n.notify(id, immediate);
  n.notify(id, on);
}
// Picks the keyed overload.
template <class N, class K, class A>
void notifyKey(const Notifier& n, AttributeId id, void (N::*on)(K), const A& k) {
  n.notify(id, on, k);
}

// --- scalars, references, counters, arrays ----------------------------------

// Stores v when it differs; true when the slot changed.
template <class T, class V>
bool assignChanged(T& slot, V&& v) {
  if (slot == v) return false;
  slot = std::forward<V>(v);
  return true;
}

template <class N, class T>
void scalarSet(const Notifier& n, T& slot, T v, AttributeId id, void (N::*on)()) {
  if (!assignChanged(slot, std::move(v))) return;
  entityChanged();
  n.notify(id, on);
}

// Adds n, wrapping at the type's width; a change notifies.
template <class N, class T>
void counterInc(const Notifier& owner, T& slot, T n, AttributeId id, void (N::*on)()) {
  if (n == 0) return;
  slot = static_cast<T>(slot + n);
  entityChanged();
  owner.notify(id, on);
}

// Arrays are sparse: an index reads as `dflt` until written.
template <class V>
V arrayGet(const ValueColl<U32, V>& c, U32 i, const V& dflt) {
  const V* v = c.find(i);
  return v ? *v : dflt;
}

template <class N, class V>
void arraySet(const Notifier& n, ValueColl<U32, V>& c, AttributeId id, void (N::*on)(U32), U32 i,
              V v, const V& dflt) {
  if (arrayGet(c, i, dflt) == v) return;
  if (v == dflt) {
    c.erase(i);
  } else {
    c.set(i, std::move(v));
  }
  entityChanged();
  n.notify(id, on, i);
}

// --- value collections ------------------------------------------------------

template <class N, class K, class V>
void collSet(const Notifier& n, ValueColl<K, V>& c, AttributeId id, void (N::*on)(K), const K& k,
             V v) {
  if (!c.set(k, std::move(v))) return;
  entityChanged();
  n.notify(id, on, k);
}

template <class N, class K, class V>
V collDel(const Notifier& n, ValueColl<K, V>& c, AttributeId id, void (N::*on)(K), const K& k) {
  V out{};
  if (c.erase(k, &out)) {
    entityChanged();
    n.notify(id, on, k);
  }
  return out;
}

template <class N, class K, class V>
void collDelAll(const Notifier& n, ValueColl<K, V>& c, AttributeId id, void (N::*on)(K)) {
  while (const K* first = c.firstKey()) {
    K k = *first;
    c.erase(k);
    entityChanged();
    n.notify(id, on, k);
  }
}

// --- constructor arguments --------------------------------------------------

// The text a constructor argument shows in the name-in-use message.
template <class T>
std::string argText(const T& v) {
  return toText(v);
}

// Raises the name-in-use exception when a constructor argument given again
// differs from the one the existing child was built with.
template <class T>
void requireSameArg(const char* attr, const T& given, const T& current) {
  if (!(given == current)) throwNameInUse(attr, argText(given), argText(current));
}

// --- child collections ------------------------------------------------------

template <class E, class N, class K, class... A>
Ptr<E> childIs(Entity& parent, ChildColl<K, E>& c, AttributeId id, void (N::*on)(K), const K& k,
               const A&... args) {
  const auto spot = c.spot(k);
  if (Ptr<E>* cur = c.valueAt(spot)) {
    (*cur)->moxRequireCtorArgs(args...);
    return *cur;
  }
  Ptr<E> e = make<E>(k, args...);
  e->parentIs(&parent);
  e->parentAttrIdIs(id);
  // Building the child touched nothing of c: k is still absent, and goes
  // where the search above found its place.
  c.insertAt(spot, k, e);
  entityChanged();
  parent.notify(id, on, k);
  return e;
}

template <class E, class N, class K>
Ptr<E> childDel(const Entity& parent, ChildColl<K, E>& c, AttributeId id, void (N::*on)(K),
                const K& k) {
  Ptr<E> e = c.take(k);
  if (!e) return e;
  if (e->parent() == &parent) e->parentIs(nullptr);
  entityChanged();
  parent.notify(id, on, k);
  return e;
}

template <class E, class N, class K>
void childDelAll(const Entity& parent, ChildColl<K, E>& c, AttributeId id, void (N::*on)(K)) {
  while (const K* first = c.firstKey()) {
    K k = *first;
    childDel(parent, c, id, on, k);
  }
}

// A parent going away leaves no dangling links in children others still hold.
template <class K, class E>
void releaseChildren(const Entity& parent, ChildColl<K, E>& c) {
  c.forEachEntry([&parent](const auto& entry) {
    const auto& e = entry.second;
    if (e && e->parent() == &parent) e->parentIs(nullptr);
  });
}

// --- single children --------------------------------------------------------

// Builds a new child, installs it, releases the old one, then notifies.
template <class E, class N, class... A>
Ptr<E> singleChildNew(Entity& parent, Ptr<E>& slot, AttributeId id, void (N::*on)(),
                      const A&... args) {
  Ptr<E> e = make<E>(args...);
  e->parentIs(&parent);
  e->parentAttrIdIs(id);
  Ptr<E> old = std::move(slot);
  slot = e;
  if (old && old->parent() == &parent) old->parentIs(nullptr);
  old.reset();
  entityChanged();
  parent.notify(id, on);
  return e;
}

// Keeps the current child when it was built with the same arguments.
template <class E, class N, class... A>
Ptr<E> singleChildIs(Entity& parent, Ptr<E>& slot, AttributeId id, void (N::*on)(),
                     const A&... args) {
  if (slot && slot->moxSameCtor(args...)) return slot;
  return singleChildNew(parent, slot, id, on, args...);
}

template <class E, class N>
Ptr<E> singleChildDel(const Entity& parent, Ptr<E>& slot, AttributeId id, void (N::*on)()) {
  Ptr<E> old = std::move(slot);
  if (!old) return old;
  if (old->parent() == &parent) old->parentIs(nullptr);
  entityChanged();
  parent.notify(id, on);
  return old;
}

template <class E>
void releaseChild(const Entity& parent, const Ptr<E>& slot) {
  if (slot && slot->parent() == &parent) slot->parentIs(nullptr);
}

}  // namespace Mox
