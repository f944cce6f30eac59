// The state machines that mirror a VLAN's membership tree: one per group,
// one per interface entry of a group and one per membership (reporter) of
// an interface entry. They hold no membership data of their own: they give
// each membership its expiry, keep the interface entry's lowestVersion and
// remove interface and group entries that became empty.
//
// A removal runs to its end inside the one call that starts it: a membership
// that times out can remove, within its timer callback, the membership, its
// interface entry, the group entry, their state machines and the groupList
// entry. Each handler makes its deletion its last action; the notification
// walks and timers keep the state machine alive until the handler returns.
//
// Memberships come and go by the hundred thousand, so each level is one
// object: the state machine is itself the reactor on its entry (it derives
// from the entry's NotifieeConst: its delivery switch and zombie mark are
// the reactor's), and the membership's timer lives inside its state machine
// (Mox::EmbeddedTimer). The state machines take their memory from block
// pools. The activity is kept aside (it is always the default one, null, in
// practice), so a membership's state machine is two cache lines.
#pragma once

#include "Bridging/IgmpSnooping/IgmpGroup.h"
#include "Bridging/IgmpSnooping/IgmpIntfStatus.h"
#include "Bridging/IgmpSnooping/IgmpMembership.h"
#include "Gmp/Igmp.h"
#include "Kov/TimerWheel.h"
#include "Mox/Accessors.h"
#include "Mox/Clock.h"
#include "Mox/Collection.h"
#include "Mox/Notifier.h"
#include "Mox/Pool.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"

namespace Bridging::IgmpSnooping {

class CoreSm;
class CoreGroupMembershipSm;
class CoreIntfMembershipSm;

namespace core_detail {
// The activity of a state machine that keeps none in itself: null unless
// one was given, which is then kept in a table beside, by the machine.
const Mox::Ptr<Mox::ActivityConfig>& activityOf(const void* sm, bool kept);
// Keeps `activity` for `sm` (null: forgets it); returns whether one is kept.
bool activityIs(const void* sm, const Mox::Ptr<Mox::ActivityConfig>& activity);
// Starts loading the two cache lines from `p` on; nothing for a null pointer
// (an entry already gone, a state machine not yet placed).
inline void prefetchTwoLines(const void* p) {
  if (!p) return;
  __builtin_prefetch(p);
  __builtin_prefetch(static_cast<const char*>(p) + 64);
}
}  // namespace core_detail

// One membership: its expiry from lastReport, its timer, and the lowering of
// the interface entry's lowestVersion. Its reactor `membership` on the
// IgmpMembership entry is the state machine itself.
class CoreMembershipSm : public IgmpMembership::NotifieeConst,
                         public Mox::Pooled<CoreMembershipSm> {
 public:
  // Builds a state machine on `membership` with its timer on `membershipTimerWheel`.
  static Mox::ValidPtr<CoreMembershipSm> CoreMembershipSmIs(
      const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<IgmpMembership>& membership,
      const Mox::Ptr<Kov::TimerWheel const>& membershipTimerWheel, CoreIntfMembershipSm* intfSm);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const {
    return core_detail::activityOf(this, hasActivity_);
  }
  // The watched entry; null once detached.
  Mox::Ptr<IgmpMembership> membership() const;
  // The same without taking a reference.
  IgmpMembership* membershipEntry() const;
  Zenap::IpAddr reporter() const { return reporter_; }
  // The group and interface of the owner chain at construction (the key of
  // the core's index of memberships).
  Zenap::IpAddr groupKey() const { return group_; }
  Zenap::IntfId intfKey() const { return intf_; }
  // The MLAG peer's mode for this reporter; include once the peer reports it so.
  Gmp::Igmp::IgmpFilterMode peerFilterMode() const {
    return Gmp::Igmp::IgmpFilterMode(peerFilterMode_);
  }
  void peerFilterModeIs(Gmp::Igmp::IgmpFilterMode mode) { peerFilterMode_ = Mox::U8(mode); }
  // The wheel of the membership timer; null when there is none.
  Mox::Ptr<Kov::TimerWheel const> membershipTimer() const;
  // The time the membership timer is armed at (+infinity: not armed).
  Mox::Seconds membershipTimerTime() const;
  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }
  // The owner; null once the owner let go of this state machine. Moving to
  // another owner moves the membership's version count along.
  CoreIntfMembershipSm* intfSm() const { return intfSm_; }
  void intfSmIs(CoreIntfMembershipSm* owner);
  // The version the owner counts for this membership (unset: none yet).
  Gmp::Igmp::IgmpVersion countedVersion() const {
    return Gmp::Igmp::IgmpVersion(countedVersion_);
  }
  // Counts the membership's current version with the owner.
  void versionCountUpdate();
  // Whether the core's index of memberships holds this one.
  bool indexed() const { return indexed_; }
  void indexedIs(bool b) { indexed_ = b; }
  // Where the index last held this one: a slot number from the index's
  // reference slot (CoreSm::membershipSlotPrefetch), only ever used to
  // prefetch; stale after the index grew until the next lookup finds it.
  Mox::U32 indexSlot() const { return indexSlot_; }
  void indexSlotIs(Mox::U32 slot) { indexSlot_ = slot; }
  // The core at the end of the owner chain, kept here so that a refresh
  // does not read the interface and group levels to find it. Set when built
  // and when indexed; cleared when the index lets go of this one, which
  // every break of the chain does first.
  CoreSm* core() const { return intfSm_ ? core_ : nullptr; }
  void coreIs(CoreSm* core) { core_ = core; }

