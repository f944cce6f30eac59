// Two agents as an MLAG pair, end to end: reports and queries on their
// ports, the status each advertises copied into the other's peer status,
// and what each switch publishes.
#include <gtest/gtest.h>

#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/VlanConfig.h"
#include "sync/MlagPairFixture.h"

namespace GroupWarden::Testing {
namespace {

constexpr const char* kGroup = "239.1.1.1";
constexpr const char* kMlagPort = "Port-Channel1";

std::string routers(const Mox::Ptr<Bridging::IgmpSnooping::VlanStatus>& s) {
  std::vector<std::string> names;
  for (auto it = s->routerIntfIterator(); it; ++it) {
    if (it.value()) names.push_back(it.key().stringValue());
  }
  return MlagPair::joined(names);
}

class MlagPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    p.start();
    ASSERT_TRUE(p.a.merging());
    ASSERT_TRUE(p.b.merging());
  }
  // The host behind the MLAG interface reports through switch a.
  void joinOnA() {
    p.a.inject(kMlagPort, MlagPair::report(kGroup));
    p.exchange();
    ASSERT_EQ(MlagPair::members(p.a.advertised(), kGroup), kMlagPort);
  }
  // ... and a host on b's own port joins the same group.
  void joinOnBoth() {
    joinOnA();
    p.b.inject("Ethernet2", MlagPair::report(kGroup));
    p.exchange();
  }
  // The MLAG interface leaves the VLAN on switch a, which ends its
  // memberships there; with `linkDown` the MLAG state says it is down, as
  // when it loses its link.
  void leaveOnA(bool linkDown) {
    if (linkDown) p.a.mlag->down = {kMlagPort};
    p.a.scene.in.bridgingConfig->vlanConfig(kPairVlan)->intfDel(Zenap::IntfId(kMlagPort));
    p.exchange();
    Mox::Ptr<Bridging::EthGroup> g = p.a.local()->ethGroup(MlagPair::ethGroup(kGroup));
    ASSERT_FALSE(g && g->intf(Zenap::IntfId(kMlagPort)));
  }
  void linkLossOnA() { leaveOnA(true); }
  void linkBackOnA() {
    p.a.mlag->down.clear();
    p.a.scene.vlan(10, {kMlagPort});
    p.exchange();
  }

  MlagPair p;
};

TEST_F(MlagPairTest, AHostOnAnMlagPortIsPublishedOnBothSwitches) {
  joinOnA();
  EXPECT_EQ(MlagPair::members(p.a.published(), kGroup), kMlagPort);
  // Switch b learned nothing itself; it publishes what a advertises.
  EXPECT_EQ(MlagPair::members(p.b.local(), kGroup), "-");
  EXPECT_EQ(MlagPair::members(p.b.published(), kGroup), kMlagPort);
  // The IPv4 group behind it is advertised and counted in b's protocol
  // status.
  Mox::Ptr<Bridging::IgmpSnooping::InterfaceStatus> adv =
      p.a.advertised()->ethGroup(MlagPair::ethGroup(kGroup))->groupIntf(Zenap::IntfId(kMlagPort));
  ASSERT_TRUE(adv);
  EXPECT_TRUE(adv->intfAddr(Zenap::ip(kGroup)));
  EXPECT_TRUE(p.b.scene.in.protocolStatus->contextStatus(kPairVlan)->peerGroupList(Zenap::ip(kGroup)));
  // A host on b's own port joins as well: both publish both members.
  p.b.inject("Ethernet2", MlagPair::report(kGroup));
  p.exchange();
  for (MlagSwitch* s : {&p.a, &p.b}) {
    EXPECT_EQ(MlagPair::members(s->published(), kGroup), "Ethernet2 Port-Channel1") << s->hostPort;
  }
  // Each switch's router port is published on the other as well.
  for (MlagSwitch* s : {&p.a, &p.b}) {
    EXPECT_EQ(routers(s->published()), "Ethernet1 Ethernet2") << s->hostPort;
  }
  // With its link up, a membership that ends on a is withdrawn from both.
  leaveOnA(false);
  EXPECT_EQ(MlagPair::members(p.a.advertised(), kGroup), "-");
  for (MlagSwitch* s : {&p.a, &p.b}) {
    EXPECT_EQ(MlagPair::members(s->published(), kGroup), "Ethernet2") << s->hostPort;
  }
}

