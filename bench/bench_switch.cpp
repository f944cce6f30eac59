// The switch glue bringing up a full switch: 4094 VLANs with 48 ports each,
// every port with a socket and switch-interface configuration; and the whole
// agent's work for a new group.
//
//   BM_SwitchBringUp  the topology and private-VLAN libraries, the switch
//                     glue and both initialisation walks to their end; the
//                     counter rss_MiB is the resident memory the libraries
//                     and the glue added
//   BM_AgentNewGroup  the whole agent as the host starts it, on the
//                     in-memory device backend and the manual clock, VLAN 1
//                     on two ports, the second a router port (two general
//                     queries heard on it): 60,000 IGMPv2 reports for as many
//                     new groups on the first port, 64 a loop turn as the
//                     multiplexer reads them, each forwarded to the router
//                     port. ns_per_group is the time per report: the core,
//                     the VLAN and switch glue, the publication and the
//                     socket layer above the device, without the kernel (the
//                     in-memory device's copy of each frame sent is in it);
//                     faults_per_group the page faults taken in the timed
//                     pass. A fresh agent each repetition
//   BM_AgentNewGroupV3  the same with IGMPv3 reports of one MODE_IS_EXCLUDE
//                     record without sources
//   BM_AgentNewGroupStreams  the IGMPv2 reports of BM_AgentNewGroup as the
//                     lab's three senders offer them: the groups in three
//                     ranges of consecutive addresses, the ranges' reports
//                     interleaved, so that most new keys are not above every
//                     key the large collections hold
//   BM_AgentRefresh   the same agent after it learned the same 60,000 groups
//                     and the clock moved a second: the same reports again,
//                     each a refresh of its group's membership, forwarded as
//                     before. ns_per_refresh is the time per report
//   BM_AgentRefreshV3 the same with the IGMPv3 reports
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Bridging/Config.h"
#include "agent/AgentFixture.h"
#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/CounterConfig.h"
#include "Bridging/IgmpSnooping/HwConfig.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "Bridging/IgmpSnooping/Status.h"
#include "Bridging/IgmpSnooping/SwForceConfig.h"
#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Bridging/Topology/Config.h"
#include "Bridging/Topology/Inst/Status.h"
#include "Bridging/Topology/Status.h"
#include "Igmp/QuerierConfigDir.h"
#include "IgmpProfile/ProfileConfig.h"
#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/switch/GlueSmSwitch.h"
#include "ManualLoop.h"
#include "PktBuilder.h"
#include "PrivateVlanLib/LibSm.h"
#include "Topology/Library/LibSm.h"
#include "Topology/Library/Vlan/VlanLibSm.h"

namespace {

namespace Snoop = Bridging::IgmpSnooping;
using namespace IgmpShim;

constexpr int kVlans = 4094;
constexpr int kPorts = 48;

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

double residentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The mounted and local entities of one agent.
struct Switch {
  Switch() {
    config->globalQuerierConfigIs("globalQuerierConfig");
    dir->multiplexerIs(virtualIntfGlueVlanMultiplexerFactory(nullptr, switchIntfId()));
    std::vector<Zenap::IntfId> ports;
    for (int p = 1; p <= kPorts; ++p) {
      ports.emplace_back("Ethernet" + std::to_string(p));
      allIntf->intfStatusIs(ports.back());
      bridging->switchIntfConfigIs(ports.back());
    }
    for (int v = 1; v <= kVlans; ++v) {
      Mox::Ptr<Bridging::VlanConfig> c = bridging->vlanConfigIs(Bridging::VlanId(v));
      for (const Zenap::IntfId& p : ports) c->intfIs(p, Bridging::VlanIntfConfig{true});
    }
  }

