#include "Linux/PacketEthDev.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <string.h>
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

}  // namespace

Ptr<PacketEthDevice> PacketEthDevice::open(const IntfId& intf, const std::string& deviceName,
                                           std::string* error) {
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
  sockaddr_ll sll{};
  sll.sll_family = AF_PACKET;
  sll.sll_protocol = htons(ETH_P_ALL);
  sll.sll_ifindex = ifindex;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof(sll)) < 0) {
    return failed(errnoText("bind"));  // the device closes the socket
  }
  PacketEthDevice* raw = dev.ptr();
  Mox::activityManager()->watchFd(fd, [raw] {
    Ptr<PacketEthDevice> hold(raw);
    raw->rxPkts();
  });
  MOX_TRACE(trace, 5, "opened " << deviceName << " (ifindex " << ifindex << ") for " << intf);
  return dev;
}

PacketEthDevice::PacketEthDevice(IntfId intf, std::string deviceName, int ifindex, int fd)
    : EthDevice(std::move(intf)), deviceName_(std::move(deviceName)), ifindex_(ifindex), fd_(fd) {}

PacketEthDevice::~PacketEthDevice() {
  Mox::activityManager()->unwatchFd(fd_);
  ::close(fd_);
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
  tpacket_stats st{};
  socklen_t len = sizeof(st);
  // Reading the statistics resets them.
  if (getsockopt(fd_, SOL_PACKET, PACKET_STATISTICS, &st, &len) < 0 || st.tp_drops == 0) return;
  rxKernelDrops_ += st.tp_drops;
  rxErrors(st.tp_drops);
}

size_t PacketEthDevice::rxPkts() {
  RxArena& a = rxArena();
  size_t handed = 0;
  size_t left = rxBudget_;
  // Frames the socket's queue has no room for stay in the kernel's buffer
  // until its reader catches up; read now, they could only be dropped.
  if (const Zenap::EthDevPam* p = pam()) {
    const size_t room = p->rxQueueLen() < p->rxQueueLimit() ? p->rxQueueLimit() - p->rxQueueLen() : 0;
    if (room < left) left = room;
  }
  bool failed = false;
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
        failed = true;
        MOX_TRACE(trace, 4, deviceName_ << ": " << errnoText("receive"));
      }
      break;
    }
    for (int i = 0; i < n; ++i) {
      const msghdr& h = a.msgs[i].msg_hdr;
      size_t len = a.msgs[i].msg_len;
      if (a.from[i].sll_pkttype == PACKET_OUTGOING) {
        ++rxOutgoing_;
        continue;
      }
      if ((h.msg_flags & MSG_TRUNC) || len > kMaxFrame) {
        ++rxTruncated_;
        rxErrors(1);
        continue;
      }
      Mox::U8* frame = a.frames[i].data() + kTagLen;
      for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&h), c)) {
        if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA ||
            c->cmsg_len < CMSG_LEN(sizeof(tpacket_auxdata))) {
          continue;
        }
        tpacket_auxdata aux;
        memcpy(&aux, CMSG_DATA(c), sizeof(aux));
        const bool tagged = (aux.tp_status & TP_STATUS_VLAN_VALID) || aux.tp_vlan_tci != 0;
        if (tagged && len >= kAddrLen) {
          const U16 tpid = (aux.tp_status & TP_STATUS_VLAN_TPID_VALID) ? aux.tp_vlan_tpid : ETH_P_8021Q;
          memmove(frame - kTagLen, frame, kAddrLen);
          frame -= kTagLen;
          frame[12] = static_cast<Mox::U8>(tpid >> 8);
          frame[13] = static_cast<Mox::U8>(tpid);
          frame[14] = static_cast<Mox::U8>(aux.tp_vlan_tci >> 8);
          frame[15] = static_cast<Mox::U8>(aux.tp_vlan_tci);
          len += kTagLen;
        }
      }
      ++rxFrames_;
      Zenap::EthDevPam* p = pam();
      if (!p) {
        ++rxUnclaimed_;
        continue;
      }
      if (p->rxPktFromDevice(Zenap::globalPktManager()->newPkt(
              std::string_view(reinterpret_cast<const char*>(frame), len)))) {
        ++handed;
      }
    }
    left -= static_cast<size_t>(n);
    if (static_cast<size_t>(n) < want) break;  // drained
  }
  if (failed) rxErrors(1);
  readKernelDrops();
  return handed;
}

Zenap::EthDevice::TxResult PacketEthDevice::send(const void* iovp, size_t iovCount) {
  msghdr h{};
  h.msg_iov = const_cast<iovec*>(static_cast<const iovec*>(iovp));
  h.msg_iovlen = iovCount;
  for (;;) {
    if (sendmsg(fd_, &h, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
      ++txFrames_;
      return TxResult::sent;
    }
    if (errno == EINTR) continue;
    const int err = errno;
    MOX_TRACE(trace, 4, deviceName_ << ": send: " << strerror(err));
    return (err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS) ? TxResult::dropped : TxResult::error;
  }
}

Zenap::EthDevice::TxResult PacketEthDevice::transmit(const Pkt& frame) {
  iovec iov{const_cast<Mox::U8*>(frame.frameData()), frame.frameLen()};
  return send(&iov, 1);
}

Zenap::EthDevice::TxResult PacketEthDevice::transmitTagged(const Pkt& frame, U16 tci) {
  if (frame.frameLen() < ETH_HLEN) return TxResult::error;
  Mox::U8 tag[kTagLen] = {0x81, 0x00, static_cast<Mox::U8>(tci >> 8), static_cast<Mox::U8>(tci)};
  Mox::U8* p = const_cast<Mox::U8*>(frame.frameData());
  iovec iov[3] = {{p, kAddrLen}, {tag, kTagLen}, {p + kAddrLen, frame.frameLen() - kAddrLen}};
  return send(iov, 3);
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
