// Packets: the read window, headroom, shallow copies and the VLAN tag.
#include <gtest/gtest.h>

#include "PktBuilder.h"
#include "Zenap/Pkt.h"

namespace {

using Zenap::globalPktManager;
using Zenap::hexFrame;
using Zenap::Pkt;

// Each of the twenty characters stands for its own offset: '0' to '9' sit at 0 to 9 and 'a' to 'j'
// at 10 to 19, so an expected text shows directly which bytes survived.
const std::string kFrame = "0123456789abcdefghij";

TEST(PktTest, WindowNeverChangesTheFrame) {
  auto pkt = globalPktManager()->newPkt(kFrame);
  EXPECT_EQ(pkt->beginOffset(), 0u);
  EXPECT_EQ(pkt->endOffset(), kFrame.size());
  // Offsets count from the start of the frame, and the end is exclusive. 'a' is at 10, so 14 to 18
  // covers "efgh", while stringValue and frameLen still report all twenty bytes.
  pkt->beginOffsetIs(14);
  pkt->endOffsetIs(18);
  EXPECT_EQ(pkt->len(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pkt->data()), pkt->len()), "efgh");
  EXPECT_EQ(pkt->stringValue(), kFrame);
  EXPECT_EQ(pkt->frameLen(), kFrame.size());
  pkt->windowReset();
  EXPECT_EQ(pkt->len(), kFrame.size());
}

TEST(PktTest, WindowIsClampedToTheFrame) {
  struct Case {
    size_t begin, end;          // set in this order
    size_t wantBegin, wantEnd;  // result
  };
  const Case cases[] = {
      {5, 10, 5, 10},   {30, 40, 20, 20},  // past the frame: both at its end
      {12, 4, 4, 4},                       // end before begin pulls begin back
      {25, 20, 20, 20}, {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto pkt = globalPktManager()->newPkt(kFrame);
    // A new packet's window ends at 20, so the begin is checked against the frame first. For {12,
    // 4} the begin is accepted as 12, and the later end of 4 then drags it down to 4.
    pkt->beginOffsetIs(c.begin);
    pkt->endOffsetIs(c.end);
    EXPECT_EQ(pkt->beginOffset(), c.wantBegin) << c.begin << "," << c.end;
    EXPECT_EQ(pkt->endOffset(), c.wantEnd) << c.begin << "," << c.end;
  }
  // Moving the begin past the end empties the window there.
  auto pkt = globalPktManager()->newPkt(kFrame);
  // With the setters called in the other order, the last one wins again: the begin stays at 12 and
  // the end is pushed up from 8 to meet it.
  pkt->endOffsetIs(8);
  pkt->beginOffsetIs(12);
  EXPECT_EQ(pkt->beginOffset(), 12u);
  EXPECT_EQ(pkt->len(), 0u);
}

TEST(PktTest, StringValueIsReplacesFrameAndWindow) {
  auto pkt = globalPktManager()->newPkt();
  EXPECT_EQ(pkt->frameLen(), 0u);
  EXPECT_EQ(pkt->stringValue(), "");
  pkt->stringValueIs(kFrame);
  // The narrowed window is there to be discarded. An end of 5 kept from the old frame would lie
  // beyond the three bytes of the new one.
  pkt->beginOffsetIs(3);
  pkt->endOffsetIs(5);
  pkt->stringValueIs("xyz");
  EXPECT_EQ(pkt->stringValue(), "xyz");
  EXPECT_EQ(pkt->beginOffset(), 0u);
  EXPECT_EQ(pkt->endOffset(), 3u);
  EXPECT_GE(pkt->headroom(), Pkt::kHeadroom);
}

TEST(PktTest, PrependUsesTheHeadroomOfTheSameBuffer) {
  auto pkt = globalPktManager()->newPkt("IGMPMSG!");
  // The address comparison below holds only if the 38 bytes fit in front of the message, so a
  // smaller headroom stops the test here.
  ASSERT_GE(pkt->headroom(), 38u);
  const Zenap::U8* message = pkt->data();
  pkt->prepend(38);
  // Nothing moved: the message is where it was, the frame starts earlier.
  EXPECT_EQ(pkt->frameData() + 38, message);
  EXPECT_EQ(pkt->frameLen(), 46u);
  // A begin at 0 stays at 0, so the window takes in the new bytes, while the end moves with the
  // message from 8 to 38 + 8 = 46. The added bytes read as zero.
  EXPECT_EQ(pkt->beginOffset(), 0u);
  EXPECT_EQ(pkt->endOffset(), 46u);
  EXPECT_EQ(pkt->stringValue(), std::string(38, '\0') + "IGMPMSG!");
}

TEST(PktTest, PrependBeyondTheHeadroomStillWorks) {
  auto pkt = globalPktManager()->newPkt("ab");
  size_t room = pkt->headroom();
  // Ten bytes more than fit in front, so the headroom alone cannot serve this call. The second
  // prepend checks that the packet is still usable afterwards: 2 + (room + 10) + 1 gives room +
  // 13.
  pkt->prepend(room + 10);
  EXPECT_EQ(pkt->stringValue(), std::string(room + 10, '\0') + "ab");
  pkt->prepend(1);
  EXPECT_EQ(pkt->frameLen(), room + 13);
}

TEST(PktTest, ShallowCopiesAreIndependent) {
  auto pkt = globalPktManager()->newPkt(kFrame);
  pkt->beginOffsetIs(4);
  auto copy = globalPktManager()->newShallowCopy(pkt);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->beginOffset(), 4u);
  EXPECT_TRUE(pkt->sharesBuffer());
  EXPECT_EQ(copy->frameData(), pkt->frameData());  // no copy until a write

  // Windows are per packet.
  copy->beginOffsetIs(0);
  EXPECT_EQ(pkt->beginOffset(), 4u);

  // A write through either leaves the other as it was.
  copy->mutableFrameData()[0] = 'X';
  EXPECT_EQ(pkt->stringValue(), kFrame);
  EXPECT_EQ(copy->stringValue()[0], 'X');
  // A fresh copy makes pkt share its bytes again before the prepend, which is therefore tested as
  // a write to a shared buffer too.
  auto second = globalPktManager()->newShallowCopy(pkt);
  pkt->prepend(2);
  EXPECT_EQ(pkt->stringValue(), std::string(2, '\0') + kFrame);
  EXPECT_EQ(second->stringValue(), kFrame);
  EXPECT_FALSE(globalPktManager()->newShallowCopy(nullptr));
}

