// The snooping core of one VLAN under load: 48 ports, N memberships over G
// groups, packets handed in through doRxPkt as the VLAN glue does.
//
//   refresh    IGMPv2 reports that refresh existing memberships
//   new        IGMPv2 reports that create memberships, up to N
//   query      a general query over N memberships (cost per membership)
//   expiry     all N memberships timing out at once (cost per membership)
//   rebuild    a new core switched on over a stored status of N memberships
//   memory     heap bytes per membership
//
// Reports go in the order the memberships were made (seq) or in a shuffled
// order (shuf). Sizes come from the command line:
//
//   bench_core [--memberships=10000,100000,1000000] [--groups=10000]
//              [any Google Benchmark flag]
//
// The groups are capped at the VLAN's limit (65535) and at N. Heap use and
// allocations are counted by the replaced global operator new below. The
// figures are printed as one table when the runs are done.
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/IgmpContextConfig.h"
#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "IgmpProfile/ProfileConfig.h"
#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/flood/IgmpSnoopingFlood.h"
#include "Kov/TimerWheel.h"
#include "ManualLoop.h"
#include "PktBuilder.h"

// --- heap accounting ----------------------------------------------------------

namespace {
size_t liveHeapBytes = 0;
size_t allocations = 0;
}  // namespace

// Kept out of line so that the compiler does not pair a new-expression with
// the free() inside.
[[gnu::noinline]] void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  liveHeapBytes += malloc_usable_size(p);
  ++allocations;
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

// User-space instructions retired by this thread, from the kernel's
// performance counters; -1 where they cannot be read. A figure that does not
// move with the load of the machine.
class Instructions {
 public:
  Instructions() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~Instructions() {
    if (fd_ >= 0) close(fd_);
  }
  long long read() const {
    long long v = -1;
    if (fd_ < 0 || ::read(fd_, &v, sizeof v) != ssize_t(sizeof v)) return -1;
    return v;
  }

 private:
  int fd_ = -1;
};

Instructions& instructions() {
  static Instructions counter;
  return counter;
}

// Counts the instructions of the timed parts of one run.
struct InstructionSpan {
  void start() { at = instructions().read(); }
  void stop() {
    const long long now = instructions().read();
    if (at < 0 || now < 0) {
      total = -1;
    } else if (total >= 0) {
      total += now - at;
    }
  }
  long long at = -1;
  long long total = 0;
};

constexpr int kPorts = 48;
constexpr int kGroupLimit = 65535;
constexpr Mox::Seconds kGmi = 260.0;

int groupCount = 10000;

// Takes requests and lets them go at once.
class NullFlooder : public IgmpSnoopingFlooder {
 public:
  NullFlooder() : IgmpSnoopingFlooder("10") {}
  void floodReqIs(const Mox::Ptr<IgmpSnoopingFloodReq>&) override { ++requests; }
  size_t requests = 0;
};

Zenap::IntfId port(int i) { return Zenap::IntfId("Ethernet" + std::to_string(i % kPorts + 1)); }

// The i-th membership's report, window at the IPv4 header.
struct Report {
  Zenap::IntfId intf;
  Mox::Ptr<Zenap::Pkt> pkt;
};

// Reports of memberships 0 .. n-1; membership i is reporter i+1 on port
// i % 48 for group i % groups. Shuffled: the same reports in a fixed random
// order.
std::vector<Report> makeReports(int n, bool shuffled) {
  const int groups = std::min(groupCount, n);
  std::vector<Report> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    const Zenap::IpAddr group(0xef010000u + Mox::U32(i % groups));
    const Zenap::IpAddr reporter(0x0a000000u + Mox::U32(i) + 1);
    out.push_back({port(i), Zenap::PktBuilder().src(reporter).igmpV2Report(group).buildAtIp()});
  }
  if (shuffled) std::shuffle(out.begin(), out.end(), std::mt19937(42));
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
    config->maxGroupsIs(kGroupLimit);
    build();
  }
  void build() {
    core = coreSmFactory(nullptr, globalConfig, status, counterDir, config, profileConfig, wheel,
                         wheel);
    core->flooderIs(flooder);
    for (int i = 0; i < kPorts; ++i) core->enabledIntfIs(port(i), true);
    core->initializedIs(true);
  }
  void rx(const Report& r) {
    rewind(r.pkt);
    core->doRxPkt(r.intf, r.pkt, flooder);
  }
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

// The measured packet of a loop; kept out of line so that a profiler can
// count exactly the measured packets (valgrind --toggle-collect=*timedRx*).
[[gnu::noinline]] void timedRx(Vlan& vlan, const Report& r) { vlan.rx(r); }

