// The flood-control hook base: a host that installs it unchanged must leave
// the packet path as if there were no hook.

#include <gtest/gtest.h>

#include "IgmpSnooping/FloodControl.h"

namespace IgmpSnooping {
namespace {

static_assert(FloodControl::floodCtrlLinkLocal == 0 && FloodControl::floodCtrlOther == 1);

TEST(FloodControlTest, BaseClaimsNothingAddsNothingAndPermitsAll) {
  auto hook = Mox::make<FloodControl>(Zenap::IntfId("Ethernet1"));
  Mox::Ptr<Zenap::Pkt> pkt = Zenap::globalPktManager()->newPkt();
  Mox::Ptr<Zenap::Pkt> before = pkt;
  EXPECT_EQ(hook->intf(), Zenap::IntfId("Ethernet1"));
  EXPECT_FALSE(hook->floodReqPreProcess(pkt));
  EXPECT_EQ(pkt, before);
  EXPECT_TRUE(hook->additionalRouterIntf(Zenap::IntfId("Ethernet2")).empty());
  EXPECT_TRUE(hook->floodPermitted(pkt, FloodControl::floodCtrlLinkLocal, Zenap::IntfId("Ethernet2"),
                                   Zenap::IntfId("Ethernet3")));
}

}  // namespace
}  // namespace IgmpSnooping
