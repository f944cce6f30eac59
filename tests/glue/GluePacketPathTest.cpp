// The packet path end to end: frames injected on port sockets go through
// the multiplexers, the glue's checks, the real core and the soft flooder,
// and leave the port sockets with each port's tagging. Every sent frame is
// checked as (port, tagged, VID, bytes without the tag).
#include <gtest/gtest.h>

#include "glue/GlueFixture.h"

namespace IgmpShim::Testing {
namespace {

using Zenap::ip;
using Zenap::PktBuilder;
using Frames = std::vector<TxFrame>;

const char* const kInCounters[] = {"inPktTooShort",      "inPktNonIp",        "inPktBadIpChecksum",
                                   "inPktUnknown",       "inPktIgmpV2Report", "inPktIgmpV2Query",
                                   "inPktPim",           "inPktBadIgmpChecksum"};

// VLAN 10 on three ports: Ethernet1 and Ethernet3 untagged members with
// native VLAN 10, Ethernet2 a tagged member without a native VLAN.
class GluePacketPathTest : public GlueFixture {
 protected:
  void SetUp() override { threePortVlan10(); }
  void start() {
    glue = makeGlue(10);
    takeSent();
  }
  // The receive counters of a port, in the order of kInCounters.
  std::vector<Mox::U32> inCounters(const char* port) const {
    std::vector<Mox::U32> out;
    for (const char* c : kInCounters) out.push_back(counter(port, c));
    return out;
  }
  static PktBuilder query() { return PktBuilder().src(ip("10.0.0.254")).igmpV2Query(); }
  static PktBuilder report(const char* group) {
    return PktBuilder().src(ip("10.0.0.1")).igmpV2Report(ip(group));
  }
  static PktBuilder udp(const char* dst) {
    return PktBuilder().src(ip("10.0.0.1")).dst(ip(dst)).ipPayload(17, std::string(8, '\1'));
  }

  Mox::Ptr<GlueVlanSm> glue;
};

TEST_F(GluePacketPathTest, GeneralQueryIsFloodedToTheVlanWithEachPortsTagging) {
  start();
  const PktBuilder q = query();
  inject("Ethernet1", q);
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet2", true, 10, q.bytes()},
                                {"Ethernet3", false, 0, q.bytes()}}));
  EXPECT_EQ(counter("Ethernet1", "inPktIgmpV2Query"), 1u);
  EXPECT_EQ(counter("Ethernet1", "outPktIgmpQuery"), 0u);
  EXPECT_EQ(counter("Ethernet2", "outPktIgmpQuery"), 1u);
  EXPECT_EQ(counter("Ethernet3", "outPktIgmpQuery"), 1u);

  // Tagged on the tagged port, it comes out untagged on the others.
  inject("Ethernet2", query().vlan(10));
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet1", false, 0, q.bytes()},
                                {"Ethernet3", false, 0, q.bytes()}}));
}

TEST_F(GluePacketPathTest, ReportsGoToRouterPortsOnly) {
  start();
  // The VLAN's router ports are the glue's router interface records.
  glue->routerInterfaceIs(intf("Ethernet1"));
  const PktBuilder r = report("239.1.1.1");
  inject("Ethernet2", PktBuilder(r).vlan(10));
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet1", false, 0, r.bytes()}}));
  EXPECT_EQ(counter("Ethernet1", "outPktIgmpReport"), 1u);
  // A report from the router port itself goes nowhere.
  inject("Ethernet1", r);
  EXPECT_EQ(takeSent(), Frames{});
  // A leave is a router flood too, counted as a leave.
  inject("Ethernet3", PktBuilder().src(ip("10.0.0.3")).igmpV2Leave(ip("239.1.1.1")));
  ASSERT_EQ(takeSent().size(), 1u);
  EXPECT_EQ(counter("Ethernet1", "outPktIgmpLeave"), 1u);
}

TEST_F(GluePacketPathTest, GroupSpecificQueryGoesToTheGroupsMembers) {
  start();
  inject("Ethernet1", query());
  inject("Ethernet3", report("239.1.1.1"));
  takeSent();
  const PktBuilder gsq = PktBuilder().src(ip("10.0.0.254")).igmpV2Query(ip("239.1.1.1"), 10);
  inject("Ethernet1", gsq);
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet3", false, 0, gsq.bytes()}}));
}

