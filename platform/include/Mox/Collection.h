// Keyed collections in key order, and the cursors that walk them.
//
// A cursor stays on its position, a key. When the entry there is erased it
// stands between the neighbours: it reads as no entry (false, value() the
// default) and keeps its key; advancing moves to the first key after the
// position, whether or not the entry is still there. So a walk survives
// deletion of the current entry and insertions anywhere: entries added behind
// the cursor are visited, entries removed before it is reached are skipped.
// A cursor past the last entry stays at the end. A cursor keeps the
// collection's owner alive.
//
// Storage. Most collections are small (a group's interfaces, an interface
// entry's reporters, a membership's sources) and many are empty, so a
// collection is one pointer: null while it never held an entry, else a flat
// block of entries sorted by key, searched in place (one or two cache lines
// for a handful of entries, no node per entry). A collection that grows past
// kFlatMax entries moves to a tree, and back to the flat block when it
// shrinks below kFlatMin. Keys of a few bytes that compare in an instruction
// or two (addresses, interface ids, numbers) get a B-tree, whose nodes hold a
// dozen or so entries each: a lookup or a removal reads a few lines near one
// leaf, and a removal shifts entries inside that node instead of rebalancing
// a path of cold nodes. Other keys (names) get a node tree with a flat hash
// index of its entries, so that a lookup compares one key. Entries are
// std::pair<const K, V> in every form, and they move when others are
// inserted or erased (a cursor finds its key again after any change). Flat
// blocks and tree nodes come from pools (Mox/Pool.h), not one allocation
// each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "Mox/Pool.h"
#include "Mox/Ptr.h"
#include "absl/container/btree_map.h"
#include "absl/container/flat_hash_map.h"

namespace Mox {

// Holds a counted reference to a collection's owner when the owner is
// counted (an owner still under construction is not).
class OwnerHold {
 public:
  OwnerHold() = default;
  explicit OwnerHold(const PtrInterface* o) : o_(o && o->references() ? o : nullptr) {
    if (o_) o_->newRef();
  }
  OwnerHold(const OwnerHold& h) : o_(h.o_) {
    if (o_) o_->newRef();
  }
  OwnerHold& operator=(const OwnerHold& h) {
    OwnerHold t(h);
    std::swap(o_, t.o_);
    return *this;
  }
  ~OwnerHold() {
    if (o_) o_->deleteRef();
  }

 private:
  const PtrInterface* o_ = nullptr;
};

template <class K, class V>
class OrderedMap {
 public:
  using Entry = std::pair<const K, V>;
  // The tree form: a B-tree for keys of a few bytes (its nodes taken from
  // the pools by size), else a node tree (its nodes from a pool of their
  // own) with a hash index.
  static constexpr bool kBTree = std::is_trivially_copyable_v<K> && sizeof(K) <= 8;
  // Such keys compare in an instruction or two: a node is searched from its
  // start, as the B-tree does for plain numbers, rather than by halves.
  struct TreeLess : std::less<K> {
    using absl_btree_prefer_linear_node_search = std::true_type;
  };
  using Map = std::conditional_t<kBTree, absl::btree_map<K, V, TreeLess, SizedAllocator<Entry>>,
                                 std::map<K, V, std::less<K>, PoolAllocator<Entry>>>;

  // Flat up to this many entries; the tree from one more.
  static constexpr size_t kFlatMax = 64;
  // The tree goes back to flat when it shrinks below this.
  static constexpr size_t kFlatMin = 16;

 private:
  // A position: an index into the flat block or a tree iterator.
  struct Pos {
    size_t i = 0;
    typename Map::const_iterator it{};
  };

 public:
  class Cursor {
   public:
    Cursor() = default;
    // True while the cursor stands on an entry (reading it is safe).
    explicit operator bool() const { return onEntry(); }
    // True once the walk is over: the cursor went past the last entry. A
    // cursor whose entry was erased is not done; it stands between the
    // neighbours until it is advanced.
    bool done() const { return !m_ || end_; }
    // The key the cursor stands on, or stood on before its entry was erased.
    const K& key() const { return key_; }
    // The entry's value; V's default (null for children) once the entry
    // under the cursor was erased.
    const V& value() const {
      if (!onEntry()) return none();
      return m_->at(pos_).second;
    }
    // Moves to the first key after the cursor's position, whether or not
    // its entry is still there. A cursor at the end stays there.
    Cursor& operator++() {
      if (done()) return *this;
      if (onEntry()) {
        m_->next(pos_);
      } else {
        pos_ = m_->upperBound(key_);
      }
      settle();
      return *this;
    }

