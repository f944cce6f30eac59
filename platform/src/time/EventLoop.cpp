#include "Mox/EventLoop.h"

#include <errno.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "Mox/Exception.h"
#include "Mox/Log.h"
#include "Rapilog/Rapilog.h"

namespace Mox {

namespace {

// A drain that has not gone idle after this many turns is a handler that
// keeps re-arming itself for the current time.
constexpr size_t kDrainTurnLimit = 10'000'000;

// Never destroyed, so that objects released at exit still find a loop.
Ptr<EventLoop>& installedLoop() {
  static auto* loop = new Ptr<EventLoop>();
  return *loop;
}

// Log repeat limits and fast-trace timestamps read the process clock once a
// loop exists. They peek, so that writing a record never steps a manual clock.
void wireFrameworkClocks() {
  static bool wired = false;
  if (wired) return;
  wired = true;
  auto peek = [] { return activityManager()->clock()->peek(); };
  logClockIs(peek);
  Rapilog::clockIs(peek);
}

// Turns do not nest: a handler may not run the loop.
bool inTurn = false;

struct TurnGuard {
  TurnGuard() {
    MOX_ASSERT(!inTurn);
    inTurn = true;
  }
  ~TurnGuard() { inTurn = false; }
  TurnGuard(const TurnGuard&) = delete;
  TurnGuard& operator=(const TurnGuard&) = delete;
};

int timeoutMsecs(Seconds wait) {
  if (wait == inf) return -1;
  const double ms = std::ceil(wait * 1000.0);
  return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

EventLoop::EventLoop(Ptr<TimeSource> source) {
  if (!source) source = make<RealTime>();
  manual_ = dynamic_cast<ManualTime*>(source.ptr());
  clock_ = make<Clock>(std::move(source));
  if (manual_) {
    clock_->runAhead_ = &EventLoop::grantRunAhead;
    clock_->runAheadOwner_ = this;
  }
}

EventLoop::~EventLoop() {
  // The clock may outlive the loop.
  clock_->runAhead_ = nullptr;
  clock_->runAheadOwner_ = nullptr;
  for (TurnEndHook* h : turnEnd_) {
    if (h) h->loop_ = nullptr;
  }
  if (epollFd_ >= 0) close(epollFd_);
}

TurnEndHook::~TurnEndHook() {
  if (loop_) loop_->turnEndDel(this);
}

bool EventLoop::atTurnEnd(TurnEndHook* hook) {
  if (!turning_ || !hook) return false;
  if (hook->loop_ == this) return true;
  // Left waiting by a turn of another loop that ended in an exception.
  if (hook->loop_) hook->loop_->turnEndDel(hook);
  hook->loop_ = this;
  turnEnd_.push_back(hook);
  return true;
}

void EventLoop::turnEndDel(TurnEndHook* hook) {
  // Rare (a hook destroyed while it waits): the slot is emptied, so that a
  // pass running over the list keeps its place.
  for (TurnEndHook*& h : turnEnd_) {
    if (h == hook) h = nullptr;
  }
  hook->loop_ = nullptr;
}

void EventLoop::runTurnEnd() {
  // By index: a hook may ask for another, which joins this pass. A hook
  // that raises leaves the ones after it for the end of the next turn.
  for (size_t i = 0; i < turnEnd_.size(); ++i) {
    TurnEndHook* h = turnEnd_[i];
    if (!h) continue;
    turnEnd_[i] = nullptr;
    h->loop_ = nullptr;
    h->onTurnEnd();
  }
  turnEnd_.clear();
}

void EventLoop::post(std::function<void()> fn) {
  if (fn) posts_.push_back(std::move(fn));
}

void EventLoop::updateEpoll(int fd) {
  if (epollFd_ < 0) {
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    MOX_ASSERT(epollFd_ >= 0);
  }
  uint32_t want = 0;
  if (fds_.count(fd)) want |= EPOLLIN;
  if (writers_.count(fd)) want |= EPOLLOUT;
  auto known = epollEvents_.find(fd);
  if (want == 0) {
    if (known != epollEvents_.end()) {
      epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
      epollEvents_.erase(known);
    }
    return;
  }
  epoll_event ev{};
  ev.events = want;
  ev.data.fd = fd;
  // A descriptor closed without unwatching left the epoll set by itself;
  // one reused since may be in the set already.
  if (known != epollEvents_.end()) {
    if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev) < 0 && errno == ENOENT) {
      epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
    }
  } else if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) < 0 && errno == EEXIST) {
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev);
  }
  epollEvents_[fd] = want;
}

void EventLoop::watchFd(int fd, std::function<void()> onReadable) {
  MOX_ASSERT(fd >= 0);
  fds_[fd] = std::make_shared<std::function<void()>>(std::move(onReadable));
  updateEpoll(fd);
}

void EventLoop::unwatchFd(int fd) {
  if (fds_.erase(fd)) updateEpoll(fd);
}

void EventLoop::watchFdWritable(int fd, std::function<void()> onWritable) {
  MOX_ASSERT(fd >= 0);
  writers_[fd] = std::make_shared<std::function<void()>>(std::move(onWritable));
  updateEpoll(fd);
}

void EventLoop::unwatchFdWritable(int fd) {
  if (writers_.erase(fd)) updateEpoll(fd);
}

bool EventLoop::idle() const { return posts_.empty() && clock_->nextDue() > clock_->peek(); }

