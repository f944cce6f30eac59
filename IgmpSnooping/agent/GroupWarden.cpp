// The root, the agent's attribute members (instantiators, comparisons,
// deleters, names) and the type records of the agent's entry.
#include "IgmpSnooping/agent/GroupWarden.h"

#include <utility>

#include "Mox/Exception.h"
#include "Mox/Type.h"

namespace GroupWarden {

using IgmpShim::GlueSm;

#define GW_MOUNTED_NAME(name, Name, Type, Const, id) #name,
const char* const kMountedEntityNames[kMountedEntityCount] = {
    GW_MOUNTED_ENTITIES(GW_MOUNTED_NAME)};
#undef GW_MOUNTED_NAME

std::vector<const Mox::PtrInterface*> MountedEntities::objects() const {
#define GW_MOUNTED_OBJECT(name, Name, Type, Const, id) name.ptr(),
  return {GW_MOUNTED_ENTITIES(GW_MOUNTED_OBJECT)};
#undef GW_MOUNTED_OBJECT
}

std::string MountedEntities::firstNull() const {
  const auto all = objects();
  for (size_t i = 0; i < all.size(); ++i) {
    if (!all[i]) return kMountedEntityNames[i];
  }
  return {};
}

Mox::Args MountedEntities::agentArgs() const {
  const auto all = objects();
  Mox::Args args;
  args.reserve(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    args.emplace_back(kMountedEntityNames[i], Mox::Ptr<Mox::PtrInterface const>(all[i]));
  }
  return args;
}

// --- Root -----------------------------------------------------------------------

Root::Root(const Mox::Name& name) : Mox::Entity(name) {}

Root::~Root() { agentDel(); }

Mox::ValidPtr<AgentCreator> Root::agentIs(const MountedEntities& mounted) {
  if (agent_ && agent_->mounted().sameObjects(mounted)) return Mox::ValidPtr<AgentCreator>(agent_);
  // Every component takes its inputs as given and several must have them;
  // a missing one is the host's error, refused before anything is built.
  const std::string missing = mounted.firstNull();
  if (!missing.empty()) {
    throw Mox::RangeException("GroupWarden::Root::agentIs: mounted entity " + missing +
                              " is null");
  }
  if (agent_) agent_->parentIs(nullptr);
  Mox::ValidPtr<AgentCreator> fresh = newAgent(mounted);
  // The previous agent, if this was its last holder, is torn down here,
  // after the new one is complete.
  agent_ = fresh;
  return fresh;
}

Mox::ValidPtr<AgentCreator> Root::newAgent(const MountedEntities& mounted) {
  Mox::ValidPtr<AgentCreator> a(Mox::make<AgentCreator>("GroupWarden", mounted));
  a->parentAttrIdIs(kAgent);
  a->parentIs(this);
  return a;
}

Mox::Ptr<AgentCreator> Root::agentDel() {
  Mox::Ptr<AgentCreator> old = std::move(agent_);
  agent_ = nullptr;
  if (old) old->parentIs(nullptr);
  return old;
}

std::string Root::attributeString(Mox::AttributeId id) const {
  return id == kAgent ? "agent" : Mox::Entity::attributeString(id);
}

Mox::ValidPtr<Root> rootFactory(const Mox::Name& name) {
  return Mox::ValidPtr<Root>(Mox::make<Root>(name));
}

// --- AgentCreator: the members of the built objects ---------------------------------

template <class T>
Mox::ValidPtr<T> AgentCreator::newChild(Mox::ValidPtr<T> fresh, Mox::AttributeId id) {
  fresh->parentAttrIdIs(id);
  fresh->parentIs(this);
  return fresh;
}

template <class T>
Mox::ValidPtr<T> AgentCreator::childIs(Mox::Ptr<T>& slot, Mox::ValidPtr<T> fresh) {
  slot = fresh;
  return fresh;
}

template <class T>
Mox::Ptr<T> AgentCreator::childDel(Mox::Ptr<T>& slot) {
  Mox::Ptr<T> old = std::move(slot);
  slot = nullptr;
  if (old) old->parentIs(nullptr);
  return old;
}

template <class T>
Mox::ValidPtr<T> AgentCreator::ownedIs(Mox::Ptr<T>& slot, Mox::ValidPtr<T> fresh) {
  slot = fresh;
  fresh->hasNotificationActiveIs(true);
  return fresh;
}

template <class T>
Mox::Ptr<T> AgentCreator::ownedDel(Mox::Ptr<T>& slot) {
  Mox::Ptr<T> old = std::move(slot);
  slot = nullptr;
  if (old) old->hasNotificationActiveIs(false);
  return old;
}

// A child entity made from its name alone: kept while the name is the same.
#define GW_NAMED_CHILD(Type, attr, Attr, id)                                        \
  Mox::ValidPtr<Type> AgentCreator::new##Attr(const Mox::Name& name) {              \
    return newChild(Mox::ValidPtr<Type>(Mox::make<Type>(name)), id);               \
  }                                                                                 \
  Mox::ValidPtr<Type> AgentCreator::attr##Is(const Mox::Name& name) {               \
    if (attr##_ && attr##_->name() == name) return Mox::ValidPtr<Type>(attr##_);    \
    if (attr##_) attr##_->parentIs(nullptr);                                        \
    return childIs(attr##_, new##Attr(name));                                       \
  }                                                                                 \
  Mox::Ptr<Type> AgentCreator::attr##Del() { return childDel(attr##_); }

GW_NAMED_CHILD(Interface::DeviceIntfStatusDir, deviceIntfStatusDir, DeviceIntfStatusDir,
               kDeviceIntfStatusDir)
GW_NAMED_CHILD(Interface::PamDesiredIntfDir, bridgeIntfDir, BridgeIntfDir, kBridgeIntfDir)
GW_NAMED_CHILD(Interface::PamDesiredIntfDir, pamDesiredIntfDir, PamDesiredIntfDir,
               kPamDesiredIntfDir)
GW_NAMED_CHILD(Interface::EthDevPamCollection, ethDevPamCollection, EthDevPamCollection,
               kEthDevPamCollection)
GW_NAMED_CHILD(Topology::Library::LibState, topoLibState, TopoLibState, kTopoLibState)
GW_NAMED_CHILD(Topology::Library::Vlan::LibVlanState, topoLibVlanState, TopoLibVlanState,
               kTopoLibVlanState)
GW_NAMED_CHILD(PrivateVlanLib::LibState, pVlanLibState, PVlanLibState, kPVlanLibState)
GW_NAMED_CHILD(Snoop::IgmpCounterDir, localCounterDir, LocalCounterDir, kLocalCounterDir)

#undef GW_NAMED_CHILD

Mox::ValidPtr<IgmpShim::GlueVlanMultiplexerDir> AgentCreator::newGlueVlanMultiplexerDir(
    const Mox::Name& name, const Mox::Ptr<Bridging::Config const>& bridgingConfig) {
  return newChild(Mox::ValidPtr<IgmpShim::GlueVlanMultiplexerDir>(
                      IgmpShim::glueVlanMultiplexerDirFactory(name, bridgingConfig)),
                  kGlueVlanMultiplexerDir);
}
Mox::ValidPtr<IgmpShim::GlueVlanMultiplexerDir> AgentCreator::glueVlanMultiplexerDirIs(
    const Mox::Name& name, const Mox::Ptr<Bridging::Config const>& bridgingConfig) {
  auto& held = glueVlanMultiplexerDir_;
  if (held && held->name() == name && held->bridgingConfig() == bridgingConfig) {
    return Mox::ValidPtr<IgmpShim::GlueVlanMultiplexerDir>(held);
  }
  if (held) held->parentIs(nullptr);
  return childIs(held, newGlueVlanMultiplexerDir(name, bridgingConfig));
}
Mox::Ptr<IgmpShim::GlueVlanMultiplexerDir> AgentCreator::glueVlanMultiplexerDirDel() {
  return childDel(glueVlanMultiplexerDir_);
}

namespace {
// The switch glue a debug callback reads; null when it reads none.
Mox::Ptr<GlueSm const> callbackGlue(const DebugCliCallback& cb) {
  auto* reader = dynamic_cast<const GlueReader<GlueSm>*>(cb.glueSm().ptr());
  return reader ? reader->glue() : nullptr;
}
}  // namespace

Mox::ValidPtr<DebugCliCallback> AgentCreator::newDebugCliCallback(
    const Mox::Name& name, const Mox::String8& commandType,
    const Mox::Ptr<GlueSm const>& glueSm) {
  return newChild(
      Mox::ValidPtr<DebugCliCallback>(Mox::make<DebugCliCallback>(name, commandType, glueView(glueSm))),
      kDebugCliCallback);
}
Mox::ValidPtr<DebugCliCallback> AgentCreator::debugCliCallbackIs(
    const Mox::Name& name, const Mox::String8& commandType,
    const Mox::Ptr<GlueSm const>& glueSm) {
  auto& held = debugCliCallback_;
  if (held && held->name() == name && held->commandType() == commandType &&
      callbackGlue(*held) == glueSm) {
    return Mox::ValidPtr<DebugCliCallback>(held);
  }
  if (held) held->parentIs(nullptr);
  return childIs(held, newDebugCliCallback(name, commandType, glueSm));
}
Mox::Ptr<DebugCliCallback> AgentCreator::debugCliCallbackDel() {
  return childDel(debugCliCallback_);
}

void AgentCreator::l2QuerierMultiplexerIs(const Mox::Ptr<Zenap::VlanPamMultiplexer>& m) {
  if (m != l2QuerierMultiplexer_) l2QuerierMultiplexer_ = m;
}
void AgentCreator::switchIntfPamConnectorIs(const Mox::Ptr<Zenap::PamConnector>& c) {
  if (c != switchIntfPamConnector_) switchIntfPamConnector_ = c;
}

// --- owned objects ----------------------------------------------------------------

Mox::ValidPtr<Igmp::QuerierConfigDirSm> AgentCreator::newQuerierConfigDirSm(
    const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
    const Mox::Ptr<Igmp::QuerierConfigDir>& querierConfigDir,
    const Mox::Ptr<Igmp::QuerierStatusDir>& querierStatusDir,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel) {
  auto sm = Mox::ValidPtr<Igmp::QuerierConfigDirSm>(Mox::make<Igmp::QuerierConfigDirSm>(
      moxFwkActivity, querierConfigDir, querierStatusDir, timerWheel));
  sm->hasNotificationActiveIs(true);
  return sm;
}
Mox::ValidPtr<Igmp::QuerierConfigDirSm> AgentCreator::querierConfigDirSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
    const Mox::Ptr<Igmp::QuerierConfigDir>& querierConfigDir,
    const Mox::Ptr<Igmp::QuerierStatusDir>& querierStatusDir,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel) {
  auto& held = querierConfigDirSm_;
  if (held) {
    held->moxFwkActivityIs(moxFwkActivity);
    held->querierStatusDirIs(querierStatusDir);
    if (held->querierConfigDir() == querierConfigDir && held->timerWheel() == timerWheel) {
      return Mox::ValidPtr<Igmp::QuerierConfigDirSm>(held);
    }
  }
  return ownedIs(held, newQuerierConfigDirSm(moxFwkActivity, querierConfigDir, querierStatusDir,
                                             timerWheel));
}
Mox::Ptr<Igmp::QuerierConfigDirSm> AgentCreator::querierConfigDirSmDel() {
  return ownedDel(querierConfigDirSm_);
}

Mox::ValidPtr<Topology::Library::LibSm> AgentCreator::newTopoLibSm(
    const Mox::Name& name, const Mox::Ptr<Bridging::Topology::Config const>& config,
    const Mox::Ptr<Bridging::Topology::Status const>& status,
    const Mox::Ptr<Bridging::Topology::Inst::Status const>& statusInst,
    const Mox::Ptr<Bridging::Config const>& brConfig,
    const Mox::Ptr<Topology::Library::LibState>& libState, Topology::Library::LibSmMode libSmMode,
    bool ignoreInternalVlan, bool deferProcessing, Mox::U64 validIntfPtr) {
  auto sm = Mox::ValidPtr<Topology::Library::LibSm>(Mox::make<Topology::Library::LibSm>(
      name, config, status, statusInst, brConfig, libState, libSmMode, ignoreInternalVlan,
      deferProcessing, validIntfPtr));
  sm->hasNotificationActiveIs(true);
  return sm;
}
Mox::ValidPtr<Topology::Library::LibSm> AgentCreator::topoLibSmIs(
    const Mox::Name& name, const Mox::Ptr<Bridging::Topology::Config const>& config,
    const Mox::Ptr<Bridging::Topology::Status const>& status,
    const Mox::Ptr<Bridging::Topology::Inst::Status const>& statusInst,
    const Mox::Ptr<Bridging::Config const>& brConfig,
    const Mox::Ptr<Topology::Library::LibState>& libState, Topology::Library::LibSmMode libSmMode,
    bool ignoreInternalVlan, bool deferProcessing, Mox::U64 validIntfPtr) {
  auto& held = topoLibSm_;
  if (held) {
    held->validIntfPtrIs(validIntfPtr);
    if (held->name() == name && held->config() == config && held->status() == status &&
        held->statusInst() == statusInst && held->brConfig() == brConfig &&
        held->libState() == libState && held->libSmMode() == libSmMode &&
        held->ignoreInternalVlan() == ignoreInternalVlan &&
        held->deferProcessing() == deferProcessing) {
      return Mox::ValidPtr<Topology::Library::LibSm>(held);
    }
  }
  return ownedIs(held, newTopoLibSm(name, config, status, statusInst, brConfig, libState,
                                    libSmMode, ignoreInternalVlan, deferProcessing, validIntfPtr));
}
Mox::Ptr<Topology::Library::LibSm> AgentCreator::topoLibSmDel() { return ownedDel(topoLibSm_); }

Mox::ValidPtr<Topology::Library::Vlan::VlanLibSm> AgentCreator::newTopoLibVlanSm(
    const Mox::Ptr<Topology::Library::LibState const>& topoLib,
    const Mox::Ptr<Topology::Library::Vlan::LibVlanState>& libVlanState) {
  auto sm = Mox::ValidPtr<Topology::Library::Vlan::VlanLibSm>(
      Mox::make<Topology::Library::Vlan::VlanLibSm>(topoLib, libVlanState));
  sm->handleTopoLibTopo();
  sm->handleInitDone();
  sm->hasNotificationActiveIs(true);
  return sm;
}
Mox::ValidPtr<Topology::Library::Vlan::VlanLibSm> AgentCreator::topoLibVlanSmIs(
    const Mox::Ptr<Topology::Library::LibState const>& topoLib,
    const Mox::Ptr<Topology::Library::Vlan::LibVlanState>& libVlanState) {
  auto& held = topoLibVlanSm_;
  if (held && held->topoLib() == topoLib && held->libVlanState() == libVlanState) {
    return Mox::ValidPtr<Topology::Library::Vlan::VlanLibSm>(held);
  }
  return ownedIs(held, newTopoLibVlanSm(topoLib, libVlanState));
}
Mox::Ptr<Topology::Library::Vlan::VlanLibSm> AgentCreator::topoLibVlanSmDel() {
  return ownedDel(topoLibVlanSm_);
}

Mox::ValidPtr<PrivateVlanLib::LibSm> AgentCreator::newPVlanLibSm(
    const Mox::Ptr<Bridging::Config const>& bridgingConfig,
    const Mox::Ptr<PrivateVlanLib::LibState>& libState) {
  auto sm = Mox::ValidPtr<PrivateVlanLib::LibSm>(
      Mox::make<PrivateVlanLib::LibSm>(bridgingConfig, libState));
  sm->hasNotificationActiveIs(true);
  return sm;
}
Mox::ValidPtr<PrivateVlanLib::LibSm> AgentCreator::pVlanLibSmIs(
    const Mox::Ptr<Bridging::Config const>& bridgingConfig,
    const Mox::Ptr<PrivateVlanLib::LibState>& libState) {
  auto& held = pVlanLibSm_;
  if (held && held->bridgingConfig() == bridgingConfig && held->libState() == libState) {
    return Mox::ValidPtr<PrivateVlanLib::LibSm>(held);
  }
  return ownedIs(held, newPVlanLibSm(bridgingConfig, libState));
}
Mox::Ptr<PrivateVlanLib::LibSm> AgentCreator::pVlanLibSmDel() { return ownedDel(pVlanLibSm_); }

Mox::ValidPtr<Agent::AgentCommandRequestDirSm> AgentCreator::newCliRequestDirSm(
    const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity) {
  auto sm = Mox::ValidPtr<Agent::AgentCommandRequestDirSm>(
      Mox::make<Agent::AgentCommandRequestDirSm>(moxFwkActivity, in_.cliRequestDir));
  sm->hasNotificationActiveIs(true);
  sm->statusIs(in_.cliRequestStatus);
  return sm;
}
Mox::ValidPtr<Agent::AgentCommandRequestDirSm> AgentCreator::cliRequestDirSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity) {
  auto& held = cliRequestDirSm_;
  if (held) {
    held->moxFwkActivityIs(moxFwkActivity);
    return Mox::ValidPtr<Agent::AgentCommandRequestDirSm>(held);
  }
  return ownedIs(held, newCliRequestDirSm(moxFwkActivity));
}
Mox::Ptr<Agent::AgentCommandRequestDirSm> AgentCreator::cliRequestDirSmDel() {
  return ownedDel(cliRequestDirSm_);
}