   private:
    friend class OrderedMap;
    Cursor(const OrderedMap* m, Pos pos, const PtrInterface* owner)
        : m_(m), owner_(owner), pos_(pos), version_(m->version()) {
      settle();
    }
    // After a move: at the end, or on the entry at pos_ (whose key it takes).
    void settle() {
      version_ = m_->version();
      if (m_->atEnd(pos_)) {
        end_ = true;
      } else {
        key_ = m_->at(pos_).first;
        onEntry_ = true;
      }
    }
    static const V& none() {
      static const V v{};
      return v;
    }
    // Whether an entry stands at the cursor's key. The cached position is
    // trusted while the collection's version is the one it was taken at;
    // otherwise, and between neighbours, the key is looked up again (the
    // entry may have moved, gone, or been put back).
    bool onEntry() const {
      if (done()) return false;
      if (version_ != m_->version() || !onEntry_) {
        version_ = m_->version();
        onEntry_ = m_->locate(key_, &pos_);
      }
      return onEntry_;
    }
    const OrderedMap* m_ = nullptr;
    OwnerHold owner_;
    mutable Pos pos_;
    mutable uint64_t version_ = 0;
    K key_{};
    bool end_ = false;
    mutable bool onEntry_ = false;
  };

  OrderedMap() = default;
  OrderedMap(const OrderedMap& o) { copyFrom(o); }
  OrderedMap& operator=(const OrderedMap& o) {
    if (this != &o) {
      const uint64_t v = version();
      release();
      copyFrom(o);
      bumpTo(v + 1);
    }
    return *this;
  }
  ~OrderedMap() { release(); }

  size_t size() const {
    if (Flat* f = flat()) return f->size;
    if (Big* b = big()) return b->map.size();
    return 0;
  }
  bool empty() const { return size() == 0; }
  const V* find(const K& k) const {
    Pos p;
    return locate(k, &p) ? &at(p).second : nullptr;
  }
  V* find(const K& k) {
    Pos p;
    return locate(k, &p) ? const_cast<V*>(&at(p).second) : nullptr;
  }
  bool contains(const K& k) const {
    Pos p;
    return locate(k, &p);
  }

  // Inserts or overwrites; true when the entry is new or its value changed.
  bool set(const K& k, V v) {
    const Spot s = spot(k);
    if (V* cur = valueAt(s)) {
      if (*cur == v) return false;
      *cur = std::move(v);
      return true;
    }
    insertAt(s, k, std::move(v));
    return true;
  }
  // Inserts when absent; returns the entry and whether it is new.
  std::pair<V*, bool> emplace(const K& k, V v) {
    const Spot s = spot(k);
    if (V* cur = valueAt(s)) return {cur, false};
    return {insertAt(s, k, std::move(v)), true};
  }
  // Inserts k, which the caller has just found absent (with nothing done to
  // the collection since), without searching for it again.
  V* insertAbsent(const K& k, V v) { return insertNew(k, std::move(v)); }

  // Where a key stands, or would be inserted, found by one search: a look-up
  // followed by an insert of the absent key then searches once. A spot
  // speaks for the collection as it was when taken; changed() tells when it
  // no longer does (an entry went or came, the storage changed form). An
  // insert into the node tree moves no entry and leaves the version as it
  // is; the size tells it.
  class Spot {
   public:
    // Whether the key was present when the spot was taken.
    bool found() const { return found_; }

