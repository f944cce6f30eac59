// gw-mcast: the lab's multicast host tool.
//
//   gw-mcast join DEV SPEC...       joins, prints "joined", holds the
//                                   memberships until a signal comes
//                                   (closing the sockets leaves)
//       SPEC  GROUP                 any source (IP_ADD_MEMBERSHIP)
//             GROUP+S1,S2           only from these sources (IP_ADD_SOURCE_MEMBERSHIP)
//             GROUP-S1,S2           all but these sources (IP_ADD_MEMBERSHIP, IP_BLOCK_SOURCE)
//   gw-mcast send DEV GROUP PORT MSECS
//                                   sends "gwseq N" to GROUP:PORT every MSECS
//                                   until a signal comes
//   gw-mcast capture DEV            prints, one line each, the IGMP messages
//                                   and multicast UDP datagrams arriving on DEV:
//         igmp SRC DST TYPE GROUPS  TYPE query1/query2/query3/report1/report2/
//                                   leave/report3; GROUPS comma-separated (for a
//                                   version 3 report its records' groups)
//         udp SRC DST PORT SEQ
#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t stopping = 0;
void onSignal(int) { stopping = 1; }

void installSignals() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "gw-mcast: %s\n", what.c_str());
  std::exit(1);
}

in_addr addrOf(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) die("not an IPv4 address: " + text);
  return a;
}

in_addr devAddr(int fd, const std::string& dev) {
  ifreq ifr{};
  if (dev.size() >= IFNAMSIZ) die("device name too long: " + dev);
  std::memcpy(ifr.ifr_name, dev.data(), dev.size());
  ifr.ifr_addr.sa_family = AF_INET;
  if (ioctl(fd, SIOCGIFADDR, &ifr) != 0) die(dev + " has no IPv4 address: " + std::strerror(errno));
  return reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr)->sin_addr;
}

std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    if (comma > start) out.push_back(s.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

int join(const std::string& dev, int argc, char** argv) {
  // One socket per group, so that the filters stay apart.
  std::vector<int> socks;
  for (int i = 0; i < argc; ++i) {
    const std::string spec = argv[i];
    const size_t mark = spec.find_first_of("+-");
    const std::string group = spec.substr(0, mark);
    const char mode = mark == std::string::npos ? '*' : spec[mark];
    const std::vector<std::string> sources =
        mark == std::string::npos ? std::vector<std::string>{} : splitList(spec.substr(mark + 1));
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) die(std::string("socket: ") + std::strerror(errno));
    const in_addr local = devAddr(fd, dev);
    auto sourceOpt = [&](int opt, const char* optName, const std::string& source) {
      ip_mreq_source m{};
      m.imr_multiaddr = addrOf(group);
      m.imr_interface = local;
      m.imr_sourceaddr = addrOf(source);
      if (setsockopt(fd, IPPROTO_IP, opt, &m, sizeof m) != 0) {
        die(std::string(optName) + " " + spec + ": " + std::strerror(errno));
      }
    };
    if (mode == '+') {
      if (sources.empty()) die("no sources in " + spec);
      for (const std::string& s : sources) {
        sourceOpt(IP_ADD_SOURCE_MEMBERSHIP, "IP_ADD_SOURCE_MEMBERSHIP", s);
      }
    } else {
      ip_mreq m{};
      m.imr_multiaddr = addrOf(group);
      m.imr_interface = local;
      if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
        die("IP_ADD_MEMBERSHIP " + spec + ": " + std::strerror(errno));
      }
      for (const std::string& s : sources) sourceOpt(IP_BLOCK_SOURCE, "IP_BLOCK_SOURCE", s);
    }
    socks.push_back(fd);
  }
  // The signals wait blocked until sigsuspend, so none is lost between
  // the test and the wait.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &old);
  installSignals();
  std::printf("joined\n");
  std::fflush(stdout);
  while (!stopping) sigsuspend(&old);
  for (int fd : socks) close(fd);
  return 0;
}

