// Pacing of review passes on a clock notifiee.
//
// The pacing is a token bucket of credits. The bucket starts full
// (maxCredits), gains one credit per fillInterval seconds, continuously, and
// holds at most maxCredits.
//
// doUpdateNextReview() asks for a pass. While a request is pending it does
// nothing. Otherwise the request becomes pending and the notifiee gets a
// wake time w:
//   - with at least one credit now: w = now + minDelay;
//   - else: w = the time the bucket is back at one credit, but no sooner
//     than now + minDelay;
//   - in both cases no later than now + maxDelay.
// Granting w spends one credit (the balance may run below zero, which the
// refill pays back before the next grant). When the notifiee is already
// armed at w or sooner, that wake-up serves the request: nothing changes and
// no credit is spent.
//
// lastReviewIs(t) records a finished pass: the request is no longer pending
// and the notifiee is armed at t + maxDelay (unless it is armed sooner), so a
// next pass comes also when none is asked for. That unasked wake-up spends no
// credit; a request before it pulls the wake-up forward.
#pragma once

#include "Mox/Clock.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"

namespace Kov {

class ReviewTimer : public Mox::PtrInterface {
 public:
  explicit ReviewTimer(Mox::Ptr<Mox::Clock::NotifieeConst> clockNotifiee,
                       Mox::Seconds fillInterval = 1.0, Mox::U32 maxCredits = 4,
                       Mox::Seconds minDelay = 0.1, Mox::Seconds maxDelay = 5.0);

  const Mox::Ptr<Mox::Clock::NotifieeConst>& clockNotifiee() const { return notifiee_; }

  Mox::Seconds fillInterval() const { return fillInterval_; }
  void fillIntervalIs(Mox::Seconds s);
  Mox::U32 maxCredits() const { return maxCredits_; }
  void maxCreditsIs(Mox::U32 n);
  Mox::Seconds minDelay() const { return minDelay_; }
  void minDelayIs(Mox::Seconds s) { minDelay_ = s; }
  Mox::Seconds maxDelay() const { return maxDelay_; }
  void maxDelayIs(Mox::Seconds s) { maxDelay_ = s; }

  // Asks for a pass (see the header comment).
  void doUpdateNextReview();
  // True from a request until the next lastReviewIs().
  bool reviewPending() const { return pending_; }
  // Records a pass that finished at `t`.
  void lastReviewIs(Mox::Seconds t);
  // The end of the last recorded pass; 0.0 before the first.
  Mox::Seconds lastReview() const { return lastReview_; }

  // The credit balance at the current time.
  double credits() const;

 private:
  Mox::Seconds clockNow() const;
  double creditsAt(Mox::Seconds t) const;

  Mox::Ptr<Mox::Clock::NotifieeConst> notifiee_;
  Mox::Seconds fillInterval_;
  Mox::U32 maxCredits_;
  Mox::Seconds minDelay_;
  Mox::Seconds maxDelay_;
  bool pending_ = false;
  Mox::Seconds lastReview_ = 0.0;
  // The balance as of `stamp_`; -infinity: full since ever.
  double balance_;
  Mox::Seconds stamp_ = -Mox::inf;
};

}  // namespace Kov
