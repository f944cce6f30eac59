/*
 * Paces review wake-ups on a clock notifiee with a credit balance. doUpdateNextReview spends one
 * credit to arm a wake-up and ignores further requests until lastReviewIs clears pending_; credits
 * return at one per fillInterval_, up to maxCredits_. balance_ holds the credits as of stamp_, and
 * creditsAt adds what has accrued since.
 */
#include "Kov/ReviewTimer.h"

#include <algorithm>
#include <utility>

namespace Kov {

using Mox::inf;
using Mox::Seconds;

ReviewTimer::ReviewTimer(Mox::Ptr<Mox::Clock::NotifieeConst> clockNotifiee, Seconds fillInterval,
                         Mox::U32 maxCredits, Seconds minDelay, Seconds maxDelay)
    : notifiee_(std::move(clockNotifiee)),
      fillInterval_(fillInterval),
      maxCredits_(maxCredits),
      minDelay_(minDelay),
      maxDelay_(maxDelay),
      balance_(maxCredits) {}

Seconds ReviewTimer::clockNow() const {
  if (notifiee_) {
    if (auto clock = notifiee_->notifier()) return clock->peek();
  }
  return Mox::now();
}

double ReviewTimer::creditsAt(Seconds t) const {
  const double full = maxCredits_;
  // While stamp_ is -inf the balance counts as full.
  if (stamp_ == -inf || fillInterval_ <= 0.0) return full;
  return std::min(full, balance_ + (t - stamp_) / fillInterval_);
}

double ReviewTimer::credits() const { return creditsAt(clockNow()); }

void ReviewTimer::fillIntervalIs(Seconds s) {
  // Credits earned so far are kept at the old rate.
  const Seconds t = clockNow();
  if (stamp_ != -inf) {
    balance_ = creditsAt(t);
    stamp_ = t;
  }
  fillInterval_ = s;
}

void ReviewTimer::maxCreditsIs(Mox::U32 n) {
  // Settled before maxCredits_ changes, because creditsAt caps at the old limit.
  if (stamp_ != -inf) {
    const Seconds t = clockNow();
    balance_ = std::min(creditsAt(t), static_cast<double>(n));
    stamp_ = t;
  }
  maxCredits_ = n;
}

void ReviewTimer::doUpdateNextReview() {
  if (pending_) return;
  pending_ = true;
  if (!notifiee_) return;
  const Seconds t = clockNow();
  const double have = creditsAt(t);
  Seconds wake = t + minDelay_;
  // With 0.25 credits and a 4 s interval, the missing 0.75 takes 3 s. The cap by maxDelay_ comes
  // last, so it wins over both waits.
  if (have < 1.0 && fillInterval_ > 0.0) wake = std::max(wake, t + (1.0 - have) * fillInterval_);
  wake = std::min(wake, t + maxDelay_);
  // An earlier wake-up already serves the request.
  if (notifiee_->timeMin() <= wake) return;
  // The balance may go negative: 0.25 becomes -0.75, which a 3 s wait brings back to zero.
  balance_ = have - 1.0;
  stamp_ = t;
  notifiee_->timeMinIs(wake);
}

void ReviewTimer::lastReviewIs(Seconds t) {
  pending_ = false;
  lastReview_ = t;
  if (!notifiee_) return;
  const Seconds wake = t + maxDelay_;
  if (notifiee_->timeMin() > wake) notifiee_->timeMinIs(wake);
}

}  // namespace Kov
