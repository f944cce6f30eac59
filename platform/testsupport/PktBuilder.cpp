/*
 * Records a frame's fields first and writes its bytes only when asked. The chained setters store
 * single values, and the message calls go through setMessage(), which keeps the message with its
 * protocol, default destination and whether it gets a checksum. bytes() then joins the addresses,
 * the tag, ipHeader(), message() and the trailer, working out lengths and checksums on the way, so
 * setters may come before or after the message call. Assembly is const, so one builder can give
 * the same frame repeatedly or be changed in between.
 */
#include "PktBuilder.h"

#include <stdexcept>

namespace Zenap {
namespace {

// Keeps only the low 8 bits, which put16() relies on: 0x1234 goes out as 0x12, then 0x34.
void put8(std::string& s, unsigned v) { s.push_back(char(U8(v))); }
void put16(std::string& s, unsigned v) {
  put8(s, v >> 8);
  put8(s, v);
}
void put32(std::string& s, U32 v) {
  put16(s, v >> 16);
  put16(s, v & 0xffff);
}
void putMac(std::string& s, const EthAddr& a) {
  for (int i = 0; i < 6; ++i) put8(s, a.byte(i));
}

U16 checksumOf(const std::string& s) {
  return internetChecksum(reinterpret_cast<const U8*>(s.data()), s.size());
}

// Stores the checksum of s at bytes 2-3, computed with that field zero.
void fillChecksum(std::string& s, size_t at, bool offByOne) {
  // The field is at 2 in a message and at 10 in the IPv4 header. Bytes that end before it stay
  // unchanged, so a 3-byte igmpRaw() message goes out as given.
  if (s.size() < at + 2) return;
  s[at] = s[at + 1] = 0;
  U16 c = checksumOf(s);
  if (offByOne) c = U16(c + 1);
  s[at] = char(U8(c >> 8));
  s[at + 1] = char(U8(c));
}

// An 8-byte IGMP version 1 or 2 message.
std::string igmpV12(U8 type, U8 code, IpAddr group) {
  std::string m;
  put8(m, type);
  put8(m, code);
  put16(m, 0);
  put32(m, group.value());
  return m;
}

const IpAddr kAllSystems(224, 0, 0, 1);
const IpAddr kAllRouters(224, 0, 0, 2);
const IpAddr kAllDvmrpRouters(224, 0, 0, 4);
const IpAddr kAllPimRouters(224, 0, 0, 13);
const IpAddr kIgmpV3Routers(224, 0, 0, 22);
const IpAddr kAllSnoopers(224, 0, 0, 106);

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

IpAddr ip(std::string_view dotted) { return IpAddr(dotted); }
EthAddr mac(std::string_view text) { return EthAddr(text); }

std::string hexFrame(std::string_view annotated) {
  std::string out;
  // The first digit of a pair waits here for the second; -1 means none is waiting. Separators
  // don't reset it, so "4 5" gives the single byte 0x45.
  int high = -1;
  for (size_t i = 0; i < annotated.size(); ++i) {
    char c = annotated[i];
    if (c == '#') {
      while (i < annotated.size() && annotated[i] != '\n') ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':' || c == '|') continue;
    int v = hexValue(c);
    if (v < 0) throw std::invalid_argument(std::string("hexFrame: bad character '") + c + "'");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(char(U8(high << 4 | v)));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("hexFrame: odd number of hex digits");
  return out;
}

std::string hexString(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    // The cast to U8 keeps a byte of 0x80 or more from becoming a negative index where char is
    // signed.
    out.push_back(kDigits[U8(c) >> 4]);
    out.push_back(kDigits[U8(c) & 0xf]);
  }
  return out;
}

PktBuilder::PktBuilder() : srcMac_(0x02, 0, 0, 0, 0, 0x01), src_(10, 0, 0, 1) {}

PktBuilder& PktBuilder::dstMac(EthAddr a) {
  dstMac_ = a;
  return *this;
}
PktBuilder& PktBuilder::srcMac(EthAddr a) {
  srcMac_ = a;
  return *this;
}
PktBuilder& PktBuilder::vlan(U16 id, U8 priority) {
  // Priority takes the top 3 bits and the id the low 12, with bit 12 left zero: id 10 at priority
  // 5 gives 0xa00a.
  tci_ = U16((priority & 0x7) << 13 | (id & 0x0fff));
  return *this;
}
PktBuilder& PktBuilder::etherType(U16 t) {
  etherType_ = t;
  return *this;
}
PktBuilder& PktBuilder::src(IpAddr a) {
  src_ = a;
  return *this;
}
PktBuilder& PktBuilder::dst(IpAddr a) {
  dst_ = a;
  return *this;
}
PktBuilder& PktBuilder::ttl(U8 v) {
  ttl_ = v;
  return *this;
}
PktBuilder& PktBuilder::tos(U8 v) {
  tos_ = v;
  return *this;
}
PktBuilder& PktBuilder::routerAlert() {
  routerAlert_ = true;
  return *this;
}
PktBuilder& PktBuilder::ipProtocol(U8 p) {
  protocol_ = p;
  return *this;
}
PktBuilder& PktBuilder::ipTotalLength(U16 n) {
  totalLength_ = n;
  return *this;
}
PktBuilder& PktBuilder::ipHeaderLengthField(U8 ihl) {
  ihl_ = ihl;
  return *this;
}
PktBuilder& PktBuilder::ipVersion(U8 v) {
  version_ = v;
  return *this;
}
PktBuilder& PktBuilder::badIpChecksum() {
  badIpChecksum_ = true;
  return *this;
}
PktBuilder& PktBuilder::badChecksum() {
  badChecksum_ = true;
  return *this;
}
PktBuilder& PktBuilder::trailer(std::string_view bytes) {
  trailer_ = std::string(bytes);
  return *this;
}
PktBuilder& PktBuilder::truncate(size_t n) {
  truncate_ = n;
  return *this;
}

// Clears v3Query_ so that message() doesn't patch a message set after igmpV3Query(). Other
// settings, badChecksum() among them, carry over to the new message.
PktBuilder& PktBuilder::setMessage(std::string msg, U8 protocol, IpAddr defaultDst, bool checksum) {
  msg_ = std::move(msg);
  v3Query_ = false;
  msgProtocol_ = protocol;
  msgDst_ = defaultDst;
  msgChecksum_ = checksum;
  return *this;
}

PktBuilder& PktBuilder::igmpV1Query() {
  return setMessage(igmpV12(0x11, 0, IpAddr()), 2, kAllSystems, true);
}

PktBuilder& PktBuilder::igmpV2Query(IpAddr group, U8 maxRespTime) {
  return setMessage(igmpV12(0x11, maxRespTime, group), 2, group.isZero() ? kAllSystems : group,
                    true);
}

PktBuilder& PktBuilder::igmpV3Query(IpAddr group, const std::vector<IpAddr>& sources,
                                    U8 maxRespCode) {
  std::string m = igmpV12(0x11, maxRespCode, group);
  put16(m, 0);  // flags and QQIC, filled in by message()
  put16(m, unsigned(sources.size()));
  for (auto s : sources) put32(m, s.value());
  setMessage(std::move(m), 2, group.isZero() ? kAllSystems : group, true);
  // Has to follow setMessage(), which clears it. message() takes this flag to mean that bytes 8
  // and 9 exist, as they do here, where the message has at least 12 bytes.
  v3Query_ = true;
  return *this;
}

// This flag, qrv() and qqic() are read only in message(), so they may come before or after
// igmpV3Query() and don't affect other messages.
PktBuilder& PktBuilder::suppress(bool s) {
  suppress_ = s;
  return *this;
}
PktBuilder& PktBuilder::qrv(U8 v) {
  qrv_ = v;
  return *this;
}
PktBuilder& PktBuilder::qqic(U8 v) {
  qqic_ = v;
  return *this;
}

PktBuilder& PktBuilder::igmpV1Report(IpAddr group) {
  return setMessage(igmpV12(0x12, 0, group), 2, group, true);
}

PktBuilder& PktBuilder::igmpV2Report(IpAddr group) {
  return setMessage(igmpV12(0x16, 0, group), 2, group, true);
}

PktBuilder& PktBuilder::igmpV2Leave(IpAddr group) {
  return setMessage(igmpV12(0x17, 0, group), 2, kAllRouters, true);
}

PktBuilder& PktBuilder::igmpV3Report(const std::vector<IgmpV3Record>& records) {
  std::string m;
  put8(m, 0x22);
  put8(m, 0);
  put16(m, 0);
  put16(m, 0);
  put16(m, unsigned(records.size()));
  for (const auto& r : records) {
    put8(m, r.type);
    // Counts 4-byte words, rounded down: 8 bytes of auxData give 2, and 6 bytes give 1 although
    // all 6 are written.
    put8(m, unsigned(r.auxData.size() / 4));
    put16(m, unsigned(r.sources.size()));
    put32(m, r.group.value());
    for (auto s : r.sources) put32(m, s.value());
    m += r.auxData;
  }
  return setMessage(std::move(m), 2, kIgmpV3Routers, true);
}

PktBuilder& PktBuilder::dvmrp(U8 code) {
  std::string m;
  put8(m, 0x13);
  put8(m, code);
  put16(m, 0);
  put16(m, 0);                          // reserved
  put8(m, 0xff);                        // minor version
  put8(m, 3);                           // major version
  if (code == 1) put32(m, 0x00c0ffee);  // generation id
  return setMessage(std::move(m), 2, kAllDvmrpRouters, true);
}

PktBuilder& PktBuilder::mrdAdvertisement(U8 interval, U16 queryInterval, U16 robustness) {
  std::string m;
  put8(m, 0x30);
  put8(m, interval);
  put16(m, 0);
  put16(m, queryInterval);
  put16(m, robustness);
  return setMessage(std::move(m), 2, kAllSnoopers, true);
}

PktBuilder& PktBuilder::mrdTermination() {
  std::string m;
  put8(m, 0x32);
  put8(m, 0);
  put16(m, 0);
  return setMessage(std::move(m), 2, kAllSnoopers, true);
}

PktBuilder& PktBuilder::igmpRaw(std::string_view bytes, bool fixChecksum) {
  return setMessage(std::string(bytes), 2, kAllSystems, fixChecksum);
}

PktBuilder& PktBuilder::pimHello(U16 holdtime) {
  std::string body;
  put16(body, 1);  // option: holdtime
  put16(body, 2);
  put16(body, holdtime);
  return pim(0x20, body);
}

PktBuilder& PktBuilder::pim(U8 versionAndType, std::string_view body) {
  std::string m;
  put8(m, versionAndType);
  put8(m, 0);
  put16(m, 0);
  m += body;
  return setMessage(std::move(m), 103, kAllPimRouters, true);
}

PktBuilder& PktBuilder::ipPayload(U8 protocol, std::string_view bytes) {
  return setMessage(std::string(bytes), protocol, kAllSystems, false);
}

std::string PktBuilder::message() const {
  std::string m = msg_;
  if (v3Query_) {
    m[8] = char(U8((suppress_ ? 0x08 : 0) | (qrv_ & 0x7)));
    m[9] = char(qqic_);
  }
  if (msgChecksum_) {
    fillChecksum(m, 2, badChecksum_);
  } else if (badChecksum_ && m.size() >= 4) {
    // With no computed checksum, as for ipPayload(), the corruption adds one to byte 3 as given;
    // 0xff becomes 0 with no carry into byte 2.
    m[3] = char(U8(m[3]) + 1);
  }
  return m;
}

IpAddr PktBuilder::ipDst() const { return dst_ ? *dst_ : msgDst_; }

std::string PktBuilder::ipHeader() const {
  size_t headerBytes = routerAlert_ ? 24 : 20;
  std::string h;
  // The 20-byte header is 5 words, so the first byte is 0x45; with Router Alert it is 0x46. Only
  // the low 4 bits of an override are used.
  put8(h, U8(version_ << 4) | (ihl_ ? (*ihl_ & 0xf) : unsigned(headerBytes / 4)));
  put8(h, tos_);
  // msg_.size() is enough because message() changes bytes but not the length. An igmpV2Report()
  // gives 20 + 8 = 28, or 32 with Router Alert; the trailer isn't counted.
  put16(h, totalLength_ ? *totalLength_ : unsigned(headerBytes + msg_.size()));
  put16(h, 0);  // identification
  put16(h, 0);  // flags, fragment offset
  put8(h, ttl_);
  put8(h, protocol_ ? *protocol_ : msgProtocol_);
  put16(h, 0);
  put32(h, src_.value());
  put32(h, ipDst().value());
  if (routerAlert_) put32(h, 0x94040000);
  // Runs last so that the sum covers the option and any overridden field.
  fillChecksum(h, 10, badIpChecksum_);
  return h;
}

size_t PktBuilder::ipOffset() const { return tci_ ? 18 : 14; }

std::string PktBuilder::bytes() const {
  std::string f;
  IpAddr d = ipDst();
  // An address from dstMac() wins, then the multicast mapping; a unicast destination gets a fixed
  // address.
  putMac(f, dstMac_ ? *dstMac_ : d.isMulticast() ? ipMcastMacAddr(d) : EthAddr(2, 0, 0, 0, 0, 2));
  putMac(f, srcMac_);
  if (tci_) {
    put16(f, 0x8100);
    put16(f, *tci_);
  }
  put16(f, etherType_);
  f += ipHeader();
  f += message();
  f += trailer_;
  // Cuts after lengths and checksums are written, so the headers still describe the whole packet.
  // A limit at or past the frame's end changes nothing.
  if (truncate_ && *truncate_ < f.size()) f.resize(*truncate_);
  return f;
}

Mox::Ptr<Pkt> PktBuilder::build() const { return globalPktManager()->newPkt(bytes()); }

Mox::Ptr<Pkt> PktBuilder::buildAtIp() const {
  auto pkt = build();
  pkt->beginOffsetIs(ipOffset());
  return pkt;
}

}  // namespace Zenap
