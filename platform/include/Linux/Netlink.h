// A routing-netlink socket over libmnl, for the Linux pieces of the
// platform: requests answered by an acknowledgement or a dump, batches of
// requests sent in one system call and answered later, and event
// subscriptions read on the event loop.
#pragma once

#include <functional>
#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

struct mnl_socket;
struct mnl_nlmsg_batch;
struct nlmsghdr;

namespace Linux {

// A request being written: the netlink header and, zeroed behind it, the
// message's fixed header of the size asked for.
struct NetlinkRequest {
  std::vector<char> buf;
  nlmsghdr* nlh = nullptr;
  void* fixed = nullptr;
  template <class T>
  T* fixedHdr() const {
    return static_cast<T*>(fixed);
  }
};

// The kernel's answer to one request: 0 or the error (a positive errno),
// and the text of its extended acknowledgement (empty when it gave none).
struct NetlinkAck {
  unsigned seq = 0;
  int error = 0;
  std::string message;
};

class NetlinkSocket {
 public:
  // One message of an answer or an event.
  using MsgHandler = std::function<void(const nlmsghdr*)>;
  using AckHandler = std::function<void(const NetlinkAck&)>;

  NetlinkSocket() = default;
  ~NetlinkSocket();
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;

  // Opens a NETLINK_ROUTE socket subscribed to `groups` (RTMGRP_* bits),
  // non-blocking when asked. False, with the reason in error(), when the
  // kernel refuses.
  bool open(unsigned groups = 0, bool nonBlocking = false);
  void close();
  bool isOpen() const { return nl_ != nullptr; }
  int fd() const;
  const std::string& error() const { return error_; }
  // The text of the kernel's extended acknowledgement of the last failed
  // request (empty when it gave none).
  const std::string& kernelMessage() const { return kernelMessage_; }
  // The errno of the last failure.
  int lastErrno() const { return errno_; }

  // A fresh sequence number for a request; never 0, which answers of no
  // request carry. They wrap: compare them with seqBefore().
  unsigned nextSeq() {
    if (++seq_ == 0) ++seq_;
    return seq_;
  }
  // The number the next one follows (tests start near the wrap).
  void seqIs(unsigned seq) { seq_ = seq; }
  // A request of this type and flags (NLM_F_REQUEST added) with a fixed
  // header of `fixedLen` bytes and a fresh sequence number.
  NetlinkRequest newRequest(unsigned short type, unsigned short flags, size_t fixedLen);

  // Sends the request in `buf` (its header's sequence number set) and reads
  // until its acknowledgement, its error or the end of its dump, handing
  // every answer message to `onMsg`. False, with error(), lastErrno() and
  // kernelMessage() set, when the kernel answered an error or the socket
  // failed. Blocking sockets only.
  bool request(nlmsghdr* nlh, const MsgHandler& onMsg = {});

  // Reads what waits on a non-blocking socket and hands each message to
  // `onMsg`: events, and the parts of a dump, whose end calls `onDone`. An
  // error answer (to a request sent with send()) goes to `onError` when
  // given and ends nothing. False when the kernel dropped messages (the
  // reader should dump again) or the socket failed; error() tells which.
  bool readPending(const MsgHandler& onMsg, const std::function<void()>& onDone,
                   const AckHandler& onError = {});
  // Sends a request without waiting for its answer (non-blocking sockets).
  bool send(const nlmsghdr* nlh);
  // Whether the last failure of readPending or readAcks was a lost-message
  // overrun.
  bool overrun() const { return overrun_; }

  // Batches (non-blocking sockets; NETLINK_CAP_ACK is set on every socket,
  // so an error answer carries the request's header and the kernel's text,
  // not the whole request).
  //
  // batchNext() gives room for one message at the end of the batch, its
  // header zeroed: write it there (at most kBatchMsgMax bytes) and call
  // batchPut(), which sets its sequence number (returned) and asks for no
  // acknowledgement of success: the kernel answers only a refusal.
  // batchSend() sends the batch in as few system calls as its size needs.
  // The kernel carries routing requests out inside the send, so when it
  // returns the refusals of every request sent wait on the socket, where
  // readAcks() takes them; a request that none names was carried out.
  static constexpr size_t kBatchMsgMax = 1024;
  void* batchNext();
  unsigned batchPut();
  // Messages put since the last batchSend().
  size_t batchCount() const { return batchCount_; }
  // Sends the batch; false when a part of it could not be sent (error()
  // then set, and what was sent may be answered or not).
  bool batchSend();
  // Reads the answers waiting (non-blocking) and hands each to `onAck`,
  // while `awaited` (when given) says more are to come, else until none
  // waits. False when answers were lost (overrun()) or the socket failed.
  bool readAcks(const AckHandler& onAck, const std::function<bool()>& awaited = {});

 private:
  bool fail(const std::string& what, int err);
  bool sendBuf(const void* buf, size_t len);
  // One read into readBuf_ without waiting: its length in `n`, 0 when
  // nothing waits; false when the socket failed or overran.
  bool receive(ssize_t* n);

  mnl_socket* nl_ = nullptr;
  unsigned portId_ = 0;
  unsigned seq_ = 0;
  bool overrun_ = false;
  int errno_ = 0;
  std::string error_;
  std::string kernelMessage_;
  std::vector<char> batchBuf_;
  mnl_nlmsg_batch* batch_ = nullptr;
  size_t batchCount_ = 0;
  bool batchFailed_ = false;
  std::vector<char> readBuf_;
};

// Whether sequence number `a` was given out before `b` (within half the
// numbers of each other, as the requests waiting for answers always are).
inline bool seqBefore(unsigned a, unsigned b) { return static_cast<int>(a - b) < 0; }

// A bridge's multicast settings, as the kernel tells them in its link
// messages.
struct BridgeMcastState {
  bool snooping = true;    // IFLA_BR_MCAST_SNOOPING
  unsigned hashMax = 0;    // IFLA_BR_MCAST_HASH_MAX: how many entries its table holds
  friend bool operator==(const BridgeMcastState&, const BridgeMcastState&) = default;
};
// Reads them from a link message (RTM_NEWLINK) of a bridge: false when the
// message is of no bridge.
bool parseBridgeMcastState(const nlmsghdr* nlh, BridgeMcastState* out);

// The parts of an error or acknowledgement message (NLMSG_ERROR): false
// when `nlh` is none.
bool parseNetlinkAck(const nlmsghdr* nlh, NetlinkAck* out);

}  // namespace Linux
