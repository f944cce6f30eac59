// Big-endian stores and loads for the fast-trace file layout.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace Rapilog::detail {

// Writes the low bytes of v, most significant first: 0x1234 in 2 bytes gives 0x12, 0x34. The
// swapped value goes out through memcpy because p need not be aligned.
inline void store(uint8_t* p, uint64_t v, unsigned bytes) {
  // The widths records use, in one swap and one store each.
  if constexpr (std::endian::native == std::endian::little) {
    switch (bytes) {
      case 1:
        p[0] = static_cast<uint8_t>(v);
        return;
      case 2: {
        const uint16_t b = __builtin_bswap16(static_cast<uint16_t>(v));
        std::memcpy(p, &b, sizeof b);
        return;
      }
      case 4: {
        const uint32_t b = __builtin_bswap32(static_cast<uint32_t>(v));
        std::memcpy(p, &b, sizeof b);
        return;
      }
      case 8: {
        const uint64_t b = __builtin_bswap64(v);
        std::memcpy(p, &b, sizeof b);
        return;
      }
      default:
        break;
    }
  }
  // Handles other widths, and all widths on hosts that are not little-endian. For 3 bytes the
  // shifts are 16, 8 and 0.
  for (unsigned i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}
// Each step shifts the earlier bytes up by eight, so 0x12, 0x34 gives 0x1234 on any host; bytes
// must be at most 8 or the first ones fall off the top.
inline uint64_t load(const uint8_t* p, unsigned bytes) {
  uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}
inline void store16(uint8_t* p, uint16_t v) { store(p, v, 2); }
inline void store32(uint8_t* p, uint32_t v) { store(p, v, 4); }
inline void store64(uint8_t* p, uint64_t v) { store(p, v, 8); }
inline uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(load(p, 2)); }
inline uint32_t load32(const uint8_t* p) { return static_cast<uint32_t>(load(p, 4)); }
inline uint64_t load64(const uint8_t* p) { return load(p, 8); }

// Stores the bit pattern, so loadDouble gets the same bits back.
inline void storeDouble(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  store64(p, bits);
}
inline double loadDouble(const uint8_t* p) {
  uint64_t bits = load64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Header field offsets.
inline constexpr unsigned kVersion = 8;
inline constexpr unsigned kHeaderSize = 12;
inline constexpr unsigned kSlotSize = 16;
inline constexpr unsigned kPid = 20;
inline constexpr unsigned kNextSeq = 24;
inline constexpr unsigned kOpenTime = 32;
inline constexpr unsigned kDescOffset = 40;
inline constexpr unsigned kDescCapacity = 44;
inline constexpr unsigned kDescUsed = 48;
inline constexpr unsigned kDescCount = 52;
inline constexpr unsigned kTag = 56;
inline constexpr unsigned kDescRefused = 60;
inline constexpr unsigned kRings = 64;
// An entry is a 32-bit offset, a 32-bit slot count and a 64-bit count of records written. Between
// kRings and kLabel there is room for (224 - 64) / 16 = 10 entries.
inline constexpr unsigned kRingEntrySize = 16;
inline constexpr unsigned kLabel = 224;
inline constexpr unsigned kLabelSize = 32;
// Size, id and line take 4 bytes each and the three text lengths 2 each, 18 in all; the last two
// bytes stay zero.
inline constexpr unsigned kDescEntryHeader = 20;
inline constexpr char kMagic[8] = {'R', 'A', 'P', 'I', 'L', 'O', 'G', '\0'};
inline constexpr uint32_t kFormatVersion = 1;

}  // namespace Rapilog::detail
