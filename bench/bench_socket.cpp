// The packet path of the sockets: frames read from one socket and handed by
// VLAN id to per-VLAN sockets, and the multiplexer's egress tagging.
//
//   BM_DemuxToVlanSockets  tagged frames over 4094 VLANs through a socket,
//                          the per-turn reading and the VLAN demultiplexer
//   BM_EgressTagging       one frame sent with tagging changed (arg 1) or
//                          kept (arg 0), copy before transmit off
#include <benchmark/benchmark.h>

#include <string>

#include "ManualLoop.h"
#include "PktBuilder.h"
#include "Zenap/Pam.h"
#include "Zenap/VlanPktMultiplexer.h"

namespace {

// Counts what reaches a per-VLAN socket.
class Sink : public Zenap::Pam::Notifiee {
 public:
  void onReadableCount() override {
    while (notifier()->rxPkt()) ++frames;
  }
  size_t frames = 0;
};

void BM_DemuxToVlanSockets(benchmark::State& state) {
  Mox::Testing::ManualLoop manual;
  auto in = Mox::make<Zenap::MemPam>();
  in->rxQueueLimitIs(1 << 20);
  auto mux = Mox::make<Zenap::VlanPamMultiplexer>(nullptr, Zenap::IntfId("l2QuerierLink"));
  mux->innerPamIs(in);
  std::vector<Mox::Ptr<Zenap::VlanPam>> pams;
  std::vector<Mox::Ptr<Sink>> sinks;
  for (int v = 1; v <= 4094; ++v) {
    pams.push_back(Zenap::VlanPam::VlanPamIs(std::to_string(v), mux));
    mux->vlanPamIs(pams.back());
    sinks.push_back(Mox::make<Sink>());
    sinks.back()->notifierIs(pams.back());
  }
  std::vector<std::string> frames;
  for (int v = 1; v <= 4094; v += 97) {
    frames.push_back(Zenap::PktBuilder().vlan(Mox::U16(v)).igmpV2Report(Zenap::ip("239.1.1.1"))
                         .build()->stringValue());
  }
  constexpr size_t kBatch = 1024;
  for (auto _ : state) {
    for (size_t i = 0; i < kBatch; ++i) in->inject(frames[i % frames.size()]);
    manual.drain();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kBatch));
}
BENCHMARK(BM_DemuxToVlanSockets);

void BM_EgressTagging(benchmark::State& state) {
  Mox::Testing::ManualLoop manual;
  auto out = Mox::make<Zenap::MemPam>();
  auto mux = Mox::make<Zenap::VlanPktMultiplexer>(nullptr, Zenap::IntfId("Ethernet1"));
  mux->innerPamIs(out);
  mux->copyPktBeforeTxIs(false);
  auto pkt = Zenap::PktBuilder().igmpV2Report(Zenap::ip("239.1.1.1")).build();
  const bool tagged = state.range(0) != 0;
  for (auto _ : state) {
    mux->handleVerifiedTxPkt(Bridging::VlanId(10), pkt, tagged);
    if (out->sent().size() >= 4096) out->sentClear();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_EgressTagging)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
