// The type records of the agent's entry, through which the host finds the
// root by name, creates it and sets its agent with named arguments.
#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <utility>

#include "IgmpSnooping/agent/GroupWarden.h"
#include "Mox/Type.h"

namespace GroupWarden {

namespace {

using K = Mox::AttributeKind;
using IgmpShim::GlueSm;

// The names under which the two records are registered. Every getter and operation below is given
// the name of its owner from here.
constexpr const char* kRootName = "GroupWarden::Root";
constexpr const char* kAgentName = "GroupWarden::AgentCreator";

// The parameter names of the 22 mounted entities. Their order must be that of GW_MOUNTED_ENTITIES,
// because the names are matched to the C++ parameters by position.
std::vector<std::string> mountedParams() {
  return std::vector<std::string>(std::begin(kMountedEntityNames), std::end(kMountedEntityNames));
}

// The agent's attribute ids are 258 to 301, each once: the mounted entities'
// from their table and the others between them.
constexpr bool agentIdsComplete() {
  using C = AgentCreator;
  // 22 ids from the table and 22 listed by hand. One entry too many does not compile; one too few
  // leaves a 0, which sorts to the front and fails the check below.
  std::array<Mox::AttributeId, 44> ids = {
#define GW_MOUNTED_ID(name, Name, Type, Const, id) C::k##Name,
      GW_MOUNTED_ENTITIES(GW_MOUNTED_ID)
#undef GW_MOUNTED_ID
      C::kQuerierConfigDirSm, C::kDeviceIntfStatusDir, C::kBridgeIntfDir, C::kPamDesiredIntfDir,
      C::kEthDevPamCollection, C::kGlueVlanMultiplexerDir, C::kL2QuerierMultiplexer,
      C::kSwitchIntfPamConnector, C::kTopoLibState, C::kTopoLibSm, C::kTopoLibVlanState,
      C::kTopoLibVlanSm, C::kPVlanLibState, C::kPVlanLibSm, C::kLocalCounterDir,
      C::kCliRequestDirSm, C::kDebugCliCallback, C::kIgmpSnoopingEventMonSm, C::kTimerWheel,
      C::kHandleConstructor, C::kGlueSm, C::kInitialized};
  // Once sorted, the id at index i has to be 258 + i. A duplicate shifts what follows: 258, 259,
  // 259 fails at index 2, where 260 is expected.
  std::sort(ids.begin(), ids.end());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] != 258 + i) return false;
  }
  return true;
}
// Ties the table's size to the 44 above: an entity added to the table needs both numbers and the
// id range changed.
static_assert(kMountedEntityCount == 22);
static_assert(agentIdsComplete(), "the agent's attribute ids must be 258 to 301, each once");

// The record's type text of a mounted entity: "ref <Type>", " const" added
// for one the agent holds read-only.
std::string refTypeName(std::string_view type, std::string_view constness) {
  // The constness text comes from the macro argument and is empty for an entity the agent may
  // write. "Snoop::Status" with an empty text gives "ref Snoop::Status"; with "const" it would
  // give "ref Snoop::Status const".
  return "ref " + std::string(type) + (constness.empty() ? "" : " const");
}

// The framework's own attribute, first in every record of an entity here.
template <class C>
Mox::Attribute isNondestructingAttribute(const char* typeName) {
  // Has both a getter and a setter, so it can be read and changed by name.
  Mox::Attribute a(Mox::Entity::kIsNondestructingId, "isNondestructing", K::scalar, "bool");
  a.get = Mox::textGetter<C>(typeName, [](const C& c) { return c.isNondestructing(); });
  a.set = Mox::textSetter<C, bool>(typeName, "isNondestructing",
                                   [](C& c, bool b) { c.isNondestructingIs(b); });
  return a;
}

// `first`, then the attributes of `rest` in the order of their ids, into
// `into`.
void assemble(Mox::Type& into, Mox::Attribute first, const Mox::Type& rest) {
  // Goes in ahead of the sorted ones, whatever its id is.
  into.attributeIs(std::move(first));
  // Sorting works on a separate list. It is needed because agentType adds the mounted entities
  // first and the others after them, although their ids interleave.
  std::vector<Mox::Attribute> own = rest.attributes();
  std::stable_sort(own.begin(), own.end(),
                   [](const Mox::Attribute& a, const Mox::Attribute& b) { return a.id < b.id; });
  for (Mox::Attribute& a : own) into.attributeIs(std::move(a));
}

