// Feeds arbitrary command texts to the debug command callback over filled
// snooping state (the scene of the debug command's tests), with its replies
// written to a socket pair that is read empty after each command.
//
// An input is one flags byte, then the command text:
//   bit 0  peer synchronisation on
//   bit 1  report flooding on in VLAN 10
//   bit 2  VLAN 10 not confident
//   bit 3  the router on Ethernet3 never expires (an infinite time)
//   bit 4  "showGroups " goes in front of the text
//   bit 5  the reader closes its end before the command
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "../tests/agent/DebugScene.h"
#include "ManualLoop.h"
#include "Mox/Trace.h"

namespace {

using GroupWarden::Testing::DebugScene;

class QuietTrace : public Mox::TraceSink {
 public:
  void write(const Mox::TraceLine&) override {}
};

struct Fixture {
  QuietTrace sink;
  Mox::Testing::ManualLoop manual{DebugScene::kNow};
  DebugScene scene;
  Fixture() {
    Mox::traceSinkIs(&sink);
    Mox::traceLevelIs("IgmpSnooping", "0-9");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* f = new Fixture;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string command(reinterpret_cast<const char*>(data + 1), size - 1);
  if (flags & 0x10) command = "showGroups " + command;

  DebugScene& s = f->scene;
  s.glue->sync = flags & 0x01;
  s.ctx->reportFloodingEnabledIs(flags & 0x02);
  s.ctx->confidentIs(!(flags & 0x04));
  s.ctx->router(Zenap::IpAddr(10, 0, 0, 254))->expireIs(flags & 0x08 ? Mox::inf
                                                                      : DebugScene::kNow + 250);

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  if (flags & 0x20) ::close(fds[1]);
  s.callback->handleCommand(uint32_t(fds[0]), command);
  if (::fcntl(fds[0], F_GETFD) != -1) __builtin_trap();  // the callback closes its end
  if (!(flags & 0x20)) {
    char buf[4096];
    while (::read(fds[1], buf, sizeof buf) > 0) {
    }
    ::close(fds[1]);
  }
  return 0;
}
