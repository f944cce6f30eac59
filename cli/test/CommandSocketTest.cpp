// The debug command socket on a manual loop: real Unix sockets in a
// directory of the test's own, the whole agent (its command-request
// directory and debug callback) behind it, and clients in this thread.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Agent/AgentCommandRequestDirSm.h"
#include "PktBuilder.h"
#include "agent/AgentFixture.h"
#include "cli/CliCommands.h"
#include "host/CommandSocket.h"

namespace {

using GroupWardenHost::CommandSocket;

// A directory of the test's own, removed with what is in it.
struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/gw-cmdsock-XXXXXX";
    path = ::mkdtemp(t) ? t : "";
  }
  ~TempDir() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
};

int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  for (size_t off = 0; off < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    ASSERT_GT(n, 0) << std::strerror(errno);
    off += size_t(n);
  }
}

// What the client can read now; `eof` says the server closed (a server
// that closes with input of the client's unread resets the connection).
std::string readNow(int fd, bool* eof = nullptr) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, size_t(n));
  if (eof) *eof = n == 0 || (n < 0 && errno == ECONNRESET);
  return out;
}

// A callback that answers every command with `size` bytes of 'x'.
class BigReply : public Agent::AgentCommandCallback {
 public:
  explicit BigReply(size_t size) : AgentCommandCallback("big", "igmpsnoopingdebug"), size_(size) {}
  void handleCommand(Mox::U32 fd, const Mox::String8&) override {
    const std::string chunk(65536, 'x');
    for (size_t left = size_; left > 0;) {
      const size_t n = std::min(left, chunk.size());
      if (::write(int(fd), chunk.data(), n) != ssize_t(n)) break;
      left -= n;
    }
    ::close(int(fd));
  }

 private:
  size_t size_;
};

class CommandSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene.port("Ethernet1");
    scene.vlan(1, {"Ethernet1"});
    scene.start();
    path = dir.path + "/run/debug.sock";
    server = Mox::make<CommandSocket>(scene.in.cliRequestDir, path);
    ASSERT_TRUE(server->open()) << server->error();
  }
  void TearDown() override { server->close(); }

  // One whole exchange: the line sent, the loop run, the reply read.
  std::string ask(const std::string& bytes) {
    int fd = connectTo(path);
    if (fd < 0) return "<no connection>";
    sendAll(fd, bytes);
    scene.manual.drain();
    bool eof = false;
    std::string reply = readNow(fd, &eof);
    ::close(fd);
    return eof ? reply : reply + "<open>";
  }

  GroupWarden::Testing::AgentScene scene;
  TempDir dir;
  std::string path;
  Mox::Ptr<CommandSocket> server;
};

TEST_F(CommandSocketTest, DeliversOneLineToTheAgentsCallback) {
  EXPECT_EQ(ask("showGroups -v1\n"), scene.command("showGroups -v1"));
  EXPECT_EQ(ask("ethDevPamsCounters\r\n"), scene.command("ethDevPamsCounters"));
  // Text after the line and a line closed by the client's shutdown.
  EXPECT_EQ(ask("hello world\nignored"), "hello world");
  int fd = connectTo(path);
  sendAll(fd, "no newline");
  ::shutdown(fd, SHUT_WR);
  scene.manual.drain();
  EXPECT_EQ(readNow(fd), "no newline");
  ::close(fd);
  EXPECT_EQ(server->delivered(), 4u);
  EXPECT_EQ(scene.in.cliRequestStatus->handledCount(), 4u + 2u);  // and the two direct ones
  EXPECT_EQ(scene.in.cliRequestDir->entrySize(), 0u);
  EXPECT_EQ(server->clientCount(), 0u);
}

