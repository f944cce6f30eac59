// Confidence in the learned state.
//
// To be completed with the recomputation of the status's confident flag and
// the gradual-confidence wait; for now the setters store and the handlers
// keep the gate and their trace lines.

#include "IgmpSnooping/CoreSm.h"
#include "IgmpSnooping/CoreSmTrace.h"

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
}

void CoreSm::handleConfidenceIncDelay() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleConfidenceIncDelay()");
}

void CoreSm::mox_moreConfidenceTimeout() {
  mox_moreConfidence_CurrentCaseIs(mox_moreConfidence_NullCase);
}

}  // namespace Bridging::IgmpSnooping
