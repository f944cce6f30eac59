// Packet intake mechanics: the IPv4 window, header-length checks, which
// queries are kept as the latest general query, the version 3 report
// rewrite, leaves on and off the MLAG peer link and the report flood type.

#include <set>
#include <string>
#include <vector>

#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "core/CorePktFixture.h"
#include "Gmp/Igmp.h"
#include "IgmpSnooping/MlagInfo.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

using Zenap::PktBuilder;

const Zenap::IpAddr kHost = ip("10.0.0.1");
const Zenap::IpAddr kQuerier = ip("10.0.0.254");

// Starts the core before each test body, so configuration set inside a test reaches a core that is
// already running.
class CoreIntakeTest : public CorePktFixture {
 protected:
  void SetUp() override { startCore(); }
};

TEST_F(CoreIntakeTest, TrailingBytesAreCutToTheIpLength) {
  // The report is 8 bytes of IGMP and the trailer adds 18, so 26 bytes follow the IP header while
  // the IP length covers 8. The returned packet is the one handed to the core, so its length
  // afterwards shows the cut.
  Mox::Ptr<Zenap::Pkt> pkt =
      rx("Ethernet1", PktBuilder().src(kHost).igmpV2Report(ip("239.1.1.1")).trailer(
                          std::string(18, '\xee')));
  EXPECT_TRUE(trace.contains("Truncating pkt to ip len: 26 vs. 8"));
  EXPECT_EQ(pkt->len(), 8u);
  EXPECT_EQ(counterValue("Ethernet1", "inPktIgmpV2Report"), 1u);
  EXPECT_TRUE(membership(ip("239.1.1.1"), "Ethernet1", kHost));
  EXPECT_TRUE(takeRequest());
}

TEST_F(CoreIntakeTest, HeaderLengthOutsideThePacketIsTooShort) {
  struct Case {
    const char* name;
    PktBuilder frame;
  };
  const PktBuilder report = PktBuilder().src(kHost).igmpV2Report(ip("239.1.1.1"));
  // The field counts 4-byte words: 4 gives 16 bytes, below the 20-byte minimum, and 8 gives 32
  // bytes, past the end of this short report. The last row raises the total length to 60 to match
  // 15 words, so the total length no longer exposes the header and the bytes really present must.
  const Case cases[] = {
      {"header length 0", PktBuilder(report).ipHeaderLengthField(0)},
      {"header length 16", PktBuilder(report).ipHeaderLengthField(4)},
      {"header beyond total length", PktBuilder(report).ipHeaderLengthField(8)},
      {"header beyond the bytes", PktBuilder(report).ipHeaderLengthField(15).ipTotalLength(60)},
  };
  // The counter runs on across the cases, so the expected value grows by one per frame.
  Mox::U32 expected = 0;
  for (const Case& c : cases) {
    rx("Ethernet1", c.frame);
    EXPECT_EQ(counterValue("Ethernet1", "inPktTooShort"), ++expected) << c.name;
    EXPECT_FALSE(takeRequest()) << c.name;
  }
  // The length check comes before any learning or per-type counting, so the bad frames leave
  // neither a group nor a version 2 report count.
  EXPECT_FALSE(status->group(ip("239.1.1.1")));
  EXPECT_EQ(counterValue("Ethernet1", "inPktIgmpV2Report"), 0u);
}

TEST_F(CoreIntakeTest, OnlyGeneralQueriesAreKept) {
  struct Case {
    const char* name;
    PktBuilder frame;
    bool kept;
    IgmpSnoopingFloodType floodType;
    Zenap::IpAddr group;
  };
  const Zenap::IpAddr g = ip("239.1.1.1");
  // A group-specific query normally goes to the members with its group named. With the suppress
  // flag set it is expected across the whole VLAN with no group, yet it is still not kept.
  const Case cases[] = {
      {"v2 general", PktBuilder().src(kQuerier).igmpV2Query(), true, floodTypeVlan, {}},
      {"v3 general", PktBuilder().src(kQuerier).igmpV3Query({}), true, floodTypeVlan, {}},
      {"v2 group-specific", PktBuilder().src(kQuerier).igmpV2Query(g), false, floodTypeMembers, g},
      {"v3 group-specific, suppressed", PktBuilder().src(kQuerier).igmpV3Query(g).suppress(),
       false, floodTypeVlan, {}},
      {"v1 general from 0.0.0.0", PktBuilder().src(Zenap::IpAddr()).igmpV1Query(), true,
       floodTypeVlan, {}},
  };
  for (const Case& c : cases) {
    // Cleared for each row, otherwise a query that is not kept would show the frame stored by an
    // earlier row.
    status->latestQueryIs("");
    rx("Ethernet1", c.frame);
    // The kept text is the whole frame, Ethernet header included, not just the IGMP part.
    EXPECT_EQ(status->latestQuery(), c.kept ? c.frame.bytes() : "") << c.name;
    Mox::Ptr<IgmpSnoopingFloodReq> req = takeRequest();
    ASSERT_TRUE(req) << c.name;
    EXPECT_EQ(req->floodType(), c.floodType) << c.name;
    EXPECT_EQ(req->optionalGroupAddress(), c.group) << c.name;
    EXPECT_EQ(req->pktType(), pktTypeQuery) << c.name;
  }
  // Queries from a system elect it and make it a router; 0.0.0.0 does neither.
  ASSERT_TRUE(status->querier());
  EXPECT_EQ(status->querier()->addr(), kQuerier);
  EXPECT_EQ(status->router(kQuerier)->routerType(), routerTypeQuerier);
  EXPECT_EQ(status->routerSize(), 1u);

  // A frame without its Ethernet header is processed but not kept.
  status->latestQueryIs("");
  // The first 14 bytes are the Ethernet header, so the packet starts directly at the IP header.
  const std::string ipOnly = PktBuilder().src(kQuerier).igmpV2Query().bytes().substr(14);
  core->doRxPkt(intf("Ethernet1"), Mox::make<Zenap::Pkt>(ipOnly), flooder);
  EXPECT_EQ(status->latestQuery(), "");
  EXPECT_TRUE(takeRequest());
}

