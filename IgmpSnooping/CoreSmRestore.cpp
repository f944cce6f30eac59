// Start-up of the core: the rebuild of its state machines from the stored
// status when it is switched on.
//
// To be completed with the restart restore: the removal of stored entries on
// interfaces that are no longer enabled, the routers and the querier, the
// confidence and group-limit state carried over, and the restore timer.

#include "IgmpSnooping/CoreSm.h"
#include "IgmpSnooping/CoreSmTrace.h"

namespace Bridging::IgmpSnooping {

void CoreSm::handleInitialized() {
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleInitialized()"
                << " for " << vlanId());
  if (!initialized_) return;
  snoopRlHandleOpen();
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  for (auto c = s->groupIterator(); c; ++c) handleGroup(c.key());
}

void CoreSm::handleCoreSmRestoreTimer() {
  if (!initialized_) return;
  MOX_TRACE(restoreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleCoreSmRestoreTimer()"
                << " for " << vlanId());
}

}  // namespace Bridging::IgmpSnooping
