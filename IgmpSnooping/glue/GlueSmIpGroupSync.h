// The review of the IPv4 groups in the VLAN's advertised status: once the
// VLAN runs merged with its MLAG peer, one pass over every advertised
// (Ethernet group, port) entry fills it with the IPv4 groups the VLAN glue
// holds for that pair. The pass runs in slices of reviewQuantum and resumes
// at a (group, port) bookmark; a slice that runs out of time asks for the
// next one at once.
#pragma once

#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Kov/ReviewTimer.h"
#include "Mox/Clock.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Types.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"

namespace IgmpShim {

class GlueVlanSm;

class IpGroupSyncSm : public Mox::StateMachine {
 public:
  using SyncVlanStatus = Bridging::IgmpSnooping::SyncVlanStatus;
  static constexpr Mox::Seconds reviewQuantum = 1.0;

  // Builds one (bookmarks cleared), runs handleInitialized, which asks the
  // review timer for the pass, and switches delivery on.
  static Mox::ValidPtr<IpGroupSyncSm> IpGroupSyncSmIs(const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                                                      const Mox::Ptr<Mox::Clock const>& clock,
                                                      GlueVlanSm* parent);

  const Mox::Ptr<SyncVlanStatus>& advVlanStatus() const { return advVlanStatus_; }
  // The VLAN glue whose records fill the entries; not counted, cleared by
  // the glue when it lets go.
  GlueVlanSm* parent() const { return parent_; }
  void parentIs(GlueVlanSm* p) { parent_ = p; }

  // Where an interrupted pass resumes: the all-zero group means from the
  // start, an empty port the group's first port.
  const Zenap::EthAddr& bookmarkGrp() const { return bookmarkGrp_; }
  void bookmarkGrpIs(const Zenap::EthAddr& a) { bookmarkGrp_ = a; }
  const Zenap::IntfId& bookmarkIntf() const { return bookmarkIntf_; }
  void bookmarkIntfIs(const Zenap::IntfId& i) { bookmarkIntf_ = i; }

  // The clock the review wakes on; binding another clock runs a slice.
  Mox::Ptr<Mox::Clock const> clock() const { return clock_.entity(); }
  void clockIs(const Mox::Ptr<Mox::Clock const>& c) { clock_.is(c); }
  void clockDel() { clock_.del(); }
  // When the next slice runs; +infinity while none is asked for.
  Mox::Seconds clockTime() const;

  const Mox::Ptr<Kov::ReviewTimer>& reviewTimer() const { return reviewTimer_; }
  // Keeps a timer made for the same notifiee and parameters, else builds one.
  void reviewTimerIs(const Mox::Ptr<Mox::Clock::NotifieeConst>& notifiee, Mox::Seconds fillInterval,
                     Mox::U32 maxCredits, Mox::Seconds minDelay, Mox::Seconds maxDelay);
  void reviewTimerDel() { reviewTimer_ = nullptr; }

  bool reviewDone() const { return reviewDone_; }
  void reviewDoneIs(bool b) { reviewDone_ = b; }
  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }

  void handleInitialized();
  // One slice of the pass.
  void doReview();

  const Mox::Type* fwkType() const override;
  static const Mox::Type& moxType();

 protected:
  IpGroupSyncSm(const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                const Mox::Ptr<Mox::Clock const>& clock, GlueVlanSm* parent);
  ~IpGroupSyncSm() override;

 private:
  using MoxClock = Mox::ClockTimer<IpGroupSyncSm, &IpGroupSyncSm::doReview>;

  Mox::Ptr<SyncVlanStatus> advVlanStatus_;
  Zenap::EthAddr bookmarkGrp_;
  Zenap::IntfId bookmarkIntf_;
  Mox::ReactorSlot<MoxClock> clock_{this};
  Mox::Ptr<Kov::ReviewTimer> reviewTimer_;
  bool reviewDone_ = false;
  bool initialized_ = false;
  GlueVlanSm* parent_;
};

Mox::ValidPtr<IpGroupSyncSm> ipGroupSyncSmFactory(
    const Mox::Ptr<Bridging::IgmpSnooping::SyncVlanStatus>& advVlanStatus,
    const Mox::Ptr<Mox::Clock const>& clock, GlueVlanSm* parent);

}  // namespace IgmpShim
