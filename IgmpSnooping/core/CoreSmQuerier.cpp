// Querier election and querier expiry: the core elects the querier of its
// VLAN from the queries it hears, keeps it as the status's single querier
// entry, and forgets it when it falls silent.

#include "IgmpSnooping/core/CoreSmQuerier.h"

#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Zenap/Pkt.h"

namespace Bridging::IgmpSnooping {

namespace {

Rapilog::Ipv4 ipv4(Zenap::IpAddr a) { return Rapilog::Ipv4{a.value()}; }

}  // namespace

// === the core's side ==========================================================

void CoreSm::doQuerierElection(Zenap::IntfId intf, const Mox::Ptr<Zenap::IpHdr>& ipHdr,
                               const Mox::Ptr<Zenap::IgmpV12Hdr>&, Gmp::Igmp::IgmpVersion version) {
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::doQuerierElection(Zenap::IntfId, const "
            "Mox::Ptr<Zenap::IpHdr>&, const Mox::Ptr<Zenap::IgmpV12Hdr>&, "
            "Gmp::Igmp::IgmpVersion)"
                << " for " << intf);
  const Zenap::IpAddr candidate = ipHdr ? ipHdr->src() : Zenap::IpAddr();
  if (candidate.isZero()) {
    MOX_TRACE(coreTraceHandle(), 5, "Ignoring Query from 0.0.0.0 for Querier Election");
    return;
  }
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  Mox::Ptr<MulticastRouter> entry = s->querier();
  const Zenap::IpAddr current = entry ? entry->addr() : Zenap::IpAddr();
  if (entry && current == candidate) {
    MOX_TRACE(coreTraceHandle(), 5, "Existing querier " << current << " refreshing");
  } else {
    if (!current.isZero() && current < candidate) {
      // The lower address keeps the role while it would outlive one more
      // query interval on an enabled interface.
      const Mox::Seconds horizon = Mox::now() + Mox::Seconds(s->queryInterval());
      if (entry->expire() > horizon && enabledIntf(entry->intf())) {
        MOX_TRACE(coreTraceHandle(), 5, "Existing querier " << current << " wins election");
        return;
      }
    }
    MOX_TRACE(coreTraceHandle(), 5, "New querier " << candidate << " wins over " << current);
    RL_RECORD(snoopRlHandle, "New querier %s wins over %s on Vlan %s.", ipv4(candidate),
              ipv4(current), vlanNumber());
    // The status reactor builds the new querier's state machine here.
    entry = s->querierIs(candidate);
    if (!entry) return;
    entry->firstHeardIs(Mox::now());
  }
  s->querierVersionIs(version);
  entry->intfIs(intf);
  const Mox::Seconds now = Mox::now();
  entry->lastHeardIs(now);
  entry->expireIs(now + s->otherQuerierPresentInterval() + 0.5 * s->queryResponseInterval());
}

void CoreSm::handleQuerier() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8, "void Bridging::IgmpSnooping::CoreSm::handleQuerier()");
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  if (Mox::Ptr<MulticastRouter> querier = s->querier()) {
    MOX_TRACE(coreTraceHandle(), 7, "instantiate querierSm");
    querierSmIs(nullptr, querier, s, timerWheel_);
    s->querierNotPresentExpireIs(Mox::inf);
    return;
  }
  // The querier state machine stays, bound to the entry that went.
  MOX_TRACE(coreTraceHandle(), 7, "handle deleted querier");
  s->querierVersionIs(Gmp::Igmp::igmpVersionUnset);
  s->queryResponseIntervalIs(10.0);
  confidenceIs(0);
}

Mox::ValidPtr<CoreQuerierSm> CoreSm::querierSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<MulticastRouter>& querier,
    const Mox::Ptr<IgmpContextStatus>& status, const Mox::Ptr<Kov::TimerWheel const>& timerWheel) {
  // A state machine on another entry, status or wheel is replaced; the
  // previous one is switched off and goes once nobody else holds it.
  return querierSm_.is(
      [&](CoreQuerierSm& current) {
        current.moxFwkActivityIs(activity);
        return current.querier() == querier && current.status() == status &&
               current.querierTimer() == timerWheel;
      },
      [&] { return CoreQuerierSm::CoreQuerierSmIs(activity, querier, status, timerWheel); });
}

// === CoreQuerierSm ==============================================================

#define QUERIER_SM_SIG "void Bridging::IgmpSnooping::CoreQuerierSm::"

Mox::ValidPtr<CoreQuerierSm> CoreQuerierSm::CoreQuerierSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<MulticastRouter>& querier,
    const Mox::Ptr<IgmpContextStatus>& status, const Mox::Ptr<Kov::TimerWheel const>& timerWheel) {
  Mox::ValidPtr<CoreQuerierSm> sm(new CoreQuerierSm(activity, querier, status, timerWheel));
  sm->hasNotificationActiveIs(true);
  return sm;
}

CoreQuerierSm::CoreQuerierSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                             const Mox::Ptr<MulticastRouter>& querier,
                             const Mox::Ptr<IgmpContextStatus>& status,
                             const Mox::Ptr<Kov::TimerWheel const>& timerWheel)
    : StateMachine(activity), status_(status) {
  querierIs(querier);
  querierTimerIs(timerWheel);
  handleQuerierExpire();
  handleQuerierTimer();
  handleInitialized();
}

CoreQuerierSm::~CoreQuerierSm() { moxTeardown(); }

Mox::Seconds CoreQuerierSm::querierTimerTime() const {
  return querierTimer_ ? querierTimer_.reactor()->timeMin() : Mox::inf;
}

void CoreQuerierSm::handleInitialized() {
  MOX_TRACE(coreTraceHandle(), 8, QUERIER_SM_SIG "handleInitialized()");
  initialized_ = true;
  handleQuerierExpire();
}

void CoreQuerierSm::handleQuerierExpire() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8, QUERIER_SM_SIG "handleQuerierExpire()");
  Mox::Ptr<MulticastRouter> entry = querier();
  if (!entry || !querierTimer_) return;
  MOX_TRACE(coreTraceHandle(), 7,
            "setting querier timeMin to " << entry->expire() << " (now is " << Mox::now() << ")");
  querierTimer_.reactor()->timeMinIs(entry->expire());
}

void CoreQuerierSm::handleQuerierTimer() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8, QUERIER_SM_SIG "handleQuerierTimer()");
  Mox::Ptr<MulticastRouter> entry = querier();
  // Only the status's current querier is removed; an entry that went
  // already leaves this state machine with nothing to do.
  if (!entry || !status_ || status_->querier() != entry) return;
  RL_RECORD(snoopRlHandle, "Querier %s on Vlan %s timed out and is deleted.", ipv4(entry->addr()),
            status_->vlanId().value());
  Mox::Ptr<IgmpContextStatus> s = status_;
  // The core's handleQuerier runs inside this call.
  s->querierDel();
  s->lastQueryRobustnessIs(0);
  s->lastQueryQueryIntervalIs(0);
}

}  // namespace Bridging::IgmpSnooping
