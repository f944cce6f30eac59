// The snooping event recorder and its table switch: the records, the count
// and the cleanup epoch, and when the recorder runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CaptureSinks.h"
#include "IgmpSnooping/eventmon/IgmpSnoopingEventMonSm.h"
#include "Mox/Exception.h"
#include "Mox/Type.h"
#include "Rapilog/Reader.h"

namespace IgmpSnoopingEventMon {
namespace {

using Bridging::EthGroup;
using Bridging::VlanId;
using Bridging::IgmpSnooping::Status;
using Bridging::IgmpSnooping::VlanStatus;
using Mox::Ptr;
using Strings = std::vector<std::string>;

// Only the first entry is nonzero. tableRecords() marks a record whose level is not 0, so one sent
// to another ring would show in a comparison.
constexpr Rapilog::SizeSpec kTableRing = {64, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// n becomes the last byte of the address, so mac(1) appears in the expected records as
// 01:00:5e:01:01:01.
Zenap::EthAddr mac(int n) { return Zenap::EthAddr(0x01, 0x00, 0x5e, 0x01, 0x01, n); }
Zenap::IntfId et(int n) { return Zenap::IntfId("Ethernet" + std::to_string(n)); }

// The five fields of every table record in `file`, joined by '|', oldest
// first; a record of another module, or off ring 0, shows as such.
Strings tableRecords(const Rapilog::TraceFile& file) {
  Strings out;
  auto img = Rapilog::FileImage::of(file);
  // An unreadable file gives one odd entry rather than an empty list, so a test that expects no
  // records fails on it.
  if (!img) return {"unreadable"};
  for (const Rapilog::Record& r : img->records()) {
    const Rapilog::Descriptor* d = img->descriptor(r.msgId);
    // A record passes as the table's own when its descriptor has the recorder's module, five "p"
    // type letters and the text "1". Otherwise its whole text is kept behind "foreign: ", so a
    // stray record is shown, not skipped.
    if (!d || d->module != kRecordModule || d->typeLetters != "ppppp" || d->text != "1") {
      out.push_back("foreign: " + img->text(r));
      continue;
    }
    std::string line = r.level == 0 ? "" : "ring " + std::to_string(r.level) + ": ";
    // An empty value keeps its place between two bars: a group event has no port and reads
    // "10|01:00:5e:01:01:02||added|0".
    for (size_t i = 0; i < r.values.size(); ++i) line += (i ? "|" : "") + r.values[i].text;
    out.push_back(line);
  }
  return out;
}

// Members are built in the order written here, so config has to stand before table, which is made
// from it.
class EventMonTest : public ::testing::Test {
 protected:
  Mox::Testing::MemoryRapilog memory;
  Mox::Testing::CaptureTraceSink trace{"IgmpSnoopingEventMon"};
  Ptr<Status> status = Mox::make<Status>("status");
  Ptr<EventMon::Config> config = Mox::make<EventMon::Config>("eventMonConfig");
  Ptr<EventMon::TableConfig> table = config->tableIs("igmpsnooping");
  Ptr<EventMon::TableStatus> tableStatus = Mox::make<EventMon::TableStatus>("igmpsnooping");
  Ptr<Rapilog::TraceFile> file = Rapilog::TraceFile::newMemoryFile(kTableRing);

  // Uses whatever status, table, config and tableStatus the fixture holds at the time of the call.
  // A test that replaces one of them must do so before it builds the recorder.
  Ptr<IgmpSnoopingEventMonSm> recorder(Mox::PtrInterface* handle) {
    return Mox::make<IgmpSnoopingEventMonSm>(handle, status, table, config, tableStatus);
  }
  Ptr<VlanStatus> vlan(int v) { return status->vlanStatusIs(VlanId(v)); }
  Strings records() { return tableRecords(*file); }
  // Counts the lines equal to the whole text, not those that merely contain it.
  size_t traced(const std::string& text) const {
    size_t n = 0;
    for (const auto& l : trace.lines()) n += l.text == text;
    return n;
  }
};

TEST_F(EventMonTest, EachChangeOfThePublishedGroupsIsOneRecord) {
  // VLAN 10 with one group and port, and the empty VLAN 20, exist before the recorder does. They
  // show later that changes below such older objects are still heard.
  Ptr<EthGroup> g1 = vlan(10)->ethGroupIs(mac(1));
  g1->intfIs(et(1));
  vlan(20);
  auto sm = recorder(file.ptr());
  EXPECT_EQ(records(), Strings{});  // what was published before is not recorded

  Ptr<EthGroup> g2 = vlan(10)->ethGroupIs(mac(2));
  g2->intfIs(et(3));
  g1->intfIs(et(2));           // a group published before: its ports are followed
  g2->intfIs(et(3), false);    // present but false: a leave
  g2->intfDel(et(3));
  g1->intfIs(et(4));
  vlan(10)->ethGroupDel(mac(1));  // no leave for the ports it still had
  Ptr<EthGroup> g3 = vlan(30)->ethGroupIs(mac(3));
  g3->intfIs(et(1));
  status->vlanStatusDel(VlanId(30));  // a VLAN status going is not recorded
  // g3 is still held by the test, but its VLAN has left the status, so this port gives no record:
  // number 8 is followed by VLAN 20's number 9.
  g3->intfIs(et(2));
  vlan(20)->ethGroupIs(mac(1));

  // The last field is the table's count before the record, so ten records run from 0 to 9 and
  // leave the count at 10. Numbers 3 and 4 are both leaves of Ethernet3, one for setting it false
  // and one for deleting the entry.
  EXPECT_EQ(records(), (Strings{
                           "10|01:00:5e:01:01:02||added|0",
                           "10|01:00:5e:01:01:02|Ethernet3|join|1",
                           "10|01:00:5e:01:01:01|Ethernet2|join|2",
                           "10|01:00:5e:01:01:02|Ethernet3|leave|3",
                           "10|01:00:5e:01:01:02|Ethernet3|leave|4",
                           "10|01:00:5e:01:01:01|Ethernet4|join|5",
                           "10|01:00:5e:01:01:01||removed|6",
                           "30|01:00:5e:01:01:03||added|7",
                           "30|01:00:5e:01:01:03|Ethernet1|join|8",
                           "20|01:00:5e:01:01:01||added|9",
                       }));
  EXPECT_EQ(tableStatus->count(), 10u);
  EXPECT_EQ(tableStatus->foreverLogsCleanupEpoch(), 0u);
  // An event traces two lines: this fixed one, then the five fields joined by ':' where the record
  // has them apart.
  EXPECT_EQ(traced("tracing igmp snooping events"), 10u);
  EXPECT_EQ(traced("10:01:00:5e:01:01:02::added:0"), 1u);
  EXPECT_EQ(traced("10:01:00:5e:01:01:02:Ethernet3:join:1"), 1u);

  // One descriptor per kind of event, each from its own line.
  auto img = Rapilog::FileImage::of(*file);
  // The ten records use four event words but just two descriptors. The assertion has to end the
  // test on another size, as both elements are indexed next.
  ASSERT_EQ(img->descriptors().size(), 2u);
  EXPECT_NE(img->descriptors()[0].line, img->descriptors()[1].line);
}

TEST_F(EventMonTest, NotificationsAndRebindingRecordWhatIsThereNow) {
  Ptr<EthGroup> g1 = vlan(10)->ethGroupIs(mac(1));
  g1->intfIs(et(1));
  // The entry exists with the value false, which is why intfNotify() below reports Ethernet2 as a
  // leave.
  g1->intfIs(et(2), false);
  vlan(10)->ethGroupIs(mac(2));
  auto sm = recorder(file.ptr());

  vlan(10)->ethGroupNotify(mac(1));  // a repeated notification records again
  vlan(10)->ethGroupNotify();        // one "added" per group present
  g1->intfNotify();                  // one record per entry, by its value
  status->vlanStatusNotify();        // the same VLAN objects: nothing
  EXPECT_EQ(records(), (Strings{
                           "10|01:00:5e:01:01:01||added|0",
                           "10|01:00:5e:01:01:01||added|1",
                           "10|01:00:5e:01:01:02||added|2",
                           "10|01:00:5e:01:01:01|Ethernet1|join|3",
                           "10|01:00:5e:01:01:01|Ethernet2|leave|4",
                       }));

  // Another status: each VLAN reactor that moves to a new object replays its
  // groups, each group reactor moved to a new group its ports; VLANs the new
  // status lacks are dropped without a record.
  auto other = Mox::make<Status>("other");
  // The new status has the same VLAN and group address but other objects, and another port. The
  // move therefore adds two records to the five: "added" as number 5 and the join of Ethernet5 as
  // number 6.
  other->vlanStatusIs(VlanId(10))->ethGroupIs(mac(1))->intfIs(et(5));
  sm->igmpSnoopingStatusIs(other);
  EXPECT_EQ(records().size(), 7u);
  EXPECT_EQ(records()[5], "10|01:00:5e:01:01:01||added|5");
  EXPECT_EQ(records()[6], "10|01:00:5e:01:01:01|Ethernet5|join|6");
  EXPECT_EQ(sm->vlanStatusSize(), 1u);
  // vlan() goes through the fixture's status, which is still the old one, so the count has to stay
  // at 7.
  vlan(10)->ethGroupIs(mac(7));  // the old status is no longer watched
  EXPECT_EQ(tableStatus->count(), 7u);

  // A null VLAN status has no VLAN to file a watcher under, and the call throws rather than
  // ignoring it.
  EXPECT_THROW(sm->vlanStatusIs(nullptr), Mox::RangeException);
}

TEST_F(EventMonTest, CleanupEpochAdvancesEveryThresholdRecords) {
  struct Case {
    bool forever;
    uint32_t threshold;
    uint32_t countBefore;
    int events;
    uint32_t epoch;
  } cases[] = {
      {true, 3, 0, 7, 2},   // after the 3rd and the 6th record
      {true, 3, 2, 1, 1},   // a new recorder continues the table's count
      {false, 3, 0, 7, 0},  // no permanent logs
      {true, 0, 0, 7, 0},   // threshold 0 never advances
      {true, 1, 0, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.forever << " " << c.threshold << " " << c.countBefore);
    config->foreverLogEnabledIs(c.forever);
    table->foreverLogsCleanupThresholdIs(c.threshold);
    // A fresh table status and snooping status per row keep the count and epoch of one row out of
    // the next.
    tableStatus = Mox::make<EventMon::TableStatus>("igmpsnooping");
    // Seeds the count before the recorder exists. In the second row it goes from 2 to 3 with a
    // single event, reaches the threshold of 3 and gives epoch 1.
    tableStatus->countInc(c.countBefore);
    status = Mox::make<Status>("status");
    // The group is added before the recorder is built, so its "added" is not counted and each port
    // below is exactly one event.
    Ptr<EthGroup> g = vlan(10)->ethGroupIs(mac(1));
    auto sm = recorder(file.ptr());
    trace.clear();
    for (int i = 0; i < c.events; ++i) g->intfIs(et(i));
    EXPECT_EQ(tableStatus->count(), c.countBefore + c.events);
    EXPECT_EQ(tableStatus->foreverLogsCleanupEpoch(), c.epoch);
    // An advance traces this line once, so the number of lines must equal the epoch.
    EXPECT_EQ(traced("setting route forever logs cleanup epoch"), c.epoch);
  }

  // The epoch moves before the record that reaches the threshold is traced.
  config->foreverLogEnabledIs(true);
  table->foreverLogsCleanupThresholdIs(3);
  tableStatus = Mox::make<EventMon::TableStatus>("igmpsnooping");
  status = Mox::make<Status>("status");
  Ptr<EthGroup> g = vlan(10)->ethGroupIs(mac(1));
  auto sm = recorder(file.ptr());
  trace.clear();
  for (int i = 1; i <= 3; ++i) g->intfIs(et(i));
  // Numbers start at 0, so the record that brings the count to 3 carries the number 2.
  EXPECT_EQ(trace.texts(), (Strings{
                               "tracing igmp snooping events",
                               "10:01:00:5e:01:01:01:Ethernet1:join:0",
                               "tracing igmp snooping events",
                               "10:01:00:5e:01:01:01:Ethernet2:join:1",
                               "tracing igmp snooping events",
                               "setting route forever logs cleanup epoch",
                               "10:01:00:5e:01:01:01:Ethernet3:join:2",
                           }));
}

TEST_F(EventMonTest, WithoutAFileEventsAreCountedAndTracedOnly) {
  // The closed file is still a live object: its handle is not null, yet it takes no records.
  Ptr<Rapilog::TraceFile> closed = Rapilog::TraceFile::newMemoryFile(kTableRing);
  closed->close();
  // The handles are plain pointers. config and closed hold their objects for the whole loop, so
  // the pointers stay valid in each row.
  struct Case {
    const char* name;
    Mox::PtrInterface* handle;
    size_t nullLines;
    size_t fieldLines;
  } cases[] = {
      {"null", nullptr, 2, 0},
      {"not a file", config.ptr(), 0, 2},
      {"closed file", closed.ptr(), 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trace.clear();
    tableStatus = Mox::make<EventMon::TableStatus>("igmpsnooping");
    status = Mox::make<Status>("status");
    auto sm = recorder(c.handle);
    // Two events, the group and then its port, numbered 0 and 1. This is where the expected two
    // lines per row come from.
    vlan(10)->ethGroupIs(mac(1))->intfIs(et(1));
    EXPECT_EQ(tableStatus->count(), 2u);
    // With a null handle the warning takes the place of the field line. A handle that is not null
    // gets the field line even when it is no file or a closed one.
    EXPECT_EQ(traced("EventMon rapilog handle NULL cannot trace route events"), c.nullLines);
    EXPECT_EQ(traced("10:01:00:5e:01:01:01::added:0") +
                  traced("10:01:00:5e:01:01:01:Ethernet1:join:1"),
              c.fieldLines);
    // The warning exists in the null row alone, so the found line may be dereferenced only there.
    if (c.nullLines) {
      EXPECT_EQ(trace.find("NULL")->level, 0);
    }
  }
  EXPECT_EQ(records(), Strings{});
  EXPECT_EQ(Rapilog::FileImage::of(*closed)->records().size(), 0u);
}

TEST_F(EventMonTest, RecordsNameTheirDescriptorInEveryFile) {
  Ptr<EthGroup> g = vlan(10)->ethGroupIs(mac(1));
  auto first = recorder(file.ptr());
  g->intfIs(et(1));
  // Without the first recorder, later changes reach only the second one. The record of Ethernet1
  // used number 0, so the second file goes on with 1.
  first = nullptr;

  // A second file, open beside the first, whose first descriptor is another
  // writer's.
  Ptr<Rapilog::TraceFile> second = Rapilog::TraceFile::newMemoryFile(kTableRing);
  // This takes the first descriptor place in the second file. A recorder that reused its id from
  // the first file would point at this descriptor, and its records would come out as foreign.
  RL_RECORD(second, "another writer %s", uint8_t{1});
  auto sm = recorder(second.ptr());
  g->intfIs(et(2));
  // The record of Ethernet3 is written after this close and must still find its descriptor in the
  // second file.
  file->close();  // takes back the ids it handed out
  g->intfIs(et(3));
  EXPECT_EQ(tableRecords(*second), (Strings{
                                       "foreign: another writer 1",
                                       "10|01:00:5e:01:01:01|Ethernet2|join|1",
                                       "10|01:00:5e:01:01:01|Ethernet3|join|2",
                                   }));
}

TEST_F(EventMonTest, SwitchedOffOrGoneItWatchesNothing) {
  Ptr<EthGroup> g = vlan(10)->ethGroupIs(mac(1));
  auto sm = recorder(file.ptr());
  sm->hasNotificationActiveIs(false);
  g->intfIs(et(1));
  vlan(10)->ethGroupIs(mac(2));
  EXPECT_EQ(tableStatus->count(), 0u);
  // Switching on does not replay what was missed: Ethernet1 and mac(2) have no record, and the
  // join of Ethernet2 gets number 0.
  sm->hasNotificationActiveIs(true);
  g->intfIs(et(2));
  vlan(10)->ethGroupIs(mac(3));
  EXPECT_EQ(records(), (Strings{"10|01:00:5e:01:01:01|Ethernet2|join|0",
                                "10|01:00:5e:01:01:03||added|1"}));

  trace.clear();
  // Dropping the last reference has to unhook the recorder at three levels, the status, the VLAN
  // and the group, without tracing or counting anything.
  sm = nullptr;
  EXPECT_EQ(status->notifieeCount(), 0u);
  EXPECT_EQ(vlan(10)->notifieeCount(), 0u);
  EXPECT_EQ(g->notifieeCount(), 0u);
  EXPECT_EQ(trace.lines().size(), 0u);
  EXPECT_EQ(tableStatus->count(), 2u);
}

TEST_F(EventMonTest, MissingPartsAreLeftOut) {
  // No status: nothing watched. No table status: nothing counted, still
  // recorded. No table or event-monitor configuration: no epoch.
  auto none = Mox::make<IgmpSnoopingEventMonSm>(file.ptr(), nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(none->initialized());
  vlan(10)->ethGroupIs(mac(1));
  EXPECT_EQ(records(), Strings{});
  // The VLAN watcher made here is new and not moved from another object, so the group already
  // present is not replayed, unlike in the change of status tested above.
  none->igmpSnoopingStatusIs(status);
  vlan(10)->ethGroupIs(mac(2));
  // With no table status to count in, the number field still reads 0.
  EXPECT_EQ(records(), Strings{"10|01:00:5e:01:01:02||added|0"});
}

// --- the table switch ----------------------------------------------------------

class EventMonSwitchTest : public EventMonTest {
 protected:
  // As a member of the derived class it is destroyed before the fixture's members, so the switch
  // goes before the configuration and status it was given.
  Ptr<IgmpSnoopingEventMonConfigSm> sm;
  // The published status is a parameter so that a test can start without one. Whether a recorder
  // exists afterwards depends on the table being enabled at this moment.
  void start(const Ptr<Status const>& published) {
    sm = IgmpSnoopingEventMonConfigSm::IgmpSnoopingEventMonConfigSmIs("igmpsnooping", config,
                                                                       tableStatus, published);
  }
  // Reads the file behind the switch's own handle, not the fixture's `file`. "no file" keeps a
  // missing file apart from an empty one. sm must be set.
  Strings tableFileRecords() const {
    Rapilog::TraceFile* f = Rapilog::traceFileOf(sm->rlHandle());
    return f ? tableRecords(*f) : Strings{"no file"};
  }
};

TEST_F(EventMonSwitchTest, RecordsExactlyWhileTheTableIsEnabled) {
  Ptr<EthGroup> g = vlan(10)->ethGroupIs(mac(1));
  start(status);
  EXPECT_EQ(traced("deleting igmpsnoopingeventmon constrainer"), 1u);  // also with no recorder
  EXPECT_EQ(sm->igmpSnoopingEventMonSm(), nullptr);
  g->intfIs(et(1));
  EXPECT_EQ(tableStatus->count(), 0u);

  // The recorder is made or dropped inside the setter call, so the test can look at the result at
  // once.
  table->enabledIs(true);
  Ptr<IgmpSnoopingEventMonSm> first = sm->igmpSnoopingEventMonSm();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->rlHandle(), sm->rlHandle());
  EXPECT_EQ(first->igmpSnoopingStatus(), status);
  EXPECT_EQ(first->tableConfig(), table);
  config->tableNotify();  // evaluated again while enabled: nothing changes
  EXPECT_EQ(traced("enabling igmpsnoopingeventmon constrainer"), 1u);
  EXPECT_EQ(sm->igmpSnoopingEventMonSm(), first);
  g->intfIs(et(2));

  table->enabledIs(false);
  EXPECT_EQ(sm->igmpSnoopingEventMonSm(), nullptr);
  // The test still holds the old recorder, so releasing it would not silence it: the switch has to
  // turn its notifications off as well.
  EXPECT_FALSE(first->notificationActive());
  first = nullptr;
  g->intfIs(et(3));
  vlan(10)->ethGroupIs(mac(2));

  // Enabled again: a new recorder, which records only what changes now.
  table->enabledIs(true);
  g->intfIs(et(4));
  // The table leaves the configuration: stopped; the machine goes on.
  config->tableDel("igmpsnooping");
  EXPECT_EQ(sm->igmpSnoopingEventMonSm(), nullptr);
  g->intfIs(et(5));
  // Enabled through the object tableIs() returns, because the fixture's `table` was taken before
  // the deletion.
  config->tableIs("igmpsnooping")->enabledIs(true);
  g->intfIs(et(6));
  // Three recorders wrote these records into one file. The numbers run on from 0 to 2 because the
  // count lives in the table status and outlasts a recorder.
  EXPECT_EQ(tableFileRecords(), (Strings{
                                    "10|01:00:5e:01:01:01|Ethernet2|join|0",
                                    "10|01:00:5e:01:01:01|Ethernet4|join|1",
                                    "10|01:00:5e:01:01:01|Ethernet6|join|2",
                                }));
  EXPECT_EQ(traced("enabling igmpsnoopingeventmon constrainer"), 3u);
  // The four are the start with the table disabled, the disabling, the deletion of the table and
  // its return in the disabled state.
  EXPECT_EQ(traced("deleting igmpsnoopingeventmon constrainer"), 4u);  // the table came back disabled

  // Gone while recording: nothing written, nothing left watching.
  trace.clear();
  Ptr<IgmpSnoopingEventMonSm> last = sm->igmpSnoopingEventMonSm();
  sm = nullptr;
  EXPECT_FALSE(last->notificationActive());
  last = nullptr;
  EXPECT_EQ(trace.lines().size(), 0u);
  EXPECT_EQ(status->notifieeCount(), 0u);
  EXPECT_EQ(g->notifieeCount(), 0u);
  EXPECT_EQ(tableStatus->count(), 3u);
}

TEST_F(EventMonSwitchTest, ARunningRecorderKeepsTheHandleItWasBuiltWith) {
  table->enabledIs(true);
  start(status);
  Ptr<IgmpSnoopingEventMonSm> first = sm->igmpSnoopingEventMonSm();
  Mox::PtrInterface* opened = sm->rlHandle();
  sm->rlHandleIs(file.ptr());
  EXPECT_EQ(sm->igmpSnoopingEventMonSm(), first);
  EXPECT_EQ(first->rlHandle(), opened);
  // Off and on again builds a new recorder, and that one takes the handle set in the meantime.
  table->enabledIs(false);
  table->enabledIs(true);
  EXPECT_EQ(sm->igmpSnoopingEventMonSm()->rlHandle(), file.ptr());
}

TEST_F(EventMonSwitchTest, WithoutAPublishedStatusTheRecorderWatchesNothing) {
  // Enabled before the start, so start() itself has to create the recorder; no later change of the
  // table does it.
  table->enabledIs(true);
  start(nullptr);
  ASSERT_NE(sm->igmpSnoopingEventMonSm(), nullptr);
  EXPECT_EQ(sm->igmpSnoopingEventMonSm()->igmpSnoopingStatus(), nullptr);
  vlan(10)->ethGroupIs(mac(1));
  EXPECT_EQ(tableStatus->count(), 0u);
}

TEST_F(EventMonSwitchTest, SwitchedOffTheRecorderIsSwitchedOffToo) {
  table->enabledIs(true);
  start(status);
  sm->hasNotificationActiveIs(false);
  EXPECT_FALSE(sm->igmpSnoopingEventMonSm()->notificationActive());
  vlan(10)->ethGroupIs(mac(1));
  table->enabledIs(false);  // not heard while off
  EXPECT_NE(sm->igmpSnoopingEventMonSm(), nullptr);
  // The disabling missed while off is not caught up on, so the recorder goes on. The count ends at
  // 1: mac(2) is counted, mac(1) came while it was off.
  sm->hasNotificationActiveIs(true);
  vlan(10)->ethGroupIs(mac(2));
  EXPECT_EQ(tableStatus->count(), 1u);
}

// Watchers of the table status hear each count as it is made.
class CountWatcher : public EventMon::TableStatus::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
  std::function<void()> onCountDo;
  void onCount() override {
    // Calling an empty std::function throws, so a watcher with no action set must skip the call.
    if (onCountDo) onCountDo();
  }
};

TEST_F(EventMonSwitchTest, AnEventEndsWhenTheTableStopsInsideIt) {
  struct Case {
    const char* name;
    bool dropSwitch;  // else the table is disabled
  } cases[] = {{"disabled", false}, {"switch released", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tableStatus = Mox::make<EventMon::TableStatus>("igmpsnooping");
    status = Mox::make<Status>("status");
    table->enabledIs(true);
    start(status);
    Ptr<Rapilog::TraceFile> f(Rapilog::traceFileOf(sm->rlHandle()));
    if (c.dropSwitch) f = nullptr;  // the recorder's handle is the last holder
    auto watcher = Mox::make<CountWatcher>(tableStatus);
    // The count is raised in the middle of an event, so this action stops or releases the recorder
    // while its own handler is still running. Everything is captured by reference, and the action
    // is cleared before the next change.
    watcher->onCountDo = [&] {
      if (c.dropSwitch) {
        sm = nullptr;
      } else {
        table->enabledIs(false);
      }
    };
    trace.clear();
    vlan(10)->ethGroupIs(mac(1));
    watcher->onCountDo = nullptr;
    vlan(10)->ethGroupIs(mac(2));
    // Only mac(1) is counted: by the time mac(2) arrives the recorder has stopped.
    EXPECT_EQ(tableStatus->count(), 1u);
    EXPECT_EQ(traced("10:01:00:5e:01:01:01::added:0"), 1u);  // the event ran to its end
    // In the released case the test gave up its hold on the file, so there is nothing left to read
    // and the trace line above is the evidence.
    if (f) {
      EXPECT_EQ(tableRecords(*f), Strings{"10|01:00:5e:01:01:01||added|0"});
    }
    EXPECT_EQ(vlan(10)->notifieeCount(), 0u);
    sm = nullptr;
  }
}

TEST_F(EventMonSwitchTest, BuiltByNameWithItsArguments) {
  const Mox::Type* t =
      Mox::TypeRegistry::instance().type("IgmpSnoopingEventMon::IgmpSnoopingEventMonConfigSm");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(Mox::TypeRegistry::instance().type("IgmpSnoopingEventMon::IgmpSnoopingEventMonSm"),
            nullptr);
  table->enabledIs(true);
  // Arguments are matched by name: the table name is passed as text, the other three as objects.
  Ptr<Mox::PtrInterface> built = t->instance(Mox::Args{
      {"tableName", "igmpsnooping"},
      {"eventMonConfig", config},
      {"eventMonStatus", tableStatus},
      {"igmpSnoopingStatus", status},
  });
  // The factory returns the base type. A failed cast gives null, which the next assertion catches
  // before sm is used.
  sm = Ptr<IgmpSnoopingEventMonConfigSm>(dynamic_cast<IgmpSnoopingEventMonConfigSm*>(built.ptr()));
  ASSERT_NE(sm, nullptr);
  EXPECT_EQ(sm->fwkType(), t);
  Strings names;
  for (const Mox::Attribute& a : t->attributes()) names.push_back(a.name);
  EXPECT_EQ(names, (Strings{"doOnTableEnabled", "igmpSnoopingEventMonSm", "igmpSnoopingStatus",
                            "hasNotificationActiveIs", "moxDoZombieReactors"}));
  // An object attribute reads as the object's name, here the "status" given to it in the fixture.
  EXPECT_EQ(t->get(*sm, "igmpSnoopingStatus"), "status");
  Ptr<IgmpSnoopingEventMonSm> running = sm->igmpSnoopingEventMonSm();
  t->invoke(*sm, "doOnTableEnabled", {});  // by name, still enabled: unchanged
  EXPECT_EQ(sm->igmpSnoopingEventMonSm(), running);
  vlan(10)->ethGroupIs(mac(1));
  EXPECT_EQ(tableFileRecords(), Strings{"10|01:00:5e:01:01:01||added|0"});
  // The recorder by name: its VLAN watchers by key.
  const Mox::Type* rt =
      Mox::TypeRegistry::instance().type("IgmpSnoopingEventMon::IgmpSnoopingEventMonSm");
  ASSERT_TRUE(running);
  EXPECT_EQ(running->fwkType(), rt);
  // The key is the VLAN number as text. VLAN 20 was never made, so looking it up gives no object.
  EXPECT_TRUE(rt->attribute("vlanStatus")->objectAt(*running, "10"));
  EXPECT_FALSE(rt->attribute("vlanStatus")->objectAt(*running, "20"));
  EXPECT_EQ(rt->get(*running, "initialized"), "true");
  EXPECT_EQ(rt->get(*running, "rlHandle"), "Mox::PtrInterface");
}

// The table's file on disk reads back with the dump tool's reader.
TEST_F(EventMonSwitchTest, TheTableFileOnDiskReadsBack) {
  Rapilog::memoryBackendIs(false);
  char dir[] = "/tmp/evmon-XXXXXX";
  // mkdtemp writes the final name over the X's, so dir has to be a writable array and not a
  // pointer to a literal.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const char* before = std::getenv("RAPILOGDIR");
  // Copied because a later setenv may invalidate the pointer from getenv. After that, `before`
  // serves only to tell whether the variable was set.
  const std::string saved = before ? before : "";
  setenv("RAPILOGDIR", dir, 1);
  table->enabledIs(true);
  // Opens the file, so the disk backend and RAPILOGDIR must be set before this call.
  start(status);
  const std::string path = Rapilog::traceFileOf(sm->rlHandle())->path();
  vlan(10)->ethGroupIs(mac(1))->intfIs(et(1));
  sm = nullptr;  // closes the file

  auto img = Rapilog::FileImage::readFile(path);
  ASSERT_TRUE(img) << path;
  Strings texts;
  for (const Rapilog::Record& r : img->records()) texts.push_back(img->text(r));
  // The leading 1 is the descriptor's own text, the one tableRecords() checks for. The empty port
  // of the group event leaves two spaces in a row.
  EXPECT_EQ(texts, (Strings{"1 10 01:00:5e:01:01:01  added 0",
                            "1 10 01:00:5e:01:01:01 Ethernet1 join 1"}));
  std::remove(path.c_str());
  // rmdir removes only an empty directory, so the file has to go first.
  rmdir(dir);
  Rapilog::memoryBackendIs(true);
  if (before) {
    setenv("RAPILOGDIR", saved.c_str(), 1);
  } else {
    unsetenv("RAPILOGDIR");
  }
}

}  // namespace
}  // namespace IgmpSnoopingEventMon
