// The IGMP snooping engine of one VLAN. The VLAN glue creates it, hands it
// its flooder, interface-state controls and Ethernet interface status, enables
// the VLAN's ports and switches it on (initializedIs(true)); until then every
// handler returns at once. Everything the core learns lives in the VLAN's
// IgmpContextStatus, which outlives the core; the core's child state
// machines mirror that status and react to its changes.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/IgmpContextConfig.h"
#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Bridging/VlanId.h"
#include "Gmp/Igmp.h"
#include "IgmpProfile/ProfileConfig.h"
#include "IgmpSnooping/core/CoreSmMembership.h"
#include "IgmpSnooping/sync/CoreSmPeerSync.h"
#include "IgmpSnooping/core/CoreSmQuerier.h"
#include "IgmpSnooping/core/CoreSmRouter.h"
#include "IgmpSnooping/core/CoreSmSpoofer.h"
#include "IgmpSnooping/flood/IgmpSnoopingFlood.h"
#include "IgmpSnooping/IntfStateControls.h"
#include "IgmpSnooping/MlagInfo.h"
#include "Interface/EthIntfStatusDir.h"
#include "Kov/TimerWheel.h"
#include "Mox/Accessors.h"
#include "Mox/Clock.h"
#include "Mox/Collection.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Types.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"
#include "Zenap/Pkt.h"
#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"

namespace Bridging::IgmpSnooping {

class CoreSm : public Mox::StateMachine {
 public:
  using EnabledIntfIterator = Mox::ValueColl<Zenap::IntfId, bool>::Cursor;
  using IntfQuerySpooferIterator = Mox::ChildCursor<Zenap::IntfId, IntfQuerySpoofer>;
  using GroupSmIterator = Mox::ChildCursor<Zenap::IpAddr, CoreGroupMembershipSm>;
  using RouterSmIterator = Mox::ChildCursor<Zenap::IpAddr, CoreRouterSm>;

  // State of the gradual-confidence wait.
  enum Mox_MoreConfidence_EnumCase : Mox::U32 {
    mox_moreConfidence_NullCase = 0,
    mox_moreConfidence_moxWait_0_Case = 1,
  };

  // `querierNotPresentTimerWheel` carries the querier-not-present timer; the
  // VLAN glue passes a null activity and the same wheel twice.
  CoreSm(const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
         const Mox::Ptr<Config const>& globalConfig, const Mox::Ptr<IgmpContextStatus>& status,
         const Mox::Ptr<IgmpCounterDir>& counterDir,
         const Mox::Ptr<IgmpContextConfig const>& config,
         const Mox::Ptr<IgmpProfile::ProfileConfig const>& profileConfig,
         const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
         const Mox::Ptr<Kov::TimerWheel const>& querierNotPresentTimerWheel);

  // --- framework ------------------------------------------------------------
  // Switches delivery of the core, its status reactor, its timers and,
  // recursively, of every child state machine; switched back on, the core
  // catches up with its groups and routers.
  void hasNotificationActiveIs(bool b) override;
  virtual void mox_moreConfidence_CurrentCaseIs(Mox_MoreConfidence_EnumCase c) {
    mox_moreConfidence_CurrentCase_ = c;
  }
  Mox_MoreConfidence_EnumCase mox_moreConfidence_CurrentCase() const {
    return mox_moreConfidence_CurrentCase_;
  }
  // The type record (CoreSmTypes.cpp).
  const Mox::Type* fwkType() const override;

  // --- inputs ---------------------------------------------------------------
  const Mox::Ptr<Config const>& globalConfig() const { return globalConfig_; }
  Mox::Ptr<IgmpContextStatus> status() const;
  // The same without taking a reference; null when there is none.
  IgmpContextStatus* statusEntity() const;
  // A new status runs the status reactor's binding handlers.
  void statusIs(const Mox::Ptr<IgmpContextStatus>& status) { status_.isBinding(status); }
  void statusDel() { status_.del(); }
  const Mox::Ptr<IgmpCounterDir>& counterDir() const { return counterDir_; }
  const Mox::Ptr<IgmpContextConfig const>& config() const { return config_; }
  const Mox::Ptr<IgmpProfile::ProfileConfig const>& profileConfig() const { return profileConfig_; }
  const Mox::Ptr<Kov::TimerWheel const>& timerWheel() const { return timerWheel_; }

