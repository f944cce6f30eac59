// The type records of the switch glue and its helpers, through which the
// host finds them and reads, writes and invokes their members by name.
#include "IgmpSnooping/switch/GlueSmSwitch.h"
#include "Mox/Type.h"

namespace IgmpShim {

namespace {

constexpr const char* kGlueSm = "IgmpShim::GlueSm";
constexpr const char* kIgmpVlanManager = "IgmpShim::IgmpVlanManager";
constexpr const char* kLocalIntfFilter = "IgmpShim::LocalIntfFilter";
constexpr const char* kPrimaryVlanSm = "IgmpShim::PrimaryVlanSm";
constexpr const char* kGlueIntfSm = "IgmpShim::GlueIntfSm";

const Mox::Type& glueSmType() {
  static const Mox::Type type = [] {
    Mox::Type t(kGlueSm, Mox::TypeKind::other);
    using K = Mox::AttributeKind;
    using C = GlueSm;
    using Vlan = void (C::*)(Bridging::VlanId);
    using Intf = void (C::*)(const Zenap::IntfId&);
    Mox::TypeBuilder<C> b(t, kGlueSm);
    b.value("moxFwkActivity", K::scalar, "Mox::ActivityConfig", &C::moxFwkActivity);
    b.value("name", K::ctorArg, "Mox::Name", &C::name)
        .entity("config", K::ref, "ref Bridging::IgmpSnooping::Config const", &C::config,
                &C::configIs)
        .entity("swForceConfig", K::ref, "ref Bridging::IgmpSnooping::SwForceConfig const",
                &C::swForceConfig, &C::swForceConfigIs)
        .entity("counterConfig", K::ref, "ref Bridging::IgmpSnooping::CounterConfig const",
                &C::counterConfig, &C::counterConfigIs)
        .entity("status", K::ctorArg, "ref Bridging::IgmpSnooping::Status", &C::status)
        .entity("advStatus", K::ctorArg, "ref Bridging::IgmpSnooping::SyncStatus", &C::advStatus)
        .entity("coreConfigDir", K::ctorArg, "ref Bridging::IgmpSnooping::IgmpProtocolConfig",
                &C::coreConfigDir)
        .entity("coreStatusDir", K::ctorArg, "ref Bridging::IgmpSnooping::IgmpProtocolStatus",
                &C::coreStatusDir)
        .entity("vlanInfo", K::ctorArg, "ref IgmpShim::IgmpVlanManager", &C::vlanInfo)
        .entity("bridgingConfig", K::ref, "ref Bridging::Config const", &C::bridgingConfig,
                &C::bridgingConfigIs)
        .entity("querierConfigDir", K::ctorArg, "ref Igmp::QuerierConfigDir",
                &C::querierConfigDir)
        .entity("hwConfig", K::ctorArg, "ref Bridging::IgmpSnooping::HwConfig const",
                &C::hwConfig)
        .entity("profileConfig", K::ctorArg, "ref IgmpProfile::ProfileConfig const",
                &C::profileConfig)
        .keyed("vlanSm", K::childColl, "coll Bridging::VlanId -> IgmpShim::GlueVlanSm",
               &C::vlanSmIterator, &C::vlanSm)
        .keyed("intfSm", K::childColl, "coll Zenap::IntfId -> IgmpShim::GlueIntfSm",
               &C::intfSmIterator, &C::intfSm)
        .entity("allIntfStatusDir", K::ctorArg, "ref Interface::AllIntfStatusDir",
                &C::allIntfStatusDir)
        .entity("allIntfStatusLocalDir", K::ctorArg, "ref Interface::AllIntfStatusLocalDir",
                &C::allIntfStatusLocalDir)
        .entity("ethIntfStatusDir", K::ctorArg, "ref Interface::EthIntfStatusDir const",
                &C::ethIntfStatusDir)
        .entity("deviceIntfStatusDir", K::ctorArg, "ref Interface::DeviceIntfStatusDir",
                &C::deviceIntfStatusDir)
        .entity("bridgeIntfDir", K::ctorArg, "ref Interface::PamDesiredIntfDir",
                &C::bridgeIntfDir)
        .entity("localIntfFilter", K::ref, "owned IgmpShim::LocalIntfFilter",
                &C::localIntfFilter)
        .entity("pamDesiredIntfDir", K::ctorArg, "ref Interface::PamDesiredIntfDir",
                &C::pamDesiredIntfDir)
        .entity("ethDevPamCollection", K::ref, "ref Interface::EthDevPamCollection",
                &C::ethDevPamCollection, &C::ethDevPamCollectionIs)
        .entity("intfStatusManager", K::ref, "owned Interface::IntfStatusManager",
                &C::intfStatusManager)
        .entity("ethBridgeIntfFilter", K::ref, "owned Interface::EthBridgeIntfFilter",
                &C::ethBridgeIntfFilter)
        .entity("ethDevPamManager", K::ref, "owned Interface::EthDevPamManager",
                &C::ethDevPamManager)
        .entity("glueVlanMultiplexerDir", K::ctorArg, "ref IgmpShim::GlueVlanMultiplexerDir",
                &C::glueVlanMultiplexerDir)
        .entity("l2QuerierMultiplexer", K::ctorArg, "ref Zenap::VlanPamMultiplexer",
                &C::l2QuerierMultiplexer)
        .entity("topoLib", K::ref, "ref Topology::Library::LibState const", &C::topoLib,
                &C::topoLibIs)
        .entity("topoVlanLib", K::ref, "ref Topology::Library::Vlan::LibVlanState",
                &C::topoVlanLibW, &C::topoVlanLibIs)
        .entity("topoVlanLibSm", K::ctorArg, "ref Topology::Library::Vlan::VlanLibSm",
                &C::topoVlanLibSm)
        .entity("querierConfig", K::ref, "ref Bridging::IgmpSnooping::GlobalQuerierConfig const",
                &C::querierConfig, &C::querierConfigIs)
        .entity("pVlanLib", K::ref, "ref PrivateVlanLib::LibState const", &C::pVlanLib,
                &C::pVlanLibIs)
        .keyed("primaryVlanSm", K::childColl, "coll Bridging::VlanId -> IgmpShim::PrimaryVlanSm",
               &C::primaryVlanSmIterator, &C::primaryVlanSm)
        .entity("mountedCounterDir", K::ctorArg, "ref Bridging::IgmpSnooping::IgmpCounterDir",
                &C::mountedCounterDir)
        .entity("counterDir", K::ctorArg, "ref Bridging::IgmpSnooping::IgmpCounterDir",
                &C::counterDir)
        .entity("timerWheel", K::ctorArg, "ref Kov::TimerWheel const", &C::timerWheel)
        .value("stateUpdateBookmark", K::scalar, "Bridging::VlanId", &C::stateUpdateBookmark,
               &C::stateUpdateBookmarkIs)
        .value("stateUpdateQuantum", K::derived, "Mox::Seconds",
               [](const C&) { return C::stateUpdateQuantum(); })
        .value("stateUpdateTimer", K::ref, "timer Kov::TimerWheel const",
               [](const C& c) { return c.stateUpdateTimer() ? "Kov::TimerWheel" : "null"; })
        .value("vlanSmInitialized", K::scalar, "bool", &C::vlanSmInitialized,
               &C::vlanSmInitializedIs)
        .value("vlanSmInitBookmark", K::scalar, "Bridging::VlanId", &C::vlanSmInitBookmark,
               &C::vlanSmInitBookmarkIs)
        .value("vlanSmInitQuantum", K::derived, "Mox::Seconds",
               [](const C&) { return C::vlanSmInitQuantum(); })
        .value("vlanSmInitTimer", K::ref, "timer Kov::TimerWheel const",
               [](const C& c) { return c.vlanSmInitTimer() ? "Kov::TimerWheel" : "null"; })
        .keyed("floodControl", K::childColl, "coll Zenap::IntfId -> IgmpSnooping::FloodControl",
               &C::floodControlIterator, &C::floodControl)
        .operation("floodControlIs", &C::floodControlIs, {"floodControl"})
        .operation("floodControlDelAll", &C::floodControlDelAll, {})
        .entity("intfStateControl", K::ref, "ref IgmpSnooping::IntfStateControls",
                &C::intfStateControl, &C::intfStateControlIs)
        .entity("localStatus", K::ref, "ref Bridging::IgmpSnooping::Status", &C::localStatus)
        .entity("syncInitStatus", K::ref, "ref Bridging::IgmpSnooping::Sync::SyncInitStatus",
                &C::syncInitStatus)
        .entity("mlagInfo", K::ref, "ref IgmpSnooping::MlagInfo", &C::mlagInfo, &C::mlagInfoIs)
        .entity("peerStatus", K::ref, "ref Bridging::IgmpSnooping::SyncStatus", &C::peerStatus,
                &C::peerStatusIs)
        .entity("peerDownStatus", K::ref, "ref Bridging::IgmpSnooping::Status",
                &C::peerDownStatus, &C::peerDownStatusIs)
        .value("snoopingSync", K::scalar, "bool", &C::snoopingSync, &C::snoopingSyncIs)
        .value("smStateRebuilt", K::scalar, "bool", &C::smStateRebuilt, &C::smStateRebuiltIs)
        .value("initialized", K::scalar, "bool", &C::initialized, &C::initializedIs)
        // The host writes these by name, as their setters.
        .operation("intfStateControlIs", &C::intfStateControlIs, {"intfStateControl"})
        .operation("mlagInfoIs", &C::mlagInfoIs, {"mlagInfo"})
        .operation("peerStatusIs", &C::peerStatusIs, {"peerStatus"})
        .operation("peerDownStatusIs", &C::peerDownStatusIs, {"peerDownStatus"})
        // The handlers. A handler with a keyed and a whole form runs the
        // keyed one when given its argument and the whole one without.
        .operation("handleDevicePam", static_cast<Intf>(&C::handleDevicePam), {"intf"},
                   &C::handleDevicePam)
        .operation("handleIgmpVlanConfig", static_cast<Vlan>(&C::handleIgmpVlanConfig), {"vlan"},
                   &C::handleIgmpVlanConfig)
        .operation("handleIntfConfig", static_cast<Intf>(&C::handleIntfConfig), {"intf"},
                   &C::handleIntfConfig)
        .operation("handleOneVlanConfig", static_cast<Vlan>(&C::handleOneVlanConfig), {"vlan"},
                   &C::handleOneVlanConfig)
        .operation("handleIgmpSnoopingEnabled", &C::handleIgmpSnoopingEnabled, {})
        .operation("handleForceEnabledPort", static_cast<Intf>(&C::handleForceEnabledPort),
                   {"intf"}, &C::handleForceEnabledPort)
        .operation("handleRobustness", &C::handleRobustness, {})
        .operation("handleRestartQueryInterval", &C::handleRestartQueryInterval, {})
        .operation("handleImmediateLeave", &C::handleImmediateLeave, {})
        .operation("handleQuerierQueryInterval", &C::handleQuerierQueryInterval, {})
        .operation("handleQuerierQueryResponseInterval", &C::handleQuerierQueryResponseInterval,
                   {})
        .operation("handleQuerierLastMemberQueryInterval",
                   &C::handleQuerierLastMemberQueryInterval, {})
        .operation("handleQuerierLastMemberQueryCount", &C::handleQuerierLastMemberQueryCount, {})
        .operation("handleQuerierStartupQueryInterval", &C::handleQuerierStartupQueryInterval, {})
        .operation("handleQuerierStartupQueryCount", &C::handleQuerierStartupQueryCount, {})
        .operation("handleQuerierVersion", &C::handleQuerierVersion, {})
        .operation("handleQuerierIpAddr", &C::handleQuerierIpAddr, {})
        .operation("handleQuerierEnabled", &C::handleQuerierEnabled, {})
        .operation("handleReportFloodingEnabled", &C::handleReportFloodingEnabled, {})
        .operation("handleSwitchPort", static_cast<Intf>(&C::handleSwitchPort), {"intf"},
                   &C::handleSwitchPort)
        .operation("handleMacAddr", &C::handleMacAddr, {})
        .operation("handlePrimaryVlan", static_cast<Vlan>(&C::handlePrimaryVlan), {"vlan"},
                   &C::handlePrimaryVlan)
        .operation("handleCounterUpdateRequest", &C::handleCounterUpdateRequest, {})
        .operation("doIgmpSnoopingEnabledReview", &C::doIgmpSnoopingEnabledReview, {})
        .operation("vlanSmInitialization", &C::vlanSmInitialization, {})
        .operation("handleIntfStateControl", &C::handleIntfStateControl, {})
        .operation("handleSnoopingSync", &C::handleSnoopingSync, {})
        .operation("handleSyncInitStatus", &C::handleSyncInitStatus, {"vlan"})
        .operation("handlePeerStatus", &C::handlePeerStatus, {})
        .operation("handlePeerVlanStatus", &C::handlePeerVlanStatus, {"vlan"})
        .operation("handlePeerDownStatus", &C::handlePeerDownStatus, {})
        .operation("handleInitialized", &C::handleInitialized, {});
    b.switches();
    Mox::argFactoryIs(t, &glueSmFactory,
                      {"name", "config", "swForceConfig", "counterConfig", "status", "advStatus",
                       "coreConfigDir", "coreStatusDir", "vlanInfo", "bridgingConfig",
                       "querierConfigDir", "hwConfig", "profileConfig", "allIntfStatusDir",
                       "allIntfStatusLocalDir", "ethIntfStatusDir", "deviceIntfStatusDir",
                       "bridgeIntfDir", "pamDesiredIntfDir", "ethDevPamCollection",
                       "glueVlanMultiplexerDir", "l2QuerierMultiplexer", "topoLib", "topoVlanLib",
                       "topoVlanLibSm", "pVlanLib", "mountedCounterDir", "counterDir",
                       "timerWheel"});
    return t;
  }();
  return type;
}

const Mox::Type& igmpVlanManagerType() {
  static const Mox::Type type = [] {
    Mox::Type t(kIgmpVlanManager, Mox::TypeKind::other);
    using K = Mox::AttributeKind;
    using C = IgmpVlanManager;
    Mox::TypeBuilder<C> b(t, kIgmpVlanManager);
    b.value("moxFwkActivity", K::scalar, "Mox::ActivityConfig", &C::moxFwkActivity);
    b.value("name", K::ctorArg, "Mox::Name", &C::name)
        .entity("vlanSystemConfig", K::ref, "ref Bridging::Config const", &C::vlanSystemConfig,
                &C::vlanSystemConfigIs)
        .entity("glueSm", K::ref, "ref IgmpShim::GlueSm", &C::glueSm)
        .operation("handleVlanSystemConfig",
                   static_cast<void (C::*)(const Zenap::IntfId&)>(&C::handleVlanSystemConfig),
                   {"key"}, &C::handleVlanSystemConfig)
        .value("initialized", K::scalar, "bool", &C::initialized)
        .operation("handleInitialized", &C::handleInitialized, {});
    b.switches();
    Mox::argFactoryIs(t, &igmpVlanManagerFactory, {"moxFwkActivity", "name", "vlanSystemConfig"});
    return t;
  }();
  return type;
}

const Mox::Type& localIntfFilterType() {
  static const Mox::Type type = [] {
    Mox::Type t(kLocalIntfFilter, Mox::TypeKind::other);
    using K = Mox::AttributeKind;
    using C = LocalIntfFilter;
    Mox::TypeBuilder<C> b(t, kLocalIntfFilter);
    b.value("moxFwkActivity", K::scalar, "Mox::ActivityConfig", &C::moxFwkActivity);
    b.entity("inputIntfDir", K::ref, "ref Interface::PamDesiredIntfDir const", &C::inputIntfDir,
             &C::inputIntfDirIs)
        .entity("localIntfDir", K::ctorArg, "ref Interface::PamDesiredIntfDir", &C::localIntfDir)
        .operation("handleIntf", static_cast<void (C::*)(const Zenap::IntfId&)>(&C::handleIntf),
                   {"intf"}, &C::handleIntf);
    b.switches();
    return t;
  }();
  return type;
}

const Mox::Type& primaryVlanSmType() {
  static const Mox::Type type = [] {
    Mox::Type t(kPrimaryVlanSm, Mox::TypeKind::other);
    using K = Mox::AttributeKind;
    using C = PrimaryVlanSm;
    Mox::TypeBuilder<C> b(t, kPrimaryVlanSm);
    b.value("moxFwkActivity", K::scalar, "Mox::ActivityConfig", &C::moxFwkActivity);
    b.value("vlanId", K::key, "Bridging::VlanId", &C::vlanId);
    // The recorded secondaries: read, written and removed by VLAN id.
    b.values("secondaryVlan", "coll Bridging::VlanId -> bool", &C::secondaryVlanIterator,
             &C::secondaryVlan, &C::secondaryVlanIs, &C::secondaryVlanDel, &C::secondaryVlanSize);
    b.entity("pVlanState", K::ref, "ref PrivateVlanLib::PrimaryVlanState const", &C::pVlanState,
             &C::pVlanStateIs)
        .owner("parent", kGlueSm, &C::glueSm)
        .operation("handleSecondaryVlan",
                   static_cast<void (C::*)(Bridging::VlanId)>(&C::handleSecondaryVlan), {"vlan"},
                   &C::handleSecondaryVlan)
        .operation("doDestroy", &C::doDestroy, {});
    b.switches();
    return t;
  }();
  return type;
}

const Mox::Type& glueIntfSmType() {
  static const Mox::Type type = [] {
    Mox::Type t(kGlueIntfSm, Mox::TypeKind::other);
    using K = Mox::AttributeKind;
    using C = GlueIntfSm;
    Mox::TypeBuilder<C> b(t, kGlueIntfSm);
    b.value("moxFwkActivity", K::scalar, "Mox::ActivityConfig", &C::moxFwkActivity);
    b.value("intfId", K::key, "Zenap::IntfId", &C::intfId)
        .entity("configIntf", K::ref, "ref Bridging::IgmpSnooping::IntfConfig const",
                &C::configIntf, &C::configIntfIs)
        .entity("coreIntf", K::ctorArg, "ref Bridging::IgmpSnooping::IntfConfig", &C::coreIntf)
        .operation("handleProfileName", &C::handleProfileName, {});
    b.switches();
    Mox::argFactoryIs(t, &glueIntfSmFactory, {"moxFwkActivity", "intfId", "configIntf", "coreIntf"});
    return t;
  }();
  return type;
}

const Mox::TypeRegistration igmpVlanManagerRegistration(igmpVlanManagerType());
const Mox::TypeRegistration localIntfFilterRegistration(localIntfFilterType());
const Mox::TypeRegistration primaryVlanSmRegistration(primaryVlanSmType());
const Mox::TypeRegistration glueIntfSmRegistration(glueIntfSmType());
const Mox::TypeRegistration glueSmRegistration(glueSmType());

}  // namespace

const Mox::Type* GlueSm::fwkType() const { return &glueSmType(); }
const Mox::Type* IgmpVlanManager::fwkType() const { return &igmpVlanManagerType(); }
const Mox::Type* LocalIntfFilter::fwkType() const { return &localIntfFilterType(); }
const Mox::Type* PrimaryVlanSm::fwkType() const { return &primaryVlanSmType(); }
const Mox::Type* GlueIntfSm::fwkType() const { return &glueIntfSmType(); }

}  // namespace IgmpShim
