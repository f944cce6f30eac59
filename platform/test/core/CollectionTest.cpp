// Keyed collections large enough to be kept in a tree and small enough to
// be one flat block: lookups, inserts, overwrites and erases agree with a
// plain ordered map while the tree comes and goes, and cursors keep walking
// in key order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "Mox/Collection.h"
#include "Mox/Pool.h"

namespace {

// Numbers as keys of either tree form: ints (a B-tree) and names, zero
// padded so that they order as the numbers do (a node tree with its hash
// index).
template <class K>
K keyOf(int n) {
  if constexpr (std::is_same_v<K, int>) {
    return n;
  } else {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", n);
    return K(text);
  }
}

// A walk of the collection meets the model's entries, in order.
template <class K>
void expectSameEntries(const Mox::ValueColl<K, int>& coll, const std::map<K, int>& model) {
  auto it = model.begin();
  for (auto c = coll.cursor(nullptr); c; ++c, ++it) {
    ASSERT_NE(it, model.end());
    EXPECT_EQ(c.key(), it->first);
    EXPECT_EQ(c.value(), it->second);
  }
  EXPECT_EQ(it, model.end());
  EXPECT_EQ(coll.size(), model.size());
}

template <class K>
class CollectionTreeTest : public ::testing::Test {};
using KeyTypes = ::testing::Types<int, std::string>;
TYPED_TEST_SUITE(CollectionTreeTest, KeyTypes);

TYPED_TEST(CollectionTreeTest, AgreesWithAPlainMapAsTheTreeComesAndGoes) {
  using K = TypeParam;
  Mox::ValueColl<K, int> coll;
  std::map<K, int> model;
  unsigned rnd = 7;
  auto next = [&rnd](unsigned n) {
    rnd = rnd * 1103515245u + 12345u;
    return int((rnd >> 8) % n);
  };
  bool wasLarge = false, wasPlainAgain = false;
  // Grow well past the tree threshold, then shrink to a handful, twice.
  for (int phase = 0; phase < 4; ++phase) {
    const bool grow = phase % 2 == 0;
    for (int op = 0; op < (grow ? 400 : 1500); ++op) {
      const K k = keyOf<K>(next(200));
      if (grow ? next(4) != 0 : next(20) == 0) {
        const int v = next(3);
        const bool changed = !model.count(k) || model[k] != v;
        EXPECT_EQ(coll.set(k, v), changed);
        model[k] = v;
      } else {
        int out = -1;
        const int was = model.count(k) ? model[k] : -1;
        const bool had = model.erase(k) != 0;
        EXPECT_EQ(coll.erase(k, &out), had);
        EXPECT_EQ(out, was);
      }
      wasLarge = wasLarge || coll.large();
      if (wasLarge && !coll.large()) wasPlainAgain = true;
      for (int probe = 0; probe < 3; ++probe) {
        const K q = keyOf<K>(next(200));
        const int* v = coll.find(q);
        ASSERT_EQ(v != nullptr, model.count(q) != 0) << q;
        if (v) EXPECT_EQ(*v, model[q]);
      }
    }
    expectSameEntries(coll, model);
  }
  EXPECT_TRUE(wasLarge);
  EXPECT_TRUE(wasPlainAgain);
}

// In the tree form entries move between and inside the tree's nodes as
// others come and go: a cursor standing on key 100 of the even keys 0..198
// still reads its own entry after each change, and advancing from it visits
// exactly the keys above 100.
TYPED_TEST(CollectionTreeTest, CursorKeepsItsPositionWhileNodesChange) {
  using K = TypeParam;
  struct Case {
    const char* what;
    std::function<void(Mox::ValueColl<K, int>&, std::map<K, int>&)> change;
  };
  auto set = [](Mox::ValueColl<K, int>& c, std::map<K, int>& m, int k) {
    c.set(keyOf<K>(k), k);
    m[keyOf<K>(k)] = k;
  };
  auto del = [](Mox::ValueColl<K, int>& c, std::map<K, int>& m, int k) {
    c.erase(keyOf<K>(k));
    m.erase(keyOf<K>(k));
  };
  const std::vector<Case> cases = {
      {"keys inserted before it",
       [&](auto& c, auto& m) {
         for (int k = 1; k < 100; k += 2) set(c, m, k);
       }},
      {"keys inserted after it",
       [&](auto& c, auto& m) {
         for (int k = 101; k < 200; k += 2) set(c, m, k);
       }},
      {"keys erased around it",
       [&](auto& c, auto& m) {
         for (int k = 40; k < 170; k += 2) {
           if (k != 100) del(c, m, k);
         }
       }},
      {"its entry erased, keys inserted around",
       [&](auto& c, auto& m) {
         del(c, m, 100);
         for (int k = 61; k < 140; k += 2) set(c, m, k);
       }},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    Mox::ValueColl<K, int> c;
    std::map<K, int> model;
    for (int k = 0; k < 200; k += 2) set(c, model, k);
    ASSERT_TRUE(c.large());
    const K at = keyOf<K>(100);
    auto it = c.cursorAt(at, nullptr);
    t.change(c, model);
    ASSERT_TRUE(c.large());
    const bool there = model.count(at) != 0;
    EXPECT_EQ(bool(it), there);
    EXPECT_EQ(it.key(), at);
    EXPECT_EQ(it.value(), there ? 100 : 0);
    std::vector<K> rest, expected;
    for (++it; it; ++it) rest.push_back(it.key());
    for (auto m = model.upper_bound(at); m != model.end(); ++m) expected.push_back(m->first);
    EXPECT_EQ(rest, expected);
  }
}

// A spot taken for an absent key places the insert that follows it: at the
// spot when nothing changed in between, else found again, whatever came or
// went meanwhile and whichever form the collection is in.
TYPED_TEST(CollectionTreeTest, InsertAtASpotKeepsKeyOrderWhateverChangedMeanwhile) {
  using K = TypeParam;
  struct Case {
    const char* what;
    int size;      // even keys 0, 2, ... before the spot is taken
    int key;       // the absent key the spot is taken for
    int meanwhile;  // keys added (>0) or the lowest keys erased (<0) after it
    bool changed;
  };
  const std::vector<Case> cases = {
      {"short block, nothing meanwhile", 6, 5, 0, false},
      {"block, nothing meanwhile", 40, 39, 0, false},
      {"tree, nothing meanwhile", 120, 99, 0, false},
      {"tree, past the last key", 120, 241, 0, false},
      {"empty collection", 0, 3, 0, false},
      {"tree, a key added meanwhile", 120, 99, 1, true},
      {"tree, keys erased meanwhile", 120, 99, -5, true},
      {"block grown into a tree meanwhile", 64, 33, 4, true},
      {"tree shrunk into a block meanwhile", 70, 131, -60, true},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    Mox::ValueColl<K, int> c;
    std::map<K, int> model;
    for (int k = 0; k < 2 * t.size; k += 2) {
      c.set(keyOf<K>(k), k);
      model[keyOf<K>(k)] = k;
    }
    const K key = keyOf<K>(t.key);
    const auto spot = c.spot(key);
    EXPECT_FALSE(spot.found());
    // Odd keys above the spot's key, or the lowest even ones.
    for (int i = 0; i < t.meanwhile; ++i) {
      const K k = keyOf<K>(t.key + 2 + 2 * i);
      c.set(k, -i);
      model[k] = -i;
    }
    for (int i = 0; i < -t.meanwhile; ++i) {
      c.erase(keyOf<K>(2 * i));
      model.erase(keyOf<K>(2 * i));
    }
    EXPECT_EQ(c.changed(spot), t.changed);
    auto before = c.cursor(nullptr);
    *c.insertAt(spot, key, 7) += 1;
    model[key] = 8;
    EXPECT_TRUE(c.changed(spot));
    // A cursor taken before the insert reads its entry still.
    if (before) EXPECT_EQ(before.value(), model.begin()->second);
    ASSERT_NE(c.find(key), nullptr);
    EXPECT_EQ(*c.find(key), 8);
    expectSameEntries(c, model);
    // A spot on a present key finds its entry.
    const auto there = c.spot(key);
    EXPECT_TRUE(there.found());
    EXPECT_EQ(c.valueAt(there), c.find(key));
  }
}

}  // namespace