// Counters every run sets: what one iteration covers (1 report, or N
// memberships) and the allocations of the timed part per covered unit.
void finish(benchmark::State& state, size_t timedAllocations, double perIteration,
            const InstructionSpan& span) {
  const double units = double(state.iterations()) * perIteration;
  state.counters["units"] = perIteration;
  state.counters["allocs"] = double(timedAllocations) / units;
  state.counters["instructions"] = span.total < 0 ? -1.0 : double(span.total) / units;
}

void refresh(benchmark::State& state, int n, bool shuffled) {
  Vlan vlan;
  const std::vector<Report> made = makeReports(n, false);
  for (const Report& r : made) vlan.rx(r);
  const std::vector<Report> reports = shuffled ? makeReports(n, true) : made;
  size_t i = 0;
  const size_t before = allocations;
  InstructionSpan span;
  span.start();
  for (auto _ : state) {
    const Report& r = reports[i];
    if (++i == reports.size()) i = 0;
    // Every report is a little later than the last, as on a live VLAN.
    vlan.manual.time().advanceBy(1e-6);
    timedRx(vlan, r);
  }
  span.stop();
  finish(state, allocations - before, 1, span);
  if (vlan.memberships() != size_t(n)) state.SkipWithError("memberships lost");
}

void newMemberships(benchmark::State& state, int n, bool shuffled) {
  Vlan vlan;
  const std::vector<Report> reports = makeReports(n, shuffled);
  size_t i = 0;
  const size_t before = allocations;
  InstructionSpan span;
  span.start();
  for (auto _ : state) {
    vlan.manual.time().advanceBy(1e-6);
    timedRx(vlan, reports[i++]);
  }
  span.stop();
  finish(state, allocations - before, 1, span);
  if (vlan.memberships() != size_t(n)) state.SkipWithError("memberships missing");
}

void generalQuery(benchmark::State& state, int n) {
  Vlan vlan;
  for (const Report& r : makeReports(n, false)) vlan.rx(r);
  const Report query{port(0),
                     Zenap::PktBuilder().src(Zenap::IpAddr(0x0a0000feu)).igmpV2Query().buildAtIp()};
  const size_t before = allocations;
  InstructionSpan span;
  span.start();
  for (auto _ : state) {
    vlan.manual.time().advanceBy(1e-3);
    timedRx(vlan, query);
  }
  span.stop();
  finish(state, allocations - before, n, span);
}

void massExpiry(benchmark::State& state, int n) {
  size_t timed = 0;
  InstructionSpan span;
  for (auto _ : state) {
    state.PauseTiming();
    auto vlan = std::make_unique<Vlan>();
    for (const Report& r : makeReports(n, false)) vlan->rx(r);
    const Mox::Seconds until = vlan->manual.now() + kGmi + 1.0;
    const size_t a = allocations;
    state.ResumeTiming();
    span.start();
    vlan->manual.advanceTo(until);
    span.stop();
    state.PauseTiming();
    timed += allocations - a;
    if (vlan->memberships() != 0) state.SkipWithError("memberships left");
    vlan.reset();
    state.ResumeTiming();
  }
  finish(state, timed, n, span);
}

void rebuild(benchmark::State& state, int n) {
  Vlan vlan;
  for (const Report& r : makeReports(n, false)) vlan.rx(r);
  size_t timed = 0;
  InstructionSpan span;
  for (auto _ : state) {
    state.PauseTiming();
    vlan.core = nullptr;  // the status stays, as over an agent restart
    const size_t a = allocations;
    state.ResumeTiming();
    span.start();
    vlan.build();
    span.stop();
    timed += allocations - a;
  }
  finish(state, timed, n, span);
  if (vlan.core->groupSmSize() != size_t(std::min(groupCount, n))) {
    state.SkipWithError("groups not rebuilt");
  }
}

void memory(benchmark::State& state, int n) {
  for (auto _ : state) {
    Vlan vlan;
    const std::vector<Report> reports = makeReports(n, false);
    const size_t before = liveHeapBytes;
    const size_t allocsBefore = allocations;
    for (const Report& r : reports) vlan.rx(r);
    state.counters["bytes"] = double(liveHeapBytes - before) / double(vlan.memberships());
    state.counters["allocs"] = double(allocations - allocsBefore) / n;
  }
  state.counters["units"] = n;
}

// --- the table ------------------------------------------------------------------

struct Target {
  const char* what;
  double value;  // <= this; 0: none
};

