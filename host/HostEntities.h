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
  // The mounted entities (IgmpSnooping/agent/GroupWardenMounted.h), each
  // held writable.
#define GW_HOST_MOUNTED(name, Name, Type, Const, id) Mox::Ptr<Type> name;
  GW_MOUNTED_ENTITIES(GW_HOST_MOUNTED)
#undef GW_HOST_MOUNTED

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
