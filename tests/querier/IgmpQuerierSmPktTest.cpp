// The querier's packets: the queries on the wire byte for byte, the
// election heard through the socket, the checks on received frames and the
// traffic of a private-VLAN secondary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "querier/IgmpQuerierFixture.h"

namespace Igmp::Testing {
namespace {

using Gmp::Igmp::IgmpVersion;
using Zenap::PktBuilder;

class QuerierWireTest : public QuerierFixture {};

// The frame of a general query from 10.0.0.5 on VLAN 10 as the switch side
// sees it: the multiplexer has tagged it.
std::string generalQuery(const char* ipLengthAndChecksum, const char* igmp) {
  return hexFrame(std::string("01005e000001 021c7300000a 8100 000a 0800 # eth, tag, IPv4\n") +
                  "46 c0 " + ipLengthAndChecksum + "  # IHL 6, TOS, total length, ..., checksum\n" +
                  "0a000005 e0000001                  # 10.0.0.5 -> 224.0.0.1\n"
                  "94 04 0000                         # router alert\n" +
                  igmp);
}

// Start-up queries (two, a quarter of the query interval apart), then one
// every 125 s.
TEST_F(QuerierWireTest, StartupThenRegularQueriesPerVersion) {
  struct Case {
    IgmpVersion version;
    std::string frame;
  };
  const Case cases[] = {
      {Gmp::Igmp::igmpVersion1,
       generalQuery("0020 0000 0000 01 02 3a12", "11 00 eeff 00000000")},
      {Gmp::Igmp::igmpVersion2,
       generalQuery("0020 0000 0000 01 02 3a12", "11 64 ee9b 00000000")},
      // ... QRV 2, QQIC 125, no sources
      {Gmp::Igmp::igmpVersion3,
       generalQuery("0024 0000 0000 01 02 3a0e", "11 64 ec1e 00000000 02 7d 0000")},
  };
  startDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    wire.clear();
    t0 = manual.now();
    configure("10", vlanPam, c.version);
    runTo(281.25);
    EXPECT_EQ(wire, (std::vector<Frame>{{0, c.frame}, {31.25, c.frame}, {156.25, c.frame},
                                        {281.25, c.frame}}));
    EXPECT_EQ(gmpStatus("10")->generalQuerySent(), 4u);
    configDir->querierConfigDel("10");
    runTo(1000.0);
    EXPECT_EQ(wire.size(), 4u) << "a deleted querier stays silent";
  }
}

// A leave makes it query the group: its own MAC and IPv4 destination.
TEST_F(QuerierWireTest, GroupSpecificQueryIsAddressedToTheGroup) {
  startDir();
  configure("10", vlanPam);
  manual.drain();
  wire.clear();
  fromSwitch(PktBuilder().vlan(10).src(ip("10.0.0.7")).igmpV2Leave(ip("239.1.2.3")));
  const std::string frame = hexFrame(
      "01005e010203 021c7300000a 8100 000a 0800\n"
      "46 c0 0020 0000 0000 01 02 290f 0a000005 ef010203 94 04 0000\n"
      "11 0a fdf0 ef010203   # max response 1 s");
  runTo(1.0);
  EXPECT_EQ(wire, (std::vector<Frame>{{0, frame}, {1.0, frame}}));
}

// A valid query from a lower address silences it; a higher one does not.
// When the lower querier has not been heard for the other querier present
// interval (2 x 125 + 10 / 2 = 255 s), it queries again, then every 125 s.
TEST_F(QuerierWireTest, LowerQuerierSilencesItUntilItIsGone) {
  startDir();
  configure("10", vlanPam);
  runTo(10.0);
  fromSwitch(PktBuilder().vlan(10).src(ip("10.0.0.9")).igmpV2Query());
  runTo(40.0);
  ASSERT_EQ(wire.size(), 2u) << "the start-up queries go on";
  fromSwitch(PktBuilder().vlan(10).src(ip("10.0.0.1")).igmpV2Query());
  EXPECT_EQ(gmpStatus("10")->querierState(), Gmp::Igmp::querierStateNonQuerier);
  EXPECT_EQ(gmpStatus("10")->querierAddr(), ip("10.0.0.1"));
  EXPECT_EQ(gmpStatus("10")->queryReceived(), 2u);

  runTo(294.9);
  EXPECT_EQ(wire.size(), 2u);
  runTo(420.0);
  ASSERT_EQ(wire.size(), 4u);
  EXPECT_EQ(wire[2].at, 295.0);
  EXPECT_EQ(wire[3].at, 420.0);
  EXPECT_EQ(wire[3].bytes, wire[0].bytes);
  EXPECT_EQ(gmpStatus("10")->querierState(), Gmp::Igmp::querierStateQuerier);
}

// Frames on the querier's own socket, untagged or tagged: the Ethernet
// framing and the IPv4 header's fixed part are checked before anything is
// read behind them, and each drop is traced and counted once.
class QuerierRxTest : public QuerierFixture {
 protected:
  QuerierRxTest() {
    startDir();
    configure("10", pam);
    manual.drain();
  }
  Mox::Ptr<Zenap::MemPam> pam = Mox::make<Zenap::MemPam>("vlan10", manual.clock());
};

PktBuilder queryFrom(const char* src) {
  PktBuilder b;
  b.src(ip(src)).igmpV2Query();
  return b;
}

TEST_F(QuerierRxTest, FramingIsCheckedBeforeItIsRead) {
  // What the querier itself sent on its socket: the bare frame, untagged.
  ASSERT_EQ(pam->sent().size(), 1u);
  EXPECT_EQ(pam->sent()[0].bytes,
            hexFrame("01005e000001 021c7300000a 0800"
                     "46 c0 0020 0000 0000 01 02 3a12 0a000005 e0000001 94 04 0000"
                     "11 64 ee9b 00000000"));
  // Asked again for the same query, it does not put a second set of
  // headers in front of it.
  querier("10")->sendQuery();
  EXPECT_EQ(pam->sent().size(), 1u);
  EXPECT_EQ(querier("10")->gmpQuerierSm()->sendPkt()->stringValue(), pam->sent()[0].bytes);

  const std::string v2 = queryFrom("10.0.0.9").bytes();
  const std::string tagged = queryFrom("10.0.0.9").vlan(10).bytes();
  struct Case {
    const char* what;
    std::string frame;
    const char* trace;  // the drop's trace; null: handed to the library
    size_t ipOffset;    // where the library's window begins
  };
  const Case cases[] = {
      {"13 bytes", v2.substr(0, 13), "Dropping packet with too few bytes for eth hdr 13", 0},
      {"17 bytes tagged", tagged.substr(0, 17),
       "10 Dropping 802.1 tagged packet with too few bytes17", 0},
      {"IPv6", PktBuilder().etherType(0x86dd).bytes(),
       "10 Dropping untagged pkt: non-IP type 0x86dd", 0},
      {"IPv6 tagged", PktBuilder().vlan(10).etherType(0x86dd).bytes(),
       "10 Dropping tagged pkt: non-IP type 0x86dd", 0},
      {"two tags", PktBuilder().vlan(10).etherType(0x8100).bytes(),
       "10 Dropping tagged pkt: non-IP type 0x8100", 0},
      {"33 bytes", v2.substr(0, 33), "10 Dropping packet with too few bytes in ip hdr19", 0},
      {"37 bytes tagged", tagged.substr(0, 37),
       "10 Dropping packet with too few bytes in ip hdr19", 0},
      {"34 bytes", v2.substr(0, 34), nullptr, 14},
      {"38 bytes tagged", tagged.substr(0, 38), nullptr, 18},
      {"whole", v2, nullptr, 14},
      {"whole tagged", tagged, nullptr, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace.clear();
    const Mox::U32 before = errors("10");
    const Mox::U32 heard = gmpStatus("10")->queryReceived();
    auto pkt = Mox::make<Zenap::Pkt>(c.frame);
    querier("10")->doRxPkt(pkt);
    if (c.trace) {
      const auto* line = trace.find(c.trace);
      ASSERT_TRUE(line);
      EXPECT_EQ(line->text, c.trace);
      EXPECT_EQ(line->level, 6);
      EXPECT_EQ(errors("10"), before + 1);
      EXPECT_EQ(gmpStatus("10")->queryReceived(), heard);
    } else {
      EXPECT_FALSE(trace.contains("Dropping"));
      EXPECT_EQ(pkt->beginOffset(), c.ipOffset);
      EXPECT_EQ(pkt->stringValue(), c.frame) << "the frame is not changed";
      // A cut IPv4 packet is the library's to refuse; a whole one it hears.
      const bool whole = c.frame.size() == c.ipOffset + 28;
      EXPECT_EQ(errors("10"), before + (whole ? 0 : 1));
      EXPECT_EQ(gmpStatus("10")->queryReceived(), heard + (whole ? 1 : 0));
    }
  }
  EXPECT_EQ(gmpStatus("10")->querierState(), Gmp::Igmp::querierStateQuerier);
}

// One frame is read per announcement, so a burst is read over several
// turns; an announcement with nothing to read says so.
TEST_F(QuerierRxTest, SocketIsReadOneFrameAtATime) {
  pam->inject(queryFrom("10.0.0.9").bytes().substr(0, 20));
  pam->inject(queryFrom("10.0.0.1").bytes());
  manual.drain();
  EXPECT_EQ(errors("10"), 1u);
  EXPECT_EQ(gmpStatus("10")->querierState(), Gmp::Igmp::querierStateNonQuerier);

  trace.clear();
  querier("10")->handlePamReadable();
  EXPECT_TRUE(trace.contains("No packet. return"));

  // Stopped, it reads but drops silently.
  configDir->querierConfig("10")->enabledIs(false);
  pam->inject(queryFrom("10.0.0.1").bytes().substr(0, 10));
  manual.drain();
  EXPECT_EQ(pam->rxQueueLen(), 0u);
  EXPECT_FALSE(statusDir->querierStatus("10"));
}

// A private-VLAN secondary never runs a querier of its own: what arrives on
// its socket goes to the querier its entry names.
TEST_F(QuerierRxTest, SecondaryVlanFeedsTheNamedQuerier) {
  auto pam20 = Mox::make<Zenap::MemPam>("vlan20", manual.clock());
  Mox::Ptr<QuerierConfig> secondary = configDir->querierConfigIs("20");
  secondary->primaryVlanIs(Bridging::VlanIdOrNone(10));
  secondary->primaryQuerierNameIs("10");
  configure("20", pam20);
  EXPECT_FALSE(querier("20")->running());
  EXPECT_FALSE(statusDir->querierStatus("20"));
  EXPECT_TRUE(pam20->sent().empty());

  pam20->inject(std::string(13, '\0'));
  pam20->inject(queryFrom("10.0.0.1").vlan(20).bytes());
  manual.drain();
  EXPECT_EQ(errors("10"), 1u);
  EXPECT_EQ(gmpStatus("10")->querierState(), Gmp::Igmp::querierStateNonQuerier);

  // Naming no querier: dropped, counted nowhere.
  secondary->primaryQuerierNameIs("30");
  pam20->inject(std::string(13, '\0'));
  manual.drain();
  EXPECT_EQ(pam20->rxQueueLen(), 0u);
  EXPECT_EQ(errors("10"), 1u);
}

}  // namespace
}  // namespace Igmp::Testing