  const Mox::Ptr<IgmpSnoopingFlooder>& flooder() const { return flooder_; }
  void flooderIs(const Mox::Ptr<IgmpSnoopingFlooder>& flooder) { flooder_ = flooder; }
  const Mox::Ptr<::IgmpSnooping::IntfStateControls>& intfStateControl() const {
    return intfStateControl_;
  }
  void intfStateControlIs(const Mox::Ptr<::IgmpSnooping::IntfStateControls>& controls) {
    intfStateControl_ = controls;
  }
  const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir() const {
    return ethIntfStatusDir_;
  }
  void ethIntfStatusDirIs(const Mox::Ptr<Interface::EthIntfStatusDir const>& dir) {
    ethIntfStatusDir_ = dir;
  }

  // Read-only readings.
  Bridging::VlanId vlanId() const;  // of config; 1 without one
  bool coreSmStateRebuilding() const;
  static constexpr Mox::U32 maxNumQuerierNotSeen() { return 2; }

  // --- enabled interfaces ---------------------------------------------------
  // An interface counts as enabled only while its entry is true.
  // Each change runs handleEnabledIntf(intf).
  bool enabledIntf(const Zenap::IntfId& intf) const { return enabledIntf_.value(intf); }
  void enabledIntfIs(const Zenap::IntfId& intf, bool value) { enabledIntf_.is(intf, value); }
  bool enabledIntfDel(const Zenap::IntfId& intf) { return enabledIntf_.del(intf); }
  bool enabledIntfDel(const EnabledIntfIterator& it) { return enabledIntf_.del(it); }
  void enabledIntfDelAll() { enabledIntf_.delAll(); }
  size_t enabledIntfSize() const { return enabledIntf_.size(); }
  EnabledIntfIterator enabledIntfIterator() const { return enabledIntf_.iterator(); }
  void enabledIntfNotify(const Zenap::IntfId&) const {}

  // --- the initialised gate -------------------------------------------------
  bool initialized() const { return initialized_; }
  void initializedIs(bool value);

  // --- flooding -------------------------------------------------------------
  // Posts one flood request to `flooder`; drops it when there is none.
  void doFlood(const Mox::Ptr<Zenap::Pkt>& pkt, IgmpSnoopingFloodType floodType,
               Zenap::IntfId incomingIntf, Zenap::IntfId outgoingIntf, IgmpSnoopingPktType pktType,
               Zenap::IpAddr groupAddress, bool needsPreProcess,
               const Mox::Ptr<IgmpSnoopingFlooder>& flooder);

  // --- packet intake --------------------------------------------------------
  // One IGMP (IP protocol 2) or PIM (103) packet received on the enabled
  // interface `intf`, its window at the IPv4 header, with the VLAN's
  // flooder: checked, counted, learned from and flooded at most once.
  // Malformed packets are counted and dropped.
  void doRxPkt(Zenap::IntfId intf, const Mox::Ptr<Zenap::Pkt>& pkt,
               const Mox::Ptr<IgmpSnoopingFlooder>& flooder);
  // The IGMP or PIM message at the packet's window, after the IPv4 header
  // that `ipHdr` views; called by doRxPkt.
  void doParseIgmp(Zenap::IntfId intf, const Mox::Ptr<Zenap::Pkt>& pkt,
                   const Mox::Ptr<Zenap::IpHdr>& ipHdr,
                   const Mox::Ptr<IgmpSnoopingFlooder>& flooder);
  void doParsePim(Zenap::IntfId intf, const Mox::Ptr<Zenap::Pkt>& pkt,
                  const Mox::Ptr<Zenap::IpHdr>& ipHdr);