Mox::ValidPtr<IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm>
AgentCreator::newIgmpSnoopingEventMonSm(const Mox::String8& tableName,
                                        const Mox::Ptr<EventMon::Config const>& eventMonConfig,
                                        const Mox::Ptr<EventMon::TableStatus>& eventMonStatus,
                                        const Mox::Ptr<Snoop::Status const>& igmpSnoopingStatus) {
  auto sm = Mox::ValidPtr<IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm>(
      Mox::make<IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm>(
          tableName, eventMonConfig, eventMonStatus, igmpSnoopingStatus));
  sm->hasNotificationActiveIs(true);
  return sm;
}
Mox::ValidPtr<IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm>
AgentCreator::igmpSnoopingEventMonSmIs(const Mox::String8& tableName,
                                       const Mox::Ptr<EventMon::Config const>& eventMonConfig,
                                       const Mox::Ptr<EventMon::TableStatus>& eventMonStatus,
                                       const Mox::Ptr<Snoop::Status const>& igmpSnoopingStatus) {
  auto& held = igmpSnoopingEventMonSm_;
  if (held && held->tableName() == tableName && held->eventMonConfig() == eventMonConfig &&
      held->eventMonStatus() == eventMonStatus &&
      held->igmpSnoopingStatus() == igmpSnoopingStatus) {
    return Mox::ValidPtr<IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm>(held);
  }
  return ownedIs(held, newIgmpSnoopingEventMonSm(tableName, eventMonConfig, eventMonStatus,
                                                 igmpSnoopingStatus));
}
Mox::Ptr<IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm>
AgentCreator::igmpSnoopingEventMonSmDel() {
  return ownedDel(igmpSnoopingEventMonSm_);
}

