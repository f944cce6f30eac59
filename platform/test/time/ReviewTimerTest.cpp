// Review pacing: when a review timer wakes its clock notifiee.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Kov/ReviewTimer.h"
#include "ManualLoop.h"
#include "Mox/Clock.h"

namespace {

using Mox::Ptr;
using Mox::Seconds;

// A reviewer whose clock reactor records each wake-up (as an offset from the
// start) and then runs the row's pass.
class Reviewer : public Mox::PtrInterface {
 public:
  void doReview() {
    wakes.push_back(Mox::now() - start);
    // Calling a copy lets a pass replace `pass` while it is running.
    if (auto f = pass) f();
  }
  Seconds start = 0.0;
  std::vector<Seconds> wakes;
  std::function<void()> pass;
};
using MoxClock = Mox::ClockTimer<Reviewer, &Reviewer::doReview>;

// Rows fill these in member order and `{}` keeps the defaults, so `{10.0, 1, 0.1, 3.0}` means a
// fill interval of 10 s, one credit and delays between 0.1 s and 3 s.
struct Params {
  Seconds fill = 1.0;
  Mox::U32 credits = 4;
  Seconds minDelay = 0.1;
  Seconds maxDelay = 5.0;
};

// The members build on one another in declaration order: the clock notifiee needs the owner and
// the loop, and the review timer needs the notifiee. Moving `review` up would hand it a `clock`
// that is not built yet.
struct Bench {
  explicit Bench(const Params& p)
      : review(Mox::make<Kov::ReviewTimer>(clock, p.fill, p.credits, p.minDelay, p.maxDelay)) {
    owner->start = manual.now();
  }
  void runUntil(Seconds offset) { manual.advanceTo(owner->start + offset); }
  // The pass finishes at once and is recorded.
  void finishEachPass(bool askAgain) {
    owner->pass = [this, askAgain] {
      // The finish is recorded before the next request, so that the request comes from a completed
      // pass and not from one still pending.
      review->lastReviewIs(Mox::now());
      if (askAgain) review->doUpdateNextReview();
    };
  }

  Mox::Testing::ManualLoop manual;
  Ptr<Reviewer> owner = Mox::make<Reviewer>();
  Ptr<MoxClock> clock = Mox::make<MoxClock>(owner.ptr(), manual.clock());
  Ptr<Kov::ReviewTimer> review;
};

struct PacingCase {
  const char* what;
  Params params;
  std::function<void(Bench&)> script;
  std::vector<Seconds> wakes;
};

TEST(ReviewTimerTest, Pacing) {
  const std::vector<PacingCase> cases = {
      {"a request wakes after the minimum delay; more requests while pending add nothing",
       {},
       [](Bench& b) {
         b.review->doUpdateNextReview();
         EXPECT_TRUE(b.review->reviewPending());
         b.review->doUpdateNextReview();
         b.runUntil(20);
         // The pass at 0.1 was never recorded as finished, so the review is still pending at 20
         // and no wake-up followed at the maximum delay.
         EXPECT_TRUE(b.review->reviewPending());
       },
       {0.1}},
      {"after each finished pass the next comes at the maximum delay, unasked",
       {},
       [](Bench& b) {
         b.finishEachPass(false);
         b.review->doUpdateNextReview();
         b.runUntil(11);
         EXPECT_FALSE(b.review->reviewPending());
       },
       {0.1, 5.1, 10.1}},
      {"sustained demand: the four credits, then one pass per fill interval",
       {},
       [](Bench& b) {
         // The request at 0 takes the first credit, and those at 0.1, 0.2 and 0.3 take the other
         // three. The request at 0.4 has to wait for the credit that replaces the first one, at
         // 1.0.
         b.finishEachPass(true);
         b.review->doUpdateNextReview();
         b.runUntil(3.05);
       },
       {0.1, 0.2, 0.3, 0.4, 1.0, 2.0, 3.0}},
      {"a request pulls the unasked pass forward",
       {},
       [](Bench& b) {
         b.finishEachPass(false);
         b.review->doUpdateNextReview();
         // The pass at 0.1 sets the next for 5.1. The request at 2 brings it forward to 2.1, and
         // the one after that counts 5 s from there, giving 7.1.
         b.runUntil(2);
         b.review->doUpdateNextReview();
         b.runUntil(8);
       },
       {0.1, 2.1, 7.1}},
      {"the wait for a credit is no longer than the maximum delay",
       {10.0, 1, 0.1, 3.0},
       [](Bench& b) {
         // The single credit goes to the first request and the next is 10 s away, so the 3 s cap
         // decides.
         b.finishEachPass(true);
         b.review->doUpdateNextReview();
         b.runUntil(7);
       },
       {0.1, 3.1, 6.1}},
      {"without credits the first pass waits a fill interval",
       {2.0, 0, 0.1, 5.0},
       [](Bench& b) {
         b.review->doUpdateNextReview();
         b.runUntil(7);
       },
       {2.0}},
      {"a wake-up already set sooner serves the request and costs no credit",
       {},
       [](Bench& b) {
         b.clock->timeMinIs(b.manual.now());  // a slice continues on the next turn
         b.review->doUpdateNextReview();
         EXPECT_DOUBLE_EQ(b.review->credits(), 4.0);
         b.runUntil(4);
       },
       {0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b(c.params);
    c.script(b);
    // A wrong count ends the test here, because the loop below indexes both vectors.
    ASSERT_EQ(b.owner->wakes.size(), c.wakes.size());
    for (size_t i = 0; i < c.wakes.size(); ++i) EXPECT_NEAR(b.owner->wakes[i], c.wakes[i], 1e-9);
  }
}

TEST(ReviewTimerTest, ParametersCanBeRetunedInPlace) {
  Bench b(Params{});
  b.review->fillIntervalIs(2.0);
  b.review->maxCreditsIs(1);
  b.review->minDelayIs(0.5);
  b.review->maxDelayIs(9.0);
  EXPECT_EQ(b.review->clockNotifiee(), b.clock);
  // Lowering the maximum cuts the four credits already held down to one.
  EXPECT_DOUBLE_EQ(b.review->credits(), 1.0);
  b.finishEachPass(true);
  b.review->doUpdateNextReview();
  // 4.6 lies beyond 4.0 plus the minimum delay of 0.5, so a fourth pass that ignored the credits
  // would show.
  b.runUntil(4.6);
  // The one credit after the new minimum delay, then the bucket earns one
  // credit every 2 s from the start.
  ASSERT_EQ(b.owner->wakes.size(), 3u);
  EXPECT_NEAR(b.owner->wakes[0], 0.5, 1e-9);
  EXPECT_NEAR(b.owner->wakes[1], 2.0, 1e-9);
  EXPECT_NEAR(b.owner->wakes[2], 4.0, 1e-9);
}

}  // namespace
