// Builds an Ethernet + IPv4 frame around arbitrary IGMP bytes, leaves out
// the groups of some of its records, runs the report rewrite and checks the
// result: a rewritten report parses, its checksums and lengths are right
// and none of the left-out groups remains; a refused one is untouched.
//
// Input: byte 0 selects records by index (bit i: records i, i + 8, ...),
// byte 1 holds options (bit 0 Router Alert option, bit 1 trailing bytes,
// bit 2 force the report type, bit 3 list a group no record has), the rest
// is the IGMP message.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Bridging/IgmpSnooping/IgmpReportFilterEdit.h"
#include "Gmp/Igmp.h"
#include "Mox/Ptr.h"
#include "Zenap/Pkt.h"

namespace {

using Mox::U8;

void put16(std::string& s, size_t at, unsigned v) {
  s[at] = char(v >> 8);
  s[at + 1] = char(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Gmp::Igmp;
  if (size < 2 || size > 2 + 1400) return 0;
  const U8 pick = data[0];
  const U8 options = data[1];
  std::string msg(reinterpret_cast<const char*>(data + 2), size - 2);
  if ((options & 4) && !msg.empty()) msg[0] = char(kV3MembershipReport);

  const size_t ipBytes = (options & 1) ? 24 : 20;
  std::string ip(ipBytes, '\0');
  ip[0] = char(0x40 | ipBytes / 4);
  put16(ip, 2, unsigned(ipBytes + msg.size()));
  ip[8] = 1;
  ip[9] = 2;
  if (options & 1) ip.replace(20, 4, "\x94\x04\x00\x00", 4);
  put16(ip, 10, Zenap::internetChecksum(reinterpret_cast<const U8*>(ip.data()), ipBytes));
  const std::string eth("\x01\x00\x5e\x00\x00\x16\x00\x1c\x73\x00\x00\x01\x08\x00", 14);
  const std::string trailer = (options & 2) ? std::string(5, '\x5a') : std::string();

  auto pkt = Mox::make<Zenap::Pkt>(eth + ip + msg + trailer);
  pkt->beginOffsetIs(eth.size());
  auto ipHdr = Mox::make<Zenap::IpHdr>(pkt);
  const size_t msgOff = eth.size() + ipBytes;
  pkt->beginOffsetIs(msgOff);
  pkt->endOffsetIs(msgOff + msg.size());

  const IgmpV3MembershipReport before = doIgmpV3MembershipReportParse(pkt);
  auto list = GroupList::GroupListIs();
  for (size_t i = 0; i < before.groupRecordCount(); ++i) {
    if (pick & (1u << (i % 8))) list->groupListIs(before.groupRecord(i).groupAddress(), true);
  }
  if (options & 8) list->groupListIs(Zenap::IpAddr(0xeffffffe), true);
  size_t leftOut = 0;
  for (size_t i = 0; i < before.groupRecordCount(); ++i) {
    if (list->groupList(before.groupRecord(i).groupAddress())) ++leftOut;
  }

  const std::string frameBefore = pkt->stringValue();
  const bool ok = Bridging::IgmpSnooping::doIgmpV3MembershipReportFilterEdit(pkt, list, ipHdr);
  if (!ok) {
    if (pkt->stringValue() != frameBefore || pkt->beginOffset() != msgOff) abort();
    return 0;
  }
  if (!before.valid()) abort();
  if (leftOut == 0) {
    if (pkt->stringValue() != frameBefore) abort();
    return 0;
  }
  if (pkt->beginOffset() != msgOff || pkt->endOffset() != pkt->frameLen()) abort();
  if (Zenap::internetChecksum(pkt->data(), pkt->len()) != 0) abort();
  pkt->beginOffsetIs(eth.size());
  Zenap::IpHdr after(pkt);
  pkt->beginOffsetIs(msgOff);
  if (after.computedChecksum() != 0 || after.totalLength() != ipBytes + pkt->len()) abort();
  const IgmpV3MembershipReport r = doIgmpV3MembershipReportParse(pkt);
  if (!r.valid() || r.groupRecordCount() != before.groupRecordCount() - leftOut) abort();
  if (r.groupRecordCount() == 0) abort();
  // The records that stay, in their order, as they were.
  size_t k = 0;
  for (size_t i = 0; i < before.groupRecordCount(); ++i) {
    if (list->groupList(before.groupRecord(i).groupAddress())) continue;
    if (!(r.groupRecord(k++) == before.groupRecord(i))) abort();
  }
  return 0;
}
