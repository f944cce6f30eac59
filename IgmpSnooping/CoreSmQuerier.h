// The state machine of a VLAN's current querier, the core's querierSm.
#pragma once

#include "Mox/Clock.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"

namespace Bridging::IgmpSnooping {

class CoreSm;

// Querier election fills in the reactor on the status's querier entry, the
// querier timer and the handlers; the core only needs the framework
// operations to own it.
class CoreQuerierSm : public Mox::PtrInterface {
 public:
  void hasNotificationActiveIs(bool b) override { notificationActive_ = b; }
  bool notificationActive() const { return notificationActive_; }
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity) {
    moxFwkActivity_ = activity;
  }
  virtual void moxDoZombieReactors(bool) {}

 protected:
  ~CoreQuerierSm() override = default;

 private:
  Mox::Ptr<Mox::ActivityConfig> moxFwkActivity_;
  bool notificationActive_ = true;
};

}  // namespace Bridging::IgmpSnooping
