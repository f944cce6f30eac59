// The VLAN glue driven through what it watches (topology VLAN, snooping
// configuration, the core's status) with the real core underneath: the
// snooping decision, the core's life with its three entries, the protocol
// settings and the folding of IPv4 groups into own Ethernet groups.
#include <gtest/gtest.h>

#include "glue/GlueFixture.h"

namespace IgmpShim::Testing {
namespace {

using Zenap::ip;
using Bridging::IgmpSnooping::CoreSm;

// Drives one glue at a time through the entities it watches and compares its core, its state, its
// own Ethernet groups and the entries it writes. A test sets the configuration, creates the
// topology VLAN, calls makeGlue and then changes something. Changes to the VLAN's own entry or to
// the core's status reach the glue by notification, while global settings need the matching handle
// call, since TestGlueSm forwards nothing. Memberships are handed straight to the core, and the
// manual clock makes them expire. Folding into Ethernet groups needs a confident core, so those
// tests set that flag first.
class GlueVlanTest : public GlueFixture {
 protected:
  // The VLAN's three entries: protocol configuration, protocol status and
  // published VLAN status.
  int entries(int v) const {
    // The sum runs from 0 to 3; the tests expect 3 with a core and 0 without, so 1 or 2 shows a
    // half-finished build or clean-up. The lookups create nothing.
    return bool(protocolConfig->contextConfig(vid(v))) +
           bool(protocolStatus->contextStatus(vid(v))) + bool(sw.statusE->vlanStatus(vid(v)));
  }
  // Creates the entry if there is none, so a case that needs a VLAN without an entry must not call
  // this.
  Mox::Ptr<Snoop::VlanConfig> vlanConfig(int v) { return sw.configE->vlanConfigIs(vid(v)); }
  Mox::Ptr<Snoop::IgmpContextConfig> contextConfig(int v) const {
    return protocolConfig->contextConfig(vid(v));
  }
  // Bypasses frames and sockets. An IGMPv2 report carries no source list, which is the same as
  // exclude mode with nothing excluded. The glue must have a core, as coreSm is null while
  // snooping is off.
  void report(const Mox::Ptr<GlueVlanSm>& glue, const char* group, const char* port,
              const char* reporter = "10.0.0.1") {
    glue->coreSm()->doIgmpGroupExcludeMode(ip(group), intf(port), ip(reporter),
                                           Gmp::Igmp::igmpVersion2);
  }
  // The own Ethernet group's ports, each with its IPv4 groups.
  std::map<std::string, std::vector<std::string>> own(const Mox::Ptr<GlueVlanSm>& glue,
                                                      const char* mac) const {
    std::map<std::string, std::vector<std::string>> out;
    Mox::Ptr<EthernetGroup> g = glue->ethernetGroup(Zenap::mac(mac));
    if (!g) return out;
    for (auto p = g->groupIntfIterator(); p; ++p) {
      // The port is entered before its addresses are read, so a port left without IPv4 groups
      // shows up as an empty list instead of being missed.
      auto& addrs = out[p.key().stringValue()];
      for (auto a = p.ptr()->intfAddrIterator(); a; ++a) addrs.push_back(a.key().stringValue());
    }
    return out;
  }
};

TEST_F(GlueVlanTest, SnoopingIsWantedUnlessSwitchedOff) {
  struct Case {
    const char* what;
    bool vlanDefaultEnabled;
    // As the cases show, 0 follows the default, 1 is disabled and 2 is enabled.
    int vlanEntry;  // -1: no entry, else its `enabled`
    const char* forceDisabledReason;
    bool core;
  } cases[] = {
      {"defaults", true, -1, "", true},
      {"entry default", true, 0, "", true},
      {"entry enabled", true, 2, "", true},
      {"entry disabled", true, 1, "", false},
      {"global off", false, -1, "", false},
      {"global off, entry enabled", false, 2, "", false},
      {"forced off", true, -1, "maintenance", false},
  };
  // The cases run on VLANs 10 to 16, so no case finds the entries of an earlier one.
  int v = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sw.configE->vlanDefaultEnabledIs(c.vlanDefaultEnabled);
    sw.swForce->forceDisabledReasonIs(c.forceDisabledReason);
    // Skipped for -1, because the call itself would create an entry.
    if (c.vlanEntry >= 0) vlanConfig(v)->enabledIs(Snoop::VlanState(c.vlanEntry));
    topoVlan(v);
    Mox::Ptr<GlueVlanSm> glue = makeGlue(v);
    EXPECT_EQ(bool(glue->coreSm()), c.core);
    EXPECT_EQ(entries(v), c.core ? 3 : 0);
    EXPECT_EQ(glue->state(), c.core ? Snoop::igmpSnoopingStateNotConfident
                                    : Snoop::igmpSnoopingStateDisabled);
    ++v;
  }
}

TEST_F(GlueVlanTest, CoreFollowsTheVlanEntryAndLeavesTheFlooder) {
  addPort("Ethernet1");
  vlanPort(10, "Ethernet1", false);
  Mox::Ptr<Snoop::VlanConfig> entry = vlanConfig(10);
  Mox::Ptr<GlueVlanSm> glue = makeGlue(10);
  // Holding the old core keeps its address in use, so the later comparison with the new core is
  // meaningful and its detachment can be checked.
  Mox::Ptr<CoreSm> first = glue->coreSm();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status(), protocolStatus->contextStatus(vid(10)));
  EXPECT_EQ(first->flooder(), glue->flooder());
  EXPECT_TRUE(first->enabledIntf(intf("Ethernet1")));
  EXPECT_EQ(glue->flooder()->name(), "10");

