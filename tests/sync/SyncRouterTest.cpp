// The merged and the advertised router interfaces.
#include "sync/SyncFixture.h"

namespace Bridging::IgmpSnooping::Sync::Testing {
namespace {

class SyncRouterTest : public SyncFixture {
 protected:
  void localRouter(const char* i, bool on) {
    if (on) {
      local->routerIntfIs(intf(i), true);
    } else {
      local->routerIntfDel(intf(i));
    }
  }
  void peerRouter(const char* i, bool on) {
    if (on) {
      peer->routerIntfIs(intf(i), true);
    } else {
      peer->routerIntfDel(intf(i));
    }
  }
};

TEST_F(SyncRouterTest, EitherSideKeepsARouterInterface) {
  start();
  struct Step {
    bool local;  // false: the peer
    const char* intf;
    bool on;
    Names merged;
    Names advertised;
  } steps[] = {
      {true, "Ethernet1", true, {"Ethernet1"}, {"Ethernet1"}},
      {false, "Ethernet1", true, {"Ethernet1"}, {"Ethernet1"}},
      {true, "Ethernet1", false, {"Ethernet1"}, {}},
      {false, "Ethernet1", false, {}, {}},
      // "Switch" and "Cpu" from the local side are advertised only; from the
      // peer they are merged, and stay while the local side lists them.
      {true, "Switch", true, {}, {"Switch"}},
      {true, "Cpu", true, {}, {"Cpu", "Switch"}},
      {false, "Switch", true, {"Switch"}, {"Cpu", "Switch"}},
      {false, "Switch", false, {"Switch"}, {"Cpu", "Switch"}},
      {true, "Switch", false, {"Switch"}, {"Cpu"}},
      {false, "Switch", true, {"Switch"}, {"Cpu"}},
      {false, "Switch", false, {}, {"Cpu"}},
      // The peer link: never from the local side.
      {true, "Peer1", true, {}, {"Cpu"}},
      {false, "Peer1", true, {"Peer1"}, {"Cpu"}},
      {false, "Peer1", false, {}, {"Cpu"}},
  };
  for (const Step& s : steps) {
    if (s.local) {
      localRouter(s.intf, s.on);
    } else {
      peerRouter(s.intf, s.on);
    }
    EXPECT_EQ(routers(published), s.merged) << (s.local ? "local " : "peer ") << s.intf << s.on;
    EXPECT_EQ(advRouters(), s.advertised) << (s.local ? "local " : "peer ") << s.intf << s.on;
  }
}

TEST_F(SyncRouterTest, ADownMlagRouterInterfaceStaysAdvertisedWithThePeerLink) {
  start();
  localRouter("Po1", true);
  mlag->down = {"Po1"};
  localRouter("Po1", false);
  EXPECT_EQ(advRouters(), (Names{"Po1"}));
  EXPECT_EQ(routers(published), (Names{"Peer1"}));
  ASSERT_TRUE(sm->mlagIntfDownStatus(intf("Po1")));
  EXPECT_TRUE(sm->mlagIntfDownStatus(intf("Po1"))->routerIntf());
  // A peer notice for the peer link leaves it while the role is kept.
  peerRouter("Peer1", true);
  peerRouter("Peer1", false);
  EXPECT_EQ(routers(published), (Names{"Peer1"}));
  // Listed locally again: the record goes and the peer link is checked.
  localRouter("Po1", true);
  EXPECT_EQ(routers(published), (Names{"Po1"}));
  EXPECT_EQ(sm->mlagIntfDownStatusSize(), 0u);
  EXPECT_EQ(sm->mlagIntfDownSmSize(), 0u);
}

TEST_F(SyncRouterTest, InitialisationMergesBothSidesAndChecksThePeerLink) {
  local->routerIntfIs(intf("Ethernet1"), true);
  local->routerIntfIs(intf("Switch"), true);
  peer->routerIntfIs(intf("Ethernet2"), true);
  published->routerIntfIs(intf("Peer1"), true);  // left from before
  start();
  EXPECT_EQ(routers(published), (Names{"Ethernet1", "Ethernet2"}));
  EXPECT_EQ(advRouters(), (Names{"Ethernet1", "Switch"}));
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Sync::Testing