int send(const std::string& dev, const std::string& group, int port, int msecs) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) die(std::string("socket: ") + std::strerror(errno));
  in_addr local = devAddr(fd, dev);
  if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0) {
    die(std::string("IP_MULTICAST_IF: ") + std::strerror(errno));
  }
  unsigned char ttl = 4, loop = 0;
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  to.sin_addr = addrOf(group);
  installSignals();
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (unsigned long seq = 1; !stopping; ++seq) {
    char msg[64];
    const int n = std::snprintf(msg, sizeof msg, "gwseq %lu", seq);
    if (sendto(fd, msg, size_t(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 &&
        errno != ENOBUFS && errno != EAGAIN) {
      die(std::string("sendto: ") + std::strerror(errno));
    }
    next.tv_nsec += long(msecs) * 1000000L;
    while (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  return 0;
}

std::string ip(const unsigned char* p) {
  char b[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, p, b, sizeof b);
  return b;
}

void printIgmp(const unsigned char* iph, size_t ipLen, const unsigned char* m, size_t len) {
  if (len < 8) return;
  std::string type;
  std::string groups = ip(m + 4);
  switch (m[0]) {
    case 0x11: type = len >= 12 ? "query3" : (m[1] == 0 ? "query1" : "query2"); break;
    case 0x12: type = "report1"; break;
    case 0x16: type = "report2"; break;
    case 0x17: type = "leave"; break;
    case 0x22: {
      type = "report3";
      groups.clear();
      const size_t records = size_t(m[6]) << 8 | m[7];
      size_t off = 8;
      for (size_t r = 0; r < records && off + 8 <= len; ++r) {
        const size_t aux = m[off + 1];
        const size_t sources = size_t(m[off + 2]) << 8 | m[off + 3];
        if (!groups.empty()) groups += ",";
        groups += std::to_string(m[off]) + ":" + ip(m + off + 4);
        off += 8 + sources * 4 + aux * 4;
      }
      break;
    }
    default:
      type = "other" + std::to_string(m[0]);
      groups = "-";
  }
  (void)ipLen;
  std::printf("igmp %s %s %s %s\n", ip(iph + 12).c_str(), ip(iph + 16).c_str(), type.c_str(),
              groups.empty() ? "-" : groups.c_str());
}

int capture(const std::string& dev) {
  int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
  if (fd < 0) die(std::string("packet socket: ") + std::strerror(errno));
  sockaddr_ll sll{};
  sll.sll_family = AF_PACKET;
  sll.sll_protocol = htons(ETH_P_ALL);
  sll.sll_ifindex = int(if_nametoindex(dev.c_str()));
  if (sll.sll_ifindex == 0) die("no device " + dev);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0) {
    die(std::string("bind: ") + std::strerror(errno));
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("capturing\n");
  installSignals();
  unsigned char frame[2048];
  while (!stopping) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    sockaddr_ll from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n =
        recvfrom(fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 34 || from.sll_pkttype == PACKET_OUTGOING) continue;
    const unsigned char* eth = frame;
    if ((eth[12] << 8 | eth[13]) != ETH_P_IP) continue;
    const unsigned char* iph = eth + 14;
    const size_t ihl = size_t(iph[0] & 0x0f) * 4;
    const size_t total = size_t(iph[2]) << 8 | iph[3];
    if ((iph[0] >> 4) != 4 || ihl < 20 || 14 + total > size_t(n) || total < ihl) continue;
    const unsigned char* body = iph + ihl;
    const size_t bodyLen = total - ihl;
    if (iph[9] == IPPROTO_IGMP) {
      printIgmp(iph, ihl, body, bodyLen);
    } else if (iph[9] == IPPROTO_UDP && (iph[16] & 0xf0) == 0xe0 && bodyLen >= 8) {
      const std::string payload(reinterpret_cast<const char*>(body + 8), bodyLen - 8);
      unsigned long seq = 0;
      if (std::sscanf(payload.c_str(), "gwseq %lu", &seq) != 1) seq = 0;
      std::printf("udp %s %s %u %lu\n", ip(iph + 12).c_str(), ip(iph + 16).c_str(),
                  unsigned(body[2] << 8 | body[3]), seq);
    }
  }
  return 0;
}

void usage() {
  std::fprintf(stderr,
               "usage: gw-mcast join DEV GROUP[+S,..|-S,..]...\n"
               "       gw-mcast send DEV GROUP PORT MSECS\n"
               "       gw-mcast capture DEV\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) usage();
  const std::string cmd = argv[1];
  const std::string dev = argv[2];
  if (cmd == "join" && argc >= 4) return join(dev, argc - 3, argv + 3);
  if (cmd == "send" && argc == 6) {
    const int port = std::atoi(argv[4]);
    const int msecs = std::atoi(argv[5]);
    if (port <= 0 || port > 65535 || msecs <= 0) usage();
    return send(dev, argv[3], port, msecs);
  }
  if (cmd == "capture" && argc == 3) return capture(dev);
  usage();
}
