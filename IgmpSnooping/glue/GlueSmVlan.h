// The glue of one VLAN. It watches the VLAN's topology, its snooping
// configuration and its core's protocol status; starts and stops the core;
// checks received frames before the core sees them; keeps the VLAN's
// enabled interfaces in the core and the flooder; writes the core's
// protocol settings, the static entries and the VLAN's querier entry; folds
// the core's IPv4 groups into its own Ethernet group records; and publishes
// those groups and the VLAN's router ports in the VLAN status. One per
// topology VLAN, owned by the switch glue.
#pragma once

#include <string>
#include <vector>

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
#include "IgmpSnooping/glue/GlueSmRouter.h"
#include "IgmpSnooping/glue/GlueSmServices.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSm.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSmInit.h"
#include "Mox/Collection.h"
#include "Mox/Exception.h"
#include "Mox/Notifier.h"
#include "Mox/Pool.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Type.h"
#include "Topology/Library/Vlan/TopoVlan.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"
#include "Zenap/Pkt.h"

namespace IgmpShim {

class GlueVlanSm;

// A reactor of the VLAN glue.
template <class Base>
class GlueReactor : public Mox::Reactor<GlueVlanSm, Base> {
 public:
  using Mox::Reactor<GlueVlanSm, Base>::Reactor;
};

class GlueVlanSm : public Mox::StateMachine, public Bridging::IgmpSnooping::Sync::SyncVlanParent {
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
  // The reaction tables: each hook and the handlers it runs, in order.
  class MoxTopoVlan : public GlueReactor<TopoVlan::NotifieeConst> {
   public:
    using GlueReactor::GlueReactor;
    MOX_FORWARD_KEY(onTopoPort, Zenap::IntfId, doTopoPort, handleSwitchPort, handleStaticRouter,
                    handleStaticMember, handleRouterInterface, handleFloodset, handleVlanIntf)
    MOX_FORWARD(onTopoPort, doSyncGlueTopoPorts, handleStaticRouter, handleStaticMember,
                handleRouterInterface, handleFloodset, handleVlanIntf)

   protected:
    MOX_FORWARD(onNotifierRebound, handleStaticRouter, handleStaticMember, doSyncGlueTopoPorts,
                handleRouterInterface, handleFloodset, handleVlanIntf)
  };
  class MoxIgmpVlanConfig : public GlueReactor<VlanConfig::NotifieeConst> {
   public:
    using GlueReactor::GlueReactor;
    MOX_FORWARD(onEnabled, handleIgmpSnoopingEnabled)
    MOX_FORWARD(onVlanQuerierConfig, handleVlanQuerierConfig)
    MOX_FORWARD_KEY(onRouterIntf, Zenap::IntfId, handleStaticRouter)
    MOX_FORWARD(onRouterIntf, handleStaticRouter)
    MOX_FORWARD_KEY(onIpGroup, Zenap::IpAddr, doIpGroup)
    MOX_FORWARD(onIpGroupmoxImmediate, doSyncGroups)
    MOX_FORWARD(onIpGroup, handleIgmpIpGroup)
    MOX_FORWARD(onMaxGroups, handleMaxGroups)
    MOX_FORWARD(onImmediateLeave, handleVlanImmediateLeave)
    MOX_FORWARD(onReportFloodingConfig, handleReportFloodingEnabled)
    MOX_FORWARD_KEY(onSwitchPort, Zenap::IntfId, handleSwitchPort)
    MOX_FORWARD(onSwitchPort, handleSwitchPort)

