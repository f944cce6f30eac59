// The peer synchronisation of one VLAN's core. It advertises the modes and
// left sources of the core's reporters on MLAG interfaces to the MLAG peer
// (the negStatus tree of the advertised SyncVlanStatus), ages what it
// advertised, and applies what the peer advertises to the VLAN's protocol
// status. The core holds it as its syncSm while peer synchronisation is on
// for the VLAN.
//
// Both sides mirror a negStatus tree (group -> interface -> reporter) with
// one reactor per entry; every level follows its watched collection through
// a Mox::MirrorColl (Mox/StateMachine.h) keyed by the entries' own keys, told
// how each entity holds the next level by NegLevel below. The state machine
// and each reactor that owns a level below run the member walks of
// Mox/StateMachine.h.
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
#include "Mox/StateMachine.h"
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
  static Key key(const Child& e) { return e.group(); }
  static Mox::Ptr<Child> entry(const SyncVlanStatus& e, const Key& k) { return e.negStatus(k); }
  static auto cursor(const SyncVlanStatus& e) { return e.negStatusIterator(); }
};
template <>
struct NegLevel<GroupMembershipStatus> {
  using Key = Zenap::IntfId;
  using Child = IntfMembershipStatus;
  static Key key(const Child& e) { return e.intf(); }
  static Mox::Ptr<Child> entry(const GroupMembershipStatus& e, const Key& k) {
    return e.intfStatus(k);
  }
  static auto cursor(const GroupMembershipStatus& e) { return e.intfStatusIterator(); }
};
template <>
struct NegLevel<IntfMembershipStatus> {
  using Key = Zenap::IpAddr;
  using Child = ReporterStatus;
  static Key key(const Child& e) { return e.reporter(); }
  static Mox::Ptr<Child> entry(const IntfMembershipStatus& e, const Key& k) {
    return e.repStatus(k);
  }
  static auto cursor(const IntfMembershipStatus& e) { return e.repStatusIterator(); }
};

// The reactors R of the level below an entity E of a negStatus tree.
template <class E, class R>
using NegMirror = Mox::MirrorColl<typename NegLevel<E>::Key, R, NegLevel<E>>;
}  // namespace peer_sync

class CorePeerSyncSm : public Mox::StateMachine {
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

  const Mox::Ptr<IgmpContextStatus>& status() const { return status_; }
  Mox::Ptr<SyncVlanStatus> advVlanStatus() const { return advVlanStatus_.entity(); }
  Mox::Ptr<SyncVlanStatus const> peerVlanStatus() const { return peerVlanStatus_.entity(); }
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
  // A binding mirrors every entry of the status.
  void peerVlanStatusIs(const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus);
  Mox::Ptr<SyncVlanStatus const> peerVlanStatusDel() { return peerVlanStatus_.del(); }
  // The peer entry the group's reactor watches; null without one.
  Mox::Ptr<GroupMembershipStatus const> peerGroupStatus(Zenap::IpAddr group) const;
  Mox::Ptr<MoxPeerGroupStatus> peerGroupStatusIs(const Mox::Ptr<GroupMembershipStatus const>& e) {
    return peerGroupStatus_.is(e);
  }
  Mox::Ptr<GroupMembershipStatus const> peerGroupStatusDel(Zenap::IpAddr group) {
    return peerGroupStatus_.del(group);
  }
  void peerGroupStatusDelAll() { peerGroupStatus_.delAll(); }
  size_t peerGroupStatusSize() const { return peerGroupStatus_.size(); }
  MoxPeerGroupStatus* moxPeerGroupStatus(Zenap::IpAddr group) const {
    return peerGroupStatus_.reactor(group);
  }

  // The advertised side's mirror; a first binding mirrors every entry.
  void advVlanStatusIs(const Mox::Ptr<SyncVlanStatus>& advVlanStatus);
  Mox::Ptr<SyncVlanStatus> advVlanStatusDel() { return advVlanStatus_.del(); }
  Mox::Ptr<MoxGroupStatus> groupStatusIs(const Mox::Ptr<GroupMembershipStatus>& e) {
    return groupStatus_.is(e);
  }
  Mox::Ptr<GroupMembershipStatus> groupStatusDel(Zenap::IpAddr group) {
    return groupStatus_.del(group);
  }
  void groupStatusDelAll() { groupStatus_.delAll(); }
  MoxGroupStatus* groupStatus(Zenap::IpAddr group) const { return groupStatus_.reactor(group); }
  size_t groupStatusSize() const { return groupStatus_.size(); }

