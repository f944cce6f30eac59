/*
 * Runs a Unix stream socket on the event loop and turns each connection's one line into a reply. A
 * client moves from reading to replying, through waiting when its request goes to the directory,
 * and drop() ends it at any phase. Host commands are answered on the spot; other lines become a
 * request in dir_, whose callback writes into the client's memory file. Clients live in clients_
 * under an id, and the loop's callbacks carry that id and look it up afresh. pump() and drop() can
 * erase the client, so a Client reference must not be used after either.
 */
#include "host/CommandSocket.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "Agent/AgentCommandRequest.h"
#include "Mox/EventLoop.h"

namespace GroupWardenHost {

namespace {

// Accepts taken on one turn; the rest wait for the next.
constexpr int kAcceptsPerTurn = 256;
constexpr int kBacklog = 128;
constexpr size_t kChunk = 64 * 1024;

std::string errnoText(int e) { return std::strerror(e); }

// The zeroed structure supplies the ending NUL, so the path must be shorter than sun_path: with
// Linux's 108 bytes, 107 fit and 108 are refused.
bool fillAddr(sockaddr_un& addr, const std::string& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// Leaves -1 behind, so cleanup paths may close the same member twice without hitting a number that
// has since been reused.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A byte a command line may hold: printable ASCII and the tab.
bool lineByte(unsigned char b) { return b == '\t' || (b >= 0x20 && b < 0x7f); }

}  // namespace

class CommandSocket::MoxTimer
    : public Mox::ClockTimer<CommandSocket, &CommandSocket::handleTimer, Mox::QuietOnRebind> {
 public:
  using ClockTimer::ClockTimer;
};

class CommandSocket::MoxRequestDir : public Mox::Reactor<CommandSocket, Mox::Dir::NotifieeConst> {
 public:
  using Reactor::Reactor;
  // Arrivals and departures both come here; handleRequestEntry tells them apart by asking the
  // directory.
  void onEntry(Mox::Name n) override { forward(&CommandSocket::handleRequestEntry, n); }
};

CommandSocket::CommandSocket(Mox::Ptr<Mox::Dir> cliRequestDir, std::string path)
    : dir_(std::move(cliRequestDir)), path_(std::move(path)) {}

CommandSocket::~CommandSocket() {
  // Runs while timer_ and dir_ are still held: close() withdraws waiting requests and sets the
  // timer to infinity.
  close();
  Mox::reactorDrop(timer_);
  Mox::reactorDrop(dirReactor_);
}

// Closing both descriptors makes isOpen() false again, so open() can be retried. It leaves the
// socket file alone: a caller that has already bound must unlink it first, while dirFd_ is still
// open.
bool CommandSocket::fail(std::string text) {
  error_ = "debug socket " + path_ + ": " + std::move(text);
  closeFd(listenFd_);
  closeFd(dirFd_);
  return false;
}

// Reaches the file through the open directory descriptor, not through its path. With dirFd_ 7 and
// the name debug.sock it gives /proc/self/fd/7/debug.sock, so a long directory path does not count
// against the sun_path limit.
std::string CommandSocket::procPath() const {
  return "/proc/self/fd/" + std::to_string(dirFd_) + "/" + name_;
}

bool CommandSocket::open() {
  if (isOpen()) return true;
  error_.clear();
  if (path_.empty()) return fail("empty path");
  // The system calls take C strings and would stop at the NUL, using another path than the one
  // given.
  if (path_.find('\0') != std::string::npos) return fail("the path holds a NUL byte");
  const size_t slash = path_.rfind('/');
  // "/run/groupwarden/debug.sock" splits into "/run/groupwarden" and "debug.sock", "/a.sock" into
  // "/" and "a.sock", and a bare "a.sock" lies in ".".
  dirPath_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
  name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  if (name_.empty() || name_ == "." || name_ == "..") return fail("the path names no socket file");
  // The order matters: checkDirectory() opens dirFd_, and clearStaleSocket() and the bind work
  // relative to it.
  if (!checkDirectory() || !clearStaleSocket()) return false;

  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail("socket: " + errnoText(errno));
  // Bound inside the directory already checked, whatever happens to the
  // names above it meanwhile.
  sockaddr_un addr;
  if (!fillAddr(addr, procPath())) return fail("path too long");
  // bind() creates the file under the umask, so it is 0600 from its first moment and not only
  // after the fchmodat below. The umask belongs to the whole process, hence its return right after
  // the call.
  const mode_t oldMask = ::umask(0177);
  const int rc = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int bindErrno = errno;
  ::umask(oldMask);
  if (rc != 0) return fail("bind: " + errnoText(bindErrno));
  struct stat st;
  if (::fchmodat(dirFd_, name_.c_str(), 0600, 0) != 0 ||
      ::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Saved because unlinkat may overwrite errno before the message is made.
    const int e = errno;
    ::unlinkat(dirFd_, name_.c_str(), 0);
    return fail("cannot set the socket's mode: " + errnoText(e));
  }
  // Device and inode identify the file made here; close() compares them before it unlinks the
  // name.
  sockDev_ = st.st_dev;
  sockIno_ = st.st_ino;
  if (::listen(listenFd_, kBacklog) != 0) {
    const int e = errno;
    ::unlinkat(dirFd_, name_.c_str(), 0);
    return fail("listen: " + errnoText(e));
  }
  // Timer and directory reactor outlive close(), so a second open() finds them and makes no
  // duplicates.
  if (!timer_) timer_ = Mox::make<MoxTimer>(this, Mox::ActivityFacility::clock());
  if (!dirReactor_ && dir_) dirReactor_ = Mox::make<MoxRequestDir>(this, Mox::Ptr<const Mox::Dir>(dir_));
  Mox::activityManager()->watchFd(listenFd_, [this] {
    try {
      handleAccept();
    } catch (...) {
      // Out of memory at worst: the connections waiting are taken later.
    }
  });
  return true;
}

// Opens the directory first and then judges the descriptor, so the directory that passes is the
// one used later even if its path is renamed. On success dirFd_ stays open for the socket's
// lifetime.
bool CommandSocket::checkDirectory() {
  bool created = false;
  // Makes the last component only; a missing parent gives ENOENT and fails.
  if (::mkdir(dirPath_.c_str(), 0700) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    return fail("cannot create the directory " + dirPath_ + ": " + errnoText(errno));
  }
  // O_NOFOLLOW covers the last component only; links higher up in the path are followed.
  dirFd_ = ::open(dirPath_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd_ < 0) {
    const int e = errno;
    if (e == ELOOP || e == ENOTDIR) {
      return fail("the directory " + dirPath_ + " is a symbolic link or no directory; refusing it");
    }
    return fail("cannot open the directory " + dirPath_ + ": " + errnoText(e));
  }
  struct stat st;
  if (::fstat(dirFd_, &st) != 0) return fail("cannot read the directory: " + errnoText(errno));
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return fail("the directory " + dirPath_ + " belongs to uid " + std::to_string(st.st_uid) +
                "; refusing it");
  }
  // mkdir's mode is reduced by the umask: under 0277 the directory would come out as 0500. fchmod
  // makes it exactly 0700.
  if (created && ::fchmod(dirFd_, 0700) != 0) {
    return fail("cannot set the directory's mode: " + errnoText(errno));
  }
  // The sticky bit earns no exception: a directory of mode 1777, such as the usual /tmp, is
  // refused.
  if (!created && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail("the directory " + dirPath_ +
                " is writable by others; use a directory of this user's own");
  }
  return true;
}

// True means the name is free to bind, either because nothing was there or because a dead socket
// was removed.
bool CommandSocket::clearStaleSocket() {
  struct stat st;
  // A symbolic link is examined itself, not its target, so it fails the socket test below and is
  // refused.
  if (::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    return fail("cannot read it: " + errnoText(errno));
  }
  if (!S_ISSOCK(st.st_mode))
    return fail("a file that is no socket is there; refusing to remove it");
  if (st.st_uid != ::geteuid()) {
    return fail("a socket of uid " + std::to_string(st.st_uid) +
                " is there; refusing to remove it");
  }
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return fail("socket: " + errnoText(errno));
  sockaddr_un addr;
  if (!fillAddr(addr, procPath())) {
    ::close(probe);
    return fail("path too long");
  }
  // Connecting shows whether the file still has a listener. Success, or EAGAIN from a full
  // backlog, means one is alive; ECONNREFUSED means the file outlived its process.
  const int rc = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int e = errno;
  ::close(probe);
  if (rc == 0 || e == EAGAIN || e == EINPROGRESS) {
    return fail("another process listens on it (is an agent already running?)");
  }
  if (e != ECONNREFUSED) return fail("cannot probe the socket there: " + errnoText(e));
  // ENOENT is fine here: someone else removed the file after the probe, and the name is free all
  // the same.
  if (::unlinkat(dirFd_, name_.c_str(), 0) != 0 && errno != ENOENT) {
    return fail("cannot remove the stale socket: " + errnoText(errno));
  }
  return true;
}

void CommandSocket::close() {
  while (!clients_.empty()) drop(clients_.begin()->first, false);
  if (listenFd_ >= 0) {
    Mox::activityManager()->unwatchFd(listenFd_);
    closeFd(listenFd_);
    // Only the socket this object made, not one that took its place.
    struct stat st;
    if (dirFd_ >= 0 && ::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(st.st_mode) && st.st_dev == sockDev_ && st.st_ino == sockIno_) {
      ::unlinkat(dirFd_, name_.c_str(), 0);
    }
  }
  // Closed last, since the check and unlink above go through it.
  closeFd(dirFd_);
  if (timer_) timer_->timeMinIs(Mox::inf);
}

// ---------------------------------------------------------------------------
// Clients

void CommandSocket::handleAccept() {
  for (int i = 0; i < kAcceptsPerTurn && listenFd_ >= 0; ++i) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a connection that went before it was taken
    ++accepted_;
    // A refused connection counts as both accepted and dropped. It never enters clients_, and the
    // busy text is sent once without waiting.
    if (clients_.size() >= kMaxClients) {
      static constexpr char kBusy[] = "error: too many debug clients at once; try again\n";
      (void)!::send(fd, kBusy, sizeof kBusy - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      ::close(fd);
      ++dropped_;
      continue;
    }
    // Ids are not reused, while the kernel does reuse descriptor numbers. A late callback for a
    // finished client therefore finds nothing instead of a newer connection.
    const Mox::U64 id = nextId_++;
    Client& c = clients_[id];
    c.fd = fd;
    c.deadline = Mox::now() + kRequestTimeout;
    Mox::activityManager()->watchFd(fd, [this, id] {
      try {
        handleReadable(id);
      } catch (...) {
        drop(id, true);
      }
    });
  }
  rearm();
}

void CommandSocket::handleReadable(Mox::U64 id) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  Client& c = it->second;
  if (c.phase != Phase::reading) return;
  char buf[kMaxLine + 1];
  // Leaves space for one byte beyond the limit, which is how an overlong line shows. With 0 bytes
  // held it reads up to 4097, with 4000 up to 97, and with 4096 still 1. It is never 0, because
  // recv would then return 0 and look like the client's end.
  const size_t room = kMaxLine + 1 - std::min(c.line.size(), kMaxLine);
  const ssize_t n = ::recv(c.fd, buf, room, MSG_DONTWAIT);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    drop(id, true);
    return;
  }
  if (n == 0) {
    // The client shut its side: what it sent is its line.
    if (c.line.empty()) {
      drop(id, true);
      return;
    }
    lineDone(id, c);
    return;
  }
  const size_t before = c.line.size();
  c.line.append(buf, size_t(n));
  // Earlier bytes held no newline, or the line would be done already, so the search starts at the
  // new ones. Anything after the newline is discarded: a connection carries one command.
  const size_t nl = c.line.find('\n', before);
  if (nl != std::string::npos) {
    c.line.resize(nl);
    lineDone(id, c);
  } else if (c.line.size() > kMaxLine) {
    lineDone(id, c);
  }
}

