// The membership state machines: the core's group state machines, and the
// group, interface and membership levels that give memberships their life
// and clean up emptied interface and group entries.

#include <cmath>
#include <string>
#include <vector>

#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Exception.h"
#include "absl/container/flat_hash_map.h"

namespace Bridging::IgmpSnooping {

namespace {

Rapilog::Ipv4 ipv4(Zenap::IpAddr a) { return Rapilog::Ipv4{a.value()}; }

// Removes a child state machine from its owner's collection: it hears
// nothing more and forgets its owner.
template <class K, class E, class Detach>
Mox::Ptr<E> takeChild(Mox::ChildColl<K, E>& coll, const K& key, Detach detach) {
  Mox::Ptr<E> sm = coll.take(key);
  if (sm) {
    sm->hasNotificationActiveIs(false);
    detach(*sm);
  }
  return sm;
}

// The activities given to state machines that keep none in themselves.
absl::flat_hash_map<const void*, Mox::Ptr<Mox::ActivityConfig>>& activities() {
  // Never destroyed: state machines may go during exit.
  static auto* table = new absl::flat_hash_map<const void*, Mox::Ptr<Mox::ActivityConfig>>();
  return *table;
}

}  // namespace

namespace core_detail {

const Mox::Ptr<Mox::ActivityConfig>& activityOf(const void* sm, bool kept) {
  static const Mox::Ptr<Mox::ActivityConfig> none;
  if (!kept) return none;
  auto it = activities().find(sm);
  return it == activities().end() ? none : it->second;
}

bool activityIs(const void* sm, const Mox::Ptr<Mox::ActivityConfig>& activity) {
  if (!activity) {
    activities().erase(sm);
    return false;
  }
  activities()[sm] = activity;
  return true;
}

}  // namespace core_detail

// === the core's group state machines ===========================================

void CoreSm::handleGroup(Zenap::IpAddr addr) {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleGroup(Zenap::IpAddr)");
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  if (Mox::Ptr<IgmpGroup> entry = s->group(addr)) {
    s->groupListIs(addr, true);
    // A state machine left on an entry replaced while the core was not
    // listening gives way to a new one.
    groupSmPlace(nullptr, addr, entry, true);
    return;
  }
  groupSmDel(addr);
  s->groupListDel(addr);
}

void CoreSm::handleGroup() {
  MOX_TRACE(coreTraceHandle(), 8, "void Bridging::IgmpSnooping::CoreSm::handleGroup()");
  if (!initialized_) return;
  // A keyless notification after start-up: bring every group up to date.
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  std::vector<Zenap::IpAddr> keys;
  for (auto c = s->groupIterator(); c; ++c) keys.push_back(c.key());
  for (auto c = groupSm_.iterator(); c; ++c) {
    if (!s->groupContains(c.key())) keys.push_back(c.key());
  }
  for (const Zenap::IpAddr& addr : keys) handleGroup(addr);
}

Mox::ValidPtr<CoreGroupMembershipSm> CoreSm::groupSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, Zenap::IpAddr addr,
    const Mox::Ptr<IgmpGroup>& igmpGroup) {
  return groupSmPlace(activity, addr, igmpGroup, false);
}

Mox::ValidPtr<CoreGroupMembershipSm> CoreSm::groupSmPlace(
    const Mox::Ptr<Mox::ActivityConfig>& activity, Zenap::IpAddr addr,
    const Mox::Ptr<IgmpGroup>& igmpGroup, bool replaceOther) {
  if (!igmpGroup) Mox::throwNullValidPtr();
  // One search of the collection finds the state machine or the place of a
  // new one.
  return groupSm_.isReplacing(
      addr,
      [&](const CoreGroupMembershipSm& current) {
        return !replaceOther || current.notifierRaw() == igmpGroup.ptr();
      },
      [&](CoreGroupMembershipSm& current) {
        Mox::requireSameArg("_igmpGroup", igmpGroup, current.igmpGroup());
        current.moxFwkActivityIs(activity);
      },
      [&] { return Mox::make<CoreGroupMembershipSm>(activity, addr, igmpGroup, this); });
}

// --- the index of memberships ---------------------------------------------------

void CoreSm::membershipIndexIs(CoreMembershipSm* sm, bool b) {
  sm->coreIs(b ? this : nullptr);
  if (b == sm->indexed()) return;
  if (b) {
    // A state machine already under the key (one left on an entry that was
    // replaced) gives the key up.
    auto [it, inserted] = membershipIndex_.insert(sm);
    if (!inserted) {
      (*it)->indexedIs(false);
      membershipIndex_.erase(it);
      it = membershipIndex_.insert(sm).first;
    }
    indexSlotNote(sm, &*it);
  } else {
    auto it = membershipIndex_.find(sm);
    if (it != membershipIndex_.end() && *it == sm) membershipIndex_.erase(it);
  }
  sm->indexedIs(b);
}