  // Records the (negative) mode of a reporter on an MLAG interface in the
  // advertised status, with the current time; other interfaces are ignored.
  // On this channel 1 marks exclude mode and 0 include mode.
  void addNegMembershipMode(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                            Gmp::Igmp::IgmpFilterMode mode);
  // Records a left source (0.0.0.0: the whole group) likewise.
  void addNegMembershipSrc(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                           Zenap::IpAddr source);

  const Mox::Type* fwkType() const override;
  static const Mox::Type& moxType();

  // ---- the advertised tree --------------------------------------------------
  //
  // Each reactor that owns the level below is a Mox::SmMembers: its switches
  // and its destructor run the member walks over its children.

  class MoxGroupStatus : public Mox::Reactor<CorePeerSyncSm, GroupMembershipStatus::Notifiee>,
                         public Mox::SmMembers {
   public:
    class MoxIntfStatus : public Mox::Reactor<MoxGroupStatus, IntfMembershipStatus::Notifiee>,
                          public Mox::SmMembers {
     public:
      // One advertised reporter: its mode timer (5 s after each
      // exclude-mode write) and one ageing state machine per advertised
      // source.
      class MoxRepStatus : public Mox::Reactor<MoxIntfStatus, ReporterStatus::Notifiee>,
                           public Mox::SmMembers {
       public:
        // The ageing of one advertised source of the reporter: the source
        // is deleted from the advertised status `timeout` seconds after it
        // was last written.
        class NegMembershipSm : public Mox::StateMachine {
         public:
          NegMembershipSm(const Mox::Ptr<Mox::ActivityConfig>& activity, Zenap::IpAddr src,
                          Zenap::IpAddr reporter, Zenap::IpAddr group, const Zenap::IntfId& intfId,
                          const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                          const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
                          MoxRepStatus* repStatus);

          Zenap::IpAddr src() const { return src_; }
          Zenap::IpAddr reporter() const { return reporter_; }
          Zenap::IpAddr group() const { return group_; }
          const Zenap::IntfId& intfId() const { return intfId_; }
          const Mox::Ptr<SyncVlanStatus>& advVlanStatus() const { return advVlanStatus_; }
          const Mox::Ptr<Kov::TimerWheel const>& timerWheel() const { return timerWheel_; }
          // The owning reporter reactor; not counted, cleared when it lets go.
          MoxRepStatus* repStatus() const { return repStatus_; }
          void repStatusIs(MoxRepStatus* r) { repStatus_ = r; }
          Mox::Seconds timeout() const { return timeout_; }
          void timeoutIs(Mox::Seconds t) { timeout_ = t; }
          bool initialized() const { return initialized_; }
          // When the aging timer fires (+infinity: not armed).
          Mox::Seconds agingTimerTime() const;

          void agingTimerExpired();
          void resetTimer();
          void handleInitialized();
          // The type record (SyncTypes.cpp).
          const Mox::Type* fwkType() const override;

         protected:
          ~NegMembershipSm() override;

         private:
          class MoxAgingTimer
              : public Kov::WheelTimer<NegMembershipSm, &NegMembershipSm::agingTimerExpired> {
           public:
            using WheelTimer::WheelTimer;
          };

          Zenap::IpAddr src_;
          Zenap::IpAddr reporter_;
          Zenap::IpAddr group_;
          Zenap::IntfId intfId_;
          Mox::Ptr<SyncVlanStatus> advVlanStatus_;
          Mox::Ptr<Kov::TimerWheel const> timerWheel_;
          MoxRepStatus* repStatus_;
          Mox::ReactorSlot<MoxAgingTimer> agingTimer_{this};
          Mox::Seconds timeout_ = 200.0;
          bool initialized_ = false;
        };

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
        // The source's ageing: the one there when its arguments are the same
        // (else the name-in-use exception), or a new one, switched on.
        Mox::ValidPtr<NegMembershipSm> negMembershipSmIs(
            const Mox::Ptr<Mox::ActivityConfig>& activity, Zenap::IpAddr src,
            Zenap::IpAddr reporter, Zenap::IpAddr group, const Zenap::IntfId& intfId,
            const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
            const Mox::Ptr<Kov::TimerWheel const>& wheel);
        Mox::Ptr<NegMembershipSm> negMembershipSmDel(Zenap::IpAddr src) {
          return negMembershipSm_.del(src);
        }

        void handleInitialized();
        void handleNegMembershipMode();
        void handleNegMembership(Zenap::IpAddr src);
        void handleNegMembership();
        void modeTimerExpired();
        void handleRepStatusDel();
        void moxRemoved() { handleRepStatusDel(); }

        MOX_FORWARD_SELF(onMode, handleNegMembershipMode)
        MOX_FORWARD_SELF_KEY(onSrc, Zenap::IpAddr, handleNegMembership)
        MOX_FORWARD_SELF(onSrc, handleNegMembership)
        void hasNotificationActiveIs(bool b) override;
        void moxDoZombieReactors(bool z) override;

       protected:
        void onNotifierRebound() override;

       private:
        class MoxModeTimer
            : public Kov::WheelTimer<MoxRepStatus, &MoxRepStatus::modeTimerExpired> {
         public:
          using WheelTimer::WheelTimer;
        };
        CorePeerSyncSm* peerSyncSm() const;
        Zenap::IpAddr groupKey() const;
        Zenap::IntfId intfKey() const;
        // Withdraws emptied interface and group entries above this reporter.
        static void withdrawEmpty(const Mox::Ptr<SyncVlanStatus>& adv,
                                  const Mox::Ptr<GroupMembershipStatus>& group,
                                  const Mox::Ptr<IntfMembershipStatus>& intf);

        bool modeTimerRunning_ = false;
        Mox::ReactorSlot<MoxModeTimer> modeTimer_{this};
        Mox::SmColl<Zenap::IpAddr, &NegMembershipSm::repStatusIs> negMembershipSm_{this};
        Mox::Seconds timeout_ = 5.0;
        bool initialized_ = false;
      };

      MoxIntfStatus(MoxGroupStatus* owner, const Mox::Ptr<IntfMembershipStatus>& e);
      ~MoxIntfStatus() override;
      Zenap::IntfId intf() const;
      MoxRepStatus* repStatus(Zenap::IpAddr reporter) const { return repStatus_.reactor(reporter); }
      size_t repStatusSize() const { return repStatus_.size(); }
      Mox::Ptr<MoxRepStatus> repStatusIs(const Mox::Ptr<ReporterStatus>& e) {
        return repStatus_.is(e);
      }
      Mox::Ptr<ReporterStatus> repStatusDel(Zenap::IpAddr reporter) {
        return repStatus_.del(reporter);
      }
      void repStatusDelAll() { repStatus_.delAll(); }

      MOX_FORWARD_SELF_KEY(onRepStatus, Zenap::IpAddr, followRepStatus)
      MOX_FORWARD_SELF(onRepStatus, followRepStatus)
      void hasNotificationActiveIs(bool b) override;
      void moxDoZombieReactors(bool z) override;
      void handleIntfStatusDel();
      void moxRemoved() { handleIntfStatusDel(); }

     protected:
      void onNotifierRebound() override {
        if (owner()) followRepStatus();
      }

     private:
      void followRepStatus(Zenap::IpAddr reporter) {
        repStatus_.followKey(notifier().ptr(), reporter);
      }
      void followRepStatus() { repStatus_.followAll(notifier().ptr()); }

      peer_sync::NegMirror<IntfMembershipStatus, MoxRepStatus> repStatus_;
    };

    MoxGroupStatus(CorePeerSyncSm* owner, const Mox::Ptr<GroupMembershipStatus>& e);
    ~MoxGroupStatus() override;
    Zenap::IpAddr group() const;
    MoxIntfStatus* intfStatus(const Zenap::IntfId& intf) const { return intfStatus_.reactor(intf); }
    size_t intfStatusSize() const { return intfStatus_.size(); }
    Mox::Ptr<MoxIntfStatus> intfStatusIs(const Mox::Ptr<IntfMembershipStatus>& e) {
      return intfStatus_.is(e);
    }
    Mox::Ptr<IntfMembershipStatus> intfStatusDel(const Zenap::IntfId& intf) {
      return intfStatus_.del(intf);
    }
    void intfStatusDelAll() { intfStatus_.delAll(); }

    MOX_FORWARD_SELF_KEY(onIntfStatus, Zenap::IntfId, followIntfStatus)
    MOX_FORWARD_SELF(onIntfStatus, followIntfStatus)
    void hasNotificationActiveIs(bool b) override;
    void moxDoZombieReactors(bool z) override;
    void handleGroupStatusDel();
    void moxRemoved() { handleGroupStatusDel(); }

   protected:
    void onNotifierRebound() override {
      if (owner()) followIntfStatus();
    }

   private:
    void followIntfStatus(const Zenap::IntfId& intf) {
      intfStatus_.followKey(notifier().ptr(), intf);
    }
    void followIntfStatus() { intfStatus_.followAll(notifier().ptr()); }

    peer_sync::NegMirror<GroupMembershipStatus, MoxIntfStatus> intfStatus_;
  };

