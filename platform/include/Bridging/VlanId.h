// VLAN ids: VlanId is 1..4094, VlanIdOrNone also allows 0 for "no VLAN".
// A value outside the range raises Mox::RangeException.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "Mox/Types.h"

namespace Bridging {

class VlanId {
 public:
  static constexpr Mox::U16 kMin = 1;
  static constexpr Mox::U16 kMax = 4094;

  // VLAN 1.
  constexpr VlanId() = default;
  // Raises Mox::RangeException "VlanId::value < 1 or > 4094 not allowed".
  explicit VlanId(int64_t value);
  // From decimal text; raises Mox::DeserializationException for text that is
  // not a number and the range exception for a number out of range.
  explicit VlanId(std::string_view text);
  // nullopt for text that is not a number in range.
  static std::optional<VlanId> fromString(std::string_view text);

  constexpr Mox::U16 value() const { return value_; }
  std::string stringValue() const { return std::to_string(value_); }

  friend constexpr bool operator==(VlanId a, VlanId b) = default;
  friend constexpr auto operator<=>(VlanId a, VlanId b) = default;

 private:
  Mox::U16 value_ = 1;
};

class VlanIdOrNone {
 public:
  static constexpr Mox::U16 kMax = 4094;

  // 0, no VLAN.
  constexpr VlanIdOrNone() = default;
  // Raises Mox::RangeException "VlanIdOrNone::value > 4094 not allowed"
  // (also for a negative value).
  explicit VlanIdOrNone(int64_t value);
  constexpr VlanIdOrNone(VlanId v) : value_(v.value()) {}
  explicit VlanIdOrNone(std::string_view text);
  static std::optional<VlanIdOrNone> fromString(std::string_view text);

  constexpr Mox::U16 value() const { return value_; }
  constexpr bool isNone() const { return value_ == 0; }
  // The VLAN; raises the VlanId range exception for none.
  VlanId vlanId() const { return VlanId(value_); }
  std::string stringValue() const { return std::to_string(value_); }

  friend constexpr bool operator==(VlanIdOrNone a, VlanIdOrNone b) = default;
  friend constexpr auto operator<=>(VlanIdOrNone a, VlanIdOrNone b) = default;

 private:
  Mox::U16 value_ = 0;
};

std::ostream& operator<<(std::ostream& os, const VlanId& v);
std::ostream& operator<<(std::ostream& os, const VlanIdOrNone& v);
// Reading by the framework's text support (Mox/Text.h): false for text that
// is not a decimal number; a number out of range raises the range exception.
bool moxReadText(std::string_view text, VlanId* out);
bool moxReadText(std::string_view text, VlanIdOrNone* out);

}  // namespace Bridging

template <>
struct std::hash<Bridging::VlanId> {
  size_t operator()(const Bridging::VlanId& v) const noexcept {
    return std::hash<Mox::U16>()(v.value());
  }
};
template <>
struct std::hash<Bridging::VlanIdOrNone> {
  size_t operator()(const Bridging::VlanIdOrNone& v) const noexcept {
    return std::hash<Mox::U16>()(v.value());
  }
};