  // No handler is called here: the glue watches the entry and takes the core down within this
  // write.
  entry->enabledIs(Snoop::vlanStateDisabled);
  EXPECT_FALSE(glue->coreSm());
  EXPECT_EQ(entries(10), 0);
  EXPECT_FALSE(glue->igmpVlanStatus());
  EXPECT_EQ(glue->state(), Snoop::igmpSnoopingStateDisabled);
  // The old core must let go of the flooder, which goes on working without it.
  EXPECT_FALSE(first->flooder());
  // The flooder stays and keeps serving the VLAN's ports.
  ASSERT_TRUE(glue->flooder());
  EXPECT_TRUE(glue->flooder()->enabledIntf(intf("Ethernet1")));
  EXPECT_TRUE(trace.contains("Deleting CoreSm, Protocol config & status for vlan 10"));

  // Default follows the global setting, which is on, so a core is built again; it is a new one,
  // not the old one revived.
  entry->enabledIs(Snoop::vlanStateDefault);
  ASSERT_TRUE(glue->coreSm());
  EXPECT_NE(glue->coreSm(), first);
  EXPECT_EQ(entries(10), 3);
  // A configuration change never rebuilds a running core.
  Mox::Ptr<CoreSm> second = glue->coreSm();
  entry->enabledIs(Snoop::vlanStateEnabled);
  EXPECT_EQ(glue->coreSm(), second);
}

TEST_F(GlueVlanTest, StoredStatusIsReusedAndItsConfidenceSetsTheFirstState) {
  addPort("Ethernet1");
  vlanPort(10, "Ethernet1", false);
  Mox::Ptr<Snoop::IgmpContextConfig> cc = protocolConfig->contextConfigIs(vid(10));
  // The status is made from its configuration entry, so that has to exist first.
  Mox::Ptr<Snoop::IgmpContextStatus> stored = protocolStatus->contextStatusIs(cc);
  stored->groupIs(ip("239.1.1.1"))->intfIs(intf("Ethernet1"));
  stored->confidentIs(true);

  // Start-up is held back to show what construction alone does: it watches the stored status but
  // builds no core.
  Mox::Ptr<GlueVlanSm> glue = makeGlue(10, false);
  // Watched from construction, one watcher per stored group.
  EXPECT_EQ(glue->coreStatus(), stored);
  EXPECT_EQ(glue->igmpGroupSize(), 1u);
  EXPECT_FALSE(glue->coreSm());

  glue->handleSmStateInitialized();
  ASSERT_TRUE(glue->coreSm());
  EXPECT_EQ(glue->coreSm()->status(), stored);
  EXPECT_EQ(protocolStatus->contextStatus(vid(10)), stored);
  // Confidence comes from the stored flag; no query has been received.
  EXPECT_EQ(glue->state(), Snoop::igmpSnoopingStateConfident);
  EXPECT_EQ(stored->glueState(), Snoop::igmpSnoopingStateConfident);
  // The stored group is folded without a new report. Its low 23 bits, 1.1.1, follow the fixed
  // prefix 01:00:5e.
  EXPECT_EQ(own(glue, "01:00:5e:01:01:01"),
            (std::map<std::string, std::vector<std::string>>{{"Ethernet1", {"239.1.1.1"}}}));
}

