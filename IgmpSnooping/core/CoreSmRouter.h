// The state machine of one multicast router of a VLAN's core, kept in the
// core's routerSm collection by router address. It removes the router's
// status entry when the entry's expire passes, and carries out a delayed
// move of the router to another interface.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "Bridging/IgmpSnooping/MulticastRouter.h"
#include "Kov/TimerWheel.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Text.h"
#include "Mox/Types.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"

namespace Bridging::IgmpSnooping {

class CoreSm;

class CoreRouterSm : public Mox::StateMachine {
 public:
  // A pending move: the interface the router goes to and the life it gets
  // there. The empty value (no interface, life 0.0) means none is pending.
  struct RouterMove {
    Zenap::IntfId newIntfId{};
    Mox::Seconds newLife = 0.0;

    RouterMove() = default;
    RouterMove(Zenap::IntfId intf, Mox::Seconds life) : newIntfId(std::move(intf)), newLife(life) {}

    bool operator==(const RouterMove& o) const {
      return newIntfId == o.newIntfId && newLife == o.newLife;
    }
    bool operator!=(const RouterMove& o) const { return !(*this == o); }
    bool operator!() const { return *this == RouterMove(); }
  };

  // `router` must not be null; `coreSm` is the owner, held by a plain
  // pointer (the core holds this state machine counted).
  CoreRouterSm(const Mox::Ptr<Mox::ActivityConfig>& activity, Zenap::IpAddr addr,
               const Mox::Ptr<MulticastRouter>& router,
               const Mox::Ptr<Kov::TimerWheel const>& routerTimerWheel,
               const Mox::Ptr<Kov::TimerWheel const>& routerMoveTimerWheel, CoreSm* coreSm);

  Zenap::IpAddr addr() const { return addr_; }
  // The watched status entry; null once detached.
  Mox::Ptr<MulticastRouter const> router() const { return router_.entity(); }
  // The wheels of the two timers, and the times they are armed at
  // (+infinity: not armed).
  Mox::Ptr<Kov::TimerWheel const> routerTimer() const { return routerTimer_.entity(); }
  Mox::Seconds routerTimerTime() const;
  Mox::Ptr<Kov::TimerWheel const> routerMoveTimer() const { return routerMoveTimer_.entity(); }
  Mox::Seconds routerMoveTimerTime() const;
  const RouterMove& routerMove() const { return routerMove_; }
  // A value other than the current one is stored and scheduled.
  void routerMoveIs(const RouterMove& move);
  bool initialized() const { return initialized_; }
  CoreSm* coreSm() const { return coreSm_; }
  // Null: the owner let go of this state machine; its timers are cancelled.
  void coreSmIs(CoreSm* core);

  // The type record (CoreSmTypes.cpp).
  const Mox::Type* fwkType() const override;

  void handleRouterLastHeard();
  void handleRouterExpire();
  void handleRouterTimer();
  void handleRouterMoveTimer();
  void handleRouterMove();
  void handleInitialized();

 protected:
  ~CoreRouterSm() override;

 private:
  class MoxRouter : public Mox::Reactor<CoreRouterSm, MulticastRouter::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onLastHeard, handleRouterLastHeard)
    MOX_FORWARD(onExpire, handleRouterExpire)

   protected:
    MOX_FORWARD(onNotifierRebound, handleRouterExpire, handleRouterLastHeard)
  };
  using MoxRouterTimer = Kov::WheelTimer<CoreRouterSm, &CoreRouterSm::handleRouterTimer>;
  using MoxRouterMoveTimer = Kov::WheelTimer<CoreRouterSm, &CoreRouterSm::handleRouterMoveTimer>;

  // The writable entry of the status, for the timers' writes.
  Mox::Ptr<MulticastRouter> writableRouter() const;
  Mox::U16 vlanNumber() const;

  // The walks reach the entry's reactor, the router timer, then the move
  // timer. The timers are built with the state machine, with or without a
  // wheel.
  Zenap::IpAddr addr_;
  Mox::ReactorSlot<MoxRouter> router_{this};
  Mox::ReactorSlot<MoxRouterTimer> routerTimer_{this};
  RouterMove routerMove_;
  Mox::ReactorSlot<MoxRouterMoveTimer> routerMoveTimer_{this};
  bool initialized_ = false;
  CoreSm* coreSm_;
};

// Value('Bridging::IgmpSnooping::CoreRouterSm::RouterMove', ** {'newIntfId': ..., 'newLife': ...})
std::string valueToStrep(const CoreRouterSm::RouterMove& v);
std::ostream& operator<<(std::ostream& os, const CoreRouterSm::RouterMove& v);
// Reads that text; attributes in either order, a missing one keeps its empty
// value. An unknown attribute raises "RouterMove has no such attribute: ",
// text that ends too early "premature end of value type RouterMove".
void moxReadValue(Mox::TextReader& r, CoreRouterSm::RouterMove* out);
bool moxReadText(std::string_view text, CoreRouterSm::RouterMove* out);

}  // namespace Bridging::IgmpSnooping