  Mox::Testing::ManualLoop manual;
  Mox::Ptr<Snoop::Config> config = Mox::make<Snoop::Config>("config");
  Mox::Ptr<Snoop::SwForceConfig> swForce = Mox::make<Snoop::SwForceConfig>("swForceConfig");
  Mox::Ptr<Snoop::CounterConfig> counterConfig = Mox::make<Snoop::CounterConfig>("counterConfig");
  Mox::Ptr<Snoop::Status> status = Mox::make<Snoop::Status>("status");
  Mox::Ptr<Snoop::SyncStatus> advStatus = Mox::make<Snoop::SyncStatus>("advStatus");
  Mox::Ptr<Snoop::IgmpProtocolConfig> protocolConfig =
      Mox::make<Snoop::IgmpProtocolConfig>("protocolConfig");
  Mox::Ptr<Snoop::IgmpProtocolStatus> protocolStatus =
      Mox::make<Snoop::IgmpProtocolStatus>("protocolStatus");
  Mox::Ptr<Bridging::Config> bridging = Mox::make<Bridging::Config>("bridging");
  Mox::Ptr<Igmp::QuerierConfigDir> querierDir = Mox::make<Igmp::QuerierConfigDir>("querierConfig");
  Mox::Ptr<Snoop::HwConfig> hw = Mox::make<Snoop::HwConfig>("hwConfig");
  Mox::Ptr<IgmpProfile::ProfileConfig> profiles = Mox::make<IgmpProfile::ProfileConfig>("profiles");
  Mox::Ptr<Interface::AllIntfStatusDir> allIntf = Mox::make<Interface::AllIntfStatusDir>("all");
  Mox::Ptr<Interface::AllIntfStatusLocalDir> allIntfLocal =
      Mox::make<Interface::AllIntfStatusLocalDir>("allLocal");
  Mox::Ptr<Interface::EthIntfStatusDir> ethIntf = Mox::make<Interface::EthIntfStatusDir>("eth");
  Mox::Ptr<Interface::DeviceIntfStatusDir> disd = Mox::make<Interface::DeviceIntfStatusDir>("disd");
  Mox::Ptr<Interface::PamDesiredIntfDir> bid = Mox::make<Interface::PamDesiredIntfDir>("bid");
  Mox::Ptr<Interface::PamDesiredIntfDir> pdid = Mox::make<Interface::PamDesiredIntfDir>("pdid");
  Mox::Ptr<Interface::EthDevPamCollection> edpc = Mox::make<Interface::EthDevPamCollection>("edpc");
  Mox::Ptr<GlueVlanMultiplexerDir> dir = glueVlanMultiplexerDirFactory("vpmd", bridging);
  Mox::Ptr<Zenap::VlanPamMultiplexer> l2QuerierMux =
      Mox::make<Zenap::VlanPamMultiplexer>(nullptr, Zenap::IntfId("l2QuerierLink"));
  Mox::Ptr<Bridging::Topology::Config> topoConfig = Mox::make<Bridging::Topology::Config>("topo");
  Mox::Ptr<Bridging::Topology::Status> topoStatus = Mox::make<Bridging::Topology::Status>("topo");
  Mox::Ptr<Bridging::Topology::Inst::Status> topoInst =
      Mox::make<Bridging::Topology::Inst::Status>("inst");
  Mox::Ptr<Topology::Library::LibState> topoLib = Mox::make<Topology::Library::LibState>("topoLib");
  Mox::Ptr<Topology::Library::Vlan::LibVlanState> topoVlanLib =
      Mox::make<Topology::Library::Vlan::LibVlanState>("topoVlanLib");
  Mox::Ptr<PrivateVlanLib::LibState> pVlanLib = Mox::make<PrivateVlanLib::LibState>("pVlanLib");
  Mox::Ptr<Snoop::IgmpCounterDir> mountedCounters = Mox::make<Snoop::IgmpCounterDir>("mounted");
  Mox::Ptr<Snoop::IgmpCounterDir> counterDir = Mox::make<Snoop::IgmpCounterDir>("local");
  Mox::Ptr<Kov::TimerWheel> wheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
};

void BM_SwitchBringUp(benchmark::State& state) {
  double rss = 0.0;
  double walkSeconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sw = std::make_unique<Switch>();
    const double before = residentMiB();
    state.ResumeTiming();

    Mox::Ptr<IgmpVlanManager> vlanInfo = igmpVlanManagerFactory(nullptr, "BridgingVlanConfigMgr", sw->bridging);
    auto topoLibSm = Mox::make<Topology::Library::LibSm>(
        "topoLib", sw->topoConfig, sw->topoStatus, sw->topoInst, sw->bridging, sw->topoLib,
        Topology::Library::libSmModeVlan, false, false, 0);
    auto vlanLibSm = Mox::make<Topology::Library::Vlan::VlanLibSm>(sw->topoLib, sw->topoVlanLib);
    vlanLibSm->handleTopoLibTopo();
    vlanLibSm->handleInitDone();
    auto pVlanLibSm = Mox::make<PrivateVlanLib::LibSm>(sw->bridging, sw->pVlanLib);
    const auto walkStart = std::chrono::steady_clock::now();
    Mox::Ptr<GlueSm> glue = glueSmFactory(
        "IgmpSnoopingShim", sw->config, sw->swForce, sw->counterConfig, sw->status, sw->advStatus,
        sw->protocolConfig, sw->protocolStatus, vlanInfo, sw->bridging, sw->querierDir, sw->hw,
        sw->profiles, sw->allIntf, sw->allIntfLocal, sw->ethIntf, sw->disd, sw->bid, sw->pdid,
        sw->edpc, sw->dir, sw->l2QuerierMux, sw->topoLib, sw->topoVlanLib, vlanLibSm, sw->pVlanLib,
        sw->mountedCounters, sw->counterDir, sw->wheel);
    while (!glue->vlanSmInitialized()) sw->manual.advanceBy(0.1);
    walkSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - walkStart).count();

