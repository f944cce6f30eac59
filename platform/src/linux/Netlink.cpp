#include "Linux/Netlink.h"

#include <errno.h>
#include <libmnl/libmnl.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string.h>
#include <sys/socket.h>

#include <vector>

namespace Linux {

namespace {

// Buffers sized for a dump of many links or database entries at a time.
constexpr size_t kReadBuf = 64 * 1024;
// What one system call of a batch carries at most.
constexpr size_t kBatchLimit = 32 * 1024;

#ifndef NLM_F_CAPPED
#define NLM_F_CAPPED 0x100
#endif
#ifndef NLM_F_ACK_TLVS
#define NLM_F_ACK_TLVS 0x200
#endif

enum class Walk { more, done, stop };

// Hands every message in `buf` to the callbacks: `onAck` for error and
// acknowledgement messages (NLMSG_ERROR), `onMsg` for the others; the end of
// a dump (NLMSG_DONE) gives `done`. A message of another sequence number or
// port than asked for (when asked: not 0) is skipped.
template <class OnMsg, class OnAck>
Walk walk(const char* buf, size_t len, unsigned seq, unsigned port, OnMsg&& onMsg, OnAck&& onAck) {
  Walk result = Walk::more;
  const auto* nlh = reinterpret_cast<const nlmsghdr*>(buf);
  int rem = static_cast<int>(len);
  for (; mnl_nlmsg_ok(nlh, rem); nlh = mnl_nlmsg_next(nlh, &rem)) {
    if (seq && nlh->nlmsg_seq && nlh->nlmsg_seq != seq) continue;
    if (port && nlh->nlmsg_pid && nlh->nlmsg_pid != port) continue;
    if (nlh->nlmsg_type == NLMSG_NOOP) continue;
    if (nlh->nlmsg_type == NLMSG_DONE) {
      result = Walk::done;
      continue;
    }
    if (nlh->nlmsg_type == NLMSG_ERROR) {
      NetlinkAck ack;
      if (parseNetlinkAck(nlh, &ack) && onAck(ack)) result = Walk::stop;
      continue;
    }
    if (nlh->nlmsg_type == NLMSG_OVERRUN) continue;
    onMsg(nlh);
  }
  return result;
}

}  // namespace

bool parseNetlinkAck(const nlmsghdr* nlh, NetlinkAck* out) {
  if (nlh->nlmsg_type != NLMSG_ERROR || mnl_nlmsg_get_payload_len(nlh) < sizeof(nlmsgerr)) return false;
  const auto* e = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(nlh));
  out->seq = e->msg.nlmsg_seq;
  out->error = -e->error;
  out->message.clear();
  if (!(nlh->nlmsg_flags & NLM_F_ACK_TLVS)) return true;
  // The attributes follow the request's header, or the whole request when
  // the answer was not capped.
  size_t at = sizeof(nlmsgerr);
  if (!(nlh->nlmsg_flags & NLM_F_CAPPED) && e->error != 0 && e->msg.nlmsg_len > sizeof(nlmsghdr)) {
    at += e->msg.nlmsg_len - sizeof(nlmsghdr);
  }
  const size_t payload = mnl_nlmsg_get_payload_len(nlh);
  if (at >= payload) return true;
  const auto* a = reinterpret_cast<const nlattr*>(static_cast<const char*>(mnl_nlmsg_get_payload(nlh)) + at);
  int rem = static_cast<int>(payload - at);
  for (; mnl_attr_ok(a, rem); a = mnl_attr_next(a)) {
    rem -= static_cast<int>(MNL_ALIGN(a->nla_len));
    if (mnl_attr_get_type(a) == NLMSGERR_ATTR_MSG && mnl_attr_validate(a, MNL_TYPE_NUL_STRING) >= 0) {
      out->message = mnl_attr_get_str(a);
      // The kernel ends some texts with a full stop, some not.
      while (!out->message.empty() && (out->message.back() == '.' || out->message.back() == '\n')) {
        out->message.pop_back();
      }
    }
  }
  return true;
}

