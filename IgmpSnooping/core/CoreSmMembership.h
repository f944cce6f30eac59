// The state machines that mirror a VLAN's membership tree: one per group,
// one per interface entry of a group and one per membership (reporter) of
// an interface entry. They hold no membership data of their own: they give
// each membership its expiry, keep the interface entry's lowestVersion and
// remove interface and group entries that became empty.
//
// A removal runs to its end inside the one call that starts it: a membership
// that times out can remove, within its timer callback, the membership, its
// interface entry, the group entry, their state machines and the groupList
// entry. Each handler makes its deletion its last action; the reactors and
// timers keep the state machine alive until the handler returns.
#pragma once

#include "Bridging/IgmpSnooping/IgmpGroup.h"
#include "Bridging/IgmpSnooping/IgmpIntfStatus.h"
#include "Bridging/IgmpSnooping/IgmpMembership.h"
#include "Gmp/Igmp.h"
#include "Kov/TimerWheel.h"
#include "Mox/Accessors.h"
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

// One membership: its expiry from lastReport, its timer, and the lowering of
// the interface entry's lowestVersion.
// Memberships come and go in great numbers: their state machines and
// reactors take their memory from block pools.
class CoreMembershipSm : public Mox::PtrInterface, public Mox::Pooled<CoreMembershipSm> {
 public:
  // Builds a state machine on `membership` with its timer on `membershipTimerWheel`.
  static Mox::ValidPtr<CoreMembershipSm> CoreMembershipSmIs(
      const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<IgmpMembership>& membership,
      const Mox::Ptr<Kov::TimerWheel const>& membershipTimerWheel, CoreIntfMembershipSm* intfSm);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const { return moxFwkActivity_; }
  // The watched entry; null once detached.
  Mox::Ptr<IgmpMembership> membership() const;
  Zenap::IpAddr reporter() const { return reporter_; }
  // The MLAG peer's mode for this reporter; include once the peer reports it so.
  Gmp::Igmp::IgmpFilterMode peerFilterMode() const { return peerFilterMode_; }
  void peerFilterModeIs(Gmp::Igmp::IgmpFilterMode mode) { peerFilterMode_ = mode; }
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
  Gmp::Igmp::IgmpVersion countedVersion() const { return countedVersion_; }
  // Counts the membership's current version with the owner.
  void versionCountUpdate();

  void hasNotificationActiveIs(bool b) override;
  bool notificationActive() const { return notificationActive_; }
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity);
  virtual void moxDoZombieReactors(bool zombie);
  // The type record (CoreSmTypes.cpp).
  const Mox::Type* fwkType() const override;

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
  class MoxMembership : public Mox::Reactor<CoreMembershipSm, IgmpMembership::NotifieeConst>,
                        public Mox::Pooled<MoxMembership> {
   public:
    using Reactor::Reactor;
    void onLastReport() override { forward(&CoreMembershipSm::handleMembershipLastReport); }
    void onExpire() override { forward(&CoreMembershipSm::handleMembershipExpire); }
    void onIgmpVersion() override { forward(&CoreMembershipSm::handleMembershipVersion); }

   protected:
    void onNotifierRebound() override {
      forward(&CoreMembershipSm::handleMembershipLastReport);
      forward(&CoreMembershipSm::handleMembershipExpire);
      forward(&CoreMembershipSm::handleMembershipVersion);
    }
  };
  class MoxMembershipTimer
      : public Kov::WheelTimer<CoreMembershipSm, &CoreMembershipSm::handleMembershipTimer>,
        public Mox::Pooled<MoxMembershipTimer> {
   public:
    using WheelTimer::WheelTimer;
  };

  CoreMembershipSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                   const Mox::Ptr<IgmpMembership>& membership,
                   const Mox::Ptr<Kov::TimerWheel const>& membershipTimerWheel,
                   CoreIntfMembershipSm* intfSm);
  void newMembership(const Mox::Ptr<IgmpMembership>& entry);
  void newMembershipTimer(const Mox::Ptr<Kov::TimerWheel const>& wheel);
  // Group, interface and VLAN for traces and records.
  Zenap::IpAddr groupAddr() const;
  Zenap::IntfId intfId() const;
  Mox::U16 vlanNumber() const;

  Mox::Ptr<Mox::ActivityConfig> moxFwkActivity_;
  Mox::Ptr<MoxMembership> membership_;
  Gmp::Igmp::IgmpFilterMode peerFilterMode_ = Gmp::Igmp::exclude;
  Mox::Ptr<MoxMembershipTimer> membershipTimer_;
  bool initialized_ = false;
  CoreIntfMembershipSm* intfSm_;
  Zenap::IpAddr reporter_;
  bool notificationActive_ = true;
  Gmp::Igmp::IgmpVersion countedVersion_ = Gmp::Igmp::igmpVersionUnset;
};

// One interface entry of a group: a state machine per membership, the
// lowestVersion recomputation and the removal of an emptied entry.
class CoreIntfMembershipSm : public Mox::PtrInterface, public Mox::Pooled<CoreIntfMembershipSm> {
 public:
  using MembershipIterator = Mox::ChildCursor<Zenap::IpAddr, CoreMembershipSm>;

