// Private VLANs share their primary's core; the global settings reach every
// VLAN glue and every core.
#include <gtest/gtest.h>

#include "Mox/Type.h"
#include "switch/SwitchFixture.h"

namespace IgmpShim::Testing {
namespace {

class GlueSwitchPrivateVlanTest : public SwitchFixture {
 protected:
  void secondary(int v, int primary) { bridging->vlanConfigIs(vid(v))->primaryVlanIs(primary); }
  void snooping(int v, bool on) {
    config->vlanConfigIs(vid(v))->enabledIs(on ? Snoop::vlanStateDefault : Snoop::vlanStateDisabled);
  }
};

TEST_F(GlueSwitchPrivateVlanTest, SecondariesShareThePrimarysCoreAndAreRebuilt) {
  port("Ethernet1");
  vlan(100, {"Ethernet1"});
  vlan(101, {"Ethernet1"});
  vlan(102);
  secondary(101, 100);
  secondary(102, 100);
  start();

  ASSERT_TRUE(glue->primaryVlanSm(vid(100)));
  Mox::Ptr<Snoop::CoreSm> core = vlanSm(100)->coreSm();
  ASSERT_TRUE(core);
  for (int s : {101, 102}) {
    ASSERT_TRUE(vlanSm(s)) << s;
    EXPECT_EQ(vlanSm(s)->primaryVlan().value(), 100) << s;
    EXPECT_EQ(vlanSm(s)->coreSm(), core) << s;
    EXPECT_FALSE(vlanSm(s)->igmpVlanStatus()) << s;
    EXPECT_FALSE(status->vlanStatus(vid(s))) << s;
  }
  EXPECT_EQ(mux("Ethernet1")->vlanSm(vid(101)), vlanSm(101));

  // The primary's core goes: the secondaries let go of it too; a new one
  // reaches them.
  snooping(100, false);
  EXPECT_FALSE(vlanSm(100)->coreSm());
  EXPECT_FALSE(vlanSm(101)->coreSm());
  EXPECT_FALSE(vlanSm(102)->coreSm());
  snooping(100, true);
  ASSERT_TRUE(vlanSm(100)->coreSm());
  EXPECT_EQ(vlanSm(101)->coreSm(), vlanSm(100)->coreSm());
  EXPECT_TRUE(trace.contains("initialize secondary vlan 101 coresm"));

  // The library drops 102: it comes back as an ordinary VLAN with a core of
  // its own, and the primary's core keeps its flooder.
  Mox::Ptr<GlueVlanSm> old102 = vlanSm(102);
  secondary(102, 0);
  EXPECT_EQ(vlanSm(100)->coreSm()->flooder(), vlanSm(100)->flooder());
  EXPECT_EQ(vlanSm(101)->coreSm(), vlanSm(100)->coreSm());
  ASSERT_TRUE(vlanSm(102));
  EXPECT_NE(vlanSm(102), old102);
  EXPECT_TRUE(vlanSm(102)->primaryVlan().isNone());
  ASSERT_TRUE(vlanSm(102)->coreSm());
  EXPECT_NE(vlanSm(102)->coreSm(), vlanSm(100)->coreSm());

  // The primary leaves the topology while the library keeps it: its
  // secondaries go and stay away until it is back.
  Mox::Ptr<GlueVlanSm> old101 = vlanSm(101);
  bridging->vlanConfigDel(vid(100));
  EXPECT_FALSE(vlanSm(100));
  EXPECT_FALSE(vlanSm(101));
  EXPECT_FALSE(mux("Ethernet1")->vlanSm(vid(101)));
  EXPECT_FALSE(old101->coreSm());
  vlan(100, {"Ethernet1"});
  secondary(101, 100);
  ASSERT_TRUE(vlanSm(101));
  EXPECT_EQ(vlanSm(101)->primaryVlan().value(), 100);
  EXPECT_EQ(vlanSm(101)->coreSm(), vlanSm(100)->coreSm());
}

TEST_F(GlueSwitchPrivateVlanTest, PrimaryLeavingTheLibraryMakesItsSecondariesOrdinary) {
  vlan(100);
  vlan(101);
  secondary(101, 100);
  start();
  ASSERT_EQ(vlanSm(101)->primaryVlan().value(), 100);

  // An "add" for a secondary already in place rebuilds nothing.
  Mox::Ptr<GlueVlanSm> kept = vlanSm(101);
  glue->primaryVlanSm(vid(100))->handleSecondaryVlan(vid(101));
  EXPECT_EQ(vlanSm(101), kept);

  secondary(101, 0);
  EXPECT_FALSE(glue->primaryVlanSm(vid(100)));
  ASSERT_TRUE(vlanSm(101));
  EXPECT_TRUE(vlanSm(101)->primaryVlan().isNone());
  EXPECT_TRUE(vlanSm(101)->coreSm());
}

TEST_F(GlueSwitchPrivateVlanTest, GlobalSettingsReachEveryVlanAndCore) {
  vlan(10);
  vlan(20);
  start();
  config->robustnessIs(5);
  config->restartQueryIntervalIs(12.5);
  for (int v : {10, 20}) {
    Mox::Ptr<Snoop::IgmpContextConfig> c = protocolConfig->contextConfig(vid(v));
    ASSERT_TRUE(c) << v;
    EXPECT_EQ(c->robustness(), 5u) << v;
    EXPECT_EQ(c->restartQueryInterval(), 12.5) << v;
  }

  Mox::Ptr<::IgmpSnooping::IntfStateControls> controls =
      Mox::make<::IgmpSnooping::IntfStateControls>();
  glue->intfStateControlIs(controls);
  EXPECT_EQ(vlanSm(10)->coreSm()->intfStateControl(), controls);
  EXPECT_EQ(vlanSm(20)->coreSm()->intfStateControl(), controls);
  const size_t runs = trace.count("handleIntfStateControl()");
  glue->intfStateControlIs(controls);
  EXPECT_EQ(trace.count("handleIntfStateControl()"), runs);

  // A new snooping configuration: the VLAN glues are bound to its entries
  // and the querier reactor follows its global querier configuration.
  Mox::Ptr<Snoop::Config> next = Mox::make<Snoop::Config>("next");
  next->globalQuerierConfigIs("nextQuerier");
  next->vlanConfigIs(vid(20))->enabledIs(Snoop::vlanStateDisabled);
  next->robustnessIs(3);
  glue->configIs(next);
  EXPECT_EQ(glue->querierConfig(), next->globalQuerierConfig());
  EXPECT_EQ(vlanSm(20)->igmpVlanConfig(), next->vlanConfig(vid(20)));
  EXPECT_FALSE(vlanSm(20)->coreSm());
  EXPECT_EQ(protocolConfig->contextConfig(vid(10))->robustness(), 3u);

  // Hooks are kept under the interface they carry.
  Mox::Ptr<::IgmpSnooping::FloodControl> hook =
      Mox::make<::IgmpSnooping::FloodControl>(intfId("Ethernet1"));
  glue->floodControlIs(hook);
  glue->floodControlIs(hook);
  EXPECT_EQ(glue->floodControl(intfId("Ethernet1")), hook);
  EXPECT_THROW(glue->floodControlIs(nullptr), Mox::RangeException);
}

TEST_F(GlueSwitchPrivateVlanTest, HostReachesTheGlueByName) {
  start();
  const Mox::Type* t = Mox::TypeRegistry::instance().type("IgmpShim::GlueSm");
  ASSERT_TRUE(t);
  EXPECT_EQ(glue->fwkType(), t);
  for (const char* name : {"IgmpShim::IgmpVlanManager", "IgmpShim::LocalIntfFilter",
                           "IgmpShim::PrimaryVlanSm", "IgmpShim::GlueIntfSm"}) {
    EXPECT_TRUE(Mox::TypeRegistry::instance().type(name)) << name;
  }
  t->set(*glue, "snoopingSync", "true");
  EXPECT_TRUE(glue->snoopingSync());
  Mox::Ptr<::IgmpSnooping::FloodControl> hook =
      Mox::make<::IgmpSnooping::FloodControl>(intfId("Ethernet9"));
  t->invoke(*glue, "floodControlIs", {Mox::Arg("floodControl", hook)});
  EXPECT_EQ(glue->floodControl(intfId("Ethernet9")), hook);
  EXPECT_EQ(t->get(*glue, "name"), "IgmpSnoopingShim");
}

// The core a secondary shares is synchronised with the primary's peer
// entry only: the secondary's entry never rebinds it.
TEST_F(GlueSwitchPrivateVlanTest, SharedCoreFollowsOnlyThePrimarysPeerEntry) {
  port("Ethernet1");
  vlan(100, {"Ethernet1"});
  vlan(101, {"Ethernet1"});
  secondary(101, 100);
  start();
  Mox::Ptr<Snoop::SyncStatus> peer = Mox::make<Snoop::SyncStatus>("peer");
  peer->vlanStatusIs(vid(100));
  peer->vlanStatusIs(vid(101));
  glue->peerStatusIs(peer);
  glue->snoopingSyncIs(true);

  Mox::Ptr<Snoop::CoreSm> core = vlanSm(100)->coreSm();
  ASSERT_TRUE(core && core->syncSm());
  EXPECT_EQ(core->syncSm()->peerVlanStatus(), peer->vlanStatus(vid(100)));
  EXPECT_FALSE(vlanSm(101)->syncInitSm());
  EXPECT_FALSE(glue->localStatus()->vlanStatus(vid(101)));

  peer->vlanStatusDel(vid(101));
  peer->vlanStatusIs(vid(101));
  EXPECT_EQ(core->syncSm()->peerVlanStatus(), peer->vlanStatus(vid(100)));
  Mox::Ptr<Snoop::SyncStatus> other = Mox::make<Snoop::SyncStatus>("other");
  other->vlanStatusIs(vid(100));
  other->vlanStatusIs(vid(101));
  glue->peerStatusIs(other);
  EXPECT_EQ(core->syncSm()->peerVlanStatus(), other->vlanStatus(vid(100)));
}

}  // namespace
}  // namespace IgmpShim::Testing
