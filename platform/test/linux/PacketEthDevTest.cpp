// Packet sockets on veth pairs inside a private network namespace: what the
// filter lets through, tags on receive and send, and the counters.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Linux/PacketEthDev.h"
#include "Netns.h"
#include "PktBuilder.h"
#include "Zenap/EthDevPam.h"

namespace {

using LinuxTest::NetnsTest;
using LinuxTest::RawSocket;
using Linux::PacketEthDevice;
using Mox::Ptr;
using Zenap::ip;
using Zenap::mac;
using Zenap::PktBuilder;

// The program every agent socket carries: host-sent frames dropped; IGMP,
// PIM, 224.0.0.0/24 or EtherType 0x0801, untagged or behind one 802.1Q tag;
// destination MAC 01:00:5e.
const std::vector<Zenap::SockFilterInsn> kAgentFilter = {
    {0x30, 0, 0, 0xfffff004}, {0x15, 26, 0, 0x4},  {0x28, 0, 0, 0xc},   {0x15, 17, 0, 0x801},
    {0x15, 0, 6, 0x800},      {0x30, 0, 0, 0x17},  {0x15, 14, 0, 0x2},  {0x15, 13, 0, 0x67},
    {0x20, 0, 0, 0x1e},       {0x54, 0, 0, 0xffffff00}, {0x15, 10, 17, 0xe0000000},
    {0x15, 0, 16, 0x8100},    {0x28, 0, 0, 0x10},  {0x15, 7, 0, 0x801}, {0x15, 0, 13, 0x800},
    {0x30, 0, 0, 0x1b},       {0x15, 4, 0, 0x2},   {0x15, 3, 0, 0x67},  {0x20, 0, 0, 0x22},
    {0x54, 0, 0, 0xffffff00}, {0x15, 0, 7, 0xe0000000}, {0x30, 0, 0, 0x0}, {0x15, 0, 5, 0x1},
    {0x30, 0, 0, 0x1},        {0x15, 0, 3, 0x0},   {0x30, 0, 0, 0x2},   {0x15, 0, 1, 0x5e},
    {0x06, 0, 0, 0xffff},     {0x06, 0, 0, 0x0},
};

// Every case on both ways of reading: the receive ring and recvmmsg.
class PacketEthDevTest : public NetnsTest, public ::testing::WithParamInterface<PacketEthDevice::Rx> {
 protected:
  void SetUp() override {
    NetnsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sh("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1");
    sh("ip link add Ethernet1 type veth peer name far1 && ip link set Ethernet1 up && ip link set far1 up");
    dev = PacketEthDevice::open(Zenap::IntfId("Ethernet1"), "Ethernet1", &error, GetParam());
    ASSERT_TRUE(dev) << error;
    EXPECT_EQ(dev->rxRing(), GetParam() == PacketEthDevice::Rx::ring);
    pam = Mox::make<Zenap::EthDevPam>(Zenap::IntfId("Ethernet1"), dev);
    far = std::make_unique<RawSocket>("far1");
    ASSERT_TRUE(far->ok());
  }
  void TearDown() override {
    pam = nullptr;
    dev = nullptr;
    far.reset();
    NetnsTest::TearDown();
  }