// An attribute that reads as the object it holds.
template <class G>
void held(Mox::Type& t, Mox::AttributeId id, const char* attr, K kind, std::string typeName,
          G get) {
  // Gets no setter and no call, so an attribute made here can be read by name but not set.
  Mox::Attribute a(id, attr, kind, std::move(typeName));
  // Captures the accessor by value, because the getters outlive this call. std::invoke lets the
  // accessor be a pointer to a member function.
  auto read = [get](const AgentCreator& c) { return std::invoke(get, c); };
  a.get = Mox::textGetter<AgentCreator>(kAgentName, read);
  // The attribute can be read in two ways, as text and as the entity itself; both go through the
  // same accessor.
  Mox::entityGetter<AgentCreator>(a, kAgentName, read);
  t.attributeIs(std::move(a));
}

// An instantiated attribute: reads as the object it holds, set by name
// through its instantiator.
template <class G, class R, class... P>
void instantiated(Mox::Type& t, Mox::AttributeId id, const char* attr, const char* typeName, G get,
                  R (AgentCreator::*is)(P...), std::vector<std::string> params) {
  // The parameter types P are deduced from the member function, and params must name them one for
  // one in the same order. Every instantiated attribute is made as a child here, also those whose
  // type text says "owned".
  Mox::Attribute a = Mox::operationAttribute(id, attr, kAgentName, is, std::move(params), K::child);
  // Replaces the operation's type text with the one given, which carries the ownership word, such
  // as "child" or "owned".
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
  // GlueSmArgs is filled by position, so this list must keep the order of its fields. Some
  // neighbours share a type, such as bridgeIntfDir and pamDesiredIntfDir or mountedCounterDir and
  // counterDir, and the compiler would not notice if they were exchanged.
  return c.glueSmIs(name, AgentCreator::GlueSmArgs{
                              config, swForceConfig, counterConfig, status, advStatus,
                              coreConfigDir, coreStatusDir, vlanInfo, bridgingConfig,
                              querierConfigDir, hwConfig, profileConfig, allIntfStatusDir,
                              allIntfStatusLocalDir, ethIntfStatusDir, deviceIntfStatusDir,
                              bridgeIntfDir, pamDesiredIntfDir, ethDevPamCollection,
                              glueVlanMultiplexerDir, l2QuerierMultiplexer, topoLib, topoVlanLib,
                              topoVlanLibSm, pVlanLib, mountedCounterDir, counterDir, timerWheel});
}

// An instantiating attribute of C set by name through the free function fn.
template <class C, class R, class... P>
Mox::Attribute freeOperation(Mox::AttributeId id, const char* attr, const char* ownerName,
                             const char* typeName, R (*fn)(C&, P...),
                             std::vector<std::string> params) {
  // Builds the attribute by hand, as the function is not a member of C: the object it works on is
  // its first argument and the named ones follow.
  Mox::Attribute a(id, attr, K::child, typeName);
  // Copied rather than moved, since the closure below needs the names as well.
  a.params = params;
  // The closure is kept in the record, so it captures the function and the names by value.
  // ownerName is captured as a bare pointer and must therefore stay valid for the program's life,
  // as the constants above do.
  a.call = [ownerName, fn, params](Mox::PtrInterface& o, const Mox::Args& args) {
    C& c = Mox::type_detail::as<C>(o, ownerName);
    // Binds the object, which leaves a callable that takes just the named arguments P.
    auto f = [&c, fn](auto&&... v) { return fn(c, v...); };
    // The index sequence pairs each type in P with the name at the same place in params, so the
    // two must agree in number and order.
    return Mox::type_detail::callWith<R, decltype(f), P...>(f, args, params,
                                                            std::index_sequence_for<P...>());
  };
  return a;
}

