// The type records of the event monitor's two state machines, through which
// the host and the generic attribute interface reach them by name; the
// switch is built by name through its factory.
#include "IgmpSnooping/eventmon/IgmpSnoopingEventMonSm.h"
#include "Mox/Type.h"

namespace IgmpSnoopingEventMon {

// Gives the type record through a base pointer; moxType gives the same record without an object.
const Mox::Type* IgmpSnoopingEventMonSm::fwkType() const { return &moxType(); }

// The record is a function-local static, built on the first call and just once even with several
// threads. That lets a caller use it during static initialization, whatever the order in which
// source files are initialized.
const Mox::Type& IgmpSnoopingEventMonSm::moxType() {
  static constexpr const char* kName = "IgmpSnoopingEventMon::IgmpSnoopingEventMonSm";
  static const Mox::Type type = [] {
    Mox::Type t(kName, Mox::TypeKind::other);
    using Sm = IgmpSnoopingEventMonSm;
    // An entry with a getter and a setter can be changed through the interface. The two ctorArg
    // entries, rlHandle and eventMonStatus, have only a getter because the recorder takes them at
    // construction and offers no setter. The setters of the ref entries accept a new object on a
    // living recorder. No factory is given, so this record offers no way to build a recorder by
    // name.
    Mox::TypeBuilder<Sm>(t, kName)
        .value("moxFwkActivity", Mox::AttributeKind::scalar, "Mox::ActivityConfig",
               &Sm::moxFwkActivity)
        // The fast-trace handle, read as its presence.
        .value("rlHandle", Mox::AttributeKind::ctorArg, "Mox::PtrInterface",
               [](const Sm& sm) { return sm.rlHandle() ? "Mox::PtrInterface" : "null"; })
        .entity("igmpSnoopingStatus", Mox::AttributeKind::ref,
                "ref Bridging::IgmpSnooping::Status const", &Sm::igmpSnoopingStatus,
                &Sm::igmpSnoopingStatusIs)
        .byKey("vlanStatus",
               "coll Bridging::VlanId -> IgmpSnoopingEventMon::IgmpSnoopingEventMonSm::MoxVlanStatus",
               &Sm::vlanStatus)
        .entity("tableConfig", Mox::AttributeKind::ref, "ref EventMon::TableConfig const",
                &Sm::tableConfig, &Sm::tableConfigIs)
        .entity("eventMonConfig", Mox::AttributeKind::ref, "ref EventMon::Config const",
                &Sm::eventMonConfig, &Sm::eventMonConfigIs)
        .entity("eventMonStatus", Mox::AttributeKind::ctorArg, "ref EventMon::TableStatus",
                &Sm::eventMonStatus)
        .value("initialized", Mox::AttributeKind::scalar, "bool", &Sm::initialized,
               &Sm::initializedIs)
        .operation("handleInitialized", &Sm::handleInitialized, {})
        .operation("hasNotificationActiveIs", &Sm::hasNotificationActiveIs, {"b"})
        .operation("moxDoZombieReactors", &Sm::moxDoZombieReactors, {"zombie"});
    return t;
  }();
  return type;
}

const Mox::Type* IgmpSnoopingEventMonConfigSm::fwkType() const { return &moxType(); }

// Built once on first use, like the recorder's record.
const Mox::Type& IgmpSnoopingEventMonConfigSm::moxType() {
  static constexpr const char* kName = "IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm";
  static const Mox::Type type = [] {
    Mox::Type t(kName, Mox::TypeKind::other);
    using Sm = IgmpSnoopingEventMonConfigSm;
    // The recorder is a child with a getter only: through this record it comes and goes by way of
    // doOnTableEnabled, not by assignment. The factory's argument names stand in the order of the
    // parameters of igmpSnoopingEventMonConfigSmFactory, so a change to that signature must be
    // repeated here.
    Mox::TypeBuilder<Sm>(t, kName)
        .operation("doOnTableEnabled", &Sm::doOnTableEnabled, {})
        .entity("igmpSnoopingEventMonSm", Mox::AttributeKind::child,
                "IgmpSnoopingEventMon::IgmpSnoopingEventMonSm", &Sm::igmpSnoopingEventMonSm)
        .entity("igmpSnoopingStatus", Mox::AttributeKind::ref,
                "ref Bridging::IgmpSnooping::Status const", &Sm::igmpSnoopingStatus,
                &Sm::igmpSnoopingStatusIs)
        .operation("hasNotificationActiveIs", &Sm::hasNotificationActiveIs, {"b"})
        .operation("moxDoZombieReactors", &Sm::moxDoZombieReactors, {"zombie"})
        .factory(&igmpSnoopingEventMonConfigSmFactory,
                 {"tableName", "eventMonConfig", "eventMonStatus", "igmpSnoopingStatus"});
    return t;
  }();
  return type;
}

namespace {

// The unit's registration, while the library loads.
const Mox::TypeRegistration recorderRegistration(IgmpSnoopingEventMonSm::moxType());
// Objects in one source file are initialized in the order of definition, so the recorder's type is
// registered before the switch, whose child entry refers to it by name.
const Mox::TypeRegistration switchRegistration(IgmpSnoopingEventMonConfigSm::moxType());

}  // namespace

}  // namespace IgmpSnoopingEventMon
