#include "Linux/Netlink.h"

#include <errno.h>
#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string.h>
#include <sys/socket.h>

#include <vector>

namespace Linux {

namespace {

struct CbState {
  const NetlinkSocket::MsgHandler* onMsg;
  bool done = false;
};

int dataCb(const nlmsghdr* nlh, void* data) {
  auto* st = static_cast<CbState*>(data);
  if (st->onMsg && *st->onMsg) (*st->onMsg)(nlh);
  return MNL_CB_OK;
}

// Buffers sized for a dump of many links or database entries at a time.
constexpr size_t kReadBuf = 64 * 1024;

}  // namespace

NetlinkSocket::~NetlinkSocket() { close(); }

bool NetlinkSocket::fail(const std::string& what, int err) {
  error_ = what + ": " + strerror(err);
  return false;
}

bool NetlinkSocket::open(unsigned groups, bool nonBlocking) {
  close();
  nl_ = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0));
  if (!nl_) return fail("netlink socket", errno);
  if (mnl_socket_bind(nl_, groups, MNL_SOCKET_AUTOPID) < 0) {
    const int err = errno;
    close();
    return fail("netlink bind", err);
  }
  // Extended acknowledgements carry the kernel's reason; a kernel without
  // them still works.
  int one = 1;
  mnl_socket_setsockopt(nl_, NETLINK_EXT_ACK, &one, sizeof(one));
  if (groups) {
    int rcvbuf = 4 * 1024 * 1024;
    setsockopt(mnl_socket_get_fd(nl_), SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof(rcvbuf));
  }
  portId_ = mnl_socket_get_portid(nl_);
  return true;
}

void NetlinkSocket::close() {
  if (nl_) mnl_socket_close(nl_);
  nl_ = nullptr;
}

int NetlinkSocket::fd() const { return nl_ ? mnl_socket_get_fd(nl_) : -1; }

NetlinkRequest NetlinkSocket::newRequest(unsigned short type, unsigned short flags, size_t fixedLen) {
  NetlinkRequest r;
  r.buf.assign(MNL_SOCKET_BUFFER_SIZE, 0);
  r.nlh = mnl_nlmsg_put_header(r.buf.data());
  r.nlh->nlmsg_type = type;
  r.nlh->nlmsg_flags = static_cast<unsigned short>(NLM_F_REQUEST | flags);
  r.nlh->nlmsg_seq = nextSeq();
  r.fixed = mnl_nlmsg_put_extra_header(r.nlh, fixedLen);
  return r;
}

bool NetlinkSocket::request(nlmsghdr* nlh, const MsgHandler& onMsg) {
  if (!nl_) return fail("netlink", EBADF);
  nlh->nlmsg_flags |= NLM_F_ACK;
  if (mnl_socket_sendto(nl_, nlh, nlh->nlmsg_len) < 0) return fail("netlink send", errno);
  std::vector<char> buf(kReadBuf);
  CbState st{&onMsg};
  for (;;) {
    const ssize_t n = mnl_socket_recvfrom(nl_, buf.data(), buf.size());
    if (n < 0) return fail("netlink receive", errno);
    const int r = mnl_cb_run(buf.data(), n, nlh->nlmsg_seq, portId_, dataCb, &st);
    if (r == MNL_CB_ERROR) return fail("netlink request", errno);
    if (r == MNL_CB_STOP) return true;
  }
}

bool NetlinkSocket::send(const nlmsghdr* nlh) {
  if (!nl_) return fail("netlink", EBADF);
  if (mnl_socket_sendto(nl_, nlh, nlh->nlmsg_len) < 0) return fail("netlink send", errno);
  return true;
}

bool NetlinkSocket::readPending(const MsgHandler& onMsg, const std::function<void()>& onDone) {
  overrun_ = false;
  if (!nl_) return fail("netlink", EBADF);
  std::vector<char> buf(kReadBuf);
  CbState st{&onMsg};
  for (;;) {
    const ssize_t n = mnl_socket_recvfrom(nl_, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
      if (errno == ENOBUFS) overrun_ = true;
      return fail("netlink receive", errno);
    }
    // Sequence 0 and port 0: events and dump parts alike.
    const int r = mnl_cb_run(buf.data(), n, 0, 0, dataCb, &st);
    if (r == MNL_CB_STOP && onDone) onDone();
    if (r == MNL_CB_ERROR) return fail("netlink message", errno);
  }
}

}  // namespace Linux
