// The name of an interface ("Ethernet1", "Port-Channel10", "Switch", ...).
//
// Names are interned: an IntfId is a small integer into one process-wide
// table of names, so copying, comparing for equality and hashing cost what
// they cost for an integer. Each name also has a rank in the natural order
// of names, kept up to date as names are added, so ordered collections of
// interfaces compare two ranks. Names are never removed from the table.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace Zenap {

namespace IntfIdTable {
struct Entry {
  const std::string* name;
  uint64_t rank;
};
// The table by id; null until the first name is interned. Entry 0 is the
// empty name, the first in the order.
extern const Entry* entries;
const std::string& emptyName();
uint32_t intern(std::string_view name);
// How many names the table holds, the empty one included.
size_t size();
}  // namespace IntfIdTable

class IntfId {
 public:
  // The empty id: no interface.
  IntfId() = default;
  explicit IntfId(std::string_view name) : id_(IntfIdTable::intern(name)) {}
  explicit IntfId(const std::string& name) : IntfId(std::string_view(name)) {}
  explicit IntfId(const char* name) : IntfId(std::string_view(name ? name : "")) {}
  // Every text is a name; present for symmetry with the other value types.
  static std::optional<IntfId> fromString(std::string_view text) { return IntfId(text); }

  const std::string& stringValue() const {
    return id_ ? *IntfIdTable::entries[id_].name : IntfIdTable::emptyName();
  }
  bool empty() const { return id_ == 0; }
  // The name's number in the table: dense, 0 for the empty name, stable for
  // the life of the process. Good for indexing per-interface arrays.
  uint32_t id() const { return id_; }
  // The name as reports print it: Ethernet3 -> Et3, Port-Channel5 -> Po5,
  // Vlan10 -> Vl10, Management1 -> Ma1, Loopback0 -> Lo0, Vxlan1 -> Vx1,
  // Tunnel2 -> Tu2; a "Peer" or "Peer-" prefix stays as "Peer" in front of
  // the shortened rest (Peer-Ethernet1 -> PeerEt1). Other names unchanged.
  std::string shortName() const;

  friend bool operator==(IntfId a, IntfId b) { return a.id_ == b.id_; }
  // Natural order: runs of digits compare as numbers, so Ethernet2 comes
  // before Ethernet10 and Ethernet1/2 before Ethernet1/10. Names that differ
  // only in leading zeros are ordered by their plain text.
  friend std::strong_ordering operator<=>(IntfId a, IntfId b) {
    if (a.id_ == b.id_) return std::strong_ordering::equal;
    return IntfIdTable::entries[a.id_].rank <=> IntfIdTable::entries[b.id_].rank;
  }

 private:
  uint32_t id_ = 0;
};

// The natural order of two names, as IntfId orders them.
std::strong_ordering naturalNameOrder(std::string_view x, std::string_view y);

std::ostream& operator<<(std::ostream& os, const IntfId& i);
// Reading by the framework's text support (Mox/Text.h); every text is a name.
bool moxReadText(std::string_view text, IntfId* out);

}  // namespace Zenap

template <>
struct std::hash<Zenap::IntfId> {
  size_t operator()(const Zenap::IntfId& i) const noexcept { return i.id(); }
};
