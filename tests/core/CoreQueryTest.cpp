// Query processing: group-specific queries, source ageing, the query
// response interval and confidence, and the text form of the flood pair.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/CoreFixture.h"
#include "Mox/Exception.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

using Pair = CoreSm::GroupAddressFloodTypePair;
using Gmp::Igmp::IgmpQuery;

const Zenap::IpAddr kGroup = ip("239.1.1.1");
const Zenap::IpAddr kSrc1 = ip("10.1.1.1");
const Zenap::IpAddr kSrc2 = ip("10.1.1.2");
const Pair kVlanFlood(Zenap::IpAddr(), floodTypeVlan);

IgmpQuery generalQuery(Gmp::Igmp::IgmpVersion version = Gmp::Igmp::igmpVersion2,
                       Mox::U8 code = 100) {
  return IgmpQuery(version, code, Zenap::IpAddr());
}

IgmpQuery v3Query(Zenap::IpAddr group, std::vector<Zenap::IpAddr> sources = {}, Mox::U8 code = 10) {
  IgmpQuery q(Gmp::Igmp::igmpVersion3, code, group);
  for (const Zenap::IpAddr& s : sources) q.sourceIs(s);
  q.qrvIs(3);
  q.qqicIs(60);
  return q;
}

class CoreQueryTest : public CoreFixture {
 protected:
  Pair process(const IgmpQuery& q) {
    return core->doIgmpMembershipQueryProcess(q, intf("Ethernet1"), kVlanFlood);
  }
  // An include-mode version 3 membership with these sources.
  Mox::Ptr<IgmpMembership> includeMember(const char* on, Zenap::IpAddr reporter,
                                         std::vector<Zenap::IpAddr> sources) {
    Gmp::Igmp::IgmpGroupRecord record(Gmp::Igmp::igmpVersion3, Gmp::Igmp::MODE_IS_INCLUDE, kGroup);
    for (const Zenap::IpAddr& s : sources) record.sourceIs(s);
    core->doIgmpGroupIncludeMode(record, intf(on), reporter, Gmp::Igmp::igmpVersion3);
    return membership(kGroup, on, reporter);
  }
  Mox::U32 age(const Mox::Ptr<IgmpMembership>& m, Zenap::IpAddr source) const {
    Mox::Ptr<IgmpSourceMembership> s = m->source(source);
    return s ? s->sourceAge() : 999;
  }
};

TEST_F(CoreQueryTest, GroupSpecificQueryStartsTheLastMemberCountdown) {
  startCore();
  report(kGroup, "Ethernet1", ip("10.0.0.2"), Gmp::Igmp::igmpVersion2);
  report(kGroup, "Ethernet1", ip("10.0.0.3"), Gmp::Igmp::igmpVersion3);
  report(kGroup, "Ethernet2", ip("10.0.0.1"), Gmp::Igmp::igmpVersion1);
  auto v2 = membership(kGroup, "Ethernet1", ip("10.0.0.2"));
  auto v3 = membership(kGroup, "Ethernet1", ip("10.0.0.3"));
  auto v1 = membership(kGroup, "Ethernet2", ip("10.0.0.1"));
  auto inc = includeMember("Ethernet2", ip("10.0.0.4"), {kSrc1});
  const Mox::Seconds v1Expire = v1->expire();

  // Robustness 2 times a maximum response time of 1.0 s.
  const Mox::Seconds t0 = manual.now();
  EXPECT_EQ(process(IgmpQuery(Gmp::Igmp::igmpVersion2, 10, kGroup)),
            Pair(kGroup, floodTypeMembers));
  for (const auto& m : {v2, v3}) {
    EXPECT_EQ(m->expire(), t0 + 2.0);
    EXPECT_EQ(m->state(), IgmpMembershipState::groupSpecificQueryPending);
  }
  EXPECT_EQ(v1->expire(), v1Expire);
  EXPECT_EQ(v1->state(), IgmpMembershipState::normal);
  EXPECT_EQ(inc->expire(), 0.0);
  EXPECT_EQ(inc->state(), IgmpMembershipState::normal);
  // The general-query state is left alone.
  EXPECT_EQ(status->queryResponseInterval(), 10.0);
  EXPECT_EQ(core->confidence(), 0u);

  // A second query before any report changes nothing.
  manual.advanceBy(0.5);
  process(IgmpQuery(Gmp::Igmp::igmpVersion2, 10, kGroup));
  EXPECT_EQ(v2->expire(), t0 + 2.0);

  // The version 2 member answers; at the end of the countdown it stays, one
  // group membership interval ahead, and the silent one goes.
  report(kGroup, "Ethernet1", ip("10.0.0.2"), Gmp::Igmp::igmpVersion2);
  EXPECT_EQ(v2->state(), IgmpMembershipState::reportedWhilePending);
  manual.advanceTo(t0 + 2.0);
  EXPECT_EQ(membership(kGroup, "Ethernet1", ip("10.0.0.2")), v2);
  EXPECT_EQ(v2->state(), IgmpMembershipState::normal);
  EXPECT_EQ(v2->expire(), t0 + 2.0 + kGmi);
  EXPECT_FALSE(membership(kGroup, "Ethernet1", ip("10.0.0.3")));
}