TEST_F(GluePacketPathTest, ReceiveChecksDropAndCount) {
  start();
  PktBuilder arp = report("239.1.1.1");
  arp.etherType(0x0806);
  // A 42-byte frame whose IPv4 header claims one byte more than follows.
  const std::string tooLong = report("239.1.1.1").ipTotalLength(20 + 8 + 1).bytes();
  struct Case {
    const char* what;
    std::string bytes;
    const char* counter;  // the one counter that moves, or null
    const char* traced;
  } cases[] = {
      {"33 bytes", report("239.1.1.1").trailer(std::string(10, '\0')).truncate(33).bytes(),
       "inPktTooShort", "Dropping packet with too few bytes 33"},
      {"not IPv4", arp.bytes(), "inPktNonIp", "Dropping non-IP type 0x806"},
      {"bad header checksum", report("239.1.1.1").badIpChecksum().bytes(), "inPktBadIpChecksum",
       "Dropping IP packet with bad header checksum"},
      {"total length too large", tooLong, "inPktTooShort",
       "Dropping IP packet with too few bytes (have 28 want 29)"},
      {"unknown protocol", udp("239.1.1.1").bytes(), "inPktUnknown",
       "Ignore unknown protocol/ip pkts 17 ip 239.1.1.1"},
      {"padding after the IPv4 packet", report("239.1.1.1").trailer(std::string(18, '\0')).bytes(),
       "inPktIgmpV2Report", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Mox::U32> expected = inCounters("Ethernet1");
    for (size_t i = 0; i < std::size(kInCounters); ++i) {
      if (c.counter && std::string(kInCounters[i]) == c.counter) ++expected[i];
    }
    trace.clear();
    inject("Ethernet1", c.bytes);
    EXPECT_EQ(inCounters("Ethernet1"), expected);
    if (c.traced) {
      EXPECT_TRUE(trace.contains(c.traced));
    }
    takeSent();
  }
}

TEST_F(GluePacketPathTest, MultiplexerDropsBeforeTheGlue) {
  start();
  PktBuilder shortTagged = report("239.1.1.1").vlan(10);
  struct Case {
    const char* what;
    const char* port;
    std::string bytes;
    const char* traced;
  } cases[] = {
      {"VID above 4094", "Ethernet2", query().vlan(4095).bytes(),
       "Dropping packet with out of range vlan 4095 on port Ethernet2"},
      {"VID above 4094 on Switch", "Switch", query().vlan(4095).bytes(),
       "Dropping packet with out of range vlan 4095 on port Switch"},
      {"untagged without native VLAN", "Ethernet2", query().bytes(),
       "Dropping untagged pkt on trunk with native vlan tagging "},
      {"untagged on Switch", "Switch", query().bytes(),
       "Dropping untagged pkt on trunk with native vlan tagging "},
      {"VLAN without glue", "Ethernet2", query().vlan(20).bytes(),
       "Ignoring pkt for vlan 20 on Ethernet2"},
      {"VLAN glue not registered here", "Switch", query().vlan(10).bytes(),
       "Ignoring pkt for vlan 10 on Switch"},
      {"shorter than an Ethernet header", "Ethernet1", query().bytes().substr(0, 13),
       "Dropping runt frame of 13 bytes on port Ethernet1"},
      {"tag protocol without a whole tag", "Ethernet2", shortTagged.bytes().substr(0, 16),
       "Dropping runt frame of 16 bytes on port Ethernet2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Mox::U32> before = inCounters(c.port);
    trace.clear();
    inject(c.port, c.bytes);
    EXPECT_EQ(inCounters(c.port), before);
    EXPECT_TRUE(trace.contains(c.traced));
    EXPECT_EQ(takeSent(), Frames{});
  }
}

TEST_F(GluePacketPathTest, NativeVlanIsReadAtEachUntaggedFrame) {
  start();
  inject("Ethernet1", query());
  EXPECT_EQ(takeSent().size(), 2u);
  bridging->switchIntfConfig(intf("Ethernet1"))->nativeVlanIs(20);
  trace.clear();
  inject("Ethernet1", query());
  EXPECT_TRUE(trace.contains("Ignoring pkt for vlan 20 on Ethernet1"));
  EXPECT_EQ(takeSent(), Frames{});
}

TEST_F(GluePacketPathTest, BlockedPortNeitherReceivesNorSends) {
  start();
  Mox::Ptr<Topology::Library::Vlan::Port> e3 = topoVlan(10)->topoPort(intf("Ethernet3"));
  e3->blockedIs(true);
  EXPECT_TRUE(mux("Ethernet3")->blocked(vid(10)));
  EXPECT_TRUE(trace.contains("Block multiplexer port Ethernet3"));
  // Still enabled in the core and the flooder.
  EXPECT_TRUE(glue->coreSm()->enabledIntf(intf("Ethernet3")));
  EXPECT_TRUE(glue->flooder()->enabledIntf(intf("Ethernet3")));

  const PktBuilder q = query();
  inject("Ethernet1", q);
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet2", true, 10, q.bytes()}}));
  EXPECT_EQ(counter("Ethernet3", "outPktIgmpQuery"), 0u);
  trace.clear();
  inject("Ethernet3", report("239.1.1.1"));
  EXPECT_TRUE(trace.contains(" vlan 10 blocked on port Ethernet3"));
  EXPECT_EQ(counter("Ethernet3", "inPktIgmpV2Report"), 0u);

  e3->blockedIs(false);
  EXPECT_FALSE(mux("Ethernet3")->blocked(vid(10)));
  inject("Ethernet1", q);
  EXPECT_EQ(takeSent().size(), 2u);
}

TEST_F(GluePacketPathTest, TrafficDirections) {
  start();
  Mox::Ptr<Topology::Library::Vlan::Port> e3 = topoVlan(10)->topoPort(intf("Ethernet3"));
  const PktBuilder q = query();
  const Frames toE2{{"Ethernet2", true, 10, q.bytes()}};

  // Receive only: kept out of the flooder, still heard.
  e3->allowedTrafficDirectionIs(Bridging::allowedTrafficDirectionIn);
  EXPECT_TRUE(glue->coreSm()->enabledIntf(intf("Ethernet3")));
  EXPECT_FALSE(glue->flooder()->enabledIntf(intf("Ethernet3")));
  inject("Ethernet1", q);
  EXPECT_EQ(takeSent(), toE2);
  inject("Ethernet3", report("239.1.1.1"));
  EXPECT_EQ(counter("Ethernet3", "inPktIgmpV2Report"), 1u);
  takeSent();  // to the querier's router port Ethernet1

  // Send only: received frames are ignored without a count, even malformed.
  e3->allowedTrafficDirectionIs(Bridging::allowedTrafficDirectionOut);
  EXPECT_TRUE(glue->flooder()->enabledIntf(intf("Ethernet3")));
  inject("Ethernet1", q);
  EXPECT_EQ(takeSent().size(), 2u);
  const std::vector<Mox::U32> before = inCounters("Ethernet3");
  inject("Ethernet3", report("239.1.1.1"));
  inject("Ethernet3", report("239.1.1.1").truncate(30));
  EXPECT_EQ(inCounters("Ethernet3"), before);

  e3->allowedTrafficDirectionIs(Bridging::allowedTrafficDirectionBoth);
  inject("Ethernet1", q);
  EXPECT_EQ(takeSent().size(), 2u);
}

TEST_F(GluePacketPathTest, PreProcessHookClaimsFramesBeforeAnyCheck) {
  start();
  Mox::Ptr<TestHook> first = addHook("Vxlan1");
  Mox::Ptr<TestHook> second = addHook("Vxlan2");
  first->claim = true;
  const std::vector<Mox::U32> before = inCounters("Ethernet1");
  inject("Ethernet1", query());
  inject("Ethernet1", query().truncate(20));
  EXPECT_EQ(inCounters("Ethernet1"), before);
  EXPECT_EQ(takeSent(), Frames{});
  EXPECT_EQ(first->preProcessCalls, 2);
  EXPECT_EQ(second->preProcessCalls, 0);
  EXPECT_TRUE(trace.contains("Dropping tunneled packet - doing sync "));
}

TEST_F(GluePacketPathTest, VetoOfTheFirstRefusingHookSkipsTheSendAndTheCount) {
  start();
  Mox::Ptr<TestHook> first = addHook("Vxlan1");
  Mox::Ptr<TestHook> second = addHook("Vxlan2");
  first->veto = intf("Ethernet3");
  const PktBuilder q = query();
  inject("Ethernet1", q);
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet2", true, 10, q.bytes()}}));
  EXPECT_EQ(counter("Ethernet3", "outPktIgmpQuery"), 0u);
  EXPECT_EQ(first->permittedCalls, 2);
  EXPECT_EQ(second->permittedCalls, 1);  // not asked about Ethernet3
  EXPECT_TRUE(trace.contains("Flooding restricted from Ethernet1 to Ethernet3"));
  // Without hooks every request is of the class "other"; with one, a
  // query stays "other".
  EXPECT_EQ(first->classes, (std::vector<::IgmpSnooping::FloodControl::PktType>(
                                2, ::IgmpSnooping::FloodControl::floodCtrlOther)));
}

TEST_F(GluePacketPathTest, AdditionalRouterInterfaceOfAHook) {
  addPort("Ethernet4", 0);  // a multiplexer, but no port of VLAN 10
  start();
  glue->routerInterfaceIs(intf("Ethernet1"));
  Mox::Ptr<TestHook> hook = addHook("Vxlan1");
  const PktBuilder r = report("239.1.1.1");
  struct Case {
    const char* extra;
    Frames expected;
  } cases[] = {
      {"Ethernet4", {{"Ethernet1", false, 0, r.bytes()}}},  // no port of the VLAN
      {"Ethernet3", {{"Ethernet1", false, 0, r.bytes()}, {"Ethernet3", false, 0, r.bytes()}}},
      {"Ethernet1", {{"Ethernet1", false, 0, r.bytes()}}},  // a router port already
      {"Ethernet2", {{"Ethernet1", false, 0, r.bytes()}}},  // the incoming port
      {"Ethernet9", {{"Ethernet1", false, 0, r.bytes()}}},  // no multiplexer
      {"", {{"Ethernet1", false, 0, r.bytes()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    hook->extra = intf(c.extra);
    inject("Ethernet2", PktBuilder(r).vlan(10));
    EXPECT_EQ(takeSent(), c.expected);
  }
  EXPECT_EQ(counter("Ethernet4", "outPktIgmpReport"), 0u);
  EXPECT_EQ(counter("Ethernet3", "outPktIgmpReport"), 1u);
}

TEST_F(GluePacketPathTest, SendsTheMultiplexerSkipsAreNotCounted) {
  addPort("Ethernet4", 10);
  topoVlan(10)->topoPortIs(intf("Ethernet4"));  // active port, no egress entry
  start();
  ASSERT_TRUE(glue->flooder()->enabledIntf(intf("Ethernet4")));
  const PktBuilder q = query();
  inject("Ethernet1", q);
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet2", true, 10, q.bytes()},
                                {"Ethernet3", false, 0, q.bytes()}}));
  EXPECT_TRUE(trace.contains("Skip txPkt since we couldn't find egress tag."));
  EXPECT_EQ(counter("Ethernet4", "outPktIgmpQuery"), 0u);
  // Blocked: handed over, skipped, not counted.
  topoVlan(10)->topoPort(intf("Ethernet3"))->blockedIs(true);
  inject("Ethernet1", q);
  EXPECT_EQ(counter("Ethernet3", "outPktIgmpQuery"), 1u);
  EXPECT_EQ(counter("Ethernet2", "outPktIgmpQuery"), 2u);
}

TEST_F(GluePacketPathTest, LinkLocalFramesWithACore) {
  start();
  Mox::Ptr<TestHook> hook = addHook("Vxlan1");
  const PktBuilder mdns = udp("224.0.0.251");
  inject("Ethernet1", mdns);
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet2", true, 10, mdns.bytes()},
                                {"Ethernet3", false, 0, mdns.bytes()}}));
  EXPECT_EQ(counter("Ethernet1", "inPktUnknown"), 0u);
  EXPECT_EQ(counter("Ethernet3", "outPktOther"), 1u);
  EXPECT_EQ(hook->classes.back(), ::IgmpSnooping::FloodControl::floodCtrlLinkLocal);

  sw.hw->swFloodLinkLocalIs(false);
  inject("Ethernet1", mdns);
  EXPECT_EQ(takeSent(), Frames{});
  EXPECT_EQ(counter("Ethernet1", "inPktUnknown"), 0u);

  // PIM reaches the core, then the whole VLAN when the hardware asks for it.
  const PktBuilder hello = PktBuilder().src(ip("10.0.0.9")).pimHello();
  inject("Ethernet1", hello);
  EXPECT_EQ(counter("Ethernet1", "inPktPim"), 1u);
  EXPECT_EQ(takeSent().size(), 2u);
  sw.hw->swFloodPimIs(false);
  inject("Ethernet1", hello);
  EXPECT_EQ(counter("Ethernet1", "inPktPim"), 2u);
  EXPECT_EQ(takeSent(), Frames{});
}

