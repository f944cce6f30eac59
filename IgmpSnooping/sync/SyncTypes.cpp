// The type records of the peer synchronisation's state machines, through
// which the host and the generic attribute interface reach them by name:
// the core's peer synchronisation and the ageing of an advertised source,
// the merge, a down MLAG interface's keepalive and the initial
// synchronisation.
#include "IgmpSnooping/sync/CoreSmPeerSync.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSm.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSmInit.h"
#include "Mox/Type.h"

namespace Bridging::IgmpSnooping {

const Mox::Type& CorePeerSyncSm::moxType() {
  // Has static storage, so the lambda below can use it without a capture. The same name goes to
  // the type and to its builder.
  static constexpr const char* kName = "Bridging::IgmpSnooping::CorePeerSyncSm";
  // Built by the first call and shared by all later ones. C++ runs the initialiser once even if
  // threads race to it, and a caller in another file's static initialisation still gets a finished
  // record.
  static const Mox::Type type = [] {
    using C = CorePeerSyncSm;
    using K = Mox::AttributeKind;
    Mox::Type t(kName, Mox::TypeKind::other);
    // Each entry ties a name and a type string to a member pointer. The compiler checks the
    // pointers but not the strings, so a renamed or retyped member needs its text changed by hand.
    // An entry with a getter alone, such as "status", can only be read; a second pointer, as for
    // "advVlanStatus", is the setter. The braced lists name an operation's parameters in order, so
    // {"membership", "time"} must follow the method's signature. There is no factory here, so this
    // record offers no way to build the machine by name.
    Mox::TypeBuilder<CorePeerSyncSm>(t, kName)
        .value("moxFwkActivity", K::scalar, "Mox::ActivityConfig", &C::moxFwkActivity)
        .entity("status", K::ctorArg, "Bridging::IgmpSnooping::IgmpContextStatus", &C::status)
        .entity("advVlanStatus", K::ref, "ref Bridging::IgmpSnooping::SyncVlanStatus",
                &C::advVlanStatus, &C::advVlanStatusIs)
        .entity("peerVlanStatus", K::ref, "ref Bridging::IgmpSnooping::SyncVlanStatus const",
                &C::peerVlanStatus, &C::peerVlanStatusIs)
        .entity("timerWheel", K::ctorArg, "ref Kov::TimerWheel const", &C::timerWheel)
        .entity("mlagInfo", K::ref, "ref IgmpSnooping::MlagInfo const", &C::mlagInfo,
                &C::mlagInfoIs)
        .value("vlanId", K::derived, "Bridging::VlanId", &C::vlanId)
        .byKey("peerGroupStatus",
               "coll Zenap::IpAddr -> Bridging::IgmpSnooping::CorePeerSyncSm::MoxPeerGroupStatus",
               &C::moxPeerGroupStatus)
        .byKey("groupStatus",
               "coll Zenap::IpAddr -> Bridging::IgmpSnooping::CorePeerSyncSm::MoxGroupStatus",
               &C::groupStatus)
        .owner("coreSm", "Bridging::IgmpSnooping::CoreSm", &C::coreSm)
        .operation("doPeerIgmpGroupNoInfo", &C::doPeerIgmpGroupNoInfo,
                   {"group", "intfId", "reporter", "lastRcvd", "isPeerOffsetValid", "peerOffset"})
        .operation("doPeerIgmpGroupSrcNoInfo", &C::doPeerIgmpGroupSrcNoInfo,
                   {"group", "intfId", "reporter", "src", "lastRcvd", "isPeerOffsetValid",
                    "peerOffset"})
        .operation("doPeerIgmpGroupExcludeMode", &C::doPeerIgmpGroupExcludeMode,
                   {"group", "intfId", "reporter", "lastRcvd", "isPeerOffsetValid", "peerOffset"})
        .operation("doPeerIgmpGroupIncludeMode", &C::doPeerIgmpGroupIncludeMode,
                   {"group", "intfId", "reporter", "lastRcvd", "isPeerOffsetValid", "peerOffset"})
        .operation("doPeerIgmpGroupExcludeModeMembership",
                   &C::doPeerIgmpGroupExcludeModeMembership, {"membership", "time"})
        .operation("addNegMembershipMode", &C::addNegMembershipMode,
                   {"group", "intfId", "reporter", "mode"})
        .operation("addNegMembershipSrc", &C::addNegMembershipSrc,
                   {"group", "intfId", "reporter", "source"})
        .switches();
    return t;
  }();
  return type;
}

// Leads from an instance to its record. The pointer refers to the static object above, so it stays
// valid after the instance has gone and must not be deleted.
const Mox::Type* CorePeerSyncSm::fwkType() const { return &moxType(); }

namespace {

// Builds one by name (the generic attribute interface; the core peer
// synchronisation builds its own, owned by its reporter reactor). One built
// by name has no owning reactor.
Mox::ValidPtr<NegMembershipSm> negMembershipSmFactory(
    const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity, Zenap::IpAddr src, Zenap::IpAddr reporter,
    Zenap::IpAddr group, Zenap::IntfId intfId, const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel) {
  // The seven parameters stand in the order of the names given to `.factory` below, and the
  // closing null is the absent owning reactor. A parameter added or moved here needs the same
  // change in that list.
  return Mox::ValidPtr<NegMembershipSm>(Mox::make<NegMembershipSm>(
      moxFwkActivity, src, reporter, group, intfId, advVlanStatus, timerWheel, nullptr));
}

// A free function local to this file, where the other machines have a static moxType(). From
// outside, the record is reached through fwkType() or by its registered name.
const Mox::Type& negMembershipSmType() {
  static constexpr const char* kName = "Bridging::IgmpSnooping::NegMembershipSm";
  static const Mox::Type type = [] {
    using C = NegMembershipSm;
    using Switch = void (C::*)(bool);
    Mox::Type t(kName, Mox::TypeKind::other);
    // The addresses, the interface, the advertised status and the wheel are constructor arguments
    // without setters, so they stay as built; of the values only "timeout" can be written. The two
    // switches are listed as ordinary operations, with a cast to the `Switch` signature that
    // settles which function is meant should the name be overloaded. "agingTimerExpired" and
    // "resetTimer" are callable by name too, so both can run without the timer having fired.
    Mox::TypeBuilder<C>(t, kName)
        .value("moxFwkActivity", Mox::AttributeKind::scalar, "Mox::ActivityConfig",
               &C::moxFwkActivity)
        .value("src", Mox::AttributeKind::ctorArg, "Zenap::IpAddr", &C::src)
        .value("reporter", Mox::AttributeKind::ctorArg, "Zenap::IpAddr", &C::reporter)
        .value("group", Mox::AttributeKind::ctorArg, "Zenap::IpAddr", &C::group)
        .value("intfId", Mox::AttributeKind::ctorArg, "Zenap::IntfId", &C::intfId)
        .entity("advVlanStatus", Mox::AttributeKind::ctorArg,
                "ref Bridging::IgmpSnooping::SyncVlanStatus", &C::advVlanStatus)
        .entity("timerWheel", Mox::AttributeKind::ctorArg, "ref Kov::TimerWheel const",
                &C::timerWheel)
        .operation("agingTimerExpired", &C::agingTimerExpired, {})
        // The aging timer, read as the time it is armed at.
        .value("agingTimer", Mox::AttributeKind::derived, "Mox::Seconds", &C::agingTimerTime)
        .value("timeout", Mox::AttributeKind::scalar, "Mox::Seconds", &C::timeout, &C::timeoutIs)
        .operation("resetTimer", &C::resetTimer, {})
        .value("initialized", Mox::AttributeKind::scalar, "bool", &C::initialized)
        .operation("handleInitialized", &C::handleInitialized, {})
        .operation("hasNotificationActiveIs", static_cast<Switch>(&C::hasNotificationActiveIs),
                   {"b"})
        .operation("moxDoZombieReactors", static_cast<Switch>(&C::moxDoZombieReactors),
                   {"zombie"})
        .factory(&negMembershipSmFactory, {"moxFwkActivity", "src", "reporter", "group", "intfId",
                                           "advVlanStatus", "timerWheel"});
    return t;
  }();
  return type;
}

// Nothing refers to these two objects by name; they exist for their constructors, which run during
// static initialisation and hand over the records. Removing one as unused would take its type out
// of the registry. Building it also forces the record to be made at that point, if nothing asked
// for it sooner.
const Mox::TypeRegistration corePeerSyncSmRegistration(CorePeerSyncSm::moxType());
const Mox::TypeRegistration negMembershipSmRegistration(negMembershipSmType());

}  // namespace

// Defined outside the unnamed namespace because it is a member of a class declared in a header; it
// can still call the helper, which is in the same file.
const Mox::Type* NegMembershipSm::fwkType() const { return &negMembershipSmType(); }

}  // namespace Bridging::IgmpSnooping