// groupwarden-cli writes an option's value apart from it as every command
// line does ("-v 1"); the agent's text takes it glued ("-v1"), and reads
// "-v" alone as no VLAN (the report is then empty). The tool's line gets
// the report.
TEST_F(CommandSocketTest, TheToolsLineForAValueWrittenApartGetsTheReport) {
  scene.inject("Ethernet1",
               Zenap::PktBuilder().vlan(1).src(Zenap::ip("10.0.0.2")).igmpV2Report(Zenap::ip("239.1.1.1")).bytes());
  std::string line, error;
  ASSERT_TRUE(GroupWardenCli::commandLine({"showGroups", "-v", "1", "-g", "239.1.1.1"}, &line, &error))
      << error;
  EXPECT_EQ(line, "showGroups -v1 -g239.1.1.1");
  const std::string reply = ask(line + "\n");
  EXPECT_NE(reply.find("239.1.1.1"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Et1"), std::string::npos) << reply;
  EXPECT_EQ(reply, scene.command("showGroups -v1 -g239.1.1.1"));
  EXPECT_EQ(ask("showGroups -v 1 -g 239.1.1.1\n"), "");
}

TEST_F(CommandSocketTest, RefusesBadLinesAndServesTheNextClient) {
  const std::string longest(CommandSocket::kMaxLine, 'a');
  struct Case {
    const char* what;
    std::string bytes;
    std::string reply;  // the reply's start
  };
  const std::vector<Case> cases = {
      {"overlong, no newline", std::string(CommandSocket::kMaxLine + 1, 'a'),
       "error: the command line is longer than 4096 bytes\n"},
      {"overlong, with newline", std::string(10000, 'b') + "\n",
       "error: the command line is longer than 4096 bytes\n"},
      {"control byte", "show\x01Groups\n",
       "error: the command line holds a control or non-ASCII byte (byte 0x01 at offset 4)"},
      {"NUL", std::string("a\0b\n", 4),
       "error: the command line holds a control or non-ASCII byte (byte 0x00 at offset 1)"},
      {"high byte", "showGroups -v\xff\n",
       "error: the command line holds a control or non-ASCII byte (byte 0xff at offset 13)"},
      {"escape sequence", "\x1b[2J\n",
       "error: the command line holds a control or non-ASCII byte (byte 0x1b at offset 0)"},
      {"empty line", "\n", "error: empty command line\n"},
      {"carriage return only", "\r\n", "error: empty command line\n"},
      {"longest line", longest + "\n", longest},
      {"tab", "a\tb\r\n", "a\tb"},
  };
  for (const Case& c : cases) {
    const std::string reply = ask(c.bytes);
    EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply) << c.what;
    EXPECT_EQ(ask("ping\n"), "ping") << "after " << c.what;
  }
  EXPECT_EQ(server->refused(), 8u);
  EXPECT_EQ(scene.in.cliRequestStatus->handledCount(), 2u + cases.size());
  EXPECT_EQ(server->clientCount(), 0u);
}

TEST_F(CommandSocketTest, DropsAClientThatSendsNoLine) {
  int silent = connectTo(path);
  int partial = connectTo(path);
  sendAll(partial, "showGro");
  scene.manual.drain();
  scene.manual.advanceBy(CommandSocket::kRequestTimeout - 0.1);
  bool eof = true;
  EXPECT_EQ(readNow(silent, &eof), "");
  EXPECT_FALSE(eof);
  EXPECT_EQ(ask("ping\n"), "ping");  // others are served meanwhile
  scene.manual.advanceBy(0.2);
  for (int fd : {silent, partial}) {
    EXPECT_EQ(readNow(fd, &eof), "error: no command line within 5 seconds\n");
    EXPECT_TRUE(eof);
    ::close(fd);
  }
  EXPECT_EQ(server->dropped(), 2u);
  EXPECT_EQ(server->clientCount(), 0u);
}

TEST_F(CommandSocketTest, ServesManyClientsAtOnceAndTurnsAwayTheRest) {
  std::vector<int> fds;
  for (size_t i = 0; i <= CommandSocket::kMaxClients; ++i) {
    fds.push_back(connectTo(path));
    ASSERT_GE(fds.back(), 0);
  }
  for (size_t i = 0; i < fds.size(); ++i) sendAll(fds[i], "client " + std::to_string(i) + "\n");
  scene.manual.drain();
  for (size_t i = 0; i < fds.size(); ++i) {
    bool eof = false;
    const std::string reply = readNow(fds[i], &eof);
    EXPECT_TRUE(eof) << i;
    if (i < CommandSocket::kMaxClients) {
      EXPECT_EQ(reply, "client " + std::to_string(i));
    } else {
      EXPECT_EQ(reply, "error: too many debug clients at once; try again\n");
    }
    ::close(fds[i]);
  }
  EXPECT_EQ(ask("ping\n"), "ping");
}

// Large replies from a stand-in callback on a directory of the test's own.
class CommandSocketReplyTest : public ::testing::Test {
 protected:
  static constexpr size_t kReply = 8u << 20;

  void SetUp() override {
    requests = Mox::make<Mox::Dir>("cliRequestDir");
    dirSm = Mox::make<Agent::AgentCommandRequestDirSm>(nullptr, requests);
    dirSm->agentCommandCallbackIs(Mox::make<BigReply>(kReply));
    path = dir.path + "/debug.sock";
    server = Mox::make<CommandSocket>(requests, path);
    ASSERT_TRUE(server->open()) << server->error();
  }
  void TearDown() override { server->close(); }

  int request() {
    int fd = connectTo(path);
    sendAll(fd, "big\n");
    manual.drain();
    return fd;
  }

  // Reads while the loop runs until the server closes; the time does not
  // move: the server sends on when the connection has room.
  std::string readToEnd(int fd) {
    std::string all;
    for (int turns = 0; turns < 100000; ++turns) {
      bool eof = false;
      all += readNow(fd, &eof);
      if (eof) break;
      manual.drain();
    }
    return all;
  }

  Mox::Testing::ManualLoop manual;
  Mox::Ptr<Mox::Dir> requests;
  Mox::Ptr<Agent::AgentCommandRequestDirSm> dirSm;
  TempDir dir;
  std::string path;
  Mox::Ptr<CommandSocket> server;
};

TEST_F(CommandSocketReplyTest, AReaderGetsTheWholeReply) {
  const Mox::Seconds start = manual.now();
  int fd = request();
  EXPECT_EQ(readToEnd(fd), std::string(kReply, 'x'));
  ::close(fd);
  EXPECT_EQ(server->dropped(), 0u);
  EXPECT_EQ(manual.now(), start);
}

// A client that does not read holds nothing: the connection is watched
// until it has room, and the only timer is the client's reply deadline
// (no retry every few milliseconds).
TEST_F(CommandSocketReplyTest, AReplyWaitsForRoomWithoutATimerOfItsOwn) {
  int fd = request();
  EXPECT_EQ(server->clientCount(), 1u);
  const Mox::Seconds deadline = manual.now() + CommandSocket::kReplyTimeout;
  EXPECT_EQ(manual.loop().clock()->nextDue(), deadline);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(manual.loop().runOnce(0.0)) << i;
  char buf[65536];
  ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);
  std::string rest = readToEnd(fd);
  EXPECT_EQ(rest.size() + sizeof buf, kReply);
  ::close(fd);
  EXPECT_EQ(server->clientCount(), 0u);
  EXPECT_EQ(manual.loop().clock()->nextDue(), Mox::inf);
}

