// Start-up rebuild from a stored status, and the restore after a restart of
// the agent that re-floods the stored general query.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "core/CoreFixture.h"
#include "IgmpSnooping/core/CoreSmQuerier.h"
#include "PktBuilder.h"
#include "Zenap/Pkt.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

const Zenap::IpAddr kG1 = ip("239.1.1.1");
const Zenap::IpAddr kG2 = ip("239.2.2.2");
const Zenap::IpAddr kHost1 = ip("10.0.0.1");
const Zenap::IpAddr kHost2 = ip("10.0.0.2");
const Zenap::IpAddr kQuerier = ip("10.0.0.5");

std::string storedQuery() { return Zenap::PktBuilder().src(kQuerier).igmpV2Query().bytes(); }

class CoreRestoreTest : public CoreFixture {
 protected:
  // A membership as an earlier run left it in the status.
  Mox::Ptr<IgmpMembership> storeMembership(Zenap::IpAddr group, const char* on,
                                           Zenap::IpAddr reporter, Mox::Seconds expire) {
    Mox::Ptr<IgmpMembership> m = status->groupIs(group)->intfIs(intf(on))->membershipIs(reporter);
    m->igmpVersionIs(Gmp::Igmp::igmpVersion2);
    m->filterModeIs(Gmp::Igmp::exclude);
    m->firstReportIs(expire - kGmi);
    m->lastReportIs(expire - kGmi);
    m->expireIs(expire);
    status->groupListIs(group, true);
    return m;
  }
  Mox::Ptr<MulticastRouter> storeRouter(const char* addr, const char* on, Mox::Seconds life,
                                        Mox::Seconds expire) {
    Mox::Ptr<MulticastRouter> r = status->routerIs(ip(addr));
    r->intfIs(intf(on));
    r->lifeIs(life);
    r->expireIs(expire);
    return r;
  }
  Mox::Ptr<MulticastRouter> storeQuerier(const char* on, Mox::Seconds expire) {
    Mox::Ptr<MulticastRouter> q = status->querierIs(kQuerier);
    q->intfIs(intf(on));
    q->expireIs(expire);
    status->querierVersionIs(Gmp::Igmp::igmpVersion2);
    return q;
  }
  // A query the packet intake hands to the election.
  void electQuerier(const char* on) {
    auto pkt = Mox::make<Zenap::Pkt>(std::string(28, '\0'));
    auto ipHdr = Mox::make<Zenap::IpHdr>(pkt);
    ipHdr->srcIs(kQuerier);
    core->doQuerierElection(intf(on), ipHdr, nullptr, Gmp::Igmp::igmpVersion2);
  }
  size_t floods() const { return flooder->requests.size(); }
};

TEST_F(CoreRestoreTest, RebuildDropsWhatNoLongerFitsAndRearmsTheRest) {
  const Mox::Seconds t0 = manual.now();
  storeMembership(kG1, "Ethernet1", kHost1, t0 + 50.0);
  storeMembership(kG1, "Ethernet3", kHost2, t0 + 50.0);
  storeMembership(kG2, "Ethernet3", kHost2, t0 + 50.0);
  Mox::Ptr<MulticastRouter> kept = storeRouter("10.0.0.7", "Ethernet1", 100.0, t0 - 5.0);
  storeRouter("10.0.0.8", "Ethernet3", 100.0, t0 + 90.0);
  storeQuerier("Ethernet1", t0 + 30.0);
  status->querierNotPresentExpireIs(t0 + 500.0);

  startCore({"Ethernet1", "Ethernet2"});
  EXPECT_TRUE(counterDir->intfCounter("Ethernet1"));
  EXPECT_TRUE(counterDir->intfCounter("Ethernet2"));

  // Groups: the stale interface entry and the group left without one go.
  EXPECT_FALSE(intfEntry(kG1, "Ethernet3"));
  ASSERT_TRUE(intfEntry(kG1, "Ethernet1"));
  EXPECT_FALSE(status->group(kG2));
  EXPECT_FALSE(status->groupListContains(kG2));
  EXPECT_TRUE(status->groupList(kG1));
  ASSERT_TRUE(membershipSm(kG1, "Ethernet1", kHost1));
  EXPECT_EQ(membershipSm(kG1, "Ethernet1", kHost1)->membershipTimerTime(), t0 + 50.0);
  EXPECT_TRUE(detailedHas("Interface Ethernet3 status for group 239.1.1.1 on Vlan 10 deleted."));
  EXPECT_TRUE(
      detailedHas("No interfaces on group 239.2.2.2 on Vlan 10, so deleting group status."));

  // Routers: the stale one goes, the other gets a full life from now.
  EXPECT_FALSE(status->routerContains(ip("10.0.0.8")));
  EXPECT_EQ(kept->expire(), t0 + 100.0);
  EXPECT_TRUE(detailedHas("Multicast router 10.0.0.8 on interface Ethernet3 on Vlan 10 deleted."));

  // The querier keeps its stored expiry; its alarm is cancelled.
  ASSERT_TRUE(core->querierSm());
  EXPECT_EQ(core->querierSm()->querierTimerTime(), t0 + 30.0);
  EXPECT_EQ(status->querierNotPresentExpire(), Mox::inf);

  // A status that was not confident: no restore, no re-flood.
  EXPECT_FALSE(status->coreSmStateRebuilding());
  EXPECT_EQ(core->confidence(), 0u);
  EXPECT_EQ(floods(), 0u);

  // The stored times hold.
  manual.advanceTo(t0 + 30.0);
  EXPECT_FALSE(status->querier());
  manual.advanceTo(t0 + 50.0 - 0.01);
  EXPECT_TRUE(membership(kG1, "Ethernet1", kHost1));
  manual.advanceTo(t0 + 50.0);
  EXPECT_FALSE(status->group(kG1));
  EXPECT_FALSE(status->groupListContains(kG1));
}

