// The multiplexers' VLAN glue registry with the blocked state it derives,
// the directory, and the VLAN glue's handling of a port's blocked state.
#include <gtest/gtest.h>

#include "glue/GlueFixture.h"
#include "Mox/Exception.h"

namespace IgmpShim::Testing {
namespace {

using Zenap::ip;
using Zenap::PktBuilder;

class GlueMultiplexerTest : public GlueFixture {
 protected:
  void SetUp() override {
    addPort("Ethernet1", 10);
    addPort("Ethernet3", 10);
    vlanPort(10, "Ethernet1", false);
    vlanPort(10, "Ethernet3", false);
    glue = makeGlue(10);
  }
  Mox::Ptr<Topology::Library::Vlan::Port> port(const char* name) {
    return topoVlan(10)->topoPort(intf(name));
  }
  Mox::Ptr<GlueVlanSm> glue;
};

TEST_F(GlueMultiplexerTest, RegistryRecomputesBlockedOnlyWhenItChanges) {
  Mox::Ptr<GlueVlanMultiplexer> m = mux("Ethernet3");
  ASSERT_EQ(m->vlanSm(vid(10)), glue);
  port("Ethernet3")->blockedIs(true);
  ASSERT_TRUE(m->blocked(vid(10)));
  m->blockedDel(vid(10));
  // The same glue again: nothing recomputed.
  m->vlanSmIs(glue);
  EXPECT_FALSE(m->blocked(vid(10)));
  // Another glue of the VLAN replaces it and recomputes.
  Mox::Ptr<GlueVlanSm> other =
      glueVlanSmFactory(nullptr, sw.lib->topoVlan(vid(10)), Bridging::VlanIdOrNone(), nullptr,
                        nullptr, protocolConfig, protocolStatus, nullptr, counterDir, nullptr);
  m->vlanSmIs(other);
  EXPECT_EQ(m->vlanSm(vid(10)), other);
  EXPECT_TRUE(m->blocked(vid(10)));
  // Unregistering clears the block; an unregistered VLAN changes nothing.
  EXPECT_EQ(m->vlanSmDel(vid(10)), other);
  EXPECT_FALSE(m->blocked(vid(10)));
  m->blockedIs(vid(20), true);
  EXPECT_EQ(m->vlanSmDel(vid(20)), nullptr);
  EXPECT_TRUE(m->blocked(vid(20)));
  // The full recompute clears blocks of VLANs without a glue.
  m->handleVlanIntf();
  EXPECT_FALSE(m->blocked(vid(20)));
  EXPECT_THROW(m->vlanSmIs(nullptr), Mox::RangeException);
}

// Counts the directory's per-key notifications.
class DirWatcher : public GlueVlanMultiplexerDir::NotifieeConst {
 public:
  void onMultiplexer(Zenap::IntfId i) override { keys.push_back(i.stringValue()); }
  std::vector<std::string> keys;
};

TEST_F(GlueMultiplexerTest, DirectoryEntersReplacesAndRemoves) {
  Mox::Ptr<DirWatcher> w = Mox::make<DirWatcher>();
  w->notifierIs(sw.dir.ptr());
  Mox::Ptr<VirtualIntfGlueVlanMultiplexer> old = sw.dir->multiplexer(intf("Ethernet1"));
  sw.dir->multiplexerIs(old);
  EXPECT_TRUE(w->keys.empty());
  Mox::Ptr<GlueVlanMultiplexer> fresh =
      GlueVlanMultiplexer::GlueVlanMultiplexerIs(nullptr, intf("Ethernet1"));
  sw.dir->multiplexerIs(fresh);
  EXPECT_EQ(w->keys, std::vector<std::string>{"Ethernet1"});
  EXPECT_EQ(sw.dir->multiplexer(intf("Ethernet1")), fresh);
  EXPECT_EQ(fresh->manager(), sw.dir.ptr());
  EXPECT_EQ(old->manager(), nullptr);
  EXPECT_EQ(sw.dir->multiplexerDel(intf("Ethernet1")), fresh);
  EXPECT_EQ(fresh->manager(), nullptr);
  EXPECT_EQ(w->keys.size(), 2u);
  EXPECT_EQ(sw.dir->multiplexerDel(intf("Ethernet1")), nullptr);
  EXPECT_EQ(w->keys.size(), 2u);
  EXPECT_THROW(sw.dir->multiplexerIs(nullptr), Mox::RangeException);
  w->notifierIs(nullptr);
}

TEST_F(GlueMultiplexerTest, BlockingAPortStopsItsSpooferAndUnblockingAsksForOne) {
  // A querier with a stored general query lets the core start spoofers.
  inject("Ethernet1", PktBuilder().src(ip("10.0.0.254")).igmpV2Query());
  Mox::Ptr<Snoop::CoreSm> core = glue->coreSm();
  ASSERT_TRUE(glue->coreStatus()->querier());

  port("Ethernet3")->blockedIs(true);
  EXPECT_TRUE(trace.contains("Block multiplexer port Ethernet3"));
  EXPECT_FALSE(core->intfQuerySpoofer(intf("Ethernet3")));

  port("Ethernet3")->blockedIs(false);
  EXPECT_TRUE(trace.contains("Unblock multiplexer port Ethernet3"));
  EXPECT_TRUE(core->intfQuerySpoofer(intf("Ethernet3")));

  // Blocking when the multiplexer already blocks: no block line, but the
  // block is written and the spoofer goes.
  mux("Ethernet3")->blockedIs(vid(10), true);
  trace.clear();
  port("Ethernet3")->blockedIs(true);
  EXPECT_FALSE(trace.contains("Block multiplexer port"));
  EXPECT_TRUE(mux("Ethernet3")->blocked(vid(10)));
  EXPECT_FALSE(core->intfQuerySpoofer(intf("Ethernet3")));
}

TEST_F(GlueMultiplexerTest, PortJoiningTheVlanTakesItsStateFromTheRegistration) {
  addPort("Ethernet4", 10);
  trace.clear();
  vlanPort(10, "Ethernet4", false);
  EXPECT_TRUE(trace.contains("Notifier is incorrect. Return early"));
  EXPECT_EQ(mux("Ethernet4")->vlanSm(vid(10)), glue);
  EXPECT_TRUE(glue->coreSm()->enabledIntf(intf("Ethernet4")));
  EXPECT_TRUE(glue->flooder()->enabledIntf(intf("Ethernet4")));
  // A port without a multiplexer: its blocked handling stops early.
  vlanPort(10, "Ethernet5", false);
  trace.clear();
  port("Ethernet5")->blockedIs(true);
  EXPECT_TRUE(trace.contains("vpm is NULL. return early"));
  EXPECT_FALSE(glue->coreSm()->enabledIntf(intf("Ethernet5")));
}

}  // namespace
}  // namespace IgmpShim::Testing
