// The Ethernet bridge interface filter: it marks as desired, in its output
// directory, every device interface that takes part in bridging, and keeps
// the marks current. Bridging interfaces are those whose name begins with
// "Ethernet", "Port-Channel" or "Peer", and the CPU interface "Cpu". An
// interface that leaves the device directory, or was never one of these,
// has no entry.
#pragma once

#include <string_view>

#include "Interface/DeviceIntfStatusDir.h"
#include "Interface/PamDesiredIntfDir.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Zenap/IntfId.h"

namespace Interface {

class EthBridgeIntfFilter : public Mox::StateMachine {
 public:
  // Watches the device directory when given, then runs
  // handleDeviceIntfStatus() once.
  EthBridgeIntfFilter(const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
                      const Mox::Ptr<DeviceIntfStatusDir const>& deviceIntfStatusDir,
                      const Mox::Ptr<PamDesiredIntfDir>& desiredIntfDir);

  // Whether an interface of this name takes part in bridging.
  static bool isBridgeIntf(std::string_view name);

  Mox::Ptr<DeviceIntfStatusDir const> deviceIntfStatusDir() const { return deviceDir_.entity(); }
  const Mox::Ptr<PamDesiredIntfDir>& desiredIntfDir() const { return desiredIntfDir_; }

  // Brings one interface's mark, or every mark, in line.
  void handleDeviceIntfStatus(const Zenap::IntfId& intf);
  void handleDeviceIntfStatus();

 protected:
  ~EthBridgeIntfFilter() override;

 private:
  class MoxDeviceIntfStatusDir
      : public Mox::Reactor<EthBridgeIntfFilter, DeviceIntfStatusDir::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onIntfStatus(Zenap::IntfId i) override { forward(&EthBridgeIntfFilter::handleDeviceIntf, i); }
    void onIntfStatus() override { forward(&EthBridgeIntfFilter::handleDeviceIntfs); }
  };

  void handleDeviceIntf(const Zenap::IntfId& intf) { handleDeviceIntfStatus(intf); }
  void handleDeviceIntfs() { handleDeviceIntfStatus(); }

  Mox::ReactorSlot<MoxDeviceIntfStatusDir> deviceDir_{this};
  Mox::Ptr<PamDesiredIntfDir> desiredIntfDir_;
};

}  // namespace Interface
