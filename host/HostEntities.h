// The 22 entities the host mounts for the agent, held writable by the host,
// and the entity the peer's status arrives in.
#pragma once

#include <string>

#include "HostConfig.h"
#include "IgmpSnooping/agent/GroupWarden.h"
#include "Mox/Type.h"

namespace GroupWardenHost {

namespace Snoop = Bridging::IgmpSnooping;

struct HostEntities {
  Mox::Ptr<Snoop::Config> config;
  Mox::Ptr<Snoop::SwForceConfig> swForceConfig;
  Mox::Ptr<Snoop::CounterConfig> counterConfig;
  Mox::Ptr<Snoop::Status> status;
  Mox::Ptr<Snoop::SyncStatus> advStatus;
  Mox::Ptr<Snoop::IgmpProtocolConfig> protocolConfig;
  Mox::Ptr<Snoop::IgmpProtocolStatus> protocolStatus;
  Mox::Ptr<Bridging::Config> bridgingConfig;
  Mox::Ptr<Interface::AllIntfStatusDir> allIntfStatusDir;
  Mox::Ptr<Interface::AllIntfStatusLocalDir> allIntfStatusLocalDir;
  Mox::Ptr<Interface::EthIntfStatusDir> ethIntfStatusDir;
  Mox::Ptr<Bridging::Topology::Config> bridgingTopoConfig;
  Mox::Ptr<Bridging::Topology::Status> bridgingTopoStatus;
  Mox::Ptr<Igmp::QuerierConfigDir> querierConfigDir;
  Mox::Ptr<Igmp::QuerierStatusDir> querierStatusDir;
  Mox::Ptr<IgmpProfile::ProfileConfig> profileConfig;
  Mox::Ptr<Snoop::IgmpCounterDir> mountedCounterDir;
  Mox::Ptr<Snoop::HwConfig> hwConfig;
  Mox::Ptr<Mox::Dir> cliRequestDir;
  Mox::Ptr<Agent::AgentCommandRequestStatus> cliRequestStatus;
  Mox::Ptr<EventMon::Config> eventMonConfig;
  Mox::Ptr<EventMon::TableStatus> eventMonStatus;

  // Not mounted: where the peer's status is kept for the switch glue.
  Mox::Ptr<Snoop::SyncStatus> peerStatus;

  // Fresh entities, with the configuration's querier child.
  static HostEntities fresh();
  // The named arguments of the root's `agent`, one per mounted entity.
  Mox::Args agentArgs() const;
};

// The table of the event monitor that the agent writes.
inline constexpr const char* kEventMonTable = "igmpsnooping";

// Brings the configuration entities to what `c` says, writing only what
// differs, so that on a reload only the changed settings notify. Ports of
// the in-memory data plane get their interface entries here too
// (`listPorts`); on Linux the link feed lists them.
void applyHostConfig(const HostConfig& c, const HostEntities& e, bool listPorts);

}  // namespace GroupWardenHost