   private:
    friend class OrderedMap;
    Pos pos_;
    uint64_t version_ = 0;
    uintptr_t storage_ = 0;
    size_t size_ = 0;
    bool found_ = false;
  };
  Spot spot(const K& k) const {
    Spot s;
    s.version_ = version();
    s.storage_ = p_;
    s.size_ = size();
    if constexpr (kBTree) {
      // The place an absent key goes is where the search ends. New keys
      // often come in ascending order: one past the last key is placed at
      // the end after one compare.
      if (Big* b = big()) {
        if (!b->map.empty() && std::prev(b->map.end())->first < k) {
          s.pos_.it = b->map.end();
          return s;
        }
        s.pos_.it = b->map.lower_bound(k);
        s.found_ = s.pos_.it != b->map.end() && !(k < s.pos_.it->first);
        return s;
      }
    }
    s.found_ = locate(k, &s.pos_);
    return s;
  }
  // True when the collection changed since `s` was taken.
  bool changed(const Spot& s) const {
    return s.version_ != version() || s.storage_ != p_ || s.size_ != size();
  }
  // The value of the entry found at `s` (taken with nothing changed since);
  // null when its key was absent.
  V* valueAt(const Spot& s) { return s.found_ ? const_cast<V*>(&at(s.pos_).second) : nullptr; }
  // Inserts k, absent when `s` was taken for it and still absent: at the
  // spot when nothing changed since, else searching for its place again.
  V* insertAt(const Spot& s, const K& k, V v) {
    if constexpr (kBTree) {
      Big* b = big();
      if (b && !changed(s)) {
        auto it = b->map.emplace_hint(s.pos_.it, k, std::move(v));
        // Entries move inside a B-tree's nodes: cursors find their keys anew.
        ++b->version;
        return const_cast<V*>(&it->second);
      }
    }
    return insertNew(k, std::move(v));
  }
  // Removes an entry; true (with its value in *out) when there was one.
  bool erase(const K& key, V* out = nullptr) {
    const K k = key;  // `key` may live in the entry that goes
    if (Flat* f = flat()) {
      const size_t i = f->find(k);
      if (i == f->size) return false;
      if (out) *out = std::move(f->items()[i].second);
      f->eraseAt(i);
      ++f->version;
      return true;
    }
    Big* b = big();
    if (!b) return false;
    typename Map::const_iterator it;
    if constexpr (kIndexable) {
      // One probe: the index entry found is the one erased.
      auto i = b->index.find(k);
      if (i == b->index.end()) return false;
      it = i->second;
      b->index.erase(i);
    } else {
      it = b->map.find(k);
      if (it == b->map.end()) return false;
    }
    if (out) *out = std::move(const_cast<V&>(it->second));
    b->map.erase(it);
    ++b->version;
    if (b->map.size() < kFlatMin) toFlat();
    return true;
  }
  // The first key, if any.
  const K* firstKey() const {
    if (Flat* f = flat()) return f->size ? &f->items()[0].first : nullptr;
    if (Big* b = big()) return b->map.empty() ? nullptr : &b->map.begin()->first;
    return nullptr;
  }

  Cursor cursor(const PtrInterface* owner) const { return Cursor(this, begin(), owner); }
  // A cursor on `from` or, if absent, on the next key after it.
  Cursor cursorAt(const K& from, const PtrInterface* owner) const {
    return Cursor(this, lowerBoundPos(from), owner);
  }
  // The entry whose key is `k` or the first one above it (one descent).
  const Entry* lowerBound(const K& k) const {
    const Pos p = lowerBoundPos(k);
    return atEnd(p) ? nullptr : &at(p);
  }
  // Calls f(entry) for every entry in key order; f must not change the
  // collection.
  template <class F>
  void forEachEntry(F&& f) const {
    if (Flat* fl = flat()) {
      for (size_t i = 0; i < fl->size; ++i) f(fl->items()[i]);
    } else if (Big* b = big()) {
      for (const Entry& e : b->map) f(e);
    }
  }

  // Calls f(entry) in key order for the entries above *after (every entry
  // when after is null) until f returns false; f must not change the
  // collection.
  template <class F>
  void forEachAfter(const K* after, F&& f) const {
    Pos p = after ? upperBound(*after) : begin();
    for (; !atEnd(p); next(p)) {
      if (!f(at(p))) return;
    }
  }

  // Whether the collection is in its large form (the tree; see the top of
  // this file).
  bool large() const { return big() != nullptr; }
  // Starts loading the flat block or the tree's head (a removal to come).
  void prefetch() const { __builtin_prefetch(reinterpret_cast<const void*>(p_ & ~kBigTag)); }

