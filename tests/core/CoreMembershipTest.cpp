// Memberships: their operations, their life on the timer wheel, the removal
// cascade, lowestVersion, the IGMP profile check and the peer operations.

#include <functional>
#include <set>
#include <string>

#include "Bridging/IgmpSnooping/GroupMembershipStatus.h"
#include "Bridging/IgmpSnooping/IntfConfig.h"
#include "Bridging/IgmpSnooping/IntfMembershipStatus.h"
#include "Bridging/IgmpSnooping/ReporterStatus.h"
#include "core/CoreFixture.h"
#include "IgmpProfile/Profile.h"
#include "Mox/Exception.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

using Gmp::Igmp::igmpVersion1;
using Gmp::Igmp::igmpVersion2;
using Gmp::Igmp::igmpVersion3;

const Zenap::IpAddr kGroup = ip("239.1.1.1");
const Zenap::IpAddr kHost = ip("10.0.0.1");
const Zenap::IpAddr kHost2 = ip("10.0.0.2");

// SetUp() starts the core, so a test that needs status in place beforehand has to drop the core,
// fill the status and call startCore() itself, as RestoredExpiriesAreKept does. Both helpers are
// tied to kGroup; tests on another group use the fixture's own lookups.
class CoreMembershipTest : public CoreFixture {
 protected:
  void SetUp() override { startCore(); }
  // Looks the membership up anew on each call, so a null result after a step means that step
  // removed it. Check for null with ASSERT_TRUE before dereferencing where a removal is possible.
  Mox::Ptr<IgmpMembership> m(const char* on = "Ethernet1", Zenap::IpAddr who = kHost) const {
    return membership(kGroup, on, who);
  }
  // An empty list gives a record without sources, which ReportOperations uses to report include
  // mode again without adding any source.
  Gmp::Igmp::IgmpGroupRecord includeRecord(std::initializer_list<const char*> sources) const {
    Gmp::Igmp::IgmpGroupRecord r(igmpVersion3, Gmp::Igmp::MODE_IS_INCLUDE, kGroup);
    for (const char* s : sources) r.sourceIs(ip(s));
    return r;
  }
};

TEST_F(CoreMembershipTest, FirstReportBuildsTreeAndArmsTimer) {
  report(kGroup, "Ethernet1", kHost);
  ASSERT_TRUE(m());
  EXPECT_TRUE(status->groupList(kGroup));
  EXPECT_EQ(core->groupSmSize(), 1u);
  EXPECT_EQ(core->groupSm(kGroup)->intfSmSize(), 1u);
  Mox::Ptr<CoreMembershipSm> sm = membershipSm(kGroup, "Ethernet1", kHost);
  ASSERT_TRUE(sm);
  EXPECT_EQ(m()->lastReport(), manual.now());
  // The expiry is the time of the report plus kGmi. The trace text below fixes the numbers: a
  // report at 1000 expires at 1260, so kGmi is 260 s.
  EXPECT_EQ(m()->expire(), manual.now() + kGmi);
  // The state machine keeps its own timer time beside the expiry in the status. The two have to
  // agree, or the membership would end at another moment than the status shows.
  EXPECT_EQ(sm->membershipTimerTime(), manual.now() + kGmi);
  // The report was sent without a version, and as the only membership it sets the entry's lowest
  // version, so this also shows that report() defaults to version 2.
  EXPECT_EQ(intfEntry(kGroup, "Ethernet1")->lowestVersion(), igmpVersion2);
  EXPECT_TRUE(detailedHas("Group 239.1.1.1 status on Vlan 10 created."));
  EXPECT_TRUE(detailedHas("Interface Ethernet1 status for group 239.1.1.1 on Vlan 10 created."));
  EXPECT_TRUE(detailedHas(
      "Membership of group 239.1.1.1 by reporter 10.0.0.1 on interface Ethernet1 on Vlan 10 "
      "began."));
  EXPECT_TRUE(trace.contains(
      "Setting membership expire for group 239.1.1.1 on Ethernet1 for reporter 10.0.0.1. In "
      "membership: reporter 10.0.0.1 firstReport 1000 lastReport 1000 expire 1260 state normal"));
}

