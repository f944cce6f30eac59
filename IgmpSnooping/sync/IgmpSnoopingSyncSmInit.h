// The initial peer synchronisation of one VLAN: it copies the VLAN's
// published status into the local and the advertised status (leaving the
// peer link out of the advertised one), in review passes cut into slices of
// one second, and reports the end by setting the VLAN's `build` flag in the
// shared SyncInitStatus.
//
// The VLAN glue holds it, tells it of every (Ethernet group, interface) pair
// it touches in the published status (handleEthGroupIntfChange), and deletes
// it when the flag turns true: inside the flag's setter, so finishing is the
// last thing the state machine does.
#pragma once

#include "Bridging/EthGroup.h"
#include "Bridging/IgmpSnooping/Sync/SyncInitStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "Bridging/VlanId.h"
#include "IgmpSnooping/MlagInfo.h"
#include "Kov/ReviewTimer.h"
#include "Mox/Accessors.h"
#include "Mox/Clock.h"
#include "Mox/Collection.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Types.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"

namespace Bridging::IgmpSnooping::Sync {

// A new SyncInitStatus.
Mox::ValidPtr<SyncInitStatus> syncInitStatusFactory(const Mox::Name& name);

// A set of (Ethernet group, interface) pairs: a pair is in the set when the
// group of that address lists the interface. Changes notify nobody.
class EthGroupChangeSet : public Mox::PtrInterface {
 public:
  using EthGroupIteratorConst = Mox::ChildCursor<Zenap::EthAddr, Bridging::EthGroup>;
  using EthGroupIterator = EthGroupIteratorConst;

  EthGroupChangeSet() = default;

  // The group of `addr`, created empty when absent.
  Mox::Ptr<Bridging::EthGroup> ethGroupIs(const Zenap::EthAddr& addr);
  Mox::Ptr<Bridging::EthGroup> ethGroup(const Zenap::EthAddr& addr) const {
    return ethGroup_.value(addr);
  }
  Mox::Ptr<Bridging::EthGroup> ethGroupDel(const Zenap::EthAddr& addr) {
    return ethGroup_.del(addr);
  }
  Mox::Ptr<Bridging::EthGroup> ethGroupDel(const EthGroupIteratorConst& it) {
    return ethGroupDel(it.key());
  }
  void ethGroupDelAll() { ethGroup_.delAll(); }
  size_t ethGroupSize() const { return ethGroup_.size(); }
  EthGroupIteratorConst ethGroupIterator() const { return ethGroup_.iterator(); }
  // Starts at `from` or, when absent, at the next key after it.
  EthGroupIteratorConst ethGroupIterator(const Zenap::EthAddr& from) const {
    return ethGroup_.iterator(from);
  }

 protected:
  ~EthGroupChangeSet() override = default;

 private:
  Mox::ValueAttrColl<Zenap::EthAddr, Mox::Ptr<Bridging::EthGroup>> ethGroup_{this};
};

// A new empty change set.
Mox::ValidPtr<EthGroupChangeSet> EthGroupChangeSetIs();

class SyncInitSm : public Mox::StateMachine {
 public:
  static constexpr Mox::Seconds reviewQuantum = 1.0;

  SyncInitSm(Bridging::VlanId vlanId, const Mox::Ptr<VlanStatus>& localVlanStatus,
             const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
             const Mox::Ptr<VlanStatus const>& vlanStatus,
             const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo,
             const Mox::Ptr<Mox::Clock const>& clock,
             const Mox::Ptr<SyncInitStatus>& syncInitStatus);

