// The peer side of CorePeerSyncSm: the peer reporter reactors and the edits
// of the local protocol status they make.
#include <cmath>

#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmMembership.h"
#include "IgmpSnooping/sync/CoreSmPeerSync.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Clock.h"
#include "Mox/Text.h"

namespace Bridging::IgmpSnooping {

namespace {

using MoxPeerRepStatus =
    CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::MoxPeerRepStatus;

Rapilog::Ipv4 ipv4(Zenap::IpAddr a) { return Rapilog::Ipv4{a.value()}; }

// The peer's time of a change on the local clock.
Mox::Seconds localTime(Mox::Seconds lastRcvd, Mox::Seconds peerOffset) {
  // The offset is how far the peer's clock is ahead of the local one: a peer stamp of 1050 with
  // offset 50 is local time 1000.
  return lastRcvd - peerOffset;
}

// Whether the peer's information is to be applied to a membership whose
// last local report was at `lastReport`: without a valid offset always; with
// one, unless the local core heard the reporter after the peer did. Peer
// times that give no finite local time are refused: a membership refreshed
// to such a time would never expire.
bool peerIsNewer(Mox::Seconds lastRcvd, bool isPeerOffsetValid, Mox::Seconds peerOffset,
                 Mox::Seconds lastReport) {
  if (!isPeerOffsetValid) return true;
  const Mox::Seconds t = localTime(lastRcvd, peerOffset);
  // A NaN needs this explicit test, because the comparison below is false for NaN and its negation
  // would accept it.
  if (!std::isfinite(t)) {
    MOX_TRACE(syncTraceHandle(), 8,
              "peer time " << lastRcvd << " with offset " << peerOffset << " ignored");
    return false;
  }
  // A tie goes to the peer: with the last local report at 1000, a peer time of 1000 is applied and
  // 999 is refused.
  return !(t < lastReport);
}

}  // namespace

// ---- the peer reporter reactor --------------------------------------------------------

Zenap::IpAddr MoxPeerRepStatus::reporter() const {
  Mox::Ptr<ReporterStatus const> e = notifier();
  return e ? e->reporter() : Zenap::IpAddr();
}

CorePeerSyncSm* MoxPeerRepStatus::peerSyncSm() const {
  MoxPeerIntfStatus* i = owner();
  MoxPeerGroupStatus* g = i ? i->owner() : nullptr;
  return g ? g->owner() : nullptr;
}

Zenap::IpAddr MoxPeerRepStatus::groupKey() const {
  MoxPeerIntfStatus* i = owner();
  MoxPeerGroupStatus* g = i ? i->owner() : nullptr;
  return g ? g->group() : Zenap::IpAddr();
}

Zenap::IntfId MoxPeerRepStatus::intfKey() const {
  MoxPeerIntfStatus* i = owner();
  return i ? i->intf() : Zenap::IntfId();
}

// Applies a newly bound peer entry as a whole, the mode first and then the sources. It needs the
// owner too, because the group and interface keys come from there.
void MoxPeerRepStatus::onNotifierRebound() {
  if (!notifier() || !owner() || moxZombie()) return;
  // The edits below can set off changes that drop this reactor, so a reference is held until the
  // method ends. It is taken just when others exist already, as taking and dropping the first one
  // would bring the count back to zero.
  Mox::Ptr<MoxPeerRepStatus> keep(references() ? this : nullptr);
  // The order affects the outcome. An applied exclude mode can raise the membership's last report,
  // and the source entries are then measured against the new value: after a mode at local time
  // 1000, an entry stamped 990 is refused and one stamped 1005 is applied.
  handlePeerNegMembershipMode();
  if (!moxZombie()) handlePeerNegMembership();
}

// Hands the peer's mode to the matching edit. The time is passed on in the peer's clock together
// with the offset and its validity, and the edits do the conversion.
void MoxPeerRepStatus::handlePeerNegMembershipMode() {
  Mox::Ptr<ReporterStatus const> e = notifier();
  if (!e) return;
  const IgmpV3ModeState mode = e->mode();
  const Zenap::IpAddr group = groupKey();
  const Zenap::IntfId intf = intfKey();
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::"
            "MoxPeerRepStatus::handlePeerNegMembershipMode()"
                << ", group: " << group << ", IntfId: " << intf << ", reporter: "
                << e->reporter() << ", Mode: " << mode);
  CorePeerSyncSm* sm = peerSyncSm();
  if (!sm) return;
  Mox::Ptr<CorePeerSyncSm> keepSm(sm->references() ? sm : nullptr);
  Mox::Ptr<::IgmpSnooping::MlagInfo const> mlag = sm->mlagInfo();
  // Having no MLAG information differs from having an invalid offset: here the peer's report is
  // dropped, while with an invalid offset the edits apply it without comparing times.
  if (!mlag) return;
  const Mox::Seconds offset = mlag->peerOffset();
  const bool valid = mlag->peerOffsetValid();
  // On the peer channel 0 is include and anything else exclude.
  if (mode.filterMode == 0) {
    sm->doPeerIgmpGroupIncludeMode(group, intf, e->reporter(), mode.time, valid, offset);
  } else {
    sm->doPeerIgmpGroupExcludeMode(group, intf, e->reporter(), mode.time, valid, offset);
  }
}