// Reading stops here for good. The client may be gone on return, since each branch ends in a
// pump().
void CommandSocket::lineDone(Mox::U64 id, Client& c) {
  Mox::activityManager()->unwatchFd(c.fd);
  if (c.line.size() > kMaxLine) {
    replyError(c, "the command line is longer than " + std::to_string(kMaxLine) + " bytes");
  } else {
    // Accepts CRLF endings; left in place, the carriage return would fail the byte check below.
    if (!c.line.empty() && c.line.back() == '\r') c.line.pop_back();
    const auto bad = std::find_if(c.line.begin(), c.line.end(), [](char ch) {
      return !lineByte(static_cast<unsigned char>(ch));
    });
    if (c.line.empty()) {
      replyError(c, "empty command line");
    } else if (bad != c.line.end()) {
      char what[80];
      // Offsets count from 0: the line "show" followed by byte 1 reports byte 0x01 at offset 4.
      std::snprintf(what, sizeof what, "byte 0x%02x at offset %zu",
                    unsigned(static_cast<unsigned char>(*bad)), size_t(bad - c.line.begin()));
      replyError(c, std::string("the command line holds a control or non-ASCII byte (") + what +
                        "); only printable text is taken");
    } else {
      // deliver() does its own pump() and rearm(), and its failures do not count as refused.
      deliver(id, c);
      return;
    }
  }
  ++refused_;
  pump(id, c);
  rearm();
}

