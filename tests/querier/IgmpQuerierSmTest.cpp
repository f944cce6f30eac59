// The querier directory and the per-VLAN querier's life: start-up, the
// entries it follows, when a querier runs, its status entry and library
// querier, restarts, removal, and access by name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "querier/IgmpQuerierFixture.h"
#include "Mox/Exception.h"
#include "Mox/Type.h"

namespace Igmp::Testing {
namespace {

class QuerierDirTest : public QuerierFixture {};

TEST_F(QuerierDirTest, StaleEntriesAreRemovedAtStart) {
  configDir->querierConfigIs("10")->enabledIs(true);
  statusDir->querierStatusIs("10")->gmpQuerierStatusIs();
  startDir();
  EXPECT_EQ(configDir->querierConfigSize(), 0u);
  EXPECT_EQ(statusDir->querierStatusSize(), 0u);
  EXPECT_EQ(dirSm->querierSmSize(), 0u);
  EXPECT_TRUE(trace.contains("void Igmp::QuerierConfigDirSm::handleInitialized()"));

  // Without directories there is nothing to empty or follow.
  auto bare = querierConfigDirSmFactory(nullptr, nullptr, nullptr, wheel);
  EXPECT_TRUE(bare->initialized());
  EXPECT_EQ(bare->querierSmSize(), 0u);
}

// An entry gets its library settings child and a querier, once; the
// querier runs when the entry is complete and then owns a status entry and
// a library querier built with the entry's address and MTU.
TEST_F(QuerierDirTest, EntryGetsAQuerierThatRunsOnceComplete) {
  startDir();
  trace.clear();
  Mox::Ptr<QuerierConfig> entry = configDir->querierConfigIs("10");
  EXPECT_EQ(trace.texts("IgmpQuerier"),
            (std::vector<std::string>{"Creating GmpQuerierConfig for vlan 10",
                                      "Creating QuerierSm for vlan 10",
                                      "void Igmp::QuerierSm::handleInitialized()",
                                      "void Igmp::QuerierSm::handleEnabled()",
                                      "querier enabled for vlan 10 is 0",
                                      "void Igmp::QuerierSm::handleIpAddr() ip for vlan 10 is 0.0.0.0",
                                      "void Igmp::QuerierSm::handlePam()"}));
  Mox::Ptr<Gmp::Igmp::QuerierConfig> settings = entry->gmpQuerierConfig();
  ASSERT_TRUE(settings);
  ASSERT_TRUE(querier("10"));
  EXPECT_EQ(querier("10")->name(), "10");
  EXPECT_EQ(querier("10")->parent(), dirSm.ptr());

  trace.clear();
  configDir->querierConfigNotify("10");
  EXPECT_TRUE(trace.lines().empty());
  EXPECT_EQ(entry->gmpQuerierConfig(), settings);

  entry->mtuIs(9000);
  configure("10", vlanPam, Gmp::Igmp::igmpVersion2, "10.0.0.5");
  ASSERT_TRUE(querier("10")->running());
  Mox::Ptr<QuerierStatus> status = statusDir->querierStatus("10");
  ASSERT_TRUE(status);
  EXPECT_EQ(querier("10")->querierStatus(), status);
  const auto& lib = querier("10")->gmpQuerierSm();
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->gmpQuerierConfig(), settings);
  EXPECT_EQ(lib->gmpQuerierStatus(), status->gmpQuerierStatus());
  EXPECT_EQ(lib->ipAddr(), ip("10.0.0.5"));
  EXPECT_EQ(lib->mtu(), 9000u);
  EXPECT_EQ(lib->queryIntervalTimer(), wheel);
  EXPECT_TRUE(trace.contains("10 didnt find status entry. creating one"));
  EXPECT_TRUE(trace.contains("Creating GmpQuerierStatus for vlan 10"));
  EXPECT_TRUE(trace.contains("Creating gmpQuerierSm  for vlan10"));
  EXPECT_TRUE(trace.contains("Sent query packet for vlan 10"));

