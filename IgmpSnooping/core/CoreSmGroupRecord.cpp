// Group record processing: one group record of a membership report decides,
// in a fixed order, whether it is processed at all, may start the
// querier-not-present alarm, and then moves the reporter's membership of the
// group according to the membership's filter mode and the record's type,
// through the membership operations below (the report entry points:
// doIgmpGroup*, the peer variants, the IGMP profile check and the peer
// notifications).

#include <ios>
#include <limits>

#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "IgmpProfile/Profile.h"
#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmGroupLimit.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Clock.h"
#include "Mox/Text.h"

namespace Bridging::IgmpSnooping {

namespace {

// How a record type is handled: the two include types behave alike, and so
// do the two exclude types.
enum class RecordKind { include, exclude, allow, block, unknown };

// Folds the six IGMPv3 record types into four kinds plus unknown, so the state tables below need
// one row for each pair. MODE_IS_INCLUDE and CHANGE_TO_INCLUDE_MODE, for example, both give
// RecordKind::include and are handled the same from here on.
RecordKind recordKind(Gmp::Igmp::RecordType type) {
  switch (type) {
    case Gmp::Igmp::MODE_IS_INCLUDE:
    case Gmp::Igmp::CHANGE_TO_INCLUDE_MODE:
      return RecordKind::include;
    case Gmp::Igmp::MODE_IS_EXCLUDE:
    case Gmp::Igmp::CHANGE_TO_EXCLUDE_MODE:
      return RecordKind::exclude;
    case Gmp::Igmp::ALLOW_NEW_SOURCES:
      return RecordKind::allow;
    case Gmp::Igmp::BLOCK_OLD_SOURCES:
      return RecordKind::block;
  }
  // Reached for a value that matches none of the cases. The switch has no default, so an unlisted
  // value falls out of it and is reported as unknown rather than treated as one of the known
  // kinds.
  return RecordKind::unknown;
}

// The group that SSDP announcements go to; its reports never start the
// querier-not-present alarm.
constexpr Zenap::IpAddr kSsdpGroup(239, 255, 255, 250);

// The configured maximum that stands for no limit at all.
constexpr Mox::U16 kNoGroupLimit = 65535;

Rapilog::Ipv4 ipv4(Zenap::IpAddr a) { return Rapilog::Ipv4{a.value()}; }

// The reporter's membership entry with its group and interface entries,
// created as needed, carrying the report's version. With `walk` (what the
// caller's walk down the status found, the membership absent) the levels it
// found are not looked up again.
Mox::Ptr<IgmpMembership> membershipEntry(const CoreSm& core, Zenap::IpAddr group,
                                         const Zenap::IntfId& intf, Zenap::IpAddr reporter,
                                         Gmp::Igmp::IgmpVersion version,
                                         const CoreSm::StatusWalk* walk) {
  Mox::Ptr<IgmpContextStatus> status = core.status();
  // Without a status there is nowhere to keep a membership. The callers test the returned pointer
  // and then leave the record without effect.
  if (!status) return nullptr;
  const Mox::U16 vlan = core.vlanId().value();
  // Each level is looked up once; one that is absent is made.
  Mox::Ptr<IgmpGroup> groupEntry = walk ? walk->group : status->group(group);
  // Remembered because the group lookup decides how far the walk can be relied on below: its
  // interface finding holds only for a group that was already there.
  const bool newGroup = !groupEntry;
  if (newGroup) {
    groupEntry = status->groupIs(group);
    RL_RECORD(snoopRlHandle, "Group %s status on Vlan %s created.", ipv4(group), vlan);
  }
  // A group made just now is asked: its creation was heard by others.
  Mox::Ptr<IgmpIntfStatus> intfStatus =
      walk && !newGroup ? walk->intf : groupEntry->intf(intf);
  // Kept for the membership lookup that follows. An interface entry made just now is asked for the
  // reporter, since creating it may have set off other work. With a walk and an entry that was
  // already there, the lookup is skipped, as a caller passes a walk only after finding no
  // membership.
  const bool newIntf = !intfStatus;
  if (newIntf) {
    intfStatus = groupEntry->intfIs(intf);
    RL_RECORD(snoopRlHandle, "Interface %s status for group %s on Vlan %s created.",
              intf.stringValue(), ipv4(group), vlan);
  }
  Mox::Ptr<IgmpMembership> membership =
      walk && !newIntf ? nullptr : intfStatus->membership(reporter);
  if (!membership) {
    membership = intfStatus->membershipIs(reporter);
    RL_RECORD(snoopRlHandle,
              "Membership of group %s by reporter %s on interface %s on Vlan %s began.",
              ipv4(group), ipv4(reporter), intf.stringValue(), vlan);
  }
  // Set on new and existing entries alike, so the entry carries the version of the latest report.
  // doIgmpGroupNoInfoMembership reads it later to decide whether the membership may be ended.
  membership->igmpVersionIs(version);
  return membership;
}


}  // namespace

// Handles one group record and answers whether the report may be forwarded for that group. False
// comes from two places only, the profile check and the group limit; records that are ignored,
// unknown or without effect return true. doParseIgmp drops a V1 or V2 report on false, and for a
// V3 report collects the refused groups and cuts them out of the packet, so a new early return
// must choose its value with flooding in mind.
bool CoreSm::doIgmpMembershipReportProcess(const Gmp::Igmp::IgmpGroupRecord& record,
                                           Zenap::IntfId intf, Zenap::IpAddr reporter,
                                           Gmp::Igmp::IgmpVersion version,
                                           const Mox::Ptr<IgmpContextIntfCounter>& counter) {
  const Zenap::IpAddr group = record.groupAddress();
  // A default-constructed address, passed to peerNotifyNegStateSrc in place of a source when the
  // notification is about the group as a whole and not about one source.
  const Zenap::IpAddr wholeGroup;

  // 1. Reserved groups are accepted and change nothing.
  if (group.isReservedMulticast()) {
    MOX_TRACE(packetTraceHandle(), 8,
              "bool Bridging::IgmpSnooping::CoreSm::doIgmpMembershipReportProcess(const "
              "Gmp::Igmp::IgmpGroupRecord&, Zenap::IntfId, Zenap::IpAddr, "
              "Gmp::Igmp::IgmpVersion, const "
              "Mox::Ptr<Bridging::IgmpSnooping::IgmpContextIntfCounter>&)"
                  << "Found a packet with reserved multicast group dst " << group << " at "
                  << Mox::now() << " for interface " << intf);
    return true;
  }
  Mox::Ptr<IgmpContextStatus> s = status();
  // With no status nothing can be learned, but the report is still accepted, so the caller floods
  // it.
  if (!s) return true;

  // 2. The querier-not-present alarm; a running one is left as it is, and a
  // record refused below may still start it.
  if (!s->querier() && group != kSsdpGroup &&
      s->querierNotPresentExpire() > std::numeric_limits<double>::max()) {
    // The alarm counts as not running while its expiry is infinite, which is what the comparison
    // with the largest finite double tests. Setting a finite time here therefore also stops later
    // reports from pushing it back. With robustness 2, a query interval of 125 s and
    // maxNumQuerierNotSeen at 3, the expiry is 3 x 2 x 125 = 750 s from now.
    s->querierNotPresentExpireIs(Mox::now() + querierNotPresentPeriod(*s, maxNumQuerierNotSeen()));
    // Stored together with the expiry, so it describes the report that started the alarm and not
    // the latest one seen.
    s->noQuerierLogInfoIs(NoQuerierLogInfo(reporter, intf, group));
  }

  // 3. The interface's IGMP profile.
  if (!checkReportPermittedByFilterProfile(group, intf)) {
    MOX_TRACE(packetTraceHandle(), 6,
              "Dropping join from " << intf << " for group " << group
                                    << " due to filtered ip multicast address");
    return false;
  }

  // 4. Reports that come over the MLAG peer link are the peer's business.
  if (syncSm_) {
    const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlag = syncSm_->mlagInfo();
    if (mlag) {
      const Zenap::IntfId peerLink = mlag->peerLinkIntf();
      // An empty peer link is ruled out first, so that an MLAG setup without one cannot match an
      // interface by accident. The match returns true: the report is not learned here, yet it is
      // still flooded.
      if (!peerLink.empty() && peerLink == intf) {
        MOX_TRACE(packetTraceHandle(), 6, "ignoring report from peerLink intd: " << intf);
        return true;
      }
    }
  }

  // The state the record meets: a membership with a state machine is found
  // through the core's index in one lookup; otherwise the status is walked
  // down (group, interface entry, membership).
  const RecordKind kind = recordKind(record.recordType());
  // The source count changes the meaning of include and allow records: an include record without
  // sources says that the reporter wants nothing from the group any more, while one with sources
  // joins it.
  const bool hasSources = record.sourceCount() != 0;
  // A membership not found leaves the walk's findings to its creation.
  StatusWalk walk;
  // A reference into the walk, so it shows whatever the lookup below stores there. On the index
  // path it stays null although the group exists, which is why the group limit tests the
  // membership before it.
  const Mox::Ptr<IgmpGroup>& groupEntry = walk.group;
  Mox::Ptr<IgmpMembership> membership;
  CoreMembershipSm* msm = indexedMembershipSm(group, intf, reporter);
  IgmpMembership* indexed = msm ? msm->membershipEntry() : nullptr;
  // An indexed entry is used only while it still has a parent, because intfStatus below takes the
  // interface entry from there. Otherwise the status is walked, which finds just what is attached
  // to it now.
  if (indexed && indexed->parent()) {
    membership = indexed;
  } else {
    // The walk stops at the first level that is absent and leaves the lower ones null.
    // membershipEntry relies on this: a null level in the walk means that it has to be created.
    walk.group = s->group(group);
    if (walk.group) walk.intf = walk.group->intf(intf);
    if (walk.intf) membership = walk.intf->membership(reporter);
  }
  // The membership's interface entry (its parent), held for the call it is
  // handed to; found when needed.
  auto intfStatus = [&membership] {
    return Mox::Ptr<IgmpIntfStatus>(
        membership ? static_cast<IgmpIntfStatus*>(membership->parent()) : nullptr);
  };

  // 5. The group limit refuses records that would add a group, except an
  // include record without sources (it only tells the peer below).
  const Mox::U16 maxGroups = config_ ? config_->maxGroups() : kNoGroupLimit;
  // The limit counts groups, not memberships. With a maximum of 2 and two groups present, a record
  // for a third group is refused, while another reporter or interface joining one of the two
  // passes. The test goes by the group being absent: at the limit a block record, an unknown type
  // or an allow record without sources for such a group is refused here too, and so reaches
  // neither the peer nor the counter below.
  if (!membership && !groupEntry && s->groupSize() >= maxGroups &&
      !(kind == RecordKind::include && !hasSources)) {
    // Tested before the flag is raised further down, so a run of refusals writes one log line. The
    // timer, in contrast, is reset at every refusal.
    if (!s->groupLimitExceeded()) Mox::log(groupLimitExceededLog(), maxGroups, vlanId());
    MOX_TRACE(coreTraceHandle(), 7,
              "Failed to add group due to exceeding the number of allowed groups "
                  << "for this vlan. Details: group = " << group << " intf = " << intf
                  << " reporter = " << reporter << " version = " << version << ".");
    MOX_TRACE(packetTraceHandle(), 6,
              "Dropping group " << group << " from intf " << intf
                                << " because max group limit is exceeded");
    s->groupLimitExceededIs(true);
    doResetGroupLimitExceededTimer();
    return false;
  }

  // 6. The state the record meets.
  MOX_TRACE(coreTraceHandle(), 7,
            "Adding or processing group. Details: group = " << group << " intf = " << intf
                                                            << " reporter = " << reporter
                                                            << " version = " << version << ".");
  MOX_TRACE(packetTraceHandle(), 7,
            "Adding or processing group. Details: group = " << group << " intf = " << intf
                                                            << " reporter = " << reporter
                                                            << " version = " << version << ".");
  if (membership) {
    MOX_TRACE(packetTraceHandle(), 7, "Have info about group");
    MOX_TRACE(packetTraceHandle(), 7, "Info about intf: " << Mox::toText(intfStatus()));
    MOX_TRACE(packetTraceHandle(), 7, "Info about membership: " << Mox::toText(membership));
    // Done before the record type is looked at, so even an unknown type updates the version. It
    // also has to come before the operations below: a V3 record that ends a membership first
    // learned from a V1 report sets version 3 here, and doIgmpGroupNoInfoMembership would keep the
    // entry if it still saw version 1.
    membership->igmpVersionIs(version);
  }

  // 8. Unknown record types are counted and otherwise ignored, in any state.
  if (kind == RecordKind::unknown) {
    MOX_TRACE(
        coreTraceHandle(), 6,
        "Not processing IGMP group record with unknown type 0x" << std::hex << record.recordType());
    MOX_TRACE(
        packetTraceHandle(), 6,
        "Not processing IGMP group record with unknown type 0x" << std::hex << record.recordType());
    // The counter may be null, in which case the record is ignored uncounted.
    if (counter) counter->inPktIgmpOtherInc(1);
    return true;
  }

  // 7. The row of the state's table. Each row's membership operation runs
  // before its peer notification; modes sent to the peer are negative.
  if (!membership) {
    // From here to the end of this switch the walk has been made and found no membership, which is
    // the condition for handing it to the create operations.
    MOX_TRACE(packetTraceHandle(), 7, "In No Info state");
    switch (kind) {
      case RecordKind::include:
        MOX_TRACE(packetTraceHandle(), 7, "Record type include");
        if (!hasSources) {
          // There is nothing to end locally, but the peer may still hold this reporter, so it is
          // told that the whole group is gone. This row is the reason why the group limit lets
          // such a record through.
          peerNotifyNegStateSrc(group, intf, reporter, wholeGroup);
          break;
        }
        MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupIncludeMode");
        doIgmpGroupIncludeMode(record, intf, reporter, version, &walk);
        // The peer is told which mode no longer holds. After an include record the reporter is no
        // longer in exclude mode, so exclude is sent; the exclude row below sends include for the
        // same reason.
        peerNotifyNegStateMode(group, intf, reporter, Gmp::Igmp::exclude);
        break;
      case RecordKind::exclude:
        MOX_TRACE(packetTraceHandle(), 7, "Record type exclude");
        MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupExcludeMode");
        doIgmpGroupExcludeMode(group, intf, reporter, version, &walk);
        peerNotifyNegStateMode(group, intf, reporter, Gmp::Igmp::include);
        break;
      case RecordKind::allow:
        // Allowing no sources for a reporter without a membership asks for nothing, so no entry is
        // created. With sources the record starts an include membership, and unlike the include
        // row it sends the peer no notification.
        if (!hasSources) break;
        MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupIncludeMode");
        doIgmpGroupIncludeMode(record, intf, reporter, version, &walk);
        break;
      case RecordKind::block:
        MOX_TRACE(packetTraceHandle(), 7,
                  "Record type block while in No Info (Include{ }) mode. NOP");
        // Nothing is held here, so nothing is removed, but each blocked source is still passed on,
        // since the peer may hold a membership for this reporter.
        for (auto it = record.sourceIterator(); it; ++it) {
          MOX_TRACE(packetTraceHandle(), 7, "Calling sourceDel on peer");
          peerNotifyNegStateSrc(group, intf, reporter, *it);
        }
        break;
      // Unknown types have returned above; the case only completes the switch over the
      // enumeration.
      case RecordKind::unknown:
        break;
    }
    return true;
  }

  // Read once before any operation runs, because the operations below may change the filter mode
  // of the membership and the row must be chosen by the mode that the record met.
  const bool excludeMode = membership->filterMode() == Gmp::Igmp::exclude;
  if (excludeMode) {
    MOX_TRACE(packetTraceHandle(), 7, "Group in Exclude mode");
  } else {
    MOX_TRACE(packetTraceHandle(), 7, "Group in Include mode mode");
  }
  switch (kind) {
    case RecordKind::include:
      MOX_TRACE(packetTraceHandle(), 7, "Record type include");
      if (!hasSources) {
        MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupNoInfoMembership");
        // The interface entry is found through the membership's parent, so it has to be fetched
        // while the membership is still attached, as it is here.
        doIgmpGroupNoInfoMembership(group, intfStatus(), membership, reporter);
        peerNotifyNegStateSrc(group, intf, reporter, wholeGroup);
        break;
      }
      MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupIncludeModeMembership");
      // Also the way from exclude to include mode: the operation sets the filter mode whatever it
      // was before.
      doIgmpGroupIncludeModeMembership(record, membership);
      peerNotifyNegStateMode(group, intf, reporter, Gmp::Igmp::exclude);
      break;
    case RecordKind::exclude:
      MOX_TRACE(packetTraceHandle(), 7, "Record type exclude");
      MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupExcludeModeMembership");
      // Covers both a refresh of an exclude membership and the change from include to exclude.
      // Sources already held are left as they are.
      doIgmpGroupExcludeModeMembership(membership);
      peerNotifyNegStateMode(group, intf, reporter, Gmp::Igmp::include);
      break;
    case RecordKind::allow:
      if (excludeMode) {
        // Only a reporter the MLAG peer holds in include mode moves here.
        MOX_TRACE(packetTraceHandle(), 7, "Record type allow while in exclude Mode");
        if (!hasSources) {
          MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupNoInfoMembership");
          // The membership ends only if the peer's mode for this reporter is include. The
          // notification that follows is sent either way.
          doPeerIgmpGroupNoInfoMembership(group, intfStatus(), membership, reporter);
          peerNotifyNegStateSrc(group, intf, reporter, wholeGroup);
        } else {
          MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupIncludeModeMembership");
          doPeerIgmpGroupIncludeModeMembership(record, intf, reporter, membership);
        }
        break;
      }
      MOX_TRACE(packetTraceHandle(), 7, "Record type allow");
      // An empty allow record adds nothing to an include membership and does not refresh it
      // either, unlike one with sources, which renews the last report time.
      if (!hasSources) break;
      MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupIncludeModeMembership");
      doIgmpGroupIncludeModeMembership(record, membership);
      break;
    case RecordKind::block:
      if (excludeMode) {
        // No source is removed and the membership is not refreshed.
        MOX_TRACE(packetTraceHandle(), 7, "Record type block while in exclude Mode");
        // An exclude membership is not narrowed by blocked sources, so the entry stays untouched
        // and the sources only go to the peer.
        for (auto it = record.sourceIterator(); it; ++it) {
          MOX_TRACE(packetTraceHandle(), 7, "Calling sourceDel");
          peerNotifyNegStateSrc(group, intf, reporter, *it);
        }
        break;
      }
      MOX_TRACE(packetTraceHandle(), 7, "Record type block");
      for (auto it = record.sourceIterator(); it; ++it) {
        MOX_TRACE(packetTraceHandle(), 7, "Calling sourceDel");
        membership->sourceDel(*it);
        peerNotifyNegStateSrc(group, intf, reporter, *it);
      }
      // An include membership without sources wants no traffic, so it ends here. If A and B are
      // held, blocking A leaves B and the membership stays; blocking B as well brings the size to
      // 0 and ends it. The test comes after the loop, so all sources of the record are removed and
      // notified before the entry goes.
      if (membership->sourceSize() == 0) {
        MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupNoInfoMembership");
        doIgmpGroupNoInfoMembership(group, intfStatus(), membership, reporter);
      }
      break;
    case RecordKind::unknown:
      break;
  }
  return true;
}

// === membership operations of the core =======================================

void CoreSm::doIgmpGroupExcludeMode(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                                    Gmp::Igmp::IgmpVersion version, const StatusWalk* walk) {
  if (Mox::Ptr<IgmpMembership> m = membershipEntry(*this, group, intf, reporter, version, walk)) {
    doIgmpGroupExcludeModeMembership(m);
  }
}

void CoreSm::doIgmpGroupIncludeMode(const Gmp::Igmp::IgmpGroupRecord& record, Zenap::IntfId intf,
                                    Zenap::IpAddr reporter, Gmp::Igmp::IgmpVersion version,
                                    const StatusWalk* walk) {
  if (Mox::Ptr<IgmpMembership> m =
          membershipEntry(*this, record.groupAddress(), intf, reporter, version, walk)) {
    doIgmpGroupIncludeModeMembership(record, m);
  }
}

// Ends a membership by its addresses, as the V2 leave path needs it. The lookup creates nothing,
// and a level that is absent ends the call; an absent membership is caught in the operation it
// calls.
void CoreSm::doIgmpGroupNoInfo(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter) {
  Mox::Ptr<IgmpContextStatus> s = status();
  Mox::Ptr<IgmpGroup> groupEntry = s ? s->group(group) : nullptr;
  Mox::Ptr<IgmpIntfStatus> intfStatus = groupEntry ? groupEntry->intf(intf) : nullptr;
  if (!intfStatus) return;
  doIgmpGroupNoInfoMembership(group, intfStatus, intfStatus->membership(reporter), reporter);
}

void CoreSm::doIgmpGroupExcludeModeMembership(const Mox::Ptr<IgmpMembership>& membership) {
  if (!membership) return;
  // 0.0 stands for not yet reported. The first report time is set once and later reports keep it,
  // while the last report time moves on.
  if (membership->firstReport() == 0.0) membership->firstReportIs(Mox::now());
  membership->filterModeIs(Gmp::Igmp::exclude);
  // While a group-specific query is pending, the report is noted in the state alone and the last
  // report time is not touched here. The include operation has no such branch and renews the time
  // at once.
  if (membership->state() == IgmpMembershipState::groupSpecificQueryPending) {
    // The membership state machine renews it when its timer fires.
    membership->stateIs(IgmpMembershipState::reportedWhilePending);
    return;
  }
  membership->lastReportIs(Mox::now());
}

void CoreSm::doIgmpGroupIncludeModeMembership(const Gmp::Igmp::IgmpGroupRecord& record,
                                              const Mox::Ptr<IgmpMembership>& membership) {
  if (!membership) return;
  if (membership->firstReport() == 0.0) membership->firstReportIs(Mox::now());
  membership->filterModeIs(Gmp::Igmp::include);
  membership->lastReportIs(Mox::now());
  for (auto src = record.sourceIterator(); src; ++src) {
    // Adds the source if needed and sets its age to 0, so a repeated source in a record does no
    // more than reset the age again. Sources the record leaves out are kept: with A and B held, an
    // include record naming only A leaves both, with A renewed.
    membership->sourceIs(*src)->sourceAgeIs(0);
  }
}

void CoreSm::doIgmpGroupNoInfoMembership(Zenap::IpAddr group,
                                         const Mox::Ptr<IgmpIntfStatus>& intfStatus,
                                         const Mox::Ptr<IgmpMembership>& membership,
                                         Zenap::IpAddr reporter) {
  if (!membership || !intfStatus) return;
  const Gmp::Igmp::IgmpVersion version = membership->igmpVersion();
  // Only version 2 and 3 memberships can be ended this way. A V2 leave does not change the stored
  // version, so an entry last refreshed by a V1 report survives the leave.
  if (version != Gmp::Igmp::igmpVersion2 && version != Gmp::Igmp::igmpVersion3) return;
  // Written before the removal, while the entry it reports on is still there.
  RL_RECORD(snoopRlHandle,
            "Membership of group %s by reporter %s on interface %s on Vlan %s ended.", ipv4(group),
            ipv4(reporter), intfStatus->intf().stringValue(), vlanNumber());
  intfStatus->membershipDel(reporter);
}

void CoreSm::doPeerIgmpGroupIncludeModeMembership(const Gmp::Igmp::IgmpGroupRecord& record,
                                                  Zenap::IntfId intf, Zenap::IpAddr reporter,
                                                  const Mox::Ptr<IgmpMembership>& membership) {
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::doPeerIgmpGroupIncludeModeMembership(const "
            "Gmp::Igmp::IgmpGroupRecord&, Zenap::IntfId, Zenap::IpAddr, const "
            "Mox::Ptr<Bridging::IgmpSnooping::IgmpMembership>&)"
                << " group " << record.groupAddress() << " intf " << intf << " reporter "
                << reporter);
  if (!membership) return;
  // A peer that holds nothing for this reporter counts as exclude in getPeerMembershipMode, so an
  // absent peer state also leaves the membership in exclude mode.
  if (getPeerMembershipMode(record.groupAddress(), intf, reporter) != Gmp::Igmp::include) return;
  doIgmpGroupIncludeModeMembership(record, membership);
}

void CoreSm::doPeerIgmpGroupNoInfoMembership(Zenap::IpAddr group,
                                             const Mox::Ptr<IgmpIntfStatus>& intfStatus,
                                             const Mox::Ptr<IgmpMembership>& membership,
                                             Zenap::IpAddr reporter) {
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::doPeerIgmpGroupNoInfoMembership(Zenap::IpAddr, "
            "const Mox::Ptr<Bridging::IgmpSnooping::IgmpIntfStatus>&, const "
            "Mox::Ptr<Bridging::IgmpSnooping::IgmpMembership>&, Zenap::IpAddr)"
                << " group " << group << " reporter " << reporter);
  // Checked here because the interface id is read from it in the next step. A null membership is
  // left to the operation called at the end.
  if (!intfStatus) return;
  if (getPeerMembershipMode(group, intfStatus->intf(), reporter) != Gmp::Igmp::include) return;
  doIgmpGroupNoInfoMembership(group, intfStatus, membership, reporter);
}

// Walks the state machines, not the status, from group to interface to reporter, and returns the
// mode recorded for the peer. A level that is absent is logged and answered with exclude. Both
// callers act only on include, so exclude is the answer that changes nothing.
Gmp::Igmp::IgmpFilterMode CoreSm::getPeerMembershipMode(Zenap::IpAddr group, Zenap::IntfId intf,
                                                        Zenap::IpAddr reporter) {
  MOX_TRACE(syncTraceHandle(), 8,
            "Gmp::Igmp::IgmpFilterMode "
            "Bridging::IgmpSnooping::CoreSm::getPeerMembershipMode(Zenap::IpAddr, Zenap::IntfId, "
            "Zenap::IpAddr)"
                << ", group: " << group << ", intfId: " << intf << ", reporter: " << reporter);
  Mox::Ptr<CoreGroupMembershipSm> gsm = groupSm(group);
  if (!gsm) {
    RL_RECORD(snoopRlHandle, "Group %s status on Vlan %s not there.", ipv4(group), vlanNumber());
    return Gmp::Igmp::exclude;
  }
  Mox::Ptr<CoreIntfMembershipSm> ism = gsm->intfSm(intf);
  if (!ism) {
    RL_RECORD(snoopRlHandle, "Interface %s status for group %s on Vlan %s not there.",
              intf.stringValue(), ipv4(group), vlanNumber());
    return Gmp::Igmp::exclude;
  }
  Mox::Ptr<CoreMembershipSm> msm = ism->membership(reporter);
  if (!msm) {
    RL_RECORD(snoopRlHandle,
              "Membership of group %s by reporter %s on interface %s on Vlan %s not there.",
              ipv4(group), ipv4(reporter), intf.stringValue(), vlanNumber());
    return Gmp::Igmp::exclude;
  }
  return msm->peerFilterMode();
}

bool CoreSm::checkReportPermittedByFilterProfile(Zenap::IpAddr group, Zenap::IntfId intf) const {
  MOX_TRACE(coreTraceHandle(), 8,
            "bool Bridging::IgmpSnooping::CoreSm::checkReportPermittedByFilterProfile("
            "Zenap::IpAddr, Zenap::IntfId) const"
                << " for " << intf << "with group " << group);
  // The configuration's parent is, in practice, exactly the protocol
  // configuration: its type record says so without a dynamic_cast.
  const Mox::Entity* parent = config_ ? config_->parent() : nullptr;
  // The cast without a check is taken only when the type record matches exactly. Anything else,
  // including a derived type or a null parent, goes through dynamic_cast, which gives null if it
  // does not fit.
  const auto* protocolConfig =
      parent && parent->fwkType() == &IgmpProtocolConfig::moxType()
          ? static_cast<const IgmpProtocolConfig*>(parent)
          : dynamic_cast<const IgmpProtocolConfig*>(parent);
  Mox::Ptr<IntfConfig> intfConfig = protocolConfig ? protocolConfig->intfConfig(intf) : nullptr;
  // The check only ever refuses on the word of a profile that was found. If the interface
  // configuration, the profile configuration or the named profile is absent, the group is
  // permitted.
  if (!intfConfig || !profileConfig_) return true;
  Mox::Ptr<IgmpProfile::Profile> profile = profileConfig_->profile(intfConfig->profileName());
  if (!profile) return true;
  const bool inProfile = profile->contains(group);
  return profile->action() == IgmpProfile::permit ? inProfile : !inProfile;
}

void CoreSm::peerNotifyNegStateMode(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                                    Gmp::Igmp::IgmpFilterMode mode) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::peerNotifyNegStateMode(Zenap::IpAddr, "
            "Zenap::IntfId, Zenap::IpAddr, Gmp::Igmp::IgmpFilterMode)"
                << ", group: " << group << ", intf: " << intf << ", reporter: " << reporter
                << ", mode: " << mode);
  // Without a sync state machine there is no peer to tell, so callers can notify without testing
  // for one. The same holds for the source variant below.
  if (syncSm_) syncSm_->addNegMembershipMode(group, intf, reporter, mode);
}

void CoreSm::peerNotifyNegStateSrc(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                                   Zenap::IpAddr source) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::peerNotifyNegStateSrc(Zenap::IpAddr, "
            "Zenap::IntfId, Zenap::IpAddr, Zenap::IpAddr)"
                << ", group: " << group << ", intf: " << intf << ", reporter: " << reporter
                << ", source: " << source);
  if (syncSm_) syncSm_->addNegMembershipSrc(group, intf, reporter, source);
}

}  // namespace Bridging::IgmpSnooping
