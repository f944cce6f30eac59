/*
 * Copies the topology library's flat list of VLANs and ports into a tree of VLAN objects with port
 * objects below them. Each handler reads the source again and creates, updates or deletes the
 * matching part of the tree. The one thing added on the way is the force-enabled setting, which
 * overrides a blocked port.
 */
#include "Topology/Library/Vlan/VlanLibSm.h"

#include "Topology/Library/Vlan/Port.h"
#include "Topology/Library/Vlan/TopoVlan.h"

namespace Topology::Library::Vlan {

using Bridging::VlanId;
using Mox::Ptr;
using Zenap::IntfId;

VlanLibSm::VlanLibSm(const Ptr<LibState const>& topoLib, const Ptr<LibVlanState>& libVlanState) {
  topoLib_.is(topoLib);
  libVlanState_.is(libVlanState);
}

VlanLibSm::~VlanLibSm() { moxTeardown(); }

Ptr<LibVlanState> VlanLibSm::libVlanState() const {
  return Mox::const_ptr_cast<LibVlanState>(libVlanState_.entity());
}

void VlanLibSm::handleInitDone() {
  Ptr<LibState const> lib = topoLib();
  // Nothing is copied until the source reports its first evaluation done, so a half-filled source
  // does not delete VLANs from the output.
  if (lib && lib->initDone()) handleTopoLibTopo();
}

void VlanLibSm::handleTopoLibTopo() {
  Ptr<LibState const> lib = topoLib();
  Ptr<LibVlanState> out = libVlanState();
  if (!out) return;
  if (lib) {
    for (auto it = lib->vlanIterator(); it; ++it) handleTopoVlan(it.key());
  }
  for (auto it = out->topoVlanIterator(); it; ++it) {
    if (!lib || !lib->vlanContains(it.key())) out->topoVlanDel(it.key());
  }
}

void VlanLibSm::handleTopoVlan(VlanId vlan) {
  Ptr<LibState const> lib = topoLib();
  Ptr<LibVlanState> out = libVlanState();
  if (!out) return;
  if (!lib || !lib->vlanContains(vlan)) {
    out->topoVlanDel(vlan);
    return;
  }
  // Created before the ports are walked, because handleTopoPort() ignores a port whose VLAN has no
  // object yet.
  Ptr<TopoVlan> tv = out->topoVlanIs(vlan);
  const VlanPort first(vlan, IntfId());
  for (auto it = lib->portIterator(first); it && it.key().vlanId == vlan; ++it) {
    handleTopoPort(vlan, it.key().intf);
  }
  for (auto it = tv->topoPortIterator(); it; ++it) {
    if (!lib->portContains(VlanPort(vlan, it.key()))) tv->topoPortDel(it.key());
  }
}

void VlanLibSm::handleTopoPort(VlanId vlan, const IntfId& intf) {
  Ptr<LibState const> lib = topoLib();
  Ptr<LibVlanState> out = libVlanState();
  if (!out) return;
  // A port of a VLAN not (or no longer) published waits for its VLAN.
  Ptr<TopoVlan> tv = out->topoVlan(vlan);
  if (!tv) return;
  const VlanPort key(vlan, intf);
  if (!lib || !lib->portContains(key)) {
    tv->topoPortDel(intf);
    return;
  }
  const PortState s = lib->port(key);
  Ptr<Port> p = tv->topoPortIs(intf);
  // A port that the topology blocks is published as not blocked while it is force-enabled; when
  // that ends, handleForceEnabledPort() computes the value again.
  p->blockedIs(s.blocked && !out->forceEnabledPorts(intf));
  p->allowedTrafficDirectionIs(s.allowedTrafficDirection);
}

void VlanLibSm::handleForceEnabledPort(const IntfId& intf) {
  Ptr<LibVlanState> out = libVlanState();
  if (!out) return;
  for (auto it = out->topoVlanIterator(); it; ++it) {
    if (it->topoPortContains(intf)) handleTopoPort(it.key(), intf);
  }
}

}  // namespace Topology::Library::Vlan
