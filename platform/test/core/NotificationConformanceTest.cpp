// Conformance of the notification mechanism: synchronous snapshot delivery,
// change-only notification, binding and rebinding, delivery switch, zombies,
// keep-alive of owners during their own handlers, and cursors under change.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Mox/Collection.h"
#include "Mox/Entity.h"

namespace {

using Mox::Ptr;

// A small hand-written entity: one scalar and one keyed value collection.
class Gauge : public Mox::Entity {
 public:
  class NotifieeConst : public Mox::NotifieeConstOf<Gauge, Mox::Entity::NotifieeConst> {
   public:
    virtual void onLevel() {}
    virtual void onTag(int) {}
    virtual void onTag() {}
  };
  explicit Gauge(const std::string& n) : Entity(n) {}
  // Like an entity that removes its children on destruction: each removal
  // is heard.
  ~Gauge() override {
    while (const int* k = tag_.firstKey()) tagDel(*k);
  }

  int level() const { return level_; }
  void levelIs(int v) {
    if (v == level_) return;
    level_ = v;
    notify(kLevelId, &NotifieeConst::onLevel);
  }
  static constexpr Mox::AttributeId kLevelId = 258;
  void tagIs(int k, int v) {
    if (tag_.set(k, v)) notify(static_cast<void (NotifieeConst::*)(int)>(&NotifieeConst::onTag), k);
  }
  int tagDel(int k) {
    int out = 0;
    if (tag_.erase(k, &out)) notify(static_cast<void (NotifieeConst::*)(int)>(&NotifieeConst::onTag), k);
    return out;
  }
  void tagNotify() { notify(static_cast<void (NotifieeConst::*)()>(&NotifieeConst::onTag)); }

 private:
  int level_ = 0;
  Mox::ValueColl<int, int> tag_;
};

// A watcher whose reaction is set by each test.
class Watcher : public Gauge::NotifieeConst {
 public:
  explicit Watcher(std::string id, std::vector<std::string>* log) : id_(std::move(id)), log_(log) {}
  void onLevel() override {
    log_->push_back(id_ + ":level");
    if (onLevelDo) onLevelDo();
  }
  void onTag(int k) override {
    log_->push_back(id_ + ":tag" + std::to_string(k));
    if (onTagDo) onTagDo();
  }
  void onTag() override { log_->push_back(id_ + ":tags"); }
  void onNotificationException(Mox::AttributeId attr) override {
    log_->push_back(id_ + ":exception" + std::to_string(attr));
    if (hookThrows) throw std::runtime_error("hook");
  }
  void onZeroReferences() override {
    log_->push_back(id_ + ":zero");
    if (onZeroDo) onZeroDo();
  }
  void onNotifierRebound() override {
    log_->push_back(id_ + ":rebound:" + name() + (isRegisteredNotifiee() ? ":registered" : ""));
  }
  // Writes what it watches and handles the change itself.
  void levelWrite(Gauge& g, int v) {
    writeSelfHandled([&] { g.levelIs(v); });
  }
  // A self-handled write that fails part way.
  void writeSelfHandledThrowing() {
    writeSelfHandled([] { throw std::runtime_error("write"); });
  }
  std::function<void()> onLevelDo;
  std::function<void()> onZeroDo;
  std::function<void()> onTagDo;
  bool hookThrows = false;

