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
#include <cstdint>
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

class TimedNotifier;

// What a timed notifier files: an absolute time, the arming number that
// orders equal times, and the entry's slot. The base of the clock's and the
// wheel's notifiees (TimedNotifiee) and of a timer held inside its owner
// (EmbeddedTimer).
class TimedEntry {
 public:
  TimedEntry(const TimedEntry&) = delete;
  TimedEntry& operator=(const TimedEntry&) = delete;

  Seconds timeMin() const { return timeMin_; }

 protected:
  TimedEntry() = default;
  ~TimedEntry() = default;

  // What to do with an entry whose time has come on notifier `on`.
  enum class Due {
    kFire,   // deliver it
    kHold,   // delivery is off: keep the time until it is back on
    kSpend,  // deliver nothing; the time is spent
  };
  virtual Due moxDue(const TimedNotifier* on) const = 0;
  // What the notifier keeps alive while the entry's handler runs; null when
  // nothing is counted.
  virtual const PtrInterface* moxLife() const = 0;
  // The time has come.
  virtual void moxFire() = 0;
  // The handler raised.
  virtual void moxFireException() {}
  // The entry is filed on `on`, or (null) no longer filed.
  virtual void moxFiledOn(const TimedNotifier* on) {}
  // The entry is among the next to come due: start loading what its handler
  // reads, while the ones before it run (a mass expiry visits entries
  // anywhere in memory). Step 1 comes when the entry itself was fetched, step
  // 2 one firing later, when what step 1 asked for is most likely at hand,
  // so a chain of pointers is followed one link a step. Loads nothing by
  // default.
  virtual void moxPrefetch(int step) const {}

  // Filed on the notifier (in its heap, or waiting to be filed again).
  bool filed() const { return slot_ != kNoSlot; }
  static constexpr U32 kNoSlot = ~U32(0);

  Seconds timeMin_ = inf;
  U64 seq_ = 0;
  // The entry's number on the notifier it is filed on (kNoSlot: none).
  U32 slot_ = kNoSlot;
  // Came due while delivery was off; timeMin_ is the time it came due at.
  bool held_ = false;

 private:
  friend class TimedNotifier;
};

// A notifier whose notifiees are woken at absolute times: the base of the
// clock and of the timer wheel. Each filed notifiee has a number, which it
// knows; the notifier keeps, by number, a small record of where the notifiee
// is filed. Notifiees are fired in (time, arming order), from two kinds of
// place:
// - Runs: a few lists, each in (time, arming order) from head to tail. An
//   arm at a time no earlier than some run's tail is appended to the run
//   with the latest such tail; nearly every timer of a mass expiry is armed
//   at the time of arming plus the same interval, so they all go to one run,
//   and arming, re-arming, disarming and firing are a few link writes in the
//   records, with no search. Re-arming a notifiee in a run takes it out and
//   files it anew.
// - A 4-ary heap for the arms that fit no run. Its slots live in one array
//   and hold their key, so re-ordering it reads no notifiee. Re-arming a
//   notifiee of the heap later leaves its slot where it is: the slot is
//   re-filed at the notifiee's real time when it reaches the top.
// The next to fire is the earliest of the runs' heads and the heap's top.
// A mass expiry follows its run's links ahead of the firing to load the
// next notifiees (they lie anywhere in memory). Arming, disarming and firing
// allocate nothing once the tables have grown. An armed notifiee holds a
// counted reference to the notifier it is armed on, so the notifier outlives
// every entry.
class TimedNotifier : public Notifier {
 public:
  // The earliest armed time, +infinity when nothing is armed.
  Seconds nextDue() const;
  size_t armedCount() const { return armed_; }

 protected:
  TimedNotifier() = default;
  ~TimedNotifier() override;

  // Fires, in (time, arming order), every entry due at or before `t` that
  // was armed before the call; returns how many were taken. A taken notifiee
  // has its time reset to +infinity and hears onTime() when it is
  // deliverable. One whose delivery is switched off keeps its time and is
  // armed again when delivery comes back; a zombie's time is spent. A
  // handler that raises gets onNotificationException(). At most `max` are
  // taken; the others stay due for the next call.
  size_t fireDue(Seconds t, size_t max = SIZE_MAX) const;
  // The earliest armed time may have changed.
  virtual void onNextDue() const {}
  // Nothing is due at or before `t`: no armed time by then, and none taken
  // by a running fireDue that waits for the next call.
  bool nothingDueBy(Seconds t) const { return deferred_.empty() && nextDue() > t; }

