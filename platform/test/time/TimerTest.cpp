// Timers on the clock and on the timer wheel: arming, re-arming, disarming,
// order, handlers that change timers or owners, binding policy, and the
// wheel's tick alignment on real time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Kov/TimerWheel.h"
#include "ManualLoop.h"
#include "Mox/Clock.h"
#include "Mox/EventLoop.h"

namespace {

using Mox::inf;
using Mox::Ptr;
using Mox::Seconds;

// The stream's default of six significant digits hides the tiny error left by subtracting the
// start from a clock time, so 0.37 comes out as "0.37" and 3 as "3".
std::string text(Seconds s) {
  std::ostringstream out;
  out << s;
  return out.str();
}

enum class On { kClock, kWheel };

class Bench;

// An owner with one timer; its handler writes "name@offset" to the log.
class Probe : public Mox::PtrInterface {
 public:
  Probe(std::string name, Bench* bench) : name_(std::move(name)), bench_(bench) {}
  // Something else may still hold the timer when the probe goes, for instance while its own
  // handler is running. As a zombie it no longer calls into the destroyed owner.
  ~Probe() override {
    if (timer) timer->moxDoZombieReactors(true);
  }
  void handleTimer();
  // Arms at `offset` seconds after the bench's start.
  void at(Seconds offset);

  Ptr<Mox::TimedNotifiee> timer;
  // `timer` is held by its base type, so the call that clears the owner is captured here, where
  // the concrete timer type is still known. `clockProbe` leaves this empty, and calling it then
  // would throw.
  std::function<void()> orphan;  // clears the timer's owner
  std::function<void()> onFire;

 private:
  std::string name_;
  // Not owned: the bench holds its probes, so it is there for as long as they are in its map.
  Bench* bench_;
};

using ClockProbeTimer = Mox::ClockTimer<Probe, &Probe::handleTimer>;
using WheelProbeTimer = Kov::WheelTimer<Probe, &Probe::handleTimer>;

// A timer whose exception hook raises as well.
template <class Timer>
class HookRaises : public Timer {
 public:
  using Timer::Timer;
  // Reached after a handler has raised, so a timer of this type raises twice for one firing.
  void onNotificationException(Mox::AttributeId) override { throw std::runtime_error("hook"); }
};

class Bench {
 public:
  // The wheel is itself driven by the bench's manual clock, so both kinds of bench run on the same
  // time. On a clock bench `wheel_` stays null and unused.
  explicit Bench(On on) : on_(on) {
    if (on == On::kWheel) wheel_ = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  }
  // The first use of a name builds its probe and an unarmed timer, so a bare `b["a"];` is enough
  // to create one. After `drop`, the same name makes a new probe with a new timer and no reaction.
  Probe& operator[](const std::string& name) {
    auto& p = probes_[name];
    if (!p) {
      p = Mox::make<Probe>(name, this);
      if (on_ == On::kClock) {
        // The flag is read here, once per timer, so changing it later does not affect timers
        // already built. The two branches yield different pointer types and meet in the base
        // timer's, which is why `raw` can serve both.
        auto t = raisingHooks ? Mox::make<HookRaises<ClockProbeTimer>>(p.ptr(), manual.clock())
                              : Mox::make<ClockProbeTimer>(p.ptr(), manual.clock());
        // A raw pointer is enough, since the probe that stores this function also holds the timer.
        p->orphan = [raw = t.ptr()] { raw->ownerIs(nullptr); };
        p->timer = t;
      } else {
        auto t = raisingHooks ? Mox::make<HookRaises<WheelProbeTimer>>(p.ptr(), wheel_)
                              : Mox::make<WheelProbeTimer>(p.ptr(), wheel_);
        p->orphan = [raw = t.ptr()] { raw->ownerIs(nullptr); };
        p->timer = t;
      }
    }
    return *p;
  }
  // A probe on the clock, beside the wheel's.
  Probe& clockProbe(const std::string& name) {
    // Names are shared with `operator[]`: a name already used there returns that probe, with its
    // timer on the wheel.
    auto& p = probes_[name];
    if (!p) {
      p = Mox::make<Probe>(name, this);
      p->timer = Mox::make<ClockProbeTimer>(p.ptr(), manual.clock());
    }
    return *p;
  }
  void drop(const std::string& name) { probes_.erase(name); }
  void drain() { manual.drain(); }
  void note(const std::string& what) { log.push_back(what); }
  Seconds offset() const { return Mox::now() - start; }
  void post(const std::string& what) {
    Mox::activityManager()->post([this, what] { note(what); });
  }