Target targetOf(const std::string& name) {
  if (name.rfind("refresh/seq", 0) == 0) return {"ns", 400};
  if (name.rfind("refresh/shuf", 0) == 0) return {"ns", 1000};
  if (name.rfind("new", 0) == 0) return {"ns", 1200};
  if (name.rfind("query", 0) == 0) return {"ns", 100};
  if (name.rfind("expiry", 0) == 0) return {"ns", 500};
  if (name.rfind("memory", 0) == 0) return {"B", 500};
  return {"", 0};
}

// Collects the runs and prints them as one table at the end.
class TableReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate) continue;
      rows_.push_back(r);
    }
  }
  void Finalize() override {
    std::printf("%-22s %12s %12s %12s %10s %16s\n", "benchmark", "ns per unit", "instr/unit",
                "allocs/unit", "B/member", "target");
    for (const Run& r : rows_) {
      std::string name = r.run_name.str();
      if (auto at = name.find("/iterations:"); at != std::string::npos) name.resize(at);
      if (r.error_occurred) {
        std::printf("%-22s error: %s\n", name.c_str(), r.error_message.c_str());
        continue;
      }
      auto counter = [&r](const char* c) {
        auto it = r.counters.find(c);
        return it == r.counters.end() ? -1.0 : double(it->second.value);
      };
      const double units = std::max(1.0, counter("units"));
      const double ns = r.real_accumulated_time * 1e9 / double(r.iterations) / units;
      const double bytes = counter("bytes");
      const Target t = targetOf(name);
      char target[32] = "";
      if (t.value > 0) {
        const double got = std::string(t.what) == "B" ? bytes : ns;
        std::snprintf(target, sizeof target, "%s <= %g %s", got <= t.value ? "ok" : "MISS",
                      t.value, t.what);
      }
      char b[16] = "";
      if (bytes >= 0) std::snprintf(b, sizeof b, "%.0f", bytes);
      char instr[16] = "-";
      if (counter("instructions") >= 0) std::snprintf(instr, sizeof instr, "%.0f", counter("instructions"));
      std::printf("%-22s %12.1f %12s %12.2f %10s %16s\n", name.c_str(), ns, instr,
                  counter("allocs"), b, target);
    }
  }

 private:
  std::vector<Run> rows_;
};

std::vector<int> parseList(const char* text) {
  std::vector<int> out;
  for (const char* p = text; *p;) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p || v <= 0) break;
    out.push_back(int(v));
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {100000};
  // Our flags first; the rest go to Google Benchmark.
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--memberships=", 14) == 0) {
      sizes = parseList(argv[i] + 14);
    } else if (std::strncmp(argv[i], "--groups=", 9) == 0) {
      const std::vector<int> g = parseList(argv[i] + 9);
      if (!g.empty()) groupCount = std::min(g[0], kGroupLimit);
    } else {
      rest.push_back(argv[i]);
    }
  }
  for (int n : sizes) {
    const std::string at = "/" + std::to_string(n);
    benchmark::RegisterBenchmark(("refresh/seq" + at).c_str(),
                                 [n](benchmark::State& s) { refresh(s, n, false); });
    benchmark::RegisterBenchmark(("refresh/shuf" + at).c_str(),
                                 [n](benchmark::State& s) { refresh(s, n, true); });
    benchmark::RegisterBenchmark(("new/seq" + at).c_str(),
                                 [n](benchmark::State& s) { newMemberships(s, n, false); })
        ->Iterations(n);
    benchmark::RegisterBenchmark(("new/shuf" + at).c_str(),
                                 [n](benchmark::State& s) { newMemberships(s, n, true); })
        ->Iterations(n);
    benchmark::RegisterBenchmark(("query" + at).c_str(),
                                 [n](benchmark::State& s) { generalQuery(s, n); });
    benchmark::RegisterBenchmark(("expiry" + at).c_str(),
                                 [n](benchmark::State& s) { massExpiry(s, n); })
        ->Iterations(3);
    benchmark::RegisterBenchmark(("rebuild" + at).c_str(),
                                 [n](benchmark::State& s) { rebuild(s, n); });
    benchmark::RegisterBenchmark(("memory" + at).c_str(), [n](benchmark::State& s) { memory(s, n); })
        ->Iterations(1);
  }
  int restArgc = int(rest.size());
  benchmark::Initialize(&restArgc, rest.data());
  TableReporter table;
  benchmark::RunSpecifiedBenchmarks(&table);
  benchmark::Shutdown();
  return 0;
}