 private:
  friend class TimedNotifiee;
  template <class Owner, void (Owner::*Handler)(), class N, class Policy>
  friend class EmbeddedTimer;
  struct Slot {
    Seconds time;
    U64 seq;
    TimedEntry* n;
    U32 id;  // n's number
  };
  // By number: the filed notifiee and where it is. In a run, `prev` and
  // `next` are its neighbours' numbers, or kEnd and the run's index at the
  // head and the tail; in the heap, `prev` is kInHeap and its slot's index;
  // waiting in deferred_, kDeferred and its index there. A free record has
  // no notifiee and `next` is the next free number.
  struct Record {
    TimedEntry* n;
    U32 prev;
    U32 next;
  };
  struct Run {
    U32 head;
    U32 tail;
    // The head's (time, arming number), and the tail's or a later one.
    Seconds headTime;
    U64 headSeq;
    Seconds tailTime;
    U64 tailSeq;
  };
  static constexpr U32 kNoSlot = TimedEntry::kNoSlot;
  static constexpr U32 kTagMask = U32(3) << 30;
  static constexpr U32 kEnd = U32(1) << 30;
  static constexpr U32 kInHeap = U32(2) << 30;
  static constexpr U32 kDeferred = U32(3) << 30;
  static constexpr U32 kIndexMask = ~kTagMask;
  static constexpr unsigned kRuns = 8;
  // Where fireDue takes the next entry from: a run's index, the heap, or
  // nowhere.
  static constexpr unsigned kFromHeap = kRuns;
  static constexpr unsigned kNowhere = kRuns + 1;
  static bool less(Seconds at, U64 as, Seconds bt, U64 bs) {
    return at < bt || (at == bt && as < bs);
  }
  static bool less(const Slot& a, const Slot& b) { return less(a.time, a.seq, b.time, b.seq); }
  void arm(TimedEntry* n, Seconds t) const;
  // `n`, armed here, moves to (t, a new arming number).
  void rearm(TimedEntry* n, Seconds t) const;
  void disarm(TimedEntry* n) const;
  // Files `n`, which has its number, at its (time, arming number): at the
  // tail of a run where that keeps the run's order, else in the heap.
  void file(TimedEntry* n) const;
  // The run `n` may be appended to, or kRuns.
  unsigned runFor(const TimedEntry* n) const;
  void append(unsigned r, TimedEntry* n) const;
  // Takes the record `id` out of its run.
  void unlink(U32 id) const;
  // Reads the keys of heads that changed since they were last read.
  void readHeads() const;
  // Takes `n` out of wherever it is filed; it keeps its number.
  void unfile(TimedEntry* n) const;
  // `n` is the next to fire (time, then arming order).
  bool first(const TimedEntry* n) const;
  // Where the earliest entry is, counting only runs whose head was armed
  // before `limit`; kNowhere when nothing is armed there.
  unsigned earliest(U64 limit) const;
  // Gives `n` a number, or takes its number back.
  U32 idFor(TimedEntry* n) const;
  void idDel(TimedEntry* n) const;
  void push(TimedEntry* n) const;
  void removeAt(size_t i) const;
  void siftUp(size_t i) const;
  void siftDown(size_t i) const;
  void place(size_t i, const Slot& s) const;
  // After an entry was taken from `from`: the entries most likely due next
  // are fetched, or asked to load what they read (moxPrefetch).
  void prefetchNext(unsigned from) const;
  // Re-files slots at the top whose notifiee was re-armed later.
  void settleTop() const;

  mutable std::vector<Slot> heap_;
  mutable std::vector<Record> records_;
  mutable U32 freeIds_ = kNoSlot;
  mutable Run runs_[kRuns] = {};
  // Bit r: run r has entries.
  mutable U32 runsUsed_ = 0;
  // Bit r: run r's head key is not read yet (readHeads).
  mutable U32 headsUnread_ = 0;
  mutable size_t armed_ = 0;
  // Taken during fireDue but armed during it: they wait for the next call.
  mutable std::vector<TimedEntry*> deferred_;
  mutable U64 seq_ = 0;
};

// The common part of the clock's and the timer wheel's notifiees.
class TimedNotifiee : public NotifieeBase, public TimedEntry {
 public:
  using TimedEntry::timeMin;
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
  Due moxDue(const TimedNotifier* on) const override;
  const PtrInterface* moxLife() const override { return this; }
  void moxFire() override { onTime(); }
  void moxFireException() override { onNotificationException(); }
  void moxFiledOn(const TimedNotifier* on) override { armedOn_ = on; }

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

