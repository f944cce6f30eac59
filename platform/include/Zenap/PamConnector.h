// Two packet sockets joined back to back inside the process.
//
// What is sent on one end ("pam0" or "pam1") is received on the other. The
// send only puts a copy of the frame on the way; the connector hands it to
// the other end on a later loop turn and the readers of that end hear of it
// then, so a receiver never runs inside the sender's call. Frames on the way
// to one end are bounded by queueLimit(); a frame sent when the way is full
// is dropped and counted. Frames are handed over only while the receiving
// end's queue has room; the rest wait on the way.
#pragma once

#include <deque>

#include "Mox/Clock.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/Pam.h"
#include "Zenap/Pkt.h"

namespace Zenap {

class PamConnector : public Mox::PtrInterface {
 public:
  static constexpr size_t kDefaultQueueLimit = 1024;

  // Turns are taken from `clock` (null: the event loop's). Starts itself.
  PamConnector(Mox::Ptr<Mox::ActivityConfig> activity, Mox::Ptr<Mox::Clock> clock);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const { return activity_; }
  // The end named "pam0" or "pam1"; null for any other name.
  Mox::Ptr<Pam> pam(const Mox::Name& name) const;

  bool initialized() const { return initialized_; }
  // Runs once, from the constructor.
  void handleInitialized();
  // Off: frames stay on the way until switched on again.
  void hasNotificationActiveIs(bool on) override;
  bool notificationActive() const { return active_; }

  size_t queueLimit() const { return queueLimit_; }
  void queueLimitIs(size_t n) { queueLimit_ = n; }
  // Frames dropped on the way, both directions.
  U32 dropCount() const { return dropCount_; }
  // Frames on the way to the end named `name`.
  size_t inFlight(const Mox::Name& name) const;

 protected:
  ~PamConnector() override;

 private:
  class End;
  class MoxDeliveryTimer;
  friend class End;
  bool send(End* from, const Mox::Ptr<Pkt>& pkt);
  void handleDeliveryTimer();
  void deliveryArm();

  Mox::Ptr<Mox::ActivityConfig> activity_;
  Mox::Ptr<Mox::Clock> clock_;
  Mox::Ptr<End> end_[2];
  std::deque<Mox::Ptr<Pkt>> way_[2];  // frames on the way to end_[i]
  Mox::Ptr<MoxDeliveryTimer> deliveryTimer_;
  size_t queueLimit_ = kDefaultQueueLimit;
  U32 dropCount_ = 0;
  bool initialized_ = false;
  bool active_ = true;
};

}  // namespace Zenap
