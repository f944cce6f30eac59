// The library querier on a manual clock: the start-up and regular queries on
// the wire per version, the election, group-specific queries after leaves,
// stopping and restarting, and the checks on received packets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Gmp/Igmp/QuerierConfig.h"
#include "Gmp/Igmp/QuerierStatus.h"
#include "Gmp/IgmpQuerier.h"
#include "Kov/TimerWheel.h"
#include "ManualLoop.h"
#include "PktBuilder.h"
#include "Zenap/Pkt.h"

namespace Gmp::Igmp {
namespace {

using Mox::inf;
using Mox::Ptr;
using Mox::Seconds;
using Zenap::hexFrame;
using Zenap::hexString;
using Zenap::ip;
using Zenap::PktBuilder;

// One query as its owner would take it.
struct Sent {
  Seconds at;  // seconds after the querier was built
  Zenap::IpAddr dst;
  std::string hex;
};

bool operator==(const Sent& a, const Sent& b) {
  return a.at == b.at && a.dst == b.dst && a.hex == b.hex;
}

std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << "{" << s.at << ", " << s.dst << ", " << s.hex << "}";
}

// A general query as expected on the wire, at an offset from the start.
Sent general(Seconds at, std::string_view hex) { return {at, Zenap::IpAddr(), hexFrame(hex)}; }

class QuerierTest : public Mox::Testing::ManualLoopTest {
 protected:
  // Takes each query the way the owner does: on writableCount, and the one
  // ready when the querier was built.
  class Taker : public QuerierSm::Notifiee {
   public:
    explicit Taker(QuerierTest* t) : t_(t) {}
    void onWritableCount() override { t_->take(); }

   private:
    QuerierTest* t_;
  };

  QuerierTest() {
    wheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
    config = Mox::make<QuerierConfig>("10");
    status = Mox::make<QuerierStatus>();
  }
  ~QuerierTest() override {
    if (taker) taker->notifierIs(nullptr);
  }

  void start(Zenap::IpAddr self = ip("10.0.0.5")) {
    t0 = manual.now();
    querier = Mox::make<QuerierSm>(config, status, self, 1500, 0, wheel, wheel, wheel);
    taker = Mox::make<Taker>(this);
    taker->notifierIs(querier);
    take();
  }

  void take() {
    const auto& pkt = querier->sendPkt();
    if (!pkt) return;
    EXPECT_GE(pkt->headroom(), QuerierSm::kTxHeadroom);
    for (const auto& p : seen) EXPECT_NE(p, pkt) << "the same packet twice";
    seen.push_back(pkt);
    const std::string frame = pkt->stringValue();
    EXPECT_EQ(Zenap::internetChecksum(reinterpret_cast<const Mox::U8*>(frame.data()), frame.size()),
              0);
    sent.push_back({manual.now() - t0, querier->dstGroup(), frame});
  }

  // Runs the clock to `offset` seconds after the start.
  void runTo(Seconds offset) { manual.advanceTo(t0 + offset); }
  void rx(const PktBuilder& b) { querier->doRxPkt(b.buildAtIp()); }
  // Queries sent from now on.
  std::vector<Sent> since(size_t n) const { return {sent.begin() + long(n), sent.end()}; }

