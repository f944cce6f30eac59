// The event loop: posts, turns, descriptor readiness, manual time stepping
// and the installed activity manager.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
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

// A writer watches only while the descriptor has taken less than it has to
// write: the callback runs when there is room, not on every turn.
TEST_F(EventLoopTest, WritableWatchCallsBackWhenThereIsRoomBesideTheReadableOne) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  auto& loop = manual.loop();
  const size_t total = size_t(4) << 20;
  size_t written = 0, received = 0;
  int writableCalls = 0, readableCalls = 0;
  const std::string chunk(65536, 'w');
  loop.watchFdWritable(fds[0], [&] {
    ++writableCalls;
    while (written < total) {
      const ssize_t n = send(fds[0], chunk.data(), std::min(chunk.size(), total - written), MSG_NOSIGNAL);
      if (n <= 0) return;  // full: heard again when there is room
      written += size_t(n);
    }
    loop.unwatchFdWritable(fds[0]);
  });
  std::string heard;
  loop.watchFd(fds[0], [&] {
    ++readableCalls;
    char b[16];
    const ssize_t n = read(fds[0], b, sizeof b);
    if (n > 0) heard.append(b, size_t(n));
  });
  EXPECT_TRUE(loop.isWatched(fds[0]));
  EXPECT_TRUE(loop.isWatchedWritable(fds[0]));
  manual.drain();  // ends: a full socket is not writable
  EXPECT_EQ(writableCalls, 1);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, total);
  manual.drain();
  EXPECT_EQ(writableCalls, 1);
  int rounds = 0;
  char buf[65536];
  while (written < total && rounds++ < 10000) {
    for (ssize_t n; (n = read(fds[1], buf, sizeof buf)) > 0;) received += size_t(n);
    manual.drain();
  }
  EXPECT_EQ(written, total);
  EXPECT_GT(writableCalls, 1);
  EXPECT_LE(writableCalls, rounds + 1);
  EXPECT_FALSE(loop.isWatchedWritable(fds[0]));
  // The readable watch stayed through all of it, and ran only when there
  // was something to read.
  EXPECT_EQ(readableCalls, 0);
  EXPECT_TRUE(loop.isWatched(fds[0]));
  ASSERT_EQ(write(fds[1], "r", 1), 1);
  manual.drain();
  EXPECT_EQ(heard, "r");
  EXPECT_EQ(readableCalls, 1);

  // Either watch ends alone; unwatchFd ends both.
  loop.watchFdWritable(fds[1], [] {});
  loop.watchFd(fds[1], [] {});
  loop.unwatchFdReadable(fds[1]);
  EXPECT_FALSE(loop.isWatched(fds[1]));
  EXPECT_TRUE(loop.isWatchedWritable(fds[1]));
  loop.unwatchFd(fds[1]);
  EXPECT_FALSE(loop.isWatchedWritable(fds[1]));
  loop.unwatchFd(fds[0]);
  EXPECT_FALSE(loop.isWatched(fds[0]));
  close(fds[0]);
  close(fds[1]);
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
