// The merge state machine's frame: construction, initialisation, teardown,
// the local status reactors, the floodset flag and the type records.
#include "IgmpSnooping/sync/IgmpSnoopingSyncSm.h"

#include "IgmpSnooping/sync/IgmpSnoopingSyncSmTrace.h"
#include "Mox/Exception.h"
#include "Mox/Type.h"

namespace Bridging::IgmpSnooping::Sync {

// Sets up and tears down the merge of one VLAN's local and peer IGMP snooping status, and feeds
// local changes into it. Construction binds both statuses, attaches a reactor to each local group,
// merges the peer's groups, and finishes with handleInitialized(), which starts the audit clock
// and merges router interfaces. Afterwards the local reactors call the handlers here. These look
// up the current local status, so additions, replacements and removals share one path. The
// per-group reactors also hold on to the group they watch, which lets a vanished group's members
// still be withdrawn.
SyncVlanSm::SyncVlanSm(Bridging::VlanId vlanId, const Mox::Ptr<VlanStatus const>& localVlanStatus,
                       const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                       const Mox::Ptr<VlanStatus>& vlanStatus,
                       const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus,
                       const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo,
                       const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
                       const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
                       const Mox::Ptr<IgmpContextStatus>& contextStatus, SyncVlanParent* parentSm)
    : vlanId_(vlanId),
      advVlanStatus_(advVlanStatus),
      vlanStatus_(vlanStatus),
      mlagInfo_(mlagInfo),
      ethIntfStatusDir_(ethIntfStatusDir),
      timerWheel_(timerWheel),
      contextStatus_(contextStatus),
      parentSm_(parentSm) {
  // Both reactors are built quietly: the local groups are published already
  // and the peer's router interfaces are merged by handleInitialized().
  localVlanStatus_.is(localVlanStatus);
  peerVlanStatus_.is(peerVlanStatus);
  // Needs the local status bound above: without one, doLocalEthGroupReactors() returns at once.
  doLocalEthGroupReactors();
  // A new peer group reactor merges its group.
  doPeerEthGroupEntries();
  handleInitialized();
}

SyncVlanSm::~SyncVlanSm() {
  // Reactors first (nothing runs any more), then the keepalives lose their
  // owner; the records and the review timer go with the members.
  moxTeardown();
  mlagIntfDownStatus_ = {};
  reviewTimer_ = nullptr;
}

Mox::ValidPtr<SyncVlanSm> syncVlanSmFactory(
    Bridging::VlanId vlanId, const Mox::Ptr<VlanStatus const>& localVlanStatus,
    const Mox::Ptr<SyncVlanStatus>& advVlanStatus, const Mox::Ptr<VlanStatus>& vlanStatus,
    const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus,
    const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo,
    const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
    const Mox::Ptr<IgmpContextStatus>& contextStatus, SyncVlanParent* parentSm) {
  Mox::ValidPtr<SyncVlanSm> sm(new SyncVlanSm(vlanId, localVlanStatus, advVlanStatus, vlanStatus,
                                              peerVlanStatus, mlagInfo, ethIntfStatusDir,
                                              timerWheel, contextStatus, parentSm));
  // Switched on only after the constructor has finished its initial merge.
  sm->hasNotificationActiveIs(true);
  return sm;
}

bool SyncVlanSm::sameArgs(Bridging::VlanId vlanId,
                          const Mox::Ptr<VlanStatus const>& localVlanStatus,
                          const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                          const Mox::Ptr<VlanStatus>& vlanStatus,
                          const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
                          const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
                          const Mox::Ptr<IgmpContextStatus>& contextStatus,
                          SyncVlanParent* parentSm) const {
  // The local status is compared with the one bound now, not the one given at construction: after
  // localVlanStatusIs(B), a call with the original A returns false.
  return vlanId == vlanId_ && localVlanStatus == localVlanStatus_.entity() &&
         advVlanStatus == advVlanStatus_ && vlanStatus == vlanStatus_ &&
         ethIntfStatusDir == ethIntfStatusDir_ && timerWheel == timerWheel_ &&
         contextStatus == contextStatus_ && parentSm == parentSm_;
}

void SyncVlanSm::handleInitialized() {
  SYNC_TRACE(6, "void " SYNC_SM "handleInitialized()"
                    << " VlanId: " << vlanId_);
  // A repeated call keeps the existing clock and review timer. The clock comes first because the
  // review timer is built on its reactor.
  if (!clock_.entity()) {
    clock_.is(Mox::ActivityFacility::clock());
    reviewTimer_ = Mox::make<Kov::ReviewTimer>(clock_.reactorPtr(), 1.0, 4, 0.1, 5.0);
  }
  if (reviewTimer_) reviewTimer_->doUpdateNextReview();
  initialized_ = true;
  // Without a published status there is nothing to merge into, yet the machine still counts as
  // initialized.
  if (vlanStatus_) {
    handleLocalRouterIntf();
    handlePeerRouterIntf();
    // Checked last, once both sides' router interfaces have been handled.
    validatePeerLinkInRouterIntf();
  }
}

Mox::Seconds SyncVlanSm::clockTime() const {
  return clock_ ? clock_.reactor()->timeMin() : Mox::inf;
}

void SyncVlanSm::handleFloodsetFlag() {
  SYNC_TRACE(8, "void " SYNC_SM "handleFloodsetFlag()"
                    << " VlanId: " << vlanId_);
  Mox::Ptr<VlanStatus const> local = localVlanStatus();
  // With no local status the published flag keeps its last value instead of being reset.
  if (!local || !vlanStatus_) return;
  vlanStatus_->useVlanFloodsetIs(local->useVlanFloodset());
}

// --- the local status --------------------------------------------------------

void SyncVlanSm::doLocalVlanStatusBound() {
  handleFloodsetFlag();
  handleLocalRouterIntf();
  handleLocalEthGroup();
  // Comes after the merge of the new status and drops the reactors of groups it lacks, withdrawing
  // what the old groups listed.
  doLocalEthGroupReactors();
}

// An interface notice carries only the interface, so the group address is copied here and passed
// along with it. A null group leaves the default address.
SyncVlanSm::MoxLocalEthGroup::MoxLocalEthGroup(SyncVlanSm* owner,
                                               const Mox::Ptr<Bridging::EthGroup const>& group)
    : Reactor(owner, group), addr_(group ? group->addr() : Zenap::EthAddr()) {}

// Runs when the whole member list is notified or the reactor is rebound to another group object,
// so the entire group is evaluated again.
void SyncVlanSm::doLocalEthGroupIntfAll(const Zenap::EthAddr& a) {
  SYNC_TRACE(8, "void " SYNC_SM "MoxLocalEthGroup::handleLocalEthGroupIntf()"
                    << " for vlan " << vlanId_ << " addr: " << a);
  handleLocalEthGroup(a);
}

void SyncVlanSm::doLocalEthGroupReactor(const Zenap::EthAddr& a) {
  Mox::Ptr<VlanStatus const> local = localVlanStatus();
  if (Mox::Ptr<Bridging::EthGroup> g = local ? local->ethGroup(a) : nullptr) {
    localEthGroup_.is(a, g);
    return;
  }
  if (!localEthGroup_.contains(a)) return;
  // Must precede the deletion, because the old members are read through the reactor.
  doLocalEthGroupGone(a);
  localEthGroup_.del(a);
}

// Brings the reactors in line with the local groups. With reactors for A and B and local groups B
// and C, the first loop binds B and C, and the second withdraws A and drops its reactor.
void SyncVlanSm::doLocalEthGroupReactors() {
  Mox::Ptr<VlanStatus const> local = localVlanStatus();
  if (!local) return;
  for (auto g = local->ethGroupIterator(); !g.done(); ++g) {
    if (g) localEthGroup_.is(g.key(), g.value());
  }
  for (auto r = localEthGroup_.iterator(); !r.done(); ++r) {
    if (r && !local->ethGroupContains(r.key())) {
      doLocalEthGroupGone(r.key());
      localEthGroup_.del(r.key());
    }
  }
}

// A local group removed at once, its members still listed: each of them is
// decided again, so that the published and the advertised status lose what
// is no longer local.
void SyncVlanSm::doLocalEthGroupGone(const Zenap::EthAddr& a) {
  MoxLocalEthGroup* r = localEthGroup_.reactor(a);
  Mox::Ptr<Bridging::EthGroup const> old = r ? r->notifier() : nullptr;
  if (!old) return;
  for (auto i = old->intfIterator(); !i.done(); ++i) {
    if (isPeerLink(i.key())) continue;
    // If the vanished group listed interfaces 1 and 2 and the peer still lists 2, only 1 leaves
    // the published group.
    updateVlanEthGroupIntf(a, i.key());
    updateAdvVlanEthGroupIntf(a, i.key());
  }
}

// --- helpers -----------------------------------------------------------------

Zenap::IntfId SyncVlanSm::peerLink() const {
  return mlagInfo_ ? mlagInfo_->peerLinkIntf() : Zenap::IntfId();
}

bool SyncVlanSm::isPeerLink(Zenap::IntfId i) const {
  const Zenap::IntfId p = peerLink();
  // The empty check keeps an empty interface id from matching when no peer link is known.
  return !p.empty() && p == i;
}

bool SyncVlanSm::localMember(const Zenap::EthAddr& a, Zenap::IntfId i) const {
  Mox::Ptr<VlanStatus const> local = localVlanStatus();
  Mox::Ptr<Bridging::EthGroup> g = local ? local->ethGroup(a) : nullptr;
  // Asks the live status, not the reactor, so a removed group already counts as having no members
  // while its reactor still exists.
  return g && g->intf(i);
}

bool SyncVlanSm::peerMember(const Zenap::EthAddr& a, Zenap::IntfId i) const {
  Mox::Ptr<SyncVlanStatus const> peer = peerVlanStatus();
  Mox::Ptr<EthernetGroup> g = peer ? peer->ethGroup(a) : nullptr;
  return g && g->groupIntfContains(i);
}

}  // namespace Bridging::IgmpSnooping::Sync