TEST_F(GlueVlanTest, CleanupRemovesEntriesOfAnEarlierRun) {
  // Creates the three entries by hand, as a run with snooping on would have left them; with
  // snooping off at start they must all go.
  Mox::Ptr<Snoop::IgmpContextConfig> cc = protocolConfig->contextConfigIs(vid(10));
  protocolStatus->contextStatusIs(cc);
  sw.statusE->vlanStatusIs(vid(10));
  sw.configE->vlanDefaultEnabledIs(false);
  topoVlan(10);
  Mox::Ptr<GlueVlanSm> glue = makeGlue(10);
  EXPECT_FALSE(glue->coreSm());
  EXPECT_EQ(entries(10), 0);

  // With nothing left a clean-up does nothing but trace its entry.
  trace.clear();
  glue->handleCleanupCore();
  EXPECT_FALSE(trace.contains("Deleting CoreSm"));
}

TEST_F(GlueVlanTest, GlueStateReachesTheStatusOnlyAfterTheRebuild) {
  sw.rebuilt = false;
  topoVlan(10);
  Mox::Ptr<GlueVlanSm> glue = makeGlue(10);
  Mox::Ptr<Snoop::IgmpContextStatus> s = glue->coreStatus();
  EXPECT_EQ(glue->state(), Snoop::igmpSnoopingStateNotConfident);
  // The glue has already moved on, but the status keeps its initial value while the rebuild is
  // pending.
  EXPECT_EQ(s->glueState(), Snoop::igmpSnoopingStateDisabled);
  EXPECT_FALSE(glue->igmpVlanStatus()->useVlanFloodset());

  sw.rebuilt = true;
  // Setting the flag notifies nobody, so the glue has to be told to publish its state.
  glue->handleState();
  EXPECT_EQ(s->glueState(), Snoop::igmpSnoopingStateNotConfident);
  EXPECT_TRUE(glue->igmpVlanStatus()->useVlanFloodset());

  // This change arrives through the watched status. The VLAN flood set is in use while the core is
  // not confident and is given up here.
  s->confidentIs(true);
  EXPECT_EQ(s->glueState(), Snoop::igmpSnoopingStateConfident);
  EXPECT_FALSE(glue->igmpVlanStatus()->useVlanFloodset());

  // A topology change is not supported: written by name from outside, it
  // is traced and nothing else changes.
  glue->fwkType()->set(*glue, "state", "igmpSnoopingStateTopologyChange");
  EXPECT_EQ(glue->state(), Snoop::igmpSnoopingStateTopologyChange);
  EXPECT_TRUE(trace.contains("IgmpSnooping shim layer does not yet support Topology Change!"));
  EXPECT_EQ(s->glueState(), Snoop::igmpSnoopingStateConfident);
}

