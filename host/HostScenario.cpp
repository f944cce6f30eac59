// The whole agent on an in-memory switch: ports are in-memory devices, the
// switch's forwarding is worked out from the published status, and a
// script of hosts, a querier, a PIM router and a stream runs on a manual
// clock, so the scenario ends at once and prints the same every time.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <vector>

#include "HostAgent.h"
#include "HostRunFiles.h"
#include "HostScenario.h"
#include "Mox/EventLoop.h"
#include "Rapilog/Rapilog.h"
#include "Zenap/EthAddr.h"
#include "Zenap/EthDevPam.h"

namespace GroupWardenHost {

// Goes through the same loader as a configuration file. The script in Scenario::run names
// Ethernet1 to Ethernet5 and the VLANs 10 and 20, so a change of ports or VLANs here needs a
// matching change there.
const char* const kScenarioConfig = R"(# The scenario's switch: VLAN 10 on four ports, VLAN 20 tagged on two.
dataPlane:
  mode: memory
stateInterval: 5
ports:
  Ethernet1: {mode: trunk, vlans: [10, 20], nativeVlan: 10}
  Ethernet2: {vlan: 10}
  Ethernet3: {vlan: 10}
  Ethernet4: {vlan: 10}
  Ethernet5: {mode: trunk, vlans: [20]}
snooping:
  vlans:
    20:
      querier: {enabled: true, address: 10.0.20.254, version: 3}
      groups: {239.20.0.1: [Ethernet5]}
)";

namespace {

uint32_t ip(const char* s) {
  in_addr a{};
  ::inet_pton(AF_INET, s, &a);
  return ntohl(a.s_addr);
}

// One run of the script. Time moves only when at() or finishWalk() advances the loop, and every
// printed time is counted from start_, so the output does not depend on the real clock.
class Scenario {
 public:
  Scenario(const HostConfig& c, const Mox::TypeRegistry* types, HostLog& log)
      : config_(c), types_(types), log_(log) {}

  int run();

 private:
  Mox::Seconds rel() const { return loop_->clock()->peek() - start_; }
  // Moves the clock to `t` seconds after the start, then prints the heading. What the agent sent
  // while that time passed is printed first, so it stands under the previous step.
  void at(Mox::Seconds t, const std::string& what) {
    loop_->advanceTo(start_ + t);
    printSent();
    std::cout << "\nt=" << t << ": " << what << "\n";
  }
  // Hands a frame to the agent as if it had arrived on `port`, and prints what the agent sends in
  // answer. A port without an in-memory device takes no frame, and the script goes on.
  void inject(const char* port, const std::string& frame) {
    if (auto d = devices_->memDevice(Zenap::IntfId(port))) d->inject(frame);
    loop_->drain();
    printSent();
  }
  void printSent();
  void printLearned() const;
  void stream(uint16_t vlan, const char* port, uint32_t group);
  void finishWalk() {
    // Bounded at 1000 steps of 0.1 s, that is 100 s of manual time, so an agent that never gets
    // its VLANs initialized cannot hang the run.
    for (int i = 0; i < 1000 && agent_->glue() && !agent_->glue()->vlanSmInitialized(); ++i) {
      loop_->advanceBy(0.1);
    }
    printSent();
  }