TEST_F(MlagPairTest, ThePeerLinkIsPublishedOnlyFromThePeerOrADownMlagInterface) {
  // The peer link is a static member of a group and hears a router's
  // queries, which switch b forwards.
  p.a.scene.in.config->vlanConfigIs(kPairVlan)->ipGroupIs(Zenap::ip(kGroup))->intfIs(
      Zenap::IntfId("Port-Channel10"), true);
  p.a.inject("Port-Channel10", Zenap::PktBuilder().src(Zenap::ip("10.0.0.253")).igmpV2Query().bytes());
  p.exchange();
  ASSERT_EQ(MlagPair::members(p.a.local(), kGroup), "Port-Channel10");
  ASSERT_TRUE(p.a.local()->routerIntf(Zenap::IntfId("Port-Channel10")));
  // Neither published nor advertised from the local side.
  EXPECT_EQ(MlagPair::members(p.a.published(), kGroup), "-");
  EXPECT_EQ(MlagPair::members(p.a.advertised(), kGroup), "-");
  EXPECT_FALSE(p.a.published()->routerIntf(Zenap::IntfId("Port-Channel10")));
  EXPECT_FALSE(p.a.advertised()->routerIntf(Zenap::IntfId("Port-Channel10")));
  EXPECT_EQ(MlagPair::members(p.b.published(), kGroup), "-");

  // A down MLAG interface that keeps a group adds the peer link to it.
  p.a.inject(kMlagPort, MlagPair::report("239.1.1.2"));
  p.exchange();
  linkLossOnA();
  EXPECT_EQ(MlagPair::members(p.a.published(), "239.1.1.2"), "Port-Channel10");

  // A peer that lists the peer link has it published.
  p.a.peerStatus->vlanStatus(kPairVlan)->ethGroupIs(MlagPair::ethGroup(kGroup))->groupIntfIs(
      Zenap::IntfId("Port-Channel10"));
  EXPECT_EQ(MlagPair::members(p.a.published(), kGroup), "Port-Channel10");
}

TEST_F(MlagPairTest, ADownMlagInterfaceKeepsItsGroupsAndRouterAdvertisedFor260s) {
  joinOnA();
  // A router behind the MLAG interface as well.
  p.a.inject(kMlagPort, Zenap::PktBuilder().src(Zenap::ip("10.0.0.252")).igmpV2Query().bytes());
  p.exchange();
  ASSERT_EQ(routers(p.b.published()), "Ethernet1 Ethernet2 Port-Channel1");
  const Mox::Seconds lost = p.manual.now();
  linkLossOnA();
  ASSERT_FALSE(p.a.local()->routerIntf(Zenap::IntfId(kMlagPort)));
  Mox::Ptr<Bridging::IgmpSnooping::IgmpContextStatus> bContext =
      p.b.scene.in.protocolStatus->contextStatus(kPairVlan);
  p.runTo(lost + 259.9);
  EXPECT_EQ(MlagPair::members(p.a.advertised(), kGroup), kMlagPort);
  EXPECT_EQ(MlagPair::members(p.b.published(), kGroup), kMlagPort);
  EXPECT_TRUE(bContext->peerGroupList(Zenap::ip(kGroup)));
  EXPECT_TRUE(p.a.advertised()->routerIntf(Zenap::IntfId(kMlagPort)));
  EXPECT_EQ(routers(p.b.published()), "Ethernet1 Ethernet2 Port-Channel1");
  // Switch a sends the group's traffic, and the router's share, to b,
  // which still reaches the host and the router.
  EXPECT_EQ(MlagPair::members(p.a.published(), kGroup), "Port-Channel10");
  EXPECT_EQ(routers(p.a.published()), "Ethernet1 Ethernet2 Port-Channel10");

  p.runTo(lost + 260.0);
  for (MlagSwitch* s : {&p.a, &p.b}) {
    EXPECT_EQ(MlagPair::members(s->advertised(), kGroup), "-") << s->hostPort;
    EXPECT_EQ(MlagPair::members(s->published(), kGroup), "-") << s->hostPort;
    EXPECT_EQ(routers(s->published()), "Ethernet1 Ethernet2") << s->hostPort;
  }
  EXPECT_FALSE(p.a.advertised()->routerIntf(Zenap::IntfId(kMlagPort)));
  EXPECT_FALSE(bContext->peerGroupList(Zenap::ip(kGroup)));
}

