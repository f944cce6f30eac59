#include "Linux/PacketEthDev.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "Mox/EventLoop.h"
#include "Mox/Trace.h"

namespace Linux {

using Mox::Ptr;
using Mox::U16;
using Mox::U32;
using Zenap::IntfId;
using Zenap::Pkt;

namespace {

const Mox::TraceHandle trace("PacketEthDev");

constexpr size_t kBatch = 64;
constexpr size_t kTagLen = 4;
constexpr size_t kAddrLen = 12;

// The receive ring: blocks that hold the longest frame read whole, a ring
// of 1 MiB until a receive buffer size is asked for, and a block handed
// over at the latest this many milliseconds after its first frame. Below a
// block's worth of frames a millisecond, every block is handed over by that
// timer part full, so the ring holds about one millisecond a block whatever
// its bytes: blocks no larger than the longest frame needs keep that time
// long (64 ms for a ring of 2 MiB) without more memory.
constexpr size_t kRingBlock = 32 * 1024;
constexpr size_t kRingDefault = 1024 * 1024;
constexpr size_t kRingMin = 256 * 1024;
constexpr size_t kRingMax = 16 * 1024 * 1024;
constexpr unsigned kRingRetireMs = 1;
static_assert(kRingBlock > PacketEthDevice::kMaxFrame + 256);

// One read arena for every device: the loop runs one read at a time. Each
// slot keeps room for a tag in front, so putting the tag back moves only
// the addresses.
struct RxArena {
  std::array<std::array<Mox::U8, kTagLen + PacketEthDevice::kMaxFrame>, kBatch> frames;
  std::array<std::array<char, CMSG_SPACE(sizeof(tpacket_auxdata))>, kBatch> control;
  std::array<sockaddr_ll, kBatch> from;
  std::array<iovec, kBatch> iov;
  std::array<mmsghdr, kBatch> msgs;
};

RxArena& rxArena() {
  static auto* arena = new RxArena();
  return *arena;
}

std::string errnoText(const char* what) { return std::string(what) + ": " + strerror(errno); }

// No room on the device or in the socket's send buffer: a drop, not an error.
bool noRoom(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS; }

}  // namespace

// The frames of one turn, copied as they are handed over, and the headers
// that send them in one sendmmsg.
struct PacketEthDevice::TxQueue {
  size_t count = 0;  // frames queued
  size_t used = 0;   // bytes of them
  std::array<Mox::U32, kTxBatch> len;
  std::array<iovec, kTxBatch> iov;
  std::array<mmsghdr, kTxBatch> msgs;
  alignas(64) std::array<Mox::U8, kTxBytes> bytes;
};

Ptr<PacketEthDevice> PacketEthDevice::open(const IntfId& intf, const std::string& deviceName,
                                           std::string* error, Rx rx) {
  auto failed = [&](const std::string& why) -> Ptr<PacketEthDevice> {
    if (error) *error = deviceName + ": " + why;
    MOX_TRACE(trace, 3, "cannot open " << deviceName << ": " << why);
    return nullptr;
  };
  if (deviceName.empty() || deviceName.size() >= IFNAMSIZ) return failed("not a device name");
  const int ifindex = static_cast<int>(if_nametoindex(deviceName.c_str()));
  if (ifindex <= 0) return failed(errnoText("no such device"));
  // Protocol 0 receives nothing until the bind below, so no frame of another
  // device or before the filter reaches the queue.
  const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed(errnoText("packet socket"));
  int one = 1;
  if (setsockopt(fd, SOL_PACKET, PACKET_AUXDATA, &one, sizeof(one)) < 0) {
    const std::string why = errnoText("PACKET_AUXDATA");
    ::close(fd);
    return failed(why);
  }
  // Older kernels lack it; outgoing frames are then dropped on reading.
  setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof(one));
  Ptr<PacketEthDevice> dev(new PacketEthDevice(intf, deviceName, ifindex, fd));
  // Sends go straight to the driver where the kernel has the option.
  dev->qdiscBypass_ = setsockopt(fd, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof(one)) == 0;
  int version = TPACKET_V3;
  if (rx == Rx::ring && (setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof(version)) < 0 ||
                         !dev->ringIs(kRingDefault))) {
    MOX_TRACE(trace, 4, deviceName << ": no receive ring, reading with recvmmsg");
  }
  sockaddr_ll sll{};
  sll.sll_family = AF_PACKET;
  sll.sll_protocol = htons(ETH_P_ALL);
  sll.sll_ifindex = ifindex;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof(sll)) < 0) {
    return failed(errnoText("bind"));  // the device closes the socket
  }
  dev->rxWatch();
  MOX_TRACE(trace, 5, "opened " << deviceName << " (ifindex " << ifindex << ") for " << intf);
  return dev;
}

