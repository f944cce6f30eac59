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
// that brought it.
#pragma once

#include <memory>

#include "Bridging/Config.h"
#include "Bridging/Topology/Config.h"
#include "Bridging/Topology/Inst/Status.h"
#include "Bridging/Topology/Status.h"
#include "Bridging/VlanId.h"
#include "Interface/EthIntfStatusDir.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Topology/Library/LibSmMode.h"
#include "Topology/Library/LibState.h"
#include "Zenap/IntfId.h"

namespace Topology::Library {

class LibSm : public Mox::PtrInterface {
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
  Mox::Ptr<Bridging::Topology::Config const> config() const;
  Mox::Ptr<Bridging::Topology::Status const> status() const;
  const Mox::Ptr<Bridging::Topology::Inst::Status const>& statusInst() const { return statusInst_; }
  Mox::Ptr<Bridging::Config const> brConfig() const;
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
  void handleVlan(Bridging::VlanId vlan);                  // one VLAN and its ports
  void handlePort(Bridging::VlanId vlan, const Zenap::IntfId& intf);
  void handleIntf(const Zenap::IntfId& intf);              // one port in every VLAN

  void hasNotificationActiveIs(bool on) override;
  bool notificationActive() const { return notificationActive_; }
  virtual void moxDoZombieReactors(bool on);

 protected:
  ~LibSm() override;

 private:
  class MoxBrConfig;
  class MoxVlanConfig;
  class MoxTopoConfig;
  class MoxTopoStatus;
  class MoxVlanTopoStatus;
  struct Watches;

  void handleVlanConfig(Bridging::VlanId vlan);
  void handleVlanConfigs();
  void handleVlanTopoStatus(Bridging::VlanId vlan);
  void handleVlanTopoStatuses();
  void watchVlanConfigs();
  void watchVlanTopoStatuses();
  void evaluate();
  PortState portState(Bridging::VlanId vlan, const Zenap::IntfId& intf) const;
  void removeVlan(Bridging::VlanId vlan);

  Mox::Name name_;
  Mox::Ptr<Bridging::Topology::Inst::Status const> statusInst_;
  Mox::Ptr<LibState> libState_;
  LibSmMode libSmMode_;
  bool ignoreInternalVlan_;
  bool deferProcessing_;
  Mox::U64 validIntfPtr_;
  Mox::Ptr<Interface::EthIntfStatusDir const> ethIntfStatusDir_;
  std::unique_ptr<Watches> watches_;
  bool initialized_ = false;
  bool notificationActive_ = true;
  bool zombie_ = false;
};

}  // namespace Topology::Library
