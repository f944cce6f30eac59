// Keyed collections large enough to be looked up through their hash index
// and small enough not to be: lookups, inserts, overwrites and erases agree
// with a plain ordered map while the index comes and goes, and cursors keep
// walking in key order.
#include <gtest/gtest.h>

#include <map>

#include "Mox/Collection.h"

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