// A restored status is outside input: a stored time that is no time has
// passed, and an exclude-mode membership without an expiry gets one from its
// last report.
TEST_F(CoreRestoreTest, StoredTimesThatAreNoTimesHavePassed) {
  const Mox::Seconds t0 = manual.now();
  storeMembership(kG1, "Ethernet1", kHost1, std::nan(""));
  storeMembership(kG1, "Ethernet1", kHost2, Mox::inf);
  storeMembership(kG2, "Ethernet1", kHost1, t0 + 50.0)->expireIs(0.0);
  storeRouter("10.0.0.7", "Ethernet1", std::nan(""), t0 + 90.0);
  storeRouter("10.0.0.8", "Ethernet1", Mox::inf, t0 + 90.0);
  startCore({"Ethernet1"});
  EXPECT_EQ(membership(kG2, "Ethernet1", kHost1)->expire(), t0 + 50.0);
  manual.advanceBy(0.01);
  EXPECT_FALSE(status->group(kG1));
  EXPECT_EQ(status->routerSize(), 0u);
  manual.advanceTo(t0 + 50.0 - 0.01);
  EXPECT_TRUE(membership(kG2, "Ethernet1", kHost1));
  manual.advanceTo(t0 + 50.0);
  EXPECT_FALSE(status->group(kG2));
}

TEST_F(CoreRestoreTest, RestoreRefloodsTheStoredQueryThenEnds) {
  const Mox::Seconds t0 = manual.now();
  config->restartQueryIntervalIs(5.0);
  status->confidentIs(true);
  status->latestQueryIs(storedQuery());
  Mox::Ptr<MulticastRouter> querier = storeQuerier("Ethernet2", t0 + 20.0);
  storeMembership(kG1, "Ethernet1", kHost1, t0 + 200.0);
  status->groupListIs(kG2, true);  // a leftover without a group

  makeCore();
  EXPECT_TRUE(status->coreSmStateRebuilding());
  startCore();
  EXPECT_EQ(core->confidence(), 2u);
  EXPECT_TRUE(status->confident());

  ASSERT_EQ(floods(), 1u);
  const Mox::Ptr<IgmpSnoopingFloodReq>& req = flooder->requests[0];
  EXPECT_EQ(req->floodType(), floodTypeVlan);
  EXPECT_EQ(req->pktType(), pktTypeQuery);
  EXPECT_EQ(req->incomingIntf(), intf("Ethernet2"));
  EXPECT_EQ(req->outgoingIntf(), Zenap::IntfId());
  EXPECT_TRUE(req->needsPreProcess());
  EXPECT_EQ(req->pkt()->stringValue(), storedQuery());
  EXPECT_EQ(querier->expire(), t0 + 255.0 + 5.0);
  EXPECT_EQ(core->querierSm()->querierTimerTime(), querier->expire());

  manual.advanceTo(t0 + 5.0 - 0.01);
  EXPECT_EQ(floods(), 1u);
  manual.advanceTo(t0 + 5.0);
  EXPECT_EQ(floods(), 2u);
  EXPECT_EQ(core->queriesSentForRestart(), 2u);
  EXPECT_EQ(querier->expire(), t0 + 5.0 + 260.0);

  const Mox::Seconds end = t0 + 5.0 + 1.1 * 10.0;
  manual.advanceTo(end - 0.01);
  EXPECT_TRUE(status->coreSmStateRebuilding());
  EXPECT_TRUE(status->groupListContains(kG2));
  manual.advanceTo(end);
  EXPECT_FALSE(status->coreSmStateRebuilding());
  EXPECT_FALSE(status->groupListContains(kG2));
  EXPECT_TRUE(status->groupList(kG1));
  EXPECT_EQ(core->coreSmRestoreTimerTime(), Mox::inf);
  EXPECT_EQ(floods(), 2u);
  EXPECT_EQ(core->queriesSentForRestart(), 2u);
}

