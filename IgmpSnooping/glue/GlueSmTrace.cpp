/*
 * Hands out two trace handles, each created on first use and never destroyed, so the references
 * outlive static destruction.
 */
#include "IgmpSnooping/glue/GlueSmTrace.h"

#include "IgmpSnooping/glue/GlueSmServices.h"

namespace IgmpShim {

const Mox::TraceHandle& glueTraceHandle() {
  static const Mox::TraceHandle* handle = new Mox::TraceHandle("IgmpSnooping", false);
  return *handle;
}

const Mox::TraceHandle& linkLocalTraceHandle() {
  static const Mox::TraceHandle* handle = new Mox::TraceHandle("LinkLocalTrace", false);
  return *handle;
}

}  // namespace IgmpShim
