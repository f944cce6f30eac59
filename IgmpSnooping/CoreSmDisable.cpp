// An interface that leaves the VLAN's enabled set.
//
// To be completed with the moves of memberships and routers to the
// interface that an interface-state control names, the removal of the
// interface's routers, the down-state check and the querier-not-present
// alarm reset.

#include "IgmpSnooping/CoreSm.h"
#include "IgmpSnooping/CoreSmTrace.h"

namespace Bridging::IgmpSnooping {

void CoreSm::handleDisabledIntf(Zenap::IntfId intfId, bool overrideDownState) {
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleDisabledIntf(Zenap::IntfId, bool)"
                << " intfId " << intfId << " overrideDownState " << overrideDownState);
  intfQuerySpooferDel(intfId);
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  // Removing the memberships lets the membership state machines delete the
  // emptied interface and group entries.
  for (auto g = s->groupIterator(); g; ++g) {
    Mox::Ptr<IgmpIntfStatus> entry = g->intf(intfId);
    if (!entry) continue;
    for (auto m = entry->membershipIterator(); m; ++m) entry->membershipDel(m.key());
  }
}

}  // namespace Bridging::IgmpSnooping
