// The switch-wide glue. It keeps the mounted switch entities, watches those
// that change, owns one VLAN glue per topology VLAN and brings them into
// service in time slices, fans global settings out to them, gives every
// port with a socket and switch-interface configuration a multiplexer,
// tracks private VLANs, copies forced ports into the topology and mirrors
// the per-interface profile names into the protocol configuration.
#pragma once

#include <string>

#include "Bridging/Config.h"
#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/CounterConfig.h"
#include "Bridging/IgmpSnooping/GlobalQuerierConfig.h"
#include "Bridging/IgmpSnooping/HwConfig.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "Bridging/IgmpSnooping/Status.h"
#include "Bridging/IgmpSnooping/SwForceConfig.h"
#include "Bridging/IgmpSnooping/Sync/SyncInitStatus.h"
#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Bridging/VlanId.h"
#include "Igmp/QuerierConfigDir.h"
#include "IgmpProfile/ProfileConfig.h"
#include "IgmpSnooping/FloodControl.h"
#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/glue/GlueSmServices.h"
#include "IgmpSnooping/switch/GlueSmSwitchHelpers.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "IgmpSnooping/IntfStateControls.h"
#include "IgmpSnooping/MlagInfo.h"
#include "Interface/AllIntfStatusDir.h"
#include "Interface/AllIntfStatusLocalDir.h"
#include "Interface/DeviceIntfStatusDir.h"
#include "Interface/EthBridgeIntfFilter.h"
#include "Interface/EthDevPamCollection.h"
#include "Interface/EthDevPamManager.h"
#include "Interface/EthIntfStatusDir.h"
#include "Interface/IntfStatusManager.h"
#include "Interface/PamDesiredIntfDir.h"
#include "Kov/TimerWheel.h"
#include "Mox/Collection.h"
#include "Mox/Log.h"
#include "Mox/StateMachine.h"
#include "PrivateVlanLib/LibState.h"
#include "Topology/Library/LibState.h"
#include "Topology/Library/Vlan/LibVlanState.h"
#include "Topology/Library/Vlan/VlanLibSm.h"
#include "Zenap/EthDevPam.h"
#include "Zenap/IntfId.h"
#include "Zenap/VlanPktMultiplexer.h"

namespace IgmpShim {

class GlueVlanSm;
class GlueVlanMultiplexerDir;

// "IGMPSNOOPING_NOT_EXPECT_ROUTER": a router seen where report flooding
// expects a pure layer-2 network; one argument, the VLAN id.
Mox::LogHandle& notExpectRouterLog();

// The socket filter every packet socket gets: frames not sent by this host,
// to a 01:00:5e destination, carrying EtherType 0x0801, or IPv4 with IGMP,
// PIM or a 224.0.0.0/24 destination, untagged or behind one 802.1Q tag.
constexpr Mox::U32 kSocketFilterInsnCount = 29;
const Zenap::SockFilterInsn* socketFilterInsns();

class GlueSm : public Mox::StateMachine, public GlueServices {
 public:
  using Config = Bridging::IgmpSnooping::Config;
  using SwForceConfig = Bridging::IgmpSnooping::SwForceConfig;
  using CounterConfig = Bridging::IgmpSnooping::CounterConfig;
  using GlobalQuerierConfig = Bridging::IgmpSnooping::GlobalQuerierConfig;
  using Status = Bridging::IgmpSnooping::Status;
  using SyncStatus = Bridging::IgmpSnooping::SyncStatus;
  using IgmpProtocolConfig = Bridging::IgmpSnooping::IgmpProtocolConfig;
  using IgmpProtocolStatus = Bridging::IgmpSnooping::IgmpProtocolStatus;
  using IgmpCounterDir = Bridging::IgmpSnooping::IgmpCounterDir;
  using HwConfig = Bridging::IgmpSnooping::HwConfig;
  using TopoLibState = Topology::Library::LibState;
  using LibVlanState = Topology::Library::Vlan::LibVlanState;
  using VlanLibSm = Topology::Library::Vlan::VlanLibSm;
  using PVlanLibState = PrivateVlanLib::LibState;

  // --- reactors -------------------------------------------------------------------
  // The reaction tables (Mox/Notifier.h): each hook and the handlers it
  // runs, in order; a keyed hook hands its key to each handler.
  class MoxConfig : public Mox::Reactor<GlueSm, Config::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onVlanDefaultEnabled, handleIgmpSnoopingEnabled)
    MOX_FORWARD(onRobustness, handleRobustness)
    MOX_FORWARD(onRestartQueryInterval, handleRestartQueryInterval)
    MOX_FORWARD(onGlobalQuerierConfig, handleGlobalQuerierConfig)
    MOX_FORWARD(onGlobalReportFloodingEnabled, handleReportFloodingEnabled)
    MOX_FORWARD_KEY(onSwitchPort, Zenap::IntfId, handleSwitchPort)
    MOX_FORWARD(onSwitchPortmoxImmediate, handleSwitchPort)
    MOX_FORWARD_KEY(onVlanConfig, Bridging::VlanId, handleIgmpVlanConfig)
    MOX_FORWARD(onVlanConfigmoxImmediate, handleIgmpVlanConfig)
    MOX_FORWARD_KEY(onIntfConfig, Zenap::IntfId, handleIntfConfig)
    MOX_FORWARD(onIntfConfigmoxImmediate, handleIntfConfig)
    MOX_FORWARD(onImmediateLeave, handleImmediateLeave)