TEST_F(CoreMembershipTest, RefreshMovesExpiryAndTimeoutCascades) {
  const Mox::Seconds start = manual.now();
  report(kGroup, "Ethernet1", kHost);
  manual.advanceBy(100.0);
  report(kGroup, "Ethernet1", kHost);
  // The refresh at start + 100 moves the expiry from start + 260 to start + 360, while firstReport
  // keeps the time of the first one.
  EXPECT_EQ(m()->expire(), start + 100.0 + kGmi);
  EXPECT_EQ(m()->firstReport(), start);

  // Half a second early the membership must still stand. The next step lands exactly on the
  // expiry, so the timeout is due at that instant and not after it.
  manual.advanceTo(start + 100.0 + kGmi - 0.5);
  ASSERT_TRUE(m());
  manual.advanceTo(start + 100.0 + kGmi);
  // One timer callback removed the membership, the interface entry, the
  // group entry, their state machines and the groupList entry.
  EXPECT_FALSE(status->group(kGroup));
  EXPECT_FALSE(status->groupListContains(kGroup));
  EXPECT_EQ(core->groupSmSize(), 0u);
  EXPECT_TRUE(detailedHas(
      "Membership of group 239.1.1.1 by reporter 10.0.0.1 on interface Ethernet1 on Vlan 10 "
      "timed out and is deleted."));
  EXPECT_TRUE(detailedHas(
      "No more memberships for group 239.1.1.1 on interface Ethernet1 on Vlan 10, so deleting "
      "interface status."));
  EXPECT_TRUE(
      detailedHas("No interfaces on group 239.1.1.1 on Vlan 10, so deleting group status."));
}

// The state machine writes a refresh's expiry without a notification round
// to itself when it is the entry's only watcher; another watcher still hears
// every expiry inside the setter, and the timer follows either way.
TEST_F(CoreMembershipTest, AnotherWatcherOfTheMembershipHearsEachExpiry) {
  struct ExpireWatcher : IgmpMembership::NotifieeConst {
    // Records the value read back from the notifier, so the test sees both how often the watcher
    // was called and that the new expiry was already in place at the call.
    void onExpire() override { heard.push_back(notifier()->expire()); }
    std::vector<Mox::Seconds> heard;
  };
  const Mox::Seconds start = manual.now();
  report(kGroup, "Ethernet1", kHost);
  auto watcher = Mox::make<ExpireWatcher>();
  // Attached after the first report, so the list below holds just the expiry of the refresh. A
  // second element would mean that one refresh notified twice.
  watcher->notifierIs(Mox::Ptr<const IgmpMembership>(m()));
  manual.advanceBy(100.0);
  report(kGroup, "Ethernet1", kHost);
  EXPECT_EQ(watcher->heard, (std::vector<Mox::Seconds>{start + 100.0 + kGmi}));
  EXPECT_EQ(membershipSm(kGroup, "Ethernet1", kHost)->membershipTimerTime(),
            start + 100.0 + kGmi);
  // With the watcher gone the state machine is the sole watcher again. The next refresh, at start
  // + 150, must still move the timer, which the two steps around start + 410 check.
  watcher->notifierIs(nullptr);
  manual.advanceBy(50.0);
  report(kGroup, "Ethernet1", kHost);
  EXPECT_EQ(m()->expire(), start + 150.0 + kGmi);
  manual.advanceTo(start + 150.0 + kGmi - 0.5);
  ASSERT_TRUE(m());
  manual.advanceTo(start + 150.0 + kGmi);
  EXPECT_FALSE(status->group(kGroup));
}

TEST_F(CoreMembershipTest, TimeoutDueWhileSwitchedOffHappensWhenSwitchedOn) {
  report(kGroup, "Ethernet1", kHost);
  core->hasNotificationActiveIs(false);
  // This is 30 s past the expiry. The membership is still there because a core that is switched
  // off does not act on its timers.
  manual.advanceBy(kGmi + 30.0);
  ASSERT_TRUE(m());
  core->hasNotificationActiveIs(true);
  // The overdue timeout runs here, without the clock moving any further.
  manual.drain();
  EXPECT_FALSE(status->group(kGroup));
  EXPECT_EQ(core->groupSmSize(), 0u);
}

// Reports handled while the core did not listen: the expiry each should
// have derived comes when delivery returns, so nothing outlives its reports.
TEST_F(CoreMembershipTest, ReportsHandledWhileSwitchedOffExpireWhenSwitchedOn) {
  const Mox::Seconds start = manual.now();
  report(kGroup, "Ethernet2", kHost2);  // heard: expires at start + GMI
  core->hasNotificationActiveIs(false);
  manual.advanceBy(100.0);
  report(kGroup, "Ethernet1", kHost);   // a new membership, never heard
  report(kGroup, "Ethernet2", kHost2);  // a refresh, never heard
  core->hasNotificationActiveIs(true);
  // Checked straight after the switch and before any drain(), so the missing expiries have to be
  // derived within hasNotificationActiveIs(true) itself.
  EXPECT_EQ(m()->expire(), start + 100.0 + kGmi);
  EXPECT_EQ(membershipSm(kGroup, "Ethernet1", kHost)->membershipTimerTime(),
            start + 100.0 + kGmi);
  EXPECT_EQ(m("Ethernet2", kHost2)->expire(), start + 100.0 + kGmi);
  // The refresh holds past the expiry it replaced.
  manual.advanceTo(start + kGmi + 1.0);
  // The clock stands at start + 261: past the old expiry of start + 260, which must no longer
  // count, and well before the new one of start + 360.
  EXPECT_TRUE(m("Ethernet2", kHost2));
  // Far beyond start + 360, where both memberships end. A membership left without an expiry would
  // still hold the group here.
  manual.advanceTo(start + 2600.0);
  EXPECT_FALSE(status->group(kGroup));
  EXPECT_EQ(core->groupSmSize(), 0u);
}

