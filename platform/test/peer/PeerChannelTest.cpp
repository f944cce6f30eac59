// The peer channel over loopback (127.0.0.1 connects, 127.0.0.2 listens) on
// a manual clock: whole statuses and changes reach the other side, and a
// peer that sends garbage, one that never reads, a third address, a silent
// peer and a peer that connects again are each dealt with.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "Bridging/IgmpSnooping/EthernetGroup.h"
#include "Bridging/IgmpSnooping/InterfaceStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "ManualLoop.h"
#include "Peer/PeerChannel.h"

namespace Peer {
namespace {

namespace Snoop = Bridging::IgmpSnooping;
using Zenap::IntfId;

Zenap::EthAddr mac(int n) {
  return Zenap::EthAddr(0x01, 0x00, 0x5e, Mox::U8(n >> 16), Mox::U8(n >> 8), Mox::U8(n));
}

// A port nobody listens on now (bound, read, closed).
uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7f000002);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool same(const Snoop::SyncStatus& a, const Snoop::SyncStatus& b) {
  auto copy = Mox::make<Snoop::SyncStatus>("copy");
  mirrorStatus(b, *copy);
  return !mirrorStatus(a, *copy);
}

// A hand-driven peer: a plain socket that says what the test tells it.
struct RawPeer {
  int fd = -1;
  ~RawPeer() {
    if (fd >= 0) ::close(fd);
  }
  void connect(const char* from, uint16_t port, int rcvbuf = 0) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (rcvbuf) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // As the channel does: a small message leaves at once, not behind an
    // acknowledgement that a peer with a full window delays.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(0x7f000002);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  void send(const std::string& bytes) {
    size_t off = 0;
    for (int i = 0; i < 1000 && off < bytes.size(); ++i) {
      const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n > 0) off += size_t(n);
      else ::usleep(1000);
    }
  }
  // Reads what is there; false once the other side closed.
  bool open() {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  // The handshake of a peer whose status holds one group on Port-Channel1
  // (or the ops given).
  void handshake(const std::string& ops = "") {
    std::string o = ops;
    if (o.empty()) {
      Op op;
      op.code = OpCode::groupIntfSet;
      op.vlan = 10;
      op.mac = mac(1);
      op.intf = IntfId("Port-Channel1");
      Writer w;
      encodeOp(w, op);
      o = w.bytes();
    }
    send(frame(MsgType::hello, encodeHello({5000.0, 3000, 1000})) +
         frame(MsgType::facts, encodeFacts(MlagFacts())) + frame(MsgType::snapshotBegin, "") +
         frame(MsgType::ops, o) + frame(MsgType::snapshotEnd, ""));
  }
};

class PeerChannelTest : public ::testing::Test {
 protected:
  struct Side {
    std::vector<std::string> log;  // outlives the channel, which logs as it goes
    Mox::Ptr<Snoop::SyncStatus> adv = Mox::make<Snoop::SyncStatus>("advStatus");
    Mox::Ptr<Snoop::SyncStatus> peer = Mox::make<Snoop::SyncStatus>("peerStatus");
    Mox::Ptr<PeerChannel> ch;
  };

  ChannelSettings settings(const char* local, const char* peer) {
    ChannelSettings s;
    std::string error;
    EXPECT_TRUE(ChannelSettings::parse(local, peer, &s, &error)) << error;
    s.port = port;
    return s;
  }
  void make(Side& side, ChannelSettings s) {
    side.ch = Mox::make<PeerChannel>(s, side.adv, side.peer,
                                     [&side](PeerChannel::Severity, const std::string& t) {
                                       side.log.push_back(t);
                                     });
  }
  void startBoth(const std::string& key = "") {
    ChannelSettings sa = settings("127.0.0.1", "127.0.0.2");
    ChannelSettings sb = settings("127.0.0.2", "127.0.0.1");
    sa.key = sb.key = key;
    make(b, sb);
    make(a, sa);
    ASSERT_TRUE(b.ch->start());
    ASSERT_TRUE(a.ch->start());
  }
  // Runs the loop (time standing still) until `done` or about two seconds.
  bool pump(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      manual.drain();
      if (done()) return true;
      ::usleep(1000);
    }
    return done();
  }
  // Runs the loop for about `ms` milliseconds of real time.
  void settle(int ms) {
    for (int i = 0; i < ms; ++i) {
      manual.drain();
      ::usleep(1000);
    }
  }
  bool bothUp() {
    return pump([&] {
      return a.ch->up() && b.ch->up() && a.ch->stats().snapshots > 0 && b.ch->stats().snapshots > 0;
    });
  }
  // Moves the manual time on in steps, running the loop at each.
  void advance(double seconds, double step = 0.25) {
    for (double t = 0; t < seconds; t += step) {
      manual.advanceBy(step);
      for (int i = 0; i < 5; ++i) {
        manual.drain();
        ::usleep(200);
      }
    }
  }
  static void group(Snoop::SyncStatus& s, int n, const char* intf = "Port-Channel1") {
    s.vlanStatusIs(Bridging::VlanId(10))->ethGroupIs(mac(n))->groupIntfIs(IntfId(intf));
  }

  Mox::Testing::ManualLoop manual;
  uint16_t port = freePort();
  Side a, b;
};

