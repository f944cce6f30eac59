#include "Interface/EthBridgeIntfFilter.h"

#include <array>

#include "ReactorColl.h"

namespace Interface {

using Mox::Ptr;
using Zenap::IntfId;

class EthBridgeIntfFilter::MoxDeviceIntfStatusDir
    : public Mox::Reactor<EthBridgeIntfFilter, DeviceIntfStatusDir::NotifieeConst> {
 public:
  using Reactor::Reactor;
  void onIntfStatus(IntfId i) override {
    forward(static_cast<void (EthBridgeIntfFilter::*)(const IntfId&)>(
                &EthBridgeIntfFilter::handleDeviceIntfStatus),
            i);
  }
  void onIntfStatus() override {
    forward(static_cast<void (EthBridgeIntfFilter::*)()>(&EthBridgeIntfFilter::handleDeviceIntfStatus));
  }
};

EthBridgeIntfFilter::EthBridgeIntfFilter(const Ptr<Mox::ActivityConfig>& moxFwkActivity,
                                         const Ptr<DeviceIntfStatusDir const>& deviceIntfStatusDir,
                                         const Ptr<PamDesiredIntfDir>& desiredIntfDir)
    : moxFwkActivity_(moxFwkActivity), desiredIntfDir_(desiredIntfDir) {
  deviceDir_ = Mox::newReactor<MoxDeviceIntfStatusDir>(this, deviceIntfStatusDir);
  handleDeviceIntfStatus();
}

EthBridgeIntfFilter::~EthBridgeIntfFilter() {
  moxDoZombieReactors(true);
  Mox::reactorDrop(deviceDir_);
}

bool EthBridgeIntfFilter::isBridgeIntf(std::string_view name) {
  static constexpr std::array<std::string_view, 3> kPrefixes = {"Ethernet", "Port-Channel", "Peer"};
  for (std::string_view p : kPrefixes) {
    if (name.starts_with(p)) return true;
  }
  return name == "Cpu";
}

Ptr<DeviceIntfStatusDir const> EthBridgeIntfFilter::deviceIntfStatusDir() const {
  return deviceDir_ ? deviceDir_->notifier() : nullptr;
}

void EthBridgeIntfFilter::hasNotificationActiveIs(bool on) {
  if (on == notificationActive_) return;
  notificationActive_ = on;
  if (deviceDir_) deviceDir_->hasNotificationActiveIs(on);
}

void EthBridgeIntfFilter::moxDoZombieReactors(bool on) {
  if (on == zombie_) return;
  if (deviceDir_) deviceDir_->moxDoZombieReactors(on);
  zombie_ = on;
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
