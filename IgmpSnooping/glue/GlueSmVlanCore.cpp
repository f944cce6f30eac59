// The VLAN glue's snooping decision, the core's creation and clean-up with
// its protocol entries and VLAN status, the glue state and the start-up.
#include <ostream>

#include "IgmpSnooping/core/CoreSmTrace.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Mox/Clock.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

// Decides whether a VLAN runs IGMP snooping, and builds or tears down its core state machine to
// match. handleChangeToSnoopingState weighs the forced-disable reason, the global default and the
// VLAN's own setting, then calls handleInitializeCore or handleCleanupCore. Those two add and
// remove the VLAN's protocol config, protocol status and published status along with the core.
// handleConfident turns the core's confidence into a snooping state, and handleState carries
// state_ into the VLAN status. At start-up handleSmStateInitialized settles the core first,
// because handleConfident does nothing without one.
void GlueVlanSm::handleIgmpSnoopingEnabled() {
  if (!initialized_) return;
  const Bridging::VlanId v = vlanId();
  MOX_TRACE(glueTraceHandle(), 9, "Igmp vlan config " << v << " modified snooping state");
  if (Mox::Ptr<VlanConfig const> c = igmpVlanConfig()) {
    MOX_TRACE(glueTraceHandle(), 9, "  [ state: " << c->enabled() << "].");
  } else {
    MOX_TRACE(glueTraceHandle(), 9, "  [ (config deleted) => state: default ].");
  }
  handleChangeToSnoopingState(v);
}

void GlueVlanSm::handleChangeToSnoopingState(Bridging::VlanId v) {
  // A VLAN that has a primary takes no decision of its own here; handleInitializeCore calls
  // doInitializeSecondaryVlanSms once the core it built is ready.
  if (!initialized_ || !primaryVlan_.isNone() || !parent_) return;
  MOX_TRACE(glueTraceHandle(), 9, "Change to igmp snooping state for " << v);
  Mox::Ptr<Snoop::SwForceConfig const> force = parent_->swForceConfig();
  Mox::Ptr<Snoop::Config const> config = parent_->config();
  // A missing force entry, or one with an empty reason, blocks nothing, but a missing global
  // config counts as snooping off.
  bool wanted = (!force || force->forceDisabledReason().empty()) && config &&
                config->vlanDefaultEnabled();
  if (wanted) {
    Mox::Ptr<VlanConfig const> vc = config->vlanConfig(v);
    // The VLAN's entry can only veto: with the global default on, no entry or any value other than
    // 1 keeps snooping on, and 1 turns it off. With the default off, this test is not reached.
    wanted = !vc || Mox::U32(vc->enabled()) != 1;
  }
  if (wanted) {
    // An existing core is kept, so a repeated "on" decision does not rebuild it or lose what it
    // has learned.
    if (!coreSm_) handleInitializeCore();
  } else {
    handleCleanupCore();
  }
}

void GlueVlanSm::handleInitializeCore() {
  if (!parent_ || !igmpProtocolConfig_ || !igmpProtocolStatus_) return;
  const Bridging::VlanId v = vlanId();
  MOX_TRACE(glueTraceHandle(), 2, "Creating CoreSm, Flooder, Protocol config & status for " << v);
  // The config entry comes first because the status entry is created from it, and the core is then
  // given both.
  Mox::Ptr<IgmpContextConfig> config = igmpProtocolConfig_->contextConfigIs(v);
  handleRobustness();
  handleQuerierQueryInterval();
  handleRestartQueryInterval();
  Mox::Ptr<IgmpContextStatus> status = igmpProtocolStatus_->contextStatusIs(config);
  if (Mox::Ptr<Snoop::Status> published = parent_->status()) {
    igmpVlanStatusIs(published->vlanStatusIs(v));
  }
  RL_RECORD(Snoop::snoopRlHandle, "Initializing vlan %s CoreSm.", v.value());
  Mox::Ptr<CoreSm> core =
      Snoop::coreSmFactory(nullptr, parent_->config(), status, counterDir_, config,
                           parent_->profileConfig(), parent_->timerWheel(), parent_->timerWheel());
  core->hasNotificationActiveIs(notificationActive());
  // The core and its status must both be set before the handlers further down run: handleConfident
  // returns early if either is missing.
  coreSmIs(core);
  core->flooderIs(flooder_);
  core->intfStateControlIs(parent_->intfStateControl());
  core->ethIntfStatusDirIs(parent_->ethIntfStatusDir());
  coreStatusIs(status);
  MOX_TRACE(glueTraceHandle(), 2, "Igmp Snooping core protocol state machine created for vlan " << v);
  handleVlanIntf();
  // Replays the groups already held in group_, so that the new core sees them without waiting for
  // a fresh notification.
  for (auto it = group_.iterator(); it; ++it) {
    if (Mox::Ptr<MoxGroup> g = it.value()) g->onIntfmoxImmediate();
  }
  handleStaticMember();
  handleConfident();
  handleMaxGroups();
  handleVlanImmediateLeave();
  // Marked initialized only after the interfaces, groups, static members and limits have been
  // handed over; the secondary VLANs and the sync start follow.
  core->initializedIs(true);
  parent_->doInitializeSecondaryVlanSms(v);
  doSyncStart();
}

