#include "Mox/Clock.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "Mox/Exception.h"

namespace Mox {

Seconds RealTime::peek() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Seconds>(ts.tv_sec) + static_cast<Seconds>(ts.tv_nsec) * 1e-9;
}

void ManualTime::timeIs(Seconds t) {
  MOX_ASSERT(t >= time_);
  time_ = t;
}

void ManualTime::perReadStepIs(Seconds s) {
  MOX_ASSERT(s >= 0.0);
  step_ = s;
}

// ---------------------------------------------------------------------------

TimedNotifier::~TimedNotifier() {
  // Every armed entry holds a counted reference to us.
  MOX_ASSERT(armed_ == 0);
}

// --- numbers ----------------------------------------------------------------

U32 TimedNotifier::idFor(TimedEntry* n) const {
  U32 id;
  if (freeIds_ != kNoSlot) {
    id = freeIds_;
    freeIds_ = records_[id].next;
  } else {
    // The top bits of a record's links say what the rest is.
    if (records_.size() >= kIndexMask) throw std::length_error("too many armed timers");
    id = U32(records_.size());
    records_.push_back({});
  }
  records_[id] = Record{n, 0, 0};
  n->slot_ = id;
  ++armed_;
  return id;
}

void TimedNotifier::idDel(TimedEntry* n) const {
  const U32 id = n->slot_;
  records_[id] = Record{nullptr, 0, freeIds_};
  freeIds_ = id;
  n->slot_ = kNoSlot;
  --armed_;
}

// --- the heap ---------------------------------------------------------------

void TimedNotifier::place(size_t i, const Slot& s) const {
  heap_[i] = s;
  records_[s.id].prev = kInHeap | U32(i);
}

void TimedNotifier::siftUp(size_t i) const {
  const Slot s = heap_[i];
  while (i > 0) {
    const size_t parent = (i - 1) / 4;
    if (!less(s, heap_[parent])) break;
    place(i, heap_[parent]);
    i = parent;
  }
  place(i, s);
}

void TimedNotifier::siftDown(size_t i) const {
  const size_t n = heap_.size();
  const Slot s = heap_[i];
  for (;;) {
    const size_t first = 4 * i + 1;
    if (first >= n) break;
    const size_t last = std::min(first + 4, n);
    size_t best = first;
    for (size_t c = first + 1; c < last; ++c) {
      if (less(heap_[c], heap_[best])) best = c;
    }
    if (!less(heap_[best], s)) break;
    place(i, heap_[best]);
    i = best;
  }
  place(i, s);
}

void TimedNotifier::push(TimedEntry* n) const {
  heap_.push_back(Slot{n->timeMin_, n->seq_, n, n->slot_});
  siftUp(heap_.size() - 1);
}

void TimedNotifier::removeAt(size_t i) const {
  const size_t lastIndex = heap_.size() - 1;
  if (i != lastIndex) {
    const Slot moved = heap_[lastIndex];
    heap_.pop_back();
    place(i, moved);
    if (i > 0 && less(moved, heap_[(i - 1) / 4])) {
      siftUp(i);
    } else {
      siftDown(i);
    }
  } else {
    heap_.pop_back();
  }
}

void TimedNotifier::settleTop() const {
  // A slot's key is never later than its notifiee's real (time, arming
  // number); re-filing moves it to where the real one belongs: a run's tail
  // where that keeps the run's order, else down the heap.
  while (!heap_.empty()) {
    Slot& top = heap_[0];
    TimedEntry* n = top.n;
    if (top.time == n->timeMin_ && top.seq == n->seq_) return;
    const unsigned r = runFor(n);
    if (r < kRuns) {
      removeAt(0);
      append(r, n);
      continue;
    }
    top.time = n->timeMin_;
    top.seq = n->seq_;
    siftDown(0);
  }
}

// --- the runs ---------------------------------------------------------------

unsigned TimedNotifier::runFor(const TimedEntry* n) const {
  // The run with the latest tail that `n` may follow; an empty run when
  // none, while one is left.
  const Seconds t = n->timeMin_;
  const U64 s = n->seq_;
  unsigned best = kRuns;
  for (U32 used = runsUsed_; used != 0; used &= used - 1) {
    const unsigned r = unsigned(__builtin_ctz(used));
    const Run& run = runs_[r];
    if (run.tailTime > t || run.tailSeq > s) continue;
    if (best == kRuns || run.tailTime > runs_[best].tailTime) best = r;
  }
  if (best == kRuns && runsUsed_ != (U32(1) << kRuns) - 1) best = unsigned(__builtin_ctz(~runsUsed_));
  return best;
}