// The agent's and the root's operations with the 22 entities as parameters.
#define GW_MOUNTED_PARAM(name, Name, Type, Const, id) , const Mox::Ptr<Type Const>& name
// Ends with a comma, which a braced list allows after its last element. GW_MOUNTED_PARAM begins
// with one instead, because it always follows a first parameter.
#define GW_MOUNTED_ARG(name, Name, Type, Const, id) name,

// Makes an agent directly, without a root. The constructor runs the whole start-up, so the caller
// gets a started agent or the exception that stopped it.
Mox::ValidPtr<AgentCreator> agentFactory(
    const Mox::Name& name GW_MOUNTED_ENTITIES(GW_MOUNTED_PARAM)) {
  return Mox::ValidPtr<AgentCreator>(
      Mox::make<AgentCreator>(name, MountedEntities{GW_MOUNTED_ENTITIES(GW_MOUNTED_ARG)}));
}

// Sets the root's agent through Root::agentIs instead of making one here, so the root stays in
// charge of it. It takes no name, unlike agentFactory.
Mox::ValidPtr<AgentCreator> agentByName(Root& root GW_MOUNTED_ENTITIES(GW_MOUNTED_PARAM)) {
  return root.agentIs(MountedEntities{GW_MOUNTED_ENTITIES(GW_MOUNTED_ARG)});
}

#undef GW_MOUNTED_PARAM
#undef GW_MOUNTED_ARG