  Mox::Testing::ManualLoop manual;
  // Initialised from `manual`, which must therefore stay declared above it. Offsets in the log and
  // in `Probe::at` are counted from this time.
  const Seconds start = manual.now();
  std::vector<std::string> log;
  // Timers made from now on have an exception hook that raises.
  bool raisingHooks = false;
  // -1 means that the case opened no pipe; the runner of the case closes both ends otherwise.
  int pipe[2] = {-1, -1};

 private:
  On on_;
  Ptr<Kov::TimerWheel> wheel_;
  // Declared last and so destroyed first: the timers go while the wheel and the loop they are
  // bound to still exist.
  std::map<std::string, Ptr<Probe>> probes_;
};

void Probe::handleTimer() {
  // The entry is written before the reaction runs, so a firing is logged even if the reaction
  // raises or drops this probe. Nothing of the probe may be used after the call below, because it
  // may be gone by then.
  bench_->note(name_ + "@" + text(bench_->offset()));
  // A copy: the reaction may replace itself.
  if (auto f = onFire) f();
}

// Equal offsets give exactly equal times, because each is the same sum with the same start. The
// cases about timers sharing a time depend on this.
void Probe::at(Seconds offset) { timer->timeMinIs(bench_->start + offset); }

struct TimerCase {
  const char* what;
  std::function<void(Bench&)> arrange;
  std::vector<std::string> fired;
};

// Each case on the clock and on the wheel, over the first 10 seconds.
void runOnClockAndWheel(const std::vector<TimerCase>& cases) {
  for (On on : {On::kClock, On::kWheel}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(on == On::kClock ? "clock: " : "wheel: ") + c.what);
      Bench b(on);
      c.arrange(b);
      // This comes on top of any time the row has already advanced, so a row that moves 2 s by
      // itself ends at 12.
      b.manual.advanceBy(10);
      EXPECT_EQ(b.log, c.fired);
    }
  }
}

