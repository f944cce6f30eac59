// The bridge as the data plane, inside a private network namespace: the
// programmer writes the published status into the bridge's multicast
// database and router ports, reconciles what differs, and with the
// learning blocked the bridge forwards a stream by that database only.
#include <gtest/gtest.h>
#include <net/if.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>

#include "Bridging/IgmpSnooping/IgmpContextConfig.h"
#include "CaptureSinks.h"
#include "Linux/BridgeMdb.h"
#include "Linux/LinkFeed.h"
#include "Netns.h"
#include "PktBuilder.h"

namespace {

using Bridging::VlanId;
using Linux::MdbProgrammer;
using Mox::Ptr;
using Zenap::IntfId;
using Zenap::ip;
using Zenap::mac;
namespace Snoop = Bridging::IgmpSnooping;

#ifndef GW_SOURCE_DIR
#define GW_SOURCE_DIR "."
#endif

class BridgeMdbTest : public LinuxTest::NetnsTest {
 protected:
  void SetUp() override {
    NetnsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sh("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1");
    sh("ip link add br0 type bridge mcast_snooping 1 mcast_querier 1 && ip link set br0 up");
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      sh("ip link add Ethernet" + n + " type veth peer name far" + n + " && ip link set Ethernet" + n +
         " master br0 && ip link set Ethernet" + n + " up && ip link set far" + n + " up");
    }
    mdb = std::make_unique<Linux::BridgeMdb>("br0");
    ASSERT_TRUE(mdb->open()) << mdb->error();
    status = Mox::make<Snoop::Status>("status");
    vlan = status->vlanStatusIs(VlanId(1));
    protocol = Mox::make<Snoop::IgmpProtocolStatus>("protocol");
    context = protocol->contextStatusIs(Mox::make<Snoop::IgmpContextConfig>(VlanId(1)));
    programmer = Mox::make<MdbProgrammer>(
        mdb.get(), VlanId(1), status,
        [](const IntfId& intf) { return static_cast<int>(if_nametoindex(intf.stringValue().c_str())); },
        protocol);
  }
  void TearDown() override {
    feed = nullptr;
    programmer = nullptr;
    mdb.reset();
    NetnsTest::TearDown();
  }

