// The per-port sender of start-up queries, kept in the core's
// intfQuerySpoofer collection by interface.
#pragma once

#include <iosfwd>

#include "Mox/Clock.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"

namespace Bridging::IgmpSnooping {

class CoreSm;

// The query schedule, its timer and the handlers come with the spoofer
// itself; the core only needs the framework operations to own it.
class IntfQuerySpoofer : public Mox::PtrInterface {
 public:
  void hasNotificationActiveIs(bool b) override { notificationActive_ = b; }
  bool notificationActive() const { return notificationActive_; }
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity) {
    moxFwkActivity_ = activity;
  }
  virtual void moxDoZombieReactors(bool) {}

 protected:
  ~IntfQuerySpoofer() override = default;

 private:
  Mox::Ptr<Mox::ActivityConfig> moxFwkActivity_;
  bool notificationActive_ = true;
};

// Prefix of the spoofer's trace lines.
std::ostream& operator<<(std::ostream& os, const IntfQuerySpoofer* spoofer);

}  // namespace Bridging::IgmpSnooping
