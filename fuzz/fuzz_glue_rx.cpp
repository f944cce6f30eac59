// Feeds frames into the port sockets of a running VLAN: through the port
// multiplexers, the VLAN glue's receive checks, the snooping core and the
// soft flooder out of the other ports, with the manual clock moving between
// frames and the VLAN's state changing under the traffic.
//
// VLAN 10 has Ethernet1 and Ethernet3 as untagged members (native VLAN 10),
// Ethernet2 as a tagged member, and "Switch" registered; one flood-control
// hook is installed. The input is read as chunks (FuzzChunks.h):
//   flags bits 0-1  the port: Ethernet1, Ethernet2, Ethernet3, Switch
//         bit 4     the frame is sent as it is, without an Ethernet header
//                   put in front (the multiplexer parses whatever comes)
//         bit 5     toggle Ethernet3's blocked state
//         bit 6     toggle snooping on the VLAN (the core goes or comes)
//         bit 7     toggle the hook between claiming, vetoing Ethernet1 and
//                   naming Ethernet3 as an extra router interface
//   advance         the clock moves by advance^2 / 64 seconds first
//   ip              an IPv4 packet; an Ethernet header (tagged with VLAN 10
//                   on Ethernet2 and Switch) is put in front of it
#include <cstdint>
#include <string>

#include "FuzzChunks.h"
#include "glue/GlueStandIn.h"
#include "Mox/Log.h"
#include "Rapilog/Rapilog.h"

namespace {

using namespace IgmpShim::Testing;

class QuietLog : public Mox::LogSink {
 public:
  void write(const Mox::LogHandle&, uint64_t, const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietLog quiet;
  Mox::logSinkIs(&quiet);
  Rapilog::memoryBackendIs(true);
  {
    GlueWorld w;
    w.addPort("Ethernet1", 10);
    w.addPort("Ethernet2", 0);
    w.addPort("Ethernet3", 10);
    w.vlanPort(10, "Ethernet1", false);
    w.vlanPort(10, "Ethernet2", true);
    Mox::Ptr<Topology::Library::Vlan::Port> e3 = w.vlanPort(10, "Ethernet3", false);
    Mox::Ptr<IgmpShim::GlueVlanSm> glue = w.makeGlue(10);
    w.switchMux->vlanSmIs(glue);
    glue->handleAddOrRemoveIntf(IgmpShim::switchIntfId(), true);
    Mox::Ptr<TestHook> hook = w.addHook("Vxlan1");
    int hookMode = 0;

    const char* const ports[] = {"Ethernet1", "Ethernet2", "Ethernet3", "Switch"};
    const std::string untagged("\x01\x00\x5e\x00\x00\x01\x02\x00\x00\x00\x00\x01\x08\x00", 14);
    const std::string tagged(
        "\x01\x00\x5e\x00\x00\x01\x02\x00\x00\x00\x00\x01\x81\x00\x00\x0a\x08\x00", 18);
    Zenap::Testing::FuzzChunks chunks(data, size);
    Zenap::Testing::FuzzChunk chunk;
    while (chunks.next(&chunk)) {
      const uint8_t flags = chunk.flags;
      if (flags & 32) e3->blockedIs(!e3->blocked());
      if (flags & 64) {
        w.sw.configE->vlanDefaultEnabledIs(!w.sw.configE->vlanDefaultEnabled());
        glue->handleChangeToSnoopingState(Bridging::VlanId(10));
      }
      if (flags & 128) {
        hookMode = (hookMode + 1) % 4;
        hook->claim = hookMode == 1;
        hook->veto = Zenap::IntfId(hookMode == 2 ? "Ethernet1" : "");
        hook->extra = Zenap::IntfId(hookMode == 3 ? "Ethernet3" : "");
      }
      w.manual.advanceBy(double(chunk.advance) * chunk.advance / 64.0);
      const int p = flags & 3;
      std::string frame = chunk.ip;
      if (!(flags & 16)) frame = ((p == 1 || p == 3) ? tagged : untagged) + frame;
      w.inject(ports[p], frame);
      // Whatever left must be a whole frame that reads back.
      for (const TxFrame& f : w.takeSent()) {
        if (f.bytes.size() < 14) __builtin_trap();
      }
    }
    w.manual.advanceBy(2000.0);
    w.takeSent();
  }
  Mox::logSinkIs(nullptr);
  return 0;
}
