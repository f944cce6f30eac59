// Ports of the switch glue: sockets and switch-interface configuration
// give a multiplexer with the VLAN glues registered and query spoofers;
// forced ports; profile names; the local interface filter.
#include <gtest/gtest.h>

#include "switch/SwitchFixture.h"

namespace IgmpShim::Testing {
namespace {

class GlueSwitchIntfTest : public SwitchFixture {
 protected:
  // The VLAN knows a querier and has a stored general query, so its core
  // starts spoofers.
  void querierKnown(int v) {
    Mox::Ptr<Snoop::IgmpContextStatus> s = protocolStatus->contextStatus(vid(v));
    ASSERT_TRUE(s);
    s->querierIs(Zenap::IpAddr("10.0.0.1"));
    s->latestQueryIs(std::string(28, 'q'));
  }
  bool spoofer(int v, const char* p) const {
    return vlanSm(v)->coreSm() && vlanSm(v)->coreSm()->intfQuerySpoofer(intfId(p));
  }
  bool enabled(int v, const char* p) const {
    return vlanSm(v)->coreSm() && vlanSm(v)->coreSm()->enabledIntf(intfId(p));
  }
};

TEST_F(GlueSwitchIntfTest, PortGetsItsMultiplexerRegistrationsAndSpoofersAndLosesThem) {
  bridging->switchIntfConfigIs(intfId("Ethernet1"));
  vlan(10, {"Ethernet1"});
  vlan(20, {"Ethernet1"});
  vlan(30);
  blocked(20, "Ethernet1");
  start();
  querierKnown(10);
  querierKnown(20);
  ASSERT_FALSE(mux("Ethernet1"));

  allIntf->intfStatusIs(intfId("Ethernet1"));  // the socket opens
  Mox::Ptr<GlueVlanMultiplexer> m = mux("Ethernet1");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->innerPam(), edpc->intfPam(intfId("Ethernet1")));
  EXPECT_EQ(m->switchIntfConfig(), bridging->switchIntfConfig(intfId("Ethernet1")));
  EXPECT_EQ(m->manager(), dir.ptr());
  EXPECT_FALSE(m->copyPktBeforeTx());
  EXPECT_EQ(m->vlanSm(vid(10)), vlanSm(10));
  EXPECT_EQ(m->vlanSm(vid(20)), vlanSm(20));
  EXPECT_FALSE(m->vlanSm(vid(30)));
  EXPECT_TRUE(m->blocked(vid(20)));
  EXPECT_TRUE(enabled(10, "Ethernet1"));
  EXPECT_TRUE(enabled(20, "Ethernet1"));
  EXPECT_TRUE(spoofer(10, "Ethernet1"));
  EXPECT_FALSE(spoofer(20, "Ethernet1"));
  EXPECT_TRUE(counterDir->intfCounter("Ethernet1"));
  EXPECT_TRUE(trace.contains("Adding glueVlanMultiplexer for Ethernet1"));

  // A second evaluation only refreshes: no new multiplexer, no spoofer walk.
  vlanSm(10)->coreSm()->intfQuerySpooferDel(intfId("Ethernet1"));
  glue->handleDevicePam(intfId("Ethernet1"));
  EXPECT_EQ(mux("Ethernet1"), m);
  EXPECT_FALSE(spoofer(10, "Ethernet1"));
  vlanSm(10)->coreSm()->createIntfQuerySpoofer(intfId("Ethernet1"));

  // Without the switch-interface configuration everything is undone.
  bridging->switchIntfConfigDel(intfId("Ethernet1"));
  EXPECT_FALSE(dir->multiplexer(intfId("Ethernet1")));
  EXPECT_FALSE(m->vlanSm(vid(10)) && m->manager());
  EXPECT_FALSE(enabled(10, "Ethernet1"));
  EXPECT_FALSE(enabled(20, "Ethernet1"));
  EXPECT_FALSE(spoofer(10, "Ethernet1"));
  EXPECT_TRUE(counterDir->intfCounter("Ethernet1"));
  EXPECT_TRUE(trace.contains("Removed glueVlanMultiplexer for Ethernet1"));

