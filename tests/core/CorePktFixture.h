// CoreFixture with packets: frames made by Zenap::PktBuilder go into the
// core through doRxPkt as the VLAN glue hands them over (window at the IPv4
// header, the recording flooder alongside), and counters read by name.
//
//   rx("Ethernet1", Zenap::PktBuilder().src(ip("10.0.0.1")).igmpV2Report(g));
//   EXPECT_EQ(counterValue("Ethernet1", "inPktIgmpV2Report"), 1u);
#pragma once

#include <string>

#include "Bridging/IgmpSnooping/IgmpContextIntfCounter.h"
#include "core/CoreFixture.h"
#include "Mox/Type.h"
#include "PktBuilder.h"

namespace Bridging::IgmpSnooping::Testing {

class CorePktFixture : public CoreFixture {
 protected:
  // Hands the frame to the core; returns the packet as the core left it.
  Mox::Ptr<Zenap::Pkt> rx(const char* on, const Zenap::PktBuilder& frame) {
    Mox::Ptr<Zenap::Pkt> pkt = frame.buildAtIp();
    core->doRxPkt(intf(on), pkt, flooder);
    return pkt;
  }
  // A counter of the interface by its attribute name; 0 without an entry.
  Mox::U32 counterValue(const char* on, const char* name) const {
    Mox::Ptr<IgmpContextIntfCounter> c = counterDir->intfCounter(on);
    return c ? Mox::U32(std::stoul(IgmpContextIntfCounter::moxType().get(*c, name))) : 0;
  }
  // The single flood request posted since the last call, or null when
  // there was none; more than one fails the test.
  Mox::Ptr<IgmpSnoopingFloodReq> takeRequest() {
    EXPECT_LE(flooder->requests.size(), 1u);
    Mox::Ptr<IgmpSnoopingFloodReq> req =
        flooder->requests.empty() ? nullptr : flooder->requests.back();
    flooder->requests.clear();
    return req;
  }
};

}  // namespace Bridging::IgmpSnooping::Testing