TEST_F(GlueVlanTest, ProtocolValuesFollowVlanAndGlobalSettings) {
  topoVlan(10);
  Mox::Ptr<Snoop::VlanConfig> entry = vlanConfig(10);
  entry->maxGroupsIs(100);
  Mox::Ptr<Snoop::GlobalQuerierConfig> global = sw.configE->globalQuerierConfig();
  // Written before the glue exists, so the first checks cover the values taken over at start-up.
  sw.configE->robustnessIs(0);
  sw.configE->restartQueryIntervalIs(40.0);
  global->queryIntervalIs(90.0);
  Mox::Ptr<GlueVlanSm> glue = makeGlue(10);
  // The glue updates this entry in place, so the same pointer serves for the later checks.
  Mox::Ptr<Snoop::IgmpContextConfig> cc = contextConfig(10);
  ASSERT_TRUE(cc);
  EXPECT_EQ(cc->robustness(), 0u);  // a global zero is written as it is
  EXPECT_EQ(cc->restartQueryInterval(), 40.0);
  EXPECT_EQ(cc->queryInterval(), 90.0);
  EXPECT_EQ(cc->maxGroups(), 100);

  // Per-VLAN query interval wins when set; 0.0 means not set.
  Mox::Ptr<Snoop::VlanQuerierConfig> vq = entry->vlanQuerierConfigIs(vid(10));
  vq->queryIntervalConfiguredIs(30.0);
  // The VLAN's 30 beats the global 90; clearing it to 0.0 below brings 90 back.
  EXPECT_EQ(cc->queryInterval(), 30.0);
  vq->queryIntervalConfiguredIs(0.0);
  EXPECT_EQ(cc->queryInterval(), 90.0);

  // Global changes arrive through the switch glue's fan-out.
  sw.configE->robustnessIs(3);
  global->queryIntervalIs(60.0);
  sw.configE->restartQueryIntervalIs(20.0);
  // One call for each changed setting, as each handler writes its own value.
  glue->handleRobustness();
  glue->handleQuerierQueryInterval();
  glue->handleRestartQueryInterval();
  EXPECT_EQ(cc->robustness(), 3u);
  EXPECT_EQ(cc->queryInterval(), 60.0);
  EXPECT_EQ(cc->restartQueryInterval(), 20.0);

  // The VLAN's own entry is watched, so this needs no handler call.
  entry->maxGroupsIs(7);
  EXPECT_EQ(cc->maxGroups(), 7);
}

TEST_F(GlueVlanTest, QuerierEntryIsMadeFreshAndGetsRobustnessAndQueryInterval) {
  topoVlan(10);
  // Querier entries are keyed by the VLAN number as text. The local pointer keeps the old entry
  // alive, so the new one cannot share its address.
  Mox::Ptr<Igmp::QuerierConfig> stale = sw.querierDir->querierConfigIs("10");
  stale->enabledIs(true);
  Mox::Ptr<GlueVlanSm> glue = makeGlue(10);
  Mox::Ptr<Igmp::QuerierConfig> entry = sw.querierDir->querierConfig("10");
  ASSERT_TRUE(entry);
  EXPECT_NE(entry, stale);
  EXPECT_FALSE(entry->enabled());
  // The library settings child comes from the querier side.
  Mox::Ptr<Gmp::Igmp::QuerierConfig> gmp = entry->gmpQuerierConfigIs("10");
  sw.configE->robustnessIs(4);
  sw.configE->globalQuerierConfig()->queryIntervalIs(70.0);
  glue->handleRobustness();
  glue->handleQuerierQueryInterval();
  EXPECT_EQ(gmp->robustness(), 4u);
  EXPECT_EQ(gmp->queryInterval(), 70.0);
  // Snooping off (an entry handed in later): no protocol entry, but the
  // querier entry is written.
  vlanConfig(10)->enabledIs(Snoop::vlanStateDisabled);
  // makeGlue found no VLAN entry, so the glue was watching none; disabling it takes effect when
  // the entry is bound here.
  glue->igmpVlanConfigIs(vlanConfig(10));
  ASSERT_FALSE(contextConfig(10));
  sw.configE->robustnessIs(5);
  glue->handleRobustness();
  EXPECT_EQ(gmp->robustness(), 5u);
}

TEST_F(GlueVlanTest, ImmediateLeaveTable) {
  // By the rows, 0 follows the global setting, 1 and 3 switch it on, 2 switches it off, and a VLAN
  // without an entry follows the global setting.
  struct Case {
    int vlanValue;  // -1: no VLAN entry
    bool global;
    bool expected;
  } cases[] = {
      {0, true, true}, {0, false, false}, {1, false, true}, {1, true, true},
      {2, true, false}, {3, false, true}, {-1, true, true}, {-1, false, false},
  };
  // Each case gets a VLAN of its own, 10 to 17, so later changes of the global value do not
  // disturb the checks.
  int v = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vlan " << c.vlanValue << " global " << c.global);
    sw.configE->immediateLeaveIs(c.global);
    if (c.vlanValue >= 0) {
      vlanConfig(v)->immediateLeaveIs(Snoop::immediateLeaveVlanState(c.vlanValue));
    }
    topoVlan(v);
    makeGlue(v);
    EXPECT_EQ(contextConfig(v)->immediateLeave(), c.expected);
    ++v;
  }
  // A global change reaches a VLAN that follows it once fanned out.
  sw.configE->immediateLeaveIs(true);
  // VLAN 11 is the second case: value 0 with the global setting off, so it was false until now.
  sw.vlans[11]->handleVlanImmediateLeave();
  EXPECT_TRUE(contextConfig(11)->immediateLeave());
}