 private:
  std::string id_;
  std::vector<std::string>* log_;
};

struct NotificationTest : ::testing::Test {
  Ptr<Watcher> watch(const Ptr<Gauge>& g, const std::string& id) {
    auto w = Mox::make<Watcher>(id, &log);
    w->notifierIs(Ptr<const Gauge>(g));
    return w;
  }
  std::vector<std::string> log;
  Ptr<Gauge> g = Mox::make<Gauge>("g");
  Ptr<Watcher> late;
};

TEST_F(NotificationTest, DeliversOnlyChangesAndByKey) {
  auto w = watch(g, "a");
  g->levelIs(0);  // unchanged
  g->levelIs(3);
  g->levelIs(3);
  g->tagIs(7, 1);
  g->tagIs(7, 1);  // equal value
  g->tagIs(7, 2);
  EXPECT_EQ(g->tagDel(9), 0);  // nothing removed, nothing said
  g->tagDel(7);
  g->tagNotify();
  EXPECT_EQ(log, (std::vector<std::string>{"a:rebound:g", "a:level", "a:tag7", "a:tag7",
                                           "a:tag7", "a:tags"}));
}

// What a watcher does while the walk is running, and who hears the change.
struct DuringDeliveryCase {
  const char* what;
  std::function<void(NotificationTest&, Ptr<Watcher>& a, Ptr<Watcher>& b)> arrange;
  std::vector<std::string> heard;
};

TEST_F(NotificationTest, WatcherListChangesDuringDelivery) {
  const std::vector<DuringDeliveryCase> cases = {
      {"first unregisters itself",
       [](NotificationTest&, Ptr<Watcher>& a, Ptr<Watcher>&) {
         Watcher* self = a.ptr();
         a->onLevelDo = [self] { self->isRegisteredNotifieeIs(false); };
       },
       {"a:level", "b:level"}},
      {"first unregisters the second",
       [](NotificationTest&, Ptr<Watcher>& a, Ptr<Watcher>& b) {
         Watcher* other = b.ptr();
         a->onLevelDo = [other] { other->isRegisteredNotifieeIs(false); };
       },
       {"a:level"}},
      {"first releases the second's last outside reference",
       [](NotificationTest&, Ptr<Watcher>& a, Ptr<Watcher>& b) {
         a->onLevelDo = [&b] { b = nullptr; };
       },
       {"a:level"}},
      {"first throws",
       [](NotificationTest&, Ptr<Watcher>& a, Ptr<Watcher>&) {
         a->onLevelDo = [] { throw std::runtime_error("boom"); };
       },
       {"a:level", "a:exception258", "b:level"}},
      {"first throws and so does its hook",
       [](NotificationTest&, Ptr<Watcher>& a, Ptr<Watcher>&) {
         a->onLevelDo = [] { throw std::runtime_error("boom"); };
         a->hookThrows = true;
       },
       {"a:level", "a:exception258", "b:level"}},
      {"first registers a new watcher",
       [](NotificationTest& t, Ptr<Watcher>& a, Ptr<Watcher>&) {
         auto* tt = &t;
         a->onLevelDo = [tt] { tt->late = tt->watch(tt->g, "c"); };
       },
       {"a:level", "b:level"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g = Mox::make<Gauge>("g");
    auto a = watch(g, "a");
    auto b = watch(g, "b");
    c.arrange(*this, a, b);
    log.clear();
    g->levelIs(g->level() + 1);
    std::vector<std::string> heard;
    for (auto& l : log)
      if (l.find("rebound") == std::string::npos) heard.push_back(l);
    EXPECT_EQ(heard, c.heard);
    // The snapshot let go of every watcher.
    for (const Ptr<Watcher>* w : {&a, &b}) {
      if (*w) {
        EXPECT_EQ((*w)->references(), 1u);
      }
    }
    late = nullptr;
  }
}

TEST_F(NotificationTest, BindingRebindingAndUnbinding) {
  auto w = watch(g, "a");
  auto h = Mox::make<Gauge>("h");
  w->notifierIs(Ptr<const Gauge>(g));  // same notifier: nothing runs
  w->notifierIs(Ptr<const Gauge>(h));  // hook runs on the new notifier, before registering
  g->levelIs(1);
  h->levelIs(1);
  w->notifierIs(nullptr);
  h->levelIs(2);
  EXPECT_EQ(log, (std::vector<std::string>{"a:rebound:g", "a:rebound:h", "a:level"}));
  EXPECT_EQ(g->notifieeCount(), 0u);
  EXPECT_EQ(h->notifieeCount(), 0u);

  // Binding through the generic interface to the wrong type binds nothing.
  struct Other : Mox::Entity {};
  w->notifierIs(Ptr<const Mox::PtrInterface>(Mox::make<Other>()));
  EXPECT_FALSE(w->notifier());
}

// The list of bound watchers grows past a few blocks and shrinks again, with
// watchers leaving from the middle: every watcher still bound hears each
// change once, and the list empties.
TEST_F(NotificationTest, ManyWatchersComeAndGo) {
  constexpr int kWatchers = 70;
  std::vector<Ptr<Watcher>> ws;
  for (int i = 0; i < kWatchers; ++i) ws.push_back(watch(g, std::to_string(i)));
  EXPECT_EQ(g->boundNotifieeCount(), size_t(kWatchers));
  auto heard = [&](int level) {
    log.clear();
    g->levelIs(level);
    std::vector<std::string> got = log;
    std::sort(got.begin(), got.end());
    return got;
  };
  auto expected = [&] {
    std::vector<std::string> want;
    for (int i = 0; i < kWatchers; ++i) {
      if (ws[i]) want.push_back(std::to_string(i) + ":level");
    }
    std::sort(want.begin(), want.end());
    return want;
  };
  EXPECT_EQ(heard(1), expected());
  // Every third one leaves, then all but the last few.
  for (int i = 0; i < kWatchers; i += 3) ws[i] = nullptr;
  EXPECT_EQ(heard(2), expected());
  for (int i = 0; i < kWatchers - 3; ++i) {
    if (ws[i]) ws[i]->notifierIs(nullptr);
    ws[i] = nullptr;
  }
  EXPECT_EQ(g->boundNotifieeCount(), 2u);  // 67 and 68: 69 left with every third
  EXPECT_EQ(heard(3), expected());
  ws.clear();
  EXPECT_EQ(g->boundNotifieeCount(), 0u);
  EXPECT_EQ(g->notifieeCount(), 0u);
  log.clear();
  g->levelIs(4);
  EXPECT_TRUE(log.empty());
}

// An entity type derived from Gauge, with an attribute of its own.
class Dial : public Gauge {
 public:
  class NotifieeConst : public Mox::NotifieeConstOf<Dial, Gauge::NotifieeConst> {
   public:
    virtual void onNeedle() {}
  };
  using Gauge::Gauge;
  void needleIs(int v) {
    needle_ = v;
    notify(&NotifieeConst::onNeedle);
  }

 private:
  int needle_ = 0;
};

// Watchers of several classes, more than a notifier class usually has.
template <int I>
class GaugeWatcher : public Gauge::NotifieeConst {
 public:
  explicit GaugeWatcher(std::vector<std::string>* log) : log_(log) {}
  void onLevel() override { log_->push_back(std::to_string(I) + ":level"); }

 private:
  std::vector<std::string>* log_;
};
template <int I>
class DialWatcher : public Dial::NotifieeConst {
 public:
  explicit DialWatcher(std::vector<std::string>* log) : log_(log) {}
  void onLevel() override { log_->push_back(std::to_string(I) + ":level"); }
  void onNeedle() override { log_->push_back(std::to_string(I) + ":needle"); }

 private:
  std::vector<std::string>* log_;
};

// Each watcher hears the attributes of the notifiee class it is: one of the
// base entity type hears the base's attributes of a derived entity and
// nothing of the derived type's own, whatever the order of watcher types.
TEST_F(NotificationTest, WatchersHearByTheirClass) {
  auto d = Mox::make<Dial>("d");
  std::vector<Ptr<Mox::NotifieeBase>> watchers;
  auto add = [&](auto w) {
    w->notifierIs(d.ptr());
    watchers.push_back(w);
  };
  add(Mox::make<DialWatcher<0>>(&log));
  add(Mox::make<GaugeWatcher<1>>(&log));
  add(Mox::make<DialWatcher<2>>(&log));
  add(Mox::make<GaugeWatcher<3>>(&log));
  add(Mox::make<DialWatcher<4>>(&log));
  add(Mox::make<GaugeWatcher<5>>(&log));
  for (int round = 1; round <= 2; ++round) {
    log.clear();
    d->needleIs(round);
    d->levelIs(round);
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"0:level", "0:needle", "1:level", "2:level",
                                             "2:needle", "3:level", "4:level", "4:needle",
                                             "5:level"}))
        << "round " << round;
  }
}