Mox::ValidPtr<Kov::TimerWheel> AgentCreator::newTimerWheel(
    const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
    const Mox::Ptr<Mox::Clock const>& systemClock, Mox::U32 tickMsecs, Mox::U32 initialMaxTicks,
    bool preserveOrder, Mox::U32 defaultBucketSize) {
  auto w = Mox::ValidPtr<Kov::TimerWheel>(Mox::make<Kov::TimerWheel>(
      moxFwkActivity, Mox::ValidPtr<const Mox::Clock>(systemClock), tickMsecs, initialMaxTicks,
      preserveOrder, defaultBucketSize));
  w->hasNotificationActiveIs(true);
  return w;
}
Mox::ValidPtr<Kov::TimerWheel> AgentCreator::timerWheelIs(
    const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
    const Mox::Ptr<Mox::Clock const>& systemClock, Mox::U32 tickMsecs, Mox::U32 initialMaxTicks,
    bool preserveOrder, Mox::U32 defaultBucketSize) {
  auto& held = timerWheel_;
  if (held && held->clock() == systemClock && held->tickMsecs() == tickMsecs &&
      held->initialMaxTicks() == initialMaxTicks && held->preserveOrder() == preserveOrder &&
      held->defaultBucketSize() == defaultBucketSize) {
    return Mox::ValidPtr<Kov::TimerWheel>(held);
  }
  return ownedIs(held, newTimerWheel(moxFwkActivity, systemClock, tickMsecs, initialMaxTicks,
                                     preserveOrder, defaultBucketSize));
}
Mox::Ptr<Kov::TimerWheel> AgentCreator::timerWheelDel() { return ownedDel(timerWheel_); }

