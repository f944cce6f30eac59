// Two hosts as an MLAG pair in one process on one manual loop, their peer
// channel over loopback (127.0.0.1 and 127.0.0.2): a host's report on one
// switch's MLAG interface is published by both, the MLAG state follows the
// channel, and the channel's key file is checked. Also the configuration
// of the channel and the host command of the debug socket.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "CommandSocket.h"
#include "HostAgent.h"
#include "HostPeer.h"
#include "HostScenario.h"
#include "ManualLoop.h"
#include "Zenap/EthDevPam.h"

namespace GroupWardenHost {
namespace {

using Zenap::IntfId;

uint32_t ip(const char* s) {
  in_addr a{};
  ::inet_pton(AF_INET, s, &a);
  return ntohl(a.s_addr);
}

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

// Both ends go through the real loader, so a text it refuses fails the test with the loader's
// message. `more` lands right after the last mlag line: it must be indented by two spaces, as in "
// holdTime: 5\n", to become another mlag setting.
HostConfig pairConfig(const char* local, const char* peer, uint16_t port, const char* hostPort,
                      const std::string& more = "") {
  const std::string text = std::string("ports:\n") + "  " + hostPort +
                           ": {vlan: 10}\n"
                           "  Port-Channel1: {vlan: 10}\n"
                           "  Peer1: {vlan: 10}\n"
                           "mlag:\n"
                           "  peerSync: true\n"
                           "  peerLink: Peer1\n"
                           "  interfaces: [Port-Channel1]\n"
                           "  localAddress: " + local + "\n"
                           "  peerAddress: " + peer + "\n"
                           "  port: " + std::to_string(port) + "\n" + more;
  HostConfig c;
  std::string error;
  EXPECT_TRUE(loadHostConfigText(text, "test", &c, &error)) << error;
  return c;
}

// One host of the pair, with its own in-memory ports, log and agent; the two share the fixture's
// loop and the process. hostPort differs between them, so a port name found in a status tells
// which switch it came from.
struct Switch {
  explicit Switch(const char* hostPort) : hostPort(hostPort) {}
  const char* hostPort;
  Mox::Ptr<Zenap::MemEthDevBackend> devices = Mox::make<Zenap::MemEthDevBackend>();
  HostLog log{false, false, true};
  std::unique_ptr<HostAgent> agent;

