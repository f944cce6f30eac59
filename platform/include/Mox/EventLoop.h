// The activity manager: the one event loop of the process.
//
// A turn runs, in this order:
//   1. the posted functions that were queued when the turn began (FIFO; what
//      they post waits for a later turn),
//   2. the clock's notifiees that are due and were armed before this step,
//      in (time, arming order),
//   3. one poll of the watched file descriptors, then the callbacks of the
//      ready ones. The poll waits only when nothing else is pending, and at
//      most until the clock's next due time,
//   4. the turn-end hooks asked for during the turn (atTurnEnd), in the
//      order asked: work that the turn's handlers leave for its end, such as
//      the frames they queued to send, which leave in one batch. A turn
//      that asked for none pays one test of an empty list.
// Everything runs on the one thread, one handler at a time.
//
// With a manual time source the loop never waits: drain() runs turns until
// nothing is pending at the current time, and advanceTo(t) moves the time to
// each due time up to t in order and drains there, so every handler reads its
// own fire time from Mox::now(). While nothing else is pending, a timer
// wheel's wake-up may step the time on to its next due times by itself
// (Clock::runAheadTo): a mass expiry of timers with times of their own then
// takes one turn per kFiredPerWake timers instead of a turn each, with the
// same handlers, times and order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Mox/Clock.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"

namespace Mox {

class EventLoop;

// Something that runs once at the end of the turn that asked for it
// (EventLoop::atTurnEnd). A hook destroyed while it waits is taken off.
class TurnEndHook {
 public:
  TurnEndHook(const TurnEndHook&) = delete;
  TurnEndHook& operator=(const TurnEndHook&) = delete;

  // Whether it waits for the end of a turn.
  bool turnEndPending() const { return loop_ != nullptr; }

 protected:
  TurnEndHook() = default;
  ~TurnEndHook();
  virtual void onTurnEnd() = 0;

 private:
  friend class EventLoop;
  EventLoop* loop_ = nullptr;  // the loop it waits on
};

class EventLoop : public PtrInterface {
 public:
  // A null source means real (monotonic) time.
  explicit EventLoop(Ptr<TimeSource> source = nullptr);

  const Ptr<Clock>& clock() const { return clock_; }
  // The manual time source, null for real time.
  ManualTime* manualTime() const { return manual_; }

  // Runs `fn` on a later turn.
  void post(std::function<void()> fn);
  size_t postCount() const { return posts_.size(); }

  // Calls `onReadable` on every turn on which `fd` polls readable (or hung
  // up, or in error). A second watch of the same fd replaces the first.
  // The descriptors are watched with epoll, so a turn costs what is ready,
  // not what is watched; at most kMaxReadyFds callbacks run on one turn and
  // the rest on the next. Unwatch a descriptor before closing it: a closed
  // one is never reported again.
  void watchFd(int fd, std::function<void()> onReadable);
  void unwatchFd(int fd);
  bool isWatched(int fd) const { return fds_.count(fd) != 0; }
  // Calls `onWritable` on every turn on which `fd` polls writable (or hung
  // up, or in error), beside any readable watch of the same fd; a second
  // watch replaces the first. Watch only while there is something to write
  // (a connect in progress, a send the kernel did not take whole), and
  // unwatch before closing.
  void watchFdWritable(int fd, std::function<void()> onWritable);
  void unwatchFdWritable(int fd);
  bool isWatchedWritable(int fd) const { return writers_.count(fd) != 0; }
  static constexpr int kMaxReadyFds = 256;

  // Runs `hook` once at the end of the turn running now, after everything
  // else of the turn (a hook may ask for another, which runs in the same
  // pass); asking again before it ran changes nothing. Outside a turn it
  // asks nothing and gives false: the caller does its work at once.
  bool atTurnEnd(TurnEndHook* hook);
  // Whether a turn of this loop is running.
  bool inTurn() const { return turning_; }

  // One turn; waits at most `maxWait` seconds in the poll (never with manual
  // time). True when a post, timer or descriptor callback ran.
  bool runOnce(Seconds maxWait = inf);
  // Turns until stop(). With manual time: drains, then jumps to the next due
  // time, and returns when nothing is armed any more.
  void run();
  // The running run() returns after the current turn.
  void stop() { stopping_ = true; }

  // Runs turns without waiting until nothing is pending now.
  void drain();
  // Manual time only: see the header comment.
  void advanceTo(Seconds t);
  void advanceBy(Seconds dt);

 protected:
  ~EventLoop() override;

 private:
  friend class TurnEndHook;
  bool idle() const;
  // Clock::runAheadTo's answer: moves the time to `t` when no turn up to
  // `t` would run anything but the asking notifiee's timers.
  static bool grantRunAhead(const void* loop, Seconds t);
  bool pollFds(Seconds maxWait);
  void runTurnEnd();
  void turnEndDel(TurnEndHook* hook);
  // Brings the epoll registration of `fd` to its readable and writable
  // watches.
  void updateEpoll(int fd);

  Ptr<Clock> clock_;
  ManualTime* manual_ = nullptr;
  std::deque<std::function<void()>> posts_;
  std::map<int, std::shared_ptr<std::function<void()>>> fds_;
  std::map<int, std::shared_ptr<std::function<void()>>> writers_;
  std::map<int, uint32_t> epollEvents_;  // what each registered fd is watched for
  int epollFd_ = -1;
  bool stopping_ = false;
  bool turning_ = false;
  // The target of the running advanceTo (-infinity: none).
  Seconds advancingTo_ = -inf;
  // Hooks waiting for the end of the turn; a slot is null once its hook
  // went away.
  std::vector<TurnEndHook*> turnEnd_;
};

// The loop of the process: the one installed last by a ScopedEventLoop, else
// a real-time loop created on first use.
EventLoop* activityManager();

// Installs `loop` as the activity manager for its lifetime (tests: a fresh
// manual loop per test), then puts the previous one back.
class ScopedEventLoop {
 public:
  explicit ScopedEventLoop(Ptr<EventLoop> loop);
  ~ScopedEventLoop();
  ScopedEventLoop(const ScopedEventLoop&) = delete;
  ScopedEventLoop& operator=(const ScopedEventLoop&) = delete;

  EventLoop* loop() const { return loop_.ptr(); }

 private:
  Ptr<EventLoop> loop_;
  Ptr<EventLoop> previous_;
};

}  // namespace Mox
