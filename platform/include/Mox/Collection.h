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
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

#include "Mox/Ptr.h"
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
  using Map = std::map<K, V>;

  class Cursor {
   public:
    Cursor() = default;
    Cursor(const OrderedMap* m, typename Map::const_iterator it, const PtrInterface* owner)
        : m_(m), owner_(owner), it_(it), version_(m->version_) {
      if (it_ == m_->map_.end()) {
        end_ = true;
      } else {
        key_ = it_->first;
      }
    }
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
      return it_->second;
    }
    // Moves to the first key after the cursor's position, whether or not
    // its entry is still there. A cursor at the end stays there.
    Cursor& operator++() {
      if (done()) return *this;
      if (onEntry()) {
        ++it_;
      } else {
        it_ = m_->map_.upper_bound(key_);
      }
      if (it_ == m_->map_.end()) {
        end_ = true;
      } else {
        key_ = it_->first;
      }
      return *this;
    }

   private:
    static const V& none() {
      static const V v{};
      return v;
    }
    // Whether an entry stands at the cursor's key. The cached position is
    // trusted until an erase; between neighbours the key is looked up again,
    // since the entry may have been put back.
    bool onEntry() const {
      if (done()) return false;
      if (version_ != m_->version_ || it_ == m_->map_.end()) {
        version_ = m_->version_;
        it_ = m_->locate(key_);
      }
      return it_ != m_->map_.end();
    }
    const OrderedMap* m_ = nullptr;
    OwnerHold owner_;
    mutable typename Map::const_iterator it_;
    mutable uint64_t version_ = 0;
    K key_{};
    bool end_ = false;
  };

  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  const V* find(const K& k) const {
    auto it = locate(k);
    return it == map_.end() ? nullptr : &it->second;
  }
  V* find(const K& k) {
    auto it = locate(k);
    return it == map_.end() ? nullptr : const_cast<V*>(&it->second);
  }
  bool contains(const K& k) const { return locate(k) != map_.end(); }

  // Inserts or overwrites; true when the entry is new or its value changed.
  bool set(const K& k, V v) {
    if (V* cur = find(k)) {
      if (*cur == v) return false;
      *cur = std::move(v);
      return true;
    }
    indexAdd(map_.try_emplace(k, std::move(v)).first);
    return true;
  }
  // Inserts when absent; returns the entry and whether it is new.
  std::pair<V*, bool> emplace(const K& k, V v) {
    if (V* cur = find(k)) return {cur, false};
    auto it = map_.try_emplace(k, std::move(v)).first;
    indexAdd(it);
    return {&it->second, true};
  }
  // Removes an entry; true (with its value in *out) when there was one.
  bool erase(const K& k, V* out = nullptr) {
    auto it = locate(k);
    if (it == map_.end()) return false;
    indexDel(it->first);
    if (out) *out = std::move(const_cast<V&>(it->second));
    map_.erase(it);
    ++version_;
    return true;
  }
  // The first key, if any.
  const K* firstKey() const { return map_.empty() ? nullptr : &map_.begin()->first; }

  Cursor cursor(const PtrInterface* owner) const { return Cursor(this, map_.begin(), owner); }
  // A cursor on `from` or, if absent, on the next key after it.
  Cursor cursorAt(const K& from, const PtrInterface* owner) const {
    return Cursor(this, map_.lower_bound(from), owner);
  }
  // The entry whose key is `k` or the first one above it (one descent).
  const std::pair<const K, V>* lowerBound(const K& k) const {
    auto it = map_.lower_bound(k);
    return it == map_.end() ? nullptr : &*it;
  }

  const Map& raw() const { return map_; }
  // Whether lookups go through the hash index (see below).
  bool hashed() const { return index_.p != nullptr; }

 private:
  // Large collections find their entries through a flat hash index of
  // iterators into the ordered map: the map keeps the order for walks,
  // cursors and lowerBound, the index turns a lookup into one probe instead
  // of a descent through the tree. Small ones (most of them: a group's
  // interfaces, an entry's reporters) have no index and cost nothing more.
  struct IndexHash {
    size_t operator()(const K& k) const {
      uint64_t h = std::hash<K>{}(k);
      h ^= h >> 33;
      h *= 0xff51afd7ed558ccdULL;
      h ^= h >> 33;
      return size_t(h);
    }
  };
  static constexpr bool kIndexable = requires(const K& k) { std::hash<K>{}(k); };
  static constexpr size_t kIndexFrom = 32;  // built when the map grows to this
  static constexpr size_t kIndexUntil = 8;  // dropped when it shrinks below this
  using Index = absl::flat_hash_map<K, typename Map::const_iterator, IndexHash>;
  // Not copied with the map: a copy finds through the tree until it grows.
  struct IndexHolder {
    IndexHolder() = default;
    IndexHolder(const IndexHolder&) {}
    IndexHolder& operator=(const IndexHolder&) {
      p.reset();
      return *this;
    }
    std::unique_ptr<Index> p;
  };

  typename Map::const_iterator locate(const K& k) const {
    if constexpr (kIndexable) {
      if (index_.p) {
        auto i = index_.p->find(k);
        return i == index_.p->end() ? map_.end() : i->second;
      }
    }
    return map_.find(k);
  }
  void indexAdd(typename Map::const_iterator it) {
    if constexpr (kIndexable) {
      if (index_.p) {
        index_.p->emplace(it->first, it);
      } else if (map_.size() >= kIndexFrom) {
        index_.p = std::make_unique<Index>();
        index_.p->reserve(map_.size() * 2);
        for (auto e = map_.begin(); e != map_.end(); ++e) index_.p->emplace(e->first, e);
      }
    }
  }
  void indexDel(const K& k) {
    if constexpr (kIndexable) {
      if (!index_.p) return;
      if (map_.size() <= kIndexUntil) {
        index_.p.reset();
      } else {
        index_.p->erase(k);
      }
    }
  }

  Map map_;
  IndexHolder index_;
  // Bumped when an entry is erased: the only change that can invalidate a
  // cursor's cached position (std::map iterators survive insertions).
  uint64_t version_ = 1;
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
  using OrderedMap<K, Ptr<E>>::raw;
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
