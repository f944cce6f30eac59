// The name of an interface ("Ethernet1", "Port-Channel10", "Switch", ...).
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace Zenap {

class IntfId {
 public:
  // The empty id: no interface.
  IntfId() = default;
  explicit IntfId(std::string name) : name_(std::move(name)) {}
  explicit IntfId(std::string_view name) : name_(name) {}
  explicit IntfId(const char* name) : name_(name ? name : "") {}
  // Every text is a name; present for symmetry with the other value types.
  static std::optional<IntfId> fromString(std::string_view text) { return IntfId(text); }

  const std::string& stringValue() const { return name_; }
  bool empty() const { return name_.empty(); }
  // The name as reports print it: Ethernet3 -> Et3, Port-Channel5 -> Po5,
  // Vlan10 -> Vl10, Management1 -> Ma1, Loopback0 -> Lo0, Vxlan1 -> Vx1,
  // Tunnel2 -> Tu2; a "Peer" or "Peer-" prefix stays as "Peer" in front of
  // the shortened rest (Peer-Ethernet1 -> PeerEt1). Other names unchanged.
  std::string shortName() const;

  friend bool operator==(const IntfId& a, const IntfId& b) = default;
  // Natural order: runs of digits compare as numbers, so Ethernet2 comes
  // before Ethernet10 and Ethernet1/2 before Ethernet1/10. Names that differ
  // only in leading zeros are ordered by their plain text.
  friend std::strong_ordering operator<=>(const IntfId& a, const IntfId& b);

 private:
  std::string name_;
};

std::ostream& operator<<(std::ostream& os, const IntfId& i);
// Reading by the framework's text support (Mox/Text.h); every text is a name.
bool moxReadText(std::string_view text, IntfId* out);

}  // namespace Zenap

template <>
struct std::hash<Zenap::IntfId> {
  size_t operator()(const Zenap::IntfId& i) const noexcept {
    return std::hash<std::string>()(i.stringValue());
  }
};
