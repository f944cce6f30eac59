// The VLAN's share of the peer synchronisation: its initial synchronisation
// and its merge state machine, how they start and end, and the switch-over
// of the glue's publication from the published to the local status.
#include <ostream>

#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Mox/Clock.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

// The two children take over the glue's delivery state when made; the one
// replaced, or dropped, is switched off.

Mox::Ptr<GlueVlanSm::SyncInitSm> GlueVlanSm::syncInitSmIs(
    Bridging::VlanId vlanId, const Mox::Ptr<VlanStatus>& localVlanStatus,
    const Mox::Ptr<SyncVlanStatus>& advVlanStatus, const Mox::Ptr<VlanStatus>& vlanStatus,
    const Mox::Ptr<MlagInfo>& mlagInfo, const Mox::Ptr<Mox::Clock const>& clock,
    const Mox::Ptr<SyncInitStatus>& syncInitStatus) {
  // The first lambda points an existing child at the new statuses and MLAG information, then
  // reports whether its VLAN, clock and initial-sync status still match. Those three cannot be
  // changed in place, so a mismatch calls for a new child, which the second lambda builds.
  return syncInitSm_.isFollowing(
      [&](SyncInitSm& sm) {
        sm.localVlanStatusIs(localVlanStatus);
        sm.advVlanStatusIs(advVlanStatus);
        sm.vlanStatusIs(vlanStatus);
        sm.mlagInfoIs(mlagInfo);
        return sm.vlanId() == vlanId && sm.clock() == clock &&
               sm.syncInitStatus() == syncInitStatus;
      },
      [&] {
        return Snoop::Sync::syncInitSmFactory(vlanId, localVlanStatus, advVlanStatus, vlanStatus,
                                              mlagInfo, clock, syncInitStatus);
      });
}

Mox::Ptr<GlueVlanSm::SyncInitSm> GlueVlanSm::syncInitSmDel() { return syncInitSm_.del(); }

Mox::Ptr<GlueVlanSm::SyncVlanSm> GlueVlanSm::syncVlanSmIs(
    Bridging::VlanId vlanId, const Mox::Ptr<VlanStatus const>& localVlanStatus,
    const Mox::Ptr<SyncVlanStatus>& advVlanStatus, const Mox::Ptr<VlanStatus>& vlanStatus,
    const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus, const Mox::Ptr<MlagInfo const>& mlagInfo,
    const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
    const Mox::Ptr<IgmpContextStatus>& contextStatus, Snoop::Sync::SyncVlanParent* parentSm) {
  // Here only the peer status and the MLAG information can be changed on a living child. That lets
  // a peer appear or go without losing the merge state, while a change in any other argument fails
  // sameArgs.
  return syncVlanSm_.isFollowing(
      [&](SyncVlanSm& sm) {
        sm.peerVlanStatusIs(peerVlanStatus);
        sm.mlagInfoIs(mlagInfo);
        return sm.sameArgs(vlanId, localVlanStatus, advVlanStatus, vlanStatus, ethIntfStatusDir,
                           timerWheel, contextStatus, parentSm);
      },
      [&] {
        return Snoop::Sync::syncVlanSmFactory(vlanId, localVlanStatus, advVlanStatus, vlanStatus,
                                              peerVlanStatus, mlagInfo, ethIntfStatusDir,
                                              timerWheel, contextStatus, parentSm);
      });
}

Mox::Ptr<GlueVlanSm::SyncVlanSm> GlueVlanSm::syncVlanSmDel() { return syncVlanSm_.del(); }