TEST(TimerTest, ArmingOrderAndHandlersOnClockAndWheel) {
  const std::vector<TimerCase> cases = {
      {"a past time fires on the next turn, never inside timeMinIs",
       [](Bench& b) {
         // Armed for 5 s before the start. The log is still empty right after arming, and the
         // drain fires the timer without moving time, hence "a@0".
         b["a"].at(-5);
         EXPECT_TRUE(b.log.empty());
         b.drain();
       },
       {"a@0"}},
      {"a past time armed by a handler waits for a later turn",
       [](Bench& b) {
         b["b"].at(1);
         b["b"].onFire = [&b] {
           // Time 0 is already past when "b" fires at 1. The post is made after this arming and
           // still runs first, which shows that the timer waits for a later turn.
           b["a"].at(0);
           b.post("post");
         };
       },
       {"b@1", "post", "a@1"}},
      {"re-arming later replaces",
       [](Bench& b) {
         b["a"].at(2);
         b["a"].at(5);
       },
       {"a@5"}},
      {"re-arming sooner replaces",
       [](Bench& b) {
         b["a"].at(5);
         b["a"].at(2);
       },
       {"a@2"}},
      {"+infinity disarms",
       [](Bench& b) {
         b["a"].at(2);
         b["a"].timer->timeMinIs(inf);
         // Disarming is visible in the timer itself: infinity is the value of a timer that waits
         // for nothing.
         EXPECT_EQ(b["a"].timer->timeMin(), inf);
       },
       {}},
      {"a never-armed timer never fires",
       [](Bench& b) {
         b["a"];
         b["b"].at(3);
       },
       {"b@3"}},
      {"exact times; the same time fires in arming order",
       [](Bench& b) {
         b["c"].at(3);
         b["a"].at(3);
         b["b"].at(3);
         // Armed last but due first. The odd fraction shows that on manual time the wheel fires at
         // the exact time, not at a tick boundary.
         b["d"].at(0.37);
       },
       {"d@0.37", "c@3", "a@3", "b@3"}},
      {"arming the same time again moves the timer behind the others due then",
       [](Bench& b) {
         b["a"].at(3);
         b["b"].at(3);
         b["c"].at(3);
         // Setting the same time is not a no-op: "a" gives up its place as first armed and goes
         // behind "b" and "c".
         b["a"].at(3);
       },
       {"b@3", "c@3", "a@3"}},
      {"re-arming later and back again counts as a new arming",
       [](Bench& b) {
         b["a"].at(3);
         b["b"].at(3);
         b["a"].at(4);
         b["a"].at(3);
       },
       {"b@3", "a@3"}},
      {"a handler re-arms itself for its own time",
       [](Bench& b) {
         b["a"].at(1);
         b["a"].onFire = [&b] {
           // The time is already spent when the handler runs, so arming for 1 again counts as a
           // new arming and fires once more.
           EXPECT_EQ(b["a"].timer->timeMin(), inf);
           // Cleared before re-arming, since otherwise the second firing would arm a third at the
           // same time, and so on without end. The copy taken in `handleTimer` keeps this lambda
           // alive meanwhile.
           b["a"].onFire = nullptr;
           b["a"].at(1);
         };
       },
       {"a@1", "a@1"}},
      {"a handler re-arms itself later",
       [](Bench& b) {
         b["a"].at(1);
         b["a"].onFire = [&b] {
           // Fires at 1 and arms 3, fires at 3 and arms 5; at 5 the condition fails and the chain
           // ends.
           if (b.offset() < 5) b["a"].at(b.offset() + 2);
         };
       },
       {"a@1", "a@3", "a@5"}},
      {"a handler arms another for its own time: it follows those armed before",
       [](Bench& b) {
         b["a"].at(1);
         b["c"].at(1);
         b["a"].onFire = [&b] { b["b"].at(1); };
       },
       {"a@1", "c@1", "b@1"}},
      {"timers armed by a handler for a past time and disarmed or armed again "
       "before the turn ends leave the others waiting in place",
       [](Bench& b) {
         b["a"].at(1);
         b["d"].at(1);
         // "d" was due along with "a" and runs next, before the three late arrivals. It removes
         // "b" and "e" and arms "e" afresh, so "c" keeps its place and "e" follows it.
         b["a"].onFire = [&b] {
           b["b"].at(0);
           b["c"].at(0);
           b["e"].at(0);
         };
         b["d"].onFire = [&b] {
           b["b"].timer->timeMinIs(inf);
           b["e"].timer->timeMinIs(inf);
           b["e"].at(0.5);
         };
       },
       {"a@1", "d@1", "c@1", "e@1"}},
      {"a handler disarms another due at the same time",
       [](Bench& b) {
         b["a"].at(1);
         b["b"].at(1);
         b["a"].onFire = [&b] { b["b"].timer->timeMinIs(inf); };
       },
       {"a@1"}},
      {"a handler drops its own owner",
       [](Bench& b) {
         b["a"].at(1);
         b["b"].at(1);
         // This destroys the probe whose handler is still on the stack, which works because the
         // running function is a copy. "b", due at the same time, must still fire.
         b["a"].onFire = [&b] { b.drop("a"); };
       },
       {"a@1", "b@1"}},
      {"a handler drops the owner of another due timer",
       [](Bench& b) {
         b["a"].at(1);
         b["b"].at(1);
         b["a"].onFire = [&b] { b.drop("b"); };
       },
       {"a@1"}},
      {"a handler that raises does not stop the others",
       [](Bench& b) {
         b["a"].at(1);
         b["b"].at(1);
         b["a"].onFire = [] { throw std::runtime_error("boom"); };
       },
       {"a@1", "b@1"}},
      {"a handler and its hook that raise stop no timer, now or later",
       [](Bench& b) {
         // Has to be set before the first use of "a", "b" and "c", because the timer type is
         // chosen on creation. "d" is made after the reset and gets a plain timer.
         b.raisingHooks = true;
         b["a"].at(1);
         b["b"].at(1);
         b["c"].at(3);
         b["a"].onFire = [] { throw std::runtime_error("boom"); };
         b["c"].onFire = [] { throw std::runtime_error("boom"); };
         b.raisingHooks = false;
         // Due after both raising timers, so it fires only if the notifier has kept working past
         // each of them.
         b["d"].at(5);
       },
       {"a@1", "b@1", "c@3", "d@5"}},
      {"a timer destroyed while armed never fires",
       [](Bench& b) {
         b["a"].at(1);
         b.drop("a");
       },
       {}},
      {"an ownerless timer fires nothing",
       [](Bench& b) {
         b["a"].at(1);
         b["a"].orphan();
       },
       {}},
      {"a zombie fires nothing, and its time is spent",
       [](Bench& b) {
         b["a"].at(1);
         b["a"].timer->moxDoZombieReactors(true);
         // Time passes 1 while the timer is a zombie. Taking the mark away afterwards does not
         // bring the firing back, unlike a timer that was merely switched off.
         b.manual.advanceBy(2);
         b["a"].timer->moxDoZombieReactors(false);
       },
       {}},
      {"a timer switched off fires nothing",
       [](Bench& b) {
         b["a"].at(1);
         b["a"].timer->hasNotificationActiveIs(false);
       },
       {}},
      {"a timer due while switched off stays due and fires on the turn after it is back",
       [](Bench& b) {
         b["a"].at(1);
         b["b"].at(4);
         b["a"].timer->hasNotificationActiveIs(false);
         b.manual.advanceBy(2);
         // The due time is kept while the timer is off, rather than spent.
         EXPECT_EQ(b["a"].timer->timeMin(), b.start + 1);
         b["a"].timer->hasNotificationActiveIs(true);
         // Switching on does not call the handler directly. It runs on the next turn, when the
         // clock already shows 2, hence "a@2" for a timer armed at 1.
         EXPECT_TRUE(b.log.empty());
       },
       {"a@2", "b@4"}},
      {"switched off and on before its time, a timer fires at its time",
       [](Bench& b) {
         b["a"].at(3);
         b["a"].timer->hasNotificationActiveIs(false);
         b.manual.advanceBy(1);
         b["a"].timer->hasNotificationActiveIs(true);
       },
       {"a@3"}},
      {"a held timer armed again while off waits for its new time",
       [](Bench& b) {
         b["a"].at(1);
         b["a"].timer->hasNotificationActiveIs(false);
         b.manual.advanceBy(2);
         // Replaces the time held since 1, so switching the timer on again finds nothing due until
         // 6.
         b["a"].at(6);
         b["a"].timer->hasNotificationActiveIs(true);
       },
       {"a@6"}},
      {"a held timer marked a zombie lets its time go",
       [](Bench& b) {
         b["a"].at(1);
         b["a"].timer->hasNotificationActiveIs(false);
         b.manual.advanceBy(2);
         // The mark is set and removed before the timer is switched on, yet the held time is gone:
         // becoming a zombie drops it for good.
         b["a"].timer->moxDoZombieReactors(true);
         b["a"].timer->moxDoZombieReactors(false);
         b["a"].timer->hasNotificationActiveIs(true);
         EXPECT_EQ(b["a"].timer->timeMin(), inf);
       },
       {}},
  };
  runOnClockAndWheel(cases);
}