   protected:
    MOX_FORWARD(onNotifierRebound, handleIgmpSnoopingEnabled, handleMaxGroups,
                handleVlanImmediateLeave, handleVlanQuerierConfig, handleIgmpIpGroup, doSyncGroups,
                handleSwitchPort, handleReportFloodingEnabled, handleStaticRouter)
  };
  // Its binding is replayed by vlanQuerierConfigIs, which alone rebinds it.
  class MoxVlanQuerierConfig : public GlueReactor<VlanQuerierConfig::NotifieeConst> {
   public:
    using GlueReactor::GlueReactor;
    MOX_FORWARD(onEnabledConfigured, handleQuerierEnabled)
    MOX_FORWARD(onIpAddrConfigured, handleQuerierIpAddr)
    MOX_FORWARD(onQueryIntervalConfigured, handleQuerierQueryInterval)
    MOX_FORWARD(onQueryResponseIntervalConfigured, handleQuerierQueryResponseInterval)
    MOX_FORWARD(onQuerierVersionConfigured, handleQuerierVersion)
    MOX_FORWARD(onLastMemberQueryCountConfigured, handleQuerierLastMemberQueryCount)
    MOX_FORWARD(onLastMemberQueryIntervalConfigured, handleQuerierLastMemberQueryInterval)
    MOX_FORWARD(onStartupQueryCountConfigured, handleQuerierStartupQueryCount)
    MOX_FORWARD(onStartupQueryIntervalConfigured, handleQuerierStartupQueryInterval)
    MOX_FORWARD(onMtuConfigured, handleMtu)
  };
  class MoxCoreStatus : public GlueReactor<IgmpContextStatus::Notifiee> {
   public:
    using GlueReactor::GlueReactor;
    MOX_FORWARD(onConfident, handleConfident)
    MOX_FORWARD_KEY(onRouter, Zenap::IpAddr, handleRouter)
    MOX_FORWARD(onRouter, handleRouter)
    MOX_FORWARD(onReportFloodingEnabled, handleRouterInterface)
    MOX_FORWARD_KEY(onGroup, Zenap::IpAddr, doCoreGroup)
    MOX_FORWARD(onGroup, doCoreGroups)
    MOX_FORWARD(onCoreSmStateRebuilding, handleCoreSmStateRebuilding)

   protected:
    MOX_FORWARD(onNotifierRebound, handleRouter, handleRouterInterface, handleIgmpGroup,
                doSyncIgmpGroups, handleConfident, handleCoreSmStateRebuilding)
  };
  // The watchers of one entry each. Their handlers work on the watched
  // entry and run only through the reaction tables; the glue replays one by
  // calling its hook (onBlocked(), onIntfmoxImmediate()), which delivers
  // only while the watcher does.
  //
  // Watches one port of the topology VLAN.
  class MoxGlueTopoPort : public GlueReactor<TopoPort::NotifieeConst> {
   public:
    using GlueReactor::GlueReactor;
    Zenap::IntfId intfId() const;
    MOX_FORWARD_SELF(onBlocked, handleTopoPortBlocked)
    MOX_FORWARD_SELF(onAllowedTrafficDirection, handleTopoPortDirection)

   protected:
    void onNotifierRebound() override;

   private:
    void handleTopoPortBlocked();
    void handleTopoPortDirection();
  };
  // Watches one group of the core status. The watchers of the groups, one
  // per group, come from a block pool, as do those below.
  class MoxIgmpGroup : public GlueReactor<IgmpGroup::NotifieeConst>,
                       public Mox::Pooled<MoxIgmpGroup> {
   public:
    using GlueReactor::GlueReactor;
    Zenap::IpAddr addr() const;
    MOX_FORWARD_SELF_KEY(onIntf, Zenap::IntfId, handleIgmpGroupIntfs)
    MOX_FORWARD_SELF(onIntf, handleIgmpGroupIntfs)

   protected:
    MOX_FORWARD_SELF(onNotifierRebound, handleIgmpGroupIntfs)

   private:
    void handleIgmpGroupIntfs(Zenap::IntfId intf);
    void handleIgmpGroupIntfs();
  };
  // Watches one static group of the VLAN configuration.
  class MoxGroup : public GlueReactor<IpGroup::NotifieeConst> {
   public:
    using GlueReactor::GlueReactor;
    Zenap::IpAddr addr() const;
    MOX_FORWARD_SELF_KEY(onIntf, Zenap::IntfId, handleIgmpStaticIntfs)
    MOX_FORWARD_SELF(onIntfmoxImmediate, handleIgmpStaticIntfs)

   protected:
    MOX_FORWARD_SELF(onNotifierRebound, handleIgmpStaticIntfs)

