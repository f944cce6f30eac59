// Static groups, members and routers of the VLAN configuration: a static
// member is the port's entry of the group in the core status with its
// static flag, a static router port the static mark of the port's router
// record. An entry counts only while its port is a port of the VLAN.
#include <ostream>

#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Mox/Exception.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

// A missing parent, topology library or topology VLAN reads as "not a port", so callers need no
// checks of their own and treat the static configuration as not in force.
bool GlueVlanSm::isActiveVlanPort(const Zenap::IntfId& port) const {
  if (!parent_) return false;
  Mox::Ptr<Topology::Library::Vlan::LibVlanState const> lib = parent_->topoVlanLib();
  Mox::Ptr<TopoVlan const> v = lib ? Mox::Ptr<TopoVlan const>(lib->topoVlan(vlanId())) : nullptr;
  return v && v->topoPort(port);
}

bool GlueVlanSm::isStaticRouterPort(const Zenap::IntfId& port) const {
  Mox::Ptr<VlanConfig const> c = igmpVlanConfig();
  return c && c->routerIntf(port) && isActiveVlanPort(port);
}

// --- the static group watchers ---------------------------------------------------------

Zenap::IpAddr GlueVlanSm::MoxGroup::addr() const {
  // The watched group may already be gone, in which case the default address is returned instead
  // of following a null pointer.
  Mox::Ptr<IpGroup const> g = notifier();
  return g ? g->addr() : Zenap::IpAddr();
}

void GlueVlanSm::MoxGroup::handleIgmpStaticIntfs(Zenap::IntfId intf) {
  MOX_TRACE(glueTraceHandle(), 8,
            "handleIgmpStaticIntfs vlan " << owner()->vlanId() << " intf " << intf);
  owner()->handleStaticIntf(addr(), intf);
}

void GlueVlanSm::MoxGroup::handleIgmpStaticIntfs() {
  MOX_TRACE(glueTraceHandle(), 8, "handleIgmpStaticIntfs vlan " << owner()->vlanId());
  owner()->handleStaticIntfs(addr());
}

// Brings the watchers in line with the configuration: first one for each configured group, then
// removal of those whose group is no longer configured. Without a VLAN configuration the first
// pass is skipped and the second removes every watcher.
void GlueVlanSm::doSyncGroups() {
  Mox::Ptr<VlanConfig const> c = igmpVlanConfig();
  if (c) {
    for (auto it = c->ipGroupIterator(); it; ++it) {
      if (Mox::Ptr<IpGroup const> g = it.ptr()) groupIs(g);
    }
  }
  for (auto it = group_.iterator(); it; ++it) {
    if (!c || !c->ipGroup(it.key())) groupDel(it.key());
  }
}

// --- static members ------------------------------------------------------------------

void GlueVlanSm::handleStaticIntf(Zenap::IpAddr group, const Zenap::IntfId& port) {
  // Settles one group and port from the present configuration, whatever the change was, so it can
  // be called again for the same pair. The flag is set when the group lists the port and the port
  // is in the VLAN; otherwise it is cleared.
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  if (!initialized_ || !coreSm_ || !s) return;
  const Bridging::VlanId v = vlanId();
  MOX_TRACE(glueTraceHandle(), 8,
            "GlueVlanSm::handleStaticIntf " << port << " " << group << " vlan " << v);
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  Mox::Ptr<VlanConfig const> c = igmpVlanConfig();
  Mox::Ptr<IpGroup const> configured = c ? Mox::Ptr<IpGroup const>(c->ipGroup(group)) : nullptr;
  Mox::Ptr<IgmpGroup> g = s->group(group);
  if (configured && configured->intf(port) && isActiveVlanPort(port)) {
    // Group and port entries are created only on this path. The clearing path below works on what
    // it finds, so clearing a pair that was never recorded leaves no empty entries behind.
    if (!g) g = s->groupIs(group);
    Mox::Ptr<Snoop::IgmpIntfStatus> entry = g->intf(port);
    if (!entry) entry = g->intfIs(port);
    entry->staticEntryIs(true);
    MOX_TRACE(glueTraceHandle(), 2,
              "Added static intf " << port << " for " << group << " to vlan " << v);
    return;
  }
  Mox::Ptr<Snoop::IgmpIntfStatus> entry = g ? g->intf(port) : nullptr;
  if (!entry) return;
  entry->staticEntryIs(false);
  MOX_TRACE(glueTraceHandle(), 2,
            "Removed static intf " << port << " for " << group << " from vlan " << v);
  // An entry can also carry memberships, so clearing the flag alone does not justify deleting it.
  // With one membership left the port stays in the group; with none the entry goes.
  if (entry->membershipSize() == 0) {
    MOX_TRACE(glueTraceHandle(), 2,
              "Removing " << port << " from vlan " << v
                          << " snooping status because it is in no groups.");
    g->intfDel(port);
  }
}

