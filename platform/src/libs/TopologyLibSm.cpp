#include "Topology/Library/LibSm.h"

#include "Bridging/Topology/VlanTopoStatus.h"
#include "Bridging/VlanConfig.h"
#include "ReactorColl.h"
#include "VlanWalk.h"

namespace Topology::Library {

using Bridging::VlanId;
using Mox::Ptr;
using Zenap::IntfId;

class LibSm::MoxBrConfig : public Mox::Reactor<LibSm, Bridging::Config::NotifieeConst> {
 public:
  using Reactor::Reactor;
  void onVlanConfig(VlanId v) override { forward(&LibSm::handleVlanConfig, v); }
  void onVlanConfig() override { forward(&LibSm::handleVlanConfigs); }
};

class LibSm::MoxVlanConfig : public Mox::Reactor<LibSm, Bridging::VlanConfig::NotifieeConst> {
 public:
  using Reactor::Reactor;
  void onIntf(IntfId i) override {
    if (auto n = notifier()) forward(&LibSm::handlePort, n->vlanId(), i);
  }
  void onIntf() override {
    if (auto n = notifier()) forward(&LibSm::handleVlan, n->vlanId());
  }
};

class LibSm::MoxTopoConfig : public Mox::Reactor<LibSm, Bridging::Topology::Config::NotifieeConst> {
 public:
  using Reactor::Reactor;
  void onIntfDirection(IntfId i) override { forward(&LibSm::handleIntf, i); }
  void onIntfDirection() override { forward(&LibSm::handleTopology); }
};

class LibSm::MoxTopoStatus : public Mox::Reactor<LibSm, Bridging::Topology::Status::NotifieeConst> {
 public:
  using Reactor::Reactor;
  void onVlan(VlanId v) override { forward(&LibSm::handleVlanTopoStatus, v); }
  void onVlan() override { forward(&LibSm::handleVlanTopoStatuses); }
};

class LibSm::MoxVlanTopoStatus
    : public Mox::Reactor<LibSm, Bridging::Topology::VlanTopoStatus::NotifieeConst> {
 public:
  using Reactor::Reactor;
  void onBlockedIntf(IntfId i) override {
    if (auto n = notifier()) forward(&LibSm::handlePort, n->vlanId(), i);
  }
  void onBlockedIntf() override {
    if (auto n = notifier()) forward(&LibSm::handleVlan, n->vlanId());
  }
};

struct LibSm::Watches {
  Ptr<MoxBrConfig> brConfig;
  Ptr<MoxTopoConfig> config;
  Ptr<MoxTopoStatus> status;
  Mox::ReactorColl<VlanId, MoxVlanConfig> vlanConfig;
  Mox::ReactorColl<VlanId, MoxVlanTopoStatus> vlanStatus;

