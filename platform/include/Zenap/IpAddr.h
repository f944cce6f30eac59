// An IPv4 address, kept as a 32-bit number in host byte order.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "Mox/Types.h"

namespace Zenap {

class IpAddr {
 public:
  // 0.0.0.0.
  constexpr IpAddr() = default;
  // From the number a.b.c.d = a << 24 | b << 16 | c << 8 | d.
  constexpr explicit IpAddr(Mox::U32 value) : value_(value) {}
  constexpr IpAddr(Mox::U8 a, Mox::U8 b, Mox::U8 c, Mox::U8 d)
      : value_(Mox::U32(a) << 24 | Mox::U32(b) << 16 | Mox::U32(c) << 8 | d) {}
  // From dotted text ("10.0.0.1"); raises Mox::DeserializationException when
  // the text is not four decimal numbers 0..255 separated by dots.
  explicit IpAddr(std::string_view dotted);
  // The same without raising: nullopt for text that is not an address.
  static std::optional<IpAddr> fromString(std::string_view dotted);

  constexpr Mox::U32 value() const { return value_; }
  // Byte i of the address in network order (0 is the a of a.b.c.d).
  constexpr Mox::U8 byte(int i) const { return Mox::U8(value_ >> (8 * (3 - i))); }
  std::string stringValue() const;

  constexpr bool isZero() const { return value_ == 0; }
  // 224.0.0.0/4.
  constexpr bool isMulticast() const { return (value_ >> 28) == 0xe; }
  // The link-local block 224.0.0.0/24, never snooped and always flooded.
  constexpr bool isReservedMulticast() const { return (value_ >> 8) == 0xe00000; }

  friend constexpr bool operator==(IpAddr a, IpAddr b) = default;
  friend constexpr auto operator<=>(IpAddr a, IpAddr b) = default;

 private:
  Mox::U32 value_ = 0;
};

std::ostream& operator<<(std::ostream& os, const IpAddr& a);
// Reading by the framework's text support (Mox/Text.h); false for bad text.
bool moxReadText(std::string_view text, IpAddr* out);

}  // namespace Zenap

template <>
struct std::hash<Zenap::IpAddr> {
  size_t operator()(const Zenap::IpAddr& a) const noexcept {
    return std::hash<Mox::U32>()(a.value());
  }
};
