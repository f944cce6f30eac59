// The membership query and version 3 report parsers.

#include "Gmp/Igmp.h"
#include "IgmpWire.h"
#include "Zenap/Pkt.h"

namespace Gmp::Igmp {

using wire::readU16;
using wire::readU32;

IgmpQuery doIgmpMembershipQueryParse(const U8* msg, size_t len) {
  IgmpQuery q;
  if (!msg || len < 8 || msg[0] != kMembershipQuery) return q;
  const U8 code = msg[1];
  const Zenap::IpAddr group(readU32(msg + 4));
  if (len == 8) {
    return IgmpQuery(code == 0 ? igmpVersion1 : igmpVersion2, code, group);
  }
  // RFC 3376 7.1: a query of 9 to 11 bytes is none of the versions.
  if (len < wire::kV3QueryHeaderBytes) return q;
  const size_t sources = readU16(msg + 10);
  if ((len - wire::kV3QueryHeaderBytes) / 4 < sources) return q;
  q = IgmpQuery(igmpVersion3, code, group);
  q.suppressFlagIs((msg[8] & 0x08) != 0);
  q.qrvIs(msg[8] & 0x07);
  q.qqicIs(msg[9]);
  for (size_t i = 0; i < sources; ++i) {
    q.sourceIs(Zenap::IpAddr(readU32(msg + wire::kV3QueryHeaderBytes + 4 * i)));
  }
  return q;
}

IgmpQuery doIgmpMembershipQueryParse(const Mox::Ptr<Zenap::Pkt>& pkt) {
  if (!pkt) return IgmpQuery();
  return doIgmpMembershipQueryParse(pkt->data(), pkt->len());
}

IgmpV3MembershipReport doIgmpV3MembershipReportParse(const U8* msg, size_t len) {
  IgmpV3MembershipReport report;
  if (!msg || len < wire::kV3ReportHeaderBytes || msg[0] != kV3MembershipReport) return report;
  const bool whole = wire::forEachRecord(msg, len, [&](const U8* rec, wire::RecordSpan) {
    IgmpGroupRecord r(igmpVersion3, RecordType(rec[0]), Zenap::IpAddr(readU32(rec + 4)), rec[1]);
    const size_t sources = readU16(rec + 2);
    for (size_t i = 0; i < sources; ++i) {
      r.sourceIs(Zenap::IpAddr(readU32(rec + wire::kRecordHeaderBytes + 4 * i)));
    }
    report.groupRecordIs(std::move(r));
  });
  if (!whole) return IgmpV3MembershipReport();
  report.validIs(true);
  return report;
}

IgmpV3MembershipReport doIgmpV3MembershipReportParse(const Mox::Ptr<Zenap::Pkt>& pkt) {
  if (!pkt) return IgmpV3MembershipReport();
  return doIgmpV3MembershipReportParse(pkt->data(), pkt->len());
}

}  // namespace Gmp::Igmp
