// The group report of "showGroups ": its options, the selection of groups
// and interfaces, the count letters and the summary rows.
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "Bridging/EthGroup.h"
#include "Bridging/IgmpSnooping/EthernetGroup.h"
#include "Bridging/IgmpSnooping/InterfaceStatus.h"
#include "Bridging/IgmpSnooping/MulticastRouter.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Bridging/IgmpSnooping/VlanConfig.h"
#include "Bridging/VlanId.h"
#include "IgmpSnooping/agent/GroupWardenDebug.h"
#include "IgmpSnooping/agent/GroupWardenReport.h"
#include "IgmpSnooping/agent/GroupWardenReply.h"
#include "Topology/Library/Vlan/TopoVlan.h"

namespace GroupWarden {

using Bridging::IgmpSnooping::igmpIntfTypeMember;
using Bridging::IgmpSnooping::igmpIntfTypeRouter;

// Produces the group report for one VLAN. parseReportOptions turns the command text into options,
// and printShowGroups looks up the VLAN's local, configured and peer state once, then treats each
// requested group by itself: it merges interfaces into an ordered set tagged member or router,
// derives the group's type from the local entries, applies the filter, and writes count letters, a
// summary row or detail rows. A ReportContext carries the shared state to the detail and router
// printers, and its unknownRow flag decides the closing note. The options must outlive that
// context, which points at them.
const Zenap::IntfId& reportSwitchIntf() {
  static const Zenap::IntfId intf("Switch");
  return intf;
}

namespace {

// The number at the start of `text` as a C library integer reader takes it
// (white space, a sign, digits up to the first other character; no digits
// read as 0), limited to what a VLAN id can be: anything beyond 4095 reads
// as 4095, so that no value overflows.
int64_t leadingVlanNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits stop counting once the value is past the limit, so it never exceeds 40949. For
    // "99999" it goes 9, 99, 999, 9999 and stays there, and the clamp below makes it 4095.
    if (v <= Bridging::VlanId::kMax) v = v * 10 + (text[i] - '0');
  }
  if (v > Bridging::VlanId::kMax) v = Bridging::VlanId::kMax + 1;
  // The sign is applied after the clamp, so "-5" gives -5 and is refused by VlanId instead of
  // being read as 5.
  return negative ? -v : v;
}

// The value of a valued option: the piece from its third character on.
std::string optionValue(const std::string& piece) {
  // The first two characters are the option itself: "-v10" gives "10", and a bare "-v" gives an
  // empty value, which reads as VLAN 0 and is refused.
  return piece.size() > 2 ? piece.substr(2) : std::string();
}

// A missing Ethernet group lists nothing, so callers may pass null.
bool listed(const Bridging::EthGroup* ethGroup, const Zenap::IntfId& intf) {
  return ethGroup && ethGroup->intf(intf);
}

void addIntf(Bridging::IgmpSnooping::OrderedIntfCollection& list, const Zenap::IntfId& intf,
             Bridging::IgmpSnooping::IgmpIntfType kind) {
  list.intfIs(intf, kind);
}

// Presence is tested before the kind, so an interface that is not in the list is no member
// whatever its lookup would give.
bool isMember(const Bridging::IgmpSnooping::OrderedIntfCollection& list, const Zenap::IntfId& intf) {
  return list.intfContains(intf) && list.intf(intf) == igmpIntfTypeMember;
}

// Folds one interface's static flag into the type found so far, starting from unknown. A static
// entry followed by a dynamic one goes unknown, staticGrp, staticAndDynamic, and that last value
// no longer changes.
GroupType withStaticEntry(GroupType t, bool isStatic) {
  if (isStatic) {
    if (t == unknown) return staticGrp;
    if (t == dynamicGrp) return staticAndDynamic;
  } else {
    if (t == unknown) return dynamicGrp;
    if (t == staticGrp) return staticAndDynamic;
  }
  return t;
}

// Whether the filter passes a group by its type (a report in detail mode
// passes every group).
bool groupPasses(ShowFilterType filter, GroupType t) {
  // The type comes from local entries alone, so a group known only from the peer is still unknown
  // here and passes either filter.
  if (filter == none || t == unknown || t == staticAndDynamic) return true;
  return (t == staticGrp && filter == user) || (t == dynamicGrp && filter == dynamic);
}

}  // namespace

