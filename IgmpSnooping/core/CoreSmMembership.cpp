// Memberships: the core's operations that learn and end them, the IGMP
// profile check, the peer notifications, and the state machines that give
// memberships their life and clean up emptied interface and group entries.

#include <cmath>
#include <string>
#include <vector>

#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "IgmpProfile/Profile.h"
#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Exception.h"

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

// The reporter's membership entry with its group and interface entries,
// created as needed, carrying the report's version.
Mox::Ptr<IgmpMembership> membershipEntry(const CoreSm& core, Zenap::IpAddr group,
                                         const Zenap::IntfId& intf, Zenap::IpAddr reporter,
                                         Gmp::Igmp::IgmpVersion version) {
  Mox::Ptr<IgmpContextStatus> status = core.status();
  if (!status) return nullptr;
  const Mox::U16 vlan = core.vlanId().value();
  const bool newGroup = !status->groupContains(group);
  Mox::Ptr<IgmpGroup> groupEntry = status->groupIs(group);
  if (newGroup) {
    RL_RECORD(snoopRlHandle, "Group %s status on Vlan %s created.", ipv4(group), vlan);
  }
  const bool newIntf = !groupEntry->intfContains(intf);
  Mox::Ptr<IgmpIntfStatus> intfStatus = groupEntry->intfIs(intf);
  if (newIntf) {
    RL_RECORD(snoopRlHandle, "Interface %s status for group %s on Vlan %s created.",
              intf.stringValue(), ipv4(group), vlan);
  }
  const bool newMembership = !intfStatus->membershipContains(reporter);
  Mox::Ptr<IgmpMembership> membership = intfStatus->membershipIs(reporter);
  if (newMembership) {
    RL_RECORD(snoopRlHandle,
              "Membership of group %s by reporter %s on interface %s on Vlan %s began.",
              ipv4(group), ipv4(reporter), intf.stringValue(), vlan);
  }
  membership->igmpVersionIs(version);
  return membership;
}

}  // namespace

// === membership operations of the core =====================================

void CoreSm::doIgmpGroupExcludeMode(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                                    Gmp::Igmp::IgmpVersion version) {
  if (Mox::Ptr<IgmpMembership> m = membershipEntry(*this, group, intf, reporter, version)) {
    doIgmpGroupExcludeModeMembership(m);
  }
}

void CoreSm::doIgmpGroupIncludeMode(const Gmp::Igmp::IgmpGroupRecord& record, Zenap::IntfId intf,
                                    Zenap::IpAddr reporter, Gmp::Igmp::IgmpVersion version) {
  if (Mox::Ptr<IgmpMembership> m =
          membershipEntry(*this, record.groupAddress(), intf, reporter, version)) {
    doIgmpGroupIncludeModeMembership(record, m);
  }
}

void CoreSm::doIgmpGroupNoInfo(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter) {
  Mox::Ptr<IgmpContextStatus> s = status();
  Mox::Ptr<IgmpGroup> groupEntry = s ? s->group(group) : nullptr;
  Mox::Ptr<IgmpIntfStatus> intfStatus = groupEntry ? groupEntry->intf(intf) : nullptr;
  if (!intfStatus) return;
  doIgmpGroupNoInfoMembership(group, intfStatus, intfStatus->membership(reporter), reporter);
}

void CoreSm::doIgmpGroupExcludeModeMembership(const Mox::Ptr<IgmpMembership>& membership) {
  if (!membership) return;
  if (membership->firstReport() == 0.0) membership->firstReportIs(Mox::now());
  membership->filterModeIs(Gmp::Igmp::exclude);
  if (membership->state() == IgmpMembershipState::groupSpecificQueryPending) {
    // The membership state machine renews it when its timer fires.
    membership->stateIs(IgmpMembershipState::reportedWhilePending);
    return;
  }
  membership->lastReportIs(Mox::now());
}

