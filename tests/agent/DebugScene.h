// A debug command callback over snooping state filled as the core and the
// glue fill it, and a way to run one command over a socket pair. Shared by
// the debug command's tests and its fuzz target.
//
// VLAN 10 (confident), at time 100000:
//   239.1.1.1  Ethernet1: reporter 10.0.0.5 (IGMPv2, exclude)
//              Ethernet2: static
//   239.1.1.2  Ethernet2: reporter 10.0.0.6 (IGMPv3, include, two sources)
//   239.2.2.2  Ethernet1: static
//   routers    10.0.0.254 on Ethernet3, 10.0.0.1 on Switch
//   published  the groups' ports, and Ethernet7 for 239.1.1.1;
//              router ports Ethernet3, Ethernet4, Switch
//   configured router ports Ethernet1 and Ethernet9 (no port of the VLAN)
//   topology   Ethernet1, 2, 3, 4, 7
//   peer       239.1.1.1 on Ethernet7 (published here) and Ethernet8 (not);
//              router port Ethernet4 (read only while synchronisation is on)
// VLAN 20 (not confident): 239.3.3.3 with reporter 10.0.0.9 on Ethernet1.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "Bridging/EthGroup.h"
#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/EthernetGroup.h"
#include "Bridging/IgmpSnooping/IgmpContextConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "Bridging/IgmpSnooping/IgmpSourceMembership.h"
#include "Bridging/IgmpSnooping/InterfaceStatus.h"
#include "Bridging/IgmpSnooping/MulticastRouter.h"
#include "Bridging/IgmpSnooping/Status.h"
#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Bridging/IgmpSnooping/VlanConfig.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "IgmpSnooping/agent/GroupWardenDebug.h"
#include "Interface/EthDevPamCollection.h"
#include "Topology/Library/Vlan/LibVlanState.h"
#include "Topology/Library/Vlan/TopoVlan.h"

namespace GroupWarden::Testing {

using namespace Bridging::IgmpSnooping;

inline Zenap::IntfId intf(const char* name) { return Zenap::IntfId(name); }
inline Zenap::IpAddr ip(const char* text) { return Zenap::IpAddr(std::string_view(text)); }

// Holds what the switch glue holds, with the accessors the callback reads.
class SceneGlue : public Mox::PtrInterface {
 public:
  Mox::Ptr<Interface::EthDevPamCollection> pams =
      Mox::make<Interface::EthDevPamCollection>("edpc");
  Mox::Ptr<Config> config_ = Mox::make<Config>("config");
  Mox::Ptr<Status> status_ = Mox::make<Status>("status");
  Mox::Ptr<IgmpProtocolStatus> coreStatus = Mox::make<IgmpProtocolStatus>("coreStatusDir");
  Mox::Ptr<Topology::Library::Vlan::LibVlanState> topo =
      Mox::make<Topology::Library::Vlan::LibVlanState>("topoVlanLib");
  bool sync = false;
  Mox::Ptr<SyncStatus> peer = Mox::make<SyncStatus>("peerStatus");

  Mox::Ptr<Interface::EthDevPamCollection> ethDevPamCollection() const { return pams; }
  Mox::Ptr<Config const> config() const { return config_; }
  Mox::Ptr<Status> status() const { return status_; }
  const Mox::Ptr<IgmpProtocolStatus>& coreStatusDir() const { return coreStatus; }
  Mox::Ptr<Topology::Library::Vlan::LibVlanState const> topoVlanLib() const { return topo; }
  bool snoopingSync() const { return sync; }
  Mox::Ptr<SyncStatus const> peerStatus() const { return peer; }
};

struct DebugScene {
  static constexpr Mox::Seconds kNow = 100000.0;

  Mox::Ptr<SceneGlue> glue = Mox::make<SceneGlue>();
  Mox::Ptr<DebugCliCallback> callback =
      Mox::make<DebugCliCallback>("", "igmpsnoopingdebug", glueView(glue));
  Mox::Ptr<IgmpProtocolConfig> coreConfig = Mox::make<IgmpProtocolConfig>("coreConfigDir");
  Mox::Ptr<IgmpContextStatus> ctx;

