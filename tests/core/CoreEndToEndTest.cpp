// The core from the outside: one VLAN's traffic, frame by frame, into
// doRxPkt, with the clock moving between frames. Each step names the
// counters it leaves on its interface, the flood request it posts and what
// it changes in the protocol status.
//
// Hosts sit on Ethernet1 and Ethernet2, the querier and the multicast
// routers on Ethernet3. IGMP messages are written as bytes; the builder puts
// the Ethernet and IPv4 headers around them and fills in the IGMP checksum
// where a step asks for it (written as 0000 below).

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/CorePktFixture.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

struct Flood {
  IgmpSnoopingFloodType type;
  IgmpSnoopingPktType pktType;
  const char* group = "0.0.0.0";
};

struct Step {
  const char* what;
  Mox::Seconds advance = 0.0;  // the clock moves first
  const char* on = nullptr;    // no interface: the clock alone
  const char* src = "0.0.0.0";
  const char* msg = "";        // IGMP bytes, or PIM bytes with pim set
  bool pim = false;
  bool fixChecksum = true;
  std::vector<std::pair<const char*, Mox::U32>> counters = {};  // totals on `on`
  std::optional<Flood> flood = std::nullopt;
  std::function<void()> check = nullptr;
};

class CoreEndToEndTest : public CorePktFixture {
 protected:
  void run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      manual.advanceBy(s.advance);
      if (s.on) {
        Zenap::PktBuilder frame;
        frame.src(ip(s.src));
        const std::string bytes = Zenap::hexFrame(s.msg);
        if (s.pim) {
          frame.ipPayload(Zenap::IpHdr::kProtocolPim, bytes);
        } else {
          frame.igmpRaw(bytes, s.fixChecksum);
        }
        rx(s.on, frame);
        for (const auto& [name, value] : s.counters) {
          EXPECT_EQ(counterValue(s.on, name), value) << name;
        }
        Mox::Ptr<IgmpSnoopingFloodReq> req = takeRequest();
        EXPECT_EQ(bool(req), s.flood.has_value());
        if (req && s.flood) {
          EXPECT_EQ(req->floodType(), s.flood->type);
          EXPECT_EQ(req->pktType(), s.flood->pktType);
          EXPECT_EQ(req->optionalGroupAddress(), ip(s.flood->group));
          EXPECT_EQ(req->incomingIntf(), intf(s.on));
        }
      }
      if (s.check) s.check();
    }
  }
  Mox::Ptr<MulticastRouter> router(const char* addr) const { return status->router(ip(addr)); }
  Mox::Ptr<IgmpMembership> member(const char* group, const char* on, const char* host) const {
    return membership(ip(group), on, ip(host));
  }
};

