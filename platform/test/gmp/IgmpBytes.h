// Byte builders for the IGMP library's tests: messages are spelled out
// field by field so that a test can also make them lie.
#pragma once

#include <string>
#include <vector>

#include "Mox/Types.h"
#include "Zenap/IpAddr.h"
#include "Zenap/Pkt.h"

namespace Gmp::Igmp::test {

using Mox::U16;
using Mox::U32;
using Mox::U8;

inline Zenap::IpAddr ip(const char* dotted) { return Zenap::IpAddr(std::string_view(dotted)); }

inline std::string be16(U16 v) { return {char(v >> 8), char(v)}; }
inline std::string be32(U32 v) { return be16(U16(v >> 16)) + be16(U16(v)); }

// Stores the RFC 1071 checksum of the message into its bytes 2-3.
inline std::string withChecksum(std::string msg, size_t at = 2) {
  msg[at] = msg[at + 1] = 0;
  U16 c = Zenap::internetChecksum(reinterpret_cast<const U8*>(msg.data()), msg.size());
  msg[at] = char(c >> 8);
  msg[at + 1] = char(c);
  return msg;
}

struct Record {
  U8 type;
  Zenap::IpAddr group;
  std::vector<Zenap::IpAddr> sources = {};
  std::string aux = {};  // a multiple of 4 bytes
};

inline std::string recordBytes(const Record& r) {
  std::string b{char(r.type), char(r.aux.size() / 4)};
  b += be16(U16(r.sources.size())) + be32(r.group.value());
  for (auto s : r.sources) b += be32(s.value());
  return b + r.aux;
}

// A version 3 report; `count` overrides the number of records it claims.
inline std::string v3Report(const std::vector<Record>& records, int count = -1) {
  std::string b{char(0x22), 0, 0, 0, 0, 0};
  b += be16(U16(count < 0 ? records.size() : size_t(count)));
  for (const auto& r : records) b += recordBytes(r);
  return withChecksum(b);
}

// A version 3 query; `count` overrides the number of sources it claims.
inline std::string v3Query(U8 code, Zenap::IpAddr group, U8 sqrv, U8 qqic,
                           const std::vector<Zenap::IpAddr>& sources, int count = -1) {
  std::string b{char(0x11), char(code), 0, 0};
  b += be32(group.value());
  b += std::string{char(sqrv), char(qqic)};
  b += be16(U16(count < 0 ? sources.size() : size_t(count)));
  for (auto s : sources) b += be32(s.value());
  return withChecksum(b);
}

inline std::string v12Message(U8 type, U8 code, Zenap::IpAddr group) {
  std::string b{char(type), char(code), 0, 0};
  return withChecksum(b + be32(group.value()));
}

// An IPv4 header (with a Router Alert option when asked) for a payload.
inline std::string ipv4Header(size_t payloadBytes, bool routerAlert = true, U8 protocol = 2) {
  const size_t hdr = routerAlert ? 24 : 20;
  std::string h{char(0x40 | hdr / 4), char(0xc0)};
  h += be16(U16(hdr + payloadBytes));
  h += be16(0x1234) + be16(0) + std::string{char(1), char(protocol)} + be16(0);
  h += be32(ip("10.0.0.7").value()) + be32(ip("224.0.0.22").value());
  if (routerAlert) h += std::string{char(0x94), 4, 0, 0};
  return withChecksum(h, 10);
}

inline const std::string kEthHeader =
    std::string("\x01\x00\x5e\x00\x00\x16\x00\x1c\x73\x00\x00\x01\x08\x00", 14);

// An Ethernet frame carrying the IGMP message, then `trailer` bytes.
// The window is set as the core leaves it: on the IGMP message.
struct Frame {
  Mox::Ptr<Zenap::Pkt> pkt;
  Mox::Ptr<Zenap::IpHdr> ipHdr;
};

inline Frame frame(const std::string& igmp, const std::string& trailer = "",
                   bool routerAlert = true) {
  Frame f;
  std::string ipHdr = ipv4Header(igmp.size(), routerAlert);
  f.pkt = Mox::make<Zenap::Pkt>(kEthHeader + ipHdr + igmp + trailer);
  f.pkt->beginOffsetIs(kEthHeader.size());
  f.ipHdr = Mox::make<Zenap::IpHdr>(f.pkt);
  f.pkt->beginOffsetIs(kEthHeader.size() + ipHdr.size());
  f.pkt->endOffsetIs(kEthHeader.size() + ipHdr.size() + igmp.size());
  return f;
}

}  // namespace Gmp::Igmp::test
