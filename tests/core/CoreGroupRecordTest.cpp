// Group records of membership reports: which records are processed at all,
// and how each record type moves a reporter's membership and what the MLAG
// peer is told.

#include <optional>
#include <string>
#include <vector>

#include "core/CoreFixture.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

using namespace Gmp::Igmp;

const Zenap::IpAddr kGroup = ip("239.1.1.1");
const Zenap::IpAddr kHost = ip("10.0.0.1");
constexpr const char* kMlagIntf = "Port-Channel1";
constexpr const char* kPeerLink = "Port-Channel9";

// MLAG facts: every interface but the peer link is an MLAG interface.
class TestMlagInfo : public ::IgmpSnooping::MlagInfo {
 public:
  bool isMlagIntf(const Zenap::IntfId& i) const override { return i != intf(kPeerLink); }
  Zenap::IntfId peerLinkIntf() const override { return intf(kPeerLink); }
};

class CoreGroupRecordTest : public CoreFixture {
 protected:
  void SetUp() override { startCore({"Ethernet1", kMlagIntf, kPeerLink}); }
  void syncOn() {
    core->syncSmIs(nullptr, status, adv, Mox::make<SyncVlanStatus>(Bridging::VlanId(10)), wheel,
                   Mox::make<TestMlagInfo>());
  }
  bool process(const IgmpGroupRecord& record, const char* on = kMlagIntf,
               IgmpVersion version = igmpVersion3) {
    return core->doIgmpMembershipReportProcess(record, intf(on), kHost, version,
                                               counterDir->intfCounterIs(on));
  }
  Mox::Ptr<ReporterStatus> advertised(Zenap::IpAddr group = kGroup,
                                      const char* on = kMlagIntf) const {
    Mox::Ptr<GroupMembershipStatus> g = adv->negStatus(group);
    Mox::Ptr<IntfMembershipStatus> i = g ? g->intfStatus(intf(on)) : nullptr;
    return i ? i->repStatus(kHost) : nullptr;
  }
  Mox::Ptr<IgmpMembership> m(const char* on = kMlagIntf) const {
    return membership(kGroup, on, kHost);
  }

  Mox::Ptr<SyncVlanStatus> adv = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
};

enum class Start { noInfo, exclude, include };  // include: sources S1, S2
enum class End { noInfo, exclude, include };

struct Row {
  const char* name;
  Start start;
  RecordType type;
  std::vector<const char*> sources;
  bool peerInclude;  // the MLAG peer holds the reporter in include
  End end;
  std::vector<const char*> endSources;         // of an include-mode end
  std::optional<IgmpFilterMode> notifiedMode;  // the negative mode told to the peer
  std::vector<const char*> notifiedSources;    // left sources told to the peer
};