  // The permanent entries as "port group" lines, sorted.
  std::set<std::string> kernelEntries() {
    std::set<std::string> out;
    std::istringstream in(shOut("bridge mdb show dev br0"));
    for (std::string line; std::getline(in, line);) {
      if (line.find("permanent") == std::string::npos) continue;
      std::istringstream w(line);
      std::string tok, port, grp;
      while (w >> tok) {
        if (tok == "port") w >> port;
        if (tok == "grp") w >> grp;
      }
      out.insert(port + " " + grp);
    }
    return out;
  }
  std::string routerMode(const std::string& port) {
    const std::string s = shOut("bridge -d link show dev " + port);
    const auto at = s.find("mcast_router ");
    return at == std::string::npos ? "?" : s.substr(at + 13, 1);
  }
  // Written and answered (a loaded machine may take a while).
  bool settle() {
    return runUntil([&] { return loop()->postCount() == 0 && programmer->idle(); }, kWait);
  }
  std::string bridgeSetting(const std::string& name) {
    const std::string s = shOut("ip -d link show dev br0");
    const auto at = s.find(name + " ");
    if (at == std::string::npos) return "?";
    const auto from = at + name.size() + 1;
    return s.substr(from, s.find_first_of(" \n", from) - from);
  }
  // The kernel's IPv4 and Ethernet groups, whatever their ports.
  std::set<std::string> kernelGroups() {
    std::set<std::string> out;
    for (const std::string& e : kernelEntries()) {
      if (e.find("::") == std::string::npos) out.insert(e.substr(e.find(' ') + 1));
    }
    return out;
  }
  // A member of `group` on these ports, as the core and the glue publish it.
  void member(const std::string& group, std::initializer_list<const char*> ports) {
    const Zenap::IpAddr g = ip(group.c_str());
    auto ig = context->groupIs(g);
    auto eg = vlan->ethGroupIs(Zenap::ipMcastMacAddr(g));
    for (const char* p : ports) {
      ig->intfIs(IntfId(p));
      eg->intfIs(IntfId(p), true);
    }
  }
  void memberDel(const std::string& group) {
    const Zenap::IpAddr g = ip(group.c_str());
    context->groupDel(g);
    vlan->ethGroupDel(Zenap::ipMcastMacAddr(g));
  }
  static std::string stream(const std::string& group) {
    return Zenap::PktBuilder().src(ip("10.0.0.3")).dst(ip(group.c_str())).ipPayload(17, std::string(16, 's')).bytes();
  }
  // The longest a wait for the kernel may take: conditions are polled, so
  // this bounds only a failing test.
  static constexpr double kWait = 20.0;
  // Whether the frame reaches the far end (waited for as long as kWait).
  static bool received(LinuxTest::RawSocket& s, const std::string& frame) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
    while (std::chrono::steady_clock::now() < end) {
      if (s.recv(kWait) == frame) return true;
    }
    return false;
  }
  // Sends `frame`, then a numbered broadcast that the bridge floods to
  // every port. The frames of one socket keep their order through the
  // bridge, so once a far end has that broadcast, the frame has reached
  // it or never will: arrived() tells without waiting on a timeout.
  bool sendFenced(LinuxTest::RawSocket& sender, const std::string& frame) {
    return sender.send(frame) && sender.send(fence(++fences_));
  }
  static std::string fence(unsigned n) {
    return Zenap::PktBuilder()
        .dstMac(mac("ff:ff:ff:ff:ff:ff"))
        .src(ip("10.0.0.9"))
        .dst(ip("255.255.255.255"))
        .ipPayload(17, "fence " + std::to_string(n))
        .bytes();
  }
  // Whether `frame` reached `far` ahead of the last fence sent; frames
  // before an earlier fence belong to earlier sends. A fence that never
  // comes fails the test.
  bool arrived(LinuxTest::RawSocket& far, const std::string& frame) {
    const std::string last = fence(fences_);
    bool seen = false;
    for (;;) {
      const std::string f = far.recv(kWait);
      if (f.empty()) {
        ADD_FAILURE() << "the bridge never flooded fence " << fences_;
        return seen;
      }
      if (f == last) return seen;
      if (f == frame) seen = true;
      if (f.find("fence ") != std::string::npos) seen = false;
    }
  }
  // A bridge just brought up floods all multicast for a few seconds before
  // its own querier counts as present: waits until a stream to `group`
  // from `sender` no longer reaches `far`.
  bool waitNoFlood(LinuxTest::RawSocket& sender, LinuxTest::RawSocket& far, const std::string& group) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < end) {
      loop()->runOnce(0);
      if (!sendFenced(sender, stream(group))) return false;
      if (!arrived(far, stream(group))) return true;
      far.recv(0.1);  // paces the polling
    }
    return false;
  }
  Ptr<MdbProgrammer> makeProgrammer() {
    return Mox::make<MdbProgrammer>(
        mdb.get(), VlanId(1), status,
        [](const IntfId& intf) { return static_cast<int>(if_nametoindex(intf.stringValue().c_str())); },
        protocol);
  }
  // The link feed watching the bridge for the programmer.
  void watchBridge(double poll) {
    feed = Mox::make<Linux::LinkFeed>(nullptr, nullptr);
    ASSERT_TRUE(feed->start()) << feed->error();
    Ptr<MdbProgrammer> p = programmer;
    feed->bridgeWatchIs("br0", [p](const Linux::BridgeMcastState& s) { p->bridgeStateIs(s); }, poll);
  }

  std::unique_ptr<Linux::BridgeMdb> mdb;
  Ptr<Snoop::Status> status;
  Ptr<Snoop::VlanStatus> vlan;
  Ptr<Snoop::IgmpProtocolStatus> protocol;
  Ptr<Snoop::IgmpContextStatus> context;
  Ptr<MdbProgrammer> programmer;
  unsigned fences_ = 0;
  Ptr<Linux::LinkFeed> feed;
};

