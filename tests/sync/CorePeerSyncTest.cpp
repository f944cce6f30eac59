// The core's MLAG peer synchronisation: what it advertises for MLAG
// interfaces and how that ages out, and how the peer's advertisements edit
// the local memberships under the peer-time rule.

#include <cmath>
#include <set>
#include <string>

#include "core/CoreFixture.h"
#include "Mox/Type.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

using namespace Gmp::Igmp;
using MoxRepStatus = CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::MoxRepStatus;

const Zenap::IpAddr kGroup = ip("239.1.1.1");
const Zenap::IpAddr kHost = ip("10.0.0.1");
const Zenap::IpAddr kHost2 = ip("10.0.0.2");
const Zenap::IpAddr kWhole;  // 0.0.0.0: the whole group
constexpr const char* kMlag = "Port-Channel1";

class TestMlagInfo : public ::IgmpSnooping::MlagInfo {
 public:
  bool isMlagIntf(const Zenap::IntfId& i) const override { return i == intf(kMlag); }
  Mox::Seconds peerOffset() const override { return offset; }
  bool peerOffsetValid() const override { return valid; }
  Mox::Seconds offset = 0.0;
  bool valid = false;
};

class CorePeerSyncTest : public CoreFixture {
 protected:
  void SetUp() override {
    startCore({"Ethernet1", kMlag});
    manual.advanceTo(1000.0);
  }
  CorePeerSyncSm* sync(bool withPeer = true) {
    return core
        ->syncSmIs(nullptr, status, adv, withPeer ? Mox::Ptr<SyncVlanStatus const>(peer) : nullptr,
                   wheel, mlag)
        .ptr();
  }
  Mox::Ptr<ReporterStatus> advRep(Zenap::IpAddr who = kHost, const char* on = kMlag) const {
    Mox::Ptr<GroupMembershipStatus> g = adv->negStatus(kGroup);
    Mox::Ptr<IntfMembershipStatus> i = g ? g->intfStatus(intf(on)) : nullptr;
    return i ? i->repStatus(who) : nullptr;
  }
  MoxRepStatus* repReactor(Zenap::IpAddr who = kHost) const {
    CorePeerSyncSm::MoxGroupStatus* g = core->syncSm()->groupStatus(kGroup);
    auto* i = g ? g->intfStatus(intf(kMlag)) : nullptr;
    return i ? i->repStatus(who) : nullptr;
  }
  // The peer's reporter entry, created as needed.
  Mox::Ptr<ReporterStatus> peerRep(Zenap::IpAddr who = kHost) {
    return peer->negStatusIs(kGroup)->intfStatusIs(intf(kMlag))->repStatusIs(who);
  }
  Mox::Ptr<IgmpMembership> m(Zenap::IpAddr who = kHost) const {
    return membership(kGroup, kMlag, who);
  }

  Mox::Ptr<SyncVlanStatus> adv = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  Mox::Ptr<SyncVlanStatus> peer = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  Mox::Ptr<TestMlagInfo> mlag = Mox::make<TestMlagInfo>();
};

// ---- what is advertised, and its ageing ------------------------------------------

TEST_F(CorePeerSyncTest, LearnedMembershipIsAdvertisedWithItsModeAndAgesOut) {
  sync();
  // An exclude-mode report on the MLAG interface advertises mode 1 now.
  Gmp::Igmp::IgmpGroupRecord record(igmpVersion3, MODE_IS_EXCLUDE, kGroup);
  core->doIgmpMembershipReportProcess(record, intf(kMlag), kHost, igmpVersion3,
                                      counterDir->intfCounterIs(kMlag));
  ASSERT_TRUE(m());
  Mox::Ptr<ReporterStatus> rep = advRep();
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->mode(), IgmpV3ModeState(IgmpFilterMode(1), 1000.0));
  ASSERT_TRUE(repReactor());
  EXPECT_TRUE(repReactor()->modeTimerRunning());
  EXPECT_EQ(repReactor()->modeTimerTime(), 1005.0);
  // Without sources the reporter, its interface and its group go at 5 s.
  manual.advanceTo(1004.9);
  EXPECT_TRUE(advRep());
  manual.advanceTo(1005.0);
  EXPECT_FALSE(adv->negStatus(kGroup));
  EXPECT_EQ(core->syncSm()->groupStatusSize(), 0u);
  // The same report on another interface advertises nothing.
  core->doIgmpMembershipReportProcess(record, intf("Ethernet1"), kHost, igmpVersion3,
                                      counterDir->intfCounterIs("Ethernet1"));
  EXPECT_EQ(adv->negStatusSize(), 0u);
  EXPECT_TRUE(trace.contains(", not an mlagIntf: Ethernet1"));
}