// The notifiers keep timers armed at non-decreasing times in lists in arming
// order, a few of them, and the rest in a heap; these cases move timers
// between lists, between a list and the heap, and out of a list's head,
// middle and tail. Whatever the place, the order is (time, arming order).
TEST(TimerTest, TimersInListsAndInTheHeapFireInTimeThenArmingOrder) {
  const std::vector<TimerCase> cases = {
      {"interleaved intervals",
       [](Bench& b) {
         // The times rise and fall by turns, so one list in non-decreasing order cannot take them
         // all. "c" and "e" share 9.5 and must still come out in arming order.
         b["a"].at(8);
         b["b"].at(2);
         b["c"].at(9.5);
         b["d"].at(3);
         b["e"].at(9.5);
         b["f"].at(4);
       },
       {"b@2", "d@3", "f@4", "a@8", "c@9.5", "e@9.5"}},
      {"more falling times than lists, and a time shared with the heap",
       [](Bench& b) {
         // Each time is smaller than those armed before it, so none can go behind another in a
         // list, and the lists run out. "z" and "y" then tie with the last and the first armed of
         // the row.
         for (int t = 9; t >= 1; --t) b["r" + std::to_string(t)].at(t);
         b["z"].at(1);
         b["y"].at(9);
       },
       {"r1@1", "z@1", "r2@2", "r3@3", "r4@4", "r5@5", "r6@6", "r7@7", "r8@8", "r9@9", "y@9"}},
      {"disarmed at a list's head, middle and tail, then one more armed",
       [](Bench& b) {
         // Rising times fit into one list, with "a" at its head, "c" in the middle and "e" at the
         // tail. Once "e" is gone, "f" at 4 can follow "d", which has the same time.
         for (int t = 1; t <= 5; ++t) b[std::string(1, char('a' + t - 1))].at(t);
         b["a"].timer->timeMinIs(inf);
         b["c"].timer->timeMinIs(inf);
         b["e"].timer->timeMinIs(inf);
         b["f"].at(4);
       },
       {"b@2", "d@4", "f@4"}},
      {"re-armed later, at the same time and earlier, out of a list",
       [](Bench& b) {
         b["a"].at(1);
         b["b"].at(2);
         b["c"].at(2);
         b["d"].at(3);
         // "c" is now the oldest arming at 2. "a" comes behind it, then "b", whose own re-arming
         // at an unchanged time also costs it its place.
         b["a"].at(2);
         b["b"].at(2);
         b["d"].at(0.5);
       },
       {"d@0.5", "c@2", "a@2", "b@2"}},
      {"a heap timer re-armed later comes back behind the earlier armed only",
       [](Bench& b) {
         for (int t = 9; t >= 2; --t) b["r" + std::to_string(t)].at(t);
         // "h" starts below the other times and then moves to 9, where "r9" was armed before it
         // and "z" after it. "g" at 8.5 goes between "r8" and "r9".
         b["h"].at(1);
         b["h"].at(9);
         b["z"].at(9);
         b["g"].at(8.5);
       },
       {"r2@2", "r3@3", "r4@4", "r5@5", "r6@6", "r7@7", "r8@8", "g@8.5", "r9@9", "h@9",
        "z@9"}},
      {"arms by a handler for now, for a past time and out of a list",
       [](Bench& b) {
         b["a"].at(1);
         b["c"].at(1);
         b["b"].at(5);
         // "c" was due together with "a" and goes first, although "y" has an earlier time. The
         // three armed here follow in time order, "y" at 0.5 and then "x" and "b" at 1, the last
         // two in arming order.
         b["a"].onFire = [&b] {
           b["x"].at(1);
           b["y"].at(0.5);
           b["b"].at(1);
         };
       },
       {"a@1", "c@1", "y@1", "x@1", "b@1"}},
  };
  runOnClockAndWheel(cases);
}

