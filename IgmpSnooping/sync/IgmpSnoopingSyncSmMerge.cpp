// The merged Ethernet groups: the rule for one (group, interface) pair, the
// peer-link rules, the local group handlers and the advertised pairs.
#include "IgmpSnooping/sync/IgmpSnoopingSyncSm.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSmTrace.h"

namespace Bridging::IgmpSnooping::Sync {

// Decides which (group, interface) pairs are published by joining local and peer membership, and
// which local pairs are advertised to the peer. A local change runs through both decisions, first
// updateVlanEthGroupIntf and then updateAdvVlanEthGroupIntf. The peer link is left out of the
// local handlers and has rules of its own, as it also stands in for MLAG interfaces that are down.
// Groups are created with their first interface and deleted with their last, in the published and
// the advertised status alike.
void SyncVlanSm::handleLocalEthGroup(const Zenap::EthAddr& a) {
  SYNC_TRACE(8, "void " SYNC_SM "handleLocalEthGroup(const Zenap::EthAddr&)"
                    << " for vlan " << vlanId_ << " addr: " << a);
  Mox::Ptr<VlanStatus const> local = localVlanStatus();
  Mox::Ptr<Bridging::EthGroup> g = local ? local->ethGroup(a) : nullptr;
  if (!g) return;
  for (auto i = g->intfIterator(); !i.done(); ++i) {
    if (!i || isPeerLink(i.key())) continue;
    updateVlanEthGroupIntf(a, i.key());
    updateAdvVlanEthGroupIntf(a, i.key());
  }
}

void SyncVlanSm::handleLocalEthGroup() {
  SYNC_TRACE(8, "void " SYNC_SM "handleLocalEthGroup()"
                    << " for vlan " << vlanId_);
  Mox::Ptr<VlanStatus const> local = localVlanStatus();
  if (!local) return;
  for (auto g = local->ethGroupIterator(); !g.done(); ++g) {
    if (g) handleLocalEthGroup(g.key());
  }
}

void SyncVlanSm::handleLocalEthGroupIntf(const Zenap::EthAddr& a, Zenap::IntfId i) {
  SYNC_TRACE(8, "void " SYNC_SM "MoxLocalEthGroup::handleLocalEthGroupIntf(Zenap::IntfId)"
                    << " " << a << ", " << i);
  if (isPeerLink(i)) return;
  // The order shows when MLAG interface 7, the sole member of a group, goes down and leaves the
  // local status. This call withdraws 7 and deletes the published group if the peer does not list
  // 7; the next one keeps 7 advertised and creates the group again with the peer link in it.
  updateVlanEthGroupIntf(a, i);
  updateAdvVlanEthGroupIntf(a, i);
}

// Requires vlanStatus_ to be set; the callers here test it first.
Mox::Ptr<Bridging::EthGroup> SyncVlanSm::doPublishedGroupIs(const Zenap::EthAddr& a) {
  Mox::Ptr<Bridging::EthGroup> g = vlanStatus_->ethGroup(a);
  if (!g) {
    g = vlanStatus_->ethGroupIs(a);
    SYNC_TRACE(2, "vlanStatus: create ethGroup " << a << " on vlan " << vlanId_);
  }
  return g;
}

void SyncVlanSm::doPublishPair(const Zenap::EthAddr& a, Zenap::IntfId i) {
  doPublishedGroupIs(a)->intfIs(i, true);
  SYNC_TRACE(2, "vlanStatus: add intf " << i << " for " << a << " on vlan " << vlanId_);
}

// An entry that is not true (nothing here writes one) goes as well, so that
// no group is kept alive by it.
void SyncVlanSm::doWithdrawPair(const Zenap::EthAddr& a, Zenap::IntfId i) {
  Mox::Ptr<Bridging::EthGroup> g = vlanStatus_->ethGroup(a);
  if (!g) return;
  if (g->intfContains(i)) {
    SYNC_TRACE(2, "vlanStatus: remove intf " << i << " for " << a << " on vlan " << vlanId_);
    g->intfDel(i);
  }
  // The group is looked up again after the removal, so that one deleted or replaced in the
  // meantime is left alone. A group that was already empty is deleted here as well.
  if (g->intfSize() == 0 && vlanStatus_->ethGroup(a) == g) {
    SYNC_TRACE(2, "vlanStatus delete ethGroup " << a << " on vlan " << vlanId_);
    vlanStatus_->ethGroupDel(a);
  }
}

void SyncVlanSm::updateVlanEthGroupIntf(const Zenap::EthAddr& a, Zenap::IntfId i) {
  SYNC_TRACE(8, "void " SYNC_SM "updateVlanEthGroupIntf(const Zenap::EthAddr&, Zenap::IntfId)"
                    << " for vlan " << vlanId_ << ", addr: " << a << ", intfId: " << i);
  if (!vlanStatus_) return;
  if (isPeerLink(i)) {
    updateVlanEthGroupPeerLinkIntf(a, i, false);
    return;
  }
  // One side is enough: an interface that leaves the local status stays published as long as the
  // peer still lists it, and is withdrawn when neither does.
  if (localMember(a, i) || peerMember(a, i)) {
    doPublishPair(a, i);
  } else {
    doWithdrawPair(a, i);
  }
}

// Publishes the peer link if the peer lists it for the group. With force set that test is skipped,
// so the link can be withdrawn even though the peer lists it.
void SyncVlanSm::updateVlanEthGroupPeerLinkIntf(const Zenap::EthAddr& a, Zenap::IntfId i,
                                                bool force) {
  SYNC_TRACE(
      8,
      "void " SYNC_SM "updateVlanEthGroupPeerLinkIntf(const Zenap::EthAddr&, Zenap::IntfId, bool)"
          << " for vlan " << vlanId_ << ", addr: " << a << ", intfId: " << i);
  if (!vlanStatus_) return;
  if (!force && peerMember(a, i)) {
    doPublishPair(a, i);
    return;
  }
  // A down MLAG interface of the group is reached through the peer, so the peer link stays as it
  // is until none is down.
  if (anyMlagIntfDownForEthGroup(a)) return;
  doWithdrawPair(a, i);
}

// Adds the link without asking whether the peer lists it, and creates the group if needed. An
// empty peer link id means none is configured, and nothing is written.
void SyncVlanSm::addPeerLinkToEthGroup(const Zenap::EthAddr& a) {
  SYNC_TRACE(8, "void " SYNC_SM "addPeerLinkToEthGroup(const Zenap::EthAddr&)"
                    << " for vlan " << vlanId_ << " addr: " << a);
  const Zenap::IntfId p = peerLink();
  if (p.empty() || !vlanStatus_) return;
  doPublishedGroupIs(a)->intfIs(p, true);
  SYNC_TRACE(2, "vlanStatus: add peerLinkIntf " << p << " for " << a << " on vlan " << vlanId_);
}

// Removes the peer link unless the peer itself lists it. Unlike updateVlanEthGroupPeerLinkIntf it
// does not look for down MLAG interfaces, so a link that was added for one goes too.
void SyncVlanSm::validatePeerLinkInEthGroup(const Zenap::EthAddr& a) {
  SYNC_TRACE(8, "void " SYNC_SM "validatePeerLinkInEthGroup(const Zenap::EthAddr&)"
                    << " for vlan " << vlanId_ << " addr: " << a);
  const Zenap::IntfId p = peerLink();
  if (p.empty() || !vlanStatus_) return;
  Mox::Ptr<Bridging::EthGroup> g = vlanStatus_->ethGroup(a);
  if (!g || !g->intf(p) || peerMember(a, p)) return;
  SYNC_TRACE(2, "vlanStatus: remove peerLinkIntf " << p << " for " << a << " on vlan " << vlanId_);
  g->intfDel(p);
  if (g->intfSize() == 0) {
    SYNC_TRACE(2, "vlanStatus delete ethGroup " << a << " on vlan " << vlanId_);
    vlanStatus_->ethGroupDel(a);
  }
}

// --- the advertised status -----------------------------------------------------

bool SyncVlanSm::isMlagIntfAndDown(Zenap::IntfId i) const {
  SYNC_TRACE(8, "bool " SYNC_SM "isMlagIntfAndDown(Zenap::IntfId)"
                    << " " << i);
  if (!mlagInfo_ || !mlagInfo_->isMlagIntf(i)) return false;
  // The MLAG state is asked first; the Ethernet link state matters only when MLAG does not report
  // the interface down.
  if (mlagInfo_->isMlagIntfDown(i)) {
    SYNC_TRACE(8, "Mlag state: intf " << i << "down ");
    return true;
  }
  Mox::Ptr<Interface::EthIntfStatus> eth =
      ethIntfStatusDir_ ? ethIntfStatusDir_->intfStatus(i) : nullptr;
  // An interface without a status object counts as not down, while a link state other than up,
  // whatever it is, counts as down.
  if (!eth || eth->linkState() == Interface::linkStateUp) return false;
  SYNC_TRACE(8, "Eth state: intf " << i << " down ");
  return true;
}

void SyncVlanSm::updateAdvVlanEthGroupIntf(const Zenap::EthAddr& a, Zenap::IntfId i) {
  SYNC_TRACE(8, "void " SYNC_SM "updateAdvVlanEthGroupIntf(const Zenap::EthAddr&, Zenap::IntfId)"
                    << " for vlan " << vlanId_ << ", addr: " << a << ", intfId: " << i);
  if (!advVlanStatus_) return;
  Mox::Ptr<EthernetGroup> g = advVlanStatus_->ethGroup(a);
  if (localMember(a, i)) {
    if (!g) {
      g = advVlanStatus_->ethGroupIs(a);
      SYNC_TRACE(2, "AdvVlanStatus: create ethGroup " << a << " on vlan " << vlanId_);
    }
    g->groupIntfIs(i);
    SYNC_TRACE(2, "AdvVlanStatus: add intf " << i << " for " << a << " on vlan " << vlanId_);
    if (parentSm_) parentSm_->updateIgmpGroupIpAddr(a, i, false);
    // The interface is a local member again, so it no longer counts among the down ones that hold
    // the peer link in this group.
    delFromMlagIntfDownEthGroup(a, i);
    return;
  }
  if (!g) return;
  if (g->groupIntfContains(i)) {
    // The pair has left the local status, but because its MLAG interface is down it stays
    // advertised. It is recorded as down and the peer link is published in its place, and the
    // return keeps the group from the clean-up below.
    if (isMlagIntfAndDown(i)) {
      SYNC_TRACE(2, "AdvVlanStatus: keep advertising down intf " << i << " for " << a << " on vlan "
                                                                 << vlanId_);
      addToMlagIntfDownEthGroup(a, i);
      addPeerLinkToEthGroup(a);
      return;
    }
    SYNC_TRACE(2, "AdvVlanStatus: remove intf " << i << " for " << a << " on vlan " << vlanId_);
    g->groupIntfDel(i);
  }
  if (g->groupIntfSize() == 0 && advVlanStatus_->ethGroup(a) == g) {
    SYNC_TRACE(2, "AdvVlanStatus delete ethGroup " << a << " on vlan " << vlanId_);
    advVlanStatus_->ethGroupDel(a);
  }
}

}  // namespace Bridging::IgmpSnooping::Sync
