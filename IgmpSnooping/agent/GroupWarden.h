// The agent's entry: the root the host creates (GroupWarden::Root, through
// the exported rootFactory) and the agent it sets on it
// (GroupWarden::AgentCreator), which keeps the 22 mounted entities
// (GroupWardenMounted.h), builds every other object of the system from them
// in a fixed order and releases them in a fixed order.
//
//   Mox::Ptr<GroupWarden::Root> root = GroupWarden::rootFactory("root");
//   GroupWarden::MountedEntities mounted;
//   GroupWarden::newMountedEntities(mounted);   // or the host's own entities
//   root->agentIs(mounted);
//   ... the host runs the event loop ...
//   root->agentDel();                            // tears it down
//
// The host may equally set the attribute "agent" by name through the type
// record of "GroupWarden::Root", with the 22 entities as named arguments
// (MountedEntities::agentArgs).
#pragma once

#include <string>
#include <vector>

#include "Agent/AgentCommandRequestDirSm.h"
#include "Agent/AgentCommandRequestStatus.h"
#include "Bridging/Config.h"
#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/CounterConfig.h"
#include "Bridging/IgmpSnooping/HwConfig.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "Bridging/IgmpSnooping/Status.h"
#include "Bridging/IgmpSnooping/SwForceConfig.h"
#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Bridging/Topology/Config.h"
#include "Bridging/Topology/Inst/Status.h"
#include "Bridging/Topology/Status.h"
#include "EventMon/Config.h"
#include "EventMon/TableStatus.h"
#include "Igmp/QuerierConfigDir.h"
#include "Igmp/QuerierStatusDir.h"
#include "IgmpProfile/ProfileConfig.h"
#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/switch/GlueSmSwitch.h"
#include "IgmpSnooping/agent/GroupWardenDebug.h"
#include "IgmpSnooping/agent/GroupWardenMounted.h"
#include "IgmpSnooping/querier/IgmpQuerierSm.h"
#include "IgmpSnooping/eventmon/IgmpSnoopingEventMonSm.h"
#include "Interface/AllIntfStatusDir.h"
#include "Interface/AllIntfStatusLocalDir.h"
#include "Interface/DeviceIntfStatusDir.h"
#include "Interface/EthDevPamCollection.h"
#include "Interface/EthIntfStatusDir.h"
#include "Interface/PamDesiredIntfDir.h"
#include "Kov/TimerWheel.h"
#include "Mox/Dir.h"
#include "Mox/Entity.h"
#include "Mox/Ptr.h"
#include "Mox/Type.h"
#include "PrivateVlanLib/LibSm.h"
#include "PrivateVlanLib/LibState.h"
#include "Topology/Library/LibSm.h"
#include "Topology/Library/LibSmMode.h"
#include "Topology/Library/LibState.h"
#include "Topology/Library/Vlan/LibVlanState.h"
#include "Topology/Library/Vlan/VlanLibSm.h"
#include "Zenap/PamConnector.h"
#include "Zenap/VlanPktMultiplexer.h"

namespace Mox {
class Type;
class TypeRegistry;
}  // namespace Mox

namespace GroupWarden {

namespace Snoop = Bridging::IgmpSnooping;

// The 22 mounted entities, in the order of every operation that takes them
// (one member per row of GW_MOUNTED_ENTITIES).
struct MountedEntities {
#define GW_MOUNTED_MEMBER(name, Name, Type, Const, id) Mox::Ptr<Type Const> name;
  GW_MOUNTED_ENTITIES(GW_MOUNTED_MEMBER)
#undef GW_MOUNTED_MEMBER

