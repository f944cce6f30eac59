// Publication end to end: frames injected on port sockets reach the real
// core through the glue, and the VLAN status shows the Ethernet groups'
// ports and the router ports; report flooding, static entries and the
// VLAN's querier with its packet path through "Switch".
#include <gtest/gtest.h>

#include <set>

#include "glue/GlueFixture.h"
#include "Igmp/QuerierStatusDir.h"
#include "IgmpSnooping/querier/IgmpQuerierSm.h"
#include "Zenap/PamConnector.h"

namespace IgmpShim::Testing {
namespace {

using Zenap::ip;
using Zenap::PktBuilder;
using Ports = std::set<std::string>;

// VLAN 10 on Ethernet1 and Ethernet3 (untagged, native VLAN 10) and
// Ethernet2 (tagged).
class GluePublishTest : public GlueFixture {
 protected:
  void SetUp() override { threePortVlan10(); }
  void start() {
    glue = makeGlue(10);
    takeSent();
  }
  // Two general queries make the core confident (robustness 2).
  void confident() {
    inject("Ethernet1", PktBuilder().src(ip("10.0.0.254")).igmpV2Query());
    inject("Ethernet1", PktBuilder().src(ip("10.0.0.254")).igmpV2Query());
    takeSent();
    ASSERT_EQ(glue->state(), Snoop::igmpSnoopingStateConfident);
  }
  // A frame of VLAN 10 as the port carries it.
  void in(const char* port, PktBuilder b) {
    if (std::string(port) == "Ethernet2") b.vlan(10);
    inject(port, b);
  }
  void report(const char* port, const char* group, const char* reporter = "10.0.0.1") {
    in(port, PktBuilder().src(ip(reporter)).igmpV2Report(ip(group)));
  }
  void leave(const char* port, const char* group, const char* reporter = "10.0.0.1") {
    in(port, PktBuilder().src(ip(reporter)).igmpV2Leave(ip(group)));
  }
  void hello(const char* port, const char* router) {
    in(port, PktBuilder().src(ip(router)).pimHello());
  }
  Mox::Ptr<Snoop::VlanStatus> status() const { return sw.statusE->vlanStatus(vid(10)); }
  // The published ports of an Ethernet group; a missing group gives none.
  Ports published(const char* mac) const {
    Ports out;
    Mox::Ptr<Bridging::EthGroup> g = status() ? status()->ethGroup(Zenap::mac(mac)) : nullptr;
    if (g) {
      for (auto it = g->intfIterator(); it; ++it) out.insert(it.key().stringValue());
    }
    return out;
  }
  bool hasGroup(const char* mac) const { return status() && status()->ethGroup(Zenap::mac(mac)); }
  Ports routers() const {
    Ports out;
    for (auto it = status()->routerIntfIterator(); it; ++it) out.insert(it.key().stringValue());
    return out;
  }
  Ports sentTo() {
    Ports out;
    for (const TxFrame& f : takeSent()) out.insert(f.port);
    return out;
  }

