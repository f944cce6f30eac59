// The command-request directory: requests reach the callback of their
// command type once, wait while there is none, and every outcome is
// recorded; nothing a callback does escapes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Agent/AgentCommandCallback.h"
#include "Agent/AgentCommandRequest.h"
#include "Agent/AgentCommandRequestDirSm.h"
#include "Agent/AgentCommandRequestStatus.h"
#include "Mox/Dir.h"
#include "Mox/Exception.h"

namespace Agent {
namespace {

using Mox::Ptr;

// Records each request; raises for the command "raise".
class RecordingCallback : public AgentCommandCallback {
 public:
  // The directory is kept as a bare pointer and read on every call, so it must outlive the
  // callback's use.
  RecordingCallback(const Mox::String8& type, Mox::Dir* dir)
      : AgentCommandCallback("", type), dir_(dir) {}
  void handleCommand(Mox::U32 fd, const Mox::String8& command) override {
    seen.push_back(std::to_string(fd) + " " + command);
    // Taking the size during the call shows whether the request had already left the directory
    // when the callback ran; afterwards this could no longer be told.
    stillInDir.push_back(dir_->entrySize());
    // The request is recorded before the throw, so a failing command still appears in seen, but
    // onCall is not reached.
    if (command == "raise") throw std::runtime_error("no such report");
    if (onCall) onCall();
  }
  std::vector<std::string> seen;
  std::vector<size_t> stillInDir;
  std::function<void()> onCall;

 private:
  Mox::Dir* dir_;
};

class AgentCommandRequestTest : public ::testing::Test {
 protected:
  // The fields are set before the request is entered, because entering it is what hands it over.
  // With a matching callback registered, the callback has already run and the request has left the
  // directory by the time this returns.
  Ptr<AgentCommandRequest> request(const char* name, const char* type, Mox::U32 fd,
                                   const char* command) {
    auto r = Mox::make<AgentCommandRequest>(name);
    r->commandTypeIs(type);
    r->fdIs(fd);
    r->commandIs(command);
    dir->entryIs(r);
    return r;
  }

