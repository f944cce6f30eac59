// The peer synchronisation of one VLAN's core. It advertises the modes and
// left sources of the core's reporters on MLAG interfaces to the MLAG peer
// (the negStatus tree of the advertised SyncVlanStatus), ages what it
// advertised, and applies what the peer advertises to the VLAN's protocol
// status. The core holds it as its syncSm while peer synchronisation is on
// for the VLAN.
//
// Both sides mirror a negStatus tree (group -> interface -> reporter) with
// one reactor per entry; every level follows its watched collection through
// the one MirrorColl template below.
#pragma once

#include <utility>

#include "Bridging/IgmpSnooping/GroupMembershipStatus.h"
#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/IgmpMembership.h"
#include "Bridging/IgmpSnooping/IntfMembershipStatus.h"
#include "Bridging/IgmpSnooping/ReporterStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Bridging/VlanId.h"
#include "Gmp/Igmp.h"
#include "IgmpSnooping/MlagInfo.h"
#include "Kov/TimerWheel.h"
#include "Mox/Collection.h"
#include "Mox/Exception.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"

namespace Bridging::IgmpSnooping {

class CoreSm;

namespace peer_sync {

// How one entity of a negStatus tree holds the entries of the next level.
template <class E>
struct NegLevel;
template <>
struct NegLevel<SyncVlanStatus> {
  using Key = Zenap::IpAddr;
  using Child = GroupMembershipStatus;
  static Mox::Ptr<Child> entry(const SyncVlanStatus& e, const Key& k) { return e.negStatus(k); }
  static auto cursor(const SyncVlanStatus& e) { return e.negStatusIterator(); }
};
template <>
struct NegLevel<GroupMembershipStatus> {
  using Key = Zenap::IntfId;
  using Child = IntfMembershipStatus;
  static Mox::Ptr<Child> entry(const GroupMembershipStatus& e, const Key& k) {
    return e.intfStatus(k);
  }
  static auto cursor(const GroupMembershipStatus& e) { return e.intfStatusIterator(); }
};
template <>
struct NegLevel<IntfMembershipStatus> {
  using Key = Zenap::IpAddr;
  using Child = ReporterStatus;
  static Mox::Ptr<Child> entry(const IntfMembershipStatus& e, const Key& k) {
    return e.repStatus(k);
  }
  static auto cursor(const IntfMembershipStatus& e) { return e.repStatusIterator(); }
};
inline Zenap::IpAddr negKey(const GroupMembershipStatus& e) { return e.group(); }
inline Zenap::IntfId negKey(const IntfMembershipStatus& e) { return e.intf(); }
inline Zenap::IpAddr negKey(const ReporterStatus& e) { return e.reporter(); }

// The reactors R of one level of a mirrored tree, one per entry of the
// watched collection and keyed like it. R is built on its entry with
// `R(owner, entry)` for an Owner and a Ptr<Entry> (which binds it without running a handler), re-pointed
// with notifierIs (which runs its handlers), and has a del hook
// `moxRemoved()`. New reactors take over the collection's delivery state and
// torn-down mark, which the owner passes on with deliveryIs and zombieIs.
template <class K, class R, class Owner, class Entry>
class MirrorColl {
 public:
  using EntryPtr = Mox::Ptr<Entry>;
  using Cursor = typename Mox::ChildColl<K, R>::Cursor;

  MirrorColl(Owner* owner, const char* nullMessage) : owner_(owner), nullMessage_(nullMessage) {}
  MirrorColl(const MirrorColl&) = delete;
  MirrorColl& operator=(const MirrorColl&) = delete;
  ~MirrorColl() { release(); }

  R* raw(const K& k) const { return c_.raw(k); }
  Mox::Ptr<R> get(const K& k) const { return c_.get(k); }
  size_t size() const { return c_.size(); }
  Cursor cursor() const { return c_.cursor(nullptr); }

