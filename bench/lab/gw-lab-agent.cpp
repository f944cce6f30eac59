// The whole agent in one process for the lab benchmark, started the way the
// host starts it (the 22 entities, a root, agentIs, the one event loop).
//
//   gw-lab-agent run DEV...      the agent on packet sockets of the kernel
//                                devices DEV (in the current network
//                                namespace), all in VLAN 1 untagged; reads
//                                commands on standard input:
//                                  stats  one line of counters (below)
//                                  rx     rxFrames=F rxErrors=E reports=R
//                                         only
//                                  quit   stops
//   gw-lab-agent null IN OUT     the null forwarder: the agent's sockets on
//                                IN and OUT (the same device backend, filter
//                                program, buffer, receive ring and send
//                                path), each frame read on IN sent on OUT
//                                unchanged and nothing else done; frames
//                                read on OUT are taken and dropped. The same
//                                commands (reports: frames forwarded)
//   gw-lab-agent start VLANS PORTS
//                                start-up on the in-memory device backend
//                                with PORTS ports in each of VLANS VLANs, on
//                                real time: prints the seconds from agentIs
//                                to every VLAN glue initialised, and exits
//   gw-lab-agent pace            times a fixed chain of dependent multiplies
//                                (about 25 ms) on the processor it runs on
//                                and prints ns=NANOSECONDS a step: how fast
//                                this processor runs now, beside a trial
//
// A stats line: groups=G memberships=M reports=R rxFrames=F kernelDrops=K
// rxErrors=E queueDrops=Q txFrames=T txBatches=B txSingles=S cpu=SECONDS
// rss=KIB, the counters summed over the sockets; R is the membership reports
// the snooping core counted (its per-interface counters, every version), so
// a report is handled when the core took it, not when it left the ring.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <ctime>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "agent/AgentFixture.h"
#include "IgmpSnooping/switch/GlueSmSwitch.h"
#include "Linux/LinkFeed.h"
#include "Linux/PacketEthDev.h"
#include "Mox/EventLoop.h"

