// groupwarden-cli: sends one debug command to a running groupwarden and
// prints the reply.
//
//   groupwarden-cli [--socket PATH] [--timeout SECONDS] COMMAND [ARGUMENT...]
//   groupwarden-cli showGroups -v10 -g239.1.1.1
//
// The command words are joined by single blanks into one line. Options of
// the tool stand before the first command word; everything from there on
// (also words beginning with '-') belongs to the command.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/DebugSocketPath.h"

namespace {

constexpr const char* kTool = "groupwarden-cli";

void usage(FILE* out) {
  std::fprintf(out,
               "usage: %s [--socket PATH] [--timeout SECONDS] COMMAND [ARGUMENT...]\n"
               "  Sends COMMAND and its arguments, joined by blanks, to groupwarden's debug\n"
               "  socket and prints the reply, e.g. %s showGroups -v10 -g239.1.1.1\n"
               "  --socket PATH      the debug socket (default %s)\n"
               "  --timeout SECONDS  how long to wait for the whole reply (default 30)\n",
               kTool, kTool, GroupWardenHost::debugSocketDefaultPath().c_str());
}

int fail(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kTool, text.c_str());
  return 2;
}

double monotonic() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Waits for `events` on fd until `deadline`; false on timeout.
bool waitFor(int fd, short events, double deadline) {
  for (;;) {
    const double left = deadline - monotonic();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, int(left * 1000.0) + 1);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;  // the next call reports the error
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = GroupWardenHost::debugSocketDefaultPath();
  double timeout = 30.0;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      const std::string prefix = std::string(name) + "=";
      if (a.compare(0, prefix.size(), prefix) == 0) return argv[i] + prefix.size();
      if (i + 1 >= argc) return nullptr;
      return argv[++i];
    };
    if (a == "--") {
      ++i;
      break;
    } else if (a == "-h" || a == "--help") {
      usage(stdout);
      return 0;
    } else if (a == "-s" || a == "--socket" || a.rfind("--socket=", 0) == 0) {
      const char* v = value("--socket");
      if (!v || !*v) return fail("--socket needs a path");
      path = v;
    } else if (a == "-t" || a == "--timeout" || a.rfind("--timeout=", 0) == 0) {
      const char* v = value("--timeout");
      char* end = nullptr;
      errno = 0;
      const double t = v ? std::strtod(v, &end) : 0.0;
      if (!v || end == v || *end || errno || !(t > 0.0) || t > 86400.0) {
        return fail("--timeout needs a number of seconds between 0 and 86400");
      }
      timeout = t;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s\n", kTool, a.c_str());
      usage(stderr);
      return 2;
    } else {
      break;
    }
  }
  if (i >= argc) {
    usage(stderr);
    return 2;
  }
  std::string line;
  for (int k = i; k < argc; ++k) {
    if (k > i) line.push_back(' ');
    line.append(argv[k]);
  }
  if (line.size() > GroupWardenHost::kDebugLineMax) {
    return fail("the command is longer than " + std::to_string(GroupWardenHost::kDebugLineMax) + " bytes");
  }
  for (unsigned char b : line) {
    if (b != '\t' && (b < 0x20 || b >= 0x7f)) {
      return fail("the command holds a control or non-ASCII byte; only printable text is taken");
    }
  }
  line.push_back('\n');

  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return fail("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
  const double deadline = monotonic() + timeout;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int e = errno;
    if (e != EAGAIN && e != EINPROGRESS) {
      return fail("cannot connect to " + path + ": " + std::strerror(e) +
                  (e == ENOENT || e == ECONNREFUSED
                       ? " (is groupwarden running with its debug socket there?)"
                       : ""));
    }
    int soErr = 0;
    socklen_t len = sizeof soErr;
    if (!waitFor(fd, POLLOUT, deadline)) return fail("timed out connecting to " + path);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) == 0 && soErr != 0) {
      return fail("cannot connect to " + path + ": " + std::strerror(soErr));
    }
  }
  for (size_t sent = 0; sent < line.size();) {
    const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += size_t(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLOUT, deadline)) return fail("timed out sending the command");
    } else if (errno != EINTR) {
      return fail(std::string("cannot send the command: ") + std::strerror(errno));
    }
  }
  ::shutdown(fd, SHUT_WR);

  // The reply is printed as it comes; its first bytes tell an error reply
  // (it then goes to standard error).
  constexpr size_t kHead = 7;
  std::string head;
  FILE* out = nullptr;
  auto emit = [&](const char* p, size_t n) {
    if (!out) {
      head.append(p, n);
      if (head.size() < kHead) return true;
      out = head.compare(0, kHead, "error: ") == 0 ? stderr : stdout;
      p = head.data();
      n = head.size();
    }
    return std::fwrite(p, 1, n, out) == n;
  };
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      if (!emit(buf, size_t(n))) return fail("cannot write the reply");
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    // A server that refuses a request closes without reading all of it.
    if (errno == ECONNRESET && (out || !head.empty())) break;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLIN, deadline)) {
        std::fflush(out ? out : stdout);
        return fail("timed out waiting for the reply");
      }
      continue;
    }
    return fail(std::string("cannot read the reply: ") + std::strerror(errno));
  }
  if (!out) {
    out = stdout;
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size()) {
      return fail("cannot write the reply");
    }
  }
  ::close(fd);
  if (std::fflush(stdout) != 0) return fail("cannot write the reply");
  return out == stderr ? 1 : 0;
}
