/*
 * Keeps one TCP connection to a peer and exchanges snooping status over it: adv_ goes out as a
 * whole status followed by edits, and the peer's status is mirrored into peer_. The order of the
 * two addresses decides which side connects and which listens, and both paths meet in
 * beginConnection. Outgoing edits gather in ops_, become frames in out_ and leave in a flush
 * posted to the event loop. Incoming bytes pass through in_ to dispatch, which takes nothing
 * before a hello. One timer, set again by rearm, serves retries, the connect deadline, the hold
 * time and keepalives.
 */
#include "Peer/PeerChannel.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <utility>

#include "Mox/EventLoop.h"
#include "Peer/AdvWatch.h"

namespace Peer {

namespace Snoop = Bridging::IgmpSnooping;

namespace {

// What one readable turn takes at most, so a busy peer cannot hold the loop.
constexpr size_t kReadPerTurn = 256 * 1024;
// A connect that has no answer after this long is given up.
constexpr Mox::Seconds kMinConnectTimeout = 1.0;

std::string errnoText(int e) { return std::strerror(e); }

// Points into the caller's storage, so the result lives only as long as `a`. Any family other than
// AF_INET is read as IPv6.
const void* addrBytes(const sockaddr_storage& a, size_t* len) {
  if (a.ss_family == AF_INET) {
    *len = 4;
    return &reinterpret_cast<const sockaddr_in&>(a).sin_addr;
  }
  *len = 16;
  return &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr;
}

// Ports are left out of the comparison, which lets an accepted connection match the peer although
// it comes from a port the kernel picked.
bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  size_t la = 0, lb = 0;
  const void* pa = addrBytes(a, &la);
  const void* pb = addrBytes(b, &lb);
  return la == lb && std::memcmp(pa, pb, la) == 0;
}

std::string addressText(const sockaddr_storage& a) {
  char buf[INET6_ADDRSTRLEN] = "?";
  size_t len = 0;
  const void* p = addrBytes(a, &len);
  if (a.ss_family == AF_INET || a.ss_family == AF_INET6) {
    ::inet_ntop(a.ss_family, p, buf, sizeof buf);
  }
  return buf;
}

// Works on its own copy, so the stored settings keep port 0.
sockaddr_storage withPort(sockaddr_storage a, uint16_t port) {
  if (a.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(a).sin_port = htons(port);
  else reinterpret_cast<sockaddr_in6&>(a).sin6_port = htons(port);
  return a;
}

// Must run before listen or connect, since the signature already covers the segments that open the
// connection. Without a key it leaves the socket as it is and reports success.
bool setMd5(int fd, const ChannelSettings& s, std::string* error) {
  if (s.key.empty()) return true;
  tcp_md5sig sig;
  std::memset(&sig, 0, sizeof sig);
  std::memcpy(&sig.tcpm_addr, &s.peer, s.addrLen);
  sig.tcpm_keylen = uint16_t(s.key.size());
  std::memcpy(sig.tcpm_key, s.key.data(), s.key.size());
  const int rc = ::setsockopt(fd, IPPROTO_TCP, TCP_MD5SIG, &sig, sizeof sig);
  // The key leaves no copy on the stack.
  volatile unsigned char* k = sig.tcpm_key;
  // Written through a volatile pointer so that the compiler cannot drop the clearing as a store
  // nobody reads.
  for (size_t i = 0; i < sizeof sig.tcpm_key; ++i) k[i] = 0;
  if (rc != 0) {
    *error = "TCP MD5 signature refused by the kernel: " + errnoText(errno);
    return false;
  }
  return true;
}

std::string secondsText(double s) {
  std::ostringstream o;
  o << s;
  return o.str();
}

}  // namespace

// --- settings --------------------------------------------------------------------------

bool ChannelSettings::parse(const std::string& localAddress, const std::string& peerAddress,
                            ChannelSettings* out, std::string* error) {
  auto read = [&](const std::string& text, sockaddr_storage* a, const char* what) {
    // Clears the storage first, so the port and the unused bytes are zero whichever family is then
    // filled in.
    std::memset(a, 0, sizeof *a);
    auto* v4 = reinterpret_cast<sockaddr_in*>(a);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(a);
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      return true;
    }
    if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      return true;
    }
    *error = std::string(what) + " '" + text + "' is not an IPv4 or IPv6 address";
    return false;
  };
  // Works on a copy that starts from *out: settings other than the addresses are carried over, and
  // a failed parse leaves *out as it was.
  ChannelSettings s = *out;
  if (!read(localAddress, &s.local, "the local address") ||
      !read(peerAddress, &s.peer, "the peer address")) {
    return false;
  }
  // One addrLen serves both bind and connect, and connects() compares the two addresses byte by
  // byte, so the families have to match.
  if (s.local.ss_family != s.peer.ss_family) {
    *error = "the local and the peer address are of different families";
    return false;
  }
  // With equal addresses connects() would be false on both sides, and both would listen for ever.
  if (sameAddress(s.local, s.peer)) {
    *error = "the local and the peer address are the same";
    return false;
  }
  s.addrLen = s.local.ss_family == AF_INET ? socklen_t(sizeof(sockaddr_in))
                                           : socklen_t(sizeof(sockaddr_in6));
  // Made from the binary form, so logs show one spelling however the address was typed.
  s.localText = addressText(s.local);
  s.peerText = addressText(s.peer);
  *out = std::move(s);
  return true;
}

