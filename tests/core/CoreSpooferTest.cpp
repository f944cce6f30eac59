// The per-port start-up queries: the schedule, the query sent, when a
// spoofer is made and when it is left alone.

#include <string>
#include <vector>

#include "core/CoreFixture.h"
#include "Mox/Exception.h"
#include "PktBuilder.h"
#include "Zenap/Pkt.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

const Zenap::IntfId kPort = intf("Ethernet2");

class CoreSpooferTest : public CoreFixture {
 protected:
  // A core that knows a querier and holds its general query.
  void startWithQuery() {
    startCore();
    Mox::Ptr<MulticastRouter> q = status->querierIs(ip("10.0.0.254"));
    q->intfIs(intf("Ethernet1"));
    q->expireIs(manual.now() + 1e6);
    status->latestQueryIs(storedQuery);
  }
  // Runs the spoofer of kPort to its end; the times of its queries after
  // `start`.
  std::vector<Mox::Seconds> runToEnd(Mox::Seconds start) {
    std::vector<Mox::Seconds> sent;
    for (int guard = 0; guard < 20 && core->intfQuerySpoofer(kPort); ++guard) {
      const size_t before = flooder->requests.size();
      manual.advanceTo(core->intfQuerySpoofer(kPort)->queryTimerTime());
      for (size_t i = before; i < flooder->requests.size(); ++i) sent.push_back(manual.now() - start);
    }
    return sent;
  }

  const std::string storedQuery =
      Zenap::PktBuilder().src(ip("10.0.0.254")).srcMac(Zenap::mac("02:00:00:00:00:fe"))
          .igmpV2Query().bytes();
};

TEST_F(CoreSpooferTest, Schedule) {
  struct Case {
    std::vector<Mox::U32> times;  // milliseconds
    Mox::U32 count;
    std::vector<Mox::Seconds> sent;
  };
  const Case cases[] = {
      {{}, 3, {2.0, 2.0, 2.0}},            // default first delay, then no gaps
      {{1000, 3000, 7000}, 3, {1.0, 3.0, 7.0}},
      {{}, 0, {2.0}},                      // one query always goes out
      {{1500, 3000}, 2, {1.0, 2.5}},       // whole seconds first, fractions later
      {{999}, 1, {0.0}},
      {{0, 4000}, 2, {0.0, 4.0}},          // an entry 0 of 0 is not an empty list
  };
  for (const Case& c : cases) {
    globalConfig = Mox::make<Config>("config");
    for (Mox::U32 k = 0; k < c.times.size(); ++k) globalConfig->initialQueryTimeIs(k, c.times[k]);
    globalConfig->initialQueryCountIs(c.count);
    core = nullptr;
    flooder->requests.clear();
    startWithQuery();
    const Mox::Seconds start = manual.now();
    core->createIntfQuerySpoofer(kPort);
    ASSERT_TRUE(core->intfQuerySpoofer(kPort));
    EXPECT_EQ(runToEnd(start), c.sent) << "count " << c.count;
    EXPECT_FALSE(core->intfQuerySpoofer(kPort)) << "count " << c.count;
  }
  EXPECT_TRUE(trace.contains("Setting initial query timer for Ethernet2 to 2 Queries sent so far: 1"));
  EXPECT_TRUE(trace.contains("Setting initial query timer for Ethernet2 to 4 Queries sent so far: 2"));
  EXPECT_TRUE(trace.contains("Finished sending initial queries for Ethernet2"));
}

