// Test frames: a builder for Ethernet frames carrying IPv4 with IGMP, PIM,
// DVMRP or multicast router discovery messages, and helpers that turn
// annotated hex text into bytes.
//
//   auto pkt = Zenap::PktBuilder()
//                  .vlan(10)
//                  .src(Zenap::ip("10.0.0.1"))
//                  .igmpV2Report(Zenap::ip("239.1.1.1"))
//                  .build();
//
// Every checksum (IPv4 header, IGMP, PIM) is correct unless a corruption is
// asked for. Fields not set take defaults that make a plausible frame: the
// IPv4 destination follows the message (the group of a report, 224.0.0.1 for
// a general query, 224.0.0.22 for a version 3 report, ...), the Ethernet
// destination is the multicast MAC address of the IPv4 destination, TTL 1.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Mox/Ptr.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IpAddr.h"
#include "Zenap/Pkt.h"

namespace Zenap {

// Values from text; a bad text fails with an exception.
IpAddr ip(std::string_view dotted);
EthAddr mac(std::string_view text);

// Bytes from hex text. Whitespace, ':' and '|' separate nothing and are
// skipped; '#' starts a comment up to the end of the line:
//   hexFrame("01005e000001 020000000001 0800   # eth: dst, src, type\n"
//            "45 00 001c ...                    # ip")
// Raises std::invalid_argument on any other character or an odd digit count.
std::string hexFrame(std::string_view annotated);
// Lower-case hex of the bytes, two digits each, no separators.
std::string hexString(std::string_view bytes);

// One group record of a version 3 report (RFC 3376 4.2):
//   {4, ip("239.1.1.1")}, {1, ip("239.1.1.1"), {ip("10.0.0.7")}}
struct IgmpV3Record {
  IgmpV3Record(U8 t, IpAddr g, std::vector<IpAddr> s = {}, std::string aux = {})
      : type(t), group(g), sources(std::move(s)), auxData(std::move(aux)) {}
  U8 type;  // 1 MODE_IS_INCLUDE ... 6 BLOCK_OLD_SOURCES; any value goes
  IpAddr group;
  std::vector<IpAddr> sources;
  std::string auxData;  // written as is; its length / 4 goes in the record
};

class PktBuilder {
 public:
  PktBuilder();

  // Ethernet.
  PktBuilder& dstMac(EthAddr a);
  PktBuilder& srcMac(EthAddr a);
  // One 802.1Q tag; the id is written as given (low 12 bits).
  PktBuilder& vlan(U16 id, U8 priority = 0);
  // EtherType after the addresses (and tag); 0x0800 by default.
  PktBuilder& etherType(U16 t);

  // IPv4.
  PktBuilder& src(IpAddr a);
  PktBuilder& dst(IpAddr a);
  PktBuilder& ttl(U8 v);
  PktBuilder& tos(U8 v);
  // Adds the Router Alert option: a 24-byte header.
  PktBuilder& routerAlert();
  // Protocol field; by default that of the message (2 or 103).
  PktBuilder& ipProtocol(U8 p);
  // Writes this total length instead of the true one.
  PktBuilder& ipTotalLength(U16 n);
  // Writes this header length field (IHL, in 4-byte words) instead of the
  // true one; the header bytes written and the checksum stay those of the
  // true header.
  PktBuilder& ipHeaderLengthField(U8 ihl);
  PktBuilder& ipVersion(U8 v);
  // The IPv4 header checksum off by one.
  PktBuilder& badIpChecksum();

  // The message, one per frame; the last call wins.
  PktBuilder& igmpV1Query();
  PktBuilder& igmpV2Query(IpAddr group = IpAddr(), U8 maxRespTime = 100);
  // A version 3 query (RFC 3376 4.1); group 0.0.0.0 for a general query.
  // Its S flag, QRV (2) and QQIC (125) are set by the three calls after it.
  PktBuilder& igmpV3Query(IpAddr group, const std::vector<IpAddr>& sources = {},
                          U8 maxRespCode = 100);
  PktBuilder& suppress(bool s = true);
  PktBuilder& qrv(U8 v);
  PktBuilder& qqic(U8 v);
  PktBuilder& igmpV1Report(IpAddr group);
  PktBuilder& igmpV2Report(IpAddr group);
  PktBuilder& igmpV2Leave(IpAddr group);
  PktBuilder& igmpV3Report(const std::vector<IgmpV3Record>& records);
  // DVMRP (IGMP type 0x13) with this code; a probe (code 1) also carries a
  // generation id.
  PktBuilder& dvmrp(U8 code);
  PktBuilder& dvmrpProbe() { return dvmrp(1); }
  // Multicast router discovery (RFC 4286).
  PktBuilder& mrdAdvertisement(U8 interval, U16 queryInterval = 125, U16 robustness = 2);
  PktBuilder& mrdTermination();
  // Any IGMP bytes; the checksum at bytes 2-3 is filled in when the message
  // has them, unless fixChecksum is false.
  PktBuilder& igmpRaw(std::string_view bytes, bool fixChecksum = true);
  // PIM version 2 hello with a holdtime option.
  PktBuilder& pimHello(U16 holdtime = 105);
  // PIM with this first byte (version and type) and body after the 4-byte
  // common header; the checksum covers the whole message.
  PktBuilder& pim(U8 versionAndType, std::string_view body = {});
  // Any other IPv4 payload, written as is.
  PktBuilder& ipPayload(U8 protocol, std::string_view bytes);

  // The IGMP or PIM checksum off by one.
  PktBuilder& badChecksum();
  // Bytes after the IPv4 packet (Ethernet padding).
  PktBuilder& trailer(std::string_view bytes);
  // Cuts the finished frame to n bytes.
  PktBuilder& truncate(size_t n);

  // The message with its checksum.
  std::string message() const;
  // The IPv4 header with its options.
  std::string ipHeader() const;
  // The whole frame.
  std::string bytes() const;
  // Offset of the IPv4 header in the frame: 14, or 18 with a tag.
  size_t ipOffset() const;

  // The frame as a packet, window over the whole frame.
  Mox::Ptr<Pkt> build() const;
  // The same with the window from the IPv4 header to the frame's end, as
  // the snooping core receives packets.
  Mox::Ptr<Pkt> buildAtIp() const;

 private:
  PktBuilder& setMessage(std::string msg, U8 protocol, IpAddr defaultDst, bool checksum);
  IpAddr ipDst() const;

  std::optional<EthAddr> dstMac_;
  EthAddr srcMac_;
  std::optional<U16> tci_;
  U16 etherType_ = 0x0800;
  IpAddr src_;
  std::optional<IpAddr> dst_;
  U8 ttl_ = 1;
  U8 tos_ = 0;
  bool routerAlert_ = false;
  std::optional<U8> protocol_;
  std::optional<U16> totalLength_;
  std::optional<U8> ihl_;
  U8 version_ = 4;
  bool badIpChecksum_ = false;

  std::string msg_;
  bool v3Query_ = false;
  bool suppress_ = false;
  U8 qrv_ = 2;
  U8 qqic_ = 125;
  U8 msgProtocol_ = 2;
  IpAddr msgDst_;
  bool msgChecksum_ = true;
  bool badChecksum_ = false;
  std::string trailer_;
  std::optional<size_t> truncate_;
};

}  // namespace Zenap