// The side with the lower address connects. The bytes are in network order, so memcmp compares the
// most significant first: of two addresses that differ only in a last byte of 1 and 2, the one
// with 1 connects. Each side reaches the opposite answer from the same pair, so no role has to be
// configured.
bool ChannelSettings::connects() const {
  size_t la = 0, lb = 0;
  const void* a = addrBytes(local, &la);
  const void* b = addrBytes(peer, &lb);
  return std::memcmp(a, b, std::min(la, lb)) < 0;
}

// --- the channel --------------------------------------------------------------------------

const char* PeerChannel::stateName(State s) {
  switch (s) {
    case State::stopped: return "stopped";
    case State::waiting: return "waiting for the peer";
    case State::connecting: return "connecting";
    case State::backoff: return "waiting to try again";
    case State::handshake: return "connected, waiting for the peer's hello";
    case State::up: return "up";
  }
  return "?";
}

PeerChannel::PeerChannel(ChannelSettings settings, Mox::Ptr<const Snoop::SyncStatus> adv,
                         Mox::Ptr<Snoop::SyncStatus> peer, Log log)
    : settings_(std::move(settings)), adv_(std::move(adv)), peer_(std::move(peer)),
      log_(std::move(log)) {
  backoff_ = settings_.backoffMin;
  // The watcher gets its status only in beginConnection; until then it tells no edits.
  watch_ = Mox::make<AdvWatch>([this](const Op& op) { queueOp(op); });
}

// alive_ is cleared first, because a flush already posted to the loop may run after this object is
// gone and checks that flag before touching it.
PeerChannel::~PeerChannel() {
  *alive_ = false;
  stop();
  // The key is not left in freed memory.
  std::fill(settings_.key.begin(), settings_.key.end(), '\0');
}

void PeerChannel::log(Severity s, const std::string& text) const {
  if (log_) log_(s, "peer channel " + settings_.localText + " - " + settings_.peerText + ": " + text);
}

void PeerChannel::noteError(const std::string& why) {
  stats_.lastError = why;
  stats_.lastErrorAt = Mox::now();
}

void PeerChannel::setState(State s) { state_ = s; }

// Does nothing on a channel that is already started. A false result means the listener could not
// be opened just now, not that the channel gave up: a retry is already scheduled.
bool PeerChannel::start(std::string* error) {
  if (state_ != State::stopped) return true;
  // Created here because rearm does nothing without a timer.
  if (!timer_) timer_ = Mox::make<Timer>(this, Mox::ActivityFacility::clock());
  backoff_ = settings_.backoffMin;
  if (settings_.connects()) {
    log(Severity::info, "started; this side connects to port " + std::to_string(settings_.port) +
                            (settings_.key.empty() ? "" : ", with TCP MD5 signatures"));
    startConnect();
    return true;
  }
  log(Severity::info, "started; this side listens on port " + std::to_string(settings_.port) +
                          (settings_.key.empty() ? "" : ", with TCP MD5 signatures"));
  std::string why;
  if (!openListener(&why)) {
    noteError(why);
    log(Severity::error, why + " (trying again)");
    if (error) *error = why;
    scheduleReconnect();
    return false;
  }
  return true;
}

