// Multicast router learning: the core's router state machines.
//
// To be completed with router learning itself; for now the handlers only
// keep the gate and their trace lines.

#include <vector>

#include "IgmpSnooping/CoreSm.h"
#include "IgmpSnooping/CoreSmTrace.h"

namespace Bridging::IgmpSnooping {

void CoreSm::handleRouter(Zenap::IpAddr addr) {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleRouter(Zenap::IpAddr)"
                << " " << addr);
}

void CoreSm::handleRouter() {
  MOX_TRACE(coreTraceHandle(), 8, "void Bridging::IgmpSnooping::CoreSm::handleRouter()");
  if (!initialized_) return;
  // A keyless notification after start-up: bring every router up to date.
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  std::vector<Zenap::IpAddr> keys;
  for (auto c = s->routerIterator(); c; ++c) keys.push_back(c.key());
  for (auto c = routerSm_.cursor(this); c; ++c) {
    if (!s->routerContains(c.key())) keys.push_back(c.key());
  }
  for (const Zenap::IpAddr& addr : keys) handleRouter(addr);
}

}  // namespace Bridging::IgmpSnooping