TEST_F(NotificationTest, DeliverySwitchAndZombie) {
  auto w = watch(g, "a");
  w->hasNotificationActiveIs(false);
  g->levelIs(1);
  w->hasNotificationActiveIs(true);
  g->levelIs(2);
  w->moxDoZombieReactors(true);
  g->levelIs(3);
  auto h = Mox::make<Gauge>("h");
  w->notifierIs(Ptr<const Gauge>(h));  // a zombie runs no rebinding hook
  w->moxDoZombieReactors(false);
  h->levelIs(1);
  EXPECT_EQ(log, (std::vector<std::string>{"a:rebound:g", "a:level", "a:level"}));
}

// A write the watcher makes and handles itself passes it by; the others
// still hear it inside the setter, and the watcher hears later writes.
TEST_F(NotificationTest, SelfHandledWritePassesOnlyTheWriterBy) {
  auto a = watch(g, "a");
  a->levelWrite(*g, 1);  // alone: nobody hears it
  auto b = watch(g, "b");
  a->levelWrite(*g, 2);
  EXPECT_THROW(a->writeSelfHandledThrowing(), std::runtime_error);
  EXPECT_TRUE(a->deliverable());
  g->levelIs(3);
  EXPECT_EQ(g->level(), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"a:rebound:g", "b:rebound:g", "b:level", "a:level",
                                           "b:level"}));
}

