#include "Mox/Clock.h"

#include <time.h>

#include <algorithm>
#include <cmath>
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
  MOX_ASSERT(heap_.empty() && deferred_.empty());
}

// --- the heap ---------------------------------------------------------------

U32 TimedNotifier::idFor(TimedEntry* n) const {
  U32 id;
  if (!freeIds_.empty()) {
    id = freeIds_.back();
    freeIds_.pop_back();
  } else {
    id = U32(pos_.size());
    pos_.push_back(kNoSlot);
  }
  n->slot_ = id;
  return id;
}

void TimedNotifier::idDel(TimedEntry* n) const {
  const U32 id = n->slot_;
  pos_[id] = kNoSlot;
  freeIds_.push_back(id);
  n->slot_ = kNoSlot;
}

void TimedNotifier::place(size_t i, const Slot& s) const {
  heap_[i] = s;
  pos_[s.id] = U32(i);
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
  pos_[heap_[i].id] = kNoSlot;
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
  // number); re-filing moves it down to where the real one belongs.
  while (!heap_.empty()) {
    Slot& top = heap_[0];
    const TimedEntry* n = top.n;
    if (top.time == n->timeMin_ && top.seq == n->seq_) return;
    top.time = n->timeMin_;
    top.seq = n->seq_;
    siftDown(0);
  }
}

void TimedNotifier::prefetchNext() const {
  const size_t n = heap_.size();
  if (n == 0) return;
  // The entries most likely due next: the top, the earliest of its children
  // (second), and the earliest of its other children and second's (third).
  // Each was fetched or asked for its first loads one firing before, when it
  // was one further back, so what it reads now is at hand.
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
  // An entry lies inside its owner, most often at its end: the line before
  // it too.
  const char* e = reinterpret_cast<const char*>(heap_[third].n);
  __builtin_prefetch(e);
  __builtin_prefetch(e - 64);
}

// --- arming -----------------------------------------------------------------

void TimedNotifier::arm(TimedEntry* n, Seconds t) const {
  n->timeMin_ = t;
  n->seq_ = seq_++;
  n->moxFiledOn(this);
  const U32 id = idFor(n);
  push(n);
  if (pos_[id] == 0) onNextDue();
}

void TimedNotifier::rearm(TimedEntry* n, Seconds t) const {
  const Seconds was = n->timeMin_;
  n->timeMin_ = t;
  n->seq_ = seq_++;
  // Later: the slot stays and is re-filed when it reaches the top. A slot's
  // time is never later than its entry's, so a time no earlier than the
  // entry's last one is decided without reading the slot or its place.
  if (t >= was) return;
  const U32 id = n->slot_;
  const U32 i = pos_[id];
  if (i & kDeferredBit) return;  // filed again with its new time after the run
  Slot& s = heap_[i];
  if (t >= s.time) return;
  s.time = t;
  s.seq = n->seq_;
  siftUp(i);
  if (pos_[id] == 0) onNextDue();
}

void TimedNotifier::disarm(TimedEntry* n) const {
  if (n->slot_ == kNoSlot) return;
  const U32 i = pos_[n->slot_];
  if (i & kDeferredBit) {
    const size_t d = i & ~kDeferredBit;
    TimedEntry* last = deferred_.back();
    deferred_[d] = last;
    pos_[last->slot_] = U32(d) | kDeferredBit;
    deferred_.pop_back();
    idDel(n);
    return;
  }
  removeAt(i);
  idDel(n);
  if (i == 0) onNextDue();
}

size_t TimedNotifier::fireDue(Seconds t, size_t max) const {
  // Entries hold the notifier while they are filed; it outlives this call.
  Ptr<const TimedNotifier> self(references() ? this : nullptr);
  const U64 limit = seq_;
  size_t taken = 0;
  while (taken < max) {
    settleTop();
    if (heap_.empty() || heap_[0].time > t) break;
    TimedEntry* n = heap_[0].n;
    if (n->seq_ >= limit) {
      // Armed by a handler of this call: it waits for the next one.
      removeAt(0);
      pos_[n->slot_] = U32(deferred_.size()) | kDeferredBit;
      deferred_.push_back(n);
      continue;
    }
    ++taken;
    // Keep the entry (its owner) alive for its handler.
    const PtrInterface* life = n->moxLife();
    Ptr<const PtrInterface> keep(life && life->references() ? life : nullptr);
    removeAt(0);
    idDel(n);
    prefetchNext();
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
  for (TimedEntry* n : deferred_) push(n);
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