   protected:
    MOX_FORWARD(onNotifierRebound, handleIgmpVlanConfig, handleIntfConfig,
                handleIgmpSnoopingEnabled, handleRobustness, handleRestartQueryInterval,
                handleGlobalQuerierConfig, handleImmediateLeave, handleReportFloodingEnabled,
                handleSwitchPort)
  };
  class MoxSwForceConfig : public Mox::Reactor<GlueSm, SwForceConfig::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onForceEnabledPorts, Zenap::IntfId, handleForceEnabledPort)
    MOX_FORWARD(onForceEnabledPortsmoxImmediate, handleForceEnabledPort)
    MOX_FORWARD(onForceDisabledReason, handleIgmpSnoopingEnabled)

   protected:
    MOX_FORWARD(onNotifierRebound, handleIgmpSnoopingEnabled, handleForceEnabledPort)
  };
  class MoxCounterConfig : public Mox::Reactor<GlueSm, CounterConfig::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onCounterUpdateRequestTime, handleCounterUpdateRequest)

   protected:
    MOX_FORWARD(onNotifierRebound, handleCounterUpdateRequest)
  };
  class MoxBridgingConfig : public Mox::Reactor<GlueSm, Bridging::Config::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onBridgeMacAddr, handleMacAddr)

   protected:
    MOX_FORWARD(onNotifierRebound, handleMacAddr)
  };
  class MoxEthDevPamCollection
      : public Mox::Reactor<GlueSm, Interface::EthDevPamCollection::Notifiee> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onIntfPam, Zenap::IntfId, handleDevicePam)
    MOX_FORWARD(onIntfPammoxImmediate, handleDevicePam)

   protected:
    MOX_FORWARD(onNotifierRebound, handleDevicePam)
  };
  class MoxTopoLib : public Mox::Reactor<GlueSm, TopoLibState::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onInitDone, vlanSmInitialization)

   protected:
    MOX_FORWARD(onNotifierRebound, vlanSmInitialization)
  };
  class MoxTopoVlanLib : public Mox::Reactor<GlueSm, LibVlanState::Notifiee> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onTopoVlan, Bridging::VlanId, handleOneVlanConfig)
    MOX_FORWARD(onTopoVlanmoxImmediate, handleOneVlanConfig)

   protected:
    MOX_FORWARD(onNotifierRebound, handleOneVlanConfig)
  };
  class MoxQuerierConfig : public Mox::Reactor<GlueSm, GlobalQuerierConfig::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onEnabled, handleQuerierEnabled)
    MOX_FORWARD(onIpAddr, handleQuerierIpAddr)
    MOX_FORWARD(onQueryInterval, handleQuerierQueryInterval)
    MOX_FORWARD(onQueryResponseInterval, handleQuerierQueryResponseInterval)
    MOX_FORWARD(onQuerierVersion, handleQuerierVersion)
    MOX_FORWARD(onLastMemberQueryInterval, handleQuerierLastMemberQueryInterval)
    MOX_FORWARD(onLastMemberQueryCount, handleQuerierLastMemberQueryCount)
    MOX_FORWARD(onStartupQueryInterval, handleQuerierStartupQueryInterval)
    MOX_FORWARD(onStartupQueryCount, handleQuerierStartupQueryCount)

   protected:
    MOX_FORWARD(onNotifierRebound, handleQuerierQueryInterval, handleQuerierQueryResponseInterval,
                handleQuerierLastMemberQueryInterval, handleQuerierLastMemberQueryCount,
                handleQuerierStartupQueryInterval, handleQuerierStartupQueryCount,
                handleQuerierVersion, handleQuerierIpAddr, handleQuerierEnabled)
  };
  class MoxPVlanLib : public Mox::Reactor<GlueSm, PVlanLibState::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onPrimaryVlan, Bridging::VlanId, handlePrimaryVlan)
    MOX_FORWARD(onPrimaryVlanmoxImmediate, handlePrimaryVlan)

   protected:
    MOX_FORWARD(onNotifierRebound, handlePrimaryVlan)
  };
  // Learns that a VLAN's protocol status went: a private-VLAN primary that
  // lost its core takes it from its secondaries too.
  class MoxCoreStatusDir : public Mox::Reactor<GlueSm, IgmpProtocolStatus::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onContextStatus, Bridging::VlanId, handlePrimaryCoreGone)
  };

  // Holds and watches the peer's advertised status: one watcher per VLAN
  // entry, and the merge and core peer synchronisation of every VLAN bound
  // to the peer's entry for it.
  class MoxPeerStatus : public Mox::Reactor<GlueSm, SyncStatus::Notifiee> {
   public:
    MoxPeerStatus(GlueSm* owner, const Mox::Ptr<SyncStatus>& s) : Reactor(owner, s), held_(s) {}
    MOX_FORWARD_KEY(onVlanStatus, Bridging::VlanId, handlePeerVlanStatus, doPeerVlanStatusWatch)
    MOX_FORWARD(onVlanStatusmoxImmediate, doPeerVlanStatusResync)

   protected:
    void onNotifierRebound() override;

   private:
    Mox::Ptr<SyncStatus> held_;
  };
  // Watches one VLAN entry of the peer's status, so that its departure is
  // handled (handlePeerVlanStatusDel); it reacts to none of its attributes.
  class MoxPeerVlanStatus
      : public Mox::Reactor<GlueSm, Bridging::IgmpSnooping::SyncVlanStatus::NotifieeConst> {
   public:
    using Reactor::Reactor;
    // The entry `vlan` goes: its groups leave the VLAN's merge.
    void handlePeerVlanStatusDel(Bridging::VlanId vlan);
  };
  // Owns and watches the record of the VLANs whose initial synchronisation
  // has finished.
  class MoxSyncInitStatus
      : public Mox::Reactor<GlueSm, Bridging::IgmpSnooping::Sync::SyncInitStatus::Notifiee> {
   public:
    MoxSyncInitStatus(GlueSm* owner, const Mox::Ptr<Bridging::IgmpSnooping::Sync::SyncInitStatus>& s)
        : Reactor(owner, s), held_(s) {}
    MOX_FORWARD_KEY(onBuild, Bridging::VlanId, handleSyncInitStatus)

   private:
    Mox::Ptr<Bridging::IgmpSnooping::Sync::SyncInitStatus> held_;
  };

  using VlanSmColl = Mox::ChildColl<Bridging::VlanId, GlueVlanSm>;
  using VlanSmIterator = VlanSmColl::Cursor;
  using IntfSmColl = Mox::SmColl<Zenap::IntfId, &GlueIntfSm::glueSmIs>;
  using IntfSmIterator = IntfSmColl::Iterator;
  using PrimaryVlanSmColl = Mox::SmColl<Bridging::VlanId, &PrimaryVlanSm::glueSmIs>;
  using PrimaryVlanSmIterator = PrimaryVlanSmColl::Iterator;

  GlueSm(const Mox::Name& name, const Mox::Ptr<Config const>& config,
         const Mox::Ptr<SwForceConfig const>& swForceConfig,
         const Mox::Ptr<CounterConfig const>& counterConfig, const Mox::Ptr<Status>& status,
         const Mox::Ptr<SyncStatus>& advStatus, const Mox::Ptr<IgmpProtocolConfig>& coreConfigDir,
         const Mox::Ptr<IgmpProtocolStatus>& coreStatusDir,
         const Mox::Ptr<IgmpVlanManager>& vlanInfo,
         const Mox::Ptr<Bridging::Config const>& bridgingConfig,
         const Mox::Ptr<Igmp::QuerierConfigDir>& querierConfigDir,
         const Mox::Ptr<HwConfig const>& hwConfig,
         const Mox::Ptr<IgmpProfile::ProfileConfig const>& profileConfig,
         const Mox::Ptr<Interface::AllIntfStatusDir>& allIntfStatusDir,
         const Mox::Ptr<Interface::AllIntfStatusLocalDir>& allIntfStatusLocalDir,
         const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
         const Mox::Ptr<Interface::DeviceIntfStatusDir>& deviceIntfStatusDir,
         const Mox::Ptr<Interface::PamDesiredIntfDir>& bridgeIntfDir,
         const Mox::Ptr<Interface::PamDesiredIntfDir>& pamDesiredIntfDir,
         const Mox::Ptr<Interface::EthDevPamCollection>& ethDevPamCollection,
         const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir,
         const Mox::Ptr<Zenap::VlanPamMultiplexer>& l2QuerierMultiplexer,
         const Mox::Ptr<TopoLibState const>& topoLib, const Mox::Ptr<LibVlanState>& topoVlanLib,
         const Mox::Ptr<VlanLibSm>& topoVlanLibSm, const Mox::Ptr<PVlanLibState const>& pVlanLib,
         const Mox::Ptr<IgmpCounterDir>& mountedCounterDir,
         const Mox::Ptr<IgmpCounterDir>& counterDir, const Mox::Ptr<Kov::TimerWheel>& timerWheel);

  // --- framework ------------------------------------------------------------------
  void hasNotificationActiveIs(bool on) override;
  void moxDoZombieReactors(bool zombie) override;
  const Mox::Type* fwkType() const override;

  // --- inputs and watched entities ------------------------------------------------
  const Mox::Name& name() const { return name_; }
  Mox::Ptr<Config const> config() const override { return config_.entity(); }
  void configIs(const Mox::Ptr<Config const>& c) { config_.is(c); }
  Mox::Ptr<Config const> configDel() { return config_.del(); }
  Mox::Ptr<SwForceConfig const> swForceConfig() const override { return swForceConfig_.entity(); }
  void swForceConfigIs(const Mox::Ptr<SwForceConfig const>& c) { swForceConfig_.is(c); }
  Mox::Ptr<CounterConfig const> counterConfig() const { return counterConfig_.entity(); }
  void counterConfigIs(const Mox::Ptr<CounterConfig const>& c) { counterConfig_.is(c); }
  Mox::Ptr<Status> status() const override { return status_; }
  Mox::Ptr<SyncStatus> advStatus() const override { return advStatus_; }
  const Mox::Ptr<IgmpProtocolConfig>& coreConfigDir() const { return coreConfigDir_; }
  const Mox::Ptr<IgmpProtocolStatus>& coreStatusDir() const { return coreStatusDir_; }
  const Mox::Ptr<IgmpVlanManager>& vlanInfo() const { return vlanInfo_; }
  Mox::Ptr<Bridging::Config const> bridgingConfig() const override { return bridgingConfig_.entity(); }
  void bridgingConfigIs(const Mox::Ptr<Bridging::Config const>& c) { bridgingConfig_.is(c); }
  Mox::Ptr<Igmp::QuerierConfigDir> querierConfigDir() const override { return querierConfigDir_; }
  Mox::Ptr<HwConfig const> hwConfig() const override { return hwConfig_; }
  Mox::Ptr<IgmpProfile::ProfileConfig const> profileConfig() const override {
    return profileConfig_;
  }
  const Mox::Ptr<Interface::AllIntfStatusDir>& allIntfStatusDir() const { return allIntfStatusDir_; }
  const Mox::Ptr<Interface::AllIntfStatusLocalDir>& allIntfStatusLocalDir() const {
    return allIntfStatusLocalDir_;
  }
  Mox::Ptr<Interface::EthIntfStatusDir const> ethIntfStatusDir() const override {
    return ethIntfStatusDir_;
  }
  const Mox::Ptr<Interface::DeviceIntfStatusDir>& deviceIntfStatusDir() const {
    return deviceIntfStatusDir_;
  }
  const Mox::Ptr<Interface::PamDesiredIntfDir>& bridgeIntfDir() const { return bridgeIntfDir_; }
  const Mox::Ptr<Interface::PamDesiredIntfDir>& pamDesiredIntfDir() const {
    return pamDesiredIntfDir_;
  }
  Mox::Ptr<Interface::EthDevPamCollection> ethDevPamCollection() const {
    return ethDevPamCollection_.entity();
  }
  void ethDevPamCollectionIs(const Mox::Ptr<Interface::EthDevPamCollection>& c) {
    ethDevPamCollection_.is(c);
  }
  Mox::Ptr<GlueVlanMultiplexerDir> glueVlanMultiplexerDir() const override {
    return glueVlanMultiplexerDir_;
  }
  const Mox::Ptr<Zenap::VlanPamMultiplexer>& l2QuerierMultiplexer() const override {
    return l2QuerierMultiplexer_;
  }
  Mox::Ptr<TopoLibState const> topoLib() const { return topoLib_.entity(); }
  void topoLibIs(const Mox::Ptr<TopoLibState const>& l) { topoLib_.is(l); }
  Mox::Ptr<LibVlanState const> topoVlanLib() const override { return topoVlanLib_.entity(); }
  Mox::Ptr<LibVlanState> topoVlanLibW() const { return topoVlanLib_.entity(); }
  void topoVlanLibIs(const Mox::Ptr<LibVlanState>& l) { topoVlanLib_.is(l); }
  const Mox::Ptr<VlanLibSm>& topoVlanLibSm() const { return topoVlanLibSm_; }
  Mox::Ptr<GlobalQuerierConfig const> querierConfig() const { return querierConfig_.entity(); }
  void querierConfigIs(const Mox::Ptr<GlobalQuerierConfig const>& q) { querierConfig_.is(q); }
  Mox::Ptr<PVlanLibState const> pVlanLib() const { return pVlanLib_.entity(); }
  void pVlanLibIs(const Mox::Ptr<PVlanLibState const>& l) { pVlanLib_.is(l); }
  const Mox::Ptr<IgmpCounterDir>& mountedCounterDir() const { return mountedCounterDir_; }
  const Mox::Ptr<IgmpCounterDir>& counterDir() const { return counterDir_; }
  Mox::Ptr<Kov::TimerWheel> timerWheel() const override { return timerWheel_; }

  // --- VLAN glues -----------------------------------------------------------------
  Mox::Ptr<GlueVlanSm> vlanSm(Bridging::VlanId v) const override { return vlanSm_.get(v); }
  size_t vlanSmSize() const { return vlanSm_.size(); }
  VlanSmIterator vlanSmIterator() const { return vlanSm_.cursor(this); }
  // The VLAN glue under v when there is one (its fixed arguments must be
  // the same; the others are applied), else a new one. Never null.
  Mox::ValidPtr<GlueVlanSm> vlanSmIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                     Bridging::VlanId v,
                                     const Mox::Ptr<Topology::Library::Vlan::TopoVlan const>& topoVlan,
                                     Bridging::VlanIdOrNone primaryVlan,
                                     const Mox::Ptr<Bridging::IgmpSnooping::VlanConfig const>& vlanConfig,
                                     const Mox::Ptr<Bridging::IgmpSnooping::VlanStatus>& vlanStatus,
                                     const Mox::Ptr<Bridging::IgmpSnooping::IgmpContextStatus>& coreStatus);
  Mox::Ptr<GlueVlanSm> vlanSmDel(Bridging::VlanId v);
  void vlanSmDelAll();

  // --- interface state machines ----------------------------------------------------
  Mox::Ptr<GlueIntfSm> intfSm(const Zenap::IntfId& i) const { return intfSm_.get(i); }
  size_t intfSmSize() const { return intfSm_.size(); }
  IntfSmIterator intfSmIterator() const { return intfSm_.iterator(); }
  Mox::ValidPtr<GlueIntfSm> intfSmIs(
      const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& i,
      const Mox::Ptr<Bridging::IgmpSnooping::IntfConfig const>& configIntf,
      const Mox::Ptr<Bridging::IgmpSnooping::IntfConfig>& coreIntf);
  Mox::Ptr<GlueIntfSm> intfSmDel(const Zenap::IntfId& i) { return intfSm_.del(i); }
  void intfSmDelAll() { intfSm_.delAll(); }

  // --- interface helpers -------------------------------------------------------------
  const Mox::Ptr<LocalIntfFilter>& localIntfFilter() const { return localIntfFilter_.get(); }
  Mox::ValidPtr<LocalIntfFilter> localIntfFilterIs(
      const Mox::Ptr<Mox::ActivityConfig>& activity,
      const Mox::Ptr<Interface::PamDesiredIntfDir const>& inputIntfDir,
      const Mox::Ptr<Interface::PamDesiredIntfDir>& localIntfDir);
  Mox::Ptr<LocalIntfFilter> localIntfFilterDel() { return localIntfFilter_.del(); }
  const Mox::Ptr<Interface::IntfStatusManager>& intfStatusManager() const {
    return intfStatusManager_.get();
  }
  Mox::ValidPtr<Interface::IntfStatusManager> intfStatusManagerIs(
      const Mox::Ptr<Mox::ActivityConfig>& activity,
      const Mox::Ptr<Interface::AllIntfStatusDir const>& allIntfStatusDir,
      const Mox::Ptr<Interface::AllIntfStatusLocalDir const>& allIntfStatusLocalDir,
      const Mox::Ptr<Interface::DeviceIntfStatusDir>& kernelIntfStatusDir,
      const Mox::Ptr<Arp::NeighborDir const>& neighborDirByIntfName,
      const Mox::Ptr<KernelNetworkInfo::ArpNeighborSharedData const>& arpNeighborSharedData);
  Mox::Ptr<Interface::IntfStatusManager> intfStatusManagerDel() { return intfStatusManager_.del(); }
  const Mox::Ptr<Interface::EthBridgeIntfFilter>& ethBridgeIntfFilter() const {
    return ethBridgeIntfFilter_.get();
  }
  Mox::ValidPtr<Interface::EthBridgeIntfFilter> ethBridgeIntfFilterIs(
      const Mox::Ptr<Mox::ActivityConfig>& activity,
      const Mox::Ptr<Interface::DeviceIntfStatusDir const>& deviceIntfStatusDir,
      const Mox::Ptr<Interface::PamDesiredIntfDir>& desiredIntfDir);
  Mox::Ptr<Interface::EthBridgeIntfFilter> ethBridgeIntfFilterDel() {
    return ethBridgeIntfFilter_.del();
  }
  const Mox::Ptr<Interface::EthDevPamManager>& ethDevPamManager() const {
    return ethDevPamManager_.get();
  }
  Mox::ValidPtr<Interface::EthDevPamManager> ethDevPamManagerIs(
      const Mox::Ptr<Interface::PamDesiredIntfDir const>& desiredIntfDir,
      const Mox::Ptr<Interface::EthDevPamCollection>& pamCollection,
      const Mox::Ptr<Interface::DeviceIntfStatusDir const>& deviceIntfStatusDir);
  Mox::Ptr<Interface::EthDevPamManager> ethDevPamManagerDel() { return ethDevPamManager_.del(); }

  // --- private-VLAN primaries --------------------------------------------------------
  Mox::Ptr<PrimaryVlanSm> primaryVlanSm(Bridging::VlanId v) const { return primaryVlanSm_.get(v); }
  size_t primaryVlanSmSize() const { return primaryVlanSm_.size(); }
  PrimaryVlanSmIterator primaryVlanSmIterator() const { return primaryVlanSm_.iterator(); }
  Mox::ValidPtr<PrimaryVlanSm> primaryVlanSmIs(
      const Mox::Ptr<Mox::ActivityConfig>& activity, Bridging::VlanId v,
      const Mox::Ptr<PrivateVlanLib::PrimaryVlanState const>& pVlanState);
  Mox::Ptr<PrimaryVlanSm> primaryVlanSmDel(Bridging::VlanId v) { return primaryVlanSm_.del(v); }
  void primaryVlanSmDelAll() { primaryVlanSm_.delAll(); }

  // --- values -------------------------------------------------------------------------
  Bridging::VlanId stateUpdateBookmark() const { return stateUpdateBookmark_; }
  void stateUpdateBookmarkIs(Bridging::VlanId v) { stateUpdateBookmark_ = v; }
  static constexpr Mox::Seconds stateUpdateQuantum() { return 1.0; }
  bool vlanSmInitialized() const { return vlanSmInitialized_; }
  void vlanSmInitializedIs(bool b) { vlanSmInitialized_ = b; }
  Bridging::VlanId vlanSmInitBookmark() const { return vlanSmInitBookmark_; }
  void vlanSmInitBookmarkIs(Bridging::VlanId v) { vlanSmInitBookmark_ = v; }
  static constexpr Mox::Seconds vlanSmInitQuantum() { return 1.0; }

  // The flood-control hooks, each under the interface it carries.
  Mox::Ptr<::IgmpSnooping::FloodControl> floodControl(const Zenap::IntfId& i) const {
    return floodControl_.value(i);
  }
  FloodControlIterator floodControlIterator() const override { return floodControl_.iterator(); }
  bool hasFloodControl() const override { return floodControl_.size() != 0; }
  void floodControlIs(const Mox::Ptr<::IgmpSnooping::FloodControl>& hook);
  Mox::Ptr<::IgmpSnooping::FloodControl> floodControlDel(const Zenap::IntfId& i) {
    return floodControl_.del(i);
  }
  void floodControlDelAll() { floodControl_.delAll(); }

  Mox::Ptr<::IgmpSnooping::IntfStateControls> intfStateControl() const override {
    return intfStateControl_;
  }
  // A new value reaches every core.
  void intfStateControlIs(const Mox::Ptr<::IgmpSnooping::IntfStateControls>& c);

  // --- peer synchronisation ---------------------------------------------------------
  // The local status and the record of finished initial synchronisations,
  // both present while synchronisation is on. The `Is` forms keep what is
  // there under the same name and otherwise build anew.
  Mox::Ptr<Status> localStatus() const override { return localStatus_; }
  Mox::Ptr<Status> localStatusIs(const Mox::Name& name);
  Mox::Ptr<Status> localStatusDel();
  Mox::Ptr<Bridging::IgmpSnooping::Sync::SyncInitStatus> syncInitStatus() const override {
    return syncInitStatus_.entity();
  }
  Mox::Ptr<Bridging::IgmpSnooping::Sync::SyncInitStatus> syncInitStatusIs(const Mox::Name& name);
  Mox::Ptr<Bridging::IgmpSnooping::Sync::SyncInitStatus> syncInitStatusDel();
  Mox::Ptr<::IgmpSnooping::MlagInfo> mlagInfo() const override { return mlagInfo_; }
  void mlagInfoIs(const Mox::Ptr<::IgmpSnooping::MlagInfo>& m) { mlagInfo_ = m; }
  // The peer's status, watched; the same status again runs nothing.
  Mox::Ptr<SyncStatus const> peerStatus() const override { return peerStatus_.entity(); }
  void peerStatusIs(const Mox::Ptr<SyncStatus>& s);
  void peerStatusDel();
  // The watchers of the peer's VLAN entries.
  size_t peerVlanStatusSize() const { return peerVlanStatus_.size(); }
  Mox::Ptr<Bridging::IgmpSnooping::SyncVlanStatus const> peerVlanStatus(Bridging::VlanId v) const {
    return peerVlanStatus_.entity(v);
  }
  void peerVlanStatusIs(const Mox::Ptr<Bridging::IgmpSnooping::SyncVlanStatus const>& entry);
  // Removes the watcher after its departure handling; returns the entry it
  // watched (none without a watcher).
  Mox::Ptr<Bridging::IgmpSnooping::SyncVlanStatus const> peerVlanStatusDel(Bridging::VlanId v);
  void peerVlanStatusDelAll();
  const Mox::Ptr<Status>& peerDownStatus() const { return peerDownStatus_; }
  void peerDownStatusIs(const Mox::Ptr<Status>& s);
  bool snoopingSync() const override { return snoopingSync_; }
  void snoopingSyncIs(bool on);
  bool smStateRebuilt() const override { return smStateRebuilt_; }
  void smStateRebuiltIs(bool b) { smStateRebuilt_ = b; }
  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }

  // --- handlers -----------------------------------------------------------------------
  void handleDevicePam(const Zenap::IntfId& intf);
  void handleDevicePam();
  void handleVlanIntf(Bridging::VlanId vlan, const Zenap::IntfId& intf) override;
  void handleIgmpVlanConfig(Bridging::VlanId vlan);
  void handleIgmpVlanConfig();
  void handleIntfConfig(const Zenap::IntfId& intf);
  void handleIntfConfig();
  void handleOneVlanConfig(Bridging::VlanId vlan);
  void handleOneVlanConfig();
  void handleIgmpSnoopingEnabled();
  void handleForceEnabledPort(const Zenap::IntfId& intf);
  void handleForceEnabledPort();
  void handleRobustness();
  void handleRestartQueryInterval();
  void handleImmediateLeave();
  void handleQuerierQueryInterval();
  void handleQuerierQueryResponseInterval();
  void handleQuerierLastMemberQueryInterval();
  void handleQuerierLastMemberQueryCount();
  void handleQuerierStartupQueryInterval();
  void handleQuerierStartupQueryCount();
  void handleQuerierVersion();
  void handleQuerierIpAddr();
  void handleQuerierEnabled();
  void handleReportFloodingEnabled();
  void handleSwitchPort(const Zenap::IntfId& intf);
  void handleSwitchPort();
  void handleMacAddr();
  void handlePrimaryVlan(Bridging::VlanId vlan);
  void handlePrimaryVlan();
  // Copies the counters on request (GlueSmCounters.cpp).
  void handleCounterUpdateRequest();
  void doIgmpSnoopingEnabledReview();
  void vlanSmInitialization();
  void handleVantorState();
  void handleIntfStateControl();
  void handleSnoopingSync();
  void handleSnoopingSyncEnable();
  void handleSnoopingSyncDisable();
  void handleSyncInitStatus(Bridging::VlanId vlan);
  void handlePeerStatus();
  void handlePeerVlanStatus(Bridging::VlanId vlan);
  void handlePeerDownStatus();
  void doCreateGlueVlanSm(Bridging::VlanId vlan);
  void doDeleteAndMaybeCreateGlueVlanSm(Bridging::VlanId vlan);
  void doInitializeSecondaryVlanSms(Bridging::VlanId vlan) override;
  void handleInitialized();

  // The two resume timers, on the timer wheel.
  class MoxStateUpdateTimer
      : public Kov::WheelTimer<GlueSm, &GlueSm::doIgmpSnoopingEnabledReview> {
   public:
    using WheelTimer::WheelTimer;
  };
  class MoxVlanSmInitTimer : public Kov::WheelTimer<GlueSm, &GlueSm::vlanSmInitialization> {
   public:
    using WheelTimer::WheelTimer;
  };
  MoxStateUpdateTimer* stateUpdateTimer() const { return stateUpdateTimer_.reactor(); }
  MoxVlanSmInitTimer* vlanSmInitTimer() const { return vlanSmInitTimer_.reactor(); }

 protected:
  ~GlueSm() override;

 private:
  // The querier reactor follows the global querier configuration of the
  // watched snooping configuration.
  void handleGlobalQuerierConfig();
  // A primary whose core went takes it from its secondaries.
  void handlePrimaryCoreGone(Bridging::VlanId vlan);
  // Deletes one VLAN glue: querier configuration, core and entries,
  // flooder, registrations on every multiplexer, the entry itself.
  Mox::Ptr<GlueVlanSm> doDeleteGlueVlanSm(Bridging::VlanId vlan);
  // Takes the VLAN glue stored under `v` off every multiplexer. The key is
  // passed in: a VLAN glue whose topology VLAN has already gone no longer
  // knows its own id.
  void doUnregisterGlueVlanSm(Bridging::VlanId v, const GlueVlanSm& glue);
  // The watchers brought in line with the peer's status.
  void doPeerVlanStatusResync();
  // One entry of the peer's status came, changed or went.
  void doPeerVlanStatusWatch(Bridging::VlanId vlan);
  // The peer's entry for a VLAN, or none.
  Mox::Ptr<Bridging::IgmpSnooping::SyncVlanStatus const> peerEntry(Bridging::VlanId vlan) const;
  // Ends one VLAN's synchronisation and brings its glue back to the
  // published status.
  void doSnoopingSyncOff(GlueVlanSm& glue);
  // Calls `f` on every VLAN glue.
  template <class F>
  void forEachVlanSm(F&& f);
  // An exception from outside input that reached a handler: traced.
  void traceRefused(const char* where, const std::exception& e) const;

  // The flood-control hooks, read as FloodControlIterator.
  using FloodControlAttr =
      Mox::ValueAttrColl<Zenap::IntfId, Mox::Ptr<::IgmpSnooping::FloodControl>>;

  // Keeps the VLAN glues in the walks, in declaration order.
  class VlanSmMember : public Mox::SmMember {
   public:
    explicit VlanSmMember(GlueSm* owner) : SmMember(owner), owner_(owner) {}

   private:
    void moxDeliveryIs(bool on) override;
    void moxRelease() override;
    GlueSm* owner_;
  };

  Mox::Name name_;                                                  // 2
  Mox::ReactorSlot<MoxConfig> config_{this};                        // 3
  Mox::ReactorSlot<MoxSwForceConfig> swForceConfig_{this};          // 4
  Mox::ReactorSlot<MoxCounterConfig> counterConfig_{this};          // 5
  Mox::Ptr<Status> status_;                                         // 6
  Mox::Ptr<SyncStatus> advStatus_;                                  // 7
  Mox::Ptr<IgmpProtocolConfig> coreConfigDir_;                      // 8
  Mox::Ptr<IgmpProtocolStatus> coreStatusDir_;                      // 9
  Mox::Ptr<IgmpVlanManager> vlanInfo_;                              // 10
  Mox::ReactorSlot<MoxBridgingConfig> bridgingConfig_{this};        // 11
  Mox::Ptr<Igmp::QuerierConfigDir> querierConfigDir_;               // 12
  Mox::Ptr<HwConfig const> hwConfig_;                               // 13
  Mox::Ptr<IgmpProfile::ProfileConfig const> profileConfig_;        // 14
  VlanSmColl vlanSm_;                                               // 15
  VlanSmMember vlanSmMember_{this};
  IntfSmColl intfSm_{this};                                         // 16
  Mox::Ptr<Interface::AllIntfStatusDir> allIntfStatusDir_;          // 17
  Mox::Ptr<Interface::AllIntfStatusLocalDir> allIntfStatusLocalDir_;  // 18
  Mox::Ptr<Interface::EthIntfStatusDir const> ethIntfStatusDir_;    // 19
  Mox::Ptr<Interface::DeviceIntfStatusDir> deviceIntfStatusDir_;    // 20
  Mox::Ptr<Interface::PamDesiredIntfDir> bridgeIntfDir_;            // 21
  Mox::OwnedSlot<LocalIntfFilter> localIntfFilter_{this};           // 22
  Mox::Ptr<Interface::PamDesiredIntfDir> pamDesiredIntfDir_;        // 23
  Mox::ReactorSlot<MoxEthDevPamCollection> ethDevPamCollection_{this};  // 24
  Mox::OwnedSlot<Interface::IntfStatusManager> intfStatusManager_{this};  // 25
  Mox::OwnedSlot<Interface::EthBridgeIntfFilter> ethBridgeIntfFilter_{this};  // 26
  Mox::OwnedSlot<Interface::EthDevPamManager> ethDevPamManager_{this};  // 27
  Mox::Ptr<GlueVlanMultiplexerDir> glueVlanMultiplexerDir_;         // 28
  Mox::Ptr<Zenap::VlanPamMultiplexer> l2QuerierMultiplexer_;        // 29
  Mox::ReactorSlot<MoxTopoLib> topoLib_{this};                      // 30
  Mox::ReactorSlot<MoxTopoVlanLib> topoVlanLib_{this};              // 31
  Mox::Ptr<VlanLibSm> topoVlanLibSm_;                               // 32
  Mox::ReactorSlot<MoxQuerierConfig> querierConfig_{this};          // 33
  Mox::ReactorSlot<MoxPVlanLib> pVlanLib_{this};                    // 34
  PrimaryVlanSmColl primaryVlanSm_{this};                           // 35
  Mox::Ptr<IgmpCounterDir> mountedCounterDir_;                      // 36
  Mox::Ptr<IgmpCounterDir> counterDir_;                             // 37
  Mox::Ptr<Kov::TimerWheel> timerWheel_;                            // 38
  Bridging::VlanId stateUpdateBookmark_{1};                         // 39
  Mox::ReactorSlot<MoxStateUpdateTimer> stateUpdateTimer_{this};    // 41
  bool vlanSmInitialized_ = false;                                  // 42
  Bridging::VlanId vlanSmInitBookmark_{1};                          // 43
  Mox::ReactorSlot<MoxVlanSmInitTimer> vlanSmInitTimer_{this};      // 45
  FloodControlAttr floodControl_{this};                             // 46
  Mox::Ptr<::IgmpSnooping::IntfStateControls> intfStateControl_;    // 47
  Mox::Ptr<Status> localStatus_;                                    // 48
  Mox::ReactorSlot<MoxSyncInitStatus> syncInitStatus_{this};        // 49
  Mox::Ptr<::IgmpSnooping::MlagInfo> mlagInfo_;                     // 50
  Mox::ReactorSlot<MoxPeerStatus> peerStatus_{this};                // 51
  Mox::ReactorColl<Bridging::VlanId, MoxPeerVlanStatus> peerVlanStatus_{this};  // 52
  Mox::Ptr<Status> peerDownStatus_;                                 // 53
  bool snoopingSync_ = false;                                       // 54
  bool smStateRebuilt_ = false;                                     // 55
  bool initialized_ = false;                                        // 56
  Mox::ReactorSlot<MoxCoreStatusDir> coreStatusDirWatch_{this};
};

