/*
 * Builds and wires up the per-VLAN snooping core, and defines the trace and log handles that go
 * with it. The constructor binds the status, stores the inputs, runs the first handlers and then
 * binds the timers, while the initialised gate stays closed. Ports are enabled after construction,
 * and their changes take effect through handleEnabledIntf only once initializedIs(true) has run.
 * Flooding goes through doFlood, which recycles a single request object held by the core. Counters
 * are found through a cache indexed by interface number, and syncSmIs keeps or builds the peer
 * synchronisation child.
 */
#include "IgmpSnooping/core/CoreSm.h"

#include <cstdlib>
#include <ostream>

#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Exception.h"

namespace Bridging::IgmpSnooping {

// --- trace facilities, log messages, the detailed file ---------------------

namespace {

// Made when the library loads, in this order.
const Mox::TraceHandle rootPathBaseTrace("RootPathBase::Mox", false);
const Mox::TraceHandle packetTrace("IgmpSnoopingPacket", false);
const Mox::TraceHandle groupTimerTrace("IgmpSnoopingGroupTimer", false);
const Mox::TraceHandle restoreTrace("IgmpSnoopingRestore", false);
const Mox::TraceHandle syncTrace("IgmpSnoopingSync", false);

Mox::LogHandle groupLimitExceeded(
    "IGMPSNOOPING_GROUP_LIMIT_EXCEEDED", Mox::LogSeverity::warning,
    "IGMP group limit of %d groups exceeded in VLAN %d",
    "The switch detected that the number of IGMP groups joined by hosts in the specified VLAN "
    "exceeds the configured number allowed for this VLAN.",
    "Increase the max-groups limit for the VLAN or configure the hosts in the VLAN to join fewer "
    "groups.",
    0.0, 1.0, 0);
Mox::LogHandle groupLimitNoLongerExceeded(
    "IGMPSNOOPING_GROUP_LIMIT_NO_LONGER_EXCEEDED", Mox::LogSeverity::warning,
    "IGMP group limit of %d groups no longer exceeded in VLAN %d",
    "The switch detected that the number of IGMP groups joined by hosts in the specified VLAN no "
    "longer exceeds the VLAN's configured max-groups limit.",
    Mox::NoActionRequired, 0.0, 1.0, 0);
// Takes the VLAN alone, since with the limit removed there is no number to print; the message
// above takes the limit first and then the VLAN.
Mox::LogHandle groupLimitNoLongerExceededNoLimit(
    "IGMPSNOOPING_GROUP_LIMIT_NO_LONGER_EXCEEDED_NO_LIMIT", Mox::LogSeverity::warning,
    "IGMP group limit no longer exceeded in VLAN %d",
    "The switch detected that the number of IGMP groups joined by hosts in the specified VLAN no "
    "longer exceeds the VLAN's previously configured max-groups limit. Currently no limit is "
    "configured.",
    Mox::NoActionRequired, 0.0, 1.0, 0);
Mox::LogHandle noIgmpQuerier(
    "IGMPSNOOPING_NO_IGMP_QUERIER", Mox::LogSeverity::info,
    "No IGMP querier detected in VLAN %d. IGMP report received from %d on %d for %d",
    "The switch did not detect an IGMP querier running in the specified VLAN. This will cause "
    "multicast traffic to be flooded to all members of the VLAN.",
    "Configure an IGMP querier for the specified VLAN.", 0.0, 1.0, 0);

}  // namespace

// The handle is made on the first call and never deleted, so the reference stays usable during
// static initialisation and at exit, whatever order other objects are built or destroyed in.
const Mox::TraceHandle& coreTraceHandle() {
  static const Mox::TraceHandle* handle = new Mox::TraceHandle("IgmpSnoopingCore", false);
  return *handle;
}
// The handles above have internal linkage, so other source files can reach them only through these
// accessors.
const Mox::TraceHandle& packetTraceHandle() { return packetTrace; }
const Mox::TraceHandle& groupTimerTraceHandle() { return groupTimerTrace; }
const Mox::TraceHandle& restoreTraceHandle() { return restoreTrace; }
const Mox::TraceHandle& syncTraceHandle() { return syncTrace; }

Mox::LogHandle& groupLimitExceededLog() { return groupLimitExceeded; }
Mox::LogHandle& groupLimitNoLongerExceededLog() { return groupLimitNoLongerExceeded; }
Mox::LogHandle& groupLimitNoLongerExceededNoLimitLog() { return groupLimitNoLongerExceededNoLimit; }
Mox::LogHandle& noIgmpQuerierLog() { return noIgmpQuerier; }

Rapilog::Handle snoopRlHandle;

// Calling this again is harmless: once the handle is set, later calls return without opening
// anything.
void snoopRlHandleOpen() {
  if (snoopRlHandle) return;
  const Rapilog::SizeSpec spec = {0, 0, 0, 0, 0, 60, 60, 60, 60, 60};
  // Only the presence of the variable counts, so RAPILOGDIR set to an empty string also selects
  // the plain name.
  const char* name =
      std::getenv("RAPILOGDIR") ? "IgmpSnoopingDetailed.rl" : "IgmpSnoopingDetailed-%d.rl";
  snoopRlHandle = Rapilog::initialize_handle(name, spec, nullptr, 0);
}

// --- the core ----------------------------------------------------------------

std::ostream& operator<<(std::ostream& os, const CoreSm*) { return os << "CoreSm::"; }

CoreSm::CoreSm(const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
               const Mox::Ptr<Config const>& globalConfig,
               const Mox::Ptr<IgmpContextStatus>& status,
               const Mox::Ptr<IgmpCounterDir>& counterDir,
               const Mox::Ptr<IgmpContextConfig const>& config,
               const Mox::Ptr<IgmpProfile::ProfileConfig const>& profileConfig,
               const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
               const Mox::Ptr<Kov::TimerWheel const>& querierNotPresentTimerWheel)
    : StateMachine(moxFwkActivity), globalConfig_(globalConfig) {
  // The status reactor is bound before the remaining inputs are stored, so
  // its binding handlers see no config yet (they only trace at this point).
  statusIs(status);
  // Stored before any timer is bound, because binding a timer can run its handler at once and that
  // handler may read these members.
  counterDir_ = counterDir;
  config_ = config;
  profileConfig_ = profileConfig;
  timerWheel_ = timerWheel;
  querierNotPresentTimerIs(querierNotPresentTimerWheel);
  // The handlers without a key run once by hand here; initialized_ is still false at this point.
  handleEnabledIntf();
  handleGroup();
  handleRouter();
  groupLimitExceededTimerIs(timerWheel_);
  coreSmRestoreTimerIs(timerWheel_);
  // The status outlives the core, so one that is already confident on arrival marks the new core
  // as rebuilding, and one that is not clears the mark. A null status leaves nothing to mark.
  if (Mox::Ptr<IgmpContextStatus> s = this->status()) {
    s->coreSmStateRebuildingIs(s->confident());
  }
  // Comes after the rebuilding mark is settled, so this run sees its final value, unlike the one
  // that binding the wheel may have triggered earlier.
  handleQuerierNotPresentTimer();
}

// Teardown is called from the body because the members still exist there; they are destroyed only
// after it returns.
CoreSm::~CoreSm() { moxTeardown(); }

Mox::ValidPtr<CoreSm> coreSmFactory(
    const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity, const Mox::Ptr<Config const>& globalConfig,
    const Mox::Ptr<IgmpContextStatus>& status, const Mox::Ptr<IgmpCounterDir>& counterDir,
    const Mox::Ptr<IgmpContextConfig const>& config,
    const Mox::Ptr<IgmpProfile::ProfileConfig const>& profileConfig,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
    const Mox::Ptr<Kov::TimerWheel const>& querierNotPresentTimerWheel) {
  return Mox::ValidPtr<CoreSm>(new CoreSm(moxFwkActivity, globalConfig, status, counterDir, config,
                                          profileConfig, timerWheel, querierNotPresentTimerWheel));
}

void CoreSm::hasNotificationActiveIs(bool b) {
  // A repeated value must not run the catch-up below a second time.
  if (b == notificationActive()) return;
  // The base class switches delivery first, so that the catch-up runs with notifications already
  // on.
  StateMachine::hasNotificationActiveIs(b);
  // Back on: catch up with the groups and routers that changed while the
  // core was not listening, as a keyless notification would.
  if (b) {
    // The pointer's type picks the overload that takes no address.
    void (CoreSm::*allGroups)() = &CoreSm::handleGroup;
    (this->*allGroups)();
    void (CoreSm::*allRouters)() = &CoreSm::handleRouter;
    (this->*allRouters)();
  }
}

// --- inputs ------------------------------------------------------------------

Mox::Ptr<IgmpContextStatus> CoreSm::status() const { return status_.entity(); }

// The slot is tested first because an empty one has no reactor to ask. The raw pointer holds no
// reference, so it is good only while something else keeps the status alive.
IgmpContextStatus* CoreSm::statusEntity() const {
  return status_ ? status_.reactor()->notifierRaw() : nullptr;
}

// The fallback matters during construction: the status is bound while config_ is still null, so
// traces made then show VLAN 1.
Bridging::VlanId CoreSm::vlanId() const {
  return config_ ? config_->vlanId() : Bridging::VlanId(1);
}

bool CoreSm::coreSmStateRebuilding() const {
  Mox::Ptr<IgmpContextStatus> s = status();
  return s && s->coreSmStateRebuilding();
}

// --- enabled interfaces --------------------------------------------------------

IgmpContextIntfCounter* CoreSm::intfCounter(const Zenap::IntfId& intf) {
  if (!counterDir_) return nullptr;
  const uint32_t id = intf.id();
  if (id < counterById_.size()) {
    // A counter the directory let go of has lost its parent.
    IgmpContextIntfCounter* cached = counterById_[id].ptr();
    if (cached && cached->parent() == counterDir_.ptr()) return cached;
  } else {
    // Grows the table to reach this number: with 3 slots and id 5 it becomes 6 long, and the new
    // slots start out null.
    counterById_.resize(id + 1);
  }
  // A null result is stored too but never counts as a hit, so a counter created later is found on
  // the next call. The table's reference keeps the returned raw pointer alive until the slot is
  // refilled.
  counterById_[id] = counterDir_->intfCounter(intf.stringValue());
  return counterById_[id].ptr();
}

// Reads the current entry instead of being told the change, so an entry set to false and a deleted
// one both end in handleDisabledIntf. Before initialisation nothing happens.
void CoreSm::handleEnabledIntf(Zenap::IntfId intf) {
  if (!initialized_) return;
  if (enabledIntf(intf)) {
    MOX_TRACE(coreTraceHandle(), 8,
              this << "handleEnabledIntf"
                   << ": " << intf << " is enabled");
    // Uses the interface's string form as the key, the same one intfCounter looks up.
    if (counterDir_) counterDir_->intfCounterIs(intf.stringValue());
    return;
  }
  handleDisabledIntf(intf, false);
}

void CoreSm::handleEnabledIntf() {
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::handleEnabledIntf()"
                << " for " << vlanId());
  // Only valid while no port is enabled, which holds in the constructor; ports must be added
  // afterwards.
  MOX_ASSERT(enabledIntf_.empty());
}

