// The snooping core of one VLAN under load: 48 ports, N memberships over G
// groups, packets handed in through doRxPkt as the VLAN glue does.
//
//   refresh/seq    IGMPv2 reports that refresh existing memberships, in the
//                  order the memberships were made
//   refresh/shuf   the same in a fixed random order
//   new/seq, new/shuf   IGMPv2 reports that create memberships, up to N
//   query          a general query over N memberships (cost per membership)
//   refile         after every membership was refreshed in random order, the
//                  time passing the memberships' old expiry times: whatever
//                  a timer refreshed later still costs when its old time
//                  comes (cost per membership)
//   expiry/seq     all N memberships timing out at once, in creation order
//   expiry/shuf    the same after every membership was refreshed in random
//                  order (the re-filing above done beforehand, not timed)
//   rebuild        a new core switched on over a stored status of N memberships
//   memory         bytes per membership: heap (operator new and the pools'
//                  regions) and the growth of the process's resident set
//
// Every row runs in a process of its own (the program runs itself once per
// row), so that no row reuses memory or warmed caches of another, and the
// refresh, query and rebuild rows build their VLAN once however often
// Google Benchmark runs them. Sizes come from the command line:
//
//   bench_core [--memberships=10000,100000,1000000] [--groups=10000]
//              [--rows=refresh/seq,memory] [--format=table|kv]
//              [--repetitions=N] [--iterations=N] [any Google Benchmark flag]
//
// --rows picks rows by name prefix; --iterations fixes the iterations of a
// row (for counting under callgrind: valgrind --toggle-collect='*timedRx*', or
// '*timedStep*' for the refile and expiry rows). --format=kv prints one line of key=value
// figures per row (for scripts, see bench/anchor-compare.py). The groups are
// capped at the VLAN's limit (65535) and at N. Heap use and allocations are
// counted by the replaced global operator new below.
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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
#include "Mox/Pool.h"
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
// order. The packets are built in the order they are sent, so they lie in
// memory one after another as frames just received do; only the
// memberships they reach are visited in random order.
std::vector<Report> makeReports(int n, bool shuffled) {
  const int groups = std::min(groupCount, n);
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(42));
  std::vector<Report> out;
  out.reserve(n);
  for (const int i : order) {
    const Zenap::IpAddr group(0xef010000u + Mox::U32(i % groups));
    const Zenap::IpAddr reporter(0x0a000000u + Mox::U32(i) + 1);
    out.push_back({port(i), Zenap::PktBuilder().src(reporter).igmpV2Report(group).buildAtIp()});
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

// The measured step of the clock of the refile and expiry rows, out of line
// for the same reason (valgrind --toggle-collect=*timedStep*); the barrier
// after the call keeps the frame on the stack for perf's call graphs.
[[gnu::noinline]] void timedStep(Vlan& vlan, Mox::Seconds to) {
  vlan.manual.advanceTo(to);
  benchmark::ClobberMemory();
}

// Counters every run sets: what one iteration covers (1 report, or N
// memberships) and the allocations of the timed part per covered unit.
void finish(benchmark::State& state, size_t timedAllocations, double perIteration,
            const InstructionSpan& span) {
  const double units = double(state.iterations()) * perIteration;
  state.counters["units"] = perIteration;
  state.counters["allocs"] = double(timedAllocations) / units;
  state.counters["instructions"] = span.total < 0 ? -1.0 : double(span.total) / units;
}

// The resident set of the process, in bytes.
size_t residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// A VLAN of n memberships made in creation order, built once per process:
// Google Benchmark calls a row's function several times while it settles
// the iteration count, and a VLAN built anew for each call would reuse the
// freed pool blocks of the last one in scattered order.
Vlan& madeVlan(int n) {
  static std::unique_ptr<Vlan> vlan;
  if (!vlan) {
    vlan = std::make_unique<Vlan>();
    for (const Report& r : makeReports(n, false)) vlan->rx(r);
  }
  return *vlan;
}

void refresh(benchmark::State& state, int n, bool shuffled) {
  Vlan& vlan = madeVlan(n);
  const std::vector<Report> reports = makeReports(n, shuffled);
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
  Vlan& vlan = madeVlan(n);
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

// A VLAN of n memberships made in order from time 0 and then all refreshed
// in random order, starting 2 s after the last was made: every membership's
// timer has an old time (made + GMI) and a new, later one (refreshed + GMI).
struct RefreshedVlan {
  explicit RefreshedVlan(int n) {
    for (const Report& r : makeReports(n, false)) {
      vlan->manual.time().advanceBy(1e-6);
      vlan->rx(r);
    }
    madeUntil = vlan->manual.now();
    vlan->manual.advanceTo(madeUntil + 2.0);
    for (const Report& r : makeReports(n, true)) {
      vlan->manual.time().advanceBy(1e-6);
      vlan->rx(r);
    }
  }
  // Past every old time, before every new one.
  Mox::Seconds oldTimesPassed() const { return madeUntil + kGmi + 1.0; }
  // Past every new time.
  Mox::Seconds newTimesPassed() const { return vlan->manual.now() + kGmi + 1.0; }

  std::unique_ptr<Vlan> vlan = std::make_unique<Vlan>();
  Mox::Seconds madeUntil = 0.0;
};

// Times one step of the clock over a fresh VLAN per iteration: `setup`
// builds it (not timed), `until` says where the timed step goes, `check`
// says what must hold after it (an error text, or null).
template <class Setup, class Until, class Check>
void timedAdvance(benchmark::State& state, int n, Setup setup, Until until, Check check) {
  size_t timed = 0;
  InstructionSpan span;
  for (auto _ : state) {
    state.PauseTiming();
    auto world = setup();
    const Mox::Seconds to = until(*world);
    const size_t a = allocations;
    state.ResumeTiming();
    span.start();
    timedStep(*world->vlan, to);
    span.stop();
    state.PauseTiming();
    timed += allocations - a;
    if (const char* error = check(*world)) state.SkipWithError(error);
    world.reset();
    state.ResumeTiming();
  }
  finish(state, timed, n, span);
}

void refile(benchmark::State& state, int n) {
  timedAdvance(
      state, n, [n] { return std::make_unique<RefreshedVlan>(n); },
      [](const RefreshedVlan& w) { return w.oldTimesPassed(); },
      [n](const RefreshedVlan& w) -> const char* {
        return w.vlan->memberships() == size_t(n) ? nullptr : "memberships lost";
      });
}

void massExpiry(benchmark::State& state, int n, bool shuffled) {
  if (shuffled) {
    timedAdvance(
        state, n,
        [n] {
          auto w = std::make_unique<RefreshedVlan>(n);
          w->vlan->manual.advanceTo(w->oldTimesPassed());
          return w;
        },
        [](const RefreshedVlan& w) { return w.newTimesPassed(); },
        [](const RefreshedVlan& w) -> const char* {
          return w.vlan->memberships() == 0 ? nullptr : "memberships left";
        });
    return;
  }
  struct Made {
    std::unique_ptr<Vlan> vlan = std::make_unique<Vlan>();
  };
  timedAdvance(
      state, n,
      [n] {
        auto w = std::make_unique<Made>();
        for (const Report& r : makeReports(n, false)) w->vlan->rx(r);
        return w;
      },
      [](const Made& w) { return w.vlan->manual.now() + kGmi + 1.0; },
      [](const Made& w) -> const char* {
        return w.vlan->memberships() == 0 ? nullptr : "memberships left";
      });
}

void rebuild(benchmark::State& state, int n) {
  Vlan& vlan = madeVlan(n);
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

// Runs once, in a process of its own: what making n memberships adds to the
// heap and to the resident set.
void memory(benchmark::State& state, int n) {
  for (auto _ : state) {
    Vlan vlan;
    const std::vector<Report> reports = makeReports(n, false);
    malloc_trim(0);
    // The pools' chunks come from their own regions, not only from operator new.
    const size_t before = liveHeapBytes + Mox::detail::poolMemoryTaken();
    const size_t rssBefore = residentBytes();
    const size_t allocsBefore = allocations;
    for (const Report& r : reports) vlan.rx(r);
    const size_t rssAfter = residentBytes();
    const double members = double(vlan.memberships());
    state.counters["bytes"] = double(liveHeapBytes + Mox::detail::poolMemoryTaken() - before) / members;
    state.counters["rss"] = double(rssAfter - rssBefore) / members;
    state.counters["allocs"] = double(allocations - allocsBefore) / n;
  }
  state.counters["units"] = n;
}

// --- rows ---------------------------------------------------------------------

struct Row {
  std::string name;  // without the size
  void (*run)(benchmark::State&, int);
  int iterations;  // 0: Google Benchmark decides; -1: n
};

const std::vector<Row>& rows() {
  static const std::vector<Row> all = {
      {"refresh/seq", [](benchmark::State& s, int n) { refresh(s, n, false); }, 0},
      {"refresh/shuf", [](benchmark::State& s, int n) { refresh(s, n, true); }, 0},
      {"new/seq", [](benchmark::State& s, int n) { newMemberships(s, n, false); }, -1},
      {"new/shuf", [](benchmark::State& s, int n) { newMemberships(s, n, true); }, -1},
      {"query", [](benchmark::State& s, int n) { generalQuery(s, n); }, 0},
      {"refile", [](benchmark::State& s, int n) { refile(s, n); }, 3},
      {"expiry/seq", [](benchmark::State& s, int n) { massExpiry(s, n, false); }, 3},
      {"expiry/shuf", [](benchmark::State& s, int n) { massExpiry(s, n, true); }, 3},
      {"rebuild", [](benchmark::State& s, int n) { rebuild(s, n); }, 0},
      {"memory", [](benchmark::State& s, int n) { memory(s, n); }, 1},
  };
  return all;
}

// --- the figures ------------------------------------------------------------------

struct Target {
  const char* what;
  double value;  // <= this; 0: none
};

Target targetOf(const std::string& name) {
  if (name.rfind("refresh/seq", 0) == 0) return {"ns", 300};
  if (name.rfind("refresh/shuf", 0) == 0) return {"ns", 800};
  if (name.rfind("new", 0) == 0) return {"ns", 1200};
  if (name.rfind("query", 0) == 0) return {"ns", 100};
  if (name.rfind("expiry/shuf", 0) == 0) return {"ns", 500};
  if (name.rfind("memory", 0) == 0) return {"B", 400};
  return {"", 0};
}

// One row's figures; -1 where there is none.
struct Figures {
  std::string name;
  std::string error;
  double ns = -1, instructions = -1, allocs = -1, bytes = -1, rss = -1;
};

// Prints the runs of this process as key=value lines.
class KvReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate) continue;
      std::string name = r.run_name.str();
      if (auto at = name.find("/iterations:"); at != std::string::npos) name.resize(at);
      if (r.error_occurred) {
        std::printf("row=%s error=%s\n", name.c_str(), r.error_message.c_str());
        continue;
      }
      auto counter = [&r](const char* c) {
        auto it = r.counters.find(c);
        return it == r.counters.end() ? -1.0 : double(it->second.value);
      };
      const double units = std::max(1.0, counter("units"));
      const double ns = r.real_accumulated_time * 1e9 / double(r.iterations) / units;
      std::printf(
          "row=%s ns=%.1f instructions=%.0f allocs=%.3f bytes=%.1f rss=%.1f iterations=%lld\n",
          name.c_str(), ns, counter("instructions"), counter("allocs"), counter("bytes"),
          counter("rss"), static_cast<long long>(r.iterations));
      std::fflush(stdout);
    }
  }
};