// A group-specific query handled while off lowers the expiry unheard: the
// timer follows it when delivery returns, and the pending wait is kept.
TEST_F(CoreMembershipTest, ExpiryLoweredWhileSwitchedOffArmsWhenSwitchedOn) {
  const Mox::Seconds start = manual.now();
  report(kGroup, "Ethernet1", kHost);
  core->hasNotificationActiveIs(false);
  // Well below the start + 260 that the report gave. Switching on must take this value as it
  // stands; deriving the expiry from lastReport again would undo the shorter wait.
  m()->expireIs(start + 2.0);
  // The state decides what the timer does at start + 2: an exclude membership in this state is
  // deleted, whereas reportedWhilePending would renew it, as TimerByStateAndMode shows.
  m()->stateIs(IgmpMembershipState::groupSpecificQueryPending);
  core->hasNotificationActiveIs(true);
  EXPECT_EQ(membershipSm(kGroup, "Ethernet1", kHost)->membershipTimerTime(), start + 2.0);
  manual.advanceTo(start + 2.0);
  EXPECT_FALSE(status->group(kGroup));
}

TEST_F(CoreMembershipTest, TimeoutKeepsStaticEntryAndOtherPorts) {
  report(kGroup, "Ethernet1", kHost);
  report(kGroup, "Ethernet2", kHost2);
  // A static entry stays when its last membership goes, so Ethernet2 can be looked at with no
  // memberships at all.
  intfEntry(kGroup, "Ethernet2")->staticEntryIs(true);
  manual.advanceBy(10.0);
  // Ethernet1 now expires at start + 270, Ethernet2 still at start + 260.
  report(kGroup, "Ethernet1", kHost);  // Ethernet1 now outlives Ethernet2

  // Brings the clock to start + 260 (10 + 250), where Ethernet2's membership times out and
  // Ethernet1's has 10 s left.
  manual.advanceBy(kGmi - 10.0);
  Mox::Ptr<IgmpIntfStatus> et2 = intfEntry(kGroup, "Ethernet2");
  ASSERT_TRUE(et2);
  EXPECT_EQ(et2->membershipSize(), 0u);
  // With no membership left there is nothing to take a lowest version from, so it goes back to
  // unset and does not keep the version 2 of the reporter that left.
  EXPECT_EQ(et2->lowestVersion(), Gmp::Igmp::igmpVersionUnset);
  // The interface's state machine lives as long as its entry, not as long as its memberships, so
  // it has to survive here as well.
  EXPECT_TRUE(core->groupSm(kGroup)->intfSm(intf("Ethernet2")));

  // Without the static entry the last port's timeout would end the group.
  et2->staticEntryIs(false);
  // The clock reaches start + 270 and Ethernet1 times out. Its entry goes, but the group and its
  // groupList entry are expected to stay.
  manual.advanceBy(10.0);
  EXPECT_FALSE(intfEntry(kGroup, "Ethernet1"));
  ASSERT_TRUE(status->group(kGroup));
  EXPECT_TRUE(status->groupList(kGroup));
}

TEST_F(CoreMembershipTest, TimerByStateAndMode) {
  struct Case {
    IgmpMembershipState state;
    Gmp::Igmp::IgmpFilterMode mode;
    bool stays;
  };
  // What the timer does depends on both fields. In exclude mode a report heard while the query was
  // pending renews the membership, and a query left unanswered deletes it. In include mode the
  // timer does not delete it.
  for (const Case& c :
       {Case{IgmpMembershipState::reportedWhilePending, Gmp::Igmp::exclude, true},
        Case{IgmpMembershipState::groupSpecificQueryPending, Gmp::Igmp::exclude, false},
        Case{IgmpMembershipState::normal, Gmp::Igmp::include, true}}) {
    SCOPED_TRACE(static_cast<int>(c.state));
    report(kGroup, "Ethernet1", kHost);
    // Set after the report, so every case starts with the expiry that an exclude report gave, the
    // include case too.
    m()->filterModeIs(c.mode);
    m()->stateIs(c.state);
    const Mox::Seconds due = m()->expire();
    manual.advanceTo(due);
    ASSERT_EQ(bool(m()), c.stays);
    if (c.stays && c.mode == Gmp::Igmp::exclude) {
      EXPECT_EQ(m()->state(), IgmpMembershipState::normal);
      // The renewal counts as a report at the moment the timer fired: lastReport becomes the old
      // expiry and the new expiry follows from it, one kGmi later.
      EXPECT_EQ(m()->lastReport(), due);
      EXPECT_EQ(m()->expire(), due + kGmi);
      EXPECT_EQ(membershipSm(kGroup, "Ethernet1", kHost)->membershipTimerTime(), due + kGmi);
    } else if (c.stays) {
      EXPECT_EQ(m()->state(), IgmpMembershipState::normal);
      // In include mode the expiry is not renewed; it keeps the value that has now been reached.
      EXPECT_EQ(m()->expire(), due);
    }
    // Clears the group so that the next case starts from a new membership, not from the state and
    // filter mode this one left.
    status->groupDelAll();
  }
}

