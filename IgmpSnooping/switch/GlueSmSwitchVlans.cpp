// The VLAN glues of the switch glue: creation per topology VLAN, the two
// time-sliced walks that bring them into service, deletion and re-creation,
// the sweep of entries a previous run left, the snooping enable review and
// the fan-out of the global settings.
#include <ostream>

#include "IgmpSnooping/core/CoreSmTrace.h"
#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/switch/GlueSmSwitch.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Mox/Clock.h"
#include "Mox/Exception.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;
using Topology::Library::Vlan::TopoVlan;

namespace {
// Keeps one GlueVlanSm per VLAN in vlanSm_, in step with the VLANs of the topology library.
// Changes arrive at handleOneVlanConfig, which creates or deletes the glue of one VLAN;
// handleCombinedVlanConfigs runs it for the library's VLANs and then for the existing glues.
// vlanSmInitialization first makes that sweep, then walks the glues twice in slices, keeping its
// place in a bookmark and resuming from a timer. Until its last pass sets vlanSmInitialized_, the
// snooping configuration handlers return without acting. The enable review walks the same way with
// a bookmark and timer of its own.
constexpr Mox::Seconds kResumeDelay = 0.1;
// As a bookmark this value means that no walk is part-way: a walk that finds it opens its cursor
// at the beginning instead of at a VLAN, and a finished pass puts it back.
const Bridging::VlanId kFromStart{1};

}  // namespace

// --- the collection --------------------------------------------------------------------

Mox::ValidPtr<GlueVlanSm> GlueSm::vlanSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, Bridging::VlanId v,
    const Mox::Ptr<TopoVlan const>& topoVlan, Bridging::VlanIdOrNone primaryVlan,
    const Mox::Ptr<Snoop::VlanConfig const>& vlanConfig,
    const Mox::Ptr<Snoop::VlanStatus>& vlanStatus,
    const Mox::Ptr<Snoop::IgmpContextStatus>& coreStatus) {
  // For a VLAN that already has a glue, the topology VLAN and primary VLAN are checked against the
  // existing ones, while configuration, status and core status are replaced in place. Changing
  // either of the first two therefore takes a deletion and a new glue, as in
  // doDeleteAndMaybeCreateGlueVlanSm.
  if (Mox::Ptr<GlueVlanSm> cur = vlanSm_.get(v)) {
    Mox::requireSameArg("_topoVlan", topoVlan, cur->topoVlan());
    Mox::requireSameArg("_primaryVlan", primaryVlan, cur->primaryVlan());
    cur->igmpVlanConfigIs(vlanConfig);
    cur->igmpVlanStatusIs(vlanStatus);
    cur->coreStatusIs(coreStatus);
    return Mox::ValidPtr<GlueVlanSm>(cur);
  }
  Mox::ValidPtr<GlueVlanSm> glue =
      glueVlanSmFactory(activity, topoVlan, primaryVlan, vlanConfig, vlanStatus, coreConfigDir_,
                        coreStatusDir_, coreStatus, counterDir_, this);
  // A glue made while this state machine's notifications are off starts switched off as well,
  // before it can be found in the collection.
  if (!notificationActive()) glue->hasNotificationActiveIs(false);
  // The factory is not given `v`, so the entry is filed under the id the glue itself reports. The
  // two must agree, or a later get(v) misses the glue.
  vlanSm_.emplace(glue->vlanId(), glue);
  return glue;
}

// The entry leaves the collection before the multiplexers let go of it. The returned pointer keeps
// the glue alive for the caller; it is null when the VLAN had none.
Mox::Ptr<GlueVlanSm> GlueSm::vlanSmDel(Bridging::VlanId v) {
  Mox::Ptr<GlueVlanSm> glue = vlanSm_.take(v);
  if (glue) doUnregisterGlueVlanSm(v, *glue);
  return glue;
}

// Asks for the first key again on each round, because vlanSmDel has just removed the entry the
// previous key came from.
void GlueSm::vlanSmDelAll() {
  while (const Bridging::VlanId* k = vlanSm_.firstKey()) vlanSmDel(Bridging::VlanId(*k));
}