TEST_F(PeerChannelTest, TheLowerAddressConnects) {
  EXPECT_TRUE(settings("127.0.0.1", "127.0.0.2").connects());
  EXPECT_FALSE(settings("127.0.0.2", "127.0.0.1").connects());
  EXPECT_TRUE(settings("10.0.0.9", "10.0.0.10").connects());
  ChannelSettings s;
  std::string error;
  EXPECT_FALSE(ChannelSettings::parse("10.0.0.1", "10.0.0.1", &s, &error));
  EXPECT_FALSE(ChannelSettings::parse("10.0.0.1", "fe80::1", &s, &error));
  EXPECT_FALSE(ChannelSettings::parse("10.0.0", "10.0.0.1", &s, &error));
}

TEST_F(PeerChannelTest, AWholeStatusThenChangesReachTheOtherSide) {
  group(*a.adv, 1);
  a.adv->vlanStatus(Bridging::VlanId(10))->routerIntfIs(IntfId("Ethernet1"), true);
  group(*b.adv, 7, "Ethernet2");
  startBoth();
  ASSERT_TRUE(bothUp());
  EXPECT_TRUE(same(*a.adv, *b.peer));
  EXPECT_TRUE(same(*b.adv, *a.peer));
  EXPECT_EQ(a.ch->stats().connections, 1u);
  EXPECT_TRUE(a.ch->peerOffsetValid());

  // Changes, as they are written.
  group(*a.adv, 2);
  a.adv->vlanStatus(Bridging::VlanId(10))->ethGroupDel(mac(1));
  a.adv->vlanStatusIs(Bridging::VlanId(20))->routerIntfIs(IntfId("Ethernet3"), true);
  ASSERT_TRUE(pump([&] { return same(*a.adv, *b.peer); }));
  EXPECT_FALSE(b.peer->vlanStatus(Bridging::VlanId(10))->ethGroup(mac(1)));

  // Keepalives keep both up for many hold times.
  advance(12);
  EXPECT_TRUE(a.ch->up());
  EXPECT_TRUE(b.ch->up());
  EXPECT_GE(b.ch->stats().total.msgsIn, 12u);
  EXPECT_EQ(a.ch->stats().holdExpired + b.ch->stats().holdExpired, 0u);

  // The facts go over, and again when they change.
  MlagFacts f;
  f.peerLink = MlagFacts::up;
  f.intfs = {{"Port-Channel1", MlagFacts::down}};
  a.ch->factsIs(f);
  ASSERT_TRUE(pump([&] { return b.ch->peerFacts() == f; }));
}

TEST_F(PeerChannelTest, AClosedConnectionEndsThePeerStatusAndTheConnectorComesBack) {
  group(*a.adv, 1);
  group(*b.adv, 2);
  startBoth();
  ASSERT_TRUE(bothUp());
  b.ch->stop();
  EXPECT_EQ(b.peer->vlanStatusSize(), 0u);
  ASSERT_TRUE(pump([&] { return !a.ch->up(); }));
  EXPECT_EQ(a.peer->vlanStatusSize(), 0u);
  EXPECT_EQ(a.ch->state(), PeerChannel::State::backoff);
  EXPECT_EQ(a.ch->stats().lastError, "closed by the peer");
  ASSERT_TRUE(b.ch->start());
  // The connector tries again after its back-off.
  advance(1);
  ASSERT_TRUE(pump([&] { return a.ch->up() && same(*b.adv, *a.peer) && same(*a.adv, *b.peer); }));
  EXPECT_EQ(a.ch->stats().connections, 2u);
}

