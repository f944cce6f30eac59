// The peer state merge, a down MLAG interface's keepalive and the initial
// synchronisation are reached by name: each is found in the registry, is the
// type its object names (fwkType), reads every readable attribute, and is
// written and invoked through the members its record offers.
#include <string>
#include <vector>

#include "IgmpSnooping/sync/IgmpSnoopingSyncSmInit.h"
#include "Mox/Type.h"
#include "TypeRecordRows.h"
#include "sync/SyncFixture.h"

namespace Bridging::IgmpSnooping::Sync::Testing {
namespace {

using Mox::Args;

// The merge of VLAN 10 with Po1 down and kept advertised in group A.
class SyncTypeRecordsTest : public SyncFixture {
 protected:
  void SetUp() override {
    start();
    mlag->down.insert("Po1");
    localJoin(kGroupA, "Po1");
    localLeave(kGroupA, "Po1");
    ASSERT_TRUE(sm->mlagIntfDownSm(intf("Po1")));
  }
  static const Mox::Type& type(const char* name) {
    return Mox::Testing::registeredType(name);
  }

  const std::string groupA = Mox::toText(kGroupA);
  Mox::Seconds t0 = manual.now();
  Mox::Ptr<SyncInitStatus> initStatus = syncInitStatusFactory("syncInitStatus");
};

using Row = Mox::Testing::TypeRecordRow;

TEST_F(SyncTypeRecordsTest, EachIsReachedByNameWithItsNamedMembers) {
  const std::vector<Row> rows = {
      {"Bridging::IgmpSnooping::Sync::SyncVlanSm",
       [this] { return Mox::Ptr<Mox::PtrInterface>(sm); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "vlanId"), "10");
         EXPECT_EQ(t.get(o, "reviewQuantum"), "1");
         EXPECT_EQ(t.get(o, "parentSm"), "IgmpShim::GlueVlanSm");
         EXPECT_EQ(t.attribute("mlagIntfDownStatus")->keys(o), std::vector<std::string>{"Po1"});
         EXPECT_TRUE(t.attribute("mlagIntfDownSm")->objectAt(o, "Po1"));
         EXPECT_FALSE(t.attribute("mlagIntfDownSm")->objectAt(o, "Po2"));
         // The queries answer by name.
         EXPECT_EQ(t.invoke(o, "isMlagIntfAndDown", Args{{"intf", "Po1"}}).text, "true");
         EXPECT_EQ(t.invoke(o, "isMlagIntfAndDown", Args{{"intf", "Po2"}}).text, "false");
         EXPECT_EQ(t.invoke(o, "anyMlagIntfDownForEthGroup", Args{{"group", groupA}}).text,
                   "true");
         EXPECT_EQ(t.invoke(o, "anyMlagIntfDownForRouterIntf", {}).text, "false");
         // A peer group address counted by name reaches the core's peer list.
         t.invoke(o, "addPeerIgmpGroupIp", Args{{"addr", "239.1.1.1"}});
         EXPECT_EQ(t.get(o, "igmpGroup", "239.1.1.1"), "1");
         EXPECT_EQ(peerGroups(), (Names{"239.1.1.1"}));
         t.invoke(o, "removePeerIgmpGroupIp", Args{{"addr", "239.1.1.1"}});
         EXPECT_TRUE(peerGroups().empty());
         t.set(o, "mlagIntfDownTimeout", "30");
         EXPECT_EQ(sm->mlagIntfDownTimeout(), 30.0);
         // Both forms of a local handler leave the kept member in place.
         t.invoke(o, "handleLocalEthGroup", Args{{"group", groupA}});
         t.invoke(o, "handleLocalEthGroup", {});
         EXPECT_EQ(inAdvertised(kGroupA), (Names{"Po1"}));
       }},
      {"Bridging::IgmpSnooping::Sync::MlagIntfDownSm",
       [this] { return Mox::Ptr<Mox::PtrInterface>(sm->mlagIntfDownSm(intf("Po1"))); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "intfId"), "Po1");
         EXPECT_EQ(t.get(o, "parentSm"), "Bridging::IgmpSnooping::Sync::SyncVlanSm");
         EXPECT_EQ(t.get(o, "keepAliveTimer"), Mox::toText(t0 + 260.0));
         EXPECT_EQ(t.get(o, "initialized"), "true");
         // Expiry by name: the interface leaves the advertised group.
         t.invoke(o, "keepAliveTimerExpired", {});
         EXPECT_EQ(inAdvertised(kGroupA), (Names{"-"}));
         EXPECT_FALSE(sm->mlagIntfDownSm(intf("Po1")));
       }},
      {"Bridging::IgmpSnooping::Sync::SyncInitSm",
       [this] {
         return type("Bridging::IgmpSnooping::Sync::SyncInitSm")
             .instance(Args{{"vlanId", "10"},
                            {"localVlanStatus", local},
                            {"advVlanStatus", adv},
                            {"vlanStatus", published},
                            {"mlagInfo", mlag},
                            {"clock", manual.clock()},
                            {"syncInitStatus", initStatus}});
       },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "vlanId"), "10");
         EXPECT_EQ(t.get(o, "initialized"), "true");
         EXPECT_EQ(t.get(o, "reviewQuantum"), "1");
         // An empty published status: the first pass ends at once, and the
         // change-set pass after it sets the VLAN's build flag.
         t.invoke(o, "doReviewVlanStatus", {});
         EXPECT_EQ(t.get(o, "reviewedOnce"), "true");
         t.invoke(o, "doReviewChangeSet", {});
         EXPECT_TRUE(initStatus->build(Bridging::VlanId(10)));
         t.invoke(o, "handleRouterIntf", {});
       }},
  };
  Mox::Testing::reachEachByName(rows);
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Sync::Testing