// A multiplexer's entry is dropped only if it is this very glue. If the multiplexer already holds
// another glue for the same VLAN number, that one stays.
void GlueSm::doUnregisterGlueVlanSm(Bridging::VlanId v, const GlueVlanSm& glue) {
  if (!glueVlanMultiplexerDir_) return;
  for (auto it = glueVlanMultiplexerDir_->multiplexerIterator(); !it.done(); ++it) {
    Mox::Ptr<VirtualIntfGlueVlanMultiplexer> mux = it.value();
    if (mux && mux->vlanSm(v).ptr() == &glue) mux->vlanSmDel(v);
  }
}

bool isActiveVlanPort(const Mox::Ptr<GlueSm>& glueSm, Bridging::VlanId vlan,
                      const Zenap::IntfId& intf) {
  return isActiveVlanPort(glueSm.ptr(), vlan, intf);
}

// The topology library alone decides: the port counts as active when the library's VLAN lists it,
// whether or not the VLAN has a glue. Without a state machine, library or VLAN the answer is
// false.
bool isActiveVlanPort(const GlueSm* glueSm, Bridging::VlanId vlan, const Zenap::IntfId& intf) {
  if (!glueSm) return false;
  Mox::Ptr<Topology::Library::Vlan::LibVlanState const> lib = glueSm->topoVlanLib();
  Mox::Ptr<TopoVlan> tv = lib ? lib->topoVlan(vlan) : nullptr;
  return tv && tv->topoPort(intf);
}

// Two walks are needed. With library VLANs 10 and 20 and glues for 20 and 30, the first walk
// creates 10 and refreshes 20; only the second one reaches 30, finds it missing from the library
// and deletes it. The second walk can thus remove the entry its iterator stands on.
void handleCombinedVlanConfigs(GlueSm* glueSm) {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::handleCombinedVlanConfigs(IgmpShim::GlueSm*)");
  if (!glueSm) return;
  if (Mox::Ptr<Topology::Library::Vlan::LibVlanState const> lib = glueSm->topoVlanLib()) {
    for (auto it = lib->topoVlanIterator(); !it.done(); ++it) {
      glueSm->handleOneVlanConfig(Bridging::VlanId(it.key()));
    }
  }
  for (auto it = glueSm->vlanSmIterator(); !it.done(); ++it) {
    glueSm->handleOneVlanConfig(Bridging::VlanId(it.key()));
  }
}

// --- the initialisation walk -------------------------------------------------------------