// Ends everything and goes back to `stopped`, from where start works again. The listener is closed
// before the peer's status is emptied, and the callback runs last, when the state is already
// settled.
void PeerChannel::stop() {
  if (state_ == State::stopped && fd_ < 0 && listenFd_ < 0) return;
  const bool wasUp = up();
  if (fd_ >= 0) {
    Mox::EventLoop* loop = Mox::activityManager();
    loop->unwatchFd(fd_);
    loop->unwatchFdWritable(fd_);
    ::close(fd_);
    fd_ = -1;
  }
  closeListener();
  watch_->statusIs(nullptr);
  out_.clear();
  outOff_ = 0;
  ops_.clear();
  in_.clear();
  clearPeer();
  stats_.upSince = 0;
  offsetValid_ = false;
  // Infinity marks a time that is not set, so none of these can come due.
  retryAt_ = connectDeadline_ = nextKeepalive_ = Mox::inf;
  setState(State::stopped);
  if (timer_) Mox::reactorDrop(timer_);
  if (wasUp) {
    log(Severity::info, "stopped");
    if (onUpChange_) onUpChange_(false);
  }
}

bool PeerChannel::openListener(std::string* error) {
  const int fd = ::socket(settings_.local.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = "socket: " + errnoText(errno);
    return false;
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The address may come to the interface after the program starts.
  if (settings_.local.ss_family == AF_INET) {
    ::setsockopt(fd, IPPROTO_IP, IP_FREEBIND, &one, sizeof one);
  } else {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_FREEBIND, &one, sizeof one);
  }
  // Set on the listening socket, as the kernel needs the key when the peer's first segment
  // arrives.
  if (!setMd5(fd, settings_, error)) {
    ::close(fd);
    return false;
  }
  const sockaddr_storage at = withPort(settings_.local, settings_.port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), settings_.addrLen) != 0) {
    *error = "cannot listen on " + settings_.localText + " port " + std::to_string(settings_.port) +
             ": " + errnoText(errno);
    ::close(fd);
    return false;
  }
  if (::listen(fd, 4) != 0) {
    *error = "listen: " + errnoText(errno);
    ::close(fd);
    return false;
  }
  listenFd_ = fd;
  Mox::activityManager()->watchFd(listenFd_, [this] { handleAccept(); });
  // An open connection keeps its own state.
  if (fd_ < 0) setState(State::waiting);
  return true;
}

// The watch is removed before the close, because the descriptor number can be given out again by
// the next socket.
void PeerChannel::closeListener() {
  if (listenFd_ < 0) return;
  Mox::activityManager()->unwatchFd(listenFd_);
  ::close(listenFd_);
  listenFd_ = -1;
}

void PeerChannel::handleAccept() {
  // Takes all connections that are pending in this turn. If the peer has two of them waiting, the
  // second replaces the first.
  for (;;) {
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN, or an error the next turn tells again
    }
    if (!sameAddress(from, settings_.peer)) {
      ::close(fd);
      // A stranger is turned away before the current connection is touched, so it cannot displace
      // the real peer.
      ++stats_.refused;
      noteError("refused a connection from " + addressText(from) + ": not the peer");
      log(Severity::warning,
          "refused a connection from " + addressText(from) + ": only " + settings_.peerText +
              " is taken");
      continue;
    }
    if (fd_ >= 0) {
      // The peer came back before this side saw it go: the new connection
      // takes over, and its whole status replaces the old one in one step.
      ++stats_.replaced;
      log(Severity::info, "the peer connected again; the new connection replaces the old one");
      endConnection("replaced by a new connection from the peer", nullptr, true);
    }
    beginConnection(fd, addressText(from));
  }
}