TEST_F(GlueVlanTest, UnboundVlanEntryFallsBackToDefaults) {
  topoVlan(10);
  Mox::Ptr<Snoop::VlanConfig> entry = vlanConfig(10);
  entry->maxGroupsIs(5);
  entry->immediateLeaveIs(Snoop::immediateLeaveEnabled);
  Mox::Ptr<GlueVlanSm> glue = makeGlue(10);
  EXPECT_EQ(contextConfig(10)->maxGroups(), 5);
  EXPECT_TRUE(contextConfig(10)->immediateLeave());

  trace.clear();
  EXPECT_EQ(glue->igmpVlanConfigDel(), entry);
  // Without an entry the limit is the largest 16-bit value.
  EXPECT_EQ(contextConfig(10)->maxGroups(), 65535);
  // Immediate leave falls back to the global setting, which this test leaves off.
  EXPECT_FALSE(contextConfig(10)->immediateLeave());
  EXPECT_TRUE(trace.contains("  [ (config deleted) => maxGroups: default ]."));
  EXPECT_TRUE(trace.contains("  [ (config deleted) => immediateLeave: default ]."));
  // Detached: changes of the old entry reach nothing.
  entry->maxGroupsIs(9);
  EXPECT_EQ(contextConfig(10)->maxGroups(), 65535);

  // Binding the entry it already watches runs no handler.
  glue->igmpVlanConfigIs(entry);
  // Binding reads the current values, so the 9 written while detached is picked up now.
  EXPECT_EQ(contextConfig(10)->maxGroups(), 9);
  trace.clear();
  glue->igmpVlanConfigIs(entry);
  EXPECT_FALSE(trace.contains("modified maxGroups value"));
}

TEST_F(GlueVlanTest, GroupsSharingAMacFoldIntoOneEthernetGroupAndUnfold) {
  addPort("Ethernet1");
  addPort("Ethernet2");
  vlanPort(10, "Ethernet1", false);
  vlanPort(10, "Ethernet2", false);
  Mox::Ptr<GlueVlanSm> glue = makeGlue(10);
  glue->coreStatus()->confidentIs(true);
  using Own = std::map<std::string, std::vector<std::string>>;
  const char* mac = "01:00:5e:01:01:01";  // 224.1.1.1 and 225.1.1.1

  report(glue, "224.1.1.1", "Ethernet1");
  manual.advanceBy(100.0);
  report(glue, "225.1.1.1", "Ethernet1");
  report(glue, "225.1.1.1", "Ethernet2", "10.0.0.2");
  EXPECT_EQ(glue->ethernetGroupSize(), 1u);
  EXPECT_EQ(own(glue, mac),
            (Own{{"Ethernet1", {"224.1.1.1", "225.1.1.1"}}, {"Ethernet2", {"225.1.1.1"}}}));

  // 224.1.1.1 expires: the port stays with the other group of its MAC.
  manual.advanceBy(160.0);
  EXPECT_EQ(own(glue, mac), (Own{{"Ethernet1", {"225.1.1.1"}}, {"Ethernet2", {"225.1.1.1"}}}));

  // The last memberships expire: the ports go, then the group.
  manual.advanceBy(100.0);
  EXPECT_EQ(glue->ethernetGroupSize(), 0u);
  EXPECT_TRUE(trace.contains("Removing 01:00:5e:01:01:01 from eth mcast groups for vlan 10"));
}