TEST_F(CoreQueryTest, GroupSpecificQueryMayLengthenTheExpiry) {
  startCore();
  report(kGroup, "Ethernet1", ip("10.0.0.3"), Gmp::Igmp::igmpVersion3);
  // Code 200 stands for 307.2 s: twice that lies beyond the current expiry.
  const Mox::Seconds t0 = manual.now();
  process(v3Query(kGroup, {}, 200));
  EXPECT_DOUBLE_EQ(membership(kGroup, "Ethernet1", ip("10.0.0.3"))->expire(), t0 + 614.4);
}

TEST_F(CoreQueryTest, QueriesThatChangeNoMembership) {
  startCore();
  report(kGroup, "Ethernet1", ip("10.0.0.2"));
  auto m = membership(kGroup, "Ethernet1", ip("10.0.0.2"));
  const Mox::Seconds expire = m->expire();

  struct Case {
    const char* what;
    IgmpQuery query;
    Pair result;
  };
  IgmpQuery suppressedGroup = v3Query(kGroup);
  suppressedGroup.suppressFlagIs(true);
  IgmpQuery suppressedGeneral = v3Query(Zenap::IpAddr());
  suppressedGeneral.suppressFlagIs(true);
  const std::vector<Case> cases = {
      {"unknown group", IgmpQuery(Gmp::Igmp::igmpVersion2, 10, ip("239.9.9.9")),
       Pair(ip("239.9.9.9"), floodTypeMembers)},
      {"suppressed group-specific", suppressedGroup, kVlanFlood},
      {"suppressed general", suppressedGeneral, kVlanFlood},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(process(c.query), c.result);
    EXPECT_EQ(m->expire(), expire);
    EXPECT_EQ(m->state(), IgmpMembershipState::normal);
    EXPECT_EQ(status->queryResponseInterval(), 10.0);
    EXPECT_EQ(core->confidence(), 0u);
    EXPECT_FALSE(status->confident());
  }
  // The suppressed ones still carry the querier's robustness and interval.
  EXPECT_EQ(status->lastQueryRobustness(), 3u);
  EXPECT_EQ(status->lastQueryQueryInterval(), 60u);
  // Only a query for 0.0.0.0 is kept as the general query.
  EXPECT_FALSE(CoreSm::queryStoredAsLatest(suppressedGroup));
  EXPECT_TRUE(CoreSm::queryStoredAsLatest(suppressedGeneral));
}

TEST_F(CoreQueryTest, GeneralQueriesSetTheResponseIntervalAndLastQueryValues) {
  startCore();
  EXPECT_EQ(process(v3Query(Zenap::IpAddr(), {}, 50)), kVlanFlood);
  EXPECT_EQ(status->lastQueryRobustness(), 3u);
  EXPECT_EQ(status->lastQueryQueryInterval(), 60u);
  EXPECT_EQ(status->queryResponseInterval(), 5.0);

  process(generalQuery(Gmp::Igmp::igmpVersion2, 40));
  EXPECT_EQ(status->lastQueryRobustness(), 0u);
  EXPECT_EQ(status->lastQueryQueryInterval(), 0u);
  EXPECT_EQ(status->queryResponseInterval(), 4.0);

  process(generalQuery(Gmp::Igmp::igmpVersion1, 0));
  EXPECT_EQ(status->queryResponseInterval(), 10.0);
}

