// groupwarden-sim: runs the snooping core of one VLAN over a scenario of
// control traffic on a simulated clock, and prints every packet it forwards
// and, at the end of each step, what it has learnt.
//
//   groupwarden-sim            the built-in scenario
//   groupwarden-sim -t SPEC    also print trace lines, e.g. "IgmpSnooping*/0-9"
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/IgmpContextConfig.h"
#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "IgmpProfile/ProfileConfig.h"
#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "IgmpSnooping/flood/IgmpSnoopingFlood.h"
#include "Kov/TimerWheel.h"
#include "Mox/Clock.h"
#include "Mox/EventLoop.h"
#include "Mox/Trace.h"
#include "PktBuilder.h"
#include "Rapilog/Rapilog.h"

using namespace Bridging::IgmpSnooping;
using Zenap::IntfId;
using Zenap::IpAddr;

namespace {

IpAddr ip(const char* s) { return IpAddr(std::string_view(s)); }

// Prints each flood request as the transmit side would receive it.
class PrintingFlooder : public IgmpSnoopingFlooder {
 public:
  PrintingFlooder() : IgmpSnoopingFlooder("10") {}
  void floodReqIs(const Mox::Ptr<IgmpSnoopingFloodReq>& req) override {
    // The base class gets each request too, before the line about it is printed.
    IgmpSnoopingFlooder::floodReqIs(req);
    std::cout << "    flood " << req->floodType() << " " << req->pktType();
    if (!req->incomingIntf().empty()) std::cout << " in " << req->incomingIntf();
    if (!req->outgoingIntf().empty()) std::cout << " out " << req->outgoingIntf();
    if (req->floodType() == floodTypeMembers) std::cout << " group " << req->optionalGroupAddress();
    std::cout << " (" << (req->pkt() ? req->pkt()->len() : 0) << " bytes)\n";
  }
};

// Times are printed in seconds from the start of the scenario.
void printStatus(const IgmpContextStatus& s, Mox::Seconds start, Mox::Seconds now) {
  // Expiry times are absolute on the simulated clock, so start is taken off before printing: with
  // a start of 1000, an expiry at 1260 shows as 260.
  std::cout << "  status at t=" << now - start << ":";
  if (Mox::Ptr<MulticastRouter> q = s.querier()) {
    std::cout << " querier " << q->addr() << " on " << q->intf();
  } else {
    std::cout << " no querier";
  }
  std::cout << (s.confident() ? ", confident" : ", not confident") << "\n";
  for (auto g = s.groupIterator(); g; ++g) {
    std::cout << "    group " << g.key() << ":";
    for (auto i = g->intfIterator(); i; ++i) {
      std::cout << " " << i.key();
      if (i->staticEntry()) std::cout << "(static)";
      std::cout << "[";
      // Empty before the first membership and a comma afterwards, so an interface with no
      // memberships prints [].
      const char* sep = "";
      for (auto m = i->membershipIterator(); m; ++m) {
        std::cout << sep << m.key() << " " << m->igmpVersion() << " "
                  << (m->filterMode() == Gmp::Igmp::include ? "include" : "exclude")
                  << " until " << m->expire() - start;
        sep = ", ";
      }
      std::cout << "]";
    }
    std::cout << "\n";
  }
  for (auto r = s.routerIterator(); r; ++r) {
    std::cout << "    router " << r.key() << " on " << r->intf() << " (" << r->routerType()
              << ") until " << r->expire() - start << "\n";
  }
}

// main() runs the steps in list order and advances the clock to start + at for each, so the list
// stays in time order. intf may be null only when pkt is, because the interface id is built from
// it only for a packet.
struct Step {
  Mox::Seconds at;  // seconds from the start
  const char* what;
  const char* intf;
  Mox::Ptr<Zenap::Pkt> pkt;  // null: only let time pass
};

// Packets are built with their window at the IPv4 header, as the core receives them. Record type 4
// with no sources changes a group to exclude mode, which is how an IGMPv3 host joins it for any
// source. The query at 11 s follows the leave at 10 s and gives a response time of 10 tenths, or
// one second.
std::vector<Step> builtInScenario() {
  using Zenap::PktBuilder;
  using Zenap::IgmpV3Record;
  return {
      {0.0, "a querier on Ethernet1 sends a general query", "Ethernet1",
       PktBuilder().src(ip("10.0.0.1")).dst(ip("224.0.0.1")).igmpV2Query().buildAtIp()},
      {1.0, "host 10.0.0.11 on Ethernet2 joins 239.1.1.1 (IGMPv2)", "Ethernet2",
       PktBuilder().src(ip("10.0.0.11")).dst(ip("239.1.1.1")).igmpV2Report(ip("239.1.1.1")).buildAtIp()},
      {2.0, "host 10.0.0.12 on Ethernet3 joins 239.1.1.1 and 239.2.2.2 (IGMPv3)", "Ethernet3",
       PktBuilder()
           .src(ip("10.0.0.12"))
           .dst(ip("224.0.0.22"))
           .igmpV3Report({IgmpV3Record(4, ip("239.1.1.1")), IgmpV3Record(4, ip("239.2.2.2"))})
           .buildAtIp()},
      {3.0, "a PIM router on Ethernet4 says hello", "Ethernet4",
       PktBuilder().src(ip("10.0.0.2")).dst(ip("224.0.0.13")).pimHello().buildAtIp()},
      {10.0, "host 10.0.0.11 leaves 239.1.1.1", "Ethernet2",
       PktBuilder().src(ip("10.0.0.11")).dst(ip("224.0.0.2")).igmpV2Leave(ip("239.1.1.1")).buildAtIp()},
      {11.0, "the querier asks for 239.1.1.1", "Ethernet1",
       PktBuilder().src(ip("10.0.0.1")).dst(ip("239.1.1.1")).igmpV2Query(ip("239.1.1.1"), 10).buildAtIp()},
      {300.0, "time passes: memberships that were not refreshed expire", nullptr, nullptr},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // -t takes the next argument as its value and may be repeated; a final -t without a value ends
  // in the usage text. Both errors return 2 before the core is made.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
      if (!Mox::traceSettingsIs(argv[++i])) {
        std::fprintf(stderr, "bad trace setting: %s\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: %s [-t FACILITY/LEVELS]\n", argv[0]);
      return 2;
    }
  }

  // Absolute times start away from 0.0, which the status reads as "unset".
  auto time = Mox::make<Mox::ManualTime>(1000.0);
  auto loop = Mox::make<Mox::EventLoop>(time);
  // Made before the entities and the core, so they are created with this loop installed, and
  // destroyed after them, since locals go in reverse order.
  Mox::ScopedEventLoop scope(loop);
  auto wheel = Mox::make<Kov::TimerWheel>(nullptr, loop->clock());

  auto globalConfig = Mox::make<Config>("config");
  auto protocolConfig = Mox::make<IgmpProtocolConfig>("protocolConfig");
  // The status is made from this VLAN's configuration and the core takes both, so the
  // configuration has to exist first.
  auto config = protocolConfig->contextConfigIs(Bridging::VlanId(10));
  config->immediateLeaveIs(false);
  auto protocolStatus = Mox::make<IgmpProtocolStatus>("protocolStatus");
  auto status = protocolStatus->contextStatusIs(config);
  auto counters = Mox::make<IgmpCounterDir>("counters");
  auto profiles = Mox::make<IgmpProfile::ProfileConfig>("profiles");
  auto flooder = Mox::make<PrintingFlooder>();

  Mox::Ptr<CoreSm> core =
      coreSmFactory(nullptr, globalConfig, status, counters, config, profiles, wheel, wheel);
  core->flooderIs(flooder);
  for (const char* p : {"Ethernet1", "Ethernet2", "Ethernet3", "Ethernet4"})
    core->enabledIntfIs(IntfId(p), true);
  // Follows the flooder and the ports, so both are in place when the core is marked initialized,
  // and comes before the first packet.
  core->initializedIs(true);

  std::cout << "VLAN 10, ports Ethernet1-4; group membership interval "
            << status->groupMembershipInterval() << " s\n";
  // The zero point for the printed times; peek() reads the clock without stepping it.
  const Mox::Seconds start = loop->clock()->peek();
  for (const Step& step : builtInScenario()) {
    // Timers due on the way run first, each at its own time, so a flood they cause prints above
    // this step's heading. The last step moves the clock to 1000 + 300 = 1300.
    loop->advanceTo(start + step.at);
    std::cout << "t=" << step.at << ": " << step.what << "\n";
    if (step.pkt) core->doRxPkt(IntfId(step.intf), step.pkt, flooder);
    // Finishes work the packet left pending, so that the status printed next includes it.
    loop->drain();
    printStatus(*status, start, loop->clock()->peek());
  }
  std::cout << "counters:\n";
  for (auto c = counters->intfCounterIterator(); c; ++c) {
    std::cout << "  " << c.key() << ": v2 reports " << c->inPktIgmpV2Report() << ", v3 reports "
              << c->inPktIgmpV3Report() << ", leaves " << c->inPktIgmpV2Leave() << ", queries "
              << c->inPktIgmpV2Query() << ", pim " << c->inPktPim() << "\n";
  }
  if (snoopRlHandle && !snoopRlHandle->path().empty()) {
    std::cout << "detailed records: " << snoopRlHandle->path() << " (print them with rldump)\n";
  }
  // Drops this reference while the loop, timer wheel, flooder and configuration are still alive.
  core = nullptr;
  return 0;
}
