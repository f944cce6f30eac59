// Header views and the Internet checksum.
#include <gtest/gtest.h>

#include "PktBuilder.h"
#include "Zenap/Pkt.h"

namespace {

using namespace Zenap;

U16 checksumOf(const std::string& bytes) {
  return internetChecksum(reinterpret_cast<const U8*>(bytes.data()), bytes.size());
}

Mox::Ptr<Pkt> pktOf(const std::string& bytes) { return globalPktManager()->newPkt(bytes); }

// A captured IPv4 header (UDP, 192.168.0.1 -> 192.168.0.199) with its
// correct checksum b861.
const std::string kIpHeader = hexFrame(
    "45 00 0073  0000 4000  40 11 b861\n"
    "c0a80001  c0a800c7\n");

TEST(ChecksumTest, KnownBytes) {
  // The worked example of RFC 1071: sum ddf2, checksum 220d.
  EXPECT_EQ(checksumOf(hexFrame("0001 f203 f4f5 f6f7")), 0x220d);
  // An odd last byte counts as the high byte of a word.
  // An odd last byte counts as the high byte of a word: 0001 + f203 + f4f5
  // + f600 = 2dcf9, folded dcfb.
  EXPECT_EQ(checksumOf(hexFrame("0001 f203 f4f5 f6")), U16(~0xdcfb));
  EXPECT_EQ(checksumOf(kIpHeader), 0);
  std::string zeroed = kIpHeader;
  zeroed[10] = zeroed[11] = 0;
  EXPECT_EQ(checksumOf(zeroed), 0xb861);
  // Carries wrap round more than once.
  EXPECT_EQ(checksumOf(std::string(1000, '\xff')), 0);
  EXPECT_EQ(checksumOf(""), 0xffff);
}

TEST(IpHdrTest, FieldsOfARealHeader) {
  auto pkt = pktOf(kIpHeader + std::string(95, 'x'));
  IpHdr hdr(pkt);
  EXPECT_TRUE(hdr.valid());
  EXPECT_EQ(hdr.version(), 4);
  EXPECT_EQ(hdr.headerBytes(), 20u);
  EXPECT_EQ(hdr.tos(), 0);
  EXPECT_EQ(hdr.totalLength(), 0x73);
  EXPECT_EQ(hdr.payloadLen(), 0x73u - 20);
  EXPECT_EQ(hdr.flagsAndFragmentOffset(), 0x4000);
  EXPECT_EQ(hdr.ttl(), 0x40);
  EXPECT_EQ(hdr.protocol(), 0x11);
  EXPECT_EQ(hdr.checksum(), 0xb861);
  EXPECT_EQ(hdr.src(), ip("192.168.0.1"));
  EXPECT_EQ(hdr.dst(), ip("192.168.0.199"));
  EXPECT_EQ(hdr.computedChecksum(), 0);
  EXPECT_FALSE(hdr.hasRouterAlert());
}

TEST(IpHdrTest, HeadersThatLieOrAreCutShort) {
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
    bool verifies;  // computedChecksum() is 0
    size_t payloadLen;
  };
  std::string ihl15 = kIpHeader;
  ihl15[0] = '\x4f';
  std::string ihl4 = kIpHeader;
  ihl4[0] = '\x44';
  std::string v6 = kIpHeader;
  v6[0] = '\x65';
  std::string shortTotal = kIpHeader;
  shortTotal[2] = 0;
  shortTotal[3] = 10;
  const Case cases[] = {
      {"whole", kIpHeader, true, true, 95},
      {"19 bytes", kIpHeader.substr(0, 19), false, false, 95},
      {"3 bytes", kIpHeader.substr(0, 3), false, false, 0},  // total length cut off
      {"empty", "", false, false, 0},
      // A header not all there, or shorter than 20 bytes, never verifies.
      {"IHL 15 over 20 bytes", ihl15, false, false, 0x73 - 60},
      {"IHL 4", ihl4, false, false, 0x73 - 16},
      {"version 6", v6, false, false, 95},
      {"total length below header", shortTotal, true, false, 0},
  };
  for (const auto& c : cases) {
    auto pkt = pktOf(c.bytes);
    IpHdr hdr(pkt);
    EXPECT_EQ(hdr.valid(), c.valid) << c.what;
    EXPECT_EQ(hdr.computedChecksum() == 0, c.verifies) << c.what;
    EXPECT_EQ(hdr.payloadLen(), c.payloadLen) << c.what;
    EXPECT_FALSE(hdr.hasRouterAlert()) << c.what;
  }
}