  // --- group state machines -------------------------------------------------
  Mox::ValidPtr<CoreGroupMembershipSm> groupSmIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                                 Zenap::IpAddr addr,
                                                 const Mox::Ptr<IgmpGroup>& igmpGroup);
  // A group's state machine that leaves is switched off, takes its
  // memberships out of the index and loses its core.
  Mox::Ptr<CoreGroupMembershipSm> groupSmDel(Zenap::IpAddr addr) { return groupSm_.del(addr); }
  Mox::Ptr<CoreGroupMembershipSm> groupSmDel(const GroupSmIterator& it) { return groupSm_.del(it); }
  void groupSmDelAll() { groupSm_.delAll(); }
  Mox::Ptr<CoreGroupMembershipSm> groupSm(Zenap::IpAddr addr) const { return groupSm_.get(addr); }
  size_t groupSmSize() const { return groupSm_.size(); }
  GroupSmIterator groupSmIterator() const { return groupSm_.iterator(); }
  void groupSmNotify(Zenap::IpAddr) const {}

  // --- the index of memberships -----------------------------------------------
  // Every membership state machine below groupSm, by (group, interface,
  // reporter): a refresh reaches its membership through one hashed lookup
  // instead of a walk down the three levels. The levels enter and take out
  // their state machines as they make and drop them.
  void membershipIndexIs(CoreMembershipSm* sm, bool indexed);
  // The state machine of the reporter's membership of `group` on `intf`,
  // or null; always null while the core is not initialised or switched off
  // (its state machines then need not follow the status).
  CoreMembershipSm* indexedMembershipSm(Zenap::IpAddr group, Zenap::IntfId intf,
                                        Zenap::IpAddr reporter) const;
  size_t membershipIndexSize() const { return membershipIndex_.size(); }
  // Starts loading what a lookup or removal of this key will read, so that
  // other work (a packet's checks, an expiry before it) runs while it comes
  // from memory.
  void membershipIndexPrefetch(Zenap::IpAddr group, Zenap::IntfId intf,
                               Zenap::IpAddr reporter) const {
    membershipIndex_.prefetch(MembershipKey{group.value(), intf.id(), reporter.value()});
  }
  // Starts loading the index slot that last held `sm`, which its removal
  // compares: the index's own prefetch loads only the first slots of the
  // probed group, and the match lies anywhere in its 16. A stale slot
  // number loads a line for nothing.
  void membershipSlotPrefetch(const CoreMembershipSm& sm) const {
    if (!indexBase_) return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(indexBase_) +
                         uintptr_t(intptr_t(int32_t(sm.indexSlot()))) * sizeof(CoreMembershipSm*);
    __builtin_prefetch(reinterpret_cast<const void*>(at));
  }