bool parseBridgeMcastState(const nlmsghdr* nlh, BridgeMcastState* out) {
  if (nlh->nlmsg_type != RTM_NEWLINK || mnl_nlmsg_get_payload_len(nlh) < sizeof(ifinfomsg)) return false;
  struct Found {
    bool bridge = false;
    BridgeMcastState s;
  } f;
  mnl_attr_parse(nlh, sizeof(ifinfomsg), [](const nlattr* a, void* data) {
    if (mnl_attr_get_type(a) != IFLA_LINKINFO) return MNL_CB_OK;
    mnl_attr_parse_nested(a, [](const nlattr* b, void* data) {
      auto* f = static_cast<Found*>(data);
      if (mnl_attr_get_type(b) == IFLA_INFO_KIND && mnl_attr_validate(b, MNL_TYPE_NUL_STRING) >= 0) {
        f->bridge = strcmp(mnl_attr_get_str(b), "bridge") == 0;
      }
      if (mnl_attr_get_type(b) != IFLA_INFO_DATA) return MNL_CB_OK;
      mnl_attr_parse_nested(b, [](const nlattr* c, void* data) {
        auto* f = static_cast<Found*>(data);
        const int t = mnl_attr_get_type(c);
        if (t == IFLA_BR_MCAST_SNOOPING && mnl_attr_get_payload_len(c) >= 1) {
          f->s.snooping = mnl_attr_get_u8(c) != 0;
        }
        if (t == IFLA_BR_MCAST_HASH_MAX && mnl_attr_get_payload_len(c) >= 4) {
          f->s.hashMax = mnl_attr_get_u32(c);
        }
        return MNL_CB_OK;
      }, data);
      return MNL_CB_OK;
    }, data);
    return MNL_CB_OK;
  }, &f);
  if (!f.bridge) return false;
  *out = f.s;
  return true;
}

NetlinkSocket::~NetlinkSocket() { close(); }

bool NetlinkSocket::fail(const std::string& what, int err) {
  errno_ = err;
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
  // Extended acknowledgements carry the kernel's reason, and an error
  // answer need not carry the whole request back; a kernel without them
  // still works.
  int one = 1;
  mnl_socket_setsockopt(nl_, NETLINK_EXT_ACK, &one, sizeof(one));
  mnl_socket_setsockopt(nl_, NETLINK_CAP_ACK, &one, sizeof(one));
  if (groups || nonBlocking) {
    // Events, or the answers of batches, wait here until the loop reads them.
    int rcvbuf = 4 * 1024 * 1024;
    setsockopt(mnl_socket_get_fd(nl_), SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof(rcvbuf));
  }
  portId_ = mnl_socket_get_portid(nl_);
  return true;
}

void NetlinkSocket::close() {
  if (batch_) mnl_nlmsg_batch_stop(batch_);
  batch_ = nullptr;
  batchCount_ = 0;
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
  kernelMessage_.clear();
  if (!nl_) return fail("netlink", EBADF);
  nlh->nlmsg_flags |= NLM_F_ACK;
  if (mnl_socket_sendto(nl_, nlh, nlh->nlmsg_len) < 0) return fail("netlink send", errno);
  if (readBuf_.size() < kReadBuf) readBuf_.resize(kReadBuf);
  const unsigned seq = nlh->nlmsg_seq;
  for (;;) {
    const ssize_t n = mnl_socket_recvfrom(nl_, readBuf_.data(), readBuf_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("netlink receive", errno);
    }
    int err = 0;
    const Walk w = walk(
        readBuf_.data(), static_cast<size_t>(n), seq, portId_,
        [&](const nlmsghdr* m) {
          if (onMsg) onMsg(m);
        },
        [&](const NetlinkAck& a) {
          if (a.seq != seq) return false;
          err = a.error;
          kernelMessage_ = a.message;
          return true;
        });
    if (w == Walk::stop) {
      if (err == 0) return true;
      fail(kernelMessage_.empty() ? std::string("netlink request") : kernelMessage_, err);
      return false;
    }
    if (w == Walk::done) return true;
  }
}