TEST_F(GluePacketPathTest, WithoutACoreFloodsByProtocol) {
  sw.configE->vlanDefaultEnabledIs(false);
  start();
  ASSERT_FALSE(glue->coreSm());
  struct Case {
    const char* what;
    PktBuilder frame;
    void (Snoop::HwConfig::*flag)(bool);
  } cases[] = {
      {"IGMP", report("239.1.1.1"), &Snoop::HwConfig::swFloodIgmpNoCoreIs},
      {"PIM", PktBuilder().src(ip("10.0.0.9")).pimHello(), &Snoop::HwConfig::swFloodPimNoCoreIs},
      {"other", udp("239.1.1.1"), &Snoop::HwConfig::swFloodOtherNoCoreIs},
      {"other, link-local", udp("224.0.0.5"), &Snoop::HwConfig::swFloodOtherNoCoreIs},
  };
  Mox::U32 unknown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    inject("Ethernet1", c.frame);
    EXPECT_EQ(counter("Ethernet1", "inPktUnknown"), ++unknown);
    EXPECT_EQ(takeSent(), (Frames{{"Ethernet2", true, 10, c.frame.bytes()},
                                  {"Ethernet3", false, 0, c.frame.bytes()}}));
    ((*sw.hw).*c.flag)(false);
    inject("Ethernet1", c.frame);
    EXPECT_EQ(counter("Ethernet1", "inPktUnknown"), ++unknown);
    EXPECT_EQ(takeSent(), Frames{});
    ((*sw.hw).*c.flag)(true);
  }
  // Flooded as "other" whatever the protocol.
  EXPECT_EQ(counter("Ethernet3", "outPktOther"), 4u);
  EXPECT_EQ(counter("Ethernet3", "outPktIgmpReport"), 0u);
}

