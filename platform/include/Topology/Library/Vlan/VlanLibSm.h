// The topology library's per-VLAN publisher: it copies the library state's
// VLANs and ports into LibVlanState, one TopoVlan per VLAN with one Port per
// member port, and keeps them current. A port marked in LibVlanState's
// forceEnabledPorts is never published as blocked.
#pragma once

#include <memory>

#include "Bridging/VlanId.h"
#include "Mox/Ptr.h"
#include "Topology/Library/LibState.h"
#include "Topology/Library/Vlan/LibVlanState.h"
#include "Zenap/IntfId.h"

namespace Topology::Library::Vlan {

class VlanLibSm : public Mox::PtrInterface {
 public:
  // Watches each non-null argument; binding publishes nothing. Whoever
  // builds it then runs handleTopoLibTopo() and handleInitDone().
  VlanLibSm(const Mox::Ptr<LibState const>& topoLib, const Mox::Ptr<LibVlanState>& libVlanState);

  Mox::Ptr<LibState const> topoLib() const;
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

  void hasNotificationActiveIs(bool on) override;
  bool notificationActive() const { return notificationActive_; }
  virtual void moxDoZombieReactors(bool on);

 protected:
  ~VlanLibSm() override;

 private:
  class MoxTopoLib;
  class MoxLibVlanState;
  struct Watches;

  std::unique_ptr<Watches> watches_;
  bool notificationActive_ = true;
  bool zombie_ = false;
};

}  // namespace Topology::Library::Vlan