  Mox::Ptr<GlueVlanSm> glue;
};

TEST_F(GluePublishTest, ReportIsPublishedOnceTheVlanIsConfident) {
  start();
  EXPECT_TRUE(status()->useVlanFloodset());
  report("Ethernet3", "239.1.1.1");
  EXPECT_FALSE(hasGroup("01:00:5e:01:01:01"));

  confident();
  EXPECT_FALSE(status()->useVlanFloodset());
  EXPECT_EQ(published("01:00:5e:01:01:01"), (Ports{"Ethernet3"}));
  EXPECT_TRUE(trace.contains("Selective igmp forwarding for 01:00:5e:01:01:01 on vlan 10"));

  // A later report joins at once; confidence lost withdraws everything.
  report("Ethernet2", "239.1.1.1", "10.0.0.2");
  EXPECT_EQ(published("01:00:5e:01:01:01"), (Ports{"Ethernet2", "Ethernet3"}));
  glue->coreStatus()->confidentIs(false);
  EXPECT_FALSE(hasGroup("01:00:5e:01:01:01"));
  EXPECT_TRUE(status()->useVlanFloodset());
}

TEST_F(GluePublishTest, ImmediateLeaveWithdrawsUnlessAnotherGroupOfTheMacStays) {
  sw.configE->immediateLeaveIs(true);
  start();
  confident();
  // 224.1.1.1 and 225.1.1.1 share 01:00:5e:01:01:01.
  report("Ethernet3", "224.1.1.1");
  report("Ethernet3", "225.1.1.1");
  report("Ethernet2", "224.1.1.1", "10.0.0.2");
  EXPECT_EQ(published("01:00:5e:01:01:01"), (Ports{"Ethernet2", "Ethernet3"}));

  leave("Ethernet3", "224.1.1.1");
  EXPECT_EQ(published("01:00:5e:01:01:01"), (Ports{"Ethernet2", "Ethernet3"}));
  leave("Ethernet2", "224.1.1.1", "10.0.0.2");
  EXPECT_EQ(published("01:00:5e:01:01:01"), (Ports{"Ethernet3"}));
  EXPECT_TRUE(trace.contains("Not forwarding mcast traffic on intf Ethernet2"));
  leave("Ethernet3", "225.1.1.1");
  EXPECT_FALSE(hasGroup("01:00:5e:01:01:01"));
  EXPECT_TRUE(trace.contains("No longer forwarding mcast traffic for 01:00:5e:01:01:01 on vlan 10"));
}

TEST_F(GluePublishTest, NewOwnGroupReconcilesItsAddressTwiceBeforeItsPortIsPublished) {
  // Ports published under the address before its own group exists (left
  // over, say, from before a restart) are withdrawn by the new group's first
  // reconciliation, unless the core rebuilds; the second (the watcher's
  // binding) then has nothing left to visit, or visits them again.
  struct Case {
    const char* what;
    bool stale;
    bool rebuilding;
    Ports published;
    size_t staleVisits;
  } cases[] = {
      {"nothing published", false, false, {"Ethernet3"}, 0},
      {"stale ports", true, false, {"Ethernet3"}, 1},
      {"stale ports while the core rebuilds", true, true, {"Ethernet1", "Ethernet2", "Ethernet3"}, 2},
  };
  start();
  confident();
  int n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string group = "239.1.1." + std::to_string(n);
    const std::string mac = "01:00:5e:01:01:0" + std::to_string(n);
    ++n;
    if (c.stale) {
      Mox::Ptr<Bridging::EthGroup> pub = status()->ethGroupIs(Zenap::mac(mac));
      pub->intfIs(intf("Ethernet1"), true);
      pub->intfIs(intf("Ethernet2"), true);
    }
    glue->coreStatus()->coreSmStateRebuildingIs(c.rebuilding);
    trace.clear();
    report("Ethernet3", group.c_str());
    EXPECT_EQ(published(mac.c_str()), c.published);
    EXPECT_EQ(trace.count("GlueVlanSm::handleEthGroup " + mac), 2u);
    EXPECT_EQ(trace.count("GlueVlanSm::handleEthGroupIntf " + mac + " Ethernet1"), c.staleVisits);
    EXPECT_EQ(trace.count("Not forwarding mcast traffic on intf Ethernet1 for " + mac),
              c.stale && !c.rebuilding ? 1u : 0u);
    // The end of the rebuild withdraws what is left over.
    glue->coreStatus()->coreSmStateRebuildingIs(false);
    EXPECT_EQ(published(mac.c_str()), (Ports{"Ethernet3"}));
  }
}

// A new core group is folded twice, by its reaction and by its watcher's
// binding, each pass with its trace; its port comes after, once. A group
// whose MAC already has an own group (another IPv4 group of the same MAC on
// another port) joins that group's ports, and the one of the first group
// stays.
TEST_F(GluePublishTest, NewCoreGroupIsFoldedTwiceThenItsPortOnce) {
  struct Case {
    const char* what;
    const char* first;  // a group of the same MAC on Ethernet1 first, or null
    const char* group;
    const char* mac;
    Ports published;
  } cases[] = {
      {"a MAC of its own", nullptr, "239.1.2.1", "01:00:5e:01:02:01", {"Ethernet3"}},
      {"a MAC already folded", "224.1.3.1", "239.1.3.1", "01:00:5e:01:03:01",
       {"Ethernet1", "Ethernet3"}},
  };
  start();
  confident();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.first) report("Ethernet1", c.first);
    trace.clear();
    report("Ethernet3", c.group);
    const std::string g = c.group;
    EXPECT_EQ(trace.count("GlueVlanSm::handleIgmpGroup " + g), 2u);
    EXPECT_EQ(trace.count("GlueVlanSm::handleMemberIntf " + g + " Ethernet3"), 1u);
    EXPECT_EQ(trace.count("GlueVlanSm::handleMemberIntf " + g + " Ethernet1"), 0u);
    EXPECT_EQ(published(c.mac), c.published);
    ASSERT_TRUE(glue->ethernetGroup(Zenap::mac(c.mac)));
    ASSERT_TRUE(glue->ethernetGroup(Zenap::mac(c.mac))->groupIntf(intf("Ethernet3")));
    EXPECT_TRUE(glue->ethernetGroup(Zenap::mac(c.mac))->groupIntf(intf("Ethernet3"))->intfAddr(ip(c.group)));
  }
  // The status letting a group go and making it again under the same
  // address: the glue follows the new entry, not the one it watched.
  Mox::Ptr<Snoop::IgmpContextStatus> core = glue->coreStatus();
  core->groupDel(ip("239.1.2.1"));
  EXPECT_EQ(published("01:00:5e:01:02:01"), Ports{});
  core->groupIs(ip("239.1.2.1"))->intfIs(intf("Ethernet2"));
  EXPECT_EQ(published("01:00:5e:01:02:01"), (Ports{"Ethernet2"}));
}