  Ptr<Kov::TimerWheel> wheel;
  Ptr<QuerierConfig> config;
  Ptr<QuerierStatus> status;
  Ptr<QuerierSm> querier;
  Ptr<Taker> taker;
  Seconds t0 = 0.0;
  std::vector<Sent> sent;
  std::vector<Ptr<Zenap::Pkt>> seen;  // held, so no address comes back
};

PktBuilder queryFrom(const char* src) {
  PktBuilder b;
  b.src(ip(src)).igmpV2Query();
  return b;
}

// Start-up queries (the robustness, 2, at a quarter of the query interval),
// then the query interval, byte for byte per version.
TEST_F(QuerierTest, StartupThenRegularQueriesPerVersion) {
  struct Case {
    IgmpVersion version;
    const char* hex;
  };
  const Case cases[] = {
      // type, max response, checksum, group
      {igmpVersion1, "11 00 eeff 00000000"},
      {igmpVersion2, "11 64 ee9b 00000000"},
      // ... then S|QRV, QQIC, number of sources
      {igmpVersion3, "11 64 ec1e 00000000 02 7d 0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    sent.clear();
    status = Mox::make<QuerierStatus>();
    config->querierVersionIs(c.version);
    start();
    EXPECT_EQ(querier->querierState(), querierStateQuerier);
    EXPECT_EQ(status->querierState(), querierStateQuerier);
    EXPECT_EQ(status->querierAddr(), ip("10.0.0.5"));
    runTo(281.25);
    EXPECT_EQ(sent, (std::vector<Sent>{general(0, c.hex), general(31.25, c.hex),
                                       general(156.25, c.hex), general(281.25, c.hex)}));
    EXPECT_EQ(status->generalQuerySent(), 4u);
    EXPECT_EQ(querier->writableCount(), 4u);
    querier->doSetTimer(QuerierSm::queryTimerId, inf);
    taker->notifierIs(nullptr);
  }
}

// Settings away from the defaults: the version 3 codes, a robustness above
// what QRV holds, explicit start-up count and interval.
TEST_F(QuerierTest, Version3CodesFromTheSettings) {
  config->querierVersionIs(igmpVersion3);
  config->queryIntervalIs(300.0);        // QQIC 0x92 (288 s, the code below)
  config->queryResponseIntervalIs(25.6);  // 256 tenths: 0x90
  config->robustnessIs(9);               // QRV 0
  config->startupQueryCountIs(3);
  config->startupQueryIntervalIs(20.0);
  start();
  runTo(340.0);
  const char* hex = "11 90 eddd 00000000 00 92 0000";
  EXPECT_EQ(sent, (std::vector<Sent>{general(0, hex), general(20, hex), general(40, hex),
                                     general(340, hex)}));
}

// The settings are read at each arming: a change waits for the query that is
// already armed, then takes over.
TEST_F(QuerierTest, SettingsTakeEffectAtTheNextArming) {
  config->startupQueryCountIs(1);
  start();
  runTo(10.0);
  config->queryIntervalIs(60.0);
  config->querierVersionIs(igmpVersion1);
  runTo(245.0);
  EXPECT_EQ(sent, (std::vector<Sent>{general(0, "11 64 ee9b 00000000"),
                                     general(125, "11 00 eeff 00000000"),
                                     general(185, "11 00 eeff 00000000"),
                                     general(245, "11 00 eeff 00000000")}));
}

// Unusable settings fall back to the defaults; a tiny interval is held at a
// tenth of a second rather than firing again at the same time for ever.
TEST_F(QuerierTest, UnusableSettingsFallBack) {
  config->queryIntervalIs(0.0);
  config->queryResponseIntervalIs(std::nan(""));
  config->startupQueryIntervalIs(-1.0);
  config->robustnessIs(0);
  config->querierVersionIs(IgmpVersion(9));
  start();
  runTo(156.25);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], general(156.25, "11 64 ee9b 00000000"));

  config->startupQueryIntervalIs(1e-300);
  config->startupQueryCountIs(3);
  sent.clear();
  querier->handleInitialized();
  runTo(manual.now() - t0 + 1.0);
  EXPECT_EQ(sent.size(), 3u);

  // Huge settings keep the other querier present time finite.
  config->robustnessIs(4000000000u);
  config->queryIntervalIs(1e300);
  rx(queryFrom("10.0.0.1"));
  EXPECT_LT(querier->timerTime(QuerierSm::otherQuerierTimerId), inf);
}