void CoreSm::doIgmpGroupIncludeModeMembership(const Gmp::Igmp::IgmpGroupRecord& record,
                                              const Mox::Ptr<IgmpMembership>& membership) {
  if (!membership) return;
  if (membership->firstReport() == 0.0) membership->firstReportIs(Mox::now());
  membership->filterModeIs(Gmp::Igmp::include);
  membership->lastReportIs(Mox::now());
  for (auto src = record.sourceIterator(); src; ++src) {
    membership->sourceIs(*src)->sourceAgeIs(0);
  }
}

void CoreSm::doIgmpGroupNoInfoMembership(Zenap::IpAddr group,
                                         const Mox::Ptr<IgmpIntfStatus>& intfStatus,
                                         const Mox::Ptr<IgmpMembership>& membership,
                                         Zenap::IpAddr reporter) {
  if (!membership || !intfStatus) return;
  const Gmp::Igmp::IgmpVersion version = membership->igmpVersion();
  if (version != Gmp::Igmp::igmpVersion2 && version != Gmp::Igmp::igmpVersion3) return;
  RL_RECORD(snoopRlHandle,
            "Membership of group %s by reporter %s on interface %s on Vlan %s ended.", ipv4(group),
            ipv4(reporter), intfStatus->intf().stringValue(), vlanNumber());
  intfStatus->membershipDel(reporter);
}

void CoreSm::doPeerIgmpGroupIncludeModeMembership(const Gmp::Igmp::IgmpGroupRecord& record,
                                                  Zenap::IntfId intf, Zenap::IpAddr reporter,
                                                  const Mox::Ptr<IgmpMembership>& membership) {
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::doPeerIgmpGroupIncludeModeMembership(const "
            "Gmp::Igmp::IgmpGroupRecord&, Zenap::IntfId, Zenap::IpAddr, const "
            "Mox::Ptr<Bridging::IgmpSnooping::IgmpMembership>&)"
                << " group " << record.groupAddress() << " intf " << intf << " reporter "
                << reporter);
  if (!membership) return;
  if (getPeerMembershipMode(record.groupAddress(), intf, reporter) != Gmp::Igmp::include) return;
  doIgmpGroupIncludeModeMembership(record, membership);
}

void CoreSm::doPeerIgmpGroupNoInfoMembership(Zenap::IpAddr group,
                                             const Mox::Ptr<IgmpIntfStatus>& intfStatus,
                                             const Mox::Ptr<IgmpMembership>& membership,
                                             Zenap::IpAddr reporter) {
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::doPeerIgmpGroupNoInfoMembership(Zenap::IpAddr, "
            "const Mox::Ptr<Bridging::IgmpSnooping::IgmpIntfStatus>&, const "
            "Mox::Ptr<Bridging::IgmpSnooping::IgmpMembership>&, Zenap::IpAddr)"
                << " group " << group << " reporter " << reporter);
  if (!intfStatus) return;
  if (getPeerMembershipMode(group, intfStatus->intf(), reporter) != Gmp::Igmp::include) return;
  doIgmpGroupNoInfoMembership(group, intfStatus, membership, reporter);
}

Gmp::Igmp::IgmpFilterMode CoreSm::getPeerMembershipMode(Zenap::IpAddr group, Zenap::IntfId intf,
                                                        Zenap::IpAddr reporter) {
  MOX_TRACE(syncTraceHandle(), 8,
            "Gmp::Igmp::IgmpFilterMode "
            "Bridging::IgmpSnooping::CoreSm::getPeerMembershipMode(Zenap::IpAddr, Zenap::IntfId, "
            "Zenap::IpAddr)"
                << ", group: " << group << ", intfId: " << intf << ", reporter: " << reporter);
  Mox::Ptr<CoreGroupMembershipSm> gsm = groupSm(group);
  if (!gsm) {
    RL_RECORD(snoopRlHandle, "Group %s status on Vlan %s not there.", ipv4(group), vlanNumber());
    return Gmp::Igmp::exclude;
  }
  Mox::Ptr<CoreIntfMembershipSm> ism = gsm->intfSm(intf);
  if (!ism) {
    RL_RECORD(snoopRlHandle, "Interface %s status for group %s on Vlan %s not there.",
              intf.stringValue(), ipv4(group), vlanNumber());
    return Gmp::Igmp::exclude;
  }
  Mox::Ptr<CoreMembershipSm> msm = ism->membership(reporter);
  if (!msm) {
    RL_RECORD(snoopRlHandle,
              "Membership of group %s by reporter %s on interface %s on Vlan %s not there.",
              ipv4(group), ipv4(reporter), intf.stringValue(), vlanNumber());
    return Gmp::Igmp::exclude;
  }
  return msm->peerFilterMode();
}