CoreMembershipSm* CoreSm::indexedMembershipSm(Zenap::IpAddr group, Zenap::IntfId intf,
                                              Zenap::IpAddr reporter) const {
  // While the core is switched off the state machines may lag behind the
  // status; the index is asked only while they follow it.
  if (!initialized_ || !notificationActive()) return nullptr;
  auto it = membershipIndex_.find(MembershipKey{group.value(), intf.id(), reporter.value()});
  if (it == membershipIndex_.end()) return nullptr;
  indexSlotNote(*it, &*it);
  return *it;
}

// === CoreGroupMembershipSm =====================================================

#define GROUP_SM_SIG "void Bridging::IgmpSnooping::CoreGroupMembershipSm::"

CoreGroupMembershipSm::CoreGroupMembershipSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                             const Zenap::IpAddr& addr,
                                             const Mox::Ptr<IgmpGroup>& igmpGroup, CoreSm* coreSm)
    : addr_(addr), coreSm_(coreSm) {
  if (activity) hasActivity_ = core_detail::activityIs(this, activity);
  igmpGroupIs(igmpGroup);
  handleInitialized();
}

CoreGroupMembershipSm::~CoreGroupMembershipSm() {
  moxDoZombieReactors(true);
  igmpGroupDel();
  intfSmDelAll();
  if (hasActivity_) core_detail::activityIs(this, nullptr);
}

Mox::Ptr<IgmpGroup> CoreGroupMembershipSm::igmpGroup() const {
  return Mox::Ptr<IgmpGroup>(const_cast<IgmpGroup*>(notifierRaw()));
}

void CoreGroupMembershipSm::igmpGroupIs(const Mox::Ptr<IgmpGroup>& group) {
  notifierIs(Mox::Ptr<const IgmpGroup>(group));
}

void CoreGroupMembershipSm::igmpGroupDel() { notifierIs(nullptr); }

void CoreGroupMembershipSm::onIntf(Zenap::IntfId intf) {
  // Only a notification calls this, and the notifier holds its notifiee for
  // the call: no reference of its own.
  if (moxZombie() || !notificationActive()) return;
  handleGroupIntf(intf);
}

void CoreGroupMembershipSm::onIntf() {
  if (moxZombie() || !notificationActive()) return;
  Mox::Ptr<CoreGroupMembershipSm> keep(references() ? this : nullptr);
  handleGroupIntf();
}

void CoreGroupMembershipSm::hasNotificationActiveIs(bool b) {
  if (b == notificationActive()) return;
  IgmpGroup::NotifieeConst::hasNotificationActiveIs(b);
  for (auto c = intfSm_.cursor(this); c; ++c) {
    Mox::Ptr<CoreIntfMembershipSm> sm = c.value();
    sm->hasNotificationActiveIs(b);
  }
  // Back on: catch up with what changed while nobody listened.
  if (b) handleGroupIntf();
}

void CoreGroupMembershipSm::moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity) {
  if (activity || hasActivity_) hasActivity_ = core_detail::activityIs(this, activity);
}

void CoreGroupMembershipSm::moxDoZombieReactors(bool zombie) {
  IgmpGroup::NotifieeConst::moxDoZombieReactors(zombie);
}

void CoreGroupMembershipSm::membershipsIndexedIs(bool b) {
  // An emptied group, the common case on removal, has nothing to walk.
  if (intfSm_.empty()) return;
  for (auto c = intfSm_.cursor(this); c; ++c) c.value()->membershipsIndexedIs(b);
}

Mox::Ptr<Kov::TimerWheel const> CoreGroupMembershipSm::wheel() const {
  return coreSm_ ? coreSm_->timerWheel() : nullptr;
}

void CoreGroupMembershipSm::handleInitialized() {
  MOX_TRACE(coreTraceHandle(), 8,
            GROUP_SM_SIG "handleInitialized()"
                << " for " << addr_);
  initialized_ = true;
  Mox::Ptr<IgmpGroup> group = igmpGroup();
  if (!group) return;
  for (auto c = group->intfIterator(); c; ++c) followIntf(c.key(), c.ptr());
}

void CoreGroupMembershipSm::handleGroupIntf(Zenap::IntfId key) {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            GROUP_SM_SIG "handleGroupIntf(Zenap::IntfId)"
                << " for " << addr_ << " on " << key);
  // The group entry is the notifier of this call, or the caller's.
  const IgmpGroup* group = notifierRaw();
  if (!group) return;
  if (Mox::Ptr<IgmpIntfStatus> entry = group->intf(key)) {
    followIntf(key, entry);
    return;
  }
  intfSmDel(key);
  doIntfsGone();
}