TEST_F(PeerChannelTest, APeerSilentForTheHoldTimeIsDropped) {
  make(b, settings("127.0.0.2", "127.0.0.1"));
  ASSERT_TRUE(b.ch->start());
  RawPeer raw;
  raw.connect("127.0.0.1", port);
  raw.handshake();
  ASSERT_TRUE(pump([&] { return b.ch->up() && b.peer->vlanStatusSize() == 1; }));
  advance(2.5);
  EXPECT_TRUE(b.ch->up());
  advance(1.0);
  EXPECT_FALSE(b.ch->up());
  EXPECT_EQ(b.ch->stats().holdExpired, 1u);
  EXPECT_EQ(b.peer->vlanStatusSize(), 0u);
  EXPECT_EQ(b.ch->state(), PeerChannel::State::waiting);
  EXPECT_NE(b.ch->stats().lastError.find("hold time"), std::string::npos);
  ASSERT_TRUE(pump([&] { return !raw.open(); }));
}

TEST_F(PeerChannelTest, APeerThatSendsGarbageIsClosedAndCounted) {
  make(b, settings("127.0.0.2", "127.0.0.1"));
  ASSERT_TRUE(b.ch->start());
  group(*b.adv, 1);
  // Garbage at once.
  {
    RawPeer raw;
    raw.connect("127.0.0.1", port);
    raw.send("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(pump([&] { return b.ch->stats().badInput == 1; }));
    EXPECT_TRUE(pump([&] { return !raw.open(); }));
  }
  // A good start, then an edit that does not decode: what came before it
  // goes with the connection.
  {
    RawPeer raw;
    raw.connect("127.0.0.1", port);
    raw.handshake();
    ASSERT_TRUE(pump([&] { return b.peer->vlanStatusSize() == 1; }));
    raw.send(frame(MsgType::ops, std::string("\x05\x00\x00", 3)));
    ASSERT_TRUE(pump([&] { return b.ch->stats().badInput == 2; }));
    EXPECT_EQ(b.peer->vlanStatusSize(), 0u);
  }
  // Edits before a whole status, and a second hello.
  {
    RawPeer raw;
    raw.connect("127.0.0.1", port);
    raw.send(frame(MsgType::hello, encodeHello({1, 1, 1})) + frame(MsgType::ops, ""));
    ASSERT_TRUE(pump([&] { return b.ch->stats().badInput == 3; }));
  }
  EXPECT_NE(b.ch->stats().lastError.find("edits before a whole status"), std::string::npos);
  // The channel still takes the real peer.
  make(a, settings("127.0.0.1", "127.0.0.2"));
  ASSERT_TRUE(a.ch->start());
  ASSERT_TRUE(bothUp());
  EXPECT_TRUE(same(*b.adv, *a.peer));
}

TEST_F(PeerChannelTest, AThirdAddressIsRefusedAndTheLinkStaysUp) {
  group(*a.adv, 1);
  startBoth();
  ASSERT_TRUE(bothUp());
  RawPeer stranger;
  stranger.connect("127.0.0.3", port);
  ASSERT_TRUE(pump([&] { return b.ch->stats().refused == 1; }));
  EXPECT_TRUE(pump([&] { return !stranger.open(); }));
  EXPECT_TRUE(b.ch->up());
  EXPECT_TRUE(same(*a.adv, *b.peer));
  EXPECT_NE(b.ch->stats().lastError.find("127.0.0.3"), std::string::npos);
  bool logged = false;
  for (const auto& l : b.log) logged = logged || l.find("refused a connection from 127.0.0.3") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(PeerChannelTest, APeerThatNeverReadsIsDroppedAtTheSendLimit) {
  ChannelSettings s = settings("127.0.0.2", "127.0.0.1");
  s.sendLimit = 256 * 1024;
  s.kernelSendBuffer = 16384;
  make(b, s);
  ASSERT_TRUE(b.ch->start());
  RawPeer raw;
  raw.connect("127.0.0.1", port, 4096);
  raw.handshake();
  ASSERT_TRUE(pump([&] { return b.ch->up(); }));
  // Changes pile up; the kernel's buffers fill, then the channel's.
  for (int n = 0; n < 40000 && b.ch->up(); ++n) {
    group(*b.adv, 100 + n);
    if (n % 500 == 0) manual.drain();
  }
  ASSERT_TRUE(pump([&] { return !b.ch->up(); }));
  EXPECT_EQ(b.ch->stats().slowPeer, 1u);
  EXPECT_EQ(b.ch->sendPending(), 0u);
  EXPECT_NE(b.ch->stats().lastError.find("does not read"), std::string::npos);
}

TEST_F(PeerChannelTest, APeerThatTakesNothingForTheHoldTimeIsDropped) {
  ChannelSettings s = settings("127.0.0.2", "127.0.0.1");
  s.kernelSendBuffer = 16384;
  make(b, s);
  ASSERT_TRUE(b.ch->start());
  for (int n = 0; n < 30000; ++n) group(*b.adv, 100 + n);
  RawPeer raw;
  raw.connect("127.0.0.1", port, 4096);
  raw.handshake();
  ASSERT_TRUE(pump([&] { return b.ch->up() && b.ch->sendPending() > 0; }));
  // The peer says it is alive but takes nothing.
  for (int i = 0; i < 16 && b.ch->up(); ++i) {
    raw.send(frame(MsgType::keepalive, encodeKeepalive(5000.0 + i)));
    advance(0.25);
  }
  EXPECT_FALSE(b.ch->up());
  EXPECT_EQ(b.ch->stats().slowPeer, 1u);
  EXPECT_EQ(b.ch->stats().holdExpired, 0u);
}

// The peer connects again while the old connection still stands: the new
// connection takes over and its whole status replaces the old one in one
// step; an entry both list is never taken away in between.
TEST_F(PeerChannelTest, AReconnectReplacesThePeerStatusInOneStep) {
  group(*a.adv, 1);
  group(*a.adv, 2);
  startBoth();
  ASSERT_TRUE(bothUp());
  struct Watch : Snoop::SyncVlanStatus::NotifieeConst {
    int dels = 0, adds = 0;
    void onEthGroup(Zenap::EthAddr k) override {
      if (notifier()->ethGroupContains(k)) ++adds;
      else ++dels;
    }
  };
  auto w = Mox::make<Watch>();
  w->notifierIs(Mox::Ptr<const Snoop::SyncVlanStatus>(b.peer->vlanStatus(Bridging::VlanId(10))));
  // A's old connection is forgotten by A (as after a crash it would be);
  // the new one from the same address lists groups 1 and 3.
  RawPeer again;
  again.connect("127.0.0.1", port);
  std::string ops;
  for (int n : {1, 3}) {
    Op op;
    op.code = OpCode::groupIntfSet;
    op.vlan = 10;
    op.mac = mac(n);
    op.intf = IntfId("Port-Channel1");
    Writer wr;
    encodeOp(wr, op);
    ops += wr.bytes();
  }
  again.handshake(ops);
  ASSERT_TRUE(pump([&] { return b.ch->stats().replaced == 1 && b.ch->stats().snapshots == 2; }));
  auto v = b.peer->vlanStatus(Bridging::VlanId(10));
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->ethGroup(mac(1)));
  EXPECT_FALSE(v->ethGroup(mac(2)));
  EXPECT_TRUE(v->ethGroup(mac(3)));
  EXPECT_EQ(w->dels, 1);  // group 2 only
  EXPECT_EQ(w->adds, 1);  // group 3 only
  EXPECT_TRUE(b.ch->up());
}

TEST_F(PeerChannelTest, WithAKeyBothSidesSignAndAWrongKeyGetsNoConnection) {
  // Is the signature option there at all?
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  tcp_md5sig sig{};
  reinterpret_cast<sockaddr_in&>(sig.tcpm_addr).sin_family = AF_INET;
  sig.tcpm_keylen = 3;
  std::memcpy(sig.tcpm_key, "abc", 3);
  const bool md5 = ::setsockopt(probe, IPPROTO_TCP, TCP_MD5SIG, &sig, sizeof sig) == 0;
  ::close(probe);
  if (!md5) GTEST_SKIP() << "this kernel has no TCP MD5 signatures";
  group(*a.adv, 1);
  startBoth("the-shared-key");
  ASSERT_TRUE(bothUp());
  EXPECT_TRUE(same(*a.adv, *b.peer));
  a.ch->stop();
  b.ch->stop();
  // A wrong key: the listener's kernel drops the connector's segments.
  ChannelSettings sa = settings("127.0.0.1", "127.0.0.2");
  ChannelSettings sb = settings("127.0.0.2", "127.0.0.1");
  sa.key = "one-key";
  sb.key = "another-key";
  make(a, sa);
  make(b, sb);
  ASSERT_TRUE(b.ch->start());
  ASSERT_TRUE(a.ch->start());
  settle(300);
  advance(4);
  EXPECT_FALSE(a.ch->up());
  EXPECT_FALSE(b.ch->up());
  EXPECT_EQ(b.ch->stats().connections, 0u);
  // And an unsigned connection from the peer's address is dropped too.
  RawPeer plain;
  plain.connect("127.0.0.1", port);
  plain.handshake();
  settle(300);
  EXPECT_EQ(b.ch->stats().connections, 0u);
}

}  // namespace
}  // namespace Peer
