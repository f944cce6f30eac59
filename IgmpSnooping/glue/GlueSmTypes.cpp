// Type records of the flooders and the multiplexers, through which the type
// framework reads them by name and builds them with their factories.
#include "IgmpSnooping/glue/GlueSmFlooder.h"
#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Mox/Type.h"

namespace IgmpShim {

const Mox::Type& SoftFlooder::moxType() {
  static constexpr const char* kName = "IgmpShim::SoftFlooder";
  static const Mox::Type type = [] {
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<SoftFlooder>(t, kName)
        .value("name", Mox::AttributeKind::ctorArg, "Mox::Name", &SoftFlooder::name)
        .value("pktCount", Mox::AttributeKind::scalar, "U32", &SoftFlooder::pktCount)
        .entity("glueVlanMultiplexerDir", Mox::AttributeKind::ctorArg,
                "IgmpShim::GlueVlanMultiplexerDir", &SoftFlooder::glueVlanMultiplexerDir)
        .factory(&softFlooderFactory, {"name", "glueVlanSm", "glueVlanMultiplexerDir"});
    return t;
  }();
  return type;
}

const Mox::Type& TestFlooder::moxType() {
  static constexpr const char* kName = "IgmpShim::TestFlooder";
  static const Mox::Type type = [] {
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<TestFlooder>(t, kName)
        .value("name", Mox::AttributeKind::ctorArg, "Mox::Name", &TestFlooder::name)
        .value("pktCount", Mox::AttributeKind::scalar, "U32", &TestFlooder::pktCount)
        .entity("glueVlanMultiplexerDir", Mox::AttributeKind::ctorArg,
                "IgmpShim::GlueVlanMultiplexerDir", &TestFlooder::glueVlanMultiplexerDir)
        .entity("coreSm", Mox::AttributeKind::ctorArg, "Bridging::IgmpSnooping::CoreSm",
                &TestFlooder::coreSm)
        .factory(&testFlooderFactory, {"name", "glueVlanMultiplexerDir", "coreSm"});
    return t;
  }();
  return type;
}

const Mox::Type& VirtualIntfGlueVlanMultiplexer::moxType() {
  static constexpr const char* kName = "IgmpShim::VirtualIntfGlueVlanMultiplexer";
  static const Mox::Type type = [] {
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<VirtualIntfGlueVlanMultiplexer>(t, kName)
        .value("intf", Mox::AttributeKind::ctorArg, "Zenap::IntfId",
               &VirtualIntfGlueVlanMultiplexer::intf)
        .value("defaultVlan", Mox::AttributeKind::scalar, "U16",
               &VirtualIntfGlueVlanMultiplexer::defaultVlan)
        .factory(&virtualIntfGlueVlanMultiplexerFactory, {"moxFwkActivity", "intf"});
    return t;
  }();
  return type;
}

const Mox::Type& GlueVlanMultiplexer::moxType() {
  static constexpr const char* kName = "IgmpShim::GlueVlanMultiplexer";
  static const Mox::Type type = [] {
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<GlueVlanMultiplexer>(t, kName)
        .value("intf", Mox::AttributeKind::ctorArg, "Zenap::IntfId", &GlueVlanMultiplexer::intf)
        .value("defaultVlan", Mox::AttributeKind::scalar, "U16", &GlueVlanMultiplexer::defaultVlan)
        .entity("switchIntfConfig", Mox::AttributeKind::ref, "ref Bridging::SwitchIntfConfig const",
                &GlueVlanMultiplexer::switchIntfConfig, &GlueVlanMultiplexer::switchIntfConfigIs)
        .factory(&glueVlanMultiplexerFactory, {"moxFwkActivity", "intf"});
    return t;
  }();
  return type;
}

const Mox::Type& GlueVlanMultiplexerDir::moxType() {
  static constexpr const char* kName = "IgmpShim::GlueVlanMultiplexerDir";
  static const Mox::Type type = [] {
    Mox::Type t(kName, Mox::TypeKind::entity);
    Mox::TypeBuilder<GlueVlanMultiplexerDir>(t, kName)
        .entity("bridgingConfig", Mox::AttributeKind::ctorArg, "Bridging::Config",
                &GlueVlanMultiplexerDir::bridgingConfig)
        .factory(&glueVlanMultiplexerDirFactory, {"name", "bridgingConfig"});
    return t;
  }();
  return type;
}

const Mox::Type& GlueVlanSm::moxType() {
  static constexpr const char* kName = "IgmpShim::GlueVlanSm";
  static const Mox::Type type = [] {
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<GlueVlanSm>(t, kName)
        .entity("topoVlan", Mox::AttributeKind::ref, "Topology::Library::Vlan::TopoVlan const",
                &GlueVlanSm::topoVlan)
        .value("vlanId", Mox::AttributeKind::derived, "Bridging::VlanId", &GlueVlanSm::vlanId)
        .value("querierName", Mox::AttributeKind::derived, "Mox::Name", &GlueVlanSm::querierName)
        .value("primaryVlan", Mox::AttributeKind::ctorArg, "Bridging::VlanIdOrNone",
               &GlueVlanSm::primaryVlan)
        .entity("igmpVlanConfig", Mox::AttributeKind::ref,
                "Bridging::IgmpSnooping::VlanConfig const", &GlueVlanSm::igmpVlanConfig,
                &GlueVlanSm::igmpVlanConfigIs)
        .entity("igmpVlanStatus", Mox::AttributeKind::ref, "Bridging::IgmpSnooping::VlanStatus",
                &GlueVlanSm::igmpVlanStatus)
        .entity("coreSm", Mox::AttributeKind::ref, "Bridging::IgmpSnooping::CoreSm",
                &GlueVlanSm::coreSm)
        .entity("flooder", Mox::AttributeKind::ref, "IgmpShim::SoftFlooder", &GlueVlanSm::flooder)
        .entity("coreStatus", Mox::AttributeKind::ref,
                "Bridging::IgmpSnooping::IgmpContextStatus", &GlueVlanSm::coreStatus)
        .value("state", Mox::AttributeKind::scalar, "Bridging::IgmpSnooping::IgmpSnoopingState",
               &GlueVlanSm::state, &GlueVlanSm::stateIs)
        .value("initialized", Mox::AttributeKind::scalar, "bool", &GlueVlanSm::initialized)
        .entity("ipGroupSyncSm", Mox::AttributeKind::ref, "IgmpShim::IpGroupSyncSm",
                &GlueVlanSm::ipGroupSyncSm)
        .value("bookmarkGrp", Mox::AttributeKind::scalar, "Zenap::EthAddr",
               &GlueVlanSm::bookmarkGrp)
        .value("bookmarkIntf", Mox::AttributeKind::scalar, "Zenap::IntfId",
               &GlueVlanSm::bookmarkIntf)
        .value("reviewInputDone", Mox::AttributeKind::scalar, "bool",
               &GlueVlanSm::reviewInputDone)
        .value("reviewOutputDone", Mox::AttributeKind::scalar, "bool",
               &GlueVlanSm::reviewOutputDone)
        .operation("setupVlanStatusReview", &GlueVlanSm::setupVlanStatusReview, {});
    return t;
  }();
  return type;
}

const Mox::Type& RouterSm::moxType() {
  static constexpr const char* kName = "IgmpShim::RouterSm";
  static const Mox::Type type = [] {
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<RouterSm>(t, kName)
        .value("addr", Mox::AttributeKind::ctorArg, "Zenap::IpAddr", &RouterSm::addr)
        .entity("router", Mox::AttributeKind::ref, "Bridging::IgmpSnooping::MulticastRouter const",
                &RouterSm::router)
        .value("intf", Mox::AttributeKind::scalar, "Zenap::IntfId", &RouterSm::intf)
        .value("initialized", Mox::AttributeKind::scalar, "bool", &RouterSm::initialized);
    return t;
  }();
  return type;
}

Mox::ValidPtr<InterfaceStatus> interfaceStatusFactory(const Zenap::IntfId& intf) {
  return Mox::ValidPtr<InterfaceStatus>(Mox::make<InterfaceStatus>(intf));
}

namespace {
const Mox::TypeRegistration glueVlanSmRegistration(GlueVlanSm::moxType());
const Mox::TypeRegistration routerSmRegistration(RouterSm::moxType());
const Mox::TypeRegistration softFlooderRegistration(SoftFlooder::moxType());
const Mox::TypeRegistration testFlooderRegistration(TestFlooder::moxType());
const Mox::TypeRegistration virtualIntfMultiplexerRegistration(
    VirtualIntfGlueVlanMultiplexer::moxType());
const Mox::TypeRegistration glueVlanMultiplexerRegistration(GlueVlanMultiplexer::moxType());
const Mox::TypeRegistration multiplexerDirRegistration(GlueVlanMultiplexerDir::moxType());
}  // namespace

}  // namespace IgmpShim