void CoreGroupMembershipSm::handleGroupIntf() {
  MOX_TRACE(coreTraceHandle(), 8,
            GROUP_SM_SIG "handleGroupIntf()"
                << " for " << addr_);
  if (!initialized_) return;
  // A keyless notification after start-up: bring every interface up to date.
  Mox::Ptr<IgmpGroup> group = igmpGroup();
  if (!group) return;
  for (auto c = group->intfIterator(); c; ++c) followIntf(c.key(), c.ptr());
  bool removed = false;
  for (auto c = intfSm_.cursor(this); c; ++c) {
    if (!group->intfContains(c.key())) removed = intfSmDel(c.key()) || removed;
  }
  if (removed) doIntfsGone();
}

void CoreGroupMembershipSm::followIntf(const Zenap::IntfId& key,
                                       const Mox::Ptr<IgmpIntfStatus>& entry) {
  // What intfSmIs(nullptr, key, entry, wheel()) does, with one look-up.
  if (CoreIntfMembershipSm* current = intfSm_.raw(key)) {
    if (current->notifierRaw() == entry.ptr()) {
      Mox::requireSameArg("_timerWheel", wheel(), current->timerWheel());
      current->moxFwkActivityIs(nullptr);
      return;
    }
    intfSmDel(key);
  }
  newIntfSm(nullptr, key, entry, wheel());
}

void CoreGroupMembershipSm::doIntfsGone() {
  // Nothing is read after the deletion, so no reference is taken. A child
  // entry's parent is the entry whose collection holds it under its key:
  // the group is the status's group `addr_` exactly when it is the status's
  // child (one look-up fewer).
  const IgmpGroup* group = notifierRaw();
  IgmpContextStatus* status = coreSm_ ? coreSm_->statusEntity() : nullptr;
  if (!group || !status || group->intfSize() != 0 || group->parent() != status) return;
  RL_RECORD(snoopRlHandle, "No interfaces on group %s on Vlan %s, so deleting group status.",
            ipv4(addr_), coreSm_->vlanId().value());
  status->groupDel(addr_);
}

Mox::ValidPtr<CoreIntfMembershipSm> CoreGroupMembershipSm::intfSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf,
    const Mox::Ptr<IgmpIntfStatus>& intfStatus, const Mox::Ptr<Kov::TimerWheel const>& timerWheel) {
  if (!intfStatus) Mox::throwNullValidPtr();
  if (CoreIntfMembershipSm* current = intfSm_.raw(intf)) {
    Mox::requireSameArg("_intfStatus", intfStatus, current->intfStatus());
    Mox::requireSameArg("_timerWheel", timerWheel, current->timerWheel());
    current->moxFwkActivityIs(activity);
    return Mox::ValidPtr<CoreIntfMembershipSm>(current);
  }
  return newIntfSm(activity, intf, intfStatus, timerWheel);
}

Mox::Ptr<CoreIntfMembershipSm> CoreGroupMembershipSm::newIntfSm(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf,
    const Mox::Ptr<IgmpIntfStatus>& intfStatus, const Mox::Ptr<Kov::TimerWheel const>& timerWheel) {
  auto sm = Mox::make<CoreIntfMembershipSm>(activity, intf, intfStatus, timerWheel, this);
  sm->hasNotificationActiveIs(true);
  intfSm_.emplace(intf, sm);
  return sm;
}

Mox::Ptr<CoreIntfMembershipSm> CoreGroupMembershipSm::intfSmDel(const Zenap::IntfId& intf) {
  return takeChild(intfSm_, intf, [](CoreIntfMembershipSm& sm) {
    sm.membershipsIndexedIs(false);
    sm.groupSmIs(nullptr);
  });
}

Mox::Ptr<CoreIntfMembershipSm> CoreGroupMembershipSm::intfSmDel(const IntfSmIterator& it) {
  return intfSmDel(it.key());
}

void CoreGroupMembershipSm::intfSmDelAll() {
  while (const Zenap::IntfId* first = intfSm_.firstKey()) intfSmDel(Zenap::IntfId(*first));
}

// === CoreIntfMembershipSm ======================================================

#define INTF_SM_SIG "void Bridging::IgmpSnooping::CoreIntfMembershipSm::"