  // The entities of `e`, a record with members of the same names (as the
  // host's writable one).
  template <class E>
  static MountedEntities of(const E& e);
  // The entities as untyped objects, in order.
  std::vector<const Mox::PtrInterface*> objects() const;
  // True when each entity is the very same object as the other's.
  bool sameObjects(const MountedEntities& o) const { return objects() == o.objects(); }
  // The name of the first null entity; empty when none is null.
  std::string firstNull() const;
  // The entities as the named arguments of the root's `agent`, as a host
  // sets it by name.
  Mox::Args agentArgs() const;
};

// How many entities there are, and their parameter names, in order.
#define GW_MOUNTED_ONE(name, Name, Type, Const, id) +1
inline constexpr size_t kMountedEntityCount = 0 GW_MOUNTED_ENTITIES(GW_MOUNTED_ONE);
#undef GW_MOUNTED_ONE
extern const char* const kMountedEntityNames[kMountedEntityCount];

template <class E>
MountedEntities MountedEntities::of(const E& e) {
  MountedEntities m;
#define GW_MOUNTED_COPY(name, Name, Type, Const, id) m.name = e.name;
  GW_MOUNTED_ENTITIES(GW_MOUNTED_COPY)
#undef GW_MOUNTED_COPY
  return m;
}

// Gives `e` (MountedEntities, or a record with members of the same names)
// a new entity for each, named as its parameter. A host adds what its
// entities need beside (the configuration's globalQuerierConfig child).
template <class E>
void newMountedEntities(E& e) {
#define GW_MOUNTED_NEW(name, Name, Type, Const, id) e.name = Mox::make<Type>(#name);
  GW_MOUNTED_ENTITIES(GW_MOUNTED_NEW)
#undef GW_MOUNTED_NEW
}

class AgentCreator : public Mox::Entity {
 public:
  // Attribute ids, 258 to 301 in declaration order: the mounted entities'
  // from their table, the others between them.
  enum : Mox::AttributeId {
#define GW_MOUNTED_ID(name, Name, Type, Const, id) k##Name = id,
    GW_MOUNTED_ENTITIES(GW_MOUNTED_ID)
#undef GW_MOUNTED_ID
    kQuerierConfigDirSm = 273,
    kDeviceIntfStatusDir = 275,
    kBridgeIntfDir,
    kPamDesiredIntfDir,
    kEthDevPamCollection,
    kGlueVlanMultiplexerDir,
    kL2QuerierMultiplexer,
    kSwitchIntfPamConnector,
    kTopoLibState,
    kTopoLibSm,
    kTopoLibVlanState,
    kTopoLibVlanSm,
    kPVlanLibState,
    kPVlanLibSm,
    kLocalCounterDir = 289,
    kCliRequestDirSm = 293,
    kDebugCliCallback,
    kIgmpSnoopingEventMonSm = 297,
    kTimerWheel,
    kHandleConstructor,
    kGlueSm,
    kInitialized
  };

  // Keeps the entities, then builds the system (handleConstructor).
  AgentCreator(const Mox::Name& name, const MountedEntities& mounted);

  // --- the mounted inputs ----------------------------------------------------------
  const MountedEntities& mounted() const { return in_; }
#define GW_MOUNTED_GETTER(name, Name, Type, Const, id) \
  const Mox::Ptr<Type Const>& name() const { return in_.name; }
  GW_MOUNTED_ENTITIES(GW_MOUNTED_GETTER)
#undef GW_MOUNTED_GETTER

  // --- built objects ---------------------------------------------------------------
  // Each xxxIs keeps the held object when every compared argument is the
  // one it was built from, else builds a new one completely before the
  // agent lets go of the old one; xxxDel empties the attribute and returns
  // what it held (a child entity detached from the agent, an owned object
  // switched off).
  const Mox::Ptr<Igmp::QuerierConfigDirSm>& querierConfigDirSm() const {
    return querierConfigDirSm_;
  }
  Mox::ValidPtr<Igmp::QuerierConfigDirSm> newQuerierConfigDirSm(
      const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
      const Mox::Ptr<Igmp::QuerierConfigDir>& querierConfigDir,
      const Mox::Ptr<Igmp::QuerierStatusDir>& querierStatusDir,
      const Mox::Ptr<Kov::TimerWheel const>& timerWheel);
  Mox::ValidPtr<Igmp::QuerierConfigDirSm> querierConfigDirSmIs(
      const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
      const Mox::Ptr<Igmp::QuerierConfigDir>& querierConfigDir,
      const Mox::Ptr<Igmp::QuerierStatusDir>& querierStatusDir,
      const Mox::Ptr<Kov::TimerWheel const>& timerWheel);
  Mox::Ptr<Igmp::QuerierConfigDirSm> querierConfigDirSmDel();