   private:
    void handleIgmpStaticIntfs(Zenap::IntfId intf);
    void handleIgmpStaticIntfs();
  };
  // Watches one own Ethernet group and publishes its ports.
  class MoxEthGroup : public GlueReactor<EthernetGroup::NotifieeConst>,
                      public Mox::Pooled<MoxEthGroup> {
   public:
    using GlueReactor::GlueReactor;
    Zenap::EthAddr groupId() const;
    MOX_FORWARD_SELF_KEY(onGroupIntf, Zenap::IntfId, handleEthGroupIntf)
    MOX_FORWARD_SELF(onGroupIntfmoxImmediate, handleEthGroupIntf)

   protected:
    MOX_FORWARD_SELF(onNotifierRebound, handleEthGroupIntf)

   private:
    void handleEthGroupIntf(Zenap::IntfId intf);
    void handleEthGroupIntf();
  };
  // Owns one own Ethernet group (made under its address), and holds the
  // group's watcher of ethGroup, so that one look-up of the address reaches
  // both. The walks reach the held watcher where they reach ethGroup. It
  // does not listen to the group itself (it has nothing to hear), so the
  // watcher is the group's only notifiee.
  class MoxEthernetGroup : public GlueReactor<EthernetGroup::Notifiee>,
                           public Mox::Pooled<MoxEthernetGroup> {
   public:
    MoxEthernetGroup(GlueVlanSm* owner, const Mox::Ptr<EthernetGroup>& group)
        : GlueReactor(owner), group_(group) {}
    ~MoxEthernetGroup() override { Mox::reactorDrop(watcher_); }
    const Mox::Ptr<EthernetGroup>& group() const { return group_; }
    MoxEthGroup* watcher() const { return watcher_.ptr(); }

   private:
    friend class GlueVlanSm;
    Mox::Ptr<EthernetGroup> group_;
    Mox::Ptr<MoxEthGroup> watcher_;
  };
  // Owns the router-address record of one router interface.
  class MoxRouterInterface : public GlueReactor<InterfaceStatus::Notifiee> {
   public:
    MoxRouterInterface(GlueVlanSm* owner, const Mox::Ptr<InterfaceStatus>& record)
        : GlueReactor(owner, record), record_(record) {}
    const Mox::Ptr<InterfaceStatus>& record() const { return record_; }

   private:
    Mox::Ptr<InterfaceStatus> record_;
  };

  using RouterInterfaceColl = Mox::ReactorColl<Zenap::IntfId, MoxRouterInterface>;
  using EthernetGroupColl = Mox::ReactorColl<Zenap::EthAddr, MoxEthernetGroup>;
  using GlueTopoPortColl = Mox::ReactorColl<Zenap::IntfId, MoxGlueTopoPort>;
  using IgmpGroupColl = Mox::ReactorColl<Zenap::IpAddr, MoxIgmpGroup>;
  using GroupColl = Mox::ReactorColl<Zenap::IpAddr, MoxGroup>;
  using EthGroupColl = Mox::ReactorColl<Zenap::EthAddr, MoxEthGroup>;
  using AddrIntfMapColl = Mox::SmColl<Zenap::IpAddr, &RouterSm::parentIs>;

  GlueVlanSm(const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
             const Mox::Ptr<TopoVlan const>& topoVlan, Bridging::VlanIdOrNone primaryVlan,
             const Mox::Ptr<VlanConfig const>& igmpVlanConfig,
             const Mox::Ptr<VlanStatus>& igmpVlanStatus,
             const Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolConfig>& igmpProtocolConfig,
             const Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus>& igmpProtocolStatus,
             const Mox::Ptr<IgmpContextStatus>& coreStatus,
             const Mox::Ptr<Bridging::IgmpSnooping::IgmpCounterDir>& counterDir,
             GlueServices* parent);

