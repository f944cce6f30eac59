// The Ethernet bridge interface filter: it marks as desired, in its output
// directory, every device interface that takes part in bridging, and keeps
// the marks current. Bridging interfaces are those whose name begins with
// "Ethernet", "Port-Channel" or "Peer", and the CPU interface "Cpu". An
// interface that leaves the device directory, or was never one of these,
// has no entry.
#pragma once

#include <memory>
#include <string_view>

#include "Interface/DeviceIntfStatusDir.h"
#include "Interface/PamDesiredIntfDir.h"
#include "Mox/Clock.h"
#include "Mox/Ptr.h"
#include "Zenap/IntfId.h"

namespace Interface {

class EthBridgeIntfFilter : public Mox::PtrInterface {
 public:
  // Watches the device directory when given, then runs
  // handleDeviceIntfStatus() once.
  EthBridgeIntfFilter(const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
                      const Mox::Ptr<DeviceIntfStatusDir const>& deviceIntfStatusDir,
                      const Mox::Ptr<PamDesiredIntfDir>& desiredIntfDir);

  // Whether an interface of this name takes part in bridging.
  static bool isBridgeIntf(std::string_view name);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const { return moxFwkActivity_; }
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& a) { moxFwkActivity_ = a; }
  Mox::Ptr<DeviceIntfStatusDir const> deviceIntfStatusDir() const;
  const Mox::Ptr<PamDesiredIntfDir>& desiredIntfDir() const { return desiredIntfDir_; }

  // Brings one interface's mark, or every mark, in line.
  void handleDeviceIntfStatus(const Zenap::IntfId& intf);
  void handleDeviceIntfStatus();

  void hasNotificationActiveIs(bool on) override;
  bool notificationActive() const { return notificationActive_; }
  virtual void moxDoZombieReactors(bool on);

 protected:
  ~EthBridgeIntfFilter() override;

 private:
  class MoxDeviceIntfStatusDir;

  Mox::Ptr<Mox::ActivityConfig> moxFwkActivity_;
  Mox::Ptr<MoxDeviceIntfStatusDir> deviceDir_;
  Mox::Ptr<PamDesiredIntfDir> desiredIntfDir_;
  bool notificationActive_ = true;
  bool zombie_ = false;
};

}  // namespace Interface
