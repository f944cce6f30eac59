// RouterSm: its start-up and the router's placement, which it hands to its
// VLAN glue (GlueSmVlanRouters.cpp decides it).
#include "IgmpSnooping/glue/GlueSmRouter.h"

#include <ostream>

#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"

namespace IgmpShim {

RouterSm::RouterSm(const Mox::Ptr<Mox::ActivityConfig>& activity, Zenap::IpAddr addr,
                   GlueVlanSm* parent)
    : StateMachine(activity), addr_(addr), parent_(parent) {}

// Teardown runs in the destructor body, while router_ and the other members still exist; they are
// destroyed only after the body ends.
RouterSm::~RouterSm() { moxTeardown(); }

Mox::ValidPtr<RouterSm> RouterSm::RouterSmIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                             Zenap::IpAddr addr,
                                             const Mox::Ptr<MulticastRouter const>& router,
                                             GlueVlanSm* parent) {
  // A counted pointer holds the object from the start, so the start-up steps below run on one that
  // already has an owner.
  Mox::Ptr<RouterSm> sm(new RouterSm(activity, addr, parent));
  if (router) sm->routerIs(router);
  sm->handleIntf();
  sm->handleInitialized();
  sm->hasNotificationActiveIs(true);
  return Mox::ValidPtr<RouterSm>(sm);
}

void RouterSm::handleIntf() {
  MOX_TRACE(glueTraceHandle(), 8, "RouterSm::handleIntf " << addr_ << " " << intf_);
  // Nothing is handed on before handleInitialized has run or once parent_ is null. Only the
  // address is passed, not an interface.
  if (initialized_ && parent_) parent_->handleRouter(addr_);
}

void RouterSm::handleInitialized() {
  MOX_TRACE(glueTraceHandle(), 8, "RouterSm::handleInitialized " << addr_);
  initialized_ = true;
}

}  // namespace IgmpShim
