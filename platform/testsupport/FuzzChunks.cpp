/*
 * Cuts fuzz input into chunks of a flags byte, an advance byte, a length byte and that many packet
 * bytes, then mends the packet's length and checksums as the flags ask.
 */
#include "FuzzChunks.h"

#include "Zenap/Pkt.h"

namespace Zenap::Testing {

namespace {

void put16(std::string& s, size_t at, unsigned v) {
  if (at + 1 >= s.size()) return;
  s[at] = char(v >> 8);
  s[at + 1] = char(v);
}

U16 checksum(const std::string& s, size_t from) {
  return internetChecksum(reinterpret_cast<const U8*>(s.data()) + from, s.size() - from);
}

}  // namespace

bool FuzzChunks::next(FuzzChunk* c) {
  if (at_ + 3 > size_) return false;
  const size_t n = data_[at_ + 2];
  if (at_ + 3 + n > size_) return false;
  c->flags = data_[at_];
  c->advance = data_[at_ + 1];
  c->ip.assign(reinterpret_cast<const char*>(data_ + at_ + 3), n);
  at_ += 3 + n;

  mendChecksums(c->flags, &c->ip);
  return true;
}

void mendChecksums(uint8_t flags, std::string* s) {
  std::string& ip = *s;
  // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
  const size_t ihl = ip.empty() ? 0 : size_t(U8(ip[0]) & 0x0f) * 4;
  if ((flags & 4) && ihl >= 20 && ihl <= ip.size()) {
    put16(ip, 2, unsigned(ip.size()));
    // The sum covers its own field, which must therefore be zero first.
    put16(ip, 10, 0);
    put16(ip, 10, internetChecksum(reinterpret_cast<const U8*>(ip.data()), ihl));
  }
  if ((flags & 8) && ihl >= 20 && ihl + 4 <= ip.size()) {
    put16(ip, ihl + 2, 0);
    put16(ip, ihl + 2, checksum(ip, ihl));
  }
}

}  // namespace Zenap::Testing