void CommandSocket::deliver(Mox::U64 id, Client& c) {
  // The word ends at the first blank or tab; without one, the whole line is the word.
  const auto host = hostCommands_.find(c.line.substr(0, c.line.find_first_of(" \t")));
  if (host != hostCommands_.end()) {
    ++delivered_;
    std::string reply;
    try {
      reply = host->second(c.line);
    } catch (const std::exception& e) {
      reply = std::string("error: the command failed: ") + e.what() + "\n";
    }
    // The text travels in tail with a reply size of 0, so pump() skips the memory file and sends
    // the tail alone.
    c.reply.close();
    c.replySize = c.replySent = 0;
    c.tail = std::move(reply);
    c.tailSent = 0;
    c.phase = Phase::replying;
    c.deadline = Mox::now() + kReplyTimeout;
    pump(id, c);
    rearm();
    return;
  }
  if (!dir_) {
    replyError(c, "the agent takes no commands");
    pump(id, c);
    rearm();
    return;
  }
  // The callback writes into a memory file: it never waits for the client,
  // and the reply goes out as the client reads.
  if (!c.reply.open(kMaxReply)) {
    replyError(c, "cannot take the request: " + errnoText(errno));
    pump(id, c);
    rearm();
    return;
  }
  const int handed = c.reply.takeHanded();
  // A name nobody else's request has in the directory.
  c.request = "cli-" + std::to_string(id);
  // For client 7 the names tried are cli-7, cli-7-1, cli-7-2 and so on, until one is free.
  for (Mox::U64 n = 1; dir_->entryContains(c.request); ++n) {
    c.request = "cli-" + std::to_string(id) + "-" + std::to_string(n);
  }
  c.handedFd = handed;
  // Set before entryIs(), because the directory's notice can arrive inside that call and
  // handleRequestEntry matches only waiting clients.
  c.phase = Phase::waiting;
  c.deadline = Mox::now() + kRequestTimeout;
  Mox::Ptr<Agent::AgentCommandRequest> request;
  try {
    request = Mox::make<Agent::AgentCommandRequest>(c.request);
    request->commandTypeIs(kCommandType);
    request->commandIs(c.line);
    request->fdIs(Mox::U32(handed));
    ++delivered_;
    // The directory's state machine hands the request to its callback
    // inside this call, when one is registered.
    dir_->entryIs(request);
  } catch (const std::exception& e) {
    replyError(c, std::string("the request failed: ") + e.what());
  } catch (...) {
    replyError(c, "the request failed");
  }
  // Looked up again because the callback may have run inside entryIs() and the client may have
  // been dropped meanwhile, leaving c dangling.
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  Client& now = it->second;
  if (now.phase == Phase::waiting) {
    // Still in the directory, so no callback has taken it yet. The client stays waiting until
    // requestTaken() or handleTimer() moves it on.
    if (request && dir_->entry(now.request) == request) {
      rearm();  // waits for a callback
      return;
    }
    now.handedFd = -1;  // the callback has it, and closed it
    replyReady(now);
  }
  pump(id, now);
  rearm();
}

