// Checks of every received frame before the core sees it, and the VLAN
// floods the glue itself posts.
#include <ios>
#include <ostream>

#include "Bridging/IgmpSnooping/IgmpContextIntfCounter.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Mox/Clock.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

namespace {
const char* const kRow = "==============================================";
}

// Counters are cached in a vector indexed by interface id, so a repeated frame needs no lookup by
// name. The vector grows on demand: id 7 on an empty cache resizes it to 8. An entry whose parent
// is not the current counterDir_ is fetched again, so counts follow the directory when another one
// is bound. The result is null when no directory is bound.
Snoop::IgmpContextIntfCounter* GlueVlanSm::intfCounter(Zenap::IntfId intf) {
  if (!counterDir_) return nullptr;
  const uint32_t id = intf.id();
  if (id >= counterById_.size()) counterById_.resize(id + 1);
  Mox::Ptr<Snoop::IgmpContextIntfCounter>& kept = counterById_[id];
  if (!kept || kept->parent() != counterDir_.ptr()) {
    kept = counterDir_->intfCounter(intf.stringValue());
  }
  return kept.ptr();
}

void GlueVlanSm::doRxPkt(Zenap::IntfId intf, const Mox::Ptr<Zenap::Pkt>& pkt) {
  // The core, the hooks and the flooder called below may release the last outside reference to
  // this object, so one is held until return. An object with no references yet must not get one
  // here, since releasing it would destroy the object.
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  Mox::Ptr<TopoPort const> port = topoPort(intf);
  if (!pkt) {
    MOX_TRACE(glueTraceHandle(), 8, "doRxPkt" << " return ");
    return;
  }
  if (coreSm_ && !coreSm_->enabledIntf(intf)) {
    MOX_TRACE(Snoop::packetTraceHandle(), 3,
              "Received packet on " << intf << " but the intf is not enabled in coreSm ");
    MOX_TRACE(glueTraceHandle(), 8, "doRxPkt" << " return ");
    return;
  }
  if (coreSm_ && !coreSm_->notificationActive()) {
    // A core that does not listen would learn what its state machines never
    // hear (memberships without expiry) on ports it may no longer have.
    MOX_TRACE(Snoop::packetTraceHandle(), 3,
              "Received packet on " << intf << " but coreSm is not listening ");
    MOX_TRACE(glueTraceHandle(), 8, "doRxPkt" << " return ");
    return;
  }
  if (port && Mox::U32(port->allowedTrafficDirection()) == 2) {
    MOX_TRACE(glueTraceHandle(), 8, "doRxPkt" << " return ");
    return;
  }
  // Taken before the frame is parsed, because every check from the length test on counts its drop
  // here. Without a counter the frame goes no further.
  const Mox::Ptr<Snoop::IgmpContextIntfCounter> counter(intfCounter(intf));
  if (!counter) return;
  if (parent_ && parent_->hasFloodControl()) {
    for (FloodControlIterator it = parent_->floodControlIterator(); it; ++it) {
      Mox::Ptr<::IgmpSnooping::FloodControl> hook = it.value();
      // Each hook is offered its own pointer, so a hook that replaces it changes neither what the
      // next hook sees nor what is parsed below. The first hook to return true ends the
      // processing, and no counter is raised.
      Mox::Ptr<Zenap::Pkt> offered = pkt;
      if (hook && hook->floodReqPreProcess(offered)) {
        MOX_TRACE(glueTraceHandle(), 6, "Dropping tunneled packet - doing sync ");
        return;
      }
    }
  }
  const size_t frameLen = pkt->frameLen();
  // 34 is the 14-byte Ethernet header plus the smallest IPv4 header of 20 bytes. Both headers can
  // be read below only because shorter frames stop here.
  if (frameLen < 34) {
    MOX_TRACE(glueTraceHandle(), 6, "Dropping packet with too few bytes " << frameLen);
    counter->inPktTooShortInc();
    return;
  }
  pkt->windowReset();
  const Zenap::EthHdr eth(pkt);
  if (eth.etherType() != Zenap::EthHdr::kTypeIp) {
    MOX_TRACE(glueTraceHandle(), 6, "Dropping non-IP type 0x" << std::hex << eth.etherType());
    counter->inPktNonIpInc();
    return;
  }
  pkt->beginOffsetIs(Zenap::EthHdr::kBytes);
  // Lives for this call only: nothing that sees it keeps it.
  Mox::Pinned<Zenap::IpHdr> ip(pkt);
  // Summing a header together with its stored checksum gives zero when the header is intact, so
  // any other result means damage.
  if (ip->computedChecksum() != 0) {
    MOX_TRACE(glueTraceHandle(), 6, "Dropping IP packet with bad header checksum");
    counter->inPktBadIpChecksumInc();
    return;
  }
  const size_t have = frameLen - Zenap::EthHdr::kBytes;
  const size_t want = ip->totalLength();
  // Only a shortage is an error, since short frames are padded. A 60-byte frame leaves 46 bytes
  // after the Ethernet header: a total length of 28 passes, one of 47 is dropped as too short.
  if (want > have) {
    MOX_TRACE(glueTraceHandle(), 6,
              "Dropping IP packet with too few bytes (have " << have << " want " << want << ")");
    counter->inPktTooShortInc();
    return;
  }
  const Zenap::U8 protocol = ip->protocol();
  const Zenap::IpAddr dst = ip->dst();
  Mox::Ptr<Snoop::HwConfig const> hw = parent_ ? parent_->hwConfig() : nullptr;
  // The protocol is tested before the destination, so PIM sent to a link-local group takes the PIM
  // branch and is flooded under the PIM switch, not the link-local one. This block always returns,
  // which leaves the code after it to a VLAN without a core.
  if (coreSm_) {
    if (protocol == Zenap::IpHdr::kProtocolIgmp) {
      coreSm_->doRxPkt(intf, pkt, flooder_);
    } else if (protocol == Zenap::IpHdr::kProtocolPim) {
      coreSm_->doRxPkt(intf, pkt, flooder_);
      if (hw && hw->swFloodPim()) doFlood(pkt, Snoop::floodTypeVlan, intf, Snoop::pktTypePim);
    } else if (dst.isReservedMulticast()) {
      MOX_TRACE(linkLocalTraceHandle(), 8,
                "Found a link local packet with dst " << dst << " at " << Mox::now() << kRow);
      if (hw && hw->swFloodLinkLocal()) {
        MOX_TRACE(linkLocalTraceHandle(), 8, "Calling doFlood on packet at " << Mox::now());
        doFlood(pkt, Snoop::floodTypeVlan, intf, Snoop::pktTypeLinkLocal);
      }
      MOX_TRACE(linkLocalTraceHandle(), 8,
                "Done with packet to dst " << dst << " at " << Mox::now() << kRow);
    } else {
      counter->inPktUnknownInc();
      MOX_TRACE(glueTraceHandle(), 6,
                "Ignore unknown protocol/ip pkts " << Mox::U32(protocol) << " ip " << dst);
    }
    return;
  }
  // With no core every frame that passed the checks counts as unknown, IGMP and PIM included. The
  // hardware configuration then decides on flooding by protocol, and without one nothing is
  // flooded.
  counter->inPktUnknownInc();
  bool flood = false;
  if (hw) {
    if (protocol == Zenap::IpHdr::kProtocolIgmp) {
      flood = hw->swFloodIgmpNoCore();
    } else if (protocol == Zenap::IpHdr::kProtocolPim) {
      flood = hw->swFloodPimNoCore();
    } else {
      flood = hw->swFloodOtherNoCore();
    }
  }
  if (flood) {
    MOX_TRACE(glueTraceHandle(), 8, " No core. Flood to entire vlan. ");
    MOX_TRACE(linkLocalTraceHandle(), 8,
              " No core. " << " Flood to entire vlan at " << Mox::now());
    doFlood(pkt, Snoop::floodTypeVlan, intf, Snoop::pktTypeOther);
  } else {
    MOX_TRACE(glueTraceHandle(), 8, "No sw Flooding on this hardware");
  }
}

void GlueVlanSm::doFlood(const Mox::Ptr<Zenap::Pkt>& pkt, Snoop::IgmpSnoopingFloodType floodType,
                         Zenap::IntfId intf, Snoop::IgmpSnoopingPktType pktType) {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::doFlood " << floodType << " from " << intf);
  MOX_TRACE(linkLocalTraceHandle(), 8, "GlueVlanSm::doFlood at " << Mox::now());
  if (!flooder_) {
    MOX_TRACE(glueTraceHandle(), 4, "Dropping flood request, no flooder!");
    return;
  }
  MOX_TRACE(linkLocalTraceHandle(), 8, "Flooder check passed at " << Mox::now());
  Mox::Ptr<Snoop::IgmpSnoopingFloodReq> req =
      Mox::make<Snoop::IgmpSnoopingFloodReq>(floodType, intf, Zenap::IntfId(), pkt, pktType);
  // A local reference keeps the flooder alive through the call even if the request leads to
  // flooder_ being changed.
  Mox::Ptr<SoftFlooder> f = flooder_;
  f->floodReqIs(req);
}

}  // namespace IgmpShim
