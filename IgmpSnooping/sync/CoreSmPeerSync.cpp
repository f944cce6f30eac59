// CorePeerSyncSm: construction, teardown, the two mirrored trees and their
// switches.
#include "IgmpSnooping/sync/CoreSmPeerSync.h"

#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Type.h"

namespace Bridging::IgmpSnooping {

namespace {
constexpr const char* kNullGroupStatus =
    "null _groupStatus parameter to mutator for "
    "Bridging::IgmpSnooping::CorePeerSyncSm::groupStatus not allowed\"";
constexpr const char* kNullIntfStatus =
    "null _intfStatus parameter to mutator for "
    "Bridging::IgmpSnooping::CorePeerSyncSm::MoxGroupStatus::intfStatus not allowed\"";
constexpr const char* kNullRepStatus =
    "null _repStatus parameter to mutator for "
    "Bridging::IgmpSnooping::CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::repStatus not "
    "allowed\"";
constexpr const char* kNullPeerGroupStatus =
    "null _peerGroupStatus parameter to mutator for "
    "Bridging::IgmpSnooping::CorePeerSyncSm::peerGroupStatus not allowed\"";
constexpr const char* kNullPeerIntfStatus =
    "null _peerIntfStatus parameter to mutator for "
    "Bridging::IgmpSnooping::CorePeerSyncSm::MoxPeerGroupStatus::peerIntfStatus not allowed\"";
constexpr const char* kNullPeerRepStatus =
    "null _peerRepStatus parameter to mutator for "
    "Bridging::IgmpSnooping::CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::"
    "peerRepStatus not allowed\"";
}  // namespace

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
      peerGroupStatus_(this, kNullPeerGroupStatus),
      groupStatus_(this, kNullGroupStatus),
      coreSm_(coreSm) {
  if (advVlanStatus) advVlanStatus_ = Mox::make<MoxAdvVlanStatus>(this, advVlanStatus);
  if (peerVlanStatus) peerVlanStatus_ = Mox::make<MoxPeerVlanStatus>(this, peerVlanStatus);
  // The mirrors of what both statuses already hold. Advertised entries found
  // here get reactors but no timers until they are written again.
  if (peerVlanStatus) peerGroupStatus_.followAll(peerVlanStatus.ptr());
  if (advVlanStatus) groupStatus_.followAll(advVlanStatus.ptr());
}

CorePeerSyncSm::~CorePeerSyncSm() {
  moxDoZombieReactors(true);
  if (advVlanStatus_) advVlanStatus_->ownerIs(nullptr);
  if (peerVlanStatus_) peerVlanStatus_->ownerIs(nullptr);
  groupStatus_.release();
  peerGroupStatus_.release();
  Mox::reactorDrop(advVlanStatus_);
  Mox::reactorDrop(peerVlanStatus_);
}

Bridging::VlanId CorePeerSyncSm::vlanId() const {
  return status_ ? status_->vlanId() : Bridging::VlanId();
}

Mox::Ptr<SyncVlanStatus> CorePeerSyncSm::advVlanStatus() const {
  return advVlanStatus_ ? advVlanStatus_->notifier() : nullptr;
}

Mox::Ptr<SyncVlanStatus const> CorePeerSyncSm::peerVlanStatus() const {
  return peerVlanStatus_ ? peerVlanStatus_->notifier() : nullptr;
}

// ---- binding the two statuses ---------------------------------------------------

void CorePeerSyncSm::peerVlanStatusIs(const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus) {
  if (peerVlanStatus_ && peerVlanStatus_->notifier() == peerVlanStatus) return;
  if (!peerVlanStatus) {
    // The peer group reactors stay on the old entries until a status is
    // bound again.
    Mox::Ptr<MoxPeerVlanStatus> r = std::move(peerVlanStatus_);
    if (r) {
      r->moxDoZombieReactors(true);
      r->ownerIs(nullptr);
    }
    return;
  }
  if (!peerVlanStatus_) {
    peerVlanStatus_ = Mox::make<MoxPeerVlanStatus>(this);
    peerVlanStatus_->hasNotificationActiveIs(notificationActive_);
  }
  Mox::Ptr<MoxPeerVlanStatus> keep = peerVlanStatus_;
  keep->notifierIs(peerVlanStatus);
  if (keep->moxZombie() != zombie_) keep->moxDoZombieReactors(zombie_);
}

Mox::Ptr<SyncVlanStatus const> CorePeerSyncSm::peerVlanStatusDel() {
  Mox::Ptr<SyncVlanStatus const> old = peerVlanStatus();
  Mox::Ptr<MoxPeerVlanStatus> r = std::move(peerVlanStatus_);
  if (r) {
    r->moxDoZombieReactors(true);
    r->ownerIs(nullptr);
    r->hasNotificationActiveIs(false);
  }
  return old;
}

void CorePeerSyncSm::advVlanStatusIs(const Mox::Ptr<SyncVlanStatus>& advVlanStatus) {
  if (advVlanStatus_ && advVlanStatus_->notifier() == advVlanStatus) return;
  if (!advVlanStatus) {
    Mox::Ptr<MoxAdvVlanStatus> r = std::move(advVlanStatus_);
    if (r) {
      r->moxDoZombieReactors(true);
      r->ownerIs(nullptr);
    }
    return;
  }
  if (!advVlanStatus_) {
    advVlanStatus_ = Mox::make<MoxAdvVlanStatus>(this, advVlanStatus);
    advVlanStatus_->hasNotificationActiveIs(notificationActive_);
    if (zombie_) advVlanStatus_->moxDoZombieReactors(true);
    groupStatus_.followAll(advVlanStatus.ptr());
    return;
  }
  Mox::Ptr<MoxAdvVlanStatus> keep = advVlanStatus_;
  keep->notifierIs(advVlanStatus);
}

Mox::Ptr<SyncVlanStatus> CorePeerSyncSm::advVlanStatusDel() {
  Mox::Ptr<SyncVlanStatus> old = advVlanStatus();
  Mox::Ptr<MoxAdvVlanStatus> r = std::move(advVlanStatus_);
  if (r) {
    r->moxDoZombieReactors(true);
    r->ownerIs(nullptr);
    r->hasNotificationActiveIs(false);
  }
  return old;
}

// ---- the mirrors' collections ------------------------------------------------------

Mox::Ptr<CorePeerSyncSm::MoxGroupStatus> CorePeerSyncSm::groupStatusIs(
    const Mox::Ptr<GroupMembershipStatus>& e) {
  return groupStatus_.is(e);
}
Mox::Ptr<GroupMembershipStatus> CorePeerSyncSm::groupStatusDel(Zenap::IpAddr group) {
  return groupStatus_.del(group);
}
void CorePeerSyncSm::groupStatusDelAll() { groupStatus_.delAll(); }
CorePeerSyncSm::MoxGroupStatus* CorePeerSyncSm::groupStatus(Zenap::IpAddr group) const {
  return groupStatus_.raw(group);
}
size_t CorePeerSyncSm::groupStatusSize() const { return groupStatus_.size(); }

Mox::Ptr<CorePeerSyncSm::MoxPeerGroupStatus> CorePeerSyncSm::peerGroupStatusIs(
    const Mox::Ptr<GroupMembershipStatus const>& e) {
  return peerGroupStatus_.is(e);
}
Mox::Ptr<GroupMembershipStatus const> CorePeerSyncSm::peerGroupStatusDel(Zenap::IpAddr group) {
  return peerGroupStatus_.del(group);
}
void CorePeerSyncSm::peerGroupStatusDelAll() { peerGroupStatus_.delAll(); }
Mox::Ptr<GroupMembershipStatus const> CorePeerSyncSm::peerGroupStatus(Zenap::IpAddr group) const {
  MoxPeerGroupStatus* r = peerGroupStatus_.raw(group);
  return r ? r->notifier() : nullptr;
}
size_t CorePeerSyncSm::peerGroupStatusSize() const { return peerGroupStatus_.size(); }
CorePeerSyncSm::MoxPeerGroupStatus* CorePeerSyncSm::moxPeerGroupStatus(Zenap::IpAddr group) const {
  return peerGroupStatus_.raw(group);
}

// ---- switches -------------------------------------------------------------------------

void CorePeerSyncSm::hasNotificationActiveIs(bool b) {
  if (b == notificationActive_) return;
  notificationActive_ = b;
  if (advVlanStatus_) advVlanStatus_->hasNotificationActiveIs(b);
  if (peerVlanStatus_) peerVlanStatus_->hasNotificationActiveIs(b);
  peerGroupStatus_.deliveryIs(b);
  groupStatus_.deliveryIs(b);
}

void CorePeerSyncSm::moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity) {
  moxFwkActivity_ = activity;
}

