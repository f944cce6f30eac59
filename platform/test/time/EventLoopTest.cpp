// The event loop: posts, turns, descriptor readiness, manual time stepping
// and the installed activity manager.
#include <fcntl.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ManualLoop.h"
#include "Mox/Clock.h"
#include "Mox/EventLoop.h"

namespace {

using Mox::inf;
using Mox::Ptr;
using Mox::Seconds;

// An owner of one clock timer that runs a reaction and records the time it
// read first.
class Alarm : public Mox::PtrInterface {
 public:
  void handleAlarm() {
    times.push_back(Mox::now());
    if (auto f = react) f();
  }
  std::vector<Seconds> times;
  std::function<void()> react;
};
using AlarmTimer = Mox::ClockTimer<Alarm, &Alarm::handleAlarm>;

struct Armed {
  Ptr<Alarm> alarm = Mox::make<Alarm>();
  Ptr<AlarmTimer> timer = Mox::make<AlarmTimer>(alarm.ptr(), Mox::ActivityFacility::clock());
  void at(Seconds t) { timer->timeMinIs(t); }
};

using EventLoopTest = Mox::Testing::ManualLoopTest;

TEST_F(EventLoopTest, PostsRunInOrderOnLaterTurnsAndBeforeDueTimers) {
  std::vector<std::string> log;
  auto& loop = manual.loop();
  Armed due;
  due.alarm->react = [&] { log.push_back("timer"); };
  due.at(manual.now() - 1);
  loop.post([&] { log.push_back("a"); });
  loop.post([&] {
    log.push_back("b");
    loop.post([&] { log.push_back("c"); });
  });
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(loop.runOnce());
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "timer"}));
  EXPECT_TRUE(loop.runOnce());
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "timer", "c"}));
  EXPECT_FALSE(loop.runOnce());
}

TEST_F(EventLoopTest, AdvanceStepsToEachDueTimeAndStopsAtTheTarget) {
  const Seconds t0 = manual.now();
  Armed a, b, c;
  a.at(t0 + 2.5);
  b.at(t0 + 1);
  c.at(t0 + 7);
  // a arms b again between the two.
  a.alarm->react = [&] { b.at(t0 + 4); };
  manual.advanceTo(t0 + 5);
  EXPECT_EQ(a.alarm->times, (std::vector<Seconds>{t0 + 2.5}));
  EXPECT_EQ(b.alarm->times, (std::vector<Seconds>{t0 + 1, t0 + 4}));
  EXPECT_TRUE(c.alarm->times.empty());
  EXPECT_EQ(manual.now(), t0 + 5);
  EXPECT_EQ(Mox::now(), t0 + 5);
}

TEST_F(EventLoopTest, PerReadStepLetsAOneSecondSliceEnd) {
  const Seconds t0 = manual.now();
  Armed slice;
  int steps = 0;
  slice.alarm->react = [&] {
    const Seconds deadline = slice.alarm->times.front() + 1.0;
    while (Mox::now() < deadline) ++steps;
  };
  slice.at(t0 + 3);
  manual.perReadStepIs(0.25);
  manual.advanceBy(10);
  // The handler's first read is its fire time; then 0.25 s per read.
  EXPECT_EQ(slice.alarm->times, (std::vector<Seconds>{t0 + 3}));
  EXPECT_EQ(steps, 3);
}

TEST_F(EventLoopTest, RunReturnsOnStopOrWhenNothingIsLeft) {
  const Seconds t0 = manual.now();
  auto& loop = manual.loop();
  Armed a, b, c;
  a.at(t0 + 1);
  b.at(t0 + 2);
  c.at(t0 + 3);
  b.alarm->react = [&] { loop.stop(); };
  loop.run();
  EXPECT_EQ(manual.now(), t0 + 2);
  EXPECT_EQ(c.timer->timeMin(), t0 + 3);
  loop.run();
  EXPECT_EQ(c.alarm->times, (std::vector<Seconds>{t0 + 3}));
  EXPECT_EQ(loop.clock()->nextDue(), inf);
}

TEST_F(EventLoopTest, WatchedPipeCallsBackWhileReadableUntilUnwatched) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  auto& loop = manual.loop();
  std::string got;
  // One byte per call: the loop calls again while data is left.
  loop.watchFd(fds[0], [&] {
    char ch;
    const ssize_t n = read(fds[0], &ch, 1);
    if (n == 1) {
      got += ch;
    } else if (n == 0) {
      got += "<eof>";
      loop.unwatchFd(fds[0]);
    }
  });
  manual.drain();
  EXPECT_EQ(got, "");
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  EXPECT_EQ(got, "");  // nothing runs outside a turn
  manual.drain();
  EXPECT_EQ(got, "abc");
  close(fds[1]);
  manual.drain();
  EXPECT_EQ(got, "abc<eof>");
  EXPECT_FALSE(loop.isWatched(fds[0]));
  close(fds[0]);
}

