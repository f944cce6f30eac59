// The test flooder: VLAN floods to the core's enabled interfaces, every
// other flood to the interfaces of the core's routers; one copy each.
#include <ostream>

#include "IgmpSnooping/glue/GlueSmFlooder.h"
#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

TestFlooder::TestFlooder(const Mox::Name& name,
                         const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir,
                         const Mox::Ptr<Snoop::CoreSm>& coreSm)
    : IgmpSnoopingFlooder(name), glueVlanMultiplexerDir_(glueVlanMultiplexerDir), coreSm_(coreSm) {}

Mox::ValidPtr<TestFlooder> testFlooderFactory(
    const Mox::Name& name, const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir,
    const Mox::Ptr<Snoop::CoreSm>& coreSm) {
  return Mox::ValidPtr<TestFlooder>(new TestFlooder(name, glueVlanMultiplexerDir, coreSm));
}

void TestFlooder::doSendCopy(const Zenap::IntfId& intf, Bridging::VlanId vlan,
                             const Mox::Ptr<Zenap::Pkt>& pkt) {
  // Without a directory, or without a multiplexer for this interface, the copy is silently skipped
  // and the flood goes on to the next interface.
  Mox::Ptr<VirtualIntfGlueVlanMultiplexer> mux =
      glueVlanMultiplexerDir_ ? glueVlanMultiplexerDir_->multiplexer(intf) : nullptr;
  if (!mux) return;
  // Each interface gets its own shallow copy, so the request's packet can be handed out again for
  // the next one.
  mux->handleTxPkt(vlan, Zenap::globalPktManager()->newShallowCopy(pkt));
}

void TestFlooder::floodReqIs(const Mox::Ptr<FloodReq>& req) {
  if (!req || !coreSm_) return;
  // Keeps this flooder alive until the flood ends, even if sending drops the last outside
  // reference. An object nobody counts yet is left uncounted, since releasing a first reference at
  // return would destroy it.
  Mox::Ptr<TestFlooder> keep(references() ? this : nullptr);
  const Mox::Ptr<Snoop::IgmpContextConfig const>& config = coreSm_->config();
  // A core without a configuration floods on VLAN 1.
  const Bridging::VlanId vlan = config ? config->vlanId() : Bridging::VlanId(1);
  const Zenap::IntfId& in = req->incomingIntf();
  if (req->floodType() == Snoop::floodTypeVlan) {
    MOX_TRACE(glueTraceHandle(), 9, "Flooding to entire VLAN except " << in);
    for (auto it = coreSm_->enabledIntfIterator(); it; ++it) {
      if (it.key() != in) doSendCopy(it.key(), vlan, req->pkt());
    }
    return;
  }
  Mox::Ptr<Snoop::IgmpContextStatus> status = coreSm_->status();
  MOX_TRACE(glueTraceHandle(), 9,
            "Flooding to router interfaces (" << (status ? status->routerSize() : 0)
                                              << " routers known)");
  // The router interfaces are rebuilt from the core's status on each such flood. With no status
  // the collection stays empty and nothing is sent.
  for (auto it = routerIntfIterator(); it; ++it) {
    MOX_TRACE(glueTraceHandle(), 9, "Deleting RouterIntf " << it.key());
    routerIntfDel(it.key());
  }
  if (status) {
    for (auto it = status->routerIterator(); it; ++it) {
      MOX_TRACE(glueTraceHandle(), 9, "Adding RouterIntf " << it.key());
      // Keyed by interface, so routers sharing one collapse: routers on A, A and B give two
      // entries, and a packet that came in on A leaves once, on B.
      routerIntfIs(it.ptr()->intf(), 1);
    }
  }
  for (auto it = routerIntfIterator(); it; ++it) {
    if (it.key() == in) continue;
    MOX_TRACE(glueTraceHandle(), 9, "Flooding to RouterIntf " << it.key());
    doSendCopy(it.key(), vlan, req->pkt());
  }
}

}  // namespace IgmpShim
