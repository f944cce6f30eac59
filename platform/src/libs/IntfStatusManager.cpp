#include "Interface/IntfStatusManager.h"

#include "Interface/DeviceIntfStatus.h"
#include "LibWatch.h"

namespace Interface {

using Mox::Ptr;
using Zenap::IntfId;

namespace {

// The entry of `intf` in one status directory, its reactor kept in step.
template <class Dir, class R>
void watchEntry(Mox::ReactorColl<IntfId, R>& reactors, const Ptr<Dir const>& dir, const IntfId& intf) {
  reactors.is(intf, dir ? dir->intfStatus(intf) : nullptr);
}

template <class Dir, class R>
void watchEntries(Mox::ReactorColl<IntfId, R>& reactors, const Ptr<Dir const>& dir) {
  if (!dir) return reactors.delAll();
  PlatformLibs::watchEach(reactors, dir->intfStatusIterator(),
                          [&](const IntfId& i) { return dir->intfStatusContains(i); });
}

}  // namespace

IntfStatusManager::IntfStatusManager(
    const Ptr<Mox::ActivityConfig>& moxFwkActivity, const Ptr<AllIntfStatusDir const>& allIntfStatusDir,
    const Ptr<AllIntfStatusLocalDir const>& allIntfStatusLocalDir,
    const Ptr<DeviceIntfStatusDir>& kernelIntfStatusDir,
    const Ptr<Arp::NeighborDir const>& neighborDirByIntfName,
    const Ptr<KernelNetworkInfo::ArpNeighborSharedData const>& arpNeighborSharedData)
    : StateMachine(moxFwkActivity),
      kernelIntfStatusDir_(kernelIntfStatusDir),
      neighborDir_(neighborDirByIntfName),
      arpNeighborSharedData_(arpNeighborSharedData) {
  all_.is(allIntfStatusDir);
  local_.is(allIntfStatusLocalDir);
  handleDirEntries();
}

IntfStatusManager::~IntfStatusManager() { moxTeardown(); }

void IntfStatusManager::deviceIntfNameIs(const Mox::String8& deviceName,
                                         const Mox::String8& intfName) {
  const IntfId intf(intfName);
  auto [it, added] = namedDevice_.try_emplace(deviceName, intf);
  if (!added) {
    if (it->second == intf) return;
    const IntfId old = it->second;
    it->second = intf;
    handleIntf(old);
  }
  handleIntf(intf);
}

IntfId IntfStatusManager::deviceIntfName(const Mox::String8& deviceName) const {
  auto it = namedDevice_.find(deviceName);
  return it == namedDevice_.end() ? IntfId() : it->second;
}

void IntfStatusManager::handleDirEntry(const IntfId& intf) {
  watchEntry(allEntry_, allIntfStatusDir(), intf);
  watchEntry(localEntry_, allIntfStatusLocalDir(), intf);
  handleIntf(intf);
}

void IntfStatusManager::handleDirEntries() {
  watchEntries(allEntry_, allIntfStatusDir());
  watchEntries(localEntry_, allIntfStatusLocalDir());
  handleIntfs();
}

void IntfStatusManager::handleIntfs() {
  if (!kernelIntfStatusDir_) return;
  if (auto dir = allIntfStatusDir()) {
    for (auto it = dir->intfStatusIterator(); it; ++it) handleIntf(it.key());
  }
  if (auto dir = allIntfStatusLocalDir()) {
    for (auto it = dir->intfStatusIterator(); it; ++it) handleIntf(it.key());
  }
  for (const auto& [device, intf] : namedDevice_) handleIntf(intf);
  // Entries whose interface is gone.
  for (auto it = kernelIntfStatusDir_->intfStatusIterator(); it; ++it) handleIntf(it.key());
}

void IntfStatusManager::handleIntf(const IntfId& intf) {
  if (!kernelIntfStatusDir_) return;
  Ptr<IntfStatus> local, all;
  if (auto dir = allIntfStatusLocalDir()) local = dir->intfStatus(intf);
  if (auto dir = allIntfStatusDir()) all = dir->intfStatus(intf);
  Mox::String8 device;
  bool present = true;
  if (local || all) {
    device = (local ? local : all)->deviceName();
    if (device.empty()) device = intf.stringValue();
  } else {
    present = false;
    for (const auto& [d, i] : namedDevice_) {
      if (i == intf) {
        device = d;
        present = true;
        break;
      }
    }
  }
  if (!present) {
    kernelIntfStatusDir_->intfStatusDel(intf);
    return;
  }
  Ptr<DeviceIntfStatus> cur = kernelIntfStatusDir_->intfStatus(intf);
  if (cur && cur->deviceName() == device) return;
  if (cur) kernelIntfStatusDir_->intfStatusDel(intf);
  kernelIntfStatusDir_->intfStatusIs(intf, device);
}

}  // namespace Interface