// Many timers armed, re-armed sooner and later, disarmed and fired in a
// seeded random mix, against a plain ordered model of (time, arming order).
TEST(TimerTest, ManyTimersFireInTimeThenArmingOrder) {
  for (On on : {On::kClock, On::kWheel}) {
    SCOPED_TRACE(on == On::kClock ? "clock" : "wheel");
    Bench b(on);
    // The key sorts by time and then by arming number, which is the order the notifier has to
    // keep. `armedAt` leads from a name back to its key, so the two maps must change together.
    std::map<std::pair<Seconds, int>, std::string> model;
    std::map<std::string, std::pair<Seconds, int>> armedAt;
    int armings = 0;
    unsigned rnd = 12345;
    auto next = [&rnd](unsigned n) {
      // Unsigned arithmetic wraps by definition, so the fixed seed gives the same sequence on
      // every run. The lowest bits of such a generator repeat quickly and are shifted away.
      rnd = rnd * 1103515245u + 12345u;
      return (rnd >> 8) % n;
    };
    std::vector<std::string> expected;
    for (int round = 0; round < 60; ++round) {
      for (int op = 0; op < 40; ++op) {
        const std::string name = "t" + std::to_string(next(150));
        // Both a disarm and a new arming end the earlier one, so it leaves the model before the
        // choice is made.
        if (auto it = armedAt.find(name); it != armedAt.end()) {
          model.erase(it->second);
          armedAt.erase(it);
        }
        if (next(5) == 0) {
          // This may also hit a timer that was never armed or has already fired, and must then
          // change nothing.
          b[name].timer->timeMinIs(inf);
          continue;
        }
        // Half-second steps, so that many timers share a time.
        const Seconds at = b.offset() + 0.5 * next(40);
        b[name].at(at);
        armedAt[name] = {at, armings};
        // The number goes up here, after both maps have used it for the same key.
        model[{at, armings++}] = name;
      }
      // Between 0 and 5.5 s ahead. With 0 the clock stays where it is, and the timers armed for
      // the present time are expected to fire.
      const Seconds until = b.offset() + 0.5 * next(12);
      while (!model.empty() && model.begin()->first.first <= until) {
        expected.push_back(model.begin()->second + "@" + text(model.begin()->first.first));
        armedAt.erase(model.begin()->second);
        model.erase(model.begin());
      }
      b.manual.advanceTo(b.start + until);
      // Both lists run from the start of the bench, so one wrong firing would spoil every later
      // round too; the assertion ends the test at the first.
      ASSERT_EQ(b.log, expected) << "round " << round;
    }
  }
}