  // For a notifiee's handler that fires timers of its own (a timer wheel's
  // wake-up): asks to move the time on to `t` and go on firing there, inside
  // the same wake-up. The loop grants it on manual time only, within the
  // span of an advanceTo, and only when up to `t` it would run nothing else
  // (no posts, no turn-end work, no watched descriptors, none of the clock's
  // own notifiees due by `t`), so that the handlers see what the turns at
  // each due time would have shown them. True: the time is `t` now.
  bool runAheadTo(Seconds t) const { return runAhead_ && runAhead_(runAheadOwner_, t); }

 private:
  friend class EventLoop;
  Ptr<TimeSource> source_;
  // Set by the event loop that owns the clock.
  bool (*runAhead_)(const void* owner, Seconds t) = nullptr;
  const void* runAheadOwner_ = nullptr;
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

// A timer held inside its owner, for owners made by the hundred thousand (one
// per membership): no reference count or place in the notifier's list of its
// own, the owner's lifetime; what keeps it alive while its handler runs is
// the owner. It behaves as a TimerReactor<Owner, Handler, Policy> bound to a
// NotifierT (the clock or a timer wheel): armed with timeMinIs (absolute
// seconds; +infinity or NaN disarms; re-arming replaces), its handler runs
// when the time comes; a time that comes while its delivery is off is held
// until delivery is back; a zombie delivers nothing and spends a held time;
// binding it to a new non-null notifier runs Handler once when Policy says
// so (notifierIsQuiet binds without running it); unbinding keeps the time,
// which moves along to the next notifier.
template <class Owner, void (Owner::*Handler)(), class NotifierT, class Policy = RunOnRebind>
class EmbeddedTimer final : public TimedEntry {
 public:
  explicit EmbeddedTimer(Owner* owner) : owner_(owner) {}
  ~EmbeddedTimer() { disarm(); }

  Owner* owner() const { return owner_; }
  const Ptr<const NotifierT>& notifier() const { return on_; }
  void notifierIs(const Ptr<const NotifierT>& n) { bind(n, Policy::kRunOnRebind); }
  void notifierIsQuiet(const Ptr<const NotifierT>& n) { bind(n, false); }

  void timeMinIs(Seconds t) {
    if (t != t) t = inf;
    if (t < inf && on_ && filed()) {
      on_->rearm(this, t);
      return;
    }
    disarm();
    timeMin_ = t;
    if (t < inf && on_) on_->arm(this, t);
  }

  bool notificationActive() const { return active_; }
  void hasNotificationActiveIs(bool b) {
    if (zombie_) {
      activeBeforeZombie_ = b;
      return;
    }
    active_ = b;
    if (!b || !held_) return;
    held_ = false;
    if (on_ && !filed()) on_->arm(this, timeMin_);
  }
  bool moxZombie() const { return zombie_; }
  void moxDoZombieReactors(bool z) {
    if (z && held_) {
      held_ = false;
      timeMin_ = inf;
    }
    if (z == zombie_) return;
    if (z) {
      activeBeforeZombie_ = active_;
      active_ = false;
    } else {
      active_ = activeBeforeZombie_;
    }
    zombie_ = z;
  }

 private:
  void bind(const Ptr<const NotifierT>& n, bool run) {
    if (n == on_) return;
    disarm();
    on_ = n;
    if (n && !zombie_ && run) fire();
    // The handler may have armed anew; otherwise the earlier time moves along.
    if (on_ && !filed() && timeMin_ < inf) on_->arm(this, timeMin_);
  }
  void disarm() {
    held_ = false;
    if (filed() && on_) on_->disarm(this);
  }
  void fire() {
    if (!owner_ || zombie_ || !active_) return;
    // An owner still under construction has no counted holder yet.
    Ptr<Owner> keep(owner_->references() ? owner_ : nullptr);
    (owner_->*Handler)();
  }
  Due moxDue(const TimedNotifier* on) const override {
    if (on != on_.ptr()) return Due::kSpend;
    if (!active_ && !zombie_) return Due::kHold;
    return active_ && !zombie_ ? Due::kFire : Due::kSpend;
  }
  const PtrInterface* moxLife() const override { return owner_; }
  void moxFire() override { fire(); }
  // An owner with a timerPrefetch(step) is told when its timer is among the
  // next due.
  void moxPrefetch(int step) const override {
    if constexpr (requires(const Owner& o) { o.timerPrefetch(step); }) {
      if (owner_) owner_->timerPrefetch(step);
    }
  }

  // The flags first: they fit beside the entry's own fields.
  bool active_ = true;
  bool zombie_ = false;
  bool activeBeforeZombie_ = true;
  Owner* owner_;
  Ptr<const NotifierT> on_;
};

}  // namespace Mox
