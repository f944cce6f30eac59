// Confidence in the learned state: the counter that general queries raise,
// the status's confident flag derived from it, and the wait that raises it
// one step at a time under gradual confidence.

#include <ostream>

#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/EventLoop.h"
#include "Mox/Exception.h"

namespace Bridging::IgmpSnooping {

void CoreSm::confidenceIs(Mox::U32 value) {
  if (value == confidence_) return;
  confidence_ = value;
  handleConfidence();
}

Mox::U32 CoreSm::confidenceInc(Mox::U32 amount) {
  if (amount == 0) return confidence_;
  confidence_ += amount;
  handleConfidence();
  return confidence_;
}

void CoreSm::confidenceIncDelayIs(Mox::Seconds delay) {
  if (delay == confidenceIncDelay_) return;
  confidenceIncDelay_ = delay;
  handleConfidenceIncDelay();
}

void CoreSm::handleConfidence() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8, "void Bridging::IgmpSnooping::CoreSm::handleConfidence()");
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  s->confidentIs(confidence_ >= s->robustness());
  MOX_TRACE(coreTraceHandle(), 7, "confident becomes " << (s->confident() ? 1 : 0));
}

void CoreSm::handleConfidenceIncDelay() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleConfidenceIncDelay()");
  if (confidenceIncDelay_ != 0.0) moreConfidence();
}

void CoreSm::moreConfidence() {
  if (mox_moreConfidence_CurrentCase_ == mox_moreConfidence_moxWait_0_Case) return;
  Mox::Ptr<Mox::Clock const> clock = Mox::ActivityFacility::clock();
  moreConfidence_TimerIs(clock);
  mox_moreConfidence_CurrentCaseIs(mox_moreConfidence_moxWait_0_Case);
  if (moreConfidence_Timer_ && clock) {
    moreConfidence_Timer_.reactor()->timeMinIs(clock->now() + confidenceIncDelay_);
  }
}

void CoreSm::mox_moreConfidenceTimeout() {
  if (mox_moreConfidence_CurrentCase_ != mox_moreConfidence_moxWait_0_Case) return;
  try {
    confidenceIs(confidence_ + 1);
    // Recomputed even when the value did not change.
    handleConfidence();
  } catch (...) {
    mox_moreConfidenceException();
  }
  // The delay and the wait are reset whatever happened above: a wait left
  // pending, or a delay left at its value, would keep every later general
  // query from starting the next wait.
  try {
    confidenceIncDelayIs(0.0);
  } catch (...) {
    mox_moreConfidenceException();
  }
  confidenceIncDelay_ = 0.0;
  if (moreConfidence_Timer_) moreConfidence_Timer_.reactor()->timeMinIs(Mox::inf);
  mox_moreConfidence_CurrentCaseIs(mox_moreConfidence_NullCase);
}

Mox::Seconds CoreSm::moreConfidence_TimerTime() const {
  return moreConfidence_Timer_ ? moreConfidence_Timer_.reactor()->timeMin() : Mox::inf;
}

// --- text forms of the wait's state -------------------------------------------

std::string stringValue(CoreSm::Mox_MoreConfidence_EnumCase v) {
  switch (v) {
    case CoreSm::mox_moreConfidence_NullCase:
      return "mox_moreConfidence_NullCase";
    case CoreSm::mox_moreConfidence_moxWait_0_Case:
      return "mox_moreConfidence_moxWait_0_Case";
  }
  return "CoreSm::Mox_MoreConfidence_EnumCase(" + std::to_string(static_cast<Mox::U32>(v)) + ")";
}

std::ostream& operator<<(std::ostream& os, CoreSm::Mox_MoreConfidence_EnumCase v) {
  return os << stringValue(v);
}

CoreSm::Mox_MoreConfidence_EnumCase Mox_MoreConfidence_EnumCaseInstance(Mox::U32 number) {
  if (number > CoreSm::mox_moreConfidence_moxWait_0_Case) {
    throw Mox::RangeException("CoreSm::Mox_MoreConfidence_EnumCase");
  }
  return static_cast<CoreSm::Mox_MoreConfidence_EnumCase>(number);
}

CoreSm::Mox_MoreConfidence_EnumCase Mox_MoreConfidence_EnumCaseInstance(std::string_view name) {
  if (name == "mox_moreConfidence_NullCase") return CoreSm::mox_moreConfidence_NullCase;
  if (name == "mox_moreConfidence_moxWait_0_Case") return CoreSm::mox_moreConfidence_moxWait_0_Case;
  throw Mox::RangeException("Mox_MoreConfidence_EnumCase");
}

}  // namespace Bridging::IgmpSnooping
