// The group report's detail rows: reporters, static entries, interfaces
// known only from the peer, dynamic, unknown and static routers, and the
// time differences they show.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "Bridging/IgmpSnooping/IgmpSourceMembership.h"
#include "Bridging/IgmpSnooping/MulticastRouter.h"
#include "IgmpSnooping/agent/GroupWardenDebug.h"
#include "IgmpSnooping/agent/GroupWardenReply.h"
#include "IgmpSnooping/agent/GroupWardenReport.h"
#include "Mox/Clock.h"

namespace GroupWarden {

namespace {

// Column widths of the detail and router rows.
constexpr size_t kVlanWidth = 4;
constexpr size_t kAddrWidth = 15;
// Fits an age with two-digit days as doTimeDiff writes it, such as "12d03h04m05", 11 characters.
constexpr size_t kTimeWidth = 11;
// Fits a difference written without days, such as "00h04m10", 8 characters. An include-mode expiry
// carries a leading "~" and so takes one character more.
constexpr size_t kExpiryWidth = 8;
constexpr size_t kVersionWidth = 3;
constexpr size_t kFlagWidth = 1;

// A star marks a row whose context status is not confident; otherwise a blank keeps the column, so
// both cases fill kFlagWidth.
const char* confidenceMark(const Bridging::IgmpSnooping::IgmpContextStatus& ctx) {
  return ctx.confident() ? " " : "*";
}

// The first columns every detail and router row shares.
ReplyRow rowStart(const Mox::Ptr<Bridging::IgmpSnooping::IgmpContextStatus const>& ctx,
                  const std::string& group, std::string_view addr) {
  // VLAN, group, then reporter or router address. Callers append their own columns to the returned
  // row and end it with writeLine; nothing is sent from here.
  ReplyRow row;
  row.col(reportVlanNumber(ctx), kVlanWidth).col(group, kAddrWidth).col(addr, kAddrWidth);
  return row;
}

std::string groupText(const Mox::Ptr<Bridging::IgmpSnooping::IgmpGroup const>& record,
                      Zenap::IpAddr group) {
  // The record's own address wins over the one passed in, which is used when there is no record,
  // as for a group known only from the peer.
  return (record ? record->addr() : group).stringValue();
}

// A null collection contains nothing, so callers need no null check of their own.
bool inColl(const Mox::Ptr<Bridging::IgmpSnooping::IntfCollection const>& c,
            const Zenap::IntfId& intf) {
  return c && c->intfContains(intf);
}

}  // namespace

long long reportVlanNumber(const Mox::Ptr<Bridging::IgmpSnooping::IgmpContextStatus const>& ctx) {
  return ctx ? ctx->vlanId().value() : 1;
}

void DebugCliCallback::printIntfDetailRows(ReportContext& r,
                                           const Mox::Ptr<IgmpGroup const>& groupRecord,
                                           const Mox::Ptr<IgmpIntfStatus const>& intfRecord,
                                           const Zenap::IntfId& intf, Zenap::IpAddr group) {
  // An interface without a local record is handed on as the peer interface, which makes
  // printGroupIntfDetail write its "unknown" row. With a record, the peer interface stays empty
  // and the record's own rows are written.
  const Zenap::IntfId peerIntf = intfRecord ? Zenap::IntfId() : intf;
  // False means that no row was written, for instance because the filter left out what the record
  // holds. The interface must then not count as printed, since printDynamicRouters skips printed
  // interfaces and would lose its router row.
  if (!printGroupIntfDetail(r.socket, r.ctx, groupRecord, intfRecord, r.options->filter, peerIntf,
                            group)) {
    return;
  }
  r.printedIntfs->intfIs(intf, true);
  // Reached only after a row was written, so the closing note is not asked for without an
  // "unknown" row above it.
  if (!intfRecord) r.unknownRow = true;
}

// Writes the rows of one group on one interface and tells whether there were any. A non-empty
// peerIntf takes precedence: it gives exactly one "unknown" row, whatever the filter and
// intfRecord say. Otherwise the record's memberships come first and its static entry last.
bool DebugCliCallback::printGroupIntfDetail(Mox::U32 socket,
                                            const Mox::Ptr<IgmpContextStatus const>& contextStatus,
                                            const Mox::Ptr<IgmpGroup const>& groupRecord,
                                            const Mox::Ptr<IgmpIntfStatus const>& intfRecord,
                                            ShowFilterType filter, Zenap::IntfId peerIntf,
                                            Zenap::IpAddr group) {
  if (!contextStatus) return false;
  const std::string groupAddr = groupText(groupRecord, group);
  if (!peerIntf.empty()) {
    MOX_TRACE(debugTrace(), 6, "printGroupIntfDetail" << ", peer intf " << peerIntf);
    rowStart(contextStatus, groupAddr, "unknown")
        .col("- ", kTimeWidth)
        .col("- ", kTimeWidth)
        .col("- ", kExpiryWidth)
        .col("-", kVersionWidth)
        .col("-", kFlagWidth)
        .col(" ", kFlagWidth)
        .col(peerIntf.shortName())
        .writeLine(socket);
    return true;
  }
  if (!intfRecord) return false;
  MOX_TRACE(debugTrace(), 6, "printGroupIntfDetail" << ", intf " << intfRecord->intf());
  const std::string intfName = intfRecord->intf().shortName();
  bool wrote = false;
  // The filter works by exclusion: user drops the memberships, dynamic drops the static entry, and
  // another value such as none keeps both.
  if (filter != user) {
    for (auto it = intfRecord->membershipIterator(); !it.done(); ++it) {
      if (!it) continue;
      printDetail(socket, contextStatus, groupRecord, intfName, it.ptr());
      wrote = true;
    }
  }
  if (filter != dynamic && intfRecord->staticEntry()) {
    rowStart(contextStatus, groupAddr, "0.0.0.0")
        .col("- ", kTimeWidth)
        .col("- ", kTimeWidth)
        .col("- ", kExpiryWidth)
        .col("-", kVersionWidth)
        .col("-", kFlagWidth)
        .col(confidenceMark(*contextStatus), kFlagWidth)
        .col(intfName)
        .writeLine(socket);
    wrote = true;
  }
  return wrote;
}

// Writes the row of one reporter: age of its first report, age of its last, time left, IGMP
// version and filter mode. The mode column is 0 for exclude and 1 for include.
void DebugCliCallback::printDetail(Mox::U32 socket,
                                   const Mox::Ptr<IgmpContextStatus const>& contextStatus,
                                   const Mox::Ptr<IgmpGroup const>& groupRecord,
                                   const Mox::String8& intfName,
                                   const Mox::Ptr<IgmpMembership const>& membership) {
  if (!contextStatus || !membership) return;
  // Ages count from the past up to now, so now is the later argument. For the expiry below it is
  // the other way round, and a time already past comes out with a minus sign.
  const Mox::String8 uptime = doTimeDiff(Mox::now(), membership->firstReport(), true);
  const Mox::String8 sinceLast = doTimeDiff(Mox::now(), membership->lastReport(), true);
  Mox::String8 expiry;
  int mode = 0;
  if (membership->filterMode() == Gmp::Igmp::exclude) {
    expiry = doTimeDiff(membership->expire(), Mox::now(), false);
  } else {
    // Without a timer of its own, an include-mode membership lasts until
    // its youngest source has outlived the robustness count.
    const Mox::U32 robustness = contextStatus->robustness();
    // Starting at the robustness count caps the result: a source older than that cannot raise it,
    // so the unsigned subtraction below never wraps. Without any source the remaining count is 0
    // and the expiry equals the last report's time.
    Mox::U32 lowestAge = robustness;
    for (auto it = membership->sourceIterator(); !it.done(); ++it) {
      if (it) lowestAge = std::min(lowestAge, it->sourceAge());
    }
    // With a query interval of 125 s, robustness 2 and sources aged 1 and 0, lowestAge is 0 and
    // left is 125 * 2 = 250 s, counted from the last report. The "~" below marks this as an
    // estimate, not a running timer.
    const Mox::U32 left = contextStatus->queryInterval() * (robustness - lowestAge);
    expiry = "~" + doTimeDiff(membership->lastReport() + Mox::Seconds(left), Mox::now(), false);
    mode = 1;
  }
  // Stays a dash for a version outside the three cases below.
  const char* version = "- ";
  switch (membership->igmpVersion()) {
    case Gmp::Igmp::igmpVersion1: version = "v1"; break;
    case Gmp::Igmp::igmpVersion2: version = "v2"; break;
    case Gmp::Igmp::igmpVersion3: version = "v3"; break;
    default: break;
  }
  rowStart(contextStatus, groupText(groupRecord, Zenap::IpAddr()),
           membership->reporter().stringValue())
      .col(uptime, kTimeWidth)
      .col(sinceLast, kTimeWidth)
      .col(expiry, kExpiryWidth)
      .col(version, kVersionWidth)
      .col(mode, kFlagWidth)
      .col(confidenceMark(*contextStatus), kFlagWidth)
      .col(intfName)
      .writeLine(socket);
}

// Writes the learned routers first and then the router interfaces known only from the VLAN status,
// as "unknown" rows. Returns true only if one of the latter was written, which the caller turns
// into the report's closing note.
bool DebugCliCallback::printDynamicRouters(Mox::U32 socket,
                                           const Mox::Ptr<IgmpContextStatus const>& contextStatus,
                                           const Mox::Ptr<IgmpGroup const>& groupRecord,
                                           const Mox::Ptr<IntfCollection const>& intfFilter,
                                           const Mox::Ptr<IntfCollection const>& printedIntfs,
                                           const Mox::Ptr<VlanStatus const>& vlanStatus,
                                           Zenap::IpAddr group) {
  if (!contextStatus) return false;
  const std::string groupAddr = groupText(groupRecord, group);
  // A null or empty collection counts as no filter here.
  const bool filtered = intfFilter && intfFilter->intfSize() != 0;
  // One test for both loops: the switch's own interface is never shown, a filter must name the
  // interface, and an interface that already wrote a detail row is not repeated.
  auto passes = [&](const Zenap::IntfId& intf) {
    return intf != reportSwitchIntf() && (!filtered || inColl(intfFilter, intf)) &&
           !inColl(printedIntfs, intf);
  };
  // Interfaces that got a row with a router address, so that the second loop does not list them
  // again as "unknown".
  std::set<Zenap::IntfId> shown;
  for (auto it = contextStatus->routerIterator(); !it.done(); ++it) {
    if (!it || !passes(it->intf())) continue;
    shown.insert(it->intf());
    rowStart(contextStatus, groupAddr, it->addr().stringValue())
        .col(doTimeDiff(Mox::now(), it->firstHeard(), true), kTimeWidth)
        .col(doTimeDiff(Mox::now(), it->lastHeard(), true), kTimeWidth)
        .col(doTimeDiff(it->expire(), Mox::now(), false), kExpiryWidth)
        .col("- ", kVersionWidth)
        .col("- ", kFlagWidth)
        .col(it->intf().shortName())
        .writeLine(socket);
  }
  bool unknownRow = false;
  if (vlanStatus) {
    for (auto it = vlanStatus->routerIntfIterator(); !it.done(); ++it) {
      // An entry whose value is false is not a router interface at present and is passed over, as
      // is one the first loop has shown.
      if (!it.value() || shown.count(it.key()) || !passes(it.key())) continue;
      rowStart(contextStatus, groupAddr, "unknown")
          .col("-", kTimeWidth)
          .col("- ", kTimeWidth)
          .col("- ", kExpiryWidth)
          .col("- ", kVersionWidth)
          .col("- ", kFlagWidth)
          .col(it.key().shortName())
          .writeLine(socket);
      unknownRow = true;
    }
  }
  return unknownRow;
}

// Writes the router rows that follow a group's detail rows, so printedIntfs must already hold the
// interfaces of those rows. The context status and the options must be set, as both are used
// unchecked.
void DebugCliCallback::printRouterRows(ReportContext& r,
                                       const Mox::Ptr<IgmpGroup const>& groupRecord,
                                       Zenap::IpAddr group) {
  // With report flooding enabled no router rows are written at all, neither learned nor configured
  // ones.
  if (r.ctx->reportFloodingEnabled()) return;
  const ReportOptions& o = *r.options;
  // The user filter skips the call altogether. The flag is only ever set here, never cleared,
  // because it gathers over the whole report.
  if (o.filter != user && printDynamicRouters(r.socket, r.ctx, groupRecord, o.intfFilter,
                                              r.printedIntfs, r.vlanStatus, group)) {
    r.unknownRow = true;
  }
  // The configured routers need both the VLAN's configuration and its topology, and the dynamic
  // filter leaves them out.
  if (!r.vlanConfig || !r.topoVlan || o.filter == dynamic) return;
  const std::string groupAddr = groupText(groupRecord, group);
  for (auto it = r.vlanConfig->routerIntfIterator(); !it.done(); ++it) {
    const Zenap::IntfId& intf = it.key();
    // A configured router port is passed over while its entry is false or the VLAN's topology does
    // not contain the port.
    if (!it.value() || !r.topoVlan->topoPortContains(intf)) continue;
    if (o.intfGiven && !inColl(o.intfFilter, intf)) continue;
    if (!inColl(r.printedIntfs, intf)) continue;
    rowStart(r.ctx, groupAddr, "0.0.0.0")
        .col("- ", kTimeWidth)
        .col("- ", kTimeWidth)
        .col("- ", kExpiryWidth)
        .col("- ", kVersionWidth)
        .col("-", kFlagWidth)
        .col(intf.shortName())
        .writeLine(r.socket);
  }
}

// Writes later minus earlier as text. With showDays, 90061 seconds give "1d01h01m01"; without it
// the days are left out and the same difference reads "01h01m01".
Mox::String8 DebugCliCallback::doTimeDiff(Mox::Seconds later, Mox::Seconds earlier,
                                          bool showDays) {
  auto wholeSeconds = [](Mox::Seconds t, int64_t* out) {
    // An infinite or undefined time has no whole seconds; the result is then a lone "-".
    if (!std::isfinite(t)) return false;
    // Each time is cut to whole seconds before the subtraction, so 10.2 and 9.9 differ by 1
    // second, not 0.
    const double s = std::trunc(t);
    // Times must fit a signed 32-bit second count. The check comes before the conversion because
    // converting an out-of-range double to an integer is undefined.
    if (s < -2147483648.0 || s > 2147483647.0) return false;
    *out = int64_t(s);
    return true;
  };
  int64_t l = 0;
  int64_t e = 0;
  if (!wholeSeconds(later, &l) || !wholeSeconds(earlier, &e)) return "-";
  // Two values at opposite ends of the 32-bit range differ by more than 32 bits hold, hence the
  // 64-bit arithmetic.
  int64_t d = l - e;
  Mox::String8 out;
  // The sign is written once in front and the parts are split from the magnitude, so -5 gives
  // "-00h00m05" rather than a sign in each part.
  if (d < 0) {
    out = "-";
    d = -d;
  }
  const long long days = d / 86400;
  const long long ofDay = d - days * 86400;
  const long long hours = ofDay / 3600;
  const long long minutes = ofDay % 3600 / 60;
  const long long seconds = d % 60;
  char buf[64];
  if (showDays) {
    std::snprintf(buf, sizeof buf, "%lldd%02lldh%02lldm%02lld", days, hours, minutes, seconds);
  } else {
    std::snprintf(buf, sizeof buf, "%02lldh%02lldm%02lld", hours, minutes, seconds);
  }
  return out + buf;
}

}  // namespace GroupWarden