// A query from a lower address silences the querier for the other querier
// present interval (2 x 125 + 10 / 2 = 255 s from the last one heard); then
// it queries again at once and every query interval.
TEST_F(QuerierTest, LowerQuerierSilencesUntilItIsGone) {
  start();
  runTo(10.0);
  rx(queryFrom("10.0.0.1"));
  EXPECT_EQ(querier->querierState(), querierStateNonQuerier);
  EXPECT_EQ(querier->sendPkt(), nullptr);
  EXPECT_EQ(status->querierState(), querierStateNonQuerier);
  EXPECT_EQ(status->querierAddr(), ip("10.0.0.1"));
  EXPECT_EQ(status->queryReceived(), 1u);
  runTo(100.0);
  rx(queryFrom("10.0.0.1"));
  EXPECT_EQ(status->otherQuerierPresentExpire(), t0 + 355.0);
  const size_t before = sent.size();
  runTo(354.9);
  EXPECT_EQ(since(before), std::vector<Sent>{});
  runTo(479.0);
  const char* hex = "11 64 ee9b 00000000";
  EXPECT_EQ(since(before), std::vector<Sent>{general(355, hex)});
  runTo(480.0);
  EXPECT_EQ(since(before), (std::vector<Sent>{general(355, hex), general(480, hex)}));
  EXPECT_EQ(querier->querierState(), querierStateQuerier);
  EXPECT_EQ(status->querierAddr(), ip("10.0.0.5"));
  EXPECT_EQ(status->otherQuerierPresentExpire(), inf);
}