TEST_F(GluePacketPathTest, InterfaceNotEnabledInTheCoreIsIgnoredBeforeAnyCount) {
  addPort("Ethernet4", 10);  // not a port of VLAN 10
  start();
  // A frame for VLAN 10 reaching the glue from an interface it does not
  // have enabled (as a stale registration would deliver it).
  mux("Ethernet4")->vlanSmIs(glue);
  const std::vector<Mox::U32> before = inCounters("Ethernet4");
  inject("Ethernet4", query());
  EXPECT_EQ(inCounters("Ethernet4"), before);
  EXPECT_TRUE(trace.contains("Received packet on Ethernet4 but the intf is not enabled in coreSm "));
  EXPECT_EQ(takeSent(), Frames{});
}

TEST_F(GluePacketPathTest, CoreNotListeningGetsNoFrames) {
  start();
  glue->hasNotificationActiveIs(false);
  ASSERT_FALSE(glue->coreSm()->notificationActive());
  const std::vector<Mox::U32> before = inCounters("Ethernet1");
  inject("Ethernet1", report("239.1.1.1"));
  inject("Ethernet1", query());
  EXPECT_EQ(inCounters("Ethernet1"), before);
  EXPECT_EQ(glue->coreStatus()->groupSize(), 0u);
  EXPECT_EQ(takeSent(), Frames{});
  EXPECT_TRUE(trace.contains("Received packet on Ethernet1 but coreSm is not listening "));
  // Listening again, it learns.
  glue->hasNotificationActiveIs(true);
  inject("Ethernet1", report("239.1.1.1"));
  EXPECT_EQ(glue->coreStatus()->groupSize(), 1u);
}

