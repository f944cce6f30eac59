/*
 * Carries multicast snooping state between two peers as framed binary messages, and keeps one
 * status tree in step with another. Going out, the encode functions build a payload and frame()
 * puts the header in front of it. Coming in, bytes go to FrameReader::feed, next() is called until
 * it wants more, and the decode function for the message type checks the payload. Decoded edits
 * reach a tree through applyOp, while snapshotOps walks a tree to produce edits that rebuild it.
 * encodeOp and decodeOps share one set of field predicates and must read and write fields in the
 * same order.
 */
#include "Peer/PeerWire.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Bridging/IgmpSnooping/EthernetGroup.h"
#include "Bridging/IgmpSnooping/GroupMembershipStatus.h"
#include "Bridging/IgmpSnooping/InterfaceStatus.h"
#include "Bridging/IgmpSnooping/IntfMembershipStatus.h"
#include "Bridging/IgmpSnooping/ReporterStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"

namespace Peer {

namespace Snoop = Bridging::IgmpSnooping;

std::string_view msgTypeName(MsgType t) {
  switch (t) {
    case MsgType::hello: return "hello";
    case MsgType::facts: return "facts";
    case MsgType::snapshotBegin: return "snapshotBegin";
    case MsgType::ops: return "ops";
    case MsgType::snapshotEnd: return "snapshotEnd";
    case MsgType::keepalive: return "keepalive";
  }
  // Reached only when the value matches no enumerator, for example one cast from a raw number.
  return "unknown";
}

// --- writing ------------------------------------------------------------------------

void Writer::u16(uint16_t v) {
  // High byte first, so 0x1234 goes out as 0x12, 0x34. The wider integers and times are built on
  // this, and the reading side shifts bytes in by the same order.
  u8(uint8_t(v >> 8));
  u8(uint8_t(v));
}
void Writer::u32(uint32_t v) {
  u16(uint16_t(v >> 16));
  u16(uint16_t(v));
}
void Writer::u64(uint64_t v) {
  u32(uint32_t(v >> 32));
  u32(uint32_t(v));
}
void Writer::time(double v) {
  uint64_t bits;
  // The bit pattern travels unchanged, so no precision is lost, but both ends must use the same
  // double format. Reader::time refuses NaN and infinity, so callers must pass finite values.
  std::memcpy(&bits, &v, sizeof bits);
  u64(bits);
}
// One length byte, then the name. A longer name is cut to kMaxIntfName, which must stay at or
// below 255 for the length to fit. An empty name is written as length 0, which Reader::intfName
// refuses.
void Writer::intf(const Zenap::IntfId& i) {
  const std::string& s = i.stringValue();
  const size_t n = std::min(s.size(), kMaxIntfName);
  u8(uint8_t(n));
  out_.append(s, 0, n);
}
void Writer::mac(const Zenap::EthAddr& a) {
  for (auto b : a.bytes()) u8(b);
}
// Two length bytes, then the text, cut at kMaxText bytes. The cut counts bytes, so it can fall
// inside a multi-byte character.
void Writer::text(std::string_view s) {
  const size_t n = std::min(s.size(), kMaxText);
  u16(uint16_t(n));
  out_.append(s.data(), n);
}

// The header is two magic bytes, version, type and a four-byte length that counts the payload
// only, so 5 payload bytes make a 13-byte message. Nothing is cut or refused here: callers keep
// the payload within kMaxPayload, or FrameReader::next rejects it at the other end.
std::string frame(MsgType type, std::string_view payload) {
  Writer w;
  w.u8(kMagic0);
  w.u8(kMagic1);
  w.u8(kVersion);
  w.u8(uint8_t(type));
  w.u32(uint32_t(payload.size()));
  std::string out = w.take();
  out.append(payload.data(), payload.size());
  return out;
}

std::string encodeHello(const Hello& h) {
  Writer w;
  w.time(h.clock);
  w.u32(h.holdMsecs);
  w.u32(h.keepaliveMsecs);
  return w.take();
}

std::string encodeFacts(const MlagFacts& f) {
  Writer w;
  w.u8(f.peerLink);
  // The list is cut to the largest count decodeFacts accepts. The count goes out before the
  // entries, so it has to be the reduced one.
  const size_t n = std::min(f.intfs.size(), kMaxFactsIntfs);
  w.u16(uint16_t(n));
  for (size_t i = 0; i < n; ++i) {
    w.intf(Zenap::IntfId(f.intfs[i].first));
    w.u8(f.intfs[i].second);
  }
  return w.take();
}

std::string encodeKeepalive(double clock) {
  Writer w;
  w.time(clock);
  return w.take();
}

namespace {

// This and the predicates below decide which fields an edit carries on the wire. Writer and reader
// both ask them, so a change here moves both sides together and makes the format differ from that
// of a peer without the change. A code not listed here carries no interface.
bool hasIntf(OpCode c) {
  switch (c) {
    case OpCode::routerSet: case OpCode::routerDel:
    case OpCode::groupIntfSet: case OpCode::groupIntfDel:
    case OpCode::intfAddrSet: case OpCode::intfAddrDel:
    case OpCode::negIntfSet: case OpCode::negIntfDel:
    case OpCode::repSet: case OpCode::repDel: case OpCode::repMode:
    case OpCode::srcSet: case OpCode::srcDel:
      return true;
    default:
      return false;
  }
}
// The range tests depend on the order of the OpCode enumerators. A code inserted between
// ethGroupSet and intfAddrDel would gain an Ethernet address on the wire without any edit here.
bool hasMac(OpCode c) { return c >= OpCode::ethGroupSet && c <= OpCode::intfAddrDel; }
bool hasGroup(OpCode c) { return c >= OpCode::negSet && c <= OpCode::srcDel; }
bool hasReporter(OpCode c) { return c >= OpCode::repSet && c <= OpCode::srcDel; }
bool hasSrc(OpCode c) { return c == OpCode::srcSet || c == OpCode::srcDel; }
bool hasTime(OpCode c) { return c == OpCode::repMode || c == OpCode::srcSet; }

}  // namespace

// Fields have no tags or lengths of their own, so decodeOps must test for them in exactly this
// order; one field out of place misreads everything after it. A routerSet for VLAN 10 on "Et1"
// with the flag set takes 8 bytes: code, 0x00 0x0A, length 3, three name bytes, 1.
void encodeOp(Writer& w, const Op& op) {
  const OpCode c = op.code;
  w.u8(uint8_t(c));
  w.u16(op.vlan);
  if (hasMac(c)) w.mac(op.mac);
  if (hasGroup(c)) w.ip(op.addr);
  if (hasIntf(c)) w.intf(op.intf);
  // Op::addr has two roles. For these two codes it is an address on the interface and follows the
  // name, while for the group codes it is the group and comes before the name.
  if (c == OpCode::intfAddrSet || c == OpCode::intfAddrDel) w.ip(op.addr);
  if (hasReporter(c)) w.ip(op.reporter);
  if (hasSrc(c)) w.ip(op.src);
  if (c == OpCode::routerSet || c == OpCode::intfAddrSet) w.u8(op.flag ? 1 : 0);
  if (c == OpCode::repMode) w.u8(op.mode);
  if (hasTime(c)) w.time(op.time);
  if (c == OpCode::querierStatus) w.text(op.text);
}

// Measured by really encoding into a scratch writer, so the size cannot drift from encodeOp. The
// price is a full encode per call.
size_t encodedOpSize(const Op& op) {
  Writer w;
  encodeOp(w, op);
  return w.size();
}

// --- reading ------------------------------------------------------------------------

void FrameReader::feed(const void* data, size_t n) {
  // Consumed bytes are dropped before the buffer grows, so it holds at
  // most one partial message and what was fed since.
  if (off_ > 0 && (off_ == buf_.size() || off_ > 65536)) {
    // Erasing moves the unread bytes to the front, so it waits until there are none or until more
    // than 65536 consumed bytes have piled up. Doing it on each feed would copy the same tail
    // again and again.
    buf_.erase(0, off_);
    off_ = 0;
  }
  buf_.append(static_cast<const char*>(data), n);
}

// Hands out at most one message per call, so callers repeat it until needMore. A bad result
// consumes nothing: the offset stays put and the next call fails on the same bytes, with no
// attempt to find a later message start. The frame is filled only on Result::frame and the error
// only on Result::bad.
FrameReader::Result FrameReader::next(Frame* out, std::string* error) {
  const size_t have = buf_.size() - off_;
  const auto* p = reinterpret_cast<const uint8_t*>(buf_.data() + off_);
  // A wrong start is told as soon as its bytes are there.
  if (have >= 1 && p[0] != kMagic0) {
    *error = "not a peer channel message (bad magic)";
    return Result::bad;
  }
  if (have >= 2 && p[1] != kMagic1) {
    *error = "not a peer channel message (bad magic)";
    return Result::bad;
  }
  if (have >= 3 && p[2] != kVersion) {
    *error = "unsupported version " + std::to_string(p[2]) + " (this side speaks " +
             std::to_string(kVersion) + ")";
    return Result::bad;
  }
  if (have >= 4 && (p[3] < uint8_t(MsgType::hello) || p[3] > uint8_t(MsgType::keepalive))) {
    *error = "unknown message type " + std::to_string(p[3]);
    return Result::bad;
  }
  if (have < kHeaderBytes) return Result::needMore;
  // The casts come before the shifts because a byte promotes to int, where a top byte of 0x80 or
  // more shifted by 24 would not fit.
  const uint32_t len = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
  // Checked before waiting for the payload, so an oversized length is refused at once and the
  // buffer never grows to hold it.
  if (len > kMaxPayload) {
    *error = "message of " + std::to_string(len) + " bytes, more than " +
             std::to_string(kMaxPayload);
    return Result::bad;
  }
  // The subtraction cannot wrap, since the header is known to be complete here. With 60 bytes
  // buffered and a length of 100, only 52 payload bytes are present, so the header stays unread
  // and is parsed again on the next call.
  if (have - kHeaderBytes < len) return Result::needMore;
  out->type = MsgType(p[3]);
  // The payload is copied out, so the frame stays valid when later feeds move or grow the buffer.
  out->payload.assign(buf_.data() + off_ + kHeaderBytes, len);
  off_ += kHeaderBytes + len;
  if (off_ == buf_.size()) {
    buf_.clear();
    off_ = 0;
  }
  return Result::frame;
}

namespace {

// Bounds-checked reads over one payload; the first short or bad read
// fails the whole reader and every later read returns zero.
class Reader {
 public:
  // Keeps a pointer into the payload and no copy, so the payload must outlive the reader and the
  // views it returns.
  explicit Reader(std::string_view s)
      : p_(reinterpret_cast<const uint8_t*>(s.data())), n_(s.size()) {}