bool CoreSm::checkReportPermittedByFilterProfile(Zenap::IpAddr group, Zenap::IntfId intf) const {
  MOX_TRACE(coreTraceHandle(), 8,
            "bool Bridging::IgmpSnooping::CoreSm::checkReportPermittedByFilterProfile("
            "Zenap::IpAddr, Zenap::IntfId) const"
                << " for " << intf << "with group " << group);
  // The configuration's parent is, in practice, exactly the protocol
  // configuration: its type record says so without a dynamic_cast.
  const Mox::Entity* parent = config_ ? config_->parent() : nullptr;
  const auto* protocolConfig =
      parent && parent->fwkType() == &IgmpProtocolConfig::moxType()
          ? static_cast<const IgmpProtocolConfig*>(parent)
          : dynamic_cast<const IgmpProtocolConfig*>(parent);
  Mox::Ptr<IntfConfig> intfConfig = protocolConfig ? protocolConfig->intfConfig(intf) : nullptr;
  if (!intfConfig || !profileConfig_) return true;
  Mox::Ptr<IgmpProfile::Profile> profile = profileConfig_->profile(intfConfig->profileName());
  if (!profile) return true;
  const bool inProfile = profile->contains(group);
  return profile->action() == IgmpProfile::permit ? inProfile : !inProfile;
}

void CoreSm::peerNotifyNegStateMode(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                                    Gmp::Igmp::IgmpFilterMode mode) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::peerNotifyNegStateMode(Zenap::IpAddr, "
            "Zenap::IntfId, Zenap::IpAddr, Gmp::Igmp::IgmpFilterMode)"
                << ", group: " << group << ", intf: " << intf << ", reporter: " << reporter
                << ", mode: " << mode);
  if (syncSm_) syncSm_->addNegMembershipMode(group, intf, reporter, mode);
}

void CoreSm::peerNotifyNegStateSrc(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                                   Zenap::IpAddr source) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::peerNotifyNegStateSrc(Zenap::IpAddr, "
            "Zenap::IntfId, Zenap::IpAddr, Zenap::IpAddr)"
                << ", group: " << group << ", intf: " << intf << ", reporter: " << reporter
                << ", source: " << source);
  if (syncSm_) syncSm_->addNegMembershipSrc(group, intf, reporter, source);
}

// === peer synchronisation child ==============================================

Mox::ValidPtr<CorePeerSyncSm> CoreSm::syncSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<IgmpContextStatus>& status,
    const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
    const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
    const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo) {
  if (syncSm_ && syncSm_->status() == status && syncSm_->advVlanStatus() == advVlanStatus &&
      syncSm_->timerWheel() == timerWheel) {
    syncSm_->moxFwkActivityIs(activity);
    syncSm_->peerVlanStatusIs(peerVlanStatus);
    syncSm_->mlagInfoIs(mlagInfo);
    return syncSm_;
  }
  auto sm = Mox::make<CorePeerSyncSm>(activity, status, advVlanStatus, peerVlanStatus, timerWheel,
                                      mlagInfo, this);
  sm->hasNotificationActiveIs(true);
  Mox::Ptr<CorePeerSyncSm> old = std::move(syncSm_);
  syncSm_ = sm;
  if (old) {
    old->hasNotificationActiveIs(false);
    old->coreSmIs(nullptr);
  }
  return syncSm_;
}

