// Packets, the packet manager, the Internet checksum and the tag helpers.
#include "Zenap/Pkt.h"

#include <algorithm>
#include <cstring>

namespace Zenap {

// The frame starts behind spare room, so headers can be put in front without moving the payload.
Pkt::Pkt() : buf_(Mox::make<Buffer>(kHeadroom)), start_(kHeadroom) {}

Pkt::Pkt(std::string_view bytes)
    : buf_(Mox::make<Buffer>(kHeadroom + bytes.size())), start_(kHeadroom), len_(bytes.size()),
      end_(bytes.size()) {
  if (!bytes.empty()) std::memcpy(buf_->bytes.data() + kHeadroom, bytes.data(), bytes.size());
}

// Only the bytes are shared; length, start and window belong to each copy. Code that changes bytes
// must therefore unshare first.
Pkt::Pkt(ShareTag, const Pkt& other)
    : buf_(other.buf_), start_(other.start_), len_(other.len_), begin_(other.begin_),
      end_(other.end_) {}

Pkt::~Pkt() = default;

// Fetch the pointer again after a call that resizes or replaces the buffer, or after a shallow
// copy, which would see writes through the old pointer.
U8* Pkt::mutableFrameData() {
  unshare();
  return buf_->bytes.data() + start_;
}

bool Pkt::sharesBuffer() const { return buf_->references() > 1; }

void Pkt::unshare() {
  if (!sharesBuffer()) return;
  auto copy = Mox::make<Buffer>(0);
  // The headroom is copied too, so start_ remains right for the new buffer.
  copy->bytes = buf_->bytes;
  buf_ = copy;
}

std::string Pkt::stringValue() const {
  return std::string(reinterpret_cast<const char*>(frameData()), len_);
}

void Pkt::stringValueIs(std::string_view bytes) {
  // A fresh buffer: a shallow copy keeps the old frame.
  auto b = Mox::make<Buffer>(kHeadroom + bytes.size());
  std::memcpy(b->bytes.data() + kHeadroom, bytes.data(), bytes.size());
  // Replaced only after the copy, so bytes may be a view of this packet's own frame.
  buf_ = b;
  start_ = kHeadroom;
  len_ = bytes.size();
  windowReset();
}

// Growth appends zeros and leaves the window as it was; shrinking cuts the tail and pulls the
// window in.
void Pkt::frameLenIs(size_t n) {
  if (n == len_) return;
  unshare();
  buf_->bytes.resize(start_ + n, 0);
  len_ = n;
  end_ = std::min(end_, len_);
  begin_ = std::min(begin_, end_);
}

// A range that reaches past the frame is clamped to it.
void Pkt::erase(size_t offset, size_t n) {
  offset = std::min(offset, len_);
  n = std::min(n, len_ - offset);
  if (n == 0) return;
  unshare();
  U8* f = buf_->bytes.data() + start_;
  size_t tail = len_ - offset - n;
  if (offset < tail) {
    // Fewer bytes in front: move them up and start the frame later.
    std::memmove(f + n, f, offset);
    start_ += n;
  } else {
    std::memmove(f + offset, f + offset + n, tail);
    buf_->bytes.resize(start_ + len_ - n);
  }
  len_ -= n;
  // Offsets inside the gap collapse to its start. After erase(12, 4), offset 10 stays, 14 becomes
  // 12 and 20 becomes 16.
  auto follow = [&](size_t o) { return o <= offset ? o : o < offset + n ? offset : o - n; };
  begin_ = follow(begin_);
  end_ = follow(end_);
}

// The window keeps begin_ <= end_ <= len_; here the begin pushes the end along, in endOffsetIs the
// end pulls the begin back.
void Pkt::beginOffsetIs(size_t n) {
  begin_ = std::min(n, len_);
  end_ = std::max(end_, begin_);
}

void Pkt::endOffsetIs(size_t n) {
  end_ = std::min(n, len_);
  begin_ = std::min(begin_, end_);
}

void Pkt::windowReset() {
  begin_ = 0;
  end_ = len_;
}

// Leaves the buffer unshared with start_ at n or more; prepend relies on both when it writes in
// front of the frame.
void Pkt::reserveHeadroom(size_t n) {
  if (start_ >= n && !sharesBuffer()) return;
  if (start_ >= n) {
    unshare();
    return;
  }
  // Takes kHeadroom more than asked, so the next headers fit without another copy.
  size_t room = n + kHeadroom;
  auto b = Mox::make<Buffer>(room + len_);
  std::memcpy(b->bytes.data() + room, frameData(), len_);
  buf_ = b;
  start_ = room;
}

// The new bytes are zero and the window is widened to include them, while its end stays on the
// same byte.
void Pkt::prepend(size_t n) {
  reserveHeadroom(n);
  start_ -= n;
  std::memset(buf_->bytes.data() + start_, 0, n);
  len_ += n;
  end_ += n;
  begin_ = 0;
}

// ---------------------------------------------------------------------------

Mox::Ptr<Pkt> PktManager::newPkt() const { return Mox::make<Pkt>(); }

Mox::Ptr<Pkt> PktManager::newPkt(std::string_view bytes) const { return Mox::make<Pkt>(bytes); }

Mox::Ptr<Pkt> PktManager::newShallowCopy(const Mox::Ptr<const Pkt>& pkt) const {
  if (!pkt) return nullptr;
  return Mox::Ptr<Pkt>(new Pkt(Pkt::ShareTag{}, *pkt));
}

const Mox::Ptr<PktManager>& globalPktManager() {
  static const Mox::Ptr<PktManager> manager = Mox::make<PktManager>();
  return manager;
}

// ---------------------------------------------------------------------------

U16 internetChecksum(const U8* p, size_t n) {
  Mox::U64 sum = 0;
  // Bytes pair up high byte first, whatever the host's byte order.
  for (size_t i = 0; i + 1 < n; i += 2) sum += U32(p[i]) << 8 | p[i + 1];
  // An odd last byte counts as the high half of a word padded with zero.
  if (n & 1) sum += U32(p[n - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  // Carries have been folded back in by now: 0x1fffe becomes 0xffff, which returns 0.
  return U16(~sum);
}

namespace {

constexpr size_t kAddrBytes = 12;
constexpr size_t kTagBytes = 4;

bool hasTpid(const Pkt& pkt) {
  return pkt.frameLen() >= EthHdr::kBytes && pkt.frameData()[12] == 0x81 &&
         pkt.frameData()[13] == 0x00;
}

// A tag and the EtherType behind it are all there.
bool taggedFrame(const Pkt& pkt) { return hasTpid(pkt) && pkt.frameLen() >= EthHdr::kTaggedBytes; }

}  // namespace

bool ethPktIsTagged(const Mox::Ptr<const Pkt>& pkt) { return pkt && taggedFrame(*pkt); }

// Returns 0 for an untagged frame and kVlanIdInvalid for one that ends inside the tag.
U16 vlanIdFromEthPkt(const Mox::Ptr<const Pkt>& pkt) {
  if (!pkt || !hasTpid(*pkt)) return 0;
  if (!taggedFrame(*pkt)) return kVlanIdInvalid;
  const U8* f = pkt->frameData();
  // The mask drops the priority and the bit below it: bytes 0x60 0x64 give 100.
  return U16((f[14] & 0x0f) << 8 | f[15]);
}

bool stripPktVlanTag(const Mox::Ptr<Pkt>& pkt) {
  if (!pkt || !taggedFrame(*pkt)) return false;
  // The addresses move up over the tag; the frame then starts 4 bytes later.
  pkt->erase(kAddrBytes, kTagBytes);
  return true;
}

bool insertPktVlanTag(const Mox::Ptr<Pkt>& pkt, U16 vlanId, U8 priority) {
  if (!pkt || pkt->frameLen() < EthHdr::kBytes) return false;
  // Read before prepend, which moves the window.
  size_t begin = pkt->beginOffset(), end = pkt->endOffset();
  pkt->prepend(kTagBytes);
  U8* f = pkt->mutableFrameData();
  // Moves both addresses to the new front, which opens a gap of 4 bytes at offset 12 for the tag.
  std::memmove(f, f + kTagBytes, kAddrBytes);
  // Priority 3 and VLAN 100 give 0x6000 | 0x64 = 0x6064.
  U16 tci = U16((priority & 0x7) << 13 | (vlanId & 0x0fff));
  f[12] = 0x81;
  f[13] = 0x00;
  f[14] = U8(tci >> 8);
  f[15] = U8(tci);
  // Window offsets keep pointing at the same bytes.
  auto follow = [](size_t o) { return o <= kAddrBytes ? o : o + kTagBytes; };
  pkt->endOffsetIs(follow(end));
  pkt->beginOffsetIs(follow(begin));
  return true;
}

EthAddr ipMcastMacAddr(IpAddr group) {
  return EthAddr(0x01, 0x00, 0x5e, U8(group.byte(1) & 0x7f), group.byte(2), group.byte(3));
}

}  // namespace Zenap