  Ptr<Mox::Dir> dir = Mox::make<Mox::Dir>("cliRequestDir");
  Ptr<AgentCommandRequestStatus> status = Mox::make<AgentCommandRequestStatus>("cliRequestStatus");
  // The initializer uses dir and status, so both must stay declared above this member.
  Ptr<AgentCommandRequestDirSm> sm = [this] {
    auto s = Mox::make<AgentCommandRequestDirSm>(nullptr, dir);
    s->hasNotificationActiveIs(true);
    s->statusIs(status);
    return s;
  }();
  Ptr<RecordingCallback> debug = Mox::make<RecordingCallback>("igmpsnoopingdebug", dir.ptr());
};

// The size of 0 seen from inside the callback proves that the request is removed before the call,
// not after it. The second callback, registered for another type, shows that the type alone picks
// the receiver.
TEST_F(AgentCommandRequestTest, RequestGoesToItsCallbackOnceAndLeavesFirst) {
  sm->agentCommandCallbackIs(debug);
  auto other = Mox::make<RecordingCallback>("other", dir.ptr());
  sm->agentCommandCallbackIs(other);
  request("r1", "igmpsnoopingdebug", 7, "showGroups -v10");
  EXPECT_EQ(debug->seen, (std::vector<std::string>{"7 showGroups -v10"}));
  EXPECT_EQ(debug->stillInDir, (std::vector<size_t>{0}));
  EXPECT_TRUE(other->seen.empty());
  EXPECT_EQ(dir->entrySize(), 0u);
  EXPECT_EQ(status->handledCount(), 1u);
  EXPECT_EQ(status->lastRequest(), "r1");
  EXPECT_EQ(status->lastResult(), agentCommandHandled);

  // A re-scan of the directory hands nothing over again.
  dir->entryNotify();
  EXPECT_EQ(debug->seen.size(), 1u);
}

TEST_F(AgentCommandRequestTest, RequestsWaitForTheCallbackOfTheirType) {
  request("r1", "igmpsnoopingdebug", 5, "ethDevPamsCounters");
  request("r2", "unknown", 6, "x");
  EXPECT_EQ(dir->entrySize(), 2u);
  // Waiting is not an outcome: neither counter moves while a request has no callback.
  EXPECT_EQ(status->handledCount() + status->failedCount(), 0u);

  // Registering a callback goes through the directory at once, so r1 is handed over inside this
  // call while r2, of another type, stays.
  sm->agentCommandCallbackIs(debug);
  EXPECT_EQ(debug->seen, (std::vector<std::string>{"5 ethDevPamsCounters"}));
  EXPECT_TRUE(dir->entry("r2"));

  // A replacing callback takes the later requests.
  auto next = Mox::make<RecordingCallback>("igmpsnoopingdebug", dir.ptr());
  // There is one callback per type. The new one takes the place of debug, whose record therefore
  // stays at one request.
  sm->agentCommandCallbackIs(next);
  EXPECT_EQ(sm->agentCommandCallback("igmpsnoopingdebug"), next);
  request("r3", "igmpsnoopingdebug", 8, "y");
  EXPECT_EQ(next->seen, (std::vector<std::string>{"8 y"}));
  EXPECT_EQ(debug->seen.size(), 1u);

  // Removal returns the callback taken out, and requests of its type wait in the directory again,
  // as r4 does.
  EXPECT_EQ(sm->agentCommandCallbackDel("igmpsnoopingdebug"), next);
  request("r4", "igmpsnoopingdebug", 9, "z");
  EXPECT_TRUE(dir->entry("r4"));
}

TEST_F(AgentCommandRequestTest, FailuresAreRecordedAndGoNoFurther) {
  sm->agentCommandCallbackIs(debug);
  // The callback runs inside the entering of the request, so an exception it let out would surface
  // here. It is turned into a recorded failure carrying the exception's text instead.
  EXPECT_NO_THROW(request("r1", "igmpsnoopingdebug", 3, "raise"));
  EXPECT_EQ(status->failedCount(), 1u);
  EXPECT_EQ(status->lastResult(), agentCommandFailed);
  EXPECT_EQ(status->lastError(), "no such report");
  EXPECT_FALSE(dir->entry("r1"));

  // Something else in the directory is refused and removed.
  dir->entryIs(Mox::make<Mox::Dir>("stray"));
  EXPECT_FALSE(dir->entry("stray"));
  // A refusal adds to the same counter as a failed callback; only the last result tells the two
  // apart.
  EXPECT_EQ(status->failedCount(), 2u);
  EXPECT_EQ(status->lastResult(), agentCommandRefused);

  request("r2", "igmpsnoopingdebug", 4, "ok");
  EXPECT_EQ(status->handledCount(), 1u);
  // A success clears the error text of an earlier failure, so lastError describes the latest
  // request only.
  EXPECT_EQ(status->lastError(), "");

  // The message itself is checked, which needs the caught exception, hence a try block. The
  // failure line is reached only if nothing was thrown.
  try {
    sm->agentCommandCallbackIs(nullptr);
    ADD_FAILURE() << "a null callback was taken";
  } catch (const Mox::RangeException& e) {
    EXPECT_STREQ(e.what(),
                 "null _agentCommandCallback parameter to mutator for "
                 "Agent::AgentCommandRequestDirSm::agentCommandCallback not allowed");
  }
}

// A request entered while a callback runs is handed over in its turn, and
// neither request is handed over twice.
TEST_F(AgentCommandRequestTest, RequestEnteredByACallback) {
  sm->agentCommandCallbackIs(debug);
  debug->onCall = [this] {
    debug->onCall = nullptr;
    request("r2", "igmpsnoopingdebug", 2, "second");
  };
  request("r1", "igmpsnoopingdebug", 1, "first");
  // The first request is recorded before its hook enters r2, so "1 first" comes ahead of "2
  // second", and a single outer call is enough to handle both.
  EXPECT_EQ(debug->seen, (std::vector<std::string>{"1 first", "2 second"}));
  EXPECT_EQ(status->handledCount(), 2u);
}

// Releasing the machine must also end its watch on the directory. The callback is still alive
// here, so an empty record means that nobody handed the late request over.
TEST_F(AgentCommandRequestTest, NothingIsHandedOverOnceTheMachineIsGone) {
  sm->agentCommandCallbackIs(debug);
  sm = nullptr;
  request("r1", "igmpsnoopingdebug", 1, "late");
  EXPECT_TRUE(debug->seen.empty());
  EXPECT_TRUE(dir->entry("r1"));
}

// The descriptor passes to the callback, which has to close it even when it does nothing else.
// Reading a pipe gives 0 only once every write end is closed, so the read shows that handleCommand
// closed fds[1].
TEST(AgentCommandCallbackTest, TheBaseOnlyClosesTheDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto cb = Mox::make<AgentCommandCallback>("", "igmpsnoopingdebug");
  cb->handleCommand(static_cast<Mox::U32>(fds[1]), "anything");
  char c;
  EXPECT_EQ(::read(fds[0], &c, 1), 0);  // end of file: the write end is closed
  ::close(fds[0]);
  // As a signed int this value is -1, which is never an open descriptor.
  cb->handleCommand(0xffffffffu, "no descriptor");  // nothing to close
}

}  // namespace
}  // namespace Agent