// Builds the switch glue with its notifications on. Never null.
Mox::ValidPtr<GlueSm> glueSmFactory(
    const Mox::Name& name, const Mox::Ptr<Bridging::IgmpSnooping::Config const>& config,
    const Mox::Ptr<Bridging::IgmpSnooping::SwForceConfig const>& swForceConfig,
    const Mox::Ptr<Bridging::IgmpSnooping::CounterConfig const>& counterConfig,
    const Mox::Ptr<Bridging::IgmpSnooping::Status>& status,
    const Mox::Ptr<Bridging::IgmpSnooping::SyncStatus>& advStatus,
    const Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolConfig>& coreConfigDir,
    const Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus>& coreStatusDir,
    const Mox::Ptr<IgmpVlanManager>& vlanInfo, const Mox::Ptr<Bridging::Config const>& bridgingConfig,
    const Mox::Ptr<Igmp::QuerierConfigDir>& querierConfigDir,
    const Mox::Ptr<Bridging::IgmpSnooping::HwConfig const>& hwConfig,
    const Mox::Ptr<IgmpProfile::ProfileConfig const>& profileConfig,
    const Mox::Ptr<Interface::AllIntfStatusDir>& allIntfStatusDir,
    const Mox::Ptr<Interface::AllIntfStatusLocalDir>& allIntfStatusLocalDir,
    const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
    const Mox::Ptr<Interface::DeviceIntfStatusDir>& deviceIntfStatusDir,
    const Mox::Ptr<Interface::PamDesiredIntfDir>& bridgeIntfDir,
    const Mox::Ptr<Interface::PamDesiredIntfDir>& pamDesiredIntfDir,
    const Mox::Ptr<Interface::EthDevPamCollection>& ethDevPamCollection,
    const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir,
    const Mox::Ptr<Zenap::VlanPamMultiplexer>& l2QuerierMultiplexer,
    const Mox::Ptr<Topology::Library::LibState const>& topoLib,
    const Mox::Ptr<Topology::Library::Vlan::LibVlanState>& topoVlanLib,
    const Mox::Ptr<Topology::Library::Vlan::VlanLibSm>& topoVlanLibSm,
    const Mox::Ptr<PrivateVlanLib::LibState const>& pVlanLib,
    const Mox::Ptr<Bridging::IgmpSnooping::IgmpCounterDir>& mountedCounterDir,
    const Mox::Ptr<Bridging::IgmpSnooping::IgmpCounterDir>& counterDir,
    const Mox::Ptr<Kov::TimerWheel>& timerWheel);

template <class F>
void GlueSm::forEachVlanSm(F&& f) {
  for (auto it = vlanSmIterator(); !it.done(); ++it) {
    if (Mox::Ptr<GlueVlanSm> g = it.value()) f(*g);
  }
}

// Every topology VLAN, then every VLAN glue, through handleOneVlanConfig.
void handleCombinedVlanConfigs(GlueSm* glueSm);

// True when the topology has the VLAN and the interface is one of its ports,
// blocked or not.
bool isActiveVlanPort(const Mox::Ptr<GlueSm>& glueSm, Bridging::VlanId vlan,
                      const Zenap::IntfId& intf);
// The same for a switch glue that may still be under construction.
bool isActiveVlanPort(const GlueSm* glueSm, Bridging::VlanId vlan, const Zenap::IntfId& intf);

}  // namespace IgmpShim
