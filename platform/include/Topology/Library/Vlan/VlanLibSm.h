// The topology library's per-VLAN publisher: it copies the library state's
// VLANs and ports into LibVlanState, one TopoVlan per VLAN with one Port per
// member port, and keeps them current. A port marked in LibVlanState's
// forceEnabledPorts is never published as blocked.
#pragma once

#include "Bridging/VlanId.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Topology/Library/LibState.h"
#include "Topology/Library/Vlan/LibVlanState.h"
#include "Zenap/IntfId.h"

namespace Topology::Library::Vlan {

class VlanLibSm : public Mox::StateMachine {
 public:
  // Watches each non-null argument; binding publishes nothing. Whoever
  // builds it then runs handleTopoLibTopo() and handleInitDone().
  VlanLibSm(const Mox::Ptr<LibState const>& topoLib, const Mox::Ptr<LibVlanState>& libVlanState);

  Mox::Ptr<LibState const> topoLib() const { return topoLib_.entity(); }
  Mox::Ptr<LibVlanState> libVlanState() const;

  // Brings every VLAN of the published state in line with the library
  // state: new VLANs added, gone ones removed (a removed TopoVlan keeps its
  // ports), the ports of each refreshed.
  void handleTopoLibTopo();
  // The library state became complete: one full evaluation.
  void handleInitDone();
  void handleTopoVlan(Bridging::VlanId vlan);
  void handleTopoPort(Bridging::VlanId vlan, const Zenap::IntfId& intf);
  // A force-enabled flag changed: the port in every VLAN.
  void handleForceEnabledPort(const Zenap::IntfId& intf);

 protected:
  ~VlanLibSm() override;

 private:
  class MoxTopoLib : public Mox::Reactor<VlanLibSm, LibState::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onInitDone() override { forward(&VlanLibSm::handleInitDone); }
    void onVlan(Bridging::VlanId v) override { forward(&VlanLibSm::handleTopoVlan, v); }
    void onVlan() override { forward(&VlanLibSm::handleTopoLibTopo); }
    void onPort(VlanPort k) override { forward(&VlanLibSm::handleTopoPort, k.vlanId, k.intf); }
    void onPort() override { forward(&VlanLibSm::handleTopoLibTopo); }
  };
  // Watches the force-enabled ports of the state it writes.
  class MoxLibVlanState : public Mox::Reactor<VlanLibSm, LibVlanState::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onForceEnabledPorts(Zenap::IntfId i) override {
      forward(&VlanLibSm::handleForceEnabledPort, i);
    }
    void onForceEnabledPorts() override { forward(&VlanLibSm::handleTopoLibTopo); }
  };

  Mox::ReactorSlot<MoxTopoLib> topoLib_{this};
  Mox::ReactorSlot<MoxLibVlanState> libVlanState_{this};
};

}  // namespace Topology::Library::Vlan
