// Querier election by lowest address, the refresh, the takeover from a
// querier that falls silent, and the querier's expiry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CoreFixture.h"
#include "IgmpSnooping/core/CoreSmQuerier.h"
#include "Zenap/Pkt.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

// With the default configuration: other-querier-present interval
// 2 x 125 + 10 / 2 = 255 s, query interval 125 s.
constexpr Mox::Seconds kOqpi = 255.0;

// Drives doQuerierElection() directly with a minimal packet and checks the elected entry, its
// state machine and its timer. The tests start the core themselves, since some need to rebuild it
// or start it per case.
class CoreQuerierTest : public CoreFixture {
 protected:
  // A query from `source` heard on `on`, as the packet intake passes it.
  void query(const char* source, const char* on,
             Gmp::Igmp::IgmpVersion version = Gmp::Igmp::igmpVersion2) {
    // Room for a 20-byte IPv4 header and an 8-byte IGMP header. Only the source address is filled
    // in; the version goes to the election as an argument.
    auto pkt = Mox::make<Zenap::Pkt>(std::string(28, '\0'));
    auto ipHdr = Mox::make<Zenap::IpHdr>(pkt);
    ipHdr->srcIs(ip(source));
    // The order matters: the IP header is made while the window starts at the front of the packet,
    // and the window then moves past its 20 bytes before the IGMP header is made.
    pkt->beginOffsetIs(20);
    auto igmpHdr = Mox::make<Zenap::IgmpV12Hdr>(pkt);
    core->doQuerierElection(intf(on), ipHdr, igmpHdr, version);
  }
  Zenap::IpAddr querierAddr() const {
    return status->querier() ? status->querier()->addr() : Zenap::IpAddr();
  }
};

TEST_F(CoreQuerierTest, FirstQueryElectsItsSender) {
  startCore();
  // A finite time is set first so that the election can be seen to clear it to Mox::inf.
  status->querierNotPresentExpireIs(manual.now() + 100.0);
  query("10.0.0.5", "Ethernet1");

  Mox::Ptr<MulticastRouter> q = status->querier();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->addr(), ip("10.0.0.5"));
  EXPECT_EQ(q->intf(), intf("Ethernet1"));
  EXPECT_EQ(q->firstHeard(), manual.now());
  EXPECT_EQ(q->lastHeard(), manual.now());
  // The other-querier-present interval plus 5 s: 255 + 5 = 260 s after the query.
  EXPECT_EQ(q->expire(), manual.now() + kOqpi + 5.0);
  EXPECT_EQ(status->querierVersion(), Gmp::Igmp::igmpVersion2);
  EXPECT_EQ(status->querierNotPresentExpire(), Mox::inf);
  ASSERT_TRUE(core->querierSm());
  EXPECT_EQ(core->querierSm()->querier(), q);
  EXPECT_EQ(core->querierSm()->querierTimerTime(), q->expire());
  EXPECT_TRUE(trace.contains("New querier 10.0.0.5 wins over 0.0.0.0"));
  EXPECT_TRUE(detailedHas("New querier 10.0.0.5 wins over 0.0.0.0 on Vlan 10."));
}