Mox::Ptr<CorePeerSyncSm> CoreSm::syncSmDel() {
  Mox::Ptr<CorePeerSyncSm> old = std::move(syncSm_);
  if (old) {
    old->hasNotificationActiveIs(false);
    old->coreSmIs(nullptr);
  }
  return old;
}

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
    if (CoreGroupMembershipSm* current = groupSm_.raw(addr)) {
      if (current->igmpGroup() != entry) groupSmDel(addr);
    }
    groupSmIs(nullptr, addr, entry);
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
  for (auto c = groupSm_.cursor(this); c; ++c) {
    if (!s->groupContains(c.key())) keys.push_back(c.key());
  }
  for (const Zenap::IpAddr& addr : keys) handleGroup(addr);
}

Mox::ValidPtr<CoreGroupMembershipSm> CoreSm::groupSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, Zenap::IpAddr addr,
    const Mox::Ptr<IgmpGroup>& igmpGroup) {
  if (!igmpGroup) Mox::throwNullValidPtr();
  if (CoreGroupMembershipSm* current = groupSm_.raw(addr)) {
    Mox::requireSameArg("_igmpGroup", igmpGroup, current->igmpGroup());
    current->moxFwkActivityIs(activity);
    return Mox::ValidPtr<CoreGroupMembershipSm>(current);
  }
  return newGroupSm(activity, addr, igmpGroup);
}

Mox::Ptr<CoreGroupMembershipSm> CoreSm::newGroupSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                                   Zenap::IpAddr addr,
                                                   const Mox::Ptr<IgmpGroup>& igmpGroup) {
  auto sm = Mox::make<CoreGroupMembershipSm>(activity, addr, igmpGroup, this);
  sm->hasNotificationActiveIs(true);
  groupSm_.emplace(addr, sm);
  return sm;
}

Mox::Ptr<CoreGroupMembershipSm> CoreSm::groupSmDel(Zenap::IpAddr addr) {
  return takeChild(groupSm_, addr, [](CoreGroupMembershipSm& sm) { sm.coreSmIs(nullptr); });
}

Mox::Ptr<CoreGroupMembershipSm> CoreSm::groupSmDel(const GroupSmIterator& it) {
  return groupSmDel(it.key());
}

void CoreSm::groupSmDelAll() {
  while (const Zenap::IpAddr* first = groupSm_.firstKey()) groupSmDel(Zenap::IpAddr(*first));
}

// === CoreGroupMembershipSm =====================================================

#define GROUP_SM_SIG "void Bridging::IgmpSnooping::CoreGroupMembershipSm::"

CoreGroupMembershipSm::CoreGroupMembershipSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                             const Zenap::IpAddr& addr,
                                             const Mox::Ptr<IgmpGroup>& igmpGroup, CoreSm* coreSm)
    : moxFwkActivity_(activity), addr_(addr), coreSm_(coreSm) {
  igmpGroupIs(igmpGroup);
  handleInitialized();
}

CoreGroupMembershipSm::~CoreGroupMembershipSm() {
  moxDoZombieReactors(true);
  igmpGroupDel();
  intfSmDelAll();
}

Mox::Ptr<IgmpGroup> CoreGroupMembershipSm::igmpGroup() const {
  return igmpGroup_ ? Mox::const_ptr_cast<IgmpGroup>(igmpGroup_->notifier()) : nullptr;
}

void CoreGroupMembershipSm::igmpGroupIs(const Mox::Ptr<IgmpGroup>& group) {
  if (!igmpGroup_) {
    if (group) newIgmpGroup(group);
    return;
  }
  igmpGroup_->notifierIs(group.ptr());
}

void CoreGroupMembershipSm::newIgmpGroup(const Mox::Ptr<IgmpGroup>& group) {
  igmpGroup_ = Mox::make<MoxIgmpGroup>(this);
  igmpGroup_->hasNotificationActiveIs(notificationActive_);
  igmpGroup_->notifierIs(group.ptr());
}

void CoreGroupMembershipSm::igmpGroupDel() {
  Mox::reactorDrop(igmpGroup_);
}

