// A test fixture over GlueWorld (GlueStandIn.h) that captures every trace
// line.
//
//   class MyTest : public GlueFixture {};
//   TEST_F(MyTest, Foo) {
//     addPort("Ethernet1", 10);              // socket and multiplexer, native VLAN 10
//     vlanPort(10, "Ethernet1", false);      // untagged member of VLAN 10
//     makeGlue(10);                          // glue made and brought up
//     inject("Ethernet1", Zenap::PktBuilder().igmpV2Report(g));
//     EXPECT_EQ(takeSent(), ...);            // (port, tagged, VID, bytes)
//   }
#pragma once

#include <gtest/gtest.h>

#include "CaptureSinks.h"
#include "glue/GlueStandIn.h"

namespace IgmpShim::Testing {

class GlueFixture : public ::testing::Test, public GlueWorld {
 protected:
  Mox::Testing::CaptureTraceSink trace{"*"};
};

}  // namespace IgmpShim::Testing
