// The initial peer synchronisation of a VLAN: the published status copied
// into the local and the advertised status in time slices, the change-set
// passes, and the build flag as its last act.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "CaptureSinks.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSmInit.h"
#include "IgmpSnooping/MlagInfo.h"
#include "ManualLoop.h"

namespace Bridging::IgmpSnooping::Sync::Testing {
namespace {

Zenap::IntfId intf(const std::string& name) { return Zenap::IntfId(name); }
Zenap::EthAddr group(int n) { return Zenap::EthAddr(0x01, 0x00, 0x5e, 0x01, 0x01, uint8_t(n)); }
const Bridging::VlanId kVlan(10);

class PeerLinkMlagInfo : public ::IgmpSnooping::MlagInfo {
 public:
  Zenap::IntfId peerLinkIntf() const override { return intf("Peer1"); }
};

// Records every build notice; optionally drops a state machine inside it,
// as the VLAN glue does.
class BuildWatcher : public SyncInitStatus::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
  void onBuild(Bridging::VlanId vlan) override {
    notices.push_back(vlan.value());
    dropOnBuild = nullptr;
  }
  std::vector<int> notices;
  Mox::Ptr<SyncInitSm> dropOnBuild;
};

class SyncInitTest : public ::testing::Test {
 protected:
  void start() {
    sm = syncInitSmFactory(kVlan, local, adv, published, mlag, manual.clock(), initStatus);
  }
  std::vector<std::string> members(const Mox::Ptr<VlanStatus>& s, int g) const {
    std::vector<std::string> out;
    Mox::Ptr<Bridging::EthGroup> e = s->ethGroup(group(g));
    for (auto it = e ? e->intfIterator() : Bridging::EthGroup::IntfIteratorConst(); !it.done();
         ++it) {
      if (it.value()) out.push_back(it.key().stringValue());
    }
    return out;
  }
  std::vector<std::string> advMembers(int g) const {
    std::vector<std::string> out;
    Mox::Ptr<EthernetGroup> e = adv->ethGroup(group(g));
    if (!e) return out;
    for (auto it = e->groupIntfIterator(); !it.done(); ++it) out.push_back(it.key().stringValue());
    return out;
  }
  void publish(int g, const std::string& i, bool v = true) {
    published->ethGroupIs(group(g))->intfIs(intf(i), v);
  }
  bool built() const { return initStatus->build(kVlan); }

