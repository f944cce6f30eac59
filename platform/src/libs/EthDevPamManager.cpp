#include "Interface/EthDevPamManager.h"

#include "Mox/Trace.h"

namespace Interface {

using Mox::Ptr;
using Zenap::EthDevPam;
using Zenap::IntfId;

namespace {
const Mox::TraceHandle trace("EthDevPamManager");
}  // namespace

EthDevPamManager::EthDevPamManager(const Ptr<PamDesiredIntfDir const>& desiredIntfDir,
                                   const Ptr<EthDevPamCollection>& pamCollection,
                                   const Ptr<DeviceIntfStatusDir const>& deviceIntfStatusDir)
    : pamCollection_(pamCollection) {
  desired_.is(desiredIntfDir);
  devices_.is(deviceIntfStatusDir);
  handleIntfs();
}

EthDevPamManager::~EthDevPamManager() {
  moxTeardown();
  // close() erases the entry, so it gets a copy of the key, not the key itself.
  while (!opened_.empty()) close(IntfId(opened_.begin()->first));
}

void EthDevPamManager::rxQueueLimitIs(Mox::U32 frames) {
  rxQueueLimit_ = frames;
  for (auto& [intf, o] : opened_) apply(*o.pam);
}

void EthDevPamManager::socketFilterIs(Mox::U32 count, const Zenap::SockFilterInsn* insns) {
  if (count > kMaxFilterInsns || (count > 0 && !insns)) {
    MOX_TRACE(trace, 3, "socket filter of " << count << " instructions refused");
    return;
  }
  socketFilter_.assign(insns, insns + count);
  for (auto& [intf, o] : opened_) apply(*o.pam);
}

void EthDevPamManager::sockRcvBufIs(Mox::U32 bytes) {
  sockRcvBuf_ = bytes;
  for (auto& [intf, o] : opened_) apply(*o.pam);
}

void EthDevPamManager::apply(EthDevPam& pam) const {
  pam.device()->socketFilterIs(socketFilter_);
  if (sockRcvBuf_) pam.device()->sockRcvBufIs(sockRcvBuf_);
  if (rxQueueLimit_) pam.rxQueueLimitIs(rxQueueLimit_);
}

// Takes this manager's socket of `intf` out of the collection.
void EthDevPamManager::close(const IntfId& which) {
  const IntfId intf = which;  // `which` may be the key erased below
  auto it = opened_.find(intf);
  if (it == opened_.end()) return;
  Ptr<EthDevPam> pam = std::move(it->second.pam);
  opened_.erase(it);
  if (pamCollection_ && pamCollection_->intfPam(intf) == pam) pamCollection_->intfPamDel(intf);
}

void EthDevPamManager::handleIntf(const IntfId& intf) {
  if (!pamCollection_) return;
  Ptr<PamDesiredIntfDir const> desired = desiredIntfDir();
  Ptr<DeviceIntfStatusDir const> devices = deviceIntfStatusDir();
  Ptr<DeviceIntfStatus const> device = devices ? devices->intfStatus(intf) : nullptr;
  const bool wanted = desired && desired->intfDesired(intf) && device;
  auto it = opened_.find(intf);
  if (wanted && it != opened_.end() && it->second.device == device &&
      pamCollection_->intfPam(intf) == it->second.pam) {
    return;  // in place
  }
  if (!wanted) {
    close(intf);
    pamCollection_->intfPamDel(intf);  // one this manager did not open
    return;
  }
  Ptr<EthDevPam> pam = EthDevPam::EthDevPamIs(intf, backend_);
  if (!pam) {
    MOX_TRACE(trace, 3, "cannot open a packet socket on " << intf << " (device "
                                                          << device->deviceName() << ")");
    close(intf);
    pamCollection_->intfPamDel(intf);
    return;
  }
  apply(*pam);
  opened_[intf] = Opened{pam, device};
  pamCollection_->intfPamIs(intf, pam);
}

void EthDevPamManager::handleIntfs() {
  if (!pamCollection_) return;
  if (Ptr<PamDesiredIntfDir const> desired = desiredIntfDir()) {
    for (auto it = desired->intfDesiredIterator(); it; ++it) handleIntf(it.key());
  }
  // Sockets whose interface left the desired set.
  for (auto it = pamCollection_->intfPamIterator(); it; ++it) handleIntf(it.key());
}

}  // namespace Interface