// Un-marking gives back the delivery state from before the mark.
TEST_F(NotificationTest, UnmarkingAZombieRestoresItsDeliveryState) {
  for (bool active : {false, true}) {
    SCOPED_TRACE(active);
    auto w = watch(g, "a");
    w->hasNotificationActiveIs(active);
    w->moxDoZombieReactors(true);
    w->moxDoZombieReactors(true);  // the same mark again changes nothing
    EXPECT_FALSE(w->notificationActive());
    w->moxDoZombieReactors(false);
    EXPECT_EQ(w->notificationActive(), active);
    EXPECT_EQ(w->deliverable(), active);
    // A switch while marked is what un-marking gives back.
    w->moxDoZombieReactors(true);
    w->hasNotificationActiveIs(!active);
    EXPECT_FALSE(w->notificationActive());
    w->moxDoZombieReactors(false);
    EXPECT_EQ(w->notificationActive(), !active);
  }
}

// Watchers do not own what they watch: the last owning reference can go
// while they are bound, and they hear all of it.
TEST_F(NotificationTest, LastOwningReferenceGoesWhileWatched) {
  auto a = watch(g, "a");
  auto b = watch(g, "b");
  g->tagIs(1, 1);
  g->tagIs(2, 2);
  g->levelIs(5);
  std::vector<std::string> names;
  std::vector<int> levels;
  b->onZeroDo = [&] { names.push_back(b->name()); };
  // Reading the notifier from inside its destructor must not free it again.
  b->onTagDo = [&] { levels.push_back(b->notifier()->level()); };
  log.clear();
  g = nullptr;
  // Both hear the zero-reference notice, then the destructor's removals.
  EXPECT_EQ(log, (std::vector<std::string>{"a:zero", "b:zero", "a:tag1", "b:tag1", "a:tag2",
                                           "b:tag2"}));
  EXPECT_EQ(names, (std::vector<std::string>{"g"}));
  EXPECT_EQ(levels, (std::vector<int>{5, 5}));
  EXPECT_FALSE(a->notifier());  // left unbound
  EXPECT_FALSE(b->isRegisteredNotifiee());
  a->notifierIs(nullptr);  // unbinding an orphan is harmless
}

TEST_F(NotificationTest, WatcherMayKeepTheNotifierAtZeroReferences) {
  auto a = watch(g, "a");
  Ptr<Gauge> kept;
  bool keep = true;
  a->onZeroDo = [&] {
    if (keep) kept = Mox::const_ptr_cast<Gauge>(a->notifier());
    keep = false;
  };
  Gauge* raw = g.ptr();
  g = nullptr;
  ASSERT_EQ(kept.ptr(), raw);
  kept->levelIs(4);  // still alive and still watched
  EXPECT_EQ(log.back(), "a:level");
  kept = nullptr;  // the second time it goes
  EXPECT_FALSE(a->notifier());
}

