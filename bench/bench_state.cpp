// The state file's periodic save with 100,000 memberships, as the host makes
// it: the text written in pieces on the loop (StateTextBuilder with the
// host's budget), then put on disk by the writer thread.
//
//   BM_StateSave/<shape>  max_pause_ms      the longest piece: the loop's longest pause
//                         p99_pause_ms      the 99th percentile of the pieces
//                         max_piece_cpu_ms  the longest piece in CPU time (without
//                                           the time the thread was not running)
//                         cpu_ns_per_member the pieces' CPU time per membership
//                         pieces            turns of the loop the save took
//                         text_MiB          the size of the file
//                         disk_ms           write, fsync and rename on the writer thread
//   BM_StateLoad/<shape>  reading the file back at start (cpu_ns_per_member)
//   BM_StateSaveOneTree/<shape>  the version 1 save for comparison: one
//                         yaml-cpp tree of the whole state, emitted at once
//                         on the loop (max_pause_ms is all of it)
//   BM_StateLoadOneTree/<shape>  version 1's read for comparison: the yaml-cpp
//                         tree of that text alone
//
// Shapes (memberships = VLANs x groups x members):
//   0 spread  100 VLANs x  1,000 groups x  1 member
//   1 dense     1 VLAN  x 10,000 groups x 10 members (one a port)
//   2 flat      1 VLAN  x 100,000 groups x 1 member
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "HostEntities.h"
#include "HostStateFile.h"

