// The topology library: it combines the bridging configuration's VLAN
// membership with the spanning-tree state and the ports' allowed traffic
// directions into the library state (LibState), and marks the state
// complete (initDone) once its first evaluation is published.
//
// A VLAN is in the topology while the bridging configuration has it; its
// ports are the VLAN's member ports there. A port is blocked while the
// topology status's entry for the VLAN marks it; its direction is the
// topology configuration's entry for the port (both ways without one).
// Every later change of these inputs is published inside the notification
// that brought it. A VLAN that leaves is taken out of `vlan` first, with
// its ports still in `port`, then its ports; one that comes is entered in
// `vlan` before its ports.
#pragma once

#include "Bridging/Config.h"
#include "Bridging/Topology/Config.h"
#include "Bridging/Topology/Inst/Status.h"
#include "Bridging/Topology/Status.h"
#include "Bridging/Topology/VlanTopoStatus.h"
#include "Bridging/VlanConfig.h"
#include "Bridging/VlanId.h"
#include "Interface/EthIntfStatusDir.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Types.h"
#include "Topology/Library/LibSmMode.h"
#include "Topology/Library/LibState.h"
#include "Zenap/IntfId.h"

namespace Topology::Library {

class LibSm : public Mox::StateMachine {
 public:
  // Watches each non-null input, stores the rest, then runs
  // handleInitialized(). `statusInst`, `libSmMode`, `ignoreInternalVlan`,
  // `deferProcessing` and `validIntfPtr` are kept for whoever asks; the
  // published state does not depend on them.
  LibSm(const Mox::Name& name, const Mox::Ptr<Bridging::Topology::Config const>& config,
        const Mox::Ptr<Bridging::Topology::Status const>& status,
        const Mox::Ptr<Bridging::Topology::Inst::Status const>& statusInst,
        const Mox::Ptr<Bridging::Config const>& brConfig, const Mox::Ptr<LibState>& libState,
        LibSmMode libSmMode, bool ignoreInternalVlan, bool deferProcessing,
        Mox::U64 validIntfPtr);

  const Mox::Name& name() const { return name_; }
  // The watched inputs; null when none was given.
  Mox::Ptr<Bridging::Topology::Config const> config() const { return config_.entity(); }
  Mox::Ptr<Bridging::Topology::Status const> status() const { return status_.entity(); }
  const Mox::Ptr<Bridging::Topology::Inst::Status const>& statusInst() const { return statusInst_; }
  Mox::Ptr<Bridging::Config const> brConfig() const { return brConfig_.entity(); }
  const Mox::Ptr<LibState>& libState() const { return libState_; }
  LibSmMode libSmMode() const { return libSmMode_; }
  bool ignoreInternalVlan() const { return ignoreInternalVlan_; }
  bool deferProcessing() const { return deferProcessing_; }
  Mox::U64 validIntfPtr() const { return validIntfPtr_; }
  void validIntfPtrIs(Mox::U64 v) { validIntfPtr_ = v; }
  // The Ethernet interface status; stored, the topology does not depend on
  // link state.
  const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir() const {
    return ethIntfStatusDir_;
  }
  void ethIntfStatusDirIs(const Mox::Ptr<Interface::EthIntfStatusDir const>& dir) {
    ethIntfStatusDir_ = dir;
  }

  bool initialized() const { return initialized_; }
  // The first evaluation: publishes every VLAN and port, then sets
  // initDone. Runs once; later calls do nothing.
  void handleInitialized();

  // Re-evaluations; each brings the library state in line with the inputs.
  // handleTopology() also renews the watches on every VLAN's inputs.
  void handleTopology();
  void handleVlan(Bridging::VlanId vlan);  // one VLAN and its ports
  void handlePort(Bridging::VlanId vlan, const Zenap::IntfId& intf);
  void handleIntf(const Zenap::IntfId& intf);  // one port in every VLAN

 protected:
  ~LibSm() override;

 private:
  class MoxBrConfig : public Mox::Reactor<LibSm, Bridging::Config::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onVlanConfig(Bridging::VlanId v) override { forward(&LibSm::handleVlanConfig, v); }
    void onVlanConfig() override { forward(&LibSm::handleVlanConfigs); }
  };
  class MoxVlanConfig : public Mox::Reactor<LibSm, Bridging::VlanConfig::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onIntf(Zenap::IntfId i) override {
      if (auto n = notifier()) forward(&LibSm::handlePort, n->vlanId(), i);
    }
    void onIntf() override {
      if (auto n = notifier()) forward(&LibSm::handleVlan, n->vlanId());
    }
  };
  class MoxTopoConfig : public Mox::Reactor<LibSm, Bridging::Topology::Config::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onIntfDirection(Zenap::IntfId i) override { forward(&LibSm::handleIntf, i); }
    void onIntfDirection() override { forward(&LibSm::handleTopology); }
  };
  class MoxTopoStatus : public Mox::Reactor<LibSm, Bridging::Topology::Status::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onVlan(Bridging::VlanId v) override { forward(&LibSm::handleVlanTopoStatus, v); }
    void onVlan() override { forward(&LibSm::handleVlanTopoStatuses); }
  };
  class MoxVlanTopoStatus
      : public Mox::Reactor<LibSm, Bridging::Topology::VlanTopoStatus::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onBlockedIntf(Zenap::IntfId i) override {
      if (auto n = notifier()) forward(&LibSm::handlePort, n->vlanId(), i);
    }
    void onBlockedIntf() override {
      if (auto n = notifier()) forward(&LibSm::handleVlan, n->vlanId());
    }
  };

  void handleVlanConfig(Bridging::VlanId vlan);
  void handleVlanConfigs();
  void handleVlanTopoStatus(Bridging::VlanId vlan);
  void handleVlanTopoStatuses();
  void watchVlanTopoStatuses();
  void evaluate();
  PortState portState(Bridging::VlanId vlan, const Zenap::IntfId& intf) const;
  void removeVlan(Bridging::VlanId vlan);

  Mox::Name name_;
  Mox::ReactorSlot<MoxTopoConfig> config_{this};
  Mox::ReactorSlot<MoxTopoStatus> status_{this};
  Mox::Ptr<Bridging::Topology::Inst::Status const> statusInst_;
  Mox::ReactorSlot<MoxBrConfig> brConfig_{this};
  Mox::Ptr<LibState> libState_;
  LibSmMode libSmMode_;
  bool ignoreInternalVlan_;
  bool deferProcessing_;
  Mox::U64 validIntfPtr_;
  Mox::Ptr<Interface::EthIntfStatusDir const> ethIntfStatusDir_;
  Mox::ReactorColl<Bridging::VlanId, MoxVlanConfig> vlanConfig_{this};
  Mox::ReactorColl<Bridging::VlanId, MoxVlanTopoStatus> vlanStatus_{this};
  bool initialized_ = false;
};

}  // namespace Topology::Library