// A source entry in the peer's status is a withdrawal: its presence tells this side to remove
// something from the local membership. The key chooses what goes, one source or the reporter's
// whole membership.
void MoxPeerRepStatus::handlePeerNegMembership(Zenap::IpAddr src) {
  Mox::Ptr<ReporterStatus const> e = notifier();
  if (!e) return;
  const Zenap::IpAddr group = groupKey();
  const Zenap::IntfId intf = intfKey();
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::"
            "MoxPeerRepStatus::handlePeerNegMembership(Zenap::IpAddr)"
                << ", group: " << group << ", IntfId: " << intf << ", reporter: "
                << e->reporter() << ", key: " << src << ", Mode: " << e->mode());
  const Mox::Seconds t = e->src(src);
  // Time 0.0 means the peer has taken its withdrawal back or let it age out. Nothing was stored
  // locally for it, so there is nothing to undo, and the local membership is left alone.
  if (t == 0.0) {
    MOX_TRACE(syncTraceHandle(), 8,
              "void Bridging::IgmpSnooping::CorePeerSyncSm::MoxPeerGroupStatus::"
              "MoxPeerIntfStatus::MoxPeerRepStatus::handlePeerNegMembership(Zenap::IpAddr)"
                  << ", Key: " << src << " deleted from peer Status");
    return;
  }
  CorePeerSyncSm* sm = peerSyncSm();
  if (!sm) return;
  Mox::Ptr<CorePeerSyncSm> keepSm(sm->references() ? sm : nullptr);
  Mox::Ptr<::IgmpSnooping::MlagInfo const> mlag = sm->mlagInfo();
  if (!mlag) return;
  const Mox::Seconds offset = mlag->peerOffset();
  const bool valid = mlag->peerOffsetValid();
  // The default-constructed address is no real source here. As a key it stands for the reporter's
  // membership in the group as a whole.
  if (src == Zenap::IpAddr()) {
    sm->doPeerIgmpGroupNoInfo(group, intf, e->reporter(), t, valid, offset);
  } else {
    sm->doPeerIgmpGroupSrcNoInfo(group, intf, e->reporter(), src, t, valid, offset);
  }
}

void MoxPeerRepStatus::handlePeerNegMembership() {
  Mox::Ptr<ReporterStatus const> e = notifier();
  if (!e) return;
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::"
            "MoxPeerRepStatus::handlePeerNegMembership()"
                << ", reporter: " << e->reporter());
  // The edits never write the peer status, so the walk is undisturbed; a
  // reactor torn down meanwhile stops.
  for (auto it = e->srcIterator(); !it.done(); ++it) {
    if (moxZombie() || !owner()) return;
    if (it) handlePeerNegMembership(it.key());
  }
}

// ---- the edits ----------------------------------------------------------------------------

void CorePeerSyncSm::recordNotThere(MissingPiece piece, Zenap::IpAddr group,
                                    const Zenap::IntfId& intf, Zenap::IpAddr reporter) const {
  switch (piece) {
    case MissingPiece::group:
      RL_RECORD(snoopRlHandle, "Group %s status on Vlan %s not there.", ipv4(group), vlanNumber());
      return;
    case MissingPiece::intf:
      RL_RECORD(snoopRlHandle, "Interface %s status for group %s on Vlan %s not there.",
                intf.stringValue(), ipv4(group), vlanNumber());
      return;
    case MissingPiece::membership:
      RL_RECORD(snoopRlHandle,
                "Membership of group %s by reporter %s on interface %s on Vlan %s not there.",
                ipv4(group), ipv4(reporter), intf.stringValue(), vlanNumber());
      return;
  }
}