struct RestoreCase {
  const char* what;
  Mox::U32 robustness;
  bool querier;
  bool query;
  size_t floods;
  Mox::Seconds end;  // after switch-on
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.what; }

class CoreRestoreVariantTest : public CoreRestoreTest,
                               public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(CoreRestoreVariantTest, EndsAfterItsSteps) {
  const RestoreCase& c = GetParam();
  const Mox::Seconds t0 = manual.now();
  config->robustnessIs(c.robustness);
  config->restartQueryIntervalIs(1.0);
  status->confidentIs(true);
  if (c.query) status->latestQueryIs(storedQuery());
  Mox::Ptr<MulticastRouter> querier;
  if (c.querier) querier = storeQuerier("Ethernet2", t0 + 100.0);

  startCore();
  if (c.end > 0.0) {
    manual.advanceTo(t0 + c.end - 0.01);
    EXPECT_TRUE(status->coreSmStateRebuilding());
  }
  manual.advanceTo(t0 + c.end + 0.001);
  EXPECT_FALSE(status->coreSmStateRebuilding());
  EXPECT_EQ(floods(), c.floods);
  EXPECT_EQ(core->queriesSentForRestart(), c.querier ? c.robustness : 0u);
  // Without a stored query the querier is not kept alive.
  if (querier && !c.query) {
    EXPECT_EQ(querier->expire(), t0 + 100.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoreRestoreVariantTest,
    ::testing::Values(RestoreCase{"noStoredQuery", 2, true, false, 0, 1.0 + 1.1 * 10.0},
                      RestoreCase{"noQuerier", 2, false, true, 0, 0.0},
                      RestoreCase{"robustnessZero", 0, true, true, 0, 0.0},
                      // More steps than an 8-bit count can hold.
                      RestoreCase{"robustness300", 300, true, true, 300, 299.0 + 1.1 * 10.0}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return info.param.what; });

TEST_F(CoreRestoreTest, ACoreBuiltOnAnEarlierStatusCarriesOn) {
  const Mox::Seconds t0 = manual.now();
  startCore();
  electQuerier("Ethernet1");
  core->doIgmpMembershipQueryProcess(Gmp::Igmp::IgmpQuery(Gmp::Igmp::igmpVersion2, 100, {}),
                                     intf("Ethernet1"), {});
  status->latestQueryIs(storedQuery());
  report(kG1, "Ethernet1", kHost1);
  manual.advanceTo(t0 + 100.0);
  report(kG2, "Ethernet2", kHost2);

  // The agent stops; its status stays. kG1's membership ends while it is
  // down, kG2's does not.
  manual.advanceTo(t0 + 150.0);
  core = nullptr;
  manual.advanceTo(t0 + 270.0);
  startCore();
  EXPECT_TRUE(status->coreSmStateRebuilding());
  EXPECT_EQ(floods(), 1u);
  // The querier's stored expiry passed while the agent was down; the
  // re-flooded query keeps it.
  ASSERT_TRUE(status->querier());
  EXPECT_EQ(status->querier()->expire(), t0 + 270.0 + 260.0);

  manual.drain();
  EXPECT_FALSE(status->group(kG1));
  ASSERT_TRUE(membership(kG2, "Ethernet2", kHost2));
  EXPECT_EQ(membership(kG2, "Ethernet2", kHost2)->expire(), t0 + 100.0 + kGmi);
  EXPECT_TRUE(status->confident());

  // The host answers the re-flooded query and stays.
  manual.advanceTo(t0 + 300.0);
  report(kG2, "Ethernet2", kHost2);
  manual.advanceTo(t0 + 500.0);
  EXPECT_TRUE(membership(kG2, "Ethernet2", kHost2));
  EXPECT_FALSE(status->coreSmStateRebuilding());
  EXPECT_TRUE(status->querier());
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
