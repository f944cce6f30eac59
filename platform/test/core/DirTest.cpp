// Directory entities: entries under their names, with the change-only
// notification and parent links of child collections.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mox/Dir.h"
#include "Mox/Exception.h"

namespace Mox {
namespace {

class Watcher : public Dir::NotifieeConst {
 public:
  void onEntry(Name n) override { heard.push_back(n); }
  void onEntry() override { heard.push_back("*"); }
  std::vector<std::string> heard;
};

TEST(DirTest, EntriesReplaceAndLeaveUnderTheirNames) {
  auto dir = make<Dir>("dir");
  auto w = make<Watcher>();
  w->notifierIs(dir.ptr());
  auto a = make<Dir>("a");
  auto b = make<Dir>("b");
  dir->entryIs(b);
  dir->entryIs(a);
  dir->entryIs(a);  // the same entity again says nothing
  EXPECT_EQ(a->parent(), dir.ptr());
  EXPECT_EQ(a->parentAttrId(), Dir::kEntry);
  std::vector<std::string> names;
  for (auto it = dir->entryIterator(); it; ++it) names.push_back(it.key());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

  auto a2 = make<Dir>("a");
  dir->entryIs(a2);
  EXPECT_EQ(dir->entry("a"), a2);
  EXPECT_EQ(a->parent(), nullptr);

  EXPECT_EQ(dir->entryDel("a"), a2);
  EXPECT_EQ(a2->parent(), nullptr);
  EXPECT_EQ(dir->entryDel("a"), nullptr);  // nothing there: silent
  dir->entryNotify();
  EXPECT_EQ(w->heard, (std::vector<std::string>{"b", "a", "a", "a", "*"}));

  EXPECT_THROW(dir->entryIs(nullptr), RangeException);
  EXPECT_EQ(dir->entrySize(), 1u);
  w->notifierIs(nullptr);
  dir = nullptr;  // a directory going away clears its entries' parent links
  EXPECT_EQ(b->parent(), nullptr);
}

}  // namespace
}  // namespace Mox