// Sources: S1 1.1.1.1, S2 2.2.2.2, S3 3.3.3.3; 0.0.0.0 tells the whole group.
// clang-format off
const std::vector<Row> kRows = {
  // name, start, record type, record sources, peer include,
  //   end, end sources, mode told, sources told
  {"noInfo/include", Start::noInfo, MODE_IS_INCLUDE, {}, false,
     End::noInfo, {}, {}, {"0.0.0.0"}},
  {"noInfo/include+S", Start::noInfo, CHANGE_TO_INCLUDE_MODE, {"1.1.1.1"}, false,
     End::include, {"1.1.1.1"}, exclude, {}},
  {"noInfo/exclude", Start::noInfo, MODE_IS_EXCLUDE, {}, false,
     End::exclude, {}, include, {}},
  {"noInfo/allow", Start::noInfo, ALLOW_NEW_SOURCES, {}, false,
     End::noInfo, {}, {}, {}},
  {"noInfo/allow+S", Start::noInfo, ALLOW_NEW_SOURCES, {"1.1.1.1"}, false,
     End::include, {"1.1.1.1"}, {}, {}},
  {"noInfo/block", Start::noInfo, BLOCK_OLD_SOURCES, {"1.1.1.1", "2.2.2.2"}, false,
     End::noInfo, {}, {}, {"1.1.1.1", "2.2.2.2"}},
  {"exclude/include", Start::exclude, CHANGE_TO_INCLUDE_MODE, {}, false,
     End::noInfo, {}, {}, {"0.0.0.0"}},
  {"exclude/include+S", Start::exclude, MODE_IS_INCLUDE, {"1.1.1.1"}, false,
     End::include, {"1.1.1.1"}, exclude, {}},
  {"exclude/exclude", Start::exclude, CHANGE_TO_EXCLUDE_MODE, {}, false,
     End::exclude, {}, include, {}},
  {"exclude/allow", Start::exclude, ALLOW_NEW_SOURCES, {}, false,
     End::exclude, {}, {}, {"0.0.0.0"}},
  {"exclude/allow peerInclude", Start::exclude, ALLOW_NEW_SOURCES, {}, true,
     End::noInfo, {}, {}, {"0.0.0.0"}},
  {"exclude/allow+S", Start::exclude, ALLOW_NEW_SOURCES, {"1.1.1.1"}, false,
     End::exclude, {}, {}, {}},
  {"exclude/allow+S peerInclude", Start::exclude, ALLOW_NEW_SOURCES, {"1.1.1.1"}, true,
     End::include, {"1.1.1.1"}, {}, {}},
  {"exclude/block", Start::exclude, BLOCK_OLD_SOURCES, {"1.1.1.1"}, false,
     End::exclude, {}, {}, {"1.1.1.1"}},
  {"include/include", Start::include, MODE_IS_INCLUDE, {}, false,
     End::noInfo, {}, {}, {"0.0.0.0"}},
  {"include/include+S", Start::include, CHANGE_TO_INCLUDE_MODE, {"3.3.3.3"}, false,
     End::include, {"1.1.1.1", "2.2.2.2", "3.3.3.3"}, exclude, {}},
  {"include/exclude", Start::include, MODE_IS_EXCLUDE, {}, false,
     End::exclude, {}, include, {}},
  {"include/allow", Start::include, ALLOW_NEW_SOURCES, {}, false,
     End::include, {"1.1.1.1", "2.2.2.2"}, {}, {}},
  {"include/allow+S", Start::include, ALLOW_NEW_SOURCES, {"3.3.3.3"}, false,
     End::include, {"1.1.1.1", "2.2.2.2", "3.3.3.3"}, {}, {}},
  {"include/block some", Start::include, BLOCK_OLD_SOURCES, {"1.1.1.1", "3.3.3.3"}, false,
     End::include, {"2.2.2.2"}, {}, {"1.1.1.1", "3.3.3.3"}},
  {"include/block all", Start::include, BLOCK_OLD_SOURCES, {"2.2.2.2", "1.1.1.1"}, false,
     End::noInfo, {}, {}, {"1.1.1.1", "2.2.2.2"}},
};
// clang-format on

TEST_F(CoreGroupRecordTest, StateByRecordTypeTable) {
  syncOn();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // Each row starts from its own membership and an empty advertisement.
    status->groupDelAll();
    adv->negStatusDelAll();
    if (row.start == Start::exclude) {
      core->doIgmpGroupExcludeMode(kGroup, intf(kMlagIntf), kHost, igmpVersion3);
    } else if (row.start == Start::include) {
      core->doIgmpGroupIncludeMode(groupRecord(MODE_IS_INCLUDE, kGroup, {"1.1.1.1", "2.2.2.2"}),
                                   intf(kMlagIntf), kHost, igmpVersion3);
    }
    if (row.peerInclude) membershipSm(kGroup, kMlagIntf, kHost)->peerFilterModeIs(include);
    adv->negStatusDelAll();

    IgmpGroupRecord record(igmpVersion3, row.type, kGroup);
    for (const char* s : row.sources) record.sourceIs(ip(s));
    EXPECT_TRUE(process(record));

    Mox::Ptr<IgmpMembership> mem = m();
    switch (row.end) {
      case End::noInfo:
        EXPECT_FALSE(mem);
        // No entry is left behind for a membership that is not there.
        EXPECT_FALSE(status->group(kGroup));
        break;
      case End::exclude:
        ASSERT_TRUE(mem);
        EXPECT_EQ(mem->filterMode(), exclude);
        break;
      case End::include: {
        ASSERT_TRUE(mem);
        EXPECT_EQ(mem->filterMode(), include);
        std::vector<std::string> got;
        for (auto c = mem->sourceIterator(); c; ++c) got.push_back(c.key().stringValue());
        EXPECT_EQ(got, std::vector<std::string>(row.endSources.begin(), row.endSources.end()));
        break;
      }
    }
    if (mem) {
      EXPECT_EQ(mem->igmpVersion(), igmpVersion3);
    }

    Mox::Ptr<ReporterStatus> rep = advertised();
    if (!row.notifiedMode && row.notifiedSources.empty()) {
      EXPECT_FALSE(rep);
      continue;
    }
    ASSERT_TRUE(rep);
    if (row.notifiedMode) {
      EXPECT_EQ(rep->mode(), IgmpV3ModeState(*row.notifiedMode, manual.now()));
    } else {
      EXPECT_EQ(rep->mode(), IgmpV3ModeState());
    }
    std::vector<std::string> told;
    for (auto c = rep->srcIterator(); c; ++c) told.push_back(c.key().stringValue());
    EXPECT_EQ(told,
              std::vector<std::string>(row.notifiedSources.begin(), row.notifiedSources.end()));
  }
}

