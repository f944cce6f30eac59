/*
 * Converts the flood and packet type enumerations between numbers and text, and builds a flooder
 * by name. Two name tables indexed by enumerator value drive both directions: nameOf turns a value
 * into text and lookup turns text into a value. Writing accepts unknown values, the Instance
 * functions throw Mox::RangeException, and moxReadText reports failure by returning false.
 */
#include "IgmpSnooping/flood/IgmpSnoopingFlood.h"

#include <array>
#include <ostream>

#include "Mox/Exception.h"

namespace Bridging::IgmpSnooping {

namespace {

// A name's position is its enumerator's number, so "floodTypeRouter" is 2. The order must follow
// the enumeration, and the array size is also the upper bound that the numeric Instance function
// checks.
constexpr std::array<std::string_view, 5> kFloodTypeNames = {
    "floodTypeMembers", "floodTypeVlan", "floodTypeRouter", "floodTypeRouterAndSwitchPort",
    "floodTypeSinglePort"};
constexpr std::array<std::string_view, 6> kPktTypeNames = {
    "pktTypeQuery", "pktTypeReport",    "pktTypeLeave",
    "pktTypePim",   "pktTypeLinkLocal", "pktTypeOther"};

// A value beyond the table still gives readable text: flood type 7 becomes
// "IgmpSnoopingFloodType(7)", which lookup does not read back.
template <size_t N>
std::string nameOf(const std::array<std::string_view, N>& names, Mox::U32 v,
                   std::string_view typeName) {
  if (v < N) return std::string(names[v]);
  return std::string(typeName) + "(" + std::to_string(v) + ")";
}

// The match is exact, including case, and *out is written only on success.
template <size_t N>
bool lookup(const std::array<std::string_view, N>& names, std::string_view text, Mox::U32* out) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == text) {
      *out = static_cast<Mox::U32>(i);
      return true;
    }
  }
  return false;
}

// Accepts the quoted form valueToStrep writes as well as the bare name.
std::string_view unquote(std::string_view t) {
  // The size test keeps a lone quote from counting as both the opening and the closing one. One
  // pair is removed, and the result still points into the caller's text.
  if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') return t.substr(1, t.size() - 2);
  return t;
}

}  // namespace

std::string stringValue(IgmpSnoopingFloodType v) {
  return nameOf(kFloodTypeNames, v, "IgmpSnoopingFloodType");
}
std::string stringValue(IgmpSnoopingPktType v) {
  return nameOf(kPktTypeNames, v, "IgmpSnoopingPktType");
}
std::ostream& operator<<(std::ostream& os, IgmpSnoopingFloodType v) { return os << stringValue(v); }
std::ostream& operator<<(std::ostream& os, IgmpSnoopingPktType v) { return os << stringValue(v); }
std::string valueToStrep(IgmpSnoopingFloodType v) { return "'" + stringValue(v) + "'"; }
std::string valueToStrep(IgmpSnoopingPktType v) { return "'" + stringValue(v) + "'"; }

// Takes the bare name only; the quoted form from valueToStrep throws here, while moxReadText
// accepts it.
IgmpSnoopingFloodType IgmpSnoopingFloodTypeInstance(std::string_view name) {
  Mox::U32 v = 0;
  if (!lookup(kFloodTypeNames, name, &v)) throw Mox::RangeException("IgmpSnoopingFloodType");
  return static_cast<IgmpSnoopingFloodType>(v);
}
IgmpSnoopingFloodType IgmpSnoopingFloodTypeInstance(Mox::U32 number) {
  // The check comes before the cast: 4 is the last flood type, and 5 throws.
  if (number >= kFloodTypeNames.size()) throw Mox::RangeException("IgmpSnoopingFloodType");
  return static_cast<IgmpSnoopingFloodType>(number);
}
IgmpSnoopingPktType IgmpSnoopingPktTypeInstance(std::string_view name) {
  Mox::U32 v = 0;
  if (!lookup(kPktTypeNames, name, &v)) throw Mox::RangeException("IgmpSnoopingPktType");
  return static_cast<IgmpSnoopingPktType>(v);
}
IgmpSnoopingPktType IgmpSnoopingPktTypeInstance(Mox::U32 number) {
  if (number >= kPktTypeNames.size()) throw Mox::RangeException("IgmpSnoopingPktType");
  return static_cast<IgmpSnoopingPktType>(number);
}

// On failure *out keeps its earlier value.
bool moxReadText(std::string_view text, IgmpSnoopingFloodType* out) {
  Mox::U32 v = 0;
  if (!lookup(kFloodTypeNames, unquote(text), &v)) return false;
  *out = static_cast<IgmpSnoopingFloodType>(v);
  return true;
}
bool moxReadText(std::string_view text, IgmpSnoopingPktType* out) {
  Mox::U32 v = 0;
  if (!lookup(kPktTypeNames, unquote(text), &v)) return false;
  *out = static_cast<IgmpSnoopingPktType>(v);
  return true;
}

Mox::ValidPtr<IgmpSnoopingFlooder> igmpSnoopingFlooderFactory(const Mox::Name& name) {
  return Mox::ValidPtr<IgmpSnoopingFlooder>(new IgmpSnoopingFlooder(name));
}

}  // namespace Bridging::IgmpSnooping
