// Router publication: one RouterSm (GlueSmRouter.h) per router of the core
// status follows the interface the core places it on; the router records
// keep, per interface, the learned router addresses and the static-router
// mark; and each interface with a record is published in the VLAN status
// while the glue state allows it and report flooding is off.
#include <ostream>

#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Mox/Exception.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

// --- the glue's router state machines ------------------------------------------------

Mox::Ptr<RouterSm> GlueVlanSm::addrIntfMapIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                             Zenap::IpAddr addr,
                                             const Mox::Ptr<Snoop::MulticastRouter const>& r) {
  // An address that already has a state machine must be asked for with the same router object; a
  // different one raises the exception. Otherwise a new state machine is made for the address.
  return addrIntfMap_.isFollowing(
      addr,
      [&](RouterSm& sm) {
        if (sm.router() != r) {
          throw Mox::NameInUseException(
              "Reinstantiating the pointer interface where constructor parameter attribute router "
              "differs");
        }
      },
      [&] { return RouterSm::RouterSmIs(activity, addr, r, this); });
}

// --- learned routers -----------------------------------------------------------------

void GlueVlanSm::handleRouter(Zenap::IpAddr routerAddr) {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleRouter " << routerAddr);
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  // Without a core status there is nothing to compare with, so existing records stay as they are.
  if (!initialized_ || !s) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  Mox::Ptr<Snoop::MulticastRouter> router = s->router(routerAddr);
  Mox::Ptr<RouterSm> sm = addrIntfMap(routerAddr);
  if (!router) {
    // The state machine remembers where the router was placed, since the core no longer has it.
    // The address must leave that interface before the state machine is dropped.
    handleRouterIntf(sm ? sm->intf() : Zenap::IntfId(), routerAddr, false);
    addrIntfMapDel(routerAddr);
    return;
  }
  const Zenap::IntfId now = router->intf();
  if (sm) {
    // A router that moved leaves its old interface before it joins the new one. If the core
    // reports an empty interface, the old placement is kept until a real one is known.
    if (!sm->intf().empty() && !now.empty() && sm->intf() != now) {
      handleRouterIntf(sm->intf(), routerAddr, false);
    }
  } else {
    MOX_TRACE(glueTraceHandle(), 9, "Creating Router State Machine for " << routerAddr);
    // The state machine is created even if the router has no interface yet, so that a later
    // placement is followed.
    sm = addrIntfMapIs(moxFwkActivity(), routerAddr, router);
  }
  if (now.empty()) return;
  // The new place is stored for the next call, which needs it to find the record to clean up.
  sm->intfIs(now);
  handleRouterIntf(now, routerAddr, true);
}

void GlueVlanSm::handleRouter() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleRouter");
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  if (!initialized_ || !coreSm_ || !s) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  // Addresses the core no longer knows leave their interfaces. The static
  // mark is no address, so it stays.
  for (auto it = routerInterfaceIterator(); it; ++it) {
    // Each record is looked up again by key because handleRouter below may delete records during
    // the walk.
    Mox::Ptr<InterfaceStatus> record = routerInterface(it.key());
    if (!record) continue;
    for (auto a = record->intfAddrIterator(); a; ++a) {
      if (!s->router(a.key())) handleRouter(a.key());
    }
  }
  // The second pass places the routers the core does know, including those that have moved or are
  // new.
  for (auto it = s->routerIterator(); it; ++it) handleRouter(it.key());
}

void GlueVlanSm::handleRouterIntf(const Zenap::IntfId& intf, Zenap::IpAddr routerAddr,
                                  bool addIntf) {
  MOX_TRACE(glueTraceHandle(), 9,
            "GlueVlanSm::handleRouterIntf " << intf << " " << routerAddr << " "
                                            << (addIntf ? "true" : "false"));
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  const Bridging::VlanId v = vlanId();
  Mox::Ptr<InterfaceStatus> record = routerInterface(intf);
  if (addIntf) {
    // A router without an interface gets no record, since records are keyed by interface.
    if (intf.empty()) return;
    MOX_TRACE(glueTraceHandle(), 9,
              "Router " << routerAddr << " on intf " << intf << " on vlan " << v);
    if (!record) {
      MOX_TRACE(glueTraceHandle(), 2, "Adding router intf " << intf << " to vlan " << v);
      record = routerInterfaceIs(intf);
    }
    // Changes to a record's address set notify nobody: a new router behind a
    // known router port decides (and logs) nothing.
    record->intfAddrIs(routerAddr, true);
    return;
  }
  if (!record) return;
  if (record->intfAddr(routerAddr)) {
    MOX_TRACE(glueTraceHandle(), 9,
              "Router " << routerAddr << " no longer at intf " << intf << " on vlan " << v);
    record->intfAddrDel(routerAddr);
  }
  // A record lives as long as it has an address or the static mark. Removing the last learned
  // address from a statically marked interface therefore leaves the record, and with it the
  // publication.
  if (record->intfAddrSize() == 0 && !record->staticRouter()) {
    routerInterfaceDel(intf);
    MOX_TRACE(glueTraceHandle(), 2, "Removed router intf " << intf << " from vlan " << v);
  }
}