PacketEthDevice::PacketEthDevice(IntfId intf, std::string deviceName, int ifindex, int fd)
    : EthDevice(std::move(intf)), deviceName_(std::move(deviceName)), ifindex_(ifindex), fd_(fd) {}

void PacketEthDevice::rxWatch() {
  PacketEthDevice* raw = this;
  Mox::activityManager()->watchFd(fd_, [raw] {
    Ptr<PacketEthDevice> hold(raw);
    raw->rxPkts();
  });
}

void PacketEthDevice::onRxRoom() {
  if (!rxPaused_) return;
  rxPaused_ = false;
  MOX_TRACE(trace, 8, deviceName_ << ": the receive queue has room; reading again");
  rxWatch();
}

PacketEthDevice::~PacketEthDevice() {
  // What was handed over leaves before the socket closes.
  txFlush();
  Mox::activityManager()->unwatchFd(fd_);
  if (ring_.map) munmap(ring_.map, ring_.blockSize * ring_.blocks);
  ::close(fd_);
}

void PacketEthDevice::ringDel() {
  if (!ring_.map) return;
  munmap(ring_.map, ring_.blockSize * ring_.blocks);
  ring_ = Ring{};
  tpacket_req3 none{};
  setsockopt(fd_, SOL_PACKET, PACKET_RX_RING, &none, sizeof(none));
}

bool PacketEthDevice::ringIs(size_t bytes) {
  size_t blocks = (bytes < kRingMin ? kRingMin : bytes > kRingMax ? kRingMax : bytes) / kRingBlock;
  if (ring_.map && blocks == ring_.blocks) return true;
  // Frames still in the old ring are lost; the size is set as the socket
  // is brought up.
  ringDel();
  tpacket_req3 req{};
  req.tp_block_size = kRingBlock;
  req.tp_block_nr = static_cast<unsigned>(blocks);
  req.tp_frame_size = 2048;  // for the kernel's checks only: frames are packed
  req.tp_frame_nr = static_cast<unsigned>(kRingBlock / req.tp_frame_size * blocks);
  req.tp_retire_blk_tov = kRingRetireMs;
  if (setsockopt(fd_, SOL_PACKET, PACKET_RX_RING, &req, sizeof(req)) < 0) return false;
  void* map = mmap(nullptr, kRingBlock * blocks, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map == MAP_FAILED) {
    tpacket_req3 none{};
    setsockopt(fd_, SOL_PACKET, PACKET_RX_RING, &none, sizeof(none));
    return false;
  }
  ring_.map = static_cast<Mox::U8*>(map);
  ring_.blockSize = kRingBlock;
  ring_.blocks = blocks;
  return true;
}

void PacketEthDevice::socketFilterIs(std::vector<Zenap::SockFilterInsn> insns) {
  int r;
  if (insns.empty()) {
    int zero = 0;
    r = setsockopt(fd_, SOL_SOCKET, SO_DETACH_FILTER, &zero, sizeof(zero));
    if (r < 0 && errno == ENOENT) r = 0;  // none was attached
  } else {
    std::vector<sock_filter> prog;
    prog.reserve(insns.size());
    for (const auto& i : insns) prog.push_back(sock_filter{i.code, i.jt, i.jf, i.k});
    sock_fprog fprog{static_cast<unsigned short>(prog.size()), prog.data()};
    r = setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &fprog, sizeof(fprog));
  }
  if (r < 0) {
    settingError_ = errnoText("socket filter");
    MOX_TRACE(trace, 3, deviceName_ << ": " << settingError_);
    return;  // the kernel keeps the previous program; so does the record
  }
  settingError_.clear();
  EthDevice::socketFilterIs(std::move(insns));
}

void PacketEthDevice::sockRcvBufIs(U32 bytes) {
  if (ring_.map && !ringIs(bytes / 4)) {
    MOX_TRACE(trace, 4, deviceName_ << ": receive ring refused, reading with recvmmsg");
  }
  // The kernel doubles what it is given; it is asked for half.
  const int half = static_cast<int>(bytes / 2 ? bytes / 2 : 1);
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &half, sizeof(half)) < 0 &&
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &half, sizeof(half)) < 0) {
    settingError_ = errnoText("receive buffer");
    MOX_TRACE(trace, 3, deviceName_ << ": " << settingError_);
    return;
  }
  EthDevice::sockRcvBufIs(bytes);
}