  Bridging::VlanId vlanId() const { return vlanId_; }
  const Mox::Ptr<VlanStatus>& localVlanStatus() const { return localVlanStatus_; }
  void localVlanStatusIs(const Mox::Ptr<VlanStatus>& s) { localVlanStatus_ = s; }
  const Mox::Ptr<SyncVlanStatus>& advVlanStatus() const { return advVlanStatus_; }
  void advVlanStatusIs(const Mox::Ptr<SyncVlanStatus>& s) { advVlanStatus_ = s; }
  // The published status; binding another one copies its router interfaces.
  Mox::Ptr<VlanStatus const> vlanStatus() const { return vlanStatus_.entity(); }
  void vlanStatusIs(const Mox::Ptr<VlanStatus const>& s) { vlanStatus_.is(s); }
  const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo() const { return mlagInfo_; }
  void mlagInfoIs(const Mox::Ptr<::IgmpSnooping::MlagInfo const>& m) { mlagInfo_ = m; }
  const Mox::Ptr<EthGroupChangeSet>& insertChangeSet() const { return insertChangeSet_; }
  const Mox::Ptr<EthGroupChangeSet>& reviewChangeSet() const { return reviewChangeSet_; }
  const Zenap::EthAddr& bookmarkGrp() const { return bookmarkGrp_; }
  const Zenap::IntfId& bookmarkIntf() const { return bookmarkIntf_; }
  Mox::Ptr<Mox::Clock const> clock() const { return clock_.entity(); }
  // When the next review wakes (+infinity: not armed).
  Mox::Seconds clockTime() const;
  const Mox::Ptr<SyncInitStatus>& syncInitStatus() const { return syncInitStatus_; }
  const Mox::Ptr<Kov::ReviewTimer>& reviewTimer() const { return reviewTimer_; }
  bool reviewedOnce() const { return reviewedOnce_; }
  Mox::U32 numPendingChanges() const { return numPendingChanges_; }
  bool initialized() const { return initialized_; }

  // The VLAN glue reconciled this pair of the published status.
  void handleEthGroupIntfChange(const Zenap::EthAddr& group, Zenap::IntfId intf);
  // One step: the pair in the local and advertised status as published.
  void updateVlanEthGroupIntf(const Zenap::EthAddr& group, Zenap::IntfId intf);
  void handleRouterIntf(Zenap::IntfId intf);
  void handleRouterIntf();
  void doUpdateReviewTimer();
  void doReviewChangeSet();
  void doReviewVlanStatus();
  void doReview();
  void handleInitialized();

  const Mox::Type* fwkType() const override;
  static const Mox::Type& moxType();

 protected:
  ~SyncInitSm() override;

 private:
  class MoxVlanStatus : public Mox::Reactor<SyncInitSm, VlanStatus::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onRouterIntf, Zenap::IntfId, handleRouterIntf)
    MOX_FORWARD(onRouterIntf, handleRouterIntf)

   protected:
    void onNotifierRebound() override { onRouterIntf(); }
  };
  using MoxClock = Mox::ClockTimer<SyncInitSm, &SyncInitSm::doReview>;

  bool statusesPresent() const;
  Zenap::IntfId peerLink() const;
  // One slice of a pass over `groups` (the published status or the review
  // set) from the bookmark. True when the walk is complete; `walked` tells
  // whether it had a group to start from.
  template <class Groups>
  bool walk(const Groups& groups, bool* walked);
  // Records a finished pass; true when changes counted meanwhile asked for
  // another.
  bool endPass();
  // The end: floodset flag, then the build flag, the very last act.
  void finish();

  Bridging::VlanId vlanId_;
  Mox::Ptr<VlanStatus> localVlanStatus_;
  Mox::Ptr<SyncVlanStatus> advVlanStatus_;
  Mox::ReactorSlot<MoxVlanStatus> vlanStatus_{this};
  Mox::Ptr<::IgmpSnooping::MlagInfo const> mlagInfo_;
  Mox::Ptr<EthGroupChangeSet> insertChangeSet_;
  Mox::Ptr<EthGroupChangeSet> reviewChangeSet_;
  Zenap::EthAddr bookmarkGrp_;
  Zenap::IntfId bookmarkIntf_;
  Mox::ReactorSlot<MoxClock> clock_{this};
  Mox::Ptr<SyncInitStatus> syncInitStatus_;
  Mox::Ptr<Kov::ReviewTimer> reviewTimer_;
  bool reviewedOnce_ = false;
  Mox::U32 numPendingChanges_ = 0;
  bool initialized_ = false;
};

// A new initial synchronisation (the VLAN glue passes the activity
// manager's clock).
Mox::ValidPtr<SyncInitSm> syncInitSmFactory(Bridging::VlanId vlanId,
                                            const Mox::Ptr<VlanStatus>& localVlanStatus,
                                            const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                                            const Mox::Ptr<VlanStatus const>& vlanStatus,
                                            const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo,
                                            const Mox::Ptr<Mox::Clock const>& clock,
                                            const Mox::Ptr<SyncInitStatus>& syncInitStatus);

}  // namespace Bridging::IgmpSnooping::Sync
