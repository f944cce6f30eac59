// The 22 entities the host mounts for the agent, declared once, in their
// order: the order of the agent's constructor arguments, of the root's
// `agent` and of every list of them. One row per entity:
//
//   X(name, Name, Type, Const, id)
//
//   name   the agent's attribute and the named argument of `agent`; a fresh
//          entity of the host or the tests carries it as its name
//   Name   the same with a capital: the attribute id is AgentCreator::kName
//   Type   the entity's type
//   Const  `const` where the agent holds the entity read-only, else empty
//   id     the agent's attribute id (the agent's other attributes take the
//          ids between)
//
// Read by the agent's members and constructor (GroupWarden.h,
// GroupWarden.cpp), its type record (GroupWardenTypes.cpp), the host
// (host/HostEntities.h, host/HostConfigApply.cpp) and the tests' fixture
// (tests/agent/AgentFixture.h):
//
//   #define GW_MEMBER(name, Name, Type, Const, id) Mox::Ptr<Type Const> name;
//   GW_MOUNTED_ENTITIES(GW_MEMBER)
//   #undef GW_MEMBER
#pragma once

#include "Agent/AgentCommandRequestStatus.h"
#include "Bridging/Config.h"
#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/CounterConfig.h"
#include "Bridging/IgmpSnooping/HwConfig.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "Bridging/IgmpSnooping/Status.h"
#include "Bridging/IgmpSnooping/SwForceConfig.h"
#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Bridging/Topology/Config.h"
#include "Bridging/Topology/Status.h"
#include "EventMon/Config.h"
#include "EventMon/TableStatus.h"
#include "Igmp/QuerierConfigDir.h"
#include "Igmp/QuerierStatusDir.h"
#include "IgmpProfile/ProfileConfig.h"
#include "Interface/AllIntfStatusDir.h"
#include "Interface/AllIntfStatusLocalDir.h"
#include "Interface/EthIntfStatusDir.h"
#include "Mox/Dir.h"

// clang-format off
#define GW_MOUNTED_ENTITIES(X)                                                                   \
  X(config,                Config,                Bridging::IgmpSnooping::Config,             , 258) \
  X(swForceConfig,         SwForceConfig,         Bridging::IgmpSnooping::SwForceConfig, const, 259) \
  X(counterConfig,         CounterConfig,         Bridging::IgmpSnooping::CounterConfig,      , 260) \
  X(status,                Status,                Bridging::IgmpSnooping::Status,             , 261) \
  X(advStatus,             AdvStatus,             Bridging::IgmpSnooping::SyncStatus,         , 262) \
  X(protocolConfig,        ProtocolConfig,        Bridging::IgmpSnooping::IgmpProtocolConfig, , 263) \
  X(protocolStatus,        ProtocolStatus,        Bridging::IgmpSnooping::IgmpProtocolStatus, , 264) \
  X(bridgingConfig,        BridgingConfig,        Bridging::Config,                           , 265) \
  X(allIntfStatusDir,      AllIntfStatusDir,      Interface::AllIntfStatusDir,                , 266) \
  X(allIntfStatusLocalDir, AllIntfStatusLocalDir, Interface::AllIntfStatusLocalDir,           , 267) \
  X(ethIntfStatusDir,      EthIntfStatusDir,      Interface::EthIntfStatusDir,           const, 268) \
  X(bridgingTopoConfig,    BridgingTopoConfig,    Bridging::Topology::Config,                 , 269) \
  X(bridgingTopoStatus,    BridgingTopoStatus,    Bridging::Topology::Status,                 , 270) \
  X(querierConfigDir,      QuerierConfigDir,      Igmp::QuerierConfigDir,                     , 271) \
  X(querierStatusDir,      QuerierStatusDir,      Igmp::QuerierStatusDir,                     , 272) \
  X(profileConfig,         ProfileConfig,         IgmpProfile::ProfileConfig,            const, 274) \
  X(mountedCounterDir,     MountedCounterDir,     Bridging::IgmpSnooping::IgmpCounterDir,     , 288) \
  X(hwConfig,              HwConfig,              Bridging::IgmpSnooping::HwConfig,           , 290) \
  X(cliRequestDir,         CliRequestDir,         Mox::Dir,                                   , 291) \
  X(cliRequestStatus,      CliRequestStatus,      Agent::AgentCommandRequestStatus,           , 292) \
  X(eventMonConfig,        EventMonConfig,        EventMon::Config,                      const, 295) \
  X(eventMonStatus,        EventMonStatus,        EventMon::TableStatus,                      , 296)
// clang-format on