namespace {

using GroupWarden::MountedEntities;
using GroupWarden::Testing::AgentScene;

const Bridging::VlanId kVlan{1};

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

long rssKib() {
  long pages = 0, rss = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
    std::fclose(f);
  }
  return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

double wallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void configure(MountedEntities& in, const std::vector<std::string>& ports, int vlans, bool addStatus) {
  for (const std::string& p : ports) {
    if (addStatus) in.allIntfStatusDir->intfStatusIs(Zenap::IntfId(p));
    in.bridgingConfig->switchIntfConfigIs(Zenap::IntfId(p))->nativeVlanIs(1);
  }
  for (int v = 1; v <= vlans; ++v) {
    auto c = in.bridgingConfig->vlanConfigIs(Bridging::VlanId(Mox::U16(v)));
    for (const std::string& p : ports) c->intfIs(Zenap::IntfId(p), Bridging::VlanIntfConfig{false});
  }
}

// Fully initialised: the switch glue's walk done, and every VLAN's glue
// initialised with its snooping core running on all its ports.
bool allVlansInitialised(const Mox::Ptr<GroupWarden::Root>& root, int vlans, size_t ports) {
  auto a = root->agent();
  auto g = a ? a->glueSm() : nullptr;
  if (!g || !g->vlanSmInitialized()) return false;
  for (int v = 1; v <= vlans; ++v) {
    auto s = g->vlanSm(Bridging::VlanId(Mox::U16(v)));
    if (!s || !s->initialized() || !s->coreSm() || s->coreSm()->enabledIntfSize() != ports) return false;
  }
  return true;
}

int start(int vlans, int ports) {
  std::vector<std::string> names;
  for (int i = 1; i <= ports; ++i) names.push_back("Ethernet" + std::to_string(i));
  Mox::Ptr<Mox::EventLoop> loop = Mox::make<Mox::EventLoop>();
  Mox::ScopedEventLoop scope(loop);
  auto devices = Mox::make<Zenap::MemEthDevBackend>();
  Zenap::ethDevBackendIs(devices);
  MountedEntities in = AgentScene::fresh();
  configure(in, names, vlans, true);
  auto root = GroupWarden::rootFactory("root");
  const double cpu0 = cpuSeconds();
  const double t0 = wallSeconds();
  root->agentIs(in);
  long turns = 0;
  while (!allVlansInitialised(root, vlans, size_t(ports))) {
    loop->runOnce(0.05);
    if (++turns % 64 == 0 && wallSeconds() - t0 > 600) {
      std::printf("not initialised after 600 s\n");
      return 1;
    }
  }
  const double wall = wallSeconds() - t0;
  std::printf("vlans=%d ports=%d seconds=%.3f cpu=%.3f rss=%ld\n", vlans, ports, wall, cpuSeconds() - cpu0,
              rssKib());
  std::fflush(stdout);
  root->agentDel();
  return 0;
}

struct Counts {
  size_t groups = 0, memberships = 0;
  unsigned long long reports = 0, rxFrames = 0, kernelDrops = 0, rxErrors = 0, queueDrops = 0, txFrames = 0,
                     txBatches = 0, txSingles = 0;
};

void addSocket(Counts& c, const Mox::Ptr<Zenap::EthDevPam>& pam) {
  if (!pam) return;
  c.rxErrors += pam->rxErrors();
  c.queueDrops += pam->rxQueueDrops();
  if (auto* d = dynamic_cast<Linux::PacketEthDevice*>(pam->device().ptr())) {
    c.rxFrames += d->rxFrames();
    c.kernelDrops += d->rxKernelDrops();
    c.txFrames += d->txFrames();
    c.txBatches += d->txBatches();
    c.txSingles += d->txSingles();
  }
}

void printStats(const Counts& c) {
  std::printf("groups=%zu memberships=%zu reports=%llu rxFrames=%llu kernelDrops=%llu rxErrors=%llu "
              "queueDrops=%llu txFrames=%llu txBatches=%llu txSingles=%llu cpu=%.6f rss=%ld\n",
              c.groups, c.memberships, c.reports, c.rxFrames, c.kernelDrops, c.rxErrors, c.queueDrops, c.txFrames,
              c.txBatches, c.txSingles, cpuSeconds(), rssKib());
  std::fflush(stdout);
}

void printRx(const Counts& c) {
  std::printf("rxFrames=%llu rxErrors=%llu reports=%llu\n", c.rxFrames, c.rxErrors, c.reports);
  std::fflush(stdout);
}

// Reads commands on standard input; `counts(full)` gives the counters.
void watchCommands(Mox::EventLoop* loop, std::string& pending, bool& quitting,
                   std::function<Counts(bool)> counts) {
  loop->watchFd(0, [loop, &pending, &quitting, counts] {
    char buf[256];
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) {
      quitting = true;
      loop->stop();
      return;
    }
    pending.append(buf, size_t(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (line == "quit") {
        quitting = true;
        loop->stop();
      } else if (line == "rx") {
        printRx(counts(false));  // cheap enough to poll
      } else if (line == "stats") {
        printStats(counts(true));
      }
    }
  });
}

Counts counts(const MountedEntities& in, const Mox::Ptr<GroupWarden::Root>& root, bool groups = true) {
  Counts c;
  if (auto s = groups ? in.protocolStatus->contextStatus(kVlan) : nullptr) {
    for (auto g = s->groupIterator(); g; ++g) {
      ++c.groups;
      for (auto i = g.value()->intfIterator(); i; ++i) c.memberships += i.value()->membershipSize();
    }
  }
  auto a = root->agent();
  if (auto dir = a ? a->localCounterDir() : nullptr) {
    for (auto it = dir->intfCounterIterator(); it; ++it) {
      if (const auto& k = it.value()) {
        c.reports += k->inPktIgmpV1Report() + k->inPktIgmpV2Report() + k->inPktIgmpV3Report();
      }
    }
  }
  auto pams = a ? a->ethDevPamCollection() : nullptr;
  if (!pams) return c;
  for (auto it = pams->intfPamIterator(); !it.done(); ++it) addSocket(c, it.value());
  return c;
}

int run(const std::vector<std::string>& devs) {
  Mox::EventLoop* loop = Mox::activityManager();
  MountedEntities in = AgentScene::fresh();
  auto all = Mox::make<Interface::AllIntfStatusDir>("allIntfStatusDir");
  auto eth = Mox::make<Interface::EthIntfStatusDir>("ethIntfStatusDir");
  in.allIntfStatusDir = all;
  in.ethIntfStatusDir = eth;
  // The devices are the interfaces Ethernet1, Ethernet2, ... in order.
  std::map<std::string, std::string> intfOf;
  std::vector<std::string> intfs;
  for (size_t i = 0; i < devs.size(); ++i) {
    intfs.push_back("Ethernet" + std::to_string(i + 1));
    intfOf[devs[i]] = intfs.back();
  }
  auto feed = Mox::make<Linux::LinkFeed>(all, eth, [intfOf](const std::string& d) {
    auto it = intfOf.find(d);
    return it == intfOf.end() ? std::string() : it->second;
  });
  if (!feed->start()) {
    std::fprintf(stderr, "link feed: %s\n", feed->error().c_str());
    return 1;
  }
  Zenap::ethDevBackendIs(Mox::make<Linux::PacketEthDevBackend>(
      [feed](const Zenap::IntfId& i) { return feed->deviceName(i); }));
  configure(in, intfs, 1, false);
  auto root = GroupWarden::rootFactory("root");
  root->agentIs(in);

  bool ready = false, quitting = false;
  std::string pending;
  watchCommands(loop, pending, quitting, [&](bool full) { return counts(in, root, full); });
  // "ready" once the VLAN is initialised and every device has its socket.
  const double t0 = wallSeconds();
  bool told = false;
  while (!ready && !quitting) {
    loop->runOnce(0.05);
    auto a = root->agent();
    auto pams = a ? a->ethDevPamCollection() : nullptr;
    size_t open = 0;
    if (pams) {
      for (auto it = pams->intfPamIterator(); !it.done(); ++it) open += it.value() ? 1 : 0;
    }
    ready = allVlansInitialised(root, 1, devs.size()) && open == devs.size();
    if (!ready && !told && wallSeconds() - t0 > 5) {
      told = true;
      std::fprintf(stderr, "not ready after 5 s: %zu of %zu sockets open, VLAN %s; %zu interfaces listed\n",
                   open, devs.size(), allVlansInitialised(root, 1, devs.size()) ? "initialised" : "not initialised",
                   all->intfStatusSize());
    }
  }
  if (quitting) {
    root->agentDel();
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  loop->run();
  loop->unwatchFd(0);
  root->agentDel();
  feed->stop();
  return 0;
}

// Takes every frame its socket announces (up to a budget a turn, as the
// agent's multiplexer does) and sends it unchanged on `out`, or drops it.
class Forwarder : public Zenap::Pam::Notifiee {
 public:
  Forwarder(const Mox::Ptr<Zenap::EthDevPam>& in, Mox::Ptr<Zenap::EthDevPam> out) : out_(std::move(out)) {
    notifierIs(in);
  }
  void onReadableCount() override {
    for (size_t n = 0; n < kBudget; ++n) {
      Mox::Ptr<Zenap::Pkt> pkt = notifier()->rxPkt();
      if (!pkt) return;
      if (out_) {
        out_->transmitPkt(pkt);
        ++forwarded;
      }
    }
  }
  static constexpr size_t kBudget = 64;
  unsigned long long forwarded = 0;

 private:
  Mox::Ptr<Zenap::EthDevPam> out_;
};

int runNull(const std::string& inDev, const std::string& outDev) {
  Mox::EventLoop* loop = Mox::activityManager();
  auto backend = Mox::make<Linux::PacketEthDevBackend>([&](const Zenap::IntfId& i) {
    return i.stringValue() == "Ethernet1" ? inDev : outDev;
  });
  // The settings the switch glue gives every socket of the agent.
  std::vector<Zenap::SockFilterInsn> filter(IgmpShim::socketFilterInsns(),
                                            IgmpShim::socketFilterInsns() + IgmpShim::kSocketFilterInsnCount);
  std::vector<Mox::Ptr<Zenap::EthDevPam>> pams;
  for (const char* intf : {"Ethernet1", "Ethernet2"}) {
    auto pam = Zenap::EthDevPam::EthDevPamIs(Zenap::IntfId(intf), backend);
    if (!pam) {
      std::fprintf(stderr, "%s\n", backend->lastError().c_str());
      return 1;
    }
    pam->device()->socketFilterIs(filter);
    pam->device()->sockRcvBufIs(0x800000);
    pams.push_back(pam);
  }
  auto forward = Mox::make<Forwarder>(pams[0], pams[1]);
  auto sink = Mox::make<Forwarder>(pams[1], nullptr);
  bool quitting = false;
  std::string pending;
  watchCommands(loop, pending, quitting, [&](bool) {
    Counts c;
    for (const auto& p : pams) addSocket(c, p);
    c.reports = forward->forwarded;
    return c;
  });
  std::printf("ready\n");
  std::fflush(stdout);
  loop->run();
  loop->unwatchFd(0);
  return 0;
}

// One step is a multiply and an add that each depend on the one before, so
// the time a step takes is the processor's own pace, whatever else is
// cached; on a shared host it rises when the processor's neighbours are busy.
int pace() {
  constexpr long kSteps = 20000000;
  volatile unsigned long long seed = 1;
  unsigned long long h = seed;
  const double t0 = wallSeconds();
  for (long i = 0; i < kSteps; ++i) h = h * 6364136223846793005ULL + 1442695040888963407ULL;
  const double t1 = wallSeconds();
  seed = h;
  std::printf("ns=%.4f\n", (t1 - t0) * 1e9 / double(kSteps));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "pace") == 0) return pace();
  if (argc == 4 && std::strcmp(argv[1], "null") == 0) return runNull(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "run") == 0) {
    return run(std::vector<std::string>(argv + 2, argv + argc));
  }
  if (argc == 4 && std::strcmp(argv[1], "start") == 0) {
    const int vlans = std::atoi(argv[2]), ports = std::atoi(argv[3]);
    if (vlans >= 1 && vlans <= 4094 && ports >= 1 && ports <= 1024) return start(vlans, ports);
  }
  std::fprintf(stderr,
               "usage: gw-lab-agent run DEV... | gw-lab-agent null IN OUT | gw-lab-agent start VLANS PORTS | "
               "gw-lab-agent pace\n");
  return 2;
}
