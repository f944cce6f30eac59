// The core's packet front end: every IGMP or PIM packet the VLAN glue accepts
// is checked, counted, handed to the learning operations by message type and
// flooded at most once.

#include <ios>
#include <string>

#include "Bridging/IgmpSnooping/IgmpReportFilterEdit.h"
#include "Gmp/Igmp.h"
#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Exception.h"
#include "Zenap/Pkt.h"

namespace Bridging::IgmpSnooping {

namespace {

// Message types matched in the switch of doParseIgmp next to those named in Gmp::Igmp. A type
// without a case, such as 0x31, is flooded as unknown.
constexpr Mox::U8 kDvmrp = 0x13;
constexpr Mox::U8 kMrdAdvertisement = 0x30;
constexpr Mox::U8 kMrdTermination = 0x32;

// Two lengths are checked: the minimum that every IGMP packet must have before its type is read,
// and the fixed header that a message needs before its group address is read.
constexpr size_t kIgmpMinBytes = Zenap::IgmpCommonHdr::kMinBytes;
constexpr size_t kIgmpFixedBytes = Zenap::IgmpV12Hdr::kBytes;

// Lifetimes in seconds given to doMulticastRouter when a DVMRP probe or a PIM hello shows a router
// on an interface.
constexpr Mox::Seconds kDvmrpLife = 35.0;
constexpr Mox::Seconds kPimLife = 105.0;
// A router discovery advertisement lives this many advertisement intervals.
constexpr Mox::Seconds kMrdLifeFactor = 3.025;

#define PARSE_IGMP_SIG                                                                          \
  "void Bridging::IgmpSnooping::CoreSm::doParseIgmp(Zenap::IntfId, const "                      \
  "Mox::Ptr<Zenap::Pkt>&, const Mox::Ptr<Zenap::IpHdr>&, const "                                \
  "Mox::Ptr<Bridging::IgmpSnooping::IgmpSnoopingFlooder>&)"
#define PARSE_PIM_SIG                                                                           \
  "void Bridging::IgmpSnooping::CoreSm::doParsePim(Zenap::IntfId, const Mox::Ptr<Zenap::Pkt>&, " \
  "const Mox::Ptr<Zenap::IpHdr>&)"

// A line written on the core's facility and then on the packet facility.
#define TRACE_BOTH(level, ...)                              \
  do {                                                      \
    MOX_TRACE(coreTraceHandle(), level, __VA_ARGS__);       \
    MOX_TRACE(packetTraceHandle(), level, __VA_ARGS__);     \
  } while (false)

}  // namespace

// Expects a packet that begins at its IP header, on an interface enabled for snooping. It moves
// the packet's own offsets so that the parsers see the IGMP or PIM message alone; the IP header
// stays reachable through ipHdr. The flooder goes only to the IGMP parser.
void CoreSm::doRxPkt(Zenap::IntfId intf, const Mox::Ptr<Zenap::Pkt>& pkt,
                     const Mox::Ptr<IgmpSnoopingFlooder>& flooder) {
  MOX_ASSERT(pkt);
  MOX_ASSERT(enabledIntf(intf));
  // Lives for this call only: nothing that sees it keeps it.
  Mox::Pinned<Zenap::IpHdr> ipHdr(pkt);
  const Mox::U8 protocol = ipHdr->protocol();
  if (protocol != Zenap::IpHdr::kProtocolIgmp && protocol != Zenap::IpHdr::kProtocolPim) {
    MOX_TRACE(coreTraceHandle(), 6,
              "Ignoring pkt of IP protocol " << unsigned(protocol) << " on " << intf);
    return;
  }
  // The VLAN glue checked the header checksum and the total length only: a
  // header length below 20 bytes or beyond the packet would put the message
  // before the header or past the end.
  if (!ipHdr->valid() || ipHdr->headerBytes() > ipHdr->totalLength()) {
    MOX_TRACE(coreTraceHandle(), 6, "Dropping pkt with bad IP header length on " << intf);
    IgmpContextIntfCounter* counter = intfCounter(intf);
    MOX_ASSERT(counter);
    counter->inPktTooShortInc(1);
    return;
  }
  // Uses the real header length, so IP options such as Router Alert are skipped too. It has to
  // come before the trimming below, which compares the payload length with what is left after the
  // header.
  pkt->beginOffsetIs(pkt->beginOffset() + ipHdr->headerBytes());
  const size_t payloadLen = ipHdr->payloadLen();
  // Cuts off the padding of short Ethernet frames. A 28-byte IP packet with a 20-byte header in a
  // 46-byte Ethernet payload leaves 26 bytes after the header, of which 8 are the message. Without
  // the cut doParseIgmp, which tells V2 from V3 queries by length, would take an 8-byte V2 query
  // for a V3 one.
  if (payloadLen < pkt->len()) {
    MOX_TRACE(coreTraceHandle(), 6,
              "Truncating pkt to ip len: " << pkt->len() << " vs. " << payloadLen);
    pkt->endOffsetIs(pkt->beginOffset() + payloadLen);
  }
  if (protocol == Zenap::IpHdr::kProtocolIgmp) {
    doParseIgmp(intf, pkt, ipHdr.ptr(), flooder);
  } else {
    doParsePim(intf, pkt, ipHdr.ptr());
  }
}

// Each message type goes through the same order: length check, counting, learning, then one flood
// as the last step. A return before the flood drops the packet, so a new check that refuses a
// packet must come ahead of it.
void CoreSm::doParseIgmp(Zenap::IntfId intf, const Mox::Ptr<Zenap::Pkt>& pkt,
                         const Mox::Ptr<Zenap::IpHdr>& ipHdr,
                         const Mox::Ptr<IgmpSnoopingFlooder>& flooder) {
  TRACE_BOTH(8, PARSE_IGMP_SIG << " for " << intf);
  const Mox::Ptr<IgmpContextIntfCounter> counter(intfCounter(intf));
  MOX_ASSERT(counter);

  const size_t len = pkt->len();
  // Must precede any read of the message, since even the type and the checksum lie in these bytes.
  if (len < kIgmpMinBytes) {
    TRACE_BOTH(6, "Dropping too-small IGMP packet on " << intf);
    counter->inPktTooShortInc(1);
    return;
  }
  Zenap::IgmpCommonHdr igmp(pkt);
  // A report most often refreshes a membership: its index entry is fetched
  // while the checksum and the counters are done. The group is read here
  // only as a hint (in bounds; nothing is decided on it yet).
  if (len >= kIgmpFixedBytes && (igmp.messageType() == Gmp::Igmp::kV1MembershipReport ||
                                 igmp.messageType() == Gmp::Igmp::kV2MembershipReport)) {
    membershipIndexPrefetch(igmp.groupAddress(), intf, ipHdr->src());
  }
  // The sum includes the checksum field itself, so an intact message gives 0. Nothing is learned
  // or flooded before this point.
  if (igmp.computedChecksum(ipHdr->payloadLen()) != 0) {
    TRACE_BOTH(6, "Dropping packet with bad IGMP checksum on " << intf);
    counter->inPktBadIgmpChecksumInc(1);
    return;
  }

  const Zenap::IpAddr source = ipHdr->src();
  const Mox::Ptr<IgmpContextStatus> s = status();
  // Reports go to router ports only, unless the status enables report flooding, which adds the
  // switch ports. Without a status the narrower choice applies.
  const IgmpSnoopingFloodType reportFloodType =
      s && s->reportFloodingEnabled() ? floodTypeRouterAndSwitchPort : floodTypeRouter;
  const Mox::U8 type = igmp.messageType();
  auto flood = [&](IgmpSnoopingFloodType floodType, IgmpSnoopingPktType pktType,
                   Zenap::IpAddr group = Zenap::IpAddr()) {
    doFlood(pkt, floodType, intf, Zenap::IntfId(), pktType, group, false, flooder);
  };

  switch (type) {
    case Gmp::Igmp::kMembershipQuery: {
      MOX_TRACE(packetTraceHandle(), 6, "Processing a query");
      if (len < kIgmpFixedBytes) {
        TRACE_BOTH(6, "Dropping too-small IGMP Query on " << intf);
        counter->inPktTooShortInc(1);
        return;
      }
      Gmp::Igmp::IgmpQuery query;
      // The version follows from the response code and the length. An 8-byte query with code 0 is
      // V1, an 8-byte query with code 100 is V2, and a 12-byte query with code 100 is V3 and needs
      // the full parser.
      if (igmp.maxResponseCode() == 0) {
        MOX_TRACE(packetTraceHandle(), 6, "Processing a V1 query");
        counter->inPktIgmpV1QueryInc(1);
        query = Gmp::Igmp::IgmpQuery(Gmp::Igmp::igmpVersion1, 0, igmp.groupAddress());
      } else if (len == kIgmpFixedBytes) {
        MOX_TRACE(packetTraceHandle(), 6, "Processing a V2 query");
        counter->inPktIgmpV2QueryInc(1);
        query = Gmp::Igmp::IgmpQuery(Gmp::Igmp::igmpVersion2, igmp.maxResponseCode(),
                                     igmp.groupAddress());
      } else {
        MOX_TRACE(packetTraceHandle(), 6, "Processing a V3 query");
        counter->inPktIgmpV3QueryInc(1);
        query = Gmp::Igmp::doIgmpMembershipQueryParse(pkt);
        // The V3 query counter has already been raised, so an invalid query shows up in both that
        // counter and the too-short one.
        if (!query.valid()) {
          MOX_TRACE(packetTraceHandle(), 6, "Dropping an invalid V3 query");
          counter->inPktTooShortInc(1);
          return;
        }
        MOX_TRACE(packetTraceHandle(), 6, "Processing a valid V3 query");
      }
      const GroupAddressFloodTypePair result = doIgmpMembershipQueryProcess(
          query, intf, GroupAddressFloodTypePair(Zenap::IpAddr(), floodTypeVlan));
      // A query from the zero source address takes no part in the querier election and marks no
      // router port, but it is still processed and flooded.
      if (!source.isZero()) {
        Mox::Pinned<Zenap::IgmpV12Hdr> igmpHdr(pkt);
        doQuerierElection(intf, ipHdr, igmpHdr.ptr(), query.version());
        // The status is fetched again and tested, as query processing and the election have run
        // since it was first read. The interval used for the router port is thus the one in force
        // after the election.
        const Mox::Ptr<IgmpContextStatus> current = status();
        if (current) {
          doMulticastRouter(source, intf, current->otherQuerierPresentInterval(),
                            routerTypeQuerier);
        }
      }
      // Kept for the start-up queries and the restart restore, which send it
      // again as the general query; only whole Ethernet frames are kept.
      if (result.groupAddress.isZero() && queryStoredAsLatest(query)) {
        // The zero group in the result marks a general query; group-specific ones are not kept.
        const Mox::Ptr<IgmpContextStatus> current = status();
        if (current && ipHdr->offset() == Zenap::EthHdr::kBytes) {
          current->latestQueryIs(pkt->stringValue());
        }
      }
      flood(result.floodType, pktTypeQuery, result.groupAddress);
      return;
    }

    case Gmp::Igmp::kV1MembershipReport:
    case Gmp::Igmp::kV2MembershipReport: {
      if (len < kIgmpFixedBytes) {
        MOX_TRACE(packetTraceHandle(), 6, "Dropping too-small IGMP Report on " << intf);
        MOX_TRACE(coreTraceHandle(), 6, "Dropping too-small IGMP Report on " << intf);
        counter->inPktTooShortInc(1);
        return;
      }
      Gmp::Igmp::IgmpVersion version;
      if (type == Gmp::Igmp::kV1MembershipReport) {
        counter->inPktIgmpV1ReportInc(1);
        version = Gmp::Igmp::igmpVersion1;
      } else {
        counter->inPktIgmpV2ReportInc(1);
        version = Gmp::Igmp::igmpVersion2;
      }
      MOX_TRACE(packetTraceHandle(), 6, "Processing a valid V1 or V2 report");
      const Zenap::IpAddr group = igmp.groupAddress();
      // V1 and V2 reports cannot name sources, so a join is expressed as an exclude record with an
      // empty source list, which means traffic from any source. This lets all versions share
      // doIgmpMembershipReportProcess.
      const Gmp::Igmp::IgmpGroupRecord record(version, Gmp::Igmp::MODE_IS_EXCLUDE, group);
      // A V1 or V2 report carries a single group, so a refusal drops the whole packet instead of
      // editing it.
      if (!doIgmpMembershipReportProcess(record, intf, source, version, counter)) {
        MOX_TRACE(coreTraceHandle(), 6,
                  "Dropping join report from  " << intf << "for group " << group);
        return;
      }
      flood(reportFloodType, pktTypeReport);
      return;
    }

    case Gmp::Igmp::kV3MembershipReport: {
      counter->inPktIgmpV3ReportInc(1);
      MOX_TRACE(packetTraceHandle(), 6, "Parsing a V3 report");
      const Gmp::Igmp::IgmpV3MembershipReport report = Gmp::Igmp::doIgmpV3MembershipReportParse(pkt);
      if (!report.valid()) {
        MOX_TRACE(packetTraceHandle(), 6, "Dropping an invalid V3 report");
        counter->inPktTooShortInc(1);
        return;
      }
      MOX_TRACE(packetTraceHandle(), 6, "Processing a valid V3 report");
      Mox::Ptr<Gmp::Igmp::GroupList> refused;
      const size_t records = report.groupRecordCount();
      // Records are handled one by one and a refused one does not stop the rest. The list of
      // refused groups is made only at the first refusal, so a null list later means that the
      // packet can go out unchanged.
      for (size_t i = 0; i < records; ++i) {
        const Gmp::Igmp::IgmpGroupRecord& record = report.groupRecord(i);
        if (doIgmpMembershipReportProcess(record, intf, source, Gmp::Igmp::igmpVersion3,
                                          counter)) {
          continue;
        }
        MOX_TRACE(coreTraceHandle(), 6,
                  "Dropping join report from  " << intf << " for group "
                                                << record.groupAddress());
        if (!refused) refused = Gmp::Igmp::GroupList::GroupListIs();
        refused->groupListIs(record.groupAddress(), true);
        // Raised once per refused record, which makes the count comparable with the number of
        // records in the report.
        refused->groupCountInc(1);
      }
      // With three records and one refused, the packet is rewritten without that group and
      // flooded. With three refused it is dropped. If the rewrite fails it is dropped as well,
      // though what the accepted records have taught is kept.
      if (refused) {
        if (refused->groupCount() == records) {
          MOX_TRACE(packetTraceHandle(), 6, "Dropping V3 report as all groups were dropped");
          return;
        }
        if (!doIgmpV3MembershipReportFilterEdit(pkt, refused, ipHdr)) {
          MOX_TRACE(packetTraceHandle(), 6, "Dropping a V3 report due to failed rewrite");
          return;
        }
      }
      flood(reportFloodType, pktTypeReport);
      return;
    }

    case Gmp::Igmp::kV2LeaveGroup: {
      if (len < kIgmpFixedBytes) {
        TRACE_BOTH(6, "Dropping too-small IGMPv2 Leave on " << intf);
        counter->inPktTooShortInc(1);
        return;
      }
      const Zenap::IpAddr group = igmp.groupAddress();
      const Mox::Ptr<::IgmpSnooping::MlagInfo const> mlag =
          syncSm_ ? syncSm_->mlagInfo() : Mox::Ptr<::IgmpSnooping::MlagInfo const>();
      // A leave that came over the peer link changes no membership here and sends no notification
      // back to the peer; it is only counted and flooded.
      if (mlag && mlag->peerLinkIntf() == intf) {
        MOX_TRACE(packetTraceHandle(), 6, "ignoring report from peerLink intd: " << intf);
        counter->inPktIgmpV2LeaveInc(1);
        flood(reportFloodType, pktTypeOther);
        return;
      }
      MOX_TRACE(packetTraceHandle(), 6, "Processing a valid V2 leave");
      // The membership is ended at once only with immediate leave and a non-zero group. Otherwise
      // this branch leaves the entry as it is, and the leave is just passed to the peer and
      // flooded.
      if (config_ && config_->immediateLeave() && !group.isZero()) {
        doIgmpGroupNoInfo(group, intf, source);
      }
      peerNotifyNegStateSrc(group, intf, source, Zenap::IpAddr());
      counter->inPktIgmpV2LeaveInc(1);
      flood(reportFloodType, pktTypeLeave);
      return;
    }

    case kDvmrp: {
      if (len < Zenap::DvmrpHdr::kMinBytes) {
        MOX_TRACE(coreTraceHandle(), 6, "Dropping too-small DVMRP packet on " << intf);
        counter->inPktTooShortInc(1);
        return;
      }
      counter->inPktDvmrpInc(1);
      // The length was checked above because the code is read from the DVMRP header. Only a probe
      // marks the interface as a router port, but all DVMRP packets are flooded.
      if (Zenap::DvmrpHdr(pkt).code() == Zenap::DvmrpHdr::kCodeProbe) {
        doMulticastRouter(source, intf, kDvmrpLife, routerTypeDvmrp);
      }
      flood(floodTypeVlan, pktTypeOther);
      return;
    }

    case kMrdAdvertisement: {
      // The interval byte times kMrdLifeFactor gives the lifetime of the router port: an
      // advertised interval of 20 s yields 60.5 s.
      if (len < kIgmpFixedBytes) {
        MOX_TRACE(coreTraceHandle(), 6, "Dropping too-small IGMP MRD packet on " << intf);
        counter->inPktTooShortInc(1);
        return;
      }
      // Byte 1 is the advertisement interval in seconds.
      doMulticastRouter(source, intf, igmp.maxResponseCode() * kMrdLifeFactor, routerTypeMrd);
      counter->inPktMrdInc(1);
      flood(floodTypeVlan, pktTypeOther);
      return;
    }

    case kMrdTermination:
      // Passes a lifetime of 0 where the advertisement passes one built from its interval. No
      // field beyond the common header is read, so no further length check is needed.
      doMulticastRouter(source, intf, 0.0, routerTypeMrd);
      counter->inPktMrdInc(1);
      flood(floodTypeVlan, pktTypeOther);
      return;

    // Unknown types teach the core nothing and are flooded to the whole VLAN, so that hosts which
    // understand them still receive them.
    default:
      MOX_TRACE(coreTraceHandle(), 6,
                "Flooding unknown IGMP type 0x" << std::hex << unsigned(type) << std::dec);
      counter->inPktIgmpOtherInc(1);
      flood(floodTypeVlan, pktTypeOther);
      return;
  }
}

void CoreSm::doParsePim(Zenap::IntfId intf, const Mox::Ptr<Zenap::Pkt>& pkt,
                        const Mox::Ptr<Zenap::IpHdr>& ipHdr) {
  MOX_TRACE(coreTraceHandle(), 8, PARSE_PIM_SIG << " for " << intf);
  const Mox::Ptr<IgmpContextIntfCounter> counter(intfCounter(intf));
  MOX_ASSERT(counter);

  Zenap::PimCommonHdr pim(pkt);
  // A packet that fails here is counted as a bad checksum only and never marks a router port.
  if (pim.computedChecksum(ipHdr->payloadLen()) != 0) {
    MOX_TRACE(coreTraceHandle(), 6, "Ignoring packet with bad PIM checksum on " << intf);
    counter->inPktBadPimChecksumInc(1);
    return;
  }
  const Zenap::IpAddr source = ipHdr->src();
  // Only a hello with a real source address shows a router on the interface. Other PIM messages
  // change nothing here but are still counted below.
  if (!source.isZero() && pim.messageType() == Zenap::PimCommonHdr::kV2Hello) {
    doMulticastRouter(source, intf, kPimLife, routerTypePim);
  }
  counter->inPktPimInc(1);
  // PIM is flooded by the VLAN glue, not here.
}

}  // namespace Bridging::IgmpSnooping
