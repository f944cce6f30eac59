// Down MLAG interfaces: what they keep advertised, and their keepalive.
#include "sync/SyncFixture.h"

namespace Bridging::IgmpSnooping::Sync::Testing {
namespace {

class SyncMlagDownTest : public SyncFixture {
 protected:
  // Po1 loses its membership of `a` while it is down.
  void keep(const Zenap::EthAddr& a) {
    mlag->down.insert("Po1");
    localJoin(a, "Po1");
    localLeave(a, "Po1");
  }
  Mox::Seconds t0 = manual.now();
};

TEST_F(SyncMlagDownTest, KeptGroupsStayAdvertisedUntil260sAfterTheLastAddition) {
  start();
  keep(kGroupA);
  EXPECT_EQ(inAdvertised(kGroupA), (Names{"Po1"}));
  EXPECT_EQ(inPublished(kGroupA), (Names{"Peer1"}));
  EXPECT_EQ(sm->mlagIntfDownSm(intf("Po1"))->keepAliveTime(), t0 + 260.0);

  manual.advanceTo(t0 + 100.0);
  keep(kGroupB);  // the one keepalive restarts
  EXPECT_EQ(sm->mlagIntfDownSmSize(), 1u);
  manual.advanceTo(t0 + 359.9);
  EXPECT_EQ(inAdvertised(kGroupA), (Names{"Po1"}));
  EXPECT_EQ(inAdvertised(kGroupB), (Names{"Po1"}));

  // The interface is still down: withdrawn all the same, with the peer link.
  manual.advanceTo(t0 + 360.0);
  EXPECT_EQ(inAdvertised(kGroupA), (Names{"-"}));
  EXPECT_EQ(inAdvertised(kGroupB), (Names{"-"}));
  EXPECT_EQ(inPublished(kGroupA), (Names{"-"}));
  EXPECT_EQ(inPublished(kGroupB), (Names{"-"}));
  EXPECT_EQ(sm->mlagIntfDownStatusSize(), 0u);
  EXPECT_EQ(sm->mlagIntfDownSmSize(), 0u);
  EXPECT_FALSE(sm->anyMlagIntfDownForEthGroup(kGroupA));
}

TEST_F(SyncMlagDownTest, AMembershipThatReturnsEndsItsRecordAndKeepalive) {
  start();
  keep(kGroupA);
  localJoin(kGroupA, "Po1");
  EXPECT_EQ(sm->mlagIntfDownSmSize(), 0u);
  EXPECT_TRUE(trace.contains("delMlagIntfDownStatus"));
  manual.advanceBy(300.0);
  EXPECT_FALSE(trace.contains("keepAliveTimerExpired"));
  EXPECT_EQ(inAdvertised(kGroupA), (Names{"Po1"}));
  EXPECT_EQ(inPublished(kGroupA), (Names{"Po1"}));
}

// A kept member withdrawn later while its interface is up stays in the
// record; at the expiry it is validated (its IPv4 groups pruned to the
// glue's), the other kept member is withdrawn.
TEST_F(SyncMlagDownTest, AtExpiryAWithdrawnMemberIsValidatedAndTheRestWithdrawn) {
  start();
  localJoin(kGroupA, "Po2");
  keep(kGroupA);
  keep(kGroupB);
  mlag->down.clear();
  local->ethGroup(kGroupA)->intfIs(intf("Po1"), false);
  EXPECT_EQ(inAdvertised(kGroupA), (Names{"Po2"}));
  ASSERT_EQ(sm->mlagIntfDownSmSize(), 1u);
  parent.calls.clear();
  manual.advanceTo(t0 + 260.0);
  EXPECT_TRUE(trace.contains("Validate groups under addr: 01:00:5e:01:01:01, intf: Po1"));
  EXPECT_TRUE(trace.contains("Delete mlagIntDownStatus addr: 01:00:5e:01:01:02, intf: Po1"));
  EXPECT_EQ(parent.calls, (decltype(parent.calls){{kGroupA, "Po1", true}}));
  EXPECT_EQ(inAdvertised(kGroupA), (Names{"Po2"}));
  EXPECT_EQ(inAdvertised(kGroupB), (Names{"-"}));
  EXPECT_EQ(inPublished(kGroupA), (Names{"Po2"}));
  EXPECT_EQ(sm->mlagIntfDownSmSize(), 0u);
}

TEST_F(SyncMlagDownTest, AKeptRouterRoleEndsWithTheKeepalive) {
  start();
  local->routerIntfIs(intf("Po1"), true);
  local->routerIntfIs(intf("Po2"), true);
  mlag->down = {"Po1", "Po2"};
  local->routerIntfDel(intf("Po1"));
  local->routerIntfDel(intf("Po2"));
  local->routerIntfIs(intf("Po2"), true);  // back: its record goes
  manual.advanceTo(t0 + 260.0);
  EXPECT_EQ(advRouters(), (Names{"Po2"}));
  EXPECT_EQ(routers(published), (Names{"Po2"}));
}

// The expiry deletes its own state machine as its last step: the machine
// and its timer stay alive until it returns, also when nothing but the
// collection holds them.
TEST_F(SyncMlagDownTest, TheExpiryOutlivesTheDeletionOfItsOwnStateMachine) {
  start();
  keep(kGroupA);
  MlagIntfDownSm* raw = sm->mlagIntfDownSm(intf("Po1")).ptr();
  ASSERT_EQ(raw->references(), 1u);
  raw->keepAliveTimerExpired();
  EXPECT_EQ(sm->mlagIntfDownSmSize(), 0u);
  EXPECT_EQ(inAdvertised(kGroupA), (Names{"-"}));

  keep(kGroupB);
  manual.advanceTo(t0 + 260.0);
  EXPECT_EQ(sm->mlagIntfDownSmSize(), 0u);
  EXPECT_EQ(inAdvertised(kGroupB), (Names{"-"}));
}

TEST_F(SyncMlagDownTest, TearingTheMergeDownStopsTheKeepalives) {
  start();
  keep(kGroupA);
  Mox::Ptr<MlagIntfDownSm> keepalive = sm->mlagIntfDownSm(intf("Po1"));
  sm = nullptr;
  EXPECT_EQ(keepalive->parentSm(), nullptr);
  manual.advanceBy(300.0);
  EXPECT_EQ(inAdvertised(kGroupA), (Names{"Po1"}));
  EXPECT_EQ(inPublished(kGroupA), (Names{"Peer1"}));
}

TEST_F(SyncMlagDownTest, TheKeepaliveOfAnInterfaceIsOneStateMachine) {
  start();
  keep(kGroupA);
  Mox::Ptr<IntfToEthAddrCol> col = sm->mlagIntfDownStatus(intf("Po1"));
  Mox::Ptr<MlagIntfDownSm> cur = sm->mlagIntfDownSm(intf("Po1"));
  EXPECT_EQ(sm->mlagIntfDownSmIs(intf("Po1"), sm.ptr(), col, wheel), cur);
  EXPECT_THROW(sm->mlagIntfDownSmIs(intf("Po1"), sm.ptr(), col, nullptr), Mox::NameInUseException);
  EXPECT_THROW(sm->mlagIntfDownSmIs(intf("Po1"), nullptr, col, wheel), Mox::NameInUseException);
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Sync::Testing
