// What the flooders, the multiplexers and the VLAN glue use of the switch
// glue: its inputs, its collections and the two operations that drive the
// VLAN glue. The switch glue implements it; every VLAN glue reaches it
// through its parent.
#pragma once

#include "Bridging/Config.h"
#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/HwConfig.h"
#include "Bridging/IgmpSnooping/Status.h"
#include "Bridging/IgmpSnooping/SwForceConfig.h"
#include "Bridging/IgmpSnooping/Sync/SyncInitStatus.h"
#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Bridging/VlanId.h"
#include "Igmp/QuerierConfigDir.h"
#include "IgmpProfile/ProfileConfig.h"
#include "IgmpSnooping/FloodControl.h"
#include "IgmpSnooping/IntfStateControls.h"
#include "IgmpSnooping/MlagInfo.h"
#include "Interface/EthIntfStatusDir.h"
#include "Kov/TimerWheel.h"
#include "Mox/Collection.h"
#include "Mox/Log.h"
#include "Mox/Ptr.h"
#include "Topology/Library/Vlan/LibVlanState.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"
#include "Zenap/VlanPktMultiplexer.h"

namespace IgmpShim {

class GlueVlanSm;
class GlueVlanMultiplexerDir;

// The flood-control hooks, each under the interface it carries.
using FloodControlColl = Mox::ChildColl<Zenap::IntfId, ::IgmpSnooping::FloodControl>;
using FloodControlIterator = FloodControlColl::Cursor;

class GlueServices {
 public:
  // The global snooping configuration; always present.
  virtual Mox::Ptr<Bridging::IgmpSnooping::Config const> config() const = 0;
  virtual Mox::Ptr<Bridging::IgmpSnooping::SwForceConfig const> swForceConfig() const = 0;
  // Which received frames the software floods; always present.
  virtual Mox::Ptr<Bridging::IgmpSnooping::HwConfig const> hwConfig() const = 0;
  // The published status.
  virtual Mox::Ptr<Bridging::IgmpSnooping::Status> status() const = 0;
  // Peer synchronisation on, and the peer's advertised status (may be none).
  virtual bool snoopingSync() const = 0;
  virtual Mox::Ptr<Bridging::IgmpSnooping::SyncStatus const> peerStatus() const = 0;
  // The status advertised to the peer; the VLAN glue fills the IPv4 groups
  // of its VLAN's entry.
  virtual Mox::Ptr<Bridging::IgmpSnooping::SyncStatus> advStatus() const = 0;
  // True once the first walk over all VLAN glues is done.
  virtual bool smStateRebuilt() const = 0;
  // The MLAG facts (may be none); while peer synchronisation is on (none
  // while it is off), the local status, into which each merged VLAN writes
  // its own result, and the record of the VLANs whose initial
  // synchronisation has finished.
  virtual Mox::Ptr<::IgmpSnooping::MlagInfo> mlagInfo() const = 0;
  virtual Mox::Ptr<Bridging::IgmpSnooping::Status> localStatus() const = 0;
  virtual Mox::Ptr<Bridging::IgmpSnooping::Sync::SyncInitStatus> syncInitStatus() const = 0;
  // Handed on to every core.
  virtual Mox::Ptr<IgmpProfile::ProfileConfig const> profileConfig() const = 0;
  virtual Mox::Ptr<Kov::TimerWheel> timerWheel() const = 0;
  virtual Mox::Ptr<::IgmpSnooping::IntfStateControls> intfStateControl() const = 0;
  virtual Mox::Ptr<Interface::EthIntfStatusDir const> ethIntfStatusDir() const = 0;
  // The VLANs' layer-2 querier entries, each named by its VLAN id.
  virtual Mox::Ptr<Igmp::QuerierConfigDir> querierConfigDir() const = 0;
  // The bridging configuration (the bridge's MAC address); always present.
  virtual Mox::Ptr<Bridging::Config const> bridgingConfig() const = 0;
  // The layer-2 querier's multiplexer, on which each VLAN with a running
  // querier path has its per-VLAN socket.
  virtual const Mox::Ptr<Zenap::VlanPamMultiplexer>& l2QuerierMultiplexer() const = 0;
  // The multiplexer directory; always present.
  virtual Mox::Ptr<GlueVlanMultiplexerDir> glueVlanMultiplexerDir() const = 0;
  // The topology library's VLAN state (may lack a VLAN).
  virtual Mox::Ptr<Topology::Library::Vlan::LibVlanState const> topoVlanLib() const = 0;
  // The flood-control hooks in the collection's order.
  virtual FloodControlIterator floodControlIterator() const = 0;
  // Whether there is any: the packet paths ask before they walk the hooks.
  virtual bool hasFloodControl() const { return bool(floodControlIterator()); }
  // The VLAN glue of a VLAN, or none.
  virtual Mox::Ptr<GlueVlanSm> vlanSm(Bridging::VlanId vlan) const = 0;

  // Re-decides whether the interface's multiplexer carries the VLAN and
  // tells the VLAN's glue (handleAddOrRemoveIntf).
  virtual void handleVlanIntf(Bridging::VlanId vlan, const Zenap::IntfId& intf) = 0;
  // Hands the core of a private-VLAN primary to its secondaries' glues.
  virtual void doInitializeSecondaryVlanSms(Bridging::VlanId vlan) = 0;

 protected:
  ~GlueServices() = default;
};

// "IGMPSNOOPING_NOT_EXPECT_ROUTER": a router seen where report flooding
// expects a pure layer-2 network; one argument, the VLAN id. Defined with
// the switch glue's unit, logged by the VLAN glue.
Mox::LogHandle& notExpectRouterLog();

// The interfaces "Switch" and "Cpu".
const Zenap::IntfId& switchIntfId();
const Zenap::IntfId& cpuIntfId();

// The Ethernet multicast address of an IPv4 group: 01:00:5e and the low 23
// bits of the group.
Zenap::EthAddr IpToEthGroupMap(Zenap::IpAddr group);

}  // namespace IgmpShim