TEST_F(CoreSpooferTest, SendsTheStoredQueryFromAddressZero) {
  globalConfig->initialQueryTimeIs(0, 2000);
  globalConfig->initialQueryTimeIs(1, 3000);
  globalConfig->initialQueryTimeIs(2, 4000);
  globalConfig->initialQueryCountIs(3);
  startWithQuery();
  core->createIntfQuerySpoofer(kPort);
  manual.advanceBy(2.0);
  ASSERT_EQ(flooder->requests.size(), 1u);
  const Mox::Ptr<IgmpSnoopingFloodReq>& req = flooder->requests[0];
  EXPECT_EQ(req->floodType(), floodTypeSinglePort);
  EXPECT_TRUE(req->incomingIntf().empty());
  EXPECT_EQ(req->outgoingIntf(), kPort);
  EXPECT_EQ(req->pktType(), pktTypeQuery);
  EXPECT_TRUE(req->needsPreProcess());

  const Mox::Ptr<Zenap::Pkt>& pkt = req->pkt();
  EXPECT_EQ(pkt->beginOffset(), 14u);
  const std::string sent = pkt->stringValue();
  ASSERT_EQ(sent.size(), storedQuery.size());
  Zenap::IpHdr ipHdr(pkt);
  EXPECT_TRUE(ipHdr.src().isZero());
  EXPECT_EQ(ipHdr.computedChecksum(), 0);
  // Only the source address and the header checksum differ.
  EXPECT_EQ(sent.substr(0, 24), storedQuery.substr(0, 24));
  EXPECT_EQ(sent.substr(30), storedQuery.substr(30));
  EXPECT_EQ(status->latestQuery(), storedQuery);

  // The next query is built from the query stored by then; the last still
  // counts as sent when there is no flooder to take it.
  const std::string newer = Zenap::PktBuilder().src(ip("10.0.0.250")).igmpV1Query().bytes();
  status->latestQueryIs(newer);
  manual.advanceBy(1.0);
  ASSERT_EQ(flooder->requests.size(), 2u);
  EXPECT_EQ(flooder->requests[1]->pkt()->stringValue().substr(34), newer.substr(34));
  core->flooderIs(nullptr);
  manual.advanceBy(1.0);
  EXPECT_FALSE(core->intfQuerySpoofer(kPort));
  EXPECT_TRUE(trace.contains("Dropping flood request, no flooder!"));
  EXPECT_EQ(flooder->requests.size(), 2u);
}

TEST_F(CoreSpooferTest, MadeOnlyWithQuerierQueryAndNoRestore) {
  struct Case {
    const char* name;
    bool querier, query, rebuilding;
  };
  const Case cases[] = {{"no querier", false, true, false},
                        {"no stored query", true, false, false},
                        {"restoring", true, true, true},
                        {"ready", true, true, false}};
  for (const Case& c : cases) {
    core = nullptr;
    startWithQuery();
    if (!c.querier) status->querierDel();
    if (!c.query) status->latestQueryIs("");
    status->coreSmStateRebuildingIs(c.rebuilding);
    core->createIntfQuerySpoofer(kPort);
    EXPECT_EQ(bool(core->intfQuerySpoofer(kPort)), c.querier && c.query && !c.rebuilding)
        << c.name;
  }
}

TEST_F(CoreSpooferTest, RunningSpooferIsKept) {
  globalConfig->initialQueryTimeIs(0, 2000);
  globalConfig->initialQueryTimeIs(1, 3000);
  globalConfig->initialQueryCountIs(3);
  startWithQuery();
  core->createIntfQuerySpoofer(kPort);
  Mox::Ptr<IntfQuerySpoofer> spoofer = core->intfQuerySpoofer(kPort);
  manual.advanceBy(2.0);
  ASSERT_EQ(spoofer->queriesSent(), 1u);
  const Mox::Seconds due = spoofer->queryTimerTime();
  core->createIntfQuerySpoofer(kPort);
  EXPECT_EQ(core->intfQuerySpoofer(kPort), spoofer);
  EXPECT_EQ(spoofer->queriesSent(), 1u);
  EXPECT_EQ(spoofer->queryTimerTime(), due);

  // Asking again with another configuration is refused.
  auto other = Mox::make<Config>("other");
  try {
    core->intfQuerySpooferIs(nullptr, kPort, other, status, wheel);
    FAIL() << "no exception";
  } catch (const Mox::NameInUseException& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Reinstantiating the pointer interface where constructor parameter attribute "
                  "_globalConfig has a different value of ",
                  0),
              0u);
  }
}

TEST_F(CoreSpooferTest, RemovedSpooferSendsNothing) {
  globalConfig->initialQueryCountIs(3);
  startWithQuery();
  core->createIntfQuerySpoofer(kPort);
  core->enabledIntfIs(kPort, false);
  EXPECT_FALSE(core->intfQuerySpoofer(kPort));
  manual.advanceBy(10.0);
  EXPECT_TRUE(flooder->requests.empty());
}

TEST_F(CoreSpooferTest, ShortStoredFrameIsNotSent) {
  globalConfig->initialQueryCountIs(2);
  startWithQuery();
  for (size_t n : {1u, 10u, 20u, 33u}) {
    status->latestQueryIs(storedQuery.substr(0, n));
    core->createIntfQuerySpoofer(kPort);
    manual.advanceBy(3.0);
    EXPECT_FALSE(core->intfQuerySpoofer(kPort)) << n;
  }
  EXPECT_TRUE(flooder->requests.empty());
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