  DebugScene() {
    ctx = contextStatus(10, true);
    auto g1 = ctx->groupIs(ip("239.1.1.1"));
    membership(g1->intfIs(intf("Ethernet1")), "10.0.0.5", kNow - 3725, kNow - 65, kNow + 195,
               Gmp::Igmp::igmpVersion2, Gmp::Igmp::exclude);
    g1->intfIs(intf("Ethernet2"))->staticEntryIs(true);
    auto m = membership(ctx->groupIs(ip("239.1.1.2"))->intfIs(intf("Ethernet2")), "10.0.0.6",
                        kNow - 1000, kNow - 100, 0.0, Gmp::Igmp::igmpVersion3,
                        Gmp::Igmp::include);
    m->sourceIs(ip("10.1.1.1"))->sourceAgeIs(1);
    m->sourceIs(ip("10.1.1.2"))->sourceAgeIs(0);
    ctx->groupIs(ip("239.2.2.2"))->intfIs(intf("Ethernet1"))->staticEntryIs(true);
    router(ctx, "10.0.0.254", "Ethernet3");
    router(ctx, "10.0.0.1", "Switch");

    auto vs = glue->status_->vlanStatusIs(Bridging::VlanId(10));
    publish(vs, "239.1.1.1", {"Ethernet1", "Ethernet2", "Ethernet7"});
    publish(vs, "239.1.1.2", {"Ethernet2"});
    publish(vs, "239.2.2.2", {"Ethernet1"});
    for (const char* r : {"Ethernet3", "Ethernet4", "Switch"}) vs->routerIntfIs(intf(r));

    auto vc = glue->config_->vlanConfigIs(Bridging::VlanId(10));
    vc->routerIntfIs(intf("Ethernet1"));
    vc->routerIntfIs(intf("Ethernet9"));
    auto tv = glue->topo->topoVlanIs(Bridging::VlanId(10));
    for (const char* p : {"Ethernet1", "Ethernet2", "Ethernet3", "Ethernet4", "Ethernet7"}) {
      tv->topoPortIs(intf(p));
    }

    auto pv = glue->peer->vlanStatusIs(Bridging::VlanId(10));
    auto pe = pv->ethGroupIs(IpToEthGroupMap(ip("239.1.1.1")));
    pe->groupIntfIs(intf("Ethernet7"))->intfAddrIs(ip("239.1.1.1"));
    pe->groupIntfIs(intf("Ethernet8"))->intfAddrIs(ip("239.1.1.1"));
    pv->routerIntfIs(intf("Ethernet4"));

    auto ctx20 = contextStatus(20, false);
    membership(ctx20->groupIs(ip("239.3.3.3"))->intfIs(intf("Ethernet1")), "10.0.0.9",
               kNow - 10, kNow - 10, kNow + 200, Gmp::Igmp::igmpVersion2, Gmp::Igmp::exclude);
  }

  Mox::Ptr<IgmpContextStatus> contextStatus(Mox::U16 vlan, bool confident) {
    auto c = glue->coreStatus->contextStatusIs(coreConfig->contextConfigIs(Bridging::VlanId(vlan)));
    c->confidentIs(confident);
    return c;
  }
  static Mox::Ptr<IgmpMembership> membership(const Mox::Ptr<IgmpIntfStatus>& i, const char* reporter,
                                             Mox::Seconds first, Mox::Seconds last,
                                             Mox::Seconds expire, Gmp::Igmp::IgmpVersion v,
                                             Gmp::Igmp::IgmpFilterMode mode) {
    auto m = i->membershipIs(ip(reporter));
    m->firstReportIs(first);
    m->lastReportIs(last);
    m->expireIs(expire);
    m->igmpVersionIs(v);
    m->filterModeIs(mode);
    return m;
  }
  static void router(const Mox::Ptr<IgmpContextStatus>& c, const char* addr, const char* on) {
    auto r = c->routerIs(ip(addr));
    r->intfIs(intf(on));
    r->firstHeardIs(kNow - 90061);
    r->lastHeardIs(kNow - 10);
    r->expireIs(kNow + 250);
  }
  static void publish(const Mox::Ptr<VlanStatus>& vs, const char* group,
                      std::initializer_list<const char*> ports) {
    auto eg = vs->ethGroupIs(IpToEthGroupMap(ip(group)));
    for (const char* p : ports) eg->intfIs(intf(p));
  }

  // Runs one command over a fresh socket pair and returns the reply. The
  // callback owns its end; `closedAfter` tells whether it was closed.
  std::string run(const std::string& command, bool* closedAfter = nullptr) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return "<no socketpair>";
    callback->handleCommand(Mox::U32(fds[0]), command);
    const bool closed = ::fcntl(fds[0], F_GETFD) == -1;
    if (closedAfter) *closedAfter = closed;
    if (!closed) ::close(fds[0]);
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[1], buf, sizeof buf)) > 0;) reply.append(buf, size_t(n));
    ::close(fds[1]);
    return reply;
  }
};

}  // namespace GroupWarden::Testing