  bool published(const char* group, const char* port) const {
    auto vs = agent->entities().status->vlanStatus(Bridging::VlanId(10));
    const uint32_t g = ip(group);
    auto eg = vs ? vs->ethGroup(Zenap::EthAddr(0x01, 0x00, 0x5e, Mox::U8((g >> 16) & 0x7f),
                                               Mox::U8(g >> 8), Mox::U8(g)))
                 : nullptr;
    return eg && eg->intf(IntfId(port));
  }
  // Polled while the agent is still coming up, so each link from the agent to the VLAN's state
  // machine may be null and then means "not yet".
  bool merging() const {
    auto g = agent ? agent->glue() : nullptr;
    auto v = g ? g->vlanSm(Bridging::VlanId(10)) : nullptr;
    return v && v->syncVlanSm();
  }
  // Searches everything logged since the Switch was made. The log outlives a restart of the agent,
  // so a line from the earlier agent still matches.
  bool logged(const std::string& text) const {
    for (const auto& l : log.lines()) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

class HostPeerPair : public ::testing::Test {
 protected:
  // The agents go while the loop and their devices still exist; the process-wide device backend is
  // put back after that.
  ~HostPeerPair() override {
    a.agent.reset();
    b.agent.reset();
    Zenap::ethDevBackendIs(previous_);
  }
  // A failed ASSERT leaves this helper but not the test that called it. On a restart the new agent
  // is built before the assignment destroys the old one, so the old one has to be stopped first.
  void start(Switch& s, const HostConfig& c) {
    // Each agent keeps the device backend that was there when it started.
    Zenap::ethDevBackendIs(s.devices);
    s.agent = std::make_unique<HostAgent>(&Mox::TypeRegistry::instance(), s.log);
    std::string error;
    ASSERT_TRUE(s.agent->start(c, &error)) << error;
  }
  // Drains the loop before returning, so this switch has handled the frame by then. What the other
  // switch makes of it still has to cross the channel and needs until(). A port without a device
  // is passed over.
  void inject(Switch& s, const char* port, const std::string& frame) {
    if (auto d = s.devices->memDevice(IntfId(port))) d->inject(frame);
    manual.drain();
  }
  // A tenth of a second of the loop, with the sockets given time.
  void step() {
    manual.advanceBy(0.1);
    // The manual clock moves by advanceBy(), but loopback TCP needs real time. Several short
    // sleeps, each with a drain, let one step carry an exchange of more than one message.
    for (int i = 0; i < 3; ++i) {
      ::usleep(300);
      manual.drain();
    }
  }
  // Looks before each step and once more after the last, so a condition that already holds costs
  // no time. The default of 300 steps is 30 seconds on the loop's clock but about 0.3 seconds of
  // real sleep.
  bool until(const std::function<bool()>& done, int steps = 300) {
    for (int i = 0; i < steps && !done(); ++i) step();
    return done();
  }
  void query() {
    // Each switch hears the querier on its own host port, so the router port is Ethernet1 on A and
    // Ethernet2 on B.
    for (Switch* s : {&a, &b}) inject(*s, s->hostPort, Frames::igmpQuery(0, ip("10.0.0.254"), 0, 2, 100));
  }
  // Waits for the VLAN to merge on both switches and then for the channel at both ends, since a
  // report injected earlier would test the start and not the exchange.
  void startPair() {
    start(a, pairConfig("127.0.0.1", "127.0.0.2", port, "Ethernet1"));
    start(b, pairConfig("127.0.0.2", "127.0.0.1", port, "Ethernet2"));
    query();
    ASSERT_TRUE(until([&] { return a.merging() && b.merging(); }));
    ASSERT_TRUE(until([&] { return a.agent->peer()->channel()->up() && b.agent->peer()->channel()->up(); }));
  }

  // Declared before the switches and so destroyed after them: their agents run on this loop.
  Mox::Testing::ManualLoop manual;
  // Read when the fixture is built, before start() puts a switch's devices in its place.
  Mox::Ptr<Zenap::EthDevBackend> previous_ = Zenap::ethDevBackend();
  uint16_t port = freePort();
  Switch a{"Ethernet1"}, b{"Ethernet2"};
};

TEST_F(HostPeerPair, AMemberOnOneSwitchIsPublishedByBothWhileTheChannelIsUp) {
  startPair();
  // Kept for the whole test: the same object is asked again after A has stopped and must then
  // answer differently.
  auto mlag = b.agent->glue()->mlagInfo();
  EXPECT_TRUE(mlag->isMlagIntf(IntfId("Port-Channel1")));
  EXPECT_TRUE(mlag->peerOffsetValid());
  EXPECT_TRUE(a.logged("MLAG state up (peer channel up, peer link Peer1 up)"));

  inject(a, "Port-Channel1", Frames::igmpV2Report(0, ip("10.0.0.5"), ip("239.1.1.1")));
  ASSERT_TRUE(until([&] { return b.published("239.1.1.1", "Port-Channel1"); }));
  // No wait is needed here, as A took the report from its own port within inject().
  EXPECT_TRUE(a.published("239.1.1.1", "Port-Channel1"));
  // B learned nothing itself: what it publishes came over the channel.
  EXPECT_TRUE(b.agent->entities().peerStatus->vlanStatus(Bridging::VlanId(10)));
  // The router port of each is published by the other as well.
  ASSERT_TRUE(until([&] {
    // Ethernet1 is not among B's configured ports, so B can know it just from A.
    auto vs = b.agent->entities().status->vlanStatus(Bridging::VlanId(10));
    return vs && vs->routerIntf(IntfId("Ethernet1"));
  }));

  const std::string shown = b.agent->peer()->showText();
  EXPECT_NE(shown.find("state              up"), std::string::npos) << shown;
  EXPECT_NE(shown.find("127.0.0.2 port " + std::to_string(port) + " (listens)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("MLAG state           up"), std::string::npos) << shown;
  EXPECT_NE(shown.find("peer's interfaces  Port-Channel1 up"), std::string::npos) << shown;

  // A goes away: B's channel ends, A's member goes from B, and B's MLAG
  // state goes down with it.
  a.agent->stop();
  ASSERT_TRUE(until([&] { return !b.agent->peer()->channel()->up(); }));
  // Checked without another step: once B reports its channel down, the members, the peer's status
  // and the MLAG interfaces must be gone as well, not fade out later.
  EXPECT_FALSE(b.published("239.1.1.1", "Port-Channel1"));
  EXPECT_EQ(b.agent->entities().peerStatus->vlanStatusSize(), 0u);
  EXPECT_FALSE(mlag->isMlagIntf(IntfId("Port-Channel1")));
  // The result is dropped on purpose. This gives the log line up to half a second of loop time,
  // and the next line does the check.
  until([&] { return b.logged("MLAG state down: the peer channel is down"); }, 5);
  EXPECT_TRUE(b.logged("MLAG state down: the peer channel is down"));

  // A comes back (its state file would have kept the member; here it
  // hears the host again) and both publish it again.
  start(a, pairConfig("127.0.0.1", "127.0.0.2", port, "Ethernet1"));
  // The new agent of A starts with no querier known, and the wait below includes its VLAN merging
  // again.
  query();
  ASSERT_TRUE(until([&] { return a.merging() && a.agent->peer()->channel()->up(); }));
  inject(a, "Port-Channel1", Frames::igmpV2Report(0, ip("10.0.0.5"), ip("239.1.1.1")));
  ASSERT_TRUE(until([&] { return b.published("239.1.1.1", "Port-Channel1"); }));
}

TEST_F(HostPeerPair, AReloadThatChangesTheChannelStartsItAgain) {
  startPair();
  // Counted at B, because up() alone could still speak of the old connection just after the
  // reload; a higher count proves a new one.
  const uint64_t before = b.agent->peer()->channel()->stats().connections;
  // The same settings: the channel stays.
  std::string error;
  // startPair() gave no hold time and this text spells out 3. The channel stays because the values
  // are compared, and 3 is what an absent setting means. up() is asked with no step in between, so
  // a restart would show.
  HostConfig same = pairConfig("127.0.0.1", "127.0.0.2", port, "Ethernet1", "  holdTime: 3\n");
  ASSERT_TRUE(a.agent->reload(same, &error));
  EXPECT_TRUE(a.agent->peer()->channel()->up());
  // Another hold time: it starts again and comes back up.
  HostConfig other = pairConfig("127.0.0.1", "127.0.0.2", port, "Ethernet1", "  holdTime: 5\n");
  ASSERT_TRUE(a.agent->reload(other, &error));
  EXPECT_TRUE(a.logged("peer channel settings changed"));
  ASSERT_TRUE(until([&] {
    return a.agent->peer()->channel()->up() && b.agent->peer()->channel()->stats().connections > before;
  }));
  EXPECT_EQ(a.agent->peer()->channel()->settings().holdTime, 5.0);
}

class KeyFileTest : public ::testing::Test {
 protected:
  KeyFileTest() {
    char d[] = "/tmp/gwkey-XXXXXX";
    dir_ = ::mkdtemp(d);
  }
  // rmdir() removes an empty directory only, so a test that makes another file here, such as the
  // symbolic link, has to remove it itself.
  ~KeyFileTest() override {
    std::remove(path().c_str());
    ::rmdir(dir_.c_str());
  }
  std::string path() const { return dir_ + "/key"; }
  // The old file is removed first, because one left with mode 0400 could not be opened for writing
  // by an ordinary user. The stream is a temporary, closed at the end of its statement, and
  // chmod() then sets the mode whatever the umask is.
  void write(const std::string& text, mode_t mode) {
    std::remove(path().c_str());
    std::ofstream(path()) << text;
    ::chmod(path().c_str(), mode);
  }
  std::string dir_;
};

TEST_F(KeyFileTest, OnlyAnOwnerOnlyFileIsTakenAndTheKeyIsNeverTold) {
  std::string key, error;
  write("s3cret-key\n", 0600);
  ASSERT_TRUE(readKeyFile(path(), &key, &error)) << error;
  // The newline that ends the file is not part of the key.
  EXPECT_EQ(key, "s3cret-key");
  write("s3cret-key\n", 0400);
  EXPECT_TRUE(readKeyFile(path(), &key, &error));
  write("s3cret-key\n", 0640);
  EXPECT_FALSE(readKeyFile(path(), &key, &error));
  EXPECT_NE(error.find("mode 0640"), std::string::npos) << error;
  // The message may tell the mode but not a piece of the key, since it can end up in a log.
  EXPECT_EQ(error.find("s3cret"), std::string::npos);
  write("s3cret-key\n", 0604);
  EXPECT_FALSE(readKeyFile(path(), &key, &error));
  // Without its newline this key is empty, which is refused; the 81 bytes below are one more than
  // the limit of 80.
  write("\n", 0600);
  EXPECT_FALSE(readKeyFile(path(), &key, &error));
  write(std::string(81, 'k'), 0600);
  EXPECT_FALSE(readKeyFile(path(), &key, &error));
  EXPECT_NE(error.find("1 to 80 bytes"), std::string::npos);
  EXPECT_EQ(error.find("kkk"), std::string::npos);
  EXPECT_FALSE(readKeyFile(dir_ + "/missing", &key, &error));
  // A symbolic link is not followed.
  write("s3cret-key", 0600);
  const std::string link = dir_ + "/link";
  ASSERT_EQ(::symlink(path().c_str(), link.c_str()), 0);
  // The file behind the link was just written with mode 0600 and would be accepted by its own
  // path, so the link is the one reason to refuse.
  EXPECT_FALSE(readKeyFile(link, &key, &error));
  std::remove(link.c_str());
}

TEST_F(KeyFileTest, ARefusedKeyFileKeepsTheChannelDownAndSaysWhy) {
  Mox::Testing::ManualLoop manual;
  write("s3cret-key\n", 0644);
  HostLog log(false, false, true);
  auto view = std::make_shared<HookView>();
  // The config loads although the file's mode is wrong: the loader checks the text, and the file
  // itself is looked at in configure().
  HostConfig c = pairConfig("127.0.0.1", "127.0.0.2", freePort(), "Ethernet1",
                            "  keyFile: " + path() + "\n");
  view->config = std::make_shared<HostConfig>(c);
  HostEntities e = HostEntities::fresh();
  HostPeer p(log, view, e);
  p.configure(c);
  // A refused key leaves no channel object at all, so callers of channel() have to expect null.
  EXPECT_FALSE(p.channel());
  EXPECT_FALSE(p.mlagUp());
  EXPECT_NE(p.showText().find("not running: key file"), std::string::npos) << p.showText();
  bool said = false;
  for (const auto& l : log.lines()) {
    said = said || l.find("peer channel not started: key file") != std::string::npos;
    EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
  }
  EXPECT_TRUE(said);
  // Put right and reloaded: the channel starts, and the key is not shown.
  ::chmod(path().c_str(), 0600);
  // The same config as before, with just the mode of the file changed. With no channel running,
  // configure() has to try again and not stop at "nothing changed".
  p.configure(c);
  ASSERT_TRUE(p.channel());
  EXPECT_EQ(p.showText().find("s3cret"), std::string::npos);
  EXPECT_NE(p.showText().find("TCP MD5 signature (key from " + path() + ")"), std::string::npos);
  p.stop();
}

TEST(HostPeerConfigTest, TheChannelSettingsAreChecked) {
  const std::string ports = "ports: {Ethernet1: {vlan: 1}, Peer1: {vlan: 1}}\n";
  struct Case {
    std::string mlag;
    const char* error;
  };
  // Each row breaks one rule, and its second text is a part of the message expected for it. Edges
  // worth knowing: a keepalive interval equal to the hold time is refused too, and the key cannot
  // be written in the config itself, only the path of its file.
  const std::vector<Case> bad = {
      {"{localAddress: 10.0.0.1}", "needs both localAddress and peerAddress"},
      {"{localAddress: 10.0.0.1, peerAddress: 10.0.0.1}", "the peer address is the local address"},
      {"{localAddress: 10.0.0.1, peerAddress: 'fe80::1'}", "of one family"},
      {"{localAddress: 10.0.0.300, peerAddress: 10.0.0.1}", "expected an IPv4 or IPv6 address"},
      {"{localAddress: 10.0.0.1, peerAddress: 10.0.0.2, port: 0}", "a port must be a whole number"},
      {"{localAddress: 10.0.0.1, peerAddress: 10.0.0.2, holdTime: 0.1}", "from 0.3 to 3600"},
      {"{localAddress: 10.0.0.1, peerAddress: 10.0.0.2, holdTime: 2, keepaliveInterval: 2}",
       "keepaliveInterval must be shorter than holdTime"},
      {"{localAddress: 10.0.0.1, peerAddress: 10.0.0.2, keyFile: key}", "absolute path"},
      {"{keyFile: /etc/key}", "needs the peer channel"},
      {"{localAddress: 10.0.0.1, peerAddress: 10.0.0.2, key: abc}", "unknown key"},
  };
  for (const Case& c : bad) {
    HostConfig out;
    std::string error;
    EXPECT_FALSE(loadHostConfigText(ports + "mlag: " + c.mlag + "\n", "t", &out, &error)) << c.mlag;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.mlag << ": " << error;
  }
  HostConfig out;
  std::string error;
  ASSERT_TRUE(loadHostConfigText(ports + "mlag: {peerLink: Peer1, localAddress: 10.0.0.1, peerAddress: "
                                         "10.0.0.2, keyFile: /etc/groupwarden/peer.key, holdTime: 4.5}\n",
                                 "t", &out, &error))
      << error;
  // Port and keepalive interval are not in the text above, so these two are the defaults; the
  // other values are read from it.
  EXPECT_EQ(out.mlag.port, 4432);
  EXPECT_EQ(out.mlag.holdTime, 4.5);
  EXPECT_EQ(out.mlag.keepaliveInterval, 1.0);
  EXPECT_EQ(out.mlag.keyFile, "/etc/groupwarden/peer.key");
}

TEST(HostCommandTest, TheDebugSocketAnswersAHostCommandItself) {
  Mox::Testing::ManualLoop manual;
  char d[] = "/tmp/gwcmd-XXXXXX";
  const std::string dir = ::mkdtemp(d);
  auto cs = Mox::make<CommandSocket>(nullptr, dir + "/debug.sock");
  // The command is found by the first word, but the function gets the whole line without its
  // newline; the newline in the reply is added here.
  cs->hostCommandIs("showMlagPeer", [](const std::string& line) { return "asked: " + line + "\n"; });
  ASSERT_TRUE(cs->open()) << cs->error();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/debug.sock", dir.c_str());
  // This works before the loop has run: connecting to a listening Unix socket needs room in its
  // backlog, not an accept.
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::write(fd, "showMlagPeer -v\n", 16), 16);
  std::string reply;
  char buf[256];
  // Client and server share this thread, so a blocking recv() would stop the loop that has to
  // answer. A negative result means nothing yet and goes round again; 0 means the server has
  // closed after its reply.
  for (int i = 0; i < 200; ++i) {
    manual.drain();
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) reply.append(buf, size_t(n));
    if (n == 0) break;
    ::usleep(1000);
  }
  EXPECT_EQ(reply, "asked: showMlagPeer -v\n");
  ::close(fd);
  cs->close();
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace GroupWardenHost