// The steps that decide whether a record is processed, in their order.
TEST_F(CoreGroupRecordTest, RecordsThatChangeNothing) {
  // Without peer synchronisation no interface is the peer link.
  EXPECT_TRUE(process(groupRecord(MODE_IS_EXCLUDE, kGroup), kPeerLink));
  EXPECT_TRUE(membership(kGroup, kPeerLink, kHost));
  status->groupDelAll();
  status->querierNotPresentExpireIs(Mox::inf);

  syncOn();
  // Reserved groups: accepted, no state, no alarm, nothing told.
  const Zenap::IpAddr reserved = ip("224.0.0.5");
  EXPECT_TRUE(process(groupRecord(BLOCK_OLD_SOURCES, reserved, {"1.1.1.1"})));
  EXPECT_TRUE(process(groupRecord(MODE_IS_EXCLUDE, reserved)));
  EXPECT_FALSE(status->group(reserved));
  EXPECT_FALSE(advertised(reserved));
  EXPECT_EQ(status->querierNotPresentExpire(), Mox::inf);

  // The peer link: accepted and ignored, though the alarm starts.
  EXPECT_TRUE(process(groupRecord(MODE_IS_EXCLUDE, kGroup), kPeerLink));
  EXPECT_FALSE(status->group(kGroup));
  EXPECT_LT(status->querierNotPresentExpire(), Mox::inf);
  EXPECT_TRUE(trace.contains("ignoring report from peerLink intd: Port-Channel9"));

  // Refused by the profile: nothing written, not even for the peer.
  profileConfig->profileIs("none");  // permits its (no) ranges only
  protocolConfig->intfConfigIs(intf(kMlagIntf))->profileNameIs("none");
  EXPECT_FALSE(process(groupRecord(BLOCK_OLD_SOURCES, kGroup, {"1.1.1.1"})));
  EXPECT_FALSE(process(groupRecord(MODE_IS_EXCLUDE, kGroup)));
  EXPECT_FALSE(status->group(kGroup));
  EXPECT_EQ(adv->negStatusSize(), 0u);
  EXPECT_TRUE(trace.contains(
      "Dropping join from Port-Channel1 for group 239.1.1.1 due to filtered ip multicast address"));
}