TEST_F(CoreMembershipTest, ReportOperations) {
  const Mox::Seconds first = manual.now();
  report(kGroup, "Ethernet1", kHost, igmpVersion3);
  // An exclude report while a group-specific query is pending marks it and
  // leaves lastReport; once marked, a report counts as usual.
  m()->stateIs(IgmpMembershipState::groupSpecificQueryPending);
  manual.advanceBy(5.0);
  report(kGroup, "Ethernet1", kHost, igmpVersion3);
  EXPECT_EQ(m()->state(), IgmpMembershipState::reportedWhilePending);
  // The clock is 5 s on, yet lastReport still reads the first report: this report changed just the
  // state.
  EXPECT_EQ(m()->lastReport(), first);
  report(kGroup, "Ethernet1", kHost, igmpVersion3);
  EXPECT_EQ(m()->state(), IgmpMembershipState::reportedWhilePending);
  // Sent at the same clock time as the report before it. Now that the state is already
  // reportedWhilePending, it does move lastReport.
  EXPECT_EQ(m()->lastReport(), manual.now());
  // An include report keeps the state, adds its sources with age 0 and
  // resets the age of one already there; firstReport stays.
  m()->sourceIs(ip("10.9.9.1"))->sourceAgeIs(3);
  // This source is missing from the record sent next. Its age staying at 3 shows that an include
  // report merges its sources and does not replace the list.
  m()->sourceIs(ip("10.9.9.9"))->sourceAgeIs(3);
  core->doIgmpGroupIncludeMode(includeRecord({"10.9.9.1", "10.9.9.2"}), intf("Ethernet1"), kHost,
                               igmpVersion3);
  EXPECT_EQ(m()->filterMode(), Gmp::Igmp::include);
  EXPECT_EQ(m()->state(), IgmpMembershipState::reportedWhilePending);
  EXPECT_EQ(m()->lastReport(), manual.now());
  EXPECT_EQ(m()->source(ip("10.9.9.1"))->sourceAge(), 0u);
  EXPECT_EQ(m()->source(ip("10.9.9.2"))->sourceAge(), 0u);
  EXPECT_EQ(m()->source(ip("10.9.9.9"))->sourceAge(), 3u);
  EXPECT_EQ(m()->firstReport(), first);
  // An include-mode membership gets no expiry from its reports.
  const Mox::Seconds expire = m()->expire();
  manual.advanceBy(5.0);
  core->doIgmpGroupIncludeMode(includeRecord({}), intf("Ethernet1"), kHost, igmpVersion3);
  // A second include report came 5 s later, so an expiry derived from it would differ from the
  // saved one.
  EXPECT_EQ(m()->expire(), expire);
  // A lower version report takes the membership down to it.
  report(kGroup, "Ethernet1", kHost, igmpVersion2);
  // One version 2 report changes both version and filter mode, since version 2 has no include
  // mode; firstReport survives the change because the membership is the same one.
  EXPECT_EQ(m()->igmpVersion(), igmpVersion2);
  EXPECT_EQ(m()->filterMode(), Gmp::Igmp::exclude);
  EXPECT_EQ(m()->firstReport(), first);
}

TEST_F(CoreMembershipTest, LeaveByVersion) {
  // IGMP version 1 has no leave message, so a version 1 membership ignores a leave and ends by
  // timeout, while versions 2 and 3 are removed at once.
  for (auto [version, stays] : {std::pair{igmpVersion1, true}, std::pair{igmpVersion2, false},
                                std::pair{igmpVersion3, false}}) {
    report(kGroup, "Ethernet1", kHost, version);
    // The second reporter on the same interface shows that a leave removes the membership of its
    // sender alone. It also keeps the interface entry and the group from going with it.
    report(kGroup, "Ethernet1", kHost2, igmpVersion2);
    core->doIgmpGroupNoInfo(kGroup, intf("Ethernet1"), kHost);
    EXPECT_EQ(bool(m()), stays) << version;
    EXPECT_TRUE(m("Ethernet1", kHost2));
    status->groupDelAll();
  }
  // Leaves for what the status does not know change nothing.
  report(kGroup, "Ethernet1", kHost);
  // The first three calls miss one level each: the group, then the interface, then the reporter.
  // The last passes a real membership but a null interface status. The one membership must survive
  // all four.
  core->doIgmpGroupNoInfo(ip("239.9.9.9"), intf("Ethernet1"), kHost);
  core->doIgmpGroupNoInfo(kGroup, intf("Ethernet7"), kHost);
  core->doIgmpGroupNoInfo(kGroup, intf("Ethernet1"), kHost2);
  core->doIgmpGroupNoInfoMembership(kGroup, nullptr, m(), kHost);
  EXPECT_TRUE(m());
}

