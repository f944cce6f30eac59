// Feeds received packets to the library querier, with the manual clock
// moving between them so that its query, other-querier and group-specific
// query timers run too, and checks what it prepares and reports.
//
// Each input builds a fresh querier (own address 10.0.0.5) and is read as a
// series of chunks:
//   byte 0  flags: bits 0-1 the version to query in (0 leaves the setting
//           as it is), bit 2 make the IPv4 header checksum and total length
//           right, bit 3 make the IGMP checksum right, bit 4 an 802.1Q tag
//           in front, bit 5 end the packet's window one byte before the
//           frame's end, bit 6 restart the querier, bit 7 stop it
//   byte 1  the clock moves by byte^2 / 16 seconds before the packet
//   byte 2  n, the packet's length
//   n bytes the IPv4 packet
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Gmp/Igmp.h"
#include "Gmp/Igmp/QuerierConfig.h"
#include "Gmp/Igmp/QuerierStatus.h"
#include "Gmp/IgmpQuerier.h"
#include "Kov/TimerWheel.h"
#include "FuzzChunks.h"
#include "ManualLoop.h"
#include "Zenap/Pkt.h"

namespace {

using Gmp::Igmp::QuerierSm;
using Mox::U8;

// Checks the querier's state and the query it holds; reads every byte of
// the query, so a packet outside its buffer shows.
class Checker : public QuerierSm::NotifieeConst {
 public:
  void onWritableCount() override { check(*notifier()); }

  static void check(const QuerierSm& q) {
    const auto st = q.querierState();
    if (st != Gmp::Igmp::querierStateQuerier && q.sendPkt()) abort();
    if (st == Gmp::Igmp::querierStateNonQuerier && !(q.querierAddr() < q.ipAddr())) abort();
    if (q.pendingGroupCount() > QuerierSm::kMaxPendingGroups) abort();
    const auto& pkt = q.sendPkt();
    if (!pkt) return;
    if (pkt->headroom() < QuerierSm::kTxHeadroom) abort();
    const U8* p = pkt->frameData();
    const size_t n = pkt->frameLen();
    if (Zenap::internetChecksum(p, n) != 0) abort();
    const Gmp::Igmp::IgmpQuery parsed = Gmp::Igmp::doIgmpMembershipQueryParse(p, n);
    if (!parsed.valid() || parsed.groupAddress() != q.dstGroup()) abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Mox::Testing::ManualLoop manual;
  auto wheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  auto config = Mox::make<Gmp::Igmp::QuerierConfig>("10");
  auto status = Mox::make<Gmp::Igmp::QuerierStatus>();
  auto querier = Mox::make<QuerierSm>(config, status, Zenap::IpAddr(10, 0, 0, 5), 1500, 0, wheel,
                                      wheel, wheel);
  auto checker = Mox::make<Checker>();
  checker->notifierIs(querier.ptr());

  const std::string tag("\x81\x00\x00\x0a", 4);
  const std::string eth("\x01\x00\x5e\x00\x00\x01\x02\x00\x00\x00\x00\x01", 12);
  Zenap::Testing::FuzzChunks chunks(data, size);
  Zenap::Testing::FuzzChunk chunk;
  while (chunks.next(&chunk)) {
    const U8 flags = chunk.flags;
    const std::string& ip = chunk.ip;
    if (flags & 3) config->querierVersionIs(Gmp::Igmp::IgmpVersion(flags & 3));
    if (flags & 64) querier->handleInitialized();
    if (flags & 128) querier->doSetTimer(QuerierSm::queryTimerId, Mox::inf);

    manual.advanceBy(double(chunk.advance) * chunk.advance / 16.0);
    const std::string front = eth + ((flags & 16) ? tag : std::string()) + std::string("\x08\x00", 2);
    auto pkt = Mox::make<Zenap::Pkt>(front + ip);
    pkt->beginOffsetIs(front.size());
    if ((flags & 32) && pkt->endOffset() > front.size()) pkt->endOffsetIs(pkt->endOffset() - 1);
    querier->doRxPkt(pkt);
    Checker::check(*querier);
  }
  // Let every timer run for a while.
  manual.advanceBy(3000.0);
  Checker::check(*querier);
  checker->notifierIs(nullptr);
  return 0;
}
