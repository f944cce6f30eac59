// Packet sockets: the receive queue and its announcements.
#include "Zenap/Pam.h"

#include "Mox/EventLoop.h"

namespace Zenap {

class Pam::MoxReadableTimer
    : public Mox::ClockTimer<Pam, &Pam::handleReadableTimer, Mox::QuietOnRebind> {
 public:
  using ClockTimer::ClockTimer;
};

Pam::Pam(Mox::Name name, Mox::Ptr<Mox::Clock> clock)
    : name_(std::move(name)), clock_(clock ? std::move(clock) : Mox::ActivityFacility::clock()) {
  readableTimer_ = Mox::make<MoxReadableTimer>(this, clock_);
}

Pam::~Pam() { Mox::reactorDrop(readableTimer_); }

Mox::Ptr<Pkt> Pam::rxPkt() {
  if (rxQueue_.empty()) return nullptr;
  const bool full = rxQueue_.size() >= rxQueueLimit_;
  Mox::Ptr<Pkt> pkt = std::move(rxQueue_.front());
  rxQueue_.pop_front();
  ++rxTaken_;
  if (full && rxQueue_.size() < rxQueueLimit_) onRxRoom();
  return pkt;
}

void Pam::rxQueueLimitIs(size_t n) {
  const bool full = rxQueue_.size() >= rxQueueLimit_;
  rxQueueLimit_ = n;
  if (full && rxQueue_.size() < rxQueueLimit_) onRxRoom();
}

bool Pam::rxPktAppend(const Mox::Ptr<Pkt>& pkt) {
  if (!pkt) return false;
  if (rxQueue_.size() >= rxQueueLimit_) {
    ++rxQueueDrops_;
    return false;
  }
  rxQueue_.push_back(pkt);
  return true;
}

bool Pam::rxPktEnqueue(const Mox::Ptr<Pkt>& pkt) {
  if (!rxPktAppend(pkt)) return false;
  readableRecheck();
  return true;
}

void Pam::readableRecheck() {
  // A time already reached fires on the next turn, never here.
  if (readableTimer_->timeMin() == Mox::inf) readableTimer_->timeMinIs(clock_->peek());
}

void Pam::handleReadableTimer() { readableNow(); }

void Pam::readableNow() {
  if (rxQueue_.empty()) return;
  // A reader may drop the last other reference to this socket.
  const Mox::Ptr<Pam> keep(references() ? this : nullptr);
  const U64 takenBefore = rxTaken_;
  ++readableCount_;
  notify(&NotifieeConst::onReadableCount);
  // Frames left behind by a reader that is reading are announced again on
  // the next turn; a reader that took nothing hears at the next arrival.
  if (!rxQueue_.empty() && rxTaken_ != takenBefore) readableRecheck();
}

// ---------------------------------------------------------------------------

bool MemPam::transmitPkt(const Mox::Ptr<Pkt>& pkt) {
  if (!pkt) return false;
  sent_.push_back({pkt->stringValue(), clock()->peek()});
  return true;
}

bool MemPam::inject(std::string_view bytes) {
  return rxPktEnqueue(globalPktManager()->newPkt(bytes));
}

}  // namespace Zenap
