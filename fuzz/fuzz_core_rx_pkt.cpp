// Feeds IPv4 packets into the snooping core of one VLAN, as the VLAN glue
// hands them over, with the manual clock moving between packets so that the
// membership, router, querier and alarm timers run too.
//
// Each input builds a fresh, initialised core (three enabled ports, an MLAG
// peer link, a group limit) and is read as a series of chunks:
//   byte 0  flags: bits 0-1 the port (Ethernet1..3, 3 = Ethernet1 again),
//           bit 2 make the IPv4 header checksum and total length right,
//           bit 3 make the IGMP or PIM checksum right, bit 4 toggle
//           immediate leave, bit 5 toggle report flooding, bit 6 ask the
//           core for a start-up query spoofer on the port
//   byte 1  the clock moves by byte^2 / 64 seconds before the packet
//   byte 2  n, the packet's length
//   n bytes the IPv4 packet; an Ethernet header is put in front of it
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
#include "IgmpSnooping/CoreSm.h"
#include "IgmpSnooping/IgmpSnoopingFlood.h"
#include "IgmpSnooping/MlagInfo.h"
#include "Kov/TimerWheel.h"
#include "FuzzChunks.h"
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

  Mox::Ptr<CoreSm> core = coreSmFactory(nullptr, globalConfig, status, counterDir, config,
                                        profileConfig, wheel, wheel);
  core->flooderIs(flooder);
  const Zenap::IntfId ports[] = {Zenap::IntfId("Ethernet1"), Zenap::IntfId("Ethernet2"),
                                 Zenap::IntfId("Ethernet3"), Zenap::IntfId("Ethernet1")};
  for (int i = 0; i < 3; ++i) core->enabledIntfIs(ports[i], true);
  auto adv = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  auto peer = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  core->syncSmIs(nullptr, status, adv, peer, wheel, Mox::make<FuzzMlagInfo>());
  core->initializedIs(true);

  const std::string eth("\x01\x00\x5e\x00\x00\x01\x02\x00\x00\x00\x00\x01\x08\x00", 14);
  Zenap::Testing::FuzzChunks chunks(data, size);
  Zenap::Testing::FuzzChunk chunk;
  while (chunks.next(&chunk)) {
    const U8 flags = chunk.flags;
    const U8 advance = chunk.advance;
    const std::string& ip = chunk.ip;
    if (flags & 16) config->immediateLeaveIs(!config->immediateLeave());
    if (flags & 32) status->reportFloodingEnabledIs(!status->reportFloodingEnabled());

    manual.advanceBy(double(advance) * advance / 64.0);
    const Zenap::IntfId& port = ports[flags & 3];
    if (flags & 64) core->createIntfQuerySpoofer(port);
    auto pkt = Mox::make<Zenap::Pkt>(eth + ip);
    pkt->beginOffsetIs(eth.size());
    core->doRxPkt(port, pkt, flooder);
  }
  // Let every timer run out.
  manual.advanceBy(2000.0);
  core->enabledIntfDelAll();
  core = nullptr;
  Mox::logSinkIs(nullptr);
  return 0;
}
