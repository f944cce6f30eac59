// Trace facilities of the flooders, the multiplexers and the VLAN glue.
#pragma once

#include "Mox/Trace.h"

namespace IgmpShim {

// "IgmpSnooping": the glue's and the flooders' ordinary lines.
const Mox::TraceHandle& glueTraceHandle();
// "LinkLocalTrace": timing lines of the link-local packet path.
const Mox::TraceHandle& linkLocalTraceHandle();

}  // namespace IgmpShim
