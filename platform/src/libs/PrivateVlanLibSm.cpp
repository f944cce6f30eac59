/*
 * Keeps the library's secondary-to-primary VLAN mapping in step with the primary VLAN that each
 * VLAN's configuration names. The handlers rebind the configuration reactors and lead to
 * handleVlan(), which compares the wanted primary with the published one and writes only a
 * difference, so evaluating a VLAN again is harmless. The mapping is held twice, as a number per
 * secondary and as a set under each primary, and both sides change together.
 */
#include "PrivateVlanLib/LibSm.h"

#include <optional>

#include "Bridging/VlanConfig.h"
#include "LibWatch.h"
#include "Mox/Trace.h"
#include "PrivateVlanLib/PrimaryVlanState.h"

namespace PrivateVlanLib {

using Bridging::VlanId;
using Mox::Ptr;

namespace {
const Mox::TraceHandle trace("PrivateVlanLib");
}  // namespace

LibSm::LibSm(const Ptr<Bridging::Config const>& bridgingConfig, const Ptr<LibState>& libState)
    : libState_(libState) {
  bridgingConfig_.is(bridgingConfig);
  handleInitialized();
}

LibSm::~LibSm() { moxTeardown(); }

void LibSm::handleInitialized() {
  if (initialized_) return;
  initialized_ = true;
  handleVlanConfigs();
}

void LibSm::handleVlanConfig(VlanId vlan) {
  PlatformLibs::watchVlanConfig(vlanConfig_, bridgingConfig(), vlan);
  handleVlan(vlan);
}

void LibSm::handleVlanConfigs() {
  PlatformLibs::watchVlanConfigs(vlanConfig_, bridgingConfig());
  handleVlans();
}

void LibSm::handleVlans() {
  if (!initialized_ || !libState_) return;
  PlatformLibs::forEachConfiguredOrPublishedVlan(
      bridgingConfig(), libState_->secondaryVlanIterator(), [this](VlanId v) { handleVlan(v); });
}

void LibSm::handleVlan(VlanId vlan) {
  if (!initialized_ || !libState_) return;
  // VLAN 20 configured with primary 10 wants 10. A primary of 0, one out of range or 20 itself
  // leaves this empty, which removes a mapping published earlier.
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
  // The old membership goes before the new one is written. When VLAN 20 moves from 10 to 30,
  // primary 10 is deleted too if 20 was its last secondary.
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
