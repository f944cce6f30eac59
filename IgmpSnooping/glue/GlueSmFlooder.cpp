// The soft flooder: flood dispatch, router flooding and the per-interface
// transmit with the hooks' veto and the transmit counters.
#include <ostream>

#include "Bridging/IgmpSnooping/IgmpContextIntfCounter.h"
#include "IgmpSnooping/glue/GlueSmFlooder.h"
#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Mox/Clock.h"

namespace IgmpShim {

using PeerEthernetGroup = Bridging::IgmpSnooping::EthernetGroup;
using Bridging::IgmpSnooping::IgmpContextStatus;
using Bridging::IgmpSnooping::IgmpGroup;
using Bridging::IgmpSnooping::SyncVlanStatus;
using ::IgmpSnooping::FloodControl;
namespace Snoop = Bridging::IgmpSnooping;

// The glue is kept as a plain pointer and the multiplexer directory as a counted one. The set of
// enabled interfaces starts empty, so a VLAN flood sends nothing until enabledIntfIs has filled
// it.
SoftFlooder::SoftFlooder(const Mox::Name& name, GlueVlanSm* glueVlanSm,
                         const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir)
    : IgmpSnoopingFlooder(name),
      glueVlanSm_(glueVlanSm),
      glueVlanMultiplexerDir_(glueVlanMultiplexerDir) {}

SoftFlooder::~SoftFlooder() {
  glueVlanSm_ = nullptr;
  glueVlanMultiplexerDir_ = nullptr;
}

// The glue comes in counted but is handed on as a plain pointer, so the new flooder does not keep
// it alive. Whoever owns the glue must call glueVlanSmIs(nullptr) before the glue goes, or the
// flooder is left with a dangling pointer.
Mox::ValidPtr<SoftFlooder> softFlooderFactory(
    const Mox::Name& name, const Mox::Ptr<GlueVlanSm>& glueVlanSm,
    const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir) {
  return Mox::ValidPtr<SoftFlooder>(
      new SoftFlooder(name, glueVlanSm.ptr(), glueVlanMultiplexerDir));
}

// The fallback of 1 reaches neither a peer lookup nor a send: peerVlanStatus and doTxPkt both give
// up first when there is no glue.
Bridging::VlanId SoftFlooder::vlanId() const {
  return glueVlanSm_ ? glueVlanSm_->vlanId() : Bridging::VlanId(1);
}

// Null covers a missing glue, missing services, synchronisation switched off and a peer without
// status for this VLAN. The callers take them all alike and flood by local state alone.
Mox::Ptr<SyncVlanStatus const> SoftFlooder::peerVlanStatus() const {
  GlueServices* sw = glueVlanSm_ ? glueVlanSm_->glueSm() : nullptr;
  if (!sw || !sw->snoopingSync()) return nullptr;
  Mox::Ptr<Snoop::SyncStatus const> peer = sw->peerStatus();
  return peer ? Mox::Ptr<SyncVlanStatus const>(peer->vlanStatus(vlanId())) : nullptr;
}

Mox::Ptr<IgmpContextStatus> SoftFlooder::groupStatus() const {
  if (!glueVlanSm_) return nullptr;
  // A nonzero primary VLAN marks a private-VLAN secondary. Its groups are looked up in the status
  // of the core it shares, not in the glue's own coreStatus().
  if (glueVlanSm_->primaryVlan().value() != 0) {
    const Mox::Ptr<Snoop::CoreSm>& core = glueVlanSm_->coreSm();
    return core ? core->status() : nullptr;
  }
  return glueVlanSm_->coreStatus();
}

// The request's own type decides where it can. Only pktTypeOther leads to a look into the frame,
// and only when both software-flood settings of the hardware configuration are on. Whatever cannot
// be shown to be link-local ends as floodCtrlOther.
SoftFlooder::FloodCtrlPktType SoftFlooder::floodControlPktType(const FloodReq& req) const {
  GlueServices* sw = glueVlanSm_ ? glueVlanSm_->glueSm() : nullptr;
  if (!sw || !sw->hasFloodControl()) return FloodControl::floodCtrlOther;
  if (req.pktType() == Snoop::pktTypeLinkLocal) return FloodControl::floodCtrlLinkLocal;
  if (req.pktType() != Snoop::pktTypeOther) return FloodControl::floodCtrlOther;
  Mox::Ptr<Snoop::HwConfig const> hw = sw->hwConfig();
  if (!hw || !hw->swFloodLinkLocal() || !hw->swFloodOtherNoCore()) {
    return FloodControl::floodCtrlOther;
  }
  MOX_TRACE(glueTraceHandle(), 9,
            "floodControlPktType" << " needs to determine if this pkt is " << "link-local multicast");
  const Mox::Ptr<Zenap::Pkt>& pkt = req.pkt();
  // 34 bytes are a 14-byte Ethernet header plus a 20-byte IPv4 header. The last byte read below is
  // f[33], so this test keeps all the fixed offsets inside the frame.
  if (!pkt || pkt->frameLen() < 34) return FloodControl::floodCtrlOther;
  const Zenap::U8* f = pkt->frameData();
  // The offsets fit an untagged frame: the EtherType is at 12, the IPv4 protocol at 14 + 9 = 23
  // and the destination at 14 + 16 = 30. Destination bytes 224, 0, 0, 5 combine, high byte first,
  // to 0xE0000005.
  const Mox::U16 etherType = Mox::U16(f[12] << 8 | f[13]);
  const Zenap::U8 protocol = f[23];
  const Zenap::IpAddr dst(Mox::U32(f[30]) << 24 | Mox::U32(f[31]) << 16 | Mox::U32(f[32]) << 8 |
                          Mox::U32(f[33]));
  if (etherType != Zenap::EthHdr::kTypeIp || protocol == Zenap::IpHdr::kProtocolIgmp ||
      protocol == Zenap::IpHdr::kProtocolPim || !dst.isReservedMulticast()) {
    return FloodControl::floodCtrlOther;
  }
  MOX_TRACE(glueTraceHandle(), 9,
            "floodControlPktType" << " has determined that this pkt is " << "link-local multicast");
  return FloodControl::floodCtrlLinkLocal;
}

void SoftFlooder::floodReqIs(const Mox::Ptr<FloodReq>& req) {
  MOX_TRACE(glueTraceHandle(), 8, "SoftFlooder::floodReqIs " << name());
  MOX_TRACE(linkLocalTraceHandle(), 8, "SoftFlooder::floodReqIs " << name() << " at " << Mox::now());
  if (!req) return;
  // Holds the flooder for the whole flood, as the hooks and transmit calls could drop the last
  // outside reference. With a count of zero no reference is taken, since releasing it would
  // destroy the object.
  Mox::Ptr<SoftFlooder> keep(references() ? this : nullptr);
  GlueServices* sw = glueVlanSm_ ? glueVlanSm_->glueSm() : nullptr;
  if (req->needsPreProcess() && sw && sw->hasFloodControl()) {
    for (FloodControlIterator it = sw->floodControlIterator(); it; ++it) {
      Mox::Ptr<FloodControl> hook = it.value();
      Mox::Ptr<Zenap::Pkt> pkt = req->pkt();
      if (hook) hook->floodReqPreProcess(pkt);
    }
  }
  // Worked out once per request, after the pre-processing hooks have run, and passed unchanged to
  // each doTxPkt below.
  const FloodCtrlPktType cls = floodControlPktType(*req);
  const Zenap::IntfId& in = req->incomingIntf();

  switch (req->floodType()) {
    case Snoop::floodTypeMembers: {
      MOX_TRACE(glueTraceHandle(), 9, "Flooding to group members except " << in);
      Mox::Ptr<IgmpContextStatus> status = groupStatus();
      Mox::Ptr<IgmpGroup const> group =
          status ? Mox::Ptr<IgmpGroup const>(status->group(req->optionalGroupAddress())) : nullptr;
      // Without a local group the flood still goes on to the peer's members and the routers.
      // Example: local members 1 and 2, peer members 2 and 3, enabled routers 3 and 4, packet from
      // 1. The local loop sends to 2, the peer loop to 3, the router step to 4, so each port gets
      // one copy.
      if (group) {
        for (auto it = group->intfIterator(); it; ++it) {
          if (it.key() != in) doTxPkt(it.key(), req, cls);
        }
      }
      Mox::Ptr<PeerEthernetGroup const> peerGroup;
      if (Mox::Ptr<SyncVlanStatus const> peer = peerVlanStatus()) {
        // The peer's groups are keyed by Ethernet address, so the IP group is mapped first.
        peerGroup = peer->ethGroup(IpToEthGroupMap(req->optionalGroupAddress()));
      }
      if (peerGroup) {
        for (auto it = peerGroup->groupIntfIterator(); it; ++it) {
          if (it.key() == in || (group && group->intfContains(it.key()))) continue;
          doTxPkt(it.key(), req, cls);
        }
      }
      // Both groups go along so that a router port already served as a member is passed over.
      doFloodToRouters(req, group, peerGroup, cls, false);
      break;
    }
    case Snoop::floodTypeVlan:
      MOX_TRACE(glueTraceHandle(), 9, "Flooding to entire VLAN except " << in);
      MOX_TRACE(linkLocalTraceHandle(), 9,
                "Flooding to entire VLAN except " << in << " at " << Mox::now());
      for (auto it = enabledIntfIterator(); it; ++it) {
        if (it.key() == in) continue;
        MOX_TRACE(linkLocalTraceHandle(), 9, "**** Flooding to " << it.key());
        doTxPkt(it.key(), req, cls);
      }
      break;
    case Snoop::floodTypeRouter:
      // No members were served in this flood, so null groups switch the member test off.
      doFloodToRouters(req, nullptr, nullptr, cls, false);
      break;
    case Snoop::floodTypeRouterAndSwitchPort:
      doFloodToRouters(req, nullptr, nullptr, cls, true);
      break;
    // Takes floodTypeSinglePort and any value without a case of its own. The port is not compared
    // with the incoming one here.
    default:
      MOX_TRACE(glueTraceHandle(), 9, "Flooding to interface " << req->outgoingIntf());
      doTxPkt(req->outgoingIntf(), req, cls);
      break;
  }
}

// Works in stages: own routers, peer routers, switch ports, hook interfaces. Each later stage
// tests its ports against the earlier ones, so a port known to several stages is not sent a second
// copy. A new stage needs the same tests, and the stages after it must test against it.
void SoftFlooder::doFloodToRouters(const Mox::Ptr<FloodReq>& req, const Mox::Ptr<IgmpGroup const>& g,
                                   const Mox::Ptr<PeerEthernetGroup const>& eg, FloodCtrlPktType pktType,
                                   bool includeSwitchPort) {
  if (!glueVlanSm_ || !req) return;
  GlueServices* sw = glueVlanSm_->glueSm();
  // A private-VLAN secondary floods to its primary's routers and switch ports.
  GlueVlanSm* router = glueVlanSm_;
  // Keeps the primary's glue referenced while the plain pointer `router` is in use. If the primary
  // is not found, `router` is null and nothing is flooded to routers.
  Mox::Ptr<GlueVlanSm> primary;
  if (glueVlanSm_->primaryVlan().value() != 0) {
    primary = sw ? sw->vlanSm(Bridging::VlanId(glueVlanSm_->primaryVlan().value())) : nullptr;
    router = primary.ptr();
  }
  if (!router) return;
  const Zenap::IntfId& in = req->incomingIntf();
  // Enabled ports are this flooder's own even when the router list is the primary's, because
  // doTxPkt sends in this flooder's VLAN.
  auto isEnabled = [this](const Zenap::IntfId& i) { return enabledIntf(i); };
  auto servedAsMember = [&](const Zenap::IntfId& i) {
    return (g && g->intfContains(i)) || (eg && eg->groupIntfContains(i));
  };

  MOX_TRACE(glueTraceHandle(), 9,
            "Flooding to router interfaces (" << router->routerInterfaceSize() << " routers known)");
  for (auto it = router->routerInterfaceIterator(); it; ++it) {
    const Zenap::IntfId intf = it.key();
    if (intf == in || !isEnabled(intf) || servedAsMember(intf)) continue;
    MOX_TRACE(glueTraceHandle(), 9, "Flooding to RouterInterface " << intf);
    doTxPkt(intf, req, pktType);
  }

  Mox::Ptr<SyncVlanStatus const> peer = peerVlanStatus();
  if (peer) {
    MOX_TRACE(glueTraceHandle(), 9,
              "Flooding to peer advertised router interfaces (" << peer->routerIntfSize()
                                                                << " routers known)");
    for (auto it = peer->routerIntfIterator(); it; ++it) {
      const Zenap::IntfId intf = it.key();
      if (intf == in || !isEnabled(intf) || servedAsMember(intf) ||
          router->routerInterface(intf)) {
        continue;
      }
      MOX_TRACE(glueTraceHandle(), 9, "Flooding to RouterInterface " << intf);
      doTxPkt(intf, req, pktType);
    }
  }

  Mox::Ptr<IgmpContextStatus> routerStatus = router->coreStatus();
  if (includeSwitchPort && routerStatus) {
    // There is no member test in this loop: floodReqIs asks for switch ports only together with
    // null groups.
    for (auto it = routerStatus->switchPortIterator(); it; ++it) {
      const Zenap::IntfId intf = it.key();
      if (intf == in || router->routerInterface(intf) || (peer && peer->routerIntf(intf)) ||
          !isEnabled(intf)) {
        continue;
      }
      MOX_TRACE(glueTraceHandle(), 9, "Flooding to Switch Port " << intf);
      doTxPkt(intf, req, pktType);
    }
  }

  if (!sw || !sw->hasFloodControl()) return;
  for (FloodControlIterator it = sw->floodControlIterator(); it; ++it) {
    Mox::Ptr<FloodControl> hook = it.value();
    if (!hook) continue;
    // Each hook may name one more interface for this incoming port; an empty one means none.
    const Zenap::IntfId extra = hook->additionalRouterIntf(in);
    // The member and peer tests take the interface the hook returns.
    if (extra.empty() || extra == in || router->routerInterface(extra)) continue;
    // Switch ports count as served only if the loop above ran for them; otherwise the hook's
    // interface must still get its copy.
    if (includeSwitchPort && routerStatus && routerStatus->switchPort(extra)) continue;
    if (!glueVlanMultiplexerDir_ || !glueVlanMultiplexerDir_->multiplexer(extra)) continue;
    if (servedAsMember(extra) || (peer && peer->routerIntf(extra))) continue;
    MOX_TRACE(glueTraceHandle(), 9, "Flooding to additional RouterInterface " << extra);
    doTxPkt(extra, req, pktType);
  }
}

// The one way out for all flood types. The order matters: the hooks may refuse before anything is
// sent, and the counter moves only after the multiplexer reports success.
void SoftFlooder::doTxPkt(const Zenap::IntfId& intfId, const Mox::Ptr<FloodReq>& req,
                          FloodCtrlPktType floodCtrlPktType) {
  if (!req) return;
  GlueServices* sw = glueVlanSm_ ? glueVlanSm_->glueSm() : nullptr;
  if (sw && sw->hasFloodControl()) {
    for (FloodControlIterator it = sw->floodControlIterator(); it; ++it) {
      Mox::Ptr<FloodControl> hook = it.value();
      // One refusal is enough and the remaining hooks are not asked. A null entry counts as
      // consent.
      if (!hook || hook->floodPermitted(req->pkt(), floodCtrlPktType, req->incomingIntf(), intfId)) {
        continue;
      }
      MOX_TRACE(glueTraceHandle(), 9,
                "Flooding restricted from " << req->incomingIntf() << " to " << intfId);
      MOX_TRACE(linkLocalTraceHandle(), 9,
                "Flooding restricted from " << req->incomingIntf() << " to " << intfId << " at "
                                            << Mox::now());
      return;
    }
  }
  Mox::Ptr<VirtualIntfGlueVlanMultiplexer> mux =
      glueVlanMultiplexerDir_ ? glueVlanMultiplexerDir_->multiplexer(intfId) : nullptr;
  if (!mux) {
    MOX_TRACE(glueTraceHandle(), 3, "multiplexer for intf " << intfId << " not found.");
    return;
  }
  // A glue without a topology VLAN has no VLAN of its own to send in.
  if (!glueVlanSm_ || !glueVlanSm_->hasTopoVlan()) return;
  // A false result leaves the counters untouched, so they show packets sent, not attempts.
  if (!mux->doTxPkt(vlanId(), req->pkt())) return;
  // An interface without a counter is still sent to, just not counted. PIM, link-local and other
  // packets share one counter.
  if (Snoop::IgmpContextIntfCounter* const counter = glueVlanSm_->intfCounter(intfId)) {
    switch (req->pktType()) {
      case Snoop::pktTypeQuery: counter->outPktIgmpQueryInc(); break;
      case Snoop::pktTypeReport: counter->outPktIgmpReportInc(); break;
      case Snoop::pktTypeLeave: counter->outPktIgmpLeaveInc(); break;
      case Snoop::pktTypePim:
      case Snoop::pktTypeLinkLocal:
      case Snoop::pktTypeOther: counter->outPktOtherInc(); break;
      default: break;
    }
  }
  MOX_TRACE(linkLocalTraceHandle(), 9, "Done flooding interface at " << Mox::now());
}

}  // namespace IgmpShim