  // The status entry notified again: the library querier stays.
  trace.clear();
  statusDir->querierStatusNotify("10");
  EXPECT_EQ(trace.texts(), std::vector<std::string>{"Creating gmpQuerierSm  for vlan10"});
  EXPECT_EQ(querier("10")->gmpQuerierSm(), lib);
}

// Each condition stops a running querier (its query timer disarmed, status
// entry and library querier gone) and lets it run again when restored.
TEST_F(QuerierDirTest, RunsOnlyWhileEveryConditionHolds) {
  struct Case {
    const char* what;
    std::function<void(QuerierConfig&)> breakIt;
    std::function<void(QuerierConfig&)> mend;
  };
  const Mox::Ptr<Zenap::Pam> socket = vlanPam;
  const Case cases[] = {
      {"disabled", [](QuerierConfig& e) { e.enabledIs(false); },
       [](QuerierConfig& e) { e.enabledIs(true); }},
      {"no socket", [](QuerierConfig& e) { e.pamIs(nullptr); },
       [&](QuerierConfig& e) { e.pamIs(socket); }},
      {"no address", [](QuerierConfig& e) { e.ipAddrIs(Zenap::IpAddr()); },
       [](QuerierConfig& e) { e.ipAddrIs(ip("10.0.0.5")); }},
      // A primary VLAN counts from the next change of the watched three.
      {"secondary",
       [](QuerierConfig& e) {
         e.primaryVlanIs(Bridging::VlanIdOrNone(20));
         e.enabledIs(false);
         e.enabledIs(true);
       },
       [](QuerierConfig& e) {
         e.primaryVlanIs(Bridging::VlanIdOrNone());
         e.enabledIs(false);
         e.enabledIs(true);
       }},
  };
  startDir();
  Mox::Ptr<QuerierConfig> entry = configure("10", vlanPam);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mox::Ptr<Gmp::Igmp::QuerierSm> lib = querier("10")->gmpQuerierSm();
    ASSERT_TRUE(lib);
    c.breakIt(*entry);
    EXPECT_FALSE(querier("10")->running());
    EXPECT_FALSE(statusDir->querierStatus("10"));
    EXPECT_FALSE(querier("10")->querierStatus());
    EXPECT_FALSE(querier("10")->gmpQuerierSm());
    EXPECT_EQ(lib->timerTime(Gmp::Igmp::QuerierSm::queryTimerId), Mox::inf);
    EXPECT_FALSE(lib->sendPkt());
    lib = nullptr;
    manual.drain();
    wire.clear();
    t0 = manual.now();
    runTo(500.0);
    EXPECT_TRUE(wire.empty());

    c.mend(*entry);
    EXPECT_TRUE(querier("10")->running());
    ASSERT_TRUE(statusDir->querierStatus("10"));
    EXPECT_TRUE(querier("10")->gmpQuerierSm());
    manual.drain();
    ASSERT_EQ(wire.size(), 1u) << "a new start-up query";
  }
}

TEST_F(QuerierDirTest, SecondaryVlanAloneChangesNothingUntilReevaluated) {
  startDir();
  Mox::Ptr<QuerierConfig> entry = configure("10", vlanPam);
  entry->primaryVlanIs(Bridging::VlanIdOrNone(20));
  EXPECT_TRUE(querier("10")->running());
  entry->enabledIs(true);  // no change, no evaluation
  EXPECT_TRUE(querier("10")->running());
  entry->pamIs(nullptr);
  entry->pamIs(vlanPam);
  EXPECT_FALSE(querier("10")->running()) << "a secondary never runs";
}

// A new address while running: the library takes it and starts over, under
// the same status entry.
TEST_F(QuerierDirTest, AddressChangeRestartsTheLibrary) {
  startDir();
  Mox::Ptr<QuerierConfig> entry = configure("10", vlanPam);
  runTo(100.0);
  Mox::Ptr<QuerierStatus> status = statusDir->querierStatus("10");
  Mox::Ptr<Gmp::Igmp::QuerierSm> lib = querier("10")->gmpQuerierSm();
  wire.clear();
  entry->ipAddrIs(ip("10.0.0.9"));
  EXPECT_EQ(statusDir->querierStatus("10"), status);
  EXPECT_EQ(statusDir->querierStatusSize(), 1u);
  EXPECT_EQ(querier("10")->gmpQuerierSm(), lib);
  EXPECT_EQ(lib->ipAddr(), ip("10.0.0.9"));
  runTo(131.25);
  ASSERT_EQ(wire.size(), 2u) << "the start-up queries again";
  EXPECT_EQ(wire[0].at, 100.0);
  EXPECT_EQ(wire[1].at, 131.25);
  EXPECT_EQ(Zenap::hexString(wire[0].bytes.substr(18, 24)),
            "46c000200000000001023a0e0a000009e000000194040000");
}

