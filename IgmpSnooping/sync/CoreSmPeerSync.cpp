// CorePeerSyncSm: construction, teardown, the two mirrored trees and their
// switches.
#include "IgmpSnooping/sync/CoreSmPeerSync.h"

#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Type.h"

namespace Bridging::IgmpSnooping {

namespace {
// Builds and tears down two trees of reactors, one over the advertised status and one over the
// peer's. Binding a status follows its groups; the constructor of a group reactor follows the
// interfaces, and that of an interface reactor the reporters, so one call at the top builds the
// whole tree. Changes without a key and rebindings come back through onNegStatus and follow all
// groups again. The delivery and zombie switches are passed from each reactor to its children, and
// the destructors mark the children before releasing them.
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
    : StateMachine(activity),
      status_(status),
      timerWheel_(timerWheel),
      mlagInfo_(mlagInfo),
      peerGroupStatus_(this, kNullPeerGroupStatus),
      groupStatus_(this, kNullGroupStatus),
      coreSm_(coreSm) {
  // The slots are bound before anything is followed, because the follow methods read the status
  // back from them. A null status leaves its mirror empty.
  advVlanStatus_.is(advVlanStatus);
  peerVlanStatus_.is(peerVlanStatus);
  // The mirrors of what both statuses already hold. Advertised entries found
  // here get reactors but no timers until they are written again.
  if (peerVlanStatus) followPeerGroupStatus();
  if (advVlanStatus) followGroupStatus();
}

// Teardown is run from this destructor, while the slots and mirrors declared in this class still
// exist; by the time the base destructor runs they are gone.
CorePeerSyncSm::~CorePeerSyncSm() { moxTeardown(); }

Bridging::VlanId CorePeerSyncSm::vlanId() const {
  return status_ ? status_->vlanId() : Bridging::VlanId();
}

// ---- binding the two statuses ---------------------------------------------------

void CorePeerSyncSm::peerVlanStatusIs(const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus) {
  // Binding the status that is already bound returns early, without another walk over its groups.
  if (peerVlanStatus_ && peerVlanStatus_.entity() == peerVlanStatus) return;
  if (!peerVlanStatus) {
    // The peer group reactors stay on the old entries until a status is
    // bound again.
    peerVlanStatus_.del();
    return;
  }
  // A first binding mirrors the whole status here; a rebinding does in its
  // handler.
  const bool fresh = !peerVlanStatus_;
  peerVlanStatus_.is(peerVlanStatus);
  if (fresh) followPeerGroupStatus();
}

void CorePeerSyncSm::advVlanStatusIs(const Mox::Ptr<SyncVlanStatus>& advVlanStatus) {
  if (advVlanStatus_ && advVlanStatus_.entity() == advVlanStatus) return;
  // Null unbinds the status and nothing more: groupStatus_ is not emptied here, just as on the
  // peer side.
  if (!advVlanStatus) {
    advVlanStatus_.del();
    return;
  }
  // Must be read before the slot is bound; afterwards the slot is no longer empty and a first
  // binding could not be told from a rebinding.
  const bool fresh = !advVlanStatus_;
  advVlanStatus_.is(advVlanStatus);
  if (fresh) followGroupStatus();
}

// ---- the mirrors' collections ------------------------------------------------------

Mox::Ptr<GroupMembershipStatus const> CorePeerSyncSm::peerGroupStatus(Zenap::IpAddr group) const {
  // Null has two causes: the group has no reactor, or its reactor no longer has an entry to watch.
  MoxPeerGroupStatus* r = peerGroupStatus_.reactor(group);
  return r ? r->notifier() : nullptr;
}

// ---- the top reactors -------------------------------------------------------------------

void CorePeerSyncSm::MoxAdvVlanStatus::onNegStatus() {
  CorePeerSyncSm* sm = owner();
  // A reactor that has lost its owner or carries the zombie mark must not rebuild a tree that is
  // being taken down.
  if (!sm || moxZombie()) return;
  // Keeps the state machine alive while its reactors are created and removed below; skipped when
  // nothing counts it, since this would then be its sole reference.
  Mox::Ptr<CorePeerSyncSm> keep(sm->references() ? sm : nullptr);
  sm->followGroupStatus();
}
void CorePeerSyncSm::MoxPeerVlanStatus::onNegStatus() {
  CorePeerSyncSm* sm = owner();
  if (!sm || moxZombie()) return;
  Mox::Ptr<CorePeerSyncSm> keep(sm->references() ? sm : nullptr);
  sm->followPeerGroupStatus();
}

// ---- the advertised group and interface reactors ------------------------------------------

CorePeerSyncSm::MoxGroupStatus::MoxGroupStatus(CorePeerSyncSm* owner,
                                               const Mox::Ptr<GroupMembershipStatus>& e)
    : Reactor(owner, e), intfStatus_(this, kNullIntfStatus) {
  // Entries already present are mirrored during construction. A group with two interfaces of three
  // reporters each yields two interface reactors and six reporter reactors.
  intfStatus_.followAll(e.ptr());
}

CorePeerSyncSm::MoxGroupStatus::~MoxGroupStatus() {
  // The children are marked before they are released, so a child reached during the release
  // already carries the mark.
  moxMembersZombieIs(true);
  moxMembersRelease();
}

// Falls back to a default address when the watched entry is gone, so callers need not test for
// null first.
Zenap::IpAddr CorePeerSyncSm::MoxGroupStatus::group() const {
  Mox::Ptr<GroupMembershipStatus> e = notifier();
  return e ? e->group() : Zenap::IpAddr();
}

void CorePeerSyncSm::MoxGroupStatus::hasNotificationActiveIs(bool b) {
  // Delivery is switched on this reactor first and then on its children; the zombie mark below
  // goes the other way, children first.
  Reactor::hasNotificationActiveIs(b);
  moxMembersDeliveryIs(b);
}
void CorePeerSyncSm::MoxGroupStatus::moxDoZombieReactors(bool z) {
  moxMembersZombieIs(z);
  Reactor::moxDoZombieReactors(z);
}

// Reached through moxRemoved(). The advertised entries are writable, so removing the group's
// reactor also empties the group entry of its interfaces. The peer reactors watch const entries
// and do nothing at this point.
void CorePeerSyncSm::MoxGroupStatus::handleGroupStatusDel() {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::MoxGroupStatus::handleGroupStatusDel()");
  if (Mox::Ptr<GroupMembershipStatus> e = notifier()) e->intfStatusDelAll();
}

CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::MoxIntfStatus(
    MoxGroupStatus* owner, const Mox::Ptr<IntfMembershipStatus>& e)
    : Reactor(owner, e), repStatus_(this, kNullRepStatus) {
  // Last level that builds children from a mirror: the reporter reactors it creates hold ageing
  // state machines instead of a further mirror.
  repStatus_.followAll(e.ptr());
}

CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::~MoxIntfStatus() {
  moxMembersZombieIs(true);
  moxMembersRelease();
}

Zenap::IntfId CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::intf() const {
  Mox::Ptr<IntfMembershipStatus> e = notifier();
  return e ? e->intf() : Zenap::IntfId();
}

void CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::hasNotificationActiveIs(bool b) {
  Reactor::hasNotificationActiveIs(b);
  moxMembersDeliveryIs(b);
}
void CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::moxDoZombieReactors(bool z) {
  moxMembersZombieIs(z);
  Reactor::moxDoZombieReactors(z);
}

// The same step one level down: the interface entry loses its reporters when its reactor is
// removed.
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
  // Built like the advertised side, but from const entries, so this tree reads the peer's status
  // and cannot write to it.
  peerIntfStatus_.followAll(e.ptr());
}

CorePeerSyncSm::MoxPeerGroupStatus::~MoxPeerGroupStatus() {
  moxMembersZombieIs(true);
  moxMembersRelease();
}

// Gives a default address once the peer's entry is gone.
Zenap::IpAddr CorePeerSyncSm::MoxPeerGroupStatus::group() const {
  Mox::Ptr<GroupMembershipStatus const> e = notifier();
  return e ? e->group() : Zenap::IpAddr();
}

void CorePeerSyncSm::MoxPeerGroupStatus::hasNotificationActiveIs(bool b) {
  Reactor::hasNotificationActiveIs(b);
  moxMembersDeliveryIs(b);
}
void CorePeerSyncSm::MoxPeerGroupStatus::moxDoZombieReactors(bool z) {
  // Marks the interface reactors, which pass the mark on to their reporters, before this reactor
  // itself.
  moxMembersZombieIs(z);
  Reactor::moxDoZombieReactors(z);
}

CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::MoxPeerIntfStatus(
    MoxPeerGroupStatus* owner, const Mox::Ptr<IntfMembershipStatus const>& e)
    : Reactor(owner, e), peerRepStatus_(this, kNullPeerRepStatus) {
  // Reporters the peer has already listed get their reactors here, without waiting for a change
  // notification.
  peerRepStatus_.followAll(e.ptr());
}

CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::~MoxPeerIntfStatus() {
  // The reporter reactors are marked and released before the mirror that holds them is destroyed
  // as a member.
  moxMembersZombieIs(true);
  moxMembersRelease();
}

Zenap::IntfId CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::intf() const {
  Mox::Ptr<IntfMembershipStatus const> e = notifier();
  return e ? e->intf() : Zenap::IntfId();
}

void CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::hasNotificationActiveIs(bool b) {
  // Same order as on the other levels, so a switch made at the group reaches the reporter reactors
  // through this one.
  Reactor::hasNotificationActiveIs(b);
  moxMembersDeliveryIs(b);
}
void CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::moxDoZombieReactors(bool z) {
  moxMembersZombieIs(z);
  Reactor::moxDoZombieReactors(z);
}

}  // namespace Bridging::IgmpSnooping
