// The type records of the querier's two state machines, for access by name;
// the directory is built by name through querierConfigDirSmFactory.
#include "IgmpSnooping/querier/IgmpQuerierSm.h"
#include "Mox/Type.h"

namespace Igmp {

namespace {

// Builds one type record for the per-VLAN querier and one for the directory that owns it, so that
// their attributes and handlers can be reached by name. Each moxType() fills its record once, in a
// function-local static, and returns that same object on later calls, fwkType() included. The two
// registrations at the end call both functions while the program loads. The directory's record
// also carries a factory and a hand-made attribute that lists its queriers.
template <class C>
using Switch = void (C::*)(bool);

}  // namespace

// An entry with two accessors can be set by name as well as read, and the set runs the ordinary
// mutator: setting running goes through runningIs() and so on to handleRunning(). Both Switch
// casts turn a pointer to a member inherited from the state machine base into one of this class.
const Mox::Type& QuerierSm::moxType() {
  static constexpr const char* kName = "Igmp::QuerierSm";
  static const Mox::Type type = [] {
    using Mox::AttributeKind;
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<QuerierSm>(t, kName)
        .value("moxFwkActivity", AttributeKind::scalar, "Mox::ActivityConfig",
               &QuerierSm::moxFwkActivity)
        .entity("querierConfig", AttributeKind::ctorArg, "ref Igmp::QuerierConfig const",
                &QuerierSm::querierConfig)
        .value("name", AttributeKind::key, "Mox::Name", &QuerierSm::name)
        .entity("querierStatusDir", AttributeKind::ctorArg, "ref Igmp::QuerierStatusDir",
                &QuerierSm::querierStatusDir)
        .operation("handleEnabled", &QuerierSm::handleEnabled, {})
        .operation("handleIpAddr", &QuerierSm::handleIpAddr, {})
        .entity("pam", AttributeKind::ref, "ref Zenap::Pam", &QuerierSm::pam, &QuerierSm::pamIs)
        .operation("handlePam", &QuerierSm::handlePam, {})
        .operation("handlePamReadable", &QuerierSm::handlePamReadable, {})
        .operation("doRxPkt", &QuerierSm::doRxPkt, {"pkt"})
        .entity("querierStatus", AttributeKind::ref, "ref Igmp::QuerierStatus",
                &QuerierSm::querierStatus, &QuerierSm::querierStatusIs)
        .value("running", AttributeKind::scalar, "bool", &QuerierSm::running, &QuerierSm::runningIs)
        .operation("handleRunning", &QuerierSm::handleRunning, {})
        .value("gmpQuerierSm", AttributeKind::scalar, "Gmp::Igmp::QuerierSm",
               &QuerierSm::gmpQuerierSm)
        .operation("sendQuery", &QuerierSm::sendQuery, {})
        .value("initialized", AttributeKind::scalar, "bool", &QuerierSm::initialized)
        .operation("handleInitialized", &QuerierSm::handleInitialized, {})
        .value("parent", AttributeKind::scalar, "Igmp::QuerierConfigDirSm",
               [](const QuerierSm& q) { return q.parent() ? "Igmp::QuerierConfigDirSm" : "null"; })
        .value("fwkKey", AttributeKind::scalar, "Mox::Name", &QuerierSm::fwkKey)
        .operation("hasNotificationActiveIs",
                   static_cast<Switch<QuerierSm>>(&QuerierSm::hasNotificationActiveIs), {"b"})
        .operation("moxDoZombieReactors",
                   static_cast<Switch<QuerierSm>>(&QuerierSm::moxDoZombieReactors), {"zombie"});
    return t;
  }();
  return type;
}

// There is a factory here and none in the querier's record, because queriers come from
// querierSmIs(). The factory's argument names stand in the order of querierConfigDirSmFactory's
// parameters and must move with them.
const Mox::Type& QuerierConfigDirSm::moxType() {
  static constexpr const char* kName = "Igmp::QuerierConfigDirSm";
  static const Mox::Type type = [] {
    using Mox::AttributeKind;
    using Dir = QuerierConfigDirSm;
    Mox::Type t(kName, Mox::TypeKind::other);
    // The builder has a name here because the chain is interrupted: querierSm is made by hand and
    // added to the record before the builder goes on with the operations.
    Mox::TypeBuilder<Dir> b(t, kName);
    b.value("moxFwkActivity", AttributeKind::scalar, "Mox::ActivityConfig", &Dir::moxFwkActivity)
        .entity("querierConfigDir", AttributeKind::ref, "ref Igmp::QuerierConfigDir",
                &Dir::querierConfigDir, &Dir::querierConfigDirIs)
        .entity("querierStatusDir", AttributeKind::ref, "ref Igmp::QuerierStatusDir",
                &Dir::querierStatusDir, &Dir::querierStatusDirIs)
        .value("timerWheel", AttributeKind::scalar, "Kov::TimerWheel const", &Dir::timerWheel);
    // The queriers by name.
    Mox::Attribute queriers(t.nextAttributeId(), "querierSm", AttributeKind::childColl,
                            "coll Mox::Name -> Igmp::QuerierSm");
    // Reads the live collection on each call, so queriers on VLANs 10 and 20 give the keys "10"
    // and "20", and no queriers give an empty list. kName needs no capture because it is a static
    // constant.
    queriers.keys = [](const Mox::PtrInterface& o) {
      std::vector<std::string> out;
      for (auto it = Mox::type_detail::as<Dir>(o, kName).querierSmIterator(); it; ++it) {
        out.push_back(it.key());
      }
      return out;
    };
    t.attributeIs(std::move(queriers));
    // Both handlers are overloaded, so the cast picks the form that takes a name; without it the
    // address would be ambiguous.
    b.operation("handleQuerierConfigDir",
                static_cast<void (Dir::*)(const Mox::String8&)>(&Dir::handleQuerierConfigDir),
                {"name"})
        .operation("handleQuerierStatusDir",
                   static_cast<void (Dir::*)(const Mox::String8&)>(&Dir::handleQuerierStatusDir),
                   {"name"})
        .value("initialized", AttributeKind::scalar, "bool", &Dir::initialized,
               &Dir::initializedIs)
        .operation("handleInitialized", &Dir::handleInitialized, {})
        .operation("hasNotificationActiveIs",
                   static_cast<Switch<Dir>>(&Dir::hasNotificationActiveIs), {"b"})
        .operation("moxDoZombieReactors", static_cast<Switch<Dir>>(&Dir::moxDoZombieReactors),
                   {"zombie"})
        .factory(&querierConfigDirSmFactory,
                 {"moxFwkActivity", "querierConfigDir", "querierStatusDir", "timerWheel"});
    return t;
  }();
  return type;
}

namespace {

// Code that asks for a record earlier during load still gets a complete one, since the record is
// built inside moxType() and not here.
const Mox::TypeRegistration querierSmRegistration(QuerierSm::moxType());
const Mox::TypeRegistration querierConfigDirSmRegistration(QuerierConfigDirSm::moxType());

}  // namespace

}  // namespace Igmp