TEST_F(CoreMembershipTest, LowestVersionFollowsMemberships) {
  report(kGroup, "Ethernet1", kHost, igmpVersion3);
  report(kGroup, "Ethernet1", kHost2, igmpVersion2);
  Mox::Ptr<IgmpIntfStatus> entry = intfEntry(kGroup, "Ethernet1");
  EXPECT_EQ(entry->lowestVersion(), igmpVersion2);
  report(kGroup, "Ethernet1", kHost2, igmpVersion3);
  // A reporter moving up to version 3 does not raise the entry's lowest version. It rises when
  // that membership leaves and the rest are looked at.
  EXPECT_EQ(entry->lowestVersion(), igmpVersion2);
  core->doIgmpGroupNoInfo(kGroup, intf("Ethernet1"), kHost2);
  EXPECT_EQ(entry->lowestVersion(), igmpVersion3);
}

TEST_F(CoreMembershipTest, LowestVersionRisesAsMembershipsLeaveInAnyOrder) {
  const Zenap::IpAddr a = ip("10.0.0.11"), b = ip("10.0.0.12"), c = ip("10.0.0.13"),
                      d = ip("10.0.0.14");
  // This report comes 10 s before the others, so that a expires on its own at start + 260 while b,
  // c and d last until start + 270.
  report(kGroup, "Ethernet1", a, igmpVersion1);
  manual.advanceBy(10.0);
  report(kGroup, "Ethernet1", b, igmpVersion2);
  report(kGroup, "Ethernet1", c, igmpVersion2);
  report(kGroup, "Ethernet1", d, igmpVersion3);
  report(kGroup, "Ethernet1", b, igmpVersion3);  // b moves up
  Mox::Ptr<IgmpIntfStatus> entry = intfEntry(kGroup, "Ethernet1");
  EXPECT_EQ(entry->lowestVersion(), igmpVersion1);
  // Start + 265, between the two expiries. This removal comes from the timer; the later ones come
  // from leaves, and both ways have to bring the lowest version up to date.
  manual.advanceBy(kGmi - 5.0);  // a times out
  EXPECT_FALSE(m("Ethernet1", a));
  // c is now the only version 2 membership, as b has reported version 3 since.
  EXPECT_EQ(entry->lowestVersion(), igmpVersion2);
  core->doIgmpGroupNoInfo(kGroup, intf("Ethernet1"), c);
  // b and d remain. If b still counted with its first version, this would read version 2.
  EXPECT_EQ(entry->lowestVersion(), igmpVersion3);
  core->doIgmpGroupNoInfo(kGroup, intf("Ethernet1"), d);
  EXPECT_EQ(entry->lowestVersion(), igmpVersion3);
  core->doIgmpGroupNoInfo(kGroup, intf("Ethernet1"), b);
  // The last membership takes the entry with it, so entry is now the test's own reference to
  // something the status no longer holds.
  EXPECT_FALSE(intfEntry(kGroup, "Ethernet1"));
}

TEST_F(CoreMembershipTest, RestoredExpiriesAreKept) {
  // The core has to go first: with it listening, each setter below would be handled as a live
  // change and not as status found at start.
  core = nullptr;
  // One expiry is already 5 s past, the other 50 s ahead, so startup meets both an overdue
  // membership and a running one.
  for (auto [who, expire] :
       {std::pair{kHost, manual.now() - 5.0}, std::pair{kHost2, manual.now() + 50.0}}) {
    Mox::Ptr<IgmpMembership> stored =
        status->groupIs(kGroup)->intfIs(intf("Ethernet1"))->membershipIs(who);
    stored->igmpVersionIs(igmpVersion2);
    // Deriving the expiry from this time would give 400 - 260 = 140 s in the past and end both
    // memberships. kHost2 staying shows that the stored expiry is used.
    stored->lastReportIs(manual.now() - 400.0);
    stored->expireIs(expire);
  }
  startCore();
  EXPECT_EQ(m("Ethernet1", kHost2)->expire(), manual.now() + 50.0);
  // Runs the overdue timeout of kHost.
  manual.drain();
  EXPECT_FALSE(m("Ethernet1", kHost));
  ASSERT_TRUE(m("Ethernet1", kHost2));
  EXPECT_EQ(m("Ethernet1", kHost2)->expire(), manual.now() + 50.0);
}

