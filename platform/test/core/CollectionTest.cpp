// Keyed collections large enough to be looked up through their hash index
// and small enough not to be: lookups, inserts, overwrites and erases agree
// with a plain ordered map while the index comes and goes, and cursors keep
// walking in key order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "Mox/Collection.h"
#include "Mox/Pool.h"

namespace {

TEST(CollectionTest, AgreesWithAPlainMapAsTheIndexComesAndGoes) {
  Mox::ValueColl<int, int> coll;
  std::map<int, int> model;
  unsigned rnd = 7;
  auto next = [&rnd](unsigned n) {
    rnd = rnd * 1103515245u + 12345u;
    return int((rnd >> 8) % n);
  };
  bool wasHashed = false, wasPlainAgain = false;
  // Grow well past the index threshold, then shrink to a handful, twice.
  for (int phase = 0; phase < 4; ++phase) {
    const bool grow = phase % 2 == 0;
    for (int op = 0; op < (grow ? 400 : 1500); ++op) {
      const int k = next(200);
      if (grow ? next(4) != 0 : next(20) == 0) {
        const int v = next(3);
        const bool changed = !model.count(k) || model[k] != v;
        EXPECT_EQ(coll.set(k, v), changed);
        model[k] = v;
      } else {
        int out = -1;
        const bool had = model.erase(k) != 0;
        EXPECT_EQ(coll.erase(k, &out), had);
      }
      wasHashed = wasHashed || coll.hashed();
      if (wasHashed && !coll.hashed()) wasPlainAgain = true;
      for (int probe = 0; probe < 3; ++probe) {
        const int q = next(200);
        const int* v = coll.find(q);
        ASSERT_EQ(v != nullptr, model.count(q) != 0) << q;
        if (v) EXPECT_EQ(*v, model[q]);
      }
    }
    auto it = model.begin();
    for (auto c = coll.cursor(nullptr); c; ++c, ++it) {
      ASSERT_NE(it, model.end());
      EXPECT_EQ(c.key(), it->first);
      EXPECT_EQ(c.value(), it->second);
    }
    EXPECT_EQ(it, model.end());
    EXPECT_EQ(coll.size(), model.size());
  }
  EXPECT_TRUE(wasHashed);
  EXPECT_TRUE(wasPlainAgain);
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