  // --- other children -------------------------------------------------------
  Mox::Ptr<CoreRouterSm> routerSm(Zenap::IpAddr addr) const { return routerSm_.get(addr); }
  size_t routerSmSize() const { return routerSm_.size(); }
  RouterSmIterator routerSmIterator() const { return routerSm_.iterator(); }
  // A router's state machine that leaves is switched off and let go.
  void routerSmDelAll() { routerSm_.delAll(); }
  // The router's state machine, built when missing; the same entry and wheels
  // again give the existing one, another raises name-in-use.
  Mox::ValidPtr<CoreRouterSm> routerSmIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                         Zenap::IpAddr addr,
                                         const Mox::Ptr<MulticastRouter>& router,
                                         const Mox::Ptr<Kov::TimerWheel const>& routerTimerWheel,
                                         const Mox::Ptr<Kov::TimerWheel const>& routerMoveTimerWheel);
  Mox::Ptr<CoreRouterSm> routerSmDel(Zenap::IpAddr addr) { return routerSm_.del(addr); }
  Mox::Ptr<CoreRouterSm> routerSmDel(const RouterSmIterator& it) { return routerSm_.del(it); }
  void routerSmNotify(Zenap::IpAddr) const {}
  Mox::Ptr<IntfQuerySpoofer> intfQuerySpoofer(const Zenap::IntfId& intf) const {
    return intfQuerySpoofer_.get(intf);
  }
  // A spoofer that leaves is switched off and let go.
  Mox::Ptr<IntfQuerySpoofer> intfQuerySpooferDel(const Zenap::IntfId& intf) {
    return intfQuerySpoofer_.del(intf);
  }
  Mox::Ptr<IntfQuerySpoofer> intfQuerySpooferDel(const IntfQuerySpooferIterator& it) {
    return intfQuerySpoofer_.del(it);
  }
  void intfQuerySpooferDelAll() { intfQuerySpoofer_.delAll(); }
  size_t intfQuerySpooferSize() const { return intfQuerySpoofer_.size(); }
  IntfQuerySpooferIterator intfQuerySpooferIterator() const {
    return intfQuerySpoofer_.iterator();
  }
  void intfQuerySpooferNotify(const Zenap::IntfId&) const {}
  // Starts the interface's start-up queries when the VLAN has a querier and
  // a stored general query and is not being restored; otherwise nothing.
  void createIntfQuerySpoofer(Zenap::IntfId intf);
  // The interface's spoofer, made with these arguments when there is none;
  // a running one is returned as it is, or name-in-use is raised when it was
  // made with another configuration, status or wheel.
  Mox::ValidPtr<IntfQuerySpoofer> intfQuerySpooferIs(
      const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf,
      const Mox::Ptr<Config const>& globalConfig, const Mox::Ptr<IgmpContextStatus const>& status,
      const Mox::Ptr<Kov::TimerWheel const>& timerWheel);
  const Mox::Ptr<CoreQuerierSm>& querierSm() const { return querierSm_.get(); }

  // --- counters and timers of later stages ----------------------------------
  // Restore steps done after a restart. As wide as the robustness it is
  // compared with, so that the count always reaches it.
  Mox::U32 queriesSentForRestart() const { return queriesSentForRestart_; }
  void queriesSentForRestartIs(Mox::U32 n) { queriesSentForRestart_ = n; }
  void queriesSentForRestartInc(Mox::U32 step) { queriesSentForRestart_ += step; }
  // Arms the restore timer one restart query interval from now.
  void doResetCoreSmRestoreTimer();
  // The time the restore timer is armed at (+infinity: not armed).
  Mox::Seconds coreSmRestoreTimerTime() const;

  // --- query processing and confidence --------------------------------------
  // Where a query is flooded: the members of `groupAddress`
  // (floodTypeMembers) or the whole VLAN, with 0.0.0.0.
  struct GroupAddressFloodTypePair {
    GroupAddressFloodTypePair() = default;
    GroupAddressFloodTypePair(Zenap::IpAddr group, IgmpSnoopingFloodType type)
        : groupAddress(group), floodType(type) {}
    // Reads the text form that valueToStrep writes; raises the range or
    // deserialisation exception for text that is not one.
    explicit GroupAddressFloodTypePair(std::string_view text);
    friend bool operator==(const GroupAddressFloodTypePair&,
                           const GroupAddressFloodTypePair&) = default;

    Zenap::IpAddr groupAddress;
    IgmpSnoopingFloodType floodType = floodTypeMembers;
  };
  // Applies a received query to the memberships and the confidence, and
  // returns where to flood it: {group, floodTypeMembers} for a group-specific
  // or group-and-source-specific query, else `pair` unchanged.
  GroupAddressFloodTypePair doIgmpMembershipQueryProcess(const Gmp::Igmp::IgmpQuery& query,
                                                         Zenap::IntfId intf,
                                                         const GroupAddressFloodTypePair& pair);
  // Whether a received query may become the status's latestQuery, which the
  // restart restore and the start-up queries send as the general query: only
  // one whose group address is 0.0.0.0 (not a group-specific query whose
  // suppress flag made its processing return the VLAN flood).
  static bool queryStoredAsLatest(const Gmp::Igmp::IgmpQuery& query) {
    return query.groupAddress().isZero();
  }
  Mox::U32 confidence() const { return confidence_; }
  void confidenceIs(Mox::U32 value);
  Mox::U32 confidenceInc(Mox::U32 amount);
  Mox::Seconds confidenceIncDelay() const { return confidenceIncDelay_; }
  void confidenceIncDelayIs(Mox::Seconds delay);
  // Starts the gradual-confidence wait unless one is pending.
  void moreConfidence();
  // A step of the end of the wait raised; ignored.
  void mox_moreConfidenceException() {}
  // The clock of the wait's timer (null when it has none) and its binding.
  Mox::Ptr<Mox::Clock const> moreConfidence_Timer() const {
    return moreConfidence_Timer_.entity();
  }
  void moreConfidence_TimerIs(const Mox::Ptr<Mox::Clock const>& clock) {
    moreConfidence_Timer_.isBinding(clock);
  }
  void moreConfidence_TimerDel() { moreConfidence_Timer_.del(); }
  // The time the wait's timer is armed at (+infinity: not armed).
  Mox::Seconds moreConfidence_TimerTime() const;

  // --- querier election -----------------------------------------------------
  // Runs the election for a query from the IPv4 source of `ipHdr` heard on
  // `intf`: the lowest address wins.
  void doQuerierElection(Zenap::IntfId intf, const Mox::Ptr<Zenap::IpHdr>& ipHdr,
                         const Mox::Ptr<Zenap::IgmpV12Hdr>& igmpHdr,
                         Gmp::Igmp::IgmpVersion version);
  // The querier's state machine, kept when it watches the same entry with
  // the same status and wheel, else replaced by a new one.
  Mox::ValidPtr<CoreQuerierSm> querierSmIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                           const Mox::Ptr<MulticastRouter>& querier,
                                           const Mox::Ptr<IgmpContextStatus>& status,
                                           const Mox::Ptr<Kov::TimerWheel const>& timerWheel);
  // The querier's state machine that leaves is switched off.
  Mox::Ptr<CoreQuerierSm> querierSmDel() { return querierSm_.del(); }

  // Timer-wheel timers: binding to a new non-null wheel runs the handler
  // once (creating the timer when there is none); null drops the timer.
  Mox::Ptr<Kov::TimerWheel const> groupLimitExceededTimer() const {
    return groupLimitExceededTimer_.entity();
  }
  void groupLimitExceededTimerIs(const Mox::Ptr<Kov::TimerWheel const>& wheel) {
    groupLimitExceededTimer_.isBinding(wheel);
  }
  void groupLimitExceededTimerDel() { groupLimitExceededTimer_.del(); }
  Mox::Ptr<Kov::TimerWheel const> coreSmRestoreTimer() const {
    return coreSmRestoreTimer_.entity();
  }
  void coreSmRestoreTimerIs(const Mox::Ptr<Kov::TimerWheel const>& wheel) {
    coreSmRestoreTimer_.isBinding(wheel);
  }
  void coreSmRestoreTimerDel() { coreSmRestoreTimer_.del(); }
  Mox::Ptr<Kov::TimerWheel const> querierNotPresentTimer() const {
    return querierNotPresentTimer_.entity();
  }
  void querierNotPresentTimerIs(const Mox::Ptr<Kov::TimerWheel const>& wheel) {
    querierNotPresentTimer_.isBinding(wheel);
  }
  void querierNotPresentTimerDel() { querierNotPresentTimer_.del(); }

  // --- handlers -------------------------------------------------------------
  void handleInitialized();
  void handleEnabledIntf(Zenap::IntfId intf);
  void handleEnabledIntf();
  void handleDisabledIntf(Zenap::IntfId intfId, bool overrideDownState);
  void handleGroup(Zenap::IpAddr addr);
  void handleGroup();
  void handleRouter(Zenap::IpAddr addr);
  void handleRouter();
  void handleQuerier();
  void handleGroupLimitExceededExpire();
  void handleQuerierNotPresentExpire();
  void handleConfidence();
  void handleConfidenceIncDelay();
  void handleGroupLimitExceededTimer();
  void handleCoreSmRestoreTimer();
  void handleQuerierNotPresentTimer();
  void mox_moreConfidenceTimeout();

  // --- membership operations ------------------------------------------------
  // What a walk down the status just found for a report whose membership is
  // absent: the group entry and its interface entry (null: absent). Handed
  // to the operations below, it spares them the same walk; nothing may have
  // changed the status since.
  struct StatusWalk {
    Mox::Ptr<IgmpGroup> group;
    Mox::Ptr<IgmpIntfStatus> intf;
  };
  void doIgmpGroupExcludeMode(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                              Gmp::Igmp::IgmpVersion version, const StatusWalk* walk = nullptr);
  void doIgmpGroupIncludeMode(const Gmp::Igmp::IgmpGroupRecord& record, Zenap::IntfId intf,
                              Zenap::IpAddr reporter, Gmp::Igmp::IgmpVersion version,
                              const StatusWalk* walk = nullptr);
  void doIgmpGroupNoInfo(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter);
  void doIgmpGroupExcludeModeMembership(const Mox::Ptr<IgmpMembership>& membership);
  void doIgmpGroupIncludeModeMembership(const Gmp::Igmp::IgmpGroupRecord& record,
                                        const Mox::Ptr<IgmpMembership>& membership);
  void doIgmpGroupNoInfoMembership(Zenap::IpAddr group, const Mox::Ptr<IgmpIntfStatus>& intfStatus,
                                   const Mox::Ptr<IgmpMembership>& membership,
                                   Zenap::IpAddr reporter);
  void doPeerIgmpGroupIncludeModeMembership(const Gmp::Igmp::IgmpGroupRecord& record,
                                            Zenap::IntfId intf, Zenap::IpAddr reporter,
                                            const Mox::Ptr<IgmpMembership>& membership);
  void doPeerIgmpGroupNoInfoMembership(Zenap::IpAddr group,
                                       const Mox::Ptr<IgmpIntfStatus>& intfStatus,
                                       const Mox::Ptr<IgmpMembership>& membership,
                                       Zenap::IpAddr reporter);
  Gmp::Igmp::IgmpFilterMode getPeerMembershipMode(Zenap::IpAddr group, Zenap::IntfId intf,
                                                  Zenap::IpAddr reporter);
  // True when the interface's IGMP profile lets a report for `group` through.
  bool checkReportPermittedByFilterProfile(Zenap::IpAddr group, Zenap::IntfId intf) const;
  void peerNotifyNegStateMode(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                              Gmp::Igmp::IgmpFilterMode mode);
  void peerNotifyNegStateSrc(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                             Zenap::IpAddr source);

  // --- group records, router learning, group limit --------------------------
  // Applies one group record of a report; false when the record is refused
  // (IGMP profile or group limit) and must not be forwarded.
  bool doIgmpMembershipReportProcess(const Gmp::Igmp::IgmpGroupRecord& record, Zenap::IntfId intf,
                                     Zenap::IpAddr reporter, Gmp::Igmp::IgmpVersion version,
                                     const Mox::Ptr<IgmpContextIntfCounter>& counter);
  // Learns or refreshes the multicast router `addr` heard on `intf`.
  void doMulticastRouter(Zenap::IpAddr addr, Zenap::IntfId intf, const Mox::Seconds& life,
                         MulticastRouterType type);
  // Moves the end of the group-limit hold-down to now + robustness x query
  // interval + query response interval.
  void doResetGroupLimitExceededTimer();

  // --- peer synchronisation -------------------------------------------------
  Mox::ValidPtr<CorePeerSyncSm> syncSmIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                         const Mox::Ptr<IgmpContextStatus>& status,
                                         const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                                         const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus,
                                         const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
                                         const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo);
  // The state machine that leaves is switched off and loses its core.
  Mox::Ptr<CorePeerSyncSm> syncSmDel() { return syncSm_.del(); }
  const Mox::Ptr<CorePeerSyncSm>& syncSm() const { return syncSm_.get(); }

 protected:
  ~CoreSm() override;

 private:
  class MoxStatus : public Mox::Reactor<CoreSm, IgmpContextStatus::Notifiee> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onQuerier, handleQuerier)
    MOX_FORWARD_KEY(onRouter, Zenap::IpAddr, handleRouter)
    MOX_FORWARD(onRouter, handleRouter)
    MOX_FORWARD_KEY(onGroup, Zenap::IpAddr, handleGroup)
    MOX_FORWARD(onGroup, handleGroup)
    MOX_FORWARD(onGroupLimitExceededExpire, handleGroupLimitExceededExpire)
    MOX_FORWARD(onQuerierNotPresentExpire, handleQuerierNotPresentExpire)

   protected:
    MOX_FORWARD(onNotifierRebound, handleGroupLimitExceededExpire, handleGroup, handleRouter,
                handleQuerier, handleQuerierNotPresentExpire)
  };
  using MoxGroupLimitExceededTimer =
      Kov::WheelTimer<CoreSm, &CoreSm::handleGroupLimitExceededTimer>;
  using MoxCoreSmRestoreTimer = Kov::WheelTimer<CoreSm, &CoreSm::handleCoreSmRestoreTimer>;
  using MoxQuerierNotPresentTimer = Kov::WheelTimer<CoreSm, &CoreSm::handleQuerierNotPresentTimer>;
  using MoxMoreConfidence_Timer =
      Mox::ClockTimer<CoreSm, &CoreSm::mox_moreConfidenceTimeout, Mox::QuietOnRebind>;

  // The interface's counter in the counter directory, null when it has none.
  IgmpContextIntfCounter* intfCounter(const Zenap::IntfId& intf);
  Mox::U16 vlanNumber() const { return vlanId().value(); }

  using EnabledIntfColl =
      Mox::ValueAttrColl<Zenap::IntfId, bool,
                         static_cast<void (CoreSm::*)(Zenap::IntfId)>(&CoreSm::handleEnabledIntf),
                         &Zenap::IntfId::id>;

  // The walks reach the members below in this order: the status reactor,
  // the timers, the spoofers, the routers, the querier, the peer
  // synchronisation, the group state machines.
  EnabledIntfColl enabledIntf_{this};
  Mox::Ptr<Config const> globalConfig_;
  Mox::ReactorSlot<MoxStatus> status_{this};
  Mox::Ptr<IgmpCounterDir> counterDir_;
  Mox::Ptr<IgmpContextConfig const> config_;
  Mox::Ptr<IgmpProfile::ProfileConfig const> profileConfig_;
  Mox::Ptr<Kov::TimerWheel const> timerWheel_;
  Mox::ReactorSlot<MoxGroupLimitExceededTimer> groupLimitExceededTimer_{this};
  Mox::ReactorSlot<MoxCoreSmRestoreTimer> coreSmRestoreTimer_{this};
  Mox::ReactorSlot<MoxQuerierNotPresentTimer> querierNotPresentTimer_{this};
  Mox::ReactorSlot<MoxMoreConfidence_Timer> moreConfidence_Timer_{this};
  Mox::SmColl<Zenap::IntfId, &IntfQuerySpoofer::coreIs, true> intfQuerySpoofer_{this};
  Mox::SmColl<Zenap::IpAddr, &CoreRouterSm::coreSmIs, true> routerSm_{this};
  Mox::OwnedSlot<CoreQuerierSm> querierSm_{this};
  Mox::OwnedSlot<CorePeerSyncSm, &CorePeerSyncSm::coreSmIs> syncSm_{this};
  Mox::SmColl<Zenap::IpAddr, &CoreGroupMembershipSm::coreSmIs, true> groupSm_{this};
  Mox::U32 queriesSentForRestart_ = 0;
  Mox::Ptr<IgmpSnoopingFlooder> flooder_;
  Mox::Ptr<::IgmpSnooping::IntfStateControls> intfStateControl_;
  Mox::Ptr<Interface::EthIntfStatusDir const> ethIntfStatusDir_;
  Mox::U32 confidence_ = 0;
  Mox::Seconds confidenceIncDelay_ = 0.0;
  bool initialized_ = false;
  Mox_MoreConfidence_EnumCase mox_moreConfidence_CurrentCase_ = mox_moreConfidence_NullCase;
  // The counters found so far, by interface number, for the packet path.
  std::vector<Mox::Ptr<IgmpContextIntfCounter>> counterById_;
  // The last flood request, used again while nobody else holds it.
  Mox::Ptr<IgmpSnoopingFloodReq> floodReq_;
  // The index of memberships: the state machines themselves, hashed and
  // compared by the key they hold (group, interface, reporter). A slot is
  // one pointer: a probe reads the state machine it compares, which a hit
  // reads next anyway, and false matches are rare past the control bytes.
  struct MembershipKey {
    Mox::U32 group, intf, reporter;
    bool operator==(const MembershipKey&) const = default;
  };
  static MembershipKey membershipKeyOf(const CoreMembershipSm& sm) {
    return MembershipKey{sm.groupKey().value(), sm.intfKey().id(), sm.reporter().value()};
  }
  struct MembershipHash {
    using is_transparent = void;
    size_t operator()(const MembershipKey& k) const {
      uint64_t h = (uint64_t(k.group) << 32 | k.intf) * 0x9e3779b97f4a7c15ULL;
      h ^= (uint64_t(k.reporter) + (h >> 29)) * 0xff51afd7ed558ccdULL;
      return size_t(h ^ (h >> 32));
    }
    size_t operator()(const CoreMembershipSm* sm) const { return (*this)(membershipKeyOf(*sm)); }
  };
  struct MembershipEq {
    using is_transparent = void;
    static MembershipKey keyOf(const MembershipKey& k) { return k; }
    static MembershipKey keyOf(const CoreMembershipSm* sm) { return membershipKeyOf(*sm); }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return keyOf(a) == keyOf(b);
    }
  };
  absl::flat_hash_set<CoreMembershipSm*, MembershipHash, MembershipEq> membershipIndex_;
  // groupSmIs; with `replaceOther`, a state machine under addr that follows
  // another group entry first gives way (is taken out as groupSmDel does).
  Mox::ValidPtr<CoreGroupMembershipSm> groupSmPlace(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                                    Zenap::IpAddr addr,
                                                    const Mox::Ptr<IgmpGroup>& igmpGroup,
                                                    bool replaceOther);
  // Notes in `sm` that the index holds it at `slot`, as a slot number from
  // indexBase_. The slot array moves only when the index's capacity
  // changes; then `slot` becomes the new reference.
  void indexSlotNote(CoreMembershipSm* sm, CoreMembershipSm* const* slot) const {
    if (membershipIndex_.capacity() != indexCapacity_ || !indexBase_) {
      indexBase_ = slot;
      indexCapacity_ = membershipIndex_.capacity();
    }
    // A distance in slots, kept modulo 2^32 and read back signed.
    const Mox::U32 n = Mox::U32(
        (reinterpret_cast<uintptr_t>(slot) - reinterpret_cast<uintptr_t>(indexBase_)) /
        sizeof(CoreMembershipSm*));
    if (sm->indexSlot() != n) sm->indexSlotIs(n);
  }
  // A slot of the index's current slot array, and that array's capacity:
  // the reference of the slot numbers kept in the state machines.
  mutable CoreMembershipSm* const* indexBase_ = nullptr;
  mutable size_t indexCapacity_ = 0;
};