  // --- framework ----------------------------------------------------------------
  const Mox::Type* fwkType() const override { return &moxType(); }
  static const Mox::Type& moxType();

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
  // A first binding runs nothing; another topology VLAN rebinds (its
  // handlers run); null drops the reactor.
  Mox::Ptr<TopoVlan const> topoVlan() const { return topoVlan_.entity(); }
  void topoVlanIs(const Mox::Ptr<TopoVlan const>& v) {
    if (v) {
      topoVlan_.is(v);
    } else {
      topoVlan_.del();
    }
  }
  void topoVlanDel() { topoVlan_.del(); }
  // The topology port of an interface, or none.
  Mox::Ptr<TopoPort const> topoPort(const Zenap::IntfId& intf) const;
  // Each change runs the handlers of the configuration's settings.
  Mox::Ptr<VlanConfig const> igmpVlanConfig() const { return igmpVlanConfig_.entity(); }
  void igmpVlanConfigIs(const Mox::Ptr<VlanConfig const>& c);
  Mox::Ptr<VlanConfig const> igmpVlanConfigDel();
  // Each change replays the querier settings.
  Mox::Ptr<VlanQuerierConfig const> vlanQuerierConfig() const {
    return vlanQuerierConfig_.entity();
  }
  void vlanQuerierConfigIs(const Mox::Ptr<VlanQuerierConfig const>& c);
  // Each change runs the switch-port and report-flooding handling.
  Mox::Ptr<IgmpContextStatus> coreStatus() const { return coreStatus_.entity(); }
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
  // The VLAN's core: its own (switched with the glue) or, for a private-VLAN
  // secondary, its primary's (switched by the primary's glue only).
  const Mox::Ptr<CoreSm>& coreSm() const { return coreSm_.get(); }
  // Sets the core; a change runs the querier handling.
  void coreSmIs(const Mox::Ptr<CoreSm>& core);
  const Mox::Ptr<SoftFlooder>& flooder() const { return flooder_; }
  void flooderIs(const Mox::Ptr<SoftFlooder>& f) { flooder_ = f; }
  const Mox::Ptr<Bridging::IgmpSnooping::IgmpCounterDir>& counterDir() const { return counterDir_; }
  // A port's counter in counterDir, or none. Kept by the interface's number:
  // the directory is asked by name only for a port not seen before, one
  // without a counter, or one whose counter the directory let go of (a port
  // that left and came back has a new one).
  Bridging::IgmpSnooping::IgmpContextIntfCounter* intfCounter(Zenap::IntfId intf);
  // The glue state, copied into the core status's glueState.
  Bridging::IgmpSnooping::IgmpSnoopingState state() const { return state_; }
  // A new value runs handleState.
  void stateIs(Bridging::IgmpSnooping::IgmpSnoopingState s);

  // The router interfaces of the VLAN with their router addresses. Adding
  // or removing a record re-decides the interface's publication.
  Mox::Ptr<InterfaceStatus> routerInterface(const Zenap::IntfId& intf) const {
    return routerInterface_.entity(intf);
  }
  size_t routerInterfaceSize() const { return routerInterface_.size(); }
  RouterInterfaceColl::Iterator routerInterfaceIterator() const {
    return routerInterface_.iterator();
  }
  Mox::Ptr<InterfaceStatus> routerInterfaceIs(const Zenap::IntfId& intf);
  Mox::Ptr<InterfaceStatus> routerInterfaceDel(const Zenap::IntfId& intf);

  // One router state machine per router address of the core status; one
  // already there must watch the same router (else the name-in-use
  // exception). A new one takes over the glue's delivery state.
  Mox::Ptr<RouterSm> addrIntfMap(Zenap::IpAddr addr) const { return addrIntfMap_.get(addr); }
  size_t addrIntfMapSize() const { return addrIntfMap_.size(); }
  Mox::Ptr<RouterSm> addrIntfMapIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                   Zenap::IpAddr addr,
                                   const Mox::Ptr<Bridging::IgmpSnooping::MulticastRouter const>& r);
  void addrIntfMapDel(Zenap::IpAddr addr) { addrIntfMap_.del(addr); }
  void addrIntfMapDelAll() { addrIntfMap_.delAll(); }

  // The own Ethernet groups. Adding or removing one reconciles its
  // publication and its watcher (ethGroup).
  Mox::Ptr<EthernetGroup> ethernetGroup(const Zenap::EthAddr& addr) const {
    MoxEthernetGroup* holder = ethernetGroup_.reactor(addr);
    return holder ? holder->group() : nullptr;
  }
  size_t ethernetGroupSize() const { return ethernetGroup_.size(); }
  EthernetGroupColl::Iterator ethernetGroupIterator() const { return ethernetGroup_.iterator(); }
  Mox::Ptr<EthernetGroup> ethernetGroupIs(const Zenap::EthAddr& addr);
  Mox::Ptr<EthernetGroup> ethernetGroupDel(const Zenap::EthAddr& addr);
  void ethernetGroupDelAll();