AgentCreator::GlueSmArgs AgentCreator::GlueSmArgs::of(const GlueSm& g) {
  return GlueSmArgs{g.config(),
                    g.swForceConfig(),
                    g.counterConfig(),
                    g.status(),
                    g.advStatus(),
                    g.coreConfigDir(),
                    g.coreStatusDir(),
                    g.vlanInfo(),
                    g.bridgingConfig(),
                    g.querierConfigDir(),
                    g.hwConfig(),
                    g.profileConfig(),
                    g.allIntfStatusDir(),
                    g.allIntfStatusLocalDir(),
                    g.ethIntfStatusDir(),
                    g.deviceIntfStatusDir(),
                    g.bridgeIntfDir(),
                    g.pamDesiredIntfDir(),
                    g.ethDevPamCollection(),
                    g.glueVlanMultiplexerDir(),
                    g.l2QuerierMultiplexer(),
                    g.topoLib(),
                    g.topoVlanLibW(),
                    g.topoVlanLibSm(),
                    g.pVlanLib(),
                    g.mountedCounterDir(),
                    g.counterDir(),
                    g.timerWheel()};
}

std::vector<const Mox::PtrInterface*> AgentCreator::GlueSmArgs::objects() const {
  return {config.ptr(),           swForceConfig.ptr(),        counterConfig.ptr(),
          status.ptr(),           advStatus.ptr(),            coreConfigDir.ptr(),
          coreStatusDir.ptr(),    vlanInfo.ptr(),             bridgingConfig.ptr(),
          querierConfigDir.ptr(), hwConfig.ptr(),             profileConfig.ptr(),
          allIntfStatusDir.ptr(), allIntfStatusLocalDir.ptr(), ethIntfStatusDir.ptr(),
          deviceIntfStatusDir.ptr(), bridgeIntfDir.ptr(),     pamDesiredIntfDir.ptr(),
          ethDevPamCollection.ptr(), glueVlanMultiplexerDir.ptr(), l2QuerierMultiplexer.ptr(),
          topoLib.ptr(),          topoVlanLib.ptr(),          topoVlanLibSm.ptr(),
          pVlanLib.ptr(),         mountedCounterDir.ptr(),    counterDir.ptr(),
          timerWheel.ptr()};
}

