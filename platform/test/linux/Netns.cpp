/*
 * Moves the test process into a fresh network namespace, drives it with shell commands and an
 * event loop, and returns it to the saved one afterwards. Set-up and tear-down mirror each other
 * through the saved namespace descriptor, which stays -1 when a test is skipped. Packet sockets
 * opened in between see frames at one device and rebuild the VLAN tag the kernel took out.
 */
#include "Netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace LinuxTest {

void NetnsTest::SetUp() {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
  // Opened before unshare, since afterwards this path names the new namespace and the way back
  // would be lost.
  home_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(home_, 0);
  ASSERT_EQ(unshare(CLONE_NEWNET), 0) << strerror(errno);
  sh("ip link set lo up");
  scoped_ = std::make_unique<Mox::ScopedEventLoop>(Mox::make<Mox::EventLoop>());
}

void NetnsTest::TearDown() {
  scoped_.reset();
  if (home_ >= 0) {
    // Leaving drops the last reference: the namespace and its devices go.
    EXPECT_EQ(setns(home_, CLONE_NEWNET), 0);
    close(home_);
  }
}

void NetnsTest::sh(const std::string& cmd) {
  const int rc = system(cmd.c_str());
  // A failed ASSERT returns from this function only; the caller runs on unless it checks
  // HasFatalFailure().
  ASSERT_EQ(rc, 0) << cmd;
}

std::string NetnsTest::shOut(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool NetnsTest::runUntil(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the deadline, so one that already holds succeeds even with zero
  // seconds.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    loop()->runOnce(0.02);
  }
  return true;
}

RawSocket::RawSocket(const std::string& dev) {
  fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  if (fd_ < 0) return;
  int one = 1;
  // Makes the kernel attach the stripped VLAN tag as control data, from which recv() restores it.
  setsockopt(fd_, SOL_PACKET, PACKET_AUXDATA, &one, sizeof(one));
  setsockopt(fd_, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof(one));
  sockaddr_ll sll{};
  sll.sll_family = AF_PACKET;
  sll.sll_protocol = htons(ETH_P_ALL);
  sll.sll_ifindex = static_cast<int>(if_nametoindex(dev.c_str()));
  if (bind(fd_, reinterpret_cast<sockaddr*>(&sll), sizeof(sll)) < 0) {
    close(fd_);
    // Makes ok() false and keeps the destructor from closing the descriptor twice.
    fd_ = -1;
  }
}

RawSocket::~RawSocket() {
  if (fd_ >= 0) close(fd_);
}

bool RawSocket::send(const std::string& frame) {
  return ::send(fd_, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
}

std::string RawSocket::recv(double seconds) {
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return {};
    char buf[2048];
    char ctl[CMSG_SPACE(sizeof(tpacket_auxdata))];
    iovec iov{buf, sizeof(buf)};
    sockaddr_ll from{};
    msghdr h{};
    h.msg_name = &from;
    h.msg_namelen = sizeof(from);
    h.msg_iov = &iov;
    h.msg_iovlen = 1;
    h.msg_control = ctl;
    h.msg_controllen = sizeof(ctl);
    const ssize_t n = recvmsg(fd_, &h, 0);
    if (n < 0) return {};
    if (from.sll_pkttype == PACKET_OUTGOING) continue;
    std::string frame(buf, static_cast<size_t>(n));
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
      if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA) continue;
      tpacket_auxdata aux;
      memcpy(&aux, CMSG_DATA(c), sizeof(aux));
      if ((aux.tp_status & TP_STATUS_VLAN_VALID) && frame.size() >= 12) {
        // The tag goes in after the two 6-byte MAC addresses. A TCI of 0xa00a (priority 5, VLAN
        // 10) becomes the bytes 81 00 a0 0a, high byte first.
        const char tag[4] = {char(0x81), 0, char(aux.tp_vlan_tci >> 8), char(aux.tp_vlan_tci)};
        frame.insert(12, tag, 4);
      }
    }
    // The kernel's own traffic (neighbour discovery) is of no interest.
    if (frame.size() >= 14 && (frame[12] == char(0x86) && frame[13] == char(0xdd))) continue;
    return frame;
  }
}

}  // namespace LinuxTest