TEST_F(BridgeMdbTest, ProgramsGroupsAndRoutersAsTheyArePublished) {
  // Two IPv4 groups behind one Ethernet address.
  context->groupIs(ip("239.1.1.1"));
  context->groupIs(ip("239.129.1.1"));
  auto g = vlan->ethGroupIs(mac("01:00:5e:01:01:01"));
  g->intfIs(IntfId("Ethernet1"), true);
  g->intfIs(IntfId("Ethernet2"), true);
  g->intfIs(IntfId("Ethernet9"), true);  // not a port: left out
  vlan->routerIntfIs(IntfId("Ethernet3"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries(), (std::set<std::string>{
                                 "Ethernet1 01:00:5e:01:01:01", "Ethernet1 239.1.1.1",
                                 "Ethernet1 239.129.1.1", "Ethernet2 01:00:5e:01:01:01",
                                 "Ethernet2 239.1.1.1", "Ethernet2 239.129.1.1"}));
  EXPECT_EQ(routerMode("Ethernet3"), "2");
  EXPECT_EQ(programmer->failures(), 0u);

  g->intfIs(IntfId("Ethernet2"), false);
  context->groupDel(ip("239.129.1.1"));
  vlan->routerIntfDel(IntfId("Ethernet3"));
  vlan->routerIntfIs(IntfId("Ethernet2"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries(),
            (std::set<std::string>{"Ethernet1 01:00:5e:01:01:01", "Ethernet1 239.1.1.1"}));
  EXPECT_EQ(routerMode("Ethernet3"), "0");
  EXPECT_EQ(routerMode("Ethernet2"), "2");

  vlan->ethGroupDel(mac("01:00:5e:01:01:01"));
  status->vlanStatusDel(VlanId(1));  // the whole VLAN goes
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries(), std::set<std::string>{});
  EXPECT_EQ(routerMode("Ethernet2"), "0");
}

// Once everything is written, a change writes only its own group: the
// others stay as they are, whatever order the changes come in.
TEST_F(BridgeMdbTest, FollowsChangesGroupByGroup) {
  context->groupIs(ip("239.1.1.1"));
  auto a = vlan->ethGroupIs(mac("01:00:5e:01:01:01"));
  a->intfIs(IntfId("Ethernet1"), true);
  ASSERT_TRUE(settle());
  const Mox::U64 written = programmer->entriesAdded();
  EXPECT_EQ(written, 2u);

  // A new group and its address; an address behind the first group's
  // Ethernet address; a port joining the first group.
  auto b = vlan->ethGroupIs(mac("01:00:5e:02:02:02"));
  b->intfIs(IntfId("Ethernet2"), true);
  context->groupIs(ip("239.2.2.2"));
  context->groupIs(ip("239.129.1.1"));
  a->intfIs(IntfId("Ethernet3"), true);
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries(), (std::set<std::string>{
                                 "Ethernet1 01:00:5e:01:01:01", "Ethernet1 239.1.1.1",
                                 "Ethernet1 239.129.1.1", "Ethernet3 01:00:5e:01:01:01",
                                 "Ethernet3 239.1.1.1", "Ethernet3 239.129.1.1",
                                 "Ethernet2 01:00:5e:02:02:02", "Ethernet2 239.2.2.2"}));
  EXPECT_EQ(programmer->entriesAdded(), written + 6);
  EXPECT_EQ(programmer->entriesRemoved(), 0u);

  // An address goes, a port leaves (marked off), the second group goes.
  context->groupDel(ip("239.1.1.1"));
  a->intfIs(IntfId("Ethernet3"), false);
  vlan->ethGroupDel(mac("01:00:5e:02:02:02"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries(), (std::set<std::string>{"Ethernet1 01:00:5e:01:01:01", "Ethernet1 239.129.1.1"}));
  EXPECT_EQ(programmer->programmed().size(), 2u);

  // Changes while programming is off are all written once it is on again.
  programmer->programmingIs(false);
  b = vlan->ethGroupIs(mac("01:00:5e:02:02:02"));
  b->intfIs(IntfId("Ethernet2"), true);
  a->intfIs(IntfId("Ethernet1"), false);
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries().size(), 2u);
  programmer->programmingIs(true);
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries(), (std::set<std::string>{"Ethernet2 01:00:5e:02:02:02", "Ethernet2 239.2.2.2"}));
  EXPECT_EQ(programmer->failures(), 0u);
}

TEST_F(BridgeMdbTest, ReconcileAfterAnOutageMatchesTheDatabaseToTheStatus) {
  context->groupIs(ip("239.1.1.1"));
  vlan->ethGroupIs(mac("01:00:5e:01:01:01"))->intfIs(IntfId("Ethernet1"), true);
  ASSERT_TRUE(settle());
  ASSERT_EQ(kernelEntries().size(), 2u);

  // Stopped while the agent restarts: the bridge keeps its entries, and the
  // rebuilt status differs from them; meanwhile others touched the bridge.
  programmer->programmingIs(false);
  vlan->ethGroupIs(mac("01:00:5e:01:01:01"))->intfIs(IntfId("Ethernet2"), true);
  vlan->routerIntfIs(IntfId("Ethernet3"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries().size(), 2u);
  sh("bridge mdb add dev br0 port Ethernet3 grp 239.9.9.9 permanent");
  sh("bridge mdb del dev br0 port Ethernet1 grp 239.1.1.1");
  sh("bridge link set dev Ethernet1 mcast_router 1");

  // A fresh programmer, as after a restart of the host.
  programmer = makeProgrammer();
  EXPECT_TRUE(programmer->reconcile());
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries(), (std::set<std::string>{
                                 "Ethernet1 01:00:5e:01:01:01", "Ethernet1 239.1.1.1",
                                 "Ethernet2 01:00:5e:01:01:01", "Ethernet2 239.1.1.1"}));
  EXPECT_EQ(routerMode("Ethernet1"), "0");
  EXPECT_EQ(routerMode("Ethernet3"), "2");
  EXPECT_EQ(programmer->entriesRemoved(), 1u);
  EXPECT_EQ(programmer->entriesAdded(), 3u);
  // In line: a second reconcile changes nothing.
  EXPECT_TRUE(programmer->reconcile());
  ASSERT_TRUE(settle());
  EXPECT_EQ(programmer->entriesAdded() + programmer->entriesRemoved(), 4u);
}

