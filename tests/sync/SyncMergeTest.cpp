// The merged and the advertised Ethernet groups: local and peer members,
// the peer link, the floodset flag and the MLAG down test.
#include <random>

#include "sync/SyncFixture.h"

namespace Bridging::IgmpSnooping::Sync::Testing {
namespace {

using SyncMergeTest = SyncFixture;

TEST_F(SyncMergeTest, LocalAndPeerMembersOfAnMlagPortAreBothPublished) {
  start();
  localJoin(kGroupA, "Po1");
  peerJoin(kGroupA, "Po1", {"239.1.1.1"});
  peerJoin(kGroupA, "Po2", {"239.1.1.1"});
  EXPECT_EQ(inPublished(kGroupA), (Names{"Po1", "Po2"}));
  // Only the local side is advertised, with the glue's IPv4 groups.
  EXPECT_EQ(inAdvertised(kGroupA), (Names{"Po1"}));
  ASSERT_FALSE(parent.calls.empty());
  EXPECT_EQ(parent.calls.back(), std::make_tuple(kGroupA, std::string("Po1"), false));

  // Either side keeps a member; it leaves with the last one, and the group
  // with its last member.
  localLeave(kGroupA, "Po1");
  EXPECT_EQ(inPublished(kGroupA), (Names{"Po1", "Po2"}));
  EXPECT_EQ(inAdvertised(kGroupA), (Names{"-"}));
  peerLeave(kGroupA, "Po1");
  EXPECT_EQ(inPublished(kGroupA), (Names{"Po2"}));
  peerLeave(kGroupA, "Po2");
  EXPECT_EQ(inPublished(kGroupA), (Names{"-"}));
}

TEST_F(SyncMergeTest, ALocalEntryThatIsFalseIsNoMember) {
  start();
  localJoin(kGroupA, "Ethernet1");
  local->ethGroup(kGroupA)->intfIs(intf("Ethernet1"), false);
  EXPECT_EQ(inPublished(kGroupA), (Names{"-"}));
  EXPECT_EQ(inAdvertised(kGroupA), (Names{"-"}));
}

TEST_F(SyncMergeTest, ThePeerLinkIsPublishedOnlyFromThePeerOrADownMlagInterface) {
  start();
  // From the local side: nowhere.
  localJoin(kGroupA, "Peer1");
  EXPECT_EQ(inPublished(kGroupA), (Names{"-"}));
  EXPECT_EQ(inAdvertised(kGroupA), (Names{"-"}));
  // From the peer: published, and withdrawn when the peer drops it.
  peerJoin(kGroupA, "Peer1");
  EXPECT_EQ(inPublished(kGroupA), (Names{"Peer1"}));
  peerLeave(kGroupA, "Peer1");
  EXPECT_EQ(inPublished(kGroupA), (Names{"-"}));

  // A down MLAG interface that loses its member keeps it advertised and
  // brings in the peer link, which stays after the peer drops it.
  localJoin(kGroupB, "Po1");
  peerJoin(kGroupB, "Peer1");
  mlag->down = {"Po1"};
  localLeave(kGroupB, "Po1");
  EXPECT_EQ(inAdvertised(kGroupB), (Names{"Po1"}));
  EXPECT_EQ(inPublished(kGroupB), (Names{"Peer1"}));
  peerLeave(kGroupB, "Peer1");
  EXPECT_EQ(inPublished(kGroupB), (Names{"Peer1"}));
  // Its membership back: the record goes and the peer link with it.
  localJoin(kGroupB, "Po1");
  EXPECT_EQ(inPublished(kGroupB), (Names{"Po1"}));
  EXPECT_EQ(sm->mlagIntfDownStatusSize(), 0u);
  localLeave(kGroupB, "Po1");  // still down: kept again
  mlag->down.clear();
  localJoin(kGroupB, "Po1");
  localLeave(kGroupB, "Po1");  // up: withdrawn at once
  EXPECT_EQ(inAdvertised(kGroupB), (Names{"-"}));
  EXPECT_EQ(inPublished(kGroupB), (Names{"-"}));
}

TEST_F(SyncMergeTest, AnMlagInterfaceCountsAsDownByItsMlagStateOrItsLink) {
  start();
  auto linkIs = [&](const char* i, Interface::LinkState s) {
    ethDir->intfStatusIs(intf(i))->linkStateIs(s);
  };
  linkIs("Po2", Interface::linkStateDown);
  linkIs("Ethernet1", Interface::linkStateDown);
  linkIs("Po3", Interface::linkStateUp);
  mlag->mlag = {"Po1", "Po2", "Po3", "Po4"};
  mlag->down = {"Po1"};
  struct Case {
    const char* intf;
    bool down;
  } cases[] = {
      {"Po1", true},         // down in the MLAG state
      {"Po2", true},         // MLAG up, link down
      {"Po3", false},        // link up
      {"Po4", false},        // no Ethernet status
      {"Ethernet1", false},  // not an MLAG interface, whatever its link
  };
  for (const Case& c : cases) EXPECT_EQ(sm->isMlagIntfAndDown(intf(c.intf)), c.down) << c.intf;
  sm->mlagInfoIs(nullptr);
  EXPECT_FALSE(sm->isMlagIntfAndDown(intf("Po1")));
}

TEST_F(SyncMergeTest, ThePeerStatusGivenAtConstructionIsMergedAtOnce) {
  localJoin(kGroupA, "Ethernet1");
  peerJoin(kGroupB, "Po2", {"239.1.1.2"});
  peer->routerIntfIs(intf("Ethernet9"), true);
  start();
  // The local groups are published already (they were written directly
  // before); only the peer's are merged now.
  EXPECT_EQ(inPublished(kGroupA), (Names{"-"}));
  EXPECT_EQ(inPublished(kGroupB), (Names{"Po2"}));
  EXPECT_EQ(routers(published), (Names{"Ethernet9"}));
  EXPECT_EQ(peerGroups(), (Names{"239.1.1.2"}));
  EXPECT_TRUE(sm->initialized());
  // Local changes from now on are merged.
  localJoin(kGroupA, "Ethernet2");
  EXPECT_EQ(inPublished(kGroupA), (Names{"Ethernet2"}));
}

TEST_F(SyncMergeTest, AnotherLocalStatusIsMergedInFull) {
  start();
  auto other = Mox::make<VlanStatus>(Bridging::VlanId(10));
  other->ethGroupIs(kGroupA)->intfIs(intf("Ethernet3"), true);
  other->routerIntfIs(intf("Ethernet4"), true);
  other->useVlanFloodsetIs(true);
  sm->localVlanStatusIs(other);
  EXPECT_EQ(inPublished(kGroupA), (Names{"Ethernet3"}));
  EXPECT_EQ(routers(published), (Names{"Ethernet4"}));
  EXPECT_TRUE(published->useVlanFloodset());
  other->ethGroup(kGroupA)->intfIs(intf("Ethernet5"), true);
  EXPECT_EQ(inPublished(kGroupA), (Names{"Ethernet3", "Ethernet5"}));
}

TEST_F(SyncMergeTest, TheFloodsetFlagFollowsTheLocalStatusAlone) {
  start();
  local->useVlanFloodsetIs(true);
  EXPECT_TRUE(published->useVlanFloodset());
  local->useVlanFloodsetIs(false);
  EXPECT_FALSE(published->useVlanFloodset());
}

// A local group removed in one step, its members still listed, is withdrawn
// from the published and the advertised status at once (a down MLAG member
// is kept as for any other loss).
TEST_F(SyncMergeTest, ALocalGroupRemovedAtOnceIsWithdrawn) {
  start();
  localJoin(kGroupA, "Ethernet1");
  localJoin(kGroupA, "Po1");
  peerJoin(kGroupA, "Po2");
  mlag->down = {"Po1"};
  local->ethGroupDel(kGroupA);
  EXPECT_EQ(inPublished(kGroupA), (Names{"Peer1", "Po2"}));
  EXPECT_EQ(inAdvertised(kGroupA), (Names{"Po1"}));
  EXPECT_EQ(sm->localEthGroupSize(), 0u);
}

// Random local and peer edits: after each, the published groups are exactly
// the union of the two sides (the peer link from the peer only), and the
// advertised groups exactly the local side without the peer link.
TEST_F(SyncMergeTest, ThePublishedGroupsAreAlwaysTheUnionOfBothSides) {
  start();
  const Zenap::EthAddr groups[] = {kGroupA, kGroupB, kGroupC};
  const char* intfs[] = {"Ethernet1", "Po1", "Po2", "Peer1"};
  std::mt19937 rng(7);
  for (int step = 0; step < 400; ++step) {
    const Zenap::EthAddr& a = groups[rng() % 3];
    const char* i = intfs[rng() % 4];
    switch (rng() % 5) {
      case 0:
        localJoin(a, i);
        break;
      case 1:
        localLeave(a, i);
        break;
      case 2:
        peerJoin(a, i);
        break;
      case 3:
        peerLeave(a, i);
        break;
      default:
        if (Mox::Ptr<Bridging::EthGroup> g = local->ethGroup(a)) g->intfIs(intf(i), false);
    }
    for (const Zenap::EthAddr& g : groups) {
      Names want, wantAdv;
      for (const char* n : intfs) {
        const bool isLocal = local->ethGroup(g) && local->ethGroup(g)->intf(intf(n));
        const bool isPeer = peer->ethGroup(g) && peer->ethGroup(g)->groupIntfContains(intf(n));
        const bool peerLink = std::string(n) == "Peer1";
        if (isPeer || (isLocal && !peerLink)) want.push_back(n);
        if (isLocal && !peerLink) wantAdv.push_back(n);
      }
      std::sort(want.begin(), want.end(),
                [](const std::string& x, const std::string& y) { return intf(x) < intf(y); });
      std::sort(wantAdv.begin(), wantAdv.end(),
                [](const std::string& x, const std::string& y) { return intf(x) < intf(y); });
      if (want.empty()) want = {"-"};
      if (wantAdv.empty()) wantAdv = {"-"};
      ASSERT_EQ(inPublished(g), want) << "step " << step;
      ASSERT_EQ(inAdvertised(g), wantAdv) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Sync::Testing