// Walks the local status from group to interface to reporter and returns null at the first gap.
// The exclude edit asks for a record of the gap because it needs a membership to refresh. The two
// removal edits do not, since a missing membership is already the result they want.
Mox::Ptr<IgmpMembership> CorePeerSyncSm::localMembership(Zenap::IpAddr group,
                                                        const Zenap::IntfId& intf,
                                                        Zenap::IpAddr reporter,
                                                        bool record) const {
  Mox::Ptr<IgmpGroup> g = status_ ? status_->group(group) : nullptr;
  Mox::Ptr<IgmpIntfStatus> i = g ? g->intf(intf) : nullptr;
  Mox::Ptr<IgmpMembership> m = i ? i->membership(reporter) : nullptr;
  if (!m && record) {
    // The outermost gap is reported. A missing group leaves the interface and membership pointers
    // null as well, so the group has to be tested first.
    recordNotThere(!g   ? MissingPiece::group
                   : !i ? MissingPiece::intf
                        : MissingPiece::membership,
                   group, intf, reporter);
  }
  return m;
}

// Treats the peer's exclude report like a report heard here, for a membership that already exists;
// a missing one is recorded and not created. The time used is the peer's, converted and limited to
// now, or simply now when there is no valid offset.
void CorePeerSyncSm::doPeerIgmpGroupExcludeMode(Zenap::IpAddr group, Zenap::IntfId intf,
                                                Zenap::IpAddr reporter, Mox::Seconds lastRcvd,
                                                bool isPeerOffsetValid, Mox::Seconds peerOffset) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::doPeerIgmpGroupExcludeMode("
            "Zenap::IpAddr, Zenap::IntfId, Zenap::IpAddr, Mox::Seconds, bool, Mox::Seconds)"
                << ", group: " << group << ", intfId: " << intf << ", reporter: " << reporter);
  Mox::Ptr<IgmpMembership> m = localMembership(group, intf, reporter, true);
  if (!m) return;
  // Without a valid offset the peer's stamp can't be placed on the local clock, so the current
  // time takes its place.
  if (!isPeerOffsetValid) {
    RL_RECORD(snoopRlHandle, "mlag peeroffset valid %s", Mox::toText(isPeerOffsetValid));
    doPeerIgmpGroupExcludeModeMembership(m, Mox::now());
    return;
  }
  if (!peerIsNewer(lastRcvd, isPeerOffsetValid, peerOffset, m->lastReport())) return;
  RL_RECORD(snoopRlHandle, "mlag peeroffset valid%s and peerOffset %s",
            Mox::toText(isPeerOffsetValid), peerOffset);
  // A peer time ahead of the local clock is taken as now: a membership
  // refreshed into the future would outlive its interval.
  const Mox::Seconds now = Mox::now();
  const Mox::Seconds t = localTime(lastRcvd, peerOffset);
  // With the local clock at 1000, a converted time of 1010 is stored as 1000, while 990 is stored
  // unchanged provided the last local report was not later than 990.
  doPeerIgmpGroupExcludeModeMembership(m, t > now ? now : t);
}

void CorePeerSyncSm::doPeerIgmpGroupExcludeModeMembership(const Mox::Ptr<IgmpMembership>& membership,
                                                          Mox::Seconds time) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::doPeerIgmpGroupExcludeModeMembership("
            "const Mox::Ptr<Bridging::IgmpSnooping::IgmpMembership>&, Mox::Seconds)");
  if (!membership) return;
  // A first report of 0.0 means none has been noted yet. Once set, the value is kept, so later
  // peer reports don't move the start of the membership.
  if (membership->firstReport() == 0.0) membership->firstReportIs(time);
  membership->filterModeIs(Gmp::Igmp::exclude);
  // While a group-specific query is pending, the report is noted through the state and the last
  // report time stays as it was. In other states the time itself is refreshed.
  if (membership->state() == groupSpecificQueryPending) {
    membership->stateIs(reportedWhilePending);
  } else {
    membership->lastReportIs(time);
  }
}