void CommandSocket::replyReady(Client& c) {
  c.replySize = c.reply.length();
  if (c.reply.cut()) {
    c.tail = "\nerror: the reply was cut at " + std::to_string(kMaxReply >> 20) + " MiB\n";
  }
  c.phase = Phase::replying;
  c.deadline = Mox::now() + kReplyTimeout;
}

// Replaces whatever reply there was with one error line and only prepares it; the caller must
// pump() to send it.
void CommandSocket::replyError(Client& c, const std::string& text) {
  if (c.handedFd >= 0) {
    // Not taken by any callback: take the request back.
    if (dir_) {
      Mox::Ptr<Mox::Entity> e = dir_->entry(c.request);
      auto* r = dynamic_cast<Agent::AgentCommandRequest*>(e.ptr());
      // Name and descriptor must both match, so another request under the same name is left alone.
      // A notice caused by this removal is harmless: by the time requestTaken() runs, the phase is
      // replying.
      if (r && r->fd() == Mox::U32(c.handedFd)) dir_->entryDel(c.request);
    }
    closeFd(c.handedFd);
  }
  c.reply.close();
  c.replySize = c.replySent = 0;
  c.tail = "error: " + text + "\n";
  c.tailSent = 0;
  c.phase = Phase::replying;
  c.deadline = Mox::now() + kReplyTimeout;
}

