// The test frame builder: layouts and checksums of what it makes.
#include <gtest/gtest.h>

#include <stdexcept>

#include "PktBuilder.h"
#include "Zenap/Pkt.h"

namespace {

using namespace Zenap;

// Blanks, line ends, ':' and '|' between digits are skipped. A # hides the rest of its line but
// not the next one, so 0a0B still counts.
TEST(HexFrameTest, SkipsSpacesAndComments) {
  EXPECT_EQ(hexFrame("01 00:5E|ff  # dst\n\t0a0B # more\n"),
            std::string("\x01\x00\x5e\xff\x0a\x0b", 6));
  EXPECT_EQ(hexFrame("# only a comment"), "");
  EXPECT_THROW(hexFrame("0g"), std::invalid_argument);
  // Three digits leave half a byte over, which is refused just like the non-hex letter above.
  EXPECT_THROW(hexFrame("012"), std::invalid_argument);
  EXPECT_EQ(hexString(std::string("\x00\xab\x7f", 3)), "00ab7f");
}

// Every kind of message: the frame reads back through the views, with all
// checksums correct.
TEST(PktBuilderTest, EveryMessageIsWellFormed) {
  struct Case {
    const char* what;
    PktBuilder message;
    U8 protocol;
    U8 type;  // first message byte
    // Bytes of the message alone, without the headers in front. The v3 report has 8 for its own
    // header, 8 for a record without sources and 12 for one with a single source.
    size_t messageLen;
    const char* dst;
  };
  const IpAddr g = ip("239.1.1.1");
  const Case cases[] = {
      {"v1 query", PktBuilder().igmpV1Query(), 2, 0x11, 8, "224.0.0.1"},
      {"v2 general query", PktBuilder().igmpV2Query(), 2, 0x11, 8, "224.0.0.1"},
      {"v2 group query", PktBuilder().igmpV2Query(g, 10), 2, 0x11, 8, "239.1.1.1"},
      {"v3 query", PktBuilder().igmpV3Query(g, {ip("10.0.0.9")}), 2, 0x11, 16, "239.1.1.1"},
      {"v1 report", PktBuilder().igmpV1Report(g), 2, 0x12, 8, "239.1.1.1"},
      {"v2 report", PktBuilder().igmpV2Report(g), 2, 0x16, 8, "239.1.1.1"},
      {"leave", PktBuilder().igmpV2Leave(g), 2, 0x17, 8, "224.0.0.2"},
      {"v3 report", PktBuilder().igmpV3Report({{4, g}, {1, g, {ip("1.1.1.1")}}}), 2, 0x22,
       8 + 8 + 12, "224.0.0.22"},
      {"dvmrp probe", PktBuilder().dvmrpProbe(), 2, 0x13, 12, "224.0.0.4"},
      {"dvmrp code 2", PktBuilder().dvmrp(2), 2, 0x13, 8, "224.0.0.4"},
      {"mrd advertisement", PktBuilder().mrdAdvertisement(20), 2, 0x30, 8, "224.0.0.106"},
      {"mrd termination", PktBuilder().mrdTermination(), 2, 0x32, 4, "224.0.0.106"},
      {"raw igmp", PktBuilder().igmpRaw(hexFrame("31 00 0000 00")), 2, 0x31, 5, "224.0.0.1"},
      {"pim hello", PktBuilder().pimHello(), 103, 0x20, 10, "224.0.0.13"},
      {"pim register", PktBuilder().pim(0x21, "abcd"), 103, 0x21, 8, "224.0.0.13"},
  };
  for (bool tagged : {false, true}) {
    for (const auto& c : cases) {
      // A copy, because the case is used again in the tagged round and must not keep the settings
      // made here.
      PktBuilder b = c.message;
      b.src(ip("10.0.0.1")).routerAlert();
      if (tagged) b.vlan(10);
      auto pkt = b.build();
      SCOPED_TRACE(std::string(c.what) + (tagged ? " tagged" : ""));

      EthHdr eth(pkt);
      EXPECT_EQ(vlanIdFromEthPkt(pkt), tagged ? 10 : 0);
      EXPECT_EQ(eth.payloadEtherType(), EthHdr::kTypeIp);
      EXPECT_EQ(eth.dst(), ipMcastMacAddr(ip(c.dst)));

      // A view starts where the packet's window begins, so the window is moved to the IP header
      // here, and to the message further down, before the next view is made.
      pkt->beginOffsetIs(eth.headerBytes());
      EXPECT_EQ(pkt->beginOffset(), b.ipOffset());
      IpHdr iph(pkt);
      EXPECT_TRUE(iph.valid());
      // Summed over bytes that include their own checksum field, a correct header gives 0; the
      // same holds for the message below.
      EXPECT_EQ(iph.computedChecksum(), 0);
      EXPECT_TRUE(iph.hasRouterAlert());
      // 20 bytes of plain header plus the 4-byte Router Alert option.
      EXPECT_EQ(iph.headerBytes(), 24u);
      EXPECT_EQ(iph.payloadLen(), c.messageLen);
      EXPECT_EQ(iph.protocol(), c.protocol);
      EXPECT_EQ(iph.ttl(), 1);
      EXPECT_EQ(iph.src(), ip("10.0.0.1"));
      EXPECT_EQ(iph.dst(), ip(c.dst));
      EXPECT_EQ(pkt->frameLen(), b.ipOffset() + 24 + c.messageLen);

      pkt->beginOffsetIs(pkt->beginOffset() + iph.headerBytes());
      IgmpCommonHdr msg(pkt);
      EXPECT_EQ(msg.messageType(), c.type);
      EXPECT_EQ(msg.computedChecksum(iph.payloadLen()), 0);
      EXPECT_EQ(b.message(), pkt->stringValue().substr(pkt->beginOffset()));
    }
  }
}

TEST(PktBuilderTest, V3QueryLayout) {
  auto frame = PktBuilder()
                   .src(ip("10.0.0.5"))
                   .igmpV3Query(ip("239.1.2.3"), {ip("10.1.1.1"), ip("10.1.1.2")}, 0x64)
                   .suppress()
                   .qrv(3)
                   .qqic(60)
                   .bytes();
  // 14 bytes of Ethernet and 20 of IPv4: neither a tag nor an option was asked for, so the message
  // starts at byte 34.
  const std::string ipAndEth = frame.substr(0, 34);
  // The S bit is worth 8 and shares its byte with QRV 3, giving 0b; 60 is 3c. Without the checksum
  // the words add up to 123ab, which folds to 23ac, and its complement is dc53.
  EXPECT_EQ(hexString(frame.substr(34)),
            hexString(hexFrame("11 64 dc53   # type, max resp, checksum\n"
                               "ef010203     # group\n"
                               "0b 3c 0002   # S=1 QRV=3, QQIC, sources\n"
                               "0a010101 0a010102\n")));
  EXPECT_EQ(hexString(ipAndEth.substr(0, 14)),
            "01005e010203020000000001"
            "0800");
}

TEST(PktBuilderTest, V3ReportLayout) {
  auto msg =
      PktBuilder()
          .igmpV3Report({{1, ip("239.1.1.1"), {ip("10.0.0.7")}}, {4, ip("239.2.2.2"), {}, "AUXD"}})
          .message();
  // The auxiliary length counts 4-byte words, so the four bytes of "AUXD" give 1. Without the
  // checksum the words add up to 2abaa, which folds to abac, and its complement is 5453.
  EXPECT_EQ(hexString(msg),
            hexString(hexFrame("22 00 5453 0000 0002          # type, checksum, 2 records\n"
                               "01 00 0001 ef010101 0a000007  # include, 1 source\n"
                               "04 01 0000 ef020202 41555844  # to exclude, 1 aux word\n")));
}

TEST(PktBuilderTest, Corruptions) {
  const IpAddr g = ip("239.1.1.1");
  {
    // buildAtIp leaves the window at the IP header, so the view can be made at once. The damage is
    // kept to the IGMP checksum, and the IP header still verifies.
    auto pkt = PktBuilder().igmpV2Report(g).badChecksum().buildAtIp();
    IpHdr iph(pkt);
    EXPECT_EQ(iph.computedChecksum(), 0);
    pkt->beginOffsetIs(pkt->beginOffset() + iph.headerBytes());
    EXPECT_NE(IgmpCommonHdr(pkt).computedChecksum(8), 0);
  }
  {
    auto pkt = PktBuilder().vlan(5).igmpV2Report(g).badIpChecksum().buildAtIp();
    // 14 bytes of Ethernet and 4 of VLAN tag.
    EXPECT_EQ(pkt->beginOffset(), 18u);
    EXPECT_NE(IpHdr(pkt).computedChecksum(), 0);
  }
  {
    // The lengths lie, the checksum of the lying header is still right.
    auto pkt = PktBuilder().igmpV2Report(g).ipTotalLength(100).ipHeaderLengthField(5).buildAtIp();
    IpHdr iph(pkt);
    EXPECT_EQ(iph.totalLength(), 100);
    EXPECT_EQ(iph.computedChecksum(), 0);
  }
  {
    auto frame = PktBuilder().igmpV2Report(g).trailer(std::string(18, '\0')).bytes();
    EXPECT_EQ(frame.size(), 14u + 20 + 8 + 18);
    // 33 is one byte short of the end of the IPv4 header. A limit beyond the frame's 42 bytes
    // leaves it as it is.
    EXPECT_EQ(PktBuilder().igmpV2Report(g).truncate(33).bytes().size(), 33u);
    EXPECT_EQ(PktBuilder().igmpV2Report(g).truncate(100).bytes().size(), 42u);
  }
  {
    // Raw bytes keep their checksum when asked to.
    auto msg = PktBuilder().igmpRaw(hexFrame("11 00 1234 00000000"), false).message();
    EXPECT_EQ(hexString(msg), "1100123400000000");
  }
  {
    auto frame = PktBuilder().ipPayload(17, "udp!").dst(ip("224.0.0.251")).bytes();
    // Dropping the 14 Ethernet bytes puts the IP header at the start of a new packet, where the
    // view looks for it.
    IpHdr iph(globalPktManager()->newPkt(frame.substr(14)));
    EXPECT_EQ(iph.protocol(), 17);
    EXPECT_EQ(iph.dst(), ip("224.0.0.251"));
    EXPECT_EQ(frame.substr(34), "udp!");
  }
}

}  // namespace