// Parses the forwarded packet afresh and returns its groups in record order, so a wrong record
// count or a badly shifted record shows up as a different list.
std::vector<Zenap::IpAddr> recordGroups(const Mox::Ptr<Zenap::Pkt>& pkt) {
  std::vector<Zenap::IpAddr> out;
  const Gmp::Igmp::IgmpV3MembershipReport r = Gmp::Igmp::doIgmpV3MembershipReportParse(pkt);
  for (size_t i = 0; i < r.groupRecordCount(); ++i) out.push_back(r.groupRecord(i).groupAddress());
  return out;
}

TEST_F(CoreIntakeTest, RefusedRecordsAreCutFromTheReport) {
  const Zenap::IpAddr g1 = ip("239.0.0.1"), g2 = ip("239.0.0.2"), g3 = ip("239.0.0.3");
  protocolConfig->contextConfig(Bridging::VlanId(10))->maxGroupsIs(2);
  // Another host on another interface takes the first of the two places, which makes g1 a known
  // group when kHost reports it.
  report(g1, "Ethernet2", ip("10.0.0.9"));

  // g2 takes the last free place; g3 is refused and cut.
  const PktBuilder three = PktBuilder().src(kHost).igmpV3Report({{2, g1}, {2, g2}, {2, g3}});
  rx("Ethernet1", three);
  Mox::Ptr<IgmpSnoopingFloodReq> req = takeRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(recordGroups(req->pkt()), (std::vector<Zenap::IpAddr>{g1, g2}));
  // An 8-byte report header plus two records of 8 bytes without sources makes 24 bytes, down from
  // 32 with three records.
  EXPECT_EQ(req->pkt()->len(), 8u + 2 * 8u);
  // A checksum taken over data that includes its own correct checksum field gives 0, so this fails
  // if the records are cut without rewriting the field.
  EXPECT_EQ(Zenap::IgmpCommonHdr(req->pkt()).computedChecksum(req->pkt()->len()), 0);
  EXPECT_TRUE(trace.contains("Dropping join report from  Ethernet1 for group 239.0.0.3"));

  // Every record refused: not forwarded at all.
  rx("Ethernet1", PktBuilder().src(kHost).igmpV3Report({{2, g3}, {4, ip("239.0.0.4")}}));
  EXPECT_FALSE(takeRequest());
  EXPECT_TRUE(trace.contains("Dropping V3 report as all groups were dropped"));

  // Nothing refused: forwarded as received.
  const PktBuilder known = PktBuilder().src(kHost).igmpV3Report({{2, g1}, {2, g2}});
  rx("Ethernet1", known);
  req = takeRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->pkt()->stringValue(), known.bytes());

  // A refused version 2 report is counted but not forwarded.
  rx("Ethernet1", PktBuilder().src(kHost).igmpV2Report(g3));
  EXPECT_FALSE(takeRequest());
  EXPECT_EQ(counterValue("Ethernet1", "inPktIgmpV2Report"), 1u);
  EXPECT_TRUE(trace.contains("Dropping join report from  Ethernet1for group 239.0.0.3"));
  // Counting does not depend on the outcome: the cut, the fully refused and the untouched report
  // make three.
  EXPECT_EQ(counterValue("Ethernet1", "inPktIgmpV3Report"), 3u);
}

