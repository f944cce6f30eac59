// groupwarden-cli: sends one debug command to a running groupwarden and
// prints the reply.
//
//   groupwarden-cli [--socket PATH] [--timeout SECONDS] COMMAND [ARGUMENT...]
//   groupwarden-cli showGroups -v 10 -g239.1.1.1
//
// Options of the tool stand before the command (read with getopt_long,
// stopping at the first word that is none); everything from there on
// belongs to the command, which is checked here before anything is sent
// (cli/CliCommands.h) and sent as one line.
#include <errno.h>
#include <getopt.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "host/DebugSocketPath.h"

namespace {

constexpr const char* kTool = "groupwarden-cli";

// Exit statuses.
constexpr int kExitReply = 0;    // a reply (or the help text)
constexpr int kExitRefused = 1;  // the command was refused: here, or by the agent ("error: ")
constexpr int kExitNoAsk = 2;    // could not ask: a bad option, no agent, no reply in time

void usage(FILE* out) {
  std::fprintf(out,
               "usage: %s [--socket PATH] [--timeout SECONDS] COMMAND [ARGUMENT...]\n"
               "  Sends COMMAND and its arguments to groupwarden's debug socket as one line and\n"
               "  prints the reply, e.g. %s showGroups -v 10 -g 239.1.1.1\n"
               "  -s, --socket PATH      the debug socket (default %s)\n"
               "  -t, --timeout SECONDS  how long to wait for the whole reply (default 30)\n"
               "  -h, --help             this text\n"
               "%s"
               "exit status: 0 a reply; 1 the command was refused (by this tool, or by the agent\n"
               "  with an \"error: \" reply, printed on standard error); 2 could not ask (a bad\n"
               "  option, no socket there, no agent listening, no reply within the timeout)\n",
               kTool, kTool, GroupWardenHost::debugSocketDefaultPath().c_str(),
               GroupWardenCli::commandsHelp().c_str());
}

int fail(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kTool, text.c_str());
  return kExitNoAsk;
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
  static const option kOptions[] = {
      {"socket", required_argument, nullptr, 's'},
      {"timeout", required_argument, nullptr, 't'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  for (;;) {
    const int prev = optind;
    const int id = getopt_long(argc, argv, "+:s:t:h", kOptions, nullptr);
    if (id == -1) break;
    std::string word = prev < argc ? argv[prev] : "";
    if (word.rfind("--", 0) == 0) word = word.substr(0, word.find('='));
    switch (id) {
      case 'h':
        usage(stdout);
        return kExitReply;
      case 's':
        if (!*optarg) return fail("--socket needs a path");
        path = optarg;
        break;
      case 't': {
        char* end = nullptr;
        errno = 0;
        const double t = std::strtod(optarg, &end);
        if (end == optarg || *end || errno || !(t > 0.0) || t > 86400.0) {
          return fail("--timeout needs a number of seconds between 0 and 86400");
        }
        timeout = t;
        break;
      }
      case ':':
        return fail(word + " needs a value");
      default:
        std::fprintf(stderr, "%s: unknown option %s\n", kTool, word.c_str());
        usage(stderr);
        return kExitNoAsk;
    }
  }
  if (optind >= argc) {
    usage(stderr);
    return kExitNoAsk;
  }
  const std::vector<std::string> words(argv + optind, argv + argc);
  if (words[0] == "help" || words[0] == "--help") {
    usage(stdout);
    return kExitReply;
  }
  std::string line, refused;
  if (!GroupWardenCli::commandLine(words, &line, &refused)) {
    std::fprintf(stderr, "%s: %s\n", kTool, refused.c_str());
    return kExitRefused;
  }
  if (line.size() > GroupWardenHost::kDebugLineMax) {
    std::fprintf(stderr, "%s: the command is longer than %zu bytes\n", kTool, GroupWardenHost::kDebugLineMax);
    return kExitRefused;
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
  return out == stderr ? kExitRefused : kExitReply;
}
