// A small address value that the test schemas use as an outside type: it
// brings its own text form and reader, as the network values do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace MoxTest {

struct Addr {
  uint32_t value = 0;

  bool operator==(const Addr& o) const { return value == o.value; }
  bool operator<(const Addr& o) const { return value < o.value; }
};

inline Addr addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return Addr{uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d};
}

inline std::ostream& operator<<(std::ostream& os, const Addr& a) {
  return os << (a.value >> 24) << '.' << (a.value >> 16 & 0xff) << '.' << (a.value >> 8 & 0xff)
            << '.' << (a.value & 0xff);
}

// Dotted quad, nothing else.
inline bool moxReadText(std::string_view s, Addr* out) {
  uint32_t v = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    uint32_t part = 0;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 4) {
      part = part * 10 + uint32_t(s[i++] - '0');
      ++digits;
    }
    if (part > 255) return false;
    v = v << 8 | part;
    if (++parts < 4) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
  }
  if (i != s.size()) return false;
  out->value = v;
  return true;
}

}  // namespace MoxTest