  template <class F>
  void forEach(F&& f) {
    if (brConfig) f(*brConfig);
    if (config) f(*config);
    if (status) f(*status);
  }
};

namespace {

// The first port key of a VLAN: the empty interface id sorts first.
VlanPort firstPort(VlanId v) { return VlanPort(v, IntfId()); }

}  // namespace

LibSm::LibSm(const Mox::Name& name, const Ptr<Bridging::Topology::Config const>& config,
             const Ptr<Bridging::Topology::Status const>& status,
             const Ptr<Bridging::Topology::Inst::Status const>& statusInst,
             const Ptr<Bridging::Config const>& brConfig, const Ptr<LibState>& libState,
             LibSmMode libSmMode, bool ignoreInternalVlan, bool deferProcessing,
             Mox::U64 validIntfPtr)
    : name_(name),
      statusInst_(statusInst),
      libState_(libState),
      libSmMode_(libSmMode),
      ignoreInternalVlan_(ignoreInternalVlan),
      deferProcessing_(deferProcessing),
      validIntfPtr_(validIntfPtr),
      watches_(std::make_unique<Watches>()) {
  watches_->brConfig = Mox::newReactor<MoxBrConfig>(this, brConfig);
  watches_->config = Mox::newReactor<MoxTopoConfig>(this, config);
  watches_->status = Mox::newReactor<MoxTopoStatus>(this, status);
  handleInitialized();
}

LibSm::~LibSm() {
  moxDoZombieReactors(true);
  watches_->vlanConfig.dropAll();
  watches_->vlanStatus.dropAll();
  Mox::reactorDrop(watches_->brConfig);
  Mox::reactorDrop(watches_->config);
  Mox::reactorDrop(watches_->status);
}

Ptr<Bridging::Topology::Config const> LibSm::config() const {
  return watches_->config ? watches_->config->notifier() : nullptr;
}
Ptr<Bridging::Topology::Status const> LibSm::status() const {
  return watches_->status ? watches_->status->notifier() : nullptr;
}
Ptr<Bridging::Config const> LibSm::brConfig() const {
  return watches_->brConfig ? watches_->brConfig->notifier() : nullptr;
}

void LibSm::handleInitialized() {
  if (initialized_) return;
  initialized_ = true;
  handleTopology();
  if (libState_) libState_->initDoneIs(true);
}

void LibSm::hasNotificationActiveIs(bool on) {
  if (on == notificationActive_) return;
  notificationActive_ = on;
  watches_->forEach([on](auto& r) { r.hasNotificationActiveIs(on); });
  watches_->vlanConfig.hasNotificationActiveIs(on);
  watches_->vlanStatus.hasNotificationActiveIs(on);
}

void LibSm::moxDoZombieReactors(bool on) {
  if (on == zombie_) return;
  watches_->forEach([on](auto& r) { r.moxDoZombieReactors(on); });
  watches_->vlanConfig.moxDoZombieReactors(on);
  watches_->vlanStatus.moxDoZombieReactors(on);
  zombie_ = on;
}

// --- watches on the per-VLAN inputs -----------------------------------------

void LibSm::handleVlanConfig(VlanId vlan) {
  Bridging::watchVlanConfig(watches_->vlanConfig, this, brConfig(), vlan, notificationActive_);
  handleVlan(vlan);
}

void LibSm::handleVlanConfigs() {
  watchVlanConfigs();
  evaluate();
}

void LibSm::handleVlanTopoStatus(VlanId vlan) {
  Ptr<Bridging::Topology::Status const> st = status();
  watches_->vlanStatus.watch(this, vlan, st ? st->vlan(vlan) : nullptr, notificationActive_);
  handleVlan(vlan);
}

void LibSm::handleVlanTopoStatuses() {
  watchVlanTopoStatuses();
  evaluate();
}

void LibSm::watchVlanConfigs() {
  Bridging::watchVlanConfigs(watches_->vlanConfig, this, brConfig(), notificationActive_);
}

void LibSm::watchVlanTopoStatuses() {
  Ptr<Bridging::Topology::Status const> st = status();
  if (!st) return watches_->vlanStatus.dropAll();
  watches_->vlanStatus.watchAll(
      this, st->vlanIterator(), [&](VlanId v) { return st->vlanContains(v); }, notificationActive_);
}

// --- evaluation --------------------------------------------------------------

PortState LibSm::portState(VlanId vlan, const IntfId& intf) const {
  PortState s;
  if (Ptr<Bridging::Topology::Status const> st = status()) {
    if (auto v = st->vlan(vlan)) s.blocked = v->blockedIntf(intf);
  }
  if (Ptr<Bridging::Topology::Config const> c = config()) {
    s.allowedTrafficDirection = c->intfDirection(intf);
  }
  return s;
}

void LibSm::handleTopology() {
  watchVlanConfigs();
  watchVlanTopoStatuses();
  evaluate();
}

void LibSm::evaluate() {
  if (!initialized_ || !libState_) return;
  Bridging::forEachConfiguredOrPublishedVlan(brConfig(), libState_->vlanIterator(),
                                             [this](VlanId v) { handleVlan(v); });
}

void LibSm::handleVlan(VlanId vlan) {
  if (!initialized_ || !libState_) return;
  Ptr<Bridging::Config const> br = brConfig();
  Ptr<Bridging::VlanConfig const> vc = br ? br->vlanConfig(vlan) : nullptr;
  if (!vc) {
    removeVlan(vlan);
    return;
  }
  libState_->vlanIs(vlan, true);
  for (auto it = vc->intfIterator(); it; ++it) handlePort(vlan, it.key());
  // Ports that left the VLAN.
  for (auto it = libState_->portIterator(firstPort(vlan)); it && it.key().vlanId == vlan; ++it) {
    if (!vc->intfContains(it.key().intf)) libState_->portDel(it.key());
  }
}

// The VLAN goes first, with its ports still listed, then its ports.
void LibSm::removeVlan(VlanId vlan) {
  libState_->vlanDel(vlan);
  for (auto it = libState_->portIterator(firstPort(vlan)); it && it.key().vlanId == vlan; ++it) {
    libState_->portDel(it.key());
  }
}

void LibSm::handlePort(VlanId vlan, const IntfId& intf) {
  if (!initialized_ || !libState_) return;
  Ptr<Bridging::Config const> br = brConfig();
  Ptr<Bridging::VlanConfig const> vc = br ? br->vlanConfig(vlan) : nullptr;
  VlanPort key(vlan, intf);
  if (!vc || !vc->intfContains(intf) || !libState_->vlan(vlan)) {
    libState_->portDel(key);
    return;
  }
  libState_->portIs(key, portState(vlan, intf));
}

void LibSm::handleIntf(const IntfId& intf) {
  if (!initialized_ || !libState_) return;
  for (auto it = libState_->vlanIterator(); it; ++it) {
    if (libState_->portContains(VlanPort(it.key(), intf))) handlePort(it.key(), intf);
  }
}

}  // namespace Topology::Library