  // The watchers of the topology ports, of the static groups of the VLAN
  // configuration, of the own Ethernet groups and of the core's groups, each
  // under its entry's key. A new watcher's binding runs its handlers once
  // (before it is stored); a null entry raises the range exception.
  Mox::Ptr<MoxGlueTopoPort> glueTopoPort(const Zenap::IntfId& intf) const {
    return glueTopoPort_.reactor(intf);
  }
  size_t glueTopoPortSize() const { return glueTopoPort_.size(); }
  Mox::Ptr<MoxGlueTopoPort> glueTopoPortIs(const Mox::Ptr<TopoPort const>& port) {
    return glueTopoPort_.isBinding(refuseNull(port, "glueTopoPort")->intfId(), port);
  }
  void glueTopoPortDel(const Zenap::IntfId& intf) { glueTopoPort_.del(intf); }
  void glueTopoPortDelAll() { glueTopoPort_.delAll(); }
  Mox::Ptr<MoxGroup> group(Zenap::IpAddr addr) const { return group_.reactor(addr); }
  size_t groupSize() const { return group_.size(); }
  Mox::Ptr<MoxGroup> groupIs(const Mox::Ptr<IpGroup const>& group) {
    return group_.isBinding(refuseNull(group, "group")->addr(), group);
  }
  void groupDel(Zenap::IpAddr addr) { group_.del(addr); }
  void groupDelAll() { group_.delAll(); }
  // The watcher of an own group is held with the group (MoxEthernetGroup);
  // one of an address with no own group is kept apart.
  Mox::Ptr<MoxEthGroup> ethGroup(const Zenap::EthAddr& addr) const;
  size_t ethGroupSize() const { return ethGroup_.size() + heldEthGroups_; }
  Mox::Ptr<MoxEthGroup> ethGroupIs(const Mox::Ptr<EthernetGroup const>& group);
  void ethGroupDel(const Zenap::EthAddr& addr);
  // The same for the address of a holder that is leaving ethernetGroup.
  void ethGroupDel(const Zenap::EthAddr& addr, MoxEthernetGroup& holder);
  void ethGroupDelAll();
  Mox::Ptr<MoxIgmpGroup> igmpGroup(Zenap::IpAddr addr) const { return igmpGroup_.reactor(addr); }
  size_t igmpGroupSize() const { return igmpGroup_.size(); }
  Mox::Ptr<MoxIgmpGroup> igmpGroupIs(const Mox::Ptr<IgmpGroup const>& group) {
    return igmpGroup_.isBinding(refuseNull(group, "igmpGroup")->addr(), group);
  }
  void igmpGroupDel(Zenap::IpAddr addr) { igmpGroup_.del(addr); }
  void igmpGroupDelAll() { igmpGroup_.delAll(); }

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
  const Mox::Ptr<SyncInitSm>& syncInitSm() const { return syncInitSm_.get(); }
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
  const Mox::Ptr<SyncVlanSm>& syncVlanSm() const { return syncVlanSm_.get(); }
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
  const Mox::Ptr<IpGroupSyncSm>& ipGroupSyncSm() const { return ipGroupSyncSm_.get(); }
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
  Mox::Ptr<Mox::Clock const> clock() const { return clock_.entity(); }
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
  // ethernetGroupIs for an address the glue has no own group of.
  Mox::Ptr<EthernetGroup> doNewEthernetGroup(const Zenap::EthAddr& addr);
  // ethGroupIs for the group of a holder, whose watcher it sets.
  Mox::Ptr<MoxEthGroup> doHeldEthGroupIs(MoxEthernetGroup& holder,
                                         const Mox::Ptr<EthernetGroup const>& group);
  // Takes the watcher off a holder; it leaves as ethGroupDel has it leave.
  void doHeldEthGroupDel(MoxEthernetGroup& holder);
  // handleEthGroup(e) past its entry checks, with the own group of e (or
  // none); true when a published group of e is left.
  bool doReconcileEthGroup(const Zenap::EthAddr& e, const Mox::Ptr<EthernetGroup>& own);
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
  // The handlers of the reaction tables that are more than one handler's
  // call: an entry of the topology VLAN, of the static groups or of the
  // core's groups came, changed or went; all of the core's groups.
  void doTopoPort(const Zenap::IntfId& intf);
  void doIpGroup(Zenap::IpAddr addr);
  void doCoreGroup(Zenap::IpAddr addr);
  void doCoreGroups();
  // handleIgmpGroup and handleMemberIntf given the core status's group under
  // the address where the caller holds it (a watcher's or the reaction's):
  // it is taken while the status still holds it, saving the look-up.
  void doIgmpGroup(Zenap::IpAddr group, const IgmpGroup* known);
  void doMemberIntf(Zenap::IpAddr group, const Zenap::IntfId& port, const IgmpGroup* known);
  static const IgmpGroup* doCoreGroupOf(const IgmpContextStatus& s, Zenap::IpAddr group,
                                        const IgmpGroup* known);
  // `p`, unless it is null: that raises the range exception of the
  // attribute's mutator.
  template <class P>
  static const P& refuseNull(const P& p, const char* attr);
  // Takes "Switch" and "Cpu" out of the router ports of a status that the
  // merge no longer writes.
  void doWithdrawMergedOnlyRouterIntfs();

