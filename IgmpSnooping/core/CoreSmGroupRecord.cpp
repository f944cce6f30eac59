// Group record processing: one group record of a membership report decides,
// in a fixed order, whether it is processed at all, may start the
// querier-not-present alarm, and then moves the reporter's membership of the
// group according to the membership's filter mode and the record's type.

#include <ios>
#include <limits>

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
  return RecordKind::unknown;
}

// The group that SSDP announcements go to; its reports never start the
// querier-not-present alarm.
constexpr Zenap::IpAddr kSsdpGroup(239, 255, 255, 250);

// The configured maximum that stands for no limit at all.
constexpr Mox::U16 kNoGroupLimit = 65535;

}  // namespace

bool CoreSm::doIgmpMembershipReportProcess(const Gmp::Igmp::IgmpGroupRecord& record,
                                           Zenap::IntfId intf, Zenap::IpAddr reporter,
                                           Gmp::Igmp::IgmpVersion version,
                                           const Mox::Ptr<IgmpContextIntfCounter>& counter) {
  const Zenap::IpAddr group = record.groupAddress();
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
  if (!s) return true;

  // 2. The querier-not-present alarm; a running one is left as it is, and a
  // record refused below may still start it.
  if (!s->querier() && group != kSsdpGroup &&
      s->querierNotPresentExpire() > std::numeric_limits<double>::max()) {
    s->querierNotPresentExpireIs(Mox::now() + querierNotPresentPeriod(*s, maxNumQuerierNotSeen()));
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
      if (!peerLink.empty() && peerLink == intf) {
        MOX_TRACE(packetTraceHandle(), 6, "ignoring report from peerLink intd: " << intf);
        return true;
      }
    }
  }

  // 5. The group limit refuses records that would add a group, except an
  // include record without sources (it only tells the peer below).
  const RecordKind kind = recordKind(record.recordType());
  const bool hasSources = record.sourceCount() != 0;
  Mox::Ptr<IgmpGroup> groupEntry = s->group(group);
  const Mox::U16 maxGroups = config_ ? config_->maxGroups() : kNoGroupLimit;
  if (!groupEntry && s->groupSize() >= maxGroups && !(kind == RecordKind::include && !hasSources)) {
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
  Mox::Ptr<IgmpIntfStatus> intfStatus = groupEntry ? groupEntry->intf(intf) : nullptr;
  Mox::Ptr<IgmpMembership> membership = intfStatus ? intfStatus->membership(reporter) : nullptr;
  if (membership) {
    MOX_TRACE(packetTraceHandle(), 7, "Have info about group");
    MOX_TRACE(packetTraceHandle(), 7, "Info about intf: " << Mox::toText(intfStatus));
    MOX_TRACE(packetTraceHandle(), 7, "Info about membership: " << Mox::toText(membership));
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
    if (counter) counter->inPktIgmpOtherInc(1);
    return true;
  }

  // 7. The row of the state's table. Each row's membership operation runs
  // before its peer notification; modes sent to the peer are negative.
  if (!membership) {
    MOX_TRACE(packetTraceHandle(), 7, "In No Info state");
    switch (kind) {
      case RecordKind::include:
        MOX_TRACE(packetTraceHandle(), 7, "Record type include");
        if (!hasSources) {
          peerNotifyNegStateSrc(group, intf, reporter, wholeGroup);
          break;
        }
        MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupIncludeMode");
        doIgmpGroupIncludeMode(record, intf, reporter, version);
        peerNotifyNegStateMode(group, intf, reporter, Gmp::Igmp::exclude);
        break;
      case RecordKind::exclude:
        MOX_TRACE(packetTraceHandle(), 7, "Record type exclude");
        MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupExcludeMode");
        doIgmpGroupExcludeMode(group, intf, reporter, version);
        peerNotifyNegStateMode(group, intf, reporter, Gmp::Igmp::include);
        break;
      case RecordKind::allow:
        if (!hasSources) break;
        MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupIncludeMode");
        doIgmpGroupIncludeMode(record, intf, reporter, version);
        break;
      case RecordKind::block:
        MOX_TRACE(packetTraceHandle(), 7,
                  "Record type block while in No Info (Include{ }) mode. NOP");
        for (auto it = record.sourceIterator(); it; ++it) {
          MOX_TRACE(packetTraceHandle(), 7, "Calling sourceDel on peer");
          peerNotifyNegStateSrc(group, intf, reporter, *it);
        }
        break;
      case RecordKind::unknown:
        break;
    }
    return true;
  }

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
        doIgmpGroupNoInfoMembership(group, intfStatus, membership, reporter);
        peerNotifyNegStateSrc(group, intf, reporter, wholeGroup);
        break;
      }
      MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupIncludeModeMembership");
      doIgmpGroupIncludeModeMembership(record, membership);
      peerNotifyNegStateMode(group, intf, reporter, Gmp::Igmp::exclude);
      break;
    case RecordKind::exclude:
      MOX_TRACE(packetTraceHandle(), 7, "Record type exclude");
      MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupExcludeModeMembership");
      doIgmpGroupExcludeModeMembership(membership);
      peerNotifyNegStateMode(group, intf, reporter, Gmp::Igmp::include);
      break;
    case RecordKind::allow:
      if (excludeMode) {
        // Only a reporter the MLAG peer holds in include mode moves here.
        MOX_TRACE(packetTraceHandle(), 7, "Record type allow while in exclude Mode");
        if (!hasSources) {
          MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupNoInfoMembership");
          doPeerIgmpGroupNoInfoMembership(group, intfStatus, membership, reporter);
          peerNotifyNegStateSrc(group, intf, reporter, wholeGroup);
        } else {
          MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupIncludeModeMembership");
          doPeerIgmpGroupIncludeModeMembership(record, intf, reporter, membership);
        }
        break;
      }
      MOX_TRACE(packetTraceHandle(), 7, "Record type allow");
      if (!hasSources) break;
      MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupIncludeModeMembership");
      doIgmpGroupIncludeModeMembership(record, membership);
      break;
    case RecordKind::block:
      if (excludeMode) {
        // No source is removed and the membership is not refreshed.
        MOX_TRACE(packetTraceHandle(), 7, "Record type block while in exclude Mode");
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
      if (membership->sourceSize() == 0) {
        MOX_TRACE(packetTraceHandle(), 7, "Calling doIgmpGroupNoInfoMembership");
        doIgmpGroupNoInfoMembership(group, intfStatus, membership, reporter);
      }
      break;
    case RecordKind::unknown:
      break;
  }
  return true;
}

}  // namespace Bridging::IgmpSnooping
