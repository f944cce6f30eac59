// The frames of the in-memory scenario, built byte by byte, and a one-line
// reader of what the agent sends.
#include <cstdio>
#include <string>
#include <vector>

#include "HostScenario.h"

namespace GroupWardenHost::Frames {

namespace {

// Network byte order, high byte first. Bits above the low 16 are dropped.
void put16(std::string& s, unsigned v) {
  s += char(v >> 8);
  s += char(v & 0xff);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xffff);
}

// The Internet checksum: the ones' complement of the sum of 16-bit words, with carries folded back
// in. The words 0xffff and 0x0002 add up to 0x10001, which folds to 0x0002 and gives 0xfffd.
uint16_t checksum(const std::string& s, size_t from, size_t len) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < len; i += 2) {
    sum += (uint8_t(s[from + i]) << 8) | uint8_t(s[from + i + 1]);
  }
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (len & 1) sum += uint8_t(s[from + len - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return uint16_t(~sum);
}

// The field is part of the bytes summed, so it is cleared first.
void setChecksum(std::string& s, size_t at, size_t from, size_t len) {
  s[at] = s[at + 1] = 0;
  const uint16_t c = checksum(s, from, len);
  s[at] = char(c >> 8);
  s[at + 1] = char(c & 0xff);
}

// Ethernet (with the tag when `vlan`), IPv4 and `payload`.
std::string frame(uint16_t vlan, uint32_t src, uint32_t dst, int proto, int ttl, int tos,
                  bool routerAlert, const std::string& payload, size_t checksumAt = std::string::npos) {
  std::string f;
  f += char(0x01);
  f += char(0x00);
  f += char(0x5e);
  f += char((dst >> 16) & 0x7f);
  f += char((dst >> 8) & 0xff);
  f += char(dst & 0xff);
  f += char(0x02);
  f += char(0x00);
  put32(f, src);
  if (vlan) {
    put16(f, 0x8100);
    put16(f, vlan);
  }
  put16(f, 0x0800);
  const size_t ip = f.size();
  // The Router Alert option adds four bytes; the length goes out in 32-bit words, so the first
  // byte is 0x46 with it and 0x45 without.
  const size_t hlen = routerAlert ? 24 : 20;
  f += char(0x40 | (hlen / 4));
  f += char(tos);
  put16(f, unsigned(hlen + payload.size()));
  put32(f, 0);
  f += char(ttl);
  f += char(proto);
  put16(f, 0);
  put32(f, src);
  put32(f, dst);
  if (routerAlert) put32(f, 0x94040000);
  // Only now are the addresses and the option in place, all of which the header checksum covers.
  setChecksum(f, ip + 10, ip, hlen);
  const size_t l4 = f.size();
  f += payload;
  // Without `checksumAt` the payload goes out as given. UDP relies on that: over IPv4 its zero
  // checksum means that none was computed.
  if (checksumAt != std::string::npos) setChecksum(f, l4 + checksumAt, l4, payload.size());
  return f;
}

// The 8 bytes that IGMPv1 and v2 messages consist of and a v3 query begins with. The checksum at
// offset 2 is left zero for frame() to fill in.
std::string igmp(int type, int code, uint32_t group) {
  std::string m;
  m += char(type);
  m += char(code);
  put16(m, 0);
  put32(m, group);
  return m;
}

std::string ip(uint32_t a) { return ipText(a); }

}  // namespace

std::string igmpQuery(uint16_t vlan, uint32_t src, uint32_t group, int version, int maxRespTenths) {
  // A zero response code is what marks a query as version 1. The code is one byte, so
  // `maxRespTenths` must fit in it.
  std::string m = igmp(0x11, version == 1 ? 0 : maxRespTenths, group);
  if (version == 3) {
    m += char(2);    // QRV 2
    m += char(125);  // QQIC
    put16(m, 0);
  }
  return frame(vlan, src, group ? group : 0xe0000001, 2, 1, 0xc0, true, m, 2);
}

std::string igmpV2Report(uint16_t vlan, uint32_t src, uint32_t group) {
  return frame(vlan, src, group, 2, 1, 0xc0, true, igmp(0x16, 0, group), 2);
}