  bool ok() const { return error_.empty(); }
  bool atEnd() const { return pos_ == n_; }
  size_t left() const { return n_ - pos_; }
  const std::string& error() const { return error_; }
  // Only the first failure is kept, because later ones are just its consequences. The current
  // position goes into the message, which is why checks on a value already read step pos_ back to
  // its first byte before calling this.
  void fail(std::string why) {
    if (error_.empty()) error_ = std::move(why) + " at byte " + std::to_string(pos_);
  }

  bool need(size_t k, const char* what) {
    if (!ok()) return false;
    // pos_ never passes n_, so the difference cannot wrap. Comparing pos_ + k with n_ instead
    // would have to allow for overflow.
    if (n_ - pos_ < k) {
      fail(std::string("cut short in ") + what);
      return false;
    }
    return true;
  }
  uint8_t u8(const char* what) {
    if (!need(1, what)) return 0;
    return p_[pos_++];
  }
  uint16_t u16(const char* what) {
    if (!need(2, what)) return 0;
    const uint16_t v = uint16_t(p_[pos_] << 8 | p_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  uint32_t u32(const char* what) {
    if (!need(4, what)) return 0;
    const uint32_t v = uint32_t(p_[pos_]) << 24 | uint32_t(p_[pos_ + 1]) << 16 |
                       uint32_t(p_[pos_ + 2]) << 8 | p_[pos_ + 3];
    pos_ += 4;
    return v;
  }
  double time(const char* what) {
    if (!need(8, what)) return 0.0;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | p_[pos_ + size_t(i)];
    pos_ += 8;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // NaN is not equal even to itself, so a time like that would break later comparisons;
    // infinities are refused as well.
    if (!std::isfinite(v)) {
      pos_ -= 8;
      fail(std::string(what) + " is not a finite time");
      return 0.0;
    }
    return v;
  }
  bool flag(const char* what) {
    const uint8_t v = u8(what);
    if (ok() && v > 1) {
      --pos_;
      fail(std::string(what) + " is " + std::to_string(v) + ", not 0 or 1");
    }
    return v == 1;
  }
  uint16_t vlan() {
    const uint16_t v = u16("a VLAN");
    // A failed read also returns 0, which is out of range. Testing ok() first keeps pos_ from
    // stepping back over bytes that were never consumed. 0 and 4095 are reserved VLAN numbers.
    if (ok() && (v < 1 || v > 4094)) {
      pos_ -= 2;
      fail("VLAN " + std::to_string(v) + " out of 1 to 4094");
    }
    return v;
  }
  Zenap::EthAddr mac() {
    if (!need(6, "an Ethernet address")) return Zenap::EthAddr();
    // fromBytes gets a bare pointer with no length, so the check for six bytes above is what
    // bounds this read.
    Zenap::EthAddr a = Zenap::EthAddr::fromBytes(p_ + pos_);
    pos_ += 6;
    return a;
  }
  Zenap::IpAddr ip(const char* what) { return Zenap::IpAddr(u32(what)); }
  // Returns a view into the payload, valid only as long as the payload is. Unlike a text, a name
  // may not be empty.
  std::string_view intfName() {
    const uint8_t n = u8("an interface name");
    if (!ok()) return {};
    if (n == 0 || n > kMaxIntfName) {
      --pos_;
      fail("interface name of " + std::to_string(n) + " bytes");
      return {};
    }
    if (!need(n, "an interface name")) return {};
    std::string_view s(reinterpret_cast<const char*>(p_ + pos_), n);
    if (!validIntfName(s)) {
      fail("interface name with a byte outside A-Z a-z 0-9 - _ . / :");
      return {};
    }
    pos_ += n;
    return s;
  }
  Zenap::IntfId intf() {
    std::string_view s = intfName();
    return ok() ? Zenap::IntfId(s) : Zenap::IntfId();
  }
  // The length is checked against the limit before the bytes are looked for, so an oversized text
  // is reported as too long and not as cut short. Length 0 is valid and gives an empty string.
  std::string text() {
    const uint16_t n = u16("a text");
    if (!ok()) return {};
    if (n > kMaxText) {
      pos_ -= 2;
      fail("text of " + std::to_string(n) + " bytes, more than " + std::to_string(kMaxText));
      return {};
    }
    if (!need(n, "a text")) return {};
    std::string s(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
    return s;
  }
  // Leftover bytes are an error, so a message cannot gain a trailing field without being refused
  // by a reader that does not know it.
  void end(const char* what) {
    if (ok() && !atEnd()) fail(std::to_string(left()) + " bytes after the " + what);
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

bool validIntfName(std::string_view name) {
  if (name.empty() || name.size() > kMaxIntfName) return false;
  // Explicit ASCII ranges keep the result independent of the locale, which isalnum would not.
  // Bytes from 128 up match none of them.
  for (unsigned char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == '/' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// The reads need no checks in between, since after a failure each returns zero and the first error
// is kept for the single test at the end. The output is written only on success; the other decode
// functions work the same way.
bool decodeHello(std::string_view payload, Hello* out, std::string* error) {
  Reader r(payload);
  Hello h;
  h.clock = r.time("the clock");
  h.holdMsecs = r.u32("the hold time");
  h.keepaliveMsecs = r.u32("the keepalive interval");
  r.end("hello");
  if (!r.ok()) {
    *error = "bad hello: " + r.error();
    return false;
  }
  *out = h;
  return true;
}

bool decodeFacts(std::string_view payload, MlagFacts* out, std::string* error) {
  Reader r(payload);
  MlagFacts f;
  f.peerLink = r.u8("the peer link state");
  if (r.ok() && f.peerLink > MlagFacts::up) r.fail("peer link state " + std::to_string(f.peerLink));
  const uint16_t n = r.u16("the interface count");
  if (r.ok() && n > kMaxFactsIntfs) r.fail(std::to_string(n) + " MLAG interfaces");
  // A failed count read gives 0 and an excessive count has already failed the reader, so in both
  // cases the loop body never runs.
  for (uint16_t i = 0; i < n && r.ok(); ++i) {
    std::string name(r.intfName());
    const uint8_t state = r.u8("a link state");
    if (r.ok() && state > MlagFacts::up) r.fail("link state " + std::to_string(state));
    if (r.ok()) f.intfs.emplace_back(std::move(name), state);
  }
  r.end("facts");
  if (!r.ok()) {
    *error = "bad facts: " + r.error();
    return false;
  }
  *out = std::move(f);
  return true;
}

bool decodeKeepalive(std::string_view payload, double* clock, std::string* error) {
  Reader r(payload);
  const double c = r.time("the clock");
  r.end("keepalive");
  if (!r.ok()) {
    *error = "bad keepalive: " + r.error();
    return false;
  }
  *clock = c;
  return true;
}

// All or nothing: edits collect in a local list, and one bad edit leaves the caller's vector
// untouched. An empty payload is valid and gives an empty list.
bool decodeOps(std::string_view payload, std::vector<Op>* out, std::string* error) {
  Reader r(payload);
  std::vector<Op> ops;
  while (r.ok() && !r.atEnd()) {
    Op op;
    const uint8_t code = r.u8("an edit code");
    // The whole range from 1 to kLastOpCode is accepted and cast to OpCode, so the codes must be
    // numbered without gaps. The loop condition ensures the code byte itself is there.
    if (code < 1 || code > kLastOpCode) {
      r.fail("unknown edit code " + std::to_string(code));
      break;
    }
    const OpCode c = OpCode(code);
    op.code = c;
    op.vlan = r.vlan();
    if (hasMac(c)) op.mac = r.mac();
    if (hasGroup(c)) op.addr = r.ip("a group");
    if (hasIntf(c)) op.intf = r.intf();
    if (c == OpCode::intfAddrSet || c == OpCode::intfAddrDel) op.addr = r.ip("an address");
    if (hasReporter(c)) op.reporter = r.ip("a reporter");
    if (hasSrc(c)) op.src = r.ip("a source");
    if (c == OpCode::routerSet || c == OpCode::intfAddrSet) op.flag = r.flag("a flag");
    if (c == OpCode::repMode) {
      op.mode = r.u8("a filter mode");
      // applyOp casts this number straight to the filter mode enum, so it is limited to 0 or 1
      // here.
      if (r.ok() && op.mode > 1) r.fail("filter mode " + std::to_string(op.mode));
    }
    if (hasTime(c)) op.time = r.time("a time");
    if (c == OpCode::querierStatus) op.text = r.text();
    // An edit that failed partway has zeroed fields and must not join the list.
    if (r.ok()) ops.push_back(std::move(op));
  }
  if (!r.ok()) {
    *error = "bad edits: " + r.error();
    return false;
  }
  *out = std::move(ops);
  return true;
}

// --- the status -----------------------------------------------------------------------

void applyOp(Snoop::SyncStatus& s, const Op& op) {
  const Bridging::VlanId v(op.vlan);
  auto vlan = [&] { return s.vlanStatusIs(v); };
  auto existingVlan = [&] { return s.vlanStatus(v); };
  auto group = [&] { return vlan()->ethGroupIs(op.mac); };
  auto groupIntf = [&] { return group()->groupIntfIs(op.intf); };
  auto neg = [&] { return vlan()->negStatusIs(op.addr); };
  auto negIntf = [&] { return neg()->intfStatusIs(op.intf); };
  auto rep = [&] { return negIntf()->repStatusIs(op.reporter); };
  // Walks VLAN, group and interface without creating any of them, and gives null at the first one
  // missing.
  auto existingNegIntf = [&]() -> Mox::Ptr<Snoop::IntfMembershipStatus> {
    auto vs = existingVlan();
    auto g = vs ? vs->negStatus(op.addr) : nullptr;
    return g ? g->intfStatus(op.intf) : nullptr;
  };
  switch (op.code) {
    case OpCode::vlanSet:
      vlan();
      return;
    case OpCode::vlanDel:
      s.vlanStatusDel(v);
      return;
    case OpCode::routerSet:
      vlan()->routerIntfIs(op.intf, op.flag);
      return;
    case OpCode::routerDel:
      if (auto vs = existingVlan()) vs->routerIntfDel(op.intf);
      return;
    case OpCode::ethGroupSet:
      group();
      return;
    case OpCode::ethGroupDel:
      if (auto vs = existingVlan()) vs->ethGroupDel(op.mac);
      return;
    case OpCode::groupIntfSet:
      groupIntf();
      return;
    case OpCode::groupIntfDel:
      if (auto vs = existingVlan()) {
        if (auto g = vs->ethGroup(op.mac)) g->groupIntfDel(op.intf);
      }
      return;
    case OpCode::intfAddrSet:
      groupIntf()->intfAddrIs(op.addr, op.flag);
      return;
    case OpCode::intfAddrDel:
      if (auto vs = existingVlan()) {
        if (auto g = vs->ethGroup(op.mac)) {
          if (auto i = g->groupIntf(op.intf)) i->intfAddrDel(op.addr);
        }
      }
      return;
    case OpCode::querierStatus:
      vlan()->querierStatusIs(op.text);
      return;
    case OpCode::negSet:
      neg();
      return;
    case OpCode::negDel:
      if (auto vs = existingVlan()) vs->negStatusDel(op.addr);
      return;
    case OpCode::negIntfSet:
      negIntf();
      return;
    case OpCode::negIntfDel:
      if (auto vs = existingVlan()) {
        if (auto g = vs->negStatus(op.addr)) g->intfStatusDel(op.intf);
      }
      return;
    case OpCode::repSet:
      rep();
      return;
    case OpCode::repDel:
      if (auto i = existingNegIntf()) i->repStatusDel(op.reporter);
      return;
    case OpCode::repMode:
      rep()->modeIs(Snoop::IgmpV3ModeState(Gmp::Igmp::IgmpFilterMode(op.mode), op.time));
      return;
    case OpCode::srcSet:
      rep()->srcIs(op.src, op.time);
      return;
    case OpCode::srcDel:
      if (auto i = existingNegIntf()) {
        if (auto r = i->repStatus(op.reporter)) r->srcDel(op.src);
      }
      return;
  }
}

// Parents come before their children. One Op is reused throughout, so fields that the current code
// does not carry still hold values from earlier edits; emit must read only the fields its code
// uses, and copy the Op if it keeps it. Only set edits are produced, so applying them rebuilds
// this VLAN in an empty tree but removes nothing from a filled one.
void snapshotVlanOps(const Snoop::SyncVlanStatus& vs, const std::function<void(const Op&)>& emit) {
  Op op;
  op.vlan = vs.vlanId().value();
  op.code = OpCode::vlanSet;
  emit(op);
  for (auto it = vs.routerIntfIterator(); it; ++it) {
    op.code = OpCode::routerSet;
    op.intf = it.key();
    op.flag = it.value();
    emit(op);
  }
  for (auto g = vs.ethGroupIterator(); g; ++g) {
    op.code = OpCode::ethGroupSet;
    op.mac = g.key();
    emit(op);
    for (auto i = g.value()->groupIntfIterator(); i; ++i) {
      op.code = OpCode::groupIntfSet;
      op.intf = i.key();
      emit(op);
      for (auto a = i.value()->intfAddrIterator(); a; ++a) {
        op.code = OpCode::intfAddrSet;
        op.addr = a.key();
        op.flag = a.value();
        emit(op);
      }
    }
  }
  // An empty status is not sent, so a receiver starting from an empty tree simply keeps its own
  // empty one.
  if (!vs.querierStatus().empty()) {
    op.code = OpCode::querierStatus;
    op.text = vs.querierStatus();
    emit(op);
    // Without this, each later edit for the VLAN would drag the text along whenever emit copies
    // it.
    op.text.clear();
  }
  for (auto g = vs.negStatusIterator(); g; ++g) {
    op.code = OpCode::negSet;
    op.addr = g.key();
    emit(op);
    for (auto i = g.value()->intfStatusIterator(); i; ++i) {
      op.code = OpCode::negIntfSet;
      op.intf = i.key();
      emit(op);
      for (auto r = i.value()->repStatusIterator(); r; ++r) {
        op.code = OpCode::repSet;
        op.reporter = r.key();
        emit(op);
        // repSet carries no mode, so the mode and its time follow as an edit of their own.
        const Snoop::IgmpV3ModeState m = r.value()->mode();
        op.code = OpCode::repMode;
        op.mode = uint8_t(m.filterMode);
        op.time = m.time;
        emit(op);
        for (auto s = r.value()->srcIterator(); s; ++s) {
          op.code = OpCode::srcSet;
          op.src = s.key();
          op.time = s.value();
          emit(op);
        }
      }
    }
  }
}

void snapshotOps(const Snoop::SyncStatus& s, const std::function<void(const Op&)>& emit) {
  for (auto it = s.vlanStatusIterator(); it; ++it) snapshotVlanOps(*it.value(), emit);
}

// --- mirroring ------------------------------------------------------------------------

namespace {

// Every key of the cursor's collection that `keep` refuses is deleted with
// `del`, after the walk.
template <class Cursor, class Keep, class Del>
bool dropOthers(Cursor it, Keep keep, Del del) {
  // Keys are stored by value, because a reference into the collection could dangle once its entry
  // is deleted.
  std::vector<std::decay_t<decltype(it.key())>> gone;
  for (; it; ++it) {
    if (!keep(it.key())) gone.push_back(it.key());
  }
  for (const auto& k : gone) del(k);
  return !gone.empty();
}

// Makes a key-to-value collection in `to` equal the one in `from`, writing only what differs so
// that `changed` stays false for equal trees. From {A:1, B:2} to {B:3, C:4} it adds A, sets B to 2
// and deletes C. Contains is asked first, so a missing key is never read. It is a macro because
// the accessor names are pasted together from `attr`.
#define GW_PEER_MIRROR_VALUES(from, to, attr, changed)                                \
  do {                                                                                \
    for (auto it = (from).attr##Iterator(); it; ++it) {                               \
      if (!(to).attr##Contains(it.key()) || !((to).attr(it.key()) == it.value())) {   \
        (to).attr##Is(it.key(), it.value());                                          \
        changed = true;                                                               \
      }                                                                               \
    }                                                                                 \
    changed |= dropOthers(                                                            \
        (to).attr##Iterator(), [&](const auto& k) { return (from).attr##Contains(k); }, \
        [&](const auto& k) { (to).attr##Del(k); });                                   \
  } while (false)

// The same for collections of child objects, which are updated in place by `child`. A missing key
// is noted before the Is call creates it, since a new child with nothing in it would otherwise
// report no change. The |= always runs its right side; with || the remaining children would be
// skipped after the first change.
#define GW_PEER_MIRROR_CHILDREN(from, to, attr, child, changed)                       \
  do {                                                                                \
    for (auto it = (from).attr##Iterator(); it; ++it) {                               \
      if (!(to).attr##Contains(it.key())) changed = true;                             \
      changed |= child(*(from).attr(it.key()), *(to).attr##Is(it.key()));             \
    }                                                                                 \
    changed |= dropOthers(                                                            \
        (to).attr##Iterator(), [&](const auto& k) { return (from).attr##Contains(k); }, \
        [&](const auto& k) { (to).attr##Del(k); });                                   \
  } while (false)

bool mirrorReporter(const Snoop::ReporterStatus& from, Snoop::ReporterStatus& to) {
  bool changed = false;
  if (!(to.mode() == from.mode())) {
    to.modeIs(from.mode());
    changed = true;
  }
  GW_PEER_MIRROR_VALUES(from, to, src, changed);
  return changed;
}
bool mirrorIntfMembership(const Snoop::IntfMembershipStatus& from, Snoop::IntfMembershipStatus& to) {
  bool changed = false;
  GW_PEER_MIRROR_CHILDREN(from, to, repStatus, mirrorReporter, changed);
  return changed;
}
bool mirrorGroupMembership(const Snoop::GroupMembershipStatus& from,
                           Snoop::GroupMembershipStatus& to) {
  bool changed = false;
  GW_PEER_MIRROR_CHILDREN(from, to, intfStatus, mirrorIntfMembership, changed);
  return changed;
}
bool mirrorGroupIntf(const Snoop::InterfaceStatus& from, Snoop::InterfaceStatus& to) {
  bool changed = false;
  GW_PEER_MIRROR_VALUES(from, to, intfAddr, changed);
  return changed;
}
bool mirrorEthGroup(const Snoop::EthernetGroup& from, Snoop::EthernetGroup& to) {
  bool changed = false;
  GW_PEER_MIRROR_CHILDREN(from, to, groupIntf, mirrorGroupIntf, changed);
  return changed;
}
// Covers the same four parts as snapshotVlanOps: router interfaces, Ethernet groups, querier
// status and the negStatus tree. A new attribute has to be added in both, or it is lost on one of
// the two paths.
bool mirrorVlan(const Snoop::SyncVlanStatus& from, Snoop::SyncVlanStatus& to) {
  bool changed = false;
  GW_PEER_MIRROR_VALUES(from, to, routerIntf, changed);
  GW_PEER_MIRROR_CHILDREN(from, to, ethGroup, mirrorEthGroup, changed);
  if (to.querierStatus() != from.querierStatus()) {
    to.querierStatusIs(from.querierStatus());
    changed = true;
  }
  GW_PEER_MIRROR_CHILDREN(from, to, negStatus, mirrorGroupMembership, changed);
  return changed;
}

#undef GW_PEER_MIRROR_VALUES
#undef GW_PEER_MIRROR_CHILDREN

}  // namespace

// Makes `to` equal `from` and returns true if anything had to be added, altered or deleted.
// Entries present in both are kept and updated, not replaced.
bool mirrorStatus(const Snoop::SyncStatus& from, Snoop::SyncStatus& to) {
  bool changed = false;
  for (auto it = from.vlanStatusIterator(); it; ++it) {
    // Has to come before vlanStatusIs below, which creates the VLAN; afterwards a new but empty
    // VLAN could not be told from an old one.
    if (!to.vlanStatusContains(it.key())) changed = true;
    changed |= mirrorVlan(*from.vlanStatus(it.key()), *to.vlanStatusIs(it.key()));
  }
  changed |= dropOthers(
      to.vlanStatusIterator(), [&](const auto& v) { return from.vlanStatusContains(v); },
      [&](const auto& v) { to.vlanStatusDel(v); });
  return changed;
}

// Members and reporters are counted per place, not per distinct key. One Ethernet group on three
// interfaces adds 1 to groups and 3 to members, and a reporter listed under two groups counts
// twice.
StatusCounts countStatus(const Snoop::SyncStatus& s) {
  StatusCounts c;
  for (auto v = s.vlanStatusIterator(); v; ++v) {
    ++c.vlans;
    c.routers += v.value()->routerIntfSize();
    for (auto g = v.value()->ethGroupIterator(); g; ++g) {
      ++c.groups;
      c.members += g.value()->groupIntfSize();
    }
    for (auto g = v.value()->negStatusIterator(); g; ++g) {
      for (auto i = g.value()->intfStatusIterator(); i; ++i) c.reporters += i.value()->repStatusSize();
    }
  }
  return c;
}

}  // namespace Peer
