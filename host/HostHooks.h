// The host's answers to the switch glue's questions about the MLAG pair,
// flooding and interface state, all read from the running configuration
// and the interfaces' link state.
#pragma once

#include <memory>

#include "HostConfig.h"
#include "IgmpSnooping/FloodControl.h"
#include "IgmpSnooping/IntfStateControls.h"
#include "IgmpSnooping/MlagInfo.h"
#include "Interface/EthIntfStatusDir.h"

namespace GroupWardenHost {

// The configuration the hooks read; replaced on a reload.
struct HookView {
  std::shared_ptr<const HostConfig> config;
  Mox::Ptr<Interface::EthIntfStatusDir> ethIntfStatusDir;

  // What the peer channel says (HostPeer writes it): whether one is
  // configured, whether it is up, and the peer's clock offset.
  bool peerChannel = false;
  bool peerChannelUp = false;
  bool peerOffsetValid = false;
  double peerOffset = 0.0;

  bool isMlagIntf(const Zenap::IntfId& i) const;
  Zenap::IntfId peerLink() const;
  // Link down (or unknown) in the interface status.
  bool linkDown(const Zenap::IntfId& i) const;
  // The MLAG state: up while the peer channel is up (when one is
  // configured) and the peer link's link is up (when one is configured).
  bool mlagUp() const;
};

// MLAG facts: the MLAG interfaces and the peer link from the
// configuration, counted as MLAG interfaces only while the MLAG state is up
// (while it is down this switch stands alone); an MLAG interface whose link
// is down counts as down. The peer's clock offset comes from the peer
// channel while it is up.
class HostMlagInfo : public IgmpSnooping::MlagInfo {
 public:
  explicit HostMlagInfo(std::shared_ptr<HookView> view) : view_(std::move(view)) {}
  bool isMlagIntf(const Zenap::IntfId& intf) const override {
    return view_->isMlagIntf(intf) && view_->mlagUp();
  }
  bool isMlagIntfDown(const Zenap::IntfId& intf) const override;
  Zenap::IntfId peerLinkIntf() const override { return view_->peerLink(); }
  Mox::Seconds peerOffset() const override { return view_->peerOffset; }
  bool peerOffsetValid() const override { return view_->peerOffsetValid && view_->peerChannelUp; }

 private:
  std::shared_ptr<HookView> view_;
};

// One port's flood control. Frames that came over the peer link are not
// flooded out of an MLAG interface whose link is up while the MLAG state is
// up (the peer serves those hosts itself), and router floods from other ports also go to the peer
// link, so the peer hears the reports.
class HostFloodControl : public IgmpSnooping::FloodControl {
 public:
  HostFloodControl(Zenap::IntfId intf, std::shared_ptr<HookView> view)
      : FloodControl(std::move(intf)), view_(std::move(view)) {}
  Zenap::IntfId additionalRouterIntf(const Zenap::IntfId& incomingIntf) override;
  bool floodPermitted(const Mox::Ptr<Zenap::Pkt>& pkt, PktType pktType,
                      const Zenap::IntfId& incomingIntf, const Zenap::IntfId& outgoingIntf) override;

 private:
  std::shared_ptr<HookView> view_;
};

// The state of an MLAG interface that goes down moves to the peer link,
// where the peer now carries its hosts (while the MLAG state is up).
class HostIntfStateControl : public IgmpSnooping::IntfStateControl {
 public:
  explicit HostIntfStateControl(std::shared_ptr<HookView> view) : view_(std::move(view)) {}
  Zenap::IntfId moveTargetIntf(const Zenap::IntfId& intf) const override;

 private:
  std::shared_ptr<HookView> view_;
};

}  // namespace GroupWardenHost
