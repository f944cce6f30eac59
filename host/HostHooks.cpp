/*
 * Works out MLAG membership, link state and forwarding choices afresh on each call from a shared
 * HookView, so a replaced configuration or a link change counts from the next call. The overrides
 * build on HookView's own predicates, and an empty interface id stands for "none".
 */
#include "HostHooks.h"

#include "Interface/EthIntfStatus.h"

namespace GroupWardenHost {

bool HookView::isMlagIntf(const Zenap::IntfId& i) const {
  return config && config->mlag.interfaces.count(i.stringValue()) != 0;
}

Zenap::IntfId HookView::peerLink() const {
  return config && !config->mlag.peerLink.empty() ? Zenap::IntfId(config->mlag.peerLink)
                                                   : Zenap::IntfId();
}

bool HookView::linkDown(const Zenap::IntfId& i) const {
  if (!ethIntfStatusDir) return true;
  Mox::Ptr<Interface::EthIntfStatus> s = ethIntfStatusDir->intfStatus(i);
  return !s || s->linkState() != Interface::linkStateUp;
}

bool HookView::mlagUp() const {
  // With neither a peer channel nor a peer link configured, the result is true.
  if (peerChannel && !peerChannelUp) return false;
  const Zenap::IntfId p = peerLink();
  return p.empty() || !linkDown(p);
}

bool HostMlagInfo::isMlagIntfDown(const Zenap::IntfId& intf) const {
  // Uses this class's isMlagIntf, so while the MLAG state is down no interface is reported as down
  // here.
  return isMlagIntf(intf) && view_->linkDown(intf);
}

Zenap::IntfId HostFloodControl::additionalRouterIntf(const Zenap::IntfId& incomingIntf) {
  const Zenap::IntfId peer = view_->peerLink();
  // Unlike moveTargetIntf, this does not ask whether the MLAG state is up.
  if (peer.empty() || incomingIntf == peer || !view_->config || !view_->config->mlag.peerSync) {
    return Zenap::IntfId();
  }
  return peer;
}

bool HostFloodControl::floodPermitted(const Mox::Ptr<Zenap::Pkt>&, PktType,
                                      const Zenap::IntfId& incomingIntf,
                                      const Zenap::IntfId& outgoingIntf) {
  const Zenap::IntfId peer = view_->peerLink();
  if (peer.empty() || incomingIntf != peer) return true;
  return !view_->isMlagIntf(outgoingIntf) || !view_->mlagUp() || view_->linkDown(outgoingIntf);
}

Zenap::IntfId HostIntfStateControl::moveTargetIntf(const Zenap::IntfId& intf) const {
  const Zenap::IntfId peer = view_->peerLink();
  // isMlagIntf is true only with a configuration set, so the dereference after it needs no check
  // of its own.
  if (peer.empty() || intf == peer || !view_->isMlagIntf(intf) || !view_->config->mlag.peerSync ||
      !view_->mlagUp()) {
    return Zenap::IntfId();
  }
  return peer;
}

}  // namespace GroupWardenHost