// A turn-end hook that logs its runs and can run a reaction.
class EndHook : public Mox::TurnEndHook {
 public:
  explicit EndHook(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  ~EndHook() = default;
  std::function<void()> react;

 private:
  void onTurnEnd() override {
    log_->push_back(name_);
    if (auto f = react) f();
  }
  std::vector<std::string>* log_;
  std::string name_;
};

TEST_F(EventLoopTest, TurnEndHooksRunOnceAfterEverythingElseOfTheTurnThatAskedForThem) {
  std::vector<std::string> log;
  auto& loop = manual.loop();
  EndHook a(&log, "a"), b(&log, "b"), c(&log, "c");
  EXPECT_FALSE(loop.inTurn());
  EXPECT_FALSE(loop.atTurnEnd(&a));  // outside a turn: nothing asked
  EXPECT_FALSE(a.turnEndPending());
  Armed due;
  due.alarm->react = [&] {
    log.push_back("timer");
    EXPECT_TRUE(loop.atTurnEnd(&a));  // asked twice, runs once
  };
  due.at(manual.now());
  loop.post([&] {
    EXPECT_TRUE(loop.inTurn());
    EXPECT_TRUE(loop.atTurnEnd(&b));
    EXPECT_TRUE(loop.atTurnEnd(&a));
    EXPECT_TRUE(a.turnEndPending());
    log.push_back("post");
  });
  // A hook that asks for another: it joins the same pass.
  b.react = [&] { EXPECT_TRUE(loop.atTurnEnd(&c)); };
  EXPECT_TRUE(loop.runOnce());
  EXPECT_EQ(log, (std::vector<std::string>{"post", "timer", "b", "a", "c"}));
  EXPECT_FALSE(a.turnEndPending());
  EXPECT_FALSE(loop.inTurn());
  log.clear();
  EXPECT_FALSE(loop.runOnce());
  EXPECT_TRUE(log.empty());

  // A hook that goes away before the end of its turn is not run.
  {
    auto gone = std::make_unique<EndHook>(&log, "gone");
    loop.post([&] {
      EXPECT_TRUE(loop.atTurnEnd(gone.get()));
      EXPECT_TRUE(loop.atTurnEnd(&c));
      gone.reset();
    });
    loop.runOnce();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"c"}));
}

// A writable watch beside a readable one on the same descriptor: each
// callback hears its own readiness, and unwatching one leaves the other.
TEST_F(EventLoopTest, WritableWatchRunsWhileTheDescriptorTakesData) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
  auto& loop = manual.loop();
  int writable = 0, readable = 0;
  loop.watchFd(sv[0], [&] {
    char buf[64];
    while (read(sv[0], buf, sizeof buf) > 0) ++readable;
  });
  loop.watchFdWritable(sv[0], [&] {
    ++writable;
    loop.unwatchFdWritable(sv[0]);  // once is enough
  });
  EXPECT_TRUE(loop.isWatchedWritable(sv[0]));
  manual.drain();
  EXPECT_EQ(writable, 1);
  EXPECT_EQ(readable, 0);
  EXPECT_FALSE(loop.isWatchedWritable(sv[0]));
  EXPECT_TRUE(loop.isWatched(sv[0]));
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  manual.drain();
  EXPECT_EQ(readable, 1);
  EXPECT_EQ(writable, 1);

  // Filled up, the descriptor is not writable until the other end reads.
  std::string block(65536, 'y');
  while (write(sv[0], block.data(), block.size()) > 0) {
  }
  loop.watchFdWritable(sv[0], [&] {
    ++writable;
    loop.unwatchFdWritable(sv[0]);
  });
  manual.drain();
  EXPECT_EQ(writable, 1);
  char sink[65536];
  while (read(sv[1], sink, sizeof sink) > 0) {
  }
  manual.drain();
  EXPECT_EQ(writable, 2);
  loop.unwatchFd(sv[0]);
  close(sv[0]);
  close(sv[1]);
}

TEST(ActivityManagerTest, ScopedLoopsInstallAndRestore) {
  Mox::EventLoop* outside = Mox::activityManager();
  ASSERT_NE(outside, nullptr);
  {
    Mox::Testing::ManualLoop first(50.0);
    EXPECT_EQ(Mox::activityManager(), &first.loop());
    EXPECT_EQ(Mox::ActivityFacility::clock(), first.clock());
    EXPECT_EQ(Mox::now(), 50.0);
    {
      Mox::Testing::ManualLoop second(70.0);
      EXPECT_EQ(Mox::now(), 70.0);
    }
    EXPECT_EQ(Mox::activityManager(), &first.loop());
  }
  EXPECT_EQ(Mox::activityManager(), outside);
  EXPECT_EQ(outside->manualTime(), nullptr);
}

}  // namespace