TEST_F(GluePublishTest, PimHelloPublishesARouterPortThatMovesAfterOneSecond) {
  start();
  hello("Ethernet1", "10.0.0.9");
  EXPECT_EQ(routers(), (Ports{"Ethernet1"}));
  ASSERT_TRUE(glue->addrIntfMap(ip("10.0.0.9")));
  EXPECT_EQ(glue->addrIntfMap(ip("10.0.0.9"))->intf(), intf("Ethernet1"));

  // Heard elsewhere within a second of its last hello: it stays.
  manual.advanceBy(0.5);
  hello("Ethernet2", "10.0.0.9");
  EXPECT_EQ(routers(), (Ports{"Ethernet1"}));
  manual.advanceBy(1.0);
  hello("Ethernet2", "10.0.0.9");
  EXPECT_EQ(routers(), (Ports{"Ethernet2"}));
  EXPECT_FALSE(glue->routerInterface(intf("Ethernet1")));

  // A second router behind the same port keeps it published until both
  // are gone.
  hello("Ethernet2", "10.0.0.8");
  manual.advanceBy(200.0);
  EXPECT_EQ(routers(), Ports{});
  EXPECT_EQ(glue->addrIntfMapSize(), 0u);
  EXPECT_EQ(glue->routerInterfaceSize(), 0u);
}

