// The type records of the switch glue and its helpers, through which the
// host finds them and reads and writes their attributes by name.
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
    Mox::TypeBuilder<GlueSm>(t, kGlueSm)
        .value("name", K::ctorArg, "Mox::Name", &GlueSm::name)
        .entity("config", K::ref, "ref Bridging::IgmpSnooping::Config const", &GlueSm::config,
                &GlueSm::configIs)
        .entity("swForceConfig", K::ref, "ref Bridging::IgmpSnooping::SwForceConfig const",
                &GlueSm::swForceConfig, &GlueSm::swForceConfigIs)
        .entity("counterConfig", K::ref, "ref Bridging::IgmpSnooping::CounterConfig const",
                &GlueSm::counterConfig, &GlueSm::counterConfigIs)
        .entity("status", K::ctorArg, "ref Bridging::IgmpSnooping::Status", &GlueSm::status)
        .entity("advStatus", K::ctorArg, "ref Bridging::IgmpSnooping::SyncStatus",
                &GlueSm::advStatus)
        .entity("coreConfigDir", K::ctorArg, "ref Bridging::IgmpSnooping::IgmpProtocolConfig",
                &GlueSm::coreConfigDir)
        .entity("coreStatusDir", K::ctorArg, "ref Bridging::IgmpSnooping::IgmpProtocolStatus",
                &GlueSm::coreStatusDir)
        .entity("bridgingConfig", K::ref, "ref Bridging::Config const", &GlueSm::bridgingConfig,
                &GlueSm::bridgingConfigIs)
        .entity("querierConfigDir", K::ctorArg, "ref Igmp::QuerierConfigDir",
                &GlueSm::querierConfigDir)
        .entity("hwConfig", K::ctorArg, "ref Bridging::IgmpSnooping::HwConfig const",
                &GlueSm::hwConfig)
        .entity("profileConfig", K::ctorArg, "ref IgmpProfile::ProfileConfig const",
                &GlueSm::profileConfig)
        .entity("ethDevPamCollection", K::ref, "ref Interface::EthDevPamCollection",
                &GlueSm::ethDevPamCollection, &GlueSm::ethDevPamCollectionIs)
        .entity("topoLib", K::ref, "ref Topology::Library::LibState const", &GlueSm::topoLib,
                &GlueSm::topoLibIs)
        .entity("topoVlanLib", K::ref, "ref Topology::Library::Vlan::LibVlanState",
                &GlueSm::topoVlanLibW, &GlueSm::topoVlanLibIs)
        .entity("querierConfig", K::ref, "ref Bridging::IgmpSnooping::GlobalQuerierConfig const",
                &GlueSm::querierConfig, &GlueSm::querierConfigIs)
        .entity("pVlanLib", K::ref, "ref PrivateVlanLib::LibState const", &GlueSm::pVlanLib,
                &GlueSm::pVlanLibIs)
        .value("stateUpdateBookmark", K::scalar, "Bridging::VlanId", &GlueSm::stateUpdateBookmark,
               &GlueSm::stateUpdateBookmarkIs)
        .value("vlanSmInitialized", K::scalar, "bool", &GlueSm::vlanSmInitialized,
               &GlueSm::vlanSmInitializedIs)
        .value("vlanSmInitBookmark", K::scalar, "Bridging::VlanId", &GlueSm::vlanSmInitBookmark,
               &GlueSm::vlanSmInitBookmarkIs)
        .operation("floodControlIs", &GlueSm::floodControlIs, {"floodControl"})
        .operation("floodControlDelAll", &GlueSm::floodControlDelAll, {})
        .operation("intfStateControlIs", &GlueSm::intfStateControlIs, {"intfStateControl"})
        .operation("mlagInfoIs", &GlueSm::mlagInfoIs, {"mlagInfo"})
        .operation("peerStatusIs", &GlueSm::peerStatusIs, {"peerStatus"})
        .operation("peerDownStatusIs", &GlueSm::peerDownStatusIs, {"peerDownStatus"})
        .value("snoopingSync", K::scalar, "bool", &GlueSm::snoopingSync, &GlueSm::snoopingSyncIs)
        .value("smStateRebuilt", K::scalar, "bool", &GlueSm::smStateRebuilt,
               &GlueSm::smStateRebuiltIs)
        .value("initialized", K::scalar, "bool", &GlueSm::initialized)
        .operation("handleInitialized", &GlueSm::handleInitialized, {});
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
    Mox::TypeBuilder<IgmpVlanManager>(t, kIgmpVlanManager)
        .value("name", K::ctorArg, "Mox::Name", &IgmpVlanManager::name)
        .entity("vlanSystemConfig", K::ref, "ref Bridging::Config const",
                &IgmpVlanManager::vlanSystemConfig, &IgmpVlanManager::vlanSystemConfigIs)
        .value("initialized", K::scalar, "bool", &IgmpVlanManager::initialized);
    Mox::argFactoryIs(t, &igmpVlanManagerFactory, {"moxFwkActivity", "name", "vlanSystemConfig"});
    return t;
  }();
  return type;
}

const Mox::Type& localIntfFilterType() {
  static const Mox::Type type = [] {
    Mox::Type t(kLocalIntfFilter, Mox::TypeKind::other);
    using K = Mox::AttributeKind;
    Mox::TypeBuilder<LocalIntfFilter>(t, kLocalIntfFilter)
        .entity("inputIntfDir", K::ref, "ref Interface::PamDesiredIntfDir const",
                &LocalIntfFilter::inputIntfDir, &LocalIntfFilter::inputIntfDirIs)
        .entity("localIntfDir", K::ctorArg, "ref Interface::PamDesiredIntfDir",
                &LocalIntfFilter::localIntfDir);
    return t;
  }();
  return type;
}

const Mox::Type& primaryVlanSmType() {
  static const Mox::Type type = [] {
    Mox::Type t(kPrimaryVlanSm, Mox::TypeKind::other);
    using K = Mox::AttributeKind;
    Mox::TypeBuilder<PrimaryVlanSm>(t, kPrimaryVlanSm)
        .value("vlanId", K::key, "Bridging::VlanId", &PrimaryVlanSm::vlanId)
        .entity("pVlanState", K::ref, "ref PrivateVlanLib::PrimaryVlanState const",
                &PrimaryVlanSm::pVlanState, &PrimaryVlanSm::pVlanStateIs);
    return t;
  }();
  return type;
}

const Mox::Type& glueIntfSmType() {
  static const Mox::Type type = [] {
    Mox::Type t(kGlueIntfSm, Mox::TypeKind::other);
    using K = Mox::AttributeKind;
    Mox::TypeBuilder<GlueIntfSm>(t, kGlueIntfSm)
        .value("intfId", K::key, "Zenap::IntfId", &GlueIntfSm::intfId)
        .entity("configIntf", K::ref, "ref Bridging::IgmpSnooping::IntfConfig const",
                &GlueIntfSm::configIntf, &GlueIntfSm::configIntfIs)
        .entity("coreIntf", K::ctorArg, "ref Bridging::IgmpSnooping::IntfConfig",
                &GlueIntfSm::coreIntf);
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