  const Mox::Ptr<Interface::DeviceIntfStatusDir>& deviceIntfStatusDir() const {
    return deviceIntfStatusDir_;
  }
  Mox::ValidPtr<Interface::DeviceIntfStatusDir> newDeviceIntfStatusDir(const Mox::Name& name);
  Mox::ValidPtr<Interface::DeviceIntfStatusDir> deviceIntfStatusDirIs(const Mox::Name& name);
  Mox::Ptr<Interface::DeviceIntfStatusDir> deviceIntfStatusDirDel();

  const Mox::Ptr<Interface::PamDesiredIntfDir>& bridgeIntfDir() const { return bridgeIntfDir_; }
  Mox::ValidPtr<Interface::PamDesiredIntfDir> newBridgeIntfDir(const Mox::Name& name);
  Mox::ValidPtr<Interface::PamDesiredIntfDir> bridgeIntfDirIs(const Mox::Name& name);
  Mox::Ptr<Interface::PamDesiredIntfDir> bridgeIntfDirDel();

  const Mox::Ptr<Interface::PamDesiredIntfDir>& pamDesiredIntfDir() const {
    return pamDesiredIntfDir_;
  }
  Mox::ValidPtr<Interface::PamDesiredIntfDir> newPamDesiredIntfDir(const Mox::Name& name);
  Mox::ValidPtr<Interface::PamDesiredIntfDir> pamDesiredIntfDirIs(const Mox::Name& name);
  Mox::Ptr<Interface::PamDesiredIntfDir> pamDesiredIntfDirDel();

  const Mox::Ptr<Interface::EthDevPamCollection>& ethDevPamCollection() const {
    return ethDevPamCollection_;
  }
  Mox::ValidPtr<Interface::EthDevPamCollection> newEthDevPamCollection(const Mox::Name& name);
  Mox::ValidPtr<Interface::EthDevPamCollection> ethDevPamCollectionIs(const Mox::Name& name);
  Mox::Ptr<Interface::EthDevPamCollection> ethDevPamCollectionDel();

  const Mox::Ptr<IgmpShim::GlueVlanMultiplexerDir>& glueVlanMultiplexerDir() const {
    return glueVlanMultiplexerDir_;
  }
  Mox::ValidPtr<IgmpShim::GlueVlanMultiplexerDir> newGlueVlanMultiplexerDir(
      const Mox::Name& name, const Mox::Ptr<Bridging::Config const>& bridgingConfig);
  Mox::ValidPtr<IgmpShim::GlueVlanMultiplexerDir> glueVlanMultiplexerDirIs(
      const Mox::Name& name, const Mox::Ptr<Bridging::Config const>& bridgingConfig);
  Mox::Ptr<IgmpShim::GlueVlanMultiplexerDir> glueVlanMultiplexerDirDel();

  const Mox::Ptr<Zenap::VlanPamMultiplexer>& l2QuerierMultiplexer() const {
    return l2QuerierMultiplexer_;
  }
  void l2QuerierMultiplexerIs(const Mox::Ptr<Zenap::VlanPamMultiplexer>& m);
  const Mox::Ptr<Zenap::PamConnector>& switchIntfPamConnector() const {
    return switchIntfPamConnector_;
  }
  void switchIntfPamConnectorIs(const Mox::Ptr<Zenap::PamConnector>& c);