 private:
  // --- the flat block ---------------------------------------------------------
  struct Flat {
    uint32_t size;
    uint32_t cap;
    uint64_t version;
    static constexpr size_t kHead =
        (sizeof(uint32_t) * 2 + sizeof(uint64_t) + alignof(Entry) - 1) / alignof(Entry) *
        alignof(Entry);
    Entry* items() { return reinterpret_cast<Entry*>(reinterpret_cast<char*>(this) + kHead); }
    const Entry* items() const {
      return reinterpret_cast<const Entry*>(reinterpret_cast<const char*>(this) + kHead);
    }
    static size_t bytes(uint32_t cap) { return kHead + sizeof(Entry) * cap; }
    // Blocks come from the pools by size: a collection growing 1, 2, 4, ...
    // gives its old block to the next collection of that size.
    static Flat* make(uint32_t cap, uint64_t version) {
      static_assert(alignof(Entry) <= alignof(std::max_align_t));
      Flat* f = static_cast<Flat*>(SizedPools::take(bytes(cap)));
      f->size = 0;
      f->cap = cap;
      f->version = version;
      return f;
    }
    static void destroy(Flat* f) {
      for (uint32_t i = 0; i < f->size; ++i) f->items()[i].~Entry();
      SizedPools::give(f, bytes(f->cap));
    }
    // The index of k, or size when absent. Equal keys compare cheaply
    // (interned names, addresses), so a short block is scanned by equality.
    size_t find(const K& k) const {
      const Entry* e = items();
      if (size <= 8) {
        for (size_t i = 0; i < size; ++i) {
          if (e[i].first == k) return i;
        }
        return size;
      }
      const size_t i = lower(k);
      return i < size && !(k < e[i].first) ? i : size;
    }
    // The first index whose key is not below k.
    size_t lower(const K& k) const {
      const Entry* e = items();
      size_t lo = 0, hi = size;
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (e[mid].first < k) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      return lo;
    }
    // The first index whose key is above k.
    size_t upper(const K& k) const {
      const Entry* e = items();
      size_t lo = 0, hi = size;
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (k < e[mid].first) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      return lo;
    }
    // Moves entry `from` into the raw slot `to`.
    static void relocate(Entry* to, Entry* from) {
      ::new (static_cast<void*>(to)) Entry(std::move(*from));
      from->~Entry();
    }
    // Inserts at index i, room permitting.
    Entry* insertAt(size_t i, const K& k, V v) {
      Entry* e = items();
      for (size_t j = size; j > i; --j) relocate(&e[j], &e[j - 1]);
      ::new (static_cast<void*>(&e[i])) Entry(k, std::move(v));
      ++size;
      return &e[i];
    }
    void eraseAt(size_t i) {
      Entry* e = items();
      e[i].~Entry();
      for (size_t j = i + 1; j < size; ++j) relocate(&e[j - 1], &e[j]);
      --size;
    }
  };

  // --- the tree (with its index) ---------------------------------------------------
  struct IndexHash {
    size_t operator()(const K& k) const {
      uint64_t h = std::hash<K>{}(k);
      h ^= h >> 33;
      h *= 0xff51afd7ed558ccdULL;
      h ^= h >> 33;
      return size_t(h);
    }
  };
  static constexpr bool kIndexable = !kBTree && requires(const K& k) { std::hash<K>{}(k); };
  struct NoIndex {};
  using Index = std::conditional_t<
      kIndexable, absl::flat_hash_map<K, typename Map::const_iterator, IndexHash>, NoIndex>;
  struct Big {
    uint64_t version = 0;
    Map map;
    [[no_unique_address]] Index index;
    typename Map::const_iterator locate(const K& k) const {
      if constexpr (kIndexable) {
        auto i = index.find(k);
        return i == index.end() ? map.end() : i->second;
      } else {
        return map.find(k);
      }
    }
    void indexAdd(typename Map::const_iterator it) {
      if constexpr (kIndexable) index.emplace(it->first, it);
    }
  };

  static constexpr uintptr_t kBigTag = 1;
  Flat* flat() const {
    return (p_ & kBigTag) ? nullptr : reinterpret_cast<Flat*>(p_);
  }
  Big* big() const { return (p_ & kBigTag) ? reinterpret_cast<Big*>(p_ & ~kBigTag) : nullptr; }

  uint64_t version() const {
    if (Flat* f = flat()) return f->version;
    if (Big* b = big()) return b->version;
    return 0;
  }
  void bumpTo(uint64_t v) {
    if (Flat* f = flat()) f->version = v;
    if (Big* b = big()) b->version = v;
  }