TEST(TimerTest, AMassExpiryOnTheWheelIsSpreadOverTurnsInArmingOrder) {
  Bench b(On::kWheel);
  const size_t bound = Kov::TimerWheel::kFiredPerWake;
  // Two full turns and three timers left over for another one.
  const size_t total = 2 * bound + 3;
  std::vector<std::string> expected;
  for (size_t i = 0; i < total; ++i) {
    // Every timer at the same time, armed in reverse name order, so that the
    // order seen is the arming order and not the names'.
    const std::string name = "t" + std::to_string(100000 - i);
    b[name].at(1.0);
    expected.push_back(name + "@2");
  }
  b[std::string("late")].at(1.5);
  // Moves the time without running the loop, so the whole crowd is overdue at once and is logged
  // at 2 instead of 1. The turns are then run one by one.
  b.manual.time().advanceBy(2.0);
  b.manual.loop().runOnce(0.0);
  EXPECT_EQ(b.log.size(), bound) << "one turn fires at most the bound";
  b.manual.loop().runOnce(0.0);
  EXPECT_EQ(b.log.size(), 2 * bound);
  b.drain();
  // Its time of 1.5 passed as well, but it must wait until the three left over from 1.0 have
  // fired.
  expected.push_back("late@2");
  EXPECT_EQ(b.log, std::vector<std::string>(expected.begin(), expected.end()));
}

// A wake-up of the wheel on manual time may step on to the wheel's next due
// times by itself, but only where the turns in between would have run
// nothing else: whatever else is pending keeps its place between the times.
class TurnEndNote : public Mox::TurnEndHook {
 public:
  explicit TurnEndNote(Bench& b) : bench_(b) {}
  // Hands over the bare address, so the note has to live until the turn has ended.
  void ask() { Mox::activityManager()->atTurnEnd(this); }

 private:
  void onTurnEnd() override { bench_.note("end@" + text(bench_.offset())); }
  Bench& bench_;
};

struct AheadCase {
  const char* what;
  std::function<void(Bench&)> arrange;
  std::vector<std::string> fired;
  // Offset from the start up to which the case runs; last in the struct so that rows can leave it
  // out.
  Seconds until = 10;
};

TEST(TimerTest, AWheelWakeUpGoesOnToLaterTimesOnlyWhereNothingElseWouldRun) {
  const std::vector<AheadCase> cases = {
      {"each timer at its own time, in order",
       [](Bench& b) {
         b["c"].at(3);
         b["a"].at(1);
         b["b"].at(2);
       },
       {"a@1", "b@2", "c@3"}},
      {"the target stops the wake-up",
       [](Bench& b) {
         b["a"].at(1);
         b["b"].at(2);
         b["c"].at(3);
       },
       {"a@1", "b@2"},
       2.5},
      {"a handler's post runs before the next time",
       [](Bench& b) {
         b["a"].at(1);
         b["b"].at(2);
         b["a"].onFire = [&b] {
           Mox::activityManager()->post([&b] { b.note("post@" + text(b.offset())); });
         };
       },
       {"a@1", "post@1", "b@2"}},
      {"a handler's turn-end work runs before the next time",
       [](Bench& b) {
         b["a"].at(1);
         b["b"].at(2);
         // Captured by the reaction, which keeps the note alive after this function returns and
         // through the end of the turn.
         auto hook = std::make_shared<TurnEndNote>(b);
         b["a"].onFire = [hook] { hook->ask(); };
       },
       {"a@1", "end@1", "b@2"}},
      {"a timer armed by a handler for its own time fires before the next time",
       [](Bench& b) {
         b["a"].at(1);
         b["b"].at(2);
         b["a"].onFire = [&b] { b["x"].at(1); };
       },
       {"a@1", "x@1", "b@2"}},
      {"a clock timer between two times of the wheel",
       [](Bench& b) {
         b["a"].at(1);
         b["b"].at(2);
         // This timer sits on the clock itself, so the wheel must not go straight from 1 to 2 past
         // it.
         b.clockProbe("k").at(1.5);
       },
       {"a@1", "k@1.5", "b@2"}},
      {"a clock timer a handler arms between two times of the wheel",
       [](Bench& b) {
         b["a"].at(1);
         b["b"].at(2);
         b["a"].onFire = [&b] { b.clockProbe("k").at(1.5); };
       },
       {"a@1", "k@1.5", "b@2"}},
      {"a clock timer due with a wheel timer, armed before the wheel woke for it",
       [](Bench& b) {
         b["a"].at(1);
         b["b"].at(2);
         // "b" was armed first, but on its wheel. The wheel wakes for 1 and takes its place on the
         // clock for 2 only afterwards, behind "k", so "k" goes first.
         b.clockProbe("k").at(2);
       },
       {"a@1", "k@2", "b@2"}},
      {"a descriptor a handler made readable is read before the next time",
       [](Bench& b) {
         ASSERT_EQ(pipe(b.pipe), 0);
         b.manual.loop().watchFd(b.pipe[0], [&b] {
           char byte;
           // Reading the byte leaves the pipe empty, so the descriptor does not stay readable and
           // the note is written once.
           if (read(b.pipe[0], &byte, 1) == 1) b.note("fd@" + text(b.offset()));
         });
         b["a"].at(1);
         b["b"].at(2);
         b["a"].onFire = [&b] {
           const char byte = 1;
           ASSERT_EQ(write(b.pipe[1], &byte, 1), 1);
         };
       },
       {"a@1", "fd@1", "b@2"}},
  };
  for (const AheadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b(On::kWheel);
    c.arrange(b);
    b.manual.advanceTo(b.start + c.until);
    EXPECT_EQ(b.log, c.fired);
    if (b.pipe[0] >= 0) {
      // The loop has to stop watching the descriptor before it is closed.
      b.manual.loop().unwatchFd(b.pipe[0]);
      close(b.pipe[0]);
      close(b.pipe[1]);
    }
  }
}