  const Mox::Ptr<Topology::Library::LibState>& topoLibState() const { return topoLibState_; }
  Mox::ValidPtr<Topology::Library::LibState> newTopoLibState(const Mox::Name& name);
  Mox::ValidPtr<Topology::Library::LibState> topoLibStateIs(const Mox::Name& name);
  Mox::Ptr<Topology::Library::LibState> topoLibStateDel();

  const Mox::Ptr<Topology::Library::LibSm>& topoLibSm() const { return topoLibSm_; }
  Mox::ValidPtr<Topology::Library::LibSm> newTopoLibSm(
      const Mox::Name& name, const Mox::Ptr<Bridging::Topology::Config const>& config,
      const Mox::Ptr<Bridging::Topology::Status const>& status,
      const Mox::Ptr<Bridging::Topology::Inst::Status const>& statusInst,
      const Mox::Ptr<Bridging::Config const>& brConfig,
      const Mox::Ptr<Topology::Library::LibState>& libState,
      Topology::Library::LibSmMode libSmMode, bool ignoreInternalVlan, bool deferProcessing,
      Mox::U64 validIntfPtr);
  Mox::ValidPtr<Topology::Library::LibSm> topoLibSmIs(
      const Mox::Name& name, const Mox::Ptr<Bridging::Topology::Config const>& config,
      const Mox::Ptr<Bridging::Topology::Status const>& status,
      const Mox::Ptr<Bridging::Topology::Inst::Status const>& statusInst,
      const Mox::Ptr<Bridging::Config const>& brConfig,
      const Mox::Ptr<Topology::Library::LibState>& libState,
      Topology::Library::LibSmMode libSmMode, bool ignoreInternalVlan, bool deferProcessing,
      Mox::U64 validIntfPtr);
  Mox::Ptr<Topology::Library::LibSm> topoLibSmDel();

  const Mox::Ptr<Topology::Library::Vlan::LibVlanState>& topoLibVlanState() const {
    return topoLibVlanState_;
  }
  Mox::ValidPtr<Topology::Library::Vlan::LibVlanState> newTopoLibVlanState(const Mox::Name& name);
  Mox::ValidPtr<Topology::Library::Vlan::LibVlanState> topoLibVlanStateIs(const Mox::Name& name);
  Mox::Ptr<Topology::Library::Vlan::LibVlanState> topoLibVlanStateDel();

  const Mox::Ptr<Topology::Library::Vlan::VlanLibSm>& topoLibVlanSm() const {
    return topoLibVlanSm_;
  }
  Mox::ValidPtr<Topology::Library::Vlan::VlanLibSm> newTopoLibVlanSm(
      const Mox::Ptr<Topology::Library::LibState const>& topoLib,
      const Mox::Ptr<Topology::Library::Vlan::LibVlanState>& libVlanState);
  Mox::ValidPtr<Topology::Library::Vlan::VlanLibSm> topoLibVlanSmIs(
      const Mox::Ptr<Topology::Library::LibState const>& topoLib,
      const Mox::Ptr<Topology::Library::Vlan::LibVlanState>& libVlanState);
  Mox::Ptr<Topology::Library::Vlan::VlanLibSm> topoLibVlanSmDel();

  const Mox::Ptr<PrivateVlanLib::LibState>& pVlanLibState() const { return pVlanLibState_; }
  Mox::ValidPtr<PrivateVlanLib::LibState> newPVlanLibState(const Mox::Name& name);
  Mox::ValidPtr<PrivateVlanLib::LibState> pVlanLibStateIs(const Mox::Name& name);
  Mox::Ptr<PrivateVlanLib::LibState> pVlanLibStateDel();

