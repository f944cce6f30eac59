/*
 * Checks that shared pointers destroy their object once, with the last reference, and that a
 * ValidPtr throws on null.
 */
#include <gtest/gtest.h>

#include "Mox/Exception.h"
#include "Mox/Ptr.h"

namespace {

struct Counted : Mox::PtrInterface {
  explicit Counted(int* deaths) : deaths_(deaths) {}
  ~Counted() override { ++*deaths_; }
  // Points at the test's counter, which outlives the object and so can be read after destruction.
  int* deaths_;
};

TEST(MoxPtr, LastReleaseDestroysOnce) {
  int deaths = 0;
  {
    Mox::Ptr<Counted> a = Mox::make<Counted>(&deaths);
    Mox::Ptr<Counted> b = a;
    Mox::Ptr<const Counted> c = b;
    EXPECT_EQ(a->references(), 3u);
    a = nullptr;
    b.reset();
    // The pointer to const still holds the third reference.
    EXPECT_EQ(deaths, 0);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(MoxPtr, ValidPtrRefusesNull) {
  Mox::Ptr<Counted> none;
  try {
    Mox::ValidPtr<Counted> v(none);
    FAIL();
  } catch (const Mox::RangeException& e) {
    EXPECT_STREQ(e.what(), "null ValidPtr");
  }
}

}  // namespace