  // Delivery of the state machine, its reactor and its timer.
  void hasNotificationActiveIs(bool b) override;
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity);
  // Marks the reactor and the timer as being torn down.
  void moxDoZombieReactors(bool zombie) override;
  // The type record (CoreSmTypes.cpp).
  const Mox::Type* fwkType() const override;

  // The timer is among the next to come due: starts loading what its expiry
  // reads, the membership entry, the owner and the index slot (step 1), then
  // the interface entry, the owner's collection and the group level's state
  // machine (step 2).
  void timerPrefetch(int step) const;

  void handleInitialized();
  void handleMembershipLastReport();
  void handleMembershipExpire();
  void handleMembershipVersion();
  void handleMembershipTimer();
  // Derives the expiry of an exclude-mode report this state machine did not
  // hear: expire still 0.0 or, with `sinceHeard`, older than lastReport + the
  // group membership interval in the normal state.
  void doUnheardLastReport(bool sinceHeard);

  void membershipIs(const Mox::Ptr<IgmpMembership>& entry);
  void membershipDel();
  void membershipTimerIs(const Mox::Ptr<Kov::TimerWheel const>& wheel);
  void membershipTimerDel();

 protected:
  ~CoreMembershipSm() override;

 private:
  CoreMembershipSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                   const Mox::Ptr<IgmpMembership>& membership,
                   const Mox::Ptr<Kov::TimerWheel const>& membershipTimerWheel,
                   CoreIntfMembershipSm* intfSm);

  // The reactor `membership`. Only a notification calls these, and the
  // notifier holds its notifiee for the call: no reference of their own.
  void onLastReport() override {
    if (delivering()) handleMembershipLastReport();
  }
  void onExpire() override {
    if (delivering()) handleMembershipExpire();
  }
  void onIgmpVersion() override {
    if (delivering()) handleMembershipVersion();
  }
  void onNotifierRebound() override;
  // Whether the reactor hands a notification on: not while a zombie or
  // switched off.
  bool delivering() const { return !moxZombie() && notificationActive(); }
  // As a reactor forwards, outside a notification: the state machine stays
  // alive for the call.
  void forward(void (CoreMembershipSm::*handler)());

  // Group, interface and VLAN for traces and records.
  Zenap::IpAddr groupAddr() const;
  Zenap::IntfId intfId() const;
  Mox::U16 vlanNumber() const;

  // Packed so that the timer starts at 64 and the whole is 112 bytes: the
  // reporter fills the notifiee base's tail, the flags share one byte and
  // the index slot fills the rest of the first line.
  Zenap::IpAddr reporter_;
  CoreIntfMembershipSm* intfSm_;
  CoreSm* core_ = nullptr;
  Zenap::IpAddr group_;
  Zenap::IntfId intf_;
  Mox::U8 peerFilterMode_ = Mox::U8(Gmp::Igmp::exclude);
  Mox::U8 countedVersion_ = Mox::U8(Gmp::Igmp::igmpVersionUnset);
  bool initialized_ : 1 = false;
  bool hasActivity_ : 1 = false;
  bool hasTimer_ : 1 = false;
  bool indexed_ : 1 = false;
  Mox::U32 indexSlot_ = 0;
  Mox::EmbeddedTimer<CoreMembershipSm, &CoreMembershipSm::handleMembershipTimer, Kov::TimerWheel>
      membershipTimer_{this};
};