CoreIntfMembershipSm::CoreIntfMembershipSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                           const Zenap::IntfId& intf,
                                           const Mox::Ptr<IgmpIntfStatus>& intfStatus,
                                           const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
                                           CoreGroupMembershipSm* groupSm)
    : intf_(intf), timerWheel_(timerWheel), groupSm_(groupSm) {
  if (activity) hasActivity_ = core_detail::activityIs(this, activity);
  intfStatusIs(intfStatus);
  handleIntfStatusMembership();
  handleInitialized();
}

CoreIntfMembershipSm::~CoreIntfMembershipSm() {
  moxDoZombieReactors(true);
  intfStatusDel();
  membershipDelAll();
  if (hasActivity_) core_detail::activityIs(this, nullptr);
}

Mox::Ptr<IgmpIntfStatus> CoreIntfMembershipSm::intfStatus() const {
  return Mox::Ptr<IgmpIntfStatus>(const_cast<IgmpIntfStatus*>(notifierRaw()));
}

CoreSm* CoreIntfMembershipSm::coreSm() const { return groupSm_ ? groupSm_->coreSm() : nullptr; }

void CoreIntfMembershipSm::intfStatusIs(const Mox::Ptr<IgmpIntfStatus>& entry) {
  notifierIs(Mox::Ptr<const IgmpIntfStatus>(entry));
}

void CoreIntfMembershipSm::intfStatusDel() { notifierIs(nullptr); }

void CoreIntfMembershipSm::onMembership(Zenap::IpAddr reporter) {
  // Only a notification calls this, and the notifier holds its notifiee for
  // the call: no reference of its own.
  if (moxZombie() || !notificationActive()) return;
  handleIntfStatusMembership(reporter);
}

void CoreIntfMembershipSm::onMembership() {
  if (moxZombie() || !notificationActive()) return;
  Mox::Ptr<CoreIntfMembershipSm> keep(references() ? this : nullptr);
  handleIntfStatusMembership();
}

void CoreIntfMembershipSm::hasNotificationActiveIs(bool b) {
  if (b == notificationActive()) return;
  IgmpIntfStatus::NotifieeConst::hasNotificationActiveIs(b);
  for (auto c = membership_.cursor(this); c; ++c) {
    Mox::Ptr<CoreMembershipSm> sm = c.value();
    sm->hasNotificationActiveIs(b);
  }
  // Back on: catch up with what changed while nobody listened.
  if (b) handleIntfStatusMembership();
}

void CoreIntfMembershipSm::moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity) {
  if (activity || hasActivity_) hasActivity_ = core_detail::activityIs(this, activity);
}

void CoreIntfMembershipSm::moxDoZombieReactors(bool zombie) {
  IgmpIntfStatus::NotifieeConst::moxDoZombieReactors(zombie);
}

void CoreIntfMembershipSm::membershipsIndexedIs(bool b) {
  CoreSm* core = coreSm();
  // An emptied entry, the common case on removal, has nothing to walk.
  if (!core || membership_.empty()) return;
  for (auto c = membership_.cursor(this); c; ++c) core->membershipIndexIs(c.value().ptr(), b);
}

Zenap::IpAddr CoreIntfMembershipSm::groupAddr() const {
  return groupSm_ ? groupSm_->addr() : Zenap::IpAddr();
}

void CoreIntfMembershipSm::handleInitialized() {
  MOX_TRACE(coreTraceHandle(), 8,
            INTF_SM_SIG "handleInitialized()"
                << " on " << intf_ << " for " << groupAddr());
  initialized_ = true;
  Mox::Ptr<IgmpIntfStatus> entry = intfStatus();
  if (!entry) return;
  for (auto c = entry->membershipIterator(); c; ++c) followMembership(c.ptr());
}

void CoreIntfMembershipSm::handleIntfStatusMembership(Zenap::IpAddr reporter) {
  MOX_TRACE(coreTraceHandle(), 8,
            INTF_SM_SIG "handleIntfStatusMembership(Zenap::IpAddr)"
                << " on " << intf_ << " for " << groupAddr() << " reporter " << reporter);
  // The interface entry is the notifier of this call, or the caller's.
  const IgmpIntfStatus* entry = notifierRaw();
  if (!entry) return;
  if (Mox::Ptr<IgmpMembership> m = entry->membership(reporter)) {
    followMembership(m);
    return;
  }
  membershipDel(reporter);
  doMembershipsGone();
}

void CoreIntfMembershipSm::handleIntfStatusMembership() {
  MOX_TRACE(coreTraceHandle(), 8,
            INTF_SM_SIG "handleIntfStatusMembership()"
                << " on " << intf_ << " for " << groupAddr());
  if (!initialized_) return;
  // A keyless notification after start-up: bring every membership up to date.
  Mox::Ptr<IgmpIntfStatus> entry = intfStatus();
  if (!entry) return;
  for (auto c = entry->membershipIterator(); c; ++c) followMembership(c.ptr());
  bool removed = false;
  for (auto c = membership_.cursor(this); c; ++c) {
    if (!entry->membershipContains(c.key())) removed = membershipDel(c.key()) || removed;
  }
  if (removed) doMembershipsGone();
}

