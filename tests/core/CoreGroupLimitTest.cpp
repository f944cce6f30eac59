// The group-limit hold-down and the querier-not-present alarm, driven through
// group records as the packet intake hands them to the core.

#include <limits>

#include "core/CoreFixture.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

using Gmp::Igmp::MODE_IS_EXCLUDE;

const Zenap::IpAddr kA = ip("239.1.1.1");
const Zenap::IpAddr kB = ip("239.1.1.2");
const Zenap::IpAddr kC = ip("239.1.1.3");
const Zenap::IpAddr kD = ip("239.1.1.4");
const Zenap::IpAddr kHost = ip("10.0.0.1");
const Zenap::IpAddr kHost2 = ip("10.0.0.2");

constexpr const char* kExceeded = "IGMPSNOOPING_GROUP_LIMIT_EXCEEDED";
constexpr const char* kNoLonger = "IGMPSNOOPING_GROUP_LIMIT_NO_LONGER_EXCEEDED";
constexpr const char* kNoLimit = "IGMPSNOOPING_GROUP_LIMIT_NO_LONGER_EXCEEDED_NO_LIMIT";
constexpr const char* kNoQuerier = "IGMPSNOOPING_NO_IGMP_QUERIER";

class CoreGroupLimitTest : public CoreFixture {
 protected:
  bool join(Zenap::IpAddr group, const char* on = "Ethernet1", Zenap::IpAddr reporter = kHost) {
    return core->doIgmpMembershipReportProcess(
        groupRecord(MODE_IS_EXCLUDE, group, {}, Gmp::Igmp::igmpVersion2), intf(on), reporter,
        Gmp::Igmp::igmpVersion2, counterDir->intfCounterIs(on));
  }
  // A VLAN limited to two groups that holds the static groups A and B, which
  // outlive any timer.
  void startFull() {
    config->maxGroupsIs(2);
    for (Zenap::IpAddr g : {kA, kB})
      status->groupIs(g)->intfIs(intf("Ethernet2"))->staticEntryIs(true);
    startCore();
  }
  bool alarmIdle() const {
    return status->querierNotPresentExpire() > std::numeric_limits<double>::max();
  }
};

TEST_F(CoreGroupLimitTest, HoldDownFollowsTheLastRefusalAndLogsOncePerEpisode) {
  startFull();
  const Mox::Seconds t0 = manual.now();
  EXPECT_FALSE(join(kC));
  EXPECT_FALSE(status->group(kC));
  EXPECT_TRUE(status->groupLimitExceeded());
  EXPECT_EQ(status->groupLimitExceededExpire(), t0 + 260.0);
  EXPECT_EQ(log.texts(kExceeded),
            std::vector<std::string>{"IGMP group limit of 2 groups exceeded in VLAN 10"});

  // A known group is never refused; another refusal moves the end out
  // without a second message.
  manual.advanceBy(100.0);
  EXPECT_TRUE(join(kA, "Ethernet1", kHost2));
  EXPECT_TRUE(membership(kA, "Ethernet1", kHost2));
  EXPECT_FALSE(join(kD));
  EXPECT_EQ(status->groupLimitExceededExpire(), t0 + 360.0);
  EXPECT_EQ(log.count(kExceeded), 1u);

  manual.advanceTo(t0 + 359.0);
  EXPECT_TRUE(status->groupLimitExceeded());
  EXPECT_EQ(log.count(kNoLonger), 0u);
  manual.advanceTo(t0 + 360.0);
  EXPECT_FALSE(status->groupLimitExceeded());
  // The groups are not counted again: the VLAN is still full.
  EXPECT_EQ(log.texts(kNoLonger),
            std::vector<std::string>{"IGMP group limit of 2 groups no longer exceeded in VLAN 10"});
  EXPECT_EQ(status->groupLimitExceededExpire(), t0 + 360.0);

  // The next refusal opens a new episode.
  EXPECT_FALSE(join(kC));
  EXPECT_EQ(log.count(kExceeded), 2u);
  manual.advanceBy(1000.0);
  EXPECT_EQ(log.count(kNoLonger), 2u);
  EXPECT_EQ(log.count(kNoLimit), 0u);
}

TEST_F(CoreGroupLimitTest, LimitRemovedDuringHoldDownEndsWithoutLimit) {
  startFull();
  EXPECT_FALSE(join(kC));
  config->maxGroupsIs(65535);
  manual.advanceBy(260.0);
  EXPECT_FALSE(status->groupLimitExceeded());
  EXPECT_EQ(log.texts(kNoLimit),
            std::vector<std::string>{"IGMP group limit no longer exceeded in VLAN 10"});
  EXPECT_EQ(log.count(kNoLonger), 0u);
}

