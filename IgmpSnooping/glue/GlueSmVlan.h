// The glue of one VLAN. It watches the VLAN's topology, its snooping
// configuration and its core's protocol status; starts and stops the core;
// checks received frames before the core sees them; keeps the VLAN's
// enabled interfaces in the core and the flooder; writes the core's
// protocol settings, the static entries and the VLAN's querier entry; folds
// the core's IPv4 groups into its own Ethernet group records; and publishes
// those groups and the VLAN's router ports in the VLAN status. One per
// topology VLAN, owned by the switch glue.
#pragma once

#include <functional>
#include <string>

#include "Bridging/IgmpSnooping/IgmpContextConfig.h"
#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "Bridging/IgmpSnooping/IpGroup.h"
#include "Bridging/IgmpSnooping/MulticastRouter.h"
#include "Bridging/IgmpSnooping/VlanConfig.h"
#include "Bridging/IgmpSnooping/VlanQuerierConfig.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "Bridging/VlanId.h"
#include "IgmpShim/EthernetGroup.h"
#include "IgmpShim/InterfaceStatus.h"
#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/glue/GlueSmFlooder.h"
#include "IgmpSnooping/glue/GlueSmIpGroupSync.h"
#include "IgmpSnooping/glue/GlueSmServices.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSm.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSmInit.h"
#include "Mox/Collection.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"
#include "Mox/Type.h"
#include "Topology/Library/Vlan/TopoVlan.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"
#include "Zenap/Pkt.h"

namespace IgmpShim {

class GlueVlanSm;

// A reactor of the VLAN glue; run() calls the glue only while the reactor
// delivers, keeping the glue and the reactor alive for the call.
template <class Base>
class GlueReactor : public Mox::Reactor<GlueVlanSm, Base> {
 public:
  using Mox::Reactor<GlueVlanSm, Base>::Reactor;

 protected:
  template <class F>
  void run(F&& f);
};

// Follows one multicast router of the core status: the interface on which
// the core places it. Owned by its VLAN glue's addrIntfMap.
class RouterSm : public Mox::PtrInterface {
 public:
  using MulticastRouter = Bridging::IgmpSnooping::MulticastRouter;
  class MoxRouter : public Mox::Reactor<RouterSm, MulticastRouter::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onIntf() override { forward(&RouterSm::handleIntf); }

   protected:
    void onNotifierRebound() override { forward(&RouterSm::handleIntf); }
  };

  // Builds one, runs its start-up and switches its delivery on.
  static Mox::ValidPtr<RouterSm> RouterSmIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                            Zenap::IpAddr addr,
                                            const Mox::Ptr<MulticastRouter const>& router,
                                            GlueVlanSm* parent);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const { return moxFwkActivity_; }
  Zenap::IpAddr addr() const { return addr_; }
  Mox::Ptr<MulticastRouter const> router() const;
  void routerIs(const Mox::Ptr<MulticastRouter const>& router);
  void routerDel();
  // The interface this state machine last placed the router on.
  const Zenap::IntfId& intf() const { return intf_; }
  void intfIs(const Zenap::IntfId& intf) { intf_ = intf; }
  bool initialized() const { return initialized_; }
  GlueVlanSm* parent() const { return parent_; }
  void parentIs(GlueVlanSm* p) { parent_ = p; }

  void handleIntf();
  void handleInitialized();

  void hasNotificationActiveIs(bool b) override;
  bool notificationActive() const { return notificationActive_; }
  const Mox::Type* fwkType() const override { return &moxType(); }
  static const Mox::Type& moxType();
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& a) { moxFwkActivity_ = a; }
  virtual void moxDoZombieReactors(bool zombie);

 protected:
  RouterSm(const Mox::Ptr<Mox::ActivityConfig>& activity, Zenap::IpAddr addr, GlueVlanSm* parent);
  ~RouterSm() override;

 private:
  Mox::Ptr<Mox::ActivityConfig> moxFwkActivity_;
  Zenap::IpAddr addr_;
  Mox::Ptr<MoxRouter> router_;
  Zenap::IntfId intf_;
  bool initialized_ = false;
  GlueVlanSm* parent_;
  bool notificationActive_ = false;
};

