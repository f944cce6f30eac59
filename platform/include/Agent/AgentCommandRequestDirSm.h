// The command-request directory's state machine: watches a directory of
// Agent::AgentCommandRequest entries and hands each request to the callback
// registered for its command type.
//
// A request is read when it enters the directory, so its requester sets its
// attributes first. It leaves the directory as it is handed over, before its
// callback runs, so it is handed over once. A request whose command type has
// no callback waits in the directory and goes to the callback registered for
// that type later. An entry that is not a command request is removed and
// refused. A callback that raises fails its request; the exception goes no
// further. Every outcome is recorded in the request status when there is
// one.
#pragma once

#include <cstddef>
#include <map>

#include "Agent/AgentCommandCallback.h"
#include "Agent/AgentCommandRequestStatus.h"
#include "Agent/AgentCommandResult.h"
#include "Mox/Clock.h"
#include "Mox/Dir.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"

namespace Agent {

class AgentCommandRequestDirSm : public Mox::PtrInterface {
 public:
  // Watches `requestDir` (no watch when it is null). Requests already in the
  // directory wait for their callbacks.
  AgentCommandRequestDirSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                           const Mox::Ptr<Mox::Dir>& requestDir);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const { return activity_; }
  void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& a) { activity_ = a; }

  Mox::Ptr<Mox::Dir> requestDir() const;

  Mox::Ptr<AgentCommandRequestStatus> status() const { return status_; }
  void statusIs(const Mox::Ptr<AgentCommandRequestStatus>& s) { status_ = s; }

  // Registers the callback under its command type, in place of one
  // registered there before, and hands it the requests of that type that
  // wait in the directory. A null callback raises the range exception.
  void agentCommandCallbackIs(const Mox::Ptr<AgentCommandCallback>& cb);
  Mox::Ptr<AgentCommandCallback> agentCommandCallback(const Mox::String8& commandType) const;
  Mox::Ptr<AgentCommandCallback> agentCommandCallbackDel(const Mox::String8& commandType);
  size_t agentCommandCallbackSize() const { return callback_.size(); }

  // The request under `name`, if any; every request in the directory.
  void handleRequest(const Mox::Name& name);
  void handleRequests();

  void hasNotificationActiveIs(bool b) override;

 protected:
  ~AgentCommandRequestDirSm() override;

 private:
  class MoxRequestDir : public Mox::Reactor<AgentCommandRequestDirSm, Mox::Dir::Notifiee> {
   public:
    using Reactor::Reactor;
    void onEntry(Mox::Name n) override;
    void onEntry() override;
  };

  void resultIs(const Mox::Name& request, AgentCommandResult result, const Mox::String8& error);

  Mox::Ptr<Mox::ActivityConfig> activity_;
  Mox::Ptr<MoxRequestDir> requestDir_;
  Mox::Ptr<AgentCommandRequestStatus> status_;
  std::map<Mox::String8, Mox::Ptr<AgentCommandCallback>> callback_;
};

}  // namespace Agent
