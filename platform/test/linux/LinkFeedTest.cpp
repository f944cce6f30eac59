// The link feed on veth pairs inside a private network namespace.
#include <gtest/gtest.h>
#include <net/if.h>

#include "Interface/EthIntfStatus.h"
#include "Interface/IntfStatus.h"
#include "Linux/LinkFeed.h"
#include "Netns.h"

namespace {

using Interface::EthIntfStatus;
using Mox::Ptr;
using Zenap::IntfId;

class LinkFeedTest : public LinuxTest::NetnsTest {
 protected:
  void SetUp() override {
    NetnsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    all = Mox::make<Interface::AllIntfStatusDir>("all");
    eth = Mox::make<Interface::EthIntfStatusDir>("eth");
  }
  void TearDown() override {
    feed = nullptr;
    NetnsTest::TearDown();
  }
  // The Ethernet status of an interface as "admin/link", "-" when absent.
  std::string state(const char* intf) const {
    Ptr<EthIntfStatus> s = eth->intfStatus(IntfId(intf));
    if (!s) return "-";
    return std::string(s->intfState() == Interface::intfStateUp ? "up" : "down") + "/" +
           (s->linkState() == Interface::linkStateUp ? "up" : "down");
  }
  bool waitState(const char* intf, const std::string& want) {
    return runUntil([&] { return state(intf) == want; });
  }

