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
#include "Linux/BridgeMdb.h"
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
    programmer = nullptr;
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
  bool settle() {
    return runUntil([&] { return loop()->postCount() == 0; });
  }

  std::unique_ptr<Linux::BridgeMdb> mdb;
  Ptr<Snoop::Status> status;
  Ptr<Snoop::VlanStatus> vlan;
  Ptr<Snoop::IgmpProtocolStatus> protocol;
  Ptr<Snoop::IgmpContextStatus> context;
  Ptr<MdbProgrammer> programmer;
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
  programmer = Mox::make<MdbProgrammer>(
      mdb.get(), VlanId(1), status,
      [](const IntfId& intf) { return static_cast<int>(if_nametoindex(intf.stringValue().c_str())); },
      protocol);
  EXPECT_TRUE(programmer->reconcile());
  EXPECT_EQ(kernelEntries(), (std::set<std::string>{
                                 "Ethernet1 01:00:5e:01:01:01", "Ethernet1 239.1.1.1",
                                 "Ethernet2 01:00:5e:01:01:01", "Ethernet2 239.1.1.1"}));
  EXPECT_EQ(routerMode("Ethernet1"), "0");
  EXPECT_EQ(routerMode("Ethernet3"), "2");
  EXPECT_EQ(programmer->entriesRemoved(), 1u);
  EXPECT_EQ(programmer->entriesAdded(), 3u);
  // In line: a second reconcile changes nothing.
  EXPECT_TRUE(programmer->reconcile());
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

  const std::string stream = Zenap::PktBuilder()
                                 .src(ip("10.0.0.3"))
                                 .dst(ip("239.1.1.1"))
                                 .ipPayload(17, std::string(16, 's'))
                                 .bytes();
  auto received = [&](LinuxTest::RawSocket& s) {
    for (std::string f = s.recv(0.3); !f.empty(); f = s.recv(0.3)) {
      if (f == stream) return true;
    }
    return false;
  };
  // A bridge just brought up floods all multicast for a few seconds before
  // its own querier counts as present; then only the database decides.
  bool flooded = true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (flooded && std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(far3.send(stream));
    EXPECT_TRUE(received(far1));
    flooded = received(far2);
    if (flooded) far2.recv(0.25);  // paces the polling
  }
  EXPECT_FALSE(flooded) << "still flooding";
  ASSERT_TRUE(far3.send(stream));
  EXPECT_TRUE(received(far1));
  EXPECT_FALSE(received(far2));
  sh(std::string(GW_SOURCE_DIR) + "/tools/gw-bridge-nft down br0");
}

}  // namespace