TEST_F(CoreQueryTest, SourcesAgeOutOverGeneralQueries) {
  startCore();
  auto inc = includeMember("Ethernet1", ip("10.0.0.4"), {kSrc1, kSrc2});
  auto other = includeMember("Ethernet2", ip("10.0.0.5"), {kSrc1});
  report(kGroup, "Ethernet2", ip("10.0.0.6"), Gmp::Igmp::igmpVersion3);

  // Robustness 2: ages 1 and 2, then the third query deletes the source.
  process(generalQuery());
  process(generalQuery());
  EXPECT_EQ(age(inc, kSrc1), 2u);
  // kSrc2 is reported again and starts over.
  includeMember("Ethernet1", ip("10.0.0.4"), {kSrc2});
  process(generalQuery());
  EXPECT_FALSE(inc->source(kSrc1));
  EXPECT_EQ(age(inc, kSrc2), 1u);
  EXPECT_TRUE(trace.contains("Incrementing source 10.1.1.2"));
  EXPECT_TRUE(trace.contains("Deleteing source 10.1.1.1"));
  // The include-mode membership that lost its last source is gone; the
  // exclude-mode one without sources stays.
  EXPECT_FALSE(membership(kGroup, "Ethernet2", ip("10.0.0.5")));
  EXPECT_FALSE(other->source(kSrc1));
  EXPECT_TRUE(membership(kGroup, "Ethernet2", ip("10.0.0.6")));
  EXPECT_EQ(membership(kGroup, "Ethernet1", ip("10.0.0.4")), inc);

  // The last membership of the group going takes the group with it.
  process(generalQuery());
  process(generalQuery());
  EXPECT_FALSE(membership(kGroup, "Ethernet1", ip("10.0.0.4")));
  EXPECT_FALSE(intfEntry(kGroup, "Ethernet1"));
  EXPECT_TRUE(status->group(kGroup));
}

TEST_F(CoreQueryTest, GroupAndSourceQueryBringsNamedSourcesCloseToTheirEnd) {
  startCore();
  auto inc = includeMember("Ethernet1", ip("10.0.0.4"), {kSrc1, kSrc2});
  // Memberships that the query leaves alone: exclude mode, version 2, and
  // one already answering a group-specific query.
  report(kGroup, "Ethernet2", ip("10.0.0.6"), Gmp::Igmp::igmpVersion3);
  auto exc = membership(kGroup, "Ethernet2", ip("10.0.0.6"));
  exc->sourceIs(kSrc1);
  auto v2 = includeMember("Ethernet2", ip("10.0.0.7"), {kSrc1});
  v2->igmpVersionIs(Gmp::Igmp::igmpVersion2);
  auto pending = includeMember("Ethernet2", ip("10.0.0.8"), {kSrc1});
  pending->stateIs(IgmpMembershipState::groupSpecificQueryPending);

  EXPECT_EQ(process(v3Query(kGroup, {kSrc1, ip("10.9.9.9")})), Pair(kGroup, floodTypeMembers));
  EXPECT_EQ(age(inc, kSrc1), 1u);
  EXPECT_EQ(age(inc, kSrc2), 0u);
  EXPECT_FALSE(inc->source(ip("10.9.9.9")));
  EXPECT_EQ(inc->state(), IgmpMembershipState::normal);
  for (const auto& m : {exc, v2, pending}) EXPECT_EQ(age(m, kSrc1), 0u);

  // Named once, the source goes with the second general query.
  process(generalQuery());
  EXPECT_EQ(age(inc, kSrc1), 2u);
  process(generalQuery());
  EXPECT_FALSE(inc->source(kSrc1));
  EXPECT_EQ(age(inc, kSrc2), 2u);
}

TEST_F(CoreQueryTest, ImmediateConfidence) {
  startCore();
  process(generalQuery());
  EXPECT_EQ(core->confidence(), status->robustness());
  EXPECT_TRUE(status->confident());
  EXPECT_TRUE(trace.contains("confident becomes 1"));
}

class CoreGradualConfidenceTest : public CoreQueryTest {
 protected:
  void SetUp() override {
    config->gradualConfidenceIs(true);
    startCore();
  }
};

TEST_F(CoreGradualConfidenceTest, OneStepPerGeneralQuery) {
  // Robustness 2, response interval 10 s.
  const Mox::Seconds t0 = manual.now();
  process(generalQuery());
  EXPECT_EQ(core->mox_moreConfidence_CurrentCase(), CoreSm::mox_moreConfidence_moxWait_0_Case);
  manual.advanceTo(t0 + 5.0);
  process(generalQuery());  // the wait is pending: adds nothing
  manual.advanceTo(t0 + 10.0 - 0.001);
  EXPECT_EQ(core->confidence(), 0u);
  manual.advanceTo(t0 + 10.0);
  EXPECT_EQ(core->confidence(), 1u);
  EXPECT_FALSE(status->confident());
  EXPECT_EQ(core->confidenceIncDelay(), 0.0);
  EXPECT_EQ(core->mox_moreConfidence_CurrentCase(), CoreSm::mox_moreConfidence_NullCase);

  manual.advanceTo(t0 + 125.0);
  process(generalQuery());
  manual.advanceTo(t0 + 135.0);
  EXPECT_EQ(core->confidence(), 2u);
  EXPECT_TRUE(status->confident());
}

