// The snooping core of one VLAN under load: 48 ports, up to 100,000
// memberships over 10,000 groups, packets handed in through doRxPkt as the
// VLAN glue does.
//
//   BM_RefreshReports   IGMPv2 reports that refresh existing memberships
//   BM_NewReports       IGMPv2 reports that create memberships, up to 100,000
//   BM_GeneralQueries   general queries over 100,000 memberships
//   BM_MembershipMemory heap bytes per membership (bytes_per_membership)
//   BM_Rebuild          a new core switched on over a stored status of
//                       100,000 memberships
//
// Heap use is counted by the replaced global operator new below.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/IgmpContextConfig.h"
#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "IgmpProfile/ProfileConfig.h"
#include "IgmpSnooping/CoreSm.h"
#include "IgmpSnooping/IgmpSnoopingFlood.h"
#include "Kov/TimerWheel.h"
#include "ManualLoop.h"
#include "PktBuilder.h"

// --- heap accounting ----------------------------------------------------------

namespace {
size_t liveHeapBytes = 0;
}  // namespace

// Kept out of line so that the compiler does not pair a new-expression with
// the free() inside.
[[gnu::noinline]] void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  liveHeapBytes += malloc_usable_size(p);
  return p;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (!p) return;
  liveHeapBytes -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using namespace Bridging::IgmpSnooping;

constexpr int kPorts = 48;
constexpr int kGroups = 10000;
constexpr int kMemberships = 100000;

// Takes requests and lets them go at once.
class NullFlooder : public IgmpSnoopingFlooder {
 public:
  NullFlooder() : IgmpSnoopingFlooder("10") {}
  void floodReqIs(const Mox::Ptr<IgmpSnoopingFloodReq>&) override { ++requests; }
  size_t requests = 0;
};

Zenap::IntfId port(int i) { return Zenap::IntfId("Ethernet" + std::to_string(i % kPorts + 1)); }
Zenap::IpAddr group(int i) { return Zenap::IpAddr(0xef010000u + Mox::U32(i % kGroups)); }
Zenap::IpAddr reporter(int i) { return Zenap::IpAddr(0x0a000000u + Mox::U32(i) + 1); }

// The i-th membership's report, window at the IPv4 header.
struct Report {
  Zenap::IntfId intf;
  Mox::Ptr<Zenap::Pkt> pkt;
};

std::vector<Report> makeReports(int n) {
  std::vector<Report> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    out.push_back({port(i), Zenap::PktBuilder().src(reporter(i)).igmpV2Report(group(i)).buildAtIp()});
  }
  return out;
}

// doRxPkt moves the window; put it back at the IPv4 header.
void rewind(const Mox::Ptr<Zenap::Pkt>& pkt) {
  pkt->windowReset();
  pkt->beginOffsetIs(Zenap::EthHdr::kBytes);
}

// One VLAN's core on a manual clock with its inputs.
struct Vlan {
  Vlan() {
    config->maxGroupsIs(65535);
    build();
  }
  void build() {
    core = coreSmFactory(nullptr, globalConfig, status, counterDir, config, profileConfig, wheel,
                         wheel);
    core->flooderIs(flooder);
    for (int i = 0; i < kPorts; ++i) core->enabledIntfIs(port(i), true);
    core->initializedIs(true);
  }
  void rx(const Report& r) { core->doRxPkt(r.intf, r.pkt, flooder); }
  size_t memberships() const {
    size_t n = 0;
    for (auto g = status->groupIterator(); g; ++g) {
      for (auto i = g.value()->intfIterator(); i; ++i) n += i.value()->membershipSize();
    }
    return n;
  }

  Mox::Testing::ManualLoop manual;
  Mox::Ptr<Kov::TimerWheel> wheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  Mox::Ptr<Config> globalConfig = Mox::make<Config>("config");
  Mox::Ptr<IgmpProtocolConfig> protocolConfig = Mox::make<IgmpProtocolConfig>("protocolConfig");
  Mox::Ptr<IgmpContextConfig> config = protocolConfig->contextConfigIs(Bridging::VlanId(10));
  Mox::Ptr<IgmpProtocolStatus> protocolStatus = Mox::make<IgmpProtocolStatus>("protocolStatus");
  Mox::Ptr<IgmpContextStatus> status = protocolStatus->contextStatusIs(config);
  Mox::Ptr<IgmpCounterDir> counterDir = Mox::make<IgmpCounterDir>("counters");
  Mox::Ptr<IgmpProfile::ProfileConfig> profileConfig =
      Mox::make<IgmpProfile::ProfileConfig>("profiles");
  Mox::Ptr<NullFlooder> flooder = Mox::make<NullFlooder>();
  Mox::Ptr<CoreSm> core;
};

void BM_RefreshReports(benchmark::State& state) {
  Vlan vlan;
  const std::vector<Report> reports = makeReports(kMemberships);
  for (const Report& r : reports) vlan.rx(r);
  size_t i = 0;
  for (auto _ : state) {
    const Report& r = reports[i];
    i = (i + 1) % reports.size();
    rewind(r.pkt);
    // Every report is a little later than the last, as on a live VLAN.
    vlan.manual.time().advanceBy(1e-6);
    vlan.rx(r);
  }
  state.SetItemsProcessed(state.iterations());
  if (vlan.memberships() != size_t(kMemberships)) state.SkipWithError("memberships lost");
}
BENCHMARK(BM_RefreshReports);

void BM_NewReports(benchmark::State& state) {
  Vlan vlan;
  const std::vector<Report> reports = makeReports(kMemberships);
  size_t i = 0;
  for (auto _ : state) {
    vlan.manual.time().advanceBy(1e-6);
    vlan.rx(reports[i++]);
  }
  state.SetItemsProcessed(state.iterations());
  if (vlan.memberships() != size_t(kMemberships)) state.SkipWithError("memberships missing");
}
BENCHMARK(BM_NewReports)->Iterations(kMemberships);

void BM_GeneralQueries(benchmark::State& state) {
  Vlan vlan;
  for (const Report& r : makeReports(kMemberships)) vlan.rx(r);
  const Report query{port(0),
                     Zenap::PktBuilder().src(Zenap::IpAddr(0x0a0000feu)).igmpV2Query().buildAtIp()};
  for (auto _ : state) {
    rewind(query.pkt);
    vlan.manual.time().advanceBy(1e-3);
    vlan.rx(query);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeneralQueries)->Unit(benchmark::kMicrosecond);

void BM_MembershipMemory(benchmark::State& state) {
  for (auto _ : state) {
    Vlan vlan;
    const std::vector<Report> reports = makeReports(kMemberships);
    const size_t before = liveHeapBytes;
    for (const Report& r : reports) vlan.rx(r);
    const size_t after = liveHeapBytes;
    state.counters["bytes_per_membership"] =
        double(after - before) / double(vlan.memberships());
  }
}
BENCHMARK(BM_MembershipMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Rebuild(benchmark::State& state) {
  Vlan vlan;
  for (const Report& r : makeReports(kMemberships)) vlan.rx(r);
  for (auto _ : state) {
    state.PauseTiming();
    vlan.core = nullptr;  // the status stays, as over an agent restart
    state.ResumeTiming();
    vlan.build();
  }
  if (vlan.core->groupSmSize() != size_t(kGroups)) state.SkipWithError("groups not rebuilt");
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