TEST(IpHdrTest, RouterAlertAmongOptions) {
  auto withOptions = [](const std::string& options) {
    std::string h = kIpHeader;
    h[0] = char(0x40 | (20 + options.size()) / 4);
    return pktOf(h + options);
  };
  struct Case {
    const char* options;
    bool found;
  };
  const Case cases[] = {
      {"94040000", true},
      {"01 01 01 01  94040000", true},   // after no-operations
      {"00 000000  94040000", false},    // after the end of the options
      {"07 03 00 00  94040000", false},  // option 7 ends on an end-of-options byte
      {"07 00 0000", false},             // length 0 must not loop
      {"94 08 0000", false},             // runs past the header
      {"8204 0000", false},              // another option
  };
  for (const auto& c : cases) {
    IpHdr hdr(withOptions(hexFrame(c.options)));
    EXPECT_EQ(hdr.hasRouterAlert(), c.found) << c.options;
  }
}

TEST(IpHdrTest, SettersBuildAQuerierFrame) {
  // An 8-byte IGMP query gets an Ethernet header and a 24-byte IPv4 header
  // with Router Alert in front of it, in the same buffer.
  auto pkt = pktOf(hexFrame("11 64 ee9b 00000000"));
  pkt->prepend(38);
  EthHdr eth(pkt);
  eth.dstIs(ipMcastMacAddr(ip("224.0.0.1")));
  eth.srcIs(mac("02:00:00:00:00:aa"));
  eth.etherTypeIs(EthHdr::kTypeIp);
  pkt->beginOffsetIs(14);
  auto iph = Mox::make<IpHdr>(pkt);
  iph->versionIhlIs(4, 6);
  iph->tosIs(0xc0);
  iph->totalLengthIs(32);
  iph->ttlIs(1);
  iph->protocolIs(IpHdr::kProtocolIgmp);
  iph->srcIs(ip("10.1.1.1"));
  iph->dstIs(ip("224.0.0.1"));
  pkt->beginOffsetIs(34);
  IpHdrRouterAlertOption ra(pkt);
  ra.fill();
  EXPECT_TRUE(ra.valid());
  iph->checksumUpdate();

  EXPECT_EQ(iph->computedChecksum(), 0);
  EXPECT_TRUE(iph->valid());
  EXPECT_TRUE(iph->hasRouterAlert());
  EXPECT_EQ(hexString(pkt->stringValue()),
            hexString(hexFrame("01005e000001 0200000000aa 0800     # eth\n"
                               "46 c0 0020 0000 0000 01 02 3915    # ip\n"
                               "0a010101 e0000001 94040000         # src, dst, RA\n"
                               "11 64 ee9b 00000000                # igmp\n")));
  EXPECT_EQ(pkt->frameLen(), 46u);
}