TEST_F(GluePublishTest, ReportFloodingSendsToSwitchPortsAndLogsInItsDecisions) {
  Mox::Testing::CaptureLogSink logs;
  notExpectRouterLog().repeatHistoryDelAll();
  sw.configE->globalReportFloodingEnabledIs(true);
  Mox::Ptr<Snoop::VlanConfig> vc = sw.configE->vlanConfigIs(vid(10));
  vc->switchPortIs(intf("Ethernet3"), true);
  vc->switchPortIs(intf("Ethernet9"), true);  // no port of the VLAN
  vc->reportFloodingConfigIs(Snoop::reportFloodingConfigEnabled);
  start();
  Mox::Ptr<Snoop::IgmpContextStatus> s = glue->coreStatus();
  EXPECT_TRUE(s->reportFloodingEnabled());
  EXPECT_TRUE(s->switchPort(intf("Ethernet3")));
  EXPECT_FALSE(s->switchPortContains(intf("Ethernet9")));

  // A querier is no router of concern; a PIM router is, when its port is
  // decided: once per new router port.
  inject("Ethernet1", PktBuilder().src(ip("10.0.0.254")).igmpV2Query());
  EXPECT_EQ(logs.count("IGMPSNOOPING_NOT_EXPECT_ROUTER"), 0u);
  hello("Ethernet2", "10.0.0.9");
  EXPECT_EQ(logs.texts("IGMPSNOOPING_NOT_EXPECT_ROUTER"),
            (std::vector<std::string>{"Router detected in VLAN 10"}));
  hello("Ethernet2", "10.0.0.9");
  EXPECT_EQ(logs.count("IGMPSNOOPING_NOT_EXPECT_ROUTER"), 1u);
  // A router behind a port that has a router record changes the record's
  // address set only, which notifies nobody: no decision, no log.
  hello("Ethernet2", "10.0.0.7");
  hello("Ethernet1", "10.0.0.8");
  EXPECT_EQ(logs.count("IGMPSNOOPING_NOT_EXPECT_ROUTER"), 1u);
  EXPECT_EQ(glue->routerInterface(intf("Ethernet1"))->intfAddrSize(), 2u);
  EXPECT_EQ(glue->routerInterface(intf("Ethernet2"))->intfAddrSize(), 2u);
  EXPECT_EQ(routers(), Ports{});
  takeSent();

  // A report goes to the router ports and the switch port.
  report("Ethernet3", "239.1.1.1");
  EXPECT_EQ(sentTo(), (Ports{"Ethernet1", "Ethernet2"}));
  report("Ethernet2", "239.1.1.1", "10.0.0.2");
  EXPECT_EQ(sentTo(), (Ports{"Ethernet1", "Ethernet3"}));

  // Off for the VLAN: the router ports are published again and the switch
  // port no longer gets reports.
  vc->reportFloodingConfigIs(Snoop::reportFloodingConfigDisabled);
  EXPECT_FALSE(s->reportFloodingEnabled());
  EXPECT_EQ(routers(), (Ports{"Ethernet1", "Ethernet2"}));
  // The switch port leaves with its topology port.
  topoVlan(10)->topoPortDel(intf("Ethernet3"));
  EXPECT_FALSE(s->switchPortContains(intf("Ethernet3")));
}

TEST_F(GluePublishTest, ReportFloodingFollowsTheVlanAndTheGlobalSwitch) {
  struct Case {
    int vlanValue;  // -1: no VLAN entry
    bool global;
    bool expected;
  } cases[] = {{1, true, true}, {1, false, false}, {0, true, false}, {2, true, false}, {-1, true, false}};
  int v = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vlan " << c.vlanValue << " global " << c.global);
    sw.configE->globalReportFloodingEnabledIs(c.global);
    if (c.vlanValue >= 0) {
      sw.configE->vlanConfigIs(vid(v))->reportFloodingConfigIs(Snoop::ReportFloodingConfig(c.vlanValue));
    }
    topoVlan(v);
    Mox::Ptr<GlueVlanSm> g = makeGlue(v);
    EXPECT_EQ(g->coreStatus()->reportFloodingEnabled(), c.expected);
    ++v;
  }
  // A global switch port is taken only by VLANs with an entry, and its
  // VLAN entry set false does not override it.
  sw.configE->vlanConfig(vid(10))->switchPortIs(intf("Ethernet1"), false);
  sw.configE->switchPortIs(intf("Ethernet1"), true);
  topoVlan(10)->topoPortIs(intf("Ethernet1"));
  topoVlan(14)->topoPortIs(intf("Ethernet1"));
  sw.vlans[10]->handleSwitchPort(intf("Ethernet1"));
  sw.vlans[14]->handleSwitchPort(intf("Ethernet1"));
  EXPECT_TRUE(sw.vlans[10]->coreStatus()->switchPort(intf("Ethernet1")));
  EXPECT_FALSE(sw.vlans[14]->coreStatus()->switchPortContains(intf("Ethernet1")));
  // An unknown value leaves the flag as it is.
  sw.configE->vlanConfig(vid(10))->reportFloodingConfigIs(Snoop::ReportFloodingConfig(7));
  EXPECT_TRUE(sw.vlans[10]->coreStatus()->reportFloodingEnabled());
}