// Ethernet1 is an MLAG interface, Ethernet2 the peer link.
class TestMlagInfo : public ::IgmpSnooping::MlagInfo {
 public:
  bool isMlagIntf(const Zenap::IntfId& i) const override { return i == intf("Ethernet1"); }
  Zenap::IntfId peerLinkIntf() const override { return intf("Ethernet2"); }
};

TEST_F(CoreIntakeTest, LeavesOnAndOffThePeerLink) {
  auto adv = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  auto peer = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  core->syncSmIs(nullptr, status, adv, peer, wheel, Mox::make<TestMlagInfo>());
  auto advertisedLeave = [&](Zenap::IpAddr group) {
    Mox::Ptr<GroupMembershipStatus> gs = adv->negStatus(group);
    Mox::Ptr<IntfMembershipStatus> is = gs ? gs->intfStatus(intf("Ethernet1")) : nullptr;
    Mox::Ptr<ReporterStatus> rs = is ? is->repStatus(kHost) : nullptr;
    return rs && rs->src(Zenap::IpAddr()) != 0.0;
  };
  const Zenap::IpAddr g = ip("239.1.1.1");
  // With immediate leave on, a leave that was acted on would end the membership at once, so one
  // that survives on the peer link shows the leave was ignored there.
  protocolConfig->contextConfig(Bridging::VlanId(10))->immediateLeaveIs(true);
  report(g, "Ethernet1", kHost);
  report(g, "Ethernet2", kHost);

  // On the peer link: forwarded as another packet, nothing changes.
  rx("Ethernet2", PktBuilder().src(kHost).igmpV2Leave(g));
  EXPECT_EQ(counterValue("Ethernet2", "inPktIgmpV2Leave"), 1u);
  EXPECT_EQ(takeRequest()->pktType(), pktTypeOther);
  EXPECT_TRUE(membership(g, "Ethernet2", kHost));
  // A report there is forwarded as a report and learns nothing.
  rx("Ethernet2", PktBuilder().src(kHost).igmpV2Report(ip("239.9.9.9")));
  EXPECT_EQ(takeRequest()->pktType(), pktTypeReport);
  EXPECT_FALSE(status->group(ip("239.9.9.9")));

  // A leave for group 0.0.0.0 ends nothing but is still told to the peer.
  rx("Ethernet1", PktBuilder().src(kHost).igmpV2Leave(Zenap::IpAddr()));
  EXPECT_EQ(takeRequest()->pktType(), pktTypeLeave);
  EXPECT_TRUE(membership(g, "Ethernet1", kHost));
  EXPECT_TRUE(advertisedLeave(Zenap::IpAddr()));

  // Without immediate leave the membership stays; with it, it ends.
  protocolConfig->contextConfig(Bridging::VlanId(10))->immediateLeaveIs(false);
  rx("Ethernet1", PktBuilder().src(kHost).igmpV2Leave(g));
  EXPECT_TRUE(membership(g, "Ethernet1", kHost));
  // The peer hears of the leave even though the local membership stays.
  EXPECT_TRUE(advertisedLeave(g));
  protocolConfig->contextConfig(Bridging::VlanId(10))->immediateLeaveIs(true);
  rx("Ethernet1", PktBuilder().src(kHost).igmpV2Leave(g));
  EXPECT_FALSE(membership(g, "Ethernet1", kHost));
  EXPECT_EQ(counterValue("Ethernet1", "inPktIgmpV2Leave"), 3u);
  // The requests of the last two leaves were not taken above, so both are still queued.
  EXPECT_EQ(flooder->requests.size(), 2u);
}

TEST_F(CoreIntakeTest, ReportFloodingReachesTheSwitchPorts) {
  const PktBuilder frames[] = {
      PktBuilder().src(kHost).igmpV1Report(ip("239.1.1.1")),
      PktBuilder().src(kHost).igmpV2Report(ip("239.1.1.1")),
      PktBuilder().src(kHost).igmpV3Report({{4, ip("239.1.1.2")}}),
      PktBuilder().src(kHost).igmpV2Leave(ip("239.1.1.1")),
  };
  // The second round repeats the same frames in the same order, so the changed flood type comes
  // from the flag, which is switched while the core runs.
  for (bool flooding : {false, true}) {
    status->reportFloodingEnabledIs(flooding);
    for (const PktBuilder& frame : frames) {
      rx("Ethernet1", frame);
      Mox::Ptr<IgmpSnoopingFloodReq> req = takeRequest();
      ASSERT_TRUE(req);
      EXPECT_EQ(req->floodType(), flooding ? floodTypeRouterAndSwitchPort : floodTypeRouter);
      EXPECT_EQ(req->incomingIntf(), intf("Ethernet1"));
      EXPECT_TRUE(req->outgoingIntf().empty());
      EXPECT_FALSE(req->needsPreProcess());
    }
  }
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
