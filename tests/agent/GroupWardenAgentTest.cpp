// The agent as the host starts it: start-up from the 22 mounted entities,
// the root's identity check and replacement, refused inputs, the counter
// update, and a report that ends up in the published status and in the
// debug command's reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "agent/AgentFixture.h"
#include "Bridging/IgmpSnooping/IgmpContextIntfCounter.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "Igmp/QuerierConfig.h"
#include "Igmp/QuerierStatus.h"
#include "IgmpSnooping/agent/GroupWardenDebug.h"
#include "Mox/Exception.h"
#include "PktBuilder.h"

namespace GroupWarden::Testing {
namespace {

using ::testing::HasSubstr;

TEST(AgentStartTest, BuildsTheSystemFromTheMountedEntities) {
  AgentScene s;
  // Left over from an earlier run: querier entries and two port counters.
  s.in.querierConfigDir->querierConfigIs("10");
  s.in.querierStatusDir->querierStatusIs("10");
  s.in.mountedCounterDir->intfCounterIs("Ethernet1")->inPktNonIpIs(7);
  s.in.mountedCounterDir->intfCounterIs("Ethernet2")->inPktTooShortIs(3);
  s.manual.advanceTo(AgentScene::kStart + 5);
  s.start();

  Mox::Ptr<AgentCreator> a = s.agent();
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->initialized());
  EXPECT_EQ(a->name(), "GroupWarden");
  EXPECT_EQ(a->parent(), s.root.ptr());
  EXPECT_EQ(a->parentAttrId(), Root::kAgent);

  // Counters: "Switch" in both directories, the mounted values copied, the
  // copy time published.
  EXPECT_TRUE(s.in.mountedCounterDir->intfCounter("Switch"));
  const auto& local = a->localCounterDir();
  ASSERT_TRUE(local);
  EXPECT_EQ(local->intfCounter("Ethernet1")->inPktNonIp(), 7u);
  EXPECT_EQ(local->intfCounter("Ethernet2")->inPktTooShort(), 3u);
  EXPECT_TRUE(local->intfCounter("Switch"));
  EXPECT_EQ(s.in.status->counterUpdateTime(), AgentScene::kStart + 5);

  // The querier directories are emptied.
  EXPECT_EQ(s.in.querierConfigDir->querierConfigSize(), 0u);
  EXPECT_EQ(s.in.querierStatusDir->querierStatusSize(), 0u);

  // The switch glue: initialised, on the agent's own objects.
  Mox::Ptr<IgmpShim::GlueSm> g = a->glueSm();
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->initialized());
  EXPECT_EQ(g->name(), "IgmpSnoopingShim");
  EXPECT_EQ(g->counterDir(), local);
  EXPECT_EQ(g->mountedCounterDir(), s.in.mountedCounterDir);
  EXPECT_EQ(g->coreConfigDir(), s.in.protocolConfig);
  EXPECT_EQ(g->coreStatusDir(), s.in.protocolStatus);
  EXPECT_EQ(g->timerWheel(), a->timerWheel());
  EXPECT_EQ(g->vlanInfo()->name(), "BridgingVlanConfigMgr");
  EXPECT_TRUE(a->glueVlanMultiplexerDir()->multiplexer(Zenap::IntfId("Switch")));
  for (auto [dir, name] : {std::pair{a->deviceIntfStatusDir()->name(), "disd"},
                           {a->pamDesiredIntfDir()->name(), "pdid"},
                           {a->bridgeIntfDir()->name(), "bid"},
                           {a->ethDevPamCollection()->name(), "edpc"},
                           {a->glueVlanMultiplexerDir()->name(), "vpmd"}}) {
    EXPECT_EQ(dir, name);
  }
  EXPECT_EQ(a->deviceIntfStatusDir()->parentAttrId(), AgentCreator::kDeviceIntfStatusDir);

