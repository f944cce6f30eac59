#include "IgmpSnooping/CoreSmPeerSync.h"

#include "Bridging/IgmpSnooping/GroupMembershipStatus.h"
#include "Bridging/IgmpSnooping/IntfMembershipStatus.h"
#include "Bridging/IgmpSnooping/ReporterStatus.h"
#include "IgmpSnooping/CoreSmTrace.h"
#include "Mox/Clock.h"

namespace Bridging::IgmpSnooping {

CorePeerSyncSm::CorePeerSyncSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                               const Mox::Ptr<IgmpContextStatus>& status,
                               const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                               const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus,
                               const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
                               const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo,
                               CoreSm* coreSm)
    : moxFwkActivity_(activity),
      status_(status),
      timerWheel_(timerWheel),
      mlagInfo_(mlagInfo),
      coreSm_(coreSm) {
  if (advVlanStatus) {
    advVlanStatus_ = Mox::make<MoxAdvVlanStatus>(this);
    advVlanStatus_->notifierIs(advVlanStatus.ptr());
  }
  peerVlanStatusIs(peerVlanStatus);
}

CorePeerSyncSm::~CorePeerSyncSm() {
  moxDoZombieReactors(true);
  Mox::reactorDrop(advVlanStatus_);
  Mox::reactorDrop(peerVlanStatus_);
}

Mox::Ptr<SyncVlanStatus> CorePeerSyncSm::advVlanStatus() const {
  return advVlanStatus_ ? advVlanStatus_->notifier() : nullptr;
}

Mox::Ptr<SyncVlanStatus const> CorePeerSyncSm::peerVlanStatus() const {
  return peerVlanStatus_ ? peerVlanStatus_->notifier() : nullptr;
}

void CorePeerSyncSm::peerVlanStatusIs(const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus) {
  if (!peerVlanStatus) {
    Mox::reactorDrop(peerVlanStatus_);
    return;
  }
  if (!peerVlanStatus_) {
    peerVlanStatus_ = Mox::make<MoxPeerVlanStatus>(this);
    peerVlanStatus_->hasNotificationActiveIs(notificationActive_);
  }
  peerVlanStatus_->notifierIs(peerVlanStatus.ptr());
}

void CorePeerSyncSm::hasNotificationActiveIs(bool b) {
  if (b == notificationActive_) return;
  notificationActive_ = b;
  if (advVlanStatus_) advVlanStatus_->hasNotificationActiveIs(b);
  if (peerVlanStatus_) peerVlanStatus_->hasNotificationActiveIs(b);
}

void CorePeerSyncSm::moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity) {
  moxFwkActivity_ = activity;
}

void CorePeerSyncSm::moxDoZombieReactors(bool zombie) {
  if (advVlanStatus_) advVlanStatus_->moxDoZombieReactors(zombie);
  if (peerVlanStatus_) peerVlanStatus_->moxDoZombieReactors(zombie);
}

bool CorePeerSyncSm::isMlagIntf(const Zenap::IntfId& intf) const {
  return mlagInfo_ && mlagInfo_->isMlagIntf(intf);
}

Mox::Ptr<ReporterStatus> CorePeerSyncSm::advReporter(Zenap::IpAddr group, const Zenap::IntfId& intf,
                                                     Zenap::IpAddr reporter) {
  Mox::Ptr<SyncVlanStatus> adv = advVlanStatus();
  if (!adv) return nullptr;
  return adv->negStatusIs(group)->intfStatusIs(intf)->repStatusIs(reporter);
}

void CorePeerSyncSm::addNegMembershipMode(Zenap::IpAddr group, Zenap::IntfId intf,
                                          Zenap::IpAddr reporter, Gmp::Igmp::IgmpFilterMode mode) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::addNegMembershipMode(Zenap::IpAddr, "
            "Zenap::IntfId, Zenap::IpAddr, Gmp::Igmp::IgmpFilterMode)"
                << ", group: " << group << ", intf: " << intf << ", reporter: " << reporter
                << ", mode: " << mode);
  if (!isMlagIntf(intf)) {
    MOX_TRACE(
        syncTraceHandle(), 8,
        "CorePeerSyncSm::addNegMembershipMode: group " << group << ", not an mlagIntf: " << intf);
    return;
  }
  if (Mox::Ptr<ReporterStatus> rep = advReporter(group, intf, reporter)) {
    rep->modeIs(IgmpV3ModeState(mode, Mox::now()));
  }
}

void CorePeerSyncSm::addNegMembershipSrc(Zenap::IpAddr group, Zenap::IntfId intf,
                                         Zenap::IpAddr reporter, Zenap::IpAddr source) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::addNegMembershipSrc(Zenap::IpAddr, "
            "Zenap::IntfId, Zenap::IpAddr, Zenap::IpAddr)"
                << ", group: " << group << ", intf: " << intf << ", reporter: " << reporter
                << ", source: " << source);
  if (!isMlagIntf(intf)) {
    MOX_TRACE(
        syncTraceHandle(), 8,
        "CorePeerSyncSm::addNegMembershipSrc: group " << group << ", not an mlagIntf: " << intf);
    return;
  }
  if (Mox::Ptr<ReporterStatus> rep = advReporter(group, intf, reporter)) {
    rep->srcIs(source, Mox::now());
  }
}

// The merge of the peer's memberships into the core, and the ageing of what
// this switch advertises, build on these two hooks.
void CorePeerSyncSm::handleAdvNegStatus(Zenap::IpAddr group) {
  MOX_TRACE(syncTraceHandle(), 8, "CorePeerSyncSm::handleAdvNegStatus: group " << group);
}

void CorePeerSyncSm::handlePeerNegStatus(Zenap::IpAddr group) {
  MOX_TRACE(syncTraceHandle(), 8, "CorePeerSyncSm::handlePeerNegStatus: group " << group);
}

}  // namespace Bridging::IgmpSnooping
