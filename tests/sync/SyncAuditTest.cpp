// The audit of the published groups, in slices with a bookmark.
#include <functional>
#include <map>

#include "sync/SyncFixture.h"

namespace Bridging::IgmpSnooping::Sync::Testing {
namespace {

class SyncAuditTest : public SyncFixture {
 protected:
  // A published pair that neither side lists, as if a notification had
  // been missed.
  void stale(const Zenap::EthAddr& a, const char* i) {
    published->ethGroupIs(a)->intfIs(intf(i), true);
  }
};

TEST_F(SyncAuditTest, TheAuditRemovesMembersThatNeitherSideLists) {
  start();
  localJoin(kGroupA, "Ethernet1");
  peerJoin(kGroupA, "Ethernet2");
  stale(kGroupA, "Ethernet3");
  stale(kGroupB, "Ethernet4");
  EXPECT_FALSE(sm->reviewedOnce());
  manual.advanceBy(0.1);  // the first pass
  EXPECT_TRUE(sm->reviewedOnce());
  EXPECT_EQ(inPublished(kGroupA), (Names{"Ethernet1", "Ethernet2"}));
  EXPECT_EQ(inPublished(kGroupB), (Names{"-"}));
  // It adds nothing: a member missing from the published status stays
  // missing.
  published->ethGroup(kGroupA)->intfDel(intf("Ethernet1"));
  stale(kGroupC, "Ethernet5");
  manual.advanceBy(5.0);  // the next pass
  EXPECT_EQ(inPublished(kGroupA), (Names{"Ethernet2"}));
  EXPECT_EQ(inPublished(kGroupC), (Names{"-"}));
}

// With nothing published at the first pass the audit still comes back.
TEST_F(SyncAuditTest, ThePassAfterNothingToReviewStillComes) {
  start();
  manual.advanceBy(0.1);
  EXPECT_TRUE(trace.contains("Nothing to review"));
  EXPECT_FALSE(sm->reviewedOnce());
  stale(kGroupA, "Ethernet3");
  manual.advanceBy(5.0);
  EXPECT_EQ(inPublished(kGroupA), (Names{"-"}));
  EXPECT_TRUE(sm->reviewedOnce());
}

TEST_F(SyncAuditTest, TheAuditWaitsForInitialisationAndAPublishedStatus) {
  start();
  sm->initializedIs(false);
  stale(kGroupA, "Ethernet3");
  trace.clear();
  sm->doReview();
  EXPECT_EQ(trace.texts().size(), 1u);
  EXPECT_EQ(inPublished(kGroupA), (Names{"Ethernet3"}));
}

// Every pair that stays published through a pass is decided exactly once
// in it, whatever goes between its slices: each row deletes something
// before the given slice.
TEST_F(SyncAuditTest, EveryPairIsAuditedOnceInEveryCompletePass) {
  const Zenap::EthAddr groups[] = {kGroupA, kGroupB, kGroupC, mac("01:00:5e:01:01:04")};
  const char* intfs[] = {"Ethernet1", "Ethernet2", "Ethernet3"};
  struct Row {
    const char* what;
    int slice;  // deleted before this slice (1: the second)
    std::function<void()> del;
  } rows[] = {
      {"nothing", 1, [] {}},
      {"the bookmarked interface", 1,
       [this] { published->ethGroup(sm->bookmarkGrp())->intfDel(sm->bookmarkIntf()); }},
      {"the bookmarked group", 1, [this] { published->ethGroupDel(sm->bookmarkGrp()); }},
      {"the group after the bookmark", 1,
       [this] {
         auto g = published->ethGroupIterator(sm->bookmarkGrp());
         ++g;
         if (!g.done()) published->ethGroupDel(g.key());
       }},
      {"a group already walked", 2, [this] { published->ethGroupDel(kGroupA); }},
      {"every group from the bookmark on", 2,
       [this] {
         for (auto g = published->ethGroupIterator(sm->bookmarkGrp()); !g.done(); ++g) {
           published->ethGroupDel(g.key());
         }
       }},
  };
  // Slices of different lengths stop at every position in a group: after
  // its first, its middle and its last interface.
  const Mox::Seconds steps[] = {0.2, 0.25, 0.3, 0.35, 0.45};
  for (const Row& row : rows) {
    for (Mox::Seconds step : steps) {
      SCOPED_TRACE(std::string(row.what) + " per read " + std::to_string(step));
      for (const Zenap::EthAddr& g : groups) {
        for (const char* i : intfs) {
          localJoin(g, i);
          published->ethGroupIs(g)->intfIs(intf(i), true);
        }
      }
      start();
      manual.perReadStepIs(step);
      trace.clear();
      std::set<std::pair<Zenap::EthAddr, std::string>> before;
      for (const Zenap::EthAddr& g : groups) {
        for (const char* i : intfs) before.emplace(g, i);
      }
      int slice = 0;
      while (true) {
        if (slice == row.slice) row.del();
        sm->doReview();
        ++slice;
        if (sm->bookmarkGrp().isZero()) break;
        ASSERT_LT(slice, 20);
      }
      EXPECT_TRUE(trace.contains(": Finished VlanStatus review"));
      // Count the decisions per pair that is still published.
      std::map<std::pair<Zenap::EthAddr, std::string>, int> audited;
      for (const auto& [g, i] : before) {
        Mox::Ptr<Bridging::EthGroup> pg = published->ethGroup(g);
        if (pg && pg->intf(intf(i))) audited[{g, i}] = 0;
      }
      for (const std::string& text : trace.texts()) {
        const std::string prefix = "vlanStatus: add intf ";
        if (text.rfind(prefix, 0) != 0) continue;
        const size_t for_ = text.find(" for ");
        const std::string i = text.substr(prefix.size(), for_ - prefix.size());
        const Zenap::EthAddr g = mac(text.substr(for_ + 5, 17).c_str());
        auto it = audited.find({g, i});
        if (it != audited.end()) ++it->second;
      }
      for (const auto& [pair, n] : audited) {
        EXPECT_EQ(n, 1) << pair.first << " " << pair.second;
      }
      EXPECT_GE(slice, 3);
      manual.perReadStepIs(0.0);
      sm = nullptr;
      local->ethGroupDelAll();
      published->ethGroupDelAll();
    }
  }
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Sync::Testing