// Starts a connect that does not block. The result comes at once, or later through handleWritable,
// or not at all, in which case connectDeadline_ ends the try.
void PeerChannel::startConnect() {
  retryAt_ = Mox::inf;
  const int fd = ::socket(settings_.local.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failAttempt("socket: " + errnoText(errno));
    return;
  }
  std::string why;
  if (!setMd5(fd, settings_, &why)) {
    ::close(fd);
    failAttempt(why);
    return;
  }
  // From this side's own address, which the peer checks.
  const sockaddr_storage from = withPort(settings_.local, 0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), settings_.addrLen) != 0) {
    // Saved before close, which may overwrite errno.
    const int e = errno;
    ::close(fd);
    failAttempt("cannot bind " + settings_.localText + ": " + errnoText(e));
    return;
  }
  // Stored before connect, so that failAttempt finds the descriptor and closes it.
  fd_ = fd;
  const sockaddr_storage to = withPort(settings_.peer, settings_.port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), settings_.addrLen) == 0) {
    connected();
    return;
  }
  if (errno != EINPROGRESS) {
    failAttempt("connect: " + errnoText(errno));
    return;
  }
  setState(State::connecting);
  // At least one second: with a hold time of 0.3 s the deadline is 1 s away, with 3 s it is 3 s
  // away.
  connectDeadline_ = Mox::now() + std::max(settings_.holdTime, kMinConnectTimeout);
  Mox::activityManager()->watchFdWritable(fd_, [this] { handleWritable(); });
  writeWatched_ = true;
  rearm();
}

// Cleans up a connection that never opened. Unlike endConnection it does not touch the peer's
// status or the watcher, which are set up only in beginConnection.
void PeerChannel::failAttempt(const std::string& why) {
  if (fd_ >= 0) {
    Mox::EventLoop* loop = Mox::activityManager();
    loop->unwatchFd(fd_);
    loop->unwatchFdWritable(fd_);
    writeWatched_ = false;
    ::close(fd_);
    fd_ = -1;
  }
  connectDeadline_ = Mox::inf;
  // Said once per cause, not at every try.
  if (why != stats_.lastError) log(Severity::warning, why + " (trying again)");
  noteError(why);
  scheduleReconnect();
}

// Waits, then doubles the wait for the next failure up to backoffMax. With a minimum of 1 s and a
// maximum of 5 s the waits are 1, 2, 4, 5, 5 and so on.
void PeerChannel::scheduleReconnect() {
  setState(State::backoff);
  retryAt_ = Mox::now() + backoff_;
  backoff_ = std::min(backoff_ * 2.0, settings_.backoffMax);
  rearm();
}

void PeerChannel::connected() {
  // The watch for the end of the connect is dropped here; flushOut sets a new one only when the
  // kernel's buffer is full.
  Mox::activityManager()->unwatchFdWritable(fd_);
  writeWatched_ = false;
  connectDeadline_ = Mox::inf;
  const int fd = fd_;
  fd_ = -1;
  beginConnection(fd, settings_.peerText);
}

