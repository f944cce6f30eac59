// The packet path of the sockets: frames read from one socket and handed by
// VLAN id to per-VLAN sockets, the multiplexer's egress tagging, and the
// kernel's send of a turn's frames on a packet socket.
//
//   BM_DemuxToVlanSockets  tagged frames over 4094 VLANs through a socket,
//                          the per-turn reading and the VLAN demultiplexer
//   BM_EgressTagging       one frame sent with tagging changed (arg 1) or
//                          kept (arg 0), copy before transmit off
//   BM_PacketSend          60-byte frames sent in batches of 64 on a packet
//                          socket (qdisc bypassed) into a veth, in a network
//                          namespace of this process's own (root only;
//                          skipped otherwise): arg 0 the device backend's
//                          path (its transmit queue, one sendmmsg a turn),
//                          arg 1 sendmmsg alone, arg 2 a transmit ring
//                          (PACKET_TX_RING, frames written in place, one
//                          send a batch). "us_per_frame" is the thread's
//                          processor time a frame, user and system: the
//                          kernel's send and the far end's receive run in
//                          the call.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Linux/PacketEthDev.h"
#include "ManualLoop.h"
#include "Mox/EventLoop.h"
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

double threadCpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The veth pair tx0 (sent on) and its far end tx1, made once in a network
// namespace of the process's own; false when that cannot be done.
bool vethReady() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return false;
  ready = system("ip link set lo up && sysctl -qw net.ipv6.conf.all.disable_ipv6=1 "
                 "net.ipv6.conf.default.disable_ipv6=1 && ip link add tx0 type veth peer name tx1 && "
                 "ip link set tx0 up && ip link set tx1 up") == 0;
  return ready == 1;
}

// A packet socket bound to tx0, qdisc bypassed; -1 when refused.
int txSocket() {
  const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof(one));
  return fd;
}

bool txBind(int fd) {
  sockaddr_ll a{};
  a.sll_family = AF_PACKET;
  a.sll_protocol = htons(ETH_P_ALL);
  a.sll_ifindex = static_cast<int>(if_nametoindex("tx0"));
  return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
}

void BM_PacketSend(benchmark::State& state) {
  if (!vethReady()) {
    state.SkipWithError("needs root for a network namespace with a veth pair");
    return;
  }
  constexpr size_t kBatch = 64;
  const auto pkt = Zenap::PktBuilder().igmpV2Report(Zenap::ip("239.1.1.1")).build();
  const Mox::U8* frame = pkt->frameData();
  const size_t len = pkt->frameLen();
  double cpu = 0;
  Mox::U64 frames = 0;
  Mox::U64 failed = 0;
  const int mode = int(state.range(0));
  if (mode == 0) {
    Mox::Ptr<Mox::EventLoop> loop = Mox::make<Mox::EventLoop>();
    Mox::ScopedEventLoop scoped{loop};
    std::string error;
    auto dev = Linux::PacketEthDevice::open(Zenap::IntfId("Ethernet1"), "tx0", &error);
    if (!dev) {
      state.SkipWithError(error.c_str());
      return;
    }
    for (auto _ : state) {
      const double t0 = threadCpu();
      loop->post([&] {
        for (size_t i = 0; i < kBatch; ++i) dev->transmit(*pkt);
      });
      loop->runOnce(0);
      cpu += threadCpu() - t0;
      frames += kBatch;
    }
    failed = frames - dev->txFrames();
  } else if (mode == 1) {
    const int fd = txSocket();
    if (fd < 0 || !txBind(fd)) {
      state.SkipWithError("packet socket refused");
      return;
    }
    std::vector<Mox::U8> bytes(kBatch * len);
    std::vector<iovec> iov(kBatch);
    std::vector<mmsghdr> msgs(kBatch);
    for (auto _ : state) {
      const double t0 = threadCpu();
      // As the device backend does: the frames copied into a queue, then
      // one call.
      for (size_t i = 0; i < kBatch; ++i) {
        memcpy(&bytes[i * len], frame, len);
        iov[i] = iovec{&bytes[i * len], len};
        msgs[i] = mmsghdr{};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
      }
      const int n = sendmmsg(fd, msgs.data(), kBatch, MSG_DONTWAIT | MSG_NOSIGNAL);
      cpu += threadCpu() - t0;
      frames += kBatch;
      failed += kBatch - size_t(n > 0 ? n : 0);
    }
    close(fd);
  } else {
    const int fd = txSocket();
    int version = TPACKET_V2;
    constexpr unsigned kFrameSize = 2048;
    constexpr unsigned kFrames = 512;
    tpacket_req req{};
    req.tp_block_size = 4096 * 16;
    req.tp_frame_size = kFrameSize;
    req.tp_block_nr = kFrames * kFrameSize / req.tp_block_size;
    req.tp_frame_nr = kFrames;
    if (fd < 0 || setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof(version)) != 0 ||
        setsockopt(fd, SOL_PACKET, PACKET_TX_RING, &req, sizeof(req)) != 0 || !txBind(fd)) {
      state.SkipWithError("transmit ring refused");
      return;
    }
    const size_t ringBytes = size_t(kFrames) * kFrameSize;
    auto* ring = static_cast<Mox::U8*>(mmap(nullptr, ringBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (ring == MAP_FAILED) {
      state.SkipWithError("transmit ring not mapped");
      return;
    }
    constexpr size_t kData = TPACKET2_HDRLEN - sizeof(sockaddr_ll);
    size_t next = 0;
    for (auto _ : state) {
      const double t0 = threadCpu();
      for (size_t i = 0; i < kBatch; ++i) {
        auto* h = reinterpret_cast<tpacket2_hdr*>(ring + next * kFrameSize);
        // A slot is free again once the kernel let go of its frame.
        while (__atomic_load_n(&h->tp_status, __ATOMIC_ACQUIRE) != TP_STATUS_AVAILABLE) {
          if (h->tp_status & TP_STATUS_WRONG_FORMAT) break;
        }
        memcpy(reinterpret_cast<Mox::U8*>(h) + kData, frame, len);
        h->tp_len = static_cast<Mox::U32>(len);
        __atomic_store_n(&h->tp_status, TP_STATUS_SEND_REQUEST, __ATOMIC_RELEASE);
        next = (next + 1) % kFrames;
      }
      const ssize_t n = send(fd, nullptr, 0, MSG_DONTWAIT);
      cpu += threadCpu() - t0;
      frames += kBatch;
      failed += n < 0 ? kBatch : kBatch - size_t(n / ssize_t(len));
    }
    munmap(ring, ringBytes);
    close(fd);
  }
  state.SetItemsProcessed(int64_t(frames));
  state.counters["us_per_frame"] = cpu / double(frames ? frames : 1) * 1e6;
  state.counters["failed"] = double(failed);
}
BENCHMARK(BM_PacketSend)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