TEST_F(GluePacketPathTest, SwitchCarriesTheVlanTaggedWhileRegistered) {
  start();
  const PktBuilder q = query();
  inject("Ethernet1", q);
  EXPECT_EQ(takeSent().size(), 2u);  // nothing on Switch: not registered
  // What the querier handling does for an enabled querier.
  switchMux->vlanSmIs(glue);
  glue->handleAddOrRemoveIntf(switchIntfId(), true);
  inject("Ethernet1", q);
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet2", true, 10, q.bytes()},
                                {"Ethernet3", false, 0, q.bytes()},
                                {"Switch", true, 10, q.bytes()}}));
  // The querier's query arrives tagged on Switch and floods to the ports.
  inject("Switch", query().vlan(10));
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet1", false, 0, q.bytes()},
                                {"Ethernet2", true, 10, q.bytes()},
                                {"Ethernet3", false, 0, q.bytes()}}));
}

TEST_F(GluePacketPathTest, GlueWithoutTopologyVlanNeverTakesVlanOnesPlace) {
  addPort("Ethernet5", 1);
  vlanPort(1, "Ethernet5", false);
  Mox::Ptr<GlueVlanSm> vlan1 = makeGlue(1);
  Mox::Ptr<GlueVlanSm> orphan =
      glueVlanSmFactory(nullptr, nullptr, Bridging::VlanIdOrNone(), nullptr, nullptr,
                        protocolConfig, protocolStatus, nullptr, counterDir, &sw);
  mux("Ethernet5")->vlanSmIs(orphan);
  switchMux->vlanSmIs(orphan);
  EXPECT_EQ(mux("Ethernet5")->vlanSm(vid(1)), vlan1);
  EXPECT_FALSE(switchMux->vlanSm(vid(1)));
  // Its flooder sends nothing, not even to an interface it was given.
  orphan->flooder()->enabledIntfIs(intf("Ethernet5"), true);
  orphan->doFlood(query().build(), Snoop::floodTypeVlan, intf("Ethernet9"), Snoop::pktTypeQuery);
  EXPECT_EQ(takeSent(), Frames{});
  EXPECT_EQ(counter("Ethernet5", "outPktIgmpQuery"), 0u);
}