TEST_F(GlueVlanTest, CoreGroupDeletedWithItsPortsUnfoldsAtOnce) {
  addPort("Ethernet1");
  addPort("Ethernet2");
  vlanPort(10, "Ethernet1", false);
  vlanPort(10, "Ethernet2", false);
  Mox::Ptr<GlueVlanSm> glue = makeGlue(10);
  Mox::Ptr<Snoop::IgmpContextStatus> s = glue->coreStatus();
  s->confidentIs(true);
  report(glue, "239.1.1.1", "Ethernet1");
  // The second byte, 129, is 0x81; its top bit is not among the 23 mapped bits, which leaves 0x01
  // and so the MAC of 239.1.1.1.
  report(glue, "239.129.1.1", "Ethernet2", "10.0.0.2");  // the same MAC
  // Core groups are watched by IPv4 address, so two watchers exist although the groups share one
  // Ethernet group.
  EXPECT_EQ(glue->igmpGroupSize(), 2u);
  // Deletes the group with its membership still in place; the glue must take Ethernet1 out without
  // a separate report of the port leaving.
  s->groupDel(ip("239.1.1.1"));
  EXPECT_EQ(glue->igmpGroupSize(), 1u);
  EXPECT_EQ(own(glue, "01:00:5e:01:01:01"),
            (std::map<std::string, std::vector<std::string>>{{"Ethernet2", {"239.129.1.1"}}}));
}

TEST_F(GlueVlanTest, NotConfidentKeepsNoOwnGroups) {
  addPort("Ethernet1");
  vlanPort(10, "Ethernet1", false);
  Mox::Ptr<GlueVlanSm> glue = makeGlue(10);
  Mox::Ptr<Snoop::IgmpContextStatus> s = glue->coreStatus();
  s->confidentIs(true);
  report(glue, "239.1.1.1", "Ethernet1");
  report(glue, "239.2.2.2", "Ethernet1");
  EXPECT_EQ(glue->ethernetGroupSize(), 2u);
  // Drops the glue's Ethernet groups but not the core's memberships, which makes the later rebuild
  // possible.
  s->confidentIs(false);
  EXPECT_EQ(glue->ethernetGroupSize(), 0u);
  EXPECT_EQ(glue->state(), Snoop::igmpSnoopingStateNotConfident);
  // A membership learnt meanwhile is folded in when confidence returns.
  report(glue, "239.3.3.3", "Ethernet1");
  EXPECT_EQ(glue->ethernetGroupSize(), 0u);
  s->confidentIs(true);
  // The two groups the core kept plus the one learnt meanwhile.
  EXPECT_EQ(glue->ethernetGroupSize(), 3u);
}

TEST_F(GlueVlanTest, OwnGroupWatchersFollowTheirGroupsAndTheGlue) {
  addPort("Ethernet1");
  vlanPort(10, "Ethernet1", false);
  Mox::Ptr<GlueVlanSm> glue = makeGlue(10);
  glue->coreStatus()->confidentIs(true);
  const Zenap::EthAddr a = Zenap::mac("01:00:5e:01:01:01"), b = Zenap::mac("01:00:5e:02:02:02");
  report(glue, "239.1.1.1", "Ethernet1");
  // The gap lets the first group expire alone: it ends at 260, the second at 360.
  manual.advanceBy(100.0);
  report(glue, "239.2.2.2", "Ethernet1");
  EXPECT_EQ(glue->ethGroupSize(), 2u);
  // Held so that the watcher can still be examined after the glue has dropped it.
  Mox::Ptr<GlueVlanSm::MoxEthGroup> wa = glue->ethGroup(a);
  ASSERT_TRUE(wa);
  EXPECT_EQ(wa->notifier(), glue->ethernetGroup(a));

  // The glue's switches reach every watcher.
  glue->hasNotificationActiveIs(false);
  EXPECT_FALSE(wa->notificationActive());
  EXPECT_FALSE(glue->ethGroup(b)->notificationActive());
  glue->hasNotificationActiveIs(true);
  EXPECT_TRUE(wa->notificationActive());
  glue->moxDoZombieReactors(true);
  EXPECT_TRUE(glue->ethGroup(b)->moxZombie());
  // Ending the zombie state also leaves delivery switched on, as the last check of this block
  // shows.
  glue->moxDoZombieReactors(false);
  EXPECT_FALSE(glue->ethGroup(b)->moxZombie());
  EXPECT_TRUE(glue->ethGroup(b)->notificationActive());

  // A watcher of an address the glue has no group of is kept under it too.
  const Zenap::EthAddr c = Zenap::mac("01:00:5e:03:03:03");
  // This group is not among the glue's own; the watcher is filed by the group's address alone.
  Mox::Ptr<EthernetGroup> foreign = Mox::make<EthernetGroup>(c);
  ASSERT_TRUE(glue->ethGroupIs(foreign));
  EXPECT_EQ(glue->ethGroupSize(), 3u);
  EXPECT_EQ(glue->ethGroup(c)->notifier(), foreign);
  glue->ethGroupDel(c);
  EXPECT_FALSE(glue->ethGroup(c));

  // The first group expires: its watcher goes with it, detached.
  manual.advanceBy(200.0);
  EXPECT_FALSE(glue->ethernetGroup(a));
  EXPECT_FALSE(glue->ethGroup(a));
  EXPECT_EQ(glue->ethGroupSize(), 1u);
  EXPECT_EQ(wa->owner(), nullptr);
  EXPECT_FALSE(wa->notifier());
  // Removes the watchers, not the groups they watched: the group of the second address is still
  // there.
  glue->ethGroupDelAll();
  EXPECT_EQ(glue->ethGroupSize(), 0u);
  EXPECT_TRUE(glue->ethernetGroup(b));
}

