// Flood dispatch and router flooding of the soft flooder, driven with flood
// requests on a running VLAN (real core and multiplexers); and the test
// flooder.
#include <gtest/gtest.h>

#include "glue/GlueFixture.h"
#include "Mox/Type.h"

namespace IgmpShim::Testing {
namespace {

using Zenap::ip;
using Zenap::PktBuilder;

// VLAN 10 with four untagged ports; each case reads only which ports got
// the frame.
class GlueFlooderTest : public GlueFixture {
 protected:
  void SetUp() override {
    for (const char* p : {"Ethernet1", "Ethernet2", "Ethernet3", "Ethernet4"}) {
      addPort(p, 10);
      vlanPort(10, p, false);
    }
    glue = makeGlue(10);
  }
  void member(const char* group, const char* port) {
    glue->coreSm()->doIgmpGroupExcludeMode(ip(group), intf(port), ip("10.0.0.1"),
                                           Gmp::Igmp::igmpVersion2);
  }
  Mox::Ptr<Snoop::SyncVlanStatus> peerVlan() {
    sw.sync = true;
    if (!sw.peer) sw.peer = Mox::make<Snoop::SyncStatus>("peerStatus");
    return sw.peer->vlanStatusIs(vid(10));
  }
  // The ports a request reached, in name order (a port twice when sent twice).
  std::vector<std::string> flood(const Mox::Ptr<GlueVlanSm>& g, Snoop::IgmpSnoopingFloodType type,
                                 const char* in, const char* group = "0.0.0.0",
                                 const char* out = "") {
    takeSent();
    Mox::Ptr<Snoop::IgmpSnoopingFloodReq> req = Mox::make<Snoop::IgmpSnoopingFloodReq>(
        type, intf(in), intf(out), query().build(), Snoop::pktTypeReport);
    req->optionalGroupAddressIs(ip(group));
    g->flooder()->floodReqIs(req);
    std::vector<std::string> ports;
    for (const TxFrame& f : takeSent()) ports.push_back(f.port);
    return ports;
  }
  std::vector<std::string> flood(Snoop::IgmpSnoopingFloodType type, const char* in,
                                 const char* group = "0.0.0.0", const char* out = "") {
    return flood(glue, type, in, group, out);
  }
  static PktBuilder query() { return PktBuilder().src(ip("10.0.0.254")).igmpV2Query(); }

