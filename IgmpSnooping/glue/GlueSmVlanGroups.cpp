// The core's IPv4 groups folded into the glue's own Ethernet groups: one
// per multicast MAC, one record per member port holding the IPv4 groups of
// that MAC with members on the port.
#include <ostream>

#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"

namespace IgmpShim {

// Keeps the glue's Ethernet groups in step with the IPv4 groups the core has learned.
// Notifications from a core group arrive through MoxIgmpGroup and lead to doMemberIntf, which
// settles one group on one port by comparing the core's view with the glue's record. doIgmpGroup
// applies that to the ports of one group, and handleIgmpGroup to the whole VLAN. Both walk the
// core's entries to add members and then the glue's own records to withdraw those the core has
// dropped.
const Zenap::IntfId& switchIntfId() {
  static const Zenap::IntfId* id = new Zenap::IntfId("Switch");
  return *id;
}

const Zenap::IntfId& cpuIntfId() {
  static const Zenap::IntfId* id = new Zenap::IntfId("Cpu");
  return *id;
}

Zenap::EthAddr IpToEthGroupMap(Zenap::IpAddr group) {
  const Mox::U32 a = group.value();
  return Zenap::EthAddr(0x01, 0x00, 0x5e, Mox::U8((a >> 16) & 0x7f), Mox::U8(a >> 8), Mox::U8(a));
}

Zenap::IpAddr GlueVlanSm::MoxIgmpGroup::addr() const {
  Mox::Ptr<IgmpGroup const> g = notifier();
  // Yields a default address once the notifying group is gone.
  return g ? g->addr() : Zenap::IpAddr();
}

void GlueVlanSm::MoxIgmpGroup::handleIgmpGroupIntfs(Zenap::IntfId intf) {
  MOX_TRACE(glueTraceHandle(), 8, "handleIgmpGroupIntfs " << addr() << " " << intf);
  GlueVlanSm* g = owner();
  // These checks are made here because doMemberIntf itself tests only for a core status.
  if (g->initialized() && g->coreSm()) g->doMemberIntf(addr(), intf, notifier().ptr());
}

void GlueVlanSm::MoxIgmpGroup::handleIgmpGroupIntfs() {
  MOX_TRACE(glueTraceHandle(), 8, "handleIgmpGroupIntfs " << addr());
  owner()->doIgmpGroup(addr(), notifier().ptr());
}

// Saves a lookup when the caller already holds the group. The held entry is used only if it still
// belongs to this status and has the right address; otherwise the status is asked, and the result
// may be null.
const GlueVlanSm::IgmpGroup* GlueVlanSm::doCoreGroupOf(const IgmpContextStatus& s, Zenap::IpAddr group,
                                           const IgmpGroup* known) {
  // An entry the status let go of has lost its parent.
  if (known && known->parent() == &s && known->addr() == group) return known;
  return s.group(group).ptr();
}

void GlueVlanSm::handleMemberIntf(Zenap::IpAddr group, const Zenap::IntfId& port) {
  doMemberIntf(group, port, nullptr);
}

void GlueVlanSm::doMemberIntf(Zenap::IpAddr group, const Zenap::IntfId& port,
                              const IgmpGroup* known) {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleMemberIntf " << group << " " << port);
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  if (!s) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  const Bridging::VlanId v = vlanId();
  const Zenap::EthAddr e = IpToEthGroupMap(group);
  Mox::Ptr<EthernetGroup> own = ethernetGroup(e);
  // Without confidence no learned membership may stand, so the whole VLAN's Ethernet groups go,
  // not just the one asked about.
  if (!s->confident()) {
    MOX_TRACE(glueTraceHandle(), 2, "Not confident in snooping; deleting all mcast groups from vlan " << v);
    for (auto it = ethernetGroupIterator(); it; ++it) {
      MOX_TRACE(glueTraceHandle(), 9, "Deleting " << it.key());
      ethernetGroupDel(it.key());
    }
    return;
  }
  Mox::Ptr<IgmpGroup const> coreGroup = doCoreGroupOf(*s, group, known);
  // The core lists the port as a member, so the MAC group and the port record are created if
  // needed. Repeating this for a known member creates neither again.
  if (coreGroup && coreGroup->intf(port)) {
    if (!own) {
      MOX_TRACE(glueTraceHandle(), 2, "Adding " << e << " to eth mcast groups for vlan " << v);
      own = doNewEthernetGroup(e);
    }
    Mox::Ptr<InterfaceStatus> record = own->groupIntf(port);
    if (!record) {
      MOX_TRACE(glueTraceHandle(), 2, "Adding " << port << " to mcast group " << e << " for vlan " << v);
      record = own->groupIntfIs(port);
    }
    record->intfAddrIs(group, true);
    addIgmpGroupIpAddr(e, port, group);
    MOX_TRACE(glueTraceHandle(), 9, "Intf " << port << " has members of " << e << " on vlan " << v);
    return;
  }
  Mox::Ptr<InterfaceStatus> record = own ? own->groupIntf(port) : nullptr;
  // The core has no such member and the glue has no record of the port, so there is nothing to
  // withdraw.
  if (!record) return;
  record->intfAddrDel(group);
  removeIgmpGroupIpAddr(e, port, group);
  if (record->intfAddrSize() == 0) {
    MOX_TRACE(glueTraceHandle(), 9, "Intf " << port << " has no more clients for " << e << " on vlan " << v);
    own->groupIntfDel(port);
    MOX_TRACE(glueTraceHandle(), 2, "Removed " << port << " from mcast group " << e << " on vlan " << v);
  }
  if (own->groupIntfSize() == 0) {
    MOX_TRACE(glueTraceHandle(), 2, "Removing " << e << " from eth mcast groups for vlan " << v);
    ethernetGroupDel(e);
  }
}

void GlueVlanSm::handleIgmpGroup(Zenap::IpAddr group) { doIgmpGroup(group, nullptr); }

void GlueVlanSm::doIgmpGroup(Zenap::IpAddr group, const IgmpGroup* known) {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleIgmpGroup " << group);
  // Cleared ahead of the guards, so that an early return cannot leave an older settled mark
  // standing.
  igmpGroupSettled_ = false;
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  if (!initialized_ || !coreSm_ || !s) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  Mox::Ptr<IgmpGroup const> g = doCoreGroupOf(*s, group, known);
  const bool withoutPorts = g && g->intfSize() == 0;
  if (g) {
    for (auto it = g->intfIterator(); it; ++it) doMemberIntf(group, it.key(), g.ptr());
  }
  Mox::Ptr<EthernetGroup> own = ethernetGroup(IpToEthGroupMap(group));
  if (own) {
    for (auto it = own->groupIntfIterator(); it; ++it) {
      // Catches ports the core no longer lists for this group. Records that hold only other groups
      // of the same MAC are passed over.
      if (it.ptr() && it.ptr()->intfAddr(group)) doMemberIntf(group, it.key(), g.ptr());
    }
  } else if (withoutPorts) {
    // Nothing ran: a pass right after this one finds the same and does nothing.
    settledIgmpGroup_ = group;
    igmpGroupSettled_ = true;
  }
}

void GlueVlanSm::handleIgmpGroup() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleIgmpGroup");
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  if (!initialized_ || !coreSm_ || !s) {
    MOX_TRACE(glueTraceHandle(), 8, "Return due to not initialized");
    return;
  }
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  // First sweep: each member the core knows is added or confirmed.
  for (auto g = s->groupIterator(); g; ++g) {
    Mox::Ptr<IgmpGroup> group = g.ptr();
    if (!group) continue;
    for (auto i = group->intfIterator(); i; ++i) handleMemberIntf(g.key(), i.key());
  }
  for (auto e = ethernetGroupIterator(); e; ++e) {
    // Looked up again by key because handling an earlier member may have deleted groups, including
    // all of them when the core is not confident.
    Mox::Ptr<EthernetGroup> own = ethernetGroup(e.key());
    if (!own) continue;
    for (auto p = own->groupIntfIterator(); p; ++p) {
      Mox::Ptr<InterfaceStatus> record = p.ptr();
      if (!record) continue;
      // Second sweep: re-checks each recorded address against the core, which withdraws those of
      // groups the core has deleted altogether and the first sweep could not visit.
      for (auto a = record->intfAddrIterator(); a; ++a) handleMemberIntf(a.key(), p.key());
    }
  }
}

}  // namespace IgmpShim