void CoreGroupMembershipSm::hasNotificationActiveIs(bool b) {
  if (b == notificationActive_) return;
  notificationActive_ = b;
  if (igmpGroup_) igmpGroup_->hasNotificationActiveIs(b);
  for (auto c = intfSm_.cursor(this); c; ++c) {
    Mox::Ptr<CoreIntfMembershipSm> sm = c.value();
    sm->hasNotificationActiveIs(b);
  }
  // Back on: catch up with what changed while nobody listened.
  if (b) handleGroupIntf();
}

void CoreGroupMembershipSm::moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity) {
  moxFwkActivity_ = activity;
}

void CoreGroupMembershipSm::moxDoZombieReactors(bool zombie) {
  if (igmpGroup_) igmpGroup_->moxDoZombieReactors(zombie);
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
  Mox::Ptr<IgmpGroup> group = igmpGroup();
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
  if (CoreIntfMembershipSm* current = intfSm_.raw(key)) {
    if (current->intfStatus() != entry) intfSmDel(key);
  }
  intfSmIs(nullptr, key, entry, wheel());
}

void CoreGroupMembershipSm::doIntfsGone() {
  Mox::Ptr<IgmpGroup> group = igmpGroup();
  Mox::Ptr<IgmpContextStatus> status = coreSm_ ? coreSm_->status() : nullptr;
  if (!group || !status || group->intfSize() != 0 || status->group(addr_) != group) return;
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
  return takeChild(intfSm_, intf, [](CoreIntfMembershipSm& sm) { sm.groupSmIs(nullptr); });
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
    : moxFwkActivity_(activity), intf_(intf), timerWheel_(timerWheel), groupSm_(groupSm) {
  intfStatusIs(intfStatus);
  handleIntfStatusMembership();
  handleInitialized();
}

CoreIntfMembershipSm::~CoreIntfMembershipSm() {
  moxDoZombieReactors(true);
  intfStatusDel();
  membershipDelAll();
}

Mox::Ptr<IgmpIntfStatus> CoreIntfMembershipSm::intfStatus() const {
  return intfStatus_ ? Mox::const_ptr_cast<IgmpIntfStatus>(intfStatus_->notifier()) : nullptr;
}

void CoreIntfMembershipSm::intfStatusIs(const Mox::Ptr<IgmpIntfStatus>& entry) {
  if (!intfStatus_) {
    if (entry) newIntfStatus(entry);
    return;
  }
  intfStatus_->notifierIs(entry.ptr());
}

void CoreIntfMembershipSm::newIntfStatus(const Mox::Ptr<IgmpIntfStatus>& entry) {
  intfStatus_ = Mox::make<MoxIntfStatus>(this);
  intfStatus_->hasNotificationActiveIs(notificationActive_);
  intfStatus_->notifierIs(entry.ptr());
}

void CoreIntfMembershipSm::intfStatusDel() {
  Mox::reactorDrop(intfStatus_);
}

void CoreIntfMembershipSm::hasNotificationActiveIs(bool b) {
  if (b == notificationActive_) return;
  notificationActive_ = b;
  if (intfStatus_) intfStatus_->hasNotificationActiveIs(b);
  for (auto c = membership_.cursor(this); c; ++c) {
    Mox::Ptr<CoreMembershipSm> sm = c.value();
    sm->hasNotificationActiveIs(b);
  }
  // Back on: catch up with what changed while nobody listened.
  if (b) handleIntfStatusMembership();
}

void CoreIntfMembershipSm::moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity) {
  moxFwkActivity_ = activity;
}

void CoreIntfMembershipSm::moxDoZombieReactors(bool zombie) {
  if (intfStatus_) intfStatus_->moxDoZombieReactors(zombie);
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
  Mox::Ptr<IgmpIntfStatus> entry = intfStatus();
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
  if (CoreMembershipSm* current = membership_.raw(m->reporter())) {
    if (current->membership() != m) membershipDel(m->reporter());
  }
  membershipIs(nullptr, m, timerWheel_);
}

