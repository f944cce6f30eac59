// The periods of the group-limit hold-down and of the querier-not-present
// alarm. Both are formed in floating-point seconds, so large robustness and
// query interval settings give long periods rather than wrapping round.
#pragma once

#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Mox/Types.h"

namespace Bridging::IgmpSnooping {

// robustness x query interval + query response interval.
Mox::Seconds groupLimitHoldDown(const IgmpContextStatus& status);
// `notSeen` x robustness x query interval (the core passes
// maxNumQuerierNotSeen).
Mox::Seconds querierNotPresentPeriod(const IgmpContextStatus& status, Mox::U32 notSeen);

}  // namespace Bridging::IgmpSnooping