TEST_F(BridgeMdbTest, WithLearningBlockedTheStreamFollowsTheProgrammedDatabase) {
  sh(std::string(GW_SOURCE_DIR) + "/tools/gw-bridge-nft up br0");
  LinuxTest::RawSocket far1("far1"), far2("far2"), far3("far3");
  ASSERT_TRUE(far1.ok() && far2.ok() && far3.ok());
  // A report from far2 teaches the bridge nothing.
  ASSERT_TRUE(far2.send(Zenap::PktBuilder().src(ip("10.0.0.2")).igmpV2Report(ip("239.1.1.1")).bytes()));
  context->groupIs(ip("239.1.1.1"));
  vlan->ethGroupIs(mac("01:00:5e:01:01:01"))->intfIs(IntfId("Ethernet1"), true);
  ASSERT_TRUE(settle());
  EXPECT_EQ(shOut("bridge mdb show dev br0 | grep -c temp || true"), "0\n");

  // A bridge just brought up floods all multicast for a few seconds before
  // its own querier counts as present; then only the database decides.
  bool flooded = true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (flooded && std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(sendFenced(far3, stream("239.1.1.1")));
    EXPECT_TRUE(arrived(far1, stream("239.1.1.1")));
    flooded = arrived(far2, stream("239.1.1.1"));
    if (flooded) far2.recv(0.1);  // paces the polling
  }
  EXPECT_FALSE(flooded) << "still flooding";
  ASSERT_TRUE(sendFenced(far3, stream("239.1.1.1")));
  EXPECT_TRUE(arrived(far1, stream("239.1.1.1")));
  EXPECT_FALSE(arrived(far2, stream("239.1.1.1")));
  sh(std::string(GW_SOURCE_DIR) + "/tools/gw-bridge-nft down br0");
}

// The drop that keeps the bridge from learning comes after the packet
// sockets on its ports: they still get every IGMP and PIM frame, and the
// bridge learns again once it is taken down. The tool may run any number
// of times.
TEST_F(BridgeMdbTest, TheLearningDropLeavesThePortSocketsTheirFrames) {
  const std::string tool = std::string(GW_SOURCE_DIR) + "/tools/gw-bridge-nft ";
  sh(tool + "up br0 && " + tool + "up br0");
  LinuxTest::RawSocket port("Ethernet2"), far2("far2");
  ASSERT_TRUE(port.ok() && far2.ok());
  const std::string report = Zenap::PktBuilder().src(ip("10.0.0.2")).igmpV2Report(ip("239.1.1.1")).bytes();
  const std::string hello = Zenap::PktBuilder().src(ip("10.0.0.2")).pimHello().bytes();
  for (const std::string& frame : {report, hello}) {
    ASSERT_TRUE(far2.send(frame));
    EXPECT_TRUE(received(port, frame));
  }
  EXPECT_EQ(shOut("bridge mdb show dev br0 | grep -c temp || true"), "0\n");
  sh(tool + "down br0");
  ASSERT_TRUE(far2.send(report));
  EXPECT_TRUE(received(port, report));
  EXPECT_EQ(shOut("bridge mdb show dev br0 | grep -c 'grp 239.1.1.1 temp' || true"), "1\n");
}

// Two IPv4 groups behind one Ethernet address, each with members of its
// own: each IPv4 entry goes to its own group's ports, the Ethernet entry to
// both, and a stream to one group reaches only its member.
TEST_F(BridgeMdbTest, WritesEachIpv4GroupWithItsOwnPorts) {
  member("239.1.1.1", {"Ethernet1"});
  member("232.1.1.1", {"Ethernet2"});
  ASSERT_EQ(Zenap::ipMcastMacAddr(ip("239.1.1.1")), Zenap::ipMcastMacAddr(ip("232.1.1.1")));
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries(), (std::set<std::string>{
                                 "Ethernet1 01:00:5e:01:01:01", "Ethernet1 239.1.1.1",
                                 "Ethernet2 01:00:5e:01:01:01", "Ethernet2 232.1.1.1"}));

  // A port that joins the second group gets its entry; one that leaves it
  // loses it, and the Ethernet entry stays while the port has a group.
  context->group(ip("232.1.1.1"))->intfIs(IntfId("Ethernet1"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries(), (std::set<std::string>{
                                 "Ethernet1 01:00:5e:01:01:01", "Ethernet1 239.1.1.1",
                                 "Ethernet1 232.1.1.1", "Ethernet2 01:00:5e:01:01:01",
                                 "Ethernet2 232.1.1.1"}));
  context->group(ip("232.1.1.1"))->intfDel(IntfId("Ethernet1"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries().count("Ethernet1 232.1.1.1"), 0u);
  EXPECT_EQ(kernelEntries().size(), 4u);

  sh(std::string(GW_SOURCE_DIR) + "/tools/gw-bridge-nft up br0");
  LinuxTest::RawSocket far1("far1"), far2("far2"), far3("far3");
  ASSERT_TRUE(far1.ok() && far2.ok() && far3.ok());
  ASSERT_TRUE(waitNoFlood(far3, far1, "232.1.1.1")) << "still flooding";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sendFenced(far3, stream("232.1.1.1")));
    EXPECT_TRUE(arrived(far2, stream("232.1.1.1")));
    EXPECT_FALSE(arrived(far1, stream("232.1.1.1"))) << "232.1.1.1 reached a port that never joined it";
    ASSERT_TRUE(sendFenced(far3, stream("239.1.1.1")));
    EXPECT_TRUE(arrived(far1, stream("239.1.1.1")));
    EXPECT_FALSE(arrived(far2, stream("239.1.1.1")));
  }
  sh(std::string(GW_SOURCE_DIR) + "/tools/gw-bridge-nft down br0");

  // A group only the MLAG peer has lists no ports of this switch: it goes
  // where its Ethernet group goes; the others keep their own ports.
  context->peerGroupListIs(ip("224.1.1.1"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries(), (std::set<std::string>{
                                 "Ethernet1 01:00:5e:01:01:01", "Ethernet1 239.1.1.1", "Ethernet1 224.1.1.1",
                                 "Ethernet2 01:00:5e:01:01:01", "Ethernet2 232.1.1.1", "Ethernet2 224.1.1.1"}));
}