void CoreIntfMembershipSm::doMembershipsGone() {
  Mox::Ptr<IgmpIntfStatus> entry = intfStatus();
  if (!entry) return;
  if (entry->membershipSize() == 0 && !entry->staticEntry()) {
    Mox::Ptr<IgmpGroup> group = groupSm_ ? groupSm_->igmpGroup() : nullptr;
    if (!group || group->intf(intf_) != entry) return;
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
  return sm;
}

Mox::Ptr<CoreMembershipSm> CoreIntfMembershipSm::membershipDel(const Zenap::IpAddr& reporter) {
  return takeChild(membership_, reporter, [](CoreMembershipSm& sm) { sm.intfSmIs(nullptr); });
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
  if (intfSm_) intfSm_->versionCountMove(countedVersion_, Gmp::Igmp::igmpVersionUnset);
  intfSm_ = owner;
  if (intfSm_) intfSm_->versionCountMove(Gmp::Igmp::igmpVersionUnset, countedVersion_);
}

void CoreMembershipSm::versionCountUpdate() {
  Mox::Ptr<IgmpMembership> m = membership();
  const Gmp::Igmp::IgmpVersion v = m ? m->igmpVersion() : Gmp::Igmp::igmpVersionUnset;
  if (v == countedVersion_) return;
  if (intfSm_) intfSm_->versionCountMove(countedVersion_, v);
  countedVersion_ = v;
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
    : moxFwkActivity_(activity), intfSm_(intfSm), reporter_(membership->reporter()) {
  membershipIs(membership);
  membershipTimerIs(membershipTimerWheel);
  handleMembershipLastReport();
  handleMembershipExpire();
  handleMembershipVersion();
  handleMembershipTimer();
  handleInitialized();
}

CoreMembershipSm::~CoreMembershipSm() {
  moxDoZombieReactors(true);
  membershipDel();
  membershipTimerDel();
}

Mox::Ptr<IgmpMembership> CoreMembershipSm::membership() const {
  return membership_ ? Mox::const_ptr_cast<IgmpMembership>(membership_->notifier()) : nullptr;
}

void CoreMembershipSm::membershipIs(const Mox::Ptr<IgmpMembership>& entry) {
  if (!membership_) {
    if (entry) newMembership(entry);
    return;
  }
  membership_->notifierIs(entry.ptr());
}

void CoreMembershipSm::newMembership(const Mox::Ptr<IgmpMembership>& entry) {
  membership_ = Mox::make<MoxMembership>(this);
  membership_->hasNotificationActiveIs(notificationActive_);
  membership_->notifierIs(entry.ptr());
}

void CoreMembershipSm::membershipDel() {
  Mox::reactorDrop(membership_);
}

Mox::Ptr<Kov::TimerWheel const> CoreMembershipSm::membershipTimer() const {
  return membershipTimer_ ? membershipTimer_->notifier() : nullptr;
}

Mox::Seconds CoreMembershipSm::membershipTimerTime() const {
  return membershipTimer_ ? membershipTimer_->timeMin() : Mox::inf;
}

void CoreMembershipSm::membershipTimerIs(const Mox::Ptr<Kov::TimerWheel const>& wheel) {
  if (!membershipTimer_) {
    if (wheel) newMembershipTimer(wheel);
    return;
  }
  membershipTimer_->notifierIs(wheel);
}

void CoreMembershipSm::newMembershipTimer(const Mox::Ptr<Kov::TimerWheel const>& wheel) {
  membershipTimer_ = Mox::make<MoxMembershipTimer>(this);
  membershipTimer_->hasNotificationActiveIs(notificationActive_);
  membershipTimer_->notifierIs(wheel);
}

void CoreMembershipSm::membershipTimerDel() {
  Mox::reactorDrop(membershipTimer_);
}

void CoreMembershipSm::hasNotificationActiveIs(bool b) {
  if (b == notificationActive_) return;
  notificationActive_ = b;
  if (membership_) membership_->hasNotificationActiveIs(b);
  if (membershipTimer_) membershipTimer_->hasNotificationActiveIs(b);
  // Back on: catch up with what was written while nobody listened.
  if (b && initialized_) {
    doUnheardLastReport(true);
    handleMembershipExpire();
    handleMembershipVersion();
  }
}

void CoreMembershipSm::moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity) {
  moxFwkActivity_ = activity;
}

void CoreMembershipSm::moxDoZombieReactors(bool zombie) {
  if (membership_) membership_->moxDoZombieReactors(zombie);
  if (membershipTimer_) membershipTimer_->moxDoZombieReactors(zombie);
}

Zenap::IpAddr CoreMembershipSm::groupAddr() const {
  CoreGroupMembershipSm* group = intfSm_ ? intfSm_->groupSm() : nullptr;
  return group ? group->addr() : Zenap::IpAddr();
}

Zenap::IntfId CoreMembershipSm::intfId() const {
  return intfSm_ ? intfSm_->intf() : Zenap::IntfId();
}

Mox::U16 CoreMembershipSm::vlanNumber() const {
  CoreGroupMembershipSm* group = intfSm_ ? intfSm_->groupSm() : nullptr;
  CoreSm* core = group ? group->coreSm() : nullptr;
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
  Mox::Ptr<IgmpMembership> m = membership();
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
  Mox::Ptr<IgmpMembership> m = membership();
  CoreGroupMembershipSm* group = intfSm_ ? intfSm_->groupSm() : nullptr;
  CoreSm* core = group ? group->coreSm() : nullptr;
  Mox::Ptr<IgmpContextStatus> status = core ? core->status() : nullptr;
  if (!m || !status || m->filterMode() != Gmp::Igmp::exclude) return;
  m->expireIs(status->groupMembershipInterval() + m->lastReport());
}

void CoreMembershipSm::handleMembershipExpire() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            MEMBERSHIP_SM_SIG "handleMembershipExpire()"
                << " for " << groupAddr() << " on " << intfId() << " for " << reporter_);
  Mox::Ptr<IgmpMembership> m = membership();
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
  if (membershipTimer_) membershipTimer_->timeMinIs(std::isfinite(expire) ? expire : Mox::now());
}