ReportOptions parseReportOptions(const std::string& command) {
  ReportOptions o;
  // Both collections exist even when no option fills them. Without a usable -g the groups stay
  // empty and the report loop has nothing to visit.
  o.intfFilter = Mox::make<Bridging::IgmpSnooping::IntfCollection>("intfFilter");
  o.groups = Mox::make<OrderedGroupCollection>();
  std::vector<std::string> pieces;
  split(command, " ", pieces);
  // A piece sets at most one option, the first that matches in the order of the tests. Repeated -i
  // and -g options add up, while a later -v replaces an earlier one, as -u and -y do with each
  // other. The command word matches none of them and is passed over.
  for (const std::string& piece : pieces) {
    if (piece.find("-u") != std::string::npos) {
      o.filter = user;
      MOX_TRACE(debugTrace(), 6, "Filter user");
    } else if (piece.find("-y") != std::string::npos) {
      o.filter = dynamic;
      MOX_TRACE(debugTrace(), 6, "Filter dynamic ");
    } else if (piece.find("-v") != std::string::npos) {
      // Raises the VlanId range exception for a number outside 1..4094.
      o.vlan = Bridging::VlanId(leadingVlanNumber(optionValue(piece)));
      MOX_TRACE(debugTrace(), 6, "Vlan " << o.vlan);
    } else if (piece.find("-i") != std::string::npos) {
      const Zenap::IntfId intf(optionValue(piece));
      o.intfFilter->intfIs(intf, true);
      o.intfGiven = true;
      MOX_TRACE(debugTrace(), 6, "Interface " << intf);
    } else if (piece.find("-g") != std::string::npos) {
      const std::string value = optionValue(piece);
      // A bad address is traced and left out, and the other options still count; a bad VLAN number
      // ends the whole command.
      if (std::optional<Zenap::IpAddr> group = Zenap::IpAddr::fromString(value)) {
        o.groups->groupIs(*group, true);
        MOX_TRACE(debugTrace(), 6, "Group " << *group);
      } else {
        MOX_TRACE(debugTrace(), 3, "Group not an address: " << value);
      }
    } else if (piece.find("-d") != std::string::npos) {
      o.detail = true;
      MOX_TRACE(debugTrace(), 6, "Detail");
    } else if (piece.find("-c") != std::string::npos) {
      o.count = true;
      MOX_TRACE(debugTrace(), 6, "Count");
    }
  }
  return o;
}

