// VLAN multiplexers: the receive budget per turn, egress tagging that leaves
// the caller's packet alone, the blocked collection, demultiplexing by VLAN
// id to per-VLAN sockets and the path through the connector.
#include <gtest/gtest.h>

#include "ManualLoop.h"
#include "PamReader.h"
#include "PktBuilder.h"
#include "Mox/Exception.h"
#include "Zenap/PamConnector.h"
#include "Zenap/VlanPktMultiplexer.h"

namespace {

using Bridging::VlanId;
using SocketTest::PamReader;
using Zenap::globalPktManager;
using Zenap::hexFrame;
using Zenap::hexString;
using Zenap::IntfId;
using Zenap::VlanPam;
using Zenap::VlanPamMultiplexer;
using Zenap::VlanPktMultiplexer;

// Reads one frame per call and keeps it, or none when told to.
class CountingMux : public VlanPktMultiplexer {
 public:
  CountingMux() : VlanPktMultiplexer(nullptr, IntfId("Ethernet1")) {}
  // The call is counted before the flag is checked, so tests can also see calls that read nothing.
  // The socket is used without a null check: the handler relies on being called only while one is
  // set.
  void handleRxPkt() override {
    ++calls;
    if (!read) return;
    if (auto pkt = innerPam()->rxPkt()) frames.push_back(pkt->stringValue());
  }
  size_t calls = 0;
  bool read = true;
  std::vector<std::string> frames;
};

class MuxTest : public Mox::Testing::ManualLoopTest {
 protected:
  Mox::Ptr<Zenap::MemPam> pam = Mox::make<Zenap::MemPam>("Ethernet1");
  // The multiplexer starts without a socket. Each test attaches one when it is ready, so that
  // settings such as the budget can be made first.
  Mox::Ptr<CountingMux> mux = Mox::make<CountingMux>();
};

// Ten frames with a budget of 4 give running totals of 4, 8, 10 and 10 over four turns. The call
// count of 10 shows that the handler is not called once more to find the queue empty.
TEST_F(MuxTest, ReadsUpToTheBudgetPerTurnThenComesBack) {
  mux->rxBudgetIs(4);
  mux->innerPamIs(pam);
  for (int i = 0; i < 10; ++i) pam->inject(std::string(1, char('a' + i)));
  const size_t perTurn[] = {4, 4, 2, 0};
  size_t total = 0;
  for (size_t n : perTurn) {
    manual.loop().runOnce();
    total += n;
    EXPECT_EQ(mux->frames.size(), total);
  }
  EXPECT_EQ(mux->frames.front(), "a");
  EXPECT_EQ(mux->frames.back(), "j");
  EXPECT_EQ(mux->calls, 10u);
}

// Two frames wait but the handler is called once: a call that leaves the queue as long as before
// ends the reading, in this turn and in later ones. Otherwise drain would not return.
TEST_F(MuxTest, AHandlerThatReadsNothingIsNotCalledAgainForNothing) {
  mux->read = false;
  mux->innerPamIs(pam);
  pam->inject("a");
  pam->inject("b");
  manual.drain();
  EXPECT_EQ(mux->calls, 1u);
  EXPECT_EQ(pam->rxQueueLen(), 2u);
}

TEST_F(MuxTest, FramesWaitingBeforeTheSocketIsSetAreRead) {
  pam->inject("early");
  // This uses up the socket's own announcement while nobody listens, so the read further down can
  // only come from the multiplexer looking for waiting frames when it is attached.
  manual.drain();
  mux->innerPamIs(pam);
  EXPECT_TRUE(mux->frames.empty());  // not inside the setter
  manual.drain();
  EXPECT_EQ(mux->frames, std::vector<std::string>{"early"});
}

TEST_F(MuxTest, SwitchedOffZombieOrDetachedReadsNothing) {
  mux->innerPamIs(pam);
  // Entry i here is undone by entry i of the second list, so both must keep the same order.
  const std::function<void()> stops[] = {
      [&] { mux->hasNotificationActiveIs(false); },
      [&] { mux->moxDoZombieReactors(true); },
      [&] { EXPECT_EQ(mux->innerPamDel(), pam); },
  };
  const std::function<void()> restarts[] = {
      [&] { mux->hasNotificationActiveIs(true); },
      [&] { mux->moxDoZombieReactors(false); },
      [&] { mux->innerPamIs(pam); },
  };
  // Each round injects one frame and ends with it read, so round i starts with i calls made. In
  // round 1 the count is 1 while stopped, still 1 right after the restart, and 2 once the loop has
  // run.
  for (int i = 0; i < 3; ++i) {
    stops[i]();
    pam->inject("x");
    manual.drain();
    EXPECT_EQ(mux->calls, size_t(i)) << i;
    restarts[i]();  // what waits is read on a later turn
    EXPECT_EQ(mux->calls, size_t(i)) << i;
    manual.drain();
    EXPECT_EQ(mux->calls, size_t(i + 1)) << i;
  }
}

// ---------------------------------------------------------------------------
// Egress tagging.

const std::string kAddrs = "01005e010203 020000000001";
// The payload opens with the two type bytes. Together with the 12 address bytes an untagged frame
// is 18 bytes long, and a tag adds 4 more.
const std::string kPayload = "0800 45000014";

// The tag goes between the addresses and the type, at byte 12; an empty tag gives the untagged
// frame.
std::string frame(const std::string& tag = "") { return hexFrame(kAddrs + tag + kPayload); }

// In a014 the top three bits, 101, are priority 5 and the low twelve, 014 hex, are VLAN 20.
// Sending tagged on VLAN 10 replaces only the low twelve bits, giving a00a. An untagged frame gets
// priority 0, hence 000a.
TEST_F(MuxTest, TagsAsAskedAndLeavesTheCallersPacketAlone) {
  mux->innerPamIs(pam);
  struct Case {
    std::string in;
    bool tagged;
    std::string out;
  };
  const Case cases[] = {
      {frame(), false, frame()},
      {frame(), true, frame("8100 000a")},
      {frame("8100 a014"), false, frame()},            // VLAN 20, priority 5: tag out
      {frame("8100 a014"), true, frame("8100 a00a")},  // retagged, priority kept
      {frame("8100 a00a"), true, frame("8100 a00a")},
  };
  // The caller's packet must come back unchanged in both modes; switching the copy off does not
  // permit the sender to leave its edits behind.
  for (bool copy : {true, false}) {
    mux->copyPktBeforeTxIs(copy);
    for (const auto& c : cases) {
      // Clearing the log per case makes sent()[0] the frame of this case.
      pam->sentClear();
      auto pkt = globalPktManager()->newPkt(c.in);
      // Offsets of 14 and 16 select two bytes in the middle. The whole frame must still go out,
      // and the same offsets must be found on the packet afterwards.
      pkt->beginOffsetIs(14);
      pkt->endOffsetIs(16);
      mux->handleVerifiedTxPkt(VlanId(10), pkt, c.tagged);
      ASSERT_EQ(pam->sent().size(), 1u);
      EXPECT_EQ(hexString(pam->sent()[0].bytes), hexString(c.out)) << hexString(c.in);
      EXPECT_EQ(pkt->stringValue(), c.in);
      EXPECT_EQ(pkt->beginOffset(), 14u);
      EXPECT_EQ(pkt->endOffset(), 16u);
    }
  }
}

// The same packet passes three ports with copying off. The untagged send sits between two tagged
// ones, so a tag left in place or bytes not put back by one port would reach the next or show in
// the last comparison.
TEST_F(MuxTest, OnePacketToPortsWithDifferentTagging) {
  Mox::Ptr<Zenap::MemPam> pams[3];
  Mox::Ptr<CountingMux> muxes[3];
  for (int i = 0; i < 3; ++i) {
    pams[i] = Mox::make<Zenap::MemPam>();
    muxes[i] = Mox::make<CountingMux>();
    muxes[i]->copyPktBeforeTxIs(false);
    muxes[i]->innerPamIs(pams[i]);
  }
  auto pkt = globalPktManager()->newPkt(frame());
  const bool tagging[] = {true, false, true};
  for (int i = 0; i < 3; ++i) muxes[i]->handleVerifiedTxPkt(VlanId(10), pkt, tagging[i]);
  EXPECT_EQ(pams[0]->sent()[0].bytes, frame("8100 000a"));
  EXPECT_EQ(pams[1]->sent()[0].bytes, frame());
  EXPECT_EQ(pams[2]->sent()[0].bytes, frame("8100 000a"));
  EXPECT_EQ(pkt->stringValue(), frame());
}

TEST_F(MuxTest, SendsNothingWithoutSocketPacketOrWholeHeader) {
  // This call comes before a socket is attached and must simply do nothing.
  mux->handleVerifiedTxPkt(VlanId(10), globalPktManager()->newPkt(frame()), true);  // no socket
  mux->innerPamIs(pam);
  mux->handleVerifiedTxPkt(VlanId(10), nullptr, true);
  // The type must be complete. The first frame has 13 bytes where 14 are needed; the second is
  // tagged and has 17 where 18 are needed; the last is empty. Each is refused both with and
  // without tagging.
  const std::string shortFrames[] = {hexFrame(kAddrs + "08"), hexFrame(kAddrs + "8100 000a 08"),
                                     ""};
  for (const auto& f : shortFrames) {
    for (bool tagged : {false, true}) {
      mux->handleVerifiedTxPkt(VlanId(10), globalPktManager()->newPkt(f), tagged);
    }
  }
  EXPECT_TRUE(pam->sent().empty());
  // Exactly the header is enough.
  mux->handleVerifiedTxPkt(VlanId(10), globalPktManager()->newPkt(hexFrame(kAddrs + "0800")), true);
  EXPECT_EQ(pam->sent().size(), 1u);
}

// Unlike handleVerifiedTxPkt, this entry point takes no tagging choice. It looks up the blocked
// collection first, then sends the frame tagged with the given VLAN.
TEST_F(MuxTest, DefaultTransmitSendsTaggedUnlessBlocked) {
  mux->innerPamIs(pam);
  mux->blockedIs(VlanId(20), true);
  mux->handleTxPkt(VlanId(20), globalPktManager()->newPkt(frame()));
  EXPECT_TRUE(pam->sent().empty());
  mux->handleTxPkt(VlanId(10), globalPktManager()->newPkt(frame()));
  ASSERT_EQ(pam->sent().size(), 1u);
  EXPECT_EQ(pam->sent()[0].bytes, frame("8100 000a"));
}

// ---------------------------------------------------------------------------

class BlockedWatcher : public VlanPktMultiplexer::NotifieeConst {
 public:
  // Only the key is kept, so a set, a forced notification and a removal look alike in the list;
  // their order tells them apart.
  void onBlocked(VlanId v) override { keys.push_back(v.value()); }
  std::vector<int> keys;
};

// The keys trace the calls: 10 set, 20 stored as false, 30 forced, 10 removed, 20 removed. Storing
// false for a new key still counts as a change, while repeating a value or removing an absent key
// adds nothing.
TEST_F(MuxTest, BlockedNotifiesChangesOnly) {
  auto w = Mox::make<BlockedWatcher>();
  w->notifierIs(Mox::Ptr<const VlanPktMultiplexer>(mux));
  EXPECT_TRUE(mux->copyPktBeforeTx());
  EXPECT_FALSE(mux->blocked(VlanId(10)));
  mux->blockedIs(VlanId(10), true);
  mux->blockedIs(VlanId(10), true);   // same value: silent
  mux->blockedIs(VlanId(20), false);  // stored, reads as not blocked
  mux->blockedNotify(VlanId(30));     // forced
  EXPECT_TRUE(mux->blocked(VlanId(10)));
  EXPECT_FALSE(mux->blocked(VlanId(20)));
  // VLAN 10 and 20 are stored. The forced notification for 30 made no entry.
  EXPECT_EQ(mux->blockedCount(), 2u);
  EXPECT_TRUE(mux->blockedDel(VlanId(10)));  // the removed value
  EXPECT_FALSE(mux->blockedDel(VlanId(10)));  // absent: silent
  // With 10 gone, 20 is the only entry left, so the iterator stands on it.
  EXPECT_FALSE(mux->blockedDel(mux->blockedIterator()));  // VLAN 20, stored false
  EXPECT_EQ(mux->blockedCount(), 0u);
  EXPECT_EQ(w->keys, (std::vector<int>{10, 20, 30, 10, 20}));
}

// ---------------------------------------------------------------------------
// Per-VLAN sockets.

class VlanPamTest : public Mox::Testing::ManualLoopTest {
 protected:
  Mox::Ptr<Zenap::MemPam> pam = Mox::make<Zenap::MemPam>("link");
  // The initializer uses pam, so pam must stay declared above this member.
  Mox::Ptr<VlanPamMultiplexer> mux = [this] {
    auto m = Mox::make<VlanPamMultiplexer>(nullptr, IntfId("l2QuerierLink"));
    m->innerPamIs(pam);
    return m;
  }();
  // The name carries the VLAN id in decimal. Making the socket does not finish the job: it is also
  // entered in the multiplexer here, so that received frames can find it.
  Mox::Ptr<VlanPam> vlanPam(const char* name) {
    auto p = VlanPam::VlanPamIs(name, mux);
    mux->vlanPamIs(p);
    return p;
  }
};

// Nine frames go in, three are delivered and six are counted as drops: untagged, 4095, 0, the
// cut-off tag, the blocked VLAN and the VLAN without a socket. In 200a the low twelve bits are
// still 10, so the priority does not affect the choice of socket.
TEST_F(VlanPamTest, DemultiplexesByVlanId) {
  auto p10 = vlanPam("10"), p20 = vlanPam("20"), p30 = vlanPam("30");
  auto r10 = Mox::make<PamReader>(p10, 10), r20 = Mox::make<PamReader>(p20, 10);
  auto r30 = Mox::make<PamReader>(p30, 10);
  // VLAN 30 has both a socket and a reader, so only the block can keep its frame away.
  mux->blockedIs(VlanId(30), true);
  const std::string frames[] = {
      frame("8100 000a"), frame("8100 0014"), frame("8100 200a"),  // 10, 20, 10 with priority
      frame(),                                                     // untagged
      frame("8100 0fff"), frame("8100 0000"),                      // 4095, 0
      hexFrame(kAddrs + "8100 000a"),                              // tag without type
      frame("8100 001e"),                                          // 30, blocked
      frame("8100 0028"),                                          // 40, no socket
  };
  for (const auto& f : frames) pam->inject(f);
  manual.drain();
  EXPECT_EQ(r10->frames, (std::vector<std::string>{frames[0], frames[2]}));  // tag kept
  EXPECT_EQ(r20->frames, std::vector<std::string>{frames[1]});
  EXPECT_TRUE(r30->frames.empty());
  EXPECT_EQ(mux->rxDrops(), 6u);
}

TEST_F(VlanPamTest, FramesSentOnAVlanSocketLeaveTaggedWithItsVlan) {
  auto p10 = vlanPam("10");
  auto pkt = globalPktManager()->newPkt(frame());
  EXPECT_TRUE(p10->transmitPkt(pkt));
  ASSERT_EQ(pam->sent().size(), 1u);
  EXPECT_EQ(pam->sent()[0].bytes, frame("8100 000a"));
  EXPECT_EQ(pkt->stringValue(), frame());
  // Blocking also stops sending through the VLAN's own socket: the log stays at one frame.
  mux->blockedIs(VlanId(10), true);
  p10->transmitPkt(pkt);
  EXPECT_EQ(pam->sent().size(), 1u);
}

// A VLAN id has at most one socket, so entering a second for VLAN 10 leaves the count at 1.
// Removal returns the socket taken out, or null if there was none. Names must be numbers from 1 to
// 4094, which puts 0 and 4095 just outside; a null socket or multiplexer is refused by exception
// too.
TEST_F(VlanPamTest, Registry) {
  auto a = vlanPam("10");
  EXPECT_EQ(a->vlanId(), VlanId(10));
  EXPECT_EQ(mux->vlanPam(VlanId(10)), a);
  auto b = VlanPam::VlanPamIs("10", mux);
  mux->vlanPamIs(b);  // replaces
  EXPECT_EQ(mux->vlanPam(VlanId(10)), b);
  EXPECT_EQ(mux->vlanPamCount(), 1u);
  EXPECT_EQ(mux->vlanPamDel(VlanId(10)), b);
  EXPECT_FALSE(mux->vlanPamDel(VlanId(10)));
  EXPECT_THROW(mux->vlanPamIs(nullptr), Mox::RangeException);
  for (const char* bad : {"0", "4095", "ten", ""}) {
    EXPECT_THROW(VlanPam::VlanPamIs(bad, mux), Mox::RangeException) << bad;
  }
  EXPECT_THROW(VlanPam::VlanPamIs("10", nullptr), Mox::RangeException);
}

// The socket does not keep its multiplexer alive: once the fixture lets go, multiplexer() reads
// null and a send returns false without reaching the link.
TEST_F(VlanPamTest, ASocketOutlivingItsMultiplexerSendsNothing) {
  auto p10 = vlanPam("10");
  mux->vlanPamDel(VlanId(10));
  mux = nullptr;
  EXPECT_EQ(p10->multiplexer(), nullptr);
  EXPECT_FALSE(p10->transmitPkt(globalPktManager()->newPkt(frame())));
  EXPECT_TRUE(pam->sent().empty());
}

TEST_F(VlanPamTest, QuerierPathThroughTheConnector) {
  // Per-VLAN sockets on "pam1", the switch side reading "pam0".
  auto conn = Mox::make<Zenap::PamConnector>(nullptr, manual.clock());
  auto querierLink = Mox::make<VlanPamMultiplexer>(nullptr, IntfId("l2QuerierLink"));
  querierLink->innerPamIs(conn->pam("pam1"));
  auto p10 = VlanPam::VlanPamIs("10", querierLink);
  querierLink->vlanPamIs(p10);
  auto switchSide = Mox::make<PamReader>(conn->pam("pam0"), 10);
  auto querier = Mox::make<PamReader>(p10, 10);

  // Outbound, the frame is tagged by querierLink, sent on pam1 and carried by the connector to
  // pam0. It arrives on a later loop turn, so the reader is still empty before drain.
  p10->transmitPkt(globalPktManager()->newPkt(frame()));
  EXPECT_TRUE(switchSide->frames.empty());
  manual.drain();
  EXPECT_EQ(switchSide->frames, std::vector<std::string>{frame("8100 000a")});

  conn->pam("pam0")->transmitPkt(globalPktManager()->newPkt(frame("8100 000a")));
  // Inbound, VLAN 10 reaches the socket's reader. This frame is for VLAN 20, which has no socket
  // on querierLink, and becomes the one counted drop.
  conn->pam("pam0")->transmitPkt(globalPktManager()->newPkt(frame("8100 0014")));
  manual.drain();
  EXPECT_EQ(querier->frames, std::vector<std::string>{frame("8100 000a")});
  EXPECT_EQ(querierLink->rxDrops(), 1u);
}

}  // namespace
