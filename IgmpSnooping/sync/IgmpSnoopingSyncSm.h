// The peer state synchronisation of one VLAN while it runs with the MLAG peer.
//
// SyncVlanSm merges two inputs into the VLAN's published status:
//   - the local VLAN status, which the VLAN glue writes from its own core;
//   - the VLAN status the MLAG peer advertises.
// An interface other than the peer link is published in an Ethernet group
// (or as a router interface) while either side lists it. The peer link is
// never taken from the local side: it is published while the peer lists it,
// or while a down MLAG interface keeps one of its memberships advertised.
//
// Beside the merge it writes the status advertised to the peer (the local
// status without the peer link), counts the IPv4 groups the peer lists in
// the protocol status's peerGroupList, keeps the memberships of MLAG
// interfaces that went down advertised until their keepalive ends
// (MlagIntfDownSm, one per interface), and audits the published groups in
// time slices of 1.0 s.
//
// The VLAN glue creates the state machine once the VLAN's initial
// synchronisation has finished, with its local, advertised, published and
// peer status; the switch glue hands it the peer's status whenever that
// changes (peerVlanStatusIs). Deleting it leaves every status as it is.
#pragma once

#include <set>
#include <string>

#include "Bridging/EthGroup.h"
#include "Bridging/IgmpSnooping/EthernetGroup.h"
#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/InterfaceStatus.h"
#include "Bridging/IgmpSnooping/Sync/IntfToEthAddrCol.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "Bridging/VlanId.h"
#include "IgmpSnooping/MlagInfo.h"
#include "Interface/EthIntfStatusDir.h"
#include "Kov/ReviewTimer.h"
#include "Kov/TimerWheel.h"
#include "Mox/Clock.h"
#include "Mox/Collection.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Types.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"

namespace Bridging::IgmpSnooping::Sync {

class SyncVlanSm;

// What the merge asks of the VLAN glue that owns it: bring the IPv4 groups
// of one member entry of the advertised status in line with the glue's own
// (with `prune`, first drop those the glue no longer holds). The VLAN glue
// implements it.
class SyncVlanParent {
 public:
  virtual void updateIgmpGroupIpAddr(const Zenap::EthAddr& group, Zenap::IntfId intf,
                                     bool prune) = 0;

 protected:
  virtual ~SyncVlanParent() = default;
};

// The keepalive of one down MLAG interface: `mlagIntfDownTimeout` of its
// SyncVlanSm after the last addition to the interface's record, it withdraws
// from the advertised status every kept membership that is still not local,
// re-checks the peer link in the published status and deletes the record
// together with itself.
class MlagIntfDownSm : public Mox::StateMachine {
 public:
  // Arms itself (handleInitialized) before it returns.
  MlagIntfDownSm(Zenap::IntfId intf, SyncVlanSm* parentSm, const Mox::Ptr<IntfToEthAddrCol>& col,
                 const Mox::Ptr<Kov::TimerWheel const>& timerWheel);

  Zenap::IntfId intfId() const { return intfId_; }
  // The owning merge state machine; not counted, cleared when it lets go.
  SyncVlanSm* parentSm() const { return parentSm_; }
  void parentSmIs(SyncVlanSm* sm) { parentSm_ = sm; }
  const Mox::Ptr<IntfToEthAddrCol>& col() const { return col_; }
  const Mox::Ptr<Kov::TimerWheel const>& timerWheel() const { return timerWheel_; }
  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }
  // When the keepalive fires; +infinity while it is not armed.
  Mox::Seconds keepAliveTime() const;

  void handleInitialized();
  // Restarts the keepalive from now.
  void updateTimer();
  void keepAliveTimerExpired();

  const Mox::Type* fwkType() const override;
  static const Mox::Type& moxType();

 protected:
  ~MlagIntfDownSm() override;

 private:
  class MoxKeepAliveTimer
      : public Kov::WheelTimer<MlagIntfDownSm, &MlagIntfDownSm::keepAliveTimerExpired> {
   public:
    using WheelTimer::WheelTimer;
  };

  Zenap::IntfId intfId_;
  SyncVlanSm* parentSm_;
  Mox::Ptr<IntfToEthAddrCol> col_;
  Mox::Ptr<Kov::TimerWheel const> timerWheel_;
  Mox::ReactorSlot<MoxKeepAliveTimer> keepAliveTimer_{this};
  bool initialized_ = false;
};

Mox::ValidPtr<MlagIntfDownSm> mlagIntfDownSmFactory(
    Zenap::IntfId intf, SyncVlanSm* parentSm, const Mox::Ptr<IntfToEthAddrCol>& col,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel);

