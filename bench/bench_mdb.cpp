// The loop's cost of programming the Linux bridge: the multicast database
// programmer on a real bridge in a network namespace of its own (root only;
// skipped otherwise). Each row publishes new groups (an IPv4 group and its
// Ethernet group on one port, as the glue and the core publish a join) and
// times, in processor time of the loop's thread (user and system: the
// kernel carries the requests out inside the system call), the loop's turns
// from the publication until the programmer has written them and read the
// kernel's answers. Rows:
//
//   BM_NewGroup/1     one new group a turn (a join at a time)
//   BM_NewGroup/64    64 new groups in one turn (a burst of joins)
//   BM_LeaveGroup/1   one group gone a turn
//
// Items are groups; "us_per_group" is the loop's processor time per group.
// The file builds against the programmer before and after batching alike.
#include <benchmark/benchmark.h>
#include <net/if.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bridging/IgmpSnooping/IgmpContextConfig.h"
#include "Bridging/IgmpSnooping/IgmpGroup.h"
#include "Linux/BridgeMdb.h"
#include "Mox/EventLoop.h"
#include "Zenap/Pkt.h"

namespace {

namespace Snoop = Bridging::IgmpSnooping;
using Zenap::IntfId;
using Zenap::IpAddr;

// Whether the programmer has nothing on its way (a programmer that writes
// before it returns has not such a question).
template <class P>
auto idleOf(P* p, int) -> decltype(p->idle()) {
  return p->idle();
}
template <class P>
bool idleOf(P*, long) {
  return true;
}

double threadCpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Bench {
  Mox::Ptr<Mox::EventLoop> loop = Mox::make<Mox::EventLoop>();
  Mox::ScopedEventLoop scoped{loop};
  std::unique_ptr<Linux::BridgeMdb> mdb;
  Mox::Ptr<Snoop::Status> status = Mox::make<Snoop::Status>("status");
  Mox::Ptr<Snoop::VlanStatus> vlan = status->vlanStatusIs(Bridging::VlanId(1));
  Mox::Ptr<Snoop::IgmpProtocolStatus> protocol = Mox::make<Snoop::IgmpProtocolStatus>("protocol");
  Mox::Ptr<Snoop::IgmpContextStatus> context =
      protocol->contextStatusIs(Mox::make<Snoop::IgmpContextConfig>(Bridging::VlanId(1)));
  Mox::Ptr<Linux::MdbProgrammer> programmer;
  Mox::U32 next = 0;

  bool open() {
    mdb = std::make_unique<Linux::BridgeMdb>("br0");
    if (!mdb->open()) return false;
    // The ports' kernel indexes looked up once, as the host's link feed
    // keeps them.
    auto ports = std::make_shared<std::map<IntfId, int>>();
    for (const char* p : {"Ethernet1", "Ethernet2"}) (*ports)[IntfId(p)] = int(if_nametoindex(p));
    programmer = Mox::make<Linux::MdbProgrammer>(
        mdb.get(), Bridging::VlanId(1), status,
        [ports](const IntfId& i) {
          auto it = ports->find(i);
          return it == ports->end() ? 0 : it->second;
        },
        protocol);
    settle();
    return true;
  }
  // Turns the loop until the programmer wrote everything and heard back;
  // the thread's processor time it took.
  double settle() {
    const double t0 = threadCpu();
    for (int spins = 0; spins < 1000000; ++spins) {
      loop->runOnce(0);
      if (loop->postCount() == 0 && idleOf(programmer.ptr(), 0)) break;
    }
    return threadCpu() - t0;
  }
  IpAddr group(Mox::U32 i) const { return IpAddr(0xef000000u + i + 1); }
  void join(Mox::U32 i) {
    const char* port = i % 2 ? "Ethernet2" : "Ethernet1";
    context->groupIs(group(i))->intfIs(IntfId(port));
    vlan->ethGroupIs(Zenap::ipMcastMacAddr(group(i)))->intfIs(IntfId(port), true);
  }
  void leave(Mox::U32 i) {
    context->groupDel(group(i));
    vlan->ethGroupDel(Zenap::ipMcastMacAddr(group(i)));
  }
};

Bench* bench = nullptr;

void BM_NewGroup(benchmark::State& state) {
  const Mox::U32 perTurn = Mox::U32(state.range(0));
  std::vector<Mox::U32> made;
  double loopCpu = 0;
  for (auto _ : state) {
    for (Mox::U32 k = 0; k < perTurn; ++k) {
      made.push_back(bench->next);
      bench->join(bench->next++);
    }
    const double t = bench->settle();
    loopCpu += t;
    state.SetIterationTime(t);
    if (made.size() >= 20000) {
      state.PauseTiming();
      for (Mox::U32 i : made) bench->leave(i);
      bench->settle();
      made.clear();
      state.ResumeTiming();
    }
  }
  for (Mox::U32 i : made) bench->leave(i);
  bench->settle();
  const double groups = double(state.iterations()) * perTurn;
  state.SetItemsProcessed(int64_t(groups));
  state.counters["us_per_group"] = loopCpu / groups * 1e6;
}
BENCHMARK(BM_NewGroup)->Arg(1)->Arg(64)->UseManualTime();

void BM_LeaveGroup(benchmark::State& state) {
  double loopCpu = 0;
  std::vector<Mox::U32> made;
  for (auto _ : state) {
    if (made.empty()) {
      state.PauseTiming();
      for (int k = 0; k < 1000; ++k) {
        made.push_back(bench->next);
        bench->join(bench->next++);
      }
      bench->settle();
      state.ResumeTiming();
    }
    bench->leave(made.back());
    made.pop_back();
    const double t = bench->settle();
    loopCpu += t;
    state.SetIterationTime(t);
  }
  for (Mox::U32 i : made) bench->leave(i);
  bench->settle();
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["us_per_group"] = loopCpu / double(state.iterations()) * 1e6;
}
BENCHMARK(BM_LeaveGroup)->Arg(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (geteuid() != 0) {
    printf("bench_mdb: skipped (needs root for a network namespace with a bridge)\n");
    return 0;
  }
  if (unshare(CLONE_NEWNET) != 0) {
    perror("bench_mdb: unshare");
    return 1;
  }
  // A bridge whose table does not limit the rows, with IPv6 off so that it
  // learns nothing of its own.
  const char* setup =
      "ip link set lo up && sysctl -qw net.ipv6.conf.all.disable_ipv6=1 "
      "net.ipv6.conf.default.disable_ipv6=1 && "
      "ip link add br0 type bridge mcast_snooping 1 mcast_querier 1 mcast_hash_max 1048576 && "
      "ip link set br0 up && "
      "for i in 1 2; do ip link add Ethernet$i type veth peer name far$i && "
      "ip link set Ethernet$i master br0 up && ip link set far$i up; done";
  if (system(setup) != 0) {
    fprintf(stderr, "bench_mdb: could not make the bridge\n");
    return 1;
  }
  Bench b;
  if (!b.open()) {
    fprintf(stderr, "bench_mdb: %s\n", b.mdb->error().c_str());
    return 1;
  }
  bench = &b;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench = nullptr;
  return 0;
}