TEST_F(CoreEndToEndTest, OneVlansTraffic) {
  startCore({"Ethernet1", "Ethernet2", "Ethernet3"});
  const Flood toRouters{floodTypeRouter, pktTypeReport};
  const Flood queryToVlan{floodTypeVlan, pktTypeQuery};
  const Flood otherToVlan{floodTypeVlan, pktTypeOther};
  Mox::Seconds reportTime = 0.0;

  run({
      // --- reports -------------------------------------------------------------
      {.what = "v2 report",
       .on = "Ethernet1", .src = "10.0.0.1",
       .msg = "16 00 0000 ef010101       # v2 report, group 239.1.1.1",
       .counters = {{"inPktIgmpV2Report", 1}},
       .flood = toRouters,
       .check = [&] {
         reportTime = manual.now();
         auto m = member("239.1.1.1", "Ethernet1", "10.0.0.1");
         ASSERT_TRUE(m);
         EXPECT_EQ(m->igmpVersion(), Gmp::Igmp::igmpVersion2);
         EXPECT_EQ(m->filterMode(), Gmp::Igmp::exclude);
         EXPECT_EQ(m->expire(), reportTime + kGmi);
       }},
      {.what = "v1 report of a second host",
       .on = "Ethernet1", .src = "10.0.0.2",
       .msg = "12 00 0000 ef010101       # v1 report, group 239.1.1.1",
       .counters = {{"inPktIgmpV1Report", 1}, {"inPktIgmpV2Report", 1}},
       .flood = toRouters,
       .check = [&] {
         EXPECT_EQ(intfEntry(ip("239.1.1.1"), "Ethernet1")->lowestVersion(),
                   Gmp::Igmp::igmpVersion1);
       }},
      {.what = "v3 report with two records",
       .on = "Ethernet2", .src = "10.0.0.3",
       .msg = "22 00 0000 0000 0002      # v3 report, two records\n"
              "01 00 0001 ef020202 0a000063  # MODE_IS_INCLUDE 239.2.2.2 {10.0.0.99}\n"
              "04 00 0000 ef030303           # CHANGE_TO_EXCLUDE 239.3.3.3 {}",
       .counters = {{"inPktIgmpV3Report", 1}},
       .flood = toRouters,
       .check = [&] {
         auto inc = member("239.2.2.2", "Ethernet2", "10.0.0.3");
         ASSERT_TRUE(inc);
         EXPECT_EQ(inc->filterMode(), Gmp::Igmp::include);
         EXPECT_TRUE(inc->source(ip("10.0.0.99")));
         ASSERT_TRUE(member("239.3.3.3", "Ethernet2", "10.0.0.3"));
         EXPECT_EQ(member("239.3.3.3", "Ethernet2", "10.0.0.3")->filterMode(),
                   Gmp::Igmp::exclude);
       }},

      // --- queries ---------------------------------------------------------------
      {.what = "general query from the querier",
       .advance = 1.0, .on = "Ethernet3", .src = "10.0.0.254",
       .msg = "11 64 0000 00000000       # v2 query, 10 s, general",
       .counters = {{"inPktIgmpV2Query", 1}},
       .flood = queryToVlan,
       .check = [&] {
         ASSERT_TRUE(status->querier());
         EXPECT_EQ(status->querier()->addr(), ip("10.0.0.254"));
         EXPECT_EQ(status->querier()->intf(), intf("Ethernet3"));
         ASSERT_TRUE(router("10.0.0.254"));
         EXPECT_EQ(router("10.0.0.254")->routerType(), routerTypeQuerier);
         EXPECT_FALSE(status->latestQuery().empty());
       }},
      {.what = "group-specific query lowers the exclude v2 membership's expiry",
       .on = "Ethernet3", .src = "10.0.0.254",
       .msg = "11 0a 0000 ef010101       # v2 query, 1 s, group 239.1.1.1",
       .counters = {{"inPktIgmpV2Query", 2}},
       .flood = Flood{floodTypeMembers, pktTypeQuery, "239.1.1.1"},
       .check = [&] {
         EXPECT_EQ(member("239.1.1.1", "Ethernet1", "10.0.0.1")->expire(), manual.now() + 2.0);
       }},
      {.what = "unanswered, the v2 membership ends; the v1 one stays",
       .advance = 2.5,
       .check = [&] {
         EXPECT_FALSE(member("239.1.1.1", "Ethernet1", "10.0.0.1"));
         EXPECT_TRUE(member("239.1.1.1", "Ethernet1", "10.0.0.2"));
       }},
      {.what = "query from 0.0.0.0 elects nobody",
       .on = "Ethernet1", .src = "0.0.0.0",
       .msg = "11 64 0000 00000000       # v2 query, general",
       .counters = {{"inPktIgmpV2Query", 1}},
       .flood = queryToVlan,
       .check = [&] {
         EXPECT_EQ(status->querier()->addr(), ip("10.0.0.254"));
         EXPECT_FALSE(router("0.0.0.0"));
       }},
      {.what = "12-byte query with code 0 is version 1",
       .on = "Ethernet3", .src = "10.0.0.254",
       .msg = "11 00 0000 00000000 027d 0000  # code 0: v1, whatever follows",
       .counters = {{"inPktIgmpV1Query", 1}, {"inPktIgmpV3Query", 0}},
       .flood = queryToVlan},

      // --- leaves ----------------------------------------------------------------
      {.what = "leave without immediate leave keeps the membership",
       .on = "Ethernet2", .src = "10.0.0.3",
       .msg = "17 00 0000 ef030303       # leave 239.3.3.3",
       .counters = {{"inPktIgmpV2Leave", 1}},
       .flood = Flood{floodTypeRouter, pktTypeLeave},
       .check = [&] {
         EXPECT_TRUE(member("239.3.3.3", "Ethernet2", "10.0.0.3"));
         config->immediateLeaveIs(true);
       }},
      {.what = "with immediate leave the leave ends it",
       .on = "Ethernet2", .src = "10.0.0.3",
       .msg = "17 00 0000 ef030303       # leave 239.3.3.3",
       .counters = {{"inPktIgmpV2Leave", 2}},
       .flood = Flood{floodTypeRouter, pktTypeLeave},
       .check = [&] { EXPECT_FALSE(status->group(ip("239.3.3.3"))); }},
      {.what = "a version 1 membership outlives a leave",
       .on = "Ethernet1", .src = "10.0.0.2",
       .msg = "17 00 0000 ef010101       # leave 239.1.1.1",
       .counters = {{"inPktIgmpV2Leave", 1}},
       .flood = Flood{floodTypeRouter, pktTypeLeave},
       .check = [&] { EXPECT_TRUE(member("239.1.1.1", "Ethernet1", "10.0.0.2")); }},

      // --- routers ---------------------------------------------------------------
      {.what = "PIM hello",
       .on = "Ethernet3", .src = "10.0.0.200",
       .msg = "20 00 df93 0001 0002 0069  # v2 hello, holdtime option 105",
       .pim = true,
       .counters = {{"inPktPim", 1}},
       .check = [&] {
         ASSERT_TRUE(router("10.0.0.200"));
         EXPECT_EQ(router("10.0.0.200")->routerType(), routerTypePim);
         EXPECT_EQ(router("10.0.0.200")->life(), 105.0);
       }},
      {.what = "PIM register learns nothing",
       .on = "Ethernet3", .src = "10.0.0.205",
       .msg = "21 00 deff                 # v2 register",
       .pim = true,
       .counters = {{"inPktPim", 2}},
       .check = [&] { EXPECT_FALSE(router("10.0.0.205")); }},
      {.what = "DVMRP probe",
       .on = "Ethernet3", .src = "10.0.0.201",
       .msg = "13 01 0000 00000000 0000002a  # probe, generation id 42",
       .counters = {{"inPktDvmrp", 1}},
       .flood = otherToVlan,
       .check = [&] {
         ASSERT_TRUE(router("10.0.0.201"));
         EXPECT_EQ(router("10.0.0.201")->routerType(), routerTypeDvmrp);
         EXPECT_EQ(router("10.0.0.201")->life(), 35.0);
       }},
      {.what = "DVMRP report learns nothing",
       .on = "Ethernet3", .src = "10.0.0.202",
       .msg = "13 02 0000 00000000       # code 2",
       .counters = {{"inPktDvmrp", 2}},
       .flood = otherToVlan,
       .check = [&] { EXPECT_FALSE(router("10.0.0.202")); }},
      {.what = "router discovery advertisement",
       .on = "Ethernet3", .src = "10.0.0.203",
       .msg = "30 14 0000 007d 0002      # interval 20 s, query interval 125, robustness 2",
       .counters = {{"inPktMrd", 1}},
       .flood = otherToVlan,
       .check = [&] {
         ASSERT_TRUE(router("10.0.0.203"));
         EXPECT_EQ(router("10.0.0.203")->routerType(), routerTypeMrd);
         EXPECT_DOUBLE_EQ(router("10.0.0.203")->life(), 60.5);
       }},
      {.what = "router discovery termination, over a second later",
       .advance = 1.5, .on = "Ethernet3", .src = "10.0.0.203",
       .msg = "32 00 0000                # termination",
       .counters = {{"inPktMrd", 2}},
       .flood = otherToVlan,
       .check = [&] { EXPECT_EQ(router("10.0.0.203")->life(), 0.0); }},
      {.what = "the terminated router goes at once",
       .advance = 0.1,
       .check = [&] { EXPECT_FALSE(router("10.0.0.203")); }},
      {.what = "router solicitation is flooded unlearnt",
       .on = "Ethernet3", .src = "10.0.0.204",
       .msg = "31 00 0000                # solicitation",
       .counters = {{"inPktIgmpOther", 1}, {"inPktMrd", 2}},
       .flood = otherToVlan,
       .check = [&] {
         EXPECT_FALSE(router("10.0.0.204"));
         EXPECT_TRUE(trace.contains("Flooding unknown IGMP type 0x31"));
       }},

      // --- malformed messages: counted, dropped, never flooded ---------------------
      {.what = "3-byte IGMP message",
       .on = "Ethernet1", .src = "10.0.0.1", .msg = "16 00 00", .fixChecksum = false,
       .counters = {{"inPktTooShort", 1}}},
      {.what = "bad IGMP checksum",
       .on = "Ethernet1", .src = "10.0.0.1",
       .msg = "16 00 1234 ef050505       # checksum wrong", .fixChecksum = false,
       .counters = {{"inPktBadIgmpChecksum", 1}, {"inPktIgmpV2Report", 1}},
       .check = [&] { EXPECT_FALSE(status->group(ip("239.5.5.5"))); }},
      {.what = "7-byte query",
       .on = "Ethernet1", .src = "10.0.0.1", .msg = "11 64 0000 000000",
       .counters = {{"inPktTooShort", 2}, {"inPktIgmpV2Query", 1}}},
      {.what = "7-byte report",
       .on = "Ethernet1", .src = "10.0.0.1", .msg = "16 00 0000 ef0505",
       .counters = {{"inPktTooShort", 3}, {"inPktIgmpV2Report", 1}}},
      {.what = "7-byte leave",
       .on = "Ethernet1", .src = "10.0.0.1", .msg = "17 00 0000 ef0101",
       .counters = {{"inPktTooShort", 4}, {"inPktIgmpV2Leave", 1}}},
      {.what = "7-byte DVMRP",
       .on = "Ethernet1", .src = "10.0.0.1", .msg = "13 01 0000 000000",
       .counters = {{"inPktTooShort", 5}, {"inPktDvmrp", 0}},
       .check = [&] { EXPECT_FALSE(router("10.0.0.1")); }},
      {.what = "7-byte router discovery advertisement",
       .on = "Ethernet1", .src = "10.0.0.1", .msg = "30 14 0000 007d 00",
       .counters = {{"inPktTooShort", 6}, {"inPktMrd", 0}}},
      {.what = "9-byte query goes to the version 3 parser, which refuses it",
       .on = "Ethernet1", .src = "10.0.0.1", .msg = "11 64 0000 00000000 02",
       .counters = {{"inPktTooShort", 7}, {"inPktIgmpV3Query", 1}}},
      {.what = "version 3 query with a source missing",
       .on = "Ethernet1", .src = "10.0.0.1",
       .msg = "11 64 0000 00000000 02 7d 0002 0a000001  # two sources claimed, one there",
       .counters = {{"inPktTooShort", 8}, {"inPktIgmpV3Query", 2}}},
      {.what = "version 3 report with a record past its end",
       .on = "Ethernet1", .src = "10.0.0.1",
       .msg = "22 00 0000 0000 0001 | 01 00 0005 ef060606  # five sources claimed, none there",
       .counters = {{"inPktTooShort", 9}, {"inPktIgmpV3Report", 1}},
       .check = [&] { EXPECT_FALSE(status->group(ip("239.6.6.6"))); }},
      {.what = "bad PIM checksum",
       .on = "Ethernet3", .src = "10.0.0.206",
       .msg = "20 00 0000 0001 0002 0069  # hello, checksum wrong", .pim = true,
       .counters = {{"inPktBadPimChecksum", 1}, {"inPktPim", 2}},
       .check = [&] { EXPECT_FALSE(router("10.0.0.206")); }},

      // --- time ----------------------------------------------------------------------
      {.what = "a group membership interval later the exclude membership, the querier and "
               "the routers have timed out",
       .advance = kGmi,
       .check = [&] {
         EXPECT_FALSE(status->group(ip("239.1.1.1")));
         EXPECT_FALSE(status->querier());
         EXPECT_FALSE(router("10.0.0.254"));
         EXPECT_FALSE(router("10.0.0.200"));
         EXPECT_FALSE(router("10.0.0.201"));
       }},
  });
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
