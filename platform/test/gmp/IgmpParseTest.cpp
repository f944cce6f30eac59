// The IGMP values and parsers.

#include <gtest/gtest.h>

#include <sstream>

#include "Gmp/Igmp.h"
#include "IgmpBytes.h"
#include "Mox/Exception.h"
#include "Mox/Text.h"

namespace Gmp::Igmp {
namespace {

using namespace test;

template <class T>
std::string streamed(T v, bool hex = false) {
  std::ostringstream os;
  if (hex) os << std::hex;
  os << v;
  return os.str();
}

TEST(IgmpEnumTest, TextFormsAndReadingBack) {
  EXPECT_EQ(streamed(igmpVersionUnset), "igmpVersionUnset");
  EXPECT_EQ(streamed(igmpVersion3), "igmpVersion3");
  EXPECT_EQ(streamed(exclude), "exclude");
  EXPECT_EQ(streamed(include), "include");
  EXPECT_EQ(streamed(MODE_IS_INCLUDE), "MODE_IS_INCLUDE");
  EXPECT_EQ(streamed(CHANGE_TO_EXCLUDE_MODE), "CHANGE_TO_EXCLUDE_MODE");
  EXPECT_EQ(streamed(BLOCK_OLD_SOURCES), "BLOCK_OLD_SOURCES");
  // A value without a name is its number, in the stream's base (the core
  // writes an unknown record type after "0x").
  EXPECT_EQ(streamed(RecordType(0)), "0");
  EXPECT_EQ(streamed(RecordType(0x1f), true), "1f");
  EXPECT_EQ(streamed(IgmpVersion(7)), "7");
  EXPECT_EQ(valueToStrep(include), "'include'");
  EXPECT_EQ(valueToStrep(IgmpFilterMode(5)), "5");

  EXPECT_EQ(Mox::fromText<IgmpVersion>("igmpVersion2"), igmpVersion2);
  EXPECT_EQ(Mox::fromText<IgmpFilterMode>("'include'"), include);
  EXPECT_EQ(Mox::fromText<RecordType>("ALLOW_NEW_SOURCES"), ALLOW_NEW_SOURCES);
  EXPECT_EQ(Mox::fromText<RecordType>("200"), RecordType(200));
  EXPECT_EQ(Mox::toText(igmpVersion1), "igmpVersion1");
  EXPECT_THROW(Mox::fromText<RecordType>("256"), Mox::DeserializationException);
  EXPECT_THROW(Mox::fromText<IgmpFilterMode>("includ"), Mox::DeserializationException);
  EXPECT_THROW(Mox::fromText<IgmpVersion>(""), Mox::DeserializationException);
}

TEST(IgmpQueryTest, MaxResponseAndQueryIntervalCodes) {
  struct Case {
    IgmpVersion version;
    U8 code;
    double seconds;
  };
  // Version 3 codes from 128 on are (mantissa | 0x10) << (exp + 3) tenths.
  const Case cases[] = {
      {igmpVersion3, 0, 0.0},      {igmpVersion3, 100, 10.0},    {igmpVersion3, 127, 12.7},
      {igmpVersion3, 0x80, 12.8},  {igmpVersion3, 0x8f, 24.8},   {igmpVersion3, 0x90, 25.6},
      {igmpVersion3, 0xa5, 67.2},  {igmpVersion3, 0xff, 3174.4}, {igmpVersion2, 100, 10.0},
      {igmpVersion2, 0xff, 25.5},  {igmpVersion2, 0, 0.0},       {igmpVersion1, 0, 10.0},
      {igmpVersionUnset, 50, 5.0},
  };
  for (const Case& c : cases) {
    IgmpQuery q(c.version, c.code, Zenap::IpAddr());
    EXPECT_DOUBLE_EQ(q.maxResponseSeconds(), c.seconds) << c.version << " code " << int(c.code);
  }

  const std::pair<U16, double> qqic[] = {{0, 0}, {60, 60}, {125, 125}, {127, 127},
                                         {0x80, 128}, {0x90, 256}, {0xff, 31744}, {300, 300}};
  for (auto [code, seconds] : qqic) {
    IgmpQuery q;
    q.qqicIs(code);
    EXPECT_DOUBLE_EQ(q.queryIntervalSeconds(), seconds) << "qqic " << code;
  }
}

// Encoding gives the largest code whose value is not above the value: every
// code comes back as itself, values in between round down, and values past
// the largest code saturate.
TEST(IgmpQueryTest, FloatCodeEncoding) {
  for (U32 code = 0; code < 256; ++code) {
    EXPECT_EQ(encodeIgmpFloatCode(decodeIgmpFloatCode(U8(code))), code);
  }
  for (U32 v = 0; v <= 31744 + 1; ++v) {
    const U8 c = encodeIgmpFloatCode(v);
    ASSERT_LE(decodeIgmpFloatCode(c), v) << v;
    if (c < 0xff) ASSERT_GT(decodeIgmpFloatCode(U8(c + 1)), v) << v;
  }
  EXPECT_EQ(encodeIgmpFloatCode(1000000), 0xff);
}

TEST(IgmpQueryTest, ParseTable) {
  const auto g = ip("239.1.2.3");
  const auto s1 = ip("10.1.1.1");
  const auto s2 = ip("10.1.1.2");
  struct Case {
    const char* what;
    std::string msg;
    bool valid;
    IgmpVersion version = igmpVersionUnset;
    size_t sources = 0;
  };
  const Case cases[] = {
      {"v1", v12Message(0x11, 0, Zenap::IpAddr()), true, igmpVersion1},
      {"v2 group-specific", v12Message(0x11, 10, g), true, igmpVersion2},
      {"7 bytes", v12Message(0x11, 10, g).substr(0, 7), false},
      {"9 bytes", v12Message(0x11, 10, g) + "x", false},
      {"11 bytes", v3Query(10, g, 2, 125, {}).substr(0, 11), false},
      {"v3 general", v3Query(100, Zenap::IpAddr(), 2, 125, {}), true, igmpVersion3},
      {"v3 two sources", v3Query(100, g, 2, 125, {s2, s1}), true, igmpVersion3, 2},
      {"v3 trailing bytes", v3Query(100, g, 2, 125, {s1}) + "abcd", true, igmpVersion3, 1},
      {"v3 claims 3, has 2", v3Query(100, g, 2, 125, {s1, s2}, 3), false},
      {"v3 claims 65535", v3Query(100, g, 2, 125, {s1}, 0xffff), false},
      {"v3 half a source", v3Query(100, g, 2, 125, {s1}).substr(0, 14), false},
      {"not a query", v12Message(0x16, 0, g), false},
  };
  for (const Case& c : cases) {
    auto q = doIgmpMembershipQueryParse(reinterpret_cast<const U8*>(c.msg.data()), c.msg.size());
    EXPECT_EQ(q.valid(), c.valid) << c.what;
    if (!c.valid) continue;
    EXPECT_EQ(q.version(), c.version) << c.what;
    EXPECT_EQ(q.sourceCount(), c.sources) << c.what;
    EXPECT_EQ(q.maxResponseCode(), U8(c.msg[1])) << c.what;
  }
}

TEST(IgmpQueryTest, Version3Fields) {
  const auto g = ip("239.1.2.3");
  // Reserved bits set beside S = 1 and QRV = 7 are ignored.
  std::string msg = v3Query(0x8f, g, 0xf0 | 0x08 | 7, 0x90, {ip("10.0.0.9"), ip("10.0.0.2")});
  Frame f = frame(msg);
  IgmpQuery q = doIgmpMembershipQueryParse(f.pkt);
  ASSERT_TRUE(q.valid());
  EXPECT_EQ(q.version(), igmpVersion3);
  EXPECT_EQ(q.groupAddress(), g);
  EXPECT_TRUE(q.suppressFlag());
  EXPECT_EQ(q.qrv(), 7);
  EXPECT_EQ(q.qqic(), 0x90);
  EXPECT_DOUBLE_EQ(q.queryIntervalSeconds(), 256.0);
  EXPECT_DOUBLE_EQ(q.maxResponseSeconds(), 24.8);
  EXPECT_EQ(q.source(), (IgmpQuery::SourceColl{ip("10.0.0.2"), ip("10.0.0.9")}));

  IgmpQuery expected(igmpVersion3, 0x8f, g);
  expected.suppressFlagIs(true);
  expected.qrvIs(7);
  expected.qqicIs(0x90);
  expected.sourceIs(ip("10.0.0.9"));
  expected.sourceIs(ip("10.0.0.2"));
  EXPECT_EQ(q, expected);
  expected.qrvIs(2);
  EXPECT_NE(q, expected);
}

TEST(IgmpQueryTest, ReadsOnlyTheWindow) {
  // The frame holds both sources, but the window ends after the first one:
  // the query lies about its size and must not be read past the window.
  Frame f = frame(v3Query(100, ip("239.1.2.3"), 2, 125, {ip("10.0.0.1"), ip("10.0.0.2")}));
  f.pkt->endOffsetIs(f.pkt->endOffset() - 4);
  EXPECT_FALSE(doIgmpMembershipQueryParse(f.pkt).valid());
  EXPECT_FALSE(doIgmpMembershipQueryParse(Mox::Ptr<Zenap::Pkt>()).valid());
}

TEST(IgmpReportTest, ParseTable) {
  const auto a = ip("239.0.0.1");
  const auto b = ip("239.0.0.2");
  const auto s1 = ip("10.0.0.1");
  const auto s2 = ip("10.0.0.2");
  const Record plain{MODE_IS_EXCLUDE, a};
  const Record withSources{ALLOW_NEW_SOURCES, b, {s2, s1}};
  const Record withAux{CHANGE_TO_INCLUDE_MODE, b, {s1}, "auxdata!"};
  struct Case {
    const char* what;
    std::string msg;
    bool valid;
    size_t records = 0;
  };
  const Case cases[] = {
      {"no records", v3Report({}), true, 0},
      {"one record", v3Report({plain}), true, 1},
      {"sources and aux data", v3Report({plain, withSources, withAux}), true, 3},
      {"unknown record type", v3Report({{9, a}}), true, 1},
      {"trailing bytes", v3Report({plain}) + "zz", true, 1},
      {"7 bytes", v3Report({}).substr(0, 7), false},
      {"claims 2 records, has 1", v3Report({plain}, 2), false},
      {"record header cut", v3Report({plain}).substr(0, 12), false},
      {"claims more sources", v3Report({withSources}).substr(0, 8 + 8 + 4), false},
      {"aux data runs past", v3Report({withAux}).substr(0, 8 + 8 + 4 + 4), false},
      {"claims 65535 records", v3Report({plain, plain}, 0xffff), false},
      {"not a report", v12Message(0x16, 0, a), false},
  };
  for (const Case& c : cases) {
    auto r = doIgmpV3MembershipReportParse(reinterpret_cast<const U8*>(c.msg.data()), c.msg.size());
    EXPECT_EQ(r.valid(), c.valid) << c.what;
    EXPECT_EQ(r.groupRecordCount(), c.records) << c.what;
  }
}

TEST(IgmpReportTest, RecordsInOrderWithTheirFields) {
  const auto s1 = ip("10.0.0.1");
  const auto s2 = ip("10.0.0.2");
  const auto s3 = ip("10.0.0.3");
  Frame f = frame(v3Report({{MODE_IS_INCLUDE, ip("239.0.0.1"), {s3, s1, s2}},
                            {BLOCK_OLD_SOURCES, ip("239.0.0.2"), {s2}, "12345678"},
                            {0, ip("239.0.0.3")}}));
  auto report = doIgmpV3MembershipReportParse(f.pkt);
  ASSERT_TRUE(report.valid());
  ASSERT_EQ(report.groupRecordCount(), 3u);

  IgmpGroupRecord first(igmpVersion3, MODE_IS_INCLUDE, ip("239.0.0.1"));
  first.sourceIs(s3);
  first.sourceIs(s1);
  first.sourceIs(s2);
  EXPECT_EQ(report.groupRecord(0), first);
  std::vector<Zenap::IpAddr> walked;
  for (auto it = report.groupRecord(0).sourceIterator(); it; ++it) walked.push_back(*it);
  EXPECT_EQ(walked, (std::vector<Zenap::IpAddr>{s3, s1, s2}));

  const IgmpGroupRecord& second = report.groupRecord(1);
  EXPECT_EQ(second.recordType(), BLOCK_OLD_SOURCES);
  EXPECT_EQ(second.auxDataLen(), 2);
  EXPECT_EQ(second.source(0), s2);
  EXPECT_THROW(second.source(1), Mox::RangeException);
  EXPECT_EQ(report.groupRecord(2).recordType(), RecordType(0));
  EXPECT_FALSE(report.groupRecord(2).sourceIterator());
  EXPECT_THROW(report.groupRecord(3), Mox::RangeException);
}

TEST(IgmpReportTest, CoreBuiltRecordForVersion1And2Reports) {
  IgmpGroupRecord r(igmpVersion2, MODE_IS_EXCLUDE, ip("239.9.9.9"));
  EXPECT_EQ(r.version(), igmpVersion2);
  EXPECT_EQ(r.recordType(), MODE_IS_EXCLUDE);
  EXPECT_EQ(r.groupAddress(), ip("239.9.9.9"));
  EXPECT_EQ(r.sourceCount(), 0u);
  EXPECT_EQ(streamed(r),
            "IgmpGroupRecord(version igmpVersion2, recordType MODE_IS_EXCLUDE, auxDataLen 0, "
            "group 239.9.9.9, source [])");
}

}  // namespace
}  // namespace Gmp::Igmp
