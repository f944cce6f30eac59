// The VLAN glue's merge state machine: kept or replaced as its arguments
// say, switched off when it goes.
#include "IgmpSnooping/GlueSmVlan.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

Mox::Ptr<Snoop::Sync::SyncVlanSm> GlueVlanSm::syncVlanSmIs(
    Bridging::VlanId vlanId, const Mox::Ptr<VlanStatus const>& localVlanStatus,
    const Mox::Ptr<Snoop::SyncVlanStatus>& advVlanStatus, const Mox::Ptr<VlanStatus>& vlanStatus,
    const Mox::Ptr<Snoop::SyncVlanStatus const>& peerVlanStatus,
    const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo,
    const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
    const Mox::Ptr<IgmpContextStatus>& contextStatus, Snoop::Sync::SyncVlanParent* parentSm) {
  if (syncVlanSm_) {
    syncVlanSm_->peerVlanStatusIs(peerVlanStatus);
    syncVlanSm_->mlagInfoIs(mlagInfo);
    if (syncVlanSm_->sameArgs(vlanId, localVlanStatus, advVlanStatus, vlanStatus, ethIntfStatusDir,
                              timerWheel, contextStatus, parentSm)) {
      return syncVlanSm_;
    }
  }
  Mox::Ptr<Snoop::Sync::SyncVlanSm> old = syncVlanSm_;
  syncVlanSm_ = Snoop::Sync::syncVlanSmFactory(vlanId, localVlanStatus, advVlanStatus, vlanStatus,
                                               peerVlanStatus, mlagInfo, ethIntfStatusDir,
                                               timerWheel, contextStatus, parentSm);
  if (old) old->hasNotificationActiveIs(false);
  return syncVlanSm_;
}

Mox::Ptr<Snoop::Sync::SyncVlanSm> GlueVlanSm::syncVlanSmDel() {
  Mox::Ptr<Snoop::Sync::SyncVlanSm> old = std::move(syncVlanSm_);
  syncVlanSm_ = nullptr;
  if (old) old->hasNotificationActiveIs(false);
  return old;
}

}  // namespace IgmpShim
