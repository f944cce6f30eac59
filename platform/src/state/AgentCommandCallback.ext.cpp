/*
 * Closes the descriptor handed over with a command; values above INT_MAX are ignored.
 */
#include "Agent/AgentCommandCallback.h"

#include <unistd.h>

#include <climits>

namespace Agent {

void AgentCommandCallback::handleCommand(Mox::U32 fd, const Mox::String8&) {
  if (fd <= static_cast<Mox::U32>(INT_MAX)) ::close(static_cast<int>(fd));
}

}  // namespace Agent