Figures parseKv(const std::string& line) {
  Figures f;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    const std::string item = line.substr(at, end - at);
    at = end + 1;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    if (key == "row") f.name = value;
    else if (key == "error") f.error = line.substr(line.find("error=") + 6);
    else if (key == "ns") f.ns = std::atof(value.c_str());
    else if (key == "instructions") f.instructions = std::atof(value.c_str());
    else if (key == "allocs") f.allocs = std::atof(value.c_str());
    else if (key == "bytes") f.bytes = std::atof(value.c_str());
    else if (key == "rss") f.rss = std::atof(value.c_str());
    if (key == "error") break;
  }
  return f;
}

void printTable(const std::vector<Figures>& figures) {
  std::printf("%-22s %12s %12s %12s %10s %10s %16s\n", "benchmark", "ns per unit", "instr/unit",
              "allocs/unit", "heap B", "RSS B", "target");
  for (const Figures& f : figures) {
    if (!f.error.empty()) {
      std::printf("%-22s error: %s\n", f.name.c_str(), f.error.c_str());
      continue;
    }
    const Target t = targetOf(f.name);
    char target[32] = "";
    if (t.value > 0) {
      const double got = std::string(t.what) == "B" ? f.rss : f.ns;
      std::snprintf(target, sizeof target, "%s <= %g %s", got <= t.value ? "ok" : "MISS", t.value,
                    t.what);
    }
    auto num = [](double v, const char* fmt) {
      char b[24] = "-";
      if (v >= 0) std::snprintf(b, sizeof b, fmt, v);
      return std::string(b);
    };
    const bool memoryRow = f.name.rfind("memory", 0) == 0;
    std::printf("%-22s %12s %12s %12s %10s %10s %16s\n", f.name.c_str(),
                memoryRow ? "-" : num(f.ns, "%.1f").c_str(), num(f.instructions, "%.0f").c_str(),
                num(f.allocs, "%.2f").c_str(), num(f.bytes, "%.0f").c_str(),
                num(f.rss, "%.0f").c_str(), target);
  }
}

