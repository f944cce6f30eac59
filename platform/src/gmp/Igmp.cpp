// IGMP values: enum text forms, queries, group records, reports, group lists.

#include "Gmp/Igmp.h"

#include <charconv>
#include <ostream>
#include <string>

#include "Mox/Exception.h"

namespace Gmp::Igmp {

namespace {

template <class E>
std::ostream& writeEnum(std::ostream& os, E v) {
  std::string_view name = enumName(v);
  if (!name.empty()) return os << name;
  return os << static_cast<unsigned>(v);
}

template <class E>
std::string strepEnum(E v) {
  std::string_view name = enumName(v);
  if (name.empty()) return std::to_string(static_cast<unsigned>(v));
  return "'" + std::string(name) + "'";
}

// A name (quoted or not) among `names`, whose index is the value, or a
// decimal number not above `max`.
template <class E, size_t N>
bool readEnum(std::string_view text, const std::string_view (&names)[N], U32 max, E* out) {
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    text = text.substr(1, text.size() - 2);
  }
  if (text.empty()) return false;
  for (size_t i = 0; i < N; ++i) {
    if (!names[i].empty() && names[i] == text) {
      *out = E(i);
      return true;
    }
  }
  U32 v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v > max) return false;
  *out = E(v);
  return true;
}

constexpr std::string_view kVersionNames[] = {"igmpVersionUnset", "igmpVersion1",
                                              "igmpVersion2", "igmpVersion3"};
constexpr std::string_view kFilterModeNames[] = {"exclude", "include"};
constexpr std::string_view kRecordTypeNames[] = {
    "",
    "MODE_IS_INCLUDE",
    "MODE_IS_EXCLUDE",
    "CHANGE_TO_INCLUDE_MODE",
    "CHANGE_TO_EXCLUDE_MODE",
    "ALLOW_NEW_SOURCES",
    "BLOCK_OLD_SOURCES",
};

template <size_t N>
std::string_view nameAt(const std::string_view (&names)[N], U32 v) {
  return v < N ? names[v] : std::string_view();
}

void writeSources(std::ostream& os, const auto& sources) {
  os << "[";
  bool first = true;
  for (const Zenap::IpAddr& s : sources) {
    os << (first ? "" : ", ") << s;
    first = false;
  }
  os << "]";
}

}  // namespace

std::string_view enumName(IgmpVersion v) { return nameAt(kVersionNames, v); }
std::string_view enumName(IgmpFilterMode v) { return nameAt(kFilterModeNames, v); }
std::string_view enumName(RecordType v) { return nameAt(kRecordTypeNames, v); }

std::ostream& operator<<(std::ostream& os, IgmpVersion v) { return writeEnum(os, v); }
std::ostream& operator<<(std::ostream& os, IgmpFilterMode v) { return writeEnum(os, v); }
std::ostream& operator<<(std::ostream& os, RecordType v) { return writeEnum(os, v); }

std::string valueToStrep(IgmpVersion v) { return strepEnum(v); }
std::string valueToStrep(IgmpFilterMode v) { return strepEnum(v); }
std::string valueToStrep(RecordType v) { return strepEnum(v); }

bool moxReadText(std::string_view text, IgmpVersion* out) {
  return readEnum(text, kVersionNames, 0xffffffffu, out);
}
bool moxReadText(std::string_view text, IgmpFilterMode* out) {
  return readEnum(text, kFilterModeNames, 0xffffffffu, out);
}
bool moxReadText(std::string_view text, RecordType* out) {
  return readEnum(text, kRecordTypeNames, 0xff, out);
}

// ---------------------------------------------------------------------------

U32 decodeIgmpFloatCode(U8 code) {
  if (code < 128) return code;
  const U32 exp = (code >> 4) & 0x7;
  const U32 mant = code & 0xf;
  return (mant | 0x10) << (exp + 3);
}