void CoreIntfMembershipSm::followMembership(const Mox::Ptr<IgmpMembership>& m) {
  // What membershipIs(nullptr, m, timerWheel_) does, with one look-up.
  const Zenap::IpAddr reporter = m->reporter();
  if (CoreMembershipSm* current = membership_.raw(reporter)) {
    if (current->membershipEntry() == m.ptr()) {
      Mox::requireSameArg("_membershipTimer", timerWheel_, current->membershipTimer());
      current->moxFwkActivityIs(nullptr);
      return;
    }
    membershipDel(reporter);
  }
  newMembership(nullptr, m, timerWheel_);
}

void CoreIntfMembershipSm::doMembershipsGone() {
  // The last action of its callers: nothing is read after the write or the
  // deletion, so no reference is taken.
  auto* entry = const_cast<IgmpIntfStatus*>(notifierRaw());
  if (!entry) return;
  if (entry->membershipSize() == 0 && !entry->staticEntry()) {
    // The entry is the group's entry `intf_` exactly when it is the group's
    // child (a child's parent is the entry whose collection holds it under
    // its key): one look-up fewer.
    // Its child makes the group not empty: reading the size starts loading
    // the collection the deletion searches, while the record is written.
    auto* group = groupSm_ ? const_cast<IgmpGroup*>(groupSm_->notifierRaw()) : nullptr;
    if (!group || entry->parent() != group || group->intfSize() == 0) return;
    CoreSm* core = groupSm_->coreSm();
    RL_RECORD(snoopRlHandle,
              "No more memberships for group %s on interface %s on Vlan %s, so deleting "
              "interface status.",
              ipv4(group->addr()), intf_.stringValue(),
              core ? core->vlanId().value() : Mox::U16(1));
    group->intfDel(intf_);
    return;
  }
  entry->lowestVersionIs(lowestCountedVersion());
}

namespace {
bool countedVersion(Gmp::Igmp::IgmpVersion v) {
  return v >= Gmp::Igmp::igmpVersion1 && v <= Gmp::Igmp::igmpVersion3;
}
}  // namespace

void CoreIntfMembershipSm::versionCountMove(Gmp::Igmp::IgmpVersion from,
                                            Gmp::Igmp::IgmpVersion to) {
  if (countedVersion(from) && versionCount_[from - 1] > 0) --versionCount_[from - 1];
  if (countedVersion(to)) ++versionCount_[to - 1];
}

Gmp::Igmp::IgmpVersion CoreIntfMembershipSm::lowestCountedVersion() const {
  for (Mox::U32 v = 1; v <= 3; ++v) {
    if (versionCount_[v - 1] > 0) return Gmp::Igmp::IgmpVersion(v);
  }
  return Gmp::Igmp::igmpVersionUnset;
}

Mox::ValidPtr<CoreMembershipSm> CoreIntfMembershipSm::membershipIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<IgmpMembership>& membership,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel) {
  if (!membership) Mox::throwNullValidPtr();
  if (CoreMembershipSm* current = membership_.raw(membership->reporter())) {
    Mox::requireSameArg("_membership", membership, current->membership());
    Mox::requireSameArg("_membershipTimer", timerWheel, current->membershipTimer());
    current->moxFwkActivityIs(activity);
    return Mox::ValidPtr<CoreMembershipSm>(current);
  }
  return newMembership(activity, membership, timerWheel);
}

Mox::Ptr<CoreMembershipSm> CoreIntfMembershipSm::newMembership(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<IgmpMembership>& membership,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel) {
  Mox::Ptr<CoreMembershipSm> sm =
      CoreMembershipSm::CoreMembershipSmIs(activity, membership, timerWheel, this);
  sm->hasNotificationActiveIs(true);
  membership_.emplace(membership->reporter(), sm);
  sm->versionCountUpdate();
  if (CoreSm* core = coreSm()) core->membershipIndexIs(sm.ptr(), true);
  return sm;
}

Mox::Ptr<CoreMembershipSm> CoreIntfMembershipSm::membershipDel(const Zenap::IpAddr& reporter) {
  CoreSm* core = coreSm();
  return takeChild(membership_, reporter, [core](CoreMembershipSm& sm) {
    if (core) core->membershipIndexIs(&sm, false);
    sm.intfSmIs(nullptr);
  });
}