void GlueVlanSm::handleCleanupCore() {
  if (!initialized_ || !parent_) return;
  const Bridging::VlanId v = vlanId();
  Mox::Ptr<Snoop::Status> published = parent_->status();
  // Looks for leftovers as well as a live core, since a config or status entry can exist for the
  // VLAN without one. When there is nothing at all, a repeated clean-up stops here and leaves sync
  // and state untouched.
  const bool anything = coreSm_ || coreStatus() || (published && published->vlanStatus(v)) ||
                        (igmpProtocolStatus_ && igmpProtocolStatus_->contextStatus(v)) ||
                        (igmpProtocolConfig_ && igmpProtocolConfig_->contextConfig(v));
  if (!anything) return;
  if (coreSm_) {
    // Detaches the flooder and ends the sync state machine while coreSm_ still refers to the core;
    // the reference is dropped just below.
    coreSm_->flooderIs(nullptr);
    coreSm_->syncSmDel();
  }
  MOX_TRACE(glueTraceHandle(), 2, "Deleting CoreSm, Protocol config & status for vlan " << v);
  coreSmIs(nullptr);
  coreStatusIs(nullptr);
  if (igmpProtocolStatus_) igmpProtocolStatus_->contextStatusDel(v);
  if (igmpProtocolConfig_) igmpProtocolConfig_->contextConfigDel(v);
  doSyncStop();
  // Cleared before the state becomes disabled, because handleState ignores the disabled state for
  // as long as igmpVlanStatus_ is set.
  igmpVlanStatusIs(nullptr);
  if (published) published->vlanStatusDel(v);
  stateIs(Snoop::igmpSnoopingStateDisabled);
  handleVlanIntf();
}

void GlueVlanSm::handleConfident() {
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  if (!initialized_ || !coreSm_ || !s) return;
  // Routers and groups are reconciled before the state changes. When confidence is lost, the group
  // pass reaches doMemberIntf, which empties the Ethernet groups.
  handleRouter();
  handleStaticRouter();
  handleIgmpGroup();
  const Bridging::VlanId v = vlanId();
  if (s->confident()) {
    MOX_TRACE(glueTraceHandle(), 2, "Confident; using snooped mcast groups & routers for vlan " << v);
    stateIs(Snoop::igmpSnoopingStateConfident);
  } else {
    MOX_TRACE(glueTraceHandle(), 2,
              "Not confident; deleting all mcast groups & routers from vlan " << v);
    stateIs(Snoop::igmpSnoopingStateNotConfident);
  }
}

void GlueVlanSm::handleState() {
  if (!parent_ || !parent_->smStateRebuilt()) return;
  switch (state_) {
    case Snoop::igmpSnoopingStateDisabled:
      // Each state is accepted only with the matching VLAN status: disabled needs it gone, the two
      // running states need it present. A mismatch means set-up or clean-up is still under way.
      if (igmpVlanStatus_) return;
      break;
    case Snoop::igmpSnoopingStateNotConfident:
    case Snoop::igmpSnoopingStateConfident:
      if (!igmpVlanStatus_) return;
      break;
    case Snoop::igmpSnoopingStateTopologyChange:
      MOX_TRACE(glueTraceHandle(), 0, "IgmpSnooping shim layer does not yet support Topology Change!");
      return;
    default:
      return;
  }
  if (igmpVlanStatus_) {
    // Whole-VLAN flooding is switched on before the groups and routers are reworked, and switched
    // off only at the end of this method, so traffic keeps a flood path while the entries change.
    if (state_ == Snoop::igmpSnoopingStateNotConfident) igmpVlanStatus_->useVlanFloodsetIs(true);
    handleFloodset();
    handleRouterInterface();
  }
  if (Mox::Ptr<IgmpContextStatus> s = coreStatus()) {
    handleEthGroup();
    s->glueStateIs(state_);
  }
  if (state_ != Snoop::igmpSnoopingStateNotConfident && igmpVlanStatus_) {
    igmpVlanStatus_->useVlanFloodsetIs(false);
  }
}

void GlueVlanSm::handleSmStateInitialized() {
  handleChangeToSnoopingState(vlanId());
  handleVlanIntf();
  MOX_TRACE(glueTraceHandle(), 0, "l2 querier config created for " << querierName());
  if (Mox::Ptr<Igmp::QuerierConfigDir> dir = parent_ ? parent_->querierConfigDir() : nullptr) {
    // Deleting before creating gives a fresh querier entry, which the handlers below fill again
    // from the configuration.
    dir->querierConfigDel(querierName());
    dir->querierConfigIs(querierName());
  }
  handleVlanQuerierConfig();
  handleQuerierSecondaryVlan();
  handleQuerierIpAddr();
  handleMacAddr();
  // The global MTU reaches an entry that has no per-VLAN settings too.
  handleMtu();
  handleQuerierQueryInterval();
  handleQuerierQueryResponseInterval();
  handleQuerierLastMemberQueryInterval();
  handleQuerierVersion();
  handleQuerierEnabled();
  handleRobustness();
  handleRestartQueryInterval();
  handleStaticMember();
  handleConfident();
  handleState();
}

void GlueVlanSm::handleCoreSmStateRebuilding() {
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  // Waits until the core status reports that rebuilding is over, then brings the Ethernet groups
  // up to date in one pass.
  if (!initialized_ || !s || s->coreSmStateRebuilding()) return;
  MOX_TRACE(Snoop::restoreTraceHandle(), 8, "Starting handleEthGroup at " << Mox::now());
  handleEthGroup();
  MOX_TRACE(Snoop::restoreTraceHandle(), 8, "Done with handleEthGroup at " << Mox::now());
}

}  // namespace IgmpShim