bool EventLoop::runOnce(Seconds maxWait) {
  TurnGuard guard;
  struct Turning {
    bool& on;
    explicit Turning(bool& f) : on(f) { on = true; }
    ~Turning() { on = false; }
  } turning(turning_);
  bool did = false;
  // Only what was posted before the turn; a post that raises leaves the
  // rest queued.
  for (size_t n = posts_.size(); n > 0 && !posts_.empty(); --n) {
    std::function<void()> fn = std::move(posts_.front());
    posts_.pop_front();
    did = true;
    fn();
  }
  if (clock_->runDue() > 0) did = true;
  if (pollFds(maxWait)) did = true;
  if (!turnEnd_.empty()) runTurnEnd();
  return did;
}

bool EventLoop::pollFds(Seconds maxWait) {
  Seconds wait = 0.0;
  if (!manual_ && posts_.empty()) {
    wait = std::max(0.0, std::min(maxWait, clock_->nextDue() - clock_->peek()));
  }
  if (fds_.empty() && writers_.empty()) {
    // Nothing to watch: wait for the next due time, if there is one.
    if (wait > 0.0 && wait < inf) poll(nullptr, 0, timeoutMsecs(wait));
    return false;
  }
  epoll_event ready[kMaxReadyFds];
  const int n = epoll_wait(epollFd_, ready, kMaxReadyFds, timeoutMsecs(wait));
  bool did = false;
  for (int i = 0; i < n; ++i) {
    const int fd = ready[i].data.fd;
    const uint32_t ev = ready[i].events;
    constexpr uint32_t kTrouble = EPOLLHUP | EPOLLERR;
    // Hold each callback: it may unwatch its own descriptor. The readable
    // one hears hang-ups and errors as before; the writable one only runs
    // while still watched after it.
    if (ev & (EPOLLIN | kTrouble)) {
      auto it = fds_.find(fd);
      if (it != fds_.end()) {
        std::shared_ptr<std::function<void()>> cb = it->second;
        did = true;
        (*cb)();
      }
    }
    if (ev & (EPOLLOUT | kTrouble)) {
      auto it = writers_.find(fd);
      if (it != writers_.end()) {
        std::shared_ptr<std::function<void()>> cb = it->second;
        did = true;
        (*cb)();
      }
    }
  }
  return did;
}

void EventLoop::run() {
  if (manual_) {
    while (!stopping_) {
      if (runOnce(0.0) || !idle()) continue;
      const Seconds next = clock_->nextDue();
      if (next == inf) break;
      manual_->timeIs(std::max(next, manual_->peek()));
    }
  } else {
    while (!stopping_) {
      // Nothing could ever happen again.
      if (posts_.empty() && fds_.empty() && writers_.empty() && clock_->nextDue() == inf) break;
      runOnce(inf);
    }
  }
  stopping_ = false;
}

void EventLoop::drain() {
  for (size_t turns = 0;; ++turns) {
    MOX_ASSERT(turns < kDrainTurnLimit);
    if (!runOnce(0.0) && idle()) return;
  }
}

bool EventLoop::grantRunAhead(const void* owner, Seconds t) {
  const auto* loop = static_cast<const EventLoop*>(owner);
  ManualTime* manual = loop->manual_;
  if (!manual || !(t <= loop->advancingTo_)) return false;
  // A time already past is the current one, as a turn would see it.
  t = std::max(t, manual->peek());
  // What the turns up to t would run besides: the turn in progress ends
  // with its descriptors and turn-end hooks, the next ones start with posts
  // and the clock's own notifiees.
  if (!loop->posts_.empty() || !loop->turnEnd_.empty() || !loop->fds_.empty() ||
      !loop->writers_.empty() || !loop->clock_->nothingDueBy(t)) {
    return false;
  }
  manual->timeIs(t);
  return true;
}

void EventLoop::advanceTo(Seconds t) {
  MOX_ASSERT(manual_ != nullptr);
  struct Advancing {
    Seconds& to;
    ~Advancing() { to = -inf; }
  } advancing{advancingTo_};
  advancingTo_ = t;
  drain();
  // After a drain nothing is due at the current time, so each step moves on.
  for (Seconds next = clock_->nextDue(); next <= t; next = clock_->nextDue()) {
    manual_->timeIs(std::max(next, manual_->peek()));
    drain();
  }
  if (t > manual_->peek()) manual_->timeIs(t);
  drain();
}

void EventLoop::advanceBy(Seconds dt) {
  MOX_ASSERT(manual_ != nullptr);
  advanceTo(manual_->peek() + dt);
}

// ---------------------------------------------------------------------------

EventLoop* activityManager() {
  Ptr<EventLoop>& loop = installedLoop();
  if (!loop) {
    loop = make<EventLoop>();
    wireFrameworkClocks();
  }
  return loop.ptr();
}

ScopedEventLoop::ScopedEventLoop(Ptr<EventLoop> loop)
    : loop_(std::move(loop)), previous_(installedLoop()) {
  MOX_ASSERT(loop_ != nullptr);
  installedLoop() = loop_;
  wireFrameworkClocks();
}

ScopedEventLoop::~ScopedEventLoop() { installedLoop() = previous_; }

Seconds now() { return activityManager()->clock()->now(); }

Ptr<Clock> ActivityFacility::clock() { return activityManager()->clock(); }

}  // namespace Mox