// Ends the initial synchronisation and starts the merge. Until now the glue published straight
// into the published status; from here on it writes the local status, and the merge state machine
// receives local, peer and published statuses together. A call with ready false changes nothing.
void GlueVlanSm::handleSyncInitState(bool ready) {
  MOX_TRACE(glueTraceHandle(), 8, " syncInitState: " << ready);
  if (!ready || !parent_) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  const Bridging::VlanId v = vlanId();
  Mox::Ptr<Snoop::Status> localStatus = parent_->localStatus();
  Mox::Ptr<Snoop::SyncStatus> advStatus = parent_->advStatus();
  Mox::Ptr<Snoop::Status> published = parent_->status();
  // These are plain lookups that create nothing. doSyncStart makes the local and advertised
  // entries, so a missing one shows that the VLAN is not being synchronised.
  Mox::Ptr<VlanStatus> local = localStatus ? localStatus->vlanStatus(v) : nullptr;
  Mox::Ptr<SyncVlanStatus> adv = advStatus ? advStatus->vlanStatus(v) : nullptr;
  Mox::Ptr<VlanStatus> output = published ? published->vlanStatus(v) : nullptr;
  // A flag for a VLAN that is not synchronised (its entries are gone, or
  // were never made) switches nothing: the glue keeps publishing where it
  // does.
  if (!local || !adv || !output) {
    MOX_TRACE(glueTraceHandle(), 3,
              "syncInitState for vlan " << v << ": refused: no local, advertised or published status");
    return;
  }
  // The initial state machine goes before the merge state machine is made, so the two never serve
  // this VLAN side by side.
  syncInitSmDel();
  // The switch and CPU router ports are put into the local status by hand, before that status
  // becomes the one the glue publishes to.
  if (routerInterface(switchIntfId())) {
    MOX_TRACE(glueTraceHandle(), 8, "Adding router intf switch to local status ");
    local->routerIntfIs(switchIntfId(), true);
  }
  if (routerInterface(cpuIntfId())) {
    MOX_TRACE(glueTraceHandle(), 8, "Adding router intf cpu to local status ");
    local->routerIntfIs(cpuIntfId(), true);
  }
  igmpVlanStatusIs(local);
  MOX_TRACE(glueTraceHandle(), 8, " Start SyncVlanSm ");
  Mox::Ptr<Snoop::SyncStatus const> peerStatus = parent_->peerStatus();
  // The peer may have no entry for this VLAN yet. The merge then starts with a null peer, which a
  // later syncVlanSmIs call can replace in place.
  Mox::Ptr<SyncVlanStatus const> peer =
      peerStatus ? Mox::Ptr<SyncVlanStatus const>(peerStatus->vlanStatus(v)) : nullptr;
  syncVlanSmIs(v, local, adv, output, peer, parent_->mlagInfo(), parent_->ethIntfStatusDir(),
               parent_->timerWheel(), coreStatus(), this);
  ipGroupSyncStart(adv);
}

void GlueVlanSm::doSyncStart() {
  // Either child being present means that synchronisation is under way, in its first or second
  // stage, so repeated calls are harmless and do not restart it.
  if (!parent_ || !parent_->snoopingSync() || !hasTopoVlan() || !igmpVlanStatus_ || syncInitSm_ ||
      syncVlanSm_) {
    return;
  }
  Mox::Ptr<Snoop::Status> localStatus = parent_->localStatus();
  Mox::Ptr<Snoop::SyncStatus> advStatus = parent_->advStatus();
  if (!localStatus || !advStatus) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  const Bridging::VlanId v = vlanId();
  // Both entries are created here if absent, and handleSyncInitState refuses to switch over
  // without them. The status the glue publishes to at this point, igmpVlanStatus_, is handed over
  // as the output.
  Mox::Ptr<VlanStatus> local = localStatus->vlanStatusIs(v);
  Mox::Ptr<SyncVlanStatus> adv = advStatus->vlanStatusIs(v);
  syncInitSmIs(v, local, adv, igmpVlanStatus_, parent_->mlagInfo(), Mox::ActivityFacility::clock(),
               parent_->syncInitStatus());
  // A private-VLAN secondary holds its primary's core, whose peer
  // synchronisation is the primary's.
  if (!coreSm_ || !primaryVlan_.isNone()) return;
  MOX_TRACE(glueTraceHandle(), 8, "instantiating PeerCoreSyncSm ");
  Mox::Ptr<Snoop::SyncStatus const> peerStatus = parent_->peerStatus();
  Mox::Ptr<SyncVlanStatus const> peer =
      peerStatus ? Mox::Ptr<SyncVlanStatus const>(peerStatus->vlanStatus(v)) : nullptr;
  // The core's own synchronisation is set up in this same call and does not wait for the initial
  // synchronisation to report ready.
  coreSm_->syncSmIs(nullptr, coreSm_->status(), adv, peer, parent_->timerWheel(),
                    parent_->mlagInfo());
}

void GlueVlanSm::doSyncStop() {
  if (!parent_) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  // Everything that uses the status entries is stopped before the entries are deleted below. The
  // group synchronisation stops before the merge state machine goes, the reverse of the order in
  // which handleSyncInitState started them.
  syncInitSmDel();
  ipGroupSyncStop();
  syncVlanSmDel();
  // Mirrors the test in doSyncStart: a private-VLAN secondary shares its primary's core and must
  // not end the synchronisation the primary set up.
  if (coreSm_ && primaryVlan_.isNone()) coreSm_->syncSmDel();
  // A glue that lost its topology VLAN no longer knows which entries are
  // its own.
  if (!hasTopoVlan()) return;
  const Bridging::VlanId v = vlanId();
  // Deleting the local and advertised entries also makes a late ready flag harmless, because
  // handleSyncInitState then finds no entry and returns.
  if (Mox::Ptr<Snoop::Status> localStatus = parent_->localStatus()) localStatus->vlanStatusDel(v);
  if (Mox::Ptr<Snoop::SyncStatus> advStatus = parent_->advStatus()) advStatus->vlanStatusDel(v);
  if (Mox::Ptr<SyncInitStatus> record = parent_->syncInitStatus()) record->buildDel(v);
}

}  // namespace IgmpShim
