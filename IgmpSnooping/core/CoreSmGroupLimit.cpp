// The group-limit hold-down and the querier-not-present alarm: their timers
// and the log messages that end them.

#include "IgmpSnooping/core/CoreSmGroupLimit.h"

#include <limits>

#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Clock.h"

namespace Bridging::IgmpSnooping {

namespace {

// The configured maximum that stands for no limit at all.
constexpr Mox::U16 kNoGroupLimit = 65535;

// Only +infinity passes: the largest finite double is not greater than itself, and a NaN compares
// false.
bool isIdle(Mox::Seconds expire) { return expire > std::numeric_limits<double>::max(); }

}  // namespace

// The result is a length of time, not a deadline. With robustness 2, a query interval of 125 s and
// a response interval of 10 s it is 2 * 125 + 10 = 260 s.
Mox::Seconds groupLimitHoldDown(const IgmpContextStatus& status) {
  return static_cast<Mox::Seconds>(status.robustness()) *
             static_cast<Mox::Seconds>(status.queryInterval()) +
         status.queryResponseInterval();
}

// Each factor is converted before multiplying, so the product is not formed in integer arithmetic.
// With notSeen 3, robustness 2 and an interval of 125 s the period is 750 s; a zero in any factor
// gives 0.
Mox::Seconds querierNotPresentPeriod(const IgmpContextStatus& status, Mox::U32 notSeen) {
  return static_cast<Mox::Seconds>(notSeen) * static_cast<Mox::Seconds>(status.robustness()) *
         static_cast<Mox::Seconds>(status.queryInterval());
}

// Stores an absolute deadline in the status and leaves the timer alone;
// handleGroupLimitExceededExpire carries the stored value to the timer. Calling this again during
// a hold-down replaces the deadline with one counted from the current time.
void CoreSm::doResetGroupLimitExceededTimer() {
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  s->groupLimitExceededExpireIs(Mox::now() + groupLimitHoldDown(*s));
}

void CoreSm::handleGroupLimitExceededExpire() {
  if (!initialized_) return;
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  const Mox::Seconds expire = s->groupLimitExceededExpire();
  MOX_TRACE(coreTraceHandle(), 7,
            "void Bridging::IgmpSnooping::CoreSm::handleGroupLimitExceededExpire()"
                << " Timer tracking group limit "
                << "exceeded is set. Time is " << expire << ", time now is " << Mox::now());
  // 0.0: the hold-down was never started.
  if (expire == 0.0) return;
  // The stored value is already absolute, so it goes to the timer without adding the current time.
  if (groupLimitExceededTimer_) groupLimitExceededTimer_.reactor()->timeMinIs(expire);
}

void CoreSm::handleGroupLimitExceededTimer() {
  if (!initialized_) return;
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  MOX_TRACE(coreTraceHandle(), 7,
            "void Bridging::IgmpSnooping::CoreSm::handleGroupLimitExceededTimer()"
                << "Timer tracking group limits exceeded is about "
                << "to expire.");
  s->groupLimitExceededIs(false);
  // No new group was refused for a whole hold-down; the groups are not
  // counted again.
  const Mox::U16 maxGroups = config_ ? config_->maxGroups() : kNoGroupLimit;
  // A missing config counts as no limit. A maximum of 100 is logged with its number, while 65535
  // selects the message that has none.
  if (maxGroups != kNoGroupLimit) {
    Mox::log(groupLimitNoLongerExceededLog(), maxGroups, vlanId());
  } else {
    Mox::log(groupLimitNoLongerExceededNoLimitLog(), vlanId());
  }
}

void CoreSm::handleQuerierNotPresentExpire() {
  if (!initialized_) return;
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleQuerierNotPresentExpire()");
  const Mox::Seconds expire = s->querierNotPresentExpire();
  // The two branches differ only in what they trace; either value is handed to the timer below.
  if (isIdle(expire)) {
    MOX_TRACE(coreTraceHandle(), 7, "Disabling the querierNotPresent timer");
  } else {
    MOX_TRACE(coreTraceHandle(), 7,
              "Starting querierNotPresent timer with timeout period = " << (expire - Mox::now())
                                                                        << " sec");
  }
  // +infinity disarms.
  if (querierNotPresentTimer_) querierNotPresentTimer_.reactor()->timeMinIs(expire);
}

void CoreSm::handleQuerierNotPresentTimer() {
  if (!initialized_) return;
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  MOX_TRACE(coreTraceHandle(), 7,
            "void Bridging::IgmpSnooping::CoreSm::handleQuerierNotPresentTimer()"
                << "querierNotPresent timer has expired.");
  // A querier may have been learned while the alarm was running, so its absence is checked again
  // before logging.
  if (!s->querier()) {
    const NoQuerierLogInfo info = s->noQuerierLogInfo();
    Mox::log(noIgmpQuerierLog(), vlanId(), info.reporter, info.intf, info.group);
  }
  // Idle again; the next report that finds no querier starts a new alarm.
  s->querierNotPresentExpireIs(Mox::inf);
  // Cleared only after the log call has used its copy, so a later alarm cannot report this one's
  // reporter, interface and group.
  s->noQuerierLogInfoIs(NoQuerierLogInfo());
}

}  // namespace Bridging::IgmpSnooping