  const Mox::Ptr<PrivateVlanLib::LibSm>& pVlanLibSm() const { return pVlanLibSm_; }
  Mox::ValidPtr<PrivateVlanLib::LibSm> newPVlanLibSm(
      const Mox::Ptr<Bridging::Config const>& bridgingConfig,
      const Mox::Ptr<PrivateVlanLib::LibState>& libState);
  Mox::ValidPtr<PrivateVlanLib::LibSm> pVlanLibSmIs(
      const Mox::Ptr<Bridging::Config const>& bridgingConfig,
      const Mox::Ptr<PrivateVlanLib::LibState>& libState);
  Mox::Ptr<PrivateVlanLib::LibSm> pVlanLibSmDel();

  const Mox::Ptr<Snoop::IgmpCounterDir>& localCounterDir() const { return localCounterDir_; }
  Mox::ValidPtr<Snoop::IgmpCounterDir> newLocalCounterDir(const Mox::Name& name);
  Mox::ValidPtr<Snoop::IgmpCounterDir> localCounterDirIs(const Mox::Name& name);
  Mox::Ptr<Snoop::IgmpCounterDir> localCounterDirDel();

  const Mox::Ptr<Agent::AgentCommandRequestDirSm>& cliRequestDirSm() const {
    return cliRequestDirSm_;
  }
  Mox::ValidPtr<Agent::AgentCommandRequestDirSm> newCliRequestDirSm(
      const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity);
  Mox::ValidPtr<Agent::AgentCommandRequestDirSm> cliRequestDirSmIs(
      const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity);
  Mox::Ptr<Agent::AgentCommandRequestDirSm> cliRequestDirSmDel();

  const Mox::Ptr<DebugCliCallback>& debugCliCallback() const { return debugCliCallback_; }
  Mox::ValidPtr<DebugCliCallback> newDebugCliCallback(const Mox::Name& name,
                                                      const Mox::String8& commandType,
                                                      const Mox::Ptr<IgmpShim::GlueSm const>& glueSm);
  Mox::ValidPtr<DebugCliCallback> debugCliCallbackIs(const Mox::Name& name,
                                                     const Mox::String8& commandType,
                                                     const Mox::Ptr<IgmpShim::GlueSm const>& glueSm);
  Mox::Ptr<DebugCliCallback> debugCliCallbackDel();

  const Mox::Ptr<IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm>& igmpSnoopingEventMonSm()
      const {
    return igmpSnoopingEventMonSm_;
  }
  Mox::ValidPtr<IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm> newIgmpSnoopingEventMonSm(
      const Mox::String8& tableName, const Mox::Ptr<EventMon::Config const>& eventMonConfig,
      const Mox::Ptr<EventMon::TableStatus>& eventMonStatus,
      const Mox::Ptr<Snoop::Status const>& igmpSnoopingStatus);
  Mox::ValidPtr<IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm> igmpSnoopingEventMonSmIs(
      const Mox::String8& tableName, const Mox::Ptr<EventMon::Config const>& eventMonConfig,
      const Mox::Ptr<EventMon::TableStatus>& eventMonStatus,
      const Mox::Ptr<Snoop::Status const>& igmpSnoopingStatus);
  Mox::Ptr<IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm> igmpSnoopingEventMonSmDel();

  const Mox::Ptr<Kov::TimerWheel>& timerWheel() const { return timerWheel_; }
  Mox::ValidPtr<Kov::TimerWheel> newTimerWheel(const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
                                               const Mox::Ptr<Mox::Clock const>& systemClock,
                                               Mox::U32 tickMsecs, Mox::U32 initialMaxTicks,
                                               bool preserveOrder, Mox::U32 defaultBucketSize);
  Mox::ValidPtr<Kov::TimerWheel> timerWheelIs(const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
                                              const Mox::Ptr<Mox::Clock const>& systemClock,
                                              Mox::U32 tickMsecs, Mox::U32 initialMaxTicks,
                                              bool preserveOrder, Mox::U32 defaultBucketSize);
  Mox::Ptr<Kov::TimerWheel> timerWheelDel();

  // The construction handler: builds the system once.
  void handleConstructor();