TEST_F(GluePublishTest, StaticMembersAndRoutersArePublishedAndRemoved) {
  Mox::Ptr<Snoop::VlanConfig> vc = sw.configE->vlanConfigIs(vid(10));
  Mox::Ptr<Snoop::IpGroup> g = vc->ipGroupIs(ip("239.2.2.2"));
  g->intfIs(intf("Ethernet2"), true);
  g->intfIs(intf("Ethernet7"), true);  // no port of the VLAN
  vc->routerIntfIs(intf("Ethernet3"), true);
  vc->routerIntfIs(intf("Ethernet1"), false);
  start();
  confident();
  Mox::Ptr<Snoop::IgmpContextStatus> s = glue->coreStatus();
  ASSERT_TRUE(s->group(ip("239.2.2.2")));
  EXPECT_TRUE(s->group(ip("239.2.2.2"))->intf(intf("Ethernet2"))->staticEntry());
  EXPECT_FALSE(s->group(ip("239.2.2.2"))->intf(intf("Ethernet7")));
  EXPECT_EQ(published("01:00:5e:02:02:02"), (Ports{"Ethernet2"}));
  // The querier's port and the static router port.
  EXPECT_EQ(routers(), (Ports{"Ethernet1", "Ethernet3"}));
  // A static member is flooded to like a learned one (then the routers).
  in("Ethernet1", PktBuilder().src(ip("10.0.0.254")).igmpV2Query(ip("239.2.2.2"), 10));
  EXPECT_EQ(sentTo(), (Ports{"Ethernet2", "Ethernet3"}));

  // A learned member on the same port survives the static member's removal.
  report("Ethernet2", "239.2.2.2");
  g->intfIs(intf("Ethernet2"), false);
  EXPECT_FALSE(s->group(ip("239.2.2.2"))->intf(intf("Ethernet2"))->staticEntry());
  EXPECT_EQ(published("01:00:5e:02:02:02"), (Ports{"Ethernet2"}));
  // A static member added later, then its group removed from the entry.
  g->intfIs(intf("Ethernet3"), true);
  EXPECT_EQ(published("01:00:5e:02:02:02"), (Ports{"Ethernet2", "Ethernet3"}));
  vc->ipGroupDel(ip("239.2.2.2"));
  EXPECT_EQ(published("01:00:5e:02:02:02"), (Ports{"Ethernet2"}));
  EXPECT_TRUE(trace.contains(
      "Removing Ethernet3 from vlan 10 snooping status because it is in no groups."));

  // The static router goes with its port's flag.
  vc->routerIntfIs(intf("Ethernet3"), false);
  EXPECT_EQ(routers(), (Ports{"Ethernet1"}));
  EXPECT_FALSE(glue->routerInterface(intf("Ethernet3")));
}