// "CoreSm::", the prefix of the core's trace lines.
std::ostream& operator<<(std::ostream& os, const CoreSm* core);

// The exported factory; never null.
Mox::ValidPtr<CoreSm> coreSmFactory(
    const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity, const Mox::Ptr<Config const>& globalConfig,
    const Mox::Ptr<IgmpContextStatus>& status, const Mox::Ptr<IgmpCounterDir>& counterDir,
    const Mox::Ptr<IgmpContextConfig const>& config,
    const Mox::Ptr<IgmpProfile::ProfileConfig const>& profileConfig,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
    const Mox::Ptr<Kov::TimerWheel const>& querierNotPresentTimerWheel);

// Text forms of the query flood pair:
//   Value('Bridging::IgmpSnooping::CoreSm::GroupAddressFloodTypePair', **
//         {'groupAddress': 239.1.1.1, 'floodType': 'floodTypeMembers'})
std::string valueToStrep(const CoreSm::GroupAddressFloodTypePair& v);
std::ostream& operator<<(std::ostream& os, const CoreSm::GroupAddressFloodTypePair& v);
void moxReadValue(Mox::TextReader& r, CoreSm::GroupAddressFloodTypePair* out);
bool moxReadText(std::string_view text, CoreSm::GroupAddressFloodTypePair* out);

// Text forms of the gradual-confidence wait's state: the enumerator's name,
// "CoreSm::Mox_MoreConfidence_EnumCase(<n>)" for another number. The readers
// raise the range exception for a number or name that is not one.
std::string stringValue(CoreSm::Mox_MoreConfidence_EnumCase v);
std::ostream& operator<<(std::ostream& os, CoreSm::Mox_MoreConfidence_EnumCase v);
CoreSm::Mox_MoreConfidence_EnumCase Mox_MoreConfidence_EnumCaseInstance(Mox::U32 number);
CoreSm::Mox_MoreConfidence_EnumCase Mox_MoreConfidence_EnumCaseInstance(std::string_view name);

}  // namespace Bridging::IgmpSnooping
