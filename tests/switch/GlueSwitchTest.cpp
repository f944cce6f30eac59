// The switch glue's start, its two time-sliced walks over the VLAN glues,
// the sweep of leftover entries, the enable review and its teardown.
#include <gtest/gtest.h>

#include "IgmpSnooping/core/CoreSmTrace.h"
#include "switch/SwitchFixture.h"
#include "Zenap/Pkt.h"

namespace IgmpShim::Testing {
namespace {

class GlueSwitchTest : public SwitchFixture {
 protected:
  // Number of VLAN glues that have a core.
  int cores() const {
    int n = 0;
    for (auto it = glue->vlanSmIterator(); !it.done(); ++it) n += bool(it.value()->coreSm());
    return n;
  }
  // Entries a previous run left for a VLAN.
  void leftovers(int v) {
    status->vlanStatusIs(vid(v));
    protocolStatus->contextStatusIs(protocolConfig->contextConfigIs(vid(v)));
  }
  bool hasLeftovers(int v) const {
    return status->vlanStatus(vid(v)) || protocolStatus->contextStatus(vid(v)) ||
           protocolConfig->contextConfig(vid(v));
  }
};

TEST_F(GlueSwitchTest, StartBuildsTheInterfaceChainAndBringsEveryVlanUp) {
  vlan(10);
  vlan(20);
  leftovers(20);
  leftovers(30);
  start();

  ASSERT_TRUE(vlanSm(10) && vlanSm(20));
  EXPECT_TRUE(vlanSm(10)->coreSm() && vlanSm(20)->coreSm());
  EXPECT_TRUE(glue->smStateRebuilt());
  EXPECT_EQ(glue->vlanSmInitBookmark(), vid(1));
  EXPECT_FALSE(hasLeftovers(30));
  EXPECT_TRUE(protocolStatus->contextStatus(vid(20)));

  // The chain and its settings.
  ASSERT_TRUE(glue->intfStatusManager() && glue->ethBridgeIntfFilter() &&
              glue->localIntfFilter() && glue->ethDevPamManager());
  const Mox::Ptr<Interface::EthDevPamManager>& pams = glue->ethDevPamManager();
  EXPECT_EQ(pams->socketFilter().size(), kSocketFilterInsnCount);
  EXPECT_EQ(pams->socketFilter()[1], (Zenap::SockFilterInsn{0x15, 26, 0, 0x4}));
  EXPECT_EQ(pams->socketFilter()[28], (Zenap::SockFilterInsn{0x06, 0, 0, 0x0}));
  EXPECT_EQ(pams->sockRcvBuf(), 0x800000u);
  EXPECT_EQ(pams->tuningCount(), 10000u);
  EXPECT_EQ(pams->tuningLevel(), 3u);
  EXPECT_TRUE(pams->tuningFlag());
  EXPECT_EQ(pams->pamCollection(), edpc);
  EXPECT_EQ(Zenap::globalPktManager()->pktManagerSetting(), 10004u);
  EXPECT_EQ(glue->intfStatusManager()->deviceIntfName("cpu"), cpuIntfId());
  EXPECT_TRUE(glue->intfStateControl());
  EXPECT_EQ(vlanInfo->glueSm(), glue);

  // Asking again with the same directories keeps the manager and its settings.
  EXPECT_EQ(glue->ethDevPamManagerIs(pdid, edpc, disd).ptr(), pams.ptr());
  EXPECT_EQ(pams->sockRcvBuf(), 0x800000u);

  // A second start changes nothing.
  glue->handleInitialized();
  EXPECT_EQ(glue->ethDevPamManager(), pams);
}

// The topology's VLANs arrive before its initial state is complete; the
// walk then runs in slices of 1.0 s that resume 0.1 s later.
TEST_F(GlueSwitchTest, ThreeHundredVlansComeUpInSlicesFromABookmark) {
  start(false, false);
  for (int v = 2; v < 302; ++v) topoLib->vlanIs(vid(v), true);
  ASSERT_EQ(glue->vlanSmSize(), 300u);
  EXPECT_EQ(cores(), 0);  // the VLAN glues wait for the walk
  leftovers(4000);
  leftovers(7);

  manual.perReadStepIs(0.01);
  topoLib->initDoneIs(true);

  // The first slice swept what no VLAN glue stands for, and stopped in pass 1.
  EXPECT_FALSE(hasLeftovers(4000));
  EXPECT_TRUE(protocolStatus->contextStatus(vid(7)));
  EXPECT_FALSE(glue->smStateRebuilt());
  const Bridging::VlanId bookmark = glue->vlanSmInitBookmark();
  ASSERT_GT(bookmark.value(), 2);
  EXPECT_EQ(cores(), bookmark.value() - 2);  // pass 1 took the decision up to the bookmark

  manual.perReadStepIs(0.0);
  const Mox::Seconds end = manual.now();
  manual.advanceTo(end + 0.05);
  EXPECT_EQ(glue->vlanSmInitBookmark(), bookmark);
  manual.advanceTo(end + 0.1);
  EXPECT_NE(glue->vlanSmInitBookmark(), bookmark);  // resumed, and done at once
  EXPECT_TRUE(glue->vlanSmInitialized());
  EXPECT_EQ(cores(), 300);
  EXPECT_EQ(glue->vlanSmInitBookmark(), vid(1));
}

TEST_F(GlueSwitchTest, PassTwoIsSlicedTooAndLaterVlansComeUpAtCreation) {
  for (int v = 2; v < 302; ++v) vlan(v);
  manual.perReadStepIs(0.01);
  start(false);
  // The VLAN glues were made by the first slice, so pass 1 had none; pass 2
  // started in the same slice.
  EXPECT_TRUE(glue->smStateRebuilt());
  EXPECT_FALSE(glue->vlanSmInitialized());
  const int firstSlice = cores();
  EXPECT_GT(firstSlice, 0);
  EXPECT_LT(firstSlice, 300);
  // A configuration entry that comes during the walk is not bound yet.
  config->vlanConfigIs(vid(300))->enabledIs(Snoop::vlanStateDisabled);
  manual.perReadStepIs(0.0);
  finishWalk();
  EXPECT_EQ(cores(), 299);  // the decision reads the configuration itself
  EXPECT_FALSE(vlanSm(300)->igmpVlanConfig());
  // After the walk its next change binds it.
  config->vlanConfigDel(vid(300));
  config->vlanConfigIs(vid(300))->enabledIs(Snoop::vlanStateDisabled);
  EXPECT_EQ(vlanSm(300)->igmpVlanConfig(), config->vlanConfig(vid(300)));
  EXPECT_FALSE(vlanSm(300)->coreSm());

  vlan(400);
  ASSERT_TRUE(vlanSm(400));
  EXPECT_TRUE(vlanSm(400)->coreSm());
}

TEST_F(GlueSwitchTest, ForceDisabledReasonSwitchesSnoopingOffAndOnInSlices) {
  for (int v = 2; v < 302; ++v) vlan(v);
  start();
  ASSERT_EQ(cores(), 300);

  manual.perReadStepIs(0.01);
  swForce->forceDisabledReasonIs("maintenance");
  EXPECT_TRUE(trace.contains("Igmp Snooping currently globally enabledoverride reason=maintenance"));
  EXPECT_GT(cores(), 0);
  EXPECT_LT(cores(), 300);
  EXPECT_NE(glue->stateUpdateBookmark(), vid(1));
  manual.perReadStepIs(0.0);
  manual.advanceBy(0.2);
  EXPECT_EQ(cores(), 0);
  EXPECT_EQ(glue->stateUpdateBookmark(), vid(1));
  EXPECT_FALSE(protocolStatus->contextStatus(vid(2)));

  // A new change restarts a pending review from the first VLAN glue.
  manual.perReadStepIs(0.01);
  swForce->forceDisabledReasonIs("");
  ASSERT_TRUE(vlanSm(2)->coreSm());
  ASSERT_FALSE(vlanSm(301)->coreSm());
  config->vlanDefaultEnabledIs(false);
  EXPECT_FALSE(vlanSm(2)->coreSm());
  manual.perReadStepIs(0.0);
  manual.advanceBy(0.2);
  EXPECT_EQ(cores(), 0);
  config->vlanDefaultEnabledIs(true);
  EXPECT_EQ(cores(), 300);
}

TEST_F(GlueSwitchTest, KeylessTopologyNotificationReviewsEveryVlan) {
  vlan(10);
  vlan(20);
  start();
  glue->hasNotificationActiveIs(false);
  vlan(30);
  bridging->vlanConfigDel(vid(10));
  glue->hasNotificationActiveIs(true);
  ASSERT_TRUE(vlanSm(10));
  ASSERT_FALSE(vlanSm(30));

  topoVlanLib->topoVlanNotify();
  EXPECT_FALSE(vlanSm(10));
  ASSERT_TRUE(vlanSm(30));
  EXPECT_TRUE(vlanSm(30)->coreSm());
  EXPECT_TRUE(vlanSm(20));
}

TEST_F(GlueSwitchTest, BadPrimaryIdIsRefusedAndTheWalkGoesOn) {
  start(false, false);
  topoLib->initDoneIs(true);
  glue->hasNotificationActiveIs(false);
  pVlanLib->secondaryVlanIs(vid(30), 5000);
  topoLib->vlanIs(vid(30), true);
  topoLib->vlanIs(vid(40), true);
  glue->hasNotificationActiveIs(true);

  topoVlanLib->topoVlanNotify();
  EXPECT_FALSE(vlanSm(30));
  EXPECT_TRUE(vlanSm(40));
  EXPECT_TRUE(trace.contains("refused"));
}

TEST_F(GlueSwitchTest, TornDownGlueLetsGoOfEverythingAndHearsNothing) {
  port("Ethernet1");
  vlan(10, {"Ethernet1"});
  start();
  ASSERT_TRUE(mux("Ethernet1") && mux("Ethernet1")->vlanSm(vid(10)));
  Mox::Ptr<GlueVlanSm> vlanGlue = vlanSm(10);
  Mox::Ptr<Snoop::IgmpContextStatus> kept = protocolStatus->contextStatus(vid(10));
  ASSERT_TRUE(kept);
  vlanGlue = nullptr;

  const GlueSm* released = glue.ptr();
  glue = nullptr;
  // The watcher's link is gone with the glue, and no multiplexer holds a
  // VLAN glue of it any more.
  EXPECT_FALSE(vlanInfo->linkedTo(released));
  for (auto it = dir->multiplexerIterator(); !it.done(); ++it) {
    EXPECT_EQ(it.value()->vlanSmSize(), 0u) << it.key();
  }
  // The stored state stays for the next start.
  EXPECT_EQ(protocolStatus->contextStatus(vid(10)), kept);

  // Changes the glue watched reach nothing.
  const size_t muxes = dir->multiplexerSize();
  port("Ethernet2");
  bridging->switchIntfConfigDel(intfId("Ethernet1"));
  vlan(20, {"Ethernet2"});
  swForce->forceDisabledReasonIs("gone");
  EXPECT_EQ(dir->multiplexerSize(), muxes);
  EXPECT_TRUE(protocolStatus->contextStatus(vid(10)));
  EXPECT_FALSE(protocolStatus->contextStatus(vid(20)));
}

}  // namespace
}  // namespace IgmpShim::Testing
