// The VLAN's ports: enabled interfaces of the core and the flooder, the
// blocked state on the port's multiplexer, and the traffic direction.
#include <ostream>

#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"

namespace IgmpShim {

// Decides which interfaces take part in the VLAN and carries that decision to the flooder and the
// core. Port changes go to the parent with this VLAN's id, and handleAddOrRemoveIntf applies an
// enable or disable. The port reactor copies the blocked state to the port's multiplexer and, on a
// direction change, drops the flooder entry before asking for a new decision. Both reactor paths
// start from the notifier and stop if it is gone.
void GlueVlanSm::handleVlanIntf(const Zenap::IntfId& intf) {
  if (parent_) parent_->handleVlanIntf(vlanId(), intf);
}

void GlueVlanSm::handleVlanIntf() {
  if (Mox::Ptr<TopoVlan const> v = topoVlan()) {
    // The topology's ports come first, then the interfaces that have a multiplexer. The second
    // walk reaches an interface that is no longer a port of the VLAN, so it is decided again too.
    for (auto it = v->topoPortIterator(); it; ++it) handleVlanIntf(Zenap::IntfId(it.key()));
  }
  Mox::Ptr<GlueVlanMultiplexerDir> dir = parent_ ? parent_->glueVlanMultiplexerDir() : nullptr;
  if (!dir) return;
  for (auto it = dir->multiplexerIterator(); it; ++it) {
    // "Switch" is left out because handleQuerierEnabled decides it from the querier's state.
    if (it.key() != switchIntfId()) handleVlanIntf(Zenap::IntfId(it.key()));
  }
}

void GlueVlanSm::handleAddOrRemoveIntf(const Zenap::IntfId& intf, bool enabled) {
  MOX_TRACE(glueTraceHandle(), 8,
            "GlueVlanSm::handleAddOrRemoveIntf " << intf << " " << (enabled ? "true" : "false"));
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  if (enabled) {
    Mox::Ptr<TopoPort const> port = topoPort(intf);
    // "Switch" needs no topology port here, while another interface needs one whose direction
    // value is not 1. A port with direction 1 skips the flooder but still goes on to be enabled in
    // the core.
    if (initialized_ && flooder_ &&
        (intf == switchIntfId() || (port && Mox::U32(port->allowedTrafficDirection()) != 1))) {
      flooder_->enabledIntfIs(intf, true);
    }
    if (!coreSm_) return;
    MOX_TRACE(glueTraceHandle(), 2, "Marking intf " << intf << " enabled for vlan " << vlanId());
    handleStaticMember(intf);
    // The core is tested again because handleStaticMember has run since the first test.
    if (coreSm_) coreSm_->enabledIntfIs(intf, true);
    return;
  }
  // The flooder entry goes before the primary VLAN is looked at, so it is dropped even where the
  // shared core keeps the interface.
  if (initialized_ && flooder_) flooder_->enabledIntfDel(intf);
  if (!coreSm_) return;
  if (!primaryVlan_.isNone() && parent_) {
    // The shared core keeps an interface that is a port of the primary.
    Mox::Ptr<Topology::Library::Vlan::LibVlanState const> lib = parent_->topoVlanLib();
    Mox::Ptr<TopoVlan const> primary =
        lib ? Mox::Ptr<TopoVlan const>(lib->topoVlan(Bridging::VlanId(primaryVlan_.value())))
            : nullptr;
    if (primary && primary->topoPort(intf)) return;
  }
  if (!coreSm_->enabledIntf(intf)) return;
  MOX_TRACE(glueTraceHandle(), 2, "Marking intf " << intf << " disabled for vlan " << vlanId());
  coreSm_->enabledIntfDel(intf);
}

Zenap::IntfId GlueVlanSm::MoxGlueTopoPort::intfId() const {
  Mox::Ptr<TopoPort const> port = notifier();
  return port ? port->intfId() : Zenap::IntfId();
}

void GlueVlanSm::MoxGlueTopoPort::handleTopoPortBlocked() {
  GlueVlanSm* g = owner();
  Mox::Ptr<TopoPort const> port = notifier();
  if (!port) return;
  const Zenap::IntfId intf = intfId();
  const bool blocked = port->blocked();
  MOX_TRACE(glueTraceHandle(), 8, "handleTopoPortBlocked " << intf << " blocked " << blocked);
  // A reactor that the glue no longer holds for this interface must not overwrite the state set by
  // its successor.
  if (g->glueTopoPort(intf).ptr() != this) {
    MOX_TRACE(glueTraceHandle(), 9, "Notifier is incorrect. Return early");
    return;
  }
  Mox::Ptr<GlueVlanMultiplexerDir> dir = g->parent() ? g->parent()->glueVlanMultiplexerDir() : nullptr;
  Mox::Ptr<VirtualIntfGlueVlanMultiplexer> vpm = dir ? dir->multiplexer(intf) : nullptr;
  if (!vpm) {
    MOX_TRACE(glueTraceHandle(), 9, "vpm is NULL. return early");
    return;
  }
  const Bridging::VlanId v = g->vlanId();
  MOX_TRACE(glueTraceHandle(), 9,
            " vpm->blocked[" << v << "]: " << (vpm->blocked(v) ? "True" : "False"));
  if (blocked) {
    if (!vpm->blocked(v)) MOX_TRACE(glueTraceHandle(), 2, "Block multiplexer port " << intf);
    vpm->blockedIs(v, true);
    // A blocked port also loses its query spoofer in the core, and unblocking creates it again.
    if (g->coreSm()) g->coreSm()->intfQuerySpooferDel(intf);
  } else {
    if (vpm->blocked(v)) MOX_TRACE(glueTraceHandle(), 2, "Unblock multiplexer port " << intf);
    vpm->blockedDel(v);
    if (g->coreSm()) g->coreSm()->createIntfQuerySpoofer(intf);
  }
}

void GlueVlanSm::MoxGlueTopoPort::handleTopoPortDirection() {
  GlueVlanSm* g = owner();
  Mox::Ptr<TopoPort const> port = notifier();
  if (!port) return;
  const Zenap::IntfId intf = intfId();
  MOX_TRACE(glueTraceHandle(), 8,
            "handleTopoPortDirection port " << intf << " direction is "
                                            << Mox::U32(port->allowedTrafficDirection()));
  // The enabling path adds to the flooder but does not take out a port whose direction has become
  // 1. Removing the entry first lets the new decision put it back only where the direction
  // permits.
  if (g->flooder()) g->flooder()->enabledIntfDel(intf);
  g->handleVlanIntf(intf);
}

void GlueVlanSm::MoxGlueTopoPort::onNotifierRebound() {
  onBlocked();
  // The first binding, at construction, runs only the blocked handling.
  if (owner() && owner()->glueTopoPort(intfId()).ptr() == this) onAllowedTrafficDirection();
}

}  // namespace IgmpShim
