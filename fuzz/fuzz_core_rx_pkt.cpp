// Drives the snooping core of one VLAN as the VLAN glue and the agent do:
// packets as the glue hands them over, ports enabled and disabled, delivery
// switched off and on, time steps, and restarts of the core on the status an
// earlier core left, which itself starts from a fuzzed stored status.
//
// An input is a stored status, then a series of operations:
//   byte 0  the stored status: bits 0-2 how many stored entries follow,
//           bit 3 confident, bit 4 rebuilding after a restart, bit 5 a
//           stored querier, bit 6 the group limit exceeded, bit 7 a stored
//           general query
//   4 bytes per stored entry: the group (239.0.0.b0; 10.0.0.b0 when bit 7 is
//           set), b1 bits 0-1 the port (Ethernet1..4; Ethernet4 is never
//           enabled), bit 2 a static entry, bit 3 a router instead of a
//           membership, bits 4-5 the version; b2 the reporter or router
//           (10.0.0.b2); b3 the expiry, (b3 - 128) * 4 s from now
//   then operations, each an opcode byte whose bits 0-2 say what:
//   0-2     a packet: bit 3 tagged, bit 4 tagged with another VLAN; then
//           flags (bits 0-1 the port, bit 2 make the IPv4 header checksum
//           and total length right, bit 3 make the IGMP or PIM checksum
//           right, bit 4 toggle immediate leave, bit 5 toggle report
//           flooding, bit 6 ask for a start-up query spoofer on the port),
//           a byte b (the clock moves by b^2 / 64 s first), a 16-bit length
//           n (little end first, up to a full frame) and n bytes of IPv4
//   3       enable port (bits 3-4)
//   4       disable port (bits 3-4); bit 5 removes its entry instead
//   5       switch the core's delivery off, or on again
//   6       a time step of (opcode >> 3)^2 seconds
//   7       restart: a new core on the status the old one left
#include <algorithm>
#include <cstdint>
#include <string>

#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/IgmpContextConfig.h"
#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "IgmpProfile/ProfileConfig.h"
#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/flood/IgmpSnoopingFlood.h"
#include "IgmpSnooping/MlagInfo.h"
#include "FuzzChunks.h"
#include "Kov/TimerWheel.h"
#include "ManualLoop.h"
#include "Mox/Log.h"
#include "Rapilog/Rapilog.h"
#include "Zenap/Pkt.h"

namespace {

using namespace Bridging::IgmpSnooping;
using Mox::U8;

class QuietLog : public Mox::LogSink {
 public:
  void write(const Mox::LogHandle&, uint64_t, const std::string&) override {}
};

// Ethernet2 is an MLAG interface, Ethernet3 the peer link.
class FuzzMlagInfo : public ::IgmpSnooping::MlagInfo {
 public:
  bool isMlagIntf(const Zenap::IntfId& intf) const override {
    return intf.stringValue() == "Ethernet2";
  }
  Zenap::IntfId peerLinkIntf() const override { return Zenap::IntfId("Ethernet3"); }
};

// Reads every byte of each request's window, as a sink that sends it would,
// so that a window outside the frame shows.
class ReadingFlooder : public IgmpSnoopingFlooder {
 public:
  ReadingFlooder() : IgmpSnoopingFlooder("10") {}
  void floodReqIs(const Mox::Ptr<IgmpSnoopingFloodReq>& req) override {
    IgmpSnoopingFlooder::floodReqIs(req);
    const Mox::Ptr<Zenap::Pkt>& pkt = req->pkt();
    for (size_t i = 0; i < pkt->len(); ++i) sum_ += pkt->data()[i];
  }

 private:
  unsigned sum_ = 0;
};

}  // namespace

constexpr size_t kMaxIp = 1500;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool has(size_t n) const { return at + n <= size; }
  U8 byte() { return has(1) ? data[at++] : 0; }
};

Zenap::IpAddr addr(uint32_t v) { return Zenap::IpAddr(v); }

