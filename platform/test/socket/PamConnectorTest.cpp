// The connector: delivery on a later turn, never inside the send; copies;
// the bounded way with its drop count.
#include <gtest/gtest.h>

#include "ManualLoop.h"
#include "PamReader.h"
#include "Zenap/PamConnector.h"

namespace {

using SocketTest::PamReader;
using Zenap::globalPktManager;

class PamConnectorTest : public Mox::Testing::ManualLoopTest {
 protected:
  Mox::Ptr<Zenap::PamConnector> conn = Mox::make<Zenap::PamConnector>(nullptr, manual.clock());
  Mox::Ptr<Zenap::Pam> pam0 = conn->pam("pam0");
  Mox::Ptr<Zenap::Pam> pam1 = conn->pam("pam1");
};

TEST_F(PamConnectorTest, EndsByName) {
  EXPECT_TRUE(conn->initialized());
  ASSERT_TRUE(pam0 && pam1);
  EXPECT_EQ(pam0->name(), "pam0");
  EXPECT_EQ(pam1->name(), "pam1");
  EXPECT_FALSE(conn->pam("pam2"));
}

TEST_F(PamConnectorTest, DeliveryIsNeverNestedInTheSend) {
  // pam1's reader answers every frame at once; the answer must not reach
  // pam0's reader while pam1's handler runs, nor the first frame pam1's
  // reader while pam0 sends.
  auto r0 = Mox::make<PamReader>(pam0, 10);
  auto r1 = Mox::make<PamReader>(pam1, 10);
  r1->afterFrame = [&](const Mox::Ptr<Zenap::Pkt>& pkt) {
    pam1->transmitPkt(globalPktManager()->newPkt("re:" + pkt->stringValue()));
    EXPECT_EQ(pam0->rxQueueLen(), 0u);
    EXPECT_TRUE(r0->frames.empty());
  };
  r0->afterFrame = [&](const Mox::Ptr<Zenap::Pkt>&) { EXPECT_FALSE(r1->inHandler()); };

  EXPECT_TRUE(pam0->transmitPkt(globalPktManager()->newPkt("hello")));
  EXPECT_EQ(pam1->rxQueueLen(), 0u);
  EXPECT_FALSE(pam1->rxPkt());
  EXPECT_EQ(conn->inFlight("pam1"), 1u);

  manual.loop().runOnce();
  EXPECT_EQ(r1->frames, std::vector<std::string>{"hello"});
  EXPECT_TRUE(r0->frames.empty());  // the answer waits for a later turn
  manual.drain();
  EXPECT_EQ(r0->frames, std::vector<std::string>{"re:hello"});
}

TEST_F(PamConnectorTest, TheReceiverGetsTheWholeFrameAsSent) {
  auto r1 = Mox::make<PamReader>(pam1);
  auto pkt = globalPktManager()->newPkt("0123456789abcdef");
  pkt->beginOffsetIs(14);
  pam0->transmitPkt(pkt);
  pkt->mutableFrameData()[0] = 'X';  // the sender reuses its packet
  pkt->stringValueIs("other");
  manual.drain();
  EXPECT_EQ(r1->frames, std::vector<std::string>{"0123456789abcdef"});
}

TEST_F(PamConnectorTest, AFullWayDropsAndCounts) {
  conn->queueLimitIs(2);
  for (const char* f : {"a", "b"}) EXPECT_TRUE(pam0->transmitPkt(globalPktManager()->newPkt(f)));
  EXPECT_FALSE(pam0->transmitPkt(globalPktManager()->newPkt("c")));
  EXPECT_TRUE(pam1->transmitPkt(globalPktManager()->newPkt("back")));  // the other way has room
  EXPECT_EQ(conn->dropCount(), 1u);

  // A receiver with no room drops what arrives, counted the same way.
  pam1->rxQueueLimitIs(1);
  manual.drain();
  EXPECT_EQ(conn->dropCount(), 2u);
  EXPECT_EQ(pam1->rxQueueLen(), 1u);
  EXPECT_EQ(pam1->rxPkt()->stringValue(), "a");
  EXPECT_EQ(pam0->rxPkt()->stringValue(), "back");
  EXPECT_FALSE(pam0->transmitPkt(nullptr));
}

TEST_F(PamConnectorTest, SwitchedOffFramesWaitOnTheWay) {
  conn->hasNotificationActiveIs(false);
  pam0->transmitPkt(globalPktManager()->newPkt("a"));
  manual.drain();
  EXPECT_EQ(pam1->rxQueueLen(), 0u);
  conn->hasNotificationActiveIs(true);
  manual.drain();
  EXPECT_EQ(pam1->rxQueueLen(), 1u);
}

TEST_F(PamConnectorTest, AnEndOutlivingTheConnectorSendsNothing) {
  pam0->transmitPkt(globalPktManager()->newPkt("a"));
  conn = nullptr;
  manual.drain();
  EXPECT_FALSE(pam0->transmitPkt(globalPktManager()->newPkt("b")));
  EXPECT_EQ(pam1->rxQueueLen(), 0u);
}

}  // namespace