TEST_F(GluePublishTest, LearnedRouterAtTheLoopbackAddressAndAStaticRouterKeepEachOther) {
  Mox::Ptr<Snoop::VlanConfig> vc = sw.configE->vlanConfigIs(vid(10));
  vc->routerIntfIs(intf("Ethernet3"), true);
  start();
  hello("Ethernet3", "127.0.0.1");
  ASSERT_TRUE(glue->coreStatus()->router(ip("127.0.0.1")));
  Mox::Ptr<InterfaceStatus> r = glue->routerInterface(intf("Ethernet3"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->staticRouter());
  EXPECT_TRUE(r->intfAddr(ip("127.0.0.1")));
  // The learned one expires: the static router stays published.
  manual.advanceBy(200.0);
  EXPECT_FALSE(glue->coreStatus()->router(ip("127.0.0.1")));
  EXPECT_EQ(routers(), (Ports{"Ethernet3"}));
  // Learned again, then the static one goes: the learned one stays.
  hello("Ethernet3", "127.0.0.1");
  vc->routerIntfDel(intf("Ethernet3"));
  EXPECT_EQ(routers(), (Ports{"Ethernet3"}));
  EXPECT_FALSE(glue->routerInterface(intf("Ethernet3"))->staticRouter());
}

TEST_F(GluePublishTest, StaticEntriesOfARecreatedConfigurationEntryAreHeard) {
  Mox::Ptr<Snoop::VlanConfig> first = sw.configE->vlanConfigIs(vid(10));
  first->ipGroupIs(ip("239.3.3.3"));
  start();
  confident();
  glue->igmpVlanConfigDel();
  EXPECT_EQ(glue->groupSize(), 0u);
  sw.configE->vlanConfigDel(vid(10));
  Mox::Ptr<Snoop::VlanConfig> second = sw.configE->vlanConfigIs(vid(10));
  Mox::Ptr<Snoop::IpGroup> g = second->ipGroupIs(ip("239.3.3.3"));
  glue->igmpVlanConfigIs(second);
  EXPECT_EQ(glue->groupSize(), 1u);
  g->intfIs(intf("Ethernet1"), true);
  EXPECT_EQ(published("01:00:5e:03:03:03"), (Ports{"Ethernet1"}));
}

TEST_F(GluePublishTest, QuerierEntryValuesFromTheVlanAndTheGlobalSettings) {
  Mox::Ptr<Snoop::GlobalQuerierConfig> global = sw.configE->globalQuerierConfig();
  global->startupQueryIntervalIs(10.0);
  global->mtuIs(9000);
  global->ipAddrIs(ip("10.0.0.5"));
  sw.configE->robustnessIs(3);
  bridging->bridgeMacAddrIs(Zenap::mac("02:1c:73:00:00:0a"));
  Mox::Ptr<Snoop::VlanQuerierConfig> vq =
      sw.configE->vlanConfigIs(vid(10))->vlanQuerierConfigIs(vid(10));
  vq->queryIntervalConfiguredIs(60.0);
  topoVlan(11);
  // The library settings child comes from the querier side.
  struct Dir : Igmp::QuerierConfigDir::NotifieeConst {
    void onQuerierConfig(Mox::Name n) override {
      if (auto e = notifier()->querierConfig(n)) e->gmpQuerierConfigIs(n);
    }
  };
  Mox::Ptr<Dir> d = Mox::make<Dir>();
  d->notifierIs(Mox::Ptr<Igmp::QuerierConfigDir const>(sw.querierDir));
  start();
  makeGlue(11);
  Mox::Ptr<Igmp::QuerierConfig> e10 = sw.querierDir->querierConfig("10");
  Mox::Ptr<Igmp::QuerierConfig> e11 = sw.querierDir->querierConfig("11");
  ASSERT_TRUE(e10 && e11 && e10->gmpQuerierConfig());
  EXPECT_EQ(e10->gmpQuerierConfig()->startupQueryInterval(), 15.0);
  EXPECT_EQ(e11->gmpQuerierConfig()->startupQueryInterval(), 10.0);
  EXPECT_EQ(e10->gmpQuerierConfig()->startupQueryCount(), 3u);
  EXPECT_EQ(e10->gmpQuerierConfig()->lastMemberQueryCount(), 3u);
  EXPECT_EQ(e11->mtu(), 9000u);  // no per-VLAN settings
  EXPECT_EQ(e10->ipAddr(), ip("10.0.0.5"));
  EXPECT_EQ(e10->macAddr(), Zenap::mac("02:1c:73:00:00:0a"));
  vq->ipAddrConfiguredIs(ip("10.0.10.1"));
  vq->mtuConfiguredIs(1400);
  EXPECT_EQ(e10->ipAddr(), ip("10.0.10.1"));
  EXPECT_EQ(e10->mtu(), 1400u);

  // Enabled by the VLAN, off by the VLAN, and back to the global setting.
  global->enabledIs(true);
  vq->enabledConfiguredIs(Snoop::querierEnabledOff);
  EXPECT_FALSE(e10->enabled());
  vq->enabledConfiguredIs(Snoop::querierEnabledDefault);
  EXPECT_TRUE(e10->enabled());
  EXPECT_TRUE(e10->pam());
  d->notifierIs(nullptr);
}

TEST_F(GluePublishTest, QueryOfTheVlansQuerierLeavesEveryPortWithItsTagging) {
  // The querier's packet path as the agent builds it.
  Mox::Ptr<Zenap::PamConnector> connector = Mox::make<Zenap::PamConnector>(nullptr, manual.clock());
  sw.querierMux->innerPamIs(connector->pam("pam1"));
  switchMux->innerPamIs(connector->pam("pam0"));
  Mox::Ptr<Igmp::QuerierStatusDir> statusDir = Mox::make<Igmp::QuerierStatusDir>("querierStatusDir");
  Mox::Ptr<Igmp::QuerierConfigDirSm> dirSm =
      Igmp::querierConfigDirSmFactory(nullptr, sw.querierDir, statusDir, sw.wheel);
  sw.configE->globalQuerierConfig()->enabledIs(true);
  sw.configE->globalQuerierConfig()->ipAddrIs(ip("10.0.0.5"));
  bridging->bridgeMacAddrIs(Zenap::mac("02:1c:73:00:00:0a"));

  glue = makeGlue(10);
  EXPECT_EQ(switchMux->vlanSm(vid(10)), glue);
  EXPECT_TRUE(glue->coreSm()->enabledIntf(switchIntfId()));
  EXPECT_TRUE(sw.querierMux->vlanPam(vid(10)));
  manual.drain();
  std::vector<TxFrame> sent = takeSent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].port, "Ethernet1");
  EXPECT_FALSE(sent[0].tagged);
  EXPECT_EQ(sent[1].port, "Ethernet2");
  EXPECT_TRUE(sent[1].tagged);
  EXPECT_EQ(sent[1].vid, 10);
  EXPECT_EQ(sent[2].port, "Ethernet3");
  EXPECT_FALSE(sent[2].tagged);
  EXPECT_EQ(sent[0].bytes, sent[1].bytes);
  EXPECT_EQ(sent[0].bytes, sent[2].bytes);
  EXPECT_EQ(counter("Switch", "inPktIgmpV2Query"), 1u);

  // Snooping off takes the path down; the entry stays enabled.
  Mox::Ptr<Snoop::VlanConfig> vc = sw.configE->vlanConfigIs(vid(10));
  vc->enabledIs(Snoop::vlanStateDisabled);
  glue->igmpVlanConfigIs(vc);
  EXPECT_FALSE(glue->coreSm());
  EXPECT_FALSE(switchMux->vlanSm(vid(10)));
  EXPECT_FALSE(sw.querierMux->vlanPam(vid(10)));
  EXPECT_TRUE(sw.querierDir->querierConfig("10")->enabled());
  EXPECT_FALSE(sw.querierDir->querierConfig("10")->pam());
  dirSm = nullptr;
}

}  // namespace
}  // namespace IgmpShim::Testing