// What an earlier run left in the status.
void storeStatus(Input& in, IgmpContextStatus& status, const Zenap::IntfId* ports) {
  const U8 head = in.byte();
  const Mox::Seconds now = Mox::now();
  for (int i = 0; i < (head & 7) && in.has(4); ++i) {
    const U8 g = in.byte(), how = in.byte(), who = in.byte(), when = in.byte();
    const Zenap::IpAddr group = addr((g & 0x80 ? 0x0a000000u : 0xef000000u) | g);
    const Zenap::IpAddr host = addr(0x0a000000u | who);
    const Zenap::IntfId& port = ports[how & 3];
    const Mox::Seconds expire = now + (double(when) - 128.0) * 4.0;
    const auto version = Gmp::Igmp::IgmpVersion((how >> 4) & 3);
    if (how & 8) {
      Mox::Ptr<MulticastRouter> r = status.routerIs(host);
      r->intfIs(port);
      r->lifeIs(100.0);
      r->expireIs(expire);
      continue;
    }
    Mox::Ptr<IgmpIntfStatus> entry = status.groupIs(group)->intfIs(port);
    entry->staticEntryIs(how & 4);
    Mox::Ptr<IgmpMembership> m = entry->membershipIs(host);
    m->igmpVersionIs(version);
    m->lastReportIs(expire - 260.0);
    m->expireIs(expire);
    status.groupListIs(group, true);
  }
  status.confidentIs(head & 8);
  status.coreSmStateRebuildingIs(head & 16);
  if (head & 32) {
    Mox::Ptr<MulticastRouter> q = status.querierIs(addr(0x0a000005u));
    q->intfIs(ports[0]);
    q->expireIs(now + 30.0);
    status.querierVersionIs(Gmp::Igmp::igmpVersion2);
  }
  status.groupLimitExceededIs(head & 64);
  if (head & 128) {
    // A general query as the querier sent it, Ethernet header included.
    std::string q("\x01\x00\x5e\x00\x00\x01\x02\x00\x00\x00\x00\x05\x08\x00"
                  "\x45\x00\x00\x1c\x00\x00\x00\x00\x01\x02\x00\x00\x0a\x00\x00\x05"
                  "\xe0\x00\x00\x01\x11\x64\xee\x9b\x00\x00\x00\x00",
                  42);
    status.latestQueryIs(Mox::String8(q));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietLog quiet;
  Mox::logSinkIs(&quiet);
  // The detailed fast-trace file the core opens stays in memory.
  Rapilog::memoryBackendIs(true);
  Mox::Testing::ManualLoop manual;

  auto wheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  auto globalConfig = Mox::make<Config>("config");
  globalConfig->initialQueryTimeIs(0, 1000);
  globalConfig->initialQueryTimeIs(1, 1500);
  auto protocolConfig = Mox::make<IgmpProtocolConfig>("protocolConfig");
  Mox::Ptr<IgmpContextConfig> config = protocolConfig->contextConfigIs(Bridging::VlanId(10));
  config->maxGroupsIs(8);
  auto protocolStatus = Mox::make<IgmpProtocolStatus>("protocolStatus");
  Mox::Ptr<IgmpContextStatus> status = protocolStatus->contextStatusIs(config);
  auto counterDir = Mox::make<IgmpCounterDir>("counters");
  auto profileConfig = Mox::make<IgmpProfile::ProfileConfig>("profiles");
  auto flooder = Mox::make<ReadingFlooder>();

  const Zenap::IntfId ports[] = {Zenap::IntfId("Ethernet1"), Zenap::IntfId("Ethernet2"),
                                 Zenap::IntfId("Ethernet3"), Zenap::IntfId("Ethernet4")};
  Input in{data, size};
  storeStatus(in, *status, ports);

  auto adv = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  auto peer = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  auto mlag = Mox::make<FuzzMlagInfo>();
  Mox::Ptr<CoreSm> core;
  // A core as the VLAN glue builds one: on the status, three ports enabled,
  // peer synchronisation on, switched on.
  auto startCore = [&] {
    core = nullptr;
    core = coreSmFactory(nullptr, globalConfig, status, counterDir, config, profileConfig, wheel,
                         wheel);
    core->flooderIs(flooder);
    for (int i = 0; i < 3; ++i) core->enabledIntfIs(ports[i], true);
    core->syncSmIs(nullptr, status, adv, peer, wheel, mlag);
    core->initializedIs(true);
  };
  startCore();

  const std::string mac("\x01\x00\x5e\x00\x00\x01\x02\x00\x00\x00\x00\x01", 12);
  while (in.has(1)) {
    const U8 op = in.byte();
    const Zenap::IntfId& opPort = ports[(op >> 3) & 3];
    switch (op & 7) {
      case 3:
        core->enabledIntfIs(opPort, true);
        continue;
      case 4:
        if (op & 32) {
          core->enabledIntfDel(opPort);
        } else {
          core->enabledIntfIs(opPort, false);
        }
        continue;
      case 5:
        core->hasNotificationActiveIs(!core->notificationActive());
        continue;
      case 6:
        manual.advanceBy(double(op >> 3) * double(op >> 3));
        continue;
      case 7:
        startCore();
        continue;
      default:
        break;
    }
    if (!in.has(4)) break;
    const U8 flags = in.byte();
    const U8 advance = in.byte();
    const size_t n = std::min<size_t>(in.byte() | size_t(in.byte()) << 8, kMaxIp);
    if (!in.has(n)) break;
    std::string ip(reinterpret_cast<const char*>(data + in.at), n);
    in.at += n;

    Zenap::Testing::mendChecksums(flags, &ip);
    if (flags & 16) config->immediateLeaveIs(!config->immediateLeave());
    if (flags & 32) status->reportFloodingEnabledIs(!status->reportFloodingEnabled());

    manual.advanceBy(double(advance) * advance / 64.0);
    const Zenap::IntfId& port = ports[flags & 3];
    // The glue hands over packets of enabled ports only.
    if (!core->enabledIntf(port)) continue;
    if (flags & 64) core->createIntfQuerySpoofer(port);
    std::string frame = mac;
    if (op & 8) {
      // An 802.1Q tag: this VLAN, or another one, with a priority.
      const unsigned vid = (op & 16) ? 20u : 10u;
      frame += std::string("\x81\x00", 2);
      frame += char(((op >> 5) << 5) | (vid >> 8));
      frame += char(vid & 0xff);
    }
    frame += std::string("\x08\x00", 2);
    const size_t ethLen = frame.size();
    auto pkt = Mox::make<Zenap::Pkt>(frame + ip);
    pkt->beginOffsetIs(ethLen);
    core->doRxPkt(port, pkt, flooder);
  }
  // Let every timer run out.
  manual.advanceBy(2000.0);
  core->enabledIntfDelAll();
  core = nullptr;
  Mox::logSinkIs(nullptr);
  return 0;
}