void GlueSm::vlanSmInitialization() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::vlanSmInitialization()");
  Mox::Ptr<TopoLibState const> lib = topoLib();
  // Nothing starts before the library has finished its own initialisation and this state machine
  // is initialised. Once the walk has completed, further calls end here.
  if (!lib || !lib->initDone() || !initialized_ || vlanSmInitialized_) return;
  // Holds a reference so that a handler called during the walk cannot destroy this object under
  // it. It is taken only when the object is already counted; otherwise dropping the sole reference
  // on return would bring the count to zero.
  Mox::Ptr<GlueSm> keep(references() ? this : nullptr);
  MoxVlanSmInitTimer* timer = vlanSmInitTimer();
  // Records the next VLAN not yet handled and arms the timer, which leaves a pause of kResumeDelay
  // between two slices.
  auto resumeAt = [&](const VlanSmIterator& next) {
    vlanSmInitBookmarkIs(Bridging::VlanId(next.key()));
    if (MoxVlanSmInitTimer* t = vlanSmInitTimer()) t->timeMinIs(Mox::now() + kResumeDelay);
  };
  const bool fromStart = vlanSmInitBookmark_ == kFromStart;
  VlanSmIterator it = fromStart ? vlanSm_.cursor(this) : vlanSm_.cursorAt(vlanSmInitBookmark_, this);
  const Mox::Seconds deadline = Mox::now() + vlanSmInitQuantum();

  // First pass. The sweep and the removal of leftover entries belong to its first slice; a resumed
  // slice finds a VLAN in the bookmark and skips both.
  if (!smStateRebuilt_) {
    if (fromStart) {
      handleCombinedVlanConfigs(this);
      handleVantorState();
    }
    // A first entry that the sweep above took away is not acted on.
    if (!it.done() && !it) ++it;
    while (!it.done()) {
      if (Mox::Ptr<GlueVlanSm> g = it.value()) {
        g->handleChangeToSnoopingState(g->vlanId());
        g->handleState();
        if (Mox::Ptr<TopoVlan const> tv = g->topoVlan()) {
          // Walks the ports of the topology VLAN but acts through the glue's own port reactors, so
          // a port without a reactor is passed over.
          for (auto p = tv->topoPortIterator(); !p.done(); ++p) {
            if (Mox::Ptr<GlueVlanSm::MoxGlueTopoPort> r = g->glueTopoPort(Zenap::IntfId(p.key()))) {
              r->onBlocked();
            }
          }
        }
      }
      ++it;
      // The clock is read after an entry has been handled, so each slice advances by at least one
      // glue even when the quantum is already used up. With glues 10, 20 and 30 and the deadline
      // passing during 10, the bookmark becomes 20 and the next slice opens its cursor there. At
      // the end of the collection there is nothing to resume.
      if (Mox::now() >= deadline && !it.done()) {
        resumeAt(it);
        return;
      }
    }
    // The bookmark must be back at the start before the second pass, which shares it. Setting
    // smStateRebuilt_ sends later slices straight to the second loop and makes doCreateGlueVlanSm
    // notify new glues itself.
    vlanSmInitBookmarkIs(kFromStart);
    if (timer) timer->timeMinIs(Mox::inf);
    smStateRebuiltIs(true);
    it = vlanSm_.cursor(this);
  }

  // Second pass, begun only when the first has reached the end of the collection. It runs under
  // the same deadline, so if the first pass used up the time, one glue is handled here before the
  // walk pauses.
  while (!it.done()) {
    if (Mox::Ptr<GlueVlanSm> g = it.value()) {
      g->handleSmStateInitialized();
      g->handleChangeToSnoopingState(g->vlanId());
      g->handleState();
    }
    ++it;
    if (Mox::now() >= deadline && !it.done()) {
      resumeAt(it);
      return;
    }
  }
  vlanSmInitBookmarkIs(kFromStart);
  if (MoxVlanSmInitTimer* t = vlanSmInitTimer()) t->timeMinIs(Mox::inf);
  // Set last, since this flag opens handleIgmpVlanConfig and stops vlanSmInitialization from
  // running again.
  vlanSmInitializedIs(true);
}

void GlueSm::handleVantorState() {
  // Deletes status, core status and core configuration entries of VLANs that have no glue. It has
  // to follow handleCombinedVlanConfigs: run before the glues exist, it would also delete the
  // entries of VLANs still in the topology. With glues for 10 and 20, an entry for 30 goes from
  // each of the three directories that is present.
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleVantorState()");
  if (status_) {
    for (auto it = status_->vlanStatusIterator(); !it.done(); ++it) {
      if (!vlanSm_.contains(it.key())) status_->vlanStatusDel(it.key());
    }
  }
  if (coreStatusDir_) {
    for (auto it = coreStatusDir_->contextStatusIterator(); !it.done(); ++it) {
      if (!vlanSm_.contains(it.key())) coreStatusDir_->contextStatusDel(it.key());
    }
  }
  if (coreConfigDir_) {
    for (auto it = coreConfigDir_->contextConfigIterator(); !it.done(); ++it) {
      if (!vlanSm_.contains(it.key())) coreConfigDir_->contextConfigDel(it.key());
    }
  }
}

// --- one VLAN -------------------------------------------------------------------------------

void GlueSm::handleOneVlanConfig(Bridging::VlanId v) {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleOneVlanConfig(Bridging::VlanId) " << v);
  Mox::Ptr<LibVlanState const> lib = topoVlanLib();
  if (lib && lib->topoVlan(v)) {
    doCreateGlueVlanSm(v);
    // Comes after the VLAN's own glue has been dealt with, because doCreateGlueVlanSm creates no
    // secondary glue while the primary has none.
    if (Mox::Ptr<PrimaryVlanSm> p = primaryVlanSm_.get(v)) p->handleSecondaryVlan();
    return;
  }
  // A VLAN known neither to the library nor to the collection needs no work, and its
  // PrimaryVlanSm, if there is one, is left as it is.
  if (!vlanSm_.contains(v)) return;
  MOX_TRACE(glueTraceHandle(), 2, "Deleting IgmpSnooping Glue Vlan SM for " << v);
  doDeleteGlueVlanSm(v);
  if (Mox::Ptr<PrimaryVlanSm> p = primaryVlanSm_.get(v)) p->doDestroy();
}