// Common start for both roles. It resets what belongs to a single connection, queues the hello,
// the facts and the whole status, and leaves the sending to the posted flush.
void PeerChannel::beginConnection(int fd, const std::string& remote) {
  fd_ = fd;
  remote_ = remote;
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (settings_.kernelSendBuffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &settings_.kernelSendBuffer,
                 sizeof settings_.kernelSendBuffer);
  }
  setState(State::handshake);
  in_.clear();
  out_.clear();
  outOff_ = 0;
  ops_.clear();
  helloSeen_ = false;
  peerFactsKnown_ = false;
  peerFacts_ = MlagFacts();
  staging_ = nullptr;
  stagingBytes_ = 0;
  overLimit_ = false;
  stats_.connection = Counters();
  const Mox::Seconds now = Mox::now();
  lastHeard_ = now;
  lastProgress_ = now;
  Mox::activityManager()->watchFd(fd_, [this] { handleReadable(); });
  log(Severity::info, "connected (" + remote + ")");

  Hello h;
  h.clock = now;
  h.holdMsecs = uint32_t(std::lround(settings_.holdTime * 1000.0));
  h.keepaliveMsecs = uint32_t(std::lround(settings_.keepaliveInterval * 1000.0));
  // The hello has to be the first frame, as dispatch refuses any other message before it.
  sendFrame(MsgType::hello, encodeHello(h));
  sendFrame(MsgType::facts, encodeFacts(facts_));
  sendFrame(MsgType::snapshotBegin, "");
  // statusIs ignores a status it already has, so null goes first to make the watcher tell the
  // whole status again. The edits pass through queueOp and land between the two snapshot frames.
  watch_->statusIs(nullptr);
  watch_->statusIs(adv_);
  // sendFrame flushes the gathered edits before any other kind of frame, so the last ones go out
  // ahead of snapshotEnd.
  sendFrame(MsgType::snapshotEnd, "");
  nextKeepalive_ = now + settings_.keepaliveInterval;
  postFlush();
  rearm();
}

// The one way out for an open connection. `counter` names the statistic to raise and may be null.
// With `replaced`, the peer's status is kept until the next snapshotEnd, so a reconnect does not
// empty it for a moment, and no retry is scheduled because the caller goes straight on to
// beginConnection.
void PeerChannel::endConnection(const std::string& why, uint64_t Stats::*counter, bool replaced) {
  if (fd_ < 0) return;
  const bool wasUp = up();
  Mox::EventLoop* loop = Mox::activityManager();
  loop->unwatchFd(fd_);
  loop->unwatchFdWritable(fd_);
  writeWatched_ = false;
  ::close(fd_);
  fd_ = -1;
  watch_->statusIs(nullptr);
  out_.clear();
  outOff_ = 0;
  ops_.clear();
  in_.clear();
  staging_ = nullptr;
  helloSeen_ = false;
  offsetValid_ = false;
  stats_.upSince = 0;
  nextKeepalive_ = Mox::inf;
  noteError(why);
  if (counter) ++(stats_.*counter);
  if (!replaced) clearPeer();
  log(wasUp ? Severity::warning : Severity::info,
      std::string(wasUp ? "down: " : "connection ended: ") + why);
  if (replaced) {
    setState(State::waiting);
  } else if (settings_.connects()) {
    scheduleReconnect();
  } else {
    // A listening side just waits for the peer; a retry is needed only when the listener itself is
    // not open.
    setState(listenFd_ >= 0 ? State::waiting : State::backoff);
    if (listenFd_ < 0) scheduleReconnect();
  }
  // Called after the new state is set, so the receiver sees the channel as down.
  if (wasUp && onUpChange_) onUpChange_(false);
  rearm();
}

void PeerChannel::clearPeer() {
  staging_ = nullptr;
  haveSnapshot_ = false;
  // Mirrors an empty status into the existing object instead of swapping it, so whoever holds or
  // watches peer_ sees the entries go.
  if (peer_ && peer_->vlanStatusSize() > 0) {
    auto empty = Mox::make<Snoop::SyncStatus>("peerStatusEmpty");
    mirrorStatus(*empty, *peer_);
  }
}

// Remembered even without a connection, because beginConnection sends the current facts to each
// new one. Equal facts are not sent again.
void PeerChannel::factsIs(const MlagFacts& f) {
  if (f == facts_) return;
  facts_ = f;
  if (fd_ >= 0 && (state_ == State::handshake || state_ == State::up)) {
    sendFrame(MsgType::facts, encodeFacts(facts_));
    postFlush();
  }
}

// --- sending ---------------------------------------------------------------------------

