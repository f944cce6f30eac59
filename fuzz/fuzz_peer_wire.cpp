// The peer channel's decoder on arbitrary bytes: the stream is cut into
// messages, each decoded by its type, and the edits applied as the channel
// applies them (a whole status built aside, then mirrored). Besides not
// crashing or reading out of bounds: what was built, sent again as a whole
// status, decodes to the same, and a message refused takes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Peer/PeerWire.h"

namespace {

namespace Snoop = Bridging::IgmpSnooping;

bool same(const Snoop::SyncStatus& a, const Snoop::SyncStatus& b) {
  auto copy = Mox::make<Snoop::SyncStatus>("copy");
  Peer::mirrorStatus(b, *copy);
  return !Peer::mirrorStatus(a, *copy);
}

void roundTrip(const Snoop::SyncStatus& s) {
  std::vector<std::string> payloads(1);
  Peer::snapshotOps(s, [&](const Peer::Op& op) {
    Peer::Writer w;
    Peer::encodeOp(w, op);
    if (payloads.back().size() + w.size() > Peer::kMaxPayload) payloads.emplace_back();
    payloads.back() += w.bytes();
  });
  auto back = Mox::make<Snoop::SyncStatus>("back");
  for (const std::string& p : payloads) {
    std::vector<Peer::Op> ops;
    std::string error;
    if (!Peer::decodeOps(p, &ops, &error)) std::abort();  // what was encoded must decode
    for (const Peer::Op& op : ops) Peer::applyOp(*back, op);
  }
  if (!same(s, *back)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto peer = Mox::make<Snoop::SyncStatus>("peerStatus");
  Mox::Ptr<Snoop::SyncStatus> staging;
  Peer::FrameReader in;
  // Fed in pieces, as a socket would hand them over.
  size_t off = 0;
  size_t piece = size > 0 ? size_t(data[0] % 7) + 1 : 1;
  bool bad = false;
  while (off < size && !bad) {
    const size_t n = std::min(piece, size - off);
    in.feed(data + off, n);
    off += n;
    piece = piece * 3 + 1;
    Peer::Frame f;
    std::string error;
    for (;;) {
      const auto r = in.next(&f, &error);
      if (r == Peer::FrameReader::Result::needMore) break;
      if (r == Peer::FrameReader::Result::bad) {
        bad = true;
        break;
      }
      if (f.payload.size() > Peer::kMaxPayload) std::abort();
      switch (f.type) {
        case Peer::MsgType::hello: {
          Peer::Hello h;
          Peer::decodeHello(f.payload, &h, &error);
          break;
        }
        case Peer::MsgType::facts: {
          Peer::MlagFacts m;
          if (Peer::decodeFacts(f.payload, &m, &error)) {
            Peer::MlagFacts back;
            if (!Peer::decodeFacts(Peer::encodeFacts(m), &back, &error) || !(back == m)) std::abort();
          }
          break;
        }
        case Peer::MsgType::keepalive: {
          double c = 0;
          Peer::decodeKeepalive(f.payload, &c, &error);
          break;
        }
        case Peer::MsgType::snapshotBegin:
          staging = Mox::make<Snoop::SyncStatus>("staging");
          break;
        case Peer::MsgType::snapshotEnd:
          if (staging) {
            Peer::mirrorStatus(*staging, *peer);
            if (!same(*staging, *peer)) std::abort();
            staging = nullptr;
          }
          break;
        case Peer::MsgType::ops: {
          std::vector<Peer::Op> ops{Peer::Op()};
          if (!Peer::decodeOps(f.payload, &ops, &error)) {
            if (!ops.empty() && ops.size() != 1) std::abort();  // a refusal takes nothing
            break;
          }
          for (const Peer::Op& op : ops) Peer::applyOp(staging ? *staging : *peer, op);
          break;
        }
      }
    }
  }
  roundTrip(*peer);
  if (staging) roundTrip(*staging);
  return 0;
}