TEST_F(CoreGroupRecordTest, GroupLimitRefusesOnlyNewGroups) {
  syncOn();
  const Zenap::IpAddr kNew = ip("239.9.9.9");
  config->maxGroupsIs(1);
  process(groupRecord(MODE_IS_EXCLUDE, kGroup, {}, igmpVersion2), kMlagIntf, igmpVersion2);
  ASSERT_TRUE(m());

  struct Case {
    RecordType type;
    std::vector<const char*> sources;
    bool accepted;
  };
  const Case cases[] = {
      {MODE_IS_EXCLUDE, {}, false},
      {CHANGE_TO_EXCLUDE_MODE, {}, false},
      {CHANGE_TO_INCLUDE_MODE, {"1.1.1.1"}, false},
      {ALLOW_NEW_SOURCES, {"1.1.1.1"}, false},
      {BLOCK_OLD_SOURCES, {"1.1.1.1"}, false},
      {RecordType(7), {}, false},
      {MODE_IS_INCLUDE, {}, true},
      {CHANGE_TO_INCLUDE_MODE, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type));
    adv->negStatusDelAll();
    IgmpGroupRecord record(igmpVersion3, c.type, kNew);
    for (const char* s : c.sources) record.sourceIs(ip(s));
    EXPECT_EQ(process(record), c.accepted);
    EXPECT_FALSE(status->group(kNew));
    // The include record without sources only tells the peer the group was left.
    Mox::Ptr<ReporterStatus> rep = advertised(kNew);
    EXPECT_EQ(bool(rep), c.accepted);
    if (rep) {
      EXPECT_EQ(rep->src(Zenap::IpAddr()), manual.now());
    }
  }
  EXPECT_TRUE(status->groupLimitExceeded());
  EXPECT_TRUE(
      trace.contains("Dropping group 239.9.9.9 from intf Port-Channel1 because max group "
                     "limit is exceeded"));

  // A known group is processed whatever the count, also with a limit of 0.
  config->maxGroupsIs(0);
  EXPECT_TRUE(process(groupRecord(MODE_IS_INCLUDE, kGroup, {"1.1.1.1"})));
  EXPECT_EQ(m()->filterMode(), include);
  EXPECT_FALSE(process(groupRecord(MODE_IS_EXCLUDE, kNew)));
}

TEST_F(CoreGroupRecordTest, UnknownRecordTypesAreCountedAndStillTakeTheVersion) {
  Mox::Ptr<IgmpContextIntfCounter> counter = counterDir->intfCounterIs(kMlagIntf);
  process(groupRecord(MODE_IS_EXCLUDE, kGroup, {}, igmpVersion2), kMlagIntf, igmpVersion2);
  const Mox::Seconds lastReport = m()->lastReport();
  for (RecordType type : {RecordType(0), RecordType(7), RecordType(0xfe)}) {
    EXPECT_TRUE(process(groupRecord(type, kGroup, {"1.1.1.1"})));
  }
  EXPECT_EQ(counter->inPktIgmpOther(), 3u);
  EXPECT_EQ(m()->igmpVersion(), igmpVersion3);
  EXPECT_EQ(m()->filterMode(), exclude);
  EXPECT_EQ(m()->sourceSize(), 0u);
  EXPECT_EQ(m()->lastReport(), lastReport);
  EXPECT_TRUE(trace.contains("Not processing IGMP group record with unknown type 0xfe"));
  // Unknown in the no-info state creates nothing.
  EXPECT_TRUE(process(groupRecord(RecordType(9), ip("239.2.2.2"))));
  EXPECT_FALSE(status->group(ip("239.2.2.2")));
}

TEST_F(CoreGroupRecordTest, MembershipTakesTheVersionOfEachReport) {
  syncOn();
  // An IGMPv2 report on an include-mode membership puts it into exclude mode.
  process(groupRecord(MODE_IS_INCLUDE, kGroup, {"1.1.1.1"}));
  EXPECT_TRUE(
      process(groupRecord(MODE_IS_EXCLUDE, kGroup, {}, igmpVersion2), kMlagIntf, igmpVersion2));
  EXPECT_EQ(m()->filterMode(), exclude);
  EXPECT_EQ(m()->igmpVersion(), igmpVersion2);
  EXPECT_EQ(advertised()->mode().filterMode, include);

  // An IGMPv1 membership, which a leave keeps, ends on an IGMPv3 include
  // record without sources: it takes version 3 first.
  process(groupRecord(MODE_IS_EXCLUDE, kGroup, {}, igmpVersion1), kMlagIntf, igmpVersion1);
  EXPECT_EQ(m()->igmpVersion(), igmpVersion1);
  EXPECT_TRUE(process(groupRecord(CHANGE_TO_INCLUDE_MODE, kGroup)));
  EXPECT_FALSE(m());
  EXPECT_EQ(advertised()->src(Zenap::IpAddr()), manual.now());
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