void PeerChannel::sendFrame(MsgType type, const std::string& payload) {
  if (fd_ < 0 || overLimit_) return;
  // Keeps frames in the order things happened: edits gathered so far leave before a frame of
  // another type. The recursion ends after one step, as flushOps calls back with type ops.
  if (type != MsgType::ops) flushOps();
  // The clock for a stalled peer starts when the queue stops being empty; otherwise a long idle
  // time would count as a stall.
  if (sendPending() == 0) lastProgress_ = Mox::now();
  const std::string f = frame(type, payload);
  out_ += f;
  ++stats_.total.msgsOut;
  ++stats_.connection.msgsOut;
  stats_.total.bytesOut += f.size();
  stats_.connection.bytesOut += f.size();
  if (sendPending() > settings_.sendLimit) {
    // Dropped after this turn, outside whatever notification brought it.
    overLimit_ = true;
    postFlush();
  }
}

void PeerChannel::queueOp(const Op& op) {
  if (fd_ < 0 || overLimit_) return;
  scratch_.clear();
  encodeOp(scratch_, op);
  // Flushed before the append, so several edits together never pass kMaxPayload: with 90 bytes of
  // a limit of 100 used, an edit of 20 starts a new payload.
  if (ops_.size() + scratch_.size() > kMaxPayload) flushOps();
  ops_.append(scratch_.bytes());
  postFlush();
}

void PeerChannel::flushOps() {
  if (ops_.empty()) return;
  std::string payload;
  // ops_ is emptied before sendFrame is called, so nothing is framed twice.
  payload.swap(ops_);
  sendFrame(MsgType::ops, payload);
}

// Many edits in one turn share one flush: flushPosted_ lets through only the first request until
// the callback has run.
void PeerChannel::postFlush() {
  if (flushPosted_) return;
  flushPosted_ = true;
  std::shared_ptr<bool> alive = alive_;
  Mox::activityManager()->post([this, alive] {
    if (!*alive) return;
    flushPosted_ = false;
    // The connection may have ended, or a new connect may have begun, since this was posted.
    if (fd_ < 0 || state_ == State::connecting) return;
    flushOps();
    if (overLimit_) {
      endConnection("the peer does not read: more than " + std::to_string(settings_.sendLimit) +
                        " bytes waiting",
                    &Stats::slowPeer);
      return;
    }
    flushOut();
  });
}

// Sends until out_ is empty or the kernel takes no more. In the second case it waits for the
// socket to become writable and goes on from outOff_.
void PeerChannel::flushOut() {
  while (fd_ >= 0 && sendPending() > 0) {
    const ssize_t n = ::send(fd_, out_.data() + outOff_, sendPending(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      outOff_ += size_t(n);
      lastProgress_ = Mox::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!writeWatched_) {
        Mox::activityManager()->watchFdWritable(fd_, [this] { handleWritable(); });
        writeWatched_ = true;
      }
      // The sent part is cut off only after it passes 1 MiB, so the rest is not moved in memory
      // after each partial send.
      if (outOff_ > (size_t(1) << 20)) {
        out_.erase(0, outOff_);
        outOff_ = 0;
      }
      rearm();
      return;
    }
    endConnection("send: " + errnoText(n < 0 ? errno : EPIPE));
    return;
  }
  if (fd_ >= 0) {
    out_.clear();
    outOff_ = 0;
    // The watch is removed once nothing is left, since an idle socket is nearly always writable
    // and would wake the loop again and again.
    if (writeWatched_) {
      Mox::activityManager()->unwatchFdWritable(fd_);
      writeWatched_ = false;
    }
  }
}

void PeerChannel::handleWritable() {
  if (fd_ < 0) return;
  if (state_ == State::connecting) {
    // A socket that becomes writable while connecting may have failed as well; SO_ERROR tells
    // which.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
      failAttempt("connect to " + settings_.peerText + " port " + std::to_string(settings_.port) +
                  ": " + errnoText(err));
      return;
    }
    connected();
    return;
  }
  flushOut();
}

// --- receiving ----------------------------------------------------------------------------