class GlueVlanSm : public Mox::PtrInterface, public Bridging::IgmpSnooping::Sync::SyncVlanParent {
 public:
  using TopoVlan = Topology::Library::Vlan::TopoVlan;
  using TopoPort = Topology::Library::Vlan::Port;
  using VlanConfig = Bridging::IgmpSnooping::VlanConfig;
  using VlanQuerierConfig = Bridging::IgmpSnooping::VlanQuerierConfig;
  using VlanStatus = Bridging::IgmpSnooping::VlanStatus;
  using IgmpContextStatus = Bridging::IgmpSnooping::IgmpContextStatus;
  using IgmpContextConfig = Bridging::IgmpSnooping::IgmpContextConfig;
  using IgmpGroup = Bridging::IgmpSnooping::IgmpGroup;
  using IpGroup = Bridging::IgmpSnooping::IpGroup;
  using CoreSm = Bridging::IgmpSnooping::CoreSm;

  // --- reactors ---------------------------------------------------------------
  class MoxTopoVlan : public GlueReactor<TopoVlan::NotifieeConst> {
   public:
    using GlueReactor::GlueReactor;
    void onTopoPort(Zenap::IntfId intf) override;
    void onTopoPort() override;

   protected:
    void onNotifierRebound() override;
  };
  class MoxIgmpVlanConfig : public GlueReactor<VlanConfig::NotifieeConst> {
   public:
    using GlueReactor::GlueReactor;
    void onEnabled() override;
    void onVlanQuerierConfig() override;
    void onRouterIntf(Zenap::IntfId intf) override;
    void onRouterIntf() override;
    void onIpGroup(Zenap::IpAddr addr) override;
    void onIpGroupmoxImmediate() override;
    void onIpGroup() override;
    void onMaxGroups() override;
    void onImmediateLeave() override;
    void onReportFloodingConfig() override;
    void onSwitchPort(Zenap::IntfId intf) override;
    void onSwitchPort() override;

   protected:
    void onNotifierRebound() override;
  };
  // Its binding is replayed by vlanQuerierConfigIs, which alone rebinds it.
  class MoxVlanQuerierConfig : public GlueReactor<VlanQuerierConfig::NotifieeConst> {
   public:
    using GlueReactor::GlueReactor;
    void onEnabledConfigured() override;
    void onIpAddrConfigured() override;
    void onQueryIntervalConfigured() override;
    void onQueryResponseIntervalConfigured() override;
    void onQuerierVersionConfigured() override;
    void onLastMemberQueryCountConfigured() override;
    void onLastMemberQueryIntervalConfigured() override;
    void onStartupQueryCountConfigured() override;
    void onStartupQueryIntervalConfigured() override;
    void onMtuConfigured() override;
  };
  class MoxCoreStatus : public GlueReactor<IgmpContextStatus::Notifiee> {
   public:
    using GlueReactor::GlueReactor;
    void onConfident() override;
    void onRouter(Zenap::IpAddr addr) override;
    void onRouter() override;
    void onReportFloodingEnabled() override;
    void onGroup(Zenap::IpAddr addr) override;
    void onGroup() override;
    void onCoreSmStateRebuilding() override;

   protected:
    void onNotifierRebound() override;
  };
  // Watches one port of the topology VLAN.
  class MoxGlueTopoPort : public GlueReactor<TopoPort::NotifieeConst> {
   public:
    using GlueReactor::GlueReactor;
    Zenap::IntfId intfId() const;
    void onBlocked() override { handleTopoPortBlocked(); }
    void onAllowedTrafficDirection() override { handleTopoPortDirection(); }
    void handleTopoPortBlocked();
    void handleTopoPortDirection();

   protected:
    void onNotifierRebound() override;
  };
  // Watches one group of the core status.
  class MoxIgmpGroup : public GlueReactor<IgmpGroup::NotifieeConst> {
   public:
    using GlueReactor::GlueReactor;
    Zenap::IpAddr addr() const;
    void onIntf(Zenap::IntfId intf) override { handleIgmpGroupIntfs(intf); }
    void onIntf() override { handleIgmpGroupIntfs(); }
    void handleIgmpGroupIntfs(Zenap::IntfId intf);
    void handleIgmpGroupIntfs();