Mox::Ptr<CoreMembershipSm> CoreIntfMembershipSm::membershipDel(const MembershipIterator& it) {
  return membershipDel(it.key());
}

void CoreIntfMembershipSm::membershipDelAll() {
  while (const Zenap::IpAddr* first = membership_.firstKey()) {
    membershipDel(Zenap::IpAddr(*first));
  }
}

// === CoreMembershipSm ==========================================================

#define MEMBERSHIP_SM_SIG "void Bridging::IgmpSnooping::CoreMembershipSm::"

void CoreMembershipSm::intfSmIs(CoreIntfMembershipSm* owner) {
  if (owner == intfSm_) return;
  if (intfSm_) intfSm_->versionCountMove(countedVersion(), Gmp::Igmp::igmpVersionUnset);
  intfSm_ = owner;
  if (intfSm_) intfSm_->versionCountMove(Gmp::Igmp::igmpVersionUnset, countedVersion());
  CoreGroupMembershipSm* group = owner ? owner->groupSm() : nullptr;
  core_ = group ? group->coreSm() : nullptr;
}

void CoreMembershipSm::versionCountUpdate() {
  IgmpMembership* m = membershipEntry();
  const Gmp::Igmp::IgmpVersion v = m ? m->igmpVersion() : Gmp::Igmp::igmpVersionUnset;
  if (v == countedVersion()) return;
  if (intfSm_) intfSm_->versionCountMove(countedVersion(), v);
  countedVersion_ = Mox::U8(v);
}

Mox::ValidPtr<CoreMembershipSm> CoreMembershipSm::CoreMembershipSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<IgmpMembership>& membership,
    const Mox::Ptr<Kov::TimerWheel const>& membershipTimerWheel, CoreIntfMembershipSm* intfSm) {
  if (!membership) Mox::throwNullValidPtr();
  return Mox::ValidPtr<CoreMembershipSm>(
      new CoreMembershipSm(activity, membership, membershipTimerWheel, intfSm));
}

Mox::ValidPtr<CoreMembershipSm> coreMembershipSmFactory(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<IgmpMembership>& membership,
    const Mox::Ptr<Kov::TimerWheel const>& membershipTimerWheel, CoreIntfMembershipSm* intfSm) {
  return CoreMembershipSm::CoreMembershipSmIs(activity, membership, membershipTimerWheel, intfSm);
}

CoreMembershipSm::CoreMembershipSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                   const Mox::Ptr<IgmpMembership>& membership,
                                   const Mox::Ptr<Kov::TimerWheel const>& membershipTimerWheel,
                                   CoreIntfMembershipSm* intfSm)
    : reporter_(membership->reporter()), intfSm_(intfSm) {
  if (intfSm) {
    intf_ = intfSm->intf();
    if (CoreGroupMembershipSm* group = intfSm->groupSm()) {
      group_ = group->addr();
      core_ = group->coreSm();
    }
  }
  // Without an activity (the rule) there is nothing to keep or forget.
  if (activity) hasActivity_ = core_detail::activityIs(this, activity);
  membershipIs(membership);
  membershipTimerIs(membershipTimerWheel);
  // Until initialized the handlers do nothing but count the version: that
  // alone is done before initializing, not each handler in turn.
  versionCountUpdate();
  handleInitialized();
}

CoreMembershipSm::~CoreMembershipSm() {
  MOX_ASSERT(!indexed_);
  moxDoZombieReactors(true);
  membershipDel();
  membershipTimerDel();
  if (hasActivity_) core_detail::activityIs(this, nullptr);
}

void CoreMembershipSm::forward(void (CoreMembershipSm::*handler)()) {
  if (moxZombie() || !notificationActive()) return;
  // One under construction has no counted holder yet.
  Mox::Ptr<CoreMembershipSm> keep(references() ? this : nullptr);
  (this->*handler)();
}

void CoreMembershipSm::onNotifierRebound() {
  // Bound while under construction: handleInitialized catches up.
  if (!initialized_) return;
  forward(&CoreMembershipSm::handleMembershipLastReport);
  forward(&CoreMembershipSm::handleMembershipExpire);
  forward(&CoreMembershipSm::handleMembershipVersion);
}

Mox::Ptr<IgmpMembership> CoreMembershipSm::membership() const {
  return Mox::Ptr<IgmpMembership>(membershipEntry());
}

IgmpMembership* CoreMembershipSm::membershipEntry() const {
  return const_cast<IgmpMembership*>(notifierRaw());
}

void CoreMembershipSm::membershipIs(const Mox::Ptr<IgmpMembership>& entry) {
  notifierIs(entry.ptr());
}

