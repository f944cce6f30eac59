// The working state of one group report, shared by its selection and its
// detail rows.
#pragma once

#include <string>

#include "Bridging/IgmpSnooping/VlanConfig.h"
#include "Bridging/VlanId.h"
#include "IgmpSnooping/agent/GroupWardenDebug.h"
#include "Topology/Library/Vlan/TopoVlan.h"

namespace GroupWarden {

// The interface "Switch", never shown as a router.
const Zenap::IntfId& reportSwitchIntf();

// The options of one "showGroups " command.
struct ReportOptions {
  Bridging::VlanId vlan;
  ShowFilterType filter = none;
  bool detail = false;
  bool count = false;
  // The "-i" interfaces, and whether any "-i" was given.
  Mox::Ptr<Bridging::IgmpSnooping::IntfCollection> intfFilter;
  bool intfGiven = false;
  // The "-g" groups; only these are reported.
  Mox::Ptr<OrderedGroupCollection> groups;
};

// Reads the options, later ones overriding earlier ones of their kind
// ("-i" and "-g" add up). A "-v" outside 1..4094 raises the VlanId range
// exception; a "-g" value that is no address adds nothing.
ReportOptions parseReportOptions(const std::string& command);

// What one report reads and collects on its way.
struct ReportContext {
  Mox::U32 socket = 0;
  const ReportOptions* options = nullptr;
  Mox::Ptr<Bridging::IgmpSnooping::IgmpContextStatus const> ctx;
  Mox::Ptr<Bridging::IgmpSnooping::VlanConfig const> vlanConfig;
  Mox::Ptr<Topology::Library::Vlan::TopoVlan const> topoVlan;
  Mox::Ptr<Bridging::IgmpSnooping::VlanStatus const> vlanStatus;
  // Interfaces that wrote a detail row, over the whole report.
  Mox::Ptr<Bridging::IgmpSnooping::IntfCollection> printedIntfs;
  // A row showed "unknown": the report ends with a note.
  bool unknownRow = false;
};

// The VLAN number the rows show: the context status's VLAN, 1 without one.
long long reportVlanNumber(const Mox::Ptr<Bridging::IgmpSnooping::IgmpContextStatus const>& ctx);

}  // namespace GroupWarden
