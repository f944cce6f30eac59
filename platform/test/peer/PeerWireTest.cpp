// The peer channel's wire format and the watch of an advertised status:
// what is encoded decodes to the same, what is malformed is refused, and
// the edits told for every change bring a copy to the same status.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Bridging/IgmpSnooping/EthernetGroup.h"
#include "Bridging/IgmpSnooping/GroupMembershipStatus.h"
#include "Bridging/IgmpSnooping/InterfaceStatus.h"
#include "Bridging/IgmpSnooping/IntfMembershipStatus.h"
#include "Bridging/IgmpSnooping/ReporterStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "ManualLoop.h"
#include "Peer/AdvWatch.h"
#include "Peer/PeerWire.h"

namespace Peer {
namespace {

namespace Snoop = Bridging::IgmpSnooping;
using Zenap::IntfId;
using Zenap::IpAddr;

IpAddr ip(const char* s) { return IpAddr(std::string_view(s)); }
Zenap::EthAddr mac(int last) { return Zenap::EthAddr(0x01, 0x00, 0x5e, 0x01, 0x01, Mox::U8(last)); }

// A status with an entry of every kind.
void fill(Snoop::SyncStatus& s) {
  auto v = s.vlanStatusIs(Bridging::VlanId(10));
  v->routerIntfIs(IntfId("Ethernet1"), true);
  // A router interface set to false is still an entry. It must arrive as present and false, not as
  // absent.
  v->routerIntfIs(IntfId("Port-Channel1"), false);
  auto g = v->ethGroupIs(mac(1));
  g->groupIntfIs(IntfId("Port-Channel1"))->intfAddrIs(ip("239.1.1.1"), true);
  // A member with no address under it: only its own existence can be told, so it would be lost if
  // members were derived from their addresses.
  g->groupIntfIs(IntfId("Ethernet2"));
  v->querierStatusIs("querier 10.0.0.254");
  auto r = v->negStatusIs(ip("239.1.1.1"))->intfStatusIs(IntfId("Port-Channel1"))->repStatusIs(ip("10.0.0.5"));
  r->modeIs(Snoop::IgmpV3ModeState(Gmp::Igmp::include, 1234.5));
  r->srcIs(ip("10.1.1.1"), 1230.25);
  r->srcIs(ip("0.0.0.0"), 1200.0);
  s.vlanStatusIs(Bridging::VlanId(4094));  // empty
}

// Each payload is decoded on its own, so an edit split over two payloads would fail here. The
// order of the edits is kept across payloads, since applying them depends on it.
std::vector<Op> decodeAll(const std::vector<std::string>& payloads) {
  std::vector<Op> all;
  for (const std::string& p : payloads) {
    std::vector<Op> ops;
    std::string error;
    EXPECT_TRUE(decodeOps(p, &ops, &error)) << error;
    all.insert(all.end(), ops.begin(), ops.end());
  }
  return all;
}

// Encodes edits into payloads of at most kMaxPayload bytes.
std::vector<std::string> encodeAll(const std::vector<Op>& ops) {
  // Starts with one empty payload so that back() is valid for the first edit; an empty list of
  // edits therefore gives one empty payload, not none.
  std::vector<std::string> out(1);
  for (const Op& op : ops) {
    Writer w;
    encodeOp(w, op);
    // An edit that would pass the limit opens a new payload and goes there whole; one that fills
    // the payload to exactly kMaxPayload still fits.
    if (out.back().size() + w.size() > kMaxPayload) out.emplace_back();
    out.back() += w.bytes();
  }
  return out;
}

// Mirrors b into a scratch status, then a onto that. mirrorStatus takes the source first and
// returns whether it wrote anything, so false from the second call means a and b agree. Neither
// argument is changed.
bool same(const Snoop::SyncStatus& a, const Snoop::SyncStatus& b) {
  auto copy = Mox::make<Snoop::SyncStatus>("copy");
  mirrorStatus(b, *copy);
  return !mirrorStatus(a, *copy);
}

class PeerWireTest : public Mox::Testing::ManualLoopTest {};

TEST_F(PeerWireTest, AWholeStatusEncodesAndDecodesToTheSame) {
  auto a = Mox::make<Snoop::SyncStatus>("a");
  fill(*a);
  std::vector<Op> ops;
  snapshotOps(*a, [&](const Op& op) { ops.push_back(op); });
  auto b = Mox::make<Snoop::SyncStatus>("b");
  for (const Op& op : decodeAll(encodeAll(ops))) applyOp(*b, op);
  EXPECT_TRUE(same(*a, *b));
  auto r = b->vlanStatus(Bridging::VlanId(10))->negStatus(ip("239.1.1.1"))->intfStatus(
      IntfId("Port-Channel1"))->repStatus(ip("10.0.0.5"));
  // same() sees only what mirrorStatus compares, so some values are also checked against the
  // literals from fill(). The times are exact in binary, which lets them be compared with
  // EXPECT_EQ.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mode().time, 1234.5);
  EXPECT_EQ(r->src(ip("10.1.1.1")), 1230.25);
  EXPECT_EQ(b->vlanStatus(Bridging::VlanId(10))->querierStatus(), "querier 10.0.0.254");
  EXPECT_FALSE(b->vlanStatus(Bridging::VlanId(10))->routerIntf(IntfId("Port-Channel1")));
  EXPECT_TRUE(b->vlanStatus(Bridging::VlanId(10))->routerIntfContains(IntfId("Port-Channel1")));
}

TEST_F(PeerWireTest, MessagesComeWholeFromAStreamCutAnywhere) {
  // The middle message has no payload, so the reader must deliver a frame that ends with its
  // header.
  std::string stream = frame(MsgType::hello, encodeHello({1000.5, 3000, 1000})) +
                       frame(MsgType::snapshotBegin, "") + frame(MsgType::keepalive, encodeKeepalive(7.0));
  FrameReader r;
  std::vector<Frame> got;
  std::string error;
  // Feeding one byte at a time puts a cut at every position, inside headers and payloads alike.
  // Draining after each byte shows that a message comes out once its last byte is in.
  for (char c : stream) {
    r.feed(&c, 1);
    Frame f;
    while (r.next(&f, &error) == FrameReader::Result::frame) got.push_back(f);
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].type, MsgType::hello);
  Hello h;
  ASSERT_TRUE(decodeHello(got[0].payload, &h, &error)) << error;
  EXPECT_EQ(h.clock, 1000.5);
  EXPECT_EQ(h.holdMsecs, 3000u);
  EXPECT_EQ(got[1].type, MsgType::snapshotBegin);
  double clock = 0;
  ASSERT_TRUE(decodeKeepalive(got[2].payload, &clock, &error));
  EXPECT_EQ(clock, 7.0);
  // Nothing may stay buffered once the last whole message is taken.
  EXPECT_EQ(r.pending(), 0u);
}

TEST_F(PeerWireTest, ABadHeaderIsRefusedAsSoonAsItsBytesAreThere) {
  struct Case {
    std::string bytes;
    const char* why;
  };
  std::string tooLong = frame(MsgType::ops, "");
  // Bytes 4 to 7 carry the payload length, high byte first: 00 01 00 01 is 65537, one above the
  // limit. No payload follows, so the length alone must cause the refusal.
  tooLong[4] = 0x00;
  tooLong[5] = 0x01;
  tooLong[6] = 0x00;
  tooLong[7] = 0x01;  // 65537 bytes
  // The short cases stop at the offending byte, so each header byte has to be checked without
  // waiting for the rest. The explicit lengths keep a zero byte that a plain C string would end
  // at.
  const std::vector<Case> cases = {
      {"X", "bad magic"},
      {"GX", "bad magic"},
      {std::string("GW\x02", 3), "unsupported version 2"},
      {std::string("GW\x01\x00", 4), "unknown message type 0"},
      {std::string("GW\x01\x07", 4), "unknown message type 7"},
      {tooLong, "more than 65536"},
  };
  for (const Case& c : cases) {
    FrameReader r;
    r.feed(c.bytes.data(), c.bytes.size());
    Frame f;
    std::string error;
    EXPECT_EQ(r.next(&f, &error), FrameReader::Result::bad) << c.why;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

TEST_F(PeerWireTest, MalformedEditsAreRefusedWhole) {
  Op good;
  good.code = OpCode::groupIntfSet;
  good.vlan = 10;
  good.mac = mac(1);
  good.intf = IntfId("Ethernet1");
  Writer w;
  encodeOp(w, good);
  const std::string one = w.bytes();
  // Expects a refusal whose error contains `why`, with no edits handed out. Several payloads begin
  // with the valid edit in `one`, so this also shows that edits decoded before the bad one are not
  // returned.
  auto refused = [&](const std::string& payload, const char* why) {
    std::vector<Op> ops;
    std::string error;
    EXPECT_FALSE(decodeOps(payload, &ops, &error)) << why;
    EXPECT_NE(error.find(why), std::string::npos) << error;
    EXPECT_TRUE(ops.empty());
  };
  refused(one + std::string("\x00", 1), "unknown edit code 0");
  // 0x15 is 21, so this case holds only while 21 is not an edit code; adding that many codes means
  // changing it.
  refused(one + "\x15", "unknown edit code 21");
  refused(one.substr(0, one.size() - 1), "cut short");
  refused(std::string("\x01\x00\x00", 3), "VLAN 0");
  // The VLAN follows the code byte, high byte first: 0f ff is 4095. The highest one accepted is
  // covered by VLAN 4094 in fill().
  refused(std::string("\x01\x0f\xff", 3), "VLAN 4095");
  std::string badName = one;
  // The offset skips the code (1 byte), VLAN (2), MAC address (6) and name length (1), so index 10
  // is the first character of the name.
  badName[1 + 2 + 6 + 1] = ' ';  // a blank in the interface name
  refused(badName, "interface name");
  std::string noName = one.substr(0, 1 + 2 + 6) + std::string("\x00", 1);
  refused(noName, "interface name of 0 bytes");
  Op r;
  r.code = OpCode::routerSet;
  r.vlan = 1;
  r.intf = IntfId("Ethernet1");
  Writer rw;
  encodeOp(rw, r);
  std::string badFlag = rw.bytes();
  // The flag is the last byte of this edit, so overwriting it leaves the rest well formed.
  badFlag.back() = 2;
  refused(badFlag, "not 0 or 1");
  Op m;
  m.code = OpCode::repMode;
  m.vlan = 1;
  m.intf = IntfId("Ethernet1");
  // encodeOp writes the value as it is given, so the refusal has to come from the decoder.
  m.time = std::numeric_limits<double>::quiet_NaN();
  Writer mw;
  encodeOp(mw, m);
  refused(mw.bytes(), "not a finite time");
  // The time is made finite again so that the mode is the only thing wrong.
  m.time = 1.0;
  m.mode = 2;
  Writer mw2;
  encodeOp(mw2, m);
  refused(mw2.bytes(), "filter mode 2");
  // Every edit code on an empty remainder is cut short, never read past.
  for (int c = 1; c <= kLastOpCode; ++c) refused(std::string(1, char(c)), "cut short");
}

TEST_F(PeerWireTest, FactsAndHelloRefuseWhatIsLeftOver) {
  MlagFacts f;
  f.peerLink = MlagFacts::up;
  f.intfs = {{"Port-Channel1", MlagFacts::up}, {"Port-Channel2", MlagFacts::down}};
  MlagFacts back;
  std::string error;
  ASSERT_TRUE(decodeFacts(encodeFacts(f), &back, &error)) << error;
  EXPECT_EQ(back, f);
  EXPECT_FALSE(decodeFacts(encodeFacts(f) + "x", &back, &error));
  EXPECT_FALSE(decodeFacts(std::string("\x03\x00\x00", 3), &back, &error));
  // The null output shows that a message too short by one byte is refused before anything is
  // written through the pointer. The empty keepalive below does the same.
  EXPECT_FALSE(decodeHello(encodeHello({1.0, 1, 1}).substr(1), nullptr, &error));
  EXPECT_FALSE(decodeKeepalive("", nullptr, &error));
}

// The watch tells each change; applied in order to a copy, the edits keep it
// the same as the watched status.
TEST_F(PeerWireTest, TheWatchTellsEveryChangeInOrder) {
  // The status is filled before the watch is bound, so binding has to tell what is already there;
  // the first apply() depends on it.
  auto adv = Mox::make<Snoop::SyncStatus>("adv");
  fill(*adv);
  auto copy = Mox::make<Snoop::SyncStatus>("copy");
  std::vector<Op> told;
  auto w = Mox::make<AdvWatch>([&](const Op& op) { told.push_back(op); });
  w->statusIs(adv);
  // Sends the edits told so far through the wire format, applies them to the copy and clears the
  // list, so each later step sees only its own edits.
  auto apply = [&] {
    for (const Op& op : decodeAll(encodeAll(told))) applyOp(*copy, op);
    told.clear();
    return same(*adv, *copy);
  };
  ASSERT_TRUE(apply());
  auto v = adv->vlanStatus(Bridging::VlanId(10));
  v->ethGroupIs(mac(2))->groupIntfIs(IntfId("Port-Channel1"))->intfAddrIs(ip("239.1.1.2"), true);
  // The loop is not run between the change and this check, so the edits must be told during the
  // setters themselves.
  EXPECT_FALSE(told.empty());
  EXPECT_TRUE(apply());
  // Several changes pile up before one apply(), so their edits must also be right when applied as
  // a batch in the order told.
  v->routerIntfDel(IntfId("Ethernet1"));
  v->routerIntfIs(IntfId("Port-Channel1"), true);
  v->ethGroup(mac(1))->groupIntfDel(IntfId("Ethernet2"));
  v->ethGroup(mac(1))->groupIntf(IntfId("Port-Channel1"))->intfAddrDel(ip("239.1.1.1"));
  EXPECT_TRUE(apply());
  auto r = v->negStatus(ip("239.1.1.1"))->intfStatus(IntfId("Port-Channel1"))->repStatus(ip("10.0.0.5"));
  r->modeIs(Snoop::IgmpV3ModeState(Gmp::Igmp::exclude, 1300.0));
  r->srcDel(ip("10.1.1.1"));
  r->srcIs(ip("10.1.1.2"), 1299.0);
  v->negStatusIs(ip("239.2.2.2"))->intfStatusIs(IntfId("Port-Channel2"))->repStatusIs(ip("10.0.0.6"));
  v->querierStatusIs("");
  EXPECT_TRUE(apply());
  // Whole subtrees go in one edit, and a replaced VLAN entry is told again.
  v->negStatusDel(ip("239.1.1.1"));
  v->ethGroupDel(mac(2));
  EXPECT_TRUE(apply());
  adv->vlanStatusDel(Bridging::VlanId(10));
  // VLAN 10 still holds a router interface, a group and a reporter here, yet one edit must remove
  // them all from the copy.
  EXPECT_EQ(told.size(), 1u);
  EXPECT_TRUE(apply());
  adv->vlanStatusIs(Bridging::VlanId(20))->ethGroupIs(mac(3))->groupIntfIs(IntfId("Ethernet9"));
  EXPECT_TRUE(apply());
  // Whole-collection notifications tell what is there.
  adv->vlanStatus(Bridging::VlanId(20))->ethGroupNotify();
  // Nothing changed, so these edits repeat what the copy already has, and applying them again must
  // leave it the same.
  adv->vlanStatusNotify();
  EXPECT_TRUE(apply());
  // A rebinding tells the deletion of the old VLANs, then the new status.
  auto other = Mox::make<Snoop::SyncStatus>("other");
  other->vlanStatusIs(Bridging::VlanId(30))->routerIntfIs(IntfId("Ethernet3"), true);
  w->statusIs(other);
  // apply() is not used here because it compares the copy with adv, while the watch now follows
  // `other`.
  for (const Op& op : decodeAll(encodeAll(told))) applyOp(*copy, op);
  told.clear();
  EXPECT_TRUE(same(*other, *copy));
  // Unbound, it tells nothing more.
  w->statusIs(nullptr);
  other->vlanStatusDel(Bridging::VlanId(30));
  EXPECT_TRUE(told.empty());
}

TEST_F(PeerWireTest, MirroringWritesOnlyWhatDiffers) {
  auto a = Mox::make<Snoop::SyncStatus>("a");
  auto b = Mox::make<Snoop::SyncStatus>("b");
  fill(*a);
  // The first mirroring has entries to write and returns true; the second finds none and returns
  // false, which same() relies on.
  EXPECT_TRUE(mirrorStatus(*a, *b));
  EXPECT_FALSE(mirrorStatus(*a, *b));
  StatusCounts c = countStatus(*b);
  // The empty VLAN 4094 counts beside VLAN 10. The two members are Port-Channel1 and Ethernet2,
  // both in the one group.
  EXPECT_EQ(c.vlans, 2u);
  EXPECT_EQ(c.groups, 1u);
  EXPECT_EQ(c.members, 2u);
  EXPECT_EQ(c.reporters, 1u);
  auto empty = Mox::make<Snoop::SyncStatus>("empty");
  // Mirroring also deletes what the source lacks, so an empty source clears the target.
  EXPECT_TRUE(mirrorStatus(*empty, *b));
  EXPECT_EQ(b->vlanStatusSize(), 0u);
}

}  // namespace
}  // namespace Peer