namespace {

using namespace GroupWardenHost;

struct Shape {
  const char* name;
  int vlans, groups, members;
};
constexpr Shape kShapes[] = {{"spread", 100, 1000, 1}, {"dense", 1, 10000, 10}, {"flat", 1, 100000, 1}};

double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Entities holding what an agent with this many memberships holds: the
// protocol settings and status, the published groups and the counters.
HostEntities stateOf(const Shape& s) {
  HostEntities e = HostEntities::fresh();
  const double now = 5000.0;
  for (int p = 1; p <= 10; ++p) {
    e.mountedCounterDir->intfCounterIs(Mox::Name("Ethernet" + std::to_string(p)))->inPktIgmpV2ReportInc(Mox::U32(p * 1000));
  }
  for (int v = 1; v <= s.vlans; ++v) {
    const Bridging::VlanId vlan{Mox::U16(v)};
    auto cfg = e.protocolConfig->contextConfigIs(vlan);
    auto cs = e.protocolStatus->contextStatusIs(cfg);
    cs->confidentIs(true);
    cs->latestQueryIs(std::string(46, '\x11'));
    auto vs = e.status->vlanStatusIs(vlan);
    vs->routerIntfIs(Zenap::IntfId("Ethernet1"), true);
    for (int g = 0; g < s.groups; ++g) {
      const uint32_t addr = 0xe9000000u + uint32_t(g) + 1;  // 233.0.0.1 on
      const Zenap::IpAddr group(addr);
      auto gs = cs->groupIs(group);
      cs->groupListIs(group, true);
      auto eg = vs->ethGroupIs(Zenap::EthAddr(0x01, 0x00, 0x5e, Mox::U8((addr >> 16) & 0x7f), Mox::U8(addr >> 8),
                                              Mox::U8(addr)));
      for (int m = 0; m < s.members; ++m) {
        const Zenap::IntfId port("Ethernet" + std::to_string(m + 1));
        auto is = gs->intfIs(port);
        is->lowestVersionIs(Gmp::Igmp::igmpVersion2);
        auto ms = is->membershipIs(Zenap::IpAddr(0x0a000000u + uint32_t(g) * 16 + uint32_t(m)));
        ms->firstReportIs(now - 100.0 - g * 0.001);
        ms->lastReportIs(now - g * 0.001);
        ms->expireIs(now + 260.0 - g * 0.001);
        ms->igmpVersionIs(Gmp::Igmp::igmpVersion2);
        eg->intfIs(port, true);
      }
    }
  }
  return e;
}

const HostEntities& cached(int shape) {
  static HostEntities made[3];
  static bool done[3] = {};
  if (!done[shape]) {
    made[shape] = stateOf(kShapes[shape]);
    done[shape] = true;
  }
  return made[shape];
}

void BM_StateSave(benchmark::State& state) {
  const Shape& s = kShapes[state.range(0)];
  const HostEntities& e = cached(int(state.range(0)));
  const double memberships = double(s.vlans) * s.groups * s.members;
  const std::string path = "/tmp/gw-bench-state-" + std::to_string(::getpid()) + ".yaml";
  StateFileWriter writer;
  const StateBudget budget;  // the host's
  double maxPause = 0, maxPieceCpu = 0, cpu = 0, disk = 0, bytes = 0, pieces = 0;
  std::vector<double> walls;
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    double longest = 0;
    const double cpu0 = threadCpu();
    Clock::time_point t0 = Clock::now();
    double c0 = threadCpu();
    StateTextBuilder b(e, 5000.0, "bench");
    bool done = false;
    while (!done) {
      done = b.step(budget);
      if (done) {
        // The last piece hands the text to the writer thread.
        b.fingerprint();
        bytes = double(b.size());
        pieces = double(b.steps());
        writer.writeIs(path, b.takeChunks(), 0);
      }
      const Clock::time_point t1 = Clock::now();
      const double c1 = threadCpu();
      const double wall = std::chrono::duration<double>(t1 - t0).count();
      longest = std::max(longest, wall);
      maxPieceCpu = std::max(maxPieceCpu, c1 - c0);
      walls.push_back(wall);
      t0 = Clock::now();
      c0 = threadCpu();
    }
    cpu += threadCpu() - cpu0;
    const Clock::time_point w0 = Clock::now();
    writer.idleWait();
    disk += std::chrono::duration<double>(Clock::now() - w0).count();
    maxPause = std::max(maxPause, longest);
  }
  StateFileWriter::Result r;
  writer.resultTake(&r);
  if (!r.ok) state.SkipWithError(r.error.c_str());
  std::remove(path.c_str());
  const double n = double(state.iterations());
  state.SetLabel(s.name);
  std::sort(walls.begin(), walls.end());
  state.counters["max_pause_ms"] = maxPause * 1e3;
  state.counters["p99_pause_ms"] = walls.empty() ? 0.0 : walls[walls.size() * 99 / 100] * 1e3;
  state.counters["max_piece_cpu_ms"] = maxPieceCpu * 1e3;
  state.counters["cpu_ns_per_member"] = cpu / n / memberships * 1e9;
  state.counters["pieces"] = pieces;
  state.counters["text_MiB"] = bytes / (1024.0 * 1024.0);
  state.counters["disk_ms"] = disk / n * 1e3;
}
BENCHMARK(BM_StateSave)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reading the file back at start (before the agent exists: a wait at
// start, not a pause of the loop).
void BM_StateLoad(benchmark::State& state) {
  const Shape& s = kShapes[state.range(0)];
  const double memberships = double(s.vlans) * s.groups * s.members;
  const std::string text = stateText(cached(int(state.range(0))), 5000.0, "bench");
  double cpu = 0;
  for (auto _ : state) {
    HostEntities fresh = HostEntities::fresh();
    std::string error;
    const double t0 = threadCpu();
    if (!loadStateText(text, fresh, "bench", &error)) state.SkipWithError(error.c_str());
    cpu += threadCpu() - t0;
  }
  state.SetLabel(s.name);
  state.counters["cpu_ns_per_member"] = cpu / double(state.iterations()) / memberships * 1e9;
}
BENCHMARK(BM_StateLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------------------
// Version 1 for comparison: the whole state as one yaml-cpp tree.

YAML::Node treeOf(const Mox::PtrInterface& obj) {
  YAML::Node n(YAML::NodeType::Map);
  for (const Mox::Attribute* a : obj.fwkType()->allAttributes()) {
    switch (a->kind) {
      case Mox::AttributeKind::scalar:
      case Mox::AttributeKind::counter:
        if (a->get && a->set && a->name != "noQuerierLogInfo") n[a->name] = a->get(obj);
        break;
      case Mox::AttributeKind::valueColl:
        if (a->keys && a->getAt && a->setAt) {
          YAML::Node m(YAML::NodeType::Map);
          for (const std::string& k : a->keys(obj)) m[k] = a->getAt(obj, k);
          n[a->name] = m;
        }
        break;
      case Mox::AttributeKind::childColl:
        if (a->keys && a->entityAt) {
          YAML::Node m(YAML::NodeType::Map);
          for (const std::string& k : a->keys(obj)) {
            if (Mox::Ptr<Mox::Entity> c = a->entityAt(obj, k)) m[k] = treeOf(*c);
          }
          n[a->name] = m;
        }
        break;
      default:
        break;
    }
  }
  return n;
}

void BM_StateSaveOneTree(benchmark::State& state) {
  const Shape& s = kShapes[state.range(0)];
  const HostEntities& e = cached(int(state.range(0)));
  const double memberships = double(s.vlans) * s.groups * s.members;
  double pause = 0, bytes = 0;
  for (auto _ : state) {
    const double t0 = threadCpu();
    YAML::Node root(YAML::NodeType::Map);
    root["status"] = treeOf(*e.status);
    root["protocolConfig"] = treeOf(*e.protocolConfig);
    root["protocolStatus"] = treeOf(*e.protocolStatus);
    root["counters"] = treeOf(*e.mountedCounterDir);
    YAML::Emitter out;
    out << root;
    bytes = double(out.size());
    pause += threadCpu() - t0;
  }
  const double n = double(state.iterations());
  state.SetLabel(s.name);
  state.counters["max_pause_ms"] = pause / n * 1e3;
  state.counters["cpu_ns_per_member"] = pause / n / memberships * 1e9;
  state.counters["text_MiB"] = bytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_StateSaveOneTree)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

// Version 1's read for comparison: the parse into a yaml-cpp tree alone.
void BM_StateLoadOneTree(benchmark::State& state) {
  const Shape& s = kShapes[state.range(0)];
  const HostEntities& e = cached(int(state.range(0)));
  const double memberships = double(s.vlans) * s.groups * s.members;
  YAML::Node root(YAML::NodeType::Map);
  root["status"] = treeOf(*e.status);
  root["protocolConfig"] = treeOf(*e.protocolConfig);
  root["protocolStatus"] = treeOf(*e.protocolStatus);
  root["counters"] = treeOf(*e.mountedCounterDir);
  YAML::Emitter out;
  out << root;
  const std::string text(out.c_str(), out.size());
  double cpu = 0;
  for (auto _ : state) {
    const double t0 = threadCpu();
    YAML::Node n = YAML::Load(text);
    benchmark::DoNotOptimize(n);
    cpu += threadCpu() - t0;
  }
  state.SetLabel(s.name);
  state.counters["cpu_ns_per_member"] = cpu / double(state.iterations()) / memberships * 1e9;
}
BENCHMARK(BM_StateLoadOneTree)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