  // --- positions ----------------------------------------------------------------
  Pos begin() const {
    Pos p;
    if (Big* b = big()) p.it = b->map.begin();
    return p;
  }
  bool atEnd(const Pos& p) const {
    if (Flat* f = flat()) return p.i >= f->size;
    if (Big* b = big()) return p.it == b->map.end();
    return true;
  }
  const Entry& at(const Pos& p) const {
    if (Flat* f = flat()) return f->items()[p.i];
    return *p.it;
  }
  void next(Pos& p) const {
    if (big()) {
      ++p.it;
    } else {
      ++p.i;
    }
  }
  bool locate(const K& k, Pos* p) const {
    if (Flat* f = flat()) {
      p->i = f->find(k);
      return p->i < f->size;
    }
    if (Big* b = big()) {
      p->it = b->locate(k);
      return p->it != b->map.end();
    }
    return false;
  }
  Pos lowerBoundPos(const K& k) const {
    Pos p;
    if (Flat* f = flat()) p.i = f->lower(k);
    if (Big* b = big()) p.it = b->map.lower_bound(k);
    return p;
  }
  Pos upperBound(const K& k) const {
    Pos p;
    if (Flat* f = flat()) p.i = f->upper(k);
    if (Big* b = big()) p.it = b->map.upper_bound(k);
    return p;
  }

  // --- changes --------------------------------------------------------------------
  // Inserts k, known to be absent; returns its value's slot.
  V* insertNew(const K& k, V v) {
    if (Big* b = big()) {
      // Keys often come in ascending order: past the last key the insert
      // takes one compare, else the tree is searched once as usual.
      auto it = b->map.emplace_hint(b->map.end(), k, std::move(v));
      b->indexAdd(it);
      // Entries move inside a B-tree's nodes: cursors find their keys anew.
      if constexpr (kBTree) ++b->version;
      return const_cast<V*>(&it->second);
    }
    Flat* f = flat();
    if (f && f->size == kFlatMax) {
      toBig();
      return insertNew(k, std::move(v));
    }
    if (!f || f->size == f->cap) f = grow(f);
    ++f->version;
    return &f->insertAt(f->lower(k), k, std::move(v))->second;
  }
  // A bigger flat block with the same entries.
  Flat* grow(Flat* f) {
    const uint32_t cap = !f ? 1 : f->cap < 4 ? f->cap * 2 : f->cap + f->cap / 2;
    Flat* n = Flat::make(cap < kFlatMax ? cap : uint32_t(kFlatMax), f ? f->version + 1 : 1);
    if (f) {
      for (uint32_t i = 0; i < f->size; ++i) Flat::relocate(&n->items()[i], &f->items()[i]);
      n->size = f->size;
      f->size = 0;
      Flat::destroy(f);
    }
    p_ = reinterpret_cast<uintptr_t>(n);
    return n;
  }
  void toBig() {
    Flat* f = flat();
    Big* b = new Big;
    b->version = f->version + 1;
    if constexpr (kIndexable) b->index.reserve(f->size * 2);
    for (uint32_t i = 0; i < f->size; ++i) {
      Entry& e = f->items()[i];
      b->indexAdd(b->map.emplace_hint(b->map.end(), e.first, std::move(e.second)));
    }
    Flat::destroy(f);
    p_ = reinterpret_cast<uintptr_t>(b) | kBigTag;
  }
  void toFlat() {
    Big* b = big();
    Flat* f = Flat::make(uint32_t(kFlatMin), b->version + 1);
    for (auto it = b->map.begin(); it != b->map.end(); ++it) {
      ::new (static_cast<void*>(&f->items()[f->size])) Entry(it->first,
                                                             std::move(const_cast<V&>(it->second)));
      ++f->size;
    }
    delete b;
    p_ = reinterpret_cast<uintptr_t>(f);
  }
  void release() {
    if (Flat* f = flat()) Flat::destroy(f);
    if (Big* b = big()) delete b;
    p_ = 0;
  }
  void copyFrom(const OrderedMap& o) {
    o.forEachEntry([this](const Entry& e) { insertNew(e.first, e.second); });
  }

  uintptr_t p_ = 0;
};

// A collection of values: absent keys read as V's default.
template <class K, class V>
class ValueColl : public OrderedMap<K, V> {
 public:
  V get(const K& k) const {
    const V* v = this->find(k);
    return v ? *v : V{};
  }
};

// A collection of counted children.
template <class K, class E>
class ChildColl : public OrderedMap<K, Ptr<E>> {
 public:
  Ptr<E> get(const K& k) const {
    const Ptr<E>* v = this->find(k);
    return v ? *v : Ptr<E>();
  }
  E* raw(const K& k) const {
    const Ptr<E>* v = this->find(k);
    return v ? v->ptr() : nullptr;
  }
  Ptr<E> take(const K& k) {
    Ptr<E> out;
    this->erase(k, &out);
    return out;
  }
};

}  // namespace Mox