void DebugCliCallback::printShowGroups(Mox::U32 socket, const Mox::String8& command) {
  using namespace Bridging::IgmpSnooping;
  // Tested before the options are parsed, so without the glue even a bad VLAN number goes
  // unnoticed.
  if (!glueSm_) {
    MOX_TRACE(debugTrace(), 6, "No glueSm");
    return;
  }
  const ReportOptions o = parseReportOptions(command);
  const Mox::Ptr<IgmpProtocolStatus const> coreStatusDir = glueSm_->coreStatusDir();
  if (!coreStatusDir) {
    MOX_TRACE(debugTrace(), 6, "No core status dir");
    return;
  }
  const Mox::Ptr<IgmpContextStatus const> ctx = coreStatusDir->contextStatus(o.vlan);
  if (!ctx) {
    MOX_TRACE(debugTrace(), 6, "No Context Status for vlan " << o.vlan);
    return;
  }

  ReportContext r;
  r.socket = socket;
  r.options = &o;
  r.ctx = ctx;
  // The topology is looked up only along with the configuration, because its use here is to check
  // configured router ports.
  if (Mox::Ptr<Config const> config = glueSm_->config()) {
    r.vlanConfig = config->vlanConfig(o.vlan);
    if (Mox::Ptr<Topology::Library::Vlan::LibVlanState const> lib = glueSm_->topoVlanLib()) {
      r.topoVlan = lib->topoVlan(o.vlan);
    }
  }
  if (Mox::Ptr<Status const> status = glueSm_->status()) r.vlanStatus = status->vlanStatus(o.vlan);
  // Null unless synchronisation is on, so this pointer also switches the peer handling for the
  // whole report.
  Mox::Ptr<SyncStatus const> peerStatus = glueSm_->snoopingSync() ? glueSm_->peerStatus() : nullptr;
  Mox::Ptr<SyncVlanStatus const> peerVlan = peerStatus ? peerStatus->vlanStatus(o.vlan) : nullptr;
  r.printedIntfs = Mox::make<IntfCollection>("printedIntfs");

  for (auto git = o.groups->groupIterator(); !git.done(); ++git) {
    const Zenap::IpAddr group = git.key();
    const Zenap::EthAddr ethAddr = IpToEthGroupMap(group);
    const Mox::Ptr<IgmpGroup const> record = ctx->group(group);
    const Mox::Ptr<Bridging::EthGroup const> ethGroup =
        r.vlanStatus ? r.vlanStatus->ethGroup(ethAddr) : nullptr;
    const auto members = Mox::make<OrderedIntfCollection>("groupIntfs");
    GroupType type = unknown;

    // Null means synchronisation is off; an empty collection means it is on but the peer adds
    // nothing for this group. Later tests rely on that difference.
    Mox::Ptr<OrderedIntfCollection> peerMembers;
    if (peerStatus) {
      peerMembers = Mox::make<OrderedIntfCollection>("peerIntfs");
      if (Mox::Ptr<EthernetGroup const> peerEth = peerVlan ? peerVlan->ethGroup(ethAddr) : nullptr) {
        for (auto it = peerEth->groupIntfIterator(); !it.done(); ++it) {
          if (!it) continue;
          MOX_TRACE(debugTrace(), 8, " Intf: " << it.key());
          // The Ethernet address alone is not enough, since several IP groups share it, so the
          // peer's entry must also hold this exact group. The interface must be in the local
          // Ethernet group as well.
          if (listed(ethGroup.ptr(), it.key()) && it->intfAddr(group)) {
            addIntf(*peerMembers, it.key(), igmpIntfTypeMember);
            MOX_TRACE(debugTrace(), 8, "Group: " << group << ", added peer intf " << it.key());
          }
        }
      }
    }

    if (record) {
      for (auto it = record->intfIterator(); !it.done(); ++it) {
        if (!it) continue;
        // With synchronisation on and a confident context, the published status has the last word,
        // and a local interface missing from it is left out of both the members and the type. When
        // there is no Ethernet group at all, nothing is dropped.
        if (peerMembers && ctx->confident() && ethGroup && !ethGroup->intf(it.key())) {
          MOX_TRACE(debugTrace(), 8,
                    "Group: " << group << ", skip printing intf " << it.key()
                              << " because it is not in status");
          continue;
        }
        addIntf(*members, it.key(), igmpIntfTypeMember);
        type = withStaticEntry(type, it->staticEntry());
      }
    }

    // A local record is enough to go on, even if all its interfaces were skipped above. A group
    // that neither side knows gets no output, not even a count letter.
    if (!record && (!peerMembers || peerMembers->intfSize() == 0)) {
      MOX_TRACE(debugTrace(), 6, "Group not found in local or peer status: " << group);
      continue;
    }

    if (!o.detail && !groupPasses(o.filter, type)) {
      if (o.count) replyWrite(socket, "n");
      continue;
    }

    // Router ports are added to the set only while report flooding is off.
    if (!ctx->reportFloodingEnabled()) {
      // In this state the published router set is used as it stands. Otherwise the set is put
      // together from learned routers, configured ports and the peer's ports.
      if (peerMembers && ctx->confident()) {
        if (r.vlanStatus) {
          for (auto it = r.vlanStatus->routerIntfIterator(); !it.done(); ++it) {
            if (it.value()) addIntf(*members, it.key(), igmpIntfTypeRouter);
          }
        }
      } else {
        for (auto it = ctx->routerIterator(); !it.done(); ++it) {
          // The switch's own pseudo interface is no port to show, so a router recorded on it is
          // left out.
          if (it && it->intf() != reportSwitchIntf()) {
            addIntf(*members, it->intf(), igmpIntfTypeRouter);
          }
        }
        if (r.vlanConfig && r.topoVlan) {
          for (auto it = r.vlanConfig->routerIntfIterator(); !it.done(); ++it) {
            // A configured router port counts only while the topology has it in this VLAN.
            if (it.value() && r.topoVlan->topoPortContains(it.key())) {
              addIntf(*members, it.key(), igmpIntfTypeRouter);
            }
          }
        }
        if (peerMembers && peerVlan) {
          for (auto it = peerVlan->routerIntfIterator(); !it.done(); ++it) {
            if (it.value()) addIntf(*members, it.key(), igmpIntfTypeRouter);
          }
        }
      }
    }

    if (peerMembers) {
      for (auto it = peerMembers->intfIterator(); !it.done(); ++it) {
        // An interface listed so far only as a router port is not a member by this test, so it is
        // set as one here. This step therefore has to follow the router ports.
        if (!isMember(*members, it.key())) {
          addIntf(*members, it.key(), igmpIntfTypeMember);
          MOX_TRACE(debugTrace(), 8,
                    "Adding intf " << it.key() << " because it is in mlag peer's status");
        }
      }
    }

    if (o.intfGiven) {
      for (auto it = o.intfFilter->intfIterator(); !it.done(); ++it) {
        const Zenap::IntfId& intf = it.key();
        const Mox::Ptr<IgmpIntfStatus const> intfRecord = record ? record->intf(intf) : nullptr;
        // The record is tested as well as the set, because an interface can have a local record
        // without being tagged as member. With -c and no filter, a first interface that fails and
        // a second that matches give "ny".
        if (!intfRecord && !isMember(*members, intf)) {
          if (o.count) replyWrite(socket, "n");
          continue;
        }
        if (o.detail) {
          if (!o.count) printIntfDetailRows(r, record, intfRecord, intf, group);
          continue;
        }
        // An interface known only from the peer has no static flag to
        // test: it qualifies only when nothing is filtered.
        const bool qualifies =
            o.filter == none ||
            (intfRecord && (o.filter == user) == intfRecord->staticEntry());
        // Under user the static flag must be set, under dynamic it must be clear: a static entry
        // under dynamic compares false with true and is passed over, without a count letter.
        if (!qualifies) continue;
        if (o.count) {
          replyWrite(socket, "y");
        } else {
          printGroupRegular(socket, ctx, members, record, type, group);
        }
        // The row or letter stands for the whole group, so a second matching interface would only
        // repeat it.
        break;
      }
    } else if (o.count) {
      // Without -i there is one letter for each group that got this far, and count takes
      // precedence over the detail rows below.
      replyWrite(socket, "y");
    } else if (!o.detail) {
      printGroupRegular(socket, ctx, members, record, type, group);
    } else {
      for (auto it = members->intfIterator(); !it.done(); ++it) {
        MOX_TRACE(debugTrace(), 6, "Print detail for intf " << it.key());
        // Router ports are left to printRouterRows, which follows the member rows.
        if (it.value() != igmpIntfTypeMember) continue;
        const Mox::Ptr<IgmpIntfStatus const> intfRecord = record ? record->intf(it.key()) : nullptr;
        printIntfDetailRows(r, record, intfRecord, it.key(), group);
      }
    }

    // Comes after the member rows because printIntfDetailRows notes in the shared context which
    // interfaces it has printed.
    if (o.detail) printRouterRows(r, record, group);
  }

  // Tested after the last group, so the explanation appears once however many groups had such a
  // row.
  if (r.unknownRow) {
    replyWrite(socket, "\nunknown: Please run command on the mlag peer switch to get details.\n");
  }
}