void CorePeerSyncSm::moxDoZombieReactors(bool zombie) {
  if (zombie == zombie_) return;
  zombie_ = zombie;
  if (advVlanStatus_) advVlanStatus_->moxDoZombieReactors(zombie);
  if (peerVlanStatus_) peerVlanStatus_->moxDoZombieReactors(zombie);
  peerGroupStatus_.zombieIs(zombie);
  groupStatus_.zombieIs(zombie);
}

// ---- the top reactors -------------------------------------------------------------------

void CorePeerSyncSm::MoxAdvVlanStatus::onNegStatus(Zenap::IpAddr group) {
  CorePeerSyncSm* sm = owner();
  if (!sm || moxZombie() || !notificationActive()) return;
  Mox::Ptr<CorePeerSyncSm> keep(sm->references() ? sm : nullptr);
  sm->groupStatus_.followKey(notifier().ptr(), group);
}
void CorePeerSyncSm::MoxAdvVlanStatus::onNegStatus() {
  CorePeerSyncSm* sm = owner();
  if (!sm || moxZombie()) return;
  Mox::Ptr<CorePeerSyncSm> keep(sm->references() ? sm : nullptr);
  sm->groupStatus_.followAll(notifier().ptr());
}
void CorePeerSyncSm::MoxPeerVlanStatus::onNegStatus(Zenap::IpAddr group) {
  CorePeerSyncSm* sm = owner();
  if (!sm || moxZombie() || !notificationActive()) return;
  Mox::Ptr<CorePeerSyncSm> keep(sm->references() ? sm : nullptr);
  sm->peerGroupStatus_.followKey(notifier().ptr(), group);
}
void CorePeerSyncSm::MoxPeerVlanStatus::onNegStatus() {
  CorePeerSyncSm* sm = owner();
  // Re-pointing happens before the reactor is switched on again, so only
  // the owner and the mark decide here.
  if (!sm || moxZombie()) return;
  Mox::Ptr<CorePeerSyncSm> keep(sm->references() ? sm : nullptr);
  sm->peerGroupStatus_.followAll(notifier().ptr());
}

