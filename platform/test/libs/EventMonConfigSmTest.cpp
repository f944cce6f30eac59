// The event-monitor base: when it asks its derived class to look at the
// table again, and the table's fast-trace file.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EventMon/Config.h"
#include "EventMon/EventMonConfigSm.h"
#include "EventMon/TableConfig.h"
#include "EventMon/TableStatus.h"
#include "Rapilog/Rapilog.h"

namespace EventMon {
namespace {

using Mox::Ptr;

// Records the table's state at every doOnTableEnabled().
class Probe : public EventMonConfigSm {
 public:
  // The body runs with Probe as the object's dynamic type and with calls already built, so the
  // first evaluation reaches the override below. Called from the base constructor, it could not
  // dispatch there.
  Probe(const std::string& table, const Ptr<Config const>& config, const Ptr<TableStatus>& status)
      : EventMonConfigSm(table, config, status) {
    handleInitialized();
  }
  std::vector<std::string> calls;
  void doOnTableEnabled() override {
    Ptr<TableConfig const> t = tableConfig();
    // Joins the table's state with "+file" once a trace handle exists, so one string checks both:
    // a disabled table gives "disabled" before the file is opened and "disabled+file" after.
    calls.push_back(std::string(!t ? "absent" : t->enabled() ? "enabled" : "disabled") +
                    (rlHandle() ? "+file" : ""));
  }
};

class EventMonConfigSmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend choice outlives a single test, so the old value is kept for TearDown to put
    // back.
    memory_ = Rapilog::memoryBackend();
    Rapilog::memoryBackendIs(true);
  }
  void TearDown() override { Rapilog::memoryBackendIs(memory_); }
  bool memory_ = false;
  Ptr<Config> config = Mox::make<Config>("eventMonConfig");
  Ptr<TableStatus> status = Mox::make<TableStatus>("igmpsnooping");
  // Emptying the log makes each expectation cover just the calls since the previous take.
  std::vector<std::string> take(Probe& p) { return std::exchange(p.calls, {}); }
};

using Calls = std::vector<std::string>;

TEST_F(EventMonConfigSmTest, AsksAgainWheneverItsTableMayHaveChanged) {
  config->tableIs("other")->enabledIs(true);
  auto sm = Mox::make<Probe>("igmpsnooping", config, status);
  EXPECT_EQ(take(*sm), Calls{"absent"});
  EXPECT_TRUE(sm->initialized());
  EXPECT_EQ(sm->eventMonConfig(), config);
  EXPECT_EQ(sm->eventMonStatus(), status);
  EXPECT_EQ(sm->tableName(), "igmpsnooping");

  Ptr<TableConfig> t = config->tableIs("igmpsnooping");
  EXPECT_EQ(take(*sm), Calls{"disabled"});
  // The file is opened once, before the first call that finds the table on.
  t->enabledIs(true);
  EXPECT_EQ(take(*sm), Calls{"enabled+file"});
  Mox::PtrInterface* handle = sm->rlHandle();
  ASSERT_NE(Rapilog::traceFileOf(handle), nullptr);
  // Of these five changes only the first yields a call; the threshold, the global flag and the
  // other table add none. The suffix stays because switching the table off does not give up the
  // file.
  t->enabledIs(false);
  t->foreverLogsCleanupThresholdIs(10);
  config->foreverLogEnabledIs(true);
  config->table("other")->enabledIs(false);
  config->tableDel("other");
  EXPECT_EQ(take(*sm), Calls{"disabled+file"});
  config->tableDel("igmpsnooping");
  EXPECT_EQ(take(*sm), Calls{"absent+file"});
  // Creating and enabling are two changes, hence two calls; the handle is still the one opened
  // before the deletion.
  config->tableIs("igmpsnooping")->enabledIs(true);
  EXPECT_EQ(take(*sm), (Calls{"disabled+file", "enabled+file"}));
  EXPECT_EQ(sm->rlHandle(), handle);
  EXPECT_EQ(sm->tableSize(), 1u);
  // A bare notification, with nothing changed, still causes one evaluation.
  config->tableNotify();
  EXPECT_EQ(take(*sm), Calls{"enabled+file"});
}

TEST_F(EventMonConfigSmTest, ReplacedConfigurationIsEvaluatedOnceAndTheOldOneIsLeft) {
  config->tableIs("igmpsnooping");
  auto sm = Mox::make<Probe>("igmpsnooping", config, status);
  take(*sm);
  auto other = Mox::make<Config>("other");
  other->tableIs("igmpsnooping")->enabledIs(true);

  sm->eventMonConfigIs(other);
  EXPECT_EQ(take(*sm), Calls{"enabled+file"});
  // Setting the same configuration again is no change, so there is no second call.
  sm->eventMonConfigIs(other);
  EXPECT_EQ(take(*sm), Calls{});
  config->table("igmpsnooping")->enabledIs(true);
  EXPECT_EQ(take(*sm), Calls{});

  // The empty log below covers both the detaching itself and a later change in the detached
  // configuration.
  EXPECT_EQ(sm->eventMonConfigDel(), other);
  other->table("igmpsnooping")->enabledIs(false);
  EXPECT_EQ(take(*sm), Calls{});
  sm->eventMonConfigIs(nullptr);
  EXPECT_EQ(take(*sm), Calls{});
  EXPECT_EQ(sm->tableConfig(), nullptr);
}

TEST_F(EventMonConfigSmTest, NothingReachesASwitchedOffOrDyingMachine) {
  Ptr<TableConfig> t = config->tableIs("igmpsnooping");
  auto sm = Mox::make<Probe>("igmpsnooping", config, status);
  take(*sm);
  sm->hasNotificationActiveIs(false);
  t->enabledIs(true);
  config->tableIs("new");
  EXPECT_EQ(take(*sm), Calls{});
  sm->hasNotificationActiveIs(true);
  // Changes made while switched off are not replayed. The entry has no "+file" because the machine
  // never evaluated the table while it was enabled.
  t->enabledIs(false);
  EXPECT_EQ(take(*sm), Calls{"disabled"});

  // The test still holds the machine, so the silence comes from the zombie state and not from its
  // destruction.
  sm->moxDoZombieReactors(true);
  t->enabledIs(true);
  config->tableDel("igmpsnooping");
  EXPECT_EQ(take(*sm), Calls{});
}

TEST_F(EventMonConfigSmTest, TableFileNameKeepsToPlainCharacters) {
  config->tableIs("../x y")->enabledIs(true);
  auto sm = Mox::make<Probe>("../x y", config, status);
  Rapilog::TraceFile* file = Rapilog::traceFileOf(sm->rlHandle());
  ASSERT_NE(file, nullptr);
  const std::string path = file->path();
  // Dots, slash and space each become an underscore: "../x y" turns into "___x_y", which cannot
  // lead out of the directory.
  EXPECT_NE(path.find("EventMon-___x_y-"), std::string::npos) << path;
  EXPECT_EQ(path.find(".."), std::string::npos) << path;
}

}  // namespace
}  // namespace EventMon