void CoreSm::initializedIs(bool value) {
  if (value == initialized_) return;
  // Must be set before the handler runs, since handlers return early while it is false. The
  // handler runs for both directions of the change.
  initialized_ = value;
  handleInitialized();
}

// --- flooding ------------------------------------------------------------------

void CoreSm::doFlood(const Mox::Ptr<Zenap::Pkt>& pkt, IgmpSnoopingFloodType floodType,
                     Zenap::IntfId incomingIntf, Zenap::IntfId outgoingIntf,
                     IgmpSnoopingPktType pktType, Zenap::IpAddr groupAddress, bool needsPreProcess,
                     const Mox::Ptr<IgmpSnoopingFlooder>& flooder) {
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CoreSm::doFlood(const Mox::Ptr<Zenap::Pkt>&, "
            "Bridging::IgmpSnooping::IgmpSnoopingFloodType, Zenap::IntfId, Zenap::IntfId, "
            "Bridging::IgmpSnooping::IgmpSnoopingPktType, Zenap::IpAddr, bool, const "
            "Mox::Ptr<Bridging::IgmpSnooping::IgmpSnoopingFlooder>&)"
                << " floodType " << floodType << " incomingIntf " << incomingIntf
                << " outgoingIntf " << outgoingIntf << " pktType " << pktType << " groupAddress "
                << groupAddress << " needsPreProcess " << needsPreProcess);
  if (!flooder) {
    MOX_TRACE(coreTraceHandle(), 4, "Dropping flood request, no flooder!");
    return;
  }
  // The last request is used again when the flooder did not keep it.
  if (floodReq_ && floodReq_->references() == 1) {
    floodReq_->floodTypeIs(floodType);
    floodReq_->incomingIntfIs(incomingIntf);
    floodReq_->outgoingIntfIs(outgoingIntf);
    floodReq_->pktIs(pkt);
    floodReq_->pktTypeIs(pktType);
    // Clears the group left by an earlier members flood, which would otherwise stay on a request
    // that floods the whole VLAN.
    floodReq_->optionalGroupAddressIs(Zenap::IpAddr());
  } else {
    floodReq_ = Mox::make<IgmpSnoopingFloodReq>(floodType, incomingIntf, outgoingIntf, pkt, pktType);
  }
  floodReq_->needsPreProcessIs(needsPreProcess);
  // For other flood types the group address passed in is ignored and the request keeps the default
  // one.
  if (floodType == floodTypeMembers) floodReq_->optionalGroupAddressIs(groupAddress);
  // Hand over a reference of our own: the flooder may drop the request we
  // hold, or reach this core again, while it runs.
  const Mox::Ptr<IgmpSnoopingFloodReq> req = floodReq_;
  // The core and req now hold one reference each. If the flooder reaches doFlood again meanwhile,
  // the count is at least 2, so a new request is made and this one is not overwritten. Without
  // such a nested call, a count of 2 afterwards means the flooder kept nothing and the packet is
  // released; 3 means it kept the request, whose packet must stay.
  flooder->floodReqIs(req);
  // Nothing keeps the packet alive on our account.
  if (floodReq_ && floodReq_->references() == 2) floodReq_->pktIs(nullptr);
}

// === peer synchronisation child ==============================================

Mox::ValidPtr<CorePeerSyncSm> CoreSm::syncSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<IgmpContextStatus>& status,
    const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
    const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
    const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo) {
  return syncSm_.is(
      [&](CorePeerSyncSm& sm) {
        // These three are compared by identity and are not changed on an existing child; a
        // difference in any of them means it does not fit. The activity, peer status and MLAG
        // information may differ, and are updated in place below.
        if (sm.status() != status || sm.advVlanStatus() != advVlanStatus ||
            sm.timerWheel() != timerWheel) {
          return false;
        }
        sm.moxFwkActivityIs(activity);
        sm.peerVlanStatusIs(peerVlanStatus);
        sm.mlagInfoIs(mlagInfo);
        return true;
      },
      [&] {
        // A new child receives this core directly through its constructor.
        return Mox::make<CorePeerSyncSm>(activity, status, advVlanStatus, peerVlanStatus,
                                         timerWheel, mlagInfo, this);
      });
}

}  // namespace Bridging::IgmpSnooping
