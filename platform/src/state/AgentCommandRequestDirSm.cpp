/*
 * Runs queued command requests from a directory through callbacks registered by command type. A
 * directory notification is forwarded to handleRequest, which finds the callback, takes the entry
 * out, runs the command and records the outcome in the status. A request whose type has no
 * callback stays in the directory until agentCommandCallbackIs registers one and walks the entries
 * again.
 */
#include "Agent/AgentCommandRequestDirSm.h"

#include <exception>
#include <string>

#include "Agent/AgentCommandRequest.h"
#include "Mox/Exception.h"

namespace Agent {

void AgentCommandRequestDirSm::MoxRequestDir::onEntry(Mox::Name n) {
  forward(&AgentCommandRequestDirSm::handleRequest, n);
}

void AgentCommandRequestDirSm::MoxRequestDir::onEntry() {
  forward(&AgentCommandRequestDirSm::handleRequests);
}

AgentCommandRequestDirSm::AgentCommandRequestDirSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                                   const Mox::Ptr<Mox::Dir>& requestDir)
    : activity_(activity) {
  // Built on the directory: binding runs nothing.
  if (requestDir) requestDir_ = Mox::make<MoxRequestDir>(this, requestDir);
}

// The reactor was built with a pointer to this object, so it is made a zombie before its reference
// is dropped.
AgentCommandRequestDirSm::~AgentCommandRequestDirSm() {
  if (requestDir_) requestDir_->moxDoZombieReactors(true);
  Mox::reactorDrop(requestDir_);
}

Mox::Ptr<Mox::Dir> AgentCommandRequestDirSm::requestDir() const {
  return requestDir_ ? requestDir_->notifier() : nullptr;
}

void AgentCommandRequestDirSm::hasNotificationActiveIs(bool b) {
  if (requestDir_) requestDir_->hasNotificationActiveIs(b);
}

void AgentCommandRequestDirSm::agentCommandCallbackIs(const Mox::Ptr<AgentCommandCallback>& cb) {
  if (!cb) {
    Mox::throwNullMutatorParameter("Agent::AgentCommandRequestDirSm", "agentCommandCallback");
  }
  const Mox::String8 type = cb->commandType();
  // A second callback for the same type replaces the first.
  callback_[type] = cb;
  Mox::Ptr<Mox::Dir> dir = requestDir();
  if (!dir) return;
  // A handler may drop the last outside reference during the walk. The guard is taken only when
  // the object is already reference counted; otherwise releasing it would destroy an object it
  // does not own.
  Mox::Ptr<AgentCommandRequestDirSm> keep(references() ? this : nullptr);
  for (auto it = dir->entryIterator(); it; ++it) {
    auto* request = dynamic_cast<AgentCommandRequest*>(it.ptr().ptr());
    // handleRequest removes the entry the iterator stands on, so the walk depends on the iterator
    // tolerating that.
    if (request && request->commandType() == type) handleRequest(it.key());
  }
}

Mox::Ptr<AgentCommandCallback> AgentCommandRequestDirSm::agentCommandCallback(
    const Mox::String8& commandType) const {
  auto it = callback_.find(commandType);
  return it == callback_.end() ? nullptr : it->second;
}

Mox::Ptr<AgentCommandCallback> AgentCommandRequestDirSm::agentCommandCallbackDel(
    const Mox::String8& commandType) {
  auto it = callback_.find(commandType);
  if (it == callback_.end()) return nullptr;
  Mox::Ptr<AgentCommandCallback> cb = std::move(it->second);
  callback_.erase(it);
  return cb;
}

void AgentCommandRequestDirSm::handleRequests() {
  Mox::Ptr<Mox::Dir> dir = requestDir();
  if (!dir) return;
  Mox::Ptr<AgentCommandRequestDirSm> keep(references() ? this : nullptr);
  for (auto it = dir->entryIterator(); it; ++it) handleRequest(it.key());
}

void AgentCommandRequestDirSm::handleRequest(const Mox::Name& name) {
  Mox::Ptr<Mox::Dir> dir = requestDir();
  Mox::Ptr<Mox::Entity> entry = dir ? dir->entry(name) : nullptr;
  if (!entry) return;
  // This reference keeps the request usable after its entry is deleted below.
  Mox::Ptr<AgentCommandRequest> request(dynamic_cast<AgentCommandRequest*>(entry.ptr()));
  if (!request) {
    dir->entryDel(name);
    resultIs(name, agentCommandRefused, "not a command request");
    return;
  }
  Mox::Ptr<AgentCommandCallback> cb = agentCommandCallback(request->commandType());
  if (!cb) return;  // waits for its callback
  Mox::Ptr<AgentCommandRequestDirSm> keep(references() ? this : nullptr);
  // Removed before the handler runs, so a nested walk or a handler that raises cannot run the same
  // request twice.
  dir->entryDel(name);
  try {
    cb->handleCommand(request->fd(), request->command());
  } catch (const std::exception& e) {
    resultIs(name, agentCommandFailed, e.what());
    return;
  } catch (...) {
    resultIs(name, agentCommandFailed, "unknown exception");
    return;
  }
  resultIs(name, agentCommandHandled, "");
}

// Without a status the outcome is dropped. The result is written after the name and error, so a
// reader reacting to it finds both already matching. Refused requests count as failed.
void AgentCommandRequestDirSm::resultIs(const Mox::Name& request, AgentCommandResult result,
                                        const Mox::String8& error) {
  if (!status_) return;
  status_->lastRequestIs(request);
  status_->lastErrorIs(error);
  status_->lastResultIs(result);
  if (result == agentCommandHandled) {
    status_->handledCountInc();
  } else {
    status_->failedCountInc();
  }
}

}  // namespace Agent