// ---------------------------------------------------------------------------

class Sleeper : public Mox::PtrInterface {
 public:
  void handleWake() { ++runs; }
  int runs = 0;
};

template <class Policy>
using SleeperTimer = Kov::WheelTimer<Sleeper, &Sleeper::handleWake, Policy>;

template <class Policy>
std::vector<int> runsAfterBindings() {
  // The counts are running totals, one after each step. No timer is ever armed here, so a run can
  // only come from binding.
  Mox::Testing::ManualLoop manual;
  auto w1 = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  auto w2 = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  auto owner = Mox::make<Sleeper>();
  std::vector<int> runs;
  auto t = Mox::make<SleeperTimer<Policy>>(owner.ptr(), w1);
  runs.push_back(owner->runs);  // built bound
  t->notifierIs(w1);
  runs.push_back(owner->runs);  // same wheel
  t->notifierIs(w2);
  runs.push_back(owner->runs);  // another wheel
  t->notifierIs(nullptr);
  runs.push_back(owner->runs);  // unbound
  // Set while the timer is unbound, so the next binding is to a new wheel and would count if the
  // timer were not a zombie.
  t->moxDoZombieReactors(true);
  t->notifierIs(w1);
  runs.push_back(owner->runs);  // zombie
  auto u = Mox::make<SleeperTimer<Policy>>(owner.ptr());
  u->notifierIs(Ptr<const Kov::TimerWheel>(w2));
  runs.push_back(owner->runs);  // built unbound, then bound
  return runs;
}

TEST(TimerTest, BindingToANewWheelRunsTheHandlerWhenThePolicySaysSo) {
  // With the first policy the move to `w2` gives 1, and binding the second timer, built without a
  // wheel, gives 2. Building a timer bound, binding it to the same wheel, unbinding it and binding
  // a zombie add nothing.
  EXPECT_EQ(runsAfterBindings<Kov::RunOnRebind>(), (std::vector<int>{0, 0, 1, 1, 1, 2}));
  EXPECT_EQ(runsAfterBindings<Kov::QuietOnRebind>(), (std::vector<int>{0, 0, 0, 0, 0, 0}));

  // The same on the clock.
  Mox::Testing::ManualLoop manual;
  Mox::Testing::ManualLoop other;
  auto owner = Mox::make<Sleeper>();
  auto c = Mox::make<Mox::ClockTimer<Sleeper, &Sleeper::handleWake>>(owner.ptr(), manual.clock());
  EXPECT_EQ(owner->runs, 0);
  c->notifierIs(other.clock());
  EXPECT_EQ(owner->runs, 1);
}