bool CommandSocket::pump(Mox::U64 id, Client& c) {
  c.blocked = false;
  if (c.phase != Phase::replying) return true;
  bool progress = false;
  // Sends bytes; false when the client is gone. A short send means the
  // client's queue is full: sent on when the connection is writable.
  auto sendSome = [&](const char* p, size_t n, size_t* sent) {
    for (;;) {
      // MSG_NOSIGNAL turns writing to a vanished client into an EPIPE error instead of a SIGPIPE
      // that could end the process.
      const ssize_t r = ::send(c.fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      *sent = r < 0 ? 0 : size_t(r);
      progress = progress || *sent > 0;
      c.blocked = *sent < n;
      return true;
    }
  };
  char buf[kChunk];
  // Progress is kept as an offset, not as buffered bytes. A reply of 100000 bytes goes as 65536
  // and 34464; if only 20000 of the first piece are taken, the next call reads the file again from
  // 20000.
  while (!c.blocked && c.replySent < c.replySize) {
    const size_t want = std::min(kChunk, c.replySize - c.replySent);
    const ssize_t got = c.reply.read(c.replySent, buf, want);
    if (got <= 0) {
      c.replySize = c.replySent;  // the file cannot be read: what went is the reply
      break;
    }
    size_t sent = 0;
    if (!sendSome(buf, size_t(got), &sent)) {
      drop(id, true);
      return false;
    }
    c.replySent += sent;
  }
  // Starts only once the file part is through, since a full queue leaves blocked set and stops
  // both loops.
  while (!c.blocked && c.tailSent < c.tail.size()) {
    size_t sent = 0;
    if (!sendSome(c.tail.data() + c.tailSent, c.tail.size() - c.tailSent, &sent)) {
      drop(id, true);
      return false;
    }
    c.tailSent += sent;
  }
  if (!c.blocked) {
    drop(id, false);  // all sent
    return false;
  }
  // Only bytes taken extend the time: a reply begun at second 0 expires at 10, but progress at
  // second 8 moves that to 18.
  if (progress) c.deadline = Mox::now() + kReplyTimeout;
  if (!Mox::activityManager()->isWatchedWritable(c.fd)) {
    Mox::activityManager()->watchFdWritable(c.fd, [this, id] {
      try {
        handleWritable(id);
      } catch (...) {
        drop(id, true);
      }
    });
  }
  return true;
}

void CommandSocket::handleWritable(Mox::U64 id) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  pump(id, it->second);
  rearm();
}