// Which queries take part in the election.
TEST_F(QuerierTest, OnlyLowerSourcesWin) {
  struct Case {
    const char* what;
    PktBuilder frame;
    bool silences;
  };
  std::vector<Case> cases = {
      {"higher", queryFrom("10.0.0.9"), false},
      {"own address", queryFrom("10.0.0.5"), false},
      {"unspecified source", queryFrom("0.0.0.0"), false},
      {"version 1", PktBuilder().src(ip("10.0.0.2")).igmpV1Query(), true},
      {"group-specific", PktBuilder().src(ip("10.0.0.2")).igmpV2Query(ip("239.1.1.1")), true},
      {"version 3", PktBuilder().src(ip("10.0.0.2")).igmpV3Query(ip("0.0.0.0")), true},
      {"a report", PktBuilder().src(ip("10.0.0.2")).igmpV2Report(ip("239.1.1.1")), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    rx(c.frame);
    EXPECT_EQ(querier->querierState(), c.silences ? querierStateNonQuerier : querierStateQuerier);
    querier->doSetTimer(QuerierSm::queryTimerId, inf);
  }
  // A new own address counts from then on.
  start();
  querier->ipAddrIs(ip("10.0.0.1"));
  EXPECT_EQ(status->querierAddr(), ip("10.0.0.1"));
  rx(queryFrom("10.0.0.2"));
  EXPECT_EQ(querier->querierState(), querierStateQuerier);
}

// A version 3 querier's QRV and QQIC stand for the robustness and the query
// interval in the other querier present interval: 3 x 60 + 5 s.
TEST_F(QuerierTest, OtherQuerierIntervalFollowsItsVersion3Query) {
  start();
  rx(PktBuilder().src(ip("10.0.0.1")).igmpV3Query(ip("0.0.0.0")).qrv(3).qqic(60));
  EXPECT_EQ(querier->timerTime(QuerierSm::otherQuerierTimerId), t0 + 185.0);
  // QRV 0 and QQIC 0 say nothing: our own settings again.
  rx(PktBuilder().src(ip("10.0.0.1")).igmpV3Query(ip("0.0.0.0")).qrv(0).qqic(0));
  EXPECT_EQ(querier->timerTime(QuerierSm::otherQuerierTimerId), t0 + 255.0);
}

// A leave makes the querier send the last member query count (the
// robustness, 2) of group-specific queries, a last member query interval
// apart, to the group.
TEST_F(QuerierTest, LeaveSendsGroupSpecificQueries) {
  const auto g = ip("239.1.2.3");
  struct Case {
    const char* what;
    IgmpVersion version;
    bool reportBetween;
    std::vector<const char*> hex;  // at 10 and 11 s
  };
  const Case cases[] = {
      {"version 2", igmpVersion2, false, {"11 0a fdf0 ef010203", "11 0a fdf0 ef010203"}},
      {"version 2, report between", igmpVersion2, true, {"11 0a fdf0 ef010203"}},
      {"version 3", igmpVersion3, false,
       {"11 0a fb73 ef010203 02 7d 0000", "11 0a fb73 ef010203 02 7d 0000"}},
      // The report moves the group's timer past the last member query time:
      // the rest go with the S flag.
      {"version 3, report between", igmpVersion3, true,
       {"11 0a fb73 ef010203 02 7d 0000", "11 0a f373 ef010203 0a 7d 0000"}},
      {"version 1", igmpVersion1, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    config->querierVersionIs(c.version);
    start();
    runTo(10.0);
    const size_t before = sent.size();
    rx(PktBuilder().src(ip("10.0.0.7")).igmpV2Leave(g));
    runTo(10.5);
    if (c.reportBetween) rx(PktBuilder().src(ip("10.0.0.7")).igmpV2Report(g));
    runTo(30.0);
    std::vector<Sent> want;
    for (size_t i = 0; i < c.hex.size(); ++i) want.push_back({10.0 + Seconds(i), g, hexFrame(c.hex[i])});
    EXPECT_EQ(since(before), want);
    EXPECT_EQ(querier->pendingGroupCount(), 0u);
    querier->doSetTimer(QuerierSm::queryTimerId, inf);
    taker->notifierIs(nullptr);
  }
}

// Leaves that are not answered, and the version 3 forms of leave and report.
TEST_F(QuerierTest, WhichLeavesAreAnswered) {
  const auto g = ip("239.1.2.3");
  start();
  runTo(1.0);
  size_t before = sent.size();
  rx(PktBuilder().src(ip("10.0.0.7")).igmpV2Leave(ip("224.0.0.5")));  // link-local block
  rx(PktBuilder().src(ip("10.0.0.7")).igmpV2Leave(ip("10.1.1.1")));   // not a group
  // A change to an include list with sources, or a block, is no leave.
  rx(PktBuilder().src(ip("10.0.0.7")).igmpV3Report({{3, g, {ip("10.9.9.9")}}, {6, g, {ip("10.9.9.9")}}}));
  EXPECT_EQ(since(before), std::vector<Sent>{});

  // A change to an empty include list is one; a second leave while the
  // group is being queried does not start it again.
  rx(PktBuilder().src(ip("10.0.0.7")).igmpV3Report({{3, g}}));
  runTo(1.5);
  rx(PktBuilder().src(ip("10.0.0.7")).igmpV2Leave(g));
  EXPECT_EQ(since(before).size(), 1u);
  // A version 3 exclude record is a report: in version 2 it ends the queries.
  rx(PktBuilder().src(ip("10.0.0.7")).igmpV3Report({{2, g}}));
  runTo(5.0);
  EXPECT_EQ(since(before).size(), 1u);
  EXPECT_EQ(status->leaveReceived(), 4u);  // every leave heard
  EXPECT_EQ(status->groupQuerySent(), 1u);

  // A non-querier answers no leave.
  rx(queryFrom("10.0.0.1"));
  before = sent.size();
  rx(PktBuilder().src(ip("10.0.0.7")).igmpV2Leave(g));
  runTo(10.0);
  EXPECT_EQ(since(before), std::vector<Sent>{});
}

// Several groups due at once: all go out on one turn, or with
// debugYieldAfterOne one a turn.
TEST_F(QuerierTest, GroupsDueTogether) {
  for (bool yield : {false, true}) {
    SCOPED_TRACE(yield);
    start();
    querier = nullptr;
    querier = Mox::make<QuerierSm>(config, status, ip("10.0.0.5"), 1500, 0, wheel, wheel, wheel, yield);
    taker->notifierIs(querier);
    runTo(1.0);
    rx(PktBuilder().src(ip("10.0.0.7")).igmpV2Leave(ip("239.0.0.1")));
    rx(PktBuilder().src(ip("10.0.0.7")).igmpV2Leave(ip("239.0.0.2")));
    sent.clear();
    // One turn of the loop at the time both are due.
    manual.time().timeIs(manual.now() + 1.0);
    manual.loop().runOnce(0.0);
    EXPECT_EQ(querier->pendingGroupCount(), yield ? 1u : 0u);
    manual.drain();
    EXPECT_EQ(querier->pendingGroupCount(), 0u);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].dst, ip("239.0.0.1"));
    EXPECT_EQ(sent[1].dst, ip("239.0.0.2"));
    querier->doSetTimer(QuerierSm::queryTimerId, inf);
  }
}