void CoreMembershipSm::handleMembershipVersion() {
  versionCountUpdate();
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            MEMBERSHIP_SM_SIG "handleMembershipVersion()"
                << " for " << groupAddr() << " on " << intfId() << " for " << reporter_);
  Mox::Ptr<IgmpMembership> m = membership();
  Mox::Ptr<IgmpIntfStatus> entry = intfSm_ ? intfSm_->intfStatus() : nullptr;
  if (!m || !entry || m->igmpVersion() == Gmp::Igmp::igmpVersionUnset) return;
  const Gmp::Igmp::IgmpVersion lowest = entry->lowestVersion();
  if (lowest == Gmp::Igmp::igmpVersionUnset || lowest > m->igmpVersion()) {
    entry->lowestVersionIs(m->igmpVersion());
  }
}

void CoreMembershipSm::handleMembershipTimer() {
  if (!initialized_) return;
  Mox::Ptr<IgmpMembership> m = membership();
  MOX_TRACE(coreTraceHandle(), 8,
            MEMBERSHIP_SM_SIG "handleMembershipTimer()"
                << " for " << groupAddr() << " on " << intfId() << " for " << reporter_ << " ("
                << (m ? m->state() : IgmpMembershipState::normal) << ")");
  if (!m) return;
  if (m->state() == IgmpMembershipState::reportedWhilePending) {
    // It answered a group-specific query: it stays, one interval ahead.
    m->stateIs(IgmpMembershipState::normal);
    m->lastReportIs(Mox::now());
    return;
  }
  if (m->filterMode() == Gmp::Igmp::include) return;
  Mox::Ptr<IgmpIntfStatus> entry = intfSm_ ? intfSm_->intfStatus() : nullptr;
  if (!entry || entry->membership(reporter_) != m) return;
  RL_RECORD(snoopRlHandle,
            "Membership of group %s by reporter %s on interface %s on Vlan %s timed out and is "
            "deleted.",
            ipv4(groupAddr()), ipv4(reporter_), intfId().stringValue(), vlanNumber());
  // The interface, group and core state machines react inside this call and
  // may drop this one; nothing of it is used afterwards.
  entry->membershipDel(reporter_);
}

}  // namespace Bridging::IgmpSnooping
