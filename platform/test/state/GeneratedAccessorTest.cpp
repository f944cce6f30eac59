// Behaviour of the generated accessors, on the types of TestSchema.mox.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "MoxTest/Outpost.h"
#include "MoxTest/Station.h"

namespace MoxTest {
namespace {

using Mox::Ptr;

// Records every notification of a station as "attr" or "attr(key)".
class StationLog : public Outpost::NotifieeConst {
 public:
  using NotifieeConst::NotifieeConst;
  // Entries stand in the order the hooks ran, so tests compare the whole vector and thereby check
  // order and count as well as content.
  std::vector<std::string> log;
  // Optional action that onQuerier() runs from inside the notification, so a test can look at the
  // station's state at that moment. It is tested before the call because calling an empty
  // std::function throws.
  std::function<void()> onQuerierDo;

  void onRobustness() override { add("robustness"); }
  void onExpire() override { add("expire"); }
  void onMood() override { add("mood"); }
  void onInfo() override { add("info"); }
  void onReading(Addr k) override { add("reading", k); }
  void onReadingmoxImmediate() override { add("reading!"); }
  void onReading() override { add("reading"); }
  void onSlot(Mox::U32 k) override { add("slot", k); }
  void onSlot() override { add("slot"); }
  void onPort(Mox::Name k) override { add("port", k); }
  void onPortmoxImmediate() override { add("port!"); }
  void onPort() override { add("port"); }
  void onWeight(Mox::U32 k) override { add("weight", k); }
  void onWeight() override { add("weight"); }
  void onMoodOf(Addr k) override { add("moodOf", k); }
  void onMoodOf() override { add("moodOf"); }
  void onQuerier() override {
    add("querier");
    if (onQuerierDo) onQuerierDo();
  }
  void onSettings() override { add("settings"); }
  void onPeer() override { add("peer"); }
  void onPackets() override { add("packets"); }
  void onStartTime(Mox::U32 k) override { add("startTime", k); }
  void onStartTime() override { add("startTime"); }
  void onRange() override { add("range"); }
  void onLastSeen() override { add("lastSeen"); }

  // Hands out the entries and leaves the log empty, so each expectation covers just what happened
  // since the previous take(). Tests also call it and drop the result to discard the entries of
  // their set-up steps.
  std::vector<std::string> take() { return std::exchange(log, {}); }

 private:
  void add(const std::string& what) { log.push_back(what); }
  template <class K>
  void add(const std::string& what, const K& k) {
    log.push_back(what + "(" + Mox::toText(k) + ")");
  }
};

using Log = std::vector<std::string>;

// Every test gets a fresh station "s1" with a watcher already bound to it as an Outpost, so the
// watcher hears the attributes of Outpost and those inherited from Station. The constructor body
// runs after the member initialisers, so both objects exist when they are bound.
struct AccessorTest : ::testing::Test {
  AccessorTest() { watcher->notifierIs(Ptr<const Outpost>(station)); }
  Log take() { return watcher->take(); }

