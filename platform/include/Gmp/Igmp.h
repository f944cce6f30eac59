// The group-membership library: IGMP values, the query and version 3 report
// parsers, and the list of groups a report rewrite leaves out.
//
// The parsers read a message at the packet's current begin offset up to the
// window's end (the core has trimmed the window to the IPv4 payload). They
// only check the message's structure, not its checksum, and never read a
// byte outside the window: a message whose fields claim more bytes than are
// present is invalid. The same parsers are offered on plain byte ranges.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/IpAddr.h"

namespace Zenap {
class Pkt;
}

namespace Gmp::Igmp {

using Mox::U16;
using Mox::U32;
using Mox::U8;

// IGMP message types.
inline constexpr U8 kMembershipQuery = 0x11;
inline constexpr U8 kV1MembershipReport = 0x12;
inline constexpr U8 kV2MembershipReport = 0x16;
inline constexpr U8 kV2LeaveGroup = 0x17;
inline constexpr U8 kV3MembershipReport = 0x22;

// ---------------------------------------------------------------------------
// Enums. Each writes its enumerator's name on a stream and a value without a
// name as its number (in the stream's base); each reads back from the name
// or the number.

enum IgmpVersion : U32 {
  igmpVersionUnset = 0,
  igmpVersion1 = 1,
  igmpVersion2 = 2,
  igmpVersion3 = 3,
};

enum IgmpFilterMode : U32 {
  exclude = 0,
  include = 1,
};

// Group record types, numbered as in RFC 3376.
enum RecordType : U8 {
  MODE_IS_INCLUDE = 1,
  MODE_IS_EXCLUDE = 2,
  CHANGE_TO_INCLUDE_MODE = 3,
  CHANGE_TO_EXCLUDE_MODE = 4,
  ALLOW_NEW_SOURCES = 5,
  BLOCK_OLD_SOURCES = 6,
};

// The enumerator's name, or an empty view for a value without one.
std::string_view enumName(IgmpVersion v);
std::string_view enumName(IgmpFilterMode v);
std::string_view enumName(RecordType v);

std::ostream& operator<<(std::ostream& os, IgmpVersion v);
std::ostream& operator<<(std::ostream& os, IgmpFilterMode v);
std::ostream& operator<<(std::ostream& os, RecordType v);

// The name between single quotes, or the number.
std::string valueToStrep(IgmpVersion v);
std::string valueToStrep(IgmpFilterMode v);
std::string valueToStrep(RecordType v);

// Text readers (Mox::fromText): an enumerator's name, optionally quoted, or
// a number within the enum's underlying type.
bool moxReadText(std::string_view text, IgmpVersion* out);
bool moxReadText(std::string_view text, IgmpFilterMode* out);
bool moxReadText(std::string_view text, RecordType* out);

// ---------------------------------------------------------------------------
// A decoded membership query.

class IgmpQuery {
 public:
  using SourceColl = std::set<Zenap::IpAddr>;

  IgmpQuery() = default;
  // A version 1 or 2 query as the core builds it from the fixed header.
  IgmpQuery(IgmpVersion version, U8 maxResponseCode, Zenap::IpAddr groupAddress);

  bool valid() const { return valid_; }
  void validIs(bool v) { valid_ = v; }
  IgmpVersion version() const { return version_; }
  void versionIs(IgmpVersion v) { version_ = v; }
  U8 maxResponseCode() const { return maxResponseCode_; }
  void maxResponseCodeIs(U8 v) { maxResponseCode_ = v; }
  // 0.0.0.0 for a general query.
  Zenap::IpAddr groupAddress() const { return groupAddress_; }
  void groupAddressIs(Zenap::IpAddr a) { groupAddress_ = a; }

  // The fields only version 3 carries; zero, clear and empty otherwise.
  // S: suppress router-side processing.
  bool suppressFlag() const { return suppressFlag_; }
  void suppressFlagIs(bool v) { suppressFlag_ = v; }
  // QRV: the querier's robustness variable (3 bits on the wire).
  U8 qrv() const { return qrv_; }
  void qrvIs(U8 v) { qrv_ = v; }
  // QQIC: the querier's query interval code, as sent.
  U16 qqic() const { return qqic_; }
  void qqicIs(U16 v) { qqic_ = v; }
  const SourceColl& source() const { return source_; }
  bool source(Zenap::IpAddr a) const { return source_.count(a) != 0; }
  void sourceIs(Zenap::IpAddr a) { source_.insert(a); }
  size_t sourceCount() const { return source_.size(); }

  // The maximum response time in seconds: for version 3 the code in the
  // RFC 3376 floating-point form (tenths of a second); for version 2 (and an
  // unset version) the code in tenths of a second; a version 1 query asks
  // for 10 seconds (RFC 2236).
  Mox::Seconds maxResponseSeconds() const;
  // The querier's query interval in seconds decoded from QQIC (RFC 3376
  // floating-point form for codes 128 to 255; a code above 255, which no
  // packet carries, is taken as seconds).
  Mox::Seconds queryIntervalSeconds() const;

  friend bool operator==(const IgmpQuery& a, const IgmpQuery& b) = default;

