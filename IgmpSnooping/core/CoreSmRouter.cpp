// Multicast router learning: the core's ranking and move rules for routers
// heard on the VLAN's interfaces, and the per-router state machines that
// expire them and carry out delayed moves.

#include "IgmpSnooping/core/CoreSmRouter.h"

#include <ostream>
#include <vector>

#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Clock.h"
#include "Mox/Exception.h"

namespace Bridging::IgmpSnooping {

namespace {

Rapilog::Ipv4 ipv4(Zenap::IpAddr a) { return Rapilog::Ipv4{a.value()}; }

constexpr char kMoveTypeName[] = "Bridging::IgmpSnooping::CoreRouterSm::RouterMove";

// The move rule's window: a router heard again on its own protocol within
// this time of its last accepted message stays where it is.
constexpr Mox::Seconds kRouterMoveHoldTime = 1.0;

}  // namespace

// === the core's side =========================================================

void CoreSm::doMulticastRouter(Zenap::IpAddr addr, Zenap::IntfId intf, const Mox::Seconds& life,
                               MulticastRouterType type) {
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::doMulticastRouter(Zenap::IpAddr, Zenap::IntfId, "
            "const Mox::Seconds&, Bridging::IgmpSnooping::MulticastRouterType)"
                << " addr " << addr << " intf " << intf << " life " << life << " type " << type);
  // The message passes up to three tests before it is written to the status: rank of the router
  // type, verdicts of the interface controls, then the hold time. A message that fails one changes
  // nothing, so it does not extend the router's life either.
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  const Mox::Seconds now = Mox::now();
  Mox::Ptr<MulticastRouter> router = s->router(addr);
  if (router) {
    // A smaller type value ranks higher. A lower-ranked type is ignored while the entry exists,
    // and a higher-ranked one takes the entry over at once, skipping the verdicts and the hold
    // time, which apply between messages of equal type.
    if (type > router->routerType()) {
      MOX_TRACE(coreTraceHandle(), 4,
                "Not overwriting " << router->routerType() << " with " << type << " for " << addr);
      return;
    }
    if (type == router->routerType()) {
      // Stays at no opinion when there are no controls or the interface is unchanged, which leaves
      // the decision to the hold time alone.
      int verdict = ::IgmpSnooping::IntfStateControl::kNoOpinion;
      const Zenap::IntfId current = router->intf();
      if (intfStateControl_ && current != intf) {
        for (auto c = intfStateControl_->intfStateControlIterator(); c; ++c) {
          const Mox::Ptr<::IgmpSnooping::IntfStateControl>& control = c.value();
          if (!control) continue;
          // Each control overwrites the verdict of the one before. Veto and force both end the
          // walk, so the iteration order decides: a force met first wins over a later veto.
          verdict = control->routerMoveVerdict(current, intf);
          if (verdict == ::IgmpSnooping::IntfStateControl::kVeto) {
            MOX_TRACE(coreTraceHandle(), 4,
                      "Router " << addr << " not moving from " << current << " to " << intf);
            return;
          }
          if (verdict == ::IgmpSnooping::IntfStateControl::kForce) {
            MOX_TRACE(coreTraceHandle(), 4,
                      "Router " << addr << " moving from " << current << " to " << intf);
            break;
          }
        }
      }
      // For a router last heard at 100.0, a message at 100.4 is dropped, even on the same
      // interface, while one at 101.0 is accepted because the comparison is strict. A forced move
      // does not wait.
      if (now < router->lastHeard() + kRouterMoveHoldTime &&
          verdict != ::IgmpSnooping::IntfStateControl::kForce) {
        MOX_TRACE(coreTraceHandle(), 4,
                  "Router " << addr << " not moving from " << current << " to " << intf);
        return;
      }
    }
  } else {
    MOX_TRACE(coreTraceHandle(), 4,
              "New multicast router " << addr << " (" << type << ") on " << intf);
    RL_RECORD(snoopRlHandle, "New multicast router %s (%s) on interface %s on Vlan %s", ipv4(addr),
              static_cast<int32_t>(type), intf.stringValue(), vlanNumber());
    router = s->routerIs(addr);
    // Without an entry there is nothing to fill in, so the message is dropped.
    if (!router) return;
    // Written for new entries only, so refreshes and moves keep the time the router was first
    // heard.
    router->firstHeardIs(now);
  }
  MOX_TRACE(coreTraceHandle(), 4,
            "Refreshing multicast router " << addr << " (" << type << ") on " << intf);
  router->routerTypeIs(type);
  router->intfIs(intf);
  // This write reaches the router's state machine through its reactor and cancels a pending
  // delayed move: a newly accepted message outranks it.
  router->lastHeardIs(now);
  router->lifeIs(life);
  // Heard at 100 with a life of 30, the router expires at 130. The write makes the state machine
  // re-arm its router timer through handleRouterExpire.
  router->expireIs(now + life);
}

void CoreSm::handleRouter(Zenap::IpAddr addr) {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleRouter(Zenap::IpAddr)"
                << " " << addr);
  // Brings the state machine in line with the status: an entry gets one, and without an entry, or
  // without a status, the state machine is removed.
  Mox::Ptr<IgmpContextStatus> s = status();
  Mox::Ptr<MulticastRouter> entry = s ? s->router(addr) : nullptr;
  if (entry) {
    // An entry replaced under the same address (seen through a keyless
    // notification) gets a state machine of its own.
    Mox::Ptr<CoreRouterSm> current = routerSm(addr);
    // The old state machine must go first, because routerSmIs requires an existing one to be
    // watching the same entry.
    if (current && current->router() != Mox::Ptr<MulticastRouter const>(entry)) routerSmDel(addr);
    routerSmIs(nullptr, addr, entry, timerWheel_, timerWheel_);
    return;
  }
  routerSmDel(addr);
}