// Deleting the entry stops the querier first; a querier that did not run
// leaves the status directory alone.
TEST_F(QuerierDirTest, DeletedEntryStopsAndRemovesItsQuerier) {
  startDir();
  configure("10", vlanPam);
  configDir->querierConfigIs("20");
  Mox::Ptr<QuerierStatus> other = statusDir->querierStatusIs("30");
  trace.clear();
  configDir->querierConfigDel("20");
  EXPECT_EQ(trace.texts(), std::vector<std::string>{"Deleting QuerierSm for vlan 20"});
  EXPECT_FALSE(querier("20"));
  EXPECT_EQ(statusDir->querierStatusSize(), 2u);

  Mox::Ptr<Gmp::Igmp::QuerierSm> lib = querier("10")->gmpQuerierSm();
  configDir->querierConfigDel("10");
  EXPECT_FALSE(querier("10"));
  EXPECT_FALSE(statusDir->querierStatus("10"));
  EXPECT_EQ(lib->timerTime(Gmp::Igmp::QuerierSm::queryTimerId), Mox::inf);
  EXPECT_EQ(dirSm->querierSmSize(), 0u);

  // A status entry with no querier: only traced.
  trace.clear();
  statusDir->querierStatusDel("30");
  EXPECT_EQ(trace.texts(), std::vector<std::string>{"Deleting gmpQuerierSm  for vlan30"});
}

// Released with queriers running: they and their library queriers go
// without a stop, and their status entries stay for the next start.
TEST_F(QuerierDirTest, DestroyedDirectoryLeavesStatusEntries) {
  startDir();
  configure("10", vlanPam);
  Mox::Ptr<QuerierConfig> entry = configDir->querierConfig("10");
  dirSm = nullptr;
  EXPECT_TRUE(statusDir->querierStatus("10"));
  manual.drain();
  wire.clear();
  runTo(1000.0);
  EXPECT_TRUE(wire.empty());
  entry->enabledIs(false);  // nobody listens any more
  EXPECT_TRUE(statusDir->querierStatus("10"));
}

// Someone else removes the status entry: the library querier goes, the
// querier still counts as running and gets both back at its next address
// notification.
TEST_F(QuerierDirTest, StatusEntryRemovedBehindItsBack) {
  startDir();
  Mox::Ptr<QuerierConfig> entry = configure("10", vlanPam);
  statusDir->querierStatusDel("10");
  EXPECT_TRUE(querier("10")->running());
  EXPECT_FALSE(querier("10")->gmpQuerierSm());
  manual.drain();
  wire.clear();
  runTo(300.0);
  EXPECT_TRUE(wire.empty());
  querier("10")->doRxPkt(Mox::make<Zenap::Pkt>(std::string(13, '\0')));  // silently dropped

  entry->ipAddrIs(ip("10.0.0.6"));
  EXPECT_TRUE(statusDir->querierStatus("10"));
  ASSERT_TRUE(querier("10")->gmpQuerierSm());
  EXPECT_EQ(querier("10")->gmpQuerierSm()->ipAddr(), ip("10.0.0.6"));
  manual.drain();
  EXPECT_EQ(wire.size(), 1u);
}

// A status entry that was there before the querier ran (made by someone
// else) still gets the querier its library querier.
TEST_F(QuerierDirTest, StatusEntryThatWasThereFirst) {
  startDir();
  statusDir->querierStatusIs("10");
  configure("10", vlanPam);
  ASSERT_TRUE(querier("10")->gmpQuerierSm());
  EXPECT_EQ(querier("10")->querierStatus(), statusDir->querierStatus("10"));
  manual.drain();
  EXPECT_EQ(wire.size(), 1u);
}

