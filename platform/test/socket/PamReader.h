// A reader of a packet socket for the socket tests: on every readableCount
// notification it takes up to `perNotification` frames and keeps their
// bytes; it can run a hook after each frame (to send from the handler).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Mox/Ptr.h"
#include "Zenap/Pam.h"

namespace SocketTest {

class PamReader : public Zenap::Pam::Notifiee {
 public:
  explicit PamReader(const Mox::Ptr<Zenap::Pam>& pam, size_t perNotification = 1)
      : perNotification_(perNotification) {
    notifierIs(pam);
  }

  void onReadableCount() override {
    ++notifications;
    ++depth_;
    for (size_t i = 0; i < perNotification_; ++i) {
      auto pkt = notifier()->rxPkt();
      if (!pkt) break;
      frames.push_back(pkt->stringValue());
      if (afterFrame) afterFrame(pkt);
    }
    --depth_;
  }
  bool inHandler() const { return depth_ > 0; }

  size_t notifications = 0;
  std::vector<std::string> frames;
  std::function<void(const Mox::Ptr<Zenap::Pkt>&)> afterFrame;

 private:
  size_t perNotification_;
  int depth_ = 0;
};

}  // namespace SocketTest