TEST_F(CommandSocketReplyTest, AReplyBeyondTheLimitIsCut) {
  dirSm->agentCommandCallbackIs(Mox::make<BigReply>(CommandSocket::kMaxReply + 100000));
  int fd = request();
  const std::string got = readToEnd(fd);
  ::close(fd);
  const std::string note = "\nerror: the reply was cut at 64 MiB\n";
  ASSERT_EQ(got.size(), CommandSocket::kMaxReply + note.size());
  EXPECT_EQ(got.substr(CommandSocket::kMaxReply), note);
  EXPECT_EQ(got.find_first_not_of('x'), CommandSocket::kMaxReply);
}

TEST_F(CommandSocketReplyTest, SlowOrVanishedClientsNeverHoldTheLoop) {
  // One that never reads: the loop goes on, and it is dropped once it has
  // taken nothing for the reply timeout.
  int stuck = request();
  // One that reads a little, then goes away mid-reply (no SIGPIPE here).
  int gone = request();
  EXPECT_FALSE(readNow(gone).empty());
  ::close(gone);
  manual.drain();
  EXPECT_EQ(server->dropped(), 1u);

  int next = request();
  EXPECT_EQ(readToEnd(next).size(), kReply);
  ::close(next);
  manual.advanceBy(CommandSocket::kReplyTimeout);
  EXPECT_EQ(server->dropped(), 2u);
  EXPECT_EQ(server->clientCount(), 0u);
  bool eof = false;
  std::string got = readNow(stuck, &eof);
  EXPECT_TRUE(eof);
  EXPECT_LT(got.size(), kReply);
  ::close(stuck);
}

TEST_F(CommandSocketReplyTest, ARequestWaitsForItsCallbackForAWhile) {
  dirSm->agentCommandCallbackDel("igmpsnoopingdebug");
  int late = request();
  int never = -1;
  // Nothing is polled meanwhile: the next time due is the request's deadline.
  EXPECT_EQ(manual.loop().clock()->nextDue(), manual.now() + CommandSocket::kRequestTimeout);
  manual.advanceBy(1.0);
  EXPECT_EQ(requests->entrySize(), 1u);
  // Heard being taken: the reply goes out at once, the time standing still.
  const Mox::Seconds taken = manual.now();
  dirSm->agentCommandCallbackIs(Mox::make<BigReply>(10));
  EXPECT_EQ(readToEnd(late), std::string(10, 'x'));
  EXPECT_EQ(manual.now(), taken);
  ::close(late);

  dirSm->agentCommandCallbackDel("igmpsnoopingdebug");
  never = request();
  manual.advanceBy(CommandSocket::kRequestTimeout + 0.1);
  bool eof = false;
  EXPECT_EQ(readNow(never, &eof), "error: no handler took the command (is the agent running?)\n");
  EXPECT_TRUE(eof);
  EXPECT_EQ(requests->entrySize(), 0u);
  ::close(never);
}

