// A fresh event loop on hand-driven time for one test.
#pragma once

#include <gtest/gtest.h>

#include "Mox/Clock.h"
#include "Mox/EventLoop.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"

namespace Mox::Testing {

// Installs a new loop with a manual clock as the activity manager for its
// lifetime, then puts the previous loop back. The time starts at `start`
// (not 0.0, which many attributes read as "unset").
class ManualLoop {
 public:
  explicit ManualLoop(Seconds start = 1000.0);
  ManualLoop(const ManualLoop&) = delete;
  ManualLoop& operator=(const ManualLoop&) = delete;

  EventLoop& loop() const { return *loop_; }
  ManualTime& time() const { return *time_; }
  const Ptr<Clock>& clock() const { return loop_->clock(); }

  // The current time; unlike Mox::now() it never steps.
  Seconds now() const { return time_->peek(); }
  // Every Mox::now() moves the time on by `s` after reading it.
  void perReadStepIs(Seconds s) { time_->perReadStepIs(s); }

  // Runs everything pending at the current time.
  void drain() { loop_->drain(); }
  // Moves the time to each due time up to `t` in turn, running what is due.
  void advanceTo(Seconds t) { loop_->advanceTo(t); }
  void advanceBy(Seconds dt) { loop_->advanceBy(dt); }

 private:
  Ptr<ManualTime> time_;
  Ptr<EventLoop> loop_;
  ScopedEventLoop scope_;
};

// A fixture that gives each test its own manual loop.
class ManualLoopTest : public ::testing::Test {
 protected:
  ManualLoop manual;
};

}  // namespace Mox::Testing
