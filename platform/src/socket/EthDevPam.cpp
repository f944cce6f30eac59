// Device sockets and the in-memory device backend.
#include "Zenap/EthDevPam.h"

#include "Mox/EventLoop.h"
#include "Mox/Exception.h"

namespace Zenap {

namespace {

// Made on first use, so it is ready even for a caller that runs during static initialization. The
// reference lets ethDevBackendIs replace the pointer in place.
Mox::Ptr<EthDevBackend>& processBackend() {
  static Mox::Ptr<EthDevBackend> backend = Mox::make<MemEthDevBackend>();
  return backend;
}

}  // namespace

const Mox::Ptr<EthDevBackend>& ethDevBackend() { return processBackend(); }

void ethDevBackendIs(const Mox::Ptr<EthDevBackend>& backend) {
  // Null brings back a fresh memory backend with no devices, so ethDevBackend never hands out
  // null. Sockets already open keep the device they hold.
  processBackend() = backend ? backend : Mox::Ptr<EthDevBackend>(Mox::make<MemEthDevBackend>());
}

// ---------------------------------------------------------------------------

Mox::Ptr<EthDevPam> EthDevPam::EthDevPamIs(const IntfId& intf,
                                           const Mox::Ptr<EthDevBackend>& backend) {
  const Mox::Ptr<EthDevBackend>& b = backend ? backend : ethDevBackend();
  Mox::Ptr<EthDevice> device = b ? b->ethDevice(intf) : nullptr;
  if (!device) return nullptr;
  return Mox::make<EthDevPam>(intf, std::move(device));
}

EthDevPam::EthDevPam(IntfId intf, Mox::Ptr<EthDevice> device, Mox::Ptr<Mox::Clock> clock)
    : Pam(intf.stringValue(), std::move(clock)), intf_(std::move(intf)), device_(std::move(device)) {
  // Tests the member, since the parameter has been moved from by now.
  if (!device_) Mox::throwNullMutatorParameter("Zenap::EthDevPam", "device");
  // A newer socket on the device takes its receive side over, with a
  // queue that has room.
  device_->pamIs(this);
  device_->onRxRoom();
}

EthDevPam::~EthDevPam() {
  // A newer socket may have taken the device over; its registration must survive the end of this
  // one.
  if (device_->pam() != this) return;
  device_->pamIs(nullptr);
  device_->onRxRoom();  // no queue to wait for any more
}

void EthDevPam::onRxRoom() {
  if (device_->pam() == this) device_->onRxRoom();
}

bool EthDevPam::transmitPkt(const Mox::Ptr<Pkt>& pkt) {
  if (!pkt) return false;
  switch (device_->transmit(*pkt)) {
    case EthDevice::TxResult::sent:
      return true;
    case EthDevice::TxResult::error:
      ++txErrors_;
      return false;
    case EthDevice::TxResult::dropped:
      ++txDrops_;
      return false;
  }
  return false;
}

bool EthDevPam::rxPktFromDevice(const Mox::Ptr<Pkt>& pkt) {
  if (!pkt) return false;
  // Fails when the receive queue is at its limit. Such a frame shows both here and in the queue's
  // own drop count.
  if (rxPktEnqueue(pkt)) return true;
  ++rxErrors_;
  return false;
}

// ---------------------------------------------------------------------------

EthDevice::TxResult MemEthDevice::transmit(const Pkt& frame) {
  // Only frames reported as sent are recorded; a simulated error or drop leaves no trace in sent_.
  if (txResult_ == TxResult::sent) {
    sent_.push_back({frame.stringValue(), Mox::activityManager()->clock()->peek()});
  }
  return txResult_;
}

bool MemEthDevice::inject(std::string_view bytes) {
  EthDevPam* p = pam();
  return p && p->rxPktFromDevice(globalPktManager()->newPkt(bytes));
}

Mox::Ptr<EthDevice> MemEthDevBackend::ethDevice(const IntfId& intf) {
  auto u = unavailable_.find(intf);
  // An unavailable device is hidden, not removed: it stays in devices_, and the same object is
  // returned when it becomes available again.
  if (u != unavailable_.end() && u->second) return nullptr;
  auto& d = devices_[intf];
  if (!d) d = Mox::make<MemEthDevice>(intf);
  return d;
}

// Looks up without creating, and finds a device even while it is marked unavailable.
Mox::Ptr<MemEthDevice> MemEthDevBackend::memDevice(const IntfId& intf) const {
  auto it = devices_.find(intf);
  return it == devices_.end() ? nullptr : it->second;
}

void MemEthDevBackend::unavailableIs(const IntfId& intf, bool unavailable) {
  unavailable_[intf] = unavailable;
}

}  // namespace Zenap