void PeerChannel::handleReadable() {
  char buf[65536];
  size_t taken = 0;
  // Remembered because handling a frame can end the connection; the loops go on only while fd_ is
  // still this descriptor.
  const int fd = fd_;
  // The limit is checked between reads, so four full buffers of 64 KiB reach the 256 KiB and the
  // rest waits for the next turn.
  while (fd_ == fd && fd_ >= 0 && taken < kReadPerTurn) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      taken += size_t(n);
      stats_.total.bytesIn += size_t(n);
      stats_.connection.bytesIn += size_t(n);
      in_.feed(buf, size_t(n));
      Frame f;
      std::string error;
      // One read may hold several frames, or only part of one; the reader keeps an incomplete
      // frame until more bytes are fed.
      for (;;) {
        const FrameReader::Result r = in_.next(&f, &error);
        if (r == FrameReader::Result::needMore) break;
        if (r == FrameReader::Result::bad) {
          badInput(error);
          return;
        }
        dispatch(f);
        if (fd_ != fd) return;
      }
      continue;
    }
    if (n == 0) {
      endConnection("closed by the peer");
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    endConnection("receive: " + errnoText(errno));
    return;
  }
}

void PeerChannel::badInput(const std::string& why) {
  log(Severity::error, "bad input from " + remote_ + ": " + why + "; closing the connection");
  endConnection("bad input: " + why, &Stats::badInput);
}

// Handles one complete frame. Whatever breaks the protocol closes the connection through badInput,
// after which the caller must not use the old descriptor.
void PeerChannel::dispatch(const Frame& f) {
  ++stats_.total.msgsIn;
  ++stats_.connection.msgsIn;
  const Mox::Seconds now = Mox::now();
  // Any complete message counts as a sign of life, not just a keepalive.
  lastHeard_ = now;
  std::string error;
  if (!helloSeen_ && f.type != MsgType::hello) {
    badInput(std::string("a ") + std::string(msgTypeName(f.type)) + " message before hello");
    return;
  }
  switch (f.type) {
    case MsgType::hello: {
      if (helloSeen_) {
        badInput("a second hello");
        return;
      }
      Hello h;
      if (!decodeHello(f.payload, &h, &error)) {
        badInput(error);
        return;
      }
      peerHello_ = h;
      helloSeen_ = true;
      // The peer's clock minus this side's, with the travel time left in: a peer clock of 1000.5
      // read at 400.0 here gives 600.5. Each keepalive measures it anew.
      offset_ = h.clock - now;
      offsetValid_ = true;
      setState(State::up);
      ++stats_.connections;
      stats_.upSince = now;
      // Reset only after a valid hello, so a peer that accepts connections and drops them at once
      // still meets growing waits.
      backoff_ = settings_.backoffMin;
      log(Severity::info, "up (" + remote_ + ", the peer's hold time " +
                              secondsText(h.holdMsecs / 1000.0) + " s)");
      if (onUpChange_) onUpChange_(true);
      break;
    }
    case MsgType::facts: {
      MlagFacts facts;
      if (!decodeFacts(f.payload, &facts, &error)) {
        badInput(error);
        return;
      }
      peerFacts_ = std::move(facts);
      peerFactsKnown_ = true;
      break;
    }
    case MsgType::snapshotBegin:
      if (!f.payload.empty()) {
        badInput("snapshotBegin with a payload");
        return;
      }
      if (staging_) {
        badInput("a whole status begun twice");
        return;
      }
      // Edits that follow are collected in this separate status, so peer_ does not show a
      // half-received one.
      staging_ = Mox::make<Snoop::SyncStatus>("peerStatusStaging");
      stagingBytes_ = 0;
      break;
    case MsgType::ops: {
      // The payload is decoded as a whole before any edit is applied, so a malformed message
      // changes nothing.
      std::vector<Op> ops;
      if (!decodeOps(f.payload, &ops, &error)) {
        badInput(error);
        return;
      }
      // During a whole status the edits go to the staging copy; afterwards they go straight to
      // peer_.
      Mox::Ptr<Snoop::SyncStatus> target = staging_ ? staging_ : haveSnapshot_ ? peer_ : nullptr;
      if (!target) {
        badInput("edits before a whole status");
        return;
      }
      if (staging_) {
        // Summed over all ops messages of one whole status, since the size of a single message
        // does not bound their total.
        stagingBytes_ += f.payload.size();
        if (stagingBytes_ > kMaxSnapshotBytes) {
          badInput("a whole status of more than " + std::to_string(kMaxSnapshotBytes) + " bytes");
          return;
        }
      }
      for (const Op& op : ops) applyOp(*target, op);
      break;
    }
    case MsgType::snapshotEnd:
      if (!f.payload.empty()) {
        badInput("snapshotEnd with a payload");
        return;
      }
      if (!staging_) {
        badInput("snapshotEnd without snapshotBegin");
        return;
      }
      {
        // The whole status replaces the one held in one step: only what
        // differs is written.
        Mox::Ptr<Snoop::SyncStatus> whole = staging_;
        staging_ = nullptr;
        if (peer_) mirrorStatus(*whole, *peer_);
        haveSnapshot_ = true;
        ++stats_.snapshots;
        const StatusCounts c = countStatus(*whole);
        log(Severity::info, "the peer's whole status: " + std::to_string(c.vlans) + " VLANs, " +
                                std::to_string(c.groups) + " groups, " +
                                std::to_string(c.members) + " members");
      }
      break;
    case MsgType::keepalive: {
      double clock = 0;
      if (!decodeKeepalive(f.payload, &clock, &error)) {
        badInput(error);
        return;
      }
      offset_ = clock - now;
      break;
    }
  }
}