void CoreMembershipSm::membershipDel() { notifierIs(nullptr); }

Mox::Ptr<Kov::TimerWheel const> CoreMembershipSm::membershipTimer() const {
  return membershipTimer_.notifier();
}

Mox::Seconds CoreMembershipSm::membershipTimerTime() const {
  return hasTimer_ ? membershipTimer_.timeMin() : Mox::inf;
}

void CoreMembershipSm::membershipTimerIs(const Mox::Ptr<Kov::TimerWheel const>& wheel) {
  if (!hasTimer_) {
    if (!wheel) return;
    hasTimer_ = true;
  }
  membershipTimer_.notifierIs(wheel);
}

void CoreMembershipSm::membershipTimerDel() {
  if (!hasTimer_) return;
  membershipTimer_.timeMinIs(Mox::inf);
  membershipTimer_.notifierIs(nullptr);
  hasTimer_ = false;
}

void CoreMembershipSm::hasNotificationActiveIs(bool b) {
  if (b == notificationActive()) return;
  IgmpMembership::NotifieeConst::hasNotificationActiveIs(b);
  membershipTimer_.hasNotificationActiveIs(b);
  // Back on: catch up with what was written while nobody listened.
  if (b && initialized_) {
    doUnheardLastReport(true);
    handleMembershipExpire();
    handleMembershipVersion();
  }
}

void CoreMembershipSm::moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity) {
  if (activity || hasActivity_) hasActivity_ = core_detail::activityIs(this, activity);
}

void CoreMembershipSm::moxDoZombieReactors(bool zombie) {
  IgmpMembership::NotifieeConst::moxDoZombieReactors(zombie);
  membershipTimer_.moxDoZombieReactors(zombie);
}

// The owner chain's group and interface are the ones kept at construction
// (a state machine never moves to another owner), so these read no level
// above the owner.
Zenap::IpAddr CoreMembershipSm::groupAddr() const {
  return intfSm_ && intfSm_->groupSm() ? group_ : Zenap::IpAddr();
}

Zenap::IntfId CoreMembershipSm::intfId() const { return intfSm_ ? intf_ : Zenap::IntfId(); }

Mox::U16 CoreMembershipSm::vlanNumber() const {
  // The kept core is the chain's while the chain holds (every break of it
  // clears the core first).
  CoreSm* core = this->core();
  return core ? core->vlanId().value() : Mox::U16(1);
}

void CoreMembershipSm::handleInitialized() {
  MOX_TRACE(coreTraceHandle(), 8,
            MEMBERSHIP_SM_SIG "handleInitialized()"
                << " for " << groupAddr() << " on " << intfId() << " for " << reporter_);
  initialized_ = true;
  doUnheardLastReport(false);
  handleMembershipExpire();
  handleMembershipVersion();
}

void CoreMembershipSm::doUnheardLastReport(bool sinceHeard) {
  // A report handled while this state machine did not exist or did not
  // listen wrote lastReport unheard: the expiry it should have derived is
  // missing (0.0) or, once this one listened before, older than the report.
  const IgmpMembership* m = membershipEntry();
  if (!m || m->filterMode() != Gmp::Igmp::exclude || m->lastReport() == 0.0) return;
  bool unheard = m->expire() == 0.0;
  if (!unheard && sinceHeard && m->state() == IgmpMembershipState::normal) {
    CoreGroupMembershipSm* group = intfSm_ ? intfSm_->groupSm() : nullptr;
    CoreSm* core = group ? group->coreSm() : nullptr;
    Mox::Ptr<IgmpContextStatus> status = core ? core->status() : nullptr;
    unheard = status && m->expire() < status->groupMembershipInterval() + m->lastReport();
  }
  if (unheard) handleMembershipLastReport();
}

void CoreMembershipSm::handleMembershipLastReport() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            MEMBERSHIP_SM_SIG "handleMembershipLastReport()"
                << " for " << groupAddr() << " on " << intfId() << " for " << reporter_);
  IgmpMembership* m = membershipEntry();
  CoreSm* const core = this->core();
  const IgmpContextStatus* status = core ? core->statusEntity() : nullptr;
  if (!m || !status || m->filterMode() != Gmp::Igmp::exclude) return;
  const Mox::Seconds expire = status->groupMembershipInterval() + m->lastReport();
  if (m->boundNotifieeCount() != 1) {
    // Others watch the entry too: all hear the expiry in the usual order.
    m->expireIs(expire);
    return;
  }
  // This state machine is the entry's only watcher: it writes the expiry
  // and re-arms its timer at once, without a notification round to itself.
  if (m->expire() == expire) return;
  writeSelfHandled([m, expire] { m->expireIs(expire); });
  handleMembershipExpire();
}

