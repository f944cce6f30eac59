// An Ethernet (MAC) address.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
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

// Held as one number, the first byte highest, so that the keyed collections'
// searches compare one word an entry: the number's order is the bytes' order.
class EthAddr {
 public:
  using Bytes = std::array<Mox::U8, 6>;

  // All zero; also the "no address" value.
  constexpr EthAddr() = default;
  constexpr explicit EthAddr(const Bytes& b) : v_(pack(b[0], b[1], b[2], b[3], b[4], b[5])) {}
  constexpr EthAddr(Mox::U8 b0, Mox::U8 b1, Mox::U8 b2, Mox::U8 b3, Mox::U8 b4, Mox::U8 b5)
      : v_(pack(b0, b1, b2, b3, b4, b5)) {}
  // From six bytes in wire order.
  static EthAddr fromBytes(const Mox::U8* p);
  // From "01:00:5e:01:02:03" (one or two hex digits per byte, either case);
  // raises Mox::DeserializationException on other text.
  explicit EthAddr(std::string_view text);
  static std::optional<EthAddr> fromString(std::string_view text);

  constexpr Bytes bytes() const {
    return {byte(0), byte(1), byte(2), byte(3), byte(4), byte(5)};
  }
  constexpr Mox::U8 byte(int i) const { return Mox::U8(v_ >> (8 * (5 - i))); }
  // Writes the six bytes in wire order.
  void copyTo(Mox::U8* p) const;
  // "01:00:5e:01:02:03": two lower-case hex digits per byte.
  std::string stringValue() const;

  constexpr bool isZero() const { return v_ == 0; }
  // The group bit of the first byte.
  constexpr bool isMulticast() const { return byte(0) & 1; }

  // The six bytes as one number, first byte highest.
  constexpr Mox::U64 value() const { return v_; }

  friend constexpr bool operator==(const EthAddr& a, const EthAddr& b) { return a.v_ == b.v_; }
  friend constexpr std::strong_ordering operator<=>(const EthAddr& a, const EthAddr& b) {
    return a.v_ <=> b.v_;
  }

 private:
  static constexpr Mox::U64 pack(Mox::U8 b0, Mox::U8 b1, Mox::U8 b2, Mox::U8 b3, Mox::U8 b4,
                                 Mox::U8 b5) {
    return Mox::U64(b0) << 40 | Mox::U64(b1) << 32 | Mox::U64(b2) << 24 | Mox::U64(b3) << 16 |
           Mox::U64(b4) << 8 | Mox::U64(b5);
  }

  Mox::U64 v_ = 0;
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