TEST_F(CommandSocketReplyTest, LeavesOtherRequestsInTheDirectoryAlone) {
  // Another requester's request, waiting for a callback of its own type,
  // under the name the socket's first request would take.
  auto other = Mox::make<Agent::AgentCommandRequest>("cli-1");
  other->commandTypeIs("othertype");
  requests->entryIs(other);
  int fd = request();
  EXPECT_EQ(readToEnd(fd).size(), kReply);
  ::close(fd);
  EXPECT_EQ(requests->entry("cli-1"), other);
  EXPECT_EQ(requests->entrySize(), 1u);
}

// Where the socket may be made.
class CommandSocketPathTest : public ::testing::Test {
 protected:
  bool openAt(const std::string& p, std::string* error = nullptr) {
    server = Mox::make<CommandSocket>(nullptr, p);
    const bool ok = server->open();
    if (error) *error = server->error();
    return ok;
  }
  Mox::Testing::ManualLoop manual;
  TempDir dir;
  Mox::Ptr<CommandSocket> server;
};

TEST_F(CommandSocketPathTest, MakesAPrivateDirectoryAndSocketAndRemovesItAtTheEnd) {
  const std::string d = dir.path + "/gw";
  ASSERT_TRUE(openAt(d + "/debug.sock")) << server->error();
  struct stat st;
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat((d + "/debug.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A second one at the same place is refused while the first listens.
  auto second = Mox::make<CommandSocket>(nullptr, d + "/debug.sock");
  EXPECT_FALSE(second->open());
  EXPECT_NE(second->error().find("another process listens on it"), std::string::npos);
  server->close();
  EXPECT_NE(::lstat((d + "/debug.sock").c_str(), &st), 0);
}

TEST_F(CommandSocketPathTest, TakesOverAStaleSocketOnly) {
  const std::string p = dir.path + "/debug.sock";
  const std::string target = dir.path + "/target";
  struct Case {
    const char* what;
    std::string setup;  // shell commands run first
    bool ok;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"stale socket", "", true, ""},
      {"regular file", "touch '" + p + "'", false, "a file that is no socket is there"},
      {"symbolic link", "touch '" + target + "'; ln -s '" + target + "' '" + p + "'", false,
       "a file that is no socket is there"},
      {"dangling link", "ln -s '" + dir.path + "/nothing' '" + p + "'", false,
       "a file that is no socket is there"},
      {"directory", "mkdir '" + p + "'", false, "a file that is no socket is there"},
      {"linked directory", "mkdir '" + target + "'; ln -s '" + target + "' '" + dir.path + "/ln'",
       false, "is a symbolic link or no directory"},
      {"others may write the directory", "chmod 0777 '" + dir.path + "'", false,
       "is writable by others"},
      {"no parent", "", false, "cannot create the directory"},
  };
  for (const Case& c : cases) {
    std::system(
        ("rm -rf '" + p + "' '" + target + "' '" + dir.path + "/ln'; chmod 0700 '" + dir.path + "'")
            .c_str());
    std::string at = p;
    if (std::string(c.what) == "stale socket") {
      // A socket file nobody listens on any more.
      int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
      ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ::close(s);
    }
    if (std::string(c.what) == "linked directory") at = dir.path + "/ln/debug.sock";
    if (std::string(c.what) == "no parent") at = dir.path + "/a/b/debug.sock";
    if (!c.setup.empty()) {
      ASSERT_EQ(std::system(c.setup.c_str()), 0) << c.what;
    }
    std::string error;
    EXPECT_EQ(openAt(at, &error), c.ok) << c.what << ": " << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    server->close();
    // What was refused is left as it was.
    if (!c.ok && std::string(c.what) == "symbolic link") {
      struct stat st;
      EXPECT_EQ(::lstat(p.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(::stat(target.c_str(), &st), 0);
    }
  }
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.path.c_str(), 4321, 4321), 0);
    std::string error;
    EXPECT_FALSE(openAt(p, &error));
    EXPECT_NE(error.find("belongs to uid 4321"), std::string::npos) << error;
  }
}

}  // namespace
