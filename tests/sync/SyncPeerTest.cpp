// The peer's status: its groups' addresses counted in peerGroupList, whole
// groups leaving, and the peer's status cleared, replaced or dropped.
#include <functional>

#include "Mox/Exception.h"
#include "sync/SyncFixture.h"

namespace Bridging::IgmpSnooping::Sync::Testing {
namespace {

class SyncPeerTest : public SyncFixture {
 protected:
  // Returns the existing entry if there is one, so repeated calls edit the same address list. The
  // call alone already makes the interface a member of the group, even with no address listed.
  Mox::Ptr<InterfaceStatus> peerEntry(const Zenap::EthAddr& a, const char* i) {
    return peer->ethGroupIs(a)->groupIntfIs(intf(i));
  }
};

// A listing is one address held true under one interface of one group. The count goes up when such
// a listing appears and down when it turns false, is removed, or leaves with its interface or
// group; the address stays in peerGroupList while the count is above zero.
TEST_F(SyncPeerTest, EachListingOfAnAddressIsCountedOnce) {
  start();
  const Zenap::IpAddr g1 = ip("239.1.1.1");
  // The steps build on each other and cannot be reordered. After three listings (Po1 and Po2 of A,
  // Po1 of B) the count is 3; the false entry makes it 2 and the loss of Po2 makes it 1. Po1 of A
  // turned true again gives 2, group A leaving takes that one away, and removing the last listing
  // under B ends at 0.
  struct Step {
    const char* what;
    std::function<void()> edit;
    Mox::U32 count;
  } steps[] = {
      {"listed under Po1 of A", [&] { peerEntry(kGroupA, "Po1")->intfAddrIs(g1, true); }, 1},
      {"true again", [&] { peerEntry(kGroupA, "Po1")->intfAddrIs(g1, true); }, 1},
      {"under Po2 of A", [&] { peerEntry(kGroupA, "Po2")->intfAddrIs(g1, true); }, 2},
      {"under Po1 of B", [&] { peerEntry(kGroupB, "Po1")->intfAddrIs(g1, true); }, 3},
      {"false under Po1 of A", [&] { peerEntry(kGroupA, "Po1")->intfAddrIs(g1, false); }, 2},
      {"Po2 leaves A", [&] { peer->ethGroup(kGroupA)->groupIntfDel(intf("Po2")); }, 1},
      {"true under Po1 of A", [&] { peerEntry(kGroupA, "Po1")->intfAddrIs(g1, true); }, 2},
      {"group A leaves", [&] { peer->ethGroupDel(kGroupA); }, 1},
      {"removed under Po1 of B", [&] { peerEntry(kGroupB, "Po1")->intfAddrDel(g1); }, 0},
  };
  for (const Step& s : steps) {
    s.edit();
    EXPECT_EQ(sm->igmpGroup(g1), s.count) << s.what;
    EXPECT_EQ(context->peerGroupListContains(g1), s.count > 0) << s.what;
  }
}

TEST_F(SyncPeerTest, AGroupThatArrivesWholeIsMergedAndCounted) {
  start();
  // A peer status handed in with the group already in it.
  auto other = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  auto og = other->ethGroupIs(kGroupA);
  og->groupIntfIs(intf("Po2"))->intfAddrIs(ip("239.1.1.1"), true);
  // No address is listed here, yet the interface is published below: membership comes from the
  // entry, not from its addresses.
  og->groupIntfIs(intf("Ethernet3"));
  sm->peerVlanStatusIs(other);
  EXPECT_EQ(inPublished(kGroupA), (Names{"Ethernet3", "Po2"}));
  EXPECT_EQ(sm->igmpGroup(ip("239.1.1.1")), 1u);
  // The group goes with its members still listed, so the merge has to withdraw both interfaces and
  // uncount the address without a separate removal for each.
  other->ethGroupDel(kGroupA);
  EXPECT_EQ(inPublished(kGroupA), (Names{"-"}));
  EXPECT_EQ(peerGroups(), Names{});
}

// A peer group that leaves takes its members with it unless the local side
// lists them; the peer link stays only while a down MLAG interface keeps the
// group.
TEST_F(SyncPeerTest, AWholePeerGroupLeavingKeepsWhatTheLocalSideHolds) {
  start();
  localJoin(kGroupA, "Ethernet1");
  localJoin(kGroupB, "Po1");
  peerJoin(kGroupA, "Ethernet1");
  peerJoin(kGroupA, "Po2");
  peerJoin(kGroupA, "Peer1");
  peerJoin(kGroupB, "Peer1");
  mlag->down = {"Po1"};
  // Po1 is already marked down, so this loss leaves a record for group B. The record is a second
  // reason to publish Peer1 there, beside the peer's own listing.
  localLeave(kGroupB, "Po1");  // Po1 keeps group B
  peer->ethGroupDel(kGroupA);
  peer->ethGroupDel(kGroupB);
  // Ethernet1 is also local and stays. Po2 and Peer1 were listed by the peer alone, and no down
  // interface keeps group A.
  EXPECT_EQ(inPublished(kGroupA), (Names{"Ethernet1"}));
  EXPECT_EQ(inPublished(kGroupB), (Names{"Peer1"}));
}

TEST_F(SyncPeerTest, ClearingThePeerStatusWithdrawsItsMembersRoutersAndAddresses) {
  start();
  localJoin(kGroupA, "Ethernet1");
  // Listed by both sides, so it is the one router interface that must survive the clearing below.
  local->routerIntfIs(intf("Ethernet7"), true);
  peerJoin(kGroupA, "Ethernet1", {"239.1.1.1"});
  peerJoin(kGroupA, "Po2", {"239.1.1.1"});
  peerJoin(kGroupB, "Peer1", {"239.1.1.2"});
  peer->routerIntfIs(intf("Ethernet7"), true);
  peer->routerIntfIs(intf("Ethernet8"), true);
  peer->routerIntfIs(intf("Peer1"), true);
  peer->routerIntfIs(intf("Switch"), true);
  ASSERT_EQ(routers(published), (Names{"Ethernet7", "Ethernet8", "Peer1", "Switch"}));

  // Emptied so that the next check sees only what the repeated setter call traces.
  trace.clear();
  sm->peerVlanStatusIs(peer);  // the same status: nothing at all
  EXPECT_FALSE(trace.contains("PeerVlanStatus is"));

  sm->peerVlanStatusIs(nullptr);
  EXPECT_TRUE(trace.contains("PeerVlanStatus is NULL"));
  EXPECT_EQ(inPublished(kGroupA), (Names{"Ethernet1"}));
  EXPECT_EQ(inPublished(kGroupB), (Names{"-"}));
  EXPECT_EQ(routers(published), (Names{"Ethernet7"}));
  EXPECT_EQ(peerGroups(), Names{});
  // The counts must fall to zero as well; a leftover would make the full merge below count its
  // addresses too high.
  EXPECT_EQ(sm->igmpGroupSize(), 0u);
  EXPECT_EQ(sm->peerEthGroupSize(), 0u);

  // Back again: merged in full.
  sm->peerVlanStatusIs(peer);
  EXPECT_EQ(inPublished(kGroupA), (Names{"Ethernet1", "Po2"}));
  EXPECT_EQ(inPublished(kGroupB), (Names{"Peer1"}));
  EXPECT_EQ(routers(published), (Names{"Ethernet7", "Ethernet8", "Peer1", "Switch"}));
  EXPECT_EQ(peerGroups(), (Names{"239.1.1.1", "239.1.1.2"}));
}

TEST_F(SyncPeerTest, AReplacedPeerStatusTakesWhatOnlyTheOldOneListed) {
  start();
  peerJoin(kGroupA, "Po2", {"239.1.1.1"});
  peerJoin(kGroupA, "Ethernet3", {"239.1.1.3"});
  peerJoin(kGroupB, "Po2", {"239.1.1.2"});
  peer->routerIntfIs(intf("Ethernet8"), true);
  auto other = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  // The only listing both statuses share. Its count must end at 1: not 2 from adding the new
  // status on top of the old, nor 0 from withdrawing the old one last.
  other->ethGroupIs(kGroupA)->groupIntfIs(intf("Po2"))->intfAddrIs(ip("239.1.1.1"), true);
  other->routerIntfIs(intf("Ethernet9"), true);
  sm->peerVlanStatusIs(other);
  EXPECT_EQ(inPublished(kGroupA), (Names{"Po2"}));
  EXPECT_EQ(inPublished(kGroupB), (Names{"-"}));
  EXPECT_EQ(routers(published), (Names{"Ethernet9"}));
  EXPECT_EQ(peerGroups(), (Names{"239.1.1.1"}));
  EXPECT_EQ(sm->igmpGroup(ip("239.1.1.1")), 1u);
  // The old status is no longer heard.
  peerJoin(kGroupC, "Po1");
  EXPECT_EQ(inPublished(kGroupC), (Names{"-"}));
}

// The host drops the peer's status without it being cleared here first.
TEST_F(SyncPeerTest, APeerStatusThatGoesAwayIsWithdrawn) {
  peerJoin(kGroupA, "Po2", {"239.1.1.1"});
  peer->routerIntfIs(intf("Ethernet8"), true);
  start();
  ASSERT_EQ(inPublished(kGroupA), (Names{"Po2"}));
  // The state machine does not keep the peer's status alive, as its null getter shows below. The
  // withdrawal happens within this assignment, with no clock advance or review call.
  peer = nullptr;
  EXPECT_EQ(inPublished(kGroupA), (Names{"-"}));
  EXPECT_EQ(routers(published), Names{});
  EXPECT_EQ(peerGroups(), Names{});
  EXPECT_FALSE(sm->peerVlanStatus());
}

TEST_F(SyncPeerTest, ANullPeerGroupIsRefused) {
  start();
  // Caught by hand rather than with EXPECT_THROW because the whole message text is compared,
  // including its final quote mark.
  try {
    sm->peerEthGroupIs(nullptr);
    FAIL();
  } catch (const Mox::RangeException& e) {
    EXPECT_EQ(std::string(e.what()),
              "null _peerEthGroup parameter to mutator for "
              "Bridging::IgmpSnooping::Sync::SyncVlanSm::peerEthGroup not allowed\"");
  }
}

// Whatever the peer lists (odd keys, entries written false, groups built
// and torn down in any order), the state machine stays sound.
TEST_F(SyncPeerTest, OddPeerEntriesAreMergedLikeAnyOther) {
  start();
  const Zenap::EthAddr zero;
  peerJoin(zero, "", {"0.0.0.0"});
  peerJoin(mac("ff:ff:ff:ff:ff:ff"), "Po1", {"255.255.255.255"});
  // An address written false is not counted, so it is missing from peerGroups below, while Po1
  // itself is still published for group A.
  peerEntry(kGroupA, "Po1")->intfAddrIs(ip("239.1.1.1"), false);
  EXPECT_EQ(inPublished(zero), (Names{""}));
  EXPECT_EQ(inPublished(kGroupA), (Names{"Po1"}));
  EXPECT_EQ(peerGroups(), (Names{"0.0.0.0", "255.255.255.255"}));
  peer->ethGroupDelAll();
  EXPECT_EQ(inPublished(zero), (Names{"-"}));
  EXPECT_EQ(peerGroups(), Names{});
  // Nothing is checked after this call: a review with every peer group gone only has to return.
  sm->doReview();
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Sync::Testing