bool NetlinkSocket::sendBuf(const void* buf, size_t len) {
  for (;;) {
    if (mnl_socket_sendto(nl_, buf, len) >= 0) return true;
    if (errno != EINTR) return fail("netlink send", errno);
  }
}

bool NetlinkSocket::send(const nlmsghdr* nlh) {
  if (!nl_) return fail("netlink", EBADF);
  return sendBuf(nlh, nlh->nlmsg_len);
}

bool NetlinkSocket::readPending(const MsgHandler& onMsg, const std::function<void()>& onDone,
                                const AckHandler& onError) {
  for (;;) {
    ssize_t n = 0;
    if (!receive(&n)) return false;
    if (n == 0) return true;
    // Events and dump parts alike; an acknowledgement of success (there
    // are none unless asked for) says nothing.
    const Walk w = walk(
        readBuf_.data(), static_cast<size_t>(n), 0, 0,
        [&](const nlmsghdr* m) {
          if (onMsg) onMsg(m);
        },
        [&](const NetlinkAck& a) {
          if (a.error && onError) onError(a);
          return false;
        });
    if (w == Walk::done && onDone) onDone();
  }
}

bool NetlinkSocket::receive(ssize_t* n) {
  overrun_ = false;
  if (!nl_) return fail("netlink", EBADF);
  if (readBuf_.size() < kReadBuf) readBuf_.resize(kReadBuf);
  for (;;) {
    *n = mnl_socket_recvfrom(nl_, readBuf_.data(), readBuf_.size());
    if (*n >= 0) return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      *n = 0;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == ENOBUFS) overrun_ = true;
    return fail("netlink receive", errno);
  }
}

void* NetlinkSocket::batchNext() {
  if (!batch_) {
    batchBuf_.assign(kBatchLimit + kBatchMsgMax, 0);
    batch_ = mnl_nlmsg_batch_start(batchBuf_.data(), kBatchLimit);
  }
  // Only the header: libmnl's writers clear the fixed header and the
  // attributes' padding they add.
  void* at = mnl_nlmsg_batch_current(batch_);
  memset(at, 0, sizeof(nlmsghdr));
  return at;
}

unsigned NetlinkSocket::batchPut() {
  auto* nlh = static_cast<nlmsghdr*>(mnl_nlmsg_batch_current(batch_));
  nlh->nlmsg_flags |= NLM_F_REQUEST;
  nlh->nlmsg_flags &= static_cast<unsigned short>(~NLM_F_ACK);
  nlh->nlmsg_seq = nextSeq();
  const unsigned seq = nlh->nlmsg_seq;
  ++batchCount_;
  if (!mnl_nlmsg_batch_next(batch_)) {
    // The last message did not fit: what is before it goes now, and the
    // message moves to the front of the next part.
    if (!nl_ || !sendBuf(mnl_nlmsg_batch_head(batch_), mnl_nlmsg_batch_size(batch_))) batchFailed_ = true;
    mnl_nlmsg_batch_reset(batch_);
  }
  return seq;
}

bool NetlinkSocket::batchSend() {
  if (batchCount_ == 0) return true;
  bool ok = !batchFailed_;
  if (!nl_) {
    ok = fail("netlink", EBADF);
  } else if (!mnl_nlmsg_batch_is_empty(batch_)) {
    ok = sendBuf(mnl_nlmsg_batch_head(batch_), mnl_nlmsg_batch_size(batch_)) && ok;
  }
  mnl_nlmsg_batch_reset(batch_);
  batchCount_ = 0;
  batchFailed_ = false;
  return ok;
}

bool NetlinkSocket::readAcks(const AckHandler& onAck, const std::function<bool()>& awaited) {
  // Each answer is a message of its own: reading stops once none is
  // awaited, without a last call that finds nothing (but reads what is
  // there when called).
  for (bool first = true; first || !awaited || awaited(); first = false) {
    ssize_t n = 0;
    if (!receive(&n)) return false;
    if (n == 0) return true;
    walk(readBuf_.data(), static_cast<size_t>(n), 0, portId_, [](const nlmsghdr*) {},
         [&](const NetlinkAck& a) {
           onAck(a);
           return false;
         });
  }
  return true;
}

}  // namespace Linux
