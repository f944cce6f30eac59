// The debug command: dispatch and echo, the packet-socket counters, the
// group report's summary, count and detail rows, the reply socket, and
// refused input.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CaptureSinks.h"
#include "agent/DebugScene.h"
#include "ManualLoop.h"
#include "Mox/Type.h"
#include "Zenap/EthDevPam.h"
#include "Zenap/Pkt.h"

namespace GroupWarden::Testing {
namespace {

using ::testing::HasSubstr;

// Rows of VLAN 10, group 239.1.1.1, as the scene gives them.
const std::string kSummary =
    "10    239.1.1.1        D/U      -                      Et1, Et2, Et3\n";
// The scene stores the times relative to kNow: the first report 3725 s back reads 0d01h02m05, the
// last one 65 s back 0d00h01m05, and the expiry 195 s ahead 00h03m15.
const std::string kMemberEt1 =
    "10   239.1.1.1       10.0.0.5        0d01h02m05  0d00h01m05  00h03m15 v2  0   Et1\n";
const std::string kStaticEt2 =
    "10   239.1.1.1       0.0.0.0         -           -           -        -   -   Et2\n";
const std::string kPeerEt7 =
    "10   239.1.1.1       unknown         -           -           -        -   -   Et7\n";
// The router was first heard 90061 s before kNow, which is 86400 + 3600 + 60 + 1 and so
// 1d01h01m01. The expiry lies 250 s ahead, hence 00h04m10.
const std::string kRouterEt3 =
    "10   239.1.1.1       10.0.0.254      1d01h01m01  0d00h00m10  00h04m10 -   -  Et3\n";
// Ethernet4 is a published router port on which the context has learned no router, so no address
// or time can be given.
const std::string kUnknownEt4 =
    "10   239.1.1.1       unknown         -           -           -        -   -  Et4\n";
const std::string kStaticRouterEt1 =
    "10   239.1.1.1       0.0.0.0         -           -           -        -   - Et1\n";
// Follows the last row, and only in replies that hold an "unknown" row.
const std::string kNote = "\nunknown: Please run command on the mlag peer switch to get details.\n";

class DebugCommandTest : public ::testing::Test {
 protected:
  // Declared before the scene, so it is constructed first and destroyed last. It starts at kNow,
  // the instant all times in the scene are relative to, which makes the expected ages exact.
  Mox::Testing::ManualLoop manual{DebugScene::kNow};
  DebugScene scene;
};

struct Case {
  const char* command;
  std::string reply;
};

TEST_F(DebugCommandTest, SummaryRows) {
  const Case cases[] = {
      {"showGroups -v10 -g239.1.1.1", kSummary},
      // A sign and leading zeros read; a group without a record writes nothing.
      {"showGroups -v+10 -g239.1.1.1", kSummary},
      {"showGroups -v010 -g239.1.1.1 -g239.9.9.9", kSummary},
      {"showGroups -v10 -g239.2.2.2 -g239.1.1.1",
       kSummary + "10    239.2.2.2        User     -                      Et1, Et3\n"},
      {"showGroups -v10 -g239.1.1.2", "10    239.1.1.2        Dynamic  -                      "
                                      "Et1, Et2, Et3\n"},
      {"showGroups -v20 -g239.3.3.3",
       "20    239.3.3.3        Dynamic  -                    * Et1\n"},
      // With "-i" the first qualifying interface writes the whole row.
      {"showGroups -v10 -u -iEthernet1 -iEthernet2 -g239.1.1.1", kSummary},
      {"showGroups -v10 -y -iEthernet2 -g239.1.1.1", ""},
      {"showGroups -v10 -y -g239.2.2.2", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(scene.run(c.command), c.reply) << c.command;
}

TEST_F(DebugCommandTest, SummaryWrapsTheInterfaceList) {
  // With peer synchronisation on: the peer's Ethernet7 joins, a local
  // member that is not published (Ethernet5) is left out, and the published
  // router ports (Switch too) make the list; the name that takes the column
  // count above 74 ends the line.
  scene.ctx->group(ip("239.1.1.1"))->intfIs(intf("Ethernet5"));
  // While synchronisation is off the list comes from local state, so the unpublished Ethernet5
  // shows and the published Ethernet7 does not.
  EXPECT_EQ(scene.run("showGroups -v10 -g239.1.1.1"),
            "10    239.1.1.1        D/U      -                      Et1, Et2, Et3, Et5\n");
  scene.glue->sync = true;
  EXPECT_EQ(scene.run("showGroups -v10 -g239.1.1.1"),
            "10    239.1.1.1        D/U      -                      Et1, Et2, Et3, Et4, Et7, \n" +
                std::string(52, ' ') + "Switch\n");

  auto g = scene.ctx->groupIs(ip("239.4.4.4"));
  for (int i = 1; i <= 12; ++i) g->intfIs(intf(("Ethernet" + std::to_string(i)).c_str()));
  scene.glue->sync = false;
  scene.glue->config_->vlanConfig(Bridging::VlanId(10))->routerIntfDelAll();
  scene.glue->coreStatus->contextStatus(Bridging::VlanId(10))->routerDelAll();
  const std::string indent(52, ' ');
  EXPECT_EQ(scene.run("showGroups -v10 -g239.4.4.4"),
            "10    239.4.4.4        Dynamic  -                      Et1, Et2, Et3, Et4, Et5, \n" +
                indent + "Et6, Et7, Et8, Et9, Et10, \n" + indent + "Et11, Et12\n");

  // A count of exactly 74 after a name does not break the line.
  auto g5 = scene.ctx->groupIs(ip("239.5.5.5"));
  // The line breaks after the name that passes the limit, not before it: "b" stays on the first
  // line with its comma and space, and "c" opens the next.
  for (const char* n : {"aaaaaaaaaaaaaaaaaaaaa", "b", "c"}) g5->intfIs(intf(n));
  EXPECT_EQ(scene.run("showGroups -v10 -g239.5.5.5"),
            "10    239.5.5.5        Dynamic  -                      aaaaaaaaaaaaaaaaaaaaa, b, \n" +
                indent + "c\n");
}

TEST_F(DebugCommandTest, CountLetters) {
  const Case cases[] = {
      {"showGroups -v10 -c -g239.2.2.2 -g239.1.1.2 -g239.9.9.9 -g239.1.1.1", "yyy"},
      {"showGroups -v10 -c -u -g239.2.2.2 -g239.1.1.2 -g239.9.9.9 -g239.1.1.1", "yny"},
      {"showGroups -v10 -c -y -g239.2.2.2 -g239.1.1.2 -g239.9.9.9 -g239.1.1.1", "yyn"},
      // The last of "-u" and "-y" wins.
      {"showGroups -v10 -c -u -y -g239.2.2.2 -g239.1.1.2", "yn"},
      // One "n" per filter interface that is no member, before the "y".
      {"showGroups -v10 -c -iEthernet0 -iEthernet1 -g239.1.1.1", "ny"},
      {"showGroups -v10 -c -iEthernet0 -g239.1.1.1 -g239.2.2.2", "nn"},
  };
  for (const Case& c : cases) EXPECT_EQ(scene.run(c.command), c.reply) << c.command;
}

TEST_F(DebugCommandTest, DetailRows) {
  // 1000 s since the first report read 0d00h16m40, and 100 s since the last 0d00h01m40. The scene
  // stores 0.0 as this member's expiry, so the time after the tilde is not taken from that field.
  const std::string includeRow =
      "10   239.1.1.2       10.0.0.6        0d00h16m40  0d00h01m40  ~00h02m30 v3  1   Et2\n";
  // Naming Ethernet1 with "-i" brings back its member row, and with it the static router row;
  // Ethernet3 and Ethernet4 fall outside that filter, so their rows and the note go. "-u" drops
  // the learned and unknown router rows as well. In the last case the count letter has no newline,
  // so the first router row follows it directly.
  const Case cases[] = {
      // Ethernet1 is a configured router port here, so it writes no member
      // row and its static router row needs a printed detail row.
      {"showGroups -v10 -d -g239.1.1.1", kStaticEt2 + kRouterEt3 + kUnknownEt4 + kNote},
      {"showGroups x-d -v10 -g239.1.1.1", kStaticEt2 + kRouterEt3 + kUnknownEt4 + kNote},
      {"showGroups -v10 -d -iEthernet1 -iEthernet2 -g239.1.1.1",
       kMemberEt1 + kStaticEt2 + kStaticRouterEt1},
      {"showGroups -v10 -d -u -g239.1.1.1", kStaticEt2},
      {"showGroups -v10 -d -y -g239.1.1.1", kRouterEt3 + kUnknownEt4 + kNote},
      // Include mode: the expiry is estimated from the youngest source.
      {"showGroups -v10 -d -g239.1.1.2",
       includeRow + "10   239.1.1.2       10.0.0.254      1d01h01m01  0d00h00m10  00h04m10 -   -  "
                    "Et3\n" +
           "10   239.1.1.2       unknown         -           -           -        -   -  Et4\n" +
           kNote},
      // Count and detail: no member rows, the router rows still follow.
      {"showGroups -v10 -d -c -g239.1.1.1", "y" + kRouterEt3 + kUnknownEt4 + kNote},
  };
  for (const Case& c : cases) EXPECT_EQ(scene.run(c.command), c.reply) << c.command;
}

TEST_F(DebugCommandTest, DetailRowsWithThePeer) {
  // With synchronisation on, Ethernet1 gets its member row without a filter, and therefore its
  // static router row too. Ethernet7 is added from the peer, while the peer's Ethernet8 stays out
  // because it is not published here. The order is members, learned routers, unknown routers,
  // static routers, note.
  scene.glue->sync = true;
  EXPECT_EQ(scene.run("showGroups -v10 -d -g239.1.1.1"),
            kMemberEt1 + kStaticEt2 + kPeerEt7 + kRouterEt3 + kUnknownEt4 + kStaticRouterEt1 +
                kNote);
}

TEST_F(DebugCommandTest, PrintedInterfacesCarryOverToLaterGroups) {
  // Ethernet3's router is shown for the first group; once Ethernet3 wrote a
  // detail row it is neither a dynamic nor an unknown router row any more.
  scene.ctx->groupIs(ip("239.1.1.3"))->intfIs(intf("Ethernet3"))->staticEntryIs(true);
  scene.glue->status_->vlanStatus(Bridging::VlanId(10))->routerIntfDel(intf("Ethernet4"));
  const std::string reply = scene.run("showGroups -v10 -d -iEthernet3 -g239.1.1.3 -g239.2.2.2");
  EXPECT_EQ(reply,
            "10   239.1.1.3       0.0.0.0         -           -           -        -   -   Et3\n");
}

TEST_F(DebugCommandTest, ReportFloodingShowsMembersOnly) {
  // With flooding on, router ports count for nothing in either form: the summary loses Et3, and
  // Ethernet1 gets its member row although it is a configured router port.
  scene.ctx->reportFloodingEnabledIs(true);
  EXPECT_EQ(scene.run("showGroups -v10 -d -g239.1.1.1"), kMemberEt1 + kStaticEt2);
  EXPECT_EQ(scene.run("showGroups -v10 -g239.1.1.1"),
            "10    239.1.1.1        D/U      -                      Et1, Et2\n");
}

TEST_F(DebugCommandTest, NonConfidentVlanMarksRows) {
  EXPECT_EQ(scene.run("showGroups -v20 -d -g239.3.3.3"),
            "20   239.3.3.3       10.0.0.9        0d00h00m10  0d00h00m10  00h03m20 v2  0 * Et1\n");
}

TEST_F(DebugCommandTest, EthDevPamsCounters) {
  const std::string header = "  IntfName   rxErrors   txErrors    txDrops\n";
  EXPECT_EQ(scene.run("ethDevPamsCounters"), header);

  auto dev = Mox::make<Zenap::MemEthDevice>(intf("Ethernet1"));
  auto pam = Mox::make<Zenap::EthDevPam>(intf("Ethernet1"), dev);
  pam->rxErrorsInc(3);
  // The device's result decides which counter a transmit raises, so it has to be set before the
  // packet is sent: one error and then two drops give the 1 and 2 in the row.
  dev->txResultIs(Zenap::EthDevice::TxResult::error);
  pam->transmitPkt(Mox::make<Zenap::Pkt>(std::string_view("frame")));
  dev->txResultIs(Zenap::EthDevice::TxResult::dropped);
  for (int i = 0; i < 2; ++i) pam->transmitPkt(Mox::make<Zenap::Pkt>(std::string_view("frame")));
  scene.glue->pams->intfPamIs(intf("Ethernet1"), pam);
  // A name with a null entry must be skipped; the expected reply has no row for it.
  scene.glue->pams->intfPamIs(intf("Port-Channel100"), nullptr);
  EXPECT_EQ(scene.run("ethDevPamsCounters"),
            header + " Ethernet1          3          1          2\n");
}

TEST_F(DebugCommandTest, OtherTextIsEchoed) {
  // The first three miss a command by a missing space, an extra space or letter case, so they
  // count as plain text. The percent signs must not act as a format, and the explicit length of 6
  // keeps both NUL bytes. run() reads only after the callback has returned, so the long text must
  // fit in the socket's buffer.
  const std::string texts[] = {
      "showGroups",
      "ethDevPamsCounters ",
      "ETHDEVPAMSCOUNTERS",
      "%s%n%d%%%",
      std::string("a\0b%s\0", 6),
      "",
      std::string(60000, 'x'),
  };
  for (const std::string& t : texts) {
    bool closed = false;
    EXPECT_EQ(scene.run(t, &closed), t);
    EXPECT_TRUE(closed);
  }
}

TEST_F(DebugCommandTest, RefusedOrEmptyReportsWriteNothing) {
  // Has to exist before the commands run, since the checks at the end look for messages traced
  // during them.
  Mox::Testing::CaptureTraceSink trace("IgmpSnooping", "0-9");
  // An id must lie in 1 to 4094, so 0 and 4095 are refused, while 30 and 4094 are valid ids
  // without a context. Only a space separates pieces: a tab stays inside the piece and spoils the
  // value it touches.
  const char* commands[] = {
      "showGroups ",
      "showGroups -v10",
      "showGroups -v4095 -g239.1.1.1",
      "showGroups -v0 -g239.1.1.1",
      "showGroups -v-10 -g239.1.1.1",
      "showGroups -vx -g239.1.1.1",
      "showGroups -v -g239.1.1.1",
      "showGroups -v99999999999 -g239.1.1.1",
      "showGroups -v-99999999999999999999999 -g239.1.1.1",
      // The value starts at the piece's third character: "v10" reads as 0.
      "showGroups x-v10 -g239.1.1.1",
      // Refused even after the groups.
      "showGroups -g239.1.1.1 -v4095",
      "showGroups -v30 -g239.1.1.1",
      "showGroups -v4094 -g239.1.1.1",
      "showGroups -v10 -gnot.an.address -g239.1.1.256",
      "showGroups -v10 -g239.1.1.1\t-d",
      "showGroups -v10\t-g239.1.1.1",
      "showGroups %s%n -v10 %n%n%n",
  };
  for (const char* c : commands) {
    bool closed = false;
    EXPECT_EQ(scene.run(c, &closed), "") << c;
    EXPECT_TRUE(closed) << c;
  }
  EXPECT_EQ(scene.run(std::string("showGroups -v10 -g239.1.1.1\0-d", 30)), "");
  EXPECT_EQ(scene.run("showGroups " + std::string(200000, '-')), "");
  // The reply is empty in both cases; only the trace tells a refused id from a VLAN without a
  // context.
  EXPECT_NE(trace.find("VlanId::value < 1 or > 4094 not allowed"), nullptr);
  EXPECT_NE(trace.find("No Context Status for vlan 30"), nullptr);
}

TEST_F(DebugCommandTest, MissingGlueOrStatus) {
  auto bare = Mox::make<DebugCliCallback>("", "igmpsnoopingdebug", nullptr);
  // run() uses the scene's callback, so the one without glue is swapped in here and swapped out
  // again before the scene's own glue is changed.
  std::swap(scene.callback, bare);
  EXPECT_EQ(scene.run("ethDevPamsCounters"), "  IntfName   rxErrors   txErrors    txDrops\n");
  EXPECT_EQ(scene.run("showGroups -v10 -g239.1.1.1"), "");
  std::swap(scene.callback, bare);

  // Without published status, configuration and topology the rows that
  // need them go.
  scene.glue->status_ = nullptr;
  scene.glue->config_ = nullptr;
  EXPECT_EQ(scene.run("showGroups -v10 -g239.1.1.1"),
            "10    239.1.1.1        D/U      -                      Et1, Et2, Et3\n");
  // Without configuration Ethernet1 is no router port, so its member row appears and no static
  // router row does. Without published status the Ethernet4 row goes, and the note with it.
  EXPECT_EQ(scene.run("showGroups -v10 -d -g239.1.1.1"), kMemberEt1 + kStaticEt2 + kRouterEt3);
  scene.glue->coreStatus = nullptr;
  EXPECT_EQ(scene.run("showGroups -v10 -g239.1.1.1"), "");
}

TEST_F(DebugCommandTest, ClosedPeerDoesNotStopTheAgent) {
  // A peer gone before the reply: every write fails, no signal ends the process.
  for (const std::string& command :
       {std::string("showGroups -v10 -d -g239.1.1.1"), std::string(300000, 'x')}) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]);
    // Called directly because run() keeps the other end open until it has the reply. The callback
    // must close its descriptor even when the writes fail.
    scene.callback->handleCommand(Mox::U32(fds[0]), command);
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
  }
  // The same on a pipe, which is no socket.
  int p[2];
  // Socket-only means of suppressing SIGPIPE do not work on a pipe, so this covers writing to a
  // descriptor that is no socket.
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);
  scene.callback->handleCommand(Mox::U32(p[1]), "ethDevPamsCounters");
  EXPECT_EQ(::fcntl(p[1], F_GETFD), -1);
  sigset_t pending;
  // If SIGPIPE were blocked during the write and left pending, it would strike once unblocked;
  // none may remain.
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  // No descriptor at all.
  scene.callback->handleCommand(0xffffffffu, "showGroups -v10 -g239.1.1.1");
}

