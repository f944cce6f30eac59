#include "IgmpSnooping/GlueSmTrace.h"

#include "IgmpSnooping/GlueSmServices.h"

namespace IgmpShim {

const Mox::TraceHandle& glueTraceHandle() {
  static const Mox::TraceHandle* handle = new Mox::TraceHandle("IgmpSnooping", false);
  return *handle;
}

const Mox::TraceHandle& linkLocalTraceHandle() {
  static const Mox::TraceHandle* handle = new Mox::TraceHandle("LinkLocalTrace", false);
  return *handle;
}

Mox::LogHandle& notExpectRouterLog() {
  static Mox::LogHandle* log = new Mox::LogHandle(
      "IGMPSNOOPING_NOT_EXPECT_ROUTER", Mox::LogSeverity::warning, "Router detected in VLAN %d",
      "The switch report-flooding feature is designed for pure L2 environment ",
      "Please correct network configuration", 0.0, 1.0, 0);
  return *log;
}

}  // namespace IgmpShim