// ---- the advertised group and interface reactors ------------------------------------------

CorePeerSyncSm::MoxGroupStatus::MoxGroupStatus(CorePeerSyncSm* owner,
                                               const Mox::Ptr<GroupMembershipStatus>& e)
    : Reactor(owner, e), intfStatus_(this, kNullIntfStatus) {
  intfStatus_.followAll(e.ptr());
}

CorePeerSyncSm::MoxGroupStatus::~MoxGroupStatus() { intfStatus_.release(); }

Zenap::IpAddr CorePeerSyncSm::MoxGroupStatus::group() const {
  Mox::Ptr<GroupMembershipStatus> e = notifier();
  return e ? e->group() : Zenap::IpAddr();
}

bool CorePeerSyncSm::MoxGroupStatus::live() const {
  return owner() && !moxZombie() && notificationActive();
}

void CorePeerSyncSm::MoxGroupStatus::onIntfStatus(Zenap::IntfId intf) {
  if (!live()) return;
  Mox::Ptr<MoxGroupStatus> keep(references() ? this : nullptr);
  intfStatus_.followKey(notifier().ptr(), intf);
}
void CorePeerSyncSm::MoxGroupStatus::onIntfStatus() {
  if (!live()) return;
  Mox::Ptr<MoxGroupStatus> keep(references() ? this : nullptr);
  intfStatus_.followAll(notifier().ptr());
}
void CorePeerSyncSm::MoxGroupStatus::hasNotificationActiveIs(bool b) {
  Reactor::hasNotificationActiveIs(b);
  intfStatus_.deliveryIs(b);
}
void CorePeerSyncSm::MoxGroupStatus::moxDoZombieReactors(bool z) {
  intfStatus_.zombieIs(z);
  Reactor::moxDoZombieReactors(z);
}

void CorePeerSyncSm::MoxGroupStatus::handleGroupStatusDel() {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::MoxGroupStatus::handleGroupStatusDel()");
  if (Mox::Ptr<GroupMembershipStatus> e = notifier()) e->intfStatusDelAll();
}

CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::MoxIntfStatus(
    MoxGroupStatus* owner, const Mox::Ptr<IntfMembershipStatus>& e)
    : Reactor(owner, e), repStatus_(this, kNullRepStatus) {
  repStatus_.followAll(e.ptr());
}

CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::~MoxIntfStatus() { repStatus_.release(); }

Zenap::IntfId CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::intf() const {
  Mox::Ptr<IntfMembershipStatus> e = notifier();
  return e ? e->intf() : Zenap::IntfId();
}

