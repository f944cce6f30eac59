// Every state machine of the system has a type record, and the state
// machines of the snooping core and its peer synchronisation are reached by
// name with the members their records offer: each is found in the registry,
// is the type its object names (fwkType), reads every readable attribute,
// and is written and invoked through the members it offers by name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "core/CoreFixture.h"
#include "Mox/Type.h"
#include "TypeRecordRows.h"
#include "PktBuilder.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

const Zenap::IpAddr kGroup = ip("239.1.1.1");
const Zenap::IpAddr kHost = ip("10.0.0.1");
const Zenap::IpAddr kRouter = ip("10.0.0.9");

// Every state machine class of the system, by the name its record carries.
const char* const kStateMachines[] = {
    "Bridging::IgmpSnooping::CoreSm",
    "Bridging::IgmpSnooping::CoreRouterSm",
    "Bridging::IgmpSnooping::CoreQuerierSm",
    "Bridging::IgmpSnooping::IntfQuerySpoofer",
    "Bridging::IgmpSnooping::CoreGroupMembershipSm",
    "Bridging::IgmpSnooping::CoreIntfMembershipSm",
    "Bridging::IgmpSnooping::CoreMembershipSm",
    "Bridging::IgmpSnooping::CorePeerSyncSm",
    "Bridging::IgmpSnooping::NegMembershipSm",
    "Bridging::IgmpSnooping::Sync::MlagIntfDownSm",
    "Bridging::IgmpSnooping::Sync::SyncVlanSm",
    "Bridging::IgmpSnooping::Sync::SyncInitSm",
    "IgmpShim::RouterSm",
    "IgmpShim::GlueVlanSm",
    "IgmpShim::IpGroupSyncSm",
    "IgmpShim::GlueSm",
    "IgmpShim::IgmpVlanManager",
    "IgmpShim::LocalIntfFilter",
    "IgmpShim::PrimaryVlanSm",
    "IgmpShim::GlueIntfSm",
    "IgmpShim::SoftFlooder",
    "IgmpShim::TestFlooder",
    "IgmpShim::VirtualIntfGlueVlanMultiplexer",
    "IgmpShim::GlueVlanMultiplexer",
    "IgmpShim::GlueVlanMultiplexerDir",
    "Igmp::QuerierSm",
    "Igmp::QuerierConfigDirSm",
    "IgmpSnoopingEventMon::IgmpSnoopingEventMonSm",
    "IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm",
    "GroupWarden::AgentCreator",
    "GroupWarden::DebugCliCallback",
};

TEST(TypeRecordsTest, EveryStateMachineHasARecord) {
  for (const char* name : kStateMachines) {
    EXPECT_TRUE(Mox::TypeRegistry::instance().type(name)) << name;
  }
}

// A core of VLAN 10 with one of each of its state machines: a membership (its
// group and interface entry), a router, the querier and a query spoofer.
class CoreTypeRecordsTest : public CoreFixture {
 protected:
  void SetUp() override {
    globalConfig->initialQueryTimeIs(0, 2000);
    globalConfig->initialQueryCountIs(1);
    startCore();
    report(kGroup, "Ethernet1", kHost);
    core->doMulticastRouter(kRouter, intf("Ethernet1"), 100.0, routerTypePim);
    Mox::Ptr<MulticastRouter> q = status->querierIs(ip("10.0.0.254"));
    q->intfIs(intf("Ethernet1"));
    q->expireIs(manual.now() + 1000.0);
    status->latestQueryIs(Zenap::PktBuilder().src(ip("10.0.0.254")).igmpV2Query().bytes());
    core->createIntfQuerySpoofer(intf("Ethernet2"));
  }
  const Mox::Type& type(const char* name) const {
    return Mox::Testing::registeredType(name);
  }
  Mox::Ptr<CoreMembershipSm> msm() const { return membershipSm(kGroup, "Ethernet1", kHost); }

  Mox::Ptr<SyncVlanStatus> advVlanStatus = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
};

using Row = Mox::Testing::TypeRecordRow;

