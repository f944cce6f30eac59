// Packet sockets: when readers hear of waiting frames, the bounded receive
// queue, and device sockets over the in-memory backend.
#include <gtest/gtest.h>

#include "ManualLoop.h"
#include "PamReader.h"
#include "Zenap/EthDevPam.h"
#include "Zenap/Pam.h"

namespace {

using Mox::Testing::ManualLoopTest;
using SocketTest::PamReader;
using Zenap::EthDevice;
using Zenap::EthDevPam;
using Zenap::IntfId;

using PamTest = ManualLoopTest;

// Queuing and announcing are separate steps: inject returns true with the frame queued, yet the
// count and the reader stay at zero until the loop runs. With a reader that takes one frame at a
// time, each announcement that leaves frames behind must lead to another, or "b" and "c" would be
// stranded.
TEST_F(PamTest, AnnouncesOnALaterTurnAndAgainWhileAReaderReads) {
  auto pam = Mox::make<Zenap::MemPam>();
  auto reader = Mox::make<PamReader>(pam, 1);
  for (const char* f : {"a", "b", "c"}) EXPECT_TRUE(pam->inject(f));
  EXPECT_EQ(pam->readableCount(), 0u);  // never inside the call that queued
  EXPECT_EQ(reader->notifications, 0u);

  // One frame per notification, one notification per turn.
  for (size_t turn = 1; turn <= 3; ++turn) {
    // After turn 1 two frames are left, after turn 2 one, after turn 3 none.
    manual.loop().runOnce();
    EXPECT_EQ(reader->notifications, turn);
    EXPECT_EQ(pam->rxQueueLen(), 3 - turn);
  }
  // The queue is empty by now, so running the loop dry must not raise the count past 3.
  manual.drain();
  EXPECT_EQ(pam->readableCount(), 3u);
  EXPECT_EQ(reader->frames, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(pam->rxPkt());
}

TEST_F(PamTest, AReaderThatTakesNothingHearsAgainOnlyWhenAskedOrAtTheNextFrame) {
  auto pam = Mox::make<Zenap::MemPam>();
  // A budget of 0 skips the read loop in PamReader, so each notification is counted while the
  // queue stays as it was. Repeating the announcement merely because frames wait would keep drain
  // from ending.
  auto deaf = Mox::make<PamReader>(pam, 0);
  pam->inject("a");
  manual.drain();  // terminates although the frame stays
  EXPECT_EQ(deaf->notifications, 1u);
  EXPECT_EQ(pam->rxQueueLen(), 1u);

  // The recheck brings the second notification for the same frame "a"; no new frame is needed.
  pam->readableRecheck();
  manual.drain();
  EXPECT_EQ(deaf->notifications, 2u);
  pam->inject("b");
  manual.drain();
  EXPECT_EQ(deaf->notifications, 3u);
  EXPECT_EQ(pam->rxQueueLen(), 2u);

  // Nothing waiting: a recheck announces nothing.
  auto empty = Mox::make<Zenap::MemPam>();
  auto other = Mox::make<PamReader>(empty);
  empty->readableRecheck();
  manual.drain();
  EXPECT_EQ(other->notifications, 0u);
}

// With a limit of 2 the third frame is refused and counted, while those already queued stay.
// Reading "a" frees one place, so "d" is accepted and comes out after "b": the queue keeps arrival
// order across a drop.
TEST_F(PamTest, AFullQueueDropsAndCounts) {
  auto pam = Mox::make<Zenap::MemPam>();
  pam->rxQueueLimitIs(2);
  EXPECT_TRUE(pam->inject("a"));
  EXPECT_TRUE(pam->inject("b"));
  EXPECT_FALSE(pam->inject("c"));
  EXPECT_FALSE(pam->rxPktEnqueue(nullptr));  // ignored, not counted
  EXPECT_EQ(pam->rxQueueDrops(), 1u);
  EXPECT_EQ(pam->rxPkt()->stringValue(), "a");
  EXPECT_TRUE(pam->inject("d"));
  EXPECT_EQ(pam->rxPkt()->stringValue(), "b");
  EXPECT_EQ(pam->rxPkt()->stringValue(), "d");
}

// The inject leaves an announcement pending and the reset gives up the test's only reference, so
// the loop turn comes after the socket is gone. There is nothing to compare; the test passes if
// drain gets through.
TEST_F(PamTest, ADroppedSocketIsNotCalledByAPendingAnnouncement) {
  auto pam = Mox::make<Zenap::MemPam>();
  pam->inject("a");
  pam = nullptr;
  manual.drain();  // sanitizers would see a use after free
}

// The begin offset is moved to 4, yet the log must hold all ten bytes from "0" on. The manual
// clock stands still between send and check, so the times can be compared exactly.
TEST_F(PamTest, MemPamLogsTheWholeFrameWithTheTime) {
  auto pam = Mox::make<Zenap::MemPam>();
  auto pkt = Zenap::globalPktManager()->newPkt("0123456789");
  pkt->beginOffsetIs(4);
  EXPECT_TRUE(pam->transmitPkt(pkt));
  EXPECT_FALSE(pam->transmitPkt(nullptr));
  ASSERT_EQ(pam->sent().size(), 1u);
  EXPECT_EQ(pam->sent()[0].bytes, "0123456789");
  EXPECT_EQ(pam->sent()[0].time, manual.now());
}

// ---------------------------------------------------------------------------

class EthDevPamTest : public ManualLoopTest {
 protected:
  Mox::Ptr<Zenap::MemEthDevBackend> backend = Mox::make<Zenap::MemEthDevBackend>();
};

TEST_F(EthDevPamTest, ReceivesWhatTheDeviceGetsAndSendsToItsLog) {
  auto pam = EthDevPam::EthDevPamIs(IntfId("Ethernet1"), backend);
  ASSERT_TRUE(pam);
  EXPECT_EQ(pam->intfName(), "Ethernet1");
  EXPECT_EQ(pam->name(), "Ethernet1");
  // The backend hands out the device that the socket was opened on, which lets the test act as the
  // wire: inject for arriving frames, sent for those that left.
  auto dev = backend->memDevice(IntfId("Ethernet1"));
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->pam(), pam.ptr());

  auto reader = Mox::make<PamReader>(pam);
  auto watcher = Mox::make<Zenap::Pam::NotifieeConst>();
  watcher->notifierIs(pam);  // held by its own type
  EXPECT_EQ(watcher->notifier(), pam);
  EXPECT_TRUE(dev->inject("in"));
  manual.drain();
  EXPECT_EQ(reader->frames, std::vector<std::string>{"in"});

  // Moving the clock first makes the send time differ from the time the socket was opened, so a
  // stamp taken too early would show.
  manual.advanceBy(2.5);
  EXPECT_TRUE(pam->transmitPkt(Zenap::globalPktManager()->newPkt("out")));
  ASSERT_EQ(dev->sent().size(), 1u);
  EXPECT_EQ(dev->sent()[0].bytes, "out");
  EXPECT_EQ(dev->sent()[0].time, manual.now());
}

// The result set on the device decides which counter moves: one error gives txErrors 1, two drops
// give txDrops 2. In both cases transmitPkt returns false and the device's log stays empty.
TEST_F(EthDevPamTest, CountsWhatTheDeviceReportsAndAFullQueue) {
  auto pam = EthDevPam::EthDevPamIs(IntfId("Ethernet1"), backend);
  auto dev = backend->memDevice(IntfId("Ethernet1"));
  auto pkt = Zenap::globalPktManager()->newPkt("x");
  dev->txResultIs(EthDevice::TxResult::error);
  EXPECT_FALSE(pam->transmitPkt(pkt));
  dev->txResultIs(EthDevice::TxResult::dropped);
  EXPECT_FALSE(pam->transmitPkt(pkt));
  EXPECT_FALSE(pam->transmitPkt(pkt));
  EXPECT_TRUE(dev->sent().empty());
  EXPECT_EQ(pam->txErrors(), 1u);
  EXPECT_EQ(pam->txDrops(), 2u);

  // On the receive side a frame refused by a full queue is counted in rxErrors, and the device
  // learns of it from the false result of inject.
  pam->rxQueueLimitIs(1);
  EXPECT_TRUE(dev->inject("a"));
  EXPECT_FALSE(dev->inject("b"));
  EXPECT_EQ(pam->rxErrors(), 1u);
}

// A device that stopped reading at a full queue hears when there is room:
// once per full queue, when a frame is read or the limit raised, and when
// its socket goes or a new one takes it.
class RoomDevice : public Zenap::MemEthDevice {
 public:
  using MemEthDevice::MemEthDevice;
  void onRxRoom() override { ++rooms; }
  int rooms = 0;
};

TEST_F(EthDevPamTest, ADeviceHearsWhenAFullQueueHasRoomAgain) {
  auto dev = Mox::make<RoomDevice>(IntfId("Ethernet1"));
  auto pam = Mox::make<EthDevPam>(IntfId("Ethernet1"), dev);
  EXPECT_EQ(dev->rooms, 1);  // a new socket has room
  pam->rxQueueLimitIs(2);
  // One frame against a limit of 2 never fills the queue, so reading it must not call the device.
  EXPECT_TRUE(dev->inject("a"));
  EXPECT_TRUE(pam->rxPkt());
  EXPECT_EQ(dev->rooms, 1);  // never full
  EXPECT_TRUE(dev->inject("b"));
  EXPECT_TRUE(dev->inject("c"));
  // The queue was full with "b" and "c"; going from 2 to 1 gives the call. The next read, from 1
  // to 0, gives none because the device has already been told.
  EXPECT_TRUE(pam->rxPkt());
  EXPECT_EQ(dev->rooms, 2);
  EXPECT_TRUE(pam->rxPkt());
  EXPECT_EQ(dev->rooms, 2);
  EXPECT_TRUE(dev->inject("d"));
  EXPECT_TRUE(dev->inject("e"));
  // Two frames wait and the limit drops to 1. Reading one leaves 1, which still equals the limit,
  // so there is no room to report yet.
  pam->rxQueueLimitIs(1);  // lowered: still full after one is read
  EXPECT_TRUE(pam->rxPkt());
  EXPECT_EQ(dev->rooms, 2);
  // One frame against a limit of 3 is room at last. Raising the limit again to 4 is silent, as the
  // queue was no longer full.
  pam->rxQueueLimitIs(3);
  EXPECT_EQ(dev->rooms, 3);
  pam->rxQueueLimitIs(4);
  EXPECT_EQ(dev->rooms, 3);
  pam = nullptr;
  EXPECT_EQ(dev->rooms, 4);
}

TEST_F(EthDevPamTest, OpeningAndClosing) {
  backend->unavailableIs(IntfId("Ethernet9"), true);
  EXPECT_FALSE(EthDevPam::EthDevPamIs(IntfId("Ethernet9"), backend));

  auto first = EthDevPam::EthDevPamIs(IntfId("Ethernet1"), backend);
  auto dev = backend->memDevice(IntfId("Ethernet1"));
  first = nullptr;  // closed: the device has no socket
  EXPECT_EQ(dev->pam(), nullptr);
  EXPECT_FALSE(dev->inject("lost"));

  // Opened again: the same device, settings kept.
  dev->sockRcvBufIs(0x800000);
  auto again = EthDevPam::EthDevPamIs(IntfId("Ethernet1"), backend);
  // The device outlives its socket in the backend, so a setting made while it was closed is still
  // there for the next socket.
  EXPECT_EQ(again->device().ptr(), dev.ptr());
  EXPECT_EQ(again->device()->sockRcvBuf(), 0x800000u);
}

TEST_F(EthDevPamTest, TheProcessBackendIsInMemoryUntilReplaced) {
  auto mem = Mox::dynamic_ptr_cast<Zenap::MemEthDevBackend>(Zenap::ethDevBackend());
  ASSERT_TRUE(mem);
  // Without a backend argument the socket is opened on the process-wide one, which the device
  // lookup below confirms.
  auto pam = EthDevPam::EthDevPamIs(IntfId("Ethernet2"));
  ASSERT_TRUE(pam);
  EXPECT_EQ(mem->memDevice(IntfId("Ethernet2"))->pam(), pam.ptr());

  Zenap::ethDevBackendIs(backend);
  EXPECT_EQ(Zenap::ethDevBackend().ptr(), backend.ptr());
  // The backend is shared by the whole process, so the fixture's must not stay installed after
  // this test; null brings an in-memory one back.
  Zenap::ethDevBackendIs(nullptr);
  EXPECT_TRUE(Mox::dynamic_ptr_cast<Zenap::MemEthDevBackend>(Zenap::ethDevBackend()));
}

}  // namespace