namespace Bridging::IgmpSnooping::Sync {

const Mox::Type& SyncVlanSm::moxType() {
  static constexpr const char* kName = "Bridging::IgmpSnooping::Sync::SyncVlanSm";
  // Same pattern as above: one record, filled by the lambda on the first call. `Eth` shortens the
  // casts that pick an overload taking an address.
  static const Mox::Type type = [] {
    using C = SyncVlanSm;
    using K = Mox::AttributeKind;
    using Eth = const Zenap::EthAddr&;
    Mox::Type t(kName, Mox::TypeKind::other);
    // A named builder, unlike the temporaries elsewhere, because the chain is interrupted: one
    // attribute is put on `t` by hand before the second half goes on.
    Mox::TypeBuilder<C> b(t, kName);
    // The statuses this machine writes to, "advVlanStatus" and "vlanStatus", are constructor
    // arguments and read-only here. Its inputs, "localVlanStatus", "peerVlanStatus" and
    // "mlagInfo", have setters. These are the machine's ordinary mutators, so writing
    // "peerVlanStatus" by name runs peerVlanStatusIs with the whole merge or retraction behind it
    // and does not merely store a reference.
    b.value("moxFwkActivity", K::scalar, "Mox::ActivityConfig", &C::moxFwkActivity)
        .value("vlanId", K::ctorArg, "Bridging::VlanId", &C::vlanId)
        .entity("localVlanStatus", K::ref, "ref Bridging::IgmpSnooping::VlanStatus const",
                &C::localVlanStatus, &C::localVlanStatusIs)
        .entity("advVlanStatus", K::ctorArg, "Bridging::IgmpSnooping::SyncVlanStatus",
                &C::advVlanStatus)
        .entity("vlanStatus", K::ctorArg, "Bridging::IgmpSnooping::VlanStatus", &C::vlanStatus)
        .entity("peerVlanStatus", K::ref, "ref Bridging::IgmpSnooping::SyncVlanStatus const",
                &C::peerVlanStatus, &C::peerVlanStatusIs)
        .entity("mlagInfo", K::ref, "ref IgmpSnooping::MlagInfo const", &C::mlagInfo,
                &C::mlagInfoIs)
        .entity("ethIntfStatusDir", K::ctorArg, "ref Interface::EthIntfStatusDir const",
                &C::ethIntfStatusDir)
        .entity("timerWheel", K::ctorArg, "ref Kov::TimerWheel const", &C::timerWheel)
        .entity("contextStatus", K::ctorArg, "Bridging::IgmpSnooping::IgmpContextStatus",
                &C::contextStatus)
        .owner("parentSm", "IgmpShim::GlueVlanSm", &C::parentSm);
    {
      // The peer's IGMP group addresses with their counts, by address.
      Mox::Attribute a(t.nextAttributeId(), "igmpGroup", K::valueColl,
                       "coll Zenap::IpAddr -> U32");
      // Read by key: given an address, it returns the count kept by addPeerIgmpGroupIp, which is 2
      // when two member interfaces of the peer list that address. The lambda captures nothing and
      // takes the machine as an argument, so one getter serves all instances.
      Mox::entryGetter<C, Zenap::IpAddr>(
          a, kName, [](const C& c, const Zenap::IpAddr& g) { return c.igmpGroup(g); });
      // The attribute is moved into the type, so `a` must not be used after this; it has to be
      // complete before the call.
      t.attributeIs(std::move(a));
    }
    // Handlers that exist with and without a key, such as handleLocalRouterIntf, are given twice.
    // The cast selects the form for one interface or group, and the last argument is the form that
    // walks all of them. Operations act on the live machine: "delMlagIntfDownStatus" drops a
    // record and its keepalive at once, and each "addPeerIgmpGroupIp" raises a count that needs
    // its own removal. "reviewQuantum" belongs to the class, so its getter ignores the object. The
    // factory's names must keep the order of its parameters.
    b.operation("addPeerIgmpGroupIp", &C::addPeerIgmpGroupIp, {"addr"})
        .operation("removePeerIgmpGroupIp", &C::removePeerIgmpGroupIp, {"addr"})
        .value("mlagIntfDownTimeout", K::scalar, "Mox::Seconds", &C::mlagIntfDownTimeout,
               &C::mlagIntfDownTimeoutIs)
        .keyed("mlagIntfDownStatus", K::childColl,
               "coll Zenap::IntfId -> Bridging::IgmpSnooping::Sync::IntfToEthAddrCol",
               &C::mlagIntfDownStatusIterator, &C::mlagIntfDownStatus)
        .byKey("mlagIntfDownSm",
               "coll Zenap::IntfId -> Bridging::IgmpSnooping::Sync::MlagIntfDownSm",
               &C::mlagIntfDownSm)
        .operation("delMlagIntfDownStatus", &C::delMlagIntfDownStatus, {"intf"})
        .operation("addToMlagIntfDownRouterIntf", &C::addToMlagIntfDownRouterIntf, {"intf"})
        .operation("addToMlagIntfDownEthGroup", &C::addToMlagIntfDownEthGroup, {"group", "intf"})
        .operation("delFromMlagIntfDownRouterIntf", &C::delFromMlagIntfDownRouterIntf, {"intf"})
        .operation("delFromMlagIntfDownEthGroup", &C::delFromMlagIntfDownEthGroup,
                   {"group", "intf"})
        .operation("maybeCancelExpiryTimer", &C::maybeCancelExpiryTimer, {"intf"})
        .operation("isMlagIntfAndDown", &C::isMlagIntfAndDown, {"intf"})
        .operation("anyMlagIntfDownForEthGroup", &C::anyMlagIntfDownForEthGroup, {"group"})
        .operation("anyMlagIntfDownForRouterIntf", &C::anyMlagIntfDownForRouterIntf, {})
        .operation("handlePeerVlanStatus", &C::handlePeerVlanStatus, {})
        .operation("updateVlanEthGroupPeerLinkIntf", &C::updateVlanEthGroupPeerLinkIntf,
                   {"group", "intf", "force"})
        .operation("updateVlanEthGroupIntf", &C::updateVlanEthGroupIntf, {"group", "intf"})
        .operation("updateAdvVlanEthGroupIntf", &C::updateAdvVlanEthGroupIntf, {"group", "intf"})
        .operation("addPeerLinkToEthGroup", &C::addPeerLinkToEthGroup, {"group"})
        .operation("validatePeerLinkInEthGroup", &C::validatePeerLinkInEthGroup, {"group"})
        .operation("addPeerLinkToRouterIntf", &C::addPeerLinkToRouterIntf, {})
        .operation("validatePeerLinkInRouterIntf", &C::validatePeerLinkInRouterIntf, {})
        .operation("handleRouterIntf", &C::handleRouterIntf, {"intf"})
        .operation("handleLocalRouterIntf",
                   static_cast<void (C::*)(Zenap::IntfId)>(&C::handleLocalRouterIntf), {"intf"},
                   &C::handleLocalRouterIntf)
        .operation("handleFloodsetFlag", &C::handleFloodsetFlag, {})
        .operation("handleLocalEthGroup", static_cast<void (C::*)(Eth)>(&C::handleLocalEthGroup),
                   {"group"}, &C::handleLocalEthGroup)
        .byKey("localEthGroup", "coll Zenap::EthAddr -> SyncVlanSm::MoxLocalEthGroup",
               &C::localEthGroup)
        .operation("handlePeerRouterIntf",
                   static_cast<void (C::*)(Zenap::IntfId)>(&C::handlePeerRouterIntf), {"intf"},
                   &C::handlePeerRouterIntf)
        .operation("handlePeerEthGroupIntfDel", &C::handlePeerEthGroupIntfDel, {"group", "intf"})
        .operation("handlePeerEthGroup", static_cast<void (C::*)(Eth)>(&C::handlePeerEthGroup),
                   {"group"}, &C::handlePeerEthGroup)
        .byKey("peerEthGroup", "coll Zenap::EthAddr -> SyncVlanSm::MoxPeerEthGroup",
               &C::peerEthGroup)
        .value("bookmarkGrp", K::scalar, "Zenap::EthAddr", &C::bookmarkGrp, &C::bookmarkGrpIs)
        .value("bookmarkIntf", K::scalar, "Zenap::IntfId", &C::bookmarkIntf, &C::bookmarkIntfIs)
        .entity("clock", K::ref, "timer Mox::Clock const", &C::clock)
        .entity("reviewTimer", K::ref, "Kov::ReviewTimer", &C::reviewTimer)
        .value("reviewedOnce", K::scalar, "bool", &C::reviewedOnce, &C::reviewedOnceIs)
        .value("reviewQuantum", K::derived, "Mox::Seconds",
               [](const C&) { return C::reviewQuantum; })
        .operation("doReview", &C::doReview, {})
        .value("initialized", K::scalar, "bool", &C::initialized, &C::initializedIs)
        .operation("handleInitialized", &C::handleInitialized, {})
        .switches()
        .factory(&syncVlanSmFactory,
                 {"vlanId", "localVlanStatus", "advVlanStatus", "vlanStatus", "peerVlanStatus",
                  "mlagInfo", "ethIntfStatusDir", "timerWheel", "contextStatus", "parentSm"});
    return t;
  }();
  return type;
}

const Mox::Type* SyncVlanSm::fwkType() const { return &moxType(); }

const Mox::Type& MlagIntfDownSm::moxType() {
  static constexpr const char* kName = "Bridging::IgmpSnooping::Sync::MlagIntfDownSm";
  static const Mox::Type type = [] {
    using C = MlagIntfDownSm;
    using K = Mox::AttributeKind;
    Mox::Type t(kName, Mox::TypeKind::other);
    // "intfId" is the key under which the parent keeps the machine. "keepAliveTimer" goes through
    // keepAliveTime(), so it reads as infinite when there is no timer, and it cannot be set;
    // "updateTimer" is the way to move it. Calling "keepAliveTimerExpired" by name does the full
    // work of an expiry: it withdraws what the local side no longer lists and deletes the machine
    // with its record. The factory also switches notifications on, which the constructor alone
    // does not do.
    Mox::TypeBuilder<C>(t, kName)
        .value("intfId", K::key, "Zenap::IntfId", &C::intfId)
        .owner("parentSm", "Bridging::IgmpSnooping::Sync::SyncVlanSm", &C::parentSm)
        .entity("col", K::ctorArg, "Bridging::IgmpSnooping::Sync::IntfToEthAddrCol", &C::col)
        .entity("timerWheel", K::ctorArg, "ref Kov::TimerWheel const", &C::timerWheel)
        // The keepalive timer, read as the time it is armed at.
        .value("keepAliveTimer", K::derived, "Mox::Seconds", &C::keepAliveTime)
        .value("initialized", K::scalar, "bool", &C::initialized, &C::initializedIs)
        .operation("handleInitialized", &C::handleInitialized, {})
        .operation("updateTimer", &C::updateTimer, {})
        .operation("keepAliveTimerExpired", &C::keepAliveTimerExpired, {})
        .switches()
        .factory(&mlagIntfDownSmFactory, {"intfId", "parentSm", "col", "timerWheel"});
    return t;
  }();
  return type;
}

// The same record for every instance, so two machines can be compared by type through this
// pointer.
const Mox::Type* MlagIntfDownSm::fwkType() const { return &moxType(); }

const Mox::Type& SyncInitSm::moxType() {
  static constexpr const char* kName = "Bridging::IgmpSnooping::Sync::SyncInitSm";
  static const Mox::Type type = [] {
    using C = SyncInitSm;
    using K = Mox::AttributeKind;
    Mox::Type t(kName, Mox::TypeKind::other);
    // The roles differ from those in SyncVlanSm. Here "vlanStatus" is the const reference and
    // "localVlanStatus" the writable one, and "advVlanStatus" can be replaced after construction.
    // The bookmarks, "reviewedOnce" and "initialized" have getters only, so progress can be
    // watched by name but not altered, while SyncVlanSm gives setters for its own. The three
    // review operations can be called one by one. "handleRouterIntf" is again given in two forms,
    // for one interface and for all.
    Mox::TypeBuilder<C>(t, kName)
        .value("moxFwkActivity", K::scalar, "Mox::ActivityConfig", &C::moxFwkActivity)
        .value("vlanId", K::ctorArg, "Bridging::VlanId", &C::vlanId)
        .entity("localVlanStatus", K::ref, "ref Bridging::IgmpSnooping::VlanStatus",
                &C::localVlanStatus, &C::localVlanStatusIs)
        .entity("advVlanStatus", K::ref, "ref Bridging::IgmpSnooping::SyncVlanStatus",
                &C::advVlanStatus, &C::advVlanStatusIs)
        .entity("vlanStatus", K::ref, "ref Bridging::IgmpSnooping::VlanStatus const",
                &C::vlanStatus, &C::vlanStatusIs)
        .entity("mlagInfo", K::ref, "ref IgmpSnooping::MlagInfo const", &C::mlagInfo,
                &C::mlagInfoIs)
        .entity("insertChangeSet", K::ref, "Bridging::IgmpSnooping::Sync::EthGroupChangeSet",
                &C::insertChangeSet)
        .entity("reviewChangeSet", K::ref, "Bridging::IgmpSnooping::Sync::EthGroupChangeSet",
                &C::reviewChangeSet)
        .value("bookmarkGrp", K::scalar, "Zenap::EthAddr", &C::bookmarkGrp)
        .value("bookmarkIntf", K::scalar, "Zenap::IntfId", &C::bookmarkIntf)
        .entity("clock", K::ref, "timer Mox::Clock const", &C::clock)
        .entity("syncInitStatus", K::ctorArg, "Bridging::IgmpSnooping::Sync::SyncInitStatus",
                &C::syncInitStatus)
        .entity("reviewTimer", K::ref, "Kov::ReviewTimer", &C::reviewTimer)
        .value("reviewedOnce", K::scalar, "bool", &C::reviewedOnce)
        .value("reviewQuantum", K::derived, "Mox::Seconds",
               [](const C&) { return C::reviewQuantum; })
        .value("numPendingChanges", K::scalar, "U32", &C::numPendingChanges)
        .value("initialized", K::scalar, "bool", &C::initialized)
        .operation("handleEthGroupIntfChange", &C::handleEthGroupIntfChange, {"group", "intf"})
        .operation("updateVlanEthGroupIntf", &C::updateVlanEthGroupIntf, {"group", "intf"})
        .operation("handleRouterIntf",
                   static_cast<void (C::*)(Zenap::IntfId)>(&C::handleRouterIntf), {"intf"},
                   &C::handleRouterIntf)
        .operation("doUpdateReviewTimer", &C::doUpdateReviewTimer, {})
        .operation("doReviewChangeSet", &C::doReviewChangeSet, {})
        .operation("doReviewVlanStatus", &C::doReviewVlanStatus, {})
        .operation("doReview", &C::doReview, {})
        .operation("handleInitialized", &C::handleInitialized, {})
        .switches()
        .factory(&syncInitSmFactory, {"vlanId", "localVlanStatus", "advVlanStatus", "vlanStatus",
                                      "mlagInfo", "clock", "syncInitStatus"});
    return t;
  }();
  return type;
}

const Mox::Type* SyncInitSm::fwkType() const { return &moxType(); }

namespace {
// As with the registrations above, these work through their constructors alone. Within this file
// they are initialised from top to bottom, so the two core types are registered before these
// three. A new state machine needs a line here as well as its record, or it cannot be found by
// name.
const Mox::TypeRegistration syncVlanSmRegistration(SyncVlanSm::moxType());
const Mox::TypeRegistration mlagIntfDownSmRegistration(MlagIntfDownSm::moxType());
const Mox::TypeRegistration syncInitSmRegistration(SyncInitSm::moxType());
}  // namespace

}  // namespace Bridging::IgmpSnooping::Sync