   protected:
    void onNotifierRebound() override { handleIgmpGroupIntfs(); }
  };
  // Watches one static group of the VLAN configuration.
  class MoxGroup : public GlueReactor<IpGroup::NotifieeConst> {
   public:
    using GlueReactor::GlueReactor;
    Zenap::IpAddr addr() const;
    void onIntf(Zenap::IntfId intf) override { handleIgmpStaticIntfs(intf); }
    void onIntfmoxImmediate() override { handleIgmpStaticIntfs(); }
    void handleIgmpStaticIntfs(Zenap::IntfId intf);
    void handleIgmpStaticIntfs();

   protected:
    void onNotifierRebound() override { handleIgmpStaticIntfs(); }
  };
  // Watches one own Ethernet group and publishes its ports.
  class MoxEthGroup : public GlueReactor<EthernetGroup::NotifieeConst> {
   public:
    using GlueReactor::GlueReactor;
    Zenap::EthAddr groupId() const;
    void onGroupIntf(Zenap::IntfId intf) override { handleEthGroupIntf(intf); }
    void onGroupIntfmoxImmediate() override { handleEthGroupIntf(); }
    void handleEthGroupIntf(Zenap::IntfId intf);
    void handleEthGroupIntf();

   protected:
    void onNotifierRebound() override { handleEthGroupIntf(); }
  };
  // Owns one own Ethernet group under its address.
  class MoxEthernetGroup : public GlueReactor<EthernetGroup::Notifiee> {
   public:
    MoxEthernetGroup(GlueVlanSm* owner, const Zenap::EthAddr& addr);
    const Mox::Ptr<EthernetGroup>& group() const { return group_; }

   private:
    Mox::Ptr<EthernetGroup> group_;
  };
  // Owns the router-address record of one router interface.
  class MoxRouterInterface : public GlueReactor<InterfaceStatus::Notifiee> {
   public:
    MoxRouterInterface(GlueVlanSm* owner, const Zenap::IntfId& intf);
    const Mox::Ptr<InterfaceStatus>& record() const { return record_; }

   private:
    Mox::Ptr<InterfaceStatus> record_;
  };

  using RouterInterfaceColl = Mox::ChildColl<Zenap::IntfId, MoxRouterInterface>;
  using EthernetGroupColl = Mox::ChildColl<Zenap::EthAddr, MoxEthernetGroup>;
  using GlueTopoPortColl = Mox::ChildColl<Zenap::IntfId, MoxGlueTopoPort>;
  using IgmpGroupColl = Mox::ChildColl<Zenap::IpAddr, MoxIgmpGroup>;
  using GroupColl = Mox::ChildColl<Zenap::IpAddr, MoxGroup>;
  using EthGroupColl = Mox::ChildColl<Zenap::EthAddr, MoxEthGroup>;
  using AddrIntfMapColl = Mox::ChildColl<Zenap::IpAddr, RouterSm>;

  GlueVlanSm(const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
             const Mox::Ptr<TopoVlan const>& topoVlan, Bridging::VlanIdOrNone primaryVlan,
             const Mox::Ptr<VlanConfig const>& igmpVlanConfig,
             const Mox::Ptr<VlanStatus>& igmpVlanStatus,
             const Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolConfig>& igmpProtocolConfig,
             const Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus>& igmpProtocolStatus,
             const Mox::Ptr<IgmpContextStatus>& coreStatus,
             const Mox::Ptr<Bridging::IgmpSnooping::IgmpCounterDir>& counterDir,
             GlueServices* parent);

  // Runs a reactor's delivery.
  void doRun(const std::function<void()>& f) { f(); }

  // --- framework ----------------------------------------------------------------
  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const { return moxFwkActivity_; }
  void hasNotificationActiveIs(bool b) override;
  bool notificationActive() const { return notificationActive_; }
  const Mox::Type* fwkType() const override { return &moxType(); }
  static const Mox::Type& moxType();
  void moxDoZombieReactors(bool zombie);