// Goes through the core's state machines and not through the local status, because the peer's mode
// is kept on the membership state machine, apart from the membership's own filter mode. Neither
// the last report nor the sources are touched, so an include from the peer does not extend the
// membership.
void CorePeerSyncSm::doPeerIgmpGroupIncludeMode(Zenap::IpAddr group, Zenap::IntfId intf,
                                                Zenap::IpAddr reporter, Mox::Seconds lastRcvd,
                                                bool isPeerOffsetValid, Mox::Seconds peerOffset) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::doPeerIgmpGroupIncludeMode("
            "Zenap::IpAddr, Zenap::IntfId, Zenap::IpAddr, Mox::Seconds, bool, Mox::Seconds)"
                << ", group: " << group << ", intfId: " << intf << ", reporter: " << reporter);
  Mox::Ptr<CoreGroupMembershipSm> gsm = coreSm_ ? coreSm_->groupSm(group) : nullptr;
  Mox::Ptr<CoreIntfMembershipSm> ism = gsm ? gsm->intfSm(intf) : nullptr;
  Mox::Ptr<CoreMembershipSm> msm = ism ? ism->membership(reporter) : nullptr;
  if (!msm) {
    recordNotThere(!gsm   ? MissingPiece::group
                   : !ism ? MissingPiece::intf
                          : MissingPiece::membership,
                   group, intf, reporter);
    return;
  }
  // The state machine may be there without its membership. There is then no last report to compare
  // with, so the peer's mode is not applied.
  Mox::Ptr<IgmpMembership> m = msm->membership();
  if (!m) return;
  if (!peerIsNewer(lastRcvd, isPeerOffsetValid, peerOffset, m->lastReport())) return;
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::doPeerIgmpGroupIncludeMode("
            "Zenap::IpAddr, Zenap::IntfId, Zenap::IpAddr, Mox::Seconds, bool, Mox::Seconds)"
                << ", set Peer Mode to include ");
  msm->peerFilterModeIs(Gmp::Igmp::include);
}

// Removes the reporter's membership when the peer has withdrawn it and no later local report
// speaks against that. With a peer stamp of 1050 and offset 50 the local time is 1000: a last
// report at 1001 keeps the membership, one at 1000 lets it go. Without a valid offset it is
// removed whatever the times are.
void CorePeerSyncSm::doPeerIgmpGroupNoInfo(Zenap::IpAddr group, Zenap::IntfId intf,
                                           Zenap::IpAddr reporter, Mox::Seconds lastRcvd,
                                           bool isPeerOffsetValid, Mox::Seconds peerOffset) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::doPeerIgmpGroupNoInfo(Zenap::IpAddr, "
            "Zenap::IntfId, Zenap::IpAddr, Mox::Seconds, bool, Mox::Seconds)"
                << ", group: " << group << ", intfId: " << intf << ", reporter: " << reporter);
  Mox::Ptr<IgmpMembership> m = localMembership(group, intf, reporter, false);
  if (!m) return;
  if (!peerIsNewer(lastRcvd, isPeerOffsetValid, peerOffset, m->lastReport())) return;
  MOX_TRACE(syncTraceHandle(), 8, " Delete reporter membership");
  // These lookups need no null checks: localMembership has just walked the same path successfully,
  // and nothing has been edited since.
  Mox::Ptr<IgmpIntfStatus> i = status_->group(group)->intf(intf);
  i->membershipDel(reporter);
}

// Removes one source under the same time rule as the whole-group case. A membership left without
// sources is removed as well.
void CorePeerSyncSm::doPeerIgmpGroupSrcNoInfo(Zenap::IpAddr group, Zenap::IntfId intf,
                                              Zenap::IpAddr reporter, Zenap::IpAddr src,
                                              Mox::Seconds lastRcvd, bool isPeerOffsetValid,
                                              Mox::Seconds peerOffset) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::doPeerIgmpGroupSrcNoInfo(Zenap::IpAddr, "
            "Zenap::IntfId, Zenap::IpAddr, Zenap::IpAddr, Mox::Seconds, bool, Mox::Seconds)"
                << ", group: " << group << ", intfId: " << intf << ", reporter: " << reporter
                << ", src: " << src);
  Mox::Ptr<IgmpMembership> m = localMembership(group, intf, reporter, false);
  if (!m) return;
  if (!peerIsNewer(lastRcvd, isPeerOffsetValid, peerOffset, m->lastReport())) return;
  MOX_TRACE(syncTraceHandle(), 8, " Delete src membership");
  m->sourceDel(src);
  if (m->sourceSize() != 0) return;
  MOX_TRACE(syncTraceHandle(), 8, " Delete reporter membership");
  // The source removal may have let the core end the membership already.
  Mox::Ptr<IgmpGroup> g = status_->group(group);
  // Unlike in doPeerIgmpGroupNoInfo, the path is checked again step by step, because sourceDel has
  // changed the status since the first lookup.
  Mox::Ptr<IgmpIntfStatus> i = g ? g->intf(intf) : nullptr;
  // Comparing with m makes sure that the membership removed is the one edited above. A new one
  // created for the same reporter in the meantime would be a different object and stays.
  if (i && i->membership(reporter) == m) i->membershipDel(reporter);
}

}  // namespace Bridging::IgmpSnooping