// Disarming timer 0 stops the querier, from either role; handleInitialized
// starts it again with its start-up queries.
TEST_F(QuerierTest, StopAndRestart) {
  for (bool nonQuerier : {false, true}) {
    SCOPED_TRACE(nonQuerier);
    start();
    rx(PktBuilder().src(ip("10.0.0.7")).igmpV2Leave(ip("239.1.1.1")));
    if (nonQuerier) rx(queryFrom("10.0.0.1"));
    querier->doSetTimer(QuerierSm::queryTimerId, inf);
    EXPECT_EQ(querier->querierState(), querierStateStopped);
    EXPECT_EQ(status->querierState(), querierStateStopped);
    EXPECT_EQ(status->querierAddr(), Zenap::IpAddr());
    EXPECT_EQ(querier->sendPkt(), nullptr);
    for (auto id : {QuerierSm::queryTimerId, QuerierSm::otherQuerierTimerId,
                    QuerierSm::groupQueryTimerId}) {
      EXPECT_EQ(querier->timerTime(id), inf);
    }
    const size_t before = sent.size();
    runTo(1000.0);
    EXPECT_EQ(since(before), std::vector<Sent>{});

    t0 = manual.now();
    querier->handleInitialized();
    runTo(31.25);
    EXPECT_EQ(since(before), (std::vector<Sent>{general(0, "11 64 ee9b 00000000"),
                                                general(31.25, "11 64 ee9b 00000000")}));
    querier->doSetTimer(QuerierSm::queryTimerId, inf);
  }
}

// While delivery is off the timers do nothing; one that came due runs once
// delivery is back, and the schedule goes on from there.
TEST_F(QuerierTest, DeliveryOffHoldsTheTimers) {
  start();
  querier->hasNotificationActiveIs(false);
  runTo(100.0);
  EXPECT_EQ(sent.size(), 1u);
  querier->hasNotificationActiveIs(true);
  runTo(225.0);
  const char* hex = "11 64 ee9b 00000000";
  EXPECT_EQ(sent, (std::vector<Sent>{general(0, hex), general(100, hex), general(225, hex)}));
}