TEST_F(CoreMembershipTest, RecreatingChildWithOtherArgumentIsNameInUse) {
  report(kGroup, "Ethernet1", kHost);
  const std::string prefix =
      "Reinstantiating the pointer interface where constructor parameter attribute ";
  auto otherGroup = Mox::make<IgmpGroup>(ip("239.2.2.2"));
  auto otherIntf = Mox::make<IgmpIntfStatus>(intf("Ethernet3"));
  auto otherMembership = Mox::make<IgmpMembership>(kHost);
  Mox::Ptr<CoreGroupMembershipSm> gsm = core->groupSm(kGroup);
  Mox::Ptr<CoreIntfMembershipSm> ism = gsm->intfSm(intf("Ethernet1"));
  struct Case {
    std::function<void()> call;
    std::string text;
  };
  const Case cases[] = {
      {[&] { core->groupSmIs(nullptr, kGroup, otherGroup); },
       prefix + "_igmpGroup has a different value of 239.2.2.2 than the current value of "
                "239.1.1.1 not allowed"},
      {[&] { gsm->intfSmIs(nullptr, intf("Ethernet1"), otherIntf, wheel); },
       prefix + "_intfStatus has a different value of Ethernet3 than the current value of "
                "Ethernet1 not allowed"},
      {[&] { ism->membershipIs(nullptr, otherMembership, wheel); },
       prefix + "_membership has a different value of 10.0.0.1 than the current value of "
                "10.0.0.1 not allowed"},
  };
  for (const Case& c : cases) {
    // Caught by hand because the text is checked as well as the type; ADD_FAILURE covers a call
    // that returns without throwing.
    try {
      c.call();
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const Mox::NameInUseException& e) {
      EXPECT_EQ(e.what(), c.text);
    }
  }
  // The same arguments give the existing state machines back.
  EXPECT_EQ(core->groupSmIs(nullptr, kGroup, status->group(kGroup)), gsm);
  EXPECT_EQ(gsm->intfSmIs(nullptr, intf("Ethernet1"), intfEntry(kGroup, "Ethernet1"), wheel), ism);
  // A null group is refused with a RangeException, even though a state machine for this key exists
  // and could have been returned.
  EXPECT_THROW(core->groupSmIs(nullptr, kGroup, nullptr), Mox::RangeException);
}