  Mox::Ptr<GlueVlanSm> glue;
};
using Ports = std::vector<std::string>;

TEST_F(GlueFlooderTest, MembersThenPeerMembersThenRouters) {
  member("239.1.1.1", "Ethernet1");
  member("239.1.1.1", "Ethernet2");
  EXPECT_EQ(flood(Snoop::floodTypeMembers, "Ethernet1", "239.1.1.1"), (Ports{"Ethernet2"}));
  // A router that is also a member is sent to once.
  glue->routerInterfaceIs(intf("Ethernet2"));
  glue->routerInterfaceIs(intf("Ethernet4"));
  EXPECT_EQ(flood(Snoop::floodTypeMembers, "Ethernet1", "239.1.1.1"),
            (Ports{"Ethernet2", "Ethernet4"}));
  // The peer's members of the matching Ethernet group: the local member
  // once, the others once.
  Mox::Ptr<Snoop::EthernetGroup> eg = peerVlan()->ethGroupIs(Zenap::mac("01:00:5e:01:01:01"));
  eg->groupIntfIs(intf("Ethernet2"));
  eg->groupIntfIs(intf("Ethernet3"));
  EXPECT_EQ(flood(Snoop::floodTypeMembers, "Ethernet1", "239.1.1.1"),
            (Ports{"Ethernet2", "Ethernet3", "Ethernet4"}));
  // A group the status does not know still reaches the peer's members and
  // the routers.
  EXPECT_EQ(flood(Snoop::floodTypeMembers, "Ethernet1", "239.129.1.1"),
            (Ports{"Ethernet2", "Ethernet3", "Ethernet4"}));
  // Synchronisation off: no peer step.
  sw.sync = false;
  EXPECT_EQ(flood(Snoop::floodTypeMembers, "Ethernet1", "239.129.1.1"),
            (Ports{"Ethernet2", "Ethernet4"}));
}

TEST_F(GlueFlooderTest, RouterFloodSteps) {
  glue->routerInterfaceIs(intf("Ethernet1"));
  glue->routerInterfaceIs(intf("Ethernet2"));
  glue->routerInterfaceIs(intf("Ethernet7"));  // not enabled: skipped
  EXPECT_EQ(flood(Snoop::floodTypeRouter, "Ethernet1"), (Ports{"Ethernet2"}));

  // The peer's router ports: one already local is sent once.
  Mox::Ptr<Snoop::SyncVlanStatus> peer = peerVlan();
  peer->routerIntfIs(intf("Ethernet2"), true);
  peer->routerIntfIs(intf("Ethernet3"), true);
  EXPECT_EQ(flood(Snoop::floodTypeRouter, "Ethernet1"), (Ports{"Ethernet2", "Ethernet3"}));

  // Switch ports only for the router-and-switch-port flood; one that is a
  // router port (locally or at the peer) is sent once.
  Mox::Ptr<Snoop::IgmpContextStatus> s = glue->coreStatus();
  s->switchPortIs(intf("Ethernet2"), true);
  s->switchPortIs(intf("Ethernet3"), true);
  s->switchPortIs(intf("Ethernet4"), true);
  s->switchPortIs(intf("Ethernet8"), true);  // not enabled
  EXPECT_EQ(flood(Snoop::floodTypeRouter, "Ethernet1"), (Ports{"Ethernet2", "Ethernet3"}));
  EXPECT_EQ(flood(Snoop::floodTypeRouterAndSwitchPort, "Ethernet1"),
            (Ports{"Ethernet2", "Ethernet3", "Ethernet4"}));
  // A hook's extra interface that is a switch port is not sent twice.
  addHook("Vxlan1")->extra = intf("Ethernet4");
  EXPECT_EQ(flood(Snoop::floodTypeRouterAndSwitchPort, "Ethernet1"),
            (Ports{"Ethernet2", "Ethernet3", "Ethernet4"}));
  EXPECT_EQ(flood(Snoop::floodTypeRouter, "Ethernet1"),
            (Ports{"Ethernet2", "Ethernet3", "Ethernet4"}));
}

TEST_F(GlueFlooderTest, TwoHooksNamingOneInterfaceEachSend) {
  addHook("Vxlan1")->extra = intf("Ethernet3");
  addHook("Vxlan2")->extra = intf("Ethernet3");
  EXPECT_EQ(flood(Snoop::floodTypeRouter, "Ethernet1"), (Ports{"Ethernet3", "Ethernet3"}));
}

TEST_F(GlueFlooderTest, VlanAndSinglePortFloods) {
  EXPECT_EQ(flood(Snoop::floodTypeVlan, "Ethernet2"),
            (Ports{"Ethernet1", "Ethernet3", "Ethernet4"}));
  // A single-port flood goes out even of the interface it came in on, and
  // an unknown flood type is a single-port flood.
  EXPECT_EQ(flood(Snoop::floodTypeSinglePort, "Ethernet2", "0.0.0.0", "Ethernet2"),
            (Ports{"Ethernet2"}));
  EXPECT_EQ(flood(Snoop::IgmpSnoopingFloodType(9), "Ethernet2", "0.0.0.0", "Ethernet3"),
            (Ports{"Ethernet3"}));
  glue->flooder()->enabledIntfDelAll();
  EXPECT_EQ(flood(Snoop::floodTypeVlan, "Ethernet2"), Ports{});
}

TEST_F(GlueFlooderTest, PreProcessAsksEveryHook) {
  std::vector<Mox::Ptr<TestHook>> hooks = {addHook("Vxlan1"), addHook("Vxlan2"), addHook("Vxlan3")};
  hooks[0]->claim = true;
  Mox::Ptr<Snoop::IgmpSnoopingFloodReq> req = Mox::make<Snoop::IgmpSnoopingFloodReq>(
      Snoop::floodTypeVlan, intf("Ethernet1"), Zenap::IntfId(), query().build(),
      Snoop::pktTypeQuery);
  req->needsPreProcessIs(true);
  glue->flooder()->floodReqIs(req);
  for (const auto& h : hooks) EXPECT_EQ(h->preProcessCalls, 1);
  EXPECT_EQ(takeSent().size(), 3u);  // the claim does not stop the flood
}

TEST_F(GlueFlooderTest, LinkLocalClassNeedsBothHardwareFlags) {
  Mox::Ptr<TestHook> hook = addHook("Vxlan1");
  using FC = ::IgmpSnooping::FloodControl;
  auto classOf = [&](const std::string& frame) {
    hook->classes.clear();
    Mox::Ptr<Snoop::IgmpSnoopingFloodReq> req = Mox::make<Snoop::IgmpSnoopingFloodReq>(
        Snoop::floodTypeSinglePort, intf("Ethernet1"), intf("Ethernet2"),
        Mox::make<Zenap::Pkt>(frame), Snoop::pktTypeOther);
    glue->flooder()->floodReqIs(req);
    return hook->classes.empty() ? FC::PktType(99) : hook->classes.front();
  };
  const std::string mdns = PktBuilder().dst(ip("224.0.0.251")).ipPayload(17, "12345678").bytes();
  EXPECT_EQ(classOf(mdns), FC::floodCtrlLinkLocal);
  EXPECT_EQ(classOf(mdns.substr(0, 33)), FC::floodCtrlOther);
  EXPECT_EQ(classOf(PktBuilder().igmpV2Report(ip("224.0.0.5")).bytes()), FC::floodCtrlOther);
  EXPECT_EQ(classOf(PktBuilder().etherType(0x86dd).dst(ip("224.0.0.251")).bytes()),
            FC::floodCtrlOther);
  EXPECT_EQ(classOf(PktBuilder().dst(ip("239.0.0.251")).ipPayload(17, "1234").bytes()),
            FC::floodCtrlOther);
  sw.hw->swFloodOtherNoCoreIs(false);
  EXPECT_EQ(classOf(mdns), FC::floodCtrlOther);
  sw.hw->swFloodOtherNoCoreIs(true);
  sw.hw->swFloodLinkLocalIs(false);
  EXPECT_EQ(classOf(mdns), FC::floodCtrlOther);
}

// A hook that edits the collections the flood walks while it is asked.
class EditingHook : public TestHook {
 public:
  EditingHook(GlueFixture* f, TestGlueSm* sw, Mox::Ptr<SoftFlooder> flooder)
      : TestHook("Vxlan1"), sw_(sw), flooder_(std::move(flooder)) {}
  bool floodPermitted(const Mox::Ptr<Zenap::Pkt>& p, PktType t, const Zenap::IntfId& in,
                      const Zenap::IntfId& out) override {
    if (out == Zenap::IntfId("Ethernet2")) {
      flooder_->enabledIntfDel(Zenap::IntfId("Ethernet3"));
      sw_->hooks.erase(Zenap::IntfId("Vxlan1"));
    }
    return TestHook::floodPermitted(p, t, in, out);
  }

