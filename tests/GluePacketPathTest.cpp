// The packet path end to end: frames injected on port sockets, through the
// multiplexers, the glue's checks, the real core and the soft flooder, and
// out of the port sockets with each port's tagging.
#include <gtest/gtest.h>

#include "GlueFixture.h"

namespace IgmpShim::Testing {
namespace {

using Zenap::ip;
using Zenap::PktBuilder;

// VLAN 10 on three ports: Ethernet1 and Ethernet3 untagged members with
// native VLAN 10, Ethernet2 a tagged member (no native VLAN).
class GluePacketPathTest : public GlueFixture {
 protected:
  void SetUp() override {
    addPort("Ethernet1", 10);
    addPort("Ethernet2", 0);
    addPort("Ethernet3", 10);
    vlanPort(10, "Ethernet1", false);
    vlanPort(10, "Ethernet2", true);
    vlanPort(10, "Ethernet3", false);
    glue = makeGlue(10);
    takeSent();
  }
  // A frame as it arrives untagged (Ethernet1/3) or tagged with VLAN 10.
  static PktBuilder untagged(PktBuilder b) { return b; }
  static PktBuilder tagged(PktBuilder b) { return b.vlan(10); }

  Mox::Ptr<GlueVlanSm> glue;
};

TEST_F(GluePacketPathTest, GeneralQueryIsFloodedToTheVlanWithEachPortsTagging) {
  const PktBuilder query = PktBuilder().src(ip("10.0.0.254")).igmpV2Query();
  inject("Ethernet1", query);
  const std::string bytes = query.bytes();
  EXPECT_EQ(takeSent(), (std::vector<TxFrame>{{"Ethernet2", true, 10, bytes},
                                              {"Ethernet3", false, 0, bytes}}));
  EXPECT_EQ(counter("Ethernet2", "outPktIgmpQuery"), 1u);
  EXPECT_EQ(counter("Ethernet3", "outPktIgmpQuery"), 1u);
  EXPECT_EQ(counter("Ethernet1", "outPktIgmpQuery"), 0u);
}

}  // namespace
}  // namespace IgmpShim::Testing