  // The debug callback: empty name, its command type, registered.
  ASSERT_TRUE(a->debugCliCallback());
  EXPECT_EQ(a->debugCliCallback()->name(), "");
  EXPECT_EQ(a->cliRequestDirSm()->agentCommandCallback("igmpsnoopingdebug"),
            a->debugCliCallback());
  EXPECT_EQ(a->igmpSnoopingEventMonSm()->tableName(), "igmpsnooping");

  // A second run of the construction handler builds nothing.
  auto wheel = a->timerWheel();
  a->handleConstructor();
  EXPECT_EQ(a->timerWheel(), wheel);
  EXPECT_EQ(a->glueSm(), g);
}

TEST(AgentStartTest, SameEntitiesKeepTheAgentAndAnotherOneReplacesIt) {
  AgentScene s;
  s.start();
  Mox::Ptr<AgentCreator> first = s.agent();
  EXPECT_EQ(s.root->agentIs(s.in), first);

  // Another object with the same contents is another entity.
  Mox::Ptr<IgmpShim::GlueSm> oldGlue = first->glueSm();
  MountedEntities other = s.in;
  other.hwConfig = Mox::make<Snoop::HwConfig>("hwConfig");
  Mox::Ptr<AgentCreator> second = s.root->agentIs(other);
  EXPECT_NE(second, first);
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(second->parent(), s.root.ptr());
  first = nullptr;
  s.in = other;
  s.finishWalk();

  // The old switch glue hears nothing any more; the new one follows.
  s.vlan(20, {});
  s.manual.drain();
  EXPECT_FALSE(oldGlue->vlanSm(Bridging::VlanId(20)));
  EXPECT_TRUE(second->glueSm()->vlanSm(Bridging::VlanId(20)));

  EXPECT_EQ(s.root->agentDel(), second);
  EXPECT_EQ(s.root->agentDel(), nullptr);
  EXPECT_EQ(second->parent(), nullptr);
}

TEST(AgentStartTest, ANullMountedEntityIsRefusedByName) {
  AgentScene s;
  s.start();
  Mox::Ptr<AgentCreator> running = s.agent();
  // One way to empty each entity, in the table's order.
#define GW_MOUNTED_DROP(name, Name, Type, Const, id) [](MountedEntities& m) { m.name = nullptr; },
  const std::function<void(MountedEntities&)> drop[] = {GW_MOUNTED_ENTITIES(GW_MOUNTED_DROP)};
#undef GW_MOUNTED_DROP
  static_assert(std::size(drop) == kMountedEntityCount);
  for (size_t i = 0; i < kMountedEntityCount; ++i) {
    MountedEntities m = AgentScene::fresh();
    drop[i](m);
    try {
      s.root->agentIs(m);
      ADD_FAILURE() << "accepted a null " << kMountedEntityNames[i];
    } catch (const Mox::RangeException& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::string("mounted entity ") + kMountedEntityNames[i] +
                                      " is null"));
    }
    EXPECT_EQ(s.agent(), running) << kMountedEntityNames[i];
  }
}