void GlueVlanSm::handleStaticIntfs(Zenap::IpAddr group) {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleStaticIntfs vlan " << vlanId() << " " << group);
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  // This waits for smStateRebuilt() as well, a condition that handleStaticIntf does not test for a
  // single port.
  if (!initialized_ || !parent_ || !parent_->smStateRebuilt() || !coreSm_ || !s) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  Mox::Ptr<VlanConfig const> c = igmpVlanConfig();
  // Two passes are needed because a port may be known to one side only. With ports 1 and 2
  // configured and 2 and 3 in the status, the first pass sets 1 and 2, and the second reaches 3
  // and clears its flag.
  if (Mox::Ptr<IpGroup const> configured = c ? Mox::Ptr<IpGroup const>(c->ipGroup(group)) : nullptr) {
    for (auto it = configured->intfIterator(); it; ++it) handleStaticIntf(group, it.key());
  }
  if (Mox::Ptr<IgmpGroup> g = s->group(group)) {
    for (auto it = g->intfIterator(); it; ++it) handleStaticIntf(group, it.key());
  }
}

void GlueVlanSm::handleIgmpIpGroup(Zenap::IpAddr group) {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleIgmpIpGroup vlan " << vlanId() << " " << group);
  handleStaticIntfs(group);
}

void GlueVlanSm::handleIgmpIpGroup() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleIgmpIpGroup");
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  if (!initialized_ || !coreSm_ || !s) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  // Groups in the core status come first, which clears static entries of groups no longer
  // configured. The configured groups follow, since a new one has no status entry yet. A group on
  // both sides is handled twice with the same result.
  for (auto it = s->groupIterator(); it; ++it) handleStaticIntfs(it.key());
  if (Mox::Ptr<VlanConfig const> c = igmpVlanConfig()) {
    for (auto it = c->ipGroupIterator(); it; ++it) handleStaticIntfs(it.key());
  }
}

void GlueVlanSm::handleStaticMember(const Zenap::IntfId& port) {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleStaticMember " << port << " vlan " << vlanId());
  Mox::Ptr<VlanConfig const> c = igmpVlanConfig();
  // A port outside the VLAN is ignored here. Its old entries are cleared by handleStaticIntfs,
  // which also walks the ports in the status.
  if (!initialized_ || !coreSm_ || !c || !isActiveVlanPort(port)) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  for (auto it = c->ipGroupIterator(); it; ++it) {
    Mox::Ptr<IpGroup const> g = it.ptr();
    if (g && g->intf(port)) handleStaticIntf(it.key(), port);
  }
}

void GlueVlanSm::handleStaticMember() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleStaticMember");
  Mox::Ptr<VlanConfig const> c = igmpVlanConfig();
  if (!initialized_ || !coreSm_ || !c) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  for (auto it = c->ipGroupIterator(); it; ++it) handleStaticIntfs(it.key());
}

// --- static routers ------------------------------------------------------------------

void GlueVlanSm::handleStaticRouter(const Zenap::IntfId& port) {
  // The mark is worked out afresh from configuration and topology, so one call serves both for
  // adding and for removing a static router port.
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleStaticRouter " << port);
  if (!initialized_) return;
  handleStaticRouterIntf(port, isStaticRouterPort(port));
}

void GlueVlanSm::handleStaticRouter() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleStaticRouter");
  if (!initialized_) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  // Stale marks are cleared before the configured ones are set. With no VLAN configuration
  // isStaticRouterPort is false for every port, so this loop has already cleared them all when the
  // method returns below.
  for (auto it = routerInterfaceIterator(); it; ++it) {
    const Zenap::IntfId port(it.key());
    if (!isStaticRouterPort(port)) handleStaticRouterIntf(port, false);
  }
  Mox::Ptr<VlanConfig const> c = igmpVlanConfig();
  if (!c) return;
  for (auto it = c->routerIntfIterator(); it; ++it) {
    const Zenap::IntfId port(it.key());
    if (it.value() && isActiveVlanPort(port)) handleStaticRouterIntf(port, true);
  }
}

}  // namespace IgmpShim