TEST(PktViewTest, NeverReachesOutsideItsBytes) {
  // Eight bytes of IGMP and four more of something else behind the window.
  auto pkt = pktOf(hexFrame("16 00 0000 ef010101  aabbccdd"));
  pkt->endOffsetIs(8);
  pkt->beginOffsetIs(4);
  IgmpV12Hdr tail(pkt);  // only 4 bytes of it present
  EXPECT_FALSE(tail.valid());
  EXPECT_EQ(tail.bytesPresent(), 4u);
  EXPECT_EQ(tail.messageType(), 0xef);
  EXPECT_EQ(tail.groupAddress(), IpAddr());  // would be the bytes behind the window
  tail.groupAddressIs(ip("1.2.3.4"));        // ignored
  EXPECT_EQ(tail.computedChecksum(8), 0xffff);
  EXPECT_EQ(hexString(pkt->stringValue()), "16000000ef010101aabbccdd");

  // At the very end of the frame, and without a packet.
  pkt->beginOffsetIs(12);
  IgmpCommonHdr none(pkt);
  EXPECT_FALSE(none.valid());
  EXPECT_EQ(none.messageType(), 0);
  none.messageTypeIs(0x11);
  EXPECT_EQ(hexString(pkt->stringValue()), "16000000ef010101aabbccdd");
  IpHdr nullIp(nullptr);
  EXPECT_FALSE(nullIp.valid());
  EXPECT_EQ(nullIp.src(), IpAddr());
  EXPECT_EQ(nullIp.computedChecksum(), 0xffff);
  nullIp.ttlIs(3);

  // A view made before the frame shrank reads only what is left.
  pkt->windowReset();
  IgmpV12Hdr whole(pkt);
  EXPECT_TRUE(whole.valid());
  pkt->frameLenIs(6);
  EXPECT_FALSE(whole.valid());
  EXPECT_EQ(whole.groupAddress(), IpAddr());
  EXPECT_EQ(whole.u16(4), 0xef01);
}

TEST(EthHdrTest, TaggedAndUntagged) {
  auto tagged = pktOf(hexFrame("01005e010203 020000000001 8100 600a 0800 45"));
  EthHdr t(tagged);
  EXPECT_TRUE(t.valid());
  EXPECT_TRUE(t.isTagged());
  EXPECT_EQ(t.dst(), mac("01:00:5e:01:02:03"));
  EXPECT_EQ(t.src(), mac("02:00:00:00:00:01"));
  EXPECT_EQ(t.etherType(), EthHdr::kTypeVlan);
  EXPECT_EQ(t.vlanId(), 10);
  EXPECT_EQ(t.priority(), 3);
  EXPECT_EQ(t.payloadEtherType(), EthHdr::kTypeIp);
  EXPECT_EQ(t.headerBytes(), 18u);

  auto untagged = pktOf(hexFrame("01005e010203 020000000001 0806"));
  EthHdr u(untagged);
  EXPECT_TRUE(u.valid());
  EXPECT_FALSE(u.isTagged());
  EXPECT_EQ(u.vlanId(), 0);
  EXPECT_EQ(u.payloadEtherType(), 0x0806);
  EXPECT_EQ(u.headerBytes(), 14u);

  // A tag whose inner type is cut off.
  EthHdr cut(pktOf(hexFrame("01005e010203 020000000001 8100 000a")));
  EXPECT_FALSE(cut.valid());
  EXPECT_EQ(cut.payloadEtherType(), 0);
  EthHdr tiny(pktOf(hexFrame("01005e0102")));
  EXPECT_FALSE(tiny.valid());
  EXPECT_EQ(tiny.dst(), EthAddr());
}

TEST(ProtocolHdrTest, PimAndDvmrpFields) {
  auto pim = pktOf(hexFrame("20 00 0000"));
  PimCommonHdr p(pim);
  EXPECT_TRUE(p.valid());
  EXPECT_EQ(p.messageType(), PimCommonHdr::kV2Hello);
  EXPECT_EQ(p.version(), 2);
  EXPECT_EQ(p.type(), 0);
  EXPECT_EQ(p.computedChecksum(4), 0xdfff);
  EXPECT_EQ(p.computedChecksum(5), 0xffff);  // more than there is

  DvmrpHdr d(pktOf(hexFrame("13 02 0000 0000 ff03")));
  EXPECT_TRUE(d.valid());
  EXPECT_EQ(d.code(), 2);
  DvmrpHdr shortD(pktOf(hexFrame("13 01 0000")));
  EXPECT_FALSE(shortD.valid());
  EXPECT_EQ(shortD.code(), 1);
}

}  // namespace