void GlueVlanSm::handleStaticRouterIntf(const Zenap::IntfId& intf, bool addIntf) {
  MOX_TRACE(glueTraceHandle(), 9,
            "GlueVlanSm::handleStaticRouterIntf " << intf << " " << (addIntf ? "true" : "false"));
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  const Bridging::VlanId v = vlanId();
  Mox::Ptr<InterfaceStatus> record = routerInterface(intf);
  if (addIntf) {
    if (intf.empty()) return;
    MOX_TRACE(glueTraceHandle(), 9, "Static router on intf " << intf << " on vlan " << v);
    if (!record) {
      MOX_TRACE(glueTraceHandle(), 2, "Adding router intf " << intf << " to vlan " << v);
      record = routerInterfaceIs(intf);
    }
    // The mark shares the record with learned addresses, so an interface that already has routers
    // gets no second record.
    record->staticRouterIs(true);
    return;
  }
  if (!record) return;
  if (record->staticRouter()) {
    MOX_TRACE(glueTraceHandle(), 9, "Static router no longer at intf " << intf << " on vlan " << v);
    record->staticRouterIs(false);
  }
  // Clearing the mark deletes the record only when no learned router remains on the interface.
  if (record->intfAddrSize() == 0) {
    routerInterfaceDel(intf);
    MOX_TRACE(glueTraceHandle(), 2, "Removed router intf " << intf << " from vlan " << v);
  }
}

// --- publication ---------------------------------------------------------------------

void GlueVlanSm::handleRouterInterface(const Zenap::IntfId& intf) {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleRouterInterface " << intf);
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  // Publication needs the core status because that is where the report flooding flag is read.
  if (!s || !parent_) return;
  // "Switch" and "Cpu" are published only while the VLAN runs merged.
  if ((intf == switchIntfId() || intf == cpuIntfId()) && !syncVlanSm_) return;
  // Interfaces wait for the parent's rebuild; unlike the Ethernet groups, an initialized core of
  // this VLAN is not enough.
  if (!parent_->smStateRebuilt()) return;
  if (state_ != Snoop::igmpSnoopingStateNotConfident && state_ != Snoop::igmpSnoopingStateConfident) {
    return;
  }
  // States 1 and 2 always have a VLAN status; without one there is nothing
  // to write.
  if (!igmpVlanStatus_) return;
  Mox::Ptr<VlanStatus> status = igmpVlanStatus_;
  const Bridging::VlanId v = vlanId();
  const bool flooding = s->reportFloodingEnabled();
  if (flooding) {
    // Flooding reports and having a router that is not of the querier type do not go together. The
    // first such router is logged and ends the search, so one call logs at most once.
    for (auto it = s->routerIterator(); it; ++it) {
      Mox::Ptr<Snoop::MulticastRouter> r = it.ptr();
      if (r && r->routerType() != Snoop::routerTypeQuerier) {
        Mox::log(notExpectRouterLog(), v);
        break;
      }
    }
  }
  // An interface is wanted when it has a record and flooding is off. Turning flooding on makes the
  // same interface fall through to the removal below, although its record stays for the time
  // flooding ends.
  if (routerInterface(intf) && !flooding) {
    // This test only limits the trace to real additions; the write follows either way.
    if (!status->routerIntf(intf)) {
      MOX_TRACE(glueTraceHandle(), 2, " adding routerIntf " << intf << " to vlan status " << v);
    }
    status->routerIntfIs(intf, true);
    return;
  }
  if (status->routerIntfContains(intf)) {
    MOX_TRACE(glueTraceHandle(), 2, " removing routerIntf " << intf << " from vlan status " << v);
    status->routerIntfDel(intf);
  }
}

void GlueVlanSm::handleRouterInterface() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleRouterInterface");
  // In other states the published interfaces are left untouched, neither added nor withdrawn.
  if (state_ != Snoop::igmpSnoopingStateNotConfident && state_ != Snoop::igmpSnoopingStateConfident) {
    return;
  }
  if (!igmpVlanStatus_) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  Mox::Ptr<VlanStatus> status = igmpVlanStatus_;
  // Recorded interfaces come first, which publishes the missing ones. The walk over the status
  // then finds published interfaces that no longer have a record and removes them.
  for (auto it = routerInterfaceIterator(); it; ++it) handleRouterInterface(Zenap::IntfId(it.key()));
  for (auto it = status->routerIntfIterator(); it; ++it) {
    handleRouterInterface(Zenap::IntfId(it.key()));
  }
}

}  // namespace IgmpShim