void DebugCliCallback::printGroupRegular(Mox::U32 socket,
                                         const Mox::Ptr<IgmpContextStatus const>& contextStatus,
                                         const Mox::Ptr<OrderedIntfCollection const>& members,
                                         const Mox::Ptr<IgmpGroup const>& groupRecord,
                                         GroupType groupType, Zenap::IpAddr group) {
  // A group without interfaces gets no row, so the loop below has at least one name to print.
  if (!members || members->intfSize() == 0) return;
  // Stays a dash for a type of unknown, as with a group that only the peer knows.
  const char* typeText = "- ";
  switch (groupType) {
    case staticGrp: typeText = "User "; break;
    case dynamicGrp: typeText = "Dynamic "; break;
    case staticAndDynamic: typeText = "D/U "; break;
    default: break;
  }
  // A missing context counts as not confident, so the row gets the star.
  const bool confident = contextStatus && contextStatus->confident();
  ReplyRow row;
  // The address comes from the local record when there is one, otherwise from the request, which
  // covers groups known only from the peer.
  row.col(reportVlanNumber(contextStatus), 5)
      .col((groupRecord ? groupRecord->addr() : group).stringValue(), 16)
      .col(typeText, 8)
      .col("- ", 20)
      .col(confident ? " " : "*", 2);
  // The names follow the prefix; a line is broken after the name that
  // takes the column count above 74, and the next one is indented by 52.
  size_t column = 53;
  bool first = true;
  for (auto it = members->intfIterator(); !it.done(); ++it) {
    const std::string name = it.key().shortName();
    if (!first) {
      // Kept from before the separator is counted, so the two characters of ", " do not bring the
      // break forward. With three-letter names the count runs 56, 61, 66, 71, 76: the fifth name
      // passes 74, and the sixth starts a new line after the comma.
      const size_t afterPrevious = column;
      row.raw(", ");
      column += 2;
      if (afterPrevious > 74) {
        row.raw("\n").raw(std::string(52, ' '));
        column = 53;
      }
    }
    row.raw(name);
    column += name.size();
    first = false;
  }
  // The broken lines are part of one row text, so they go out together with a single final
  // newline.
  row.writeLine(socket);
}

}  // namespace GroupWarden