TEST(PktTest, FrameLenAndErase) {
  auto pkt = globalPktManager()->newPkt(kFrame);
  pkt->beginOffsetIs(10);
  // Cutting the frame to 12 pulls the end down from 20, but the begin at 10 is still inside and
  // stays.
  pkt->frameLenIs(12);
  EXPECT_EQ(pkt->stringValue(), "0123456789ab");
  EXPECT_EQ(pkt->beginOffset(), 10u);
  EXPECT_EQ(pkt->endOffset(), 12u);
  pkt->frameLenIs(14);
  // The explicit length of 14 is needed: without it the string would stop at the first of the two
  // zero bytes that growing the frame adds.
  EXPECT_EQ(pkt->stringValue(), std::string("0123456789ab\0\0", 14));

  // Offsets behind the removed bytes follow their bytes; in them they stop.
  pkt->stringValueIs(kFrame);
  pkt->beginOffsetIs(6);
  pkt->endOffsetIs(16);
  // This removes offsets 4 to 9. The begin at 6 lies among them and falls back to 4, and the end
  // at 16 lies behind them and becomes 16 - 6 = 10.
  pkt->erase(4, 6);
  EXPECT_EQ(pkt->stringValue(), "0123abcdefghij");
  EXPECT_EQ(pkt->beginOffset(), 4u);
  EXPECT_EQ(pkt->endOffset(), 10u);
  // A count that runs past the frame is cut short: only two of the 14 bytes follow offset 12. An
  // offset past the frame, as in the next erase, removes nothing.
  pkt->erase(12, 100);
  EXPECT_EQ(pkt->stringValue(), "0123abcdefgh");
  pkt->erase(100, 1);
  EXPECT_EQ(pkt->frameLen(), 12u);
}

TEST(PktTest, PktManagerSettingIsStored) {
  globalPktManager()->pktManagerSettingIs(10004);
  EXPECT_EQ(globalPktManager()->pktManagerSetting(), 10004u);
}

// ---------------------------------------------------------------------------

const std::string kTagged = hexFrame(
    "01005e010203 020000000001  # dst, src\n"
    "8100 a00a                  # tag: priority 5, VLAN 10\n"
    "0800 4500                  # type, start of IPv4\n");
// The same frame without the four tag bytes at offsets 12 to 15, hence 16 bytes instead of 20.
const std::string kUntagged = hexFrame(
    "01005e010203 020000000001\n"
    "0800 4500\n");