bool CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::live() const {
  return owner() && !moxZombie() && notificationActive();
}

void CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::onRepStatus(Zenap::IpAddr reporter) {
  if (!live()) return;
  Mox::Ptr<MoxIntfStatus> keep(references() ? this : nullptr);
  repStatus_.followKey(notifier().ptr(), reporter);
}
void CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::onRepStatus() {
  if (!live()) return;
  Mox::Ptr<MoxIntfStatus> keep(references() ? this : nullptr);
  repStatus_.followAll(notifier().ptr());
}
void CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::hasNotificationActiveIs(bool b) {
  Reactor::hasNotificationActiveIs(b);
  repStatus_.deliveryIs(b);
}
void CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::moxDoZombieReactors(bool z) {
  repStatus_.zombieIs(z);
  Reactor::moxDoZombieReactors(z);
}

void CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::handleIntfStatusDel() {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::"
            "handleIntfStatusDel()");
  if (Mox::Ptr<IntfMembershipStatus> e = notifier()) e->repStatusDelAll();
}

// ---- the peer group and interface reactors -------------------------------------------------

CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerGroupStatus(
    CorePeerSyncSm* owner, const Mox::Ptr<GroupMembershipStatus const>& e)
    : Reactor(owner, e), peerIntfStatus_(this, kNullPeerIntfStatus) {
  peerIntfStatus_.followAll(e.ptr());
}

CorePeerSyncSm::MoxPeerGroupStatus::~MoxPeerGroupStatus() { peerIntfStatus_.release(); }

Zenap::IpAddr CorePeerSyncSm::MoxPeerGroupStatus::group() const {
  Mox::Ptr<GroupMembershipStatus const> e = notifier();
  return e ? e->group() : Zenap::IpAddr();
}

bool CorePeerSyncSm::MoxPeerGroupStatus::live() const {
  return owner() && !moxZombie() && notificationActive();
}

void CorePeerSyncSm::MoxPeerGroupStatus::onIntfStatus(Zenap::IntfId intf) {
  if (!live()) return;
  Mox::Ptr<MoxPeerGroupStatus> keep(references() ? this : nullptr);
  peerIntfStatus_.followKey(notifier().ptr(), intf);
}
void CorePeerSyncSm::MoxPeerGroupStatus::onIntfStatus() {
  if (!live()) return;
  Mox::Ptr<MoxPeerGroupStatus> keep(references() ? this : nullptr);
  peerIntfStatus_.followAll(notifier().ptr());
}
void CorePeerSyncSm::MoxPeerGroupStatus::hasNotificationActiveIs(bool b) {
  Reactor::hasNotificationActiveIs(b);
  peerIntfStatus_.deliveryIs(b);
}
void CorePeerSyncSm::MoxPeerGroupStatus::moxDoZombieReactors(bool z) {
  peerIntfStatus_.zombieIs(z);
  Reactor::moxDoZombieReactors(z);
}

CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::MoxPeerIntfStatus(
    MoxPeerGroupStatus* owner, const Mox::Ptr<IntfMembershipStatus const>& e)
    : Reactor(owner, e), peerRepStatus_(this, kNullPeerRepStatus) {
  peerRepStatus_.followAll(e.ptr());
}

CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::~MoxPeerIntfStatus() {
  peerRepStatus_.release();
}

Zenap::IntfId CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::intf() const {
  Mox::Ptr<IntfMembershipStatus const> e = notifier();
  return e ? e->intf() : Zenap::IntfId();
}

bool CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::live() const {
  return owner() && !moxZombie() && notificationActive();
}

void CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::onRepStatus(Zenap::IpAddr reporter) {
  if (!live()) return;
  Mox::Ptr<MoxPeerIntfStatus> keep(references() ? this : nullptr);
  peerRepStatus_.followKey(notifier().ptr(), reporter);
}
void CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::onRepStatus() {
  if (!live()) return;
  Mox::Ptr<MoxPeerIntfStatus> keep(references() ? this : nullptr);
  peerRepStatus_.followAll(notifier().ptr());
}
void CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::hasNotificationActiveIs(bool b) {
  Reactor::hasNotificationActiveIs(b);
  peerRepStatus_.deliveryIs(b);
}
void CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::moxDoZombieReactors(bool z) {
  peerRepStatus_.zombieIs(z);
  Reactor::moxDoZombieReactors(z);
}

}  // namespace Bridging::IgmpSnooping