  Mox::Testing::ManualLoop manual;
  Mox::Testing::CaptureTraceSink trace{"IgmpSnoopingSync"};
  Mox::Ptr<VlanStatus> local = Mox::make<VlanStatus>(kVlan);
  Mox::Ptr<VlanStatus> published = Mox::make<VlanStatus>(kVlan);
  Mox::Ptr<SyncVlanStatus> adv = Mox::make<SyncVlanStatus>(kVlan);
  Mox::Ptr<::IgmpSnooping::MlagInfo const> mlag = Mox::make<PeerLinkMlagInfo>();
  Mox::Ptr<SyncInitStatus> initStatus = syncInitStatusFactory("syncInitStatus");
  Mox::Ptr<BuildWatcher> watcher = Mox::make<BuildWatcher>(initStatus);
  Mox::Ptr<SyncInitSm> sm;
};

TEST_F(SyncInitTest, StatusAndChangeSetBasics) {
  initStatus->buildIs(kVlan, true);
  initStatus->buildIs(kVlan, true);
  EXPECT_EQ(watcher->notices, (std::vector<int>{10}));
  EXPECT_FALSE(initStatus->buildDel(Bridging::VlanId(20)));
  EXPECT_TRUE(initStatus->buildDel(kVlan));
  EXPECT_EQ(watcher->notices, (std::vector<int>{10, 10}));

  Mox::Ptr<EthGroupChangeSet> set = EthGroupChangeSetIs();
  EXPECT_EQ(set->ethGroupSize(), 0u);
  EXPECT_TRUE(set->ethGroupIterator().done());
  Mox::Ptr<Bridging::EthGroup> g = set->ethGroupIs(group(1));
  g->intfIs(intf("Po1"), true);
  EXPECT_EQ(set->ethGroupIs(group(1)), g);
  EXPECT_EQ(set->ethGroupSize(), 1u);
  EXPECT_EQ(set->ethGroupDel(group(1)), g);
  EXPECT_FALSE(set->ethGroupDel(group(1)));
}

TEST_F(SyncInitTest, EmptyPublishedStatusFinishesOnTheFirstChangeSetPass) {
  published->useVlanFloodsetIs(true);
  start();
  EXPECT_TRUE(sm->initialized());
  manual.advanceBy(0.1);  // the first pass: nothing to walk
  EXPECT_TRUE(sm->reviewedOnce());
  EXPECT_FALSE(trace.contains("Starting the review"));
  EXPECT_FALSE(built());
  // The review timer's next wake-up brings the change-set pass.
  manual.advanceBy(5.0);
  EXPECT_TRUE(trace.contains("Change set is empty, Finished review"));
  EXPECT_TRUE(built());
  EXPECT_TRUE(local->useVlanFloodset());
}

TEST_F(SyncInitTest, PublishedStatusIsCopiedInTimeSlicesAndEndsWithTheBuildFlag) {
  for (int g = 1; g <= 4; ++g) {
    for (const char* i : {"Po1", "Po2", "Peer1"}) publish(g, i);
  }
  publish(4, "Po3", false);  // listed false: absent
  adv->ethGroupIs(group(3))->groupIntfIs(intf("Peer1"));  // an advertised peer link stays
  adv->ethGroupIs(group(4))->groupIntfIs(intf("Po3"));
  start();
  // Every read of the clock takes 0.3 s: a slice handles a few pairs only.
  manual.perReadStepIs(0.3);
  manual.advanceBy(20.0);
  manual.perReadStepIs(0.0);
  EXPECT_TRUE(trace.contains("bookmark for review EthGroup: "));
  EXPECT_TRUE(trace.contains(": Finished VlanStatusreview"));
  for (int g = 1; g <= 4; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(members(local, g), (std::vector<std::string>{"Peer1", "Po1", "Po2"}));
  }
  EXPECT_EQ(advMembers(1), (std::vector<std::string>{"Po1", "Po2"}));
  EXPECT_EQ(advMembers(3), (std::vector<std::string>{"Peer1", "Po1", "Po2"}));
  EXPECT_EQ(advMembers(4), (std::vector<std::string>{"Po1", "Po2"}));
  EXPECT_TRUE(trace.contains("AdvVlanStatus: Not adding peer link intf Peer1"));
  EXPECT_TRUE(built());
  EXPECT_EQ(sm->bookmarkGrp(), Zenap::EthAddr());
}

TEST_F(SyncInitTest, ChangesReachLocalAndAdvertisedStatusThroughChangeSetPasses) {
  publish(1, "Po1");
  start();
  manual.advanceBy(0.1);  // the first pass copies group 1
  ASSERT_TRUE(sm->reviewedOnce());
  // A change the glue made meanwhile: the member left, another came; an
  // addition undone before the review adds nothing.
  published->ethGroup(group(1))->intfDel(intf("Po1"));
  sm->handleEthGroupIntfChange(group(1), intf("Po1"));
  publish(2, "Peer1");
  sm->handleEthGroupIntfChange(group(2), intf("Peer1"));
  publish(3, "Po2");
  sm->handleEthGroupIntfChange(group(3), intf("Po2"));
  published->ethGroupDel(group(3));
  sm->handleEthGroupIntfChange(group(3), intf("Po2"));
  EXPECT_EQ(sm->numPendingChanges(), 3u);  // counted while the first request waits
  manual.advanceBy(0.1);
  EXPECT_TRUE(members(local, 1).empty());
  EXPECT_FALSE(local->ethGroup(group(1)));
  EXPECT_FALSE(adv->ethGroup(group(1)));
  EXPECT_EQ(members(local, 2), (std::vector<std::string>{"Peer1"}));
  EXPECT_FALSE(adv->ethGroup(group(2)));
  EXPECT_FALSE(local->ethGroup(group(3)));
  // Changes counted while a pass was pending ask for another pass first.
  EXPECT_TRUE(trace.contains(": Update  syncInitSm  review"));
  EXPECT_FALSE(built());
  manual.advanceBy(10.0);
  EXPECT_TRUE(built());
  EXPECT_EQ(watcher->notices, (std::vector<int>{10}));
}

TEST_F(SyncInitTest, RouterInterfacesAreCopiedAtOnce) {
  published->routerIntfIs(intf("Po1"), true);
  published->routerIntfIs(intf("Peer1"), true);
  start();
  EXPECT_TRUE(local->routerIntf(intf("Po1")));
  EXPECT_TRUE(local->routerIntf(intf("Peer1")));
  EXPECT_TRUE(adv->routerIntf(intf("Po1")));
  EXPECT_FALSE(adv->routerIntfContains(intf("Peer1")));
  published->routerIntfIs(intf("Po2"), true);
  EXPECT_TRUE(adv->routerIntf(intf("Po2")));
  adv->routerIntfIs(intf("Peer1"), true);
  published->routerIntfDel(intf("Peer1"));
  published->routerIntfDel(intf("Po1"));
  EXPECT_FALSE(local->routerIntfContains(intf("Peer1")));
  EXPECT_FALSE(adv->routerIntfContains(intf("Peer1")));
  EXPECT_FALSE(local->routerIntfContains(intf("Po1")));
  EXPECT_FALSE(adv->routerIntfContains(intf("Po1")));
}

TEST_F(SyncInitTest, MissingStatusesChangeNothingUntilTheyAreThere) {
  sm = syncInitSmFactory(kVlan, local, nullptr, published, nullptr, manual.clock(), initStatus);
  publish(1, "Po1");
  manual.advanceBy(10.0);
  EXPECT_TRUE(trace.contains("doReviewVlanStatus SyncInitSm is not initialized "));
  EXPECT_FALSE(sm->reviewedOnce());
  EXPECT_FALSE(local->ethGroup(group(1)));
  sm->advVlanStatusIs(adv);
  manual.advanceBy(10.0);
  EXPECT_EQ(members(local, 1), (std::vector<std::string>{"Po1"}));
  EXPECT_EQ(advMembers(1), (std::vector<std::string>{"Po1"}));
  EXPECT_TRUE(built());
}

// The switch glue's reaction to the flag deletes the state machine inside
// the setter; the pass that set it must not touch it afterwards (the
// address sanitizer build proves it).
TEST_F(SyncInitTest, StateMachineDeletedInsideTheBuildFlagIsNotUsedAfterwards) {
  publish(1, "Po1");
  start();
  watcher->dropOnBuild = sm;
  sm = nullptr;  // the watcher holds the only reference now
  manual.advanceBy(10.0);
  EXPECT_EQ(watcher->notices, (std::vector<int>{10}));
  EXPECT_FALSE(watcher->dropOnBuild);
  EXPECT_EQ(members(local, 1), (std::vector<std::string>{"Po1"}));
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Sync::Testing