// A trace sink that raises on the first line containing a text.
class ThrowingSink : public Mox::TraceSink {
 public:
  explicit ThrowingSink(std::string part) : part_(std::move(part)) {
    previous_ = Mox::traceSinkIs(this);
  }
  ~ThrowingSink() override { Mox::traceSinkIs(previous_); }
  void write(const Mox::TraceLine& line) override {
    if (!armed_ || line.text.find(part_) == std::string::npos) return;
    armed_ = false;
    throw std::runtime_error("sink failed");
  }

 private:
  std::string part_;
  bool armed_ = true;
  Mox::TraceSink* previous_;
};

TEST_F(CoreGradualConfidenceTest, AFailedStepStillEndsTheWait) {
  const Mox::Seconds t0 = manual.now();
  process(generalQuery());
  {
    ThrowingSink sink("confident becomes");
    manual.advanceTo(t0 + 10.0);
  }
  EXPECT_EQ(core->mox_moreConfidence_CurrentCase(), CoreSm::mox_moreConfidence_NullCase);
  EXPECT_EQ(core->confidenceIncDelay(), 0.0);
  EXPECT_EQ(core->confidence(), 1u);
  // The next general query starts the next wait, which ends as usual.
  process(generalQuery());
  manual.advanceTo(t0 + 20.0);
  EXPECT_EQ(core->confidence(), 2u);
  EXPECT_TRUE(status->confident());
}

TEST(CoreQueryPairText, WritesAndReadsItsTextForm) {
  const Pair pair(ip("239.1.1.1"), floodTypeMembers);
  const std::string text =
      "Value('Bridging::IgmpSnooping::CoreSm::GroupAddressFloodTypePair', ** {'groupAddress': "
      "239.1.1.1, 'floodType': 'floodTypeMembers'})";
  EXPECT_EQ(valueToStrep(pair), text);
  EXPECT_EQ(Mox::toText(pair), text);
  EXPECT_EQ(Pair(text), pair);
  EXPECT_EQ(Pair("Value('Bridging::IgmpSnooping::CoreSm::GroupAddressFloodTypePair', ** "
                 "{'floodType': 'floodTypeVlan', 'floodType': 'floodTypeRouter'})"),
            Pair(Zenap::IpAddr(), floodTypeRouter));
  EXPECT_EQ(Mox::fromText<Pair>(text), pair);
}

TEST(CoreQueryPairText, RefusesBadText) {
  const std::string head =
      "Value('Bridging::IgmpSnooping::CoreSm::GroupAddressFloodTypePair', ** {";
  try {
    Pair(head + "'group': 1.2.3.4})");
    FAIL();
  } catch (const Mox::RangeException& e) {
    EXPECT_STREQ(e.what(), "GroupAddressFloodTypePair has no such attribute: group");
  }
  try {
    Pair(head + "'groupAddress': 1.2.3.4");
    FAIL();
  } catch (const Mox::RangeException& e) {
    EXPECT_STREQ(e.what(), "premature end of value type GroupAddressFloodTypePair");
  }
  EXPECT_THROW(Pair(head + "'floodType': 'floodTypeNone'})"), Mox::DeserializationException);
  EXPECT_THROW(Pair(head + "'groupAddress': 1.2.3})"), Mox::DeserializationException);
}

TEST(CoreConfidenceWaitText, NamesAndNumbers) {
  EXPECT_EQ(stringValue(CoreSm::mox_moreConfidence_moxWait_0_Case),
            "mox_moreConfidence_moxWait_0_Case");
  EXPECT_EQ(stringValue(CoreSm::Mox_MoreConfidence_EnumCase(7)),
            "CoreSm::Mox_MoreConfidence_EnumCase(7)");
  EXPECT_EQ(Mox_MoreConfidence_EnumCaseInstance(1u), CoreSm::mox_moreConfidence_moxWait_0_Case);
  EXPECT_EQ(Mox_MoreConfidence_EnumCaseInstance("mox_moreConfidence_NullCase"),
            CoreSm::mox_moreConfidence_NullCase);
  try {
    Mox_MoreConfidence_EnumCaseInstance(2u);
    FAIL();
  } catch (const Mox::RangeException& e) {
    EXPECT_STREQ(e.what(), "CoreSm::Mox_MoreConfidence_EnumCase");
  }
  try {
    Mox_MoreConfidence_EnumCaseInstance("mox_moreConfidence_nullCase");
    FAIL();
  } catch (const Mox::RangeException& e) {
    EXPECT_STREQ(e.what(), "Mox_MoreConfidence_EnumCase");
  }
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