// Bound to another directory, the machine follows its entries; a querier of
// an entry that is complete already runs at once and gets its library
// querier although its status entry appears while it is being made.
TEST_F(QuerierDirTest, AnotherDirectoryIsFollowedAtOnce) {
  startDir();
  configure("20", vlanPam);
  auto other = Mox::make<QuerierConfigDir>("other");
  Mox::Ptr<QuerierConfig> e = other->querierConfigIs("10");
  e->gmpQuerierConfigIs("10");
  e->macAddrIs(kMac);
  e->ipAddrIs(ip("10.0.0.5"));
  e->pamIs(vlanPam);
  e->enabledIs(true);
  dirSm->querierConfigDirIs(other);
  EXPECT_FALSE(querier("20")) << "its entry is not in the new directory";
  EXPECT_FALSE(statusDir->querierStatus("20"));
  ASSERT_TRUE(querier("10"));
  EXPECT_TRUE(querier("10")->running());
  EXPECT_TRUE(querier("10")->gmpQuerierSm());
  EXPECT_EQ(other->querierConfigSize(), 1u) << "only the start empties a directory";
}

TEST_F(QuerierDirTest, QuerierOfAnotherEntryUnderTheNameIsRefused) {
  startDir();
  Mox::Ptr<QuerierConfig> entry = configDir->querierConfigIs("10");
  EXPECT_EQ(Mox::Ptr<QuerierSm>(dirSm->querierSmIs(nullptr, entry, statusDir)), querier("10"));
  auto stranger = Mox::make<QuerierConfig>("10");
  try {
    dirSm->querierSmIs(nullptr, stranger, statusDir);
    ADD_FAILURE() << "no exception";
  } catch (const Mox::NameInUseException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Reinstantiating the pointer interface where constructor parameter attribute "
              "_querierConfig has a different value of 10 than the current value of 10 not "
              "allowed");
  }
  auto otherStatus = Mox::make<QuerierStatusDir>("otherStatus");
  EXPECT_THROW(dirSm->querierSmIs(nullptr, entry, otherStatus), Mox::NameInUseException);
}

// The host builds the directory by name and reaches its attributes; the
// log message is defined though nothing logs it.
TEST_F(QuerierDirTest, ByNameAndTheLogMessage) {
  const Mox::Type* t = Mox::TypeRegistry::instance().type("Igmp::QuerierConfigDirSm");
  ASSERT_TRUE(t);
  Mox::Ptr<Mox::PtrInterface> obj =
      t->instance(Mox::Args{{"moxFwkActivity", nullptr},
                            {"querierConfigDir", configDir},
                            {"querierStatusDir", statusDir},
                            {"timerWheel", wheel}});
  dirSm = Mox::Ptr<QuerierConfigDirSm>(dynamic_cast<QuerierConfigDirSm*>(obj.ptr()));
  ASSERT_TRUE(dirSm);
  configure("10", vlanPam);
  EXPECT_EQ(t->attribute("querierSm")->keys(*dirSm), std::vector<std::string>{"10"});
  EXPECT_EQ(t->get(*dirSm, "querierConfigDir"), "querierConfigDir");

  const Mox::Type* q = Mox::TypeRegistry::instance().type("Igmp::QuerierSm");
  ASSERT_TRUE(q);
  std::vector<std::string> names;
  for (const Mox::Attribute& a : q->attributes()) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "moxFwkActivity", "querierConfig", "name", "querierStatusDir",
                       "handleEnabled", "handleIpAddr", "pam", "handlePam", "handlePamReadable",
                       "doRxPkt", "querierStatus", "running", "handleRunning", "gmpQuerierSm",
                       "sendQuery", "initialized", "handleInitialized", "parent", "fwkKey",
                       "hasNotificationActiveIs", "moxDoZombieReactors"}));
  EXPECT_EQ(q->get(*querier("10"), "running"), "true");
  q->set(*querier("10"), "running", "false");
  EXPECT_FALSE(statusDir->querierStatus("10"));

  const Mox::LogHandle& log = queryVersionConfiguredDiscrepancyLog();
  EXPECT_EQ(log.name(), "IGMPSNOOPING_QUERY_VERSION_CONFIGURED_DISCREPANCY");
  EXPECT_EQ(log.severity(), Mox::LogSeverity::warning);
  EXPECT_EQ(log.format(),
            "IGMP version %d query heard on vlan %d by a querier configured to version %d.");
}

}  // namespace
}  // namespace Igmp::Testing