  // ---- the peer tree ----------------------------------------------------------

  class MoxPeerGroupStatus
      : public Mox::Reactor<CorePeerSyncSm, GroupMembershipStatus::NotifieeConst>,
        public Mox::SmMembers {
   public:
    class MoxPeerIntfStatus
        : public Mox::Reactor<MoxPeerGroupStatus, IntfMembershipStatus::NotifieeConst>,
          public Mox::SmMembers {
     public:
      // One peer reporter: a change of its mode or of one of its sources
      // becomes one edit of the local status.
      class MoxPeerRepStatus
          : public Mox::Reactor<MoxPeerIntfStatus, ReporterStatus::NotifieeConst> {
       public:
        using Reactor::Reactor;
        Zenap::IpAddr reporter() const;

        void handlePeerNegMembershipMode();
        void handlePeerNegMembership(Zenap::IpAddr src);
        void handlePeerNegMembership();

        MOX_FORWARD_SELF(onMode, handlePeerNegMembershipMode)
        MOX_FORWARD_SELF_KEY(onSrc, Zenap::IpAddr, handlePeerNegMembership)
        MOX_FORWARD_SELF(onSrc, handlePeerNegMembership)
        void moxRemoved() {}

       protected:
        void onNotifierRebound() override;

       private:
        CorePeerSyncSm* peerSyncSm() const;
        Zenap::IpAddr groupKey() const;
        Zenap::IntfId intfKey() const;
      };

      MoxPeerIntfStatus(MoxPeerGroupStatus* owner, const Mox::Ptr<IntfMembershipStatus const>& e);
      ~MoxPeerIntfStatus() override;
      Zenap::IntfId intf() const;
      MoxPeerRepStatus* peerRepStatus(Zenap::IpAddr reporter) const {
        return peerRepStatus_.reactor(reporter);
      }
      size_t peerRepStatusSize() const { return peerRepStatus_.size(); }
      Mox::Ptr<MoxPeerRepStatus> peerRepStatusIs(const Mox::Ptr<ReporterStatus const>& e) {
        return peerRepStatus_.is(e);
      }
      Mox::Ptr<ReporterStatus const> peerRepStatusDel(Zenap::IpAddr reporter) {
        return peerRepStatus_.del(reporter);
      }
      void peerRepStatusDelAll() { peerRepStatus_.delAll(); }

      MOX_FORWARD_SELF_KEY(onRepStatus, Zenap::IpAddr, followPeerRepStatus)
      MOX_FORWARD_SELF(onRepStatus, followPeerRepStatus)
      void hasNotificationActiveIs(bool b) override;
      void moxDoZombieReactors(bool z) override;
      void moxRemoved() {}

     protected:
      void onNotifierRebound() override {
        if (owner()) followPeerRepStatus();
      }

     private:
      void followPeerRepStatus(Zenap::IpAddr reporter) {
        peerRepStatus_.followKey(notifier().ptr(), reporter);
      }
      void followPeerRepStatus() { peerRepStatus_.followAll(notifier().ptr()); }

      peer_sync::NegMirror<IntfMembershipStatus, MoxPeerRepStatus> peerRepStatus_;
    };

    MoxPeerGroupStatus(CorePeerSyncSm* owner, const Mox::Ptr<GroupMembershipStatus const>& e);
    ~MoxPeerGroupStatus() override;
    Zenap::IpAddr group() const;
    MoxPeerIntfStatus* peerIntfStatus(const Zenap::IntfId& intf) const {
      return peerIntfStatus_.reactor(intf);
    }
    size_t peerIntfStatusSize() const { return peerIntfStatus_.size(); }
    Mox::Ptr<MoxPeerIntfStatus> peerIntfStatusIs(const Mox::Ptr<IntfMembershipStatus const>& e) {
      return peerIntfStatus_.is(e);
    }
    Mox::Ptr<IntfMembershipStatus const> peerIntfStatusDel(const Zenap::IntfId& intf) {
      return peerIntfStatus_.del(intf);
    }
    void peerIntfStatusDelAll() { peerIntfStatus_.delAll(); }

    MOX_FORWARD_SELF_KEY(onIntfStatus, Zenap::IntfId, followPeerIntfStatus)
    MOX_FORWARD_SELF(onIntfStatus, followPeerIntfStatus)
    void hasNotificationActiveIs(bool b) override;
    void moxDoZombieReactors(bool z) override;
    void moxRemoved() {}

   protected:
    void onNotifierRebound() override {
      if (owner()) followPeerIntfStatus();
    }

   private:
    void followPeerIntfStatus(const Zenap::IntfId& intf) {
      peerIntfStatus_.followKey(notifier().ptr(), intf);
    }
    void followPeerIntfStatus() { peerIntfStatus_.followAll(notifier().ptr()); }

    peer_sync::NegMirror<GroupMembershipStatus, MoxPeerIntfStatus> peerIntfStatus_;
  };