  // Whether the socket has frames to read within `ms` milliseconds.
  bool readable(int ms) const {
    pollfd p{dev->fd(), POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }

  // Frames the socket received until `last` came (or the deadline).
  std::vector<std::string> receiveUpTo(const std::string& last) {
    std::vector<std::string> got;
    runUntil([&] {
      while (auto p = pam->rxPkt()) got.push_back(p->stringValue());
      return !got.empty() && got.back() == last;
    });
    return got;
  }

  std::string error;
  Ptr<PacketEthDevice> dev;
  Ptr<Zenap::EthDevPam> pam;
  std::unique_ptr<RawSocket> far;
};

TEST_P(PacketEthDevTest, FilterPassesAgentTrafficWithItsTagAndDropsTheRest) {
  dev->socketFilterIs(kAgentFilter);
  ASSERT_EQ(dev->settingError(), "");
  struct Case {
    const char* what;
    std::string frame;
    bool accepted;
  };
  const auto report = [] { return PktBuilder().src(ip("10.0.0.2")).igmpV2Report(ip("239.1.1.1")); };
  const std::vector<Case> cases = {
      {"untagged report", report().bytes(), true},
      {"report tagged VLAN 10 priority 5", report().vlan(10, 5).bytes(), true},
      {"report tagged VLAN 4094", report().vlan(4094).bytes(), true},
      {"PIM hello tagged", PktBuilder().vlan(20).dst(ip("224.0.0.13")).pimHello().bytes(), true},
      {"UDP to 224.0.0.5",
       PktBuilder().dst(ip("224.0.0.5")).ipPayload(17, std::string(8, '\0')).bytes(), true},
      {"UDP to 239.1.1.1", PktBuilder().dst(ip("239.1.1.1")).ipPayload(17, std::string(8, '\0')).bytes(),
       false},
      {"report to a unicast MAC", report().dstMac(mac("02:00:00:00:00:09")).bytes(), false},
      {"ARP", PktBuilder().etherType(0x0806).dstMac(mac("ff:ff:ff:ff:ff:ff")).ipPayload(0, "").bytes(),
       false},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    ASSERT_TRUE(far->send(c.frame)) << c.what;
    if (c.accepted) expected.push_back(c.frame);
  }
  const std::string marker = report().src(ip("10.0.0.99")).bytes();
  ASSERT_TRUE(far->send(marker));
  expected.push_back(marker);
  const std::vector<std::string> got = receiveUpTo(marker);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(Zenap::hexString(got[i]), Zenap::hexString(expected[i])) << "frame " << i;
  }
  EXPECT_EQ(pam->rxErrors(), 0u);
}

TEST_P(PacketEthDevTest, SendsFramesAsGivenOrTaggedAndNeverHearsItsOwn) {
  dev->socketFilterIs(kAgentFilter);
  dev->sockRcvBufIs(0x800000);
  EXPECT_GE(dev->kernelRcvBuf(), 0x800000u);
  EXPECT_EQ(dev->sockRcvBuf(), 0x800000u);
  EXPECT_EQ(dev->rxRingBytes(), GetParam() == PacketEthDevice::Rx::ring ? 0x200000u : 0u);

  const std::string plain = PktBuilder().src(ip("10.0.0.1")).igmpV2Query().bytes();
  auto pkt = Zenap::globalPktManager()->newPkt(plain);
  pkt->beginOffsetIs(14);  // the window is not what is sent
  EXPECT_TRUE(pam->transmitPkt(pkt));
  EXPECT_EQ(Zenap::hexString(far->recv()), Zenap::hexString(plain));

  EXPECT_EQ(dev->transmitTagged(*pkt, 0xa00a), Zenap::EthDevice::TxResult::sent);  // priority 5, VLAN 10
  EXPECT_EQ(Zenap::hexString(far->recv()),
            Zenap::hexString(PktBuilder().src(ip("10.0.0.1")).vlan(10, 5).igmpV2Query().bytes()));
  EXPECT_EQ(pkt->stringValue(), plain);
  EXPECT_EQ(pkt->beginOffset(), 14u);

  const std::string tagged = PktBuilder().vlan(30).src(ip("10.0.0.1")).igmpV2Query().bytes();
  EXPECT_TRUE(pam->transmitPkt(Zenap::globalPktManager()->newPkt(tagged)));
  EXPECT_EQ(Zenap::hexString(far->recv()), Zenap::hexString(tagged));

  // None of the three came back to the sender.
  for (int i = 0; i < 5; ++i) loop()->runOnce(0.01);
  EXPECT_EQ(pam->rxPkt(), nullptr);
  EXPECT_EQ(dev->txFrames(), 3u);

  // Too short to be a frame, and a device that is down: errors.
  EXPECT_EQ(dev->transmitTagged(*Zenap::globalPktManager()->newPkt("short"), 1),
            Zenap::EthDevice::TxResult::error);
  sh("ip link set Ethernet1 down");
  EXPECT_FALSE(pam->transmitPkt(pkt));
  EXPECT_EQ(pam->txErrors() + pam->txDrops(), 1u);
}

// The frames one loop turn sends leave at its end, in order, in one
// sendmmsg a queue of 64; a tagged one gets its tag on the way.
TEST_P(PacketEthDevTest, FramesOfOneTurnLeaveInOrderInOneBatchAtItsEnd) {
  EXPECT_TRUE(dev->txQdiscBypass());
  for (const size_t n : {size_t(40), size_t(2 * PacketEthDevice::kTxBatch + 3)}) {
    SCOPED_TRACE(n);
    std::vector<std::string> expected;
    std::vector<Ptr<Zenap::Pkt>> pkts;
    for (size_t i = 0; i < n; ++i) {
      const std::string src = "10.0." + std::to_string(3 + i / 250) + "." + std::to_string(1 + i % 250);
      auto b = PktBuilder().src(ip(src.c_str()));
      pkts.push_back(Zenap::globalPktManager()->newPkt(b.igmpV2Report(ip("239.1.2.3")).bytes()));
      const bool tagged = i % 7 == 3;
      expected.push_back(tagged ? PktBuilder().src(ip(src.c_str())).vlan(20, 1).igmpV2Report(ip("239.1.2.3")).bytes()
                                : pkts.back()->stringValue());
    }
    const Mox::U64 frames0 = dev->txFrames(), batches0 = dev->txBatches(), singles0 = dev->txSingles();
    bool ran = false;
    loop()->post([&] {
      ran = true;
      for (size_t i = 0; i < n; ++i) {
        if (i % 7 == 3) {
          EXPECT_EQ(dev->transmitTagged(*pkts[i], 0x2014), Zenap::EthDevice::TxResult::sent);
        } else {
          EXPECT_TRUE(pam->transmitPkt(pkts[i]));
        }
        // Written over after the handover: the queue holds its own copy.
        pkts[i]->mutableFrameData()[15] ^= 0xff;
      }
      // Nothing left inside the turn but full queues.
      EXPECT_EQ(dev->txFrames() - frames0, n / PacketEthDevice::kTxBatch * PacketEthDevice::kTxBatch);
      EXPECT_EQ(dev->txQueued(), n % PacketEthDevice::kTxBatch);
    });
    loop()->runOnce(0);
    ASSERT_TRUE(ran);
    EXPECT_EQ(dev->txQueued(), 0u);
    EXPECT_EQ(dev->txFrames() - frames0, n);
    EXPECT_EQ(dev->txBatches() - batches0, (n + PacketEthDevice::kTxBatch - 1) / PacketEthDevice::kTxBatch);
    EXPECT_EQ(dev->txSingles(), singles0);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(Zenap::hexString(far->recv()), Zenap::hexString(expected[i])) << "frame " << i;
    }
    EXPECT_EQ(pam->txErrors() + pam->txDrops(), 0u);
  }
  // Outside a turn a frame leaves at once.
  const Mox::U64 singles0 = dev->txSingles();
  EXPECT_TRUE(pam->transmitPkt(Zenap::globalPktManager()->newPkt(PktBuilder().igmpV2Query().bytes())));
  EXPECT_EQ(dev->txSingles(), singles0 + 1);
  EXPECT_EQ(Zenap::hexString(far->recv()), Zenap::hexString(PktBuilder().igmpV2Query().bytes()));

