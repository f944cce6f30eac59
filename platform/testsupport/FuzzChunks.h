// Fuzz input read as a series of IPv4 packets, each behind three bytes:
//   byte 0  flags for the target; bit 2 makes the IPv4 header checksum and
//           total length right, bit 3 the checksum of the message after the
//           header (where the header length the bytes claim fits)
//   byte 1  a clock step for the target
//   byte 2  n, the packet's length
//   n bytes the IPv4 packet
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zenap::Testing {

struct FuzzChunk {
  uint8_t flags = 0;
  uint8_t advance = 0;
  std::string ip;
};

// Mends the IPv4 header checksum and total length (flags bit 2) and the
// checksum of the message after the header (bit 3) where the header length
// the bytes claim fits.
void mendChecksums(uint8_t flags, std::string* ip);

class FuzzChunks {
 public:
  FuzzChunks(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The next whole chunk, its checksums mended as its flags ask; false at
  // the end of the input.
  bool next(FuzzChunk* c);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace Zenap::Testing