 private:
  TestGlueSm* sw_;
  Mox::Ptr<SoftFlooder> flooder_;
};

TEST_F(GlueFlooderTest, HooksMayEditTheCollectionsBeingWalked) {
  Mox::Ptr<EditingHook> hook = Mox::make<EditingHook>(this, &sw, glue->flooder());
  sw.hooks.set(intf("Vxlan1"), hook);
  addHook("Vxlan2");
  EXPECT_EQ(flood(Snoop::floodTypeVlan, "Ethernet1"), (Ports{"Ethernet2", "Ethernet4"}));
}

TEST_F(GlueFlooderTest, SecondaryVlanUsesTheSharedCoreAndThePrimarysRouters) {
  for (const char* p : {"Ethernet1", "Ethernet2", "Ethernet3"}) vlanPort(20, p, false);
  Mox::Ptr<GlueVlanSm> secondary =
      glueVlanSmFactory(nullptr, sw.lib->topoVlan(vid(20)), Bridging::VlanIdOrNone(10), nullptr,
                        nullptr, protocolConfig, protocolStatus, nullptr, counterDir, &sw);
  sw.vlans[20] = secondary;
  secondary->handleSmStateInitialized();
  EXPECT_FALSE(secondary->coreSm());  // a secondary never starts a core
  secondary->coreSmIs(glue->coreSm());
  secondary->handleVlanIntf();
  member("239.1.1.1", "Ethernet2");
  glue->routerInterfaceIs(intf("Ethernet3"));
  takeSent();
  EXPECT_EQ(flood(secondary, Snoop::floodTypeMembers, "Ethernet1", "239.1.1.1"),
            (Ports{"Ethernet2", "Ethernet3"}));
  // An interface leaving the secondary but still a port of the primary
  // stays in the shared core; it leaves the secondary's flooder.
  topoVlan(20)->topoPortDel(intf("Ethernet2"));
  EXPECT_TRUE(glue->coreSm()->enabledIntf(intf("Ethernet2")));
  EXPECT_FALSE(secondary->flooder()->enabledIntf(intf("Ethernet2")));
  // Without the primary's glue the router flood sends nothing.
  sw.vlans.erase(10);
  EXPECT_EQ(flood(secondary, Snoop::floodTypeRouter, "Ethernet1"), Ports{});
  sw.vlans[10] = glue;
}

TEST_F(GlueFlooderTest, TestFlooderFloodsByTheCoresOwnState) {
  Mox::Ptr<Snoop::CoreSm> core = glue->coreSm();
  Mox::Ptr<TestFlooder> tf = testFlooderFactory("test", sw.dir, core);
  auto send = [&](Snoop::IgmpSnoopingFloodType type, const char* in) {
    takeSent();
    tf->floodReqIs(Mox::make<Snoop::IgmpSnoopingFloodReq>(type, intf(in), intf("Ethernet4"),
                                                          query().build(), Snoop::pktTypeReport));
    std::vector<std::string> ports;
    for (const TxFrame& f : takeSent()) ports.push_back(f.port);
    return ports;
  };
  EXPECT_EQ(send(Snoop::floodTypeVlan, "Ethernet1"), (Ports{"Ethernet2", "Ethernet3", "Ethernet4"}));
  // Routers of the status: two on Ethernet2, one on Ethernet3.
  Mox::Ptr<Snoop::IgmpContextStatus> s = core->status();
  s->routerIs(ip("10.0.0.7"))->intfIs(intf("Ethernet2"));
  s->routerIs(ip("10.0.0.8"))->intfIs(intf("Ethernet2"));
  s->routerIs(ip("10.0.0.9"))->intfIs(intf("Ethernet3"));
  EXPECT_EQ(send(Snoop::floodTypeRouter, "Ethernet1"), (Ports{"Ethernet2", "Ethernet3"}));
  EXPECT_EQ(tf->routerIntf(intf("Ethernet2")), 1u);
  EXPECT_EQ(tf->routerIntfSize(), 2u);
  // Single port and members floods are router floods; the incoming port
  // gets nothing.
  EXPECT_EQ(send(Snoop::floodTypeSinglePort, "Ethernet2"), (Ports{"Ethernet3"}));
  EXPECT_EQ(send(Snoop::floodTypeMembers, "Ethernet3"), (Ports{"Ethernet2"}));
  s->routerDel(ip("10.0.0.7"));
  s->routerDel(ip("10.0.0.8"));
  s->routerDel(ip("10.0.0.9"));
  EXPECT_EQ(send(Snoop::floodTypeRouter, "Ethernet1"), Ports{});
  EXPECT_EQ(tf->routerIntfSize(), 0u);
  EXPECT_EQ(tf->pktCount(), 0u);
}

TEST_F(GlueFlooderTest, FloodersAndMultiplexersAreBuiltByName) {
  const Mox::TypeRegistry& registry = Mox::TypeRegistry::instance();
  const Mox::Type* tf = registry.type("IgmpShim::TestFlooder");
  ASSERT_TRUE(tf);
  Mox::Ptr<Mox::PtrInterface> made = tf->instance(
      Mox::Args{{"name", "t"}, {"glueVlanMultiplexerDir", sw.dir}, {"coreSm", glue->coreSm()}});
  auto* flooder = dynamic_cast<TestFlooder*>(made.ptr());
  ASSERT_TRUE(flooder);
  EXPECT_EQ(flooder->coreSm(), glue->coreSm());
  EXPECT_EQ(flooder->fwkType(), tf);
  EXPECT_EQ(tf->get(*flooder, "glueVlanMultiplexerDir"), "vpmd");

  const Mox::Type* sf = registry.type("IgmpShim::SoftFlooder");
  ASSERT_TRUE(sf);
  EXPECT_EQ(glue->flooder()->fwkType(), sf);
  EXPECT_EQ(sf->get(*glue->flooder(), "name"), "10");

  const Mox::Type* dir = registry.type("IgmpShim::GlueVlanMultiplexerDir");
  ASSERT_TRUE(dir);
  made = dir->instance(Mox::Args{{"name", "vpmd2"}, {"bridgingConfig", bridging}});
  auto* d = dynamic_cast<GlueVlanMultiplexerDir*>(made.ptr());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bridgingConfig(), bridging);

  const Mox::Type* m = registry.type("IgmpShim::GlueVlanMultiplexer");
  ASSERT_TRUE(m);
  made = m->instance(Mox::Args{{"moxFwkActivity", nullptr}, {"intf", "Ethernet9"}});
  auto* port = dynamic_cast<GlueVlanMultiplexer*>(made.ptr());
  ASSERT_TRUE(port);
  EXPECT_EQ(port->intf(), intf("Ethernet9"));
  EXPECT_TRUE(port->notificationActive());
  EXPECT_EQ(m->get(*mux("Ethernet1"), "switchIntfConfig"), "Ethernet1");
  EXPECT_TRUE(registry.type("IgmpShim::VirtualIntfGlueVlanMultiplexer"));
}

}  // namespace
}  // namespace IgmpShim::Testing
