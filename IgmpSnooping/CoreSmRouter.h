// The state machine of one multicast router of a VLAN's core, kept in the
// core's routerSm collection by router address.
#pragma once

#include "Mox/Clock.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"

namespace Bridging::IgmpSnooping {

class CoreSm;

// Router learning fills in the reactors on the status's router entry, the
// expiry and move timers and the handlers; the core only needs the
// framework operations to own it.
class CoreRouterSm : public Mox::PtrInterface {
 public:
  void hasNotificationActiveIs(bool b) override { notificationActive_ = b; }
  bool notificationActive() const { return notificationActive_; }
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity) {
    moxFwkActivity_ = activity;
  }
  virtual void moxDoZombieReactors(bool) {}

 protected:
  ~CoreRouterSm() override = default;

 private:
  Mox::Ptr<Mox::ActivityConfig> moxFwkActivity_;
  bool notificationActive_ = true;
};

}  // namespace Bridging::IgmpSnooping
