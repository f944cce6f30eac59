// Time: time sources, the clock and the notifiees that it wakes at an
// absolute time.
//
// A notifiee of a timed notifier (the clock, a timer wheel) is armed with
// timeMinIs(t), t in absolute seconds of the notifier's time base. Re-arming
// replaces the earlier time; +infinity disarms. Arming never delivers
// anything by itself: the event loop runs due notifiees on its turns, so a
// time already past fires on the next turn. Notifiees due at the same time
// fire in the order they were (last) armed. Just before onTime() runs,
// timeMin() is back at +infinity, so the handler may arm again. A notifiee
// that comes due while its delivery is switched off stays due and fires on
// the next turn after delivery is switched on again.
#pragma once

#include <cstddef>
#include <vector>
#include <type_traits>

#include "Mox/Notifier.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"

namespace Mox {

// The activity a state machine runs on. There is only the default activity,
// named by a null pointer, so nothing ever builds one.
class ActivityConfig : public PtrInterface {
 protected:
  ActivityConfig() = default;
};

// Where the time comes from.
class TimeSource : public PtrInterface {
 public:
  // The time as code reads it through Mox::now().
  virtual Seconds now() = 0;
  // The same without side effects; the loop and the timers use it.
  virtual Seconds peek() const = 0;
  // Hand-driven time: timers fire at exactly their due time.
  virtual bool isManual() const { return false; }
};

// CLOCK_MONOTONIC, in seconds.
class RealTime final : public TimeSource {
 public:
  Seconds now() override { return peek(); }
  Seconds peek() const override;
};

// Time that moves only when told. With a per-read step, every now() returns
// the current time and then moves it on by the step, so code that loops
// until a deadline read from now() sees its deadline come.
class ManualTime final : public TimeSource {
 public:
  explicit ManualTime(Seconds start = 0.0) : time_(start) {}

  Seconds now() override {
    const Seconds t = time_;
    time_ += step_;
    return t;
  }
  Seconds peek() const override { return time_; }
  bool isManual() const override { return true; }

  // Time never goes back.
  void timeIs(Seconds t);
  void advanceBy(Seconds dt) { timeIs(time_ + dt); }

  Seconds perReadStep() const { return step_; }
  void perReadStepIs(Seconds s);

 private:
  Seconds time_;
  Seconds step_ = 0.0;
};

class TimedNotifiee;

// A notifier whose notifiees are woken at absolute times: the base of the
// clock and of the timer wheel. Armed notifiees sit in a 4-ary heap ordered
// by (time, arming order) whose slots live in one array; each notifiee knows
// its slot, so arming, disarming and firing allocate nothing. Re-arming a
// notifiee later leaves its slot where it is: the slot is re-filed at the
// notifiee's real time when it reaches the top. An armed notifiee holds a
// counted reference to the notifier it is armed on, so the notifier outlives
// every entry.
class TimedNotifier : public Notifier {
 public:
  // The earliest armed time, +infinity when nothing is armed.
  Seconds nextDue() const {
    settleTop();
    return heap_.empty() ? inf : heap_[0].time;
  }
  size_t armedCount() const { return heap_.size() + deferred_.size(); }

 protected:
  TimedNotifier() = default;
  ~TimedNotifier() override;

  // Fires, in (time, arming order), every notifiee due at or before `t` that
  // was armed before the call; returns how many were taken. A taken notifiee
  // has its time reset to +infinity and hears onTime() when it is
  // deliverable. One whose delivery is switched off keeps its time and is
  // armed again when delivery comes back; a zombie's time is spent. A
  // handler that raises gets onNotificationException().
  size_t fireDue(Seconds t) const;
  // The earliest armed time may have changed.
  virtual void onNextDue() const {}

 private:
  friend class TimedNotifiee;
  struct Slot {
    Seconds time;
    U64 seq;
    TimedNotifiee* n;
  };
  static constexpr U32 kNoSlot = ~U32(0);
  // Set in a notifiee's slot index while it waits in deferred_.
  static constexpr U32 kDeferredBit = U32(1) << 31;
  static bool less(const Slot& a, const Slot& b) {
    return a.time < b.time || (a.time == b.time && a.seq < b.seq);
  }
  void arm(TimedNotifiee* n, Seconds t) const;
  // `n`, armed here, moves to (t, a new arming number).
  void rearm(TimedNotifiee* n, Seconds t) const;
  void disarm(TimedNotifiee* n) const;
  void push(TimedNotifiee* n) const;
  void removeAt(size_t i) const;
  void siftUp(size_t i) const;
  void siftDown(size_t i) const;
  void place(size_t i, const Slot& s) const;
  // Re-files slots at the top whose notifiee was re-armed later.
  void settleTop() const;

  mutable std::vector<Slot> heap_;
  // Taken during fireDue but armed during it: they wait for the next call.
  mutable std::vector<TimedNotifiee*> deferred_;
  mutable U64 seq_ = 0;
};

// The common part of the clock's and the timer wheel's notifiees.
class TimedNotifiee : public NotifieeBase {
 public:
  Seconds timeMin() const { return timeMin_; }
  // Arms at absolute time `t` (+infinity, or NaN, disarms). Arming again,
  // at the same time too, moves the notifiee behind the others armed for
  // that time. An unbound notifiee keeps the time and is armed with it when
  // it is bound.
  void timeMinIs(Seconds t);
  // The time has come.
  virtual void onTime() {}

