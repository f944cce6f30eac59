#include "Interface/IntfStatusManager.h"

#include "Interface/DeviceIntfStatus.h"
#include "Interface/IntfStatus.h"
#include "ReactorColl.h"

namespace Interface {

using Mox::Ptr;
using Zenap::IntfId;

// A reactor on one of the two status directories; each entry's own
// reactor follows its device name.
template <class Dir>
class IntfStatusManager::MoxDir : public Mox::Reactor<IntfStatusManager, typename Dir::NotifieeConst> {
 public:
  using Mox::Reactor<IntfStatusManager, typename Dir::NotifieeConst>::Reactor;
  void onIntfStatus(IntfId i) override { this->forward(&IntfStatusManager::handleDirEntry, i); }
  void onIntfStatus() override { this->forward(&IntfStatusManager::handleDirEntries); }
};

class IntfStatusManager::MoxIntfStatus : public Mox::Reactor<IntfStatusManager, IntfStatus::NotifieeConst> {
 public:
  using Reactor::Reactor;
  void onDeviceName() override {
    if (auto n = notifier()) forward(&IntfStatusManager::handleIntf, n->intf());
  }
};

struct IntfStatusManager::Watches {
  Ptr<MoxDir<AllIntfStatusDir>> all;
  Ptr<MoxDir<AllIntfStatusLocalDir>> local;
  Mox::ReactorColl<IntfId, MoxIntfStatus> allEntry;
  Mox::ReactorColl<IntfId, MoxIntfStatus> localEntry;

  template <class F>
  void forEach(F&& f) {
    if (all) f(*all);
    if (local) f(*local);
    f(allEntry);
    f(localEntry);
  }
};

namespace {

// The entry of `intf` in one status directory, and its reactor kept in step.
template <class Dir, class R>
Ptr<IntfStatus> watchEntry(Mox::ReactorColl<IntfId, R>& reactors, IntfStatusManager* owner,
                           const Ptr<Dir const>& dir, const IntfId& intf, bool active) {
  Ptr<IntfStatus> e = dir ? dir->intfStatus(intf) : nullptr;
  reactors.watch(owner, intf, e, active);
  return e;
}

template <class Dir, class R>
void watchEntries(Mox::ReactorColl<IntfId, R>& reactors, IntfStatusManager* owner,
                  const Ptr<Dir const>& dir, bool active) {
  if (!dir) return reactors.dropAll();
  reactors.watchAll(
      owner, dir->intfStatusIterator(), [&](const IntfId& i) { return dir->intfStatusContains(i); },
      active);
}

}  // namespace

IntfStatusManager::IntfStatusManager(
    const Ptr<Mox::ActivityConfig>& moxFwkActivity, const Ptr<AllIntfStatusDir const>& allIntfStatusDir,
    const Ptr<AllIntfStatusLocalDir const>& allIntfStatusLocalDir,
    const Ptr<DeviceIntfStatusDir>& kernelIntfStatusDir,
    const Ptr<Arp::NeighborDir const>& neighborDirByIntfName,
    const Ptr<KernelNetworkInfo::ArpNeighborSharedData const>& arpNeighborSharedData)
    : moxFwkActivity_(moxFwkActivity),
      kernelIntfStatusDir_(kernelIntfStatusDir),
      neighborDir_(neighborDirByIntfName),
      arpNeighborSharedData_(arpNeighborSharedData),
      watches_(std::make_unique<Watches>()) {
  watches_->all = Mox::newReactor<MoxDir<AllIntfStatusDir>>(this, allIntfStatusDir);
  watches_->local = Mox::newReactor<MoxDir<AllIntfStatusLocalDir>>(this, allIntfStatusLocalDir);
  handleDirEntries();
}

IntfStatusManager::~IntfStatusManager() {
  moxDoZombieReactors(true);
  watches_->allEntry.dropAll();
  watches_->localEntry.dropAll();
  Mox::reactorDrop(watches_->all);
  Mox::reactorDrop(watches_->local);
}

Ptr<AllIntfStatusDir const> IntfStatusManager::allIntfStatusDir() const {
  return watches_->all ? watches_->all->notifier() : nullptr;
}
Ptr<AllIntfStatusLocalDir const> IntfStatusManager::allIntfStatusLocalDir() const {
  return watches_->local ? watches_->local->notifier() : nullptr;
}

void IntfStatusManager::hasNotificationActiveIs(bool on) {
  if (on == notificationActive_) return;
  notificationActive_ = on;
  watches_->forEach([on](auto& r) { r.hasNotificationActiveIs(on); });
}

void IntfStatusManager::moxDoZombieReactors(bool on) {
  if (on == zombie_) return;
  watches_->forEach([on](auto& r) { r.moxDoZombieReactors(on); });
  zombie_ = on;
}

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
  watchEntry(watches_->allEntry, this, allIntfStatusDir(), intf, notificationActive_);
  watchEntry(watches_->localEntry, this, allIntfStatusLocalDir(), intf, notificationActive_);
  handleIntf(intf);
}

void IntfStatusManager::handleDirEntries() {
  watchEntries(watches_->allEntry, this, allIntfStatusDir(), notificationActive_);
  watchEntries(watches_->localEntry, this, allIntfStatusLocalDir(), notificationActive_);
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