  // --- identity -----------------------------------------------------------------
  // The watched topology VLAN's id; 1 without one.
  Bridging::VlanId vlanId() const;
  // The VLAN id in decimal.
  Mox::Name querierName() const;
  // Whether the glue watches a topology VLAN (and so has a VLAN id of its own).
  bool hasTopoVlan() const;
  Bridging::VlanIdOrNone primaryVlan() const { return primaryVlan_; }
  GlueServices* parent() const { return parent_; }
  GlueServices* glueSm() const { return parent_; }
  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }

  // --- watched entities ---------------------------------------------------------
  Mox::Ptr<TopoVlan const> topoVlan() const;
  void topoVlanIs(const Mox::Ptr<TopoVlan const>& v);
  void topoVlanDel() { topoVlanIs(nullptr); }
  // The topology port of an interface, or none.
  Mox::Ptr<TopoPort const> topoPort(const Zenap::IntfId& intf) const;
  Mox::Ptr<VlanConfig const> igmpVlanConfig() const;
  void igmpVlanConfigIs(const Mox::Ptr<VlanConfig const>& c);
  Mox::Ptr<VlanConfig const> igmpVlanConfigDel();
  Mox::Ptr<VlanQuerierConfig const> vlanQuerierConfig() const;
  void vlanQuerierConfigIs(const Mox::Ptr<VlanQuerierConfig const>& c);
  Mox::Ptr<IgmpContextStatus> coreStatus() const;
  void coreStatusIs(const Mox::Ptr<IgmpContextStatus>& s);
  void coreStatusDel() { coreStatusIs(nullptr); }

  // --- owned state ----------------------------------------------------------------
  const Mox::Ptr<VlanStatus>& igmpVlanStatus() const { return igmpVlanStatus_; }
  void igmpVlanStatusIs(const Mox::Ptr<VlanStatus>& s) { igmpVlanStatus_ = s; }
  const Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolConfig>& igmpProtocolConfig() const {
    return igmpProtocolConfig_;
  }
  const Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus>& igmpProtocolStatus() const {
    return igmpProtocolStatus_;
  }
  const Mox::Ptr<CoreSm>& coreSm() const { return coreSm_; }
  // Sets the core; a change runs the querier handling.
  void coreSmIs(const Mox::Ptr<CoreSm>& core);
  const Mox::Ptr<SoftFlooder>& flooder() const { return flooder_; }
  void flooderIs(const Mox::Ptr<SoftFlooder>& f) { flooder_ = f; }
  const Mox::Ptr<Bridging::IgmpSnooping::IgmpCounterDir>& counterDir() const { return counterDir_; }
  // The glue state, copied into the core status's glueState.
  Bridging::IgmpSnooping::IgmpSnoopingState state() const { return state_; }
  // A new value runs handleState.
  void stateIs(Bridging::IgmpSnooping::IgmpSnoopingState s);

  // The router interfaces of the VLAN with their router addresses. Adding
  // or removing a record re-decides the interface's publication.
  Mox::Ptr<InterfaceStatus> routerInterface(const Zenap::IntfId& intf) const;
  size_t routerInterfaceSize() const { return routerInterface_.size(); }
  RouterInterfaceColl::Cursor routerInterfaceIterator() const {
    return routerInterface_.cursor(this);
  }
  Mox::Ptr<InterfaceStatus> routerInterfaceIs(const Zenap::IntfId& intf);
  Mox::Ptr<InterfaceStatus> routerInterfaceDel(const Zenap::IntfId& intf);

  // One router state machine per router address of the core status.
  Mox::Ptr<RouterSm> addrIntfMap(Zenap::IpAddr addr) const { return addrIntfMap_.get(addr); }
  size_t addrIntfMapSize() const { return addrIntfMap_.size(); }
  Mox::Ptr<RouterSm> addrIntfMapIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                   Zenap::IpAddr addr,
                                   const Mox::Ptr<Bridging::IgmpSnooping::MulticastRouter const>& r);
  void addrIntfMapDel(Zenap::IpAddr addr);
  void addrIntfMapDelAll();

  // The own Ethernet groups.
  Mox::Ptr<EthernetGroup> ethernetGroup(const Zenap::EthAddr& addr) const;
  size_t ethernetGroupSize() const { return ethernetGroup_.size(); }
  EthernetGroupColl::Cursor ethernetGroupIterator() const { return ethernetGroup_.cursor(this); }
  Mox::Ptr<EthernetGroup> ethernetGroupIs(const Zenap::EthAddr& addr);
  Mox::Ptr<EthernetGroup> ethernetGroupDel(const Zenap::EthAddr& addr);
  void ethernetGroupDelAll();

  // The watchers of the topology ports and of the core's groups.
  Mox::Ptr<MoxGlueTopoPort> glueTopoPort(const Zenap::IntfId& intf) const {
    return glueTopoPort_.get(intf);
  }
  size_t glueTopoPortSize() const { return glueTopoPort_.size(); }
  Mox::Ptr<MoxGlueTopoPort> glueTopoPortIs(const Mox::Ptr<TopoPort const>& port);
  void glueTopoPortDel(const Zenap::IntfId& intf);
  void glueTopoPortDelAll();
  // The watchers of the static groups of the VLAN configuration.
  Mox::Ptr<MoxGroup> group(Zenap::IpAddr addr) const { return group_.get(addr); }
  size_t groupSize() const { return group_.size(); }
  Mox::Ptr<MoxGroup> groupIs(const Mox::Ptr<IpGroup const>& group);
  void groupDel(Zenap::IpAddr addr);
  void groupDelAll();
  // The watchers of the own Ethernet groups.
  Mox::Ptr<MoxEthGroup> ethGroup(const Zenap::EthAddr& addr) const { return ethGroup_.get(addr); }
  size_t ethGroupSize() const { return ethGroup_.size(); }
  Mox::Ptr<MoxEthGroup> ethGroupIs(const Mox::Ptr<EthernetGroup const>& group);
  void ethGroupDel(const Zenap::EthAddr& addr);
  void ethGroupDelAll();
  Mox::Ptr<MoxIgmpGroup> igmpGroup(Zenap::IpAddr addr) const { return igmpGroup_.get(addr); }
  size_t igmpGroupSize() const { return igmpGroup_.size(); }
  Mox::Ptr<MoxIgmpGroup> igmpGroupIs(const Mox::Ptr<IgmpGroup const>& group);
  void igmpGroupDel(Zenap::IpAddr addr);
  void igmpGroupDelAll();

  // --- snooping state and the core's lifecycle ----------------------------------------
  void handleIgmpSnoopingEnabled();
  void handleChangeToSnoopingState(Bridging::VlanId vlan);
  void handleInitializeCore();
  void handleCleanupCore();
  void handleConfident();
  void handleState();
  void handleSmStateInitialized();
  void handleCoreSmStateRebuilding();
  void handleInitialized();

  // --- protocol configuration ---------------------------------------------------------
  void handleRobustness();
  void handleQuerierQueryInterval();
  void handleRestartQueryInterval();
  void handleMaxGroups();
  void handleVlanImmediateLeave();

  // --- the VLAN's querier entry -------------------------------------------------------
  void handleVlanQuerierConfig();
  void handleQuerierEnabled();
  void handleQuerierIpAddr();
  void handleMacAddr();
  void handleMtu();
  void handleQuerierSecondaryVlan();
  void handleQuerierVersion();
  void handleQuerierQueryResponseInterval();
  void handleQuerierLastMemberQueryInterval();
  void handleQuerierLastMemberQueryCount();
  void handleQuerierStartupQueryCount();
  void handleQuerierStartupQueryInterval();

  // --- static groups, members and routers ---------------------------------------------
  void handleStaticIntf(Zenap::IpAddr group, const Zenap::IntfId& port);
  void handleStaticIntfs(Zenap::IpAddr group);
  void handleIgmpIpGroup(Zenap::IpAddr group);
  void handleIgmpIpGroup();
  void handleStaticMember(const Zenap::IntfId& port);
  void handleStaticMember();
  void handleStaticRouter(const Zenap::IntfId& port);
  void handleStaticRouter();

  // --- switch ports, report flooding and the flood set ---------------------------------
  void handleSwitchPort(const Zenap::IntfId& intf);
  void handleSwitchPort();
  void handleReportFloodingEnabled();
  void handleFloodset(const Zenap::IntfId& intf);
  void handleFloodset();

  // --- routers ------------------------------------------------------------------------
  void handleRouter(Zenap::IpAddr routerAddr);
  void handleRouter();
  // Places a learned router address on an interface or takes it off.
  void handleRouterIntf(const Zenap::IntfId& intf, Zenap::IpAddr routerAddr, bool addIntf);
  // Marks an interface as a static router port or clears the mark.
  void handleStaticRouterIntf(const Zenap::IntfId& intf, bool addIntf);
  void handleRouterInterface(const Zenap::IntfId& intf);
  void handleRouterInterface();

  // --- publication of the own Ethernet groups --------------------------------------------
  void handleEthGroupIntf(const Zenap::EthAddr& group, const Zenap::IntfId& port);
  void handleEthGroup(const Zenap::EthAddr& group);
  void handleEthGroup();

  // --- ports and enabled interfaces ----------------------------------------------------
  void handleVlanIntf(const Zenap::IntfId& intf);
  void handleVlanIntf();
  void handleAddOrRemoveIntf(const Zenap::IntfId& intf, bool enabled);

  // --- received frames ---------------------------------------------------------------
  void doRxPkt(Zenap::IntfId intf, const Mox::Ptr<Zenap::Pkt>& pkt);
  void doFlood(const Mox::Ptr<Zenap::Pkt>& pkt, Bridging::IgmpSnooping::IgmpSnoopingFloodType floodType,
               Zenap::IntfId intf, Bridging::IgmpSnooping::IgmpSnoopingPktType pktType);

  // --- core groups to own Ethernet groups -----------------------------------------------
  void handleIgmpGroup();
  void handleIgmpGroup(Zenap::IpAddr group);
  void handleMemberIntf(Zenap::IpAddr group, const Zenap::IntfId& port);

  // --- peer synchronisation -----------------------------------------------------------
  using SyncInitSm = Bridging::IgmpSnooping::Sync::SyncInitSm;
  using SyncVlanSm = Bridging::IgmpSnooping::Sync::SyncVlanSm;
  using SyncVlanStatus = Bridging::IgmpSnooping::SyncVlanStatus;
  using SyncInitStatus = Bridging::IgmpSnooping::Sync::SyncInitStatus;
  using MlagInfo = ::IgmpSnooping::MlagInfo;
  // The initial synchronisation while it runs. An existing one takes the
  // local, advertised and input status and the MLAG facts and stays when
  // the VLAN, the clock and the record are its own; otherwise a new one
  // replaces it.
  const Mox::Ptr<SyncInitSm>& syncInitSm() const { return syncInitSm_; }
  Mox::Ptr<SyncInitSm> syncInitSmIs(Bridging::VlanId vlanId, const Mox::Ptr<VlanStatus>& localVlanStatus,
                                    const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                                    const Mox::Ptr<VlanStatus>& vlanStatus,
                                    const Mox::Ptr<MlagInfo>& mlagInfo,
                                    const Mox::Ptr<Mox::Clock const>& clock,
                                    const Mox::Ptr<SyncInitStatus>& syncInitStatus);
  // Each drops its state machine (switched off) and returns it.
  Mox::Ptr<SyncInitSm> syncInitSmDel();
  // The merge once the initial synchronisation has finished. An existing
  // one takes the peer's status and the MLAG facts and stays when its other
  // arguments are the same.
  const Mox::Ptr<SyncVlanSm>& syncVlanSm() const { return syncVlanSm_; }
  Mox::Ptr<SyncVlanSm> syncVlanSmIs(Bridging::VlanId vlanId,
                                    const Mox::Ptr<VlanStatus const>& localVlanStatus,
                                    const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                                    const Mox::Ptr<VlanStatus>& vlanStatus,
                                    const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus,
                                    const Mox::Ptr<MlagInfo const>& mlagInfo,
                                    const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
                                    const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
                                    const Mox::Ptr<IgmpContextStatus>& contextStatus,
                                    Bridging::IgmpSnooping::Sync::SyncVlanParent* parentSm);
  Mox::Ptr<SyncVlanSm> syncVlanSmDel();
  // The VLAN's flag of finished initial synchronisation: true switches the
  // glue's publication to the local status and starts the merge.
  void handleSyncInitState(bool ready);
  // Starts the VLAN's synchronisation when the switch glue's is on and the
  // glue publishes: the local and advertised entries, the initial
  // synchronisation and the core's peer synchronisation.
  void doSyncStart();
  // Ends whatever of it the VLAN has: the state machines, the core's peer
  // synchronisation, the local and advertised entries and the build flag.
  void doSyncStop();

  // --- peer synchronisation: the merge and the advertised IPv4 groups ----------------
  // The review of the advertised IPv4 groups; a new one makes its pass.
  const Mox::Ptr<IpGroupSyncSm>& ipGroupSyncSm() const { return ipGroupSyncSm_; }
  Mox::Ptr<IpGroupSyncSm> ipGroupSyncSmIs(
      const Mox::Ptr<Bridging::IgmpSnooping::SyncVlanStatus>& advVlanStatus,
      const Mox::Ptr<Mox::Clock const>& clock);
  Mox::Ptr<IpGroupSyncSm> ipGroupSyncSmDel();
  // The synchronisation hook-up's entry points: the review starts on the
  // activity manager's clock when the VLAN starts running merged, and stops
  // with the merge.
  void ipGroupSyncStart(const Mox::Ptr<Bridging::IgmpSnooping::SyncVlanStatus>& advVlanStatus);
  void ipGroupSyncStop();
  // The advertised entry of (group, port), or none.
  Mox::Ptr<Bridging::IgmpSnooping::InterfaceStatus> advIntfStatus(const Zenap::EthAddr& addr,
                                                                  Zenap::IntfId intfId) const;
  // An IPv4 group recorded on a port, or removed from it, while the VLAN
  // runs merged.
  void addIgmpGroupIpAddr(const Zenap::EthAddr& addr, Zenap::IntfId intfId, Zenap::IpAddr groupId);
  void removeIgmpGroupIpAddr(const Zenap::EthAddr& addr, Zenap::IntfId intfId,
                             Zenap::IpAddr groupId);
  // The advertised entry of (group, port) takes the glue's IPv4 groups; with
  // `validate` it first drops those the glue does not hold.
  void updateIgmpGroupIpAddr(const Zenap::EthAddr& addr, Zenap::IntfId intfId,
                             bool validate) override;

  // --- audit of the published status after synchronisation ends ----------------------
  static constexpr Mox::Seconds reviewQuantum = 1.0;
  // Re-decides the router ports at once and starts an audit of the groups.
  void setupVlanStatusReview();
  // One slice of the audit, and of each of its two passes.
  void doReview();
  void doReviewOutput();
  void doReviewInput();
  const Zenap::EthAddr& bookmarkGrp() const { return bookmarkGrp_; }
  void bookmarkGrpIs(const Zenap::EthAddr& a) { bookmarkGrp_ = a; }
  const Zenap::IntfId& bookmarkIntf() const { return bookmarkIntf_; }
  void bookmarkIntfIs(const Zenap::IntfId& i) { bookmarkIntf_ = i; }
  bool reviewInputDone() const { return reviewInputDone_; }
  void reviewInputDoneIs(bool b) { reviewInputDone_ = b; }
  bool reviewOutputDone() const { return reviewOutputDone_; }
  void reviewOutputDoneIs(bool b) { reviewOutputDone_ = b; }
  // The clock the audit wakes on, and when it wakes next (+infinity: not
  // armed).
  Mox::Ptr<Mox::Clock const> clock() const;
  void clockIs(const Mox::Ptr<Mox::Clock const>& c);
  void clockDel();
  Mox::Seconds clockTime() const;
  const Mox::Ptr<Kov::ReviewTimer>& reviewTimer() const { return reviewTimer_; }
  // Sets the parameters of a timer made for the same notifiee, else makes one.
  void reviewTimerIs(const Mox::Ptr<Mox::Clock::NotifieeConst>& notifiee, Mox::Seconds fillInterval,
                     Mox::U32 maxCredits, Mox::Seconds minDelay, Mox::Seconds maxDelay);
  void reviewTimerDel() { reviewTimer_ = nullptr; }

 protected:
  ~GlueVlanSm() override;

 private:
  // The VLAN's protocol configuration entry, or none.
  Mox::Ptr<IgmpContextConfig> contextConfig() const;
  // The library settings of the VLAN's querier entry, or none.
  Mox::Ptr<Gmp::Igmp::QuerierConfig> gmpQuerierConfig() const;
  // Withdraws one published pair that is not wanted, deleting the group
  // once empty; nothing while the core rebuilds.
  void doWithdrawPublishedPair(const Mox::Ptr<VlanStatus>& status, const Zenap::EthAddr& e,
                               const Zenap::IntfId& port);
  // Brings the topology port watchers in line with the topology VLAN.
  void doSyncGlueTopoPorts();
  // Brings the group watchers in line with the core status.
  void doSyncIgmpGroups();
  // Brings the static group watchers in line with the VLAN configuration.
  void doSyncGroups();
  // The querier entry of the VLAN, or none.
  Mox::Ptr<Igmp::QuerierConfig> querierEntry() const;
  // Runs the ten handlers of the per-VLAN querier settings.
  void doReplayQuerierSettings();
  // Whether a port counts as a static router port.
  bool isStaticRouterPort(const Zenap::IntfId& port) const;
  bool isActiveVlanPort(const Zenap::IntfId& port) const;
  // Makes a reactor bound to `n` without running its binding handlers.
  template <class R, class N>
  Mox::Ptr<R> newQuietReactor(const N& n);

  Mox::Ptr<Mox::ActivityConfig> moxFwkActivity_;                    // 1
  Mox::Ptr<MoxTopoVlan> topoVlan_;                                  // 2
  Bridging::VlanIdOrNone primaryVlan_;                              // 5
  Mox::Ptr<MoxIgmpVlanConfig> igmpVlanConfig_;                      // 6
  Mox::Ptr<VlanStatus> igmpVlanStatus_;                             // 7
  Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolConfig> igmpProtocolConfig_;  // 8
  Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus> igmpProtocolStatus_;  // 9
  Mox::Ptr<CoreSm> coreSm_;                                         // 10
  Mox::Ptr<SoftFlooder> flooder_;                                   // 11
  Mox::Ptr<MoxCoreStatus> coreStatus_;                              // 12
  RouterInterfaceColl routerInterface_;                             // 13
  AddrIntfMapColl addrIntfMap_;                                     // 14
  EthernetGroupColl ethernetGroup_;                                 // 15
  Bridging::IgmpSnooping::IgmpSnoopingState state_ =
      Bridging::IgmpSnooping::igmpSnoopingStateDisabled;  // 16
  Mox::Ptr<SyncInitSm> syncInitSm_;                                 // 17
  Mox::Ptr<SyncVlanSm> syncVlanSm_;                                 // 18
  Mox::Ptr<MoxVlanQuerierConfig> vlanQuerierConfig_;                // 20
  GroupColl group_;                                                 // 21
  GlueTopoPortColl glueTopoPort_;                                   // 22
  IgmpGroupColl igmpGroup_;                                         // 23
  EthGroupColl ethGroup_;                                           // 24
  Mox::Ptr<Bridging::IgmpSnooping::IgmpCounterDir> counterDir_;     // 25
  bool initialized_ = false;                                        // 33
  GlueServices* parent_;                                            // 34
  bool notificationActive_ = true;
  bool zombie_ = false;

  // Peer synchronisation and the audit of the published status.
  using MoxClock = Mox::ClockTimer<GlueVlanSm, &GlueVlanSm::doReview>;
  // Switches delivery of the synchronisation children and the audit's clock.
  void doSyncChildrenDeliveryIs(bool b);
  void doSyncChildrenZombieIs(bool zombie);
  // Drops them (the destructor).
  void doSyncChildrenRelease();
  // Takes "Switch" and "Cpu" out of the router ports of a status that the
  // merge no longer writes.
  void doWithdrawMergedOnlyRouterIntfs();
  Mox::Ptr<IpGroupSyncSm> ipGroupSyncSm_;
  Zenap::EthAddr bookmarkGrp_;
  Zenap::IntfId bookmarkIntf_;
  Mox::Ptr<MoxClock> clock_;
  Mox::Ptr<Kov::ReviewTimer> reviewTimer_;
  bool reviewInputDone_ = true;
  bool reviewOutputDone_ = true;
  // The output pass resumed at a bookmark after a restart: it goes on from
  // the beginning once it reaches the end.
  bool reviewOutputWrap_ = false;
};

// A port's record with no addresses.
Mox::ValidPtr<InterfaceStatus> interfaceStatusFactory(const Zenap::IntfId& intf);

Mox::ValidPtr<GlueVlanSm> glueVlanSmFactory(
    const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
    const Mox::Ptr<Topology::Library::Vlan::TopoVlan const>& topoVlan,
    Bridging::VlanIdOrNone primaryVlan,
    const Mox::Ptr<Bridging::IgmpSnooping::VlanConfig const>& igmpVlanConfig,
    const Mox::Ptr<Bridging::IgmpSnooping::VlanStatus>& igmpVlanStatus,
    const Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolConfig>& igmpProtocolConfig,
    const Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus>& igmpProtocolStatus,
    const Mox::Ptr<Bridging::IgmpSnooping::IgmpContextStatus>& coreStatus,
    const Mox::Ptr<Bridging::IgmpSnooping::IgmpCounterDir>& counterDir, GlueServices* parent);

template <class Base>
template <class F>
void GlueReactor<Base>::run(F&& f) {
  this->forward(&GlueVlanSm::doRun, std::function<void()>(std::forward<F>(f)));
}

}  // namespace IgmpShim
