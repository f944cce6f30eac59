// The built-in in-memory switch scenario of `make run`.
#pragma once

#include <string>

#include <cstdint>
#include <vector>

#include "HostConfig.h"
#include "HostLog.h"
#include "HostMain.h"

namespace GroupWardenHost {

// The configuration the scenario runs when none is given.
extern const char* const kScenarioConfig;

// Runs the agent on an in-memory switch over a scripted series of hosts,
// a querier, a PIM router and a multicast stream, on a manual clock, and
// prints what it learns, publishes and forwards. 0 when it ran.
int runScenario(const HostOptions& o, const Mox::TypeRegistry* types, HostLog& log);

// Frames of the scenario (whole Ethernet frames; `vlan` 0: untagged).
namespace Frames {
std::string igmpQuery(uint16_t vlan, uint32_t src, uint32_t group, int version, int maxRespTenths);
std::string igmpV2Report(uint16_t vlan, uint32_t src, uint32_t group);
std::string igmpV2Leave(uint16_t vlan, uint32_t src, uint32_t group);
// One record per group: `type` 4 (to exclude {}) joins, 3 (to include {}) leaves.
std::string igmpV3Report(uint16_t vlan, uint32_t src, int type, const std::vector<uint32_t>& groups);
std::string pimHello(uint16_t vlan, uint32_t src);
std::string udp(uint16_t vlan, uint32_t src, uint32_t group, const std::string& payload);
// One line about a frame: VLAN, addresses and the IGMP or PIM message.
std::string describe(const std::string& frame);
}  // namespace Frames

}  // namespace GroupWardenHost
