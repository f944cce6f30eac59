// A private network namespace for one test: the test process enters a new,
// unnamed namespace, runs `ip`, `bridge` and `nft` inside it, and goes back
// to its own at the end; the namespace and everything made in it vanish
// with it, whatever the test did. Tests need root and skip without it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Mox/EventLoop.h"
#include "Mox/Ptr.h"

namespace LinuxTest {

class NetnsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a shell command in the namespace; fails the test when it fails.
  void sh(const std::string& cmd);
  // Its standard output.
  std::string shOut(const std::string& cmd);
  // Turns the real-time loop until `done` or a deadline of seconds.
  bool runUntil(const std::function<bool()>& done, double seconds = 3.0);

  Mox::EventLoop* loop() const { return scoped_->loop(); }

 private:
  int home_ = -1;
  std::unique_ptr<Mox::ScopedEventLoop> scoped_;
};

// A raw packet socket on a device of the namespace, for the far end.
class RawSocket {
 public:
  explicit RawSocket(const std::string& dev);
  ~RawSocket();
  bool ok() const { return fd_ >= 0; }
  bool send(const std::string& frame);
  // One frame with its tag put back, or empty after `seconds`.
  std::string recv(double seconds = 2.0);

 private:
  int fd_ = -1;
};

}  // namespace LinuxTest