  // A copy, because run() puts its own state file path into it.
  HostConfig config_;
  const Mox::TypeRegistry* types_;
  HostLog& log_;
  Mox::Ptr<Mox::EventLoop> loop_;
  Mox::Ptr<Zenap::MemEthDevBackend> devices_;
  std::unique_ptr<HostAgent> agent_;
  Mox::Seconds start_ = 0;
  std::map<std::string, size_t> seen_;  // frames of each device already printed
};

void Scenario::printSent() {
  for (const auto& [name, port] : config_.ports) {
    Mox::Ptr<Zenap::MemEthDevice> d = devices_->memDevice(Zenap::IntfId(name));
    if (!d) continue;
    // A reference into the map: the loop moves the stored count forward, so the next call starts
    // at the first frame not yet printed.
    size_t& seen = seen_[name];
    for (; seen < d->sent().size(); ++seen) {
      std::cout << "    agent sends on " << name << " at t=" << d->sent()[seen].time - start_ << ": "
                << Frames::describe(d->sent()[seen].bytes) << "\n";
    }
  }
}

// Prints two views one after the other: what the protocol side learned (querier, groups,
// memberships, routers), then what was published for the switch, which is what stream() forwards
// by.
void Scenario::printLearned() const {
  const HostEntities& e = agent_->entities();
  for (auto c = e.protocolStatus->contextStatusIterator(); c; ++c) {
    std::cout << "  learned on VLAN " << c.key() << ":";
    if (auto q = c->querier()) std::cout << " querier " << q->addr() << " on " << q->intf() << ";";
    std::cout << (c->confident() ? " confident" : " not confident") << "\n";
    for (auto g = c->groupIterator(); g; ++g) {
      std::cout << "    group " << g.key() << ":";
      for (auto i = g->intfIterator(); i; ++i) {
        std::cout << " " << i.key() << (i->staticEntry() ? " (static)" : "");
        for (auto m = i->membershipIterator(); m; ++m) {
          std::cout << " [" << m.key() << " v" << unsigned(m->igmpVersion()) << " until t="
                    << m->expire() - start_ << "]";
        }
      }
      std::cout << "\n";
    }
    for (auto r = c->routerIterator(); r; ++r) {
      std::cout << "    router " << r.key() << " on " << r->intf() << "\n";
    }
  }
  for (auto v = e.status->vlanStatusIterator(); v; ++v) {
    std::cout << "  published for VLAN " << v.key() << ": router ports";
    for (auto r = v->routerIntfIterator(); r; ++r) {
      // An entry may be present with the value false; only those set to true are ports of the set.
      if (r.value()) std::cout << " " << r.key();
    }
    std::cout << "\n";
    for (auto g = v->ethGroupIterator(); g; ++g) {
      std::cout << "    " << g.key() << ":";
      for (auto i = g->intfIterator(); i; ++i) {
        if (i.value()) std::cout << " " << i.key();
      }
      std::cout << "\n";
    }
  }
}

// The switch forwards a stream frame by the published status: to the ports
// of its group's Ethernet address and the router ports; a group it does not
// list goes to the router ports only; a VLAN without published status
// floods.
void Scenario::stream(uint16_t vlan, const char* port, uint32_t group) {
  // Built only for its size: the frame is not injected, and the forwarding is worked out below. It
  // holds 14 bytes of Ethernet, 20 of IPv4, 8 of UDP and 4 of data, 46 in all.
  const std::string frame = Frames::udp(0, ip("10.0.0.100"), group, "data");
  std::set<std::string> members;
  for (const auto& [name, p] : config_.ports) {
    if (p.vlans.count(vlan)) members.insert(name);
  }
  std::set<std::string> out;
  Mox::Ptr<Snoop::VlanStatus> vs = agent_->entities().status->vlanStatus(Bridging::VlanId(vlan));
  if (!vs) {
    out = members;
  } else {
    for (auto r = vs->routerIntfIterator(); r; ++r) {
      if (r.value()) out.insert(r.key().stringValue());
    }
    const Zenap::EthAddr mac(0x01, 0x00, 0x5e, Mox::U8((group >> 16) & 0x7f), Mox::U8(group >> 8),
                             Mox::U8(group));
    if (Mox::Ptr<Bridging::EthGroup> g = vs->ethGroup(mac)) {
      for (auto i = g->intfIterator(); i; ++i) {
        if (i.value()) out.insert(i.key().stringValue());
      }
    }
  }
  // A frame never goes back out of the port it came in on, even if that is a router port.
  out.erase(port);
  std::cout << "    switch forwards the " << frame.size() << "-byte stream frame to "
            << ipText(group) << " from " << port << " to:";
  for (const std::string& p : out) {
    if (members.count(p)) std::cout << " " << p;
  }
  std::cout << (out.empty() ? " nothing" : "") << "\n";
}

// Sets up the loop, the in-memory devices and a temporary state file, then plays the script. The
// steps depend on one another: later streams and commands show what earlier joins, leaves and the
// restart left behind.
int Scenario::run() {
  loop_ = Mox::make<Mox::EventLoop>(Mox::make<Mox::ManualTime>(1000.0));
  Mox::ScopedEventLoop scope(loop_);
  devices_ = Mox::make<Zenap::MemEthDevBackend>();
  Mox::Ptr<Zenap::EthDevBackend> previous = Zenap::ethDevBackend();
  // In place before the agent starts, so that its ports become in-memory devices. The backend is
  // global to the process, so each return below puts the previous one back.
  Zenap::ethDevBackendIs(devices_);
  start_ = loop_->clock()->peek();
  // The state file lives in a directory of its own for the run.
  struct TempDir {
    // mkdtemp writes the chosen name over the X's in place. `path` has to stay declared before
    // `made`, whose initializer uses it.
    char path[40] = "/tmp/groupwarden-scenario-XXXXXX";
    bool made = ::mkdtemp(path) != nullptr;
    std::string file() const { return made ? std::string(path) + "/state.yaml" : std::string(); }
    ~TempDir() {
      if (!made) return;
      ::unlink(file().c_str());
      ::rmdir(path);
    }
  } dir;
  // Replaces whatever state file the configuration named. It is empty when no temporary directory
  // could be made.
  config_.stateFile = dir.file();
  using namespace Frames;
  std::string error;
  agent_ = std::make_unique<HostAgent>(types_, log_);
  std::cout << "The agent on an in-memory switch: VLAN 10 on Ethernet1-4 (Ethernet1 a trunk with\n"
               "native VLAN 10), VLAN 20 tagged on Ethernet1 and Ethernet5 with the agent's own\n"
               "querier and a static group.\n";
  if (!agent_->start(config_, &error)) {
    std::cerr << "groupwarden: " << error << "\n";
    Zenap::ethDevBackendIs(previous);
    return 1;
  }
  finishWalk();

  at(1, "a querier 10.0.0.1 on Ethernet1 sends an IGMPv2 general query");
  // VLAN 0 leaves the frame untagged, so on the trunk Ethernet1 it belongs to the native VLAN 10.
  // The last argument is in tenths of a second: 100 allows 10 s for answers.
  inject("Ethernet1", igmpQuery(0, ip("10.0.0.1"), 0, 2, 100));
  at(2, "host 10.0.0.11 on Ethernet2 joins 239.1.1.1 (IGMPv2)");
  inject("Ethernet2", igmpV2Report(0, ip("10.0.0.11"), ip("239.1.1.1")));
  at(3, "host 10.0.0.12 on Ethernet3 joins 239.1.1.1 and 239.2.2.2 (IGMPv3)");
  inject("Ethernet3", igmpV3Report(0, ip("10.0.0.12"), 4, {ip("239.1.1.1"), ip("239.2.2.2")}));
  at(4, "a PIM router 10.0.0.2 on Ethernet4 says hello");
  inject("Ethernet4", pimHello(0, ip("10.0.0.2")));
  at(5, "host 10.0.20.5 on Ethernet5 joins 239.20.0.2 in VLAN 20 (IGMPv3, tagged)");
  inject("Ethernet5", igmpV3Report(20, ip("10.0.20.5"), 4, {ip("239.20.0.2")}));
  printLearned();

  at(6, "a stream from 10.0.0.100 on Ethernet1 to each group, and to one nobody joined");
  stream(10, "Ethernet1", ip("239.1.1.1"));
  stream(10, "Ethernet1", ip("239.2.2.2"));
  stream(10, "Ethernet1", ip("239.9.9.9"));

  at(10, "host 10.0.0.11 leaves 239.1.1.1 (IGMPv2)");
  inject("Ethernet2", igmpV2Leave(0, ip("10.0.0.11"), ip("239.1.1.1")));
  at(11, "the querier asks for 239.1.1.1; nobody on Ethernet2 answers");
  // Allows 10 tenths, 1 s, for an answer: until t=12. The report at 11.5 falls inside that, while
  // Ethernet2 stays silent, and the stream at 14 shows the outcome.
  inject("Ethernet1", igmpQuery(0, ip("10.0.0.1"), ip("239.1.1.1"), 2, 10));
  at(11.5, "host 10.0.0.12 on Ethernet3 answers: it still wants 239.1.1.1 (IGMPv3)");
  // Record type 2 states the current mode, exclude with no sources, which means the host still
  // wants the whole group; it is an answer and not a new join.
  inject("Ethernet3", igmpV3Report(0, ip("10.0.0.12"), 2, {ip("239.1.1.1")}));
  at(14, "the stream to 239.1.1.1 again");
  stream(10, "Ethernet1", ip("239.1.1.1"));
  printLearned();

  at(20, "the agent restarts: its status goes to the state file and comes back");
  // Stopped before its successor is made: make_unique builds the new agent while the old object
  // still exists, and both use the same state file.
  agent_->stop();
  agent_ = std::make_unique<HostAgent>(types_, log_);
  if (!agent_->start(config_, &error)) {
    std::cerr << "groupwarden: " << error << "\n";
    Zenap::ethDevBackendIs(previous);
    return 1;
  }
  std::cout << "  state " << (agent_->stateRestored() ? "restored" : "NOT restored") << "\n";
  finishWalk();
  printLearned();
  at(22, "the stream to 239.1.1.1 after the restart");
  stream(10, "Ethernet1", ip("239.1.1.1"));

  at(24, "the debug command, as a command request with a socket for the reply");
  for (const char* c : {"showGroups -v10 -g239.1.1.1 -g239.2.2.2 -g239.9.9.9",
                        "showGroups -v10 -d -g239.1.1.1", "showGroups -v20 -g239.20.0.1 -g239.20.0.2",
                        "ethDevPamsCounters"}) {
    // Nothing else drives the loop here, so the command gets a callback that does.
    std::cout << "  " << c << ":\n" << agent_->command(c, [this] { loop_->drain(); });
  }
  at(300, "time passes: memberships that were not refreshed expire");
  printLearned();
  const char* last = "showGroups -v20 -g239.20.0.1 -g239.20.0.2";
  std::cout << "  " << last << ":\n" << agent_->command(last, [this] { loop_->drain(); });

  // The agent goes before the backend that its devices came from is replaced.
  agent_->stop();
  agent_.reset();
  Zenap::ethDevBackendIs(previous);
  return 0;
}

}  // namespace