class SyncVlanSm : public Mox::StateMachine {
 public:
  // The reaction tables (Mox/Notifier.h): each hook and the handlers it
  // runs, in order.
  class MoxLocalVlanStatus : public Mox::Reactor<SyncVlanSm, VlanStatus::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onRouterIntf, Zenap::IntfId, handleLocalRouterIntf)
    MOX_FORWARD(onRouterIntf, handleLocalRouterIntf)
    MOX_FORWARD_KEY(onEthGroup, Zenap::EthAddr, handleLocalEthGroup, doLocalEthGroupReactor)
    MOX_FORWARD(onEthGroup, handleLocalEthGroup, doLocalEthGroupReactors)
    MOX_FORWARD(onUseVlanFloodset, handleFloodsetFlag)

   protected:
    MOX_FORWARD(onNotifierRebound, doLocalVlanStatusBound)
  };

  class MoxLocalEthGroup : public Mox::Reactor<SyncVlanSm, Bridging::EthGroup::NotifieeConst> {
   public:
    MoxLocalEthGroup(SyncVlanSm* owner, const Mox::Ptr<Bridging::EthGroup const>& group);
    const Zenap::EthAddr& addr() const { return addr_; }
    MOX_FORWARD_WITH_KEY(onIntf, Zenap::IntfId, addr_, handleLocalEthGroupIntf)
    MOX_FORWARD_WITH(onIntf, addr_, doLocalEthGroupIntfAll)

   protected:
    MOX_FORWARD_WITH(onNotifierRebound, addr_, doLocalEthGroupIntfAll)

   private:
    Zenap::EthAddr addr_;
  };

  class MoxPeerVlanStatus : public Mox::Reactor<SyncVlanSm, SyncVlanStatus::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onRouterIntf, Zenap::IntfId, handlePeerRouterIntf)
    MOX_FORWARD(onRouterIntf, handlePeerRouterIntf, doPublishedRouterIntfReview)
    MOX_FORWARD_KEY(onEthGroup, Zenap::EthAddr, doPeerEthGroupEntry)
    MOX_FORWARD(onEthGroup, handlePeerEthGroup, doPeerEthGroupEntries)
    // The peer's status lost its last holder without being cleared here: it
    // is withdrawn as if cleared.
    MOX_FORWARD(onZeroReferences, doPeerVlanStatusGone)

   protected:
    MOX_FORWARD(onNotifierRebound, doPeerVlanStatusBound)
  };

  // The reactor of one peer Ethernet group, with one child per member
  // interface that counts the IPv4 groups listed under it.
  class MoxPeerEthGroup : public Mox::Reactor<SyncVlanSm, EthernetGroup::NotifieeConst>,
                          public Mox::SmMembers {
   public:
    class MoxGroupIntf : public Mox::Reactor<MoxPeerEthGroup, InterfaceStatus::NotifieeConst> {
     public:
      MoxGroupIntf(MoxPeerEthGroup* owner, const Mox::Ptr<InterfaceStatus const>& entry);

      Zenap::IntfId intf() const { return intf_; }
      bool counted(Zenap::IpAddr a) const { return counted_.count(a) != 0; }

      void onIntfAddr(Zenap::IpAddr a) override;
      void onIntfAddr() override;

      void handlePeerIgmpGroupIp(Zenap::IpAddr a);
      // Every listed address, and the release of counted ones no longer listed.
      void handlePeerIgmpGroupIp();
      // Releases every address counted here.
      void handleGroupIntfDel();

     protected:
      void onNotifierRebound() override;

     private:
      SyncVlanSm* machine() const;

      Zenap::IntfId intf_;
      std::set<Zenap::IpAddr> counted_;
    };

    // Binds quietly; SyncVlanSm::peerEthGroupIs() then runs doBound().
    MoxPeerEthGroup(SyncVlanSm* owner, const Mox::Ptr<EthernetGroup const>& group);
    ~MoxPeerEthGroup() override;

    const Zenap::EthAddr& addr() const { return addr_; }
    MoxGroupIntf* groupIntf(Zenap::IntfId i) const { return groupIntf_.reactor(i); }
    size_t groupIntfSize() const { return groupIntf_.size(); }

    void onGroupIntf(Zenap::IntfId i) override;
    void onGroupIntf() override;
    void hasNotificationActiveIs(bool on) override;
    void moxDoZombieReactors(bool z) override;

    void handlePeerEthGroupIntf(Zenap::IntfId i);
    void handlePeerEthGroupIntf();
    // The group leaves the peer's status: the counted addresses are released
    // and every member interface is withdrawn as the local side decides.
    void handlePeerEthGroupDel();
    // The merge of the whole group, then one child per listed interface.
    void doBound();

   protected:
    void onNotifierRebound() override;

   private:
    void doGroupIntfEntry(Zenap::IntfId i);
    void doGroupIntfEntries();
    void doGroupIntfDel(Zenap::IntfId i);

    Zenap::EthAddr addr_;
    Mox::ReactorColl<Zenap::IntfId, MoxGroupIntf> groupIntf_{this};
  };

  // `peerVlanStatus`, `mlagInfo`, `ethIntfStatusDir`, `timerWheel` and
  // `parentSm` may be null. Merges the peer's groups at once, then runs
  // handleInitialized(); the local groups are not merged here (they are
  // published already).
  SyncVlanSm(Bridging::VlanId vlanId, const Mox::Ptr<VlanStatus const>& localVlanStatus,
             const Mox::Ptr<SyncVlanStatus>& advVlanStatus, const Mox::Ptr<VlanStatus>& vlanStatus,
             const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus,
             const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo,
             const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
             const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
             const Mox::Ptr<IgmpContextStatus>& contextStatus, SyncVlanParent* parentSm);

  // --- inputs and outputs ---------------------------------------------------
  Bridging::VlanId vlanId() const { return vlanId_; }
  Mox::Ptr<VlanStatus const> localVlanStatus() const { return localVlanStatus_.entity(); }
  // Another local status is merged in full (floodset flag, router
  // interfaces, groups); null detaches.
  void localVlanStatusIs(const Mox::Ptr<VlanStatus const>& s) { localVlanStatus_.is(s); }
  const Mox::Ptr<SyncVlanStatus>& advVlanStatus() const { return advVlanStatus_; }
  const Mox::Ptr<VlanStatus>& vlanStatus() const { return vlanStatus_; }
  Mox::Ptr<SyncVlanStatus const> peerVlanStatus() const { return peerVlanStatus_.entity(); }
  // Binds, re-binds or clears the peer's status. A new status is merged in
  // full; what the previous one (or a cleared one) listed and the new one
  // does not leaves the published status and the peer group list at once.
  // The same status again does nothing.
  void peerVlanStatusIs(const Mox::Ptr<SyncVlanStatus const>& s);
  const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo() const { return mlagInfo_; }
  // Used from the next handler on; nothing is re-evaluated.
  void mlagInfoIs(const Mox::Ptr<::IgmpSnooping::MlagInfo const>& m) { mlagInfo_ = m; }
  const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir() const {
    return ethIntfStatusDir_;
  }
  const Mox::Ptr<Kov::TimerWheel const>& timerWheel() const { return timerWheel_; }
  const Mox::Ptr<IgmpContextStatus>& contextStatus() const { return contextStatus_; }
  SyncVlanParent* parentSm() const { return parentSm_; }
  // Whether the VLAN glue may ask for this state machine again with these
  // arguments instead of a new one (the peer status and the MLAG facts are
  // set on it).
  bool sameArgs(Bridging::VlanId vlanId, const Mox::Ptr<VlanStatus const>& localVlanStatus,
                const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                const Mox::Ptr<VlanStatus>& vlanStatus,
                const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
                const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
                const Mox::Ptr<IgmpContextStatus>& contextStatus, SyncVlanParent* parentSm) const;

  // --- the peer's IPv4 groups ----------------------------------------------
  // How many (peer group, peer interface) entries list the address; 0 when
  // none.
  Mox::U32 igmpGroup(Zenap::IpAddr a) const { return igmpGroup_.get(a); }
  size_t igmpGroupSize() const { return igmpGroup_.size(); }
  void addPeerIgmpGroupIp(Zenap::IpAddr a);
  void removePeerIgmpGroupIp(Zenap::IpAddr a);

  // --- down MLAG interfaces -------------------------------------------------
  Mox::Seconds mlagIntfDownTimeout() const { return mlagIntfDownTimeout_; }
  void mlagIntfDownTimeoutIs(Mox::Seconds s) { mlagIntfDownTimeout_ = s; }
  Mox::Ptr<IntfToEthAddrCol> mlagIntfDownStatus(Zenap::IntfId i) const {
    return mlagIntfDownStatus_.get(i);
  }
  size_t mlagIntfDownStatusSize() const { return mlagIntfDownStatus_.size(); }
  Mox::ChildCursor<Zenap::IntfId, IntfToEthAddrCol> mlagIntfDownStatusIterator() const {
    return mlagIntfDownStatus_.cursor(this);
  }
  Mox::Ptr<MlagIntfDownSm> mlagIntfDownSm(Zenap::IntfId i) const { return mlagIntfDownSm_.get(i); }
  size_t mlagIntfDownSmSize() const { return mlagIntfDownSm_.size(); }
  // The interface's keepalive: the one there when parentSm, col and wheel
  // are the same (else the name-in-use exception), or a new one.
  Mox::ValidPtr<MlagIntfDownSm> mlagIntfDownSmIs(Zenap::IntfId i, SyncVlanSm* parentSm,
                                                 const Mox::Ptr<IntfToEthAddrCol>& col,
                                                 const Mox::Ptr<Kov::TimerWheel const>& wheel);
  void delMlagIntfDownStatus(Zenap::IntfId i);
  // The interface's record, made when there is none.
  Mox::Ptr<IntfToEthAddrCol> doMlagIntfDownStatusIs(Zenap::IntfId i);
  // Restarts the interface's keepalive, or makes it.
  void doMlagIntfDownKeepalive(Zenap::IntfId i, const Mox::Ptr<IntfToEthAddrCol>& col);
  void addToMlagIntfDownRouterIntf(Zenap::IntfId i);
  void addToMlagIntfDownEthGroup(const Zenap::EthAddr& a, Zenap::IntfId i);
  void delFromMlagIntfDownRouterIntf(Zenap::IntfId i);
  void delFromMlagIntfDownEthGroup(const Zenap::EthAddr& a, Zenap::IntfId i);
  void maybeCancelExpiryTimer(Zenap::IntfId i);
  // An MLAG interface that is down in the MLAG state, or whose Ethernet
  // link is not up.
  bool isMlagIntfAndDown(Zenap::IntfId i) const;
  bool anyMlagIntfDownForEthGroup(const Zenap::EthAddr& a) const;
  bool anyMlagIntfDownForRouterIntf() const;

  // --- the merge ------------------------------------------------------------
  void handlePeerVlanStatus();
  void updateVlanEthGroupPeerLinkIntf(const Zenap::EthAddr& a, Zenap::IntfId i, bool force);
  void updateVlanEthGroupIntf(const Zenap::EthAddr& a, Zenap::IntfId i);
  void updateAdvVlanEthGroupIntf(const Zenap::EthAddr& a, Zenap::IntfId i);
  void addPeerLinkToEthGroup(const Zenap::EthAddr& a);
  void validatePeerLinkInEthGroup(const Zenap::EthAddr& a);
  void addPeerLinkToRouterIntf();
  void validatePeerLinkInRouterIntf();
  void handleRouterIntf(Zenap::IntfId i);
  void handleLocalRouterIntf(Zenap::IntfId i);
  void handleLocalRouterIntf();
  void handleFloodsetFlag();
  void handleLocalEthGroup(const Zenap::EthAddr& a);
  void handleLocalEthGroup();
  void handleLocalEthGroupIntf(const Zenap::EthAddr& a, Zenap::IntfId i);
  void handlePeerRouterIntf(Zenap::IntfId i);
  void handlePeerRouterIntf();
  void handlePeerEthGroupIntfDel(const Zenap::EthAddr& a, Zenap::IntfId i);
  void handlePeerEthGroup(const Zenap::EthAddr& a);
  void handlePeerEthGroup();

  // --- reactors -------------------------------------------------------------
  MoxLocalEthGroup* localEthGroup(const Zenap::EthAddr& a) const {
    return localEthGroup_.reactor(a);
  }
  size_t localEthGroupSize() const { return localEthGroup_.size(); }
  // The reactor of one peer group; the switch glue retracts a vanishing
  // group through its handlePeerEthGroupDel().
  MoxPeerEthGroup* peerEthGroup(const Zenap::EthAddr& a) const { return peerEthGroup_.reactor(a); }
  size_t peerEthGroupSize() const { return peerEthGroup_.size(); }
  // The group's reactor, made (merging the group) or re-bound; a null group
  // raises the range exception.
  Mox::Ptr<MoxPeerEthGroup> peerEthGroupIs(const Mox::Ptr<EthernetGroup const>& g);
  // Withdraws the group's peer entries and drops its reactor; returns the
  // group it watched.
  Mox::Ptr<EthernetGroup const> peerEthGroupDel(const Zenap::EthAddr& a);
  void peerEthGroupDelAll();

  // --- the audit -------------------------------------------------------------
  static constexpr Mox::Seconds reviewQuantum = 1.0;
  const Zenap::EthAddr& bookmarkGrp() const { return bookmarkGrp_; }
  void bookmarkGrpIs(const Zenap::EthAddr& a) { bookmarkGrp_ = a; }
  Zenap::IntfId bookmarkIntf() const { return bookmarkIntf_; }
  void bookmarkIntfIs(Zenap::IntfId i) { bookmarkIntf_ = i; }
  bool reviewedOnce() const { return reviewedOnce_; }
  void reviewedOnceIs(bool b) { reviewedOnce_ = b; }
  const Mox::Ptr<Kov::ReviewTimer>& reviewTimer() const { return reviewTimer_; }
  // The clock the audit wakes on, and when it wakes next (+infinity: not
  // armed).
  Mox::Ptr<Mox::Clock const> clock() const { return clock_.entity(); }
  Mox::Seconds clockTime() const;
  // One slice of the audit.
  void doReview();

  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }
  void handleInitialized();

  const Mox::Type* fwkType() const override;
  static const Mox::Type& moxType();

 protected:
  ~SyncVlanSm() override;

 private:
  using MoxClock = Mox::ClockTimer<SyncVlanSm, &SyncVlanSm::doReview>;

  // A local or peer Ethernet group went: its pairs are evaluated again from
  // what the vanished group listed.
  void doLocalEthGroupReactor(const Zenap::EthAddr& a);
  void doLocalEthGroupReactors();
  void doLocalEthGroupGone(const Zenap::EthAddr& a);
  void doLocalVlanStatusBound();
  void doLocalEthGroupIntfAll(const Zenap::EthAddr& a);
  void doPeerVlanStatusBound();
  void doPeerEthGroupEntry(const Zenap::EthAddr& a);
  void doPeerEthGroupEntries();
  void doPeerVlanStatusGone();
  // Every published router interface is evaluated as a peer notice would.
  void doPublishedRouterIntfReview();

  Zenap::IntfId peerLink() const;
  bool isPeerLink(Zenap::IntfId i) const;
  bool localMember(const Zenap::EthAddr& a, Zenap::IntfId i) const;
  bool peerMember(const Zenap::EthAddr& a, Zenap::IntfId i) const;
  // The published group, created (traced) when there is none.
  Mox::Ptr<Bridging::EthGroup> doPublishedGroupIs(const Zenap::EthAddr& a);
  // The published pair is set (creating the group) or withdrawn (deleting
  // the group once it is empty).
  void doPublishPair(const Zenap::EthAddr& a, Zenap::IntfId i);
  void doWithdrawPair(const Zenap::EthAddr& a, Zenap::IntfId i);

  Bridging::VlanId vlanId_;
  Mox::ReactorSlot<MoxLocalVlanStatus> localVlanStatus_{this};
  Mox::Ptr<SyncVlanStatus> advVlanStatus_;
  Mox::Ptr<VlanStatus> vlanStatus_;
  Mox::ReactorSlot<MoxPeerVlanStatus> peerVlanStatus_{this};
  Mox::Ptr<::IgmpSnooping::MlagInfo const> mlagInfo_;
  Mox::Ptr<Interface::EthIntfStatusDir const> ethIntfStatusDir_;
  Mox::Ptr<Kov::TimerWheel const> timerWheel_;
  Mox::Ptr<IgmpContextStatus> contextStatus_;
  SyncVlanParent* parentSm_;
  Mox::ValueColl<Zenap::IpAddr, Mox::U32> igmpGroup_;
  Mox::Seconds mlagIntfDownTimeout_ = 260.0;
  Mox::ChildColl<Zenap::IntfId, IntfToEthAddrCol> mlagIntfDownStatus_;
  Mox::SmColl<Zenap::IntfId, &MlagIntfDownSm::parentSmIs> mlagIntfDownSm_{this};
  Mox::ReactorColl<Zenap::EthAddr, MoxLocalEthGroup> localEthGroup_{this};
  Mox::ReactorColl<Zenap::EthAddr, MoxPeerEthGroup> peerEthGroup_{this};
  Zenap::EthAddr bookmarkGrp_;
  Zenap::IntfId bookmarkIntf_;
  Mox::ReactorSlot<MoxClock> clock_{this};
  Mox::Ptr<Kov::ReviewTimer> reviewTimer_;
  bool reviewedOnce_ = false;
  bool initialized_ = false;
};

// The factory the VLAN glue and the type framework use: a new state
// machine, switched on.
Mox::ValidPtr<SyncVlanSm> syncVlanSmFactory(
    Bridging::VlanId vlanId, const Mox::Ptr<VlanStatus const>& localVlanStatus,
    const Mox::Ptr<SyncVlanStatus>& advVlanStatus, const Mox::Ptr<VlanStatus>& vlanStatus,
    const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus,
    const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo,
    const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
    const Mox::Ptr<IgmpContextStatus>& contextStatus, SyncVlanParent* parentSm);

}  // namespace Bridging::IgmpSnooping::Sync
