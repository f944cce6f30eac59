// The debug command socket: a Unix stream socket whose requests become
// command requests in the agent's request directory. The server itself is
// host/CommandSocket; this is where the host builds it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Mox/Dir.h"

namespace GroupWardenHost {

class DebugSocket {
 public:
  virtual ~DebugSocket() = default;
};

// The socket at `path` serving `cliRequestDir`, and the commands the host
// answers itself (by first word); null with `error` when it cannot be
// opened.
using HostCommands = std::map<std::string, std::function<std::string(const std::string&)>>;
std::unique_ptr<DebugSocket> startDebugSocket(const Mox::Ptr<Mox::Dir>& cliRequestDir,
                                              const std::string& path, std::string* error,
                                              const HostCommands& hostCommands = {});

// Where the socket is unless told: $XDG_RUNTIME_DIR/groupwarden/debug.sock,
// else /run/groupwarden/debug.sock.
std::string defaultDebugSocketPath();

}  // namespace GroupWardenHost
