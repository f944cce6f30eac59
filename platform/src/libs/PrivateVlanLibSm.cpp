#include "PrivateVlanLib/LibSm.h"

#include <optional>

#include "Bridging/VlanConfig.h"
#include "Mox/Trace.h"
#include "PrivateVlanLib/PrimaryVlanState.h"
#include "ReactorColl.h"
#include "VlanWalk.h"

namespace PrivateVlanLib {

using Bridging::VlanId;
using Mox::Ptr;

namespace {
const Mox::TraceHandle trace("PrivateVlanLib");
}  // namespace

class LibSm::MoxBridgingConfig : public Mox::Reactor<LibSm, Bridging::Config::NotifieeConst> {
 public:
  using Reactor::Reactor;
  void onVlanConfig(VlanId v) override { forward(&LibSm::handleVlanConfig, v); }
  void onVlanConfig() override { forward(&LibSm::handleVlanConfigs); }
};

class LibSm::MoxVlanConfig : public Mox::Reactor<LibSm, Bridging::VlanConfig::NotifieeConst> {
 public:
  using Reactor::Reactor;
  void onPrimaryVlan() override {
    if (auto n = notifier()) forward(&LibSm::handleVlan, n->vlanId());
  }
};

struct LibSm::Watches {
  Ptr<MoxBridgingConfig> bridgingConfig;
  Mox::ReactorColl<VlanId, MoxVlanConfig> vlanConfig;
};

LibSm::LibSm(const Ptr<Bridging::Config const>& bridgingConfig, const Ptr<LibState>& libState)
    : libState_(libState), watches_(std::make_unique<Watches>()) {
  watches_->bridgingConfig = Mox::newReactor<MoxBridgingConfig>(this, bridgingConfig);
  handleInitialized();
}

LibSm::~LibSm() {
  moxDoZombieReactors(true);
  watches_->vlanConfig.dropAll();
  Mox::reactorDrop(watches_->bridgingConfig);
}

Ptr<Bridging::Config const> LibSm::bridgingConfig() const {
  return watches_->bridgingConfig ? watches_->bridgingConfig->notifier() : nullptr;
}

void LibSm::handleInitialized() {
  if (initialized_) return;
  initialized_ = true;
  handleVlanConfigs();
}

void LibSm::hasNotificationActiveIs(bool on) {
  if (on == notificationActive_) return;
  notificationActive_ = on;
  if (watches_->bridgingConfig) watches_->bridgingConfig->hasNotificationActiveIs(on);
  watches_->vlanConfig.hasNotificationActiveIs(on);
}

void LibSm::moxDoZombieReactors(bool on) {
  if (on == zombie_) return;
  if (watches_->bridgingConfig) watches_->bridgingConfig->moxDoZombieReactors(on);
  watches_->vlanConfig.moxDoZombieReactors(on);
  zombie_ = on;
}

void LibSm::handleVlanConfig(VlanId vlan) {
  Bridging::watchVlanConfig(watches_->vlanConfig, this, bridgingConfig(), vlan,
                            notificationActive_);
  handleVlan(vlan);
}

void LibSm::handleVlanConfigs() {
  Bridging::watchVlanConfigs(watches_->vlanConfig, this, bridgingConfig(), notificationActive_);
  handleVlans();
}

void LibSm::handleVlans() {
  if (!initialized_ || !libState_) return;
  Bridging::forEachConfiguredOrPublishedVlan(bridgingConfig(), libState_->secondaryVlanIterator(),
                                             [this](VlanId v) { handleVlan(v); });
}

void LibSm::handleVlan(VlanId vlan) {
  if (!initialized_ || !libState_) return;
  std::optional<VlanId> want;
  Ptr<Bridging::Config const> br = bridgingConfig();
  if (Ptr<Bridging::VlanConfig const> vc = br ? br->vlanConfig(vlan) : nullptr) {
    const Mox::U16 p = vc->primaryVlan();
    if (p >= VlanId::kMin && p <= VlanId::kMax && p != vlan.value()) {
      want = VlanId(p);
    } else if (p != 0) {
      MOX_TRACE(trace, 3, "VLAN " << vlan << ": primary VLAN " << p << " refused");
    }
  }
  std::optional<VlanId> have;
  if (libState_->secondaryVlanContains(vlan)) {
    const Mox::U16 p = libState_->secondaryVlan(vlan);
    if (p >= VlanId::kMin && p <= VlanId::kMax) {
      have = VlanId(p);
    } else {
      libState_->secondaryVlanDel(vlan);  // not written here; never a VLAN
    }
  }
  if (want == have) return;
  if (have) {
    if (Ptr<PrimaryVlanState> pv = libState_->primaryVlan(*have)) {
      pv->secondaryVlanDel(vlan);
      if (pv->secondaryVlanSize() == 0) libState_->primaryVlanDel(*have);
    }
    libState_->secondaryVlanDel(vlan);
  }
  if (want) {
    MOX_TRACE(trace, 8, "VLAN " << vlan << " is a secondary of " << *want);
    libState_->secondaryVlanIs(vlan, want->value());
    libState_->primaryVlanIs(*want)->secondaryVlanIs(vlan, true);
  }
}

}  // namespace PrivateVlanLib
