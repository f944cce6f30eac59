// The network value types: IPv4 and Ethernet addresses, interface names and
// VLAN ids.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
#include <map>
#include <unordered_map>
#include <vector>
#include <ostream>

#include "Bridging/VlanId.h"
#include "Mox/Exception.h"
#include "Mox/Text.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"

namespace Zenap {

using Mox::U32;
using Mox::U8;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits text at sep into exactly n non-empty parts.
template <size_t N>
bool splitExactly(std::string_view text, char sep, std::string_view (&parts)[N]) {
  size_t i = 0;
  for (size_t k = 0; k < N; ++k) {
    // The last part runs to the end of the text, so a surplus separator stays in it and fails the
    // callers' digit checks: 1.2.3.4.5 leaves 4.5 as the fourth part.
    size_t next = k + 1 < N ? text.find(sep, i) : text.size();
    if (next == std::string_view::npos) return false;
    parts[k] = text.substr(i, next - i);
    if (parts[k].empty()) return false;
    i = next + 1;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// IpAddr

std::optional<IpAddr> IpAddr::fromString(std::string_view text) {
  std::string_view parts[4];
  if (!splitExactly(text, '.', parts)) return std::nullopt;
  U32 v = 0;
  for (auto part : parts) {
    // At most three digits also keeps octet far from overflow. Leading zeros are accepted and read
    // as decimal, so 010 is 10.
    if (part.size() > 3) return std::nullopt;
    U32 octet = 0;
    for (char c : part) {
      if (!isDigit(c)) return std::nullopt;
      octet = octet * 10 + U32(c - '0');
    }
    if (octet > 255) return std::nullopt;
    v = v << 8 | octet;
  }
  return IpAddr(v);
}

// Throws where fromString returns nullopt; both accept the same texts.
IpAddr::IpAddr(std::string_view dotted) {
  auto a = fromString(dotted);
  if (!a) throw Mox::DeserializationException("not an IPv4 address: '" + std::string(dotted) + "'");
  value_ = a->value_;
}

std::string IpAddr::stringValue() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", byte(0), byte(1), byte(2), byte(3));
  return buf;
}

std::ostream& operator<<(std::ostream& os, const IpAddr& a) { return os << a.stringValue(); }

// On failure out keeps its value.
bool moxReadText(std::string_view text, IpAddr* out) {
  auto a = IpAddr::fromString(text);
  if (a) *out = *a;
  return a.has_value();
}

// ---------------------------------------------------------------------------
// EthAddr

EthAddr EthAddr::fromBytes(const U8* p) { return EthAddr(p[0], p[1], p[2], p[3], p[4], p[5]); }

std::optional<EthAddr> EthAddr::fromString(std::string_view text) {
  std::string_view parts[6];
  if (!splitExactly(text, ':', parts)) return std::nullopt;
  Bytes b;
  for (size_t k = 0; k < b.size(); ++k) {
    // A single digit is enough for a part, so a reads as 0x0a.
    if (parts[k].size() > 2) return std::nullopt;
    int v = 0;
    for (char c : parts[k]) {
      int d = hexDigit(c);
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
    }
    b[k] = U8(v);
  }
  return EthAddr(b);
}

EthAddr::EthAddr(std::string_view text) {
  auto a = fromString(text);
  if (!a)
    throw Mox::DeserializationException("not an Ethernet address: '" + std::string(text) + "'");
  v_ = a->v_;
}

void EthAddr::copyTo(U8* p) const {
  for (int i = 0; i < 6; ++i) p[i] = byte(i);
}

std::string EthAddr::stringValue() const {
  // Six pairs of digits, five colons and the terminating null.
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", byte(0), byte(1), byte(2),
                byte(3), byte(4), byte(5));
  return buf;
}

std::ostream& operator<<(std::ostream& os, const EthAddr& a) { return os << a.stringValue(); }

bool moxReadText(std::string_view text, EthAddr* out) {
  auto a = EthAddr::fromString(text);
  if (a) *out = *a;
  return a.has_value();
}

std::string valueToStrep(const EthAddr& a) { return Mox::quoteText(a.stringValue()); }

void moxReadValue(Mox::TextReader& r, EthAddr* out) {
  std::string tok;
  if (!r.token(&tok)) Mox::throwBadText(r.rest(), "Zenap::EthAddr");
  *out = Mox::fromText<EthAddr>(tok, "Zenap::EthAddr");
}

// ---------------------------------------------------------------------------
// IntfId

namespace {

struct ShortPrefix {
  std::string_view longName;
  std::string_view shortName;
};

constexpr ShortPrefix kShortPrefixes[] = {
    {"Ethernet", "Et"}, {"Port-Channel", "Po"}, {"Vlan", "Vl"},   {"Management", "Ma"},
    {"Loopback", "Lo"}, {"Vxlan", "Vx"},        {"Tunnel", "Tu"},
};

// The digit after the long name is required: Vlan10 becomes Vl10, while Vlan alone or Vlanx stays
// as it is.
std::string shorten(std::string_view name) {
  for (const auto& p : kShortPrefixes) {
    if (name.size() > p.longName.size() && name.substr(0, p.longName.size()) == p.longName &&
        isDigit(name[p.longName.size()])) {
      return std::string(p.shortName) + std::string(name.substr(p.longName.size()));
    }
  }
  return std::string(name);
}

}  // namespace

// Peer-Ethernet3 becomes PeerEt3: the hyphen goes and the rest is shortened by itself. If the rest
// has no short form, the name comes back whole, hyphen included.
std::string IntfId::shortName() const {
  std::string_view name = stringValue();
  constexpr std::string_view kPeer = "Peer";
  if (name.size() > kPeer.size() && name.substr(0, kPeer.size()) == kPeer) {
    std::string_view rest = name.substr(kPeer.size());
    // The size check above guarantees that rest has a first character.
    if (rest.front() == '-') rest.remove_prefix(1);
    std::string shortRest = shorten(rest);
    if (shortRest != rest) return std::string(kPeer) + shortRest;
  }
  return shorten(name);
}

// Runs of digits compare as numbers and other characters by byte value, so Ethernet9 comes before
// Ethernet10. Only identical texts compare equal, which lets NaturalLess keep names such as Et1
// and Et01 as separate map keys.
std::strong_ordering naturalNameOrder(std::string_view x, std::string_view y) {
  // Skip the common prefix, backing up to the start of a digit run that it
  // ends in: up to there both names hold the same tokens.
  const size_t n = std::min(x.size(), y.size());
  // Backing up matters for Ethernet19 and Ethernet110: they share Ethernet1, and comparing the
  // leftover 9 and 10 would give the right answer only by luck, so the runs 19 and 110 are
  // compared whole.
  size_t k = 0;
  while (k < n && x[k] == y[k]) ++k;
  while (k > 0 && isDigit(x[k - 1])) --k;
  size_t i = k, j = k;
  while (i < x.size() && j < y.size()) {
    if (isDigit(x[i]) && isDigit(y[j])) {
      // Compare the two runs of digits as numbers: without leading zeros,
      // the longer run is the larger number.
      size_t xi = i, yj = j;
      while (i < x.size() && isDigit(x[i])) ++i;
      while (j < y.size() && isDigit(y[j])) ++j;
      while (xi + 1 < i && x[xi] == '0') ++xi;
      while (yj + 1 < j && y[yj] == '0') ++yj;
      size_t xn = i - xi, yn = j - yj;
      if (xn != yn) return xn <=> yn;
      int c = x.substr(xi, xn).compare(y.substr(yj, yn));
      if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      // Unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
      auto cx = static_cast<unsigned char>(x[i]), cy = static_cast<unsigned char>(y[j]);
      if (cx != cy) return cx <=> cy;
      ++i;
      ++j;
    }
  }
  bool xDone = i == x.size(), yDone = j == y.size();
  // A name that runs out first comes first: Et1 before Et1/1.
  if (xDone != yDone) return xDone ? std::strong_ordering::less : std::strong_ordering::greater;
  // Equal in natural order; only leading zeros can differ.
  return x <=> y;
}

namespace IntfIdTable {

namespace {

struct NaturalLess {
  bool operator()(std::string_view a, std::string_view b) const {
    return naturalNameOrder(a, b) < 0;
  }
};

// Gap between the ranks of neighbours after a renumbering.
constexpr uint64_t kRankStep = uint64_t(1) << 32;

struct Table {
  // The empty name takes id 0 and rank 0 before any other name, so intern can return 0 for it
  // without a lookup.
  Table() {
    names.emplace_back();
    byId.push_back(Entry{&names.back(), 0});
    byText.emplace(std::string_view(names.back()), 0);
    inOrder.emplace(std::string_view(names.back()), 0);
  }
  // Stable homes for the names.
  std::deque<std::string> names;
  // Indexed by id. Ranks rise in the order of inOrder, so comparing two ranks gives the natural
  // order without reading the names.
  std::vector<Entry> byId;
  // The keys here and in inOrder are views of strings in names, so those strings must not be
  // changed or removed.
  std::unordered_map<std::string_view, uint32_t> byText;
  std::map<std::string_view, uint32_t, NaturalLess> inOrder;
};

Table& table() {
  static Table* t = new Table();  // never destroyed: ids outlive everything
  return *t;
}

}  // namespace

// Start of the table's byId array. It is null until the first new name is interned, and must be
// refreshed after insertions because a growing vector can move.
const Entry* entries = nullptr;

const std::string& emptyName() {
  static const std::string* empty = new std::string();
  return *empty;
}

size_t size() { return table().byId.size(); }

// Equal texts give the same id, and new ids count up from 1. An id never changes, but a rank can,
// so a rank must not be remembered across a call that adds a name.
uint32_t intern(std::string_view name) {
  if (name.empty()) return 0;
  Table& t = table();
  if (auto it = t.byText.find(name); it != t.byText.end()) return it->second;
  const auto id = uint32_t(t.byId.size());
  t.names.emplace_back(name);
  // The map keys must view the stored string, as the caller's text may be gone after the call.
  const std::string_view text = t.names.back();
  t.byId.push_back(Entry{&t.names.back(), 0});
  t.byText.emplace(text, id);
  auto pos = t.inOrder.emplace(text, id).first;
  // The empty name is always first, so there is a name before this one.
  const uint64_t before = t.byId[std::prev(pos)->second].rank;
  auto after = std::next(pos);
  // Zero marks that no rank was found; it cannot be a real result, since it belongs to the empty
  // name.
  uint64_t rank = 0;
  if (after == t.inOrder.end()) {
    // Past the top of 64 bits this wraps to a smaller number, which the test below catches.
    rank = before + kRankStep;
  } else {
    const uint64_t next = t.byId[after->second].rank;
    // The new name goes halfway: between 0 and 2^32 it gets 2^31. Neighbours one apart leave no
    // whole number between them. A gap of 2^32 that is halved each time takes 32 names before that
    // happens.
    if (next - before >= 2) rank = before + (next - before) / 2;
  }
  if (rank == 0 || rank < before) {
    // No room between the neighbours (or past the top): spread every rank
    // out again, in order.
    uint64_t r = 0;
    // The new name is already in inOrder, so this loop ranks it too, and the empty name gets 0
    // again.
    for (const auto& [text2, id2] : t.inOrder) {
      t.byId[id2].rank = r;
      r += kRankStep;
    }
  } else {
    t.byId[id].rank = rank;
  }
  entries = t.byId.data();
  return id;
}

}  // namespace IntfIdTable

std::ostream& operator<<(std::ostream& os, const IntfId& i) { return os << i.stringValue(); }

bool moxReadText(std::string_view text, IntfId* out) {
  *out = IntfId(text);
  return true;
}

}  // namespace Zenap