void CoreSm::handleRouter() {
  MOX_TRACE(coreTraceHandle(), 8, "void Bridging::IgmpSnooping::CoreSm::handleRouter()");
  if (!initialized_) return;
  // A keyless notification after start-up: bring every router up to date.
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return;
  // The addresses are collected before any is handled, since handleRouter adds to and deletes from
  // the collection walked here. The second loop adds state machines whose status entry is gone, so
  // that they are removed; its test keeps an address from being listed twice.
  std::vector<Zenap::IpAddr> keys;
  for (auto c = s->routerIterator(); c; ++c) keys.push_back(c.key());
  for (auto c = routerSm_.iterator(); c; ++c) {
    if (!s->routerContains(c.key())) keys.push_back(c.key());
  }
  for (const Zenap::IpAddr& addr : keys) handleRouter(addr);
}

Mox::ValidPtr<CoreRouterSm> CoreSm::routerSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, Zenap::IpAddr addr,
    const Mox::Ptr<MulticastRouter>& router,
    const Mox::Ptr<Kov::TimerWheel const>& routerTimerWheel,
    const Mox::Ptr<Kov::TimerWheel const>& routerMoveTimerWheel) {
  // Checked ahead of the lookup, so a null router is refused whether or not a state machine
  // already exists for the address.
  if (!router) Mox::throwNullValidPtr();
  return routerSm_.is(
      addr,
      [&](CoreRouterSm& current) {
        // An existing state machine is kept only for the same router and wheels; just its activity
        // may change. Different arguments do not rebind it, so callers delete it first.
        Mox::requireSameArg("_router", Mox::Ptr<MulticastRouter const>(router), current.router());
        Mox::requireSameArg("_routerTimer", routerTimerWheel, current.routerTimer());
        Mox::requireSameArg("_routerMoveTimer", routerMoveTimerWheel, current.routerMoveTimer());
        current.moxFwkActivityIs(activity);
      },
      [&] {
        // The new state machine gets the core as a plain pointer, without a count, as the core
        // already holds the state machine counted.
        return Mox::make<CoreRouterSm>(activity, addr, router, routerTimerWheel,
                                       routerMoveTimerWheel, this);
      });
}

// === CoreRouterSm ============================================================

#define ROUTER_SM_SIG "void Bridging::IgmpSnooping::CoreRouterSm::"