void GlueSm::handleOneVlanConfig() {
  // The whole topology changed: every VLAN is looked at again.
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleOneVlanConfig()");
  handleCombinedVlanConfigs(this);
}

Mox::Ptr<GlueVlanSm> GlueSm::doDeleteGlueVlanSm(Bridging::VlanId v) {
  // This pointer keeps the glue alive through the clean-up and past vlanSmDel, which takes it out
  // of the collection only at the end.
  Mox::Ptr<GlueVlanSm> glue = vlanSm_.get(v);
  if (!glue) return nullptr;
  if (querierConfigDir_) querierConfigDir_->querierConfigDel(glue->querierName());
  // A secondary's core is its primary's: its clean-up must leave that core
  // (its flooder, its peer synchronisation) alone.
  if (!glue->primaryVlan().isNone()) glue->coreSmIs(nullptr);
  glue->handleCleanupCore();
  glue->flooderIs(nullptr);
  RL_RECORD(Snoop::snoopRlHandle, "Deleting vlan %s GlueVlanSm.", v.value());
  // Whatever of the VLAN's peer synchronisation the clean-up left.
  glue->doSyncStop();
  vlanSmDel(v);
  return glue;
}

void GlueSm::handleIgmpVlanConfig(Bridging::VlanId v) {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleIgmpVlanConfig(Bridging::VlanId)");
  // A changed snooping configuration is not acted on until the initialisation walk has finished.
  if (!initialized_ || !vlanSmInitialized_) return;
  MOX_TRACE(glueTraceHandle(), 9, "Igmp snooping config " << v << " modified.");
  handleOneVlanConfig(v);
}

void GlueSm::handleIgmpVlanConfig() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleIgmpVlanConfig()");
  if (!initialized_ || !vlanSmInitialized_) return;
  MOX_TRACE(glueTraceHandle(), 9, "unknown vlan(s) have had a modified snooping configs.");
  handleCombinedVlanConfigs(this);
}