TEST_F(NotificationTest, NotifierDroppedDuringItsOwnWalk) {
  auto a = watch(g, "a");
  auto b = watch(g, "b");
  a->onLevelDo = [this] { g = nullptr; };
  Gauge* raw = g.ptr();
  log.clear();
  raw->levelIs(1);  // the walk keeps the notifier until it ends
  EXPECT_EQ(log, (std::vector<std::string>{"a:level", "b:level", "a:zero", "b:zero"}));
  EXPECT_FALSE(b->notifier());
}

// An owner whose handler drops the last reference to the owner itself.
class SelfDroppingOwner : public Mox::PtrInterface {
 public:
  class MoxGauge : public Mox::Reactor<SelfDroppingOwner, Gauge::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onLevel() override { forward(&SelfDroppingOwner::handleLevel); }
  };
  SelfDroppingOwner(Ptr<SelfDroppingOwner>* holder, bool* alive) : holder_(holder), alive_(alive) {}
  ~SelfDroppingOwner() override {
    *alive_ = false;
    reactor_->moxDoZombieReactors(true);
    reactor_->ownerIs(nullptr);
  }
  void handleLevel() {
    *holder_ = nullptr;  // drops the owner while its handler runs
    stillHere_ = *alive_;
    ++calls_;
  }
  Ptr<MoxGauge> reactor_;
  Ptr<SelfDroppingOwner>* holder_;
  bool* alive_;
  bool stillHere_ = false;
  int calls_ = 0;
};

TEST_F(NotificationTest, OwnerOutlivesItsOwnHandler) {
  bool alive = true;
  Ptr<SelfDroppingOwner> owner;
  owner = Mox::make<SelfDroppingOwner>(&owner, &alive);
  SelfDroppingOwner* raw = owner.ptr();
  raw->reactor_ = Mox::make<SelfDroppingOwner::MoxGauge>(raw);
  raw->reactor_->notifierIs(Ptr<const Gauge>(g));
  g->levelIs(1);
  EXPECT_FALSE(owner);
  EXPECT_FALSE(alive);  // released once the handler returned
  EXPECT_EQ(g->notifieeCount(), 0u);
  g->levelIs(2);  // nothing left to call
}