TEST_F(MlagPairTest, AMembershipThatReturnsStaysPastTheKeepalive) {
  joinOnA();
  const Mox::Seconds lost = p.manual.now();
  linkLossOnA();
  p.runTo(lost + 100);
  linkBackOnA();
  p.a.inject(kMlagPort, MlagPair::report(kGroup));
  p.exchange();
  // Local again: published on the port itself, the peer link no longer.
  EXPECT_EQ(MlagPair::members(p.a.published(), kGroup), kMlagPort);

  p.runTo(lost + 261);
  EXPECT_EQ(MlagPair::members(p.a.advertised(), kGroup), kMlagPort);
  EXPECT_EQ(MlagPair::members(p.a.published(), kGroup), kMlagPort);
  EXPECT_EQ(MlagPair::members(p.b.published(), kGroup), kMlagPort);
}

// The link stays down on a and the host's reports reach b instead: at a's
// keepalive a withdraws what it kept and drops the peer link, and both go
// on publishing the port from b's membership.
TEST_F(MlagPairTest, AMembershipThatMovesToThePeerOutlivesTheKeepalive) {
  joinOnA();
  const Mox::Seconds lost = p.manual.now();
  linkLossOnA();
  p.runTo(lost + 100);
  p.b.inject(kMlagPort, MlagPair::report(kGroup));
  p.exchange();
  EXPECT_EQ(MlagPair::members(p.a.published(), kGroup), "Port-Channel1 Port-Channel10");

  p.runTo(lost + 261);
  EXPECT_EQ(MlagPair::members(p.a.advertised(), kGroup), "-");
  EXPECT_EQ(MlagPair::members(p.b.advertised(), kGroup), kMlagPort);
  for (MlagSwitch* s : {&p.a, &p.b}) {
    EXPECT_EQ(MlagPair::members(s->published(), kGroup), kMlagPort) << s->hostPort;
  }
}

TEST_F(MlagPairTest, TheMergeAuditRemovesMembersNeitherSideLists) {
  joinOnBoth();
  // Entries no switch learned: a stray member of a real group and a whole
  // stray group in a's published status.
  p.a.published()->ethGroup(MlagPair::ethGroup(kGroup))->intfIs(Zenap::IntfId("Ethernet9"), true);
  p.a.published()->ethGroupIs(MlagPair::ethGroup("239.9.9.9"))->intfIs(Zenap::IntfId("Ethernet1"),
                                                                        true);
  p.runTo(p.manual.now() + 10);
  EXPECT_EQ(MlagPair::members(p.a.published(), kGroup), "Ethernet2 Port-Channel1");
  EXPECT_EQ(MlagPair::members(p.a.published(), "239.9.9.9"), "-");
}

// Switching synchronisation off on a: a's advertised VLAN goes, and b,
// whose peer VLAN status goes with it, withdraws a's members and router at
// once, keeping its own.
TEST_F(MlagPairTest, APeerThatStopsSynchronisingTakesItsMembersAndRouterAlong) {
  joinOnBoth();
  ASSERT_EQ(MlagPair::members(p.b.published(), kGroup), "Ethernet2 Port-Channel1");
  p.a.glue()->snoopingSyncIs(false);
  p.exchange();
  EXPECT_FALSE(p.a.advertised());
  EXPECT_FALSE(p.b.peerStatus->vlanStatus(kPairVlan));
  EXPECT_EQ(MlagPair::members(p.b.published(), kGroup), "Ethernet2");
  EXPECT_EQ(routers(p.b.published()), "Ethernet2");
  EXPECT_TRUE(p.b.merging());
}

TEST_F(MlagPairTest, SwitchingSyncOffAuditsAwayWhatOnlyThePeerListed) {
  joinOnBoth();
  ASSERT_EQ(MlagPair::members(p.a.published(), kGroup), "Ethernet2 Port-Channel1");
  // Switch a publishes through its glue again, which audits the published
  // status: b's member and router go, a's own stay.
  p.a.glue()->snoopingSyncIs(false);
  p.runTo(p.manual.now() + 10);
  EXPECT_EQ(MlagPair::members(p.a.published(), kGroup), kMlagPort);
  EXPECT_EQ(routers(p.a.published()), "Ethernet1");
}