TEST(VlanTagTest, VlanIdAndStrip) {
  auto pkt = globalPktManager()->newPkt(kTagged);
  // The id is the low twelve bits of the tag's second half: 0xa00a & 0x0fff is 10. The priority in
  // the top three bits must not show in it.
  EXPECT_EQ(Zenap::vlanIdFromEthPkt(pkt), 10);
  pkt->beginOffsetIs(18);  // at the IPv4 header
  EXPECT_TRUE(Zenap::stripPktVlanTag(pkt));
  EXPECT_EQ(pkt->stringValue(), kUntagged);
  EXPECT_EQ(pkt->beginOffset(), 14u);  // still at the IPv4 header
  EXPECT_EQ(pkt->endOffset(), kUntagged.size());
  EXPECT_EQ(Zenap::vlanIdFromEthPkt(pkt), 0);
  // Stripping a frame that has no tag is refused and must not cut four more bytes.
  EXPECT_FALSE(Zenap::stripPktVlanTag(pkt));
  EXPECT_EQ(pkt->stringValue(), kUntagged);
}

TEST(VlanTagTest, EdgesOfTheTag) {
  struct Case {
    std::string frame;
    Zenap::U16 vlan;
    bool strips;
  };
  const Zenap::U16 kInvalid = Zenap::kVlanIdInvalid;
  // A tag is complete from 18 bytes on: 12 of addresses, 4 of tag and 2 of the type behind it. The
  // frames of 14, 16 and 17 bytes that start a tag read as kInvalid and keep their length.
  const Case cases[] = {
      {hexFrame("000000000000 000000000000 8100 0fff 0800"), 4095, true},  // id beyond 4094
      {hexFrame("000000000000 000000000000 8100 e000 0800"), 0, true},     // priority only
      {hexFrame("000000000000 000000000000 8100 000a"), kInvalid, false},  // no type behind
      {hexFrame("000000000000 000000000000 8100 000a 08"), kInvalid, false},
      {hexFrame("000000000000 000000000000 8100"), kInvalid, false},       // 14 bytes
      {hexFrame("000000000000 000000000000 81"), 0, false},                // under 14: untagged
      {hexFrame("000000000000 000000000000 88a8 000a 0800"), 0, false},   // not 802.1Q
      {"", 0, false},
  };
  for (const auto& c : cases) {
    auto pkt = globalPktManager()->newPkt(c.frame);
    // The id has to be read before the strip, which takes the tag away.
    EXPECT_EQ(Zenap::vlanIdFromEthPkt(pkt), c.vlan) << Zenap::hexString(c.frame);
    EXPECT_EQ(Zenap::stripPktVlanTag(pkt), c.strips) << Zenap::hexString(c.frame);
    EXPECT_EQ(pkt->frameLen(), c.frame.size() - (c.strips ? 4 : 0));
  }
  EXPECT_EQ(Zenap::vlanIdFromEthPkt(nullptr), 0);
  EXPECT_FALSE(Zenap::stripPktVlanTag(nullptr));
}

TEST(VlanTagTest, InsertIsTheInverseOfStrip) {
  auto pkt = globalPktManager()->newPkt(kUntagged);
  pkt->beginOffsetIs(14);
  // Priority 5 and VLAN 10 combine as (5 << 13) | 10 = 0xa00a, the tag in kTagged. The begin moves
  // on by four, so it stays at the IPv4 header.
  ASSERT_TRUE(Zenap::insertPktVlanTag(pkt, 10, 5));
  EXPECT_EQ(pkt->stringValue(), kTagged);
  EXPECT_EQ(pkt->beginOffset(), 18u);
  EXPECT_FALSE(Zenap::insertPktVlanTag(globalPktManager()->newPkt("short"), 1));
  // Thirteen bytes would become a frame with an incomplete tag.
  auto addrsAndAByte = globalPktManager()->newPkt(kUntagged.substr(0, 13));
  EXPECT_FALSE(Zenap::insertPktVlanTag(addrsAndAByte, 1));
  EXPECT_EQ(addrsAndAByte->frameLen(), 13u);
}

TEST(IpMcastMacAddrTest, LowTwentyThreeBits) {
  const std::pair<const char*, const char*> cases[] = {
      {"224.0.0.1", "01:00:5e:00:00:01"},
      {"239.1.2.3", "01:00:5e:01:02:03"},
      {"224.1.2.3", "01:00:5e:01:02:03"},
      {"239.129.2.3", "01:00:5e:01:02:03"},  // the top bit of the second byte goes
      {"239.255.255.255", "01:00:5e:7f:ff:ff"},
  };
  for (const auto& [group, macText] : cases) {
    EXPECT_EQ(Zenap::ipMcastMacAddr(Zenap::ip(group)), Zenap::mac(macText)) << group;
  }
}

}  // namespace
