// Where the debug command socket is unless told, and the line and reply
// limits: shared by the agent's host and groupwarden-cli.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>

namespace GroupWardenHost {

// The longest command line, newline not counted.
inline constexpr size_t kDebugLineMax = 4096;
// The longest reply; a longer one is cut with an error line.
inline constexpr size_t kDebugReplyMax = size_t(64) << 20;

// $XDG_RUNTIME_DIR/groupwarden/debug.sock when XDG_RUNTIME_DIR is an
// absolute path, else /run/groupwarden/debug.sock.
inline std::string debugSocketDefaultPath() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : std::string("/run");
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/groupwarden/debug.sock";
}

}  // namespace GroupWardenHost