// The host replaces the peer's status (the channel to the peer restarts)
// and later drops it (the peer is lost): a publishes what the status it
// holds lists, and its own members, nothing more.
TEST_F(MlagPairTest, AReplacedOrDroppedPeerStatusLeavesOnlyWhatIsListed) {
  joinOnBoth();
  p.a.peerStatus = Mox::make<Bridging::IgmpSnooping::SyncStatus>("peerStatus");
  p.a.glue()->peerStatusIs(p.a.peerStatus);
  EXPECT_EQ(MlagPair::members(p.a.published(), kGroup), kMlagPort);
  EXPECT_EQ(routers(p.a.published()), "Ethernet1");
  p.exchange();
  EXPECT_EQ(MlagPair::members(p.a.published(), kGroup), "Ethernet2 Port-Channel1");
  EXPECT_EQ(routers(p.a.published()), "Ethernet1 Ethernet2");

  p.a.glue()->peerStatusIs(nullptr);
  p.runTo(p.manual.now() + 10);
  EXPECT_EQ(MlagPair::members(p.a.published(), kGroup), kMlagPort);
  EXPECT_EQ(routers(p.a.published()), "Ethernet1");
}

// Switched off and on again, a synchronises afresh and merges with b.
TEST_F(MlagPairTest, SwitchingSyncOnAgainMergesAgain) {
  joinOnBoth();
  p.a.glue()->snoopingSyncIs(false);
  p.runTo(p.manual.now() + 10);
  p.a.glue()->snoopingSyncIs(true);
  for (int i = 0; i < 100 && !p.a.merging(); ++i) p.step();
  ASSERT_TRUE(p.a.merging());
  for (MlagSwitch* s : {&p.a, &p.b}) {
    EXPECT_EQ(MlagPair::members(s->published(), kGroup), "Ethernet2 Port-Channel1") << s->hostPort;
  }
  EXPECT_EQ(MlagPair::members(p.a.advertised(), kGroup), kMlagPort);
  p.a.inject(kMlagPort, MlagPair::report("239.5.5.5"));
  p.exchange();
  EXPECT_EQ(MlagPair::members(p.b.published(), "239.5.5.5"), kMlagPort);
}

// The peer's status is outside input: odd entries are merged or ignored
// without harm, and taking them away leaves the switch working.
TEST_F(MlagPairTest, OddPeerEntriesDoNoHarm) {
  namespace Snoop = Bridging::IgmpSnooping;
  Mox::Ptr<Snoop::SyncVlanStatus> v = p.a.peerStatus->vlanStatus(kPairVlan);
  const Zenap::EthAddr zero;
  v->ethGroupIs(zero)->groupIntfIs(Zenap::IntfId())->intfAddrIs(Zenap::IpAddr(), true);
  v->ethGroupIs(MlagPair::ethGroup("239.2.2.2"));  // no member
  v->ethGroupIs(MlagPair::ethGroup("239.3.3.3"))->groupIntfIs(Zenap::IntfId("Switch"));
  v->routerIntfIs(Zenap::IntfId(), true);
  v->routerIntfIs(Zenap::IntfId("Cpu"), false);
  v->negStatusIs(Zenap::ip("239.4.4.4"))->intfStatusIs(Zenap::IntfId(kMlagPort))->repStatusIs(
      Zenap::ip("0.0.0.0"))->srcIs(Zenap::IpAddr(), -1.0);
  p.a.peerStatus->vlanStatusIs(Bridging::VlanId(4094))->ethGroupIs(zero);  // no VLAN glue
  p.manual.advanceBy(10);  // the audits run; no exchange yet
  EXPECT_EQ(MlagPair::members(p.a.published(), "239.2.2.2"), "-");
  EXPECT_EQ(MlagPair::members(p.a.published(), "239.3.3.3"), "Switch");

  // The next exchange puts b's real status back; a still merges.
  p.exchange();
  p.runTo(p.manual.now() + 10);
  EXPECT_FALSE(p.a.published()->ethGroup(zero));
  EXPECT_EQ(MlagPair::members(p.a.published(), "239.3.3.3"), "-");
  joinOnA();
  EXPECT_EQ(MlagPair::members(p.b.published(), kGroup), kMlagPort);
}

}  // namespace
}  // namespace GroupWarden::Testing
