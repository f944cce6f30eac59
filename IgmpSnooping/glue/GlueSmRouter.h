// The VLAN glue's state machine of one multicast router of the core status:
// it follows the interface on which the core places the router and has the
// glue decide the router's placement again when that interface changes. One
// per router address, owned by its VLAN glue (GlueVlanSm::addrIntfMap).
#pragma once

#include "Bridging/IgmpSnooping/MulticastRouter.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Type.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"

namespace IgmpShim {

class GlueVlanSm;

class RouterSm : public Mox::StateMachine {
 public:
  using MulticastRouter = Bridging::IgmpSnooping::MulticastRouter;
  class MoxRouter : public Mox::Reactor<RouterSm, MulticastRouter::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onIntf, handleIntf)

   protected:
    MOX_FORWARD(onNotifierRebound, handleIntf)
  };

  // Builds one, runs its start-up and switches its delivery on.
  static Mox::ValidPtr<RouterSm> RouterSmIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                            Zenap::IpAddr addr,
                                            const Mox::Ptr<MulticastRouter const>& router,
                                            GlueVlanSm* parent);

  Zenap::IpAddr addr() const { return addr_; }
  Mox::Ptr<MulticastRouter const> router() const { return router_.entity(); }
  // Another router rebinds (the placement is handed on again); null drops
  // the reactor.
  void routerIs(const Mox::Ptr<MulticastRouter const>& router) {
    if (router) {
      router_.is(router);
    } else {
      router_.del();
    }
  }
  void routerDel() { router_.del(); }
  // The interface this state machine last placed the router on.
  const Zenap::IntfId& intf() const { return intf_; }
  void intfIs(const Zenap::IntfId& intf) { intf_ = intf; }
  bool initialized() const { return initialized_; }
  // The owning VLAN glue; not counted, cleared when the glue lets go.
  GlueVlanSm* parent() const { return parent_; }
  void parentIs(GlueVlanSm* p) { parent_ = p; }

  void handleIntf();
  void handleInitialized();

  const Mox::Type* fwkType() const override { return &moxType(); }
  static const Mox::Type& moxType();

 protected:
  RouterSm(const Mox::Ptr<Mox::ActivityConfig>& activity, Zenap::IpAddr addr, GlueVlanSm* parent);
  ~RouterSm() override;

 private:
  Zenap::IpAddr addr_;
  Mox::ReactorSlot<MoxRouter> router_{this};
  Zenap::IntfId intf_;
  bool initialized_ = false;
  GlueVlanSm* parent_;
};

}  // namespace IgmpShim
