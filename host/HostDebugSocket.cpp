#include "HostDebugSocket.h"

namespace GroupWardenHost {

// The command socket server plugs in here.
std::unique_ptr<DebugSocket> startDebugSocket(const Mox::Ptr<Mox::Dir>&, const std::string&,
                                              std::string* error) {
  *error = "this build has no debug command socket";
  return nullptr;
}

}  // namespace GroupWardenHost