// ---------------------------------------------------------------------------
// VlanId, VlanIdOrNone

namespace Bridging {
namespace {

constexpr const char* kVlanIdRangeText = "VlanId::value < 1 or > 4094 not allowed";
constexpr const char* kVlanIdOrNoneRangeText = "VlanIdOrNone::value > 4094 not allowed";

// Decimal digits only, no sign; nullopt otherwise.
std::optional<int64_t> parseDecimal(std::string_view text) {
  // Twelve digits fit easily in 64 bits, so the loop cannot overflow. The callers check the VLAN
  // range.
  if (text.empty() || text.size() > 12) return std::nullopt;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Text that is not a number raises DeserializationException here; a number out of range raises
// RangeException later, in the constructor that receives it.
int64_t parseOrThrow(std::string_view text) {
  auto v = parseDecimal(text);
  if (!v) throw Mox::DeserializationException("not a VLAN id: '" + std::string(text) + "'");
  return *v;
}

}  // namespace

VlanId::VlanId(int64_t value) {
  // Checked before narrowing to 16 bits, where 65537 would turn into 1.
  if (value < kMin || value > kMax) throw Mox::RangeException(kVlanIdRangeText);
  value_ = Mox::U16(value);
}

VlanId::VlanId(std::string_view text) : VlanId(parseOrThrow(text)) {}

// Bad digits and a bad range both give nullopt, so the constructor below cannot throw.
std::optional<VlanId> VlanId::fromString(std::string_view text) {
  auto v = parseDecimal(text);
  if (!v || *v < kMin || *v > kMax) return std::nullopt;
  return VlanId(*v);
}

VlanIdOrNone::VlanIdOrNone(int64_t value) {
  if (value < 0 || value > kMax) throw Mox::RangeException(kVlanIdOrNoneRangeText);
  value_ = Mox::U16(value);
}

VlanIdOrNone::VlanIdOrNone(std::string_view text) : VlanIdOrNone(parseOrThrow(text)) {}

std::optional<VlanIdOrNone> VlanIdOrNone::fromString(std::string_view text) {
  auto v = parseDecimal(text);
  // No lower bound is needed, because parseDecimal accepts no sign.
  if (!v || *v > kMax) return std::nullopt;
  return VlanIdOrNone(*v);
}

std::ostream& operator<<(std::ostream& os, const VlanId& v) { return os << v.value(); }
std::ostream& operator<<(std::ostream& os, const VlanIdOrNone& v) { return os << v.value(); }

// Returns false only for text that is not a number. A number out of range throws RangeException
// from the constructor, and out keeps its value in both cases.
bool moxReadText(std::string_view text, VlanId* out) {
  auto v = parseDecimal(text);
  if (v) *out = VlanId(*v);
  return v.has_value();
}

bool moxReadText(std::string_view text, VlanIdOrNone* out) {
  auto v = parseDecimal(text);
  if (v) *out = VlanIdOrNone(*v);
  return v.has_value();
}

}  // namespace Bridging