U8 encodeIgmpFloatCode(U32 value) {
  if (value < 128) return U8(value);
  if (value >= (0x1fu << 10)) return 0xff;
  U32 exp = 0;
  while ((value >> (exp + 3)) > 0x1f) ++exp;
  return U8(0x80 | exp << 4 | ((value >> (exp + 3)) & 0xf));
}

IgmpQuery::IgmpQuery(IgmpVersion version, U8 maxResponseCode, Zenap::IpAddr groupAddress)
    : valid_(true),
      version_(version),
      maxResponseCode_(maxResponseCode),
      groupAddress_(groupAddress) {}

Mox::Seconds IgmpQuery::maxResponseSeconds() const {
  switch (version_) {
    case igmpVersion1:
      return 10.0;
    case igmpVersion3:
      return decodeIgmpFloatCode(maxResponseCode_) / 10.0;
    default:
      return maxResponseCode_ / 10.0;
  }
}

Mox::Seconds IgmpQuery::queryIntervalSeconds() const {
  if (qqic_ > 0xff) return qqic_;
  return decodeIgmpFloatCode(U8(qqic_));
}

std::ostream& operator<<(std::ostream& os, const IgmpQuery& q) {
  os << "IgmpQuery(valid " << (q.valid() ? "true" : "false") << ", version " << q.version()
     << ", maxResponseCode " << unsigned(q.maxResponseCode()) << ", group " << q.groupAddress()
     << ", suppressFlag " << (q.suppressFlag() ? "true" : "false") << ", qrv "
     << unsigned(q.qrv()) << ", qqic " << q.qqic() << ", source ";
  writeSources(os, q.source());
  return os << ")";
}

// ---------------------------------------------------------------------------

IgmpGroupRecord::IgmpGroupRecord(IgmpVersion version, RecordType recordType,
                                 Zenap::IpAddr groupAddress, U8 auxDataLen)
    : version_(version),
      recordType_(recordType),
      auxDataLen_(auxDataLen),
      groupAddress_(groupAddress) {}

Zenap::IpAddr IgmpGroupRecord::source(size_t index) const {
  if (index >= source_.size()) {
    throw Mox::RangeException("IgmpGroupRecord::source index " + std::to_string(index) +
                              " >= " + std::to_string(source_.size()) + " not allowed");
  }
  return source_[index];
}

std::ostream& operator<<(std::ostream& os, const IgmpGroupRecord& r) {
  os << "IgmpGroupRecord(version " << r.version() << ", recordType " << r.recordType()
     << ", auxDataLen " << unsigned(r.auxDataLen()) << ", group " << r.groupAddress()
     << ", source ";
  writeSources(os, r.source());
  return os << ")";
}

const IgmpGroupRecord& IgmpV3MembershipReport::groupRecord(size_t index) const {
  if (index >= groupRecord_.size()) {
    throw Mox::RangeException("IgmpV3MembershipReport::groupRecord index " +
                              std::to_string(index) + " >= " +
                              std::to_string(groupRecord_.size()) + " not allowed");
  }
  return groupRecord_[index];
}

std::ostream& operator<<(std::ostream& os, const IgmpV3MembershipReport& r) {
  os << "IgmpV3MembershipReport(valid " << (r.valid() ? "true" : "false") << ", groupRecord [";
  for (size_t i = 0; i < r.groupRecordCount(); ++i) {
    os << (i ? ", " : "") << r.groupRecord(i);
  }
  return os << "])";
}

// ---------------------------------------------------------------------------

Mox::Ptr<GroupList> GroupList::GroupListIs() { return Mox::make<GroupList>(); }

bool GroupList::groupList(Zenap::IpAddr group) const {
  auto it = groupList_.find(group);
  return it != groupList_.end() && it->second;
}

void GroupList::groupListIs(Zenap::IpAddr group, bool leftOut) { groupList_[group] = leftOut; }

bool GroupList::groupListDel(Zenap::IpAddr group) {
  auto it = groupList_.find(group);
  if (it == groupList_.end()) return false;
  bool v = it->second;
  groupList_.erase(it);
  return v;
}

}  // namespace Gmp::Igmp