// A context made anew (as when the agent rebuilds its status): the IPv4
// groups' own ports are written from the new groups, and a later change of
// their ports is heard from them, not from the groups that went.
TEST_F(BridgeMdbTest, FollowsTheIpv4GroupsOfAContextMadeAnew) {
  member("239.1.1.1", {"Ethernet1"});
  member("232.1.1.1", {"Ethernet2"});
  ASSERT_TRUE(settle());
  ASSERT_EQ(kernelEntries().size(), 4u);

  protocol->contextStatusDel(VlanId(1));
  context = protocol->contextStatusIs(Mox::make<Snoop::IgmpContextConfig>(VlanId(1)));
  context->groupIs(ip("239.1.1.1"))->intfIs(IntfId("Ethernet1"));
  context->groupIs(ip("232.1.1.1"))->intfIs(IntfId("Ethernet1"));
  ASSERT_TRUE(settle());
  // Ethernet2, which no IPv4 group lists now, takes both, as its Ethernet
  // group does.
  EXPECT_EQ(kernelEntries(), (std::set<std::string>{
                                 "Ethernet1 01:00:5e:01:01:01", "Ethernet1 239.1.1.1", "Ethernet1 232.1.1.1",
                                 "Ethernet2 01:00:5e:01:01:01", "Ethernet2 239.1.1.1", "Ethernet2 232.1.1.1"}));
  context->group(ip("232.1.1.1"))->intfIs(IntfId("Ethernet2"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries(), (std::set<std::string>{
                                 "Ethernet1 01:00:5e:01:01:01", "Ethernet1 239.1.1.1", "Ethernet1 232.1.1.1",
                                 "Ethernet2 01:00:5e:01:01:01", "Ethernet2 232.1.1.1"}));
  EXPECT_EQ(programmer->failures(), 0u);
}

// Group i (from 0) of the table tests: 239.1.<i>.1, each on its own Ethernet
// address, with its member on Ethernet1 or Ethernet2 by turns.
std::string tableGroup(int i) { return "239.1." + std::to_string(i) + ".1"; }
const char* tableMember(int i) { return i % 2 ? "Ethernet2" : "Ethernet1"; }

// A table smaller than the groups: the programmer writes what fits (its
// size less the reserve), logs once that the rest is not programmed, never
// makes the kernel give up snooping, and writes the rest once there is
// room; the groups forward to their members only, the others to the router
// port only.
TEST_F(BridgeMdbTest, NeverWritesMoreThanTheTableHolds) {
  sh("ip link set br0 type bridge mcast_hash_max 48");
  programmer = makeProgrammer();
  ASSERT_EQ(programmer->tableSize(), 48u);
  ASSERT_EQ(programmer->entryLimit(), 32u);  // 16 are left to the bridge's own
  Mox::Testing::CaptureLogSink logs;
  // 24 groups, 48 table entries: 16 groups fit.
  for (int i = 0; i < 24; ++i) member(tableGroup(i), {tableMember(i)});
  vlan->routerIntfIs(IntfId("Ethernet3"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(bridgeSetting("mcast_snooping"), "1");
  EXPECT_EQ(kernelGroups().size(), 32u);
  EXPECT_EQ(programmer->keysProgrammed(), 32u);
  EXPECT_EQ(programmer->groupsNotProgrammed(), 8u);
  EXPECT_EQ(programmer->entriesNotProgrammed(), 16u);
  EXPECT_EQ(programmer->failures(), 0u);
  EXPECT_EQ(logs.count("BRIDGE_MDB_TABLE_FULL"), 1u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(kernelEntries().count(std::string(tableMember(i)) + " " + tableGroup(i))) << tableGroup(i);
  }
  // More of them: still said once.
  member("239.1.99.1", {"Ethernet1"});
  ASSERT_TRUE(settle());
  EXPECT_EQ(programmer->groupsNotProgrammed(), 9u);
  EXPECT_EQ(logs.count("BRIDGE_MDB_TABLE_FULL"), 1u);
  EXPECT_EQ(bridgeSetting("mcast_snooping"), "1");

  sh(std::string(GW_SOURCE_DIR) + "/tools/gw-bridge-nft up br0");
  LinuxTest::RawSocket far1("far1"), far2("far2"), far3("far3");
  ASSERT_TRUE(far1.ok() && far2.ok() && far3.ok());
  ASSERT_TRUE(waitNoFlood(far3, far2, "239.1.0.1")) << "still flooding";
  // A group that fits reaches its member only; one that does not reaches
  // the router port only (far3), not every port.
  ASSERT_TRUE(sendFenced(far3, stream("239.1.1.1")));
  EXPECT_TRUE(arrived(far2, stream("239.1.1.1")));
  EXPECT_FALSE(arrived(far1, stream("239.1.1.1")));
  ASSERT_TRUE(sendFenced(far3, stream("239.1.0.1")));
  EXPECT_TRUE(arrived(far1, stream("239.1.0.1")));
  EXPECT_FALSE(arrived(far2, stream("239.1.0.1")));
  EXPECT_EQ(routerMode("Ethernet3"), "2");
  ASSERT_TRUE(sendFenced(far1, stream("239.1.21.1")));  // not programmed
  EXPECT_FALSE(arrived(far2, stream("239.1.21.1")));
  EXPECT_TRUE(arrived(far3, stream("239.1.21.1")));

  // The first ten groups expire: the others are written.
  for (int i = 0; i < 10; ++i) memberDel(tableGroup(i));
  ASSERT_TRUE(runUntil([&] { return settle() && programmer->groupsNotProgrammed() == 0; }));
  EXPECT_EQ(logs.count("BRIDGE_MDB_TABLE_ROOM"), 1u);
  EXPECT_EQ(bridgeSetting("mcast_snooping"), "1");
  EXPECT_EQ(kernelGroups().size(), 30u);
  EXPECT_EQ(programmer->failures(), 0u);
  for (int i = 10; i < 24; ++i) {
    EXPECT_TRUE(kernelEntries().count(std::string(tableMember(i)) + " " + tableGroup(i))) << tableGroup(i);
  }
  ASSERT_TRUE(sendFenced(far3, stream("239.1.21.1")));  // written now
  EXPECT_TRUE(arrived(far2, stream("239.1.21.1")));
  EXPECT_FALSE(arrived(far1, stream("239.1.21.1")));
  ASSERT_TRUE(sendFenced(far3, stream("239.1.0.1")));  // gone: to nobody
  EXPECT_FALSE(arrived(far1, stream("239.1.0.1")));
  EXPECT_FALSE(arrived(far2, stream("239.1.0.1")));
  sh(std::string(GW_SOURCE_DIR) + "/tools/gw-bridge-nft down br0");
}

// The bridge's snooping turned off by hand: the link feed reports it, the
// programmer logs and counts it, turns it on again and writes the database
// anew.
TEST_F(BridgeMdbTest, TurnsSnoopingBackOnAndReprograms) {
  programmer->retryIntervalIs(0.2, 1.0);
  watchBridge(0.2);
  Mox::Testing::CaptureLogSink logs;
  member("239.1.1.1", {"Ethernet1"});
  ASSERT_TRUE(settle());
  ASSERT_EQ(kernelEntries().size(), 2u);

  sh("ip link set br0 type bridge mcast_snooping 0");
  ASSERT_TRUE(runUntil([&] { return programmer->snoopingLost() == 1; }));
  EXPECT_EQ(logs.count("BRIDGE_SNOOPING_OFF"), 1u);
  // Meanwhile a group comes: written once snooping is back.
  member("239.1.1.2", {"Ethernet2"});
  ASSERT_TRUE(runUntil([&] { return programmer->snoopingRestored() == 1 && settle(); }, 5.0));
  EXPECT_EQ(bridgeSetting("mcast_snooping"), "1");
  EXPECT_EQ(logs.count("BRIDGE_SNOOPING_ON"), 1u);
  EXPECT_EQ(kernelEntries(), (std::set<std::string>{"Ethernet1 01:00:5e:01:01:01", "Ethernet1 239.1.1.1",
                                                    "Ethernet2 01:00:5e:01:01:02", "Ethernet2 239.1.1.2"}));
  EXPECT_EQ(programmer->snoopingLost(), 1u);
}

// The kernel gives up snooping by itself when its table is full (here with
// entries of others) and says nothing: the feed's reading finds it, the
// programmer waits until the table has room (a larger table here), then
// turns snooping on and writes what fits beside the others.
TEST_F(BridgeMdbTest, WaitsForRoomWhenTheKernelGaveUpSnooping) {
  sh("ip link set br0 type bridge mcast_hash_max 32");
  programmer = makeProgrammer();
  programmer->retryIntervalIs(0.2, 0.5);
  watchBridge(0.2);
  Mox::Testing::CaptureLogSink logs;
  for (int i = 0; i < 3; ++i) member(tableGroup(i), {"Ethernet1"});
  ASSERT_TRUE(settle());
  ASSERT_EQ(kernelGroups().size(), 6u);
  // Others fill the table (IPv6 groups, which are not the programmer's).
  std::string fill;
  for (int i = 1; i <= 27; ++i) {
    fill += "bridge mdb add dev br0 port Ethernet3 grp ff0e::" + std::to_string(i) + " permanent 2>/dev/null; ";
  }
  shOut(fill);
  EXPECT_EQ(bridgeSetting("mcast_snooping"), "0");
  ASSERT_TRUE(runUntil([&] { return programmer->snoopingLost() == 1; }));
  EXPECT_EQ(logs.count("BRIDGE_SNOOPING_OFF"), 1u);
  ASSERT_TRUE(runUntil([&] { return logs.count("BRIDGE_SNOOPING_STAYS_OFF") == 1; }));
  EXPECT_EQ(programmer->snoopingRestored(), 0u);
  EXPECT_EQ(bridgeSetting("mcast_snooping"), "0");

  sh("ip link set br0 type bridge mcast_hash_max 64");
  ASSERT_TRUE(runUntil([&] { return programmer->snoopingRestored() == 1 && settle(); }, 5.0));
  EXPECT_EQ(bridgeSetting("mcast_snooping"), "1");
  EXPECT_EQ(programmer->tableSize(), 64u);
  EXPECT_EQ(kernelGroups().size(), 6u);
  EXPECT_EQ(programmer->entryLimit(), 64u - 16u - 26u);
  // A new group fits beside the others; still on.
  member(tableGroup(3), {"Ethernet2"});
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelGroups().size(), 8u);
  EXPECT_EQ(bridgeSetting("mcast_snooping"), "1");
  EXPECT_EQ(programmer->snoopingLost(), 1u);
}

// A refused write is logged once per cause, with the kernel's text, and
// tried again later, not forgotten.
TEST_F(BridgeMdbTest, RetriesARefusedWriteAndLogsItsCauseOnce) {
  programmer->retryIntervalIs(0.2, 0.4);
  Mox::Testing::CaptureLogSink logs;
  // A device that is not (yet) a port of the bridge.
  sh("ip link add Ethernet4 type veth peer name far4 && ip link set Ethernet4 up && ip link set far4 up");
  member("239.1.1.1", {"Ethernet4"});
  member("239.1.1.2", {"Ethernet4"});
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries().size(), 0u);
  EXPECT_EQ(programmer->failures(), 4u);
  EXPECT_TRUE(programmer->retrying());
  ASSERT_EQ(logs.count("BRIDGE_MDB_WRITE_REFUSED"), 1u);
  EXPECT_NE(logs.texts("BRIDGE_MDB_WRITE_REFUSED")[0].find("kernel: "), std::string::npos)
      << logs.texts("BRIDGE_MDB_WRITE_REFUSED")[0];
  // Tried again, refused again: not said again.
  ASSERT_TRUE(runUntil([&] { return programmer->failures() >= 8u; }));
  EXPECT_EQ(logs.count("BRIDGE_MDB_WRITE_REFUSED"), 1u);
  sh("ip link set Ethernet4 master br0");
  ASSERT_TRUE(runUntil([&] { return kernelEntries().size() == 4u && !programmer->retrying() && settle(); }, 5.0));
  EXPECT_EQ(logs.count("BRIDGE_MDB_WRITES_DONE"), 1u);
  EXPECT_EQ(bridgeSetting("mcast_snooping"), "1");
}

// Every refusal of a batch is matched to its write: when the sequence
// numbers wrap inside it, and when the batch is too large for one system
// call and its refusals come from several; nothing is taken as lost.
TEST_F(BridgeMdbTest, HearsEveryRefusalOfABatch) {
  struct Case {
    const char* what;
    int groups;
    unsigned firstSeq;
  };
  const Case cases[] = {
      {"across the sequence wrap", 20, 0xfffffff0u},
      {"over several sends", 600, 1000},
  };
  sh("ip link add Ethernet4 type veth peer name far4 && ip link set Ethernet4 up && ip link set far4 up");
  auto group = [](int i) { return "239.3." + std::to_string(i / 256) + "." + std::to_string(i % 256); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    programmer = nullptr;
    mdb = std::make_unique<Linux::BridgeMdb>("br0");
    ASSERT_TRUE(mdb->open()) << mdb->error();
    programmer = makeProgrammer();
    programmer->retryIntervalIs(60, 60);
    mdb->writeSeqIs(c.firstSeq);
    // Members on a port and on a device that is not one, by turns.
    for (int i = 0; i < c.groups; ++i) member(group(i), {i % 2 ? "Ethernet4" : "Ethernet1"});
    ASSERT_TRUE(settle());
    const size_t half = size_t(c.groups);  // two entries of each of half the groups
    EXPECT_EQ(mdb->batchesSent(), 1u);
    EXPECT_EQ(programmer->failures(), half);
    EXPECT_EQ(kernelEntries().size(), half);
    EXPECT_EQ(programmer->entriesAdded(), half);
    EXPECT_EQ(programmer->programmed().size(), half) << "a refused entry taken as written";
    for (int i = 0; i < c.groups; ++i) memberDel(group(i));
    ASSERT_TRUE(settle());
    EXPECT_EQ(kernelEntries().size(), 0u);
  }
}

// The writes of one turn leave in one batch.
TEST_F(BridgeMdbTest, SendsTheWritesOfATurnAsOneBatch) {
  const Mox::U64 batches = mdb->batchesSent();
  for (int i = 0; i < 100; ++i) member(tableGroup(i), {"Ethernet1", "Ethernet2"});
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries().size(), 400u);
  EXPECT_EQ(mdb->batchesSent() - batches, 1u);
  EXPECT_EQ(mdb->writesSent(), 400u);
  EXPECT_EQ(programmer->entriesAdded(), 400u);
  EXPECT_EQ(programmer->keysProgrammed(), 200u);  // each table entry on two ports
  for (int i = 0; i < 100; ++i) memberDel(tableGroup(i));
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries().size(), 0u);
  EXPECT_EQ(programmer->keysProgrammed(), 0u);
  EXPECT_EQ(mdb->batchesSent() - batches, 2u);
  EXPECT_EQ(programmer->entriesRemoved(), 400u);
  EXPECT_EQ(programmer->failures(), 0u);
}