  using MoxClock = Mox::ClockTimer<GlueVlanSm, &GlueVlanSm::doReview>;

  // The members the delivery, zombie and teardown walks reach, in their
  // order, with the glue's values among them.
  Mox::ReactorSlot<MoxTopoVlan> topoVlan_{this};
  Bridging::VlanIdOrNone primaryVlan_;
  Mox::ReactorSlot<MoxIgmpVlanConfig> igmpVlanConfig_{this};
  Mox::Ptr<VlanStatus> igmpVlanStatus_;
  Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolConfig> igmpProtocolConfig_;
  Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus> igmpProtocolStatus_;
  Mox::Ptr<SoftFlooder> flooder_;
  Mox::ReactorSlot<MoxCoreStatus> coreStatus_{this};
  RouterInterfaceColl routerInterface_{this};
  AddrIntfMapColl addrIntfMap_{this};
  EthernetGroupColl ethernetGroup_{this};
  Bridging::IgmpSnooping::IgmpSnoopingState state_ =
      Bridging::IgmpSnooping::igmpSnoopingStateDisabled;
  Mox::ReactorSlot<MoxVlanQuerierConfig> vlanQuerierConfig_{this};
  GroupColl group_{this};
  GlueTopoPortColl glueTopoPort_{this};
  IgmpGroupColl igmpGroup_{this};
  EthGroupColl ethGroup_{this};
  // The walks over the watchers held in ethernetGroup_, beside ethGroup_.
  class HeldEthGroups : public Mox::SmMember {
   public:
    explicit HeldEthGroups(GlueVlanSm* glue) : SmMember(glue), glue_(glue) {}

   private:
    template <class F>
    void each(F f);
    void moxDeliveryIs(bool on) override;
    void moxZombieIs(bool z) override;
    void moxDetach() override;
    GlueVlanSm* glue_;
  };
  HeldEthGroups heldEthGroupWalks_{this};
  size_t heldEthGroups_ = 0;
  // While a new own group's watcher is bound: its address, and whether it
  // is settled (nothing published under it, so that reconciling it again
  // changes nothing).
  Zenap::EthAddr newEthGroup_;
  bool newEthGroupSettled_ = false;
  // Set by a handleIgmpGroup pass that found the group without ports and no
  // own group of its address: a pass right after it can change nothing.
  Zenap::IpAddr settledIgmpGroup_;
  bool igmpGroupSettled_ = false;
  // Switched with the glue only when it is the VLAN's own core (the
  // delivery walk reaches it after the reactors, before the
  // synchronisation children: a core switched on catches up at once).
  Mox::HeldSlot<CoreSm> coreSm_{this, primaryVlan_.isNone()};
  // Peer synchronisation and the audit of the published status.
  Mox::OwnedSlot<SyncInitSm> syncInitSm_{this};
  Mox::OwnedSlot<SyncVlanSm> syncVlanSm_{this};
  Mox::OwnedSlot<IpGroupSyncSm, &IpGroupSyncSm::parentIs> ipGroupSyncSm_{this};
  Mox::ReactorSlot<MoxClock> clock_{this};
  Mox::Ptr<Bridging::IgmpSnooping::IgmpCounterDir> counterDir_;
  // intfCounter's counters by interface number; held, so that a counter the
  // directory let go of can still be asked for its parent.
  std::vector<Mox::Ptr<Bridging::IgmpSnooping::IgmpContextIntfCounter>> counterById_;
  bool initialized_ = false;
  GlueServices* parent_;
  Zenap::EthAddr bookmarkGrp_;
  Zenap::IntfId bookmarkIntf_;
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

template <class P>
const P& GlueVlanSm::refuseNull(const P& p, const char* attr) {
  if (!p) {
    throw Mox::RangeException(std::string("null _") + attr +
                              " parameter to mutator for IgmpShim::GlueVlanSm::" + attr +
                              " not allowed\"");
  }
  return p;
}

}  // namespace IgmpShim
