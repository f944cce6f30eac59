/*
 * Publishes which VLANs are configured and, for each of their ports, whether the topology blocks
 * it and which traffic direction it may use. Membership comes from the bridging configuration, the
 * blocked flag from the topology status and the direction from the topology configuration.
 * Handlers for a changed input rebind the reactors and then evaluate one VLAN, or all of them,
 * against what is published. Ports are stored under a key of VLAN and interface, so one VLAN's
 * ports are walked as a range.
 */
#include "Topology/Library/LibSm.h"

#include "LibWatch.h"

namespace Topology::Library {

using Bridging::VlanId;
using Mox::Ptr;
using Zenap::IntfId;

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
      validIntfPtr_(validIntfPtr) {
  config_.is(config);
  status_.is(status);
  brConfig_.is(brConfig);
  handleInitialized();
}

LibSm::~LibSm() { moxTeardown(); }

void LibSm::handleInitialized() {
  if (initialized_) return;
  // Set before the evaluation, because evaluate() and handleVlan() return at once while it is
  // false. The done flag follows the first full pass, so a reader waiting for it finds the state
  // filled in.
  initialized_ = true;
  handleTopology();
  if (libState_) libState_->initDoneIs(true);
}

// --- watches on the per-VLAN inputs -----------------------------------------

void LibSm::handleVlanConfig(VlanId vlan) {
  PlatformLibs::watchVlanConfig(vlanConfig_, brConfig(), vlan);
  handleVlan(vlan);
}

void LibSm::handleVlanConfigs() {
  PlatformLibs::watchVlanConfigs(vlanConfig_, brConfig());
  evaluate();
}

void LibSm::handleVlanTopoStatus(VlanId vlan) {
  Ptr<Bridging::Topology::Status const> st = status();
  vlanStatus_.is(vlan, st ? st->vlan(vlan) : nullptr);
  handleVlan(vlan);
}

void LibSm::handleVlanTopoStatuses() {
  watchVlanTopoStatuses();
  evaluate();
}

void LibSm::watchVlanTopoStatuses() {
  Ptr<Bridging::Topology::Status const> st = status();
  if (!st) return vlanStatus_.delAll();
  PlatformLibs::watchEach(vlanStatus_, st->vlanIterator(),
                          [&](VlanId v) { return st->vlanContains(v); });
}

// --- evaluation --------------------------------------------------------------

PortState LibSm::portState(VlanId vlan, const IntfId& intf) const {
  // With no status for the VLAN, or no topology configuration, the field concerned keeps its
  // default.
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
  PlatformLibs::watchVlanConfigs(vlanConfig_, brConfig());
  watchVlanTopoStatuses();
  evaluate();
}

void LibSm::evaluate() {
  if (!initialized_ || !libState_) return;
  PlatformLibs::forEachConfiguredOrPublishedVlan(brConfig(), libState_->vlanIterator(),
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
  // The VLAN is published before its ports, because handlePort() deletes the port of a VLAN that
  // is not there.
  libState_->vlanIs(vlan, true);
  for (auto it = vc->intfIterator(); it; ++it) handlePort(vlan, it.key());
  // Ports that left the VLAN.
  for (auto it = libState_->portIterator(firstPort(vlan)); it && it.key().vlanId == vlan; ++it) {
    if (!vc->intfContains(it.key().intf)) libState_->portDel(it.key());
  }
}

void LibSm::removeVlan(VlanId vlan) {
  libState_->vlanDel(vlan);
  // The walk starts at the VLAN's smallest key and ends at the first key of another VLAN, which
  // relies on keys being sorted by VLAN first.
  for (auto it = libState_->portIterator(firstPort(vlan)); it && it.key().vlanId == vlan; ++it) {
    libState_->portDel(it.key());
  }
}

void LibSm::handlePort(VlanId vlan, const IntfId& intf) {
  if (!initialized_ || !libState_) return;
  Ptr<Bridging::Config const> br = brConfig();
  Ptr<Bridging::VlanConfig const> vc = br ? br->vlanConfig(vlan) : nullptr;
  const VlanPort key(vlan, intf);
  // Checked again here, since handleIntf() comes in without having looked at the configuration.
  if (!vc || !vc->intfContains(intf) || !libState_->vlan(vlan)) {
    libState_->portDel(key);
    return;
  }
  libState_->portIs(key, portState(vlan, intf));
}

// Visits just the VLANs where the port is already published; a port that joins a VLAN is added
// through handleVlan().
void LibSm::handleIntf(const IntfId& intf) {
  if (!initialized_ || !libState_) return;
  for (auto it = libState_->vlanIterator(); it; ++it) {
    if (libState_->portContains(VlanPort(it.key(), intf))) handlePort(it.key(), intf);
  }
}

}  // namespace Topology::Library