TEST(AgentStartTest, AttributeNames) {
  AgentScene s;
  s.start();
  const Mox::Ptr<AgentCreator> a = s.agent();
  EXPECT_EQ(s.root->attributeString(258), "agent");
  EXPECT_EQ(s.root->attributeString(259), "259");
  EXPECT_EQ(a->attributeString(258), "config");
  EXPECT_EQ(a->attributeString(275), "deviceIntfStatusDir");
  EXPECT_EQ(a->attributeString(300), "glueSm");
  EXPECT_EQ(a->attributeString(301), "initialized");
  EXPECT_EQ(a->attributeString(257), "257");
  EXPECT_EQ(a->attributeString(302), "302");
  // The type records carry the same ids.
  const Mox::Type& t = AgentCreator::moxType();
  EXPECT_EQ(t.attributes().front().name, "isNondestructing");
  EXPECT_EQ(t.attribute("glueSm")->id, 300u);
  EXPECT_EQ(t.attribute("initialized")->id, 301u);
  EXPECT_EQ(Root::moxType().attribute("agent")->id, 258u);
  // The mounted entities are the record's constructor arguments, at the ids
  // of their table, and the named arguments of the root's `agent`.
  std::vector<std::string> inputs;
  for (const Mox::Attribute& at : t.attributes()) {
    if (at.kind == Mox::AttributeKind::ctorArg) inputs.push_back(at.name);
  }
  EXPECT_EQ(inputs, std::vector<std::string>(std::begin(kMountedEntityNames),
                                             std::end(kMountedEntityNames)));
  EXPECT_EQ(t.attribute("profileConfig")->id, AgentCreator::kProfileConfig);
  EXPECT_EQ(t.attribute("profileConfig")->typeName, "ref IgmpProfile::ProfileConfig const");
  EXPECT_EQ(t.attribute("mountedCounterDir")->id, 288u);
  EXPECT_EQ(t.attribute("querierConfigDirSm")->id, 273u);
  EXPECT_EQ(Root::moxType().attribute("agent")->params, inputs);
  for (Mox::AttributeId id = 258; id <= 301; ++id) {
    ASSERT_TRUE(t.attribute(id)) << id;
    EXPECT_EQ(t.attribute(id)->name, a->attributeString(id)) << id;
  }
}

TEST(AgentStartTest, TheHostSetsTheAgentByName) {
  AgentScene s;
  const Mox::Type* t = Mox::TypeRegistry::instance().type("GroupWarden::Root");
  ASSERT_TRUE(t);
  Mox::Ptr<Mox::PtrInterface> root = t->instance("byName");
  const Mox::Args args = s.in.agentArgs();
  Mox::Arg agent = t->invoke(*root, "agent", args);
  ASSERT_TRUE(agent.object);
  EXPECT_EQ(agent.object->fwkType(), &AgentCreator::moxType());
  auto* r = dynamic_cast<Root*>(root.ptr());
  ASSERT_TRUE(r);
  EXPECT_EQ(t->invoke(*root, "agent", args).object, agent.object);
  r->agentDel();
}

// The counter update: a request newer than the last copy copies every local
// counter, creating the mounted entries it lacks, and stamps the copy time.
TEST(AgentStartTest, CounterUpdateOnRequest) {
  AgentScene s;
  s.in.mountedCounterDir->intfCounterIs("Ethernet9")->inPktNonIpIs(9);
  s.start();
  const auto& local = s.agent()->localCounterDir();
  local->intfCounterIs("Ethernet1")->inPktNonIpIs(4);
  local->intfCounter("Ethernet9")->inPktNonIpIs(1);
  const Mox::Seconds started = s.in.status->counterUpdateTime();

  // Not newer than the start-up copy: nothing.
  s.in.counterConfig->counterUpdateRequestTimeIs(started);
  EXPECT_FALSE(s.in.mountedCounterDir->intfCounter("Ethernet1"));
  EXPECT_EQ(s.in.status->counterUpdateTime(), started);

  s.manual.advanceBy(10);
  s.in.counterConfig->counterUpdateRequestTimeIs(started + 1);
  ASSERT_TRUE(s.in.mountedCounterDir->intfCounter("Ethernet1"));
  EXPECT_EQ(s.in.mountedCounterDir->intfCounter("Ethernet1")->inPktNonIp(), 4u);
  EXPECT_EQ(s.in.mountedCounterDir->intfCounter("Ethernet9")->inPktNonIp(), 1u);
  // The time of the copy, not the time asked for.
  EXPECT_EQ(s.in.status->counterUpdateTime(), s.manual.now());
}

// --- end to end -------------------------------------------------------------------

class AgentEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.port("Ethernet1", 10);
    s.port("Ethernet2", 10);
    s.vlan(10, {"Ethernet1", "Ethernet2"});
    s.start();
    // Two general queries from the router on Ethernet2 make VLAN 10 confident.
    const std::string q = Zenap::PktBuilder().src(Zenap::ip("10.0.0.254")).igmpV2Query().bytes();
    s.inject("Ethernet2", q);
    s.manual.advanceBy(1);
    s.inject("Ethernet2", q);
    s.manual.advanceBy(1);
  }
  Mox::Ptr<Snoop::IgmpContextStatus> context() const {
    return s.in.protocolStatus->contextStatus(Bridging::VlanId(10));
  }

  AgentScene s;
};

TEST_F(AgentEndToEndTest, ReportIsPublishedAndShown) {
  ASSERT_TRUE(context());
  ASSERT_TRUE(context()->confident());
  s.inject("Ethernet1",
           Zenap::PktBuilder().src(Zenap::ip("10.0.0.5")).igmpV2Report(Zenap::ip("239.1.1.1")).bytes());

  ASSERT_TRUE(context()->group(Zenap::ip("239.1.1.1")));
  s.manual.advanceBy(5);
  // Published for the data plane: the group's Ethernet address on the port.
  auto vlanStatus = s.in.status->vlanStatus(Bridging::VlanId(10));
  ASSERT_TRUE(vlanStatus);
  auto published = vlanStatus->ethGroup(IpToEthGroupMap(Zenap::ip("239.1.1.1")));
  ASSERT_TRUE(published);
  EXPECT_TRUE(published->intf(Zenap::IntfId("Ethernet1")));
  s.manual.advanceBy(60);
  EXPECT_EQ(s.command("showGroups -v10 -g239.1.1.1"),
            "10    239.1.1.1        Dynamic  -                      Et1, Et2\n");
  EXPECT_EQ(s.command("showGroups -v10 -c -g239.1.1.1"), "y");
  EXPECT_EQ(s.command("showGroups -v10 -c -u -g239.1.1.1"), "n");
  EXPECT_EQ(s.command("showGroups -v10 -d -g239.1.1.1"),
            "10   239.1.1.1       10.0.0.5        0d00h01m05  0d00h01m05  00h03m15 v2  0   Et1\n"
            "10   239.1.1.1       10.0.0.254      0d00h01m07  0d00h01m06  00h03m09 -   -  Et2\n");
}

TEST_F(AgentEndToEndTest, BadInputGivesTheEmptyReplyAndTheAgentRuns) {
  const char* const bad[] = {"showGroups -v4095", "showGroups -vx", "showGroups -v99999999999",
                             "showGroups -v30", "showGroups "};
  for (const char* c : bad) EXPECT_EQ(s.command(c), "") << c;
  EXPECT_EQ(s.command("hello %s%n"), "hello %s%n");
  // Still running: a new report is learned and shown.
  s.inject("Ethernet1",
           Zenap::PktBuilder().src(Zenap::ip("10.0.0.5")).igmpV2Report(Zenap::ip("239.1.1.2")).bytes());
  EXPECT_EQ(s.command("showGroups -v10 -c -g239.1.1.2"), "y");
  EXPECT_EQ(s.in.cliRequestStatus->failedCount(), 0u);
}

// The topology goes before the switch glue in the release order, so the
// VLAN glues lose their VLAN ids first; they must still leave the port
// multiplexers (which would otherwise keep them, and all they hold, alive).
TEST_F(AgentEndToEndTest, TeardownTakesTheVlanGluesOffThePortMultiplexers) {
  Mox::Ptr<IgmpShim::VirtualIntfGlueVlanMultiplexer> mux =
      s.agent()->glueVlanMultiplexerDir()->multiplexer(Zenap::IntfId("Ethernet1"));
  ASSERT_TRUE(mux);
  ASSERT_TRUE(mux->vlanSm(Bridging::VlanId(10)));
  s.root->agentDel();
  EXPECT_FALSE(mux->vlanSm(Bridging::VlanId(10)));
}

}  // namespace
}  // namespace GroupWarden::Testing