  // Frames that cannot leave when the queue goes are counted then.
  sh("ip link set Ethernet1 down");
  const Mox::U64 frames0 = dev->txFrames();
  loop()->post([&] {
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(pam->transmitPkt(Zenap::globalPktManager()->newPkt(PktBuilder().igmpV2Query().bytes())));
    }
    EXPECT_EQ(pam->txErrors() + pam->txDrops(), 0u);
  });
  loop()->runOnce(0);
  EXPECT_EQ(pam->txErrors() + pam->txDrops(), 3u);
  EXPECT_EQ(dev->txFrames(), frames0);
}

TEST_P(PacketEthDevTest, ReadsInBudgetsAndCountsWhatTheKernelDropped) {
  dev->socketFilterIs(kAgentFilter);
  dev->rxBudgetIs(8);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(far->send(PktBuilder().src(ip(("10.0.1." + std::to_string(i + 1)).c_str()))
                              .igmpV2Report(ip("239.1.1.1"))
                              .bytes()));
  }
  // The kernel hands frames over in blocks, so reads are taken until all
  // came; none may pass the budget.
  std::vector<size_t> reads;
  size_t read = 0;
  for (int i = 0; i < 100 && read < 20 && readable(1000); ++i) {
    if (size_t n = dev->rxPkts()) reads.push_back(n), read += n;
  }
  EXPECT_EQ(read, 20u);
  EXPECT_GE(reads.size(), 3u);
  for (size_t n : reads) EXPECT_LE(n, 8u);
  EXPECT_EQ(dev->rxPkts(), 0u);

  // A buffer far too small for what arrives before the next read.
  dev->rxBudgetIs(0);
  dev->sockRcvBufIs(1);
  const int sent = 400;
  for (int i = 0; i < sent; ++i) {
    ASSERT_TRUE(far->send(PktBuilder().igmpV2Report(ip("239.1.1.2")).trailer(std::string(900, 'x')).bytes()));
  }
  // Nothing takes frames off the queue: it holds all that were read.
  runUntil([&] { return pam->rxQueueLen() + dev->rxKernelDrops() >= 20u + sent; });
  EXPECT_GT(dev->rxKernelDrops(), 0u);
  EXPECT_EQ(pam->rxErrors(), dev->rxKernelDrops());
  EXPECT_EQ(pam->rxQueueLen() + dev->rxKernelDrops(), 20u + sent);
}