void GlueSm::doCreateGlueVlanSm(Bridging::VlanId v) {
  // Ends in one of three ways: an existing glue gets its configuration refreshed, a secondary glue
  // is attached to its primary's core, or an ordinary glue is built from the VLAN's own
  // configuration and status.
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::doCreateGlueVlanSm(Bridging::VlanId) " << v);
  Mox::Ptr<LibVlanState const> lib = topoVlanLib();
  Mox::Ptr<TopoVlan const> topoVlan = lib ? Mox::Ptr<TopoVlan const>(lib->topoVlan(v)) : nullptr;
  Mox::Ptr<Config const> c = config();
  Mox::Ptr<Snoop::VlanConfig const> vlanConfig =
      c ? Mox::Ptr<Snoop::VlanConfig const>(c->vlanConfig(v)) : nullptr;
  Mox::Ptr<Snoop::VlanStatus> vlanStatus = status_ ? status_->vlanStatus(v) : nullptr;
  Mox::Ptr<Snoop::IgmpContextStatus> coreStatus =
      coreStatusDir_ ? coreStatusDir_->contextStatus(v) : nullptr;

  if (Mox::Ptr<GlueVlanSm> glue = vlanSm_.get(v)) {
    // A secondary keeps the blank configuration it was created with, so the configured one is not
    // pushed into it.
    if (glue->primaryVlan().isNone()) glue->igmpVlanConfigIs(vlanConfig);
    return;
  }
  MOX_TRACE(glueTraceHandle(), 2, "Creating IgmpSnooping Glue Vlan SM for " << v);

  // A secondary only when the library names its primary and the primary's
  // state machine has recorded it.
  Mox::Ptr<PVlanLibState const> plib = pVlanLib();
  Mox::Ptr<PrimaryVlanSm> primarySm;
  Bridging::VlanId p;
  if (plib && plib->secondaryVlanContains(v)) {
    try {
      p = Bridging::VlanId(plib->secondaryVlan(v));
    } catch (const Mox::RangeException& e) {
      // Outside input: nothing is created for the VLAN.
      traceRefused("doCreateGlueVlanSm", e);
      return;
    }
    primarySm = primaryVlanSm_.get(p);
    // If the primary's state machine has not recorded this VLAN, the code falls through and
    // creates an ordinary glue, although the library lists the VLAN as a secondary.
    if (primarySm && !primarySm->secondaryVlan(v)) primarySm = nullptr;
  }

  if (primarySm) {
    Mox::Ptr<GlueVlanSm> primaryGlue = vlanSm_.get(p);
    // The primary is known but has no glue, hence no core to share. Nothing is created, and this
    // method has to be called again once the primary's glue exists.
    if (!primaryGlue) return;
    MOX_TRACE(glueTraceHandle(), 2, "primary vlan " << p);
    // The secondary gets an empty configuration of its own and no VLAN status; its core is taken
    // from the primary's glue below.
    Mox::Ptr<Snoop::VlanConfig> fresh = Mox::make<Snoop::VlanConfig>(v);
    RL_RECORD(Snoop::snoopRlHandle, "Initializing secondary vlan %s GlueVlanSm.", v.value());
    Mox::Ptr<GlueVlanSm> glue = vlanSmIs(nullptr, v, topoVlan, Bridging::VlanIdOrNone(p), fresh,
                                         nullptr, coreStatus);
    // Once the first pass is over, a new glue is told at once. Before that, the second pass of the
    // walk tells it.
    if (smStateRebuilt_) glue->handleSmStateInitialized();
    glue->coreSmIs(primaryGlue->coreSm());
    return;
  }

  RL_RECORD(Snoop::snoopRlHandle, "Initializing vlan %s GlueVlanSm.", v.value());
  Mox::Ptr<GlueVlanSm> glue =
      vlanSmIs(nullptr, v, topoVlan, Bridging::VlanIdOrNone(), vlanConfig, vlanStatus, coreStatus);
  if (smStateRebuilt_) glue->handleSmStateInitialized();
  glue->igmpVlanConfigIs(vlanConfig);
}

void GlueSm::doDeleteAndMaybeCreateGlueVlanSm(Bridging::VlanId v) {
  MOX_TRACE(glueTraceHandle(), 8,
            "void IgmpShim::GlueSm::doDeleteAndMaybeCreateGlueVlanSm(Bridging::VlanId) " << v);
  doDeleteGlueVlanSm(v);
  Mox::Ptr<LibVlanState const> lib = topoVlanLib();
  // A VLAN that has left the topology stays deleted.
  if (!lib || !lib->topoVlan(v)) return;
  doCreateGlueVlanSm(v);
  // Looked up again because doCreateGlueVlanSm can return without creating a glue, as for a
  // secondary whose primary has none.
  if (Mox::Ptr<GlueVlanSm> glue = vlanSm_.get(v)) glue->handleVlanIntf();
}

// --- snooping enable review --------------------------------------------------------------------

void GlueSm::handleIgmpSnoopingEnabled() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleIgmpSnoopingEnabled()");
  if (!initialized_) return;
  Mox::Ptr<Config const> c = config();
  Mox::Ptr<SwForceConfig const> f = swForceConfig();
  MOX_TRACE(glueTraceHandle(), 2,
            "Igmp Snooping currently globally "
                << ((c && c->vlanDefaultEnabled()) ? "enabled" : "disabled")
                << "override reason=" << (f ? f->forceDisabledReason() : Mox::String8()));
  // A new change restarts the review from the first glue and cancels a pending resume: glues that
  // an unfinished review had already passed were judged by the earlier setting.
  stateUpdateBookmarkIs(kFromStart);
  if (MoxStateUpdateTimer* t = stateUpdateTimer()) t->timeMinIs(Mox::inf);
  doIgmpSnoopingEnabledReview();
}

