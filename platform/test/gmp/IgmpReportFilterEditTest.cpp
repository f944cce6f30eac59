// Rewriting a version 3 report without the records of some groups.

#include "Bridging/IgmpSnooping/IgmpReportFilterEdit.h"

#include <gtest/gtest.h>

#include "IgmpBytes.h"

namespace Gmp::Igmp {
namespace {

using namespace test;
using Bridging::IgmpSnooping::doIgmpV3MembershipReportFilterEdit;

const auto A = ip("239.0.0.1");
const auto B = ip("239.0.0.2");
const auto C = ip("239.0.0.3");

// Three records of different shapes, so that a record that moves keeps its
// sources and auxiliary data.
const std::vector<Record> kRecords = {
    {MODE_IS_EXCLUDE, A},
    {MODE_IS_INCLUDE, B, {ip("10.0.0.1"), ip("10.0.0.2")}},
    {ALLOW_NEW_SOURCES, C, {ip("10.0.0.3")}, "aux!data"},
};

Mox::Ptr<const GroupList> leaveOut(const std::vector<Zenap::IpAddr>& groups) {
  auto list = GroupList::GroupListIs();
  for (auto g : groups) {
    list->groupListIs(g, true);
    list->groupCountInc(1);
  }
  return list;
}

// The frame as a well-formed rewrite leaves it: the window on a report that
// parses, both checksums right, the IPv4 length and the frame's end at the
// message's end, and the Ethernet and IPv4 headers otherwise unchanged.
void expectWellFormed(const Frame& f, const std::string& before, size_t ipBytes) {
  const auto& pkt = f.pkt;
  const size_t msgOff = kEthHeader.size() + ipBytes;
  ASSERT_EQ(pkt->beginOffset(), msgOff);
  EXPECT_EQ(pkt->endOffset(), pkt->frameLen());
  EXPECT_EQ(pkt->stringValue().substr(0, kEthHeader.size()), kEthHeader);
  EXPECT_EQ(Zenap::internetChecksum(pkt->data(), pkt->len()), 0) << "IGMP checksum";
  pkt->beginOffsetIs(kEthHeader.size());
  Zenap::IpHdr ipHdr(pkt);
  pkt->beginOffsetIs(msgOff);
  EXPECT_EQ(ipHdr.computedChecksum(), 0) << "IPv4 header checksum";
  EXPECT_EQ(ipHdr.totalLength(), ipBytes + pkt->len());
  // Only the length and checksum fields of the IPv4 header change.
  std::string now = pkt->stringValue();
  for (size_t i = kEthHeader.size(); i < msgOff; ++i) {
    size_t field = i - kEthHeader.size();
    if (field == 2 || field == 3 || field == 10 || field == 11) continue;
    EXPECT_EQ(now[i], before[i]) << "IPv4 header byte " << field;
  }
}

TEST(IgmpReportFilterEditTest, RemovesTheListedGroupsRecords) {
  struct Case {
    const char* what;
    std::vector<Zenap::IpAddr> leftOut;
    std::vector<size_t> kept;  // indexes into kRecords
  };
  const Case cases[] = {
      {"first", {A}, {1, 2}},
      {"middle", {B}, {0, 2}},
      {"last", {C}, {0, 1}},
      {"two of three", {A, C}, {1}},
      {"a group the report lacks", {B, ip("239.9.9.9")}, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Ethernet padding behind the IPv4 packet goes with the rewrite.
    Frame f = frame(v3Report(kRecords), std::string(6, '\0'));
    const std::string before = f.pkt->stringValue();
    ASSERT_TRUE(doIgmpV3MembershipReportFilterEdit(f.pkt, leaveOut(c.leftOut), f.ipHdr));
    expectWellFormed(f, before, 24);

    std::vector<Record> expected;
    for (size_t i : c.kept) expected.push_back(kRecords[i]);
    EXPECT_EQ(f.pkt->stringValue().substr(kEthHeader.size() + 24), v3Report(expected));
    auto report = doIgmpV3MembershipReportParse(f.pkt);
    ASSERT_TRUE(report.valid());
    ASSERT_EQ(report.groupRecordCount(), c.kept.size());
    for (size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(report.groupRecord(i).groupAddress(), kRecords[c.kept[i]].group);
    }
  }
}

TEST(IgmpReportFilterEditTest, EveryRecordOfAListedGroupGoes) {
  // Two records for B, one refused list entry: both go. A group listed with
  // false is not left out.
  Frame f = frame(v3Report({{MODE_IS_EXCLUDE, B}, {MODE_IS_INCLUDE, A, {ip("10.0.0.1")}},
                            {BLOCK_OLD_SOURCES, B, {ip("10.0.0.2")}}}),
                  "", /*routerAlert=*/false);
  const std::string before = f.pkt->stringValue();
  auto list = GroupList::GroupListIs();
  list->groupListIs(B, true);
  list->groupListIs(A, false);
  ASSERT_TRUE(doIgmpV3MembershipReportFilterEdit(f.pkt, list, f.ipHdr));
  expectWellFormed(f, before, 20);
  auto report = doIgmpV3MembershipReportParse(f.pkt);
  ASSERT_EQ(report.groupRecordCount(), 1u);
  EXPECT_EQ(report.groupRecord(0).groupAddress(), A);
}

TEST(IgmpReportFilterEditTest, NothingToRemoveLeavesThePacketAlone) {
  Frame f = frame(v3Report(kRecords), "pad");
  const std::string before = f.pkt->stringValue();
  const size_t begin = f.pkt->beginOffset();
  const size_t end = f.pkt->endOffset();
  EXPECT_TRUE(doIgmpV3MembershipReportFilterEdit(f.pkt, leaveOut({}), f.ipHdr));
  EXPECT_EQ(f.pkt->stringValue(), before);
  EXPECT_EQ(f.pkt->beginOffset(), begin);
  EXPECT_EQ(f.pkt->endOffset(), end);
}

TEST(IgmpReportFilterEditTest, RefusesAndLeavesThePacketUntouched) {
  struct Case {
    const char* what;
    std::string msg;
    std::vector<Zenap::IpAddr> leftOut = {B};
    void (*spoil)(Frame&) = nullptr;
  };
  const Case cases[] = {
      {"all records left out", v3Report(kRecords), {A, B, C}},
      {"a report without records", v3Report({})},
      {"not a report", v3Query(100, B, 2, 125, {})},
      {"a record runs past the message", v3Report(kRecords, 4)},
      {"a record's sources run past the message",
       v3Report({{MODE_IS_EXCLUDE, A}, {MODE_IS_INCLUDE, B, {A}}}).substr(0, 8 + 8 + 8 + 2)},
      {"window shorter than the IPv4 payload", v3Report(kRecords), {B},
       [](Frame& f) { f.pkt->endOffsetIs(f.pkt->endOffset() - 1); }},
      {"window not right after the IPv4 header", v3Report(kRecords), {B},
       [](Frame& f) { f.pkt->beginOffsetIs(f.pkt->beginOffset() - 4); }},
      {"IPv4 header view of another packet", v3Report(kRecords), {B},
       [](Frame& f) { f.ipHdr = frame(v3Report(kRecords)).ipHdr; }},
      {"IPv4 protocol not IGMP", v3Report(kRecords), {B},
       [](Frame& f) { f.pkt->mutableFrameData()[kEthHeader.size() + 9] = 103; }},
      {"IPv4 total length shorter than its header", v3Report(kRecords), {B},
       [](Frame& f) { f.ipHdr->totalLengthIs(8); }},
      {"no IPv4 header view", v3Report(kRecords), {B}, [](Frame& f) { f.ipHdr = nullptr; }},
      {"no packet", v3Report(kRecords), {B}, [](Frame& f) { f.pkt = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame f = frame(c.msg);
    if (c.spoil) c.spoil(f);
    const std::string before = f.pkt ? f.pkt->stringValue() : "";
    const size_t begin = f.pkt ? f.pkt->beginOffset() : 0;
    EXPECT_FALSE(doIgmpV3MembershipReportFilterEdit(f.pkt, leaveOut(c.leftOut), f.ipHdr));
    if (!f.pkt) continue;
    EXPECT_EQ(f.pkt->stringValue(), before);
    EXPECT_EQ(f.pkt->beginOffset(), begin);
  }
  Frame f = frame(v3Report(kRecords));
  EXPECT_FALSE(doIgmpV3MembershipReportFilterEdit(f.pkt, nullptr, f.ipHdr));
}

}  // namespace
}  // namespace Gmp::Igmp