  // Creates the reactor for the entry's key, or re-points the one there
  // when the entry is another object. Null raises the range exception.
  Mox::Ptr<R> is(const EntryPtr& e) {
    if (!e) throw Mox::RangeException(nullMessage_);
    const K k = negKey(*e);
    if (R* cur = c_.raw(k)) {
      Mox::Ptr<R> keep(cur);
      if (cur->notifier() != e) cur->notifierIs(e);
      return keep;
    }
    Mox::Ptr<R> r = Mox::make<R>(owner_, e);
    r->hasNotificationActiveIs(active_);
    if (zombie_) r->moxDoZombieReactors(true);
    c_.emplace(k, r);
    return r;
  }
  // Takes the reactor out, marks its subtree torn down, runs its del hook,
  // clears its owner and switches it off. Returns the entry it watched.
  EntryPtr del(const K& k) {
    Mox::Ptr<R> r = c_.take(k);
    if (!r) return EntryPtr();
    EntryPtr e = r->notifier();
    r->moxDoZombieReactors(true);
    r->moxRemoved();
    r->ownerIs(nullptr);
    r->hasNotificationActiveIs(false);
    return e;
  }
  void delAll() {
    while (const K* first = c_.firstKey()) del(K(*first));
  }

  // One key of the watched entity's collection changed.
  template <class E>
  void followKey(const E* watched, const K& k) {
    if (!watched) return;
    if (auto entry = NegLevel<E>::entry(*watched, k)) {
      is(entry);
    } else {
      del(k);
    }
  }
  // The whole collection: every entry in order, then the keys that are gone.
  template <class E>
  void followAll(const E* watched) {
    if (!watched) return;
    for (auto it = NegLevel<E>::cursor(*watched); !it.done(); ++it) {
      if (it) is(it.ptr());
    }
    for (Cursor c = c_.cursor(nullptr); !c.done(); ++c) {
      if (c && !NegLevel<E>::entry(*watched, c.key())) del(c.key());
    }
  }

  void deliveryIs(bool on) {
    active_ = on;
    for (Cursor c = c_.cursor(nullptr); !c.done(); ++c) {
      if (c) c.value()->hasNotificationActiveIs(on);
    }
  }
  void zombieIs(bool z) {
    zombie_ = z;
    for (Cursor c = c_.cursor(nullptr); !c.done(); ++c) {
      if (c) c.value()->moxDoZombieReactors(z);
    }
  }
  // Teardown of the owner: every reactor is marked torn down and loses its
  // owner, without del hooks.
  void release() {
    while (const K* first = c_.firstKey()) {
      Mox::Ptr<R> r = c_.take(K(*first));
      r->moxDoZombieReactors(true);
      r->ownerIs(nullptr);
    }
  }

 private:
  Owner* owner_;
  const char* nullMessage_;
  Mox::ChildColl<K, R> c_;
  bool active_ = true;
  bool zombie_ = false;
};

}  // namespace peer_sync

// The ageing of one advertised source of a reporter: the source is deleted
// from the advertised status `timeout` seconds after it was last written.
class NegMembershipSm : public Mox::PtrInterface {
 public:
  NegMembershipSm(const Mox::Ptr<Mox::ActivityConfig>& activity, Zenap::IpAddr src,
                  Zenap::IpAddr reporter, Zenap::IpAddr group, const Zenap::IntfId& intfId,
                  const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                  const Mox::Ptr<Kov::TimerWheel const>& timerWheel);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const { return moxFwkActivity_; }
  Zenap::IpAddr src() const { return src_; }
  Zenap::IpAddr reporter() const { return reporter_; }
  Zenap::IpAddr group() const { return group_; }
  const Zenap::IntfId& intfId() const { return intfId_; }
  const Mox::Ptr<SyncVlanStatus>& advVlanStatus() const { return advVlanStatus_; }
  const Mox::Ptr<Kov::TimerWheel const>& timerWheel() const { return timerWheel_; }
  Mox::Seconds timeout() const { return timeout_; }
  void timeoutIs(Mox::Seconds t) { timeout_ = t; }
  bool initialized() const { return initialized_; }
  // When the aging timer fires (+infinity: not armed).
  Mox::Seconds agingTimerTime() const;

  void agingTimerExpired();
  void resetTimer();
  void handleInitialized();

  void hasNotificationActiveIs(bool b) override;
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity);
  virtual void moxDoZombieReactors(bool zombie);
  // The type record (SyncTypes.cpp).
  const Mox::Type* fwkType() const override;

 protected:
  ~NegMembershipSm() override;

 private:
  class MoxAgingTimer : public Kov::WheelTimer<NegMembershipSm, &NegMembershipSm::agingTimerExpired> {
   public:
    using WheelTimer::WheelTimer;
  };

