#include "Kov/TimerWheel.h"

#include <algorithm>
#include <cmath>

namespace Kov {

using Mox::inf;
using Mox::Ptr;
using Mox::Seconds;

// The wheel's one notifiee on its clock.
class TimerWheel::Waker : public Mox::Clock::NotifieeConst {
 public:
  explicit Waker(const TimerWheel* wheel) : wheel_(wheel) {}
  void onTime() override {
    if (wheel_) wheel_->runDue();
  }
  const TimerWheel* wheel_;
};

TimerWheel::TimerWheel(const Ptr<Mox::ActivityConfig>& activity,
                       const Mox::ValidPtr<const Mox::Clock>& clock, Mox::U32 tickMsecs,
                       Mox::U32 initialMaxTicks, bool preserveOrder, Mox::U32 defaultBucketSize)
    : activity_(activity),
      clock_(clock),
      tickMsecs_(tickMsecs),
      initialMaxTicks_(initialMaxTicks),
      preserveOrder_(preserveOrder),
      defaultBucketSize_(defaultBucketSize),
      waker_(Mox::make<Waker>(this)) {
  waker_->notifierIs(clock_);
}

TimerWheel::~TimerWheel() {
  waker_->wheel_ = nullptr;
  waker_->notifierIs(nullptr);
}

Seconds TimerWheel::wakeTime(Seconds due) const {
  if (clock_->isManual() || tickMsecs_ == 0 || !std::isfinite(due)) return due;
  const Seconds tick = tickMsecs_ / 1000.0;
  // A due time on a boundary (up to rounding) wakes there, not a tick later.
  const double ticks = due / tick;
  double n = std::round(ticks);
  if (std::fabs(ticks - n) > 1e-12 * std::max(1.0, std::fabs(ticks))) n = std::ceil(ticks);
  return std::max(n * tick, due);
}

void TimerWheel::onNextDue() const {
  // A running wake-up re-arms once, at its end.
  if (running_) return;
  const Seconds next = nextDue();
  waker_->timeMinIs(next == inf ? inf : wakeTime(next));
}

void TimerWheel::runDue() const {
  Ptr<const TimerWheel> self(references() ? this : nullptr);
  const Seconds now = clock_->peek();
  // Whatever leaves fireDue, the wheel wakes again for its next timer; when
  // the wake-up stopped at its bound, on the next turn for the rest.
  struct Running {
    const TimerWheel* wheel;
    Seconds now;
    bool more = false;
    ~Running() {
      wheel->running_ = false;
      if (more && wheel->nextDue() <= now) {
        wheel->waker_->timeMinIs(now);
      } else {
        wheel->onNextDue();
      }
    }
  };
  running_ = true;
  Running running{this, now};
  size_t left = kFiredPerWake;
  for (;;) {
    left -= fireDue(running.now, left);
    if (left == 0) {
      running.more = true;
      return;
    }
    // On manual time the loop may let this wake-up go on to the next due
    // time, when it would run nothing else before it: a mass expiry of
    // timers with times of their own takes one wake-up per bound, not one
    // a timer.
    const Seconds next = nextDue();
    if (next == inf || !clock_->runAheadTo(wakeTime(next))) return;
    running.now = clock_->peek();
  }
}

}  // namespace Kov