TEST(DebugTimeDiff, Texts) {
  auto cb = Mox::make<DebugCliCallback>("", "igmpsnoopingdebug", nullptr);
  const double inf = std::numeric_limits<double>::infinity();
  // Without days the day part is dropped, not turned into hours: 90061 s read 01h01m01, not 25h.
  // The 32-bit limits apply to each time, not to the difference: -2147483648 less 2147483647 is
  // -4294967295 s and is printed, while 3e9 less 0 is smaller but gives "-" because 3e9 itself is
  // out of range.
  struct TimeCase {
    double later, earlier;
    bool days;
    const char* text;
  } cases[] = {
      {3725, 0, true, "0d01h02m05"},
      {3725, 0, false, "01h02m05"},
      {0, 61, false, "-00h01m01"},
      {90061, 0, false, "01h01m01"},
      {90061, 0, true, "1d01h01m01"},
      {1.9, 0.5, false, "00h00m01"},
      {-2147483648.0, 2147483647.0, true, "-49710d06h28m15"},
      {inf, 0, false, "-"},
      {0, inf, true, "-"},
      {std::nan(""), 0, false, "-"},
      {3e9, 0, true, "-"},
      {0, -3e9, true, "-"},
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(cb->doTimeDiff(c.later, c.earlier, c.days), c.text) << c.later << " " << c.earlier;
  }
}

