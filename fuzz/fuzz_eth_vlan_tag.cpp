// Feeds arbitrary frames to the Ethernet-level helpers: reading, stripping
// and inserting the 802.1Q tag, the multiplexer's egress tagging and its
// demultiplexing by VLAN id. Each result is checked against the bytes it
// came from; the sanitizers watch every read.
//
//   byte 0  bits 0-3 with byte 1: the VLAN to send in (1..4094);
//           bit 4 send tagged, bit 5 copy before transmit
//   byte 1  see byte 0
//   byte 2  the read window's begin offset
//   rest    the frame
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Bridging/VlanId.h"
#include "ManualLoop.h"
#include "Zenap/IntfId.h"
#include "Zenap/Pam.h"
#include "Zenap/Pkt.h"
#include "Zenap/VlanPktMultiplexer.h"

namespace {

using Zenap::globalPktManager;
using Zenap::U16;
using Zenap::U8;

void check(bool ok) {
  if (!ok) abort();
}

// What the helpers must say about a frame, worked out from the bytes alone.
struct Expected {
  bool tpid, whole;
  U16 vlan;
};
Expected expected(const std::string& f) {
  const bool tpid = f.size() >= 14 && U8(f[12]) == 0x81 && U8(f[13]) == 0x00;
  const bool whole = tpid && f.size() >= 18;
  U16 vlan = 0;
  if (tpid) vlan = whole ? U16((U8(f[14]) & 0x0f) << 8 | U8(f[15])) : Zenap::kVlanIdInvalid;
  return {tpid, whole, vlan};
}

void tagHelpers(const std::string& f, size_t begin) {
  const Expected e = expected(f);
  auto pkt = globalPktManager()->newPkt(f);
  pkt->beginOffsetIs(begin);
  check(Zenap::vlanIdFromEthPkt(pkt) == e.vlan);
  check(Zenap::ethPktIsTagged(pkt) == e.whole);

  // Stripping a copy: the original keeps its bytes.
  auto copy = globalPktManager()->newShallowCopy(pkt);
  check(Zenap::stripPktVlanTag(copy) == e.whole);
  check(pkt->stringValue() == f);
  const std::string want = e.whole ? f.substr(0, 12) + f.substr(16) : f;
  check(copy->stringValue() == want);
  check(copy->beginOffset() <= copy->endOffset() && copy->endOffset() <= copy->frameLen());

  // Inserting, then stripping, gives the frame back.
  auto tagged = globalPktManager()->newShallowCopy(pkt);
  if (Zenap::insertPktVlanTag(tagged, 0x0123, 3)) {
    check(f.size() >= 14);
    check(Zenap::vlanIdFromEthPkt(tagged) == 0x0123);
    check(Zenap::stripPktVlanTag(tagged));
    check(tagged->stringValue() == f);
  } else {
    check(f.size() < 14 && tagged->stringValue() == f);
  }
}

void egress(const std::string& f, size_t begin, Bridging::VlanId vlan, bool tagged, bool copy) {
  const Expected e = expected(f);
  auto out = Mox::make<Zenap::MemPam>();
  auto mux = Mox::make<Zenap::VlanPktMultiplexer>(nullptr, Zenap::IntfId("Ethernet1"));
  mux->innerPamIs(out);
  mux->copyPktBeforeTxIs(copy);
  auto pkt = globalPktManager()->newPkt(f);
  pkt->beginOffsetIs(begin);
  const size_t b = pkt->beginOffset(), en = pkt->endOffset();
  mux->handleVerifiedTxPkt(vlan, pkt, tagged);
  check(pkt->stringValue() == f && pkt->beginOffset() == b && pkt->endOffset() == en);
  if (f.size() < 14 || (e.tpid && !e.whole)) {
    check(out->sent().empty());
    return;
  }
  check(out->sent().size() == 1);
  const std::string& s = out->sent()[0].bytes;
  const std::string rest = f.substr(e.whole ? 16 : 12);
  if (tagged) {
    const U16 tci = U16((e.whole ? (U8(f[14]) << 8) & 0xf000 : 0) | vlan.value());
    std::string tag = "\x81";
    tag += '\0';
    tag += char(tci >> 8);
    tag += char(tci & 0xff);
    check(s == f.substr(0, 12) + tag + rest);
  } else {
    check(s == f.substr(0, 12) + rest);
  }
}

void demux(const std::string& f) {
  const Expected e = expected(f);
  auto in = Mox::make<Zenap::MemPam>();
  auto mux = Mox::make<Zenap::VlanPamMultiplexer>(nullptr, Zenap::IntfId("l2QuerierLink"));
  mux->innerPamIs(in);
  Mox::Ptr<Zenap::VlanPam> sockets[] = {Zenap::VlanPam::VlanPamIs("1", mux),
                                        Zenap::VlanPam::VlanPamIs("4094", mux)};
  for (auto& s : sockets) mux->vlanPamIs(s);
  in->inject(f);
  Mox::activityManager()->drain();
  size_t delivered = 0;
  for (auto& s : sockets) {
    while (auto pkt = s->rxPkt()) {
      check(pkt->stringValue() == f && s->vlanId().value() == e.vlan);
      ++delivered;
    }
  }
  const bool wanted = e.whole && (e.vlan == 1 || e.vlan == 4094);
  check(delivered == (wanted ? 1u : 0u));
  check(mux->rxDrops() == (wanted ? 0u : 1u));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Mox::Testing::ManualLoop loop;
  const U16 v = U16((data[0] & 0x0f) << 8 | data[1]);
  const Bridging::VlanId vlan(v == 0 || v > 4094 ? 1 : v);
  const std::string f(reinterpret_cast<const char*>(data) + 3, size - 3);
  tagHelpers(f, data[2]);
  egress(f, data[2], vlan, data[0] & 0x10, data[0] & 0x20);
  demux(f);
  return 0;
}