// Packets that fail a check are counted and change nothing; packets of
// other protocols and types are ignored without a count. Each would silence
// the querier if it were taken.
TEST_F(QuerierTest, ReceiveChecks) {
  auto lower = [] { return PktBuilder().src(ip("10.0.0.1")); };
  struct Case {
    const char* what;
    PktBuilder frame;
    bool counted;
  };
  std::vector<Case> cases = {
      {"IPv4 header cut", lower().igmpV2Query().truncate(14 + 19), true},
      {"IP version 6", lower().igmpV2Query().ipVersion(6), true},
      {"header length 16", lower().igmpV2Query().ipHeaderLengthField(4), true},
      {"header length past the end", lower().igmpV2Query().ipHeaderLengthField(15), true},
      {"IPv4 checksum", lower().igmpV2Query().badIpChecksum(), true},
      {"total length past the end", lower().igmpV2Query().ipTotalLength(29), true},
      {"total length below the header", lower().igmpV2Query().ipTotalLength(19), true},
      {"message cut", lower().igmpV2Query().truncate(14 + 20 + 7), true},
      {"IGMP message of 7 bytes", lower().igmpRaw(hexFrame("11 64 0000 000000")), true},
      {"IGMP checksum", lower().igmpV2Query().badChecksum(), true},
      {"query of 9 bytes", lower().igmpRaw(hexFrame("11 64 0000 00000000 00")), true},
      {"version 3 query with sources past its end",
       lower().igmpRaw(hexFrame("11 64 0000 00000000 02 7d 0002 0a000001")), true},
      {"version 3 report with a record past its end",
       lower().igmpRaw(hexFrame("22 00 0000 0000 0001 02 00 0001 ef010101")), true},
      {"not IGMP", lower().ipPayload(17, hexFrame("11 64 ee9b 00000000")), false},
      {"DVMRP", lower().dvmrpProbe(), false},
  };
  start();
  Mox::U32 errors = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    rx(c.frame);
    errors += c.counted;
    EXPECT_EQ(status->errorPacketReceived(), errors);
    EXPECT_EQ(querier->querierState(), querierStateQuerier);
  }
  EXPECT_EQ(status->queryReceived(), 0u);
}

// The message ends where the IPv4 total length says (padding after it is
// not looked at) and where the packet's window ends, whatever bytes lie
// behind; a tag in front of the begin offset is not looked at.
TEST_F(QuerierTest, MessageBounds) {
  start();
  // A version 3 query whose claimed source lies only behind the window.
  const std::string msg = hexFrame("11 64 0000 00000000 02 7d 0001");
  auto frame = PktBuilder().src(ip("10.0.0.1")).igmpRaw(msg + hexFrame("0a000009"));
  auto pkt = frame.buildAtIp();
  pkt->endOffsetIs(pkt->endOffset() - 4);
  querier->doRxPkt(pkt);
  EXPECT_EQ(status->errorPacketReceived(), 1u);
  EXPECT_EQ(querier->querierState(), querierStateQuerier);

  querier->doRxPkt(queryFrom("10.0.0.1").vlan(10).trailer(std::string(18, '\xff')).buildAtIp());
  EXPECT_EQ(status->errorPacketReceived(), 1u);
  EXPECT_EQ(querier->querierState(), querierStateNonQuerier);
}

// Without a configuration the defaults hold; without a status or wheels
// nothing is reported or timed, and nothing fails.
TEST_F(QuerierTest, NothingAttached) {
  auto q = Mox::make<QuerierSm>(nullptr, nullptr, ip("10.0.0.5"), 1500, 0, nullptr, nullptr, nullptr);
  ASSERT_TRUE(q->sendPkt());
  EXPECT_EQ(hexString(q->sendPkt()->stringValue()), "1164ee9b00000000");
  q->doRxPkt(PktBuilder().igmpV2Query().badChecksum().buildAtIp());
  q->doRxPkt(PktBuilder().src(ip("10.0.0.7")).igmpV2Leave(ip("239.1.1.1")).buildAtIp());
  EXPECT_EQ(q->dstGroup(), ip("239.1.1.1"));
  q->doRxPkt(nullptr);
  manual.advanceBy(1000.0);
  EXPECT_EQ(q->writableCount(), 2u);
}

// A startup query interval of 0 in the configuration takes the default
// given at construction.
TEST_F(QuerierTest, StartupIntervalDefaultFromConstruction) {
  t0 = manual.now();
  querier = Mox::make<QuerierSm>(config, status, ip("10.0.0.5"), 1500, 7, wheel, wheel, wheel);
  EXPECT_EQ(querier->timerTime(QuerierSm::queryTimerId), t0 + 7.0);
}

}  // namespace
}  // namespace Gmp::Igmp
