#include "Topology/Library/Vlan/VlanLibSm.h"

#include "Topology/Library/Vlan/Port.h"
#include "Topology/Library/Vlan/TopoVlan.h"
#include "ReactorColl.h"

namespace Topology::Library::Vlan {

using Bridging::VlanId;
using Mox::Ptr;
using Zenap::IntfId;

class VlanLibSm::MoxTopoLib : public Mox::Reactor<VlanLibSm, LibState::NotifieeConst> {
 public:
  using Reactor::Reactor;
  void onInitDone() override { forward(&VlanLibSm::handleInitDone); }
  void onVlan(VlanId v) override { forward(&VlanLibSm::handleTopoVlan, v); }
  void onVlan() override { forward(&VlanLibSm::handleTopoLibTopo); }
  void onPort(VlanPort k) override { forward(&VlanLibSm::handleTopoPort, k.vlanId, k.intf); }
  void onPort() override { forward(&VlanLibSm::handleTopoLibTopo); }
};

class VlanLibSm::MoxLibVlanState : public Mox::Reactor<VlanLibSm, LibVlanState::NotifieeConst> {
 public:
  using Reactor::Reactor;
  void onForceEnabledPorts(IntfId i) override { forward(&VlanLibSm::handleForceEnabledPort, i); }
  void onForceEnabledPorts() override { forward(&VlanLibSm::handleTopoLibTopo); }
};

struct VlanLibSm::Watches {
  Ptr<MoxTopoLib> topoLib;
  Ptr<MoxLibVlanState> libVlanState;
};

VlanLibSm::VlanLibSm(const Ptr<LibState const>& topoLib, const Ptr<LibVlanState>& libVlanState)
    : watches_(std::make_unique<Watches>()) {
  watches_->topoLib = Mox::newReactor<MoxTopoLib>(this, topoLib);
  watches_->libVlanState = Mox::newReactor<MoxLibVlanState>(this, libVlanState);
}

VlanLibSm::~VlanLibSm() {
  moxDoZombieReactors(true);
  Mox::reactorDrop(watches_->topoLib);
  Mox::reactorDrop(watches_->libVlanState);
}

Ptr<LibState const> VlanLibSm::topoLib() const {
  return watches_->topoLib ? watches_->topoLib->notifier() : nullptr;
}

Ptr<LibVlanState> VlanLibSm::libVlanState() const {
  return watches_->libVlanState ? Mox::const_ptr_cast<LibVlanState>(watches_->libVlanState->notifier())
                                : nullptr;
}

void VlanLibSm::hasNotificationActiveIs(bool on) {
  if (on == notificationActive_) return;
  notificationActive_ = on;
  if (watches_->topoLib) watches_->topoLib->hasNotificationActiveIs(on);
  if (watches_->libVlanState) watches_->libVlanState->hasNotificationActiveIs(on);
}

void VlanLibSm::moxDoZombieReactors(bool on) {
  if (on == zombie_) return;
  if (watches_->topoLib) watches_->topoLib->moxDoZombieReactors(on);
  if (watches_->libVlanState) watches_->libVlanState->moxDoZombieReactors(on);
  zombie_ = on;
}

void VlanLibSm::handleInitDone() {
  Ptr<LibState const> lib = topoLib();
  if (lib && lib->initDone()) handleTopoLibTopo();
}

void VlanLibSm::handleTopoLibTopo() {
  Ptr<LibState const> lib = topoLib();
  Ptr<LibVlanState> out = libVlanState();
  if (!out) return;
  if (lib) {
    for (auto it = lib->vlanIterator(); it; ++it) handleTopoVlan(it.key());
  }
  for (auto it = out->topoVlanIterator(); it; ++it) {
    if (!lib || !lib->vlanContains(it.key())) out->topoVlanDel(it.key());
  }
}

void VlanLibSm::handleTopoVlan(VlanId vlan) {
  Ptr<LibState const> lib = topoLib();
  Ptr<LibVlanState> out = libVlanState();
  if (!out) return;
  if (!lib || !lib->vlanContains(vlan)) {
    out->topoVlanDel(vlan);
    return;
  }
  Ptr<TopoVlan> tv = out->topoVlanIs(vlan);
  const VlanPort first(vlan, IntfId());
  for (auto it = lib->portIterator(first); it && it.key().vlanId == vlan; ++it) {
    handleTopoPort(vlan, it.key().intf);
  }
  for (auto it = tv->topoPortIterator(); it; ++it) {
    if (!lib->portContains(VlanPort(vlan, it.key()))) tv->topoPortDel(it.key());
  }
}

void VlanLibSm::handleTopoPort(VlanId vlan, const IntfId& intf) {
  Ptr<LibState const> lib = topoLib();
  Ptr<LibVlanState> out = libVlanState();
  if (!out) return;
  // A port of a VLAN not (or no longer) published waits for its VLAN.
  Ptr<TopoVlan> tv = out->topoVlan(vlan);
  if (!tv) return;
  const VlanPort key(vlan, intf);
  if (!lib || !lib->portContains(key)) {
    tv->topoPortDel(intf);
    return;
  }
  const PortState s = lib->port(key);
  Ptr<Port> p = tv->topoPortIs(intf);
  p->blockedIs(s.blocked && !out->forceEnabledPorts(intf));
  p->allowedTrafficDirectionIs(s.allowedTrafficDirection);
}

void VlanLibSm::handleForceEnabledPort(const IntfId& intf) {
  Ptr<LibVlanState> out = libVlanState();
  if (!out) return;
  for (auto it = out->topoVlanIterator(); it; ++it) {
    if (it->topoPortContains(intf)) handleTopoPort(it.key(), intf);
  }
}

}  // namespace Topology::Library::Vlan