std::string igmpV2Leave(uint16_t vlan, uint32_t src, uint32_t group) {
  return frame(vlan, src, 0xe0000002, 2, 1, 0xc0, true, igmp(0x17, 0, group), 2);
}

std::string igmpV3Report(uint16_t vlan, uint32_t src, int type, const std::vector<uint32_t>& groups) {
  std::string m;
  m += char(0x22);
  m += char(0);
  put16(m, 0);
  put16(m, 0);
  // The number of records at offset 6, then 8 bytes for each, with no sources. Two groups make a
  // message of 24 bytes.
  put16(m, unsigned(groups.size()));
  for (uint32_t g : groups) {
    m += char(type);
    m += char(0);
    put16(m, 0);
    put32(m, g);
  }
  return frame(vlan, src, 0xe0000016, 2, 1, 0xc0, true, m, 2);
}

std::string pimHello(uint16_t vlan, uint32_t src) {
  std::string m;
  // PIM version 2 in the high half, message type 0 (hello) in the low half.
  m += char(0x20);
  m += char(0);
  put16(m, 0);
  put16(m, 1);  // holdtime option
  put16(m, 2);
  put16(m, 105);
  return frame(vlan, src, 0xe000000d, 103, 1, 0xc0, false, m, 2);
}

std::string udp(uint16_t vlan, uint32_t src, uint32_t group, const std::string& payload) {
  std::string m;
  put16(m, 5000);
  put16(m, 5000);
  put16(m, unsigned(8 + payload.size()));
  put16(m, 0);
  m += payload;
  return frame(vlan, src, group, 17, 16, 0, false, m);
}

std::string describe(const std::string& f) {
  // Reads past the end give 0, so a frame that is cut short still yields a line without leaving
  // the string.
  auto u8 = [&](size_t i) -> unsigned { return i < f.size() ? uint8_t(f[i]) : 0; };
  auto u16 = [&](size_t i) { return (u8(i) << 8) | u8(i + 1); };
  auto u32 = [&](size_t i) { return uint32_t(u16(i)) << 16 | u16(i + 2); };
  if (f.size() < 14) return "a runt frame";
  size_t at = 12;
  std::string out;
  if (u16(at) == 0x8100) {
    out = "VLAN " + std::to_string(u16(at + 2) & 0xfff) + " tagged, ";
    at += 4;
  } else {
    out = "untagged, ";
  }
  if (u16(at) != 0x0800) return out + "not IPv4";
  const size_t ipAt = at + 2;
  const size_t hlen = (u8(ipAt) & 15) * 4;
  const unsigned proto = u8(ipAt + 9);
  out += ip(u32(ipAt + 12)) + " -> " + ip(u32(ipAt + 16)) + ": ";
  const size_t l4 = ipAt + hlen;
  if (proto == 103) return out + "PIM hello";
  if (proto == 17) return out + "UDP";
  if (proto != 2) return out + "IP protocol " + std::to_string(proto);
  const size_t igmpLen = f.size() > l4 ? f.size() - l4 : 0;
  switch (u8(l4)) {
    case 0x11: {
      const uint32_t g = u32(l4 + 4);
      // The version is told by length and code: 12 bytes or more are version 3; of the shorter
      // ones a code of 100, say, means version 2, and 0 means version 1.
      const char* v = igmpLen >= 12 ? "IGMPv3" : u8(l4 + 1) ? "IGMPv2" : "IGMPv1";
      return out + v + (g ? " query for " + ip(g) : std::string(" general query"));
    }
    case 0x12: return out + "IGMPv1 report for " + ip(u32(l4 + 4));
    case 0x16: return out + "IGMPv2 report for " + ip(u32(l4 + 4));
    case 0x17: return out + "IGMPv2 leave of " + ip(u32(l4 + 4));
    case 0x22: return out + "IGMPv3 report, " + std::to_string(u16(l4 + 6)) + " record(s)";
    default: return out + "IGMP type " + std::to_string(u8(l4));
  }
}

}  // namespace GroupWardenHost::Frames