TEST(DebugSplit, Pieces) {
  // Empty pieces at the front and in the middle are kept, a trailing one is dropped, and an empty
  // separator yields the whole text.
  struct SplitCase {
    std::string text, sep;
    std::vector<std::string> pieces;
  } cases[] = {
      {"showGroups  -d", " ", {"showGroups", "", "-d"}},
      {"a b ", " ", {"a", "b"}},
      {" a", " ", {"", "a"}},
      {"", " ", {}},
      {"a--b", "--", {"a", "b"}},
      {"abc", "", {"abc"}},
  };
  for (const SplitCase& c : cases) {
    // The entry already present shows that split appends to the vector and does not clear it.
    std::vector<std::string> out{"kept"};
    split(c.text, c.sep, out);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(out, expected) << c.text;
  }
}

TEST(DebugTypes, GroupMapCollectionAndRecords) {
  EXPECT_EQ(IpToEthGroupMap(ip("239.129.2.3")), Zenap::EthAddr(0x01, 0x00, 0x5e, 0x01, 0x02, 0x03));
  EXPECT_EQ(IpToEthGroupMap(ip("224.255.255.255")),
            Zenap::EthAddr(0x01, 0x00, 0x5e, 0x7f, 0xff, 0xff));

  auto groups = Mox::make<OrderedGroupCollection>();
  groups->groupIs(ip("239.2.0.1"), true);
  groups->newGroup(ip("225.0.0.1"), false);
  groups->groupIs(ip("239.10.0.1"), true);
  std::vector<std::string> order;
  for (auto it = groups->groupIterator(); it; ++it) order.push_back(it.key().stringValue());
  EXPECT_EQ(order, (std::vector<std::string>{"225.0.0.1", "239.2.0.1", "239.10.0.1"}));
  // The result tells whether an entry was removed, so deleting the same group again gives false.
  EXPECT_TRUE(groups->groupDel(ip("239.2.0.1")));
  EXPECT_FALSE(groups->groupDel(ip("239.2.0.1")));
  groups->groupDelAll();
  EXPECT_EQ(groups->groupSize(), 0u);

  const Mox::Type* t = Mox::TypeRegistry::instance().type("GroupWarden::DebugCliCallback");
  ASSERT_NE(t, nullptr);
  std::vector<std::string> names;
  for (const Mox::Attribute& a : t->attributes()) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"glueSm", "doTimeDiff", "printDetail",
                                             "printDynamicRouters", "printGroupIntfDetail",
                                             "printGroupRegular", "printShowGroups",
                                             "handleCommand"}));
  auto cb = Mox::make<DebugCliCallback>("dbg", "igmpsnoopingdebug", nullptr);
  EXPECT_EQ(cb->attributeString(DebugCliCallback::kGlueSm), "glueSm");
  EXPECT_EQ(cb->attributeString(DebugCliCallback::kPrintShowGroups), "printShowGroups");
  // The callback names this id although the type record's own list above has no commandType.
  EXPECT_EQ(cb->attributeString(258), "commandType");
  // By name, arguments and result travel as text; the values are those of the first case in
  // DebugTimeDiff.
  EXPECT_EQ(t->invoke(*cb, "doTimeDiff", {{"later", "3725"}, {"earlier", "0"}, {"showDays", "true"}})
                .text,
            "0d01h02m05");
  for (const char* n : {"GroupWarden::GroupType", "GroupWarden::ShowFilterType",
                        "GroupWarden::OrderedGroupCollection"}) {
    EXPECT_NE(Mox::TypeRegistry::instance().type(n), nullptr) << n;
  }
}

}  // namespace
}  // namespace GroupWarden::Testing
