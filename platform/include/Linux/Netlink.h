// A routing-netlink socket over libmnl, for the Linux pieces of the
// platform: requests answered by an acknowledgement or a dump, and event
// subscriptions read on the event loop.
#pragma once

#include <functional>
#include <cstddef>
#include <string>
#include <vector>

struct mnl_socket;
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

class NetlinkSocket {
 public:
  // One message of an answer or an event; returns false to stop reading.
  using MsgHandler = std::function<void(const nlmsghdr*)>;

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

  // A fresh sequence number for a request.
  unsigned nextSeq() { return ++seq_; }
  // A request of this type and flags (NLM_F_REQUEST added) with a fixed
  // header of `fixedLen` bytes and a fresh sequence number.
  NetlinkRequest newRequest(unsigned short type, unsigned short flags, size_t fixedLen);

  // Sends the request in `buf` (its header's sequence number set) and reads
  // until its acknowledgement, its error or the end of its dump, handing
  // every answer message to `onMsg`. False, with error() set, when the kernel
  // answered an error or the socket failed. Blocking sockets only.
  bool request(nlmsghdr* nlh, const MsgHandler& onMsg = {});

  // Reads what waits on a non-blocking socket and hands each message to
  // `onMsg`: events, and the parts of a dump, whose end calls `onDone`.
  // False when the kernel dropped messages (the reader should dump again)
  // or the socket failed; error() tells which.
  bool readPending(const MsgHandler& onMsg, const std::function<void()>& onDone);
  // Sends a request without waiting for its answer (non-blocking sockets).
  bool send(const nlmsghdr* nlh);
  // Whether the last failure of readPending was a lost-message overrun.
  bool overrun() const { return overrun_; }

 private:
  bool fail(const std::string& what, int err);

  mnl_socket* nl_ = nullptr;
  unsigned portId_ = 0;
  unsigned seq_ = 0;
  bool overrun_ = false;
  std::string error_;
};

}  // namespace Linux
