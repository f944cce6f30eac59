// Feeds arbitrary frames to the receive path of a running per-VLAN querier,
// with the manual clock moving between them so that its queries go out,
// and checks every frame it sends and that no frame it is handed changes.
//
// Each input builds the querier directory with two entries: "10", running
// on its own socket, and "20", a private-VLAN secondary whose socket feeds
// "10". The input is read as a series of chunks:
//   byte 0  flags: bits 0-1 the framing in front of the bytes (0 none: the
//           bytes are the whole frame, 1 an Ethernet header, 2 one 802.1Q
//           tag, 3 two tags), bit 2 make the IPv4 header checksum and total
//           length right, bit 3 make the IGMP checksum right, bit 4 through
//           the socket of "10" instead of a direct call, bit 5 through the
//           secondary's socket, bit 6 a new address for "10" (it restarts),
//           bit 7 switch "10" off and on again
//   byte 1  the clock moves by byte^2 / 16 seconds before the frame
//   byte 2  n, the length of the bytes
//   n bytes the bytes behind the framing
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzChunks.h"
#include "Gmp/Igmp/QuerierStatus.h"
#include "Igmp/QuerierConfig.h"
#include "Igmp/QuerierConfigDir.h"
#include "Igmp/QuerierStatus.h"
#include "Igmp/QuerierStatusDir.h"
#include "IgmpSnooping/querier/IgmpQuerierSm.h"
#include "Kov/TimerWheel.h"
#include "ManualLoop.h"
#include "Zenap/Pam.h"
#include "Zenap/Pkt.h"

namespace {

using Mox::U8;

const Zenap::EthAddr kMac(0x02, 0x1c, 0x73, 0x00, 0x00, 0x0a);

std::string wire(const Zenap::EthAddr& a) {
  return std::string(reinterpret_cast<const char*>(a.bytes().data()), a.bytes().size());
}

unsigned at16(const std::string& s, size_t i) { return unsigned(U8(s[i])) << 8 | U8(s[i + 1]); }

// A query as the querier sends it: Ethernet header, 24-byte IPv4 header with
// the Router Alert option, then a whole IGMP query.
void checkSent(const std::string& f, Zenap::IpAddr self) {
  const auto* p = reinterpret_cast<const U8*>(f.data());
  if (f.size() < 38 + 8) abort();
  if (f.compare(6, 6, wire(kMac)) != 0) abort();
  if (at16(f, 12) != 0x0800 || p[14] != 0x46 || p[15] != 0xc0) abort();
  if (at16(f, 16) != f.size() - 14 || p[22] != 1 || p[23] != 2) abort();
  if (Zenap::internetChecksum(p + 14, 24) != 0) abort();
  const Zenap::IpAddr src(Mox::U32(at16(f, 26)) << 16 | at16(f, 28));
  const Zenap::IpAddr dst(Mox::U32(at16(f, 30)) << 16 | at16(f, 32));
  if (src != self) abort();
  const Zenap::EthAddr mcast = Zenap::ipMcastMacAddr(dst);
  if (f.compare(0, 6, wire(mcast)) != 0) abort();
  if (at16(f, 34) != 0x9404 || at16(f, 36) != 0) abort();
  if (Zenap::internetChecksum(p + 38, f.size() - 38) != 0 || p[38] != 0x11) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Mox::Testing::ManualLoop manual;
  auto wheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  auto configDir = Mox::make<Igmp::QuerierConfigDir>("querierConfigDir");
  auto statusDir = Mox::make<Igmp::QuerierStatusDir>("querierStatusDir");
  auto dirSm = Igmp::querierConfigDirSmFactory(nullptr, configDir, statusDir, wheel);
  auto pam10 = Mox::make<Zenap::MemPam>("vlan10", manual.clock());
  auto pam20 = Mox::make<Zenap::MemPam>("vlan20", manual.clock());

  auto configure = [&](const char* name, const Mox::Ptr<Zenap::Pam>& pam) {
    Mox::Ptr<Igmp::QuerierConfig> e = configDir->querierConfigIs(name);
    e->macAddrIs(kMac);
    e->ipAddrIs(Zenap::IpAddr(10, 0, 0, 5));
    e->pamIs(pam);
    return e;
  };
  Mox::Ptr<Igmp::QuerierConfig> primary = configure("10", pam10);
  Mox::Ptr<Igmp::QuerierConfig> secondary = configDir->querierConfigIs("20");
  secondary->primaryVlanIs(Bridging::VlanIdOrNone(10));
  secondary->primaryQuerierNameIs("10");
  configure("20", pam20)->enabledIs(true);
  primary->enabledIs(true);

  size_t checked = 0;
  Mox::U32 errors = 0;
  auto check = [&] {
    if (!dirSm->querierSm("10")->running() || dirSm->querierSm("20")->running()) abort();
    for (; checked < pam10->sent().size(); ++checked) {
      checkSent(pam10->sent()[checked].bytes, primary->ipAddr());
    }
    if (!pam20->sent().empty()) abort();
    Mox::Ptr<Igmp::QuerierStatus> st = statusDir->querierStatus("10");
    const Mox::U32 now =
        st && st->gmpQuerierStatus() ? st->gmpQuerierStatus()->errorPacketReceived() : 0;
    if (now < errors) abort();
    errors = now;
  };

  check();  // the first start-up query

  const std::string eth("\x01\x00\x5e\x00\x00\x01\x02\x00\x00\x00\x00\x01", 12);
  const std::string tag("\x81\x00\x00\x0a", 4);
  Zenap::Testing::FuzzChunks chunks(data, size);
  Zenap::Testing::FuzzChunk chunk;
  while (chunks.next(&chunk)) {
    const U8 flags = chunk.flags;
    if (flags & 64) {
      const bool five = primary->ipAddr() == Zenap::IpAddr(10, 0, 0, 5);
      primary->ipAddrIs(Zenap::IpAddr(10, 0, 0, five ? 6 : 5));
    }
    if (flags & 128) {
      primary->enabledIs(false);
      primary->enabledIs(true);
      errors = 0;  // a new status entry counts from 0
    }
    manual.advanceBy(double(chunk.advance) * chunk.advance / 16.0);

    std::string frame;
    switch (flags & 3) {
      case 0: frame = chunk.ip; break;
      case 1: frame = eth + std::string("\x08\x00", 2) + chunk.ip; break;
      case 2: frame = eth + tag + std::string("\x08\x00", 2) + chunk.ip; break;
      default: frame = eth + tag + tag + std::string("\x08\x00", 2) + chunk.ip; break;
    }
    if (flags & 32) {
      pam20->inject(frame);
      manual.drain();
    } else if (flags & 16) {
      pam10->inject(frame);
      manual.drain();
    } else {
      auto pkt = Mox::make<Zenap::Pkt>(frame);
      dirSm->querierSm("10")->doRxPkt(pkt);
      if (pkt->stringValue() != frame) abort();
    }
    check();
  }
  manual.advanceBy(3000.0);
  check();
  return 0;
}
