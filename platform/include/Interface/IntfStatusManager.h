// The interface status manager: it keeps the device interface directory
// (one entry per interface that has a kernel device, with the device's
// name) in line with the system's interface status.
//
// An interface is listed while AllIntfStatusLocalDir or AllIntfStatusDir
// has it; its device is the local entry's deviceName, else the other one's,
// else the interface's own name. A device named with deviceIntfNameIs is
// listed under its interface while no directory has that interface. An
// interface that changes device is removed and entered again.
#pragma once

#include <map>
#include <memory>

#include "Arp/NeighborDir.h"
#include "Interface/AllIntfStatusDir.h"
#include "Interface/AllIntfStatusLocalDir.h"
#include "Interface/DeviceIntfStatusDir.h"
#include "KernelNetworkInfo/ArpNeighborSharedData.h"
#include "Mox/Clock.h"
#include "Mox/Ptr.h"
#include "Zenap/IntfId.h"

namespace Interface {

class IntfStatusManager : public Mox::PtrInterface {
 public:
  // Watches the two status directories when given and fills
  // `kernelIntfStatusDir` at once. The neighbour tables are only kept.
  IntfStatusManager(const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
                    const Mox::Ptr<AllIntfStatusDir const>& allIntfStatusDir,
                    const Mox::Ptr<AllIntfStatusLocalDir const>& allIntfStatusLocalDir,
                    const Mox::Ptr<DeviceIntfStatusDir>& kernelIntfStatusDir,
                    const Mox::Ptr<Arp::NeighborDir const>& neighborDirByIntfName,
                    const Mox::Ptr<KernelNetworkInfo::ArpNeighborSharedData const>& arpNeighborSharedData);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const { return moxFwkActivity_; }
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& a) { moxFwkActivity_ = a; }
  Mox::Ptr<AllIntfStatusDir const> allIntfStatusDir() const;
  Mox::Ptr<AllIntfStatusLocalDir const> allIntfStatusLocalDir() const;
  const Mox::Ptr<DeviceIntfStatusDir>& kernelIntfStatusDir() const { return kernelIntfStatusDir_; }
  const Mox::Ptr<Arp::NeighborDir const>& neighborDirByIntfName() const { return neighborDir_; }
  const Mox::Ptr<KernelNetworkInfo::ArpNeighborSharedData const>& arpNeighborSharedData() const {
    return arpNeighborSharedData_;
  }

  // The kernel device `deviceName` is the interface named `intfName`.
  void deviceIntfNameIs(const Mox::String8& deviceName, const Mox::String8& intfName);
  // The interface a device was given with deviceIntfNameIs; empty when none.
  Zenap::IntfId deviceIntfName(const Mox::String8& deviceName) const;

  // Brings one interface's device entry, or every entry, in line.
  void handleIntf(const Zenap::IntfId& intf);
  void handleIntfs();

  void hasNotificationActiveIs(bool on) override;
  bool notificationActive() const { return notificationActive_; }
  virtual void moxDoZombieReactors(bool on);

 protected:
  ~IntfStatusManager() override;

 private:
  template <class Dir>
  class MoxDir;
  class MoxIntfStatus;
  struct Watches;

  void handleDirEntry(const Zenap::IntfId& intf);
  void handleDirEntries();

  Mox::Ptr<Mox::ActivityConfig> moxFwkActivity_;
  Mox::Ptr<DeviceIntfStatusDir> kernelIntfStatusDir_;
  Mox::Ptr<Arp::NeighborDir const> neighborDir_;
  Mox::Ptr<KernelNetworkInfo::ArpNeighborSharedData const> arpNeighborSharedData_;
  std::map<Mox::String8, Zenap::IntfId> namedDevice_;  // device -> interface
  std::unique_ptr<Watches> watches_;
  bool notificationActive_ = true;
  bool zombie_ = false;
};

}  // namespace Interface
