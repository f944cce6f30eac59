// The type records of the agent's entry, through which the host finds the
// root by name, creates it and sets its agent with named arguments.
#include <functional>
#include <utility>

#include "IgmpSnooping/agent/GroupWarden.h"
#include "Mox/Type.h"

namespace GroupWarden {

namespace {

using K = Mox::AttributeKind;
using IgmpShim::GlueSm;

constexpr const char* kRootName = "GroupWarden::Root";
constexpr const char* kAgentName = "GroupWarden::AgentCreator";

std::vector<std::string> mountedParams() {
  return std::vector<std::string>(std::begin(kMountedEntityNames), std::end(kMountedEntityNames));
}

// The framework's own attribute, first in every record of an entity here.
template <class C>
Mox::Attribute isNondestructingAttribute(const char* typeName) {
  Mox::Attribute a(Mox::Entity::kIsNondestructingId, "isNondestructing", K::scalar, "bool");
  a.get = Mox::textGetter<C>(typeName, [](const C& c) { return c.isNondestructing(); });
  a.set = Mox::textSetter<C, bool>(typeName, "isNondestructing",
                                   [](C& c, bool b) { c.isNondestructingIs(b); });
  return a;
}

// `first`, then the attributes of `rest` in their order, into `into`.
void assemble(Mox::Type& into, Mox::Attribute first, const Mox::Type& rest) {
  into.attributeIs(std::move(first));
  for (const Mox::Attribute& a : rest.attributes()) into.attributeIs(a);
}

// An attribute that reads as the object it holds.
template <class G>
void held(Mox::Type& t, const char* attr, K kind, const char* typeName, G get) {
  Mox::Attribute a(t.nextAttributeId(), attr, kind, typeName);
  auto read = [get](const AgentCreator& c) { return std::invoke(get, c); };
  a.get = Mox::textGetter<AgentCreator>(kAgentName, read);
  Mox::entityGetter<AgentCreator>(a, kAgentName, read);
  t.attributeIs(std::move(a));
}

// An instantiated attribute: reads as the object it holds, set by name
// through its instantiator.
template <class G, class R, class... P>
void instantiated(Mox::Type& t, const char* attr, const char* typeName, G get,
                  R (AgentCreator::*is)(P...), std::vector<std::string> params) {
  Mox::Attribute a =
      Mox::operationAttribute(t.nextAttributeId(), attr, kAgentName, is, std::move(params), K::child);
  a.typeName = typeName;
  auto read = [get](const AgentCreator& c) { return std::invoke(get, c); };
  a.get = Mox::textGetter<AgentCreator>(kAgentName, read);
  Mox::entityGetter<AgentCreator>(a, kAgentName, read);
  t.attributeIs(std::move(a));
}

// glueSmIs by name: the name and the switch glue's 28 further arguments.
Mox::ValidPtr<GlueSm> glueSmByName(
    AgentCreator& c, const Mox::Name& name, const Mox::Ptr<Snoop::Config const>& config,
    const Mox::Ptr<Snoop::SwForceConfig const>& swForceConfig,
    const Mox::Ptr<Snoop::CounterConfig const>& counterConfig,
    const Mox::Ptr<Snoop::Status>& status, const Mox::Ptr<Snoop::SyncStatus>& advStatus,
    const Mox::Ptr<Snoop::IgmpProtocolConfig>& coreConfigDir,
    const Mox::Ptr<Snoop::IgmpProtocolStatus>& coreStatusDir,
    const Mox::Ptr<IgmpShim::IgmpVlanManager>& vlanInfo,
    const Mox::Ptr<Bridging::Config const>& bridgingConfig,
    const Mox::Ptr<Igmp::QuerierConfigDir>& querierConfigDir,
    const Mox::Ptr<Snoop::HwConfig const>& hwConfig,
    const Mox::Ptr<IgmpProfile::ProfileConfig const>& profileConfig,
    const Mox::Ptr<Interface::AllIntfStatusDir>& allIntfStatusDir,
    const Mox::Ptr<Interface::AllIntfStatusLocalDir>& allIntfStatusLocalDir,
    const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
    const Mox::Ptr<Interface::DeviceIntfStatusDir>& deviceIntfStatusDir,
    const Mox::Ptr<Interface::PamDesiredIntfDir>& bridgeIntfDir,
    const Mox::Ptr<Interface::PamDesiredIntfDir>& pamDesiredIntfDir,
    const Mox::Ptr<Interface::EthDevPamCollection>& ethDevPamCollection,
    const Mox::Ptr<IgmpShim::GlueVlanMultiplexerDir>& glueVlanMultiplexerDir,
    const Mox::Ptr<Zenap::VlanPamMultiplexer>& l2QuerierMultiplexer,
    const Mox::Ptr<Topology::Library::LibState const>& topoLib,
    const Mox::Ptr<Topology::Library::Vlan::LibVlanState>& topoVlanLib,
    const Mox::Ptr<Topology::Library::Vlan::VlanLibSm>& topoVlanLibSm,
    const Mox::Ptr<PrivateVlanLib::LibState const>& pVlanLib,
    const Mox::Ptr<Snoop::IgmpCounterDir>& mountedCounterDir,
    const Mox::Ptr<Snoop::IgmpCounterDir>& counterDir,
    const Mox::Ptr<Kov::TimerWheel>& timerWheel) {
  return c.glueSmIs(name, AgentCreator::GlueSmArgs{
                              config, swForceConfig, counterConfig, status, advStatus,
                              coreConfigDir, coreStatusDir, vlanInfo, bridgingConfig,
                              querierConfigDir, hwConfig, profileConfig, allIntfStatusDir,
                              allIntfStatusLocalDir, ethIntfStatusDir, deviceIntfStatusDir,
                              bridgeIntfDir, pamDesiredIntfDir, ethDevPamCollection,
                              glueVlanMultiplexerDir, l2QuerierMultiplexer, topoLib, topoVlanLib,
                              topoVlanLibSm, pVlanLib, mountedCounterDir, counterDir, timerWheel});
}

template <class R, class... P>
Mox::Attribute freeOperation(Mox::AttributeId id, const char* attr, const char* typeName,
                             R (*fn)(AgentCreator&, P...), std::vector<std::string> params) {
  Mox::Attribute a(id, attr, K::child, typeName);
  a.params = params;
  a.call = [fn, params](Mox::PtrInterface& o, const Mox::Args& args) {
    AgentCreator& c = Mox::type_detail::as<AgentCreator>(o, kAgentName);
    auto f = [&c, fn](auto&&... v) { return fn(c, v...); };
    return Mox::type_detail::callWith<R, decltype(f), P...>(f, args, params,
                                                            std::index_sequence_for<P...>());
  };
  return a;
}

Mox::ValidPtr<AgentCreator> agentFactory(
    const Mox::Name& name, const Mox::Ptr<Snoop::Config>& config,
    const Mox::Ptr<Snoop::SwForceConfig const>& swForceConfig,
    const Mox::Ptr<Snoop::CounterConfig>& counterConfig, const Mox::Ptr<Snoop::Status>& status,
    const Mox::Ptr<Snoop::SyncStatus>& advStatus,
    const Mox::Ptr<Snoop::IgmpProtocolConfig>& protocolConfig,
    const Mox::Ptr<Snoop::IgmpProtocolStatus>& protocolStatus,
    const Mox::Ptr<Bridging::Config>& bridgingConfig,
    const Mox::Ptr<Interface::AllIntfStatusDir>& allIntfStatusDir,
    const Mox::Ptr<Interface::AllIntfStatusLocalDir>& allIntfStatusLocalDir,
    const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
    const Mox::Ptr<Bridging::Topology::Config>& bridgingTopoConfig,
    const Mox::Ptr<Bridging::Topology::Status>& bridgingTopoStatus,
    const Mox::Ptr<Igmp::QuerierConfigDir>& querierConfigDir,
    const Mox::Ptr<Igmp::QuerierStatusDir>& querierStatusDir,
    const Mox::Ptr<IgmpProfile::ProfileConfig const>& profileConfig,
    const Mox::Ptr<Snoop::IgmpCounterDir>& mountedCounterDir,
    const Mox::Ptr<Snoop::HwConfig>& hwConfig, const Mox::Ptr<Mox::Dir>& cliRequestDir,
    const Mox::Ptr<Agent::AgentCommandRequestStatus>& cliRequestStatus,
    const Mox::Ptr<EventMon::Config const>& eventMonConfig,
    const Mox::Ptr<EventMon::TableStatus>& eventMonStatus) {
  return Mox::ValidPtr<AgentCreator>(Mox::make<AgentCreator>(
      name, MountedEntities{config, swForceConfig, counterConfig, status, advStatus,
                            protocolConfig, protocolStatus, bridgingConfig, allIntfStatusDir,
                            allIntfStatusLocalDir, ethIntfStatusDir, bridgingTopoConfig,
                            bridgingTopoStatus, querierConfigDir, querierStatusDir, profileConfig,
                            mountedCounterDir, hwConfig, cliRequestDir, cliRequestStatus,
                            eventMonConfig, eventMonStatus}));
}

const Mox::Type& agentType() {
  static const Mox::Type type = [] {
    using C = AgentCreator;
    Mox::Type own(kAgentName, Mox::TypeKind::entity);
    const auto in = [&own](const char* attr, const char* typeName, auto get) {
      held(own, attr, K::ctorArg, typeName, get);
    };
    in("config", "ref Bridging::IgmpSnooping::Config", &C::config);
    in("swForceConfig", "ref Bridging::IgmpSnooping::SwForceConfig const", &C::swForceConfig);
    in("counterConfig", "ref Bridging::IgmpSnooping::CounterConfig", &C::counterConfig);
    in("status", "ref Bridging::IgmpSnooping::Status", &C::status);
    in("advStatus", "ref Bridging::IgmpSnooping::SyncStatus", &C::advStatus);
    in("protocolConfig", "ref Bridging::IgmpSnooping::IgmpProtocolConfig", &C::protocolConfig);
    in("protocolStatus", "ref Bridging::IgmpSnooping::IgmpProtocolStatus", &C::protocolStatus);
    in("bridgingConfig", "ref Bridging::Config", &C::bridgingConfig);
    in("allIntfStatusDir", "ref Interface::AllIntfStatusDir", &C::allIntfStatusDir);
    in("allIntfStatusLocalDir", "ref Interface::AllIntfStatusLocalDir", &C::allIntfStatusLocalDir);
    in("ethIntfStatusDir", "ref Interface::EthIntfStatusDir const", &C::ethIntfStatusDir);
    in("bridgingTopoConfig", "ref Bridging::Topology::Config", &C::bridgingTopoConfig);
    in("bridgingTopoStatus", "ref Bridging::Topology::Status", &C::bridgingTopoStatus);
    in("querierConfigDir", "ref Igmp::QuerierConfigDir", &C::querierConfigDir);
    in("querierStatusDir", "ref Igmp::QuerierStatusDir", &C::querierStatusDir);
    // Built by the start-up only: not set by name.
    held(own, "querierConfigDirSm", K::ref, "owned Igmp::QuerierConfigDirSm",
         &C::querierConfigDirSm);
    in("profileConfig", "ref IgmpProfile::ProfileConfig const", &C::profileConfig);
    instantiated(own, "deviceIntfStatusDir", "child Interface::DeviceIntfStatusDir",
                 &C::deviceIntfStatusDir, &C::deviceIntfStatusDirIs, {"name"});
    instantiated(own, "bridgeIntfDir", "child Interface::PamDesiredIntfDir", &C::bridgeIntfDir,
                 &C::bridgeIntfDirIs, {"name"});
    instantiated(own, "pamDesiredIntfDir", "child Interface::PamDesiredIntfDir",
                 &C::pamDesiredIntfDir, &C::pamDesiredIntfDirIs, {"name"});
    instantiated(own, "ethDevPamCollection", "child Interface::EthDevPamCollection",
                 &C::ethDevPamCollection, &C::ethDevPamCollectionIs, {"name"});
    instantiated(own, "glueVlanMultiplexerDir", "child IgmpShim::GlueVlanMultiplexerDir",
                 &C::glueVlanMultiplexerDir, &C::glueVlanMultiplexerDirIs,
                 {"name", "bridgingConfig"});
    {
      Mox::Attribute a = Mox::operationAttribute(own.nextAttributeId(), "l2QuerierMultiplexer",
                                                 kAgentName, &C::l2QuerierMultiplexerIs,
                                                 {"l2QuerierMultiplexer"}, K::ref);
      a.typeName = "ref Zenap::VlanPamMultiplexer";
      a.get = Mox::textGetter<C>(kAgentName, [](const C& c) { return c.l2QuerierMultiplexer(); });
      own.attributeIs(std::move(a));
      Mox::Attribute b = Mox::operationAttribute(own.nextAttributeId(), "switchIntfPamConnector",
                                                 kAgentName, &C::switchIntfPamConnectorIs,
                                                 {"switchIntfPamConnector"}, K::ref);
      b.typeName = "ref Zenap::PamConnector";
      b.get = Mox::textGetter<C>(kAgentName, [](const C& c) { return c.switchIntfPamConnector(); });
      own.attributeIs(std::move(b));
    }
    instantiated(own, "topoLibState", "child Topology::Library::LibState", &C::topoLibState,
                 &C::topoLibStateIs, {"name"});
    instantiated(own, "topoLibSm", "owned Topology::Library::LibSm", &C::topoLibSm,
                 &C::topoLibSmIs,
                 {"name", "config", "status", "statusInst", "brConfig", "libState", "libSmMode",
                  "ignoreInternalVlan", "deferProcessing", "validIntfPtr"});
    instantiated(own, "topoLibVlanState", "child Topology::Library::Vlan::LibVlanState",
                 &C::topoLibVlanState, &C::topoLibVlanStateIs, {"name"});
    instantiated(own, "topoLibVlanSm", "owned Topology::Library::Vlan::VlanLibSm",
                 &C::topoLibVlanSm, &C::topoLibVlanSmIs, {"topoLib", "libVlanState"});
    instantiated(own, "pVlanLibState", "child PrivateVlanLib::LibState", &C::pVlanLibState,
                 &C::pVlanLibStateIs, {"name"});
    instantiated(own, "pVlanLibSm", "owned PrivateVlanLib::LibSm", &C::pVlanLibSm,
                 &C::pVlanLibSmIs, {"bridgingConfig", "libState"});
    in("mountedCounterDir", "ref Bridging::IgmpSnooping::IgmpCounterDir", &C::mountedCounterDir);
    instantiated(own, "localCounterDir", "child Bridging::IgmpSnooping::IgmpCounterDir",
                 &C::localCounterDir, &C::localCounterDirIs, {"name"});
    in("hwConfig", "ref Bridging::IgmpSnooping::HwConfig", &C::hwConfig);
    in("cliRequestDir", "ref Mox::Dir", &C::cliRequestDir);
    in("cliRequestStatus", "ref Agent::AgentCommandRequestStatus", &C::cliRequestStatus);
    instantiated(own, "cliRequestDirSm", "owned Agent::AgentCommandRequestDirSm",
                 &C::cliRequestDirSm, &C::cliRequestDirSmIs, {"moxFwkActivity"});
    instantiated(own, "debugCliCallback", "child GroupWarden::DebugCliCallback",
                 &C::debugCliCallback, &C::debugCliCallbackIs, {"name", "commandType", "glueSm"});
    in("eventMonConfig", "ref EventMon::Config const", &C::eventMonConfig);
    in("eventMonStatus", "ref EventMon::TableStatus", &C::eventMonStatus);
    instantiated(own, "igmpSnoopingEventMonSm",
                 "owned IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm",
                 &C::igmpSnoopingEventMonSm, &C::igmpSnoopingEventMonSmIs,
                 {"tableName", "eventMonConfig", "eventMonStatus", "igmpSnoopingStatus"});
    instantiated(own, "timerWheel", "owned Kov::TimerWheel", &C::timerWheel, &C::timerWheelIs,
                 {"moxFwkActivity", "systemClock", "tickMsecs", "initialMaxTicks",
                  "preserveOrder", "defaultBucketSize"});
    own.attributeIs(Mox::operationAttribute(own.nextAttributeId(), "handleConstructor",
                                            kAgentName, &C::handleConstructor, {}));
    {
      Mox::Attribute a = freeOperation(
          own.nextAttributeId(), "glueSm", "owned IgmpShim::GlueSm", &glueSmByName,
          {"name", "config", "swForceConfig", "counterConfig", "status", "advStatus",
           "coreConfigDir", "coreStatusDir", "vlanInfo", "bridgingConfig", "querierConfigDir",
           "hwConfig", "profileConfig", "allIntfStatusDir", "allIntfStatusLocalDir",
           "ethIntfStatusDir", "deviceIntfStatusDir", "bridgeIntfDir", "pamDesiredIntfDir",
           "ethDevPamCollection", "glueVlanMultiplexerDir", "l2QuerierMultiplexer", "topoLib",
           "topoVlanLib", "topoVlanLibSm", "pVlanLib", "mountedCounterDir", "counterDir",
           "timerWheel"});
      a.get = Mox::textGetter<C>(kAgentName, [](const C& c) { return c.glueSm(); });
      own.attributeIs(std::move(a));
    }
    Mox::Attribute init(own.nextAttributeId(), "initialized", K::scalar, "bool");
    init.get = Mox::textGetter<C>(kAgentName, [](const C& c) { return c.initialized(); });
    own.attributeIs(std::move(init));

    Mox::Type t(kAgentName, Mox::TypeKind::entity);
    assemble(t, isNondestructingAttribute<C>(kAgentName), own);
    std::vector<std::string> params = mountedParams();
    params.insert(params.begin(), "name");
    Mox::argFactoryIs(t, &agentFactory, params);
    return t;
  }();
  return type;
}

const Mox::Type& rootType() {
  static const Mox::Type type = [] {
    using C = Root;
    Mox::Type own(kRootName, Mox::TypeKind::entity);
    using AgentIs = Mox::ValidPtr<AgentCreator> (Root::*)(
        const Mox::Ptr<Snoop::Config>&, const Mox::Ptr<Snoop::SwForceConfig const>&,
        const Mox::Ptr<Snoop::CounterConfig>&, const Mox::Ptr<Snoop::Status>&,
        const Mox::Ptr<Snoop::SyncStatus>&, const Mox::Ptr<Snoop::IgmpProtocolConfig>&,
        const Mox::Ptr<Snoop::IgmpProtocolStatus>&, const Mox::Ptr<Bridging::Config>&,
        const Mox::Ptr<Interface::AllIntfStatusDir>&,
        const Mox::Ptr<Interface::AllIntfStatusLocalDir>&,
        const Mox::Ptr<Interface::EthIntfStatusDir const>&,
        const Mox::Ptr<Bridging::Topology::Config>&, const Mox::Ptr<Bridging::Topology::Status>&,
        const Mox::Ptr<Igmp::QuerierConfigDir>&, const Mox::Ptr<Igmp::QuerierStatusDir>&,
        const Mox::Ptr<IgmpProfile::ProfileConfig const>&,
        const Mox::Ptr<Snoop::IgmpCounterDir>&, const Mox::Ptr<Snoop::HwConfig>&,
        const Mox::Ptr<Mox::Dir>&, const Mox::Ptr<Agent::AgentCommandRequestStatus>&,
        const Mox::Ptr<EventMon::Config const>&, const Mox::Ptr<EventMon::TableStatus>&);
    Mox::Attribute a = Mox::operationAttribute(own.nextAttributeId(), "agent", kRootName,
                                               static_cast<AgentIs>(&Root::agentIs),
                                               mountedParams(), K::child);
    a.typeName = "child GroupWarden::AgentCreator";
    auto read = [](const C& c) { return c.agent(); };
    a.get = Mox::textGetter<C>(kRootName, read);
    Mox::entityGetter<C>(a, kRootName, read);
    own.attributeIs(std::move(a));

    Mox::Type t(kRootName, Mox::TypeKind::entity);
    assemble(t, isNondestructingAttribute<C>(kRootName), own);
    t.factoryIs([](const Mox::Name& n) -> Mox::Ptr<Mox::PtrInterface> { return rootFactory(n); });
    return t;
  }();
  return type;
}

const Mox::TypeRegistration agentRegistration(agentType());
const Mox::TypeRegistration rootRegistration(rootType());

}  // namespace

const Mox::Type* AgentCreator::fwkType() const { return &agentType(); }
const Mox::Type& AgentCreator::moxType() { return agentType(); }
const Mox::Type* Root::fwkType() const { return &rootType(); }
const Mox::Type& Root::moxType() { return rootType(); }

}  // namespace GroupWarden