void TimedNotifier::append(unsigned r, TimedEntry* n) const {
  const U32 id = n->slot_;
  Run& run = runs_[r];
  Record& rec = records_[id];
  rec.next = kEnd | r;
  if (runsUsed_ & (U32(1) << r)) {
    rec.prev = run.tail;
    records_[run.tail].next = id;
  } else {
    runsUsed_ |= U32(1) << r;
    headsUnread_ &= ~(U32(1) << r);
    rec.prev = kEnd | r;
    run.head = id;
    run.headTime = n->timeMin_;
    run.headSeq = n->seq_;
  }
  run.tail = id;
  run.tailTime = n->timeMin_;
  run.tailSeq = n->seq_;
}

void TimedNotifier::unlink(U32 id) const {
  const Record& rec = records_[id];
  const U32 prev = rec.prev;
  const U32 next = rec.next;
  if ((prev & kTagMask) == kEnd) {
    const unsigned r = prev & kIndexMask;
    Run& run = runs_[r];
    if ((next & kTagMask) == kEnd) {
      runsUsed_ &= ~(U32(1) << r);
      return;
    }
    records_[next].prev = prev;
    run.head = next;
    // The new head's key is read when it is next asked for: a refresh takes
    // its timer out of the head most often, and reading the next one's
    // notifiee then would cost a load of memory that nothing else needs yet.
    headsUnread_ |= U32(1) << r;
    return;
  }
  Record& p = records_[prev];
  p.next = next;
  if ((next & kTagMask) == kEnd) {
    // The old tail's key stays as the run's: it is later than the new
    // tail's, so an arm that may follow it may follow the new tail too.
    runs_[next & kIndexMask].tail = prev;
    return;
  }
  records_[next].prev = prev;
}

void TimedNotifier::readHeads() const {
  for (U32 unread = headsUnread_ & runsUsed_; unread != 0; unread &= unread - 1) {
    Run& run = runs_[__builtin_ctz(unread)];
    const TimedEntry* h = records_[run.head].n;
    run.headTime = h->timeMin_;
    run.headSeq = h->seq_;
  }
  headsUnread_ = 0;
}

// --- filing -----------------------------------------------------------------

void TimedNotifier::file(TimedEntry* n) const {
  const unsigned r = runFor(n);
  if (r < kRuns) {
    append(r, n);
  } else {
    push(n);
  }
}

void TimedNotifier::unfile(TimedEntry* n) const {
  const U32 id = n->slot_;
  const U32 where = records_[id].prev;
  switch (where & kTagMask) {
    case kInHeap:
      removeAt(where & kIndexMask);
      return;
    case kDeferred: {
      const size_t d = where & kIndexMask;
      TimedEntry* last = deferred_.back();
      deferred_[d] = last;
      records_[last->slot_].prev = kDeferred | U32(d);
      deferred_.pop_back();
      return;
    }
    default:
      unlink(id);
  }
}

bool TimedNotifier::first(const TimedEntry* n) const {
  const U32 where = records_[n->slot_].prev;
  const U32 tag = where & kTagMask;
  Seconds t;
  U64 s;
  if (tag == kInHeap) {
    if ((where & kIndexMask) != 0) return false;
    readHeads();
    t = heap_[0].time;
    s = heap_[0].seq;
  } else if (tag == kEnd) {
    readHeads();
    const Run& run = runs_[where & kIndexMask];
    t = run.headTime;
    s = run.headSeq;
    if (!heap_.empty() && less(heap_[0], Slot{t, s, nullptr, 0})) return false;
  } else {
    return false;
  }
  for (U32 used = runsUsed_; used != 0; used &= used - 1) {
    const Run& run = runs_[__builtin_ctz(used)];
    if (less(run.headTime, run.headSeq, t, s)) return false;
  }
  return true;
}

unsigned TimedNotifier::earliest(U64 limit) const {
  readHeads();
  unsigned from = heap_.empty() ? kNowhere : kFromHeap;
  Seconds t = from == kFromHeap ? heap_[0].time : inf;
  U64 s = from == kFromHeap ? heap_[0].seq : 0;
  for (U32 used = runsUsed_; used != 0; used &= used - 1) {
    const unsigned r = unsigned(__builtin_ctz(used));
    const Run& run = runs_[r];
    // A run is in arming order too: from a head armed since `limit` on,
    // every entry of the run was.
    if (run.headSeq >= limit) continue;
    if (from == kNowhere || less(run.headTime, run.headSeq, t, s)) {
      from = r;
      t = run.headTime;
      s = run.headSeq;
    }
  }
  return from;
}

