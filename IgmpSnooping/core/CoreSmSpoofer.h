// The per-port sender of start-up queries, kept in the core's
// intfQuerySpoofer collection by interface. It sends the VLAN's stored
// general query out of its one port, with IPv4 source 0.0.0.0, on the
// schedule of the switch-wide configuration, then removes itself.
#pragma once

#include <iosfwd>

#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Kov/TimerWheel.h"
#include "Mox/Clock.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Types.h"
#include "Zenap/IntfId.h"

namespace Bridging::IgmpSnooping {

class CoreSm;

class IntfQuerySpoofer : public Mox::StateMachine {
 public:
  // Runs handleInitialized(), which arms the first query; the caller must
  // have checked that the status has a querier and a stored query and is
  // not being restored (CoreSm::createIntfQuerySpoofer does).
  IntfQuerySpoofer(const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
                   const Zenap::IntfId& intf, const Mox::Ptr<Config const>& globalConfig,
                   const Mox::Ptr<IgmpContextStatus const>& status,
                   const Mox::Ptr<Kov::TimerWheel const>& timerWheel, CoreSm* core);

  const Zenap::IntfId& intf() const { return intf_; }
  const Mox::Ptr<Config const>& globalConfig() const { return globalConfig_; }
  const Mox::Ptr<IgmpContextStatus const>& status() const { return status_; }
  // The wheel the query timer runs on; null without a timer.
  Mox::Ptr<Kov::TimerWheel const> queryTimer() const { return queryTimer_.entity(); }
  // Binds the timer to `wheel` (made when missing); a new non-null wheel
  // runs handleQueryTimer() once. Null drops the timer.
  void queryTimerIs(const Mox::Ptr<Kov::TimerWheel const>& wheel) {
    queryTimer_.isBinding(wheel);
  }
  void queryTimerDel() { queryTimer_.del(); }
  // When the next query is due; +infinity when none is.
  Mox::Seconds queryTimerTime() const;

  Mox::U32 queriesSent() const { return queriesSent_; }
  void queriesSentIs(Mox::U32 n) { queriesSent_ = n; }
  void queriesSentInc(Mox::U32 n) { queriesSent_ += n; }
  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }
  CoreSm* core() const { return core_; }
  void coreIs(CoreSm* core) { core_ = core; }

  // The type record (CoreSmTypes.cpp).
  const Mox::Type* fwkType() const override;

  void handleInitialized();
  void handleQueryTimer();

 protected:
  ~IntfQuerySpoofer() override;

 private:
  using MoxQueryTimer = Kov::WheelTimer<IntfQuerySpoofer, &IntfQuerySpoofer::handleQueryTimer>;

  // Entry k of the configured send times, in milliseconds.
  Mox::U32 queryTime(Mox::U32 k) const;

  Zenap::IntfId intf_;
  Mox::Ptr<Config const> globalConfig_;
  Mox::Ptr<IgmpContextStatus const> status_;
  Mox::ReactorSlot<MoxQueryTimer> queryTimer_{this};
  Mox::U32 queriesSent_ = 0;
  bool initialized_ = false;
  CoreSm* core_;
};

// "IntfQuerySpoofer::", the prefix of the spoofer's trace lines.
std::ostream& operator<<(std::ostream& os, const IntfQuerySpoofer* spoofer);

}  // namespace Bridging::IgmpSnooping