TEST_F(CoreTypeRecordsTest, EachIsReachedByNameWithItsNamedMembers) {
  using Args = Mox::Args;
  const std::vector<Row> rows = {
      {"Bridging::IgmpSnooping::CoreMembershipSm",
       [this]() { return Mox::Ptr<Mox::PtrInterface>(msm()); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "reporter"), "10.0.0.1");
         EXPECT_EQ(t.get(o, "initialized"), "true");
         EXPECT_EQ(t.get(o, "intfSm"), "Bridging::IgmpSnooping::CoreIntfMembershipSm");
         t.set(o, "peerFilterMode", "include");
         EXPECT_EQ(core->getPeerMembershipMode(kGroup, intf("Ethernet1"), kHost),
                   Gmp::Igmp::include);
         t.invoke(o, "handleMembershipLastReport", {});
         EXPECT_EQ(msm()->membershipTimerTime(), manual.now() + CoreFixture::kGmi);
       }},
      {"Bridging::IgmpSnooping::CoreIntfMembershipSm",
       [this]() {
         return Mox::Ptr<Mox::PtrInterface>(core->groupSm(kGroup)->intfSm(intf("Ethernet1")));
       },
       [](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "intf"), "Ethernet1");
         EXPECT_EQ(t.attribute("membership")->keys(o), std::vector<std::string>{"10.0.0.1"});
         EXPECT_TRUE(t.attribute("membership")->objectAt(o, "10.0.0.1"));
         t.invoke(o, "handleIntfStatusMembership", Args{{"reporter", "10.0.0.1"}});
         EXPECT_EQ(t.attribute("membership")->keys(o).size(), 1u);
       }},
      {"Bridging::IgmpSnooping::CoreGroupMembershipSm",
       [this]() { return Mox::Ptr<Mox::PtrInterface>(core->groupSm(kGroup)); },
       [](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "addr"), "239.1.1.1");
         EXPECT_EQ(t.get(o, "coreSm"), "Bridging::IgmpSnooping::CoreSm");
         EXPECT_EQ(t.attribute("intfSm")->keys(o), std::vector<std::string>{"Ethernet1"});
         t.invoke(o, "handleGroupIntf", Args{{"intf", "Ethernet1"}});
       }},
      {"Bridging::IgmpSnooping::CoreRouterSm",
       [this]() { return Mox::Ptr<Mox::PtrInterface>(core->routerSm(kRouter)); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "addr"), "10.0.0.9");
         EXPECT_EQ(t.get(o, "initialized"), "true");
         // A writable routerMove: the router moves 1.0 s later.
         t.set(o, "routerMove",
               valueToStrep(CoreRouterSm::RouterMove(intf("Ethernet2"), 50.0)));
         EXPECT_EQ(core->routerSm(kRouter)->routerMoveTimerTime(), manual.now() + 1.0);
         manual.advanceBy(1.0);
         EXPECT_EQ(status->router(kRouter)->intf(), intf("Ethernet2"));
         EXPECT_EQ(t.get(o, "routerMove"), valueToStrep(CoreRouterSm::RouterMove()));
         t.invoke(o, "handleRouterExpire", {});
       }},
      {"Bridging::IgmpSnooping::CoreQuerierSm",
       [this]() { return Mox::Ptr<Mox::PtrInterface>(core->querierSm()); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "querier"), "10.0.0.254");
         EXPECT_EQ(t.get(o, "initialized"), "true");
         status->querier()->expireIs(manual.now() + 5.0);
         t.invoke(o, "handleQuerierExpire", {});
         EXPECT_EQ(core->querierSm()->querierTimerTime(), manual.now() + 5.0);
       }},
      {"Bridging::IgmpSnooping::IntfQuerySpoofer",
       [this]() {
         return Mox::Ptr<Mox::PtrInterface>(core->intfQuerySpoofer(intf("Ethernet2")));
       },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "intf"), "Ethernet2");
         EXPECT_EQ(t.get(o, "queriesSent"), "0");
         t.set(o, "queriesSent", "0");
         EXPECT_EQ(t.get(o, "core"), "Bridging::IgmpSnooping::CoreSm");
         // Its one query goes, then it removes itself.
         t.invoke(o, "handleQueryTimer", {});
         EXPECT_EQ(t.get(o, "queriesSent"), "1");
         EXPECT_FALSE(core->intfQuerySpoofer(intf("Ethernet2")));
       }},
      {"Bridging::IgmpSnooping::NegMembershipSm",
       [this]() {
         return type("Bridging::IgmpSnooping::NegMembershipSm")
             .instance(Args{{"moxFwkActivity", nullptr},
                            {"src", "10.1.1.1"},
                            {"reporter", "10.0.0.1"},
                            {"group", "239.1.1.1"},
                            {"intfId", "Ethernet1"},
                            {"advVlanStatus", advVlanStatus},
                            {"timerWheel", wheel}});
       },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "src"), "10.1.1.1");
         EXPECT_EQ(t.get(o, "timeout"), "200");
         t.set(o, "timeout", "5");
         t.invoke(o, "resetTimer", {});
         EXPECT_EQ(t.get(o, "agingTimer"), Mox::toText(manual.now() + 5.0));
         t.invoke(o, "agingTimerExpired", {});
       }},
      // Last: its named operation takes the interface's state away.
      {"Bridging::IgmpSnooping::CoreSm",
       [this]() { return Mox::Ptr<Mox::PtrInterface>(core); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         // The computed readings.
         EXPECT_EQ(t.get(o, "vlanId"), "10");
         EXPECT_EQ(t.get(o, "coreSmStateRebuilding"), "false");
         EXPECT_EQ(t.get(o, "maxNumQuerierNotSeen"), "2");
         EXPECT_EQ(t.get(o, "enabledIntf", "Ethernet1"), "true");
         EXPECT_EQ(t.attribute("groupSm")->keys(o), std::vector<std::string>{"239.1.1.1"});
         EXPECT_EQ(t.attribute("routerSm")->keys(o), std::vector<std::string>{"10.0.0.9"});
         t.set(o, "confidenceIncDelay", "3");
         EXPECT_EQ(core->confidenceIncDelay(), 3.0);
         // handleDisabledIntf by name: the interface's state
         // goes; the router moved to Ethernet2 above stays.
         t.invoke(o, "handleDisabledIntf",
                  Args{{"intfId", "Ethernet1"}, {"overrideDownState", "false"}});
         EXPECT_FALSE(status->group(kGroup));
         EXPECT_EQ(status->routerSize(), 1u);
         // Disabling by key runs it for Ethernet2.
         t.set(o, "enabledIntf", "Ethernet2", "false");
         EXPECT_FALSE(core->enabledIntf(intf("Ethernet2")));
         EXPECT_EQ(status->routerSize(), 0u);
       }},
  };
  Mox::Testing::reachEachByName(rows);
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
