// The merged and the advertised router interfaces.
#include "IgmpSnooping/sync/IgmpSnoopingSyncSm.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSmTrace.h"

namespace Bridging::IgmpSnooping::Sync {

namespace {
// "Switch" and "Cpu", which the local side advertises but does not publish.
bool isSwitchOrCpu(Zenap::IntfId i) {
  static const Zenap::IntfId switchIntf("Switch");
  static const Zenap::IntfId cpuIntf("Cpu");
  return i == switchIntf || i == cpuIntf;
}
}  // namespace

void SyncVlanSm::handleRouterIntf(Zenap::IntfId i) {
  if (!vlanStatus_) return;
  Mox::Ptr<SyncVlanStatus const> peer = peerVlanStatus();
  Mox::Ptr<VlanStatus const> local = localVlanStatus();
  // The merged set is the union of both sides, so an interface dropped by one stays as long as the
  // other lists it.
  const bool wanted = (peer && peer->routerIntf(i)) || (local && local->routerIntf(i));
  if (wanted) {
    // Guards only the trace; the write below happens in either case.
    if (!vlanStatus_->routerIntf(i)) {
      SYNC_TRACE(2, " adding routerIntf " << i << " to vlan status " << vlanId_);
    }
    vlanStatus_->routerIntfIs(i, true);
  } else {
    if (vlanStatus_->routerIntf(i)) {
      SYNC_TRACE(2, " removing routerIntf " << i << " from vlan status " << vlanId_);
    }
    vlanStatus_->routerIntfDel(i);
  }
}

void SyncVlanSm::handleLocalRouterIntf(Zenap::IntfId i) {
  SYNC_TRACE(8, "void " SYNC_SM "handleLocalRouterIntf(Zenap::IntfId)"
                    << " for vlan " << vlanId_ << " intf: " << i);
  // The peer link is not taken from the local side; handlePeerRouterIntf and the down MLAG
  // handling decide it.
  if (isPeerLink(i)) return;
  if (!isSwitchOrCpu(i)) handleRouterIntf(i);
  if (!advVlanStatus_) return;
  Mox::Ptr<VlanStatus const> local = localVlanStatus();
  if (local && local->routerIntf(i)) {
    if (!advVlanStatus_->routerIntf(i)) {
      SYNC_TRACE(2, " adding routerIntf " << i << " to advVlan status " << vlanId_);
    }
    advVlanStatus_->routerIntfIs(i, true);
    // Listed locally again, so the interface no longer needs its down record, and the keepalive
    // goes too if no group remains in it.
    delFromMlagIntfDownRouterIntf(i);
    return;
  }
  // A down MLAG interface keeps its advertised entry instead of losing it below. The record's
  // keepalive withdraws it later unless the local side lists it by then.
  if (isMlagIntfAndDown(i)) {
    addToMlagIntfDownRouterIntf(i);
    addPeerLinkToRouterIntf();
    return;
  }
  if (advVlanStatus_->routerIntf(i)) {
    SYNC_TRACE(2, " removing routerIntf " << i << " from advVlan status " << vlanId_);
  }
  advVlanStatus_->routerIntfDel(i);
}

void SyncVlanSm::handleLocalRouterIntf() {
  SYNC_TRACE(8, "void " SYNC_SM "handleLocalRouterIntf()"
                    << " for vlan " << vlanId_);
  Mox::Ptr<VlanStatus const> local = localVlanStatus();
  if (!local) return;
  // Visits only what is listed now; a removed interface needs the call that names it.
  for (auto i = local->routerIntfIterator(); !i.done(); ++i) {
    if (i) handleLocalRouterIntf(i.key());
  }
}

void SyncVlanSm::handlePeerRouterIntf(Zenap::IntfId i) {
  SYNC_TRACE(8, "void " SYNC_SM "handlePeerRouterIntf(Zenap::IntfId)"
                    << " for vlan " << vlanId_ << " intf: " << i);
  if (!isPeerLink(i)) {
    handleRouterIntf(i);
    return;
  }
  if (!vlanStatus_) return;
  Mox::Ptr<SyncVlanStatus const> peer = peerVlanStatus();
  if (peer && peer->routerIntf(i)) {
    if (!vlanStatus_->routerIntf(i)) {
      SYNC_TRACE(2, " adding routerIntf " << i << " to vlan status " << vlanId_);
    }
    vlanStatus_->routerIntfIs(i, true);
    return;
  }
  // The peer has stopped listing its link, yet one down MLAG interface with the router flag is
  // reason enough to keep it published.
  if (anyMlagIntfDownForRouterIntf()) return;
  if (vlanStatus_->routerIntf(i)) {
    SYNC_TRACE(2, " removing routerIntf " << i << " from vlan status " << vlanId_);
  }
  vlanStatus_->routerIntfDel(i);
}

void SyncVlanSm::handlePeerRouterIntf() {
  SYNC_TRACE(8, "void " SYNC_SM "handlePeerRouterIntf()"
                    << " for vlan " << vlanId_);
  Mox::Ptr<SyncVlanStatus const> peer = peerVlanStatus();
  if (!peer) {
    SYNC_TRACE(8, " PeervlanStatus is NULL ");
    return;
  }
  for (auto i = peer->routerIntfIterator(); !i.done(); ++i) {
    if (i) handlePeerRouterIntf(i.key());
  }
}

// What the peer no longer lists (its status replaced or cleared, or its
// router interfaces renewed at once) is decided again.
void SyncVlanSm::doPublishedRouterIntfReview() {
  if (!vlanStatus_) return;
  Mox::Ptr<SyncVlanStatus const> peer = peerVlanStatus();
  for (auto i = vlanStatus_->routerIntfIterator(); !i.done(); ++i) {
    // Each published interface the peer does not list is decided again. With A, B and C published,
    // B listed by the peer and C locally, A is removed and C stays; the peer link follows its own
    // rule.
    if (i && !(peer && peer->routerIntf(i.key()))) handlePeerRouterIntf(i.key());
  }
}

void SyncVlanSm::validatePeerLinkInRouterIntf() {
  SYNC_TRACE(8, "void " SYNC_SM "validatePeerLinkInRouterIntf()"
                    << " for vlan " << vlanId_);
  const Zenap::IntfId p = peerLink();
  // An empty name means there is no peer link to validate, and one that is not published needs no
  // removal.
  if (p.empty() || !vlanStatus_ || !vlanStatus_->routerIntf(p)) return;
  Mox::Ptr<SyncVlanStatus const> peer = peerVlanStatus();
  // The peer's own listing is a reason of its own for the entry, so it stays.
  if (peer && peer->routerIntf(p)) return;
  SYNC_TRACE(2, "remove peerLinkIntf: " << p << " from routerIntf");
  vlanStatus_->routerIntfDel(p);
}

void SyncVlanSm::addPeerLinkToRouterIntf() {
  SYNC_TRACE(8, "void " SYNC_SM "addPeerLinkToRouterIntf()"
                    << " for vlan " << vlanId_);
  const Zenap::IntfId p = peerLink();
  // Without a peer link or a merged status there is nowhere to add it. The entry made here is
  // taken back by validatePeerLinkInRouterIntf.
  if (p.empty() || !vlanStatus_) return;
  SYNC_TRACE(2, "Add peerLink: " << p << " to routerIntf");
  vlanStatus_->routerIntfIs(p, true);
}

}  // namespace Bridging::IgmpSnooping::Sync