U32 PacketEthDevice::kernelRcvBuf() const {
  int v = 0;
  socklen_t len = sizeof(v);
  if (getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &v, &len) < 0) return 0;
  return static_cast<U32>(v);
}

void PacketEthDevice::rxErrors(U32 n) {
  if (n == 0) return;
  if (Zenap::EthDevPam* p = pam()) p->rxErrorsInc(n);
}

void PacketEthDevice::readKernelDrops() {
  // The version 3 statistics begin with the same two counters.
  tpacket_stats_v3 st{};
  socklen_t len = sizeof(st);
  // Reading the statistics resets them.
  if (getsockopt(fd_, SOL_PACKET, PACKET_STATISTICS, &st, &len) < 0 || st.tp_drops == 0) return;
  rxKernelDrops_ += st.tp_drops;
  rxErrors(st.tp_drops);
}

size_t PacketEthDevice::rxPkts() {
  size_t budget = rxBudget_;
  // Frames the socket's queue has no room for stay in the kernel until its
  // reader catches up; read now, they could only be dropped.
  const auto room = [this] {
    const Zenap::EthDevPam* p = pam();
    if (!p) return size_t(-1);
    return p->rxQueueLen() < p->rxQueueLimit() ? p->rxQueueLimit() - p->rxQueueLen() : 0;
  };
  if (room() < budget) budget = room();
  bool failed = false;
  const size_t handed = budget == 0 ? 0
                        : ring_.map ? rxFromRing(budget, &failed)
                                    : rxFromSocket(budget, &failed);
  if (failed) rxErrors(1);
  readKernelDrops();
  // A full queue: the descriptor, readable while frames wait in the
  // kernel, is not watched until the socket says it has room again
  // (onRxRoom), so the loop does not turn on it with nothing to do.
  if (room() == 0 && !rxPaused_) {
    rxPaused_ = true;
    Mox::activityManager()->unwatchFd(fd_);
    MOX_TRACE(trace, 8, deviceName_ << ": the receive queue is full; not reading until it has room");
  }
  return handed;
}

bool PacketEthDevice::rxFrame(Mox::U8* frame, size_t len, bool tagged, U16 tpid, U16 tci) {
  if (tagged && len >= kAddrLen) {
    memmove(frame - kTagLen, frame, kAddrLen);
    frame -= kTagLen;
    frame[12] = static_cast<Mox::U8>(tpid >> 8);
    frame[13] = static_cast<Mox::U8>(tpid);
    frame[14] = static_cast<Mox::U8>(tci >> 8);
    frame[15] = static_cast<Mox::U8>(tci);
    len += kTagLen;
  }
  ++rxFrames_;
  Zenap::EthDevPam* p = pam();
  if (!p) {
    ++rxUnclaimed_;
    return false;
  }
  return p->rxPktFromDevice(
      Zenap::globalPktManager()->newPkt(std::string_view(reinterpret_cast<const char*>(frame), len)));
}