TEST_F(CorePeerSyncTest, LeftSourceAgesOut200SecondsAfterItsLastWrite) {
  CorePeerSyncSm* sm = sync();
  sm->addNegMembershipSrc(kGroup, intf(kMlag), kHost, kWhole);
  ASSERT_TRUE(advRep());
  EXPECT_EQ(advRep()->src(kWhole), 1000.0);
  ASSERT_TRUE(repReactor()->negMembershipSm(kWhole));
  EXPECT_EQ(repReactor()->negMembershipSm(kWhole)->agingTimerTime(), 1200.0);
  // A second leave 100 s later re-arms the ageing.
  manual.advanceTo(1100.0);
  sm->addNegMembershipSrc(kGroup, intf(kMlag), kHost, kWhole);
  EXPECT_EQ(advRep()->src(kWhole), 1100.0);
  manual.advanceTo(1299.9);
  EXPECT_TRUE(advRep());
  manual.advanceTo(1300.0);
  EXPECT_FALSE(adv->negStatus(kGroup));
  EXPECT_EQ(sm->groupStatusSize(), 0u);
  EXPECT_TRUE(trace.contains("Delete Src from negStatus, 0.0.0.0"));
}

TEST_F(CorePeerSyncTest, ModeTimerAndSourcesDecideWhenAReporterIsWithdrawn) {
  struct Row {
    const char* name;
    std::vector<std::pair<double, int>> modes;  // (time after start, value)
    bool withSource;
    double stillThere;  // advertised at this time after start
    double gone;        // withdrawn by then (0: stays)
  };
  const std::vector<Row> rows = {
      {"exclude", {{0, 1}}, false, 4.9, 5.0},
      {"exclude again at 4 s", {{0, 1}, {4, 1}}, false, 8.9, 9.0},
      {"exclude then include", {{0, 1}, {1, 0}}, false, 4.9, 5.0},
      {"include only", {{0, 0}}, false, 500.0, 0.0},
      {"exclude with a source", {{0, 1}}, true, 199.9, 200.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const double start = manual.now();
    CorePeerSyncSm* sm = sync();
    if (row.withSource) sm->addNegMembershipSrc(kGroup, intf(kMlag), kHost, ip("1.1.1.1"));
    for (auto [at, value] : row.modes) {
      manual.advanceTo(start + at);
      sm->addNegMembershipMode(kGroup, intf(kMlag), kHost, IgmpFilterMode(value));
    }
    manual.advanceTo(start + row.stillThere);
    EXPECT_TRUE(advRep());
    if (row.withSource) {
      EXPECT_FALSE(repReactor()->modeTimerRunning());  // expired at 5 s, the entry stayed
    }
    if (row.gone != 0.0) {
      manual.advanceTo(start + row.gone);
      EXPECT_FALSE(adv->negStatus(kGroup));
    }
    core->syncSmDel();
    adv->negStatusDelAll();
  }
}

TEST_F(CorePeerSyncTest, WithdrawingReportersRemovesEmptiedParentsOnly) {
  CorePeerSyncSm* sm = sync();
  sm->addNegMembershipSrc(kGroup, intf(kMlag), kHost, ip("1.1.1.1"));
  sm->addNegMembershipSrc(kGroup, intf(kMlag), kHost, ip("2.2.2.2"));
  manual.advanceTo(1050.0);
  sm->addNegMembershipSrc(kGroup, intf(kMlag), kHost2, kWhole);
  // Both sources of the first reporter age out: it goes, its interface stays.
  manual.advanceTo(1200.0);
  EXPECT_FALSE(advRep(kHost));
  ASSERT_TRUE(advRep(kHost2));
  EXPECT_FALSE(repReactor(kHost));
  manual.advanceTo(1250.0);
  EXPECT_FALSE(adv->negStatus(kGroup));
  EXPECT_EQ(sm->groupStatusSize(), 0u);
}

TEST_F(CorePeerSyncTest, ExistingAdvertisedEntriesGetReactorsButNoTimers) {
  Mox::Ptr<IntfMembershipStatus> i = adv->negStatusIs(kGroup)->intfStatusIs(intf(kMlag));
  i->repStatusIs(kHost)->modeIs(IgmpV3ModeState(IgmpFilterMode(1), 10.0));
  i->repStatusIs(kHost2)->srcIs(kWhole, 10.0);
  CorePeerSyncSm* sm = sync();
  ASSERT_EQ(sm->groupStatusSize(), 1u);
  auto* ir = sm->groupStatus(kGroup)->intfStatus(intf(kMlag));
  ASSERT_TRUE(ir);
  EXPECT_EQ(ir->repStatusSize(), 2u);
  for (Zenap::IpAddr who : {kHost, kHost2}) {
    EXPECT_FALSE(ir->repStatus(who)->modeTimerRunning());
    EXPECT_EQ(ir->repStatus(who)->modeTimerTime(), Mox::inf);
    EXPECT_EQ(ir->repStatus(who)->negMembershipSmSize(), 0u);
  }
  manual.advanceBy(1000.0);
  EXPECT_EQ(i->repStatusSize(), 2u);

  // Deleting the group entry removes its reactor; the del handler empties
  // the entry, and the removed reactors are torn down.
  Mox::Ptr<CorePeerSyncSm::MoxGroupStatus> gr = sm->groupStatus(kGroup);
  Mox::Ptr<GroupMembershipStatus> g = adv->negStatusDel(kGroup);
  EXPECT_EQ(sm->groupStatusSize(), 0u);
  EXPECT_TRUE(gr->moxZombie());
  EXPECT_FALSE(gr->owner());
  EXPECT_EQ(g->intfStatusSize(), 0u);

  // The collection setters refuse null.
  EXPECT_THROW(sm->groupStatusIs(nullptr), Mox::RangeException);
  try {
    sm->groupStatusIs(nullptr);
  } catch (const Mox::RangeException& e) {
    EXPECT_EQ(std::string(e.what()),
              "null _groupStatus parameter to mutator for "
              "Bridging::IgmpSnooping::CorePeerSyncSm::groupStatus not allowed\"");
  }
}

// ---- the peer's edits ----------------------------------------------------------------

TEST_F(CorePeerSyncTest, PeerExcludeRefreshesOnlyUnderTheTimeRule) {
  CorePeerSyncSm* sm = sync();
  report(kGroup, kMlag, kHost);  // lastReport 1000
  Mox::Ptr<IgmpMembership> mem = m();
  manual.advanceTo(1010.0);
  // Converted time earlier than the local report: ignored, no record.
  const size_t records = detailedTexts().size();
  sm->doPeerIgmpGroupExcludeMode(kGroup, intf(kMlag), kHost, 1099.0, true, 100.0);
  EXPECT_EQ(mem->lastReport(), 1000.0);
  EXPECT_EQ(detailedTexts().size(), records);
  // Equal: applied with the converted time.
  sm->doPeerIgmpGroupExcludeMode(kGroup, intf(kMlag), kHost, 1100.0, true, 100.0);
  EXPECT_EQ(mem->lastReport(), 1000.0);
  EXPECT_TRUE(detailedHas("mlag peeroffset validtrue and peerOffset 100"));
  sm->doPeerIgmpGroupExcludeMode(kGroup, intf(kMlag), kHost, 1105.0, true, 100.0);
  EXPECT_EQ(mem->lastReport(), 1005.0);
  EXPECT_EQ(mem->expire(), 1005.0 + kGmi);
  // No valid offset: applied with the local time, whatever the peer's.
  sm->doPeerIgmpGroupExcludeMode(kGroup, intf(kMlag), kHost, 1.0, false, 0.0);
  EXPECT_EQ(mem->lastReport(), 1010.0);
  EXPECT_TRUE(detailedHas("mlag peeroffset valid false"));

  // Waiting for an answer to a group-specific query: answered, time kept.
  mem->stateIs(groupSpecificQueryPending);
  sm->doPeerIgmpGroupExcludeMode(kGroup, intf(kMlag), kHost, 0.0, false, 0.0);
  EXPECT_EQ(mem->state(), reportedWhilePending);
  EXPECT_EQ(mem->lastReport(), 1010.0);

  // An include-mode membership becomes exclude-mode with a new expiry; a
  // first report of 0.0 takes the time.
  mem->stateIs(normal);
  mem->filterModeIs(include);
  mem->firstReportIs(0.0);
  manual.advanceTo(1020.0);
  sm->doPeerIgmpGroupExcludeMode(kGroup, intf(kMlag), kHost, 0.0, false, 0.0);
  EXPECT_EQ(mem->filterMode(), exclude);
  EXPECT_EQ(mem->firstReport(), 1020.0);
  EXPECT_EQ(mem->expire(), 1020.0 + kGmi);

  // Nothing is created for what the local status lacks; the first missing
  // piece is recorded.
  sm->doPeerIgmpGroupExcludeMode(ip("239.9.9.9"), intf(kMlag), kHost, 0.0, false, 0.0);
  sm->doPeerIgmpGroupExcludeMode(kGroup, intf("Ethernet1"), kHost, 0.0, false, 0.0);
  sm->doPeerIgmpGroupExcludeMode(kGroup, intf(kMlag), kHost2, 0.0, false, 0.0);
  EXPECT_TRUE(detailedHas("Group 239.9.9.9 status on Vlan 10 not there."));
  EXPECT_TRUE(detailedHas("Interface Ethernet1 status for group 239.1.1.1 on Vlan 10 not there."));
  EXPECT_TRUE(detailedHas("Membership of group 239.1.1.1 by reporter 10.0.0.2 on interface "
                          "Port-Channel1 on Vlan 10 not there."));
  EXPECT_FALSE(status->group(ip("239.9.9.9")));
  EXPECT_FALSE(m(kHost2));
}

TEST_F(CorePeerSyncTest, PeerTimesThatAreNoUsableTimeAreRefused) {
  CorePeerSyncSm* sm = sync();
  report(kGroup, kMlag, kHost);
  Mox::Ptr<IgmpMembership> mem = m();
  for (double t : {NAN, INFINITY}) {
    sm->doPeerIgmpGroupExcludeMode(kGroup, intf(kMlag), kHost, t, true, 0.0);
    sm->doPeerIgmpGroupIncludeMode(kGroup, intf(kMlag), kHost, t, true, 0.0);
    sm->doPeerIgmpGroupNoInfo(kGroup, intf(kMlag), kHost, t, true, 0.0);
  }
  EXPECT_EQ(mem->lastReport(), 1000.0);
  EXPECT_EQ(membershipSm(kGroup, kMlag, kHost)->peerFilterMode(), exclude);
  EXPECT_EQ(m(), mem);
  // A peer time ahead of the local clock refreshes to now, so the
  // membership still ages out.
  sm->doPeerIgmpGroupExcludeMode(kGroup, intf(kMlag), kHost, 1e300, true, 0.0);
  EXPECT_EQ(mem->lastReport(), 1000.0);
  manual.advanceBy(kGmi);
  EXPECT_FALSE(m());
}

TEST_F(CorePeerSyncTest, PeerIncludeMarksTheMembershipStateMachineOnly) {
  CorePeerSyncSm* sm = sync();
  report(kGroup, kMlag, kHost);
  Mox::Ptr<CoreMembershipSm> msm = membershipSm(kGroup, kMlag, kHost);
  sm->doPeerIgmpGroupIncludeMode(kGroup, intf(kMlag), kHost, 999.0, true, 0.0);
  EXPECT_EQ(msm->peerFilterMode(), exclude);
  sm->doPeerIgmpGroupIncludeMode(kGroup, intf(kMlag), kHost, 1000.0, true, 0.0);
  EXPECT_EQ(msm->peerFilterMode(), include);
  EXPECT_EQ(m()->filterMode(), exclude);
  EXPECT_EQ(m()->lastReport(), 1000.0);
  // A later exclude does not take it back.
  sm->doPeerIgmpGroupExcludeMode(kGroup, intf(kMlag), kHost, 0.0, false, 0.0);
  EXPECT_EQ(msm->peerFilterMode(), include);
  sm->doPeerIgmpGroupIncludeMode(kGroup, intf(kMlag), kHost2, 0.0, false, 0.0);
  EXPECT_TRUE(detailedHas("Membership of group 239.1.1.1 by reporter 10.0.0.2 on interface "
                          "Port-Channel1 on Vlan 10 not there."));
}

TEST_F(CorePeerSyncTest, PeerLeavesRemoveMembershipsUnderTheTimeRule) {
  CorePeerSyncSm* sm = sync();
  report(kGroup, kMlag, kHost);
  report(kGroup, kMlag, kHost2);
  // Older than the local report: nothing.
  sm->doPeerIgmpGroupNoInfo(kGroup, intf(kMlag), kHost, 900.0, true, 0.0);
  sm->doPeerIgmpGroupSrcNoInfo(kGroup, intf(kMlag), kHost, ip("1.1.1.1"), 900.0, true, 0.0);
  EXPECT_TRUE(m(kHost));
  // A source leave for a membership without sources removes it.
  sm->doPeerIgmpGroupSrcNoInfo(kGroup, intf(kMlag), kHost, ip("1.1.1.1"), 1000.0, true, 0.0);
  EXPECT_FALSE(m(kHost));
  // A source it does not hold, on a membership with another: nothing.
  m(kHost2)->sourceIs(ip("2.2.2.2"));
  sm->doPeerIgmpGroupSrcNoInfo(kGroup, intf(kMlag), kHost2, ip("1.1.1.1"), 0.0, false, 0.0);
  EXPECT_TRUE(m(kHost2));
  // Removing the last source removes the membership.
  sm->doPeerIgmpGroupSrcNoInfo(kGroup, intf(kMlag), kHost2, ip("2.2.2.2"), 0.0, false, 0.0);
  EXPECT_FALSE(status->group(kGroup));
  // A group leave: the membership, the emptied interface and group go.
  report(kGroup, kMlag, kHost);
  sm->doPeerIgmpGroupNoInfo(kGroup, intf(kMlag), kHost, 0.0, false, 0.0);
  EXPECT_FALSE(status->group(kGroup));
  EXPECT_FALSE(core->groupSm(kGroup));
  // What is not there locally: nothing, and no record.
  const size_t records = detailedTexts().size();
  sm->doPeerIgmpGroupNoInfo(kGroup, intf(kMlag), kHost, 0.0, false, 0.0);
  sm->doPeerIgmpGroupSrcNoInfo(kGroup, intf(kMlag), kHost, kWhole, 0.0, false, 0.0);
  EXPECT_EQ(detailedTexts().size(), records);
}

TEST_F(CorePeerSyncTest, EditsAndVlanAreReachableByName) {
  CorePeerSyncSm* sm = sync();
  report(kGroup, kMlag, kHost);
  const Mox::Type* t = Mox::TypeRegistry::instance().type("Bridging::IgmpSnooping::CorePeerSyncSm");
  ASSERT_EQ(t, sm->fwkType());
  EXPECT_EQ(t->get(*sm, "vlanId"), "10");
  EXPECT_EQ(t->get(*sm, "coreSm"), "Bridging::IgmpSnooping::CoreSm");
  t->invoke(*sm, "doPeerIgmpGroupNoInfo",
            {{"group", "239.1.1.1"}, {"intfId", kMlag}, {"reporter", "10.0.0.1"},
             {"lastRcvd", "0"}, {"isPeerOffsetValid", "false"}, {"peerOffset", "0"}});
  EXPECT_FALSE(m());
  // The two trees by group.
  adv->negStatusIs(kGroup);
  peerRep();
  EXPECT_TRUE(t->attribute("groupStatus")->objectAt(*sm, "239.1.1.1"));
  EXPECT_FALSE(t->attribute("groupStatus")->objectAt(*sm, "239.1.1.2"));
  EXPECT_TRUE(t->attribute("peerGroupStatus")->objectAt(*sm, "239.1.1.1"));
}

// ---- the peer reactors ------------------------------------------------------------------

TEST_F(CorePeerSyncTest, PeerAdvertisementsReachTheCoreThroughTheReactors) {
  mlag->valid = true;
  mlag->offset = 50.0;
  sync();
  report(kGroup, kMlag, kHost);
  report(kGroup, kMlag, kHost2);
  Mox::Ptr<ReporterStatus> rep = peerRep();
  // A new peer entry applies nothing by itself; its first change does.
  rep->modeIs(IgmpV3ModeState(IgmpFilterMode(0), 1050.0));
  EXPECT_EQ(membershipSm(kGroup, kMlag, kHost)->peerFilterMode(), include);
  // Any mode but 0 is exclude: the membership is refreshed.
  manual.advanceTo(1100.0);
  rep->modeIs(IgmpV3ModeState(IgmpFilterMode(2), 1140.0));
  EXPECT_EQ(m()->lastReport(), 1090.0);
  // A source written with time 0.0 is an absent one: only the trace.
  rep->srcIs(kWhole, 0.0);
  EXPECT_TRUE(m());
  EXPECT_TRUE(trace.contains(", Key: 0.0.0.0 deleted from peer Status"));
  // A source leave from before the local refresh is ignored.
  rep->srcIs(ip("1.1.1.1"), 1100.0);
  EXPECT_TRUE(m());
  // The peer's group leave after the local report removes the membership.
  rep->srcIs(kWhole, 1150.0);
  EXPECT_FALSE(m());
  // A peer entry that disappears changes nothing locally.
  peer->negStatusDel(kGroup);
  EXPECT_TRUE(m(kHost2));
  EXPECT_EQ(core->syncSm()->peerGroupStatusSize(), 0u);

  // Without MLAG facts the handlers only trace.
  core->syncSm()->mlagInfoIs(nullptr);
  Mox::Ptr<ReporterStatus> rep2 = peerRep(kHost2);
  rep2->srcIs(kWhole, 2000.0);
  EXPECT_TRUE(m(kHost2));
}

TEST_F(CorePeerSyncTest, RebindingThePeerStatusRepointsAndAppliesPresentReporters) {
  CorePeerSyncSm* sm = sync();
  report(kGroup, kMlag, kHost);
  report(kGroup, kMlag, kHost2);
  peerRep(kHost);
  peerRep(kHost2);
  peer->negStatusIs(ip("239.2.2.2"));
  ASSERT_EQ(sm->peerGroupStatusSize(), 2u);
  // The same status again: nothing.
  sm->peerVlanStatusIs(peer);
  EXPECT_EQ(sm->peerGroupStatusSize(), 2u);
  // Unbinding keeps the group reactors on the old entries.
  sm->peerVlanStatusIs(nullptr);
  EXPECT_FALSE(sm->peerVlanStatus());
  EXPECT_EQ(sm->peerGroupStatusSize(), 2u);
  // Another status holding the same reporter in include mode with a leave of
  // another reporter: re-pointed, mode applied, then sources.
  auto other = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  Mox::Ptr<IntfMembershipStatus> oi = other->negStatusIs(kGroup)->intfStatusIs(intf(kMlag));
  oi->repStatusIs(kHost)->modeIs(IgmpV3ModeState(IgmpFilterMode(0), 0.0));
  oi->repStatusIs(kHost2)->srcIs(kWhole, 5.0);
  sm->peerVlanStatusIs(other);
  EXPECT_EQ(sm->peerGroupStatusSize(), 1u);
  EXPECT_EQ(sm->peerGroupStatus(kGroup), other->negStatus(kGroup));
  EXPECT_EQ(membershipSm(kGroup, kMlag, kHost)->peerFilterMode(), include);
  EXPECT_FALSE(m(kHost2));
  EXPECT_EQ(sm->peerVlanStatusDel(), other);
  EXPECT_FALSE(sm->peerVlanStatus());
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