// One interface entry of a group: a state machine per membership, the
// lowestVersion recomputation and the removal of an emptied entry. Its
// reactor `intfStatus` on the IgmpIntfStatus entry is the state machine.
class CoreIntfMembershipSm : public IgmpIntfStatus::NotifieeConst,
                             public Mox::Pooled<CoreIntfMembershipSm> {
 public:
  using MembershipIterator = Mox::ChildCursor<Zenap::IpAddr, CoreMembershipSm>;

  CoreIntfMembershipSm(const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf,
                       const Mox::Ptr<IgmpIntfStatus>& intfStatus,
                       const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
                       CoreGroupMembershipSm* groupSm);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const {
    return core_detail::activityOf(this, hasActivity_);
  }
  const Zenap::IntfId& intf() const { return intf_; }
  Mox::Ptr<IgmpIntfStatus> intfStatus() const;
  const Mox::Ptr<Kov::TimerWheel const>& timerWheel() const { return timerWheel_; }
  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }
  CoreGroupMembershipSm* groupSm() const { return groupSm_; }
  void groupSmIs(CoreGroupMembershipSm* owner) { groupSm_ = owner; }
  // The core this state machine is connected to, null once detached.
  CoreSm* coreSm() const;

  // The membership's state machine, built when missing; the same entry and
  // wheel again give the existing one, another raises name-in-use.
  Mox::ValidPtr<CoreMembershipSm> membershipIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                               const Mox::Ptr<IgmpMembership>& membership,
                                               const Mox::Ptr<Kov::TimerWheel const>& timerWheel);
  Mox::Ptr<CoreMembershipSm> membershipDel(const Zenap::IpAddr& reporter);
  Mox::Ptr<CoreMembershipSm> membershipDel(const MembershipIterator& it);
  void membershipDelAll();
  Mox::Ptr<CoreMembershipSm> membership(const Zenap::IpAddr& reporter) const {
    return membership_.get(reporter);
  }
  size_t membershipSize() const { return membership_.size(); }
  MembershipIterator membershipIterator() const { return membership_.cursor(this); }
  void membershipNotify(const Zenap::IpAddr&) const {}
  // Starts loading the interface entry and the collection of memberships,
  // which a membership's expiry reads.
  void removalPrefetch() const {
    core_detail::prefetchTwoLines(notifierRaw());
    membership_.prefetch();
  }

  void hasNotificationActiveIs(bool b) override;
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity);
  void moxDoZombieReactors(bool zombie) override;
  // The type record (CoreSmTypes.cpp).
  const Mox::Type* fwkType() const override;

  void handleInitialized();
  void handleIntfStatusMembership(Zenap::IpAddr reporter);
  void handleIntfStatusMembership();

  void intfStatusIs(const Mox::Ptr<IgmpIntfStatus>& entry);
  void intfStatusDel();

  // How many of the memberships have each version (1 to 3), as their state
  // machines last saw it: lowestVersion after a membership leaves is the
  // lowest counted version, found without walking the memberships.
  void versionCountMove(Gmp::Igmp::IgmpVersion from, Gmp::Igmp::IgmpVersion to);
  Gmp::Igmp::IgmpVersion lowestCountedVersion() const;
  // Enters every membership's state machine in the core's index, or takes
  // them out.
  void membershipsIndexedIs(bool b);

 protected:
  ~CoreIntfMembershipSm() override;

 private:
  // The reactor `intfStatus`.
  void onMembership(Zenap::IpAddr reporter) override;
  void onMembership() override;
  void onNotifierRebound() override { onMembership(); }

  // The state machine of membership entry `m`; one left on an entry that was
  // replaced while this one was not listening gives way to a new one.
  void followMembership(const Mox::Ptr<IgmpMembership>& m);
  Mox::Ptr<CoreMembershipSm> newMembership(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                           const Mox::Ptr<IgmpMembership>& membership,
                                           const Mox::Ptr<Kov::TimerWheel const>& timerWheel);
  // After memberships went: delete the emptied entry unless it is static,
  // else recompute lowestVersion. May destroy this state machine's owner
  // chain, so callers make it their last action.
  void doMembershipsGone();
  Zenap::IpAddr groupAddr() const;

  // The flags after the counts: 72 bytes, not 80.
  Zenap::IntfId intf_;
  Mox::Ptr<Kov::TimerWheel const> timerWheel_;
  Mox::ChildColl<Zenap::IpAddr, CoreMembershipSm> membership_;
  CoreGroupMembershipSm* groupSm_;
  Mox::U32 versionCount_[3] = {0, 0, 0};
  bool initialized_ = false;
  bool hasActivity_ = false;
};

