// The agent's start-up, in the order in which each part needs the ones
// before it, and its release order, the switch glue last.
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "IgmpSnooping/agent/GroupWarden.h"
#include "Mox/EventLoop.h"
#include "Mox/Exception.h"

namespace GroupWarden {

// The destructor does not run for an object whose constructor raises, so the parts already built
// are released here before the exception goes on to the caller.
AgentCreator::AgentCreator(const Mox::Name& name, const MountedEntities& mounted)
    : Mox::Entity(name), in_(mounted) {
  // A start-up that raises leaves nothing built behind.
  try {
    handleConstructor();
  } catch (...) {
    releaseBuilt();
    throw;
  }
}

// Builds every part once. It can also be called by name through the type record, and the check
// makes such a call on a started agent do nothing.
void AgentCreator::handleConstructor() {
  if (initialized_) return;

  Snoop::snoopRlHandleOpen();

  Mox::Ptr<IgmpShim::IgmpVlanManager> vlanInfo =
      IgmpShim::igmpVlanManagerFactory(nullptr, "BridgingVlanConfigMgr", in_.bridgingConfig);

  // These four are built now because the glue's arguments further down read them back from the
  // members.
  deviceIntfStatusDirIs("disd");
  pamDesiredIntfDirIs("pdid");
  bridgeIntfDirIs("bid");
  ethDevPamCollectionIs("edpc");

  const Mox::Ptr<Mox::Clock> clock = Mox::activityManager()->clock();
  // One connector serves both sides: its "pam1" goes under the querier link and its "pam0" under
  // the "Switch" multiplexer.
  auto connector = Mox::make<Zenap::PamConnector>(nullptr, clock);
  connector->hasNotificationActiveIs(true);
  switchIntfPamConnectorIs(connector);

  auto querierLink = Mox::make<Zenap::VlanPamMultiplexer>(nullptr, Zenap::IntfId("l2QuerierLink"));
  querierLink->hasNotificationActiveIs(true);
  l2QuerierMultiplexerIs(querierLink);
  querierLink->innerPamIs(connector->pam("pam1"));

  auto dir = glueVlanMultiplexerDirIs("vpmd", in_.bridgingConfig);
  auto switchMux =
      IgmpShim::virtualIntfGlueVlanMultiplexerFactory(nullptr, IgmpShim::switchIntfId());
  switchMux->hasNotificationActiveIs(true);
  // What the querier hears must not change under the flooder's other
  // receivers, so "Switch" always sends a copy.
  MOX_ASSERT(switchMux->copyPktBeforeTx());
  // The link is made in both directions: the directory holds the multiplexer, and the multiplexer
  // knows the directory as its manager.
  dir->multiplexerIs(switchMux);
  switchMux->managerIs(dir.ptr());
  switchMux->innerPamIs(connector->pam("pam0"));

  auto localCounters = localCounterDirIs("localCounterDir");
  const Mox::Name switchName = IgmpShim::switchIntfId().stringValue();
  localCounters->intfCounterIs(switchName);
  // Made before the loop, so the walk over the mounted counters meets the switch's own entry too.
  in_.mountedCounterDir->intfCounterIs(switchName);
  for (auto c = in_.mountedCounterDir->intfCounterIterator(); c; ++c) {
    Mox::Ptr<Snoop::IgmpContextIntfCounter> mounted = c.value();
    if (!mounted) continue;
    // Each local counter takes over the values of the mounted one with the same key, so counting
    // goes on from what is already published instead of from zero.
    localCounters->intfCounterIs(c.key())->doCopy(*mounted);
  }
  in_.status->counterUpdateTimeIs(Mox::now());

  // By the parameter names in the type record, a tick is 100 ms and the wheel starts with 108200
  // ticks, which is 10820 seconds or a little over three hours.
  auto wheel = timerWheelIs(nullptr, clock, 100, 108200, true, 1024);
  wheel->processTimeLimitIs(0.0);

  querierConfigDirSmIs(nullptr, in_.querierConfigDir, in_.querierStatusDir, wheel);

  // The state objects come before the state machines that take them as arguments, here and for the
  // private VLANs below.
  auto topoState = topoLibStateIs("topoLibState");
  auto topoSm = topoLibSmIs("topoLibSm", in_.bridgingTopoConfig, in_.bridgingTopoStatus, nullptr,
                            in_.bridgingConfig, topoState, Topology::Library::libSmModeVlan, true,
                            true, 0);
  topoSm->ethIntfStatusDirIs(in_.ethIntfStatusDir);
  auto topoVlanState = topoLibVlanStateIs("topoLibVlan");
  auto topoVlanSm = topoLibVlanSmIs(topoState, topoVlanState);

  auto pVlanState = pVlanLibStateIs("pVlanLibState");
  pVlanLibSmIs(in_.bridgingConfig, pVlanState);

  // Takes nearly everything built above, so it has to come after all of it. The arguments fill
  // GlueSmArgs by position; bridgeIntfDir_ and pamDesiredIntfDir_ have the same type, so
  // exchanging them would still compile.
  auto glue = glueSmIs(
      "IgmpSnoopingShim",
      GlueSmArgs{in_.config, in_.swForceConfig, in_.counterConfig, in_.status, in_.advStatus,
                 in_.protocolConfig, in_.protocolStatus, vlanInfo, in_.bridgingConfig,
                 in_.querierConfigDir, in_.hwConfig, in_.profileConfig, in_.allIntfStatusDir,
                 in_.allIntfStatusLocalDir, in_.ethIntfStatusDir, deviceIntfStatusDir_,
                 bridgeIntfDir_, pamDesiredIntfDir_, ethDevPamCollection_, dir, querierLink,
                 topoState, topoVlanState, topoVlanSm, pVlanState, in_.mountedCounterDir,
                 localCounters, wheel});

  // The debug command's callback works on the glue, so it is registered once the glue exists.
  auto requests = cliRequestDirSmIs(nullptr);
  requests->agentCommandCallbackIs(debugCliCallbackIs("", "igmpsnoopingdebug", glue));

  igmpSnoopingEventMonSmIs("igmpsnooping", in_.eventMonConfig, in_.eventMonStatus, in_.status);

  // Set last: a start-up that raises part way never reads as initialized.
  initializedIs(true);
}

AgentCreator::~AgentCreator() { releaseBuilt(); }

// Runs from the destructor and from a constructor that raised. In the second case later parts were
// never built, so every Del here has to cope with a part that does not exist.
void AgentCreator::releaseBuilt() {
  querierConfigDirSmDel();
  deviceIntfStatusDirDel();
  bridgeIntfDirDel();
  pamDesiredIntfDirDel();
  ethDevPamCollectionDel();
  glueVlanMultiplexerDirDel();
  topoLibStateDel();
  topoLibSmDel();
  topoLibVlanStateDel();
  topoLibVlanSmDel();
  pVlanLibStateDel();
  pVlanLibSmDel();
  localCounterDirDel();
  cliRequestDirSmDel();
  debugCliCallbackDel();
  igmpSnoopingEventMonSmDel();
  timerWheelDel();
  glueSmDel();
  // The remaining references go with the members, in reverse declaration
  // order: the connector, the querier link and the mounted entities.
}

}  // namespace GroupWarden