int runScenario(const HostOptions& o, const Mox::TypeRegistry* types, HostLog& log) {
  HostConfig c;
  std::string error;
  const bool ok = o.configPath.empty() ? loadHostConfigText(kScenarioConfig, "(built-in)", &c, &error)
                                       : loadHostConfigFile(o.configPath, &c, &error);
  if (!ok) {
    log.error(error);
    return 1;
  }
  // A configuration given by the user may name real ports, and the script must not run on those.
  if (c.dataPlane != DataPlane::memory) {
    log.error("the scenario runs on the in-memory switch (dataPlane.mode: memory)");
    return 1;
  }
  // Opened before the agent exists, since the agent's own trace files go by the RAPILOGDIR set in
  // here. A failure only costs the trace files, so it is a warning.
  const RunFiles files = openRunFiles(c, true, o.fastTrace);
  if (!files.error.empty()) log.warning(files.error + "; no fast-trace files");
  Scenario s(c, types, log);
  const int rc = s.run();
  if (!files.traceFile.empty()) {
    std::cout << "\nfast-trace records: " << files.traceFile << " and "
              << Rapilog::resolvedPath("IgmpSnoopingDetailed.rl") << " (print them with build/tools/rldump FILE)\n";
  }
  return rc;
}

}  // namespace GroupWardenHost