// The client leaves the map before its request is withdrawn, so the directory's notice about that
// removal finds no waiting client. Unknown ids are ignored, which makes repeated drops harmless.
void CommandSocket::drop(Mox::U64 id, bool counted) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  Client c = std::move(it->second);
  clients_.erase(it);
  // Both watches end before the descriptor closes, because its number may be given to another file
  // at once.
  Mox::activityManager()->unwatchFd(c.fd);
  Mox::activityManager()->unwatchFdWritable(c.fd);
  if (c.handedFd >= 0 && dir_) {
    Mox::Ptr<Mox::Entity> e = dir_->entry(c.request);
    auto* r = dynamic_cast<Agent::AgentCommandRequest*>(e.ptr());
    if (r && r->fd() == Mox::U32(c.handedFd)) dir_->entryDel(c.request);
  }
  // Closed after the request is out of the directory, so no callback can pick up a request with a
  // dead descriptor.
  closeFd(c.handedFd);
  c.reply.close();
  closeFd(c.fd);
  if (counted) ++dropped_;
}

// ---------------------------------------------------------------------------
// Time

void CommandSocket::handleTimer() {
  const Mox::Seconds t = Mox::now();
  for (auto it = clients_.begin(); it != clients_.end();) {
    const Mox::U64 id = it->first;
    Client& c = it->second;
    ++it;  // the client may go below
    if (t < c.deadline) continue;
    if (c.phase == Phase::waiting) {
      if (!dir_ || !dir_->entryContains(c.request)) {
        // Taken by a callback (and heard on the way): the reply is ready.
        c.handedFd = -1;
        replyReady(c);
      } else {
        replyError(c, "no handler took the command (is the agent running?)");
      }
      pump(id, c);
      continue;
    }
    if (c.phase == Phase::reading) {
      // Told why, if it still listens; then gone.
      const std::string text =
          "error: no command line within " + std::to_string(int(kRequestTimeout)) + " seconds\n";
      (void)!::send(c.fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    // Reached by readers and by clients that stopped taking their reply; the latter get no
    // message, as they are in the middle of one.
    drop(id, true);
  }
  rearm();
}

void CommandSocket::handleRequestEntry(const Mox::Name& name) {
  if (!dir_ || dir_->entryContains(name)) return;  // one that came, not one that went
  for (auto& [id, c] : clients_) {
    if (c.phase != Phase::waiting || c.request != name) continue;
    // The directory hands a request over before its callback runs, which
    // writes the reply inside the same call: the reply is read on a later
    // turn.
    if (!references()) return;  // going away
    // The reference keeps this object alive until the posted call runs. The client is passed by id
    // because it may be gone by then.
    Mox::Ptr<CommandSocket> self(this);
    const Mox::U64 client = id;
    Mox::activityManager()->post([self, client] { self->requestTaken(client); });
    return;
  }
}

void CommandSocket::requestTaken(Mox::U64 id) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  Client& c = it->second;
  // deliver() may already have finished this client in the turn that posted the call; the phase
  // test keeps the reply from being started twice.
  if (c.phase != Phase::waiting || (dir_ && dir_->entryContains(c.request))) return;
  c.handedFd = -1;  // the callback has it, and closed it
  replyReady(c);
  pump(id, c);
  rearm();
}

// One timer serves all clients: deadlines of 12, 9 and 15 set it to 9, and no clients set it to
// infinity.
void CommandSocket::rearm() {
  if (!timer_) return;
  Mox::Seconds next = Mox::inf;
  for (const auto& [id, c] : clients_) next = std::min(next, c.deadline);
  if (next != timer_->timeMin()) timer_->timeMinIs(next);
}

}  // namespace GroupWardenHost