TEST(CursorConformance, WalkUnderDeletionAndInsertion) {
  struct Step {
    const char* what;
    std::function<void(Mox::ValueColl<int, int>&, int key)> atKey;
    std::vector<int> visited;
  };
  const std::vector<Step> steps = {
      {"no change", [](auto&, int) {}, {10, 20, 30, 40}},
      {"delete current", [](auto& c, int k) { c.erase(k); }, {10, 20, 30, 40}},
      {"delete next", [](auto& c, int k) { c.erase(k + 10); }, {10, 30}},
      {"insert behind the cursor",
       [](auto& c, int k) {
         if (k == 20) c.set(25, 0);
       },
       {10, 20, 25, 30, 40}},
      {"insert before the cursor",
       [](auto& c, int k) {
         if (k == 20) c.set(5, 0);
       },
       {10, 20, 30, 40}},
      {"delete current and re-insert it",
       [](auto& c, int k) {
         c.erase(k);
         c.set(k, 1);
       },
       {10, 20, 30, 40}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    Mox::ValueColl<int, int> c;
    for (int k : {10, 20, 30, 40}) c.set(k, k);
    std::vector<int> visited;
    for (auto it = c.cursor(nullptr); it; ++it) {
      visited.push_back(it.key());
      s.atKey(c, it.key());
    }
    EXPECT_EQ(visited, s.visited);
  }
}

// A cursor stays on its position: what it reads and where it goes next after
// a change made while it stands on key 20 of {10, 20, 30, 40}.
TEST(CursorConformance, StaysOnItsPosition) {
  struct Case {
    const char* what;
    std::function<void(Mox::ValueColl<int, int>&)> change;
    bool onEntry;
    int value;
    std::vector<int> rest;  // keys visited after advancing
  };
  const std::vector<Case> cases = {
      {"entry erased", [](auto& c) { c.erase(20); }, false, 0, {30, 40}},
      {"entry and next erased",
       [](auto& c) {
         c.erase(20);
         c.erase(30);
       },
       false, 0, {40}},
      {"entry erased, key inserted behind",
       [](auto& c) {
         c.erase(20);
         c.set(25, 25);
       },
       false, 0, {25, 30, 40}},
      {"entry erased and put back",
       [](auto& c) {
         c.erase(20);
         c.set(20, 7);
       },
       true, 7, {30, 40}},
      {"another entry erased", [](auto& c) { c.erase(10); }, true, 20, {30, 40}},
      {"last entries erased",
       [](auto& c) {
         c.erase(20);
         c.erase(30);
         c.erase(40);
       },
       false, 0, {}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    Mox::ValueColl<int, int> c;
    for (int k : {10, 20, 30, 40}) c.set(k, k);
    auto it = c.cursorAt(20, nullptr);
    t.change(c);
    EXPECT_EQ(bool(it), t.onEntry);
    EXPECT_FALSE(it.done());
    EXPECT_EQ(it.key(), 20);
    EXPECT_EQ(it.value(), t.value);
    EXPECT_EQ(it.key(), 20);  // reading does not move it
    std::vector<int> rest;
    for (++it; it; ++it) rest.push_back(it.key());
    EXPECT_EQ(rest, t.rest);
    EXPECT_TRUE(it.done());
  }
}

TEST(CursorConformance, AtTheEndStaysAtTheEnd) {
  Mox::ValueColl<int, int> c;
  for (int k : {10, 20, 30}) c.set(k, k);
  auto it = c.cursorAt(30, nullptr);
  ++it;
  ASSERT_TRUE(it.done());
  c.erase(10);  // unrelated erase
  EXPECT_FALSE(it);
  c.set(50, 50);  // a key beyond the end
  EXPECT_FALSE(it);
  ++it;
  EXPECT_TRUE(it.done());

  Mox::ValueColl<int, int> empty;
  auto e = empty.cursor(nullptr);
  empty.set(1, 1);
  EXPECT_TRUE(e.done());
}

// Erasing through the cursor, then reading it, neither skips nor repeats.
TEST(CursorConformance, ChildCursorReadsNullAfterErase) {
  struct Child : Mox::PtrInterface {};
  Mox::ChildColl<int, Child> c;
  for (int k : {1, 2, 3}) c.emplace(k, Mox::make<Child>());
  std::vector<int> visited;
  for (auto it = c.cursor(nullptr); it; ++it) {
    visited.push_back(it.key());
    c.take(it.key());
    EXPECT_FALSE(it.value());
  }
  EXPECT_EQ(visited, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(c.empty());
}

TEST(CursorConformance, StartsAtBookmarkOrNext) {
  Mox::ValueColl<int, int> c;
  for (int k : {10, 20, 30}) c.set(k, k);
  EXPECT_EQ(c.cursorAt(20, nullptr).key(), 20);
  EXPECT_EQ(c.cursorAt(21, nullptr).key(), 30);
  EXPECT_FALSE(c.cursorAt(31, nullptr));
}

TEST(CursorConformance, CursorKeepsOwnerAlive) {
  struct Holder : Mox::PtrInterface {
    explicit Holder(bool* alive) : alive_(alive) {}
    ~Holder() override { *alive_ = false; }
    Mox::ValueColl<int, int> coll;
    bool* alive_;
  };
  bool alive = true;
  auto h = Mox::make<Holder>(&alive);
  h->coll.set(1, 1);
  h->coll.set(2, 2);
  auto it = h->coll.cursor(h.ptr());
  h = nullptr;
  EXPECT_TRUE(alive);
  ++it;
  EXPECT_EQ(it.key(), 2);
}

}  // namespace
