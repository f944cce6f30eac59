// Publication of the own Ethernet groups: one watcher per own group, and the
// reconciliation of each (Ethernet group, port) pair with the VLAN status,
// following the glue state and the core's rebuild.
#include <ostream>

#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Mox/Exception.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

// Brings the Ethernet groups published in the VLAN status in line with the glue's own groups, one
// pair of group and port at a time. A group's watcher reports either a single port or the whole
// group, and the sweep without arguments covers own and published groups. These paths end in
// handleEthGroupIntf, which publishes the pair or hands it to doWithdrawPublishedPair. The glue
// state decides whether own groups may be published.
Zenap::EthAddr GlueVlanSm::MoxEthGroup::groupId() const {
  Mox::Ptr<EthernetGroup const> g = notifier();
  return g ? g->groupId() : Zenap::EthAddr();
}

void GlueVlanSm::MoxEthGroup::handleEthGroupIntf(Zenap::IntfId intf) {
  owner()->handleEthGroupIntf(groupId(), intf);
}

void GlueVlanSm::MoxEthGroup::handleEthGroupIntf() {
  // With no port named, the whole group is reconciled, including published ports that the own
  // group has lost.
  owner()->handleEthGroup(groupId());
}

void GlueVlanSm::handleEthGroupIntf(const Zenap::EthAddr& e, const Zenap::IntfId& port) {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleEthGroupIntf " << e << " " << port);
  if (!initialized_ || !parent_) return;
  // Either condition is enough: the parent's rebuild is over, or this VLAN's own core is
  // initialized.
  if (!parent_->smStateRebuilt() && !(coreSm_ && coreSm_->initialized())) return;
  if (!igmpVlanStatus_) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  // The local pointer keeps one status object in use throughout, even if the writes below lead to
  // igmpVlanStatus_ being changed.
  Mox::Ptr<VlanStatus> status = igmpVlanStatus_;
  const Bridging::VlanId v = vlanId();
  Mox::Ptr<EthernetGroup> own = ethernetGroup(e);
  // In the not-confident state no pair is wanted, so a port that the own group still has is
  // withdrawn from the status.
  const bool wanted =
      own && own->groupIntf(port) && state_ != Snoop::igmpSnoopingStateNotConfident;
  if (wanted) {
    Mox::Ptr<Bridging::EthGroup> published = status->ethGroup(e);
    // The published group is created with its first port, matching the withdrawal that deletes it
    // with its last one.
    if (!published) {
      published = status->ethGroupIs(e);
      MOX_TRACE(glueTraceHandle(), 2, "Selective igmp forwarding for " << e << " on vlan " << v);
    }
    published->intfIs(port, true);
    MOX_TRACE(glueTraceHandle(), 2,
              "Forwarding mcast traffic on intf " << port << " for " << e << " on vlan " << v);
  } else {
    doWithdrawPublishedPair(status, e, port);
  }
  // A running initial synchronisation hears of every reconciled pair, also
  // one that changed nothing.
  if (Mox::Ptr<SyncInitSm> init = syncInitSm_.get()) init->handleEthGroupIntfChange(e, port);
}

void GlueVlanSm::doWithdrawPublishedPair(const Mox::Ptr<VlanStatus>& status,
                                         const Zenap::EthAddr& e, const Zenap::IntfId& port) {
  // Nothing is withdrawn while the core rebuilds; the end of the rebuild
  // reconciles every group.
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  if (coreSm_ && s && s->coreSmStateRebuilding()) return;
  Mox::Ptr<Bridging::EthGroup> published = status->ethGroup(e);
  if (!published) return;
  const Bridging::VlanId v = vlanId();
  if (published->intf(port)) {
    MOX_TRACE(glueTraceHandle(), 2,
              "Not forwarding mcast traffic on intf " << port << " for " << e << " on vlan " << v);
    published->intfDel(port);
  }
  // This test stands outside the port test, so a group found already empty is deleted as well.
  // With two ports published, withdrawing the first leaves the group and withdrawing the second
  // deletes it.
  if (published->intfSize() == 0) {
    MOX_TRACE(glueTraceHandle(), 2, "No longer forwarding mcast traffic for " << e << " on vlan " << v);
    status->ethGroupDel(e);
  }
}

void GlueVlanSm::handleEthGroup(const Zenap::EthAddr& e) {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleEthGroup " << e);
  if (!igmpVlanStatus_) return;
  // The new group's second reconciliation, which can change nothing (see
  // doNewEthernetGroup).
  if (newEthGroupSettled_ && e == newEthGroup_) return;
  doReconcileEthGroup(e, ethernetGroup(e));
}

bool GlueVlanSm::doReconcileEthGroup(const Zenap::EthAddr& e, const Mox::Ptr<EthernetGroup>& own) {
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  Mox::Ptr<VlanStatus> status = igmpVlanStatus_;
  // The first pass can add missing ports and runs only in the confident state. The second walks
  // what is published and withdraws what is no longer wanted.
  if (state_ == Snoop::igmpSnoopingStateConfident && own) {
    for (auto it = own->groupIntfIterator(); it; ++it) handleEthGroupIntf(e, it.key());
  }
  Mox::Ptr<Bridging::EthGroup> published = status->ethGroup(e);
  if (!published) return false;
  for (auto it = published->intfIterator(); it; ++it) handleEthGroupIntf(e, it.key());
  // The result tells whether the group is still published after both passes, since withdrawing its
  // last port deletes it.
  return status->ethGroupContains(e);
}

void GlueVlanSm::handleEthGroup() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleEthGroup");
  if (!igmpVlanStatus_) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  Mox::Ptr<VlanStatus> status = igmpVlanStatus_;
  if (state_ == Snoop::igmpSnoopingStateConfident ||
      state_ == Snoop::igmpSnoopingStateTopologyChange) {
    for (auto it = ethernetGroupIterator(); it; ++it) handleEthGroup(Zenap::EthAddr(it.key()));
  }
  // The published groups are walked in every state, because the not-confident state has to
  // withdraw them and a group may have no own counterpart left.
  for (auto it = status->ethGroupIterator(); it; ++it) handleEthGroup(Zenap::EthAddr(it.key()));
}

}  // namespace IgmpShim