  Ptr<Interface::AllIntfStatusDir> all;
  Ptr<Interface::EthIntfStatusDir> eth;
  Ptr<Linux::LinkFeed> feed;
};

TEST_F(LinkFeedTest, ListsMappedLinksAndFollowsTheirStateUntilTheyGo) {
  sh("ip link add p1 type veth peer name far1 && ip link set p1 up && ip link set far1 up");
  feed = Mox::make<Linux::LinkFeed>(all, eth, [](const std::string& dev) {
    return dev == "p1" ? "Ethernet1" : dev == "p2" ? "Ethernet2" : "";
  });
  ASSERT_TRUE(feed->start()) << feed->error();
  ASSERT_TRUE(waitState("Ethernet1", "up/up"));  // from the first dump
  EXPECT_EQ(all->intfStatusSize(), 1u);
  EXPECT_EQ(std::string(all->intfStatus(IntfId("Ethernet1"))->deviceName()), "p1");
  EXPECT_EQ(feed->deviceName(IntfId("Ethernet1")), "p1");
  EXPECT_GT(feed->ifindex(IntfId("Ethernet1")), 0);
  EXPECT_EQ(feed->intfOf(feed->ifindex(IntfId("Ethernet1"))), IntfId("Ethernet1"));

  sh("ip link add p2 type veth peer name far2");
  EXPECT_TRUE(waitState("Ethernet2", "down/down"));
  sh("ip link set p2 up");
  EXPECT_TRUE(waitState("Ethernet2", "up/down"));  // no carrier while the far end is down
  sh("ip link set far2 up");
  EXPECT_TRUE(waitState("Ethernet2", "up/up"));

  sh("ip link set far1 down");
  EXPECT_TRUE(waitState("Ethernet1", "up/down"));
  sh("ip link set p1 down");
  EXPECT_TRUE(waitState("Ethernet1", "down/down"));
  sh("ip link set p1 up && ip link set far1 up");
  EXPECT_TRUE(waitState("Ethernet1", "up/up"));

  sh("ip link set p2 down && ip link set p2 name q2");  // no longer mapped
  EXPECT_TRUE(waitState("Ethernet2", "-"));
  EXPECT_FALSE(all->intfStatus(IntfId("Ethernet2")));
  sh("ip link del p1");
  EXPECT_TRUE(waitState("Ethernet1", "-"));
  EXPECT_EQ(all->intfStatusSize(), 0u);
  EXPECT_EQ(feed->ifindex(IntfId("Ethernet1")), 0);
}

TEST_F(LinkFeedTest, UnmappedFeedListsDevicesUnderTheirOwnNames) {
  sh("ip link add Ethernet3 type veth peer name Ethernet4");
  feed = Mox::make<Linux::LinkFeed>(all, nullptr);
  ASSERT_TRUE(feed->start()) << feed->error();
  ASSERT_TRUE(runUntil([&] { return all->intfStatusSize() == 2; }));
  EXPECT_EQ(std::string(all->intfStatus(IntfId("Ethernet3"))->deviceName()), "");
  EXPECT_FALSE(all->intfStatus(IntfId("lo")));  // not Ethernet
}

// The index of an interface follows its device through renames and a
// device made anew under its name, and never names a link that left.
TEST_F(LinkFeedTest, KeepsEachInterfacesKernelIndexThroughRenamesAndNewDevices) {
  sh("ip link add p1 type veth peer name far1 && ip link add q1 type veth peer name far2");
  feed = Mox::make<Linux::LinkFeed>(all, eth, [](const std::string& dev) {
    return dev == "p1" ? "Ethernet1" : dev == "p2" ? "Ethernet2" : "";
  });
  ASSERT_TRUE(feed->start()) << feed->error();
  auto follows = [&](const char* intf, const char* dev) {
    return runUntil([&] {
      const int want = dev ? static_cast<int>(if_nametoindex(dev)) : 0;
      return feed->ifindex(IntfId(intf)) == want && feed->deviceName(IntfId(intf)) == (dev ? dev : "") &&
             (!want || feed->intfOf(want) == IntfId(intf));
    });
  };
  ASSERT_TRUE(follows("Ethernet1", "p1"));
  const int first = feed->ifindex(IntfId("Ethernet1"));
  // Another device takes the name: the interface moves to it.
  sh("ip link set p1 name p9 && ip link set q1 name p1");
  EXPECT_TRUE(follows("Ethernet1", "p1"));
  EXPECT_NE(feed->ifindex(IntfId("Ethernet1")), first);
  EXPECT_EQ(feed->intfOf(first), IntfId());
  // The first device takes another mapped name.
  sh("ip link set p9 name p2");
  EXPECT_TRUE(follows("Ethernet2", "p2"));
  EXPECT_EQ(feed->ifindex(IntfId("Ethernet2")), first);
  // Made anew under the name.
  sh("ip link del p1 && ip link add p1 type veth peer name far3");
  EXPECT_TRUE(follows("Ethernet1", "p1"));
  sh("ip link del p1 && ip link del p2");
  EXPECT_TRUE(follows("Ethernet1", nullptr));
  EXPECT_TRUE(follows("Ethernet2", nullptr));
}

// A watched bridge's multicast settings come with its link messages, and
// with the reading the feed asks for every poll interval (the kernel sends
// none when it turns snooping off by itself).
TEST_F(LinkFeedTest, ReportsAWatchedBridgesMulticastSettings) {
  sh("ip link add br0 type bridge mcast_snooping 1 mcast_hash_max 512 && ip link add br1 type bridge");
  feed = Mox::make<Linux::LinkFeed>(all, eth, [](const std::string&) { return std::string(); });
  ASSERT_TRUE(feed->start()) << feed->error();
  std::vector<Linux::BridgeMcastState> seen;
  feed->bridgeWatchIs("br0", [&](const Linux::BridgeMcastState& s) { seen.push_back(s); }, 0.1);
  ASSERT_TRUE(runUntil([&] { return !seen.empty(); }));
  EXPECT_TRUE(seen.back().snooping);
  EXPECT_EQ(seen.back().hashMax, 512u);
  sh("ip link set br0 type bridge mcast_snooping 0 mcast_hash_max 1024");
  ASSERT_TRUE(runUntil([&] { return !seen.back().snooping && seen.back().hashMax == 1024u; }));
  // Read again while nothing changes.
  const size_t n = seen.size();
  ASSERT_TRUE(runUntil([&] { return seen.size() >= n + 3; }));
  EXPECT_EQ(all->intfStatusSize(), 0u);  // bridges are no interfaces of the agent
  feed->bridgeWatchIs("", {});
  const size_t m = seen.size();
  runUntil([] { return false; }, 0.3);
  EXPECT_EQ(seen.size(), m);
}

}  // namespace
