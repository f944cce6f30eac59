// Type records of the flooders and the multiplexers, through which the type
// framework reads them by name and builds them with their factories.
#include "IgmpSnooping/glue/GlueSmFlooder.h"
#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include <string>

#include "IgmpSnooping/glue/GlueSmIpGroupSync.h"
#include "Mox/Type.h"

namespace IgmpShim {

// Builds the flooder's type record on the first call and returns that same record on every later
// one. Each entry pairs a text name with pointers to the class's own methods. The compiler checks
// the pointers but not the text, so a renamed method breaks the build while a misspelt name or
// type string does not.
const Mox::Type& SoftFlooder::moxType() {
  // Static storage lets the lambda below use the name without capturing it.
  static constexpr const char* kName = "IgmpShim::SoftFlooder";
  // A function-local static is initialised once, even when several threads make the first call
  // together. The initialiser must not call this same moxType() again, directly or through another
  // record, because re-entering it is undefined behaviour; other types are therefore named by
  // strings in the entries.
  static const Mox::Type type = [] {
    using C = SoftFlooder;
    using K = Mox::AttributeKind;
    Mox::Type t(kName, Mox::TypeKind::other);
    // pktCountIs is cast to its U32 form because a bare name would not say which overload is
    // meant. Entries given no setter, such as name, floodReq and vlanId, can be read through the
    // record but not assigned. enabledIntf takes a full set of functions: cursor, lookup, set,
    // delete and size.
    Mox::TypeBuilder<C>(t, kName)
        .value("name", K::ctorArg, "Mox::Name", &C::name)
        .value("pktCount", K::scalar, "U32", &C::pktCount,
               static_cast<void (C::*)(Mox::U32)>(&C::pktCountIs))
        .entity("floodReq", K::ref, "Bridging::IgmpSnooping::IgmpSnoopingFloodReq", &C::floodReq)
        .owner("glueVlanSm", "IgmpShim::GlueVlanSm", &C::glueVlanSm)
        .entity("glueVlanMultiplexerDir", K::ctorArg, "IgmpShim::GlueVlanMultiplexerDir",
                &C::glueVlanMultiplexerDir)
        .value("vlanId", K::derived, "Bridging::VlanId", &C::vlanId)
        .values("enabledIntf", "coll Zenap::IntfId -> bool", &C::enabledIntfIterator,
                &C::enabledIntf, &C::enabledIntfIs,
                static_cast<bool (C::*)(const Zenap::IntfId&)>(&C::enabledIntfDel),
                &C::enabledIntfSize)
        .operation("floodReqIs", &C::floodReqIs, {"floodReq"})
        .factory(&softFlooderFactory, {"name", "glueVlanSm", "glueVlanMultiplexerDir"});
    return t;
  }();
  // A reference to the static itself, so callers may keep its address and compare it.
  return type;
}

// The same scheme as SoftFlooder's record, but this flooder is tied to a core instead of a VLAN
// glue: it has coreSm where the other has glueVlanSm, and it exposes routerIntf, the collection
// floodReqIs refills, where the other exposes enabledIntf.
const Mox::Type& TestFlooder::moxType() {
  static constexpr const char* kName = "IgmpShim::TestFlooder";
  static const Mox::Type type = [] {
    using C = TestFlooder;
    using K = Mox::AttributeKind;
    Mox::Type t(kName, Mox::TypeKind::other);
    // The factory's name list follows the parameter order of testFlooderFactory: name, directory,
    // core. Each name repeats an attribute declared above it, so a change to the factory's
    // parameters has to be made in the list and the attributes too.
    Mox::TypeBuilder<C>(t, kName)
        .value("name", K::ctorArg, "Mox::Name", &C::name)
        .value("pktCount", K::scalar, "U32", &C::pktCount,
               static_cast<void (C::*)(Mox::U32)>(&C::pktCountIs))
        .entity("floodReq", K::ref, "Bridging::IgmpSnooping::IgmpSnoopingFloodReq", &C::floodReq)
        .entity("glueVlanMultiplexerDir", K::ctorArg, "IgmpShim::GlueVlanMultiplexerDir",
                &C::glueVlanMultiplexerDir)
        .entity("coreSm", K::ctorArg, "Bridging::IgmpSnooping::CoreSm", &C::coreSm)
        .values("routerIntf", "coll Zenap::IntfId -> U32", &C::routerIntfIterator, &C::routerIntf,
                &C::routerIntfIs, &C::routerIntfDel, &C::routerIntfSize)
        .operation("floodReqIs", &C::floodReqIs, {"floodReq"})
        .factory(&testFlooderFactory, {"name", "glueVlanMultiplexerDir", "coreSm"});
    return t;
  }();
  return type;
}

// The record of the per-interface multiplexer, which also serves as the base of
// GlueVlanMultiplexer's record; an entry changed here therefore concerns both types.
const Mox::Type& VirtualIntfGlueVlanMultiplexer::moxType() {
  static constexpr const char* kName = "IgmpShim::VirtualIntfGlueVlanMultiplexer";
  static const Mox::Type type = [] {
    using C = VirtualIntfGlueVlanMultiplexer;
    using K = Mox::AttributeKind;
    using Vlan = Bridging::VlanId;
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<C> b(t, kName);
    // The casts on blocked choose one overload per role: the const cursor, the lookup by VLAN, the
    // setter, the delete by VLAN and the count over the whole collection. The vlanSm collection is
    // only readable as an attribute; it is changed through the operations vlanSmIs, vlanSmDel and
    // vlanSmDelAll. handleVlanIntf is given twice, first the form for one VLAN, then the form
    // without arguments.
    b.value("moxFwkActivity", K::scalar, "Mox::ActivityConfig", &C::moxFwkActivity)
        .value("intf", K::ctorArg, "Zenap::IntfId", &C::intf)
        .entity("innerPam", K::ref, "Zenap::Pam", &C::innerPam,
                static_cast<void (C::*)(const Mox::Ptr<Zenap::Pam>&)>(&C::innerPamIs))
        .entity("innerEthDevPam", K::ref, "Zenap::EthDevPam", &C::innerEthDevPam)
        .values("blocked", "coll Bridging::VlanId -> bool",
                static_cast<C::BlockedIteratorConst (C::*)() const>(&C::blockedIterator),
                static_cast<bool (C::*)(Vlan) const>(&C::blocked),
                static_cast<void (C::*)(Vlan, bool)>(&C::blockedIs),
                static_cast<bool (C::*)(Vlan)>(&C::blockedDel),
                static_cast<size_t (C::*)() const>(&C::blockedCount))
        .value("copyPktBeforeTx", K::scalar, "bool", &C::copyPktBeforeTx,
               static_cast<void (C::*)(bool)>(&C::copyPktBeforeTxIs))
        .owner("manager", "IgmpShim::GlueVlanMultiplexerDir", &C::manager)
        .keyed("vlanSm", K::childColl, "coll Bridging::VlanId -> IgmpShim::GlueVlanSm",
               &C::vlanSmIterator, &C::vlanSm)
        .value("defaultVlan", K::scalar, "U16", &C::defaultVlan, &C::defaultVlanIs)
        .operation("handleRxPkt", &C::handleRxPkt, {})
        .operation("doUpdateDefaultVlan", &C::doUpdateDefaultVlan, {})
        .operation("vlanSmIs", &C::vlanSmIs, {"vlanSm"})
        .operation("vlanSmDel", static_cast<Mox::Ptr<GlueVlanSm> (C::*)(Vlan)>(&C::vlanSmDel),
                   {"vlan"})
        .operation("vlanSmDelAll", &C::vlanSmDelAll, {})
        .operation("handleVlanIntf", static_cast<void (C::*)(Vlan)>(&C::handleVlanIntf), {"vlan"},
                   &C::handleVlanIntf);
    b.switches();
    // Only the activity and the interface are needed to build one; innerPam, copyPktBeforeTx and
    // defaultVlan have setters and can be filled in afterwards.
    b.factory(&virtualIntfGlueVlanMultiplexerFactory, {"moxFwkActivity", "intf"});
    return t;
  }();
  return type;
}

// The port multiplexer: the members of the virtual interface's, and its
// switch-interface configuration.
const Mox::Type& GlueVlanMultiplexer::moxType() {
  static constexpr const char* kName = "IgmpShim::GlueVlanMultiplexer";
  static const Mox::Type type = [] {
    // Asking for the base record here forces it to be built first, whatever the order of the
    // registrations below. As its construction also finishes first, it is destroyed after this
    // one, so the pointer kept to it does not dangle at exit.
    Mox::Type t(kName, Mox::TypeKind::other, &VirtualIntfGlueVlanMultiplexer::moxType());
    // Only what the port multiplexer adds is listed. It has its own factory, with the same two
    // arguments as the base's, so that building by this type's name yields the derived class.
    Mox::TypeBuilder<GlueVlanMultiplexer>(t, kName)
        .entity("switchIntfConfig", Mox::AttributeKind::ref, "ref Bridging::SwitchIntfConfig const",
                &GlueVlanMultiplexer::switchIntfConfig, &GlueVlanMultiplexer::switchIntfConfigIs)
        .factory(&glueVlanMultiplexerFactory, {"moxFwkActivity", "intf"});
    return t;
  }();
  return type;
}

// The directory's record. Unlike the other records in this unit it is of kind entity, and its name
// is marked as a key and not as a mere constructor argument.
const Mox::Type& GlueVlanMultiplexerDir::moxType() {
  static constexpr const char* kName = "IgmpShim::GlueVlanMultiplexerDir";
  static const Mox::Type type = [] {
    using C = GlueVlanMultiplexerDir;
    using K = Mox::AttributeKind;
    using Mux = Mox::Ptr<VirtualIntfGlueVlanMultiplexer>;
    Mox::Type t(kName, Mox::TypeKind::entity);
    // The multiplexer collection is read through its cursor and lookup, and changed through the
    // three operations. The cast on multiplexerDel picks the overload that takes an interface id
    // and returns a multiplexer pointer; the alias Mux only shortens that signature.
    Mox::TypeBuilder<C>(t, kName)
        .value("name", K::key, "Mox::Name", &C::name)
        .entity("bridgingConfig", K::ctorArg, "Bridging::Config", &C::bridgingConfig)
        .keyed("multiplexer", K::childColl,
               "coll Zenap::IntfId -> IgmpShim::VirtualIntfGlueVlanMultiplexer",
               &C::multiplexerIterator, &C::multiplexer)
        .operation("multiplexerIs", &C::multiplexerIs, {"multiplexer"})
        .operation("multiplexerDel", static_cast<Mux (C::*)(const Zenap::IntfId&)>(&C::multiplexerDel),
                   {"intf"})
        .operation("multiplexerDelAll", &C::multiplexerDelAll, {})
        .factory(&glueVlanMultiplexerDirFactory, {"name", "bridgingConfig"});
    return t;
  }();
  return type;
}

// The largest record here: it exposes the VLAN glue's inputs, its collections, its review state
// and its handlers, so that a handler can be run by name as well as called from code. A handler
// added to the class is not reachable that way until it has an operation entry.
const Mox::Type& GlueVlanSm::moxType() {
  static constexpr const char* kName = "IgmpShim::GlueVlanSm";
  // Intf, Addr and Eth name the signatures of the keyed handlers, so that a cast can pick the
  // right overload. For example, static_cast<Addr>(&C::handleRouter) selects the form taking one
  // IP address, the one RouterSm::handleIntf calls. The match must be exact: the IP address goes
  // by value, the other two by const reference.
  static const Mox::Type type = [] {
    using C = GlueVlanSm;
    using K = Mox::AttributeKind;
    using Intf = void (C::*)(const Zenap::IntfId&);
    using Addr = void (C::*)(Zenap::IpAddr);
    using Eth = void (C::*)(const Zenap::EthAddr&);
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<C> b(t, kName);
    // Entries with a setter, such as topoVlan, igmpVlanConfig and coreSm, can be replaced on a
    // living glue. Those without one, such as vlanId, primaryVlan and the two protocol objects,
    // are read-only through the record.
    b.value("moxFwkActivity", K::scalar, "Mox::ActivityConfig", &C::moxFwkActivity)
        .entity("topoVlan", K::ref, "Topology::Library::Vlan::TopoVlan const", &C::topoVlan,
                &C::topoVlanIs)
        .value("vlanId", K::derived, "Bridging::VlanId", &C::vlanId)
        .value("querierName", K::derived, "Mox::Name", &C::querierName)
        .value("primaryVlan", K::ctorArg, "Bridging::VlanIdOrNone", &C::primaryVlan)
        .entity("igmpVlanConfig", K::ref, "Bridging::IgmpSnooping::VlanConfig const",
                &C::igmpVlanConfig, &C::igmpVlanConfigIs)
        .entity("igmpVlanStatus", K::ref, "Bridging::IgmpSnooping::VlanStatus",
                &C::igmpVlanStatus, &C::igmpVlanStatusIs)
        .entity("igmpProtocolConfig", K::ctorArg, "Bridging::IgmpSnooping::IgmpProtocolConfig",
                &C::igmpProtocolConfig)
        .entity("igmpProtocolStatus", K::ctorArg, "Bridging::IgmpSnooping::IgmpProtocolStatus",
                &C::igmpProtocolStatus)
        .entity("coreSm", K::ref, "Bridging::IgmpSnooping::CoreSm", &C::coreSm, &C::coreSmIs)
        .entity("flooder", K::ref, "IgmpShim::SoftFlooder", &C::flooder, &C::flooderIs)
        .entity("coreStatus", K::ref, "Bridging::IgmpSnooping::IgmpContextStatus", &C::coreStatus,
                &C::coreStatusIs)
        .keyed("routerInterface", K::childColl, "coll Zenap::IntfId -> IgmpShim::InterfaceStatus",
               &C::routerInterfaceIterator, &C::routerInterface);
    // byKey is given a lookup and no cursor, so through this entry a router's state machine can be
    // fetched by address but the map cannot be walked. The collections entered with keyed, like
    // ethernetGroup below, pass both.
    b.byKey("addrIntfMap", "coll Zenap::IpAddr -> IgmpShim::RouterSm", &C::addrIntfMap);
    // The three synchronisation state machines, syncInitSm, syncVlanSm and ipGroupSyncSm, are
    // entered without a setter, while vlanQuerierConfig has one.
    b.keyed("ethernetGroup", K::childColl, "coll Zenap::EthAddr -> IgmpShim::EthernetGroup",
            &C::ethernetGroupIterator, &C::ethernetGroup)
        .value("state", K::scalar, "Bridging::IgmpSnooping::IgmpSnoopingState", &C::state,
               &C::stateIs)
        .entity("syncInitSm", K::ref, "Bridging::IgmpSnooping::Sync::SyncInitSm", &C::syncInitSm)
        .entity("syncVlanSm", K::ref, "Bridging::IgmpSnooping::Sync::SyncVlanSm", &C::syncVlanSm)
        .entity("ipGroupSyncSm", K::ref, "IgmpShim::IpGroupSyncSm", &C::ipGroupSyncSm)
        .entity("vlanQuerierConfig", K::ref, "Bridging::IgmpSnooping::VlanQuerierConfig const",
                &C::vlanQuerierConfig, &C::vlanQuerierConfigIs);
    // This entry and the three after it expose the glue's nested reactor classes, each found by
    // the key it is kept under: IP address, interface, IP address again and Ethernet address.
    b.byKey("group", "coll Zenap::IpAddr -> IgmpShim::GlueVlanSm::MoxGroup", &C::group);
    b.byKey("glueTopoPort", "coll Zenap::IntfId -> IgmpShim::GlueVlanSm::MoxGlueTopoPort",
          &C::glueTopoPort);
    b.byKey("igmpGroup", "coll Zenap::IpAddr -> IgmpShim::GlueVlanSm::MoxIgmpGroup",
          &C::igmpGroup);
    b.byKey("ethGroup", "coll Zenap::EthAddr -> IgmpShim::GlueVlanSm::MoxEthGroup",
          &C::ethGroup);
    // The two bookmarks and the done flags of the review have setters, so its progress can be
    // changed from outside as well as read. reviewQuantum belongs to the class and not to one
    // glue, so a small lambda that ignores its object stands in for a getter. In entries with two
    // forms the second needs no cast, because the parameter's type already settles the overload.
    b.entity("counterDir", K::ctorArg, "Bridging::IgmpSnooping::IgmpCounterDir", &C::counterDir)
        .value("bookmarkGrp", K::scalar, "Zenap::EthAddr", &C::bookmarkGrp, &C::bookmarkGrpIs)
        .value("bookmarkIntf", K::scalar, "Zenap::IntfId", &C::bookmarkIntf, &C::bookmarkIntfIs)
        .entity("clock", K::ref, "timer Mox::Clock const", &C::clock, &C::clockIs)
        .entity("reviewTimer", K::ref, "Kov::ReviewTimer", &C::reviewTimer)
        .value("reviewInputDone", K::scalar, "bool", &C::reviewInputDone, &C::reviewInputDoneIs)
        .value("reviewOutputDone", K::scalar, "bool", &C::reviewOutputDone,
               &C::reviewOutputDoneIs)
        .value("reviewQuantum", K::derived, "Mox::Seconds",
               [](const C&) { return C::reviewQuantum; })
        .value("initialized", K::scalar, "bool", &C::initialized, &C::initializedIs)
        .owner("parent", "IgmpShim::GlueSm", &C::parent)
        // The handlers. A handler with a keyed and a whole form runs the
        // keyed one when given its arguments and the whole one without.
        .operation("handleSyncInitState", &C::handleSyncInitState, {"ready"})
        .operation("handleIgmpSnoopingEnabled", &C::handleIgmpSnoopingEnabled, {})
        .operation("handleMaxGroups", &C::handleMaxGroups, {})
        .operation("handleVlanImmediateLeave", &C::handleVlanImmediateLeave, {})
        .operation("handleVlanQuerierConfig", &C::handleVlanQuerierConfig, {})
        .operation("handleQuerierQueryInterval", &C::handleQuerierQueryInterval, {})
        .operation("handleQuerierQueryResponseInterval", &C::handleQuerierQueryResponseInterval,
                   {})
        .operation("handleQuerierLastMemberQueryInterval",
                   &C::handleQuerierLastMemberQueryInterval, {})
        .operation("handleQuerierLastMemberQueryCount", &C::handleQuerierLastMemberQueryCount, {})
        .operation("handleQuerierStartupQueryInterval", &C::handleQuerierStartupQueryInterval, {})
        .operation("handleQuerierStartupQueryCount", &C::handleQuerierStartupQueryCount, {})
        .operation("handleQuerierVersion", &C::handleQuerierVersion, {})
        .operation("handleMtu", &C::handleMtu, {})
        .operation("handleQuerierIpAddr", &C::handleQuerierIpAddr, {})
        .operation("handleQuerierEnabled", &C::handleQuerierEnabled, {})
        .operation("handleQuerierSecondaryVlan", &C::handleQuerierSecondaryVlan, {})
        .operation("handleMacAddr", &C::handleMacAddr, {})
        .operation("handleRobustness", &C::handleRobustness, {})
        .operation("handleRestartQueryInterval", &C::handleRestartQueryInterval, {})
        .operation("handleAddOrRemoveIntf", &C::handleAddOrRemoveIntf, {"intf", "enabled"})
        .operation("handleIgmpIpGroup", static_cast<Addr>(&C::handleIgmpIpGroup), {"group"},
                   &C::handleIgmpIpGroup)
        .operation("handleStaticIntf", &C::handleStaticIntf, {"group", "port"})
        .operation("handleStaticMember", static_cast<Intf>(&C::handleStaticMember), {"port"},
                   &C::handleStaticMember)
        .operation("handleStaticIntfs", &C::handleStaticIntfs, {"group"})
        .operation("handleChangeToSnoopingState", &C::handleChangeToSnoopingState, {"vlan"})
        .operation("handleRouterIntf", &C::handleRouterIntf, {"intfId", "routerAddr", "addIntf"})
        .operation("handleRouter", static_cast<Addr>(&C::handleRouter), {"routerAddr"},
                   &C::handleRouter)
        .operation("handleSwitchPort", static_cast<Intf>(&C::handleSwitchPort), {"intf"},
                   &C::handleSwitchPort)
        .operation("handleReportFloodingEnabled", &C::handleReportFloodingEnabled, {})
        .operation("handleStaticRouter", static_cast<Intf>(&C::handleStaticRouter), {"port"},
                   &C::handleStaticRouter)
        .operation("handleRouterInterface", static_cast<Intf>(&C::handleRouterInterface),
                   {"intfId"}, &C::handleRouterInterface)
        .operation("handleFloodset", static_cast<Intf>(&C::handleFloodset), {"intf"},
                   &C::handleFloodset)
        .operation("handleState", &C::handleState, {})
        .operation("handleVlanIntf", static_cast<Intf>(&C::handleVlanIntf), {"intf"},
                   &C::handleVlanIntf)
        .operation("addIgmpGroupIpAddr", &C::addIgmpGroupIpAddr, {"addr", "intfId", "groupId"})
        .operation("removeIgmpGroupIpAddr", &C::removeIgmpGroupIpAddr,
                   {"addr", "intfId", "groupId"})
        .operation("updateIgmpGroupIpAddr", &C::updateIgmpGroupIpAddr,
                   {"addr", "intfId", "validate"})
        .operation("handleMemberIntf", &C::handleMemberIntf, {"group", "port"})
        .operation("handleIgmpGroup", static_cast<Addr>(&C::handleIgmpGroup), {"group"},
                   &C::handleIgmpGroup)
        .operation("handleConfident", &C::handleConfident, {})
        .operation("handleEthGroup", static_cast<Eth>(&C::handleEthGroup), {"group"},
                   &C::handleEthGroup)
        .operation("handleEthGroupIntf", &C::handleEthGroupIntf, {"group", "port"})
        .operation("doRxPkt", &C::doRxPkt, {"intf", "pkt"})
        .operation("doFlood", &C::doFlood, {"pkt", "floodType", "intf", "pktType"})
        .operation("handleInitializeCore", &C::handleInitializeCore, {})
        .operation("handleCleanupCore", &C::handleCleanupCore, {})
        .operation("handleSmStateInitialized", &C::handleSmStateInitialized, {})
        .operation("handleCoreSmStateRebuilding", &C::handleCoreSmStateRebuilding, {})
        .operation("setupVlanStatusReview", &C::setupVlanStatusReview, {})
        .operation("doReview", &C::doReview, {})
        .operation("doReviewInput", &C::doReviewInput, {})
        .operation("doReviewOutput", &C::doReviewOutput, {})
        .operation("handleInitialized", &C::handleInitialized, {});
    b.switches();
    // Ten arguments, each also declared as an attribute above. Some, such as topoVlan and
    // igmpVlanConfig, have setters and can change later; others, such as counterDir and parent,
    // are fixed as far as this record goes.
    b.factory(&glueVlanSmFactory,
              {"moxFwkActivity", "topoVlan", "primaryVlan", "igmpVlanConfig", "igmpVlanStatus",
               "igmpProtocolConfig", "igmpProtocolStatus", "coreStatus", "counterDir", "parent"});
    return t;
  }();
  return type;
}

// This record and GlueVlanSm's refer to each other, the glue through addrIntfMap and this one
// through its owner. Both do it by type name only, so building one never starts building the
// other.
const Mox::Type& RouterSm::moxType() {
  static constexpr const char* kName = "IgmpShim::RouterSm";
  static const Mox::Type type = [] {
    using C = RouterSm;
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<C> b(t, kName);
    // Of the attributes only intf can be written. router, initialized and parent are read-only
    // here even though the class has setters for the first and last, so rebinding a router or
    // detaching the glue takes a direct call.
    b.value("moxFwkActivity", Mox::AttributeKind::scalar, "Mox::ActivityConfig",
            &C::moxFwkActivity)
        .value("addr", Mox::AttributeKind::key, "Zenap::IpAddr", &C::addr)
        .entity("router", Mox::AttributeKind::ref, "Bridging::IgmpSnooping::MulticastRouter const",
                &C::router)
        .value("intf", Mox::AttributeKind::scalar, "Zenap::IntfId", &C::intf, &C::intfIs)
        .value("initialized", Mox::AttributeKind::scalar, "bool", &C::initialized)
        .owner("parent", "IgmpShim::GlueVlanSm", &C::parent)
        .operation("handleIntf", &C::handleIntf, {})
        .operation("handleInitialized", &C::handleInitialized, {});
    b.switches();
    // No factory is entered. The class's constructor is protected, and RouterSmIs is what builds
    // one and also runs its start-up.
    return t;
  }();
  return type;
}

// The record of the state machine for IP group synchronisation. Its review entries resemble the
// VLAN glue's, but with a single reviewDone flag where the glue keeps one for input and one for
// output.
const Mox::Type& IpGroupSyncSm::moxType() {
  static constexpr const char* kName = "IgmpShim::IpGroupSyncSm";
  static const Mox::Type type = [] {
    using C = IpGroupSyncSm;
    using K = Mox::AttributeKind;
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<C> b(t, kName);
    // advVlanStatus is given at construction and has no setter, whereas the clock is a factory
    // argument that can also be replaced later through clockIs.
    b.entity("advVlanStatus", K::ctorArg, "Bridging::IgmpSnooping::SyncVlanStatus",
             &C::advVlanStatus)
        .value("bookmarkGrp", K::scalar, "Zenap::EthAddr", &C::bookmarkGrp, &C::bookmarkGrpIs)
        .value("bookmarkIntf", K::scalar, "Zenap::IntfId", &C::bookmarkIntf, &C::bookmarkIntfIs)
        .entity("clock", K::ref, "timer Mox::Clock const", &C::clock, &C::clockIs)
        .entity("reviewTimer", K::ref, "Kov::ReviewTimer", &C::reviewTimer)
        .value("reviewDone", K::scalar, "bool", &C::reviewDone, &C::reviewDoneIs)
        .value("reviewQuantum", K::derived, "Mox::Seconds",
               [](const C&) { return C::reviewQuantum; })
        .value("initialized", K::scalar, "bool", &C::initialized, &C::initializedIs)
        .owner("parent", "IgmpShim::GlueVlanSm", &C::parent)
        .operation("handleInitialized", &C::handleInitialized, {})
        .operation("doReview", &C::doReview, {});
    b.switches();
    b.factory(&ipGroupSyncSmFactory, {"advVlanStatus", "clock", "parent"});
    return t;
  }();
  return type;
}

// Being virtual, it reports this type even when the object is reached through a base pointer. The
// address is that of the static record, so nobody has to free it.
const Mox::Type* IpGroupSyncSm::fwkType() const { return &moxType(); }

// Makes a fresh status on each call; it neither looks for an existing one for the interface nor
// stores the result, which is left to the caller.
Mox::ValidPtr<InterfaceStatus> interfaceStatusFactory(const Zenap::IntfId& intf) {
  return Mox::ValidPtr<InterfaceStatus>(Mox::make<InterfaceStatus>(intf));
}

namespace {
// These constants are constructed during static initialisation, in the order written, and each
// call to moxType() builds its record if nothing has asked for it earlier. Their order does not
// matter, since a record that needs another fetches it itself. Each of the eight records defined
// above has its line here; a new type needs one as well, or it stays unregistered by this unit.
const Mox::TypeRegistration glueVlanSmRegistration(GlueVlanSm::moxType());
const Mox::TypeRegistration ipGroupSyncSmRegistration(IpGroupSyncSm::moxType());
const Mox::TypeRegistration routerSmRegistration(RouterSm::moxType());
const Mox::TypeRegistration softFlooderRegistration(SoftFlooder::moxType());
const Mox::TypeRegistration testFlooderRegistration(TestFlooder::moxType());
const Mox::TypeRegistration virtualIntfMultiplexerRegistration(
    VirtualIntfGlueVlanMultiplexer::moxType());
// The base record already exists by now through the line before; were this line first, the call in
// moxType() would build it just the same.
const Mox::TypeRegistration glueVlanMultiplexerRegistration(GlueVlanMultiplexer::moxType());
const Mox::TypeRegistration multiplexerDirRegistration(GlueVlanMultiplexerDir::moxType());
}  // namespace

}  // namespace IgmpShim