// However a group's state machine leaves, its memberships leave the core's
// index with it: none is found there afterwards, and a new report of the
// group indexes the new state machines.
TEST_F(CoreMembershipTest, GroupThatLeavesTakesItsMembershipsOutOfTheIndex) {
  const Zenap::IpAddr kGroup2 = ip("239.2.2.2");
  struct Case {
    const char* how;
    std::function<void()> removeGroup;
    // Tells whether kGroup2 is expected to survive removeGroup, and so whether one membership or
    // none is left in the index.
    bool otherGroupStays;
  };
  const Case cases[] = {
      {"group entry deleted", [&] { status->groupDel(kGroup); }, true},
      {"groupSmDel", [&] { core->groupSmDel(kGroup); }, true},
      {"groupSmDelAll", [&] { core->groupSmDelAll(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Each case starts from an empty status and a new core. The groups go first, because a core
    // started on a filled status would index what it finds there.
    status->groupDelAll();
    core = nullptr;
    startCore();
    report(kGroup, "Ethernet1", kHost);
    report(kGroup, "Ethernet2", kHost2);
    report(kGroup2, "Ethernet1", kHost);
    ASSERT_EQ(core->membershipIndexSize(), 3u);
    // Holding this reference keeps the state machine alive after its removal, so that its link
    // back to the core can be checked below.
    Mox::Ptr<CoreGroupMembershipSm> leaving = core->groupSm(kGroup);

    c.removeGroup();
    EXPECT_FALSE(core->groupSm(kGroup));
    // The state machine may outlive its place in the core through such references, so the link has
    // to be cleared when it leaves.
    EXPECT_EQ(leaving->coreSm(), nullptr);
    EXPECT_EQ(core->membershipIndexSize(), c.otherGroupStays ? 1u : 0u);
    EXPECT_EQ(core->indexedMembershipSm(kGroup, intf("Ethernet1"), kHost), nullptr);
    EXPECT_EQ(core->indexedMembershipSm(kGroup, intf("Ethernet2"), kHost2), nullptr);
    if (c.otherGroupStays) {
      // The index hands out a plain pointer. It must be the very object that the walk through
      // group and interface finds, not just one with the same key.
      EXPECT_EQ(core->indexedMembershipSm(kGroup2, intf("Ethernet1"), kHost),
                membershipSm(kGroup2, "Ethernet1", kHost).ptr());
    }
  }
  // After the entry went, a report of the group builds and indexes anew.
  status->groupDelAll();
  core = nullptr;
  startCore();
  report(kGroup, "Ethernet1", kHost);
  // The same key is used again straight away. A leftover from the first membership would show as a
  // second element or as a pointer to the old state machine.
  status->groupDel(kGroup);
  report(kGroup, "Ethernet1", kHost);
  EXPECT_EQ(core->membershipIndexSize(), 1u);
  EXPECT_EQ(core->indexedMembershipSm(kGroup, intf("Ethernet1"), kHost),
            membershipSm(kGroup, "Ethernet1", kHost).ptr());
}

TEST_F(CoreMembershipTest, ProfilesPermitAndRefuse) {
  Mox::Ptr<IgmpProfile::Profile> profile = profileConfig->profileIs("p1");
  profile->rangesIs(IgmpProfile::Range(ip("239.1.1.0"), ip("239.1.1.255")));
  // No interface configuration, no profile name, a missing profile: permitted.
  EXPECT_TRUE(core->checkReportPermittedByFilterProfile(ip("239.2.2.2"), intf("Ethernet1")));
  Mox::Ptr<IntfConfig> intfConfig = protocolConfig->intfConfigIs(intf("Ethernet1"));
  EXPECT_TRUE(core->checkReportPermittedByFilterProfile(ip("239.2.2.2"), intf("Ethernet1")));
  intfConfig->profileNameIs("missing");
  EXPECT_TRUE(core->checkReportPermittedByFilterProfile(ip("239.2.2.2"), intf("Ethernet1")));

  intfConfig->profileNameIs("p1");
  struct Case {
    IgmpProfile::ProfileAction action;
    const char* group;
    bool permitted;
  };
  for (const Case& c :
       {Case{IgmpProfile::permit, "239.1.1.7", true},
        Case{IgmpProfile::permit, "239.1.1.255", true},
        Case{IgmpProfile::permit, "239.2.2.2", false},
        Case{IgmpProfile::permit, "239.1.0.255", false},
        Case{IgmpProfile::deny, "239.1.1.7", false}, Case{IgmpProfile::deny, "239.2.2.2", true}}) {
    // Changes the profile in place, so each check has to read the present action and not one
    // remembered from an earlier check.
    profile->actionIs(c.action);
    EXPECT_EQ(core->checkReportPermittedByFilterProfile(ip(c.group), intf("Ethernet1")),
              c.permitted)
        << c.group << " action " << c.action;
  }
  // A profile without ranges holds no group.
  profile->rangesDelAll();
  profile->actionIs(IgmpProfile::permit);
  // With no ranges every group is outside, which under permit means refused. Ethernet2 has no
  // configuration and still permits the same group.
  EXPECT_FALSE(core->checkReportPermittedByFilterProfile(kGroup, intf("Ethernet1")));
  EXPECT_TRUE(core->checkReportPermittedByFilterProfile(kGroup, intf("Ethernet2")));
}

// MLAG facts with a fixed set of MLAG interfaces.
class TestMlagInfo : public ::IgmpSnooping::MlagInfo {
 public:
  explicit TestMlagInfo(std::set<std::string> mlag) : mlag_(std::move(mlag)) {}
  bool isMlagIntf(const Zenap::IntfId& intf) const override {
    // Matches the full interface name, so only names listed in the constructor count as MLAG
    // interfaces.
    return mlag_.count(intf.stringValue()) != 0;
  }

 private:
  std::set<std::string> mlag_;
};

class CorePeerTest : public CoreMembershipTest {
 protected:
  // Walks group, interface and reporter in the advertised status and returns null at the first
  // level missing, so a test can ask about something never written.
  Mox::Ptr<ReporterStatus> advertised(const char* on, Zenap::IpAddr who = kHost) const {
    Mox::Ptr<GroupMembershipStatus> g = adv->negStatus(kGroup);
    Mox::Ptr<IntfMembershipStatus> i = g ? g->intfStatus(intf(on)) : nullptr;
    return i ? i->repStatus(who) : nullptr;
  }
  // Passes the same members each time, so a repeated call gives the existing state machine back;
  // tests that want another one call syncSmIs() themselves.
  Mox::Ptr<CorePeerSyncSm> sync() {
    return core->syncSmIs(nullptr, status, adv, peer, wheel, mlagInfo);
  }

  Mox::Ptr<SyncVlanStatus> adv = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  Mox::Ptr<SyncVlanStatus> peer = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  Mox::Ptr<::IgmpSnooping::MlagInfo const> mlagInfo =
      Mox::make<TestMlagInfo>(std::set<std::string>{"Port-Channel1"});
};

TEST_F(CorePeerTest, NotificationsReachAdvertisedStatusForMlagInterfacesOnly) {
  // Without peer synchronisation nothing is written.
  core->peerNotifyNegStateSrc(kGroup, intf("Port-Channel1"), kHost, Zenap::IpAddr());
  EXPECT_EQ(adv->negStatusSize(), 0u);

  Mox::Ptr<CorePeerSyncSm> sm = sync();
  EXPECT_EQ(core->syncSm(), sm);
  core->peerNotifyNegStateMode(kGroup, intf("Port-Channel1"), kHost, Gmp::Igmp::include);
  core->peerNotifyNegStateSrc(kGroup, intf("Port-Channel1"), kHost, Zenap::IpAddr());
  Mox::Ptr<ReporterStatus> rep = advertised("Port-Channel1");
  ASSERT_TRUE(rep);
  // The mode is stored with the time it was set, so both parts have to match.
  EXPECT_EQ(rep->mode(), IgmpV3ModeState(Gmp::Igmp::include, manual.now()));
  EXPECT_EQ(rep->src(Zenap::IpAddr()), manual.now());

  core->peerNotifyNegStateMode(kGroup, intf("Ethernet1"), kHost, Gmp::Igmp::exclude);
  // Ethernet1 is not in the MLAG set, so the notification stops before any entry is made for it.
  EXPECT_FALSE(advertised("Ethernet1"));
  EXPECT_TRUE(trace.contains("not an mlagIntf: Ethernet1"));

  // The same status, advertised status and wheel keep the state machine and
  // only take the new peer status and MLAG facts.
  auto otherPeer = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  auto otherMlag = Mox::make<TestMlagInfo>(std::set<std::string>{});
  EXPECT_EQ(core->syncSmIs(nullptr, status, adv, otherPeer, wheel, otherMlag), sm);
  EXPECT_EQ(sm->peerVlanStatus(), otherPeer);
  EXPECT_EQ(sm->mlagInfo(), otherMlag);
  // Another advertised status builds a new one.
  auto otherAdv = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  Mox::Ptr<CorePeerSyncSm> replaced =
      core->syncSmIs(nullptr, status, otherAdv, peer, wheel, mlagInfo);
  EXPECT_NE(replaced, sm);
  // The replaced state machine must stop listening even though the test still holds it; otherwise
  // it would go on reacting to the same status beside the new one.
  EXPECT_FALSE(sm->notificationActive());

  // Returns the state machine it took out, already switched off. A second call finds nothing and
  // returns null.
  EXPECT_EQ(core->syncSmDel(), replaced);
  EXPECT_FALSE(replaced->notificationActive());
  EXPECT_FALSE(core->syncSm());
  EXPECT_FALSE(core->syncSmDel());
}

TEST_F(CorePeerTest, PeerOperationsActOnlyForPeerIncludeMode) {
  sync();
  report(kGroup, "Port-Channel1", kHost, igmpVersion3);
  Mox::Ptr<IgmpIntfStatus> entry = intfEntry(kGroup, "Port-Channel1");
  Mox::Ptr<IgmpMembership> mem = m("Port-Channel1");
  // The membership was reported locally; the peer's mode is kept apart from it and reads exclude
  // until it is set.
  EXPECT_EQ(core->getPeerMembershipMode(kGroup, intf("Port-Channel1"), kHost), Gmp::Igmp::exclude);

  // The peer never reported it in include mode: nothing happens.
  core->doPeerIgmpGroupIncludeModeMembership(includeRecord({"10.9.9.1"}), intf("Port-Channel1"),
                                             kHost, mem);
  core->doPeerIgmpGroupNoInfoMembership(kGroup, entry, mem, kHost);
  EXPECT_EQ(mem->filterMode(), Gmp::Igmp::exclude);
  EXPECT_TRUE(m("Port-Channel1"));

  // Sets the mode that the peer operations look at. The same two calls that did nothing above now
  // take effect.
  membershipSm(kGroup, "Port-Channel1", kHost)->peerFilterModeIs(Gmp::Igmp::include);
  EXPECT_EQ(core->getPeerMembershipMode(kGroup, intf("Port-Channel1"), kHost), Gmp::Igmp::include);
  core->doPeerIgmpGroupIncludeModeMembership(includeRecord({"10.9.9.1"}), intf("Port-Channel1"),
                                             kHost, mem);
  EXPECT_EQ(mem->filterMode(), Gmp::Igmp::include);
  EXPECT_TRUE(mem->source(ip("10.9.9.1")));
  core->doPeerIgmpGroupNoInfoMembership(kGroup, entry, mem, kHost);
  // It was the only membership, so removing it for the peer runs the same cascade as a local
  // leave, up to the group.
  EXPECT_FALSE(status->group(kGroup));

  // Lookups of what the core does not know read as exclude, with a record.
  EXPECT_EQ(core->getPeerMembershipMode(kGroup, intf("Port-Channel1"), kHost), Gmp::Igmp::exclude);
  EXPECT_TRUE(detailedHas("Group 239.1.1.1 status on Vlan 10 not there."));
  // Brings the group back on another interface, so that the next lookups fail one level further
  // down each time: first at the interface, then at the reporter. Each level has its own record.
  report(kGroup, "Ethernet1", kHost);
  EXPECT_EQ(core->getPeerMembershipMode(kGroup, intf("Port-Channel1"), kHost), Gmp::Igmp::exclude);
  EXPECT_TRUE(
      detailedHas("Interface Port-Channel1 status for group 239.1.1.1 on Vlan 10 not there."));
  EXPECT_EQ(core->getPeerMembershipMode(kGroup, intf("Ethernet1"), kHost2), Gmp::Igmp::exclude);
  EXPECT_TRUE(detailedHas(
      "Membership of group 239.1.1.1 by reporter 10.0.0.2 on interface Ethernet1 on Vlan 10 not "
      "there."));
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