CoreRouterSm::CoreRouterSm(const Mox::Ptr<Mox::ActivityConfig>& activity, Zenap::IpAddr addr,
                           const Mox::Ptr<MulticastRouter>& router,
                           const Mox::Ptr<Kov::TimerWheel const>& routerTimerWheel,
                           const Mox::Ptr<Kov::TimerWheel const>& routerMoveTimerWheel,
                           CoreSm* coreSm)
    : StateMachine(activity), addr_(addr), coreSm_(coreSm) {
  if (!router) Mox::throwNullValidPtr();
  // Each binding runs its handlers once; the gate keeps them quiet here.
  router_.isBinding(Mox::Ptr<MulticastRouter const>(router));
  // The timer is built before its wheel is bound, so it exists even when the wheel is null.
  routerTimer_.build();
  routerTimer_.isBinding(routerTimerWheel);
  routerMoveTimer_.build();
  routerMoveTimer_.isBinding(routerMoveTimerWheel);
  // Must stay last: it opens the gate that the handlers test, and before that they return without
  // doing anything.
  handleInitialized();
}

CoreRouterSm::~CoreRouterSm() { moxTeardown(); }

void CoreRouterSm::coreSmIs(CoreSm* core) {
  // With a null core both timers are disarmed, so neither fires for a state machine its owner has
  // let go. A non-null core leaves the timers as they are.
  coreSm_ = core;
  if (core) return;
  if (routerTimer_) routerTimer_.reactor()->timeMinIs(Mox::inf);
  if (routerMoveTimer_) routerMoveTimer_.reactor()->timeMinIs(Mox::inf);
}

// The reactor watches the entry as const; this drops the const for the move timer's writes.
Mox::Ptr<MulticastRouter> CoreRouterSm::writableRouter() const {
  return Mox::const_ptr_cast<MulticastRouter>(router());
}

Mox::Seconds CoreRouterSm::routerTimerTime() const {
  return routerTimer_ ? routerTimer_.reactor()->timeMin() : Mox::inf;
}

Mox::Seconds CoreRouterSm::routerMoveTimerTime() const {
  return routerMoveTimer_ ? routerMoveTimer_.reactor()->timeMin() : Mox::inf;
}

Mox::U16 CoreRouterSm::vlanNumber() const {
  // Falls back to 1 when the core has let go, so the log record can still be written.
  return coreSm_ ? coreSm_->vlanId().value() : Mox::U16(1);
}

void CoreRouterSm::handleInitialized() {
  MOX_TRACE(coreTraceHandle(), 8,
            ROUTER_SM_SIG "handleInitialized()"
                << " for " << addr_);
  // Only opens the gate and arms nothing. The router timer follows a write of the entry's expiry
  // made after this point, which is why the core's start-up writes expire after handleRouter and
  // not before.
  initialized_ = true;
}

void CoreRouterSm::routerMoveIs(const RouterMove& move) {
  // Repeating the pending move returns here and does not restart its wait. A different move
  // replaces the pending one and waits the full hold time again.
  if (move == routerMove_) return;
  routerMove_ = move;
  handleRouterMove();
}

void CoreRouterSm::handleRouterExpire() {
  if (!initialized_) return;
  Mox::Ptr<MulticastRouter const> r = router();
  if (!r) return;
  MOX_TRACE(coreTraceHandle(), 8,
            ROUTER_SM_SIG "handleRouterExpire()"
                << " for " << addr_);
  MOX_TRACE(coreTraceHandle(), 7, "setting router timeMin to " << r->expire());
  // A time that is no time (a restored life or expiry is outside input) has
  // passed: armed at NaN or infinity the router would never go.
  const Mox::Seconds expire = r->expire();
  // An expiry of 130.0 arms the timer at 130.0; NaN or infinity arms it at the current time, so
  // the router is removed promptly.
  if (routerTimer_) routerTimer_.reactor()->timeMinIs(std::isfinite(expire) ? expire : Mox::now());
}

void CoreRouterSm::handleRouterLastHeard() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            ROUTER_SM_SIG "handleRouterLastHeard()"
                << " for " << addr_);
  // Without a pending move there is no move timer to cancel, which is the case for ordinary
  // refreshes.
  if (!routerMove_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            "CoreRouterSm::"
                << "handleRouterLastHeard"
                << " cancelling move for router " << addr_);
  if (routerMoveTimer_) routerMoveTimer_.reactor()->timeMinIs(Mox::inf);
  // Assigned directly and not through routerMoveIs, so no handler runs for the cleared value.
  routerMove_ = RouterMove();
}