TEST_F(CoreQuerierTest, ElectionByLowestAddress) {
  struct Case {
    const char* what;
    Mox::Seconds silence;     // time since the current querier was heard
    const char* currentIntf;  // where it was heard
    const char* candidate;
    const char* winner;
  };
  // The numbers sit on the takeover boundary. The querier expires after 260 s and the query
  // interval is 125 s: after 134 s of silence 126 s remain and it holds; after 135 s exactly 125 s
  // remain and a higher address may take over.
  const std::vector<Case> cases = {
      {"lower address wins at once", 0.0, "Ethernet1", "10.0.0.3", "10.0.0.3"},
      {"higher address loses", 134.0, "Ethernet1", "10.0.0.9", "10.0.0.5"},
      {"takes over from a querier expiring within a query interval", 135.0, "Ethernet1", "10.0.0.9",
       "10.0.0.9"},
      {"takes over from a querier on a disabled interface", 0.0, "Ethernet7", "10.0.0.9",
       "10.0.0.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace.clear();
    // The core goes before the querier is deleted, so every case elects its first querier in a new
    // core with none in place.
    core = nullptr;
    status->querierDel();
    startCore();
    query("10.0.0.5", c.currentIntf);
    Mox::Ptr<MulticastRouter> before = status->querier();
    Mox::Ptr<CoreQuerierSm> smBefore = core->querierSm();
    const Mox::Seconds lastHeard = before->lastHeard();
    manual.advanceBy(c.silence);
    query(c.candidate, "Ethernet2");
    EXPECT_EQ(querierAddr(), ip(c.winner));
    if (querierAddr() == before->addr()) {
      EXPECT_EQ(status->querier(), before);
      // A query that loses must not refresh the winner, or a silent querier would be kept alive by
      // other senders.
      EXPECT_EQ(before->lastHeard(), lastHeard);
      EXPECT_EQ(core->querierSm(), smBefore);
      EXPECT_TRUE(trace.contains("Existing querier 10.0.0.5 wins election"));
    } else {
      EXPECT_EQ(status->querier()->firstHeard(), manual.now());
      EXPECT_EQ(status->querier()->intf(), intf("Ethernet2"));
      // A change of querier builds a new state machine, whose timer follows the new entry; a
      // refresh keeps the old one.
      EXPECT_NE(core->querierSm(), smBefore);
      EXPECT_EQ(core->querierSm()->querierTimerTime(), status->querier()->expire());
    }
  }
}

TEST_F(CoreQuerierTest, RefreshKeepsTheEntryAndFollowsTheInterface) {
  startCore();
  query("10.0.0.3", "Ethernet1");
  Mox::Ptr<MulticastRouter> q = status->querier();
  Mox::Ptr<CoreQuerierSm> sm = core->querierSm();
  const Mox::Seconds first = q->firstHeard();

  manual.advanceBy(30.0);
  // The same address on another interface and with another version is still the same querier: the
  // entry and state machine stay, and interface, version and expiry follow the latest query.
  query("10.0.0.3", "Ethernet2", Gmp::Igmp::igmpVersion3);
  EXPECT_EQ(status->querier(), q);
  EXPECT_EQ(core->querierSm(), sm);
  EXPECT_EQ(q->firstHeard(), first);
  EXPECT_EQ(q->intf(), intf("Ethernet2"));
  EXPECT_EQ(q->lastHeard(), manual.now());
  EXPECT_EQ(q->expire(), manual.now() + kOqpi + 5.0);
  EXPECT_EQ(sm->querierTimerTime(), q->expire());
  EXPECT_EQ(status->querierVersion(), Gmp::Igmp::igmpVersion3);
  EXPECT_TRUE(trace.contains("Existing querier 10.0.0.3 refreshing"));
}

TEST_F(CoreQuerierTest, QuerierExpiresAndResetsItsValues) {
  startCore();
  query("10.0.0.5", "Ethernet1", Gmp::Igmp::igmpVersion3);
  // What the querier's general query left behind.
  core->doIgmpMembershipQueryProcess(Gmp::Igmp::IgmpQuery(Gmp::Igmp::igmpVersion2, 40, {}),
                                     intf("Ethernet1"), {});
  // Given values other than 0 so that the reset at the expiry can be seen; confident() is checked
  // below for the same reason.
  status->lastQueryRobustnessIs(3);
  status->lastQueryQueryIntervalIs(60);
  EXPECT_TRUE(status->confident());
  const Mox::Seconds expire = status->querier()->expire();

  // Just before the expiry the querier must still be there; the next step lands exactly on it.
  manual.advanceTo(expire - 0.01);
  ASSERT_TRUE(status->querier());
  manual.advanceTo(expire);
  EXPECT_FALSE(status->querier());
  EXPECT_EQ(status->querierVersion(), Gmp::Igmp::igmpVersionUnset);
  EXPECT_EQ(status->queryResponseInterval(), 10.0);
  EXPECT_EQ(core->confidence(), 0u);
  EXPECT_FALSE(status->confident());
  EXPECT_EQ(status->lastQueryRobustness(), 0u);
  EXPECT_EQ(status->lastQueryQueryInterval(), 0u);
  EXPECT_TRUE(detailedHas("Querier 10.0.0.5 on Vlan 10 timed out and is deleted."));

  // Any sender becomes the next querier.
  query("10.0.0.9", "Ethernet2");
  EXPECT_EQ(querierAddr(), ip("10.0.0.9"));
  EXPECT_EQ(core->querierSm()->querier(), status->querier());
}

TEST_F(CoreQuerierTest, QueryFromZeroSourceIsIgnored) {
  startCore();
  // Zero is lower than any other address, so by the lowest-address rule it would win each election
  // and could not be beaten. It has to be turned away before the comparison.
  query("0.0.0.0", "Ethernet1");
  EXPECT_FALSE(status->querier());
  EXPECT_FALSE(core->querierSm());
  EXPECT_TRUE(trace.contains("Ignoring Query from 0.0.0.0 for Querier Election"));
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
