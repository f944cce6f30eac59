// The IPv4 groups of the advertised status: the glue's add, remove and
// update operations under the merge state machine, and the sliced review
// that fills every advertised entry once the VLAN runs merged.
#include <gtest/gtest.h>

#include <sstream>

#include "glue/GlueSyncFixture.h"

namespace IgmpShim::Testing {
namespace {

using Zenap::ip;

// The same Ethernet group as 239.1.1.1 (the top bit of the second byte is
// not mapped).
constexpr const char* kAlias = "239.129.1.1";

class GlueIpGroupSyncTest : public GlueSyncFixture {};

TEST_F(GlueIpGroupSyncTest, AdvertisedGroupsFollowTheLocalMemberships) {
  start();
  // Before the switch-over nothing is advertised.
  report("Ethernet1", "239.1.1.1");
  EXPECT_EQ(advAddrs(kMacA, "Ethernet1"), (Names{"-"}));

  switchOver();
  report("Ethernet2", "239.1.1.1");
  report("Ethernet2", kAlias);
  EXPECT_EQ(advAddrs(kMacA, "Ethernet2"), (Names{"239.1.1.1", kAlias}));
  EXPECT_EQ(ports(published(), kMacA), (Names{"Ethernet1", "Ethernet2"}));

  leave("Ethernet2", kAlias);
  EXPECT_EQ(advAddrs(kMacA, "Ethernet2"), (Names{"239.1.1.1"}));

  // A leave on an MLAG interface that is down keeps the address advertised.
  report("Ethernet3", "239.1.1.1");
  report("Ethernet3", kAlias);
  mlag->down = {"Ethernet3"};
  leave("Ethernet3", kAlias);
  EXPECT_EQ(advAddrs(kMacA, "Ethernet3"), (Names{"239.1.1.1", kAlias}));
  EXPECT_TRUE(trace.contains("advVlanStatus: keeping ipGroup 239.129.1.1 on down Intf: Ethernet3"));
}

TEST_F(GlueIpGroupSyncTest, AnEntryNotAdvertisedYetIsNotCreated) {
  start();
  switchOver();
  report("Ethernet1", "239.1.1.1");
  // The merge has not advertised the pair (as while it still follows it).
  advEntry->ethGroupDel(kMacA);
  glue->addIgmpGroupIpAddr(kMacA, intf("Ethernet1"), ip("239.1.1.1"));
  EXPECT_FALSE(advEntry->ethGroup(kMacA));
  EXPECT_TRUE(trace.contains(
      "advVlanStatus: No EthGroup. Unable to add ipGroup 239.1.1.1 to Intf: Ethernet1 on vlan 10"));
  // Nor does a removal of an address that is not advertised change anything.
  advEntry->ethGroupIs(kMacA)->groupIntfIs(intf("Ethernet1"));
  glue->removeIgmpGroupIpAddr(kMacA, intf("Ethernet1"), ip("239.1.1.1"));
  EXPECT_EQ(advAddrs(kMacA, "Ethernet1"), (Names{}));
}

TEST_F(GlueIpGroupSyncTest, UpdateBringsOneEntryInLineWithTheGlue) {
  struct Case {
    const char* what;
    bool ownRecord;
    bool validate;
    Names after;
  } cases[] = {
      {"adds, keeps extras", true, false, {"239.1.1.1", "239.1.1.9"}},
      {"validated", true, true, {"239.1.1.1"}},
      {"no own record", false, false, {"239.1.1.9"}},
      {"no own record, validated", false, true, {"239.1.1.9"}},
  };
  start();
  switchOver();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* port = c.ownRecord ? "Ethernet1" : "Ethernet2";
    if (c.ownRecord) report("Ethernet1", "239.1.1.1");
    Mox::Ptr<Snoop::InterfaceStatus> e = advEntry->ethGroupIs(kMacA)->groupIntfIs(intf(port));
    e->intfAddrDelAll();
    e->intfAddrIs(ip("239.1.1.9"), true);
    glue->updateIgmpGroupIpAddr(kMacA, intf(port), c.validate);
    EXPECT_EQ(advAddrs(kMacA, port), c.after);
  }
}

// Reports learned before the switch-over, and entries the initial
// synchronisation advertised without their IPv4 groups.
class GlueIpGroupReviewTest : public GlueIpGroupSyncTest {
 protected:
  static Zenap::EthAddr mac(int n) {
    return Zenap::EthAddr(0x01, 0x00, 0x5e, 0x01, 0x01, Mox::U8(n));
  }
  static std::string group(int n) { return "239.1.1." + std::to_string(n); }
  void learnAndAdvertise(int groups) {
    const char* portNames[] = {"Ethernet1", "Ethernet2", "Ethernet3"};
    for (int n = 1; n <= groups; ++n) {
      for (const char* p : portNames) {
        report(p, group(n).c_str());
        advEntry->ethGroupIs(mac(n))->groupIntfIs(intf(p));
      }
    }
  }
  // Every advertised entry that holds none of its IPv4 groups.
  Names unfilled() const {
    Names out;
    for (auto g = advEntry->ethGroupIterator(); !g.done(); ++g) {
      for (auto i = g.ptr()->groupIntfIterator(); !i.done(); ++i) {
        if (i.ptr()->intfAddrSize() == 0) {
          std::ostringstream os;
          os << g.key() << "/" << i.key();
          out.push_back(os.str());
        }
      }
    }
    return out;
  }
};

TEST_F(GlueIpGroupReviewTest, ReviewFillsWhatWasLearnedBeforeTheSwitchOver) {
  start();
  learnAndAdvertise(2);
  switchOver();
  Mox::Ptr<IpGroupSyncSm> review = glue->ipGroupSyncSm();
  ASSERT_TRUE(review);
  EXPECT_EQ(unfilled().size(), 6u);
  // The review timer's first wake-up starts the pass.
  manual.advanceBy(0.1);
  EXPECT_EQ(unfilled(), Names{});
  EXPECT_EQ(advAddrs(mac(2), "Ethernet3"), (Names{"239.1.1.2"}));
  EXPECT_TRUE(review->reviewDone());
  EXPECT_TRUE(trace.contains("doReview: Finished AdvVlanStatus review"));
  // One pass per start.
  trace.clear();
  manual.advanceBy(30.0);
  EXPECT_FALSE(trace.contains("Starting the review"));
  // The same arguments keep it.
  EXPECT_EQ(glue->ipGroupSyncSmIs(advEntry, manual.clock()), review);
}

TEST_F(GlueIpGroupReviewTest, EmptyAdvertisedStatusIsDoneAtOnce) {
  start();
  switchOver();
  manual.advanceBy(0.1);
  EXPECT_TRUE(glue->ipGroupSyncSm()->reviewDone());
  EXPECT_TRUE(trace.contains("Nothing to review"));
}

// A pass of several slices, with the bookmarked group removed between two of
// them: the next slice starts at the following group's first port.
TEST_F(GlueIpGroupReviewTest, SlicedPassResumesAfterAVanishedBookmarkedGroup) {
  start();
  learnAndAdvertise(4);
  switchOver();
  Mox::Ptr<IpGroupSyncSm> review = glue->ipGroupSyncSm();
  manual.time().advanceBy(0.1);
  manual.perReadStepIs(0.25);
  int slices = 0;
  bool removed = false;
  for (Mox::Seconds t0 = manual.now(); turn(); t0 = manual.now()) {
    if (review->bookmarkGrp().isZero()) continue;
    ++slices;
    // A slice uses its budget and resumes at the next turn.
    EXPECT_GE(manual.now() - t0, IpGroupSyncSm::reviewQuantum);
    EXPECT_LE(review->clockTime(), manual.now());
    if (!removed && review->bookmarkIntf() != intf("Ethernet1")) {
      advEntry->ethGroupDel(review->bookmarkGrp());
      removed = true;
    }
  }
  manual.perReadStepIs(0.0);
  EXPECT_GE(slices, 2);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(review->reviewDone());
  EXPECT_EQ(unfilled(), Names{});
  EXPECT_EQ(advEntry->ethGroupSize(), 3u);
}

}  // namespace
}  // namespace IgmpShim::Testing