 protected:
  ~CorePeerSyncSm() override;

 private:
  // Both statuses' keyed changes follow one entry; the keyless ones (also
  // the rebinding) every entry, and those run while the reactor is switched
  // off too: re-pointing happens before it is switched on again, so only the
  // owner and the mark decide.
  class MoxAdvVlanStatus : public Mox::Reactor<CorePeerSyncSm, SyncVlanStatus::Notifiee> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onNegStatus, Zenap::IpAddr, followGroupStatus)
    void onNegStatus() override;

   protected:
    void onNotifierRebound() override { onNegStatus(); }
  };
  class MoxPeerVlanStatus : public Mox::Reactor<CorePeerSyncSm, SyncVlanStatus::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onNegStatus, Zenap::IpAddr, followPeerGroupStatus)
    void onNegStatus() override;

   protected:
    void onNotifierRebound() override { onNegStatus(); }
  };

  void followGroupStatus(Zenap::IpAddr group) {
    groupStatus_.followKey(advVlanStatus().ptr(), group);
  }
  void followGroupStatus() { groupStatus_.followAll(advVlanStatus().ptr()); }
  void followPeerGroupStatus(Zenap::IpAddr group) {
    peerGroupStatus_.followKey(peerVlanStatus().ptr(), group);
  }
  void followPeerGroupStatus() { peerGroupStatus_.followAll(peerVlanStatus().ptr()); }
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

  // The members the walks reach, in their order.
  Mox::Ptr<IgmpContextStatus> status_;
  Mox::ReactorSlot<MoxAdvVlanStatus> advVlanStatus_{this};
  Mox::ReactorSlot<MoxPeerVlanStatus> peerVlanStatus_{this};
  Mox::Ptr<Kov::TimerWheel const> timerWheel_;
  Mox::Ptr<::IgmpSnooping::MlagInfo const> mlagInfo_;
  peer_sync::NegMirror<SyncVlanStatus, MoxPeerGroupStatus> peerGroupStatus_;
  peer_sync::NegMirror<SyncVlanStatus, MoxGroupStatus> groupStatus_;
  CoreSm* coreSm_;
};

using NegMembershipSm = CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::MoxRepStatus::NegMembershipSm;

}  // namespace Bridging::IgmpSnooping
