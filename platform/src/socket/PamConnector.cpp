// Two sockets joined back to back, delivering on a later loop turn.
#include "Zenap/PamConnector.h"

#include "Mox/EventLoop.h"

namespace Zenap {

class PamConnector::End : public Pam {
 public:
  End(Mox::Name name, Mox::Ptr<Mox::Clock> clock, PamConnector* connector, int index)
      : Pam(std::move(name), std::move(clock)), connector_(connector), index_(index) {}

  bool transmitPkt(const Mox::Ptr<Pkt>& pkt) override {
    return connector_ && connector_->send(this, pkt);
  }

 private:
  friend class PamConnector;
  PamConnector* connector_;  // cleared when the connector goes
  int index_;
};

class PamConnector::MoxDeliveryTimer
    : public Mox::ClockTimer<PamConnector, &PamConnector::handleDeliveryTimer, Mox::QuietOnRebind> {
 public:
  using ClockTimer::ClockTimer;
};

PamConnector::PamConnector(Mox::Ptr<Mox::ActivityConfig> activity, Mox::Ptr<Mox::Clock> clock)
    : activity_(std::move(activity)),
      clock_(clock ? std::move(clock) : Mox::ActivityFacility::clock()) {
  end_[0] = Mox::make<End>("pam0", clock_, this, 0);
  end_[1] = Mox::make<End>("pam1", clock_, this, 1);
  deliveryTimer_ = Mox::make<MoxDeliveryTimer>(this, clock_);
  handleInitialized();
}

PamConnector::~PamConnector() {
  Mox::reactorDrop(deliveryTimer_);
  // Someone may still hold an end; it sends nothing from now on.
  for (auto& e : end_) e->connector_ = nullptr;
}

void PamConnector::handleInitialized() { initialized_ = true; }

Mox::Ptr<Pam> PamConnector::pam(const Mox::Name& name) const {
  if (name == "pam0") return end_[0];
  if (name == "pam1") return end_[1];
  return nullptr;
}

size_t PamConnector::inFlight(const Mox::Name& name) const {
  if (name == "pam0") return way_[0].size();
  if (name == "pam1") return way_[1].size();
  return 0;
}

void PamConnector::hasNotificationActiveIs(bool on) {
  if (on == active_) return;
  active_ = on;
  deliveryArm();
}

bool PamConnector::send(End* from, const Mox::Ptr<Pkt>& pkt) {
  if (!pkt) return false;
  auto& way = way_[1 - from->index_];
  if (way.size() >= queueLimit_) {
    ++dropCount_;
    return false;
  }
  // A copy that shares the bytes until either side writes; the receiver
  // reads the whole frame.
  Mox::Ptr<Pkt> copy = globalPktManager()->newShallowCopy(pkt);
  copy->windowReset();
  way.push_back(std::move(copy));
  deliveryArm();
  return true;
}

void PamConnector::deliveryArm() {
  if (!active_ || (way_[0].empty() && way_[1].empty())) return;
  // A time already reached fires on the next turn, never inside the send.
  if (deliveryTimer_->timeMin() == Mox::inf) deliveryTimer_->timeMinIs(clock_->peek());
}

void PamConnector::handleDeliveryTimer() {
  if (!active_) return;
  // Take the frames that are on the way now; what the receivers send while
  // they hear of these goes on a later turn.
  std::deque<Mox::Ptr<Pkt>> batch[2];
  for (int i = 0; i < 2; ++i) batch[i].swap(way_[i]);
  Mox::Ptr<End> ends[2] = {end_[0], end_[1]};
  for (int i = 0; i < 2; ++i) {
    bool handed = false;
    for (auto& pkt : batch[i]) {
      if (ends[i]->rxPktAppend(pkt)) {
        handed = true;
      } else {
        ++dropCount_;
      }
    }
    if (handed) ends[i]->readableNow();
  }
}

}  // namespace Zenap
