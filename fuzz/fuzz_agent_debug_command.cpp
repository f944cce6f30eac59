// Feeds arbitrary debug command texts to the debug callback of a live agent
// (root, agent and switch glue started from 22 entities, one report learned
// on VLAN 10), through the command-request directory as the host delivers
// them. The reply socket is read empty after each command.
#include <cstdint>
#include <string>

#include "../tests/agent/AgentFixture.h"
#include "Mox/Trace.h"
#include "PktBuilder.h"

namespace {

class QuietTrace : public Mox::TraceSink {
 public:
  void write(const Mox::TraceLine&) override {}
};

struct Fixture {
  QuietTrace sink;
  GroupWarden::Testing::AgentScene scene;
  Fixture() {
    Mox::traceSinkIs(&sink);
    Mox::traceLevelIs("IgmpSnooping", "0-9");
    scene.port("Ethernet1", 10);
    scene.port("Ethernet2", 10);
    scene.vlan(10, {"Ethernet1", "Ethernet2"});
    scene.start();
    scene.inject("Ethernet1", Zenap::PktBuilder()
                                  .src(Zenap::ip("10.0.0.5"))
                                  .igmpV2Report(Zenap::ip("239.1.1.1"))
                                  .bytes());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* f = new Fixture;
  if (size > 4096) return 0;
  f->scene.command(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
