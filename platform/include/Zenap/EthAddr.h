// An Ethernet (MAC) address.
#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "Mox/Types.h"

namespace Mox {
class TextReader;
}

namespace Zenap {

class EthAddr {
 public:
  using Bytes = std::array<Mox::U8, 6>;

  // All zero; also the "no address" value.
  constexpr EthAddr() = default;
  constexpr explicit EthAddr(const Bytes& b) : b_(b) {}
  constexpr EthAddr(Mox::U8 b0, Mox::U8 b1, Mox::U8 b2, Mox::U8 b3, Mox::U8 b4, Mox::U8 b5)
      : b_{b0, b1, b2, b3, b4, b5} {}
  // From six bytes in wire order.
  static EthAddr fromBytes(const Mox::U8* p);
  // From "01:00:5e:01:02:03" (one or two hex digits per byte, either case);
  // raises Mox::DeserializationException on other text.
  explicit EthAddr(std::string_view text);
  static std::optional<EthAddr> fromString(std::string_view text);

  constexpr const Bytes& bytes() const { return b_; }
  constexpr Mox::U8 byte(int i) const { return b_[size_t(i)]; }
  // Writes the six bytes in wire order.
  void copyTo(Mox::U8* p) const;
  // "01:00:5e:01:02:03": two lower-case hex digits per byte.
  std::string stringValue() const;

  constexpr bool isZero() const {
    for (auto v : b_)
      if (v) return false;
    return true;
  }
  // The group bit of the first byte.
  constexpr bool isMulticast() const { return b_[0] & 1; }

  // The six bytes as one number, first byte highest: its order is the
  // bytes' order, so keyed collections compare one word, not six bytes.
  // Outside constant evaluation it is one load and a byte swap: the ordered
  // maps keyed by address compare it at every step of a descent.
  constexpr Mox::U64 value() const {
    if (!std::is_constant_evaluated()) {
      Mox::U64 v = 0;
      std::memcpy(&v, b_.data(), b_.size());
      if constexpr (std::endian::native == std::endian::little) {
        return __builtin_bswap64(v) >> 16;
      } else {
        return v >> 16;
      }
    }
    return Mox::U64(b_[0]) << 40 | Mox::U64(b_[1]) << 32 | Mox::U64(b_[2]) << 24 |
           Mox::U64(b_[3]) << 16 | Mox::U64(b_[4]) << 8 | Mox::U64(b_[5]);
  }

  friend constexpr bool operator==(const EthAddr& a, const EthAddr& b) {
    return a.value() == b.value();
  }
  friend constexpr std::strong_ordering operator<=>(const EthAddr& a, const EthAddr& b) {
    return a.value() <=> b.value();
  }

 private:
  Bytes b_{};
};

std::ostream& operator<<(std::ostream& os, const EthAddr& a);
// Reading by the framework's text support (Mox/Text.h); false for bad text.
bool moxReadText(std::string_view text, EthAddr* out);
// Inside structured value texts the address is quoted, since ':' ends a
// plain token there.
std::string valueToStrep(const EthAddr& a);
void moxReadValue(Mox::TextReader& r, EthAddr* out);

}  // namespace Zenap

template <>
struct std::hash<Zenap::EthAddr> {
  size_t operator()(const Zenap::EthAddr& a) const noexcept {
    return std::hash<Mox::U64>()(a.value());
  }
};
