// Querier election and querier expiry.
//
// To be completed with the election itself; for now the handler only keeps
// the gate and its trace line.

#include "IgmpSnooping/CoreSm.h"
#include "IgmpSnooping/CoreSmTrace.h"

namespace Bridging::IgmpSnooping {

void CoreSm::handleQuerier() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8, "void Bridging::IgmpSnooping::CoreSm::handleQuerier()");
}

}  // namespace Bridging::IgmpSnooping