TEST_F(GlueVlanTest, GlueWithoutTopologyVlan) {
  // Made by the factory directly and not entered in sw.vlans, because makeGlue would take its VLAN
  // from the topology.
  Mox::Ptr<GlueVlanSm> glue = glueVlanSmFactory(nullptr, nullptr, Bridging::VlanIdOrNone(), nullptr,
                                                nullptr, protocolConfig, protocolStatus, nullptr,
                                                counterDir, &sw);
  // With no topology VLAN the glue reports VLAN 1.
  EXPECT_EQ(glue->vlanId(), vid(1));
  EXPECT_FALSE(glue->hasTopoVlan());
  EXPECT_EQ(glue->glueTopoPortSize(), 0u);
  ASSERT_TRUE(glue->initialized());
  Mox::Ptr<SoftFlooder> f = glue->flooder();
  // A repeated call must keep the flooder, since others may hold it.
  glue->handleInitialized();
  EXPECT_EQ(glue->flooder(), f);
}

TEST_F(GlueVlanTest, DroppingAGlueLeavesItsVlansEntries) {
  addPort("Ethernet1");
  vlanPort(10, "Ethernet1", false);
  Mox::Ptr<GlueVlanSm> glue = makeGlue(10);
  glue->coreStatus()->confidentIs(true);
  report(glue, "239.1.1.1", "Ethernet1");
  Mox::Ptr<SoftFlooder> flooder = glue->flooder();
  // The multiplexer, the map and the local pointer each hold the glue; it is destroyed when the
  // last of them lets go.
  mux("Ethernet1")->vlanSmDelAll();
  sw.vlans.clear();
  glue = nullptr;
  // Destruction alone removes no entries; that takes handleCleanupCore, so a later glue can take
  // up the stored status.
  EXPECT_EQ(entries(10), 3);
  // The flooder outlives its glue without reaching it.
  EXPECT_EQ(flooder->glueVlanSm(), nullptr);
  // With its glue gone the flooder falls back to VLAN 1 instead of reading through a dead pointer.
  EXPECT_EQ(flooder->vlanId(), vid(1));
}

TEST_F(GlueVlanTest, DeliverySwitchedOffHearsNothing) {
  addPort("Ethernet1");
  vlanPort(10, "Ethernet1", false);
  Mox::Ptr<Snoop::VlanConfig> entry = vlanConfig(10);
  Mox::Ptr<GlueVlanSm> glue = makeGlue(10);
  glue->hasNotificationActiveIs(false);
  entry->maxGroupsIs(3);
  // This would take the core down if it were heard.
  entry->enabledIs(Snoop::vlanStateDisabled);
  EXPECT_TRUE(glue->coreSm());
  EXPECT_EQ(contextConfig(10)->maxGroups(), 65535);
  glue->hasNotificationActiveIs(true);
  entry->maxGroupsIs(4);
  // The protocol entry still exists, so the missed disabling was not made up for when delivery
  // came back; the new write alone took effect.
  EXPECT_EQ(contextConfig(10)->maxGroups(), 4);
  EXPECT_EQ(glue->fwkType()->get(*glue, "vlanId"), "10");
}

}  // namespace
}  // namespace IgmpShim::Testing