namespace {

// Collections of several entry sizes growing and shrinking side by side:
// the blocks one gives up go to the others, and none may see another's
// entries.
TEST(CollectionTest, CollectionsSharingBlocksKeepTheirOwnEntries) {
  struct Wide {
    long long a = 0, b = 0, c = 0;
    bool operator==(const Wide&) const = default;
  };
  constexpr int kColls = 12;
  std::vector<Mox::ValueColl<int, int>> narrow(kColls);
  std::vector<Mox::ValueColl<int, Wide>> wide(kColls);
  std::vector<std::map<int, int>> model(kColls);
  unsigned rnd = 11;
  auto next = [&rnd](unsigned n) {
    rnd = rnd * 1103515245u + 12345u;
    return int((rnd >> 8) % n);
  };
  for (int op = 0; op < 20000; ++op) {
    const int c = next(kColls);
    // Phases of growth (to the tree form and past it) and of shrinking.
    const bool grow = (op / 2500) % 2 == 0;
    const int k = next(120);
    if (grow ? next(4) != 0 : next(4) == 0) {
      const int v = next(1000);
      narrow[c].set(k, v);
      wide[c].set(k, Wide{v, -v, v * 3LL});
      model[c][k] = v;
    } else {
      narrow[c].erase(k);
      wide[c].erase(k);
      model[c].erase(k);
    }
  }
  for (int c = 0; c < kColls; ++c) {
    ASSERT_EQ(narrow[c].size(), model[c].size());
    ASSERT_EQ(wide[c].size(), model[c].size());
    for (const auto& [k, v] : model[c]) {
      const int* n = narrow[c].find(k);
      const Wide* w = wide[c].find(k);
      ASSERT_TRUE(n && w) << k;
      EXPECT_EQ(*n, v);
      EXPECT_EQ(*w, (Wide{v, -v, v * 3LL}));
    }
  }
}

}  // namespace