TEST_F(GluePacketPathTest, MissingMultiplexerIsTracedAndTheFloodGoesOn) {
  start();
  glue->flooder()->enabledIntfIs(intf("Ethernet0"), true);
  const PktBuilder q = query();
  inject("Ethernet1", q);
  EXPECT_TRUE(trace.contains("multiplexer for intf Ethernet0 not found."));
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet2", true, 10, q.bytes()},
                                {"Ethernet3", false, 0, q.bytes()}}));
}

TEST_F(GluePacketPathTest, PortLeavingTheVlanIsDisabledAndUnregistered) {
  start();
  topoVlan(10)->topoPortDel(intf("Ethernet3"));
  EXPECT_FALSE(glue->coreSm()->enabledIntf(intf("Ethernet3")));
  EXPECT_FALSE(glue->flooder()->enabledIntf(intf("Ethernet3")));
  EXPECT_FALSE(mux("Ethernet3")->vlanSm(vid(10)));
  EXPECT_EQ(glue->glueTopoPortSize(), 2u);
  const PktBuilder q = query();
  inject("Ethernet1", q);
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet2", true, 10, q.bytes()}}));
  // The multiplexer gone: the next settling disables the port.
  sw.dir->multiplexerDel(intf("Ethernet2"));
  glue->handleVlanIntf(intf("Ethernet2"));
  EXPECT_FALSE(glue->coreSm()->enabledIntf(intf("Ethernet2")));
}

// The glue keeps each port's counter after the first frame; a port whose
// counter the directory lets go of and makes again is counted in the new
// one, and a port without one neither receives nor is counted.
TEST_F(GluePacketPathTest, CountersFollowTheDirectoryAsPortsLeaveAndComeBack) {
  start();
  const PktBuilder q = query();
  inject("Ethernet1", q);
  takeSent();
  Mox::Ptr<Snoop::IgmpContextIntfCounter> old1 = counterDir->intfCounterDel("Ethernet1");
  Mox::Ptr<Snoop::IgmpContextIntfCounter> old2 = counterDir->intfCounterDel("Ethernet2");
  ASSERT_TRUE(old1 && old2);

  inject("Ethernet1", q);
  EXPECT_EQ(takeSent(), Frames{});
  inject("Ethernet3", q);
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet1", false, 0, q.bytes()},
                                {"Ethernet2", true, 10, q.bytes()}}));
  EXPECT_EQ(counter("Ethernet3", "inPktIgmpV2Query"), 1u);

  counterDir->intfCounterIs("Ethernet1");
  counterDir->intfCounterIs("Ethernet2");
  inject("Ethernet1", q);
  EXPECT_EQ(takeSent().size(), 2u);
  EXPECT_EQ(counter("Ethernet1", "inPktIgmpV2Query"), 1u);
  EXPECT_EQ(counter("Ethernet2", "outPktIgmpQuery"), 1u);
  EXPECT_EQ(counter("Ethernet3", "outPktIgmpQuery"), 2u);
  // The counters let go of kept what they had when they left.
  EXPECT_EQ(old1->inPktIgmpV2Query(), 1u);
  EXPECT_EQ(old1->outPktIgmpQuery(), 0u);
  EXPECT_EQ(old2->outPktIgmpQuery(), 1u);
}

}  // namespace
}  // namespace IgmpShim::Testing
