// Trace points of the peer state synchronisation, all on "IgmpSnoopingSync".
#pragma once

#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Trace.h"

#define SYNC_TRACE(level, ...) \
  MOX_TRACE(::Bridging::IgmpSnooping::syncTraceHandle(), level, __VA_ARGS__)

// The prefix of the state machine's own signatures.
#define SYNC_SM "Bridging::IgmpSnooping::Sync::SyncVlanSm::"