// One group: a state machine per interface entry, and the removal of the
// group entry when its last interface entry goes. Its reactor `igmpGroup`
// on the IgmpGroup entry is the state machine.
class CoreGroupMembershipSm : public IgmpGroup::NotifieeConst,
                              public Mox::Pooled<CoreGroupMembershipSm> {
 public:
  using IntfSmIterator = Mox::ChildCursor<Zenap::IntfId, CoreIntfMembershipSm>;

  CoreGroupMembershipSm(const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IpAddr& addr,
                        const Mox::Ptr<IgmpGroup>& igmpGroup, CoreSm* coreSm);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const {
    return core_detail::activityOf(this, hasActivity_);
  }
  Zenap::IpAddr addr() const { return addr_; }
  Mox::Ptr<IgmpGroup> igmpGroup() const;
  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }
  CoreSm* coreSm() const { return coreSm_; }
  // Losing its core (null), the state machine first takes its memberships
  // out of the core's index.
  void coreSmIs(CoreSm* owner) {
    if (!owner && coreSm_) membershipsIndexedIs(false);
    coreSm_ = owner;
  }

  // The interface entry's state machine, built when missing; the same entry
  // and wheel again give the existing one, another raises name-in-use.
  Mox::ValidPtr<CoreIntfMembershipSm> intfSmIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                               const Zenap::IntfId& intf,
                                               const Mox::Ptr<IgmpIntfStatus>& intfStatus,
                                               const Mox::Ptr<Kov::TimerWheel const>& timerWheel);
  Mox::Ptr<CoreIntfMembershipSm> intfSmDel(const Zenap::IntfId& intf);
  Mox::Ptr<CoreIntfMembershipSm> intfSmDel(const IntfSmIterator& it);
  void intfSmDelAll();
  Mox::Ptr<CoreIntfMembershipSm> intfSm(const Zenap::IntfId& intf) const {
    return intfSm_.get(intf);
  }
  size_t intfSmSize() const { return intfSm_.size(); }
  IntfSmIterator intfSmIterator() const { return intfSm_.cursor(this); }
  void intfSmNotify(const Zenap::IntfId&) const {}
  // Starts loading the group entry and the collection of interface state
  // machines, which the removal of an emptied interface entry reads.
  void removalPrefetch() const {
    core_detail::prefetchTwoLines(notifierRaw());
    intfSm_.prefetch();
  }

  void hasNotificationActiveIs(bool b) override;
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity);
  void moxDoZombieReactors(bool zombie) override;
  // The type record (CoreSmTypes.cpp).
  const Mox::Type* fwkType() const override;

  void handleInitialized();
  void handleGroupIntf(Zenap::IntfId key);
  void handleGroupIntf();

  void igmpGroupIs(const Mox::Ptr<IgmpGroup>& group);
  void igmpGroupDel();
  // Enters every membership below in the core's index, or takes them out.
  void membershipsIndexedIs(bool b);

 protected:
  ~CoreGroupMembershipSm() override;

 private:
  // The reactor `igmpGroup`.
  void onIntf(Zenap::IntfId intf) override;
  void onIntf() override;
  void onNotifierRebound() override { onIntf(); }

  // The state machine of interface entry `entry`; one left on an entry that
  // was replaced while this one was not listening gives way to a new one.
  void followIntf(const Zenap::IntfId& key, const Mox::Ptr<IgmpIntfStatus>& entry);
  Mox::Ptr<CoreIntfMembershipSm> newIntfSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                           const Zenap::IntfId& intf,
                                           const Mox::Ptr<IgmpIntfStatus>& intfStatus,
                                           const Mox::Ptr<Kov::TimerWheel const>& timerWheel);
  // After interface entries went: delete the emptied group entry. The
  // caller's last action.
  void doIntfsGone();
  Mox::Ptr<Kov::TimerWheel const> wheel() const;

  Zenap::IpAddr addr_;
  bool initialized_ = false;
  bool hasActivity_ = false;
  Mox::ChildColl<Zenap::IntfId, CoreIntfMembershipSm> intfSm_;
  CoreSm* coreSm_;
};

// The exported factory of the membership state machine.
Mox::ValidPtr<CoreMembershipSm> coreMembershipSmFactory(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<IgmpMembership>& membership,
    const Mox::Ptr<Kov::TimerWheel const>& membershipTimerWheel, CoreIntfMembershipSm* intfSm);

}  // namespace Bridging::IgmpSnooping