Seconds TimedNotifier::nextDue() const {
  settleTop();
  readHeads();
  Seconds t = heap_.empty() ? inf : heap_[0].time;
  for (U32 used = runsUsed_; used != 0; used &= used - 1) {
    t = std::min(t, runs_[__builtin_ctz(used)].headTime);
  }
  return t;
}

void TimedNotifier::prefetchNext(unsigned from) const {
  if (from < kRuns) {
    // The next ones in the run, most likely the next to fire: the first is
    // told to take its second step, the second its first, the third's
    // entry is fetched and the fourth's record. Each was one further back a
    // firing before, so what a step reads is at hand.
    if (!(runsUsed_ & (U32(1) << from))) return;
    U32 id = runs_[from].head;
    for (int step = 0;; ++step) {
      const Record& rec = records_[id];
      if (step == 0) {
        rec.n->moxPrefetch(2);
      } else if (step == 1) {
        rec.n->moxPrefetch(1);
      } else {
        // An entry lies inside its owner, most often at its end: the line
        // before it too.
        const char* e = reinterpret_cast<const char*>(rec.n);
        __builtin_prefetch(e);
        __builtin_prefetch(e - 64);
      }
      if ((rec.next & kTagMask) == kEnd) return;
      id = rec.next;
      if (step == 2) {
        __builtin_prefetch(&records_[id]);
        return;
      }
    }
  }
  const size_t n = heap_.size();
  if (n == 0) return;
  // The entries most likely due next: the top, the earliest of its children
  // (second), and the earliest of its other children and second's (third).
  heap_[0].n->moxPrefetch(2);
  size_t second = 0;
  for (size_t c = 1; c < n && c <= 4; ++c) {
    if (second == 0 || less(heap_[c], heap_[second])) second = c;
  }
  if (second == 0) return;
  heap_[second].n->moxPrefetch(1);
  size_t third = 0;
  for (size_t c = 1; c < n && c <= 4; ++c) {
    if (c != second && (third == 0 || less(heap_[c], heap_[third]))) third = c;
  }
  for (size_t c = 4 * second + 1; c < n && c <= 4 * second + 4; ++c) {
    if (third == 0 || less(heap_[c], heap_[third])) third = c;
  }
  if (third == 0) return;
  const char* e = reinterpret_cast<const char*>(heap_[third].n);
  __builtin_prefetch(e);
  __builtin_prefetch(e - 64);
}

// --- arming -----------------------------------------------------------------

void TimedNotifier::arm(TimedEntry* n, Seconds t) const {
  n->timeMin_ = t;
  n->seq_ = seq_++;
  n->moxFiledOn(this);
  idFor(n);
  file(n);
  if (first(n)) onNextDue();
}

void TimedNotifier::rearm(TimedEntry* n, Seconds t) const {
  const Seconds was = n->timeMin_;
  const U32 id = n->slot_;
  const U32 where = records_[id].prev;
  const U32 tag = where & kTagMask;
  if (tag == kInHeap || tag == kDeferred) {
    n->timeMin_ = t;
    n->seq_ = seq_++;
    // Later: the slot stays and is re-filed when it reaches the top. A
    // slot's time is never later than its entry's, so a time no earlier
    // than the entry's last one is decided without reading the slot.
    if (t >= was || tag == kDeferred) return;  // deferred: filed after the run
    const size_t i = where & kIndexMask;
    Slot& s = heap_[i];
    if (t >= s.time) return;
    s.time = t;
    s.seq = n->seq_;
    siftUp(i);
  } else {
    // In a run: out, and filed anew with its new time, most often at the
    // tail of the same run.
    unlink(id);
    n->timeMin_ = t;
    n->seq_ = seq_++;
    file(n);
  }
  // A later time leaves the earliest no earlier than before: a wake-up for
  // it comes too soon at worst, and finds nothing.
  if (t < was && first(n)) onNextDue();
}

void TimedNotifier::disarm(TimedEntry* n) const {
  if (n->slot_ == kNoSlot) return;
  const bool wasFirst = first(n);
  unfile(n);
  idDel(n);
  if (wasFirst) onNextDue();
}

