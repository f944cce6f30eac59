// The version 3 report rewrite.

#include "Bridging/IgmpSnooping/IgmpReportFilterEdit.h"

#include <string>

#include "IgmpWire.h"

namespace Bridging::IgmpSnooping {

namespace wire = Gmp::Igmp::wire;
using Mox::U8;

bool doIgmpV3MembershipReportFilterEdit(const Mox::Ptr<Zenap::Pkt>& pkt,
                                        const Mox::Ptr<const Gmp::Igmp::GroupList>& groupList,
                                        const Mox::Ptr<const Zenap::IpHdr>& ipHdr) {
  if (!pkt || !groupList || !ipHdr || ipHdr->pkt().ptr() != pkt.ptr()) return false;
  const size_t frameLen = pkt->frameLen();
  const size_t msgOff = pkt->beginOffset();
  const size_t ipOff = ipHdr->offset();
  const size_t ipBytes = ipHdr->headerBytes();
  if (pkt->endOffset() > frameLen || ipBytes < Zenap::IpHdr::kMinBytes ||
      ipOff > frameLen || frameLen - ipOff < ipBytes || ipOff + ipBytes != msgOff) {
    return false;
  }

  // The header in front of the message, read from this frame.
  const U8* frame = pkt->frameData();
  const U8* ip = frame + ipOff;
  if ((ip[0] >> 4) != 4 || size_t(ip[0] & 0x0f) * 4 != ipBytes ||
      ip[9] != Zenap::IpHdr::kProtocolIgmp) {
    return false;
  }
  const size_t total = wire::readU16(ip + 2);
  if (total < ipBytes || total - ipBytes > pkt->len()) return false;
  const size_t msgLen = total - ipBytes;
  const U8* msg = frame + msgOff;
  if (msgLen < wire::kV3ReportHeaderBytes || msg[0] != Gmp::Igmp::kV3MembershipReport) {
    return false;
  }

  // The new message: the old header, then the records that stay.
  std::string out(reinterpret_cast<const char*>(msg), wire::kV3ReportHeaderBytes);
  size_t kept = 0;
  size_t removed = 0;
  const bool whole = wire::forEachRecord(msg, msgLen, [&](const U8* rec, wire::RecordSpan span) {
    if (groupList->groupList(Zenap::IpAddr(wire::readU32(rec + 4)))) {
      ++removed;
    } else {
      ++kept;
      out.append(reinterpret_cast<const char*>(rec), span.bytes);
    }
  });
  if (!whole || kept == 0) return false;
  if (removed == 0) return true;

  const size_t newTotal = ipBytes + out.size();
  std::string bytes(reinterpret_cast<const char*>(frame), msgOff);
  bytes += out;
  auto* b = reinterpret_cast<U8*>(bytes.data());
  U8* newMsg = b + msgOff;
  wire::writeU16(newMsg + 6, Mox::U16(kept));
  wire::writeU16(newMsg + 2, 0);
  wire::writeU16(newMsg + 2, Zenap::internetChecksum(newMsg, out.size()));
  U8* newIp = b + ipOff;
  wire::writeU16(newIp + 2, Mox::U16(newTotal));
  wire::writeU16(newIp + 10, 0);
  wire::writeU16(newIp + 10, Zenap::internetChecksum(newIp, ipBytes));

  pkt->stringValueIs(bytes);
  pkt->beginOffsetIs(msgOff);
  pkt->endOffsetIs(bytes.size());
  return true;
}

}  // namespace Bridging::IgmpSnooping
