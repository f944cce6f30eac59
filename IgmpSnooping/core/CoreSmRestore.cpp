// Start-up of the core: the rebuild of its state machines from the stored
// status when it is switched on, and the restore after a restart of the
// agent, which re-floods the stored general query so that the VLAN's hosts
// report again.

#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmQuerier.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Zenap/Pkt.h"

namespace Bridging::IgmpSnooping {

namespace {

Rapilog::Ipv4 ipv4(Zenap::IpAddr a) { return Rapilog::Ipv4{a.value()}; }

}  // namespace

void CoreSm::handleInitialized() {
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleInitialized()"
                << " for " << vlanId());
  if (!initialized_) return;
  snoopRlHandleOpen();
  for (auto c = enabledIntf_.iterator(); c; ++c) handleEnabledIntf(c.key());
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  const Mox::U16 vlan = vlanNumber();

  // Stored groups: entries on interfaces no longer enabled go; a group left
  // without interfaces goes too, the others get their state machines. Each
  // walk goes on with the entry after one it deletes.
  for (auto g = s->groupIterator(); g; ++g) {
    const Zenap::IpAddr addr = g.key();
    Mox::Ptr<IgmpGroup> group = g.value();
    MOX_TRACE(coreTraceHandle(), 8, "Iterating over group " << addr);
    for (auto i = group->intfIterator(); i; ++i) {
      const Zenap::IntfId intf = i.key();
      if (enabledIntf(intf)) continue;
      RL_RECORD(snoopRlHandle, "Interface %s status for group %s on Vlan %s deleted.",
                intf.stringValue(), ipv4(addr), vlan);
      group->intfDel(intf);
    }
    if (group->intfSize() == 0) {
      RL_RECORD(snoopRlHandle, "No interfaces on group %s on Vlan %s, so deleting group status.",
                ipv4(addr), vlan);
      s->groupDel(addr);
      continue;
    }
    MOX_TRACE(coreTraceHandle(), 8, "Handling the group.");
    handleGroup(addr);
  }
  // State machines of groups that went while the core was not listening.
  for (auto c = groupSm_.iterator(); c; ++c) {
    if (!s->groupContains(c.key())) handleGroup(c.key());
  }

  // Stored routers: those on interfaces no longer enabled go; the others get
  // their state machines and a full life from now.
  for (auto r = s->routerIterator(); r; ++r) {
    const Zenap::IpAddr addr = r.key();
    Mox::Ptr<MulticastRouter> router = r.value();
    if (!enabledIntf(router->intf())) {
      RL_RECORD(snoopRlHandle, "Multicast router %s on interface %s on Vlan %s deleted.",
                ipv4(addr), router->intf().stringValue(), vlan);
      s->routerDel(addr);
      continue;
    }
    handleRouter(addr);
    router->expireIs(Mox::now() + router->life());
  }
  for (auto c = routerSm_.iterator(); c; ++c) {
    if (!s->routerContains(c.key())) handleRouter(c.key());
  }

  if (s->querier()) {
    handleQuerier();
    if (querierSm_) querierSm_->handleQuerierExpire();
  }
  if (s->groupLimitExceeded()) handleGroupLimitExceededExpire();
  handleQuerierNotPresentExpire();
  if (s->confident()) confidenceIs(s->robustness());
  if (s->coreSmStateRebuilding()) handleCoreSmRestoreTimer();
}

void CoreSm::handleCoreSmRestoreTimer() {
  if (!initialized_) return;
  Mox::Ptr<IgmpContextStatus> s = status();
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleCoreSmRestoreTimer()"
                << " Restoring state is " << (coreSmStateRebuilding() ? 1 : 0)
                << ", queries sent for restart: " << queriesSentForRestart_
                << ", status confident: " << (s && s->confident() ? 1 : 0)
                << ", vlanId: " << vlanId()
                << ", robustness (expected number of queries): " << (s ? s->robustness() : 0));
  if (!s) return;
  const Mox::Ptr<MulticastRouter> querier = s->querier();
  if (querier && queriesSentForRestart_ < s->robustness()) {
    MOX_TRACE(coreTraceHandle(), 8, "Sending a query");
    const Mox::String8 query = s->latestQuery();
    if (!query.empty()) {
      MOX_TRACE(coreTraceHandle(), 8, "Found query to send");
      Mox::Ptr<Zenap::Pkt> pkt = Zenap::globalPktManager()->newPkt();
      pkt->stringValueIs(query);
      doFlood(pkt, floodTypeVlan, querier->intf(), Zenap::IntfId(), pktTypeQuery, Zenap::IpAddr(),
              true, flooder_);
      querier->expireIs(Mox::now() + s->otherQuerierPresentInterval() +
                        0.5 * s->queryResponseInterval());
    } else {
      MOX_TRACE(coreTraceHandle(), 8, "Did not find query");
    }
    queriesSentForRestartInc(1);
    if (queriesSentForRestart_ < s->robustness()) {
      MOX_TRACE(coreTraceHandle(), 8, "Reseting the restore timer");
      doResetCoreSmRestoreTimer();
    } else {
      const Mox::Seconds now = Mox::now();
      const Mox::Seconds end = now + 1.1 * s->queryResponseInterval();
      MOX_TRACE(coreTraceHandle(), 8, "Set the restore timer to " << end << ", now " << now);
      if (coreSmRestoreTimer_) coreSmRestoreTimer_.reactor()->timeMinIs(end);
    }
    return;
  }

  MOX_TRACE(coreTraceHandle(), 8, "CoreSm restored");
  if (coreSmRestoreTimer_) coreSmRestoreTimer_.reactor()->timeMinIs(Mox::inf);
  MOX_TRACE(restoreTraceHandle(), 8, "Starting to review group list at " << Mox::now());
  for (auto a = s->groupListIterator(); a; ++a) {
    if (!s->groupContains(a.key())) s->groupListDel(a.key());
  }
  MOX_TRACE(restoreTraceHandle(), 8, "Finished reviewing group listat " << Mox::now());
  s->coreSmStateRebuildingIs(false);
}

void CoreSm::doResetCoreSmRestoreTimer() {
  Mox::Ptr<IgmpContextStatus> s = status();
  const Mox::Seconds interval = s ? Mox::Seconds(s->restartQueryInterval()) : 0.0;
  const Mox::Seconds now = Mox::now();
  MOX_TRACE(coreTraceHandle(), 8,
            "Set the restore timer to " << (now + interval) << ", now " << now);
  if (coreSmRestoreTimer_) coreSmRestoreTimer_.reactor()->timeMinIs(now + interval);
}

Mox::Seconds CoreSm::coreSmRestoreTimerTime() const {
  return coreSmRestoreTimer_ ? coreSmRestoreTimer_.reactor()->timeMin() : Mox::inf;
}

}  // namespace Bridging::IgmpSnooping