void GlueSm::doIgmpSnoopingEnabledReview() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::doIgmpSnoopingEnabledReview()");
  if (!initialized_) return;
  // Same guard as in vlanSmInitialization: the handlers below must not destroy this object during
  // the walk.
  Mox::Ptr<GlueSm> keep(references() ? this : nullptr);
  VlanSmIterator it = stateUpdateBookmark_ == kFromStart
                          ? vlanSm_.cursor(this)
                          : vlanSm_.cursorAt(stateUpdateBookmark_, this);
  const Mox::Seconds deadline = Mox::now() + stateUpdateQuantum();
  while (!it.done()) {
    if (Mox::Ptr<GlueVlanSm> g = it.value()) {
      g->handleChangeToSnoopingState(g->vlanId());
      g->handleState();
    }
    ++it;
    // As in the initialisation walk, at least one glue is handled per slice, and the bookmark
    // names the first one still to be reviewed.
    if (Mox::now() >= deadline && !it.done()) {
      stateUpdateBookmarkIs(Bridging::VlanId(it.key()));
      if (MoxStateUpdateTimer* t = stateUpdateTimer()) t->timeMinIs(Mox::now() + kResumeDelay);
      return;
    }
  }
  stateUpdateBookmarkIs(kFromStart);
  if (MoxStateUpdateTimer* t = stateUpdateTimer()) t->timeMinIs(Mox::inf);
}

// --- global settings fan-out ---------------------------------------------------------------------

#define GLUE_FAN_OUT(handler, vlanHandler)                                      \
  void GlueSm::handler() {                                                      \
    MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::" #handler "()");  \
    if (!initialized_) return;                                                  \
    /* Handlers the VLAN glue does not have yet are skipped. */               \
    forEachVlanSm([](auto& g) {                                                 \
      if constexpr (requires { g.vlanHandler(); }) g.vlanHandler();             \
    });                                                                         \
  }

// The first argument names the handler defined here, the second the one called on the VLAN glues;
// for immediate leave they differ. The lambda is generic so that the `requires` test depends on
// its parameter and a missing handler drops out at compile time. A misspelt second name therefore
// compiles and does nothing.
GLUE_FAN_OUT(handleReportFloodingEnabled, handleReportFloodingEnabled)
GLUE_FAN_OUT(handleImmediateLeave, handleVlanImmediateLeave)
GLUE_FAN_OUT(handleRestartQueryInterval, handleRestartQueryInterval)
GLUE_FAN_OUT(handleRobustness, handleRobustness)
GLUE_FAN_OUT(handleQuerierEnabled, handleQuerierEnabled)
GLUE_FAN_OUT(handleQuerierIpAddr, handleQuerierIpAddr)
GLUE_FAN_OUT(handleQuerierVersion, handleQuerierVersion)
GLUE_FAN_OUT(handleQuerierStartupQueryCount, handleQuerierStartupQueryCount)
GLUE_FAN_OUT(handleQuerierStartupQueryInterval, handleQuerierStartupQueryInterval)
GLUE_FAN_OUT(handleQuerierLastMemberQueryCount, handleQuerierLastMemberQueryCount)
GLUE_FAN_OUT(handleQuerierLastMemberQueryInterval, handleQuerierLastMemberQueryInterval)
GLUE_FAN_OUT(handleQuerierQueryResponseInterval, handleQuerierQueryResponseInterval)
GLUE_FAN_OUT(handleQuerierQueryInterval, handleQuerierQueryInterval)
GLUE_FAN_OUT(handleMacAddr, handleMacAddr)
GLUE_FAN_OUT(handleSwitchPort, handleSwitchPort)

#undef GLUE_FAN_OUT

void GlueSm::handleSwitchPort(const Zenap::IntfId& intf) {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleSwitchPort(Zenap::IntfId)");
  if (!initialized_) return;
  // Calls the handler directly, without the macro's compile-time test, so GlueVlanSm must have
  // this overload.
  forEachVlanSm([&intf](GlueVlanSm& g) { g.handleSwitchPort(intf); });
}

void GlueSm::handleIntfStateControl() {
  // Unlike the fan-out handlers, this does not wait for initialized_. Glues without a core are
  // skipped, and a core shared by a primary and its secondaries is given the same value once per
  // glue.
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleIntfStateControl()");
  forEachVlanSm([this](GlueVlanSm& g) {
    if (g.coreSm()) g.coreSm()->intfStateControlIs(intfStateControl_);
  });
}

}  // namespace IgmpShim