// More writes in one turn than may wait for their answers: the rest wait
// and leave as answers come, and every one is written and removed again.
TEST_F(BridgeMdbTest, WritesBeyondThoseInFlightWaitForAnswers) {
  sh("ip link set br0 type bridge mcast_hash_max 16384");
  programmer = makeProgrammer();
  const size_t groups = Linux::BridgeMdb::kMaxInFlight / 2 + 50;  // two entries each
  auto group = [](size_t i) { return "239.2." + std::to_string(i / 256) + "." + std::to_string(i % 256); };
  for (size_t i = 0; i < groups; ++i) member(group(i), {"Ethernet1"});
  ASSERT_TRUE(runUntil([&] { return mdb->inFlight() > 0; }));
  EXPECT_EQ(mdb->inFlight(), Linux::BridgeMdb::kMaxInFlight);
  EXPECT_EQ(mdb->queued(), 100u);
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries().size(), 2 * groups);
  EXPECT_EQ(programmer->entriesAdded(), 2 * groups);
  for (size_t i = 0; i < groups; ++i) memberDel(group(i));
  ASSERT_TRUE(settle());
  EXPECT_EQ(kernelEntries().size(), 0u);
  EXPECT_EQ(programmer->entriesRemoved(), 2 * groups);
  EXPECT_EQ(programmer->programmedCount(), 0u);
  EXPECT_EQ(programmer->failures(), 0u);
}

