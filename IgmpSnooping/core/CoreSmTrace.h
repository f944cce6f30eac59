// The snooping core's trace facilities, its system log messages and the
// detailed fast-trace file shared by the core, the switch glue and the agent.
#pragma once

#include "Mox/Log.h"
#include "Mox/Trace.h"
#include "Rapilog/Rapilog.h"

namespace Bridging::IgmpSnooping {

// "IgmpSnoopingCore": every state machine of the core writes its ordinary
// lines here. Made on the first call and kept for the life of the process.
const Mox::TraceHandle& coreTraceHandle();
// Facilities made when the library loads.
const Mox::TraceHandle& packetTraceHandle();      // "IgmpSnoopingPacket"
const Mox::TraceHandle& groupTimerTraceHandle();  // "IgmpSnoopingGroupTimer"
const Mox::TraceHandle& restoreTraceHandle();     // "IgmpSnoopingRestore"
const Mox::TraceHandle& syncTraceHandle();        // "IgmpSnoopingSync"

// The core's log messages. Writable so that the repeat key can be tuned.
Mox::LogHandle& groupLimitExceededLog();                 // IGMPSNOOPING_GROUP_LIMIT_EXCEEDED
Mox::LogHandle& groupLimitNoLongerExceededLog();         // ..._NO_LONGER_EXCEEDED
Mox::LogHandle& groupLimitNoLongerExceededNoLimitLog();  // ..._NO_LONGER_EXCEEDED_NO_LIMIT
Mox::LogHandle& noIgmpQuerierLog();                      // IGMPSNOOPING_NO_IGMP_QUERIER

// The detailed fast-trace file; null until one of its users opens it. It
// stays open for the life of the process once opened.
extern Rapilog::Handle snoopRlHandle;
// Opens the detailed file unless snoopRlHandle is already set:
// "IgmpSnoopingDetailed.rl" when RAPILOGDIR is set (to anything), else
// "IgmpSnoopingDetailed-%d.rl".
void snoopRlHandleOpen();

}  // namespace Bridging::IgmpSnooping
