// Peer synchronisation through the switch glue: switching it on builds the
// local and advertised status and each VLAN's initial synchronisation,
// whose end hands the VLAN over to its merge; the peer's status reaches the
// merge and the core through the switch glue's watch; switching it off
// brings every VLAN back to publishing into the published status.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "PktBuilder.h"
#include "switch/SwitchFixture.h"

namespace IgmpShim::Testing {
namespace {

using Ports = std::set<std::string>;

const Zenap::EthAddr kMacA = IpToEthGroupMap(Zenap::ip("239.1.1.1"));
const Zenap::EthAddr kMacB = IpToEthGroupMap(Zenap::ip("239.1.1.2"));
const Zenap::EthAddr kMacC = IpToEthGroupMap(Zenap::ip("239.1.1.3"));
const Zenap::EthAddr kMacPeer = IpToEthGroupMap(Zenap::ip("239.9.9.9"));

// VLAN 10 on Ethernet1 and Ethernet2, confident, with a static member of
// 239.1.1.1 on Ethernet1.
class GlueSwitchSyncTest : public SwitchFixture {
 protected:
  void SetUp() override {
    port("Ethernet1");
    port("Ethernet2");
    vlan(10, {"Ethernet1", "Ethernet2"});
    start();
    protocolStatus->contextStatus(vid(10))->confidentIs(true);
    member("239.1.1.1", "Ethernet1");
    ASSERT_EQ(published(kMacA), (Ports{"Ethernet1"}));
  }
  void member(const char* group, const char* port) {
    config->vlanConfigIs(vid(10))->ipGroupIs(Zenap::ip(group))->intfIs(intfId(port), true);
  }
  // Runs the clock until VLAN 10's initial synchronisation has finished.
  void finishInitialSync() {
    for (int i = 0; i < 200 && vlanSm(10)->syncInitSm(); ++i) manual.advanceBy(0.1);
    ASSERT_FALSE(vlanSm(10)->syncInitSm());
  }
  static Ports ports(const Mox::Ptr<Snoop::VlanStatus>& s, const Zenap::EthAddr& mac) {
    Ports out;
    Mox::Ptr<Bridging::EthGroup> g = s ? s->ethGroup(mac) : nullptr;
    if (g) {
      for (auto it = g->intfIterator(); it; ++it) out.insert(it.key().stringValue());
    }
    return out;
  }
  Ports published(const Zenap::EthAddr& mac) const { return ports(status->vlanStatus(vid(10)), mac); }
  Ports local(const Zenap::EthAddr& mac) const {
    return ports(glue->localStatus() ? glue->localStatus()->vlanStatus(vid(10)) : nullptr, mac);
  }
  // A peer status whose VLAN 10 entry lists 239.9.9.9 on Po9.
  Mox::Ptr<Snoop::SyncStatus> peerWithGroup() {
    Mox::Ptr<Snoop::SyncStatus> p = Mox::make<Snoop::SyncStatus>("peer");
    p->vlanStatusIs(vid(10))->ethGroupIs(kMacPeer)->groupIntfIs(intfId("Po9"));
    return p;
  }
  Mox::Ptr<Snoop::CorePeerSyncSm> coreSync() const { return vlanSm(10)->coreSm()->syncSm(); }
};

TEST_F(GlueSwitchSyncTest, OnRunsTheInitialSyncWhoseEndStartsTheMerge) {
  config->vlanConfigIs(vid(20))->enabledIs(Snoop::vlanStateDisabled);  // no core
  vlan(20, {"Ethernet1"});
  manual.advanceBy(1.0);
  ASSERT_TRUE(vlanSm(20) && !vlanSm(20)->coreSm());
  Mox::Ptr<GlueVlanSm> g = vlanSm(10);
  g->handleRouterIntf(switchIntfId(), Zenap::ip("10.0.0.9"), true);
  glue->peerStatusIs(peerWithGroup());

  glue->snoopingSyncIs(true);
  ASSERT_TRUE(glue->localStatus() && glue->syncInitStatus());
  EXPECT_EQ(glue->localStatus()->name(), "localStatus");
  EXPECT_EQ(glue->syncInitStatus()->name(), "syncInitStatus");
  Mox::Ptr<Snoop::VlanStatus> localEntry = glue->localStatus()->vlanStatus(vid(10));
  Mox::Ptr<Snoop::SyncVlanStatus> advEntry = advStatus->vlanStatus(vid(10));
  ASSERT_TRUE(localEntry && advEntry);
  ASSERT_TRUE(g->syncInitSm());
  EXPECT_FALSE(g->syncVlanSm());
  EXPECT_EQ(g->igmpVlanStatus(), status->vlanStatus(vid(10)));
  // The core's peer synchronisation runs from the start, bound to the peer.
  ASSERT_TRUE(coreSync());
  EXPECT_EQ(coreSync()->peerVlanStatus(), glue->peerStatus()->vlanStatus(vid(10)));
  EXPECT_EQ(trace.count("instantiating PeerCoreSyncSm "), 1u);
  // The VLAN without a core publishes nothing and is left alone.
  EXPECT_FALSE(vlanSm(20)->syncInitSm());
  EXPECT_FALSE(glue->localStatus()->vlanStatus(vid(20)) || advStatus->vlanStatus(vid(20)));
  // The peer's group is not published before the merge runs.
  EXPECT_TRUE(published(kMacPeer).empty());
  // Switching on again leaves a running initial synchronisation alone.
  Mox::Ptr<Snoop::Sync::SyncInitSm> init = g->syncInitSm();
  glue->handleSnoopingSyncEnable();
  EXPECT_EQ(g->syncInitSm(), init);

  // A pair published after the first pass reaches the local entry through
  // the change set the glue reports to.
  for (int i = 0; i < 200 && !g->syncInitSm()->reviewedOnce(); ++i) manual.advanceBy(0.01);
  ASSERT_TRUE(g->syncInitSm());
  member("239.1.1.2", "Ethernet2");
  finishInitialSync();
  EXPECT_TRUE(glue->syncInitStatus()->build(vid(10)));
  EXPECT_EQ(local(kMacB), (Ports{"Ethernet2"}));
  ASSERT_TRUE(g->syncVlanSm());
  EXPECT_EQ(g->igmpVlanStatus(), localEntry);
  EXPECT_EQ(local(kMacA), (Ports{"Ethernet1"}));
  EXPECT_TRUE(advEntry->ethGroup(kMacA) && advEntry->ethGroup(kMacA)->groupIntf(intfId("Ethernet1")));
  // "Switch" has a router record, "Cpu" has none.
  EXPECT_TRUE(localEntry->routerIntf(switchIntfId()));
  EXPECT_FALSE(localEntry->routerIntfContains(cpuIntfId()));
  // The merge took the peer's entry from the peer status itself.
  EXPECT_EQ(published(kMacPeer), (Ports{"Po9"}));
  EXPECT_EQ(published(kMacA), (Ports{"Ethernet1"}));

  // From now on the glue writes the local entry; the published one shows it
  // through the merge. "Cpu" is a router port like any other now: the
  // merge advertises it (and keeps it out of the published status).
  member("239.1.1.3", "Ethernet2");
  EXPECT_EQ(local(kMacC), (Ports{"Ethernet2"}));
  EXPECT_EQ(published(kMacC), (Ports{"Ethernet2"}));
  g->handleRouterIntf(cpuIntfId(), Zenap::ip("10.0.0.8"), true);
  EXPECT_TRUE(localEntry->routerIntf(cpuIntfId()));
  EXPECT_TRUE(advEntry->routerIntf(cpuIntfId()));
  // A second switch-over keeps the merge.
  Mox::Ptr<Snoop::Sync::SyncVlanSm> merge = g->syncVlanSm();
  g->handleSyncInitState(true);
  EXPECT_EQ(g->syncVlanSm(), merge);
  EXPECT_EQ(g->igmpVlanStatus(), localEntry);
}

TEST_F(GlueSwitchSyncTest, PeerEntriesReachTheCoreAndTheMergeThroughTheWatch) {
  Mox::Ptr<Snoop::SyncStatus> peer = Mox::make<Snoop::SyncStatus>("peer");
  glue->peerStatusIs(peer);
  glue->snoopingSyncIs(true);
  const char* setLine =
      "void IgmpShim::GlueSm::handlePeerVlanStatus(Bridging::VlanId), set peerVlanStatus for "
      "CorePeerSyncSm, 10";

  // During the initial synchronisation only the core is bound.
  Mox::Ptr<Snoop::SyncVlanStatus> entry = peer->vlanStatusIs(vid(10));
  EXPECT_TRUE(trace.contains(setLine));
  EXPECT_EQ(coreSync()->peerVlanStatus(), entry);
  EXPECT_EQ(glue->peerVlanStatusSize(), 1u);
  finishInitialSync();

  // The merge publishes what the peer's entry lists from then on.
  entry->ethGroupIs(kMacPeer)->groupIntfIs(intfId("Po9"));
  EXPECT_EQ(published(kMacPeer), (Ports{"Po9"}));
  // An entry for a VLAN without a glue only gets its watcher.
  peer->vlanStatusIs(vid(30));
  EXPECT_EQ(glue->peerVlanStatusSize(), 2u);

  // The entry goes while it still lists a group: warned, withdrawn, unbound.
  trace.clear();
  peer->vlanStatusDel(vid(10));
  EXPECT_TRUE(trace.contains("Warning! peerVlanStatus for vlanId: 10 is being deleted without "
                             "removing ethGroup col"));
  EXPECT_TRUE(trace.contains("handlePeerVlanStatusDel(), reset peerVlanStatus for CorePeerSyncSm, 10"));
  EXPECT_TRUE(published(kMacPeer).empty());
  EXPECT_FALSE(vlanSm(10)->syncVlanSm()->peerVlanStatus());
  EXPECT_FALSE(coreSync()->peerVlanStatus());
  EXPECT_EQ(glue->peerVlanStatusSize(), 1u);

  // The same peer status again runs nothing.
  trace.clear();
  glue->peerStatusIs(peer);
  EXPECT_FALSE(trace.contains("handlePeerStatus()"));
  // Another status re-synchronises the watchers and rebinds every VLAN.
  Mox::Ptr<Snoop::SyncStatus> other = peerWithGroup();
  glue->peerStatusIs(other);
  EXPECT_EQ(glue->peerVlanStatus(vid(10)), other->vlanStatus(vid(10)));
  EXPECT_FALSE(glue->peerVlanStatus(vid(30)));
  EXPECT_EQ(published(kMacPeer), (Ports{"Po9"}));
  EXPECT_EQ(coreSync()->peerVlanStatus(), other->vlanStatus(vid(10)));
  // None unbinds every VLAN and leaves the watchers.
  trace.clear();
  glue->peerStatusIs(nullptr);
  EXPECT_TRUE(trace.contains(
      "void IgmpShim::GlueSm::handlePeerStatus(), reset peerVlanStatus for CorePeerSyncSm, 10"));
  EXPECT_TRUE(published(kMacPeer).empty());
  EXPECT_FALSE(coreSync()->peerVlanStatus());
  EXPECT_EQ(glue->peerVlanStatusSize(), 1u);
}

TEST_F(GlueSwitchSyncTest, OffPublishesTheVlansOwnResultAgain) {
  // The constructor's run, with synchronisation off, finds nothing to end;
  // writing off again runs nothing.
  EXPECT_TRUE(trace.contains(" No local status"));
  trace.clear();
  glue->snoopingSyncIs(false);
  EXPECT_FALSE(trace.contains("handleSnoopingSync"));
  // A finished flag for a VLAN that is not synchronised switches nothing.
  vlanSm(10)->handleSyncInitState(true);
  EXPECT_TRUE(trace.contains("refused"));
  EXPECT_FALSE(vlanSm(10)->syncVlanSm());
  EXPECT_EQ(vlanSm(10)->igmpVlanStatus(), status->vlanStatus(vid(10)));

  glue->peerStatusIs(peerWithGroup());
  glue->snoopingSyncIs(true);
  finishInitialSync();
  Mox::Ptr<GlueVlanSm> g = vlanSm(10);
  ASSERT_TRUE(g->syncVlanSm());

  glue->snoopingSyncIs(false);
  EXPECT_FALSE(glue->localStatus() || glue->syncInitStatus());
  EXPECT_FALSE(g->syncInitSm() || g->syncVlanSm() || coreSync());
  EXPECT_FALSE(advStatus->vlanStatus(vid(10)));
  ASSERT_TRUE(status->vlanStatus(vid(10)));
  EXPECT_EQ(g->igmpVlanStatus(), status->vlanStatus(vid(10)));
  EXPECT_EQ(published(kMacA), (Ports{"Ethernet1"}));
  member("239.1.1.2", "Ethernet2");
  EXPECT_EQ(published(kMacB), (Ports{"Ethernet2"}));

  // On again: fresh switch-wide objects, no flags yet, a new initial
  // synchronisation; off before it ends leaves no merge behind.
  glue->snoopingSyncIs(true);
  ASSERT_TRUE(glue->syncInitStatus());
  EXPECT_EQ(glue->syncInitStatus()->buildSize(), 0u);
  EXPECT_TRUE(g->syncInitSm());
  glue->snoopingSyncIs(false);
  EXPECT_FALSE(g->syncInitSm());
  manual.advanceBy(10.0);
  EXPECT_FALSE(g->syncVlanSm());
  EXPECT_EQ(g->igmpVlanStatus(), status->vlanStatus(vid(10)));
}

// A VLAN whose published entry went while it merged is brought back too:
// it keeps no state machine and no output into the dropped local status.
TEST_F(GlueSwitchSyncTest, OffBringsBackAVlanThatLostItsPublishedEntry) {
  glue->snoopingSyncIs(true);
  finishInitialSync();
  Mox::Ptr<GlueVlanSm> g = vlanSm(10);
  status->vlanStatusDel(vid(10));

  glue->snoopingSyncIs(false);
  EXPECT_FALSE(g->syncVlanSm() || coreSync());
  ASSERT_TRUE(status->vlanStatus(vid(10)));
  EXPECT_EQ(g->igmpVlanStatus(), status->vlanStatus(vid(10)));
  member("239.1.1.2", "Ethernet2");
  EXPECT_EQ(published(kMacB), (Ports{"Ethernet2"}));
}

TEST_F(GlueSwitchSyncTest, CoreRestartedUnderSyncStartsANewInitialSync) {
  glue->snoopingSyncIs(true);
  finishInitialSync();
  Mox::Ptr<GlueVlanSm> g = vlanSm(10);

  config->vlanConfigIs(vid(10))->enabledIs(Snoop::vlanStateDisabled);
  manual.advanceBy(1.0);
  ASSERT_FALSE(g->coreSm());
  EXPECT_FALSE(g->syncVlanSm() || g->syncInitSm() || g->igmpVlanStatus());
  EXPECT_FALSE(glue->localStatus()->vlanStatus(vid(10)) || advStatus->vlanStatus(vid(10)));
  EXPECT_FALSE(glue->syncInitStatus()->buildContains(vid(10)));

  config->vlanConfigIs(vid(10))->enabledIs(Snoop::vlanStateDefault);
  manual.advanceBy(1.0);
  ASSERT_TRUE(g->coreSm());
  EXPECT_TRUE(g->syncInitSm());
  EXPECT_TRUE(coreSync());
  EXPECT_TRUE(glue->localStatus()->vlanStatus(vid(10)) && advStatus->vlanStatus(vid(10)));
  finishInitialSync();
  EXPECT_TRUE(g->syncVlanSm());
}

}  // namespace
}  // namespace IgmpShim::Testing