  CoreIntfMembershipSm(const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf,
                       const Mox::Ptr<IgmpIntfStatus>& intfStatus,
                       const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
                       CoreGroupMembershipSm* groupSm);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const { return moxFwkActivity_; }
  const Zenap::IntfId& intf() const { return intf_; }
  Mox::Ptr<IgmpIntfStatus> intfStatus() const;
  const Mox::Ptr<Kov::TimerWheel const>& timerWheel() const { return timerWheel_; }
  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }
  CoreGroupMembershipSm* groupSm() const { return groupSm_; }
  void groupSmIs(CoreGroupMembershipSm* owner) { groupSm_ = owner; }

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

  void hasNotificationActiveIs(bool b) override;
  bool notificationActive() const { return notificationActive_; }
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity);
  virtual void moxDoZombieReactors(bool zombie);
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

 protected:
  ~CoreIntfMembershipSm() override;

 private:
  class MoxIntfStatus : public Mox::Reactor<CoreIntfMembershipSm, IgmpIntfStatus::NotifieeConst>,
                        public Mox::Pooled<MoxIntfStatus> {
   public:
    using Reactor::Reactor;
    void onMembership(Zenap::IpAddr reporter) override {
      void (CoreIntfMembershipSm::*one)(Zenap::IpAddr) =
          &CoreIntfMembershipSm::handleIntfStatusMembership;
      forward(one, reporter);
    }
    void onMembership() override {
      void (CoreIntfMembershipSm::*all)() = &CoreIntfMembershipSm::handleIntfStatusMembership;
      forward(all);
    }

   protected:
    void onNotifierRebound() override { onMembership(); }
  };

  void newIntfStatus(const Mox::Ptr<IgmpIntfStatus>& entry);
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

  Mox::Ptr<Mox::ActivityConfig> moxFwkActivity_;
  Zenap::IntfId intf_;
  Mox::Ptr<MoxIntfStatus> intfStatus_;
  Mox::Ptr<Kov::TimerWheel const> timerWheel_;
  Mox::ChildColl<Zenap::IpAddr, CoreMembershipSm> membership_;
  bool initialized_ = false;
  CoreGroupMembershipSm* groupSm_;
  bool notificationActive_ = true;
  Mox::U32 versionCount_[3] = {0, 0, 0};
};

// One group: a state machine per interface entry, and the removal of the
// group entry when its last interface entry goes.
class CoreGroupMembershipSm : public Mox::PtrInterface {
 public:
  using IntfSmIterator = Mox::ChildCursor<Zenap::IntfId, CoreIntfMembershipSm>;

  CoreGroupMembershipSm(const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IpAddr& addr,
                        const Mox::Ptr<IgmpGroup>& igmpGroup, CoreSm* coreSm);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const { return moxFwkActivity_; }
  Zenap::IpAddr addr() const { return addr_; }
  Mox::Ptr<IgmpGroup> igmpGroup() const;
  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }
  CoreSm* coreSm() const { return coreSm_; }
  void coreSmIs(CoreSm* owner) { coreSm_ = owner; }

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

  void hasNotificationActiveIs(bool b) override;
  bool notificationActive() const { return notificationActive_; }
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity);
  virtual void moxDoZombieReactors(bool zombie);
  // The type record (CoreSmTypes.cpp).
  const Mox::Type* fwkType() const override;

  void handleInitialized();
  void handleGroupIntf(Zenap::IntfId key);
  void handleGroupIntf();

  void igmpGroupIs(const Mox::Ptr<IgmpGroup>& group);
  void igmpGroupDel();

 protected:
  ~CoreGroupMembershipSm() override;

 private:
  class MoxIgmpGroup : public Mox::Reactor<CoreGroupMembershipSm, IgmpGroup::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onIntf(Zenap::IntfId intf) override {
      void (CoreGroupMembershipSm::*one)(Zenap::IntfId) = &CoreGroupMembershipSm::handleGroupIntf;
      forward(one, intf);
    }
    void onIntf() override {
      void (CoreGroupMembershipSm::*all)() = &CoreGroupMembershipSm::handleGroupIntf;
      forward(all);
    }

   protected:
    void onNotifierRebound() override { onIntf(); }
  };

  void newIgmpGroup(const Mox::Ptr<IgmpGroup>& group);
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

  Mox::Ptr<Mox::ActivityConfig> moxFwkActivity_;
  Zenap::IpAddr addr_;
  Mox::Ptr<MoxIgmpGroup> igmpGroup_;
  Mox::ChildColl<Zenap::IntfId, CoreIntfMembershipSm> intfSm_;
  bool initialized_ = false;
  CoreSm* coreSm_;
  bool notificationActive_ = true;
};

// The exported factory of the membership state machine.
Mox::ValidPtr<CoreMembershipSm> coreMembershipSmFactory(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<IgmpMembership>& membership,
    const Mox::Ptr<Kov::TimerWheel const>& membershipTimerWheel, CoreIntfMembershipSm* intfSm);

}  // namespace Bridging::IgmpSnooping