  // Back with the configuration, then without the socket.
  bridging->switchIntfConfigIs(intfId("Ethernet1"));
  ASSERT_TRUE(mux("Ethernet1"));
  EXPECT_TRUE(enabled(10, "Ethernet1"));
  allIntf->intfStatusDel(intfId("Ethernet1"));
  EXPECT_FALSE(mux("Ethernet1"));
  EXPECT_FALSE(enabled(10, "Ethernet1"));
}

TEST_F(GlueSwitchIntfTest, WhichInterfacesGetAMultiplexer) {
  struct Case {
    const char* name;
    bool configured;
    bool multiplexer;
  };
  const Case cases[] = {
      {"Ethernet2", true, true},
      {"Ethernet3", false, false},       // no switch-interface configuration
      {"Cpu", false, true},              // needs none
      {"Peer-Ethernet4", true, false},   // never gets a socket
      {"Port-Channel5", true, true},
  };
  for (const Case& c : cases) port(c.name, c.configured);
  vlan(10, {"Ethernet2", "Cpu", "Peer-Ethernet4"});
  start();
  querierKnown(10);
  for (const Case& c : cases) {
    EXPECT_EQ(bool(mux(c.name)), c.multiplexer) << c.name;
  }
  EXPECT_TRUE(bid->intfDesired(intfId("Peer-Ethernet4")));
  EXPECT_FALSE(pdid->intfDesired(intfId("Peer-Ethernet4")));
  EXPECT_TRUE(mux("Cpu")->vlanSm(vid(10)));

  // "Cpu" keeps its multiplexer without configuration, and never gets a
  // spoofer; "Switch" is refused.
  bridging->switchIntfConfigIs(intfId("Cpu"));
  bridging->switchIntfConfigDel(intfId("Cpu"));
  EXPECT_TRUE(mux("Cpu"));
  allIntf->intfStatusDel(intfId("Cpu"));
  allIntf->intfStatusIs(intfId("Cpu"));
  EXPECT_FALSE(spoofer(10, "Cpu"));
  glue->handleDevicePam(switchIntfId());
  EXPECT_TRUE(trace.contains("Invalid intf."));
  EXPECT_EQ(dir->multiplexer(switchIntfId()), switchMux);

  EXPECT_TRUE(isActiveVlanPort(glue, vid(10), intfId("Peer-Ethernet4")));
  EXPECT_FALSE(isActiveVlanPort(glue, vid(10), intfId("Ethernet3")));
  EXPECT_FALSE(isActiveVlanPort(glue, vid(99), intfId("Ethernet2")));
}

TEST_F(GlueSwitchIntfTest, PortsLeavingAVlanOrAVlanLeavingUnregister) {
  port("Ethernet1");
  port("Ethernet2");
  vlan(10, {"Ethernet1", "Ethernet2"});
  vlan(20, {"Ethernet1"});
  blocked(10, "Ethernet2");
  start();
  ASSERT_TRUE(mux("Ethernet1")->vlanSm(vid(10)));
  EXPECT_TRUE(isActiveVlanPort(glue, vid(10), intfId("Ethernet2")));  // blocked counts

  bridging->vlanConfig(vid(10))->intfDel(intfId("Ethernet2"));
  EXPECT_FALSE(mux("Ethernet2")->vlanSm(vid(10)));
  EXPECT_FALSE(vlanSm(10)->coreSm()->enabledIntf(intfId("Ethernet2")));

  // The VLAN goes from the topology with its ports: its glue leaves every
  // multiplexer at once, also when it runs no core.
  config->vlanConfigIs(vid(10))->enabledIs(Snoop::vlanStateDisabled);
  ASSERT_FALSE(vlanSm(10)->coreSm());
  ASSERT_TRUE(mux("Ethernet1")->vlanSm(vid(10)));
  bridging->vlanConfigDel(vid(10));
  EXPECT_FALSE(vlanSm(10));
  EXPECT_FALSE(mux("Ethernet1")->vlanSm(vid(10)));
  EXPECT_FALSE(protocolStatus->contextStatus(vid(10)));
  EXPECT_TRUE(mux("Ethernet1")->vlanSm(vid(20)));
}

TEST_F(GlueSwitchIntfTest, ForcedPortsReachTheTopologyAndLeaveIt) {
  start();
  swForce->forceEnabledPortsIs(intfId("Ethernet5"), true);
  swForce->forceEnabledPortsIs(intfId("Ethernet6"), true);
  EXPECT_TRUE(topoVlanLib->forceEnabledPorts(intfId("Ethernet5")));
  swForce->forceEnabledPortsDel(intfId("Ethernet5"));
  EXPECT_TRUE(topoVlanLib->forceEnabledPortsContains(intfId("Ethernet5")));
  EXPECT_FALSE(topoVlanLib->forceEnabledPorts(intfId("Ethernet5")));

  // An entry that left without a keyed notification is cleared by the
  // whole-collection one.
  glue->hasNotificationActiveIs(false);
  swForce->forceEnabledPortsDel(intfId("Ethernet6"));
  swForce->forceEnabledPortsIs(intfId("Ethernet7"), true);
  glue->hasNotificationActiveIs(true);
  swForce->forceEnabledPortsNotify();
  EXPECT_FALSE(topoVlanLib->forceEnabledPorts(intfId("Ethernet6")));
  EXPECT_TRUE(topoVlanLib->forceEnabledPorts(intfId("Ethernet7")));
}

TEST_F(GlueSwitchIntfTest, ProfileNamesAreMirroredPerInterface) {
  config->intfConfigIs(intfId("Ethernet1"))->profileNameIs("gold");
  start();  // the construction already mirrors the configured interfaces
  Mox::Ptr<Snoop::IntfConfig> core = protocolConfig->intfConfig(intfId("Ethernet1"));
  ASSERT_TRUE(core);
  EXPECT_EQ(core->profileName(), "gold");
  ASSERT_TRUE(glue->intfSm(intfId("Ethernet1")));

  config->intfConfig(intfId("Ethernet1"))->profileNameIs("silver");
  EXPECT_EQ(core->profileName(), "silver");
  config->intfConfigIs(intfId("Ethernet2"))->profileNameIs("bronze");
  EXPECT_EQ(protocolConfig->intfConfig(intfId("Ethernet2"))->profileName(), "bronze");

  // A keyless notification rebuilds all: one entry and one state machine each.
  config->intfConfigNotify();
  EXPECT_EQ(protocolConfig->intfConfigSize(), 2u);
  EXPECT_EQ(glue->intfSmSize(), 2u);
  EXPECT_EQ(protocolConfig->intfConfig(intfId("Ethernet1"))->profileName(), "silver");

  // An entry replaced under the same interface while nothing was heard.
  glue->hasNotificationActiveIs(false);
  config->intfConfigDel(intfId("Ethernet1"));
  config->intfConfigIs(intfId("Ethernet1"))->profileNameIs("iron");
  glue->hasNotificationActiveIs(true);
  config->intfConfigNotify(intfId("Ethernet1"));
  ASSERT_TRUE(glue->intfSm(intfId("Ethernet1")));
  EXPECT_EQ(glue->intfSm(intfId("Ethernet1"))->configIntf(), config->intfConfig(intfId("Ethernet1")));
  EXPECT_EQ(protocolConfig->intfConfig(intfId("Ethernet1"))->profileName(), "iron");

  config->intfConfigDel(intfId("Ethernet1"));
  EXPECT_FALSE(protocolConfig->intfConfig(intfId("Ethernet1")));
  EXPECT_FALSE(glue->intfSm(intfId("Ethernet1")));

  // Asked for with another entry, an existing state machine refuses.
  Mox::Ptr<Snoop::IntfConfig> other = Mox::make<Snoop::IntfConfig>(intfId("Ethernet2"));
  EXPECT_THROW(glue->intfSmIs(nullptr, intfId("Ethernet2"), other,
                              protocolConfig->intfConfig(intfId("Ethernet2"))),
               Mox::NameInUseException);
}

TEST_F(GlueSwitchIntfTest, LocalFilterCopiesAllButPeerInterfaces) {
  Mox::Ptr<Interface::PamDesiredIntfDir> in = Mox::make<Interface::PamDesiredIntfDir>("in");
  Mox::Ptr<Interface::PamDesiredIntfDir> out = Mox::make<Interface::PamDesiredIntfDir>("out");
  struct Case {
    const char* name;
    bool desired;
    bool copied;
  };
  const Case cases[] = {
      {"Ethernet1", true, true}, {"Peer-Ethernet1", true, false}, {"Peer", true, false},
      {"Pee", true, true},       {"peer1", true, true},           {"Ethernet2", false, false},
  };
  for (const Case& c : cases) in->intfDesiredIs(intfId(c.name), c.desired);
  Mox::Ptr<LocalIntfFilter> filter = Mox::make<LocalIntfFilter>(nullptr, in, out);
  for (const Case& c : cases) EXPECT_EQ(out->intfDesired(intfId(c.name)), c.copied) << c.name;
  EXPECT_EQ(out->intfDesiredSize(), 3u);

  in->intfDesiredIs(intfId("Ethernet1"), false);
  EXPECT_FALSE(out->intfDesiredContains(intfId("Ethernet1")));
  in->intfDesiredIs(intfId("Ethernet1"), true);
  EXPECT_TRUE(out->intfDesired(intfId("Ethernet1")));

  // An entry that left the input unheard goes with the keyless notification.
  filter->hasNotificationActiveIs(false);
  in->intfDesiredDel(intfId("Pee"));
  filter->hasNotificationActiveIs(true);
  in->intfDesiredNotify();
  EXPECT_FALSE(out->intfDesiredContains(intfId("Pee")));
  EXPECT_TRUE(out->intfDesired(intfId("Ethernet1")));
}

TEST_F(GlueSwitchIntfTest, WatcherForwardsSwitchInterfaceChangesOnceLinked) {
  port("Ethernet1", false);
  port("Ethernet2");
  vlan(10, {"Ethernet1", "Ethernet2"});
  start();
  ASSERT_FALSE(mux("Ethernet1"));
  bridging->switchIntfConfigIs(intfId("Ethernet1"));
  ASSERT_TRUE(mux("Ethernet1"));
  EXPECT_TRUE(mux("Ethernet1")->vlanSm(vid(10)));

  // A keyless notification evaluates the configured interfaces, then every
  // interface with a multiplexer: one that lost its entry unheard goes.
  vlanInfo->hasNotificationActiveIs(false);
  bridging->switchIntfConfigDel(intfId("Ethernet2"));
  vlanInfo->hasNotificationActiveIs(true);
  ASSERT_TRUE(mux("Ethernet2"));
  bridging->switchIntfConfigNotify();
  EXPECT_FALSE(mux("Ethernet2"));
  EXPECT_TRUE(mux("Ethernet1"));

  // Other attributes of the bridging configuration reach nothing here.
  const size_t heard = trace.count("IgmpVlanManager::handleVlanSystemConfig");
  bridging->bridgeMacAddrIs(Zenap::EthAddr("00:11:22:33:44:55"));
  bridging->vlanConfigIs(vid(20));
  EXPECT_EQ(trace.count("IgmpVlanManager::handleVlanSystemConfig"), heard);
}

}  // namespace
}  // namespace IgmpShim::Testing