size_t TimedNotifier::fireDue(Seconds t, size_t max) const {
  // Entries hold the notifier while they are filed; it outlives this call.
  Ptr<const TimedNotifier> self(references() ? this : nullptr);
  const U64 limit = seq_;
  size_t taken = 0;
  while (taken < max) {
    settleTop();
    const unsigned from = earliest(limit);
    if (from == kNowhere) break;
    TimedEntry* n;
    if (from == kFromHeap) {
      if (heap_[0].time > t) break;
      n = heap_[0].n;
      if (n->seq_ >= limit) {
        // Armed by a handler of this call: it waits for the next one.
        removeAt(0);
        records_[n->slot_].prev = kDeferred | U32(deferred_.size());
        deferred_.push_back(n);
        continue;
      }
    } else {
      if (runs_[from].headTime > t) break;
      n = records_[runs_[from].head].n;
    }
    ++taken;
    // Keep the entry (its owner) alive for its handler.
    const PtrInterface* life = n->moxLife();
    Ptr<const PtrInterface> keep(life && life->references() ? life : nullptr);
    if (from == kFromHeap) {
      removeAt(0);
    } else {
      unlink(n->slot_);
    }
    idDel(n);
    prefetchNext(from);
    n->moxFiledOn(nullptr);
    const TimedEntry::Due due = n->moxDue(this);
    if (due == TimedEntry::Due::kHold) {
      // Switched off: the time stays due until delivery comes back.
      n->held_ = true;
      continue;
    }
    n->timeMin_ = inf;
    if (due == TimedEntry::Due::kFire) {
      // As a notification walk does: a handler that raises, and a hook that
      // raises too, stop no other timer of this notifier, now or later.
      try {
        n->moxFire();
      } catch (...) {
        try {
          n->moxFireException();
        } catch (...) {
        }
      }
    }
  }
  for (TimedEntry* n : deferred_) file(n);
  deferred_.clear();
  return taken;
}

// ---------------------------------------------------------------------------

TimedNotifiee::~TimedNotifiee() { disarm(); }

TimedEntry::Due TimedNotifiee::moxDue(const TimedNotifier* on) const {
  const bool ours = notifierBase() == on;
  if (ours && isRegisteredNotifiee() && !notificationActive() && !moxZombie()) return Due::kHold;
  return ours && deliverable() ? Due::kFire : Due::kSpend;
}

void TimedNotifiee::disarm() {
  held_ = false;
  if (!armedOn_) return;
  // Take the reference first: dropping it may free the notifier.
  Ptr<const TimedNotifier> on = std::move(armedOn_);
  on->disarm(this);
}

void TimedNotifiee::timeMinIs(Seconds t) {
  if (std::isnan(t)) t = inf;
  const auto* bound = static_cast<const TimedNotifier*>(notifierBase());
  if (t < inf && bound && armedOn_ == bound) {
    bound->rearm(this, t);
    return;
  }
  disarm();
  timeMin_ = t;
  if (t < inf && bound) bound->arm(this, t);
}

void TimedNotifiee::hasNotificationActiveIs(bool b) {
  NotifieeBase::hasNotificationActiveIs(b);
  if (!b || !held_ || moxZombie()) return;
  held_ = false;
  const auto* bound = static_cast<const TimedNotifier*>(notifierBase());
  if (bound && !armed()) bound->arm(this, timeMin_);
}

void TimedNotifiee::moxDoZombieReactors(bool z) {
  // A reactor being torn down lets a held time go.
  if (z && held_) {
    held_ = false;
    timeMin_ = inf;
  }
  NotifieeBase::moxDoZombieReactors(z);
}

void TimedNotifiee::timedNotifierIs(const TimedNotifier* n) {
  if (n == notifierBase()) return;
  // Keep ourselves alive: the rebind hook may drop the last outside reference.
  Ptr<TimedNotifiee> self(references() ? this : nullptr);
  disarm();
  notifierBaseIs(n);
  // The hook may have armed anew; otherwise the earlier time moves along.
  const auto* bound = static_cast<const TimedNotifier*>(notifierBase());
  if (!armed() && timeMin_ < inf && bound) bound->arm(this, timeMin_);
}

// ---------------------------------------------------------------------------

Clock::Clock(Ptr<TimeSource> source) : source_(std::move(source)) {
  if (!source_) source_ = make<RealTime>();
}

size_t Clock::runDue() const {
  Ptr<const Clock> self(references() ? this : nullptr);
  return fireDue(peek());
}

}  // namespace Mox