    state.PauseTiming();
    rss = residentMiB() - before;
    if (glue->vlanSmSize() != size_t(kVlans) || !glue->vlanSm(Bridging::VlanId(kVlans))->coreSm()) {
      state.SkipWithError("not every VLAN came up");
    }
    glue = nullptr;
    pVlanLibSm = nullptr;
    vlanLibSm = nullptr;
    topoLibSm = nullptr;
    vlanInfo = nullptr;
    sw.reset();
    state.ResumeTiming();
  }
  state.counters["rss_MiB"] = rss;
  state.counters["glue_walk_s"] = walkSeconds;
}
BENCHMARK(BM_SwitchBringUp)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kAgentGroups = 60000;
constexpr int kAgentTurn = 64;

// One report for each of kAgentGroups groups, each from its own host: IGMPv2,
// or IGMPv3 with one MODE_IS_EXCLUDE record without sources.
// With streams > 1 the groups are split into that many ranges of
// consecutive addresses and the reports of the ranges interleaved, as the
// lab's senders offer them (each its own range, at once).
std::vector<std::string> agentReports(int version = 2, int streams = 1) {
  std::vector<std::string> reports;
  reports.reserve(kAgentGroups);
  const int share = kAgentGroups / streams;
  for (int i = 0; i < kAgentGroups; ++i) {
    const int k = streams == 1 ? i : (i % streams) * share + i / streams;
    const Zenap::IpAddr group(0xef010000u + Mox::U32(k));
    Zenap::PktBuilder b;
    b.src(Zenap::IpAddr(0x0a000001u + Mox::U32(k)));
    if (version == 3) {
      b.igmpV3Report({Zenap::IgmpV3Record(2, group)});
    } else {
      b.igmpV2Report(group);
    }
    reports.push_back(b.build()->stringValue());
  }
  return reports;
}