TEST_F(CoreGroupLimitTest, AlarmFiresOnceAtItsTimeNamingTheFirstReport) {
  startCore();
  const Mox::Seconds t0 = manual.now();
  EXPECT_TRUE(alarmIdle());
  join(kA, "Ethernet1", kHost);
  EXPECT_EQ(status->querierNotPresentExpire(), t0 + 500.0);
  const NoQuerierLogInfo first(kHost, intf("Ethernet1"), kA);
  EXPECT_EQ(status->noQuerierLogInfo(), first);

  // Later reports neither push the alarm out nor re-label it.
  manual.advanceBy(10.0);
  join(kB, "Ethernet2", kHost2);
  EXPECT_EQ(status->querierNotPresentExpire(), t0 + 500.0);
  EXPECT_EQ(status->noQuerierLogInfo(), first);

  manual.advanceTo(t0 + 499.0);
  EXPECT_EQ(log.count(kNoQuerier), 0u);
  manual.advanceTo(t0 + 500.0);
  EXPECT_EQ(log.texts(kNoQuerier),
            std::vector<std::string>{"No IGMP querier detected in VLAN 10. IGMP report received "
                                     "from 10.0.0.1 on Ethernet1 for 239.1.1.1"});
  EXPECT_TRUE(alarmIdle());
  EXPECT_EQ(status->noQuerierLogInfo(), NoQuerierLogInfo());
  EXPECT_TRUE(trace.contains("Disabling the querierNotPresent timer"));

  // Idle until the next report finds no querier.
  manual.advanceBy(1000.0);
  EXPECT_EQ(log.count(kNoQuerier), 1u);
  join(kB, "Ethernet2", kHost2);
  EXPECT_EQ(status->querierNotPresentExpire(), manual.now() + 500.0);
  EXPECT_EQ(status->noQuerierLogInfo(), NoQuerierLogInfo(kHost2, intf("Ethernet2"), kB));
}

TEST_F(CoreGroupLimitTest, AlarmStartsOnlyForSnoopedGroupsWithoutQuerier) {
  startCore();
  // Reserved and SSDP groups never start it.
  join(ip("224.0.0.22"));
  join(ip("239.255.255.250"));
  EXPECT_TRUE(alarmIdle());

  // A record the profile refuses does.
  auto profile = profileConfig->profileIs("deny");
  profile->actionIs(IgmpProfile::permit);
  protocolConfig->intfConfigIs(intf("Ethernet1"))->profileNameIs("deny");
  EXPECT_FALSE(join(kA));
  EXPECT_FALSE(status->group(kA));
  EXPECT_EQ(status->noQuerierLogInfo(), NoQuerierLogInfo(kHost, intf("Ethernet1"), kA));
  EXPECT_FALSE(alarmIdle());
}

TEST_F(CoreGroupLimitTest, AlarmCancelledOrSilencedByQuerier) {
  startCore();
  join(kA);
  // What the querier handling does when a querier becomes known.
  status->querierNotPresentExpireIs(Mox::inf);
  manual.advanceBy(1000.0);
  EXPECT_EQ(log.count(kNoQuerier), 0u);
  EXPECT_EQ(status->noQuerierLogInfo(), NoQuerierLogInfo(kHost, intf("Ethernet1"), kA));

  // A querier known when the timer fires: no message, the alarm is idled.
  Mox::Ptr<MulticastRouter> querier = status->querierIs(ip("10.0.0.254"));
  querier->expireIs(manual.now() + 1e6);
  status->querierNotPresentExpireIs(manual.now() + 5.0);
  manual.advanceBy(5.0);
  EXPECT_EQ(log.count(kNoQuerier), 0u);
  EXPECT_TRUE(alarmIdle());
  EXPECT_EQ(status->noQuerierLogInfo(), NoQuerierLogInfo());
}

// Robustness x query interval above 32 bits: both periods stay long instead
// of wrapping round to (almost) nothing.
TEST_F(CoreGroupLimitTest, LargeSettingsDoNotWrapThePeriods) {
  config->robustnessIs(0x80000000u);
  config->queryIntervalIs(2.0);
  startFull();
  const Mox::Seconds t0 = manual.now();
  EXPECT_FALSE(join(kC));
  EXPECT_EQ(status->querierNotPresentExpire(), t0 + 8589934592.0);
  EXPECT_EQ(status->groupLimitExceededExpire(), t0 + 4294967296.0 + 10.0);
  manual.advanceBy(100000.0);
  EXPECT_EQ(log.count(kNoQuerier), 0u);
  EXPECT_TRUE(status->groupLimitExceeded());
  EXPECT_EQ(log.count(kNoLonger), 0u);
}

TEST_F(CoreGroupLimitTest, NothingBeforeInitialisation) {
  makeCore();
  status->groupLimitExceededExpireIs(manual.now() + 1.0);
  status->querierNotPresentExpireIs(manual.now() + 1.0);
  manual.advanceBy(10.0);
  EXPECT_TRUE(log.messages().empty());
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