// --- time -------------------------------------------------------------------------------

void PeerChannel::rearm() {
  if (!timer_) return;
  Mox::Seconds next = Mox::inf;
  if (state_ == State::backoff) next = std::min(next, retryAt_);
  if (state_ == State::connecting) next = std::min(next, connectDeadline_);
  if (fd_ >= 0 && (state_ == State::handshake || state_ == State::up)) {
    next = std::min(next, lastHeard_ + settings_.holdTime);
    next = std::min(next, nextKeepalive_);
    // Applies only while bytes are waiting; with an empty queue there is no progress to expect.
    if (sendPending() > 0) next = std::min(next, lastProgress_ + settings_.holdTime);
  }
  timer_->timeMinIs(next);
}

// One timer serves all cases, so each block checks its own state and time. A block may change
// state_ or fd_, which is why the next one tests them again.
void PeerChannel::handleTimer() {
  const Mox::Seconds now = Mox::now();
  if (state_ == State::backoff && now >= retryAt_) {
    retryAt_ = Mox::inf;
    if (settings_.connects()) {
      startConnect();
    } else {
      std::string why;
      if (!openListener(&why)) {
        if (why != stats_.lastError) log(Severity::error, why + " (trying again)");
        noteError(why);
        scheduleReconnect();
      } else {
        log(Severity::info, "listening on port " + std::to_string(settings_.port));
      }
    }
  }
  if (state_ == State::connecting && now >= connectDeadline_) {
    failAttempt("no answer from " + settings_.peerText + " port " + std::to_string(settings_.port) +
                " within " + secondsText(std::max(settings_.holdTime, kMinConnectTimeout)) + " s");
  }
  if (fd_ >= 0 && (state_ == State::handshake || state_ == State::up)) {
    // The checks run from most to least serious: a connection past its hold time is ended and gets
    // no further keepalive.
    if (now >= lastHeard_ + settings_.holdTime) {
      endConnection("nothing heard from the peer for " + secondsText(settings_.holdTime) +
                        " s (the hold time)",
                    &Stats::holdExpired);
    } else if (sendPending() > 0 && now >= lastProgress_ + settings_.holdTime) {
      endConnection("the peer took nothing of what was sent for " +
                        secondsText(settings_.holdTime) + " s",
                    &Stats::slowPeer);
    } else if (now >= nextKeepalive_) {
      sendFrame(MsgType::keepalive, encodeKeepalive(now));
      nextKeepalive_ = now + settings_.keepaliveInterval;
      // Sent at once, as this runs from the timer and not inside a watcher's notification.
      flushOut();
    }
  }
  // Needed even if nothing was due, because the deadlines may have moved on since the timer was
  // set.
  rearm();
}

}  // namespace Peer
