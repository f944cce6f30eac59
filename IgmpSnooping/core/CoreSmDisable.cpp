// An interface that leaves the VLAN's enabled set: its query spoofer goes,
// and its routers and group entries are deleted or, when an interface-state
// control names a target, moved there first.

#include <string>

#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Interface/EthIntfStatus.h"

namespace Bridging::IgmpSnooping {

namespace {

Rapilog::Ipv4 ipv4(Zenap::IpAddr a) { return Rapilog::Ipv4{a.value()}; }

// Copies every membership of `from` onto `to`, overwriting memberships of
// the same reporter and keeping the others. `from` is left as it is.
void moveMemberships(const IgmpIntfStatus& from, IgmpIntfStatus& to) {
  MOX_TRACE(coreTraceHandle(), 8, "moveMemberships");
  if (from.lowestVersion() < to.lowestVersion()) to.lowestVersionIs(from.lowestVersion());
  for (auto m = from.membershipIterator(); m; ++m) {
    const Mox::Ptr<IgmpMembership>& src = m.value();
    Mox::Ptr<IgmpMembership> dst = to.membershipIs(m.key());
    // Each write runs the membership's state machine; the expire written
    // after lastReport leaves the copied expiry in place.
    dst->firstReportIs(src->firstReport());
    dst->lastReportIs(src->lastReport());
    dst->expireIs(src->expire());
    dst->stateIs(src->state());
    dst->igmpVersionIs(src->igmpVersion());
    dst->filterModeIs(src->filterMode());
    for (auto s = src->sourceIterator(); s; ++s) {
      dst->sourceIs(s.key())->sourceAgeIs(s.value()->sourceAge());
    }
  }
}

}  // namespace

void CoreSm::handleDisabledIntf(Zenap::IntfId intf, bool overrideDownState) {
  MOX_TRACE(coreTraceHandle(), 8, this << "handleDisabledIntf" << ": " << intf << " is disabled");
  intfQuerySpooferDel(intf);

  // The target of the interface's state, when a control names one and the
  // interface is known to be up (or the caller says to ignore its state).
  Zenap::IntfId moveToIntf;
  if (intfStateControl_) {
    bool mayMove = overrideDownState;
    if (!mayMove && ethIntfStatusDir_) {
      Mox::Ptr<Interface::EthIntfStatus> eth = ethIntfStatusDir_->intfStatus(intf);
      mayMove = eth && eth->intfState() != Interface::intfStateDown;
    }
    if (mayMove) {
      Mox::Ptr<::IgmpSnooping::IntfStateControls> controls = intfStateControl_;
      for (auto c = controls->intfStateControlIterator(); c; ++c) {
        moveToIntf = c.value()->moveTargetIntf(intf);
        if (!moveToIntf.empty()) break;
      }
    }
    if (moveToIntf == intf) {
      // A control that names the interface itself gives no target.
      MOX_TRACE(coreTraceHandle(), 5,
                "Ignoring interface state control naming " << intf << " as its own target");
      moveToIntf = Zenap::IntfId();
    }
    if (!moveToIntf.empty()) MOX_TRACE(coreTraceHandle(), 8, "Moving state to " << moveToIntf);
  }

  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  const Mox::U16 vlan = vlanNumber();
  const std::string intfName = intf.stringValue();
  const std::string targetName = moveToIntf.stringValue();

  for (auto r = s->routerIterator(); r; ++r) {
    Mox::Ptr<MulticastRouter> router = r.value();
    if (router->intf() != intf) continue;
    if (!moveToIntf.empty()) {
      RL_RECORD(snoopRlHandle, "Multicast router %s on Vlan %s moved from %s to %s",
                ipv4(r.key()), vlan, intfName, targetName);
      router->intfIs(moveToIntf);
    } else {
      RL_RECORD(snoopRlHandle, "Multicast router %s on interface %s on Vlan %s deleted.",
                ipv4(r.key()), intfName, vlan);
      s->routerDel(r.key());
    }
  }

  for (auto g = s->groupIterator(); g; ++g) {
    const Zenap::IpAddr groupAddr = g.key();
    Mox::Ptr<IgmpGroup> group = g.value();
    Mox::Ptr<IgmpIntfStatus> entry = group->intf(intf);
    if (!entry) continue;
    if (!moveToIntf.empty() && !entry->staticEntry()) {
      MOX_TRACE(coreTraceHandle(), 8, "About to move memberships...");
      RL_RECORD(snoopRlHandle,
                "Memberships of group %s on Vlan %s on interface %s are moving to interface %s",
                ipv4(groupAddr), vlan, intfName, targetName);
      Mox::Ptr<IgmpIntfStatus> target = group->intfIs(moveToIntf);
      moveMemberships(*entry, *target);
    }
    RL_RECORD(snoopRlHandle, "Interface %s status for group %s on Vlan %s deleted.", intfName,
              ipv4(groupAddr), vlan);
    group->intfDel(intf);
  }

  s->querierNotPresentExpireIs(Mox::inf);
}

}  // namespace Bridging::IgmpSnooping
