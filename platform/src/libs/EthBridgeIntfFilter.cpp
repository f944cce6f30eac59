#include "Interface/EthBridgeIntfFilter.h"

#include <array>

namespace Interface {

using Mox::Ptr;
using Zenap::IntfId;

EthBridgeIntfFilter::EthBridgeIntfFilter(const Ptr<Mox::ActivityConfig>& moxFwkActivity,
                                         const Ptr<DeviceIntfStatusDir const>& deviceIntfStatusDir,
                                         const Ptr<PamDesiredIntfDir>& desiredIntfDir)
    : StateMachine(moxFwkActivity), desiredIntfDir_(desiredIntfDir) {
  deviceDir_.is(deviceIntfStatusDir);
  handleDeviceIntfStatus();
}

EthBridgeIntfFilter::~EthBridgeIntfFilter() { moxTeardown(); }

bool EthBridgeIntfFilter::isBridgeIntf(std::string_view name) {
  static constexpr std::array<std::string_view, 3> kPrefixes = {"Ethernet", "Port-Channel", "Peer"};
  for (std::string_view p : kPrefixes) {
    if (name.starts_with(p)) return true;
  }
  return name == "Cpu";
}

void EthBridgeIntfFilter::handleDeviceIntfStatus(const IntfId& intf) {
  if (!desiredIntfDir_) return;
  Ptr<DeviceIntfStatusDir const> dir = deviceIntfStatusDir();
  if (dir && dir->intfStatusContains(intf) && isBridgeIntf(intf.stringValue())) {
    desiredIntfDir_->intfDesiredIs(intf, true);
  } else {
    desiredIntfDir_->intfDesiredDel(intf);
  }
}

void EthBridgeIntfFilter::handleDeviceIntfStatus() {
  if (!desiredIntfDir_) return;
  if (Ptr<DeviceIntfStatusDir const> dir = deviceIntfStatusDir()) {
    for (auto it = dir->intfStatusIterator(); it; ++it) handleDeviceIntfStatus(it.key());
  }
  for (auto it = desiredIntfDir_->intfDesiredIterator(); it; ++it) handleDeviceIntfStatus(it.key());
}

}  // namespace Interface