Mox::ValidPtr<GlueSm> AgentCreator::newGlueSm(const Mox::Name& name, const GlueSmArgs& a) {
  return IgmpShim::glueSmFactory(
      name, a.config, a.swForceConfig, a.counterConfig, a.status, a.advStatus, a.coreConfigDir,
      a.coreStatusDir, a.vlanInfo, a.bridgingConfig, a.querierConfigDir, a.hwConfig,
      a.profileConfig, a.allIntfStatusDir, a.allIntfStatusLocalDir, a.ethIntfStatusDir,
      a.deviceIntfStatusDir, a.bridgeIntfDir, a.pamDesiredIntfDir, a.ethDevPamCollection,
      a.glueVlanMultiplexerDir, a.l2QuerierMultiplexer, a.topoLib, a.topoVlanLib, a.topoVlanLibSm,
      a.pVlanLib, a.mountedCounterDir, a.counterDir, a.timerWheel);
}
Mox::ValidPtr<GlueSm> AgentCreator::glueSmIs(const Mox::Name& name, const GlueSmArgs& args) {
  auto& held = glueSm_;
  if (held && held->name() == name && GlueSmArgs::of(*held).objects() == args.objects()) {
    return Mox::ValidPtr<GlueSm>(held);
  }
  return ownedIs(held, newGlueSm(name, args));
}
Mox::Ptr<GlueSm> AgentCreator::glueSmDel() { return ownedDel(glueSm_); }

std::string AgentCreator::attributeString(Mox::AttributeId id) const {
  // The names are the type record's, which has one attribute per id.
  if (id >= kConfig && id <= kInitialized) {
    if (const Mox::Attribute* a = moxType().attribute(id)) return a->name;
  }
  return Mox::Entity::attributeString(id);
}

}  // namespace GroupWarden