  Mox::Ptr<Mox::ActivityConfig> moxFwkActivity_;
  Zenap::IpAddr src_;
  Zenap::IpAddr reporter_;
  Zenap::IpAddr group_;
  Zenap::IntfId intfId_;
  Mox::Ptr<SyncVlanStatus> advVlanStatus_;
  Mox::Ptr<Kov::TimerWheel const> timerWheel_;
  Mox::Ptr<MoxAgingTimer> agingTimer_;
  Mox::Seconds timeout_ = 200.0;
  bool initialized_ = false;
};

class CorePeerSyncSm : public Mox::PtrInterface {
 public:
  class MoxGroupStatus;
  class MoxPeerGroupStatus;

  // `coreSm` is the owning core, held by a plain pointer (the core holds
  // this state machine counted).
  CorePeerSyncSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                 const Mox::Ptr<IgmpContextStatus>& status,
                 const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                 const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus,
                 const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
                 const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo, CoreSm* coreSm);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const { return moxFwkActivity_; }
  const Mox::Ptr<IgmpContextStatus>& status() const { return status_; }
  Mox::Ptr<SyncVlanStatus> advVlanStatus() const;
  Mox::Ptr<SyncVlanStatus const> peerVlanStatus() const;
  const Mox::Ptr<Kov::TimerWheel const>& timerWheel() const { return timerWheel_; }
  const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo() const { return mlagInfo_; }
  void mlagInfoIs(const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo) {
    mlagInfo_ = mlagInfo;
  }
  // The VLAN of `status` (1 without one).
  Bridging::VlanId vlanId() const;
  CoreSm* coreSm() const { return coreSm_; }
  void coreSmIs(CoreSm* core) { coreSm_ = core; }

  // Peer edits of the local status. `lastRcvd` is the peer's time of the
  // change on its own clock; with a valid offset, lastRcvd - peerOffset is
  // the same instant on the local clock, and a local report heard later
  // than that wins.
  void doPeerIgmpGroupNoInfo(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                             Mox::Seconds lastRcvd, bool isPeerOffsetValid,
                             Mox::Seconds peerOffset);
  void doPeerIgmpGroupSrcNoInfo(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                                Zenap::IpAddr src, Mox::Seconds lastRcvd, bool isPeerOffsetValid,
                                Mox::Seconds peerOffset);
  void doPeerIgmpGroupExcludeMode(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                                  Mox::Seconds lastRcvd, bool isPeerOffsetValid,
                                  Mox::Seconds peerOffset);
  void doPeerIgmpGroupIncludeMode(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                                  Mox::Seconds lastRcvd, bool isPeerOffsetValid,
                                  Mox::Seconds peerOffset);
  void doPeerIgmpGroupExcludeModeMembership(const Mox::Ptr<IgmpMembership>& membership,
                                            Mox::Seconds time);

  // The peer side's mirror: binds, re-binds (re-pointing the reactors whose
  // keys are present again) or, with null, unbinds the peer's VLAN status.
  void peerVlanStatusIs(const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus);
  Mox::Ptr<SyncVlanStatus const> peerVlanStatusDel();
  // The peer entry the group's reactor watches; null without one.
  Mox::Ptr<GroupMembershipStatus const> peerGroupStatus(Zenap::IpAddr group) const;
  Mox::Ptr<MoxPeerGroupStatus> peerGroupStatusIs(const Mox::Ptr<GroupMembershipStatus const>& e);
  Mox::Ptr<GroupMembershipStatus const> peerGroupStatusDel(Zenap::IpAddr group);
  void peerGroupStatusDelAll();
  size_t peerGroupStatusSize() const;
  MoxPeerGroupStatus* moxPeerGroupStatus(Zenap::IpAddr group) const;

  // The advertised side's mirror.
  void advVlanStatusIs(const Mox::Ptr<SyncVlanStatus>& advVlanStatus);
  Mox::Ptr<SyncVlanStatus> advVlanStatusDel();
  Mox::Ptr<MoxGroupStatus> groupStatusIs(const Mox::Ptr<GroupMembershipStatus>& e);
  Mox::Ptr<GroupMembershipStatus> groupStatusDel(Zenap::IpAddr group);
  void groupStatusDelAll();
  MoxGroupStatus* groupStatus(Zenap::IpAddr group) const;
  size_t groupStatusSize() const;

  // Records the (negative) mode of a reporter on an MLAG interface in the
  // advertised status, with the current time; other interfaces are ignored.
  // On this channel 1 marks exclude mode and 0 include mode.
  void addNegMembershipMode(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                            Gmp::Igmp::IgmpFilterMode mode);
  // Records a left source (0.0.0.0: the whole group) likewise.
  void addNegMembershipSrc(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                           Zenap::IpAddr source);

  void hasNotificationActiveIs(bool b) override;
  bool notificationActive() const { return notificationActive_; }
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity);
  virtual void moxDoZombieReactors(bool zombie);
  bool moxZombie() const { return zombie_; }

  const Mox::Type* fwkType() const override;
  static const Mox::Type& moxType();

  // ---- the advertised tree --------------------------------------------------

  class MoxGroupStatus : public Mox::Reactor<CorePeerSyncSm, GroupMembershipStatus::Notifiee> {
   public:
    class MoxIntfStatus;
    MoxGroupStatus(CorePeerSyncSm* owner, const Mox::Ptr<GroupMembershipStatus>& e);
    ~MoxGroupStatus() override;
    Zenap::IpAddr group() const;
    MoxIntfStatus* intfStatus(const Zenap::IntfId& intf) const { return intfStatus_.raw(intf); }
    size_t intfStatusSize() const { return intfStatus_.size(); }
    Mox::Ptr<MoxIntfStatus> intfStatusIs(const Mox::Ptr<IntfMembershipStatus>& e) {
      return intfStatus_.is(e);
    }
    Mox::Ptr<IntfMembershipStatus> intfStatusDel(const Zenap::IntfId& intf) {
      return intfStatus_.del(intf);
    }
    void intfStatusDelAll() { intfStatus_.delAll(); }

    void onIntfStatus(Zenap::IntfId intf) override;
    void onIntfStatus() override;
    void hasNotificationActiveIs(bool b) override;
    void moxDoZombieReactors(bool z) override;
    void handleGroupStatusDel();
    void moxRemoved() { handleGroupStatusDel(); }

   protected:
    void onNotifierRebound() override {
      if (owner()) intfStatus_.followAll(notifier().ptr());
    }

   private:
    bool live() const;
    peer_sync::MirrorColl<Zenap::IntfId, MoxIntfStatus, MoxGroupStatus, IntfMembershipStatus>
        intfStatus_;
  };

  // ---- the peer tree ----------------------------------------------------------

  class MoxPeerGroupStatus
      : public Mox::Reactor<CorePeerSyncSm, GroupMembershipStatus::NotifieeConst> {
   public:
    class MoxPeerIntfStatus;
    MoxPeerGroupStatus(CorePeerSyncSm* owner, const Mox::Ptr<GroupMembershipStatus const>& e);
    ~MoxPeerGroupStatus() override;
    Zenap::IpAddr group() const;
    MoxPeerIntfStatus* peerIntfStatus(const Zenap::IntfId& intf) const {
      return peerIntfStatus_.raw(intf);
    }
    size_t peerIntfStatusSize() const { return peerIntfStatus_.size(); }
    Mox::Ptr<MoxPeerIntfStatus> peerIntfStatusIs(const Mox::Ptr<IntfMembershipStatus const>& e) {
      return peerIntfStatus_.is(e);
    }
    Mox::Ptr<IntfMembershipStatus const> peerIntfStatusDel(const Zenap::IntfId& intf) {
      return peerIntfStatus_.del(intf);
    }
    void peerIntfStatusDelAll() { peerIntfStatus_.delAll(); }

    void onIntfStatus(Zenap::IntfId intf) override;
    void onIntfStatus() override;
    void hasNotificationActiveIs(bool b) override;
    void moxDoZombieReactors(bool z) override;
    void moxRemoved() {}

   protected:
    void onNotifierRebound() override {
      if (owner()) peerIntfStatus_.followAll(notifier().ptr());
    }

   private:
    bool live() const;
    peer_sync::MirrorColl<Zenap::IntfId, MoxPeerIntfStatus, MoxPeerGroupStatus,
                         IntfMembershipStatus const>
        peerIntfStatus_;
  };

 protected:
  ~CorePeerSyncSm() override;

 private:
  class MoxAdvVlanStatus : public Mox::Reactor<CorePeerSyncSm, SyncVlanStatus::Notifiee> {
   public:
    using Reactor::Reactor;
    void onNegStatus(Zenap::IpAddr group) override;
    void onNegStatus() override;

   protected:
    void onNotifierRebound() override { onNegStatus(); }
  };
  class MoxPeerVlanStatus : public Mox::Reactor<CorePeerSyncSm, SyncVlanStatus::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onNegStatus(Zenap::IpAddr group) override;
    void onNegStatus() override;

   protected:
    void onNotifierRebound() override { onNegStatus(); }
  };

  bool isMlagIntf(const Zenap::IntfId& intf) const;
  // The advertised reporter entry, created as needed; null without an
  // advertised status.
  Mox::Ptr<ReporterStatus> advReporter(Zenap::IpAddr group, const Zenap::IntfId& intf,
                                       Zenap::IpAddr reporter);
  enum class MissingPiece { group, intf, membership };
  // The detailed record of a piece an edit found missing.
  void recordNotThere(MissingPiece piece, Zenap::IpAddr group, const Zenap::IntfId& intf,
                      Zenap::IpAddr reporter) const;
  // The local membership of an edit, with the detailed record on the first
  // missing piece when `record` is set.
  Mox::Ptr<IgmpMembership> localMembership(Zenap::IpAddr group, const Zenap::IntfId& intf,
                                           Zenap::IpAddr reporter, bool record) const;
  Mox::U16 vlanNumber() const { return vlanId().value(); }

  Mox::Ptr<Mox::ActivityConfig> moxFwkActivity_;
  Mox::Ptr<IgmpContextStatus> status_;
  Mox::Ptr<MoxAdvVlanStatus> advVlanStatus_;
  Mox::Ptr<MoxPeerVlanStatus> peerVlanStatus_;
  Mox::Ptr<Kov::TimerWheel const> timerWheel_;
  Mox::Ptr<::IgmpSnooping::MlagInfo const> mlagInfo_;
  peer_sync::MirrorColl<Zenap::IpAddr, MoxPeerGroupStatus, CorePeerSyncSm,
                       GroupMembershipStatus const>
      peerGroupStatus_;
  peer_sync::MirrorColl<Zenap::IpAddr, MoxGroupStatus, CorePeerSyncSm, GroupMembershipStatus>
      groupStatus_;
  CoreSm* coreSm_;
  bool notificationActive_ = true;
  bool zombie_ = false;
};

class CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus
    : public Mox::Reactor<MoxGroupStatus, IntfMembershipStatus::Notifiee> {
 public:
  class MoxRepStatus;
  MoxIntfStatus(MoxGroupStatus* owner, const Mox::Ptr<IntfMembershipStatus>& e);
  ~MoxIntfStatus() override;
  Zenap::IntfId intf() const;
  MoxRepStatus* repStatus(Zenap::IpAddr reporter) const { return repStatus_.raw(reporter); }
  size_t repStatusSize() const { return repStatus_.size(); }
  Mox::Ptr<MoxRepStatus> repStatusIs(const Mox::Ptr<ReporterStatus>& e) { return repStatus_.is(e); }
  Mox::Ptr<ReporterStatus> repStatusDel(Zenap::IpAddr reporter) { return repStatus_.del(reporter); }
  void repStatusDelAll() { repStatus_.delAll(); }

  void onRepStatus(Zenap::IpAddr reporter) override;
  void onRepStatus() override;
  void hasNotificationActiveIs(bool b) override;
  void moxDoZombieReactors(bool z) override;
  void handleIntfStatusDel();
  void moxRemoved() { handleIntfStatusDel(); }

 protected:
  void onNotifierRebound() override {
    if (owner()) repStatus_.followAll(notifier().ptr());
  }

 private:
  bool live() const;
  peer_sync::MirrorColl<Zenap::IpAddr, MoxRepStatus, MoxIntfStatus, ReporterStatus> repStatus_;
};

