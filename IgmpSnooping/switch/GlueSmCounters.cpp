// The switch glue's counter update: on a request newer than the last copy,
// every local per-interface counter goes to the mounted directory and the
// published status records the time of the copy.
#include "IgmpSnooping/switch/GlueSmSwitch.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "Mox/Clock.h"
#include "Mox/Trace.h"

namespace IgmpShim {

void GlueSm::handleCounterUpdateRequest() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleCounterUpdateRequest()");
  Mox::Ptr<CounterConfig const> request = counterConfig();
  if (!initialized_ || !request) return;
  const Mox::Seconds requested = request->counterUpdateRequestTime();
  MOX_TRACE(glueTraceHandle(), 0,
            "handleCounterUpdateRequest: update request time is " << requested);
  if (!status_ || !mountedCounterDir_ || !counterDir_) return;
  if (status_->counterUpdateTime() >= requested) {
    MOX_TRACE(glueTraceHandle(), 0, "handleCounterUpdateRequest: status >= config");
    return;
  }
  for (auto c = counterDir_->intfCounterIterator(); c; ++c) {
    Mox::Ptr<Bridging::IgmpSnooping::IgmpContextIntfCounter> local = c.value();
    if (!local) continue;
    Mox::Ptr<Bridging::IgmpSnooping::IgmpContextIntfCounter> mounted =
        mountedCounterDir_->intfCounter(c.key());
    if (!mounted) mounted = mountedCounterDir_->intfCounterIs(c.key());
    mounted->doCopy(*local);
  }
  MOX_TRACE(glueTraceHandle(), 0,
            "handleCounterUpdateRequest: updating update time to " << requested);
  status_->counterUpdateTimeIs(Mox::now());
}

}  // namespace IgmpShim