// A reader slower than the wire: what its queue has no room for stays in
// the kernel instead of being read and dropped.
TEST_P(PacketEthDevTest, LeavesWhatTheQueueCannotTakeInTheKernel) {
  dev->socketFilterIs(kAgentFilter);
  pam->rxQueueLimitIs(5);
  std::vector<std::string> sent;
  for (int i = 0; i < 12; ++i) {
    sent.push_back(PktBuilder().src(ip(("10.0.2." + std::to_string(i + 1)).c_str()))
                       .igmpV2Report(ip("239.1.1.3"))
                       .bytes());
    ASSERT_TRUE(far->send(sent.back()));
  }
  // Reads fill the queue and stop there; two taken make room for two.
  std::vector<std::string> got;
  while (got.size() < sent.size()) {
    const size_t want = std::min<size_t>(5, sent.size() - got.size());
    ASSERT_TRUE(runUntil([&] {
      dev->rxPkts();
      return pam->rxQueueLen() == want;
    })) << got.size() << " taken";
    EXPECT_EQ(dev->rxPkts(), 0u);
    for (int i = 0; i < 2; ++i) {
      if (auto p = pam->rxPkt()) got.push_back(p->stringValue());
    }
    if (want < 5) {
      while (auto p = pam->rxPkt()) got.push_back(p->stringValue());
    }
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(pam->rxErrors(), 0u);
  EXPECT_EQ(pam->rxQueueDrops(), 0u);
}

// While the queue is full the descriptor, readable with frames waiting in
// the kernel, is not watched: the loop does not turn on it for nothing.
TEST_P(PacketEthDevTest, AFullQueueStopsTheWatchUntilItHasRoom) {
  dev->socketFilterIs(kAgentFilter);
  pam->rxQueueLimitIs(3);
  std::vector<std::string> sent;
  for (int i = 0; i < 10; ++i) {
    sent.push_back(PktBuilder().src(ip(("10.0.3." + std::to_string(i + 1)).c_str()))
                       .igmpV2Report(ip("239.1.1.4"))
                       .bytes());
    ASSERT_TRUE(far->send(sent.back()));
  }
  ASSERT_TRUE(runUntil([&] { return pam->rxQueueLen() == 3; }));
  EXPECT_TRUE(dev->rxPaused());
  EXPECT_FALSE(loop()->isWatched(dev->fd()));
  ASSERT_TRUE(readable(1000));  // the rest waits in the kernel
  // The socket's announcement of the frames takes a turn; after it the
  // loop has nothing to do (it was called back on every turn before).
  for (int i = 0; i < 100 && loop()->runOnce(0.0); ++i) {
  }
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(loop()->runOnce(0.0)) << "turn " << i;
  EXPECT_EQ(pam->rxQueueLen(), 3u);

  // A frame read makes room: watched again, and the next turns read on.
  std::vector<std::string> got;
  got.push_back(pam->rxPkt()->stringValue());
  EXPECT_FALSE(dev->rxPaused());
  EXPECT_TRUE(loop()->isWatched(dev->fd()));
  ASSERT_TRUE(runUntil([&] { return pam->rxQueueLen() == 3; }));
  EXPECT_TRUE(dev->rxPaused());
  ASSERT_TRUE(runUntil([&] {
    while (auto p = pam->rxPkt()) got.push_back(p->stringValue());
    return got.size() == sent.size();
  }));
  EXPECT_EQ(got, sent);
  EXPECT_FALSE(dev->rxPaused());
  EXPECT_TRUE(loop()->isWatched(dev->fd()));
  EXPECT_EQ(pam->rxQueueDrops(), 0u);
  EXPECT_EQ(pam->rxErrors(), 0u);
}

TEST_P(PacketEthDevTest, BackendOpensTheMappedDeviceAndRefusesAMissingOne) {
  auto backend = Mox::make<Linux::PacketEthDevBackend>(
      [](const Zenap::IntfId& intf) { return intf.stringValue() == "Ethernet7" ? "far1" : ""; });
  Ptr<Zenap::EthDevPam> p = Zenap::EthDevPam::EthDevPamIs(Zenap::IntfId("Ethernet7"), backend);
  ASSERT_TRUE(p);
  EXPECT_EQ(dynamic_cast<PacketEthDevice*>(p->device().ptr())->deviceName(), "far1");
  EXPECT_FALSE(Zenap::EthDevPam::EthDevPamIs(Zenap::IntfId("Ethernet9"), backend));
  EXPECT_NE(backend->lastError().find("Ethernet9"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rx, PacketEthDevTest,
                         ::testing::Values(PacketEthDevice::Rx::ring, PacketEthDevice::Rx::socket),
                         [](const auto& info) {
                           return std::string(info.param == PacketEthDevice::Rx::ring ? "Ring" : "Socket");
                         });

}  // namespace
