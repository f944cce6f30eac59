// Offers pre-built IGMP frames on one interface through an AF_PACKET socket
// and sendmmsg, at a fixed rate.
//
//   gw-lab-sender -i DEV [-v 2|3] [-g GROUPS] [-H HOSTS] [-o FIRST] [-n COUNT]
//                 [-r RATE] [-b BATCH] [-q]
//
// Membership k (0 <= k < GROUPS x HOSTS) is host k / GROUPS reporting group
// 239.1.0.0 + FIRST + k % GROUPS; the k-th frame sent is membership
// k mod (GROUPS x HOSTS), so a first pass over the memberships makes them and
// the passes after it refresh them. Version 2 frames are membership reports,
// version 3 frames reports of one EXCLUDE record without sources. -q sends
// general queries (version 2, from 10.0.0.254) instead. RATE is in frames per
// second, 0 for as fast as the socket takes them. Every frame is built before
// the first is sent; the sending loop only paces and calls sendmmsg.
//
// Prints one line: sent=N seconds=S rate=R errors=E start=T, T the
// monotonic clock's time of the first send.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kFrameLen = 60, kMaxBatch = 1024 };

static uint16_t checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += (uint32_t)(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += (uint32_t)(p[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return (uint16_t)~sum;
}

static void put16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)(v >> 8); p[1] = (uint8_t)v; }
static void put32(uint8_t* p, uint32_t v) { put16(p, (uint16_t)(v >> 16)); put16(p + 2, (uint16_t)v); }

// One frame: Ethernet, IPv4 with the router alert option (24 bytes), IGMP.
static void buildFrame(uint8_t* f, int version, int query, uint32_t group, uint32_t host) {
  memset(f, 0, kFrameLen);
  const uint32_t dst = query ? 0xe0000001u : version == 3 ? 0xe0000016u : group;
  const uint32_t src = query ? 0x0a0000feu : 0x0a000000u + host + 1;
  // Destination: the group's Ethernet address; source: the host's.
  f[0] = 0x01; f[1] = 0x00; f[2] = 0x5e;
  f[3] = (uint8_t)((dst >> 16) & 0x7f); f[4] = (uint8_t)(dst >> 8); f[5] = (uint8_t)dst;
  f[6] = 0x02; f[7] = 0x00; put32(f + 8, src);
  put16(f + 12, ETHERTYPE_IP);
  uint8_t* ip = f + 14;
  const size_t igmpLen = (!query && version == 3) ? 16 : 8;
  ip[0] = 0x46;
  ip[1] = 0xc0;
  put16(ip + 2, (uint16_t)(24 + igmpLen));
  ip[8] = 1;  // TTL
  ip[9] = 2;  // IGMP
  put32(ip + 12, src);
  put32(ip + 16, dst);
  ip[20] = 0x94; ip[21] = 0x04;  // router alert
  put16(ip + 10, checksum(ip, 24));
  uint8_t* igmp = ip + 24;
  if (query) {
    igmp[0] = 0x11;
    igmp[1] = 100;  // 10 s
  } else if (version == 2) {
    igmp[0] = 0x16;
    put32(igmp + 4, group);
  } else {
    igmp[0] = 0x22;
    put16(igmp + 6, 1);  // one record
    igmp[8] = 2;         // MODE_IS_EXCLUDE, no sources
    put32(igmp + 12, group);
  }
  put16(igmp + 2, checksum(igmp, igmpLen));
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void usage(void) {
  fprintf(stderr, "usage: gw-lab-sender -i DEV [-v 2|3] [-g GROUPS] [-H HOSTS] [-o FIRST] [-n COUNT]"
                  " [-r RATE] [-b BATCH] [-q]\n");
  exit(2);
}

int main(int argc, char** argv) {
  const char* dev = NULL;
  int version = 2, query = 0;
  long groups = 1000, hosts = 1, first = 0, count = -1, batch = 64;
  double rate = 0;
  for (int c; (c = getopt(argc, argv, "i:v:g:H:o:n:r:b:q")) != -1;) {
    switch (c) {
      case 'i': dev = optarg; break;
      case 'v': version = atoi(optarg); break;
      case 'g': groups = atol(optarg); break;
      case 'H': hosts = atol(optarg); break;
      case 'o': first = atol(optarg); break;
      case 'n': count = atol(optarg); break;
      case 'r': rate = atof(optarg); break;
      case 'b': batch = atol(optarg); break;
      case 'q': query = 1; break;
      default: usage();
    }
  }
  if (!dev || (version != 2 && version != 3) || groups < 1 || hosts < 1 || first < 0 ||
      groups + first > 0x7f0000 || hosts > 0xfffffe || batch < 1 || batch > kMaxBatch || rate < 0) {
    usage();
  }
  const long distinct = query ? 1 : groups * hosts;
  if (count < 0) count = distinct;

  uint8_t* frames = malloc((size_t)distinct * kFrameLen);
  if (!frames) { perror("malloc"); return 1; }
  for (long k = 0; k < distinct; ++k) {
    buildFrame(frames + (size_t)k * kFrameLen, version, query, 0xef010000u + (uint32_t)(first + k % groups),
               (uint32_t)(k / groups));
  }

  const int fd = socket(AF_PACKET, SOCK_RAW, 0);
  if (fd < 0) { perror("packet socket"); return 1; }
  int one = 1;
  setsockopt(fd, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
  int sndbuf = 4 << 20;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &sndbuf, sizeof sndbuf);
  struct sockaddr_ll to = {0};
  to.sll_family = AF_PACKET;
  to.sll_ifindex = (int)if_nametoindex(dev);
  to.sll_halen = ETH_ALEN;
  if (to.sll_ifindex == 0) { perror(dev); return 1; }
  if (bind(fd, (struct sockaddr*)&to, sizeof to) < 0) { perror("bind"); return 1; }

  static struct mmsghdr msgs[kMaxBatch];
  static struct iovec iov[kMaxBatch];
  for (long i = 0; i < batch; ++i) {
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  long sent = 0, errors = 0, next = 0;
  const double start = now();
  while (sent < count) {
    if (rate > 0) {
      // Batch j leaves at start + j x batch / rate.
      const double due = start + (double)sent / rate;
      double t;
      while ((t = now()) < due) {
        if (due - t > 200e-6) {
          struct timespec d = {0, (long)((due - t - 100e-6) * 1e9)};
          nanosleep(&d, NULL);
        }
      }
    }
    const long n = count - sent < batch ? count - sent : batch;
    for (long i = 0; i < n; ++i) {
      iov[i].iov_base = frames + (size_t)next * kFrameLen;
      iov[i].iov_len = kFrameLen;
      if (++next == distinct) next = 0;
    }
    long done = 0;
    double stuckSince = 0;
    while (done < n) {
      const int r = sendmmsg(fd, msgs + done, (unsigned)(n - done), 0);
      if (r < 0) {
        if (errno == EINTR) continue;
        if (errno == ENOBUFS || errno == EAGAIN) {
          // No room on the device: try again, for a second at most.
          ++errors;
          const double t = now();
          if (stuckSince == 0) stuckSince = t;
          if (t - stuckSince > 1.0) { fprintf(stderr, "%s: no room for a second\n", dev); return 1; }
          continue;
        }
        perror("sendmmsg");
        return 1;
      }
      stuckSince = 0;
      done += r;
    }
    sent += n;
  }
  const double seconds = now() - start;
  printf("sent=%ld seconds=%.6f rate=%.0f errors=%ld start=%.6f\n", sent, seconds,
         seconds > 0 ? (double)sent / seconds : 0.0, errors, start);
  free(frames);
  close(fd);
  return 0;
}