 private:
  bool valid_ = false;
  IgmpVersion version_ = igmpVersionUnset;
  U8 maxResponseCode_ = 0;
  Zenap::IpAddr groupAddress_;
  bool suppressFlag_ = false;
  U8 qrv_ = 0;
  U16 qqic_ = 0;
  SourceColl source_;
};

std::ostream& operator<<(std::ostream& os, const IgmpQuery& q);

// RFC 3376 floating-point codes (maximum response code, QQIC): a code below
// 128 stands for itself, a larger one for (mantissa | 0x10) << (exp + 3).
U32 decodeIgmpFloatCode(U8 code);
// The inverse: a value below 128 as itself, a larger one as the code of
// the largest value not above it, anything above 31744 as 0xff.
U8 encodeIgmpFloatCode(U32 value);

// Parses the membership query at the packet's begin offset: 8 bytes give a
// version 1 query (code 0) or a version 2 one; 12 bytes and more a version 3
// query, whose sources must all be present. Anything else, a null packet or
// another message type, gives an invalid query.
IgmpQuery doIgmpMembershipQueryParse(const Mox::Ptr<Zenap::Pkt>& pkt);
IgmpQuery doIgmpMembershipQueryParse(const U8* msg, size_t len);

// ---------------------------------------------------------------------------
// One group record of a report.

class IgmpGroupRecord {
 public:
  using SourceColl = std::vector<Zenap::IpAddr>;

  // Walks the record's sources in the order they came in the report.
  class SourceIteratorConst {
   public:
    SourceIteratorConst() = default;
    explicit SourceIteratorConst(const SourceColl* c) : c_(c) {}
    explicit operator bool() const { return c_ && i_ < c_->size(); }
    const Zenap::IpAddr& operator*() const { return (*c_)[i_]; }
    const Zenap::IpAddr* operator->() const { return &(*c_)[i_]; }
    const Zenap::IpAddr& value() const { return (*c_)[i_]; }
    // Position of the source in the record.
    size_t index() const { return i_; }
    SourceIteratorConst& operator++() {
      ++i_;
      return *this;
    }

   private:
    const SourceColl* c_ = nullptr;
    size_t i_ = 0;
  };

  IgmpGroupRecord() = default;
  // The record the core makes of a version 1 or 2 report (MODE_IS_EXCLUDE,
  // no sources), and the general form. The leading field is the version of
  // the report the record came in.
  IgmpGroupRecord(IgmpVersion version, RecordType recordType, Zenap::IpAddr groupAddress,
                  U8 auxDataLen = 0);

  IgmpVersion version() const { return version_; }
  void versionIs(IgmpVersion v) { version_ = v; }
  RecordType recordType() const { return recordType_; }
  void recordTypeIs(RecordType t) { recordType_ = t; }
  // Auxiliary data length in 32-bit words, as sent.
  U8 auxDataLen() const { return auxDataLen_; }
  void auxDataLenIs(U8 n) { auxDataLen_ = n; }
  Zenap::IpAddr groupAddress() const { return groupAddress_; }
  void groupAddressIs(Zenap::IpAddr a) { groupAddress_ = a; }

  const SourceColl& source() const { return source_; }
  // The source at a position; raises Mox::RangeException past the last.
  Zenap::IpAddr source(size_t index) const;
  // Appends a source.
  void sourceIs(Zenap::IpAddr a) { source_.push_back(a); }
  size_t sourceCount() const { return source_.size(); }
  SourceIteratorConst sourceIterator() const { return SourceIteratorConst(&source_); }

  friend bool operator==(const IgmpGroupRecord& a, const IgmpGroupRecord& b) = default;

 private:
  IgmpVersion version_ = igmpVersionUnset;
  RecordType recordType_ = RecordType(0);
  U8 auxDataLen_ = 0;
  Zenap::IpAddr groupAddress_;
  SourceColl source_;
};

std::ostream& operator<<(std::ostream& os, const IgmpGroupRecord& r);

// ---------------------------------------------------------------------------
// A parsed version 3 membership report.

class IgmpV3MembershipReport {
 public:
  IgmpV3MembershipReport() = default;

  bool valid() const { return valid_; }
  void validIs(bool v) { valid_ = v; }
  size_t groupRecordCount() const { return groupRecord_.size(); }
  // Records by index 0 .. groupRecordCount() - 1; raises Mox::RangeException
  // for an index past the last.
  const IgmpGroupRecord& groupRecord(size_t index) const;
  void groupRecordIs(IgmpGroupRecord r) { groupRecord_.push_back(std::move(r)); }

  friend bool operator==(const IgmpV3MembershipReport& a,
                         const IgmpV3MembershipReport& b) = default;

 private:
  bool valid_ = false;
  std::vector<IgmpGroupRecord> groupRecord_;
};

std::ostream& operator<<(std::ostream& os, const IgmpV3MembershipReport& r);

// Parses the version 3 report at the packet's begin offset. Valid when the
// message is at least 8 bytes of type 0x22 and every one of its records,
// with its sources and auxiliary data, lies within the message. Bytes after
// the last record are ignored. A null packet gives an invalid report.
IgmpV3MembershipReport doIgmpV3MembershipReportParse(const Mox::Ptr<Zenap::Pkt>& pkt);
IgmpV3MembershipReport doIgmpV3MembershipReportParse(const U8* msg, size_t len);

// ---------------------------------------------------------------------------
// The groups whose records a report rewrite leaves out, with a count the
// caller keeps (the number of records it refused).

class GroupList : public Mox::PtrInterface {
 public:
  using Map = std::map<Zenap::IpAddr, bool>;

  GroupList() = default;
  static Mox::Ptr<GroupList> GroupListIs();

  // Whether the group is listed as left out; false when absent.
  bool groupList(Zenap::IpAddr group) const;
  void groupListIs(Zenap::IpAddr group, bool leftOut);
  // Removes the group; returns what it held.
  bool groupListDel(Zenap::IpAddr group);
  const Map& groups() const { return groupList_; }
  size_t groupListSize() const { return groupList_.size(); }

  U32 groupCount() const { return groupCount_; }
  void groupCountIs(U32 n) { groupCount_ = n; }
  // Adds n, wrapping modulo 2^32.
  void groupCountInc(U32 n = 1) { groupCount_ += n; }

 private:
  Map groupList_;
  U32 groupCount_ = 0;
};

}  // namespace Gmp::Igmp
