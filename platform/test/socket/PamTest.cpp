// Packet sockets: the receive queue and when readers hear of it.
#include <gtest/gtest.h>

#include "ManualLoop.h"
#include "Zenap/Pam.h"

namespace {

using Mox::Testing::ManualLoopTest;

TEST_F(ManualLoopTest, PamAnnouncesOnALaterTurn) {
  auto pam = Mox::make<Zenap::MemPam>();
  EXPECT_TRUE(pam->inject("frame"));
  EXPECT_EQ(pam->readableCount(), 0u);
  manual.drain();
  EXPECT_EQ(pam->readableCount(), 1u);
}

}  // namespace
