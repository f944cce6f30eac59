// Flood-control hooks: the host installs them in the switch glue, one per
// interface, and the packet path asks them whether to claim a received
// packet, which extra router interface to flood to and whether a packet may
// leave on an interface.
#pragma once

#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/IntfId.h"
#include "Zenap/Pkt.h"

namespace IgmpSnooping {

// One hook. This base claims nothing, adds no router interface and permits
// every transmission; the host derives its own hooks from it.
class FloodControl : public Mox::PtrInterface {
 public:
  // The class of a flooded packet, worked out once per flood request.
  enum PktType : Mox::U32 {
    floodCtrlLinkLocal = 0,
    floodCtrlOther = 1,
  };

  explicit FloodControl(Zenap::IntfId intf) : intf_(std::move(intf)) {}

  // The hook's own interface, the key under which it is installed.
  const Zenap::IntfId& intf() const { return intf_; }

  // A received packet or a flood request that asks for pre-processing:
  // true claims the packet. The hook may replace the packet.
  virtual bool floodReqPreProcess(Mox::Ptr<Zenap::Pkt>& pkt) { return false; }
  // One more router interface for a router flood from `incomingIntf`; the
  // empty id for none.
  virtual Zenap::IntfId additionalRouterIntf(const Zenap::IntfId& incomingIntf) {
    return Zenap::IntfId();
  }
  // Whether the packet of class `pktType`, received on `incomingIntf`, may
  // be sent on `outgoingIntf`.
  virtual bool floodPermitted(const Mox::Ptr<Zenap::Pkt>& pkt, PktType pktType,
                              const Zenap::IntfId& incomingIntf,
                              const Zenap::IntfId& outgoingIntf) {
    return true;
  }

 protected:
  ~FloodControl() override = default;

 private:
  Zenap::IntfId intf_;
};

}  // namespace IgmpSnooping