// A refused write that a later write of the same entry overtook (sent in a
// later batch, or still waiting) says so: its answer tells nothing of what
// the bridge will hold. One that nothing overtook does not.
TEST_F(BridgeMdbTest, ARefusalThatALaterWriteOvertookSaysSo) {
  programmer = nullptr;  // the results are heard here
  sh("ip link add Ethernet4 type veth peer name far4 && ip link set Ethernet4 up");
  const int notAPort = static_cast<int>(if_nametoindex("Ethernet4"));
  std::vector<Linux::MdbResult> results;
  mdb->resultHandlerIs([&](const Linux::MdbResult& r) { results.push_back(r); });
  using Kind = Linux::MdbWrite::Kind;
  const Linux::MdbEntry e{notAPort, true, ip("239.1.1.1"), {}};
  const Linux::MdbEntry f{notAPort, true, ip("239.1.1.2"), {}};
  mdb->writeIs(Linux::MdbWrite{Kind::add, e, 0, {}, 1});
  mdb->writeIs(Linux::MdbWrite{Kind::add, f, 0, {}, 2});
  mdb->flush();
  mdb->writeIs(Linux::MdbWrite{Kind::add, e, 0, {}, 3});
  mdb->flush();
  ASSERT_TRUE(runUntil([&] { return results.size() == 3; }));
  for (const auto& r : results) EXPECT_NE(r.error, 0) << r.write.stringValue();
  EXPECT_EQ(results[0].write.token, 1u);
  EXPECT_TRUE(results[0].overtaken);
  EXPECT_FALSE(results[1].overtaken);
  EXPECT_FALSE(results[2].overtaken);
}

}  // namespace