namespace {

// A slab pool's blocks never overlap, whatever the order they are given
// back in, and the pool goes on serving after its chunks emptied and were
// let go.
TEST(PoolTest, SlabBlocksStayApartWhileChunksComeAndGo) {
  Mox::SlabPool pool(72);
  const size_t size = pool.blockSize();
  ASSERT_GE(size, 72u);
  const size_t n = pool.blocksPerChunk() * 3 + 5;
  std::vector<unsigned char*> live;
  auto fill = [size](unsigned char* b, size_t tag) { std::memset(b, int(tag & 0xff), size); };
  auto intact = [size](const unsigned char* b, size_t tag) {
    for (size_t i = 0; i < size; ++i) {
      if (b[i] != (tag & 0xff)) return false;
    }
    return true;
  };
  for (int round = 0; round < 3; ++round) {
    for (size_t i = live.size(); i < n; ++i) {
      auto* b = static_cast<unsigned char*>(pool.take());
      ASSERT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(std::max_align_t), 0u);
      live.push_back(b);
    }
    for (size_t i = 0; i < live.size(); ++i) fill(live[i], i + round);
    for (size_t i = 0; i < live.size(); ++i) ASSERT_TRUE(intact(live[i], i + round)) << i;
    // Give back all but every third block (whole chunks empty), then all
    // in the last round.
    std::vector<unsigned char*> kept;
    for (size_t i = 0; i < live.size(); ++i) {
      if (round < 2 && i % 3 == 0) {
        kept.push_back(live[i]);
      } else {
        pool.give(live[i]);
      }
    }
    live = kept;
  }
  for (unsigned char* b : live) pool.give(b);
  // Up and down across a chunk's edge.
  std::vector<void*> edge;
  for (size_t i = 0; i < pool.blocksPerChunk(); ++i) edge.push_back(pool.take());
  for (int i = 0; i < 10; ++i) pool.give(pool.take());
  for (void* b : edge) pool.give(b);
}

// The pools' chunks: each as aligned as asked and writable, none overlapping
// another, small and page-aligned ones mixed.
TEST(PoolTest, PoolMemoryHandsOutAlignedDisjointChunks) {
  struct Ask {
    size_t n, align;
  };
  const Ask asks[] = {{24, 8},        {7680, 16},     {4096 * 64, 4096}, {100, 64},
                      {1u << 20, 4096}, {3u << 20, 16}, {48, 16},        {4096, 4096}};
  // Pool memory is never given back: the chunks stay reachable after the
  // test, as a pool's do.
  static auto& got = *new std::vector<std::pair<unsigned char*, size_t>>;
  got.clear();
  for (const Ask& a : asks) {
    auto* p = static_cast<unsigned char*>(Mox::detail::poolMemory(a.n, a.align));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % a.align, 0u) << a.n;
    std::memset(p, int(got.size() + 1), a.n);
    got.emplace_back(p, a.n);
  }
  std::sort(got.begin(), got.end());
  for (size_t i = 1; i < got.size(); ++i) {
    EXPECT_LE(got[i - 1].first + got[i - 1].second, got[i].first) << "chunks overlap";
  }
}

}  // namespace