// The record is built on the first call and kept; later calls return the same object. The language
// makes that first initialization happen once even with several threads.
const Mox::Type& agentType() {
  static const Mox::Type type = [] {
    using C = AgentCreator;
    // A working record in which the attributes are gathered by kind. assemble then copies them by
    // id into the record that is returned.
    Mox::Type own(kAgentName, Mox::TypeKind::entity);
    // The mounted entities, each read as the entity it holds; the other
    // attributes take the ids between theirs.
#define GW_MOUNTED_HELD(name, Name, Type, Const, id) \
  held(own, C::k##Name, #name, K::ctorArg, refTypeName(#Type, #Const), &C::name);
    // Expands to one held call for each mounted entity, with the accessor named like the
    // attribute.
    GW_MOUNTED_ENTITIES(GW_MOUNTED_HELD)
#undef GW_MOUNTED_HELD
    // Built by the start-up only: not set by name.
    held(own, C::kQuerierConfigDirSm, "querierConfigDirSm", K::ref,
         "owned Igmp::QuerierConfigDirSm", &C::querierConfigDirSm);
    instantiated(own, C::kDeviceIntfStatusDir, "deviceIntfStatusDir",
                 "child Interface::DeviceIntfStatusDir", &C::deviceIntfStatusDir,
                 &C::deviceIntfStatusDirIs, {"name"});
    instantiated(own, C::kBridgeIntfDir, "bridgeIntfDir", "child Interface::PamDesiredIntfDir",
                 &C::bridgeIntfDir, &C::bridgeIntfDirIs, {"name"});
    instantiated(own, C::kPamDesiredIntfDir, "pamDesiredIntfDir",
                 "child Interface::PamDesiredIntfDir", &C::pamDesiredIntfDir,
                 &C::pamDesiredIntfDirIs, {"name"});
    instantiated(own, C::kEthDevPamCollection, "ethDevPamCollection",
                 "child Interface::EthDevPamCollection", &C::ethDevPamCollection,
                 &C::ethDevPamCollectionIs, {"name"});
    // The second name stands for the Bridging configuration, which the start-up passes from its
    // mounted entities.
    instantiated(own, C::kGlueVlanMultiplexerDir, "glueVlanMultiplexerDir",
                 "child IgmpShim::GlueVlanMultiplexerDir", &C::glueVlanMultiplexerDir,
                 &C::glueVlanMultiplexerDirIs, {"name", "bridgingConfig"});
    {
      Mox::Attribute a =
          Mox::operationAttribute(C::kL2QuerierMultiplexer, "l2QuerierMultiplexer", kAgentName,
                                  &C::l2QuerierMultiplexerIs, {"l2QuerierMultiplexer"}, K::ref);
      a.typeName = "ref Zenap::VlanPamMultiplexer";
      a.get = Mox::textGetter<C>(kAgentName, [](const C& c) { return c.l2QuerierMultiplexer(); });
      own.attributeIs(std::move(a));
      Mox::Attribute b =
          Mox::operationAttribute(C::kSwitchIntfPamConnector, "switchIntfPamConnector", kAgentName,
                                  &C::switchIntfPamConnectorIs, {"switchIntfPamConnector"}, K::ref);
      b.typeName = "ref Zenap::PamConnector";
      // These two get a text getter only, without the entity getter that held and instantiated
      // add.
      b.get = Mox::textGetter<C>(kAgentName, [](const C& c) { return c.switchIntfPamConnector(); });
      own.attributeIs(std::move(b));
    }
    instantiated(own, C::kTopoLibState, "topoLibState", "child Topology::Library::LibState",
                 &C::topoLibState, &C::topoLibStateIs, {"name"});
    // Ten names for the ten parameters of topoLibSmIs, in its order. The fourth, statusInst, is
    // the one for which the start-up passes null.
    instantiated(own, C::kTopoLibSm, "topoLibSm", "owned Topology::Library::LibSm", &C::topoLibSm,
                 &C::topoLibSmIs,
                 {"name", "config", "status", "statusInst", "brConfig", "libState", "libSmMode",
                  "ignoreInternalVlan", "deferProcessing", "validIntfPtr"});
    instantiated(own, C::kTopoLibVlanState, "topoLibVlanState",
                 "child Topology::Library::Vlan::LibVlanState", &C::topoLibVlanState,
                 &C::topoLibVlanStateIs, {"name"});
    // Takes the two state objects themselves, so both have to exist before this is set by name.
    instantiated(own, C::kTopoLibVlanSm, "topoLibVlanSm",
                 "owned Topology::Library::Vlan::VlanLibSm", &C::topoLibVlanSm, &C::topoLibVlanSmIs,
                 {"topoLib", "libVlanState"});
    instantiated(own, C::kPVlanLibState, "pVlanLibState", "child PrivateVlanLib::LibState",
                 &C::pVlanLibState, &C::pVlanLibStateIs, {"name"});
    instantiated(own, C::kPVlanLibSm, "pVlanLibSm", "owned PrivateVlanLib::LibSm", &C::pVlanLibSm,
                 &C::pVlanLibSmIs, {"bridgingConfig", "libState"});
    instantiated(own, C::kLocalCounterDir, "localCounterDir",
                 "child Bridging::IgmpSnooping::IgmpCounterDir", &C::localCounterDir,
                 &C::localCounterDirIs, {"name"});
    instantiated(own, C::kCliRequestDirSm, "cliRequestDirSm",
                 "owned Agent::AgentCommandRequestDirSm", &C::cliRequestDirSm,
                 &C::cliRequestDirSmIs, {"moxFwkActivity"});
    // The glue is a parameter, so by name too the callback can be set only once there is a glue to
    // give it.
    instantiated(own, C::kDebugCliCallback, "debugCliCallback",
                 "child GroupWarden::DebugCliCallback", &C::debugCliCallback,
                 &C::debugCliCallbackIs, {"name", "commandType", "glueSm"});
    instantiated(own, C::kIgmpSnoopingEventMonSm, "igmpSnoopingEventMonSm",
                 "owned IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm",
                 &C::igmpSnoopingEventMonSm, &C::igmpSnoopingEventMonSmIs,
                 {"tableName", "eventMonConfig", "eventMonStatus", "igmpSnoopingStatus"});
    // The names explain the bare numbers in the start-up's call: 100 is tickMsecs, 108200
    // initialMaxTicks and 1024 defaultBucketSize.
    instantiated(own, C::kTimerWheel, "timerWheel", "owned Kov::TimerWheel", &C::timerWheel,
                 &C::timerWheelIs,
                 {"moxFwkActivity", "systemClock", "tickMsecs", "initialMaxTicks", "preserveOrder",
                  "defaultBucketSize"});
    // An operation without parameters or getter. On an agent that has started it returns at once.
    own.attributeIs(Mox::operationAttribute(C::kHandleConstructor, "handleConstructor", kAgentName,
                                            &C::handleConstructor, {}));
    {
      // Goes through glueSmByName because the member function takes one struct, while callers by
      // name give each argument separately. The 29 names are the name itself and the 28 struct
      // fields, in the order of that function's parameters.
      Mox::Attribute a = freeOperation(
          C::kGlueSm, "glueSm", kAgentName, "owned IgmpShim::GlueSm", &glueSmByName,
          {"name", "config", "swForceConfig", "counterConfig", "status", "advStatus",
           "coreConfigDir", "coreStatusDir", "vlanInfo", "bridgingConfig", "querierConfigDir",
           "hwConfig", "profileConfig", "allIntfStatusDir", "allIntfStatusLocalDir",
           "ethIntfStatusDir", "deviceIntfStatusDir", "bridgeIntfDir", "pamDesiredIntfDir",
           "ethDevPamCollection", "glueVlanMultiplexerDir", "l2QuerierMultiplexer", "topoLib",
           "topoVlanLib", "topoVlanLibSm", "pVlanLib", "mountedCounterDir", "counterDir",
           "timerWheel"});
      // freeOperation adds the call alone, so the getter is set here.
      a.get = Mox::textGetter<C>(kAgentName, [](const C& c) { return c.glueSm(); });
      own.attributeIs(std::move(a));
    }
    // Without a setter the flag can be read by name but not changed, so a caller cannot make the
    // start-up run again this way.
    Mox::Attribute init(C::kInitialized, "initialized", K::scalar, "bool");
    init.get = Mox::textGetter<C>(kAgentName, [](const C& c) { return c.initialized(); });
    own.attributeIs(std::move(init));

    Mox::Type t(kAgentName, Mox::TypeKind::entity);
    // Puts isNondestructing first and the 44 attributes after it, from 258 up to 301.
    assemble(t, isNondestructingAttribute<C>(kAgentName), own);
    std::vector<std::string> params = mountedParams();
    // agentFactory takes the name before the 22 entities, so "name" goes to the front and gives 23
    // names.
    params.insert(params.begin(), "name");
    Mox::argFactoryIs(t, &agentFactory, params);
    return t;
  }();
  return type;
}

// Built once on first use, like the agent's record, with a single attribute of its own besides
// isNondestructing.
const Mox::Type& rootType() {
  static const Mox::Type type = [] {
    using C = Root;
    Mox::Type own(kRootName, Mox::TypeKind::entity);
    // The id is taken from the record instead of a constant. The parameters are the 22 mounted
    // names without "name", as agentByName takes none.
    Mox::Attribute a = freeOperation(own.nextAttributeId(), "agent", kRootName,
                                     "child GroupWarden::AgentCreator", &agentByName,
                                     mountedParams());
    // Shared by the text getter and the entity getter, so both show the same agent.
    auto read = [](const C& c) { return c.agent(); };
    a.get = Mox::textGetter<C>(kRootName, read);
    Mox::entityGetter<C>(a, kRootName, read);
    own.attributeIs(std::move(a));

    Mox::Type t(kRootName, Mox::TypeKind::entity);
    assemble(t, isNondestructingAttribute<C>(kRootName), own);
    // A root needs nothing but its name. The host creates it first and then sets "agent" on it
    // with the mounted entities.
    t.factoryIs([](const Mox::Name& n) -> Mox::Ptr<Mox::PtrInterface> { return rootFactory(n); });
    return t;
  }();
  return type;
}

// Constructed during static initialization, agent before root. The calls build both records first,
// so the records are destroyed after the registrations at exit.
const Mox::TypeRegistration agentRegistration(agentType());
const Mox::TypeRegistration rootRegistration(rootType());

}  // namespace

// fwkType answers for an object and moxType for the class. Both lead to the same record, so the
// two can be compared by address; the root's pair below works alike.
const Mox::Type* AgentCreator::fwkType() const { return &agentType(); }
const Mox::Type& AgentCreator::moxType() { return agentType(); }
const Mox::Type* Root::fwkType() const { return &rootType(); }
const Mox::Type& Root::moxType() { return rootType(); }

}  // namespace GroupWarden