  // The switch glue's arguments after its name, in the glue's order.
  struct GlueSmArgs {
    Mox::Ptr<Snoop::Config const> config;
    Mox::Ptr<Snoop::SwForceConfig const> swForceConfig;
    Mox::Ptr<Snoop::CounterConfig const> counterConfig;
    Mox::Ptr<Snoop::Status> status;
    Mox::Ptr<Snoop::SyncStatus> advStatus;
    Mox::Ptr<Snoop::IgmpProtocolConfig> coreConfigDir;
    Mox::Ptr<Snoop::IgmpProtocolStatus> coreStatusDir;
    Mox::Ptr<IgmpShim::IgmpVlanManager> vlanInfo;
    Mox::Ptr<Bridging::Config const> bridgingConfig;
    Mox::Ptr<Igmp::QuerierConfigDir> querierConfigDir;
    Mox::Ptr<Snoop::HwConfig const> hwConfig;
    Mox::Ptr<IgmpProfile::ProfileConfig const> profileConfig;
    Mox::Ptr<Interface::AllIntfStatusDir> allIntfStatusDir;
    Mox::Ptr<Interface::AllIntfStatusLocalDir> allIntfStatusLocalDir;
    Mox::Ptr<Interface::EthIntfStatusDir const> ethIntfStatusDir;
    Mox::Ptr<Interface::DeviceIntfStatusDir> deviceIntfStatusDir;
    Mox::Ptr<Interface::PamDesiredIntfDir> bridgeIntfDir;
    Mox::Ptr<Interface::PamDesiredIntfDir> pamDesiredIntfDir;
    Mox::Ptr<Interface::EthDevPamCollection> ethDevPamCollection;
    Mox::Ptr<IgmpShim::GlueVlanMultiplexerDir> glueVlanMultiplexerDir;
    Mox::Ptr<Zenap::VlanPamMultiplexer> l2QuerierMultiplexer;
    Mox::Ptr<Topology::Library::LibState const> topoLib;
    Mox::Ptr<Topology::Library::Vlan::LibVlanState> topoVlanLib;
    Mox::Ptr<Topology::Library::Vlan::VlanLibSm> topoVlanLibSm;
    Mox::Ptr<PrivateVlanLib::LibState const> pVlanLib;
    Mox::Ptr<Snoop::IgmpCounterDir> mountedCounterDir;
    Mox::Ptr<Snoop::IgmpCounterDir> counterDir;
    Mox::Ptr<Kov::TimerWheel> timerWheel;

    // The arguments a switch glue keeps.
    static GlueSmArgs of(const IgmpShim::GlueSm& g);
    std::vector<const Mox::PtrInterface*> objects() const;
  };
  const Mox::Ptr<IgmpShim::GlueSm>& glueSm() const { return glueSm_; }
  Mox::ValidPtr<IgmpShim::GlueSm> newGlueSm(const Mox::Name& name, const GlueSmArgs& args);
  Mox::ValidPtr<IgmpShim::GlueSm> glueSmIs(const Mox::Name& name, const GlueSmArgs& args);
  Mox::Ptr<IgmpShim::GlueSm> glueSmDel();

  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }

  std::string attributeString(Mox::AttributeId id) const override;
  void isNondestructingIs(bool b) override { Mox::Entity::isNondestructingIs(b); }
  const Mox::Type* fwkType() const override;
  static const Mox::Type& moxType();

 protected:
  // Releases the built objects in a fixed order, the switch glue last.
  ~AgentCreator() override;