void CoreRouterSm::handleRouterTimer() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            ROUTER_SM_SIG "handleRouterTimer()"
                << " for " << addr_);
  RL_RECORD(snoopRlHandle, "Multicast router %s on Vlan %s timed out and is deleted", ipv4(addr_),
            vlanNumber());
  // The status entry is reached through the core; once the core has let go, nothing is deleted.
  Mox::Ptr<IgmpContextStatus> s = coreSm_ ? coreSm_->status() : nullptr;
  // Last action: the deletion removes this state machine from the core.
  if (s) s->routerDel(addr_);
}

void CoreRouterSm::handleRouterMove() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            ROUTER_SM_SIG "handleRouterMove()"
                << " for " << addr_);
  // Storing the empty move leaves the timer as it was; should it still fire, handleRouterMoveTimer
  // finds no move and returns.
  if (!routerMove_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            "CoreRouterSm::"
                << "handleRouterMove"
                << " scheduling move for router " << addr_);
  if (routerMoveTimer_) routerMoveTimer_.reactor()->timeMinIs(Mox::now() + kRouterMoveHoldTime);
}

void CoreRouterSm::handleRouterMoveTimer() {
  if (!initialized_) return;
  MOX_TRACE(coreTraceHandle(), 8,
            ROUTER_SM_SIG "handleRouterMoveTimer()"
                << " for " << addr_);
  Mox::Ptr<MulticastRouter> r = writableRouter();
  // A timer bound or fired without a pending move has nothing to carry out.
  if (!r || !routerMove_) return;
  // A copy is needed: the lastHeard write below clears routerMove_, and the new life is read after
  // that.
  const RouterMove move = routerMove_;
  MOX_TRACE(coreTraceHandle(), 8,
            "CoreRouterSm::"
                << "handleRouterMoveTimer"
                << " moving router " << addr_ << " from " << r->intf() << " to " << move.newIntfId);
  // Just outside the move rule of doMulticastRouter. The lastHeard write
  // already drops the pending move through handleRouterLastHeard.
  const Mox::Seconds lastHeard = Mox::now() - kRouterMoveHoldTime;
  // Carried out at 50.0 with a new life of 30, the move sets lastHeard to 49.0 and expire to 79.0.
  // The router's next message then falls outside the hold time and can be accepted at once.
  r->intfIs(move.newIntfId);
  r->lastHeardIs(lastHeard);
  r->expireIs(lastHeard + move.newLife);
  // Disarms the timer and clears the move here as well, so the end state does not depend on the
  // notification having done it.
  if (routerMoveTimer_) routerMoveTimer_.reactor()->timeMinIs(Mox::inf);
  routerMove_ = RouterMove();
}

// === RouterMove text ===========================================================

std::string valueToStrep(const CoreRouterSm::RouterMove& v) {
  return Mox::ValueTextWriter(kMoveTypeName)
      .field("newIntfId", v.newIntfId)
      .field("newLife", v.newLife)
      .done();
}

std::ostream& operator<<(std::ostream& os, const CoreRouterSm::RouterMove& v) {
  return os << valueToStrep(v);
}

void moxReadValue(Mox::TextReader& r, CoreRouterSm::RouterMove* out) {
  Mox::ValueTextReader in(r, "RouterMove", kMoveTypeName);
  *out = CoreRouterSm::RouterMove();
  std::string field;
  while (in.nextField(&field)) {
    if (field == "newIntfId") {
      // The empty interface writes no token at all.
      const char next = r.peek();
      // A comma or closing brace directly after the attribute name means an empty interface, so
      // the value reader, which would look for a token, is not called.
      if (next == ',' || next == '}') {
        out->newIntfId = Zenap::IntfId();
      } else {
        in.value("newIntfId", &out->newIntfId);
      }
    } else if (field == "newLife") {
      in.value("newLife", &out->newLife);
    } else {
      in.unknownField(field);
    }
  }
}

bool moxReadText(std::string_view text, CoreRouterSm::RouterMove* out) {
  Mox::TextReader r(text);
  // moxReadValue resets and fills its target as it goes, so it works on a local here; the caller's
  // move is replaced only after the whole text has been read with nothing left over.
  CoreRouterSm::RouterMove v;
  moxReadValue(r, &v);
  if (!r.atEnd()) return false;
  *out = v;
  return true;
}

}  // namespace Bridging::IgmpSnooping
