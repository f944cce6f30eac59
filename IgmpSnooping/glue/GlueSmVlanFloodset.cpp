// Report flooding: the core status's switch ports and its report-flooding
// flag from the VLAN's and the global configuration and the topology; and
// the flood set of a topology change.
#include <ostream>

#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

// Works out per port, and then for the VLAN as a whole, what the core status holds for report
// flooding. The single-port handleSwitchPort adds or removes one port, and the version without
// arguments runs it over each port that could be affected. handleReportFloodingEnabled sets the
// matching flag from the VLAN's setting and, where that defers to it, the global one. The methods
// recompute from current configuration, so repeating a call gives the same result.
void GlueVlanSm::handleSwitchPort(const Zenap::IntfId& intf) {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleSwitchPort " << intf);
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  if (!initialized_ || !s || !parent_) return;
  Mox::Ptr<VlanConfig const> vc = igmpVlanConfig();
  bool wanted = false;
  if (vc) {
    Mox::Ptr<Snoop::Config const> global = parent_->config();
    wanted = (vc->switchPort(intf) || (global && global->switchPort(intf))) &&
             isActiveVlanPort(intf);
  }
  if (wanted) {
    s->switchPortIs(intf, true);
  } else {
    s->switchPortDel(intf);
  }
}

void GlueVlanSm::handleSwitchPort() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleSwitchPort");
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  if (!initialized_ || !s || !parent_) return;
  // Holds a reference to this object during the loops, but only if it is already reference-counted
  // by someone.
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  // The ports already in the status go first, so that one dropped from the configuration or no
  // longer active is removed. The later loops add what is newly configured, and a port seen twice
  // just gets the same answer again.
  for (auto it = s->switchPortIterator(); it; ++it) handleSwitchPort(Zenap::IntfId(it.key()));
  Mox::Ptr<VlanConfig const> vc = igmpVlanConfig();
  // Without a VLAN entry no port is wanted, not even a globally configured one, so the loop above
  // has already removed them all.
  if (!vc) return;
  for (auto it = vc->switchPortIterator(); it; ++it) handleSwitchPort(Zenap::IntfId(it.key()));
  if (Mox::Ptr<Snoop::Config const> global = parent_->config()) {
    for (auto it = global->switchPortIterator(); it; ++it) handleSwitchPort(Zenap::IntfId(it.key()));
  }
}

void GlueVlanSm::handleReportFloodingEnabled() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleReportFloodingEnabled");
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  if (!initialized_ || !s || !parent_) return;
  Mox::Ptr<VlanConfig const> vc = igmpVlanConfig();
  if (!vc) {
    s->reportFloodingEnabledIs(false);
    return;
  }
  // Only 1 can turn the flag on, and it then follows the global setting, with a missing global
  // config counting as off. For example, 1 with the global flag set gives true, while 2 gives
  // false whatever the global flag says. A value outside 0 to 2 leaves the flag as it was.
  switch (Mox::U32(vc->reportFloodingConfig())) {
    case 1: {
      Mox::Ptr<Snoop::Config const> global = parent_->config();
      s->reportFloodingEnabledIs(global && global->globalReportFloodingEnabled());
      break;
    }
    case 0:
    case 2:
      s->reportFloodingEnabledIs(false);
      break;
    default:
      break;
  }
}

void GlueVlanSm::handleFloodset(const Zenap::IntfId& intf) {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleFloodset " << intf);
  if (!parent_ || !parent_->smStateRebuilt() || !igmpVlanStatus_) return;
  // The switch's own interface is never entered or removed as a router port by this rule.
  if (state_ != Snoop::igmpSnoopingStateTopologyChange || intf == switchIntfId()) return;
  // In a topology change, a port in the VLAN's topology is made a router port; one that has left
  // the topology loses that entry.
  if (topoPort(intf)) {
    igmpVlanStatus_->routerIntfIs(intf, true);
  } else {
    igmpVlanStatus_->routerIntfDel(intf);
  }
}

void GlueVlanSm::handleFloodset() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleFloodset vlan " << vlanId());
  // The per-port rule acts in a topology change only; while not confident
  // the status's useVlanFloodset already floods the whole VLAN.
  if (state_ != Snoop::igmpSnoopingStateNotConfident || !igmpVlanStatus_) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  Mox::Ptr<VlanStatus> status = igmpVlanStatus_;
  if (Mox::Ptr<TopoVlan const> v = topoVlan()) {
    for (auto it = v->topoPortIterator(); it; ++it) handleFloodset(Zenap::IntfId(it.key()));
  }
  for (auto it = status->routerIntfIterator(); it; ++it) handleFloodset(Zenap::IntfId(it.key()));
}

}  // namespace IgmpShim
