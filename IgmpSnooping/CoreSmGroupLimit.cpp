// The group-limit hold-down and the querier-not-present alarm.
//
// To be completed with both timers' logic and their log messages; for now
// the handlers only keep the gate and their trace lines.

#include "IgmpSnooping/CoreSm.h"
#include "IgmpSnooping/CoreSmTrace.h"

namespace Bridging::IgmpSnooping {

void CoreSm::handleGroupLimitExceededExpire() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleGroupLimitExceededExpire()");
}

void CoreSm::handleGroupLimitExceededTimer() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleGroupLimitExceededTimer()");
}

void CoreSm::handleQuerierNotPresentExpire() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleQuerierNotPresentExpire()");
}

void CoreSm::handleQuerierNotPresentTimer() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleQuerierNotPresentTimer()");
}

}  // namespace Bridging::IgmpSnooping
