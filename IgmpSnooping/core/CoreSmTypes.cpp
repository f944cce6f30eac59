// The type records of the snooping core's state machines, through which the
// host and the generic attribute interface reach them by name: the core, its
// router and querier state machines, the group, interface entry and
// membership state machines and the query spoofer. Each record lists the
// attributes in the class's declaration order, then the computed
// readings and the operations offered by name; the classes only
// declare fwkType(), defined here.
#include <string>

#include "IgmpSnooping/core/CoreSm.h"
#include "Mox/Type.h"

namespace Bridging::IgmpSnooping {

namespace {

using Mox::AttributeKind;

const Mox::Type& coreSmType() {
  static constexpr const char* kName = "Bridging::IgmpSnooping::CoreSm";
  static const Mox::Type type = [] {
    using C = CoreSm;
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<C> b(t, kName);
    b.value("moxFwkActivity", AttributeKind::scalar, "Mox::ActivityConfig", &C::moxFwkActivity);
    // The enabled interfaces: read, written and removed by interface.
    b.values("enabledIntf", "coll Zenap::IntfId -> bool", &C::enabledIntfIterator,
             &C::enabledIntf, &C::enabledIntfIs,
             static_cast<bool (C::*)(const Zenap::IntfId&)>(&C::enabledIntfDel),
             &C::enabledIntfSize);
    b.keyed("intfQuerySpoofer", AttributeKind::childColl,
            "coll Zenap::IntfId -> Bridging::IgmpSnooping::IntfQuerySpoofer",
            &C::intfQuerySpooferIterator, &C::intfQuerySpoofer)
        .entity("globalConfig", AttributeKind::ctorArg, "ref Bridging::IgmpSnooping::Config const",
                &C::globalConfig)
        .entity("status", AttributeKind::ref, "ref Bridging::IgmpSnooping::IgmpContextStatus",
                &C::status, &C::statusIs)
        .entity("counterDir", AttributeKind::ctorArg, "ref Bridging::IgmpSnooping::IgmpCounterDir",
                &C::counterDir)
        .entity("config", AttributeKind::ctorArg,
                "ref Bridging::IgmpSnooping::IgmpContextConfig const", &C::config)
        .entity("profileConfig", AttributeKind::ctorArg, "ref IgmpProfile::ProfileConfig const",
                &C::profileConfig)
        .entity("timerWheel", AttributeKind::ctorArg, "ref Kov::TimerWheel const", &C::timerWheel)
        .entity("groupLimitExceededTimer", AttributeKind::ref, "timer Kov::TimerWheel const",
                &C::groupLimitExceededTimer, &C::groupLimitExceededTimerIs)
        .value("queriesSentForRestart", AttributeKind::scalar, "U32", &C::queriesSentForRestart,
               &C::queriesSentForRestartIs)
        .entity("coreSmRestoreTimer", AttributeKind::ref, "timer Kov::TimerWheel const",
                &C::coreSmRestoreTimer, &C::coreSmRestoreTimerIs)
        .entity("flooder", AttributeKind::ref, "ref Bridging::IgmpSnooping::IgmpSnoopingFlooder",
                &C::flooder, &C::flooderIs)
        .entity("intfStateControl", AttributeKind::ref, "ref IgmpSnooping::IntfStateControls",
                &C::intfStateControl, &C::intfStateControlIs)
        .entity("ethIntfStatusDir", AttributeKind::ref, "ref Interface::EthIntfStatusDir const",
                &C::ethIntfStatusDir, &C::ethIntfStatusDirIs)
        .keyed("groupSm", AttributeKind::childColl,
               "coll Zenap::IpAddr -> Bridging::IgmpSnooping::CoreGroupMembershipSm",
               &C::groupSmIterator, &C::groupSm)
        .keyed("routerSm", AttributeKind::childColl,
               "coll Zenap::IpAddr -> Bridging::IgmpSnooping::CoreRouterSm", &C::routerSmIterator,
               &C::routerSm)
        .value("confidence", AttributeKind::scalar, "U32", &C::confidence, &C::confidenceIs)
        .value("confidenceIncDelay", AttributeKind::scalar, "Mox::Seconds", &C::confidenceIncDelay,
               &C::confidenceIncDelayIs)
        .entity("querierSm", AttributeKind::ref, "owned Bridging::IgmpSnooping::CoreQuerierSm",
                &C::querierSm)
        .entity("querierNotPresentTimer", AttributeKind::ref, "timer Kov::TimerWheel const",
                &C::querierNotPresentTimer, &C::querierNotPresentTimerIs)
        .entity("syncSm", AttributeKind::ref, "owned Bridging::IgmpSnooping::CorePeerSyncSm",
                &C::syncSm)
        .value("initialized", AttributeKind::scalar, "bool", &C::initialized, &C::initializedIs)
        .value("mox_moreConfidence_CurrentCase", AttributeKind::scalar,
               "Bridging::IgmpSnooping::CoreSm::Mox_MoreConfidence_EnumCase",
               &C::mox_moreConfidence_CurrentCase)
        .entity("moreConfidence_Timer", AttributeKind::ref, "timer Mox::Clock const",
                &C::moreConfidence_Timer, &C::moreConfidence_TimerIs)
        // Computed on reading.
        .value("vlanId", AttributeKind::derived, "Bridging::VlanId", &C::vlanId)
        .value("coreSmStateRebuilding", AttributeKind::derived, "bool", &C::coreSmStateRebuilding)
        .value("maxNumQuerierNotSeen", AttributeKind::derived, "U32",
               [](const C&) { return C::maxNumQuerierNotSeen(); })
        // Offered by name.
        .operation("handleDisabledIntf", &C::handleDisabledIntf, {"intfId", "overrideDownState"})
        .operation("createIntfQuerySpoofer", &C::createIntfQuerySpoofer, {"intf"});
    b.switches();
    b.factory(&coreSmFactory, {"moxFwkActivity", "globalConfig", "status", "counterDir", "config",
                               "profileConfig", "timerWheel", "querierNotPresentTimer"});
    return t;
  }();
  return type;
}

const Mox::Type& coreRouterSmType() {
  static constexpr const char* kName = "Bridging::IgmpSnooping::CoreRouterSm";
  static const Mox::Type type = [] {
    using C = CoreRouterSm;
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<C> b(t, kName);
    b.value("moxFwkActivity", AttributeKind::scalar, "Mox::ActivityConfig", &C::moxFwkActivity)
        .value("addr", AttributeKind::key, "Zenap::IpAddr", &C::addr)
        .entity("router", AttributeKind::ref, "ref Bridging::IgmpSnooping::MulticastRouter const",
                &C::router)
        .value("routerTimer", AttributeKind::ref, "timer Kov::TimerWheel const", &C::routerTimer)
        // Written by name only: a pending delayed move.
        .value("routerMove", AttributeKind::scalar,
               "Bridging::IgmpSnooping::CoreRouterSm::RouterMove", &C::routerMove,
               &C::routerMoveIs)
        .value("routerMoveTimer", AttributeKind::ref, "timer Kov::TimerWheel const",
               &C::routerMoveTimer)
        .value("initialized", AttributeKind::scalar, "bool", &C::initialized)
        .owner("coreSm", "Bridging::IgmpSnooping::CoreSm", &C::coreSm)
        .operation("handleRouterLastHeard", &C::handleRouterLastHeard, {})
        .operation("handleRouterExpire", &C::handleRouterExpire, {})
        .operation("handleRouterTimer", &C::handleRouterTimer, {})
        .operation("handleRouterMoveTimer", &C::handleRouterMoveTimer, {})
        .operation("handleRouterMove", &C::handleRouterMove, {})
        .operation("handleInitialized", &C::handleInitialized, {});
    b.switches();
    return t;
  }();
  return type;
}

const Mox::Type& coreQuerierSmType() {
  static constexpr const char* kName = "Bridging::IgmpSnooping::CoreQuerierSm";
  static const Mox::Type type = [] {
    using C = CoreQuerierSm;
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<C> b(t, kName);
    b.value("moxFwkActivity", AttributeKind::scalar, "Mox::ActivityConfig", &C::moxFwkActivity)
        .entity("querier", AttributeKind::ref, "ref Bridging::IgmpSnooping::MulticastRouter",
                &C::querier, &C::querierIs)
        .entity("status", AttributeKind::ctorArg, "ref Bridging::IgmpSnooping::IgmpContextStatus",
                &C::status)
        .entity("querierTimer", AttributeKind::ref, "timer Kov::TimerWheel const",
                &C::querierTimer, &C::querierTimerIs)
        .value("initialized", AttributeKind::scalar, "bool", &C::initialized, &C::initializedIs)
        .operation("handleInitialized", &C::handleInitialized, {})
        .operation("handleQuerierExpire", &C::handleQuerierExpire, {})
        .operation("handleQuerierTimer", &C::handleQuerierTimer, {});
    b.switches();
    b.factory(&C::CoreQuerierSmIs, {"moxFwkActivity", "querier", "status", "timerWheel"});
    return t;
  }();
  return type;
}

const Mox::Type& intfQuerySpooferType() {
  static constexpr const char* kName = "Bridging::IgmpSnooping::IntfQuerySpoofer";
  static const Mox::Type type = [] {
    using C = IntfQuerySpoofer;
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<C> b(t, kName);
    b.value("moxFwkActivity", AttributeKind::scalar, "Mox::ActivityConfig", &C::moxFwkActivity)
        .value("intf", AttributeKind::key, "Zenap::IntfId", &C::intf)
        .entity("globalConfig", AttributeKind::ctorArg, "ref Bridging::IgmpSnooping::Config const",
                &C::globalConfig)
        .entity("status", AttributeKind::ctorArg,
                "ref Bridging::IgmpSnooping::IgmpContextStatus const", &C::status)
        .entity("queryTimer", AttributeKind::ref, "timer Kov::TimerWheel const", &C::queryTimer,
                &C::queryTimerIs)
        .value("queriesSent", AttributeKind::scalar, "U32", &C::queriesSent, &C::queriesSentIs)
        .value("initialized", AttributeKind::scalar, "bool", &C::initialized, &C::initializedIs)
        .owner("core", "Bridging::IgmpSnooping::CoreSm", &C::core)
        .operation("handleInitialized", &C::handleInitialized, {})
        .operation("handleQueryTimer", &C::handleQueryTimer, {});
    b.switches();
    return t;
  }();
  return type;
}

const Mox::Type& groupMembershipSmType() {
  static constexpr const char* kName = "Bridging::IgmpSnooping::CoreGroupMembershipSm";
  static const Mox::Type type = [] {
    using C = CoreGroupMembershipSm;
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<C> b(t, kName);
    b.value("moxFwkActivity", AttributeKind::scalar, "Mox::ActivityConfig", &C::moxFwkActivity)
        .value("addr", AttributeKind::key, "Zenap::IpAddr", &C::addr)
        .entity("igmpGroup", AttributeKind::ref, "ref Bridging::IgmpSnooping::IgmpGroup",
                &C::igmpGroup)
        .keyed("intfSm", AttributeKind::childColl,
               "coll Zenap::IntfId -> Bridging::IgmpSnooping::CoreIntfMembershipSm",
               &C::intfSmIterator, &C::intfSm)
        .value("initialized", AttributeKind::scalar, "bool", &C::initialized, &C::initializedIs)
        .owner("coreSm", "Bridging::IgmpSnooping::CoreSm", &C::coreSm)
        .operation("handleInitialized", &C::handleInitialized, {})
        .operation("handleGroupIntf", static_cast<void (C::*)(Zenap::IntfId)>(&C::handleGroupIntf),
                   {"intf"});
    b.switches();
    return t;
  }();
  return type;
}

const Mox::Type& intfMembershipSmType() {
  static constexpr const char* kName = "Bridging::IgmpSnooping::CoreIntfMembershipSm";
  static const Mox::Type type = [] {
    using C = CoreIntfMembershipSm;
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<C> b(t, kName);
    b.value("moxFwkActivity", AttributeKind::scalar, "Mox::ActivityConfig", &C::moxFwkActivity)
        .value("intf", AttributeKind::key, "Zenap::IntfId", &C::intf)
        .entity("intfStatus", AttributeKind::ref, "ref Bridging::IgmpSnooping::IgmpIntfStatus",
                &C::intfStatus)
        .entity("timerWheel", AttributeKind::ctorArg, "ref Kov::TimerWheel const", &C::timerWheel)
        .keyed("membership", AttributeKind::childColl,
               "coll Zenap::IpAddr -> Bridging::IgmpSnooping::CoreMembershipSm",
               &C::membershipIterator, &C::membership)
        .value("initialized", AttributeKind::scalar, "bool", &C::initialized, &C::initializedIs)
        .owner("groupSm", "Bridging::IgmpSnooping::CoreGroupMembershipSm", &C::groupSm)
        .operation("handleInitialized", &C::handleInitialized, {})
        .operation("handleIntfStatusMembership",
                   static_cast<void (C::*)(Zenap::IpAddr)>(&C::handleIntfStatusMembership),
                   {"reporter"});
    b.switches();
    return t;
  }();
  return type;
}

const Mox::Type& membershipSmType() {
  static constexpr const char* kName = "Bridging::IgmpSnooping::CoreMembershipSm";
  static const Mox::Type type = [] {
    using C = CoreMembershipSm;
    Mox::Type t(kName, Mox::TypeKind::other);
    Mox::TypeBuilder<C> b(t, kName);
    b.value("moxFwkActivity", AttributeKind::scalar, "Mox::ActivityConfig", &C::moxFwkActivity)
        .entity("membership", AttributeKind::ref, "ref Bridging::IgmpSnooping::IgmpMembership",
                &C::membership)
        .value("reporter", AttributeKind::key, "Zenap::IpAddr", &C::reporter)
        .value("peerFilterMode", AttributeKind::scalar, "Gmp::Igmp::IgmpFilterMode",
               &C::peerFilterMode, &C::peerFilterModeIs)
        .value("membershipTimer", AttributeKind::ref, "timer Kov::TimerWheel const",
               &C::membershipTimer)
        .value("initialized", AttributeKind::scalar, "bool", &C::initialized, &C::initializedIs)
        .owner("intfSm", "Bridging::IgmpSnooping::CoreIntfMembershipSm", &C::intfSm)
        .operation("handleInitialized", &C::handleInitialized, {})
        .operation("handleMembershipLastReport", &C::handleMembershipLastReport, {})
        .operation("handleMembershipExpire", &C::handleMembershipExpire, {})
        .operation("handleMembershipVersion", &C::handleMembershipVersion, {})
        .operation("handleMembershipTimer", &C::handleMembershipTimer, {});
    b.switches();
    b.factory(&coreMembershipSmFactory,
              {"moxFwkActivity", "membership", "membershipTimerWheel", "intfSm"});
    return t;
  }();
  return type;
}

const Mox::TypeRegistration coreSmRegistration(coreSmType());
const Mox::TypeRegistration coreRouterSmRegistration(coreRouterSmType());
const Mox::TypeRegistration coreQuerierSmRegistration(coreQuerierSmType());
const Mox::TypeRegistration intfQuerySpooferRegistration(intfQuerySpooferType());
const Mox::TypeRegistration groupMembershipSmRegistration(groupMembershipSmType());
const Mox::TypeRegistration intfMembershipSmRegistration(intfMembershipSmType());
const Mox::TypeRegistration membershipSmRegistration(membershipSmType());

}  // namespace

const Mox::Type* CoreSm::fwkType() const { return &coreSmType(); }
const Mox::Type* CoreRouterSm::fwkType() const { return &coreRouterSmType(); }
const Mox::Type* CoreQuerierSm::fwkType() const { return &coreQuerierSmType(); }
const Mox::Type* IntfQuerySpoofer::fwkType() const { return &intfQuerySpooferType(); }
const Mox::Type* CoreGroupMembershipSm::fwkType() const { return &groupMembershipSmType(); }
const Mox::Type* CoreIntfMembershipSm::fwkType() const { return &intfMembershipSmType(); }
const Mox::Type* CoreMembershipSm::fwkType() const { return &membershipSmType(); }

}  // namespace Bridging::IgmpSnooping
