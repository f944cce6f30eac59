// The state machine of a VLAN's current querier, the core's querierSm. It
// watches the status's querier entry and removes it when its expiry comes.
#pragma once

#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/MulticastRouter.h"
#include "Kov/TimerWheel.h"
#include "Mox/Clock.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Types.h"

namespace Bridging::IgmpSnooping {

class CoreQuerierSm : public Mox::StateMachine {
 public:
  // Builds a state machine on the querier entry `querier` of `status`, with
  // its timer on `timerWheel`; never null.
  static Mox::ValidPtr<CoreQuerierSm> CoreQuerierSmIs(
      const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<MulticastRouter>& querier,
      const Mox::Ptr<IgmpContextStatus>& status, const Mox::Ptr<Kov::TimerWheel const>& timerWheel);

  // The watched querier entry; null when none.
  Mox::Ptr<MulticastRouter> querier() const { return querier_.entity(); }
  const Mox::Ptr<IgmpContextStatus>& status() const { return status_; }
  // The wheel of the querier timer; null when there is none.
  Mox::Ptr<Kov::TimerWheel const> querierTimer() const { return querierTimer_.entity(); }
  // The time the querier timer is armed at (+infinity: not armed).
  Mox::Seconds querierTimerTime() const;
  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }

  // The type record (CoreSmTypes.cpp).
  const Mox::Type* fwkType() const override;

  // Binding to a non-null entry runs handleQuerierExpire(), binding the timer
  // to a non-null wheel runs handleQuerierTimer(); null drops the reactor.
  void querierIs(const Mox::Ptr<MulticastRouter>& router) { querier_.isBinding(router); }
  void querierDel() { querier_.del(); }
  void querierTimerIs(const Mox::Ptr<Kov::TimerWheel const>& wheel) {
    querierTimer_.isBinding(wheel);
  }
  void querierTimerDel() { querierTimer_.del(); }

  void handleInitialized();
  void handleQuerierExpire();
  void handleQuerierTimer();

 protected:
  ~CoreQuerierSm() override;

 private:
  class MoxQuerier : public Mox::Reactor<CoreQuerierSm, MulticastRouter::Notifiee> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onExpire, handleQuerierExpire)

   protected:
    MOX_FORWARD(onNotifierRebound, handleQuerierExpire)
  };
  using MoxQuerierTimer = Kov::WheelTimer<CoreQuerierSm, &CoreQuerierSm::handleQuerierTimer>;

  CoreQuerierSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                const Mox::Ptr<MulticastRouter>& querier, const Mox::Ptr<IgmpContextStatus>& status,
                const Mox::Ptr<Kov::TimerWheel const>& timerWheel);

  // The walks reach the entry's reactor, then the timer.
  Mox::ReactorSlot<MoxQuerier> querier_{this};
  Mox::Ptr<IgmpContextStatus> status_;
  Mox::ReactorSlot<MoxQuerierTimer> querierTimer_{this};
  bool initialized_ = false;
};

}  // namespace Bridging::IgmpSnooping