// The agent of BM_AgentNewGroup and BM_AgentRefresh: VLAN 1 on Ethernet1 and
// Ethernet2, two general queries heard on Ethernet2 (its router port).
struct AgentRun {
  AgentRun() {
    scene->port("Ethernet1", 1);
    scene->port("Ethernet2", 1);
    scene->vlan(1, {"Ethernet1", "Ethernet2"});
    scene->start();
    const std::string query =
        Zenap::PktBuilder().src(Zenap::ip("10.0.0.254")).igmpV2Query().build()->stringValue();
    for (int i = 0; i < 2; ++i) scene->inject("Ethernet2", query);
    in = scene->devices->memDevice(Zenap::IntfId("Ethernet1"));
    out = scene->devices->memDevice(Zenap::IntfId("Ethernet2"));
    out->sentClear();
  }
  // Every report on Ethernet1, kAgentTurn a loop turn; the seconds taken.
  double pass(const std::vector<std::string>& reports) {
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t k = 0; k < reports.size(); k += kAgentTurn) {
      for (size_t i = k; i < k + kAgentTurn && i < reports.size(); ++i) in->inject(reports[i]);
      scene->manual.drain();
      out->sentClear();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  size_t groups() const {
    auto status = scene->in.protocolStatus->contextStatus(Bridging::VlanId(1));
    return status ? status->groupSize() : 0;
  }
  // Reports heard on Ethernet1, as its counter holds them.
  Mox::U32 reportsCounted() const {
    auto c = scene->agent()->localCounterDir()->intfCounter("Ethernet1");
    return c ? c->inPktIgmpV2Report() + c->inPktIgmpV3Report() : 0;
  }

  std::unique_ptr<GroupWarden::Testing::AgentScene> scene =
      std::make_unique<GroupWarden::Testing::AgentScene>();
  Mox::Ptr<Zenap::MemEthDevice> in;
  Mox::Ptr<Zenap::MemEthDevice> out;
};

void agentNewGroup(benchmark::State& state, int version, int streams = 1) {
  const std::vector<std::string> reports = agentReports(version, streams);
  size_t groups = 0;
  double seconds = 0.0;
  long faults = 0;
  for (auto _ : state) {
    AgentRun run;
    const long f0 = minorFaults();
    const double t = run.pass(reports);
    faults += minorFaults() - f0;
    state.SetIterationTime(t);
    seconds += t;
    groups = run.groups();
    if (groups != size_t(kAgentGroups)) state.SkipWithError("not every group was learned");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kAgentGroups);
  state.counters["ns_per_group"] = seconds * 1e9 / (double(state.iterations()) * kAgentGroups);
  state.counters["groups"] = double(groups);
  state.counters["faults_per_group"] = double(faults) / (double(state.iterations()) * kAgentGroups);
}
void BM_AgentNewGroup(benchmark::State& state) { agentNewGroup(state, 2); }
void BM_AgentNewGroupV3(benchmark::State& state) { agentNewGroup(state, 3); }
void BM_AgentNewGroupStreams(benchmark::State& state) { agentNewGroup(state, 2, 3); }
BENCHMARK(BM_AgentNewGroup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_AgentNewGroupV3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_AgentNewGroupStreams)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);

void agentRefresh(benchmark::State& state, int version) {
  const std::vector<std::string> reports = agentReports(version);
  double seconds = 0.0;
  for (auto _ : state) {
    AgentRun run;
    run.pass(reports);
    const Mox::U32 learned = run.reportsCounted();
    // A second later, so that each report re-arms its membership's timer.
    run.scene->manual.advanceBy(1);
    const double t = run.pass(reports);
    state.SetIterationTime(t);
    seconds += t;
    if (run.groups() != size_t(kAgentGroups) ||
        run.reportsCounted() != learned + Mox::U32(kAgentGroups)) {
      state.SkipWithError("not every report refreshed its group");
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kAgentGroups);
  state.counters["ns_per_refresh"] = seconds * 1e9 / (double(state.iterations()) * kAgentGroups);
}
void BM_AgentRefresh(benchmark::State& state) { agentRefresh(state, 2); }
void BM_AgentRefreshV3(benchmark::State& state) { agentRefresh(state, 3); }
BENCHMARK(BM_AgentRefresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_AgentRefreshV3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
