// The private-VLAN library: from the bridging configuration's VLANs it
// publishes, in LibState, each secondary VLAN's primary and each primary's
// set of secondaries.
//
// A VLAN is a secondary of p while its configuration's primaryVlan is p,
// p being a VLAN id (1 to 4094) other than its own; any other value makes
// it an ordinary VLAN (the refused value is traced). A primary is listed
// while it has a secondary. Publishing a secondary enters its primary in
// secondaryVlan first, then the primary and then the secondary in the
// primary's set; taking one away goes the other way round.
#pragma once

#include "Bridging/Config.h"
#include "Bridging/VlanConfig.h"
#include "Bridging/VlanId.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "PrivateVlanLib/LibState.h"

namespace PrivateVlanLib {

class LibSm : public Mox::StateMachine {
 public:
  // Watches the configuration when not null, stores the state, then runs
  // handleInitialized().
  LibSm(const Mox::Ptr<Bridging::Config const>& bridgingConfig, const Mox::Ptr<LibState>& libState);

  Mox::Ptr<Bridging::Config const> bridgingConfig() const { return bridgingConfig_.entity(); }
  const Mox::Ptr<LibState>& libState() const { return libState_; }

  bool initialized() const { return initialized_; }
  // Publishes every VLAN's role once; later calls do nothing.
  void handleInitialized();
  // Brings one VLAN's role, or every VLAN's, in line with the configuration.
  void handleVlan(Bridging::VlanId vlan);
  void handleVlans();

 protected:
  ~LibSm() override;

 private:
  class MoxBridgingConfig : public Mox::Reactor<LibSm, Bridging::Config::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onVlanConfig(Bridging::VlanId v) override { forward(&LibSm::handleVlanConfig, v); }
    void onVlanConfig() override { forward(&LibSm::handleVlanConfigs); }
  };
  class MoxVlanConfig : public Mox::Reactor<LibSm, Bridging::VlanConfig::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onPrimaryVlan() override {
      if (auto n = notifier()) forward(&LibSm::handleVlan, n->vlanId());
    }
  };

  void handleVlanConfig(Bridging::VlanId vlan);
  void handleVlanConfigs();

  Mox::ReactorSlot<MoxBridgingConfig> bridgingConfig_{this};
  Mox::Ptr<LibState> libState_;
  Mox::ReactorColl<Bridging::VlanId, MoxVlanConfig> vlanConfig_{this};
  bool initialized_ = false;
};

}  // namespace PrivateVlanLib
