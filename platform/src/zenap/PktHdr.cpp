// Header views over packets.
#include <algorithm>

#include "Zenap/Pkt.h"

namespace Zenap {

void PktView::u8Is(size_t at, U8 v) {
  // A write outside the available bytes is dropped without a report. mutableFrameData gives a
  // shared packet its own buffer first, so shallow copies keep the old value.
  if (has(at, 1)) pkt_->mutableFrameData()[offset_ + at] = v;
}

void PktView::u16Is(size_t at, U16 v) {
  if (!has(at, 2)) return;
  // Fetched after the range check, so a refused write does not copy a shared buffer.
  U8* p = pkt_->mutableFrameData() + offset_ + at;
  p[0] = U8(v >> 8);
  p[1] = U8(v);
}

void PktView::u32Is(size_t at, U32 v) {
  if (!has(at, 4)) return;
  U8* p = pkt_->mutableFrameData() + offset_ + at;
  p[0] = U8(v >> 24);
  p[1] = U8(v >> 16);
  p[2] = U8(v >> 8);
  p[3] = U8(v);
}

U16 PktView::computedChecksum(size_t n) const {
  // 0xffff stands for a range that is not all there.
  if (!has(0, n)) return 0xffff;
  return internetChecksum(pkt_->frameData() + offset_, n);
}

// ---------------------------------------------------------------------------

EthAddr EthHdr::dst() const {
  return has(0, 6) ? EthAddr::fromBytes(pkt()->frameData() + offset()) : EthAddr();
}

EthAddr EthHdr::src() const {
  return has(6, 6) ? EthAddr::fromBytes(pkt()->frameData() + offset() + 6) : EthAddr();
}

void EthHdr::dstIs(const EthAddr& a) {
  for (int i = 0; i < 6; ++i) u8Is(size_t(i), a.byte(i));
}

void EthHdr::srcIs(const EthAddr& a) {
  for (int i = 0; i < 6; ++i) u8Is(size_t(6 + i), a.byte(i));
}

// ---------------------------------------------------------------------------

U16 IpHdr::computedChecksum() const {
  if (headerBytes() < kMinBytes) return 0xffff;
  return PktView::computedChecksum(headerBytes());
}

void IpHdr::checksumUpdate() {
  if (headerBytes() < kMinBytes || !has(0, headerBytes())) return;
  // The field lies inside the summed range, so it must be zero while the sum is taken.
  checksumIs(0);
  checksumIs(PktView::computedChecksum(headerBytes()));
}

bool IpHdr::hasRouterAlert() const {
  // Options end at the header length or at the last byte present, whichever comes first.
  size_t end = std::min(headerBytes(), bytesPresent());
  size_t at = kMinBytes;
  while (at < end) {
    U8 type = u8(at);
    if (type == 0) return false;  // end of options
    if (type == 1) {              // no operation
      ++at;
      continue;
    }
    if (at + 1 >= end) return false;
    U8 len = u8(at + 1);
    // The length counts the type and length bytes themselves. A value of 0 would keep the loop in
    // place forever.
    if (len < 2 || at + len > end) return false;
    if (type == IpHdrRouterAlertOption::kType && len == IpHdrRouterAlertOption::kBytes) return true;
    at += len;
  }
  return false;
}

// ---------------------------------------------------------------------------

void IpHdrRouterAlertOption::fill() {
  optionTypeIs(kType);
  optionLengthIs(kBytes);
  valueIs(0);
}

void IgmpCommonHdr::checksumUpdate(size_t len) {
  // The sum covers len bytes from the start of the header, so the caller's length must include the
  // data behind it.
  if (!has(0, len) || len < kMinBytes) return;
  checksumIs(0);
  checksumIs(PktView::computedChecksum(len));
}

}  // namespace Zenap
