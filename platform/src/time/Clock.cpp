#include "Mox/Clock.h"

#include <time.h>

#include <cmath>
#include <utility>

#include "Mox/Exception.h"

namespace Mox {

Seconds RealTime::peek() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Seconds>(ts.tv_sec) + static_cast<Seconds>(ts.tv_nsec) * 1e-9;
}

void ManualTime::timeIs(Seconds t) {
  MOX_ASSERT(t >= time_);
  time_ = t;
}

void ManualTime::perReadStepIs(Seconds s) {
  MOX_ASSERT(s >= 0.0);
  step_ = s;
}

// ---------------------------------------------------------------------------

TimedNotifier::~TimedNotifier() {
  // Every armed entry holds a counted reference to us.
  MOX_ASSERT(armed_.empty());
}

void TimedNotifier::arm(TimedNotifiee* n, Seconds t) const {
  n->key_ = Key{t, seq_++};
  auto it = armed_.emplace(n->key_, n).first;
  n->armedOn_ = this;
  if (it == armed_.begin()) onNextDue();
}

void TimedNotifier::disarm(TimedNotifiee* n) const {
  auto it = armed_.find(n->key_);
  if (it == armed_.end()) return;
  const bool first = it == armed_.begin();
  armed_.erase(it);
  if (first) onNextDue();
}

bool TimedNotifier::fireNext(Seconds t, U64 seqLimit) const {
  auto it = armed_.begin();
  while (it != armed_.end() && it->first.time <= t && it->first.seq >= seqLimit) ++it;
  if (it == armed_.end() || it->first.time > t) return false;
  TimedNotifiee* n = it->second;
  // Keep the notifiee alive for its handler; `on` keeps its reference to us
  // until the call is over (our caller holds us too).
  Ptr<TimedNotifiee> keep(n->references() ? n : nullptr);
  armed_.erase(it);
  Ptr<const TimedNotifier> on = std::move(n->armedOn_);
  n->timeMin_ = inf;
  onNextDue();
  if (n->notifierBase() == this && n->deliverable()) {
    try {
      n->onTime();
    } catch (...) {
      n->onNotificationException();
    }
  }
  return true;
}

// ---------------------------------------------------------------------------

TimedNotifiee::~TimedNotifiee() { disarm(); }

void TimedNotifiee::disarm() {
  if (!armedOn_) return;
  // Take the reference first: dropping it may free the notifier.
  Ptr<const TimedNotifier> on = std::move(armedOn_);
  on->disarm(this);
}

void TimedNotifiee::timeMinIs(Seconds t) {
  if (std::isnan(t)) t = inf;
  const auto* bound = static_cast<const TimedNotifier*>(notifierBase());
  if (t == timeMin_ && (t == inf || armedOn_ == bound)) return;
  disarm();
  timeMin_ = t;
  if (t < inf && bound) bound->arm(this, t);
}

void TimedNotifiee::timedNotifierIs(const TimedNotifier* n) {
  if (n == notifierBase()) return;
  // Keep ourselves alive: the rebind hook may drop the last outside reference.
  Ptr<TimedNotifiee> self(references() ? this : nullptr);
  disarm();
  notifierBaseIs(n);
  // The hook may have armed anew; otherwise the earlier time moves along.
  const auto* bound = static_cast<const TimedNotifier*>(notifierBase());
  if (!armed() && timeMin_ < inf && bound) bound->arm(this, timeMin_);
}

// ---------------------------------------------------------------------------

Clock::Clock(Ptr<TimeSource> source) : source_(std::move(source)) {
  if (!source_) source_ = make<RealTime>();
}

size_t Clock::runDue() const {
  Ptr<const Clock> self(references() ? this : nullptr);
  const Seconds t = peek();
  const U64 limit = nextSeq();
  size_t fired = 0;
  while (fireNext(t, limit)) ++fired;
  return fired;
}

}  // namespace Mox