  // A time that came while delivery was off is armed again when it is back.
  void hasNotificationActiveIs(bool b) override;
  void moxDoZombieReactors(bool z) override;

 protected:
  TimedNotifiee() = default;
  ~TimedNotifiee() override;

  // Binding (see NotifieeBase::notifierBaseIs); an armed time moves along to
  // the new notifier.
  void timedNotifierIs(const TimedNotifier* n);

 private:
  friend class TimedNotifier;
  // Binding goes through timedNotifierIs only.
  using NotifieeBase::notifierBaseIs;
  bool armed() const { return armedOn_ != nullptr; }
  void disarm();

  Seconds timeMin_ = inf;
  U64 seq_ = 0;
  U32 slot_ = TimedNotifier::kNoSlot;
  // Came due while delivery was off; timeMin_ is the time it came due at.
  bool held_ = false;
  Ptr<const TimedNotifier> armedOn_;
};

// The typed read-only notifiee of timed notifier type T.
template <class T>
class TimedNotifieeConstOf : public TimedNotifiee {
 public:
  using NotifierType = T;
  Ptr<const T> notifier() const {
    return Ptr<const T>(static_cast<const T*>(this->notifierBase()));
  }
  void notifierIs(const Ptr<const T>& n) { timedNotifierIs(n.ptr()); }
  template <class U, std::enable_if_t<std::is_convertible_v<U*, const T*>, int> = 0>
  void notifierIs(const Ptr<U>& n) {
    timedNotifierIs(n.ptr());
  }
  void notifierIs(const T* n) { timedNotifierIs(n); }
  // A notifier of the wrong type binds to nothing.
  void notifierIs(const Ptr<const PtrInterface>& p) {
    timedNotifierIs(dynamic_cast<const T*>(p.ptr()));
  }
  void notifierIs(std::nullptr_t) { timedNotifierIs(nullptr); }
};

// The process clock (one per event loop): absolute seconds from a time
// source, and the notifiees waiting for a time.
class Clock : public TimedNotifier {
 public:
  class NotifieeConst;
  class Notifiee;

  explicit Clock(Ptr<TimeSource> source);

  // Reads the time source (a manual source may step on).
  Seconds now() const { return source_->now(); }
  // The current time without stepping.
  Seconds peek() const { return source_->peek(); }
  const Ptr<TimeSource>& timeSource() const { return source_; }
  bool isManual() const { return source_->isManual(); }

  // Runs the notifiees that are due now and were armed before the call, in
  // (time, arming order); returns how many fired. The event loop calls it
  // once a turn.
  size_t runDue() const;

 private:
  Ptr<TimeSource> source_;
};

class Clock::NotifieeConst : public TimedNotifieeConstOf<Clock> {};

// The writable twin.
class Clock::Notifiee : public Clock::NotifieeConst {
 public:
  Ptr<Clock> notifier() const {
    return Ptr<Clock>(const_cast<Clock*>(static_cast<const Clock*>(this->notifierBase())));
  }
};

// The current time of the process clock.
Seconds now();

// The clock of the activities.
class ActivityFacility {
 public:
  static Ptr<Clock> clock();
};

// What a timer reactor does when it is bound to a new, non-null notifier
// after its construction.
struct RunOnRebind {
  static constexpr bool kRunOnRebind = true;
};
struct QuietOnRebind {
  static constexpr bool kRunOnRebind = false;
};

// A timer reactor: a timed notifiee (Base) owned by a state machine whose
// onTime() calls the owner's Handler. It delivers nothing while ownerless,
// a zombie or switched off, and keeps its owner and itself alive for the
// call. Built with a notifier it binds quietly; a later binding to another
// non-null notifier runs Handler once when Policy says so.
template <class Owner, void (Owner::*Handler)(), class Policy, class Base>
class TimerReactor : public Reactor<Owner, Base> {
 public:
  explicit TimerReactor(Owner* owner = nullptr) : Reactor<Owner, Base>(owner) {}
  template <class N>
  TimerReactor(Owner* owner, const N& notifier) : Reactor<Owner, Base>(owner) {
    quiet_ = true;
    this->notifierIs(notifier);
    quiet_ = false;
  }

  void onTime() override { fire(); }

 protected:
  void onNotifierRebound() override {
    if (Policy::kRunOnRebind && !quiet_) fire();
  }

 private:
  void fire() {
    Owner* o = this->owner();
    if (!o || this->moxZombie() || !this->notificationActive()) return;
    // An owner still under construction has no counted holder yet; holding
    // it here would free it.
    Ptr<Owner> keepOwner(o->references() ? o : nullptr);
    Ptr<TimerReactor> keepSelf(this->references() ? this : nullptr);
    (o->*Handler)();
  }

  bool quiet_ = false;
};

// A timer on the clock: `using MoxFooTimer = Mox::ClockTimer<Sm, &Sm::handleFoo>;`
// Base may be Clock::Notifiee for a writable reactor.
template <class Owner, void (Owner::*Handler)(), class Policy = RunOnRebind,
          class Base = Clock::NotifieeConst>
class ClockTimer : public TimerReactor<Owner, Handler, Policy, Base> {
 public:
  using TimerReactor<Owner, Handler, Policy, Base>::TimerReactor;
};

}  // namespace Mox
