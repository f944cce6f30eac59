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

#include "Arp/NeighborDir.h"
#include "Interface/AllIntfStatusDir.h"
#include "Interface/AllIntfStatusLocalDir.h"
#include "Interface/DeviceIntfStatusDir.h"
#include "Interface/IntfStatus.h"
#include "KernelNetworkInfo/ArpNeighborSharedData.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Zenap/IntfId.h"

namespace Interface {

class IntfStatusManager : public Mox::StateMachine {
 public:
  // Watches the two status directories when given and fills
  // `kernelIntfStatusDir` at once. The neighbour tables are only kept.
  IntfStatusManager(const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
                    const Mox::Ptr<AllIntfStatusDir const>& allIntfStatusDir,
                    const Mox::Ptr<AllIntfStatusLocalDir const>& allIntfStatusLocalDir,
                    const Mox::Ptr<DeviceIntfStatusDir>& kernelIntfStatusDir,
                    const Mox::Ptr<Arp::NeighborDir const>& neighborDirByIntfName,
                    const Mox::Ptr<KernelNetworkInfo::ArpNeighborSharedData const>& arpNeighborSharedData);

  Mox::Ptr<AllIntfStatusDir const> allIntfStatusDir() const { return all_.entity(); }
  Mox::Ptr<AllIntfStatusLocalDir const> allIntfStatusLocalDir() const { return local_.entity(); }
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

 protected:
  ~IntfStatusManager() override;

 private:
  // A reactor on one of the two status directories.
  template <class Dir>
  class MoxDir : public Mox::Reactor<IntfStatusManager, typename Dir::NotifieeConst> {
   public:
    using Mox::Reactor<IntfStatusManager, typename Dir::NotifieeConst>::Reactor;
    void onIntfStatus(Zenap::IntfId i) override { this->forward(&IntfStatusManager::handleDirEntry, i); }
    void onIntfStatus() override { this->forward(&IntfStatusManager::handleDirEntries); }
  };
  // Follows one entry's device name.
  class MoxIntfStatus : public Mox::Reactor<IntfStatusManager, IntfStatus::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onDeviceName() override {
      if (auto n = notifier()) forward(&IntfStatusManager::handleIntf, n->intf());
    }
  };

  void handleDirEntry(const Zenap::IntfId& intf);
  void handleDirEntries();

  Mox::ReactorSlot<MoxDir<AllIntfStatusDir>> all_{this};
  Mox::ReactorSlot<MoxDir<AllIntfStatusLocalDir>> local_{this};
  Mox::Ptr<DeviceIntfStatusDir> kernelIntfStatusDir_;
  Mox::Ptr<Arp::NeighborDir const> neighborDir_;
  Mox::Ptr<KernelNetworkInfo::ArpNeighborSharedData const> arpNeighborSharedData_;
  Mox::ReactorColl<Zenap::IntfId, MoxIntfStatus> allEntry_{this};
  Mox::ReactorColl<Zenap::IntfId, MoxIntfStatus> localEntry_{this};
  std::map<Mox::String8, Zenap::IntfId> namedDevice_;  // device -> interface
};

}  // namespace Interface