  Ptr<Outpost> station = Mox::make<Outpost>("s1");
  Ptr<StationLog> watcher = Mox::make<StationLog>();
  Ptr<Settings> settingsA = Mox::make<Settings>("a");
  Ptr<Settings> settingsB = Mox::make<Settings>("b");
  // The three addresses ascend, and tests insert them out of order to show that walks and bulk
  // deletes follow the key and not the insertion.
  const Addr a1 = addr(10, 0, 0, 1);
  const Addr a2 = addr(10, 0, 0, 2);
  const Addr a3 = addr(10, 0, 0, 3);
};

TEST_F(AccessorTest, DefaultsAreTheDeclaredOnes) {
  EXPECT_EQ(station->name(), "s1");
  EXPECT_EQ(station->robustness(), 2u);
  EXPECT_EQ(station->expire(), Mox::inf);
  EXPECT_EQ(station->mood(), calm);
  EXPECT_EQ(station->info(), Sample());
  // The default of a structured attribute carries the defaults of its own fields: the sample's
  // mood is busy although the station's own mood starts as calm.
  EXPECT_EQ(station->info().weight, 1u);
  EXPECT_EQ(station->info().mood, busy);
  EXPECT_EQ(station->packets(), 0u);
  // Index 0 was never written, so the array answers with its declared default of 7.
  EXPECT_EQ(station->startTime(0), 7u);
  EXPECT_EQ(station->range(), 100u);
  EXPECT_FALSE(station->peer());
  EXPECT_FALSE(station->querier());
  // Reading a key that is not stored is no error: value collections answer false or 0.0, and a
  // collection of children answers null.
  EXPECT_FALSE(station->port("x"));
  EXPECT_EQ(station->weight(3), 0.0);
  EXPECT_EQ(station->reading(a1), nullptr);
}

// Each setter notifies once for a new value and not at all for the same one.
TEST_F(AccessorTest, ScalarSettersNotifyOnlyOnChange) {
  struct Case {
    // Serves both as the trace label and as the exact log entry expected, so it must match the
    // text StationLog adds for that attribute.
    const char* attr;
    // Runs twice on the same station. Its value has to differ from the default, as with robustness
    // 3 against 2 or range 1 against 100, or the first run would log nothing.
    std::function<void(Outpost&)> setNew;
  };
  const Case cases[] = {
      {"robustness", [](Outpost& s) { s.robustnessIs(3); }},
      {"expire", [](Outpost& s) { s.expireIs(12.5); }},
      {"mood", [](Outpost& s) { s.moodIs(lost); }},
      {"info", [](Outpost& s) { s.infoIs(Sample(addr(1, 2, 3, 4), "p", 2, calm)); }},
      {"packets", [](Outpost& s) { s.packetsIs(9); }},
      {"range", [](Outpost& s) { s.rangeIs(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    c.setNew(*station);
    EXPECT_EQ(take(), Log{c.attr});
    // The second run writes the value already stored, so the log must stay empty.
    c.setNew(*station);
    EXPECT_EQ(take(), Log{});
  }
  EXPECT_EQ(station->robustness(), 3u);
  EXPECT_EQ(station->info().port, "p");
}

TEST_F(AccessorTest, NotifyNoneStoresSilently) {
  station->lastSeenIs(4.0);
  EXPECT_EQ(station->lastSeen(), 4.0);
  auto r = station->readingIs(a1);
  take();
  r->quietIs(5);
  EXPECT_EQ(r->quiet(), 5u);
  EXPECT_EQ(take(), Log{});
}

TEST_F(AccessorTest, CounterIncrementsWrapAndZeroIsNoChange) {
  station->packetsInc();
  // Adding zero leaves the value as it is and logs nothing, which is why five counter calls...
  // four of them changing nothing else, end in three entries below.
  station->packetsInc(0);
  EXPECT_EQ(station->packets(), 1u);
  station->packetsIs(0xffffffffu);
  // The 32-bit counter wraps: 0xffffffff plus 2 is 1 modulo 2^32. The wrapped result still counts
  // as a change and is notified.
  station->packetsInc(2);
  EXPECT_EQ(station->packets(), 1u);
  EXPECT_EQ(take(), (Log{"packets", "packets", "packets"}));
}

TEST_F(AccessorTest, ArrayReadsItsDefaultUntilWritten) {
  station->startTimeIs(5, 7);  // the default: no change
  EXPECT_EQ(take(), Log{});
  station->startTimeIs(5, 9);
  station->startTimeIs(5, 9);
  EXPECT_EQ(station->startTime(5), 9u);
  // Writing index 5 leaves its neighbour at the default.
  EXPECT_EQ(station->startTime(4), 7u);
  // Going from 9 back to the default 7 is a change like any other, so it adds the second
  // "startTime(5)".
  station->startTimeIs(5, 7);
  EXPECT_EQ(station->startTime(5), 7u);
  // Forces the hook for an index that was never written, with no change of value behind it.
  station->startTimeNotify(2);
  EXPECT_EQ(take(), (Log{"startTime(5)", "startTime(5)", "startTime(2)"}));
}

TEST_F(AccessorTest, ValueCollectionNotifiesInsertAndChangeOnly) {
  station->portIs("e1");  // a set: true
  station->portIs("e1", true);
  // Storing false is a change of value and not a removal: the key stays, so portContains() is true
  // while port() reads false. Use portContains() to tell a stored false from a missing key.
  station->portIs("e1", false);
  station->weightIs(2, 0.5);
  station->weightIs(2, 0.5);
  station->moodOfIs(a1, busy);
  EXPECT_TRUE(station->portContains("e1"));
  EXPECT_FALSE(station->port("e1"));
  EXPECT_EQ(station->weight(2), 0.5);
  EXPECT_EQ(station->moodOf(a1), busy);
  // Six setter calls give four entries, because the repeated true for "e1" and the repeated 0.5
  // for key 2 change nothing.
  EXPECT_EQ(take(), (Log{"port(e1)", "port(e1)", "weight(2)", "moodOf(10.0.0.1)"}));
}

TEST_F(AccessorTest, ValueDelReturnsTheValueAndNotifiesOnlyWhenRemoved) {
  station->weightIs(2, 0.5);
  station->moodOfIs(a1, lost);
  take();
  EXPECT_EQ(station->weightDel(2), 0.5);
  // The entry is already gone, so the call returns the default value and logs nothing.
  EXPECT_EQ(station->weightDel(2), 0.0);
  EXPECT_EQ(station->moodOfDel(a1), lost);
  // This key was never stored; for the enumeration the answer is its default, calm.
  EXPECT_EQ(station->moodOfDel(a2), calm);
  EXPECT_EQ(station->weightSize(), 0u);
  EXPECT_EQ(take(), (Log{"weight(2)", "moodOf(10.0.0.1)"}));
}

TEST_F(AccessorTest, DelAllRemovesOneByOneInKeyOrder) {
  // Inserted as e3, e1, e2, so the ascending order expected from the delete cannot come from the
  // insertion order.
  for (const char* k : {"e3", "e1", "e2"}) station->portIs(k);
  take();
  // Each handler sees the collection without the entries already announced.
  struct Counter : Station::NotifieeConst {
    std::vector<size_t> sizes;
    // Reads the size from inside the notification, which shows whether the announced entry has
    // already left the collection.
    void onPort(Mox::Name) override { sizes.push_back(notifier()->portSize()); }
  };
  auto counter = Mox::make<Counter>();
  counter->notifierIs(Ptr<const Station>(station));
  station->portDelAll();
  EXPECT_EQ(take(), (Log{"port(e1)", "port(e2)", "port(e3)"}));
  // Three entries are deleted. The first handler call already sees two left and the last sees
  // none, so each entry is taken out before its own notification.
  EXPECT_EQ(counter->sizes, (std::vector<size_t>{2, 1, 0}));
  // With nothing left to delete there is nothing to announce.
  station->portDelAll();
  EXPECT_EQ(take(), Log{});
}

TEST_F(AccessorTest, NotifyForcesKeyedAndKeylessHooks) {
  // The key need not be stored: "e9" was never inserted and its hook still runs.
  station->portNotify("e9");
  // Without a key the call runs two hooks, first the immediate form and then the keyless one.
  station->portNotify();
  station->readingNotify(a1);
  station->readingNotify();
  EXPECT_EQ(take(), (Log{"port(e9)", "port!", "port", "reading(10.0.0.1)", "reading!", "reading"}));
}

// The whole-collection notification reaches every watcher in its immediate
// form before any watcher hears the keyless one.
TEST_F(AccessorTest, ImmediateFormsReachEveryWatcherBeforeTheKeylessOnes) {
  // Both taps write into this one vector, so the order of calls across the two watchers is kept.
  Log both;
  struct Tap : Station::NotifieeConst {
    Log* out = nullptr;
    std::string tag;
    void onPortmoxImmediate() override { out->push_back(tag + "!"); }
    void onPort() override { out->push_back(tag); }
  };
  auto t1 = Mox::make<Tap>();
  auto t2 = Mox::make<Tap>();
  t1->out = t2->out = &both;
  t1->tag = "a";
  t2->tag = "b";
  t1->notifierIs(Ptr<const Station>(station));
  t2->notifierIs(Ptr<const Station>(station));
  station->portNotify();
  // The order between the two watchers is left open, so each half is sorted on its own. Had the
  // calls come as "a!", "a", "b!", "b", the first half would sort to "a", "a!" and the comparison
  // would fail.
  std::sort(both.begin(), both.begin() + 2);
  std::sort(both.begin() + 2, both.end());
  EXPECT_EQ(both, (Log{"a!", "b!", "a", "b"}));
}

// handleNotification delivers one attribute again, a collection as a whole,
// an inherited attribute through the base, and every attribute for
// kAllAttributes (the base's first, then in declaration order).
TEST_F(AccessorTest, HandleNotificationRedeliversByAttribute) {
  const struct {
    Mox::AttributeId id;
    // Hooks the id must run, in order. An empty list means that the id reaches no hook, as for
    // 9999.
    Log expected;
  } cases[] = {
      {Outpost::kRange, {"range"}},
      {Station::kRobustness, {"robustness"}},
      {Station::kPort, {"port!", "port"}},
      {Station::kStartTime, {"startTime"}},
      {Mox::Entity::kIsNondestructingId, {}},
      {9999, {}},
  };
  for (const auto& c : cases) {
    // Called on the watcher directly, with no setter involved, so the entries come from the
    // dispatch by id alone.
    watcher->handleNotification(c.id);
    EXPECT_EQ(take(), c.expected) << c.id;
  }
  watcher->handleNotification(Mox::kAllAttributes);
  // Collections appear here without keys. Reading and port show the immediate hook just before the
  // keyless one.
  EXPECT_EQ(take(), (Log{"robustness", "expire", "mood", "info", "reading!", "reading", "slot",
                         "port!", "port", "weight", "moodOf", "querier", "settings", "peer",
                         "packets", "startTime", "range", "lastSeen"}));
}

// A notifiee or reactor built on a notifier is registered at once, and the
// binding runs no rebinding hook; binding it elsewhere later does.
TEST_F(AccessorTest, ConstructingOnANotifierBindsQuietly) {
  // Stands in for a state machine: its log shows which of its handlers the reactor below forwarded
  // to.
  struct Owner : Mox::PtrInterface {
    Log log;
    void handleRebound() { log.push_back("rebound"); }
    void handleRobustness() { log.push_back("robustness"); }
  };
  struct MoxStation : Mox::Reactor<Owner, Station::NotifieeConst> {
    using Reactor::Reactor;
    void onRobustness() override { forward(&Owner::handleRobustness); }
    void onNotifierRebound() override { forward(&Owner::handleRebound); }
  };
  auto owner = Mox::make<Owner>();
  auto r = Mox::make<MoxStation>(owner.ptr(), Ptr<const Station>(station));
  EXPECT_EQ(r->notifier(), station);
  EXPECT_TRUE(r->isRegisteredNotifiee());
  // Empty at this point, so registering through the constructor did not run onNotifierRebound().
  EXPECT_EQ(owner->log, Log{});
  // Shows that the reactor is really registered: a change on the station reaches the owner without
  // any call to notifierIs().
  station->robustnessIs(5);
  EXPECT_EQ(owner->log, Log{"robustness"});
  auto other = Mox::make<Station>("s2");
  // Moving to another station runs the rebinding hook once. The robustness hook does not run, so a
  // handler that needs the new station's values has to read them in the rebinding hook.
  r->notifierIs(Ptr<const Station>(other));
  EXPECT_EQ(owner->log, (Log{"robustness", "rebound"}));

  auto plain = Mox::make<StationLog>(station.ptr());  // an Outpost
  // The writable notifiee takes a pointer to a non-const station, where the other two watch a
  // const one.
  auto writable = Mox::make<Station::Notifiee>(Ptr<Station>(station));
  EXPECT_TRUE(plain->isRegisteredNotifiee());
  EXPECT_EQ(writable->notifier(), station);
  station->rangeIs(1);
  EXPECT_EQ(plain->take(), Log{"range"});
  // Cuts the reactor's link to its owner before the locals go out of scope.
  r->ownerIs(nullptr);
}

// A watcher of the base type on a derived entity hears the base's
// attributes; the derived type's own notifications pass it by.
TEST_F(AccessorTest, BaseTypeWatcherOnADerivedEntity) {
  struct BaseOnly : Station::NotifieeConst {
    Log log;
    void onRobustness() override { log.push_back("robustness"); }
  };
  auto w = Mox::make<BaseOnly>();
  w->notifierIs(Ptr<const Station>(station));
  // An attribute of Outpost: the fixture's watcher, bound as an Outpost, logs it, while the
  // watcher bound as a Station hears nothing.
  station->rangeIs(3);
  station->robustnessIs(4);
  EXPECT_EQ(w->log, Log{"robustness"});
  EXPECT_EQ(take(), (Log{"range", "robustness"}));
}

TEST_F(AccessorTest, ChildIsCreatesOnceWithTheParentLink) {
  Ptr<Reading> r = station->readingIs(a1);
  ASSERT_TRUE(r);
  // The child takes its name from the text of its key.
  EXPECT_EQ(r->name(), "10.0.0.1");
  EXPECT_EQ(r->addr(), a1);
  EXPECT_EQ(r->parent(), station.ptr());
  // Besides the parent, the child knows which of the parent's attributes holds it; the
  // single-child test expects kQuerier here instead.
  EXPECT_EQ(r->parentAttrId(), Station::kReading);
  // Asking again for a key that exists returns the same child and logs nothing, hence the single
  // entry below.
  EXPECT_EQ(station->readingIs(a1), r);
  EXPECT_EQ(station->reading(a1), r);
  EXPECT_EQ(take(), Log{"reading(10.0.0.1)"});
}

TEST_F(AccessorTest, ChildDelReturnsTheChildWithItsParentCleared) {
  Ptr<Reading> r = station->readingIs(a1);
  take();
  // The returned pointer is the child itself, still alive, so its cleared parent link can be read
  // on the next line.
  EXPECT_EQ(station->readingDel(a1), r);
  EXPECT_EQ(r->parent(), nullptr);
  EXPECT_EQ(station->readingDel(a1), nullptr);
  EXPECT_EQ(take(), Log{"reading(10.0.0.1)"});

  // Stored as a2, a1; the bulk delete below reports a1 first, following the key order.
  station->readingIs(a2);
  station->readingIs(a1);
  take();
  station->readingDelAll();
  EXPECT_EQ(station->readingSize(), 0u);
  EXPECT_EQ(take(), (Log{"reading(10.0.0.1)", "reading(10.0.0.2)"}));
}

TEST_F(AccessorTest, ChildIsWithEqualArgumentsReturnsTheExistingChild) {
  Ptr<Slot> s = station->slotIs(1, "left", settingsA);
  EXPECT_EQ(s->label(), "left");
  EXPECT_EQ(s->settings(), settingsA);
  // The constructor arguments are compared with those the child was built with. As both are equal,
  // the call is a plain look-up and logs nothing.
  EXPECT_EQ(station->slotIs(1, "left", settingsA), s);
  EXPECT_EQ(take(), Log{"slot(1)"});
}

TEST_F(AccessorTest, ChildIsWithADifferentArgumentRaisesNameInUse) {
  station->slotIs(1, "left", settingsA);
  take();
  struct Case {
    std::function<void()> call;
    // The full message, which names the attribute, then the refused value and then the current
    // one. Settings objects appear by name, so settingsB shows as "b".
    std::string text;
  };
  const Case cases[] = {
      {[&] { station->slotIs(1, "right", settingsA); },
       "Reinstantiating the pointer interface where constructor parameter attribute _label has a "
       "different value of right than the current value of left not allowed"},
      {[&] { station->slotIs(1, "left", settingsB); },
       "Reinstantiating the pointer interface where constructor parameter attribute _settings "
       "has a different value of b than the current value of a not allowed"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // Reached when the call returns normally; without this line a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const Mox::NameInUseException& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
  // A refused call leaves the child as it was and notifies nobody.
  EXPECT_EQ(station->slot(1)->label(), "left");
  EXPECT_EQ(take(), Log{});
}

TEST_F(AccessorTest, SingleChildByKeyIsKeptForTheSameKeyAndReplacedForAnother) {
  Ptr<Reading> first = station->querierIs(a1);
  EXPECT_EQ(first->parent(), station.ptr());
  EXPECT_EQ(first->parentAttrId(), Station::kQuerier);
  EXPECT_EQ(station->querierIs(a1), first);
  EXPECT_EQ(take(), Log{"querier"});

  // When the watcher hears of the change the new child is in place and the
  // old one already let go.
  Ptr<Reading> seen;
  // Starts as the station and not as null, so the null expected later can come from nowhere but
  // the handler.
  Mox::Entity* oldParent = station.ptr();
  // The handler captures locals by reference and stays installed to the end of the test, so
  // querierDel() further down runs it again and overwrites both of them.
  watcher->onQuerierDo = [&] {
    seen = station->querier();
    oldParent = first->parent();
  };
  Ptr<Reading> second = station->querierIs(a2);
  // Unlike a keyed collection, the attribute holds one child, so another key builds a new object
  // and lets the old one go.
  EXPECT_NE(second, first);
  EXPECT_EQ(seen, second);
  EXPECT_EQ(second->addr(), a2);
  EXPECT_EQ(oldParent, nullptr);
  EXPECT_EQ(take(), Log{"querier"});

  EXPECT_EQ(station->querierDel(), second);
  EXPECT_EQ(second->parent(), nullptr);
  EXPECT_EQ(station->querierDel(), nullptr);
  EXPECT_EQ(take(), Log{"querier"});
}

TEST_F(AccessorTest, NewChildAlwaysReplaces) {
  Ptr<Settings> a = station->settingsIs("x");
  EXPECT_EQ(station->settingsIs("x"), a);
  // settingsIs("x") keeps the child when the argument is equal, but newSettings("x") builds
  // another one even then. The log therefore has two entries for three calls.
  Ptr<Settings> b = station->newSettings("x");
  EXPECT_NE(a, b);
  EXPECT_EQ(station->settings(), b);
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(take(), (Log{"settings", "settings"}));
}

TEST_F(AccessorTest, ReferenceNotifiesOnChange) {
  auto other = Mox::make<Station>("s2");
  station->peerIs(other);
  station->peerIs(other);
  EXPECT_EQ(station->peer(), other);
  // Null clears the reference and is notified as a change; setting the same station twice before
  // that gave one entry.
  station->peerIs(nullptr);
  EXPECT_EQ(take(), (Log{"peer", "peer"}));
  settingsA->ownerIs(other);
  EXPECT_EQ(settingsA->owner(), other);
}

// A watcher whose handler raises is told, in its exception hook, the id of
// the attribute whose setter notified it: every generated setter names its
// own attribute.
TEST_F(AccessorTest, ARaisingWatcherHearsTheAttributeOfEachSetter) {
  // Most hooks throw, and the ids handed to onNotificationException() are collected. The exception
  // ends there, so the setter returns normally to the test.
  struct Raiser : Outpost::NotifieeConst {
    std::vector<Mox::AttributeId> ids;
    [[noreturn]] static void raise() { throw std::runtime_error("handler"); }
    void onRobustness() override { raise(); }
    void onMood() override { raise(); }
    void onReading(Addr) override { raise(); }
    void onReadingmoxImmediate() override { raise(); }
    void onPort(Mox::Name) override { raise(); }
    void onPortmoxImmediate() override { raise(); }
    void onMoodOf(Addr) override { raise(); }
    void onQuerier() override { raise(); }
    void onSettings() override { raise(); }
    void onPeer() override { raise(); }
    void onPackets() override { raise(); }
    void onStartTime(Mox::U32) override { raise(); }
    void onRange() override { raise(); }
    void onNotificationException(Mox::AttributeId id) override { ids.push_back(id); }
  };
  auto raiser = Mox::make<Raiser>();
  raiser->notifierIs(Ptr<const Outpost>(station));
  auto other = Mox::make<Station>("s2");
  // The cases share one station and depend on their order: "e1" is stored by one and deleted by
  // the next, and a1 is created and then deleted. Each step has to be a real change or a forced
  // notification, or no hook would throw.
  const struct {
    const char* what;
    std::function<void()> set;
    Mox::AttributeId id;
  } cases[] = {
      {"scalar", [&] { station->robustnessIs(5); }, Station::kRobustness},
      {"enumeration", [&] { station->moodIs(Mood::busy); }, Station::kMood},
      {"counter set", [&] { station->packetsIs(4); }, Station::kPackets},
      {"counter increment", [&] { station->packetsInc(); }, Station::kPackets},
      {"array", [&] { station->startTimeIs(2, 9); }, Station::kStartTime},
      {"array notify", [&] { station->startTimeNotify(2); }, Station::kStartTime},
      {"value collection set", [&] { station->portIs("e1"); }, Station::kPort},
      {"value collection delete", [&] { station->portDel("e1"); }, Station::kPort},
      {"value collection delete all",
       [&] {
         station->portIs("e2");
         // Storing "e2" has just raised too; clearing the ids leaves those that the delete itself
         // produces.
         raiser->ids.clear();
         station->portDelAll();
       },
       Station::kPort},
      {"value collection notify", [&] { station->portNotify("e3"); }, Station::kPort},
      {"whole value collection", [&] { station->portNotify(); }, Station::kPort},
      {"enumeration collection", [&] { station->moodOfIs(a1, Mood::lost); }, Station::kMoodOf},
      {"child collection create", [&] { station->readingIs(a1); }, Station::kReading},
      {"child collection delete", [&] { station->readingDel(a1); }, Station::kReading},
      {"child collection delete all",
       [&] {
         station->readingIs(a2);
         raiser->ids.clear();
         station->readingDelAll();
       },
       Station::kReading},
      {"whole child collection", [&] { station->readingNotify(); }, Station::kReading},
      {"single child", [&] { station->querierIs(a1); }, Station::kQuerier},
      {"single child delete", [&] { station->querierDel(); }, Station::kQuerier},
      {"new single child", [&] { station->newSettings("x"); }, Station::kSettings},
      {"reference", [&] { station->peerIs(other); }, Station::kPeer},
      {"attribute of the derived type", [&] { station->rangeIs(7); }, Outpost::kRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    raiser->ids.clear();
    c.set();
    // An empty list would let the loop below pass without checking a single id.
    ASSERT_FALSE(raiser->ids.empty());
    for (Mox::AttributeId id : raiser->ids) EXPECT_EQ(id, c.id);
  }
}

TEST_F(AccessorTest, ChildrenOutlivingTheirParentLoseTheLink) {
  // These two references keep the children alive past the station, one from a keyed collection and
  // one from the single-child attribute.
  Ptr<Reading> r = station->readingIs(a1);
  Ptr<Reading> q = station->querierIs(a2);
  // The watcher is bound to the station, so it is dropped first and the station's own reference
  // after it.
  watcher = nullptr;
  station = nullptr;
  EXPECT_EQ(r->parent(), nullptr);
  EXPECT_EQ(q->parent(), nullptr);
}

TEST_F(AccessorTest, CursorsWalkInKeyOrderFromAKey) {
  // The count is the last byte of the address, 3, 1 and 2 in order of insertion, so the collected
  // counts show directly in which order the walk visits the keys.
  for (const Addr& a : {a3, a1, a2}) station->readingIs(a)->countIs(a.value & 0xff);
  std::vector<Mox::U32> counts;
  for (auto it = station->readingIterator(); it; ++it) {
    EXPECT_EQ(it.key(), it->addr());
    EXPECT_EQ(it.ptr(), it.value());
    counts.push_back(it->count());
  }
  EXPECT_EQ(counts, (std::vector<Mox::U32>{1, 2, 3}));

  for (Mox::U32 k : {10u, 30u, 20u}) station->weightIs(k, k / 10.0);
  std::vector<Mox::U32> keys;
  // The start key need not exist: from 15 the walk begins at the next key above it, 20.
  for (auto it = station->weightIterator(15); it; ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<Mox::U32>{20, 30}));
  // A start key that exists is included; its value is 20 / 10.0 = 2.0.
  EXPECT_EQ(station->weightIterator(20).value(), 2.0);
  // Beyond the last key, 30, the cursor is at its end from the start and tests false.
  EXPECT_FALSE(station->weightIterator(31));
}

TEST_F(AccessorTest, DeleteThroughACursorDuringTheWalk) {
  for (const char* k : {"e1", "e2", "e3"}) station->portIs(k);
  take();
  for (auto it = station->portIterator(); it; ++it) {
    // Deletes the entry the cursor stands on. The loop still steps on with the same cursor and
    // reaches e3.
    if (it.key() != "e2") station->portDel(it);
  }
  EXPECT_EQ(station->portSize(), 1u);
  EXPECT_TRUE(station->portContains("e2"));
  EXPECT_EQ(take(), (Log{"port(e1)", "port(e3)"}));
}

TEST_F(AccessorTest, DerivedAndMethodBodiesAreHandWritten) {
  station->robustnessIs(4);
  station->packetsInc(3);
  // Robustness 4 and a counter raised from 0 to 3 give 7.
  EXPECT_EQ(station->total(), 7u);
  auto copy = Mox::make<Station>("copy");
  copy->copyFrom(*station);
  EXPECT_EQ(copy->total(), 7u);
}

// The writable notifiee hands out the entity itself.
TEST_F(AccessorTest, WritableNotifieeReachesTheEntity) {
  struct Writer : Station::Notifiee {
    // notifier() yields a non-const station here, so a handler may call setters and cause a
    // further notification while it runs.
    void onRobustness() override { notifier()->packetsInc(); }
  };
  auto w = Mox::make<Writer>();
  w->notifierIs(Ptr<Station>(station));
  station->robustnessIs(9);
  EXPECT_EQ(station->packets(), 1u);
  // The watcher hears of the robustness first and then of the counter change made inside the other
  // notifiee's handler.
  EXPECT_EQ(take(), (Log{"robustness", "packets"}));
}

}  // namespace
}  // namespace MoxTest
