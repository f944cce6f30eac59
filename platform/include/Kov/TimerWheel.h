// The timer wheel shared by every state machine with timers.
//
// Timers are Kov::TimerWheel::NotifieeConst reactors armed with timeMinIs
// (absolute seconds, +infinity disarms, re-arming replaces; see Mox/Clock.h).
// The wheel keeps its timers in (time, arming order) and arms one notifiee
// of its clock at the earliest of them. Timers armed at the time of arming
// plus one interval (a refresh) are kept in a list in arming order, so
// arming and firing them is a few link writes (see Mox/Clock.h). On real
// time that wake-up falls on the first tick boundary (a multiple of
// tickMsecs) at or after the due time, and each wake-up fires every timer
// due by then; on manual time the wheel wakes at exactly the due time, and a
// wake-up goes on to the next due times while the loop lets it
// (Mox::Clock::runAheadTo), each timer still at its own time. Up to
// kFiredPerWake a wake-up. Timers due at the same time always fire in the
// order they were armed, whatever preserveOrder says. initialMaxTicks,
// defaultBucketSize and the process-time limit are kept for their readers:
// there is no horizon and no buckets to size.
#pragma once

#include "Mox/Clock.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"

namespace Kov {

using Mox::QuietOnRebind;
using Mox::RunOnRebind;

class TimerWheel : public Mox::TimedNotifier {
 public:
  class NotifieeConst;

  TimerWheel(const Mox::Ptr<Mox::ActivityConfig>& activity,
             const Mox::ValidPtr<const Mox::Clock>& clock, Mox::U32 tickMsecs = 100,
             Mox::U32 initialMaxTicks = 108200, bool preserveOrder = true,
             Mox::U32 defaultBucketSize = 1024);

  const Mox::Ptr<Mox::ActivityConfig>& activity() const { return activity_; }
  Mox::Ptr<const Mox::Clock> clock() const { return clock_; }
  Mox::U32 tickMsecs() const { return tickMsecs_; }
  Mox::U32 initialMaxTicks() const { return initialMaxTicks_; }
  bool preserveOrder() const { return preserveOrder_; }
  Mox::U32 defaultBucketSize() const { return defaultBucketSize_; }

  // Seconds of processing one wake-up may take; 0.0 = no limit.
  Mox::Seconds processTimeLimit() const { return processTimeLimit_; }
  void processTimeLimitIs(Mox::Seconds s) { processTimeLimit_ = s; }

  // The most timers one wake-up fires: a mass expiry is spread over loop
  // turns (the rest fire on the next turns, in the same order), so that
  // packets and other timers are not held up behind it.
  static constexpr size_t kFiredPerWake = 2048;

  // The clock time at which a timer due at `due` fires.
  Mox::Seconds wakeTime(Mox::Seconds due) const;

  Mox::Name notifierName() const override { return "TimerWheel"; }

 protected:
  ~TimerWheel() override;
  void onNextDue() const override;

 private:
  class Waker;
  void runDue() const;

  Mox::Ptr<Mox::ActivityConfig> activity_;
  Mox::Ptr<const Mox::Clock> clock_;
  Mox::U32 tickMsecs_;
  Mox::U32 initialMaxTicks_;
  bool preserveOrder_;
  Mox::U32 defaultBucketSize_;
  Mox::Seconds processTimeLimit_ = 0.0;
  Mox::Ptr<Waker> waker_;
  mutable bool running_ = false;
};

class TimerWheel::NotifieeConst : public Mox::TimedNotifieeConstOf<TimerWheel> {};

// A timer reactor on the wheel whose onTime() runs Owner::Handler:
//   class MoxFooTimer : public Kov::WheelTimer<FooSm, &FooSm::handleFooTimer> {
//     using WheelTimer::WheelTimer;
//   };
// Built as WheelTimer(owner) it is unbound; WheelTimer(owner, wheel) binds
// without running anything. With RunOnRebind (the default) binding it later
// to a new non-null wheel runs Handler once, as if it had fired.
template <class Owner, void (Owner::*Handler)(), class Policy = RunOnRebind>
class WheelTimer : public Mox::TimerReactor<Owner, Handler, Policy, TimerWheel::NotifieeConst> {
 public:
  using Mox::TimerReactor<Owner, Handler, Policy, TimerWheel::NotifieeConst>::TimerReactor;
};

}  // namespace Kov