size_t PacketEthDevice::rxFromRing(size_t budget, bool* failed) {
  constexpr size_t kHdr = TPACKET_ALIGN(sizeof(tpacket3_hdr));
  size_t handed = 0;
  size_t read = 0;
  while (read < budget) {
    Mox::U8* block = ring_.map + ring_.block * ring_.blockSize;
    auto* desc = reinterpret_cast<tpacket_block_desc*>(block);
    if (ring_.next == 0) {
      if (!(__atomic_load_n(&desc->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER)) break;
      ring_.left = desc->hdr.bh1.num_pkts;
      ring_.next = desc->hdr.bh1.offset_to_first_pkt;
    }
    while (ring_.left > 0 && read < budget) {
      const size_t at = ring_.next;
      if (at < sizeof(tpacket_block_desc) || at + kHdr + sizeof(sockaddr_ll) > ring_.blockSize) {
        // Not a frame the kernel wrote: the rest of the block is skipped.
        *failed = true;
        ring_.left = 0;
        break;
      }
      const auto* h = reinterpret_cast<const tpacket3_hdr*>(block + at);
      const size_t mac = h->tp_mac;
      const size_t snap = h->tp_snaplen;
      const size_t len = h->tp_len;
      const U32 status = h->tp_status;
      const U16 tci = static_cast<U16>(h->hv1.tp_vlan_tci);
      const U16 tpid = static_cast<U16>(h->hv1.tp_vlan_tpid);
      const auto* from = reinterpret_cast<const sockaddr_ll*>(block + at + kHdr);
      const bool outgoing = from->sll_pkttype == PACKET_OUTGOING;
      ring_.next = h->tp_next_offset ? at + h->tp_next_offset : 0;
      --ring_.left;
      if (ring_.left > 0 && ring_.next == 0) ring_.left = 0;
      ++read;
      if (outgoing) {
        ++rxOutgoing_;
        continue;
      }
      if (snap < len || len > kMaxFrame || mac < kHdr + sizeof(sockaddr_ll) || at + mac + snap > ring_.blockSize) {
        ++rxTruncated_;
        rxErrors(1);
        continue;
      }
      const bool tagged = (status & TP_STATUS_VLAN_VALID) || tci != 0;
      if (rxFrame(block + at + mac, snap, tagged, (status & TP_STATUS_VLAN_TPID_VALID) ? tpid : ETH_P_8021Q, tci)) {
        ++handed;
      }
    }
    if (ring_.left > 0) break;  // the budget ended inside the block
    __atomic_store_n(&desc->hdr.bh1.block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
    ring_.block = (ring_.block + 1) % ring_.blocks;
    ring_.next = 0;
  }
  return handed;
}

size_t PacketEthDevice::rxFromSocket(size_t budget, bool* failed) {
  RxArena& a = rxArena();
  size_t handed = 0;
  size_t left = budget;
  while (left > 0) {
    const size_t want = left < kBatch ? left : kBatch;
    for (size_t i = 0; i < want; ++i) {
      a.iov[i] = iovec{a.frames[i].data() + kTagLen, kMaxFrame};
      msghdr& h = a.msgs[i].msg_hdr;
      h = msghdr{};
      h.msg_name = &a.from[i];
      h.msg_namelen = sizeof(sockaddr_ll);
      h.msg_iov = &a.iov[i];
      h.msg_iovlen = 1;
      h.msg_control = a.control[i].data();
      h.msg_controllen = a.control[i].size();
      a.msgs[i].msg_len = 0;
    }
    const int n = recvmmsg(fd_, a.msgs.data(), static_cast<unsigned>(want), MSG_DONTWAIT | MSG_TRUNC, nullptr);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        // A device that went away reports it here until the socket closes;
        // counted once a turn, so a dead socket does not flood the counter.
        *failed = true;
        MOX_TRACE(trace, 4, deviceName_ << ": " << errnoText("receive"));
      }
      break;
    }
    for (int i = 0; i < n; ++i) {
      const msghdr& h = a.msgs[i].msg_hdr;
      const size_t len = a.msgs[i].msg_len;
      if (a.from[i].sll_pkttype == PACKET_OUTGOING) {
        ++rxOutgoing_;
        continue;
      }
      if ((h.msg_flags & MSG_TRUNC) || len > kMaxFrame) {
        ++rxTruncated_;
        rxErrors(1);
        continue;
      }
      bool tagged = false;
      U16 tpid = ETH_P_8021Q, tci = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&h), c)) {
        if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA ||
            c->cmsg_len < CMSG_LEN(sizeof(tpacket_auxdata))) {
          continue;
        }
        tpacket_auxdata aux;
        memcpy(&aux, CMSG_DATA(c), sizeof(aux));
        tagged = (aux.tp_status & TP_STATUS_VLAN_VALID) || aux.tp_vlan_tci != 0;
        if (aux.tp_status & TP_STATUS_VLAN_TPID_VALID) tpid = aux.tp_vlan_tpid;
        tci = aux.tp_vlan_tci;
      }
      if (rxFrame(a.frames[i].data() + kTagLen, len, tagged, tpid, tci)) ++handed;
    }
    left -= static_cast<size_t>(n);
    if (static_cast<size_t>(n) < want) break;  // drained
  }
  return handed;
}