 private:
  // Lets go of every built object, in release order.
  void releaseBuilt();
  // A new child entity takes the agent as parent under `id` and replaces
  // the held one, which has lost its parent first.
  template <class T>
  Mox::ValidPtr<T> childIs(Mox::Ptr<T>& slot, Mox::ValidPtr<T> fresh);
  template <class T>
  Mox::ValidPtr<T> newChild(Mox::ValidPtr<T> fresh, Mox::AttributeId id);
  template <class T>
  static Mox::Ptr<T> childDel(Mox::Ptr<T>& slot);
  // A new owned object (switched on by its newXxx) replaces the held one
  // and is switched on once more.
  template <class T>
  static Mox::ValidPtr<T> ownedIs(Mox::Ptr<T>& slot, Mox::ValidPtr<T> fresh);
  template <class T>
  static Mox::Ptr<T> ownedDel(Mox::Ptr<T>& slot);

  MountedEntities in_;
  Mox::Ptr<Igmp::QuerierConfigDirSm> querierConfigDirSm_;
  Mox::Ptr<Interface::DeviceIntfStatusDir> deviceIntfStatusDir_;
  Mox::Ptr<Interface::PamDesiredIntfDir> bridgeIntfDir_;
  Mox::Ptr<Interface::PamDesiredIntfDir> pamDesiredIntfDir_;
  Mox::Ptr<Interface::EthDevPamCollection> ethDevPamCollection_;
  Mox::Ptr<IgmpShim::GlueVlanMultiplexerDir> glueVlanMultiplexerDir_;
  Mox::Ptr<Zenap::VlanPamMultiplexer> l2QuerierMultiplexer_;
  Mox::Ptr<Zenap::PamConnector> switchIntfPamConnector_;
  Mox::Ptr<Topology::Library::LibState> topoLibState_;
  Mox::Ptr<Topology::Library::LibSm> topoLibSm_;
  Mox::Ptr<Topology::Library::Vlan::LibVlanState> topoLibVlanState_;
  Mox::Ptr<Topology::Library::Vlan::VlanLibSm> topoLibVlanSm_;
  Mox::Ptr<PrivateVlanLib::LibState> pVlanLibState_;
  Mox::Ptr<PrivateVlanLib::LibSm> pVlanLibSm_;
  Mox::Ptr<Snoop::IgmpCounterDir> localCounterDir_;
  Mox::Ptr<Agent::AgentCommandRequestDirSm> cliRequestDirSm_;
  Mox::Ptr<DebugCliCallback> debugCliCallback_;
  Mox::Ptr<IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm> igmpSnoopingEventMonSm_;
  Mox::Ptr<Kov::TimerWheel> timerWheel_;
  Mox::Ptr<IgmpShim::GlueSm> glueSm_;
  bool initialized_ = false;
};

class Root : public Mox::Entity {
 public:
  static constexpr Mox::AttributeId kAgent = 258;

  explicit Root(const Mox::Name& name);

  const Mox::Ptr<AgentCreator>& agent() const { return agent_; }
  // The agent built from the 22 entities: the held one when each is the
  // very object it was built from, else a new one, built completely before
  // the old one is released. A null entity raises the range exception
  // naming it, and the held agent stays. By name: the attribute "agent".
  Mox::ValidPtr<AgentCreator> agentIs(const MountedEntities& mounted);
  // A new agent with the root as its parent; not stored.
  Mox::ValidPtr<AgentCreator> newAgent(const MountedEntities& mounted);
  // Empties `agent` and returns the agent it held (null when none).
  Mox::Ptr<AgentCreator> agentDel();

  std::string attributeString(Mox::AttributeId id) const override;
  void isNondestructingIs(bool b) override { Mox::Entity::isNondestructingIs(b); }
  const Mox::Type* fwkType() const override;
  static const Mox::Type& moxType();

 protected:
  ~Root() override;

 private:
  Mox::Ptr<AgentCreator> agent_;
};

// The exported factory of the root: a new root with that name and no agent.
Mox::ValidPtr<Root> rootFactory(const Mox::Name& name);

}  // namespace GroupWarden

// The type registry of the library, for a host that loads it with dlopen
// and finds its types by name.
// (defined by the shared library, IgmpSnooping/plugin/)
extern "C" const Mox::TypeRegistry* groupWardenTypeRegistry();