void CoreMembershipSm::handleMembershipExpire() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            MEMBERSHIP_SM_SIG "handleMembershipExpire()"
                << " for " << groupAddr() << " on " << intfId() << " for " << reporter_);
  IgmpMembership* m = membershipEntry();
  if (!m || m->expire() == 0.0) return;
  MOX_TRACE(groupTimerTraceHandle(), 6,
            "Setting membership expire for group "
                << groupAddr() << " on " << intfId() << " for reporter " << reporter_
                << ". In membership: "
                << "reporter " << m->reporter() << " firstReport " << m->firstReport()
                << " lastReport " << m->lastReport() << " expire " << m->expire() << " state "
                << m->state() << " igmpVersion " << m->igmpVersion() << " filterMode "
                << m->filterMode());
  // A time that is no time (a restored status is outside input) has passed:
  // armed at NaN or infinity the membership would never end.
  const Mox::Seconds expire = m->expire();
  if (hasTimer_) membershipTimer_.timeMinIs(std::isfinite(expire) ? expire : Mox::now());
}

void CoreMembershipSm::handleMembershipVersion() {
  versionCountUpdate();
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            MEMBERSHIP_SM_SIG "handleMembershipVersion()"
                << " for " << groupAddr() << " on " << intfId() << " for " << reporter_);
  IgmpMembership* m = membershipEntry();
  // Nothing is read after the write: no reference is taken.
  auto* entry = intfSm_ ? const_cast<IgmpIntfStatus*>(intfSm_->notifierRaw()) : nullptr;
  if (!m || !entry || m->igmpVersion() == Gmp::Igmp::igmpVersionUnset) return;
  const Gmp::Igmp::IgmpVersion lowest = entry->lowestVersion();
  if (lowest == Gmp::Igmp::igmpVersionUnset || lowest > m->igmpVersion()) {
    entry->lowestVersionIs(m->igmpVersion());
  }
}

void CoreMembershipSm::timerPrefetch(int step) const {
  if (step == 1) {
    core_detail::prefetchTwoLines(notifierRaw());
    core_detail::prefetchTwoLines(intfSm_);
    if (indexed_ && core_) {
      core_->membershipIndexPrefetch(group_, intf_, reporter_);
      core_->membershipSlotPrefetch(*this);
    }
  } else if (intfSm_) {
    intfSm_->removalPrefetch();
    core_detail::prefetchTwoLines(intfSm_->groupSm());
  }
}

void CoreMembershipSm::handleMembershipTimer() {
  if (!initialized_) return;
  // The removal of the entry's last membership reaches the group level
  // last: what it reads there starts loading now (the group's state machine
  // was asked for one firing ago).
  if (CoreGroupMembershipSm* group = intfSm_ ? intfSm_->groupSm() : nullptr) {
    if (intfSm_->membershipSize() == 1) group->removalPrefetch();
  }
  IgmpMembership* m = membershipEntry();
  MOX_TRACE(coreTraceHandle(), 8,
            MEMBERSHIP_SM_SIG "handleMembershipTimer()"
                << " for " << groupAddr() << " on " << intfId() << " for " << reporter_ << " ("
                << (m ? m->state() : IgmpMembershipState::normal) << ")");
  if (!m) return;
  if (m->state() == IgmpMembershipState::reportedWhilePending) {
    // It answered a group-specific query: it stays, one interval ahead. The
    // entry is read again after a write, so it is held.
    Mox::Ptr<IgmpMembership> held(m);
    m->stateIs(IgmpMembershipState::normal);
    m->lastReportIs(Mox::now());
    return;
  }
  if (m->filterMode() == Gmp::Igmp::include) return;
  // The membership is the interface entry's `reporter_` exactly when it is
  // the entry's child (a child's parent is the entry whose collection holds
  // it under its key). Nothing of either is read after the deletion, so no
  // reference is taken.
  auto* entry = intfSm_ ? const_cast<IgmpIntfStatus*>(intfSm_->notifierRaw()) : nullptr;
  // Its child makes the entry not empty: reading the size starts loading
  // the collection the deletion searches, while the record is written.
  if (!entry || m->parent() != entry || entry->membershipSize() == 0) return;
  RL_RECORD(snoopRlHandle,
            "Membership of group %s by reporter %s on interface %s on Vlan %s timed out and is "
            "deleted.",
            ipv4(groupAddr()), ipv4(reporter_), intfId().stringValue(), vlanNumber());
  // The interface, group and core state machines react inside this call and
  // may drop this one; nothing of it is used afterwards.
  entry->membershipDel(reporter_);
}

}  // namespace Bridging::IgmpSnooping