TEST(TimerTest, AnArmedTimeMovesAlongWhenRebound) {
  Mox::Testing::ManualLoop manual;
  auto w1 = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  auto w2 = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  auto owner = Mox::make<Sleeper>();
  auto t = Mox::make<SleeperTimer<Kov::QuietOnRebind>>(owner.ptr(), w1);
  // The quiet policy keeps binding from running the handler, so the counts below come from expiry
  // alone.
  t->timeMinIs(manual.now() + 5);
  t->notifierIs(w2);
  EXPECT_EQ(w1->armedCount(), 0u);
  EXPECT_EQ(w2->armedCount(), 1u);
  // A notifier of the wrong type binds to nothing; the time waits unarmed.
  t->notifierIs(Ptr<const Mox::PtrInterface>(manual.clock()));
  EXPECT_EQ(t->notifier(), nullptr);
  EXPECT_EQ(w2->armedCount(), 0u);
  // The time set at the beginning has outlived two changes of notifier, and it is armed again
  // without another `timeMinIs`.
  t->notifierIs(w1);
  const Seconds start = manual.now();
  manual.advanceTo(start + 4.9);
  EXPECT_EQ(owner->runs, 0);
  manual.advanceTo(start + 5);
  EXPECT_EQ(owner->runs, 1);
  EXPECT_EQ(t->timeMin(), inf);
}

// ---------------------------------------------------------------------------

// Real-time behaviour without waiting: a time source that is not manual but
// moves only when the test says.
class SteppedRealTime : public Mox::TimeSource {
 public:
  Seconds now() override { return t; }
  Seconds peek() const override { return t; }
  Seconds t = 10.0;
};

TEST(TimerTest, OnRealTimeTheWheelWakesOnTickBoundaries) {
  struct Case {
    Mox::U32 tickMsecs;
    Seconds due;
    Seconds wake;
  };
  // Wake times are rounded up to a multiple of the tick: with 250 ms, 10.3 lies between 10.25 and
  // 10.5 and gives 10.5. A time on a boundary stays, even one before the present 10.0, and a tick
  // of 0 leaves times as they are.
  const std::vector<Case> cases = {
      {100, 10.05, 10.1}, {100, 10.1, 10.1}, {100, 10.3, 10.3},
      {250, 10.3, 10.5},  {100, 9.0, 9.0},   {0, 10.37, 10.37},
  };
  auto source = Mox::make<SteppedRealTime>();
  auto clock = Mox::make<Mox::Clock>(source);
  for (const auto& c : cases) {
    SCOPED_TRACE(text(c.due) + " on ticks of " + std::to_string(c.tickMsecs));
    auto wheel = Mox::make<Kov::TimerWheel>(nullptr, clock, c.tickMsecs);
    EXPECT_NEAR(wheel->wakeTime(c.due), c.wake, 1e-9);
    // Compared without tolerance: a boundary rounded to just below the due time would wake the
    // wheel before the timer is due.
    EXPECT_GE(wheel->wakeTime(c.due), c.due);
  }

  // One clock notifiee for the whole wheel, at the boundary after the
  // earliest timer; a wake-up fires what is due by then, in time order.
  auto wheel = Mox::make<Kov::TimerWheel>(nullptr, clock);
  std::vector<Ptr<Sleeper>> owners;
  std::vector<Ptr<SleeperTimer<Kov::RunOnRebind>>> timers;
  // The default tick puts 10.03 and 10.08 on the boundary at 10.1 and 10.12 on the one at 10.2.
  // The latest is armed first, so each of the next two brings no second entry on the clock.
  for (Seconds due : {10.12, 10.03, 10.08}) {
    owners.push_back(Mox::make<Sleeper>());
    timers.push_back(Mox::make<SleeperTimer<Kov::RunOnRebind>>(owners.back().ptr(), wheel));
    timers.back()->timeMinIs(due);
  }
  EXPECT_EQ(clock->armedCount(), 1u);
  EXPECT_NEAR(clock->nextDue(), 10.1, 1e-9);
  // Steps exactly to the boundary, so the wheel is due and 10.12 is not.
  source->t = clock->nextDue();
  clock->runDue();
  EXPECT_EQ(owners[0]->runs, 0);
  EXPECT_EQ(owners[1]->runs, 1);
  EXPECT_EQ(owners[2]->runs, 1);
  EXPECT_NEAR(clock->nextDue(), 10.2, 1e-9);
  timers[0]->timeMinIs(inf);
  // With its last timer disarmed, the wheel leaves the clock too and causes no idle wake-up.
  EXPECT_EQ(clock->armedCount(), 0u);
}

}  // namespace