// One advertised reporter: its mode timer (5 s after each exclude-mode
// write) and one ageing state machine per advertised source.
class CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::MoxRepStatus
    : public Mox::Reactor<MoxIntfStatus, ReporterStatus::Notifiee> {
 public:
  MoxRepStatus(MoxIntfStatus* owner, const Mox::Ptr<ReporterStatus>& e);
  ~MoxRepStatus() override;
  Zenap::IpAddr reporter() const;
  bool modeTimerRunning() const { return modeTimerRunning_; }
  // When the mode timer fires (+infinity: not armed).
  Mox::Seconds modeTimerTime() const;
  Mox::Seconds timeout() const { return timeout_; }
  bool initialized() const { return initialized_; }

  Mox::Ptr<NegMembershipSm> negMembershipSm(Zenap::IpAddr src) const {
    return negMembershipSm_.get(src);
  }
  size_t negMembershipSmSize() const { return negMembershipSm_.size(); }
  Mox::ValidPtr<NegMembershipSm> negMembershipSmIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                                   Zenap::IpAddr src, Zenap::IpAddr reporter,
                                                   Zenap::IpAddr group, const Zenap::IntfId& intfId,
                                                   const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                                                   const Mox::Ptr<Kov::TimerWheel const>& wheel);
  Mox::Ptr<NegMembershipSm> negMembershipSmDel(Zenap::IpAddr src);

  void handleInitialized();
  void handleNegMembershipMode();
  void handleNegMembership(Zenap::IpAddr src);
  void handleNegMembership();
  void modeTimerExpired();
  void handleRepStatusDel();
  void moxRemoved() { handleRepStatusDel(); }

  void onMode() override;
  void onSrc(Zenap::IpAddr src) override;
  void onSrc() override;
  void hasNotificationActiveIs(bool b) override;
  void moxDoZombieReactors(bool z) override;

 protected:
  void onNotifierRebound() override;

 private:
  class MoxModeTimer : public Kov::WheelTimer<MoxRepStatus, &MoxRepStatus::modeTimerExpired> {
   public:
    using WheelTimer::WheelTimer;
  };
  bool live() const;
  CorePeerSyncSm* peerSyncSm() const;
  Zenap::IpAddr groupKey() const;
  Zenap::IntfId intfKey() const;
  // Withdraws emptied interface and group entries above this reporter.
  static void withdrawEmpty(const Mox::Ptr<SyncVlanStatus>& adv,
                            const Mox::Ptr<GroupMembershipStatus>& group,
                            const Mox::Ptr<IntfMembershipStatus>& intf);

  Mox::ChildColl<Zenap::IpAddr, NegMembershipSm> negMembershipSm_;
  bool modeTimerRunning_ = false;
  Mox::Ptr<MoxModeTimer> modeTimer_;
  Mox::Seconds timeout_ = 5.0;
  bool initialized_ = false;
};

class CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus
    : public Mox::Reactor<MoxPeerGroupStatus, IntfMembershipStatus::NotifieeConst> {
 public:
  class MoxPeerRepStatus;
  MoxPeerIntfStatus(MoxPeerGroupStatus* owner, const Mox::Ptr<IntfMembershipStatus const>& e);
  ~MoxPeerIntfStatus() override;
  Zenap::IntfId intf() const;
  MoxPeerRepStatus* peerRepStatus(Zenap::IpAddr reporter) const {
    return peerRepStatus_.raw(reporter);
  }
  size_t peerRepStatusSize() const { return peerRepStatus_.size(); }
  Mox::Ptr<MoxPeerRepStatus> peerRepStatusIs(const Mox::Ptr<ReporterStatus const>& e) {
    return peerRepStatus_.is(e);
  }
  Mox::Ptr<ReporterStatus const> peerRepStatusDel(Zenap::IpAddr reporter) {
    return peerRepStatus_.del(reporter);
  }
  void peerRepStatusDelAll() { peerRepStatus_.delAll(); }

  void onRepStatus(Zenap::IpAddr reporter) override;
  void onRepStatus() override;
  void hasNotificationActiveIs(bool b) override;
  void moxDoZombieReactors(bool z) override;
  void moxRemoved() {}

 protected:
  void onNotifierRebound() override {
    if (owner()) peerRepStatus_.followAll(notifier().ptr());
  }

 private:
  bool live() const;
  peer_sync::MirrorColl<Zenap::IpAddr, MoxPeerRepStatus, MoxPeerIntfStatus,
                         ReporterStatus const>
      peerRepStatus_;
};

// One peer reporter: a change of its mode or of one of its sources becomes
// one edit of the local status.
class CorePeerSyncSm::MoxPeerGroupStatus::MoxPeerIntfStatus::MoxPeerRepStatus
    : public Mox::Reactor<MoxPeerIntfStatus, ReporterStatus::NotifieeConst> {
 public:
  using Reactor::Reactor;
  Zenap::IpAddr reporter() const;

  void handlePeerNegMembershipMode();
  void handlePeerNegMembership(Zenap::IpAddr src);
  void handlePeerNegMembership();

  void onMode() override;
  void onSrc(Zenap::IpAddr src) override;
  void onSrc() override;
  void moxRemoved() {}

 protected:
  void onNotifierRebound() override;

 private:
  bool live() const;
  CorePeerSyncSm* peerSyncSm() const;
  Zenap::IpAddr groupKey() const;
  Zenap::IntfId intfKey() const;
};

}  // namespace Bridging::IgmpSnooping