// Runs this program again for one row and reads the row's figures.
std::vector<Figures> runChild(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<Figures> figures;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    if (line.rfind("row=", 0) == 0) figures.push_back(parseKv(line));
  }
  if (figures.empty()) {
    Figures f;
    f.name = args.size() > 1 ? args[1].substr(6) : "?";
    f.error = "the row's process failed (status " + std::to_string(status) + ")";
    figures.push_back(f);
  }
  return figures;
}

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

std::vector<std::string> parseNames(const char* text) {
  std::vector<std::string> out;
  std::string s(text);
  size_t at = 0;
  while (at <= s.size()) {
    size_t end = s.find(',', at);
    if (end == std::string::npos) end = s.size();
    if (end > at) out.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {100000};
  std::vector<std::string> picked;  // name prefixes; empty: all rows
  std::string row;                  // child: the one row, "name/size"
  bool kv = false;
  int repetitions = 1;
  int iterations = 0;  // the row's process: a fixed number of iterations
  // Our flags first; the rest go to Google Benchmark in the row's process.
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--memberships=", 14) == 0) {
      sizes = parseList(argv[i] + 14);
    } else if (std::strncmp(argv[i], "--groups=", 9) == 0) {
      const std::vector<int> g = parseList(argv[i] + 9);
      if (!g.empty()) groupCount = std::min(g[0], kGroupLimit);
    } else if (std::strncmp(argv[i], "--rows=", 7) == 0) {
      picked = parseNames(argv[i] + 7);
    } else if (std::strncmp(argv[i], "--row=", 6) == 0) {
      row = argv[i] + 6;
    } else if (std::strcmp(argv[i], "--format=kv") == 0) {
      kv = true;
    } else if (std::strcmp(argv[i], "--format=table") == 0) {
      kv = false;
    } else if (std::strncmp(argv[i], "--iterations=", 13) == 0) {
      iterations = std::max(0, std::atoi(argv[i] + 13));
    } else if (std::strncmp(argv[i], "--repetitions=", 14) == 0) {
      repetitions = std::max(1, std::atoi(argv[i] + 14));
    } else {
      rest.push_back(argv[i]);
    }
  }

  if (!row.empty()) {
    // The row's own process.
    const size_t slash = row.rfind('/');
    const int n = slash == std::string::npos ? 0 : std::atoi(row.c_str() + slash + 1);
    const std::string name = slash == std::string::npos ? row : row.substr(0, slash);
    for (const Row& r : rows()) {
      if (r.name != name || n <= 0) continue;
      auto* b = benchmark::RegisterBenchmark(row.c_str(),
                                             [&r, n](benchmark::State& s) { r.run(s, n); });
      if (r.iterations > 0) b->Iterations(r.iterations);
      if (r.iterations < 0) b->Iterations(n);
      if (iterations > 0) b->Iterations(iterations);
    }
    std::vector<char*> gbArgs = {argv[0]};
    for (std::string& a : rest) gbArgs.push_back(a.data());
    int gbArgc = int(gbArgs.size());
    benchmark::Initialize(&gbArgc, gbArgs.data());
    KvReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
  }

  std::vector<Figures> figures;
  for (int n : sizes) {
    for (const Row& r : rows()) {
      const bool wanted =
          picked.empty() || std::any_of(picked.begin(), picked.end(), [&r](const std::string& p) {
            return r.name.rfind(p, 0) == 0;
          });
      if (!wanted) continue;
      for (int rep = 0; rep < repetitions; ++rep) {
        std::vector<std::string> args = {argv[0], "--row=" + r.name + "/" + std::to_string(n),
                                         "--groups=" + std::to_string(groupCount)};
        args.insert(args.end(), rest.begin(), rest.end());
        for (Figures& f : runChild(args)) {
          if (kv) {
            if (f.error.empty()) {
              std::printf("row=%s ns=%.1f instructions=%.0f allocs=%.3f bytes=%.1f rss=%.1f\n",
                          f.name.c_str(), f.ns, f.instructions, f.allocs, f.bytes, f.rss);
            } else {
              std::printf("row=%s error=%s\n", f.name.c_str(), f.error.c_str());
            }
            std::fflush(stdout);
          }
          figures.push_back(std::move(f));
        }
      }
    }
  }
  if (!kv) printTable(figures);
  return 0;
}