Zenap::EthDevice::TxResult PacketEthDevice::send(const void* iovp, size_t iovCount) {
  msghdr h{};
  h.msg_iov = const_cast<iovec*>(static_cast<const iovec*>(iovp));
  h.msg_iovlen = iovCount;
  ++txSingles_;
  for (;;) {
    if (sendmsg(fd_, &h, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
      ++txFrames_;
      return TxResult::sent;
    }
    if (errno == EINTR) continue;
    const int err = errno;
    MOX_TRACE(trace, 4, deviceName_ << ": send: " << strerror(err));
    return noRoom(err) ? TxResult::dropped : TxResult::error;
  }
}

Zenap::EthDevice::TxResult PacketEthDevice::txFrame(const Mox::U8* p, size_t len, const Mox::U8* tag) {
  const size_t total = len + (tag ? kTagLen : 0);
  Mox::EventLoop* loop = Mox::activityManager();
  if (total > kTxBytes || !loop->inTurn()) {
    // At once, behind what already waits.
    txFlush();
    Mox::U8* q = const_cast<Mox::U8*>(p);
    if (!tag) {
      iovec iov{q, len};
      return send(&iov, 1);
    }
    iovec iov[3] = {{q, kAddrLen}, {const_cast<Mox::U8*>(tag), kTagLen}, {q + kAddrLen, len - kAddrLen}};
    return send(iov, 3);
  }
  if (!tx_) tx_ = std::make_unique<TxQueue>();
  TxQueue& t = *tx_;
  if (t.count == kTxBatch || t.used + total > kTxBytes) txFlush();
  Mox::U8* to = t.bytes.data() + t.used;
  if (tag) {
    memcpy(to, p, kAddrLen);
    memcpy(to + kAddrLen, tag, kTagLen);
    memcpy(to + kAddrLen + kTagLen, p + kAddrLen, len - kAddrLen);
  } else {
    memcpy(to, p, len);
  }
  t.len[t.count++] = static_cast<Mox::U32>(total);
  t.used += total;
  if (!turnEndPending()) loop->atTurnEnd(this);
  return TxResult::sent;
}

size_t PacketEthDevice::txQueued() const { return tx_ ? tx_->count : 0; }

void PacketEthDevice::txFailed(int err) {
  MOX_TRACE(trace, 4, deviceName_ << ": send: " << strerror(err));
  Zenap::EthDevPam* p = pam();
  if (!p) return;
  if (noRoom(err)) {
    p->txDropsInc(1);
  } else {
    p->txErrorsInc(1);
  }
}

void PacketEthDevice::txFlush() {
  if (!tx_ || tx_->count == 0) return;
  TxQueue& t = *tx_;
  const size_t count = t.count;
  Mox::U8* at = t.bytes.data();
  for (size_t i = 0; i < count; ++i) {
    t.iov[i] = iovec{at, t.len[i]};
    at += t.len[i];
    msghdr& h = t.msgs[i].msg_hdr;
    h = msghdr{};
    h.msg_iov = &t.iov[i];
    h.msg_iovlen = 1;
    t.msgs[i].msg_len = 0;
  }
  t.count = 0;
  t.used = 0;
  ++txBatches_;
  // The kernel stops at the first frame it cannot send and says how many
  // went; that frame is tried alone to learn why, counted, and passed.
  size_t done = 0;
  while (done < count) {
    const int n = sendmmsg(fd_, t.msgs.data() + done, static_cast<unsigned>(count - done),
                           MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      txFrames_ += static_cast<Mox::U64>(n);
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    txFailed(n < 0 ? errno : EIO);
    ++done;
  }
}

Zenap::EthDevice::TxResult PacketEthDevice::transmit(const Pkt& frame) {
  return txFrame(frame.frameData(), frame.frameLen(), nullptr);
}

Zenap::EthDevice::TxResult PacketEthDevice::transmitTagged(const Pkt& frame, U16 tci) {
  if (frame.frameLen() < ETH_HLEN) return TxResult::error;
  const Mox::U8 tag[kTagLen] = {0x81, 0x00, static_cast<Mox::U8>(tci >> 8), static_cast<Mox::U8>(tci)};
  return txFrame(frame.frameData(), frame.frameLen(), tag);
}

// ---------------------------------------------------------------------------

std::string PacketEthDevBackend::deviceName(const IntfId& intf) const {
  std::string name = deviceNameOf_ ? deviceNameOf_(intf) : std::string();
  return name.empty() ? intf.stringValue() : name;
}

Ptr<Zenap::EthDevice> PacketEthDevBackend::ethDevice(const IntfId& intf) {
  std::string error;
  Ptr<PacketEthDevice> dev = PacketEthDevice::open(intf, deviceName(intf), &error);
  if (!dev) lastError_ = error;
  return dev;
}

}  // namespace Linux
