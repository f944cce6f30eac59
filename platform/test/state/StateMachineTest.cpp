// The building blocks of hand-written state machines, on a small machine:
// a parent with a reactor on a station, keyed reactors on readings, keyed
// child machines, one owned helper and a timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Kov/TimerWheel.h"
#include "ManualLoop.h"
#include "Mox/StateMachine.h"
#include "MoxTest/Reading.h"
#include "MoxTest/Station.h"
#include "Zenap/IntfId.h"

namespace MoxTest {
namespace {

using Mox::Ptr;
using Log = std::vector<std::string>;

class ParentSm;

// A child machine that records what reaches it.
class ChildSm : public Mox::StateMachine {
 public:
  ChildSm(Log* log, std::string name, ParentSm* parent)
      : log_(log), name_(std::move(name)), parent_(parent) {}
  const std::string& label() const { return name_; }
  ParentSm* parentSm() const { return parent_; }
  void parentSmIs(ParentSm* p) { parent_ = p; }
  void hasNotificationActiveIs(bool on) override {
    log_->push_back(name_ + (on ? " on" : " off"));
    StateMachine::hasNotificationActiveIs(on);
  }
  void moxDoZombieReactors(bool z) override {
    log_->push_back(name_ + " zombie");
    StateMachine::moxDoZombieReactors(z);
  }

 private:
  Log* log_;
  std::string name_;
  ParentSm* parent_;
};

class Helper : public Mox::PtrInterface {
 public:
  explicit Helper(Log* log, int v) : log_(log), value(v) {}
  void hasNotificationActiveIs(bool on) override { log_->push_back(on ? "helper on" : "helper off"); }
  Log* log_;
  int value;
};

class ParentSm : public Mox::StateMachine {
 public:
  void handleRobustness() { log_->push_back("robustness"); }
  void handleReading(Addr a) { log_->push_back("reading(" + Mox::toText(a) + ")"); }
  void handleCount(Addr a) { log_->push_back("count(" + Mox::toText(a) + ")"); }
  void handleTimer() { log_->push_back("timer"); }

  class MoxStation : public Mox::Reactor<ParentSm, Station::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onRobustness() override { forward(&ParentSm::handleRobustness); }
    void onReading(Addr a) override { forward(&ParentSm::handleReading, a); }

   protected:
    void onNotifierRebound() override { forward(&ParentSm::handleRobustness); }
  };
  class MoxReading : public Mox::Reactor<ParentSm, Reading::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onCount() override { forward(&ParentSm::handleCount, notifier()->addr()); }
  };
  using MoxTimer = Kov::WheelTimer<ParentSm, &ParentSm::handleTimer, Kov::QuietOnRebind>;

  explicit ParentSm(Log* log) : log_(log) {}
  ~ParentSm() override { moxTeardown(); }

  Mox::ReactorSlot<MoxStation> station{this};
  Mox::ReactorColl<Addr, MoxReading> reading{this};
  Mox::SmColl<Addr, &ChildSm::parentSmIs> child{this};
  Mox::OwnedSlot<Helper> helper{this};
  Mox::ReactorSlot<MoxTimer> timer{this};

  Ptr<ChildSm> childIs(Addr a, const std::string& name) {
    return child.is(
        a,
        [&](ChildSm& c) { Mox::requireSameArg("_name", name, c.label()); },
        [&] { return Mox::make<ChildSm>(log_, name, this); });
  }

 private:
  Log* log_;
};

struct StateMachineTest : Mox::Testing::ManualLoopTest {
  Log take() { return std::exchange(log, {}); }

  Log log;
  Ptr<ParentSm> sm = Mox::make<ParentSm>(&log);
  Ptr<Station> s1 = Mox::make<Station>("s1");
  Ptr<Station> s2 = Mox::make<Station>("s2");
  const Addr a1 = addr(10, 0, 0, 1);
  const Addr a2 = addr(10, 0, 0, 2);
  const Addr a3 = addr(10, 0, 0, 3);
};

// A reactor attribute: the first binding runs nothing, the same entity again
// nothing, another entity the rebinding handlers, null retires the reactor.
TEST_F(StateMachineTest, ReactorSlotFollowsTheEntity) {
  sm->station.is(s1);
  EXPECT_EQ(take(), Log{});
  EXPECT_EQ(sm->station.entity(), s1);
  s1->robustnessIs(7);
  EXPECT_EQ(take(), Log{"robustness"});

  ParentSm::MoxStation* first = sm->station.reactor();
  sm->station.is(s1);
  EXPECT_EQ(take(), Log{});
  sm->station.is(s2);
  EXPECT_EQ(take(), Log{"robustness"});
  EXPECT_EQ(sm->station.reactor(), first);

  Ptr<ParentSm::MoxStation> old(first);
  EXPECT_EQ(sm->station.del(), s2);
  EXPECT_FALSE(sm->station);
  EXPECT_TRUE(old->moxZombie());
  EXPECT_EQ(old->owner(), nullptr);
  s2->robustnessIs(9);
  EXPECT_EQ(take(), Log{});
  sm->station.is(nullptr);
  EXPECT_EQ(sm->station.del(), nullptr);
}

// The delivery switch reaches every member in declaration order, only on a
// change; a reactor built while the machine is off starts off.
TEST_F(StateMachineTest, DeliverySwitchWalksTheMembersInDeclarationOrder) {
  auto r1 = Mox::make<Reading>(a1);
  sm->station.is(s1);
  sm->reading.is(a1, r1);
  sm->childIs(a2, "c2");
  sm->childIs(a1, "c1");
  sm->helper.is([](Helper&) { return false; }, [&] { return Mox::make<Helper>(&log, 1); });
  take();

  sm->hasNotificationActiveIs(false);
  EXPECT_EQ(take(), (Log{"c1 off", "c2 off", "helper off"}));
  sm->hasNotificationActiveIs(false);
  EXPECT_EQ(take(), Log{});
  s1->robustnessIs(5);
  r1->countIs(3);
  EXPECT_EQ(take(), Log{});

  sm->station.is(s2);  // rebinding while off runs nothing
  auto r2 = Mox::make<Reading>(a2);
  sm->reading.is(a2, r2);
  EXPECT_FALSE(sm->reading.reactor(a2)->notificationActive());
  EXPECT_EQ(take(), Log{});

  sm->hasNotificationActiveIs(true);
  EXPECT_EQ(take(), (Log{"c1 on", "c2 on", "helper on"}));
  r2->countIs(1);
  s2->robustnessIs(6);
  EXPECT_EQ(take(), (Log{"count(10.0.0.2)", "robustness"}));
}

// The zombie walk marks the reactors only, and a reactor added later takes
// over the mark.
TEST_F(StateMachineTest, ZombieMarkReachesReactorsOnly) {
  sm->station.is(s1);
  sm->childIs(a1, "c1");
  take();
  sm->moxDoZombieReactors(true);
  EXPECT_TRUE(sm->moxZombie());
  EXPECT_TRUE(sm->station.reactor()->moxZombie());
  EXPECT_FALSE(sm->child.get(a1)->moxZombie());
  auto r1 = Mox::make<Reading>(a1);
  sm->reading.is(a1, r1);
  EXPECT_TRUE(sm->reading.reactor(a1)->moxZombie());
  s1->robustnessIs(4);
  r1->countIs(2);
  EXPECT_EQ(take(), Log{});

  sm->moxDoZombieReactors(false);
  s1->robustnessIs(5);
  r1->countIs(3);
  EXPECT_EQ(take(), (Log{"robustness", "count(10.0.0.1)"}));

  // Switched off while marked: un-marking leaves the reactors off.
  sm->moxDoZombieReactors(true);
  sm->hasNotificationActiveIs(false);
  sm->moxDoZombieReactors(false);
  s1->robustnessIs(6);
  EXPECT_EQ(take(), (Log{"c1 off"}));
  sm->hasNotificationActiveIs(true);
  s1->robustnessIs(7);
  EXPECT_EQ(take(), (Log{"c1 on", "robustness"}));
}

// Keyed children: built once and switched on, equal arguments give the same
// child, a differing fixed argument raises name-in-use and changes nothing,
// removal clears the child's owner pointer.
TEST_F(StateMachineTest, ChildCollectionCreatesChecksAndRemoves) {
  Ptr<ChildSm> c = sm->childIs(a1, "c1");
  EXPECT_EQ(take(), Log{"c1 on"});
  EXPECT_EQ(c->parentSm(), sm.ptr());
  EXPECT_EQ(sm->childIs(a1, "c1"), c);
  EXPECT_THROW(sm->childIs(a1, "other"), Mox::NameInUseException);
  EXPECT_EQ(sm->child.size(), 1u);
  EXPECT_EQ(sm->child.get(a1), c);

  EXPECT_EQ(sm->child.del(a1), c);
  EXPECT_EQ(c->parentSm(), nullptr);
  EXPECT_EQ(sm->child.del(a1), nullptr);
}

// Walks are in key order and survive removal of the current entry and of
// entries ahead.
TEST_F(StateMachineTest, ChildWalkIsKeyOrderedAndEraseSafe) {
  for (Addr a : {a3, a1, a2}) sm->childIs(a, Mox::toText(a));
  std::vector<std::string> seen;
  for (auto it = sm->child.iterator(); it; ++it) {
    seen.push_back(it->label());
    if (it.key() == a1) {
      sm->child.del(it);
      sm->child.del(a2);
    }
  }
  EXPECT_EQ(seen, (Log{"10.0.0.1", "10.0.0.3"}));
  EXPECT_EQ(sm->child.size(), 1u);

  std::vector<std::string> from;
  sm->childIs(a1, "10.0.0.1");
  for (auto it = sm->child.iterator(a2); it; ++it) from.push_back(it->label());
  EXPECT_EQ(from, Log{"10.0.0.3"});
}

// Keyed reactors: the same entity again is silent, another rebinds, null
// or del removes and retires; each reactor follows its own entity.
TEST_F(StateMachineTest, ReactorCollectionKeepsOneReactorPerKey) {
  auto r1 = Mox::make<Reading>(a1);
  auto r1b = Mox::make<Reading>(a1);
  Ptr<ParentSm::MoxReading> rr = sm->reading.is(a1, r1);
  EXPECT_EQ(sm->reading.is(a1, r1), rr);
  EXPECT_EQ(sm->reading.is(a1, r1b), rr);
  EXPECT_EQ(sm->reading.entity(a1), r1b);
  r1->countIs(1);
  r1b->countIs(1);
  EXPECT_EQ(take(), Log{"count(10.0.0.1)"});

  EXPECT_EQ(sm->reading.is(a1, nullptr), nullptr);
  EXPECT_FALSE(sm->reading.contains(a1));
  EXPECT_TRUE(rr->moxZombie());
  r1b->countIs(2);
  EXPECT_EQ(take(), Log{});

  sm->reading.is(a2, Mox::make<Reading>(a2));
  sm->reading.is(a3, Mox::make<Reading>(a3));
  std::vector<Addr> keys;
  for (auto it = sm->reading.iterator(); it; ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.size(), 2u);
  sm->reading.delAll();
  EXPECT_EQ(sm->reading.size(), 0u);
}

// A timer attribute is built quietly on the wheel, fires through the owner
// and is disarmed when it leaves.
TEST_F(StateMachineTest, TimerSlotArmsAndDisarms) {
  auto wheel = Mox::make<Kov::TimerWheel>(nullptr, Mox::ValidPtr<const Mox::Clock>(manual.clock()));
  sm->timer.is(wheel);
  EXPECT_EQ(take(), Log{});
  sm->timer.reactor()->timeMinIs(manual.now() + 1.0);
  manual.advanceBy(1.0);
  EXPECT_EQ(take(), Log{"timer"});
  sm->timer.reactor()->timeMinIs(manual.now() + 1.0);
  EXPECT_EQ(sm->timer.del(), wheel);
  manual.advanceBy(2.0);
  EXPECT_EQ(take(), Log{});
}

// A timer built before its wheel keeps its time; binding it later runs its
// rebinding handlers as any rebinding does.
TEST_F(StateMachineTest, TimerSlotBuiltUnboundKeepsItsTime) {
  struct LoudSm : ParentSm {
    using ParentSm::ParentSm;
    using LoudTimer = Kov::WheelTimer<ParentSm, &ParentSm::handleTimer>;
    Mox::ReactorSlot<LoudTimer> loud{this};
  };
  auto loud = Mox::make<LoudSm>(&log);
  LoudSm::LoudTimer* t = loud->loud.build();
  EXPECT_EQ(loud->loud.build(), t);
  EXPECT_EQ(loud->loud.entity(), nullptr);
  t->timeMinIs(manual.now() + 1.0);
  EXPECT_EQ(t->timeMin(), manual.now() + 1.0);
  auto wheel = Mox::make<Kov::TimerWheel>(nullptr, Mox::ValidPtr<const Mox::Clock>(manual.clock()));
  loud->loud.is(wheel);
  EXPECT_EQ(take(), Log{"timer"});
  EXPECT_EQ(loud->loud.reactor(), t);
  manual.advanceBy(1.0);
  EXPECT_EQ(take(), Log{"timer"});
}

// A timer slot bound with isBinding: a new timer runs its handler once on
// its first wheel, as a rebinding does; the same wheel runs nothing, null
// drops it. Built while the machine is off, it runs nothing and stays off.
TEST_F(StateMachineTest, TimerSlotBindingRunsTheHandlerOnce) {
  struct LoudSm : ParentSm {
    using ParentSm::ParentSm;
    using LoudTimer = Kov::WheelTimer<ParentSm, &ParentSm::handleTimer>;
    Mox::ReactorSlot<LoudTimer> loud{this};
  };
  auto loud = Mox::make<LoudSm>(&log);
  auto w1 = Mox::make<Kov::TimerWheel>(nullptr, Mox::ValidPtr<const Mox::Clock>(manual.clock()));
  auto w2 = Mox::make<Kov::TimerWheel>(nullptr, Mox::ValidPtr<const Mox::Clock>(manual.clock()));
  loud->loud.isBinding(w1);
  EXPECT_EQ(take(), Log{"timer"});
  LoudSm::LoudTimer* t = loud->loud.reactor();
  loud->loud.isBinding(w1);
  EXPECT_EQ(take(), Log{});
  loud->loud.isBinding(w2);
  EXPECT_EQ(take(), Log{"timer"});
  EXPECT_EQ(loud->loud.reactor(), t);
  loud->loud.isBinding(nullptr);
  EXPECT_FALSE(loud->loud);

  loud->hasNotificationActiveIs(false);
  take();
  loud->loud.isBinding(w1);
  EXPECT_EQ(take(), Log{});
  EXPECT_FALSE(loud->loud.reactor()->notificationActive());
  loud->loud.reactor()->timeMinIs(manual.now() + 1.0);
  manual.advanceBy(2.0);
  EXPECT_EQ(take(), Log{});
}

// Children that are switched off as they leave: removed one by one, all at
// once or by the teardown, each is switched off, then loses its owner. A
// child that removes itself while the delivery walk switches it on is held
// until the walk is past it.
class LeavingSm : public Mox::StateMachine {
 public:
  class Kid : public ChildSm {
   public:
    Kid(Log* log, std::string name, LeavingSm* l)
        : ChildSm(log, std::move(name), nullptr), log_(log), l_(l) {}
    void leavingSmIs(LeavingSm* l) {
      l_ = l;
      if (!l) log_->push_back(label() + " orphan");
    }
    void hasNotificationActiveIs(bool on) override {
      if (on && quitOnWake && l_) l_->kid.del(addr(10, 0, 0, 2));
      ChildSm::hasNotificationActiveIs(on);
    }
    bool quitOnWake = false;

   private:
    Log* log_;
    LeavingSm* l_;
  };

  explicit LeavingSm(Log* log) : log_(log) {}
  ~LeavingSm() override { moxTeardown(); }
  Ptr<Kid> kidIs(Addr a, const std::string& name) {
    return kid.is(
        a, [](Kid&) {}, [&] { return Mox::make<Kid>(log_, name, this); });
  }

  Mox::SmColl<Addr, &Kid::leavingSmIs, true> kid{this};

 private:
  Log* log_;
};

TEST_F(StateMachineTest, ChildrenSwitchedOffAsTheyLeave) {
  auto l = Mox::make<LeavingSm>(&log);
  Ptr<LeavingSm::Kid> k1 = l->kidIs(a1, "k1");
  Ptr<LeavingSm::Kid> k2 = l->kidIs(a2, "k2");
  Ptr<LeavingSm::Kid> k3 = l->kidIs(a3, "k3");
  EXPECT_EQ(take(), (Log{"k1 on", "k2 on", "k3 on"}));
  EXPECT_EQ(l->kid.del(a1), k1);
  EXPECT_EQ(take(), (Log{"k1 off", "k1 orphan"}));
  EXPECT_EQ(l->kid.del(a1), nullptr);

  // k2 takes itself out when it is switched on again.
  l->hasNotificationActiveIs(false);
  EXPECT_EQ(take(), (Log{"k2 off", "k3 off"}));
  k2->quitOnWake = true;
  k2 = nullptr;  // the collection holds the only reference
  l->hasNotificationActiveIs(true);
  EXPECT_EQ(take(), (Log{"k2 off", "k2 orphan", "k2 on", "k3 on"}));
  EXPECT_FALSE(l->kid.contains(a2));

  l->kidIs(a1, "k4");
  take();
  l = nullptr;  // the teardown
  EXPECT_EQ(take(), (Log{"k4 off", "k4 orphan", "k3 off", "k3 orphan"}));
  EXPECT_FALSE(k3->notificationActive());
}

// A child refused by `same` leaves (switched off, orphaned) before its
// replacement is built; one accepted is checked and kept.
TEST_F(StateMachineTest, ChildRefusedAsTheSameGivesWayToANewOne) {
  auto l = Mox::make<LeavingSm>(&log);
  Ptr<LeavingSm::Kid> k1 = l->kidIs(a1, "k1");
  take();
  auto replace = [&](bool same, const std::string& name) {
    return l->kid.isReplacing(
        a1, [&](const LeavingSm::Kid&) { return same; },
        [&](LeavingSm::Kid& k) { log.push_back("check " + k.label()); },
        [&] {
          log.push_back("make " + name);
          return Mox::make<LeavingSm::Kid>(&log, name, l.ptr());
        });
  };
  EXPECT_EQ(replace(true, "k2"), k1);
  EXPECT_EQ(take(), Log{"check k1"});
  Ptr<LeavingSm::Kid> k2 = replace(false, "k2");
  EXPECT_EQ(take(), (Log{"k1 off", "k1 orphan", "make k2", "k2 on"}));
  EXPECT_EQ(l->kid.get(a1), k2);
  EXPECT_EQ(l->kid.size(), 1u);
}

// Building a child may run handlers that change the collection: what they
// stored and removed stays so, the new child lands under its key in order,
// and one they stored under the same key is the one kept and returned.
TEST_F(StateMachineTest, ChildBuiltWhileHandlersChangeTheCollection) {
  auto key = [](int n) { return addr(10, 0, uint8_t(n / 256), uint8_t(n % 256)); };
  struct Case {
    const char* what;
    int children;  // even numbers 0, 2, ... there beforehand
    std::function<void(ParentSm&)> meanwhile;
    bool handlersChildKept;
    size_t size;  // children afterwards
  };
  const int kNew = 51;
  const std::vector<Case> cases = {
      {"nothing, few children", 4, [](ParentSm&) {}, false, 5},
      {"nothing, many children", 200, [](ParentSm&) {}, false, 201},
      {"another child stored", 200, [&](ParentSm& p) { p.childIs(key(53), "53"); }, false, 202},
      {"children removed", 200,
       [&](ParentSm& p) {
         for (int n = 0; n < 40; n += 2) p.child.del(key(n));
       },
       false, 181},
      {"the same key stored", 200, [&](ParentSm& p) { p.childIs(key(kNew), "handler's"); }, true,
       201},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    auto p = Mox::make<ParentSm>(&log);
    for (int n = 0; n < 2 * t.children; n += 2) p->childIs(key(n), Mox::toText(n));
    Ptr<ChildSm> got = p->child.is(
        key(kNew), [](ChildSm&) {},
        [&] {
          t.meanwhile(*p);
          return Mox::make<ChildSm>(&log, "built", p.ptr());
        });
    EXPECT_EQ(got->label(), t.handlersChildKept ? "handler's" : "built");
    EXPECT_EQ(p->child.get(key(kNew)), got);
    std::vector<Addr> keys;
    for (auto it = p->child.iterator(); it; ++it) {
      keys.push_back(it.key());
      EXPECT_EQ(p->child.get(it.key()), it.ptr());
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.size(), t.size);
    EXPECT_EQ(p->child.size(), t.size);
  }
  take();
}

// A keyed value attribute: each change runs the owner's handler once the
// value is stored, the same value nothing; the dense reading follows every
// change, and keys never written read as the default.
class ValueSm : public Mox::StateMachine {
 public:
  explicit ValueSm(Log* log) : log_(log) {}
  void handlePort(Zenap::IntfId i) {
    log_->push_back(i.stringValue() + "=" + (port.value(i) ? "1" : "0") +
                    (port.contains(i) ? "" : " gone"));
  }
  void handleCost(Addr a) { log_->push_back("cost " + Mox::toText(a)); }

  Mox::ValueAttrColl<Zenap::IntfId, bool, &ValueSm::handlePort, &Zenap::IntfId::id> port{this};
  Mox::ValueAttrColl<Addr, int, &ValueSm::handleCost> cost{this};
  Mox::ValueAttrColl<Addr, int> plain{this};

 private:
  Log* log_;
};

TEST_F(StateMachineTest, ValueAttributeRunsTheHandlerOnEachChange) {
  auto v = Mox::make<ValueSm>(&log);
  const Zenap::IntfId e1("StateMachineTestEt1"), e2("StateMachineTestEt2");
  const Zenap::IntfId never("StateMachineTestEt3");
  v->port.is(e1, true);
  v->port.is(e1, true);
  v->port.is(e2, false);
  EXPECT_EQ(take(), (Log{"StateMachineTestEt1=1", "StateMachineTestEt2=0"}));
  EXPECT_TRUE(v->port.value(e1));
  EXPECT_FALSE(v->port.value(e2));
  EXPECT_FALSE(v->port.value(never));
  EXPECT_EQ(v->port.size(), 2u);

  v->port.is(e2, true);
  EXPECT_TRUE(v->port.del(e1));
  EXPECT_FALSE(v->port.del(e1));
  EXPECT_EQ(take(), (Log{"StateMachineTestEt2=1", "StateMachineTestEt1=0 gone"}));
  EXPECT_FALSE(v->port.value(e1));
  std::vector<Zenap::IntfId> keys;
  for (auto c = v->port.iterator(); c; ++c) keys.push_back(c.key());
  EXPECT_EQ(keys, std::vector<Zenap::IntfId>{e2});

  v->cost.is(a1, 3);
  v->cost.is(a2, 4);
  EXPECT_EQ(v->cost.value(a2), 4);
  v->cost.delAll();
  EXPECT_EQ(take(), (Log{"cost 10.0.0.1", "cost 10.0.0.2", "cost 10.0.0.1", "cost 10.0.0.2"}));
  EXPECT_TRUE(v->cost.empty());
  EXPECT_EQ(v->cost.value(a1), 0);
}

// Without a handler the attribute keeps plain values: the same reading and
// removal, a walk from any key, and nothing of the owner runs.
TEST_F(StateMachineTest, ValueAttributeWithoutHandlerKeepsPlainValues) {
  auto v = Mox::make<ValueSm>(&log);
  v->plain.is(a3, 5);
  v->plain.is(a1, 3);
  v->plain.is(a1, 4);
  EXPECT_EQ(v->plain.value(a1), 4);
  EXPECT_EQ(v->plain.value(a2), 0);
  EXPECT_FALSE(v->plain.contains(a2));
  auto from = [&](Addr k) {
    std::vector<Addr> keys;
    for (auto c = v->plain.iterator(k); c; ++c) keys.push_back(c.key());
    return keys;
  };
  EXPECT_EQ(from(a1), (std::vector<Addr>{a1, a3}));
  EXPECT_EQ(from(a2), (std::vector<Addr>{a3}));

  EXPECT_EQ(v->plain.del(a1), 4);
  EXPECT_EQ(v->plain.del(a1), 0);
  v->plain.is(a2, 6);
  v->plain.delAll();
  EXPECT_TRUE(v->plain.empty());
  EXPECT_EQ(take(), Log{});
}

// A value released by the attribute's destruction may read the attribute:
// its entry is already out, the others still in.
TEST_F(StateMachineTest, ValueAttributeReleasesEachValueOnceItsEntryIsOut) {
  struct Leaver;
  struct Holder : Mox::PtrInterface {
    Mox::ValueAttrColl<Addr, Ptr<Leaver>> values{this};
  };
  struct Leaver : Mox::PtrInterface {
    Leaver(Holder* h, Addr k, Log* log) : holder(h), key(k), log(log) {}
    ~Leaver() override {
      log->push_back(Mox::toText(key) + (holder->values.contains(key) ? " in" : " out") + " of " +
                     std::to_string(holder->values.size()));
    }
    Holder* holder;
    Addr key;
    Log* log;
  };
  auto h = Mox::make<Holder>();
  for (Addr k : {a2, a1}) h->values.is(k, Mox::make<Leaver>(h.ptr(), k, &log));
  h = nullptr;
  EXPECT_EQ(take(), (Log{"10.0.0.1 out of 1", "10.0.0.2 out of 0"}));
}

// Teardown: no handler of the machine runs while it releases what it owns,
// even when a child's release changes an entity the machine watches, and the
// children lose their pointer to it.
TEST_F(StateMachineTest, TeardownRunsNoHandlerAndDetachesEverything) {
  struct Remover : ChildSm {
    using ChildSm::ChildSm;
    ~Remover() override {
      if (station) station->readingDel(addr(10, 0, 0, 9));
    }
    Ptr<Station> station;
  };
  sm->station.is(s1);
  s1->readingIs(addr(10, 0, 0, 9));
  take();
  Ptr<ChildSm> survivor = sm->childIs(a2, "c2");
  sm->child.is(
      a1, [](ChildSm&) {},
      [&] {
        auto r = Mox::make<Remover>(&log, "r", sm.ptr());
        r->station = s1;
        return Ptr<ChildSm>(r);
      });
  Ptr<ParentSm::MoxStation> reactor(sm->station.reactor());
  take();

  sm = nullptr;
  EXPECT_EQ(s1->readingSize(), 0u);
  EXPECT_EQ(take(), (Log{}));
  EXPECT_EQ(survivor->parentSm(), nullptr);
  EXPECT_EQ(reactor->owner(), nullptr);
  EXPECT_TRUE(reactor->moxZombie());
  EXPECT_FALSE(reactor->isRegisteredNotifiee());
}

// A reactor that owns child reactors: the group reactor watches a station
// and keeps one child reactor per reading; its own switches and destructor
// run the walks over the children.
class MoxGroup : public Mox::Reactor<ParentSm, Station::NotifieeConst>, public Mox::SmMembers {
 public:
  class MoxChild : public Mox::Reactor<MoxGroup, Reading::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onCount() override { forward(&MoxGroup::handleChildCount); }
  };

  explicit MoxGroup(Log* log) : log_(log) {}
  ~MoxGroup() override {
    moxMembersZombieIs(true);
    moxMembersRelease();
  }
  void hasNotificationActiveIs(bool on) override {
    Reactor::hasNotificationActiveIs(on);
    moxMembersDeliveryIs(on);
  }
  // The children first: each keeps the delivery state it had when marked,
  // and gets it back when un-marked before this reactor's own switch walks
  // them again.
  void moxDoZombieReactors(bool z) override {
    moxMembersZombieIs(z);
    Reactor::moxDoZombieReactors(z);
  }
  void handleChildCount() { log_->push_back("child count"); }

  Mox::ReactorColl<Addr, MoxChild> child{this};

 private:
  Log* log_;
};

TEST_F(StateMachineTest, AReactorWalksItsChildReactors) {
  auto group = Mox::make<MoxGroup>(&log);
  auto r1 = Mox::make<Reading>(a1);
  Ptr<MoxGroup::MoxChild> c = group->child.is(a1, r1);
  r1->countIs(1);
  EXPECT_EQ(take(), Log{"child count"});

  group->hasNotificationActiveIs(false);
  EXPECT_FALSE(c->notificationActive());
  group->hasNotificationActiveIs(true);
  group->moxDoZombieReactors(true);
  EXPECT_TRUE(c->moxZombie());
  r1->countIs(2);
  EXPECT_EQ(take(), Log{});
  group->moxDoZombieReactors(false);
  r1->countIs(3);
  EXPECT_EQ(take(), Log{"child count"});

  group = nullptr;  // the children lose their owner and deliver nothing
  EXPECT_EQ(c->owner(), nullptr);
  EXPECT_TRUE(c->moxZombie());
  r1->countIs(4);
  EXPECT_EQ(take(), Log{});
}


// A reactor collection whose first binding runs the rebinding handlers
// (isBinding), and removals with a leaving hook.
class BindingSm : public Mox::StateMachine {
 public:
  class MoxReading : public Mox::Reactor<BindingSm, Reading::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onCount, handleCount)

   protected:
    void onNotifierRebound() override { forward(&BindingSm::handleBound, notifier()->addr()); }
  };

  explicit BindingSm(Log* log) : log_(log) {}
  ~BindingSm() override { moxTeardown(); }
  void handleCount() { log_->push_back("count"); }
  void handleBound(Addr a) {
    log_->push_back("bound(" + Mox::toText(a) + (reading.contains(a) ? ") stored" : ")"));
    if (duringBinding) std::exchange(duringBinding, nullptr)();
  }

  Mox::ReactorColl<Addr, MoxReading> reading{this};
  // Run once by the next binding's handler.
  std::function<void()> duringBinding;

 private:
  Log* log_;
};

TEST_F(StateMachineTest, ReactorCollectionBindingRunsTheRebindingHandlers) {
  auto b = Mox::make<BindingSm>(&log);
  auto r1 = Mox::make<Reading>(a1);
  Ptr<BindingSm::MoxReading> rr = b->reading.isBinding(a1, r1);
  EXPECT_EQ(take(), Log{"bound(10.0.0.1)"});
  EXPECT_TRUE(b->reading.contains(a1));
  EXPECT_EQ(b->reading.isBinding(a1, r1), rr);
  EXPECT_EQ(take(), Log{});
  auto r1b = Mox::make<Reading>(a1);
  EXPECT_EQ(b->reading.isBinding(a1, r1b), rr);
  EXPECT_EQ(take(), Log{"bound(10.0.0.1) stored"});
  r1b->countIs(1);
  EXPECT_EQ(take(), Log{"count"});

  // Built while the machine is off or marked: the binding runs nothing and
  // the reactor starts in the machine's state.
  b->hasNotificationActiveIs(false);
  auto r2 = Mox::make<Reading>(a2);
  b->reading.isBinding(a2, r2);
  EXPECT_EQ(take(), Log{});
  EXPECT_FALSE(b->reading.reactor(a2)->notificationActive());
  b->hasNotificationActiveIs(true);
  b->moxDoZombieReactors(true);
  b->reading.isBinding(a3, Mox::make<Reading>(a3));
  EXPECT_TRUE(b->reading.reactor(a3)->moxZombie());
  EXPECT_EQ(take(), Log{});
  b->moxDoZombieReactors(false);

  EXPECT_EQ(b->reading.isBinding(a2, nullptr), nullptr);
  EXPECT_FALSE(b->reading.contains(a2));
}

// Whatever the binding's handlers store or remove, the new key ends with one
// reactor, the one built for it, and the others keep their place.
TEST_F(StateMachineTest, ReactorCollectionBindingKeepsOneReactorPerKeyWhatItsHandlersStore) {
  auto keys = [](const BindingSm& sm) {
    std::vector<Addr> out;
    for (auto it = sm.reading.iterator(); it; ++it) out.push_back(it.key());
    return out;
  };
  auto b = Mox::make<BindingSm>(&log);
  // The same key stored meanwhile: that reactor leaves.
  Ptr<BindingSm::MoxReading> other;
  b->duringBinding = [&] { other = b->reading.is(a2, Mox::make<Reading>(a2)); };
  Ptr<BindingSm::MoxReading> r2 = b->reading.isBinding(a2, Mox::make<Reading>(a2));
  ASSERT_TRUE(other);
  EXPECT_NE(other, r2);
  EXPECT_EQ(b->reading.reactor(a2), r2.ptr());
  EXPECT_TRUE(other->moxZombie());
  EXPECT_EQ(other->owner(), nullptr);
  EXPECT_EQ(keys(*b), std::vector<Addr>{a2});
  // Another key stored and removed again, or an existing one removed.
  b->duringBinding = [&] {
    b->reading.is(a1, Mox::make<Reading>(a1));
    b->reading.del(a1);
  };
  Ptr<BindingSm::MoxReading> r3 = b->reading.isBinding(a3, Mox::make<Reading>(a3));
  EXPECT_EQ(keys(*b), (std::vector<Addr>{a2, a3}));
  b->duringBinding = [&] { b->reading.del(a2); };
  Ptr<BindingSm::MoxReading> r1 = b->reading.isBinding(a1, Mox::make<Reading>(a1));
  EXPECT_EQ(keys(*b), (std::vector<Addr>{a1, a3}));
  EXPECT_EQ(b->reading.reactor(a1), r1.ptr());
  EXPECT_EQ(b->reading.reactor(a3), r3.ptr());
  EXPECT_EQ(b->reading.reactor(a2), nullptr);
  take();
}

TEST_F(StateMachineTest, ReactorCollectionLeavingHookRunsOutOfTheCollectionAsAZombie) {
  auto b = Mox::make<BindingSm>(&log);
  auto r1 = Mox::make<Reading>(a1);
  b->reading.is(a1, r1);
  b->reading.is(a2, Mox::make<Reading>(a2));
  Ptr<BindingSm::MoxReading> rr(b->reading.reactor(a1));
  EXPECT_EQ(b->reading.del(a1,
                           [&](const Addr& k, BindingSm::MoxReading& r) {
                             EXPECT_EQ(k, a1);
                             EXPECT_EQ(&r, rr.ptr());
                             EXPECT_FALSE(b->reading.contains(a1));
                             EXPECT_TRUE(r.moxZombie());
                             EXPECT_EQ(r.owner(), b.ptr());
                             EXPECT_EQ(r.notifier(), r1);
                             log.push_back("leaving");
                           }),
            r1);
  EXPECT_EQ(take(), Log{"leaving"});
  EXPECT_EQ(rr->owner(), nullptr);
  EXPECT_EQ(rr->notifier(), nullptr);
  EXPECT_EQ(b->reading.del(a1, [&](const Addr&, BindingSm::MoxReading&) { log.push_back("x"); }),
            nullptr);
  b->reading.is(a3, Mox::make<Reading>(a3));
  b->reading.delAll([&](const Addr& k, BindingSm::MoxReading&) { log.push_back(Mox::toText(k)); });
  EXPECT_EQ(take(), (Log{"10.0.0.2", "10.0.0.3"}));
  EXPECT_EQ(b->reading.size(), 0u);
}

// A look-up answered from the collection's memory of the last one must never
// outlive a change: stores and removals of the key just asked for, of
// another key, inside a binding's handlers and inside a leaving hook, with
// the collection in its tree form and flat again. Each answer is checked
// against a plain map of what was stored.
TEST_F(StateMachineTest, ReactorCollectionLookUpsFollowEveryChange) {
  using R = BindingSm::MoxReading;
  auto b = Mox::make<BindingSm>(&log);
  // Held, so that no reactor's address is taken by a later one.
  std::map<uint32_t, Ptr<R>> model;
  std::vector<Addr> keys;
  for (uint8_t i = 0; i < 6; ++i) keys.push_back(addr(10, 0, 1, i));
  std::mt19937 rng(7);
  auto next = [&](size_t n) { return size_t(rng() % n); };
  auto expected = [&](Addr k) {
    auto it = model.find(k.value);
    return it == model.end() ? nullptr : it->second.ptr();
  };
  auto check = [&](Addr k) {
    R* want = expected(k);
    EXPECT_EQ(b->reading.reactor(k), want) << k;
    EXPECT_EQ(b->reading.contains(k), want != nullptr) << k;
    EXPECT_EQ(b->reading.entity(k), want ? want->notifier() : Ptr<const Reading>()) << k;
  };
  auto store = [&](Addr k) { model[k.value] = b->reading.is(k, Mox::make<Reading>(k)); };
  auto remove = [&](Addr k) {
    b->reading.del(k);
    model.erase(k.value);
  };
  // What a handler does to the collection: asks for a key, stores or
  // removes one, as often the key it was handed as any other.
  auto meddle = [&](Addr k) {
    const Addr other = next(2) ? k : keys[next(keys.size())];
    check(k);
    switch (next(3)) {
      case 0: store(other); break;
      case 1: remove(other); break;
      default: check(other); break;
    }
    check(k);
  };
  auto pass = [&](int steps) {
    for (int step = 0; step < steps; ++step) {
      const Addr k = keys[next(keys.size())];
      check(k);
      switch (next(5)) {
        case 0: store(k); break;
        case 1: remove(k); break;
        case 2: {
          const bool present = expected(k) != nullptr;
          b->duringBinding = [&, k] { meddle(k); };
          Ptr<R> r = b->reading.isBinding(k, Mox::make<Reading>(k));
          b->duringBinding = nullptr;
          if (!present) model[k.value] = r;
          break;
        }
        case 3:
          model.erase(k.value);
          b->reading.del(k, [&](const Addr&, R&) { meddle(k); });
          break;
        default: break;
      }
      check(k);
      for (const Addr& a : keys) check(a);
    }
  };
  pass(200);
  // The same with the collection in its tree form.
  for (int i = 0; i < 80; ++i) store(addr(10, 0, 2, uint8_t(i)));
  ASSERT_GT(b->reading.size(), 64u);
  pass(200);
  for (int i = 0; i < 80; ++i) remove(addr(10, 0, 2, uint8_t(i)));
  pass(100);
  take();
}

// A mirrored collection: one reactor per reading of the watched station,
// following one key or the whole collection; removals run the reactor's
// moxRemoved() out of the collection and marked a zombie.
class MirrorSm : public Mox::StateMachine {
 public:
  class MoxReading : public Mox::Reactor<MirrorSm, Reading::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void moxRemoved() {
      MirrorSm* sm = owner();
      const Addr a = notifier()->addr();
      sm->log_->push_back("removed " + Mox::toText(a) +
                          (sm->reading.reactor(a) ? " inside" : " outside") +
                          (moxZombie() ? " zombie" : ""));
    }
  };
  struct StationLevel {
    static Addr key(const Reading& r) { return r.addr(); }
    static Ptr<Reading> entry(const Station& s, const Addr& k) { return s.reading(k); }
    static auto cursor(const Station& s) { return s.readingIterator(); }
  };

  explicit MirrorSm(Log* log) : log_(log) {}
  ~MirrorSm() override { moxTeardown(); }

  Mox::MirrorColl<Addr, MoxReading, StationLevel> reading{this, "null reading"};

 private:
  Log* log_;
};

TEST_F(StateMachineTest, MirrorCollectionFollowsTheWatchedCollection) {
  auto m = Mox::make<MirrorSm>(&log);
  Ptr<Reading> r1 = s1->readingIs(a1);
  Ptr<Reading> r2 = s1->readingIs(a2);
  m->reading.followAll(s1.ptr());
  ASSERT_EQ(m->reading.size(), 2u);
  EXPECT_EQ(m->reading.reactor(a1)->notifier(), r1);
  EXPECT_EQ(take(), Log{});

  // One key: a new entry is mirrored, a gone one removed, no station nothing.
  s1->readingIs(a3);
  m->reading.followKey(s1.ptr(), a3);
  EXPECT_NE(m->reading.reactor(a3), nullptr);
  s1->readingDel(a1);
  Ptr<MirrorSm::MoxReading> old(m->reading.reactor(a1));
  m->reading.followKey(s1.ptr(), a1);
  EXPECT_EQ(take(), Log{"removed 10.0.0.1 outside zombie"});
  EXPECT_EQ(old->owner(), nullptr);
  m->reading.followKey(static_cast<const Station*>(nullptr), a2);
  EXPECT_EQ(m->reading.size(), 2u);

  // The whole collection: entries of another station are mirrored (the ones
  // under a kept key re-pointed), keys it lacks removed.
  Ptr<Reading> other2 = s2->readingIs(a2);
  m->reading.followAll(s2.ptr());
  EXPECT_EQ(take(), Log{"removed 10.0.0.3 outside zombie"});
  ASSERT_EQ(m->reading.size(), 1u);
  EXPECT_EQ(m->reading.reactor(a2)->notifier(), other2);

  EXPECT_THROW(m->reading.is(nullptr), Mox::RangeException);
  m->reading.delAll();
  EXPECT_EQ(take(), Log{"removed 10.0.0.2 outside zombie"});
  EXPECT_EQ(m->reading.size(), 0u);
}

// Children that take over the owner's delivery state, an owned object with
// a pointer back to its owner, and a state machine held but not owned.
class FollowSm : public Mox::StateMachine {
 public:
  class Owned : public Mox::PtrInterface {
   public:
    Owned(Log* log, int v, FollowSm* owner) : log_(log), value(v), owner_(owner) {}
    void hasNotificationActiveIs(bool on) override {
      log_->push_back(std::to_string(value) + (on ? " on" : " off"));
    }
    FollowSm* owner() const { return owner_; }
    void ownerIs(FollowSm* o) { owner_ = o; }
    Log* log_;
    int value;

   private:
    FollowSm* owner_;
  };
  class Kid : public ChildSm {
   public:
    Kid(Log* log, std::string name, FollowSm* f) : ChildSm(log, std::move(name), nullptr), f_(f) {}
    void followSmIs(FollowSm* f) { f_ = f; }
    FollowSm* followSm() const { return f_; }

   private:
    FollowSm* f_;
  };

  explicit FollowSm(Log* log) : log_(log) {}
  ~FollowSm() override { moxTeardown(); }

  Mox::ValidPtr<Owned> ownedIs(int v, bool following) {
    auto same = [v](Owned& o) { return o.value == v; };
    auto make = [&] { return Mox::make<Owned>(log_, v, this); };
    return following ? owned.isFollowing(same, make) : owned.is(same, make);
  }
  Mox::ValidPtr<Kid> kidIs(Addr a, const std::string& name) {
    return kid.isFollowing(
        a, [](Kid&) {}, [&] { return Mox::make<Kid>(log_, name, this); });
  }

  Mox::OwnedSlot<Owned, &Owned::ownerIs> owned{this};
  Mox::SmColl<Addr, &Kid::followSmIs> kid{this};
  Mox::HeldSlot<ChildSm> held{this, true};
  Mox::HeldSlot<ChildSm> seen{this, false};

 private:
  Log* log_;
};

TEST_F(StateMachineTest, FollowingChildrenTakeTheOwnersDeliveryState) {
  auto f = Mox::make<FollowSm>(&log);
  f->kidIs(a1, "k1");
  f->ownedIs(1, true);
  EXPECT_EQ(take(), (Log{"k1 on", "1 on"}));
  f->hasNotificationActiveIs(false);
  EXPECT_EQ(take(), (Log{"1 off", "k1 off"}));
  Ptr<FollowSm::Kid> k2 = f->kidIs(a2, "k2");
  EXPECT_EQ(take(), Log{"k2 off"});
  EXPECT_FALSE(k2->notificationActive());
  EXPECT_EQ(f->kidIs(a2, "k2"), k2);
  Ptr<FollowSm::Owned> o1 = f->owned.get();
  f->ownedIs(2, true);
  EXPECT_EQ(take(), (Log{"2 off", "1 off"}));
  EXPECT_EQ(o1->owner(), nullptr);
  f->ownedIs(3, false);  // is() switches on whatever the owner's state
  EXPECT_EQ(take(), (Log{"3 on", "2 off"}));
  f->hasNotificationActiveIs(true);
  take();
  EXPECT_TRUE(k2->notificationActive());
  Ptr<FollowSm::Owned> o3 = f->owned.del();
  EXPECT_EQ(take(), Log{"3 off"});
  EXPECT_EQ(o3->owner(), nullptr);
}

TEST_F(StateMachineTest, OwnedSlotHoldsTheObjectWhileSameLooksAtIt) {
  auto f = Mox::make<FollowSm>(&log);
  f->ownedIs(1, false);
  Mox::ValidPtr<FollowSm::Owned> n = f->owned.is(
      [&](FollowSm::Owned&) {
        f->owned.del();  // replaced from inside: the old one is no answer
        return true;
      },
      [&] { return Mox::make<FollowSm::Owned>(&log, 5, f.ptr()); });
  EXPECT_EQ(n->value, 5);
  EXPECT_EQ(f->owned.get(), n);
}

TEST_F(StateMachineTest, HeldSlotIsSwitchedOnlyWhenAsked) {
  auto f = Mox::make<FollowSm>(&log);
  Ptr<ChildSm> a = Mox::make<ChildSm>(&log, "a", nullptr);
  Ptr<ChildSm> b = Mox::make<ChildSm>(&log, "b", nullptr);
  f->held.is(a);
  f->seen.is(b);
  EXPECT_EQ(take(), Log{});
  f->hasNotificationActiveIs(false);
  EXPECT_EQ(take(), Log{"a off"});
  f->hasNotificationActiveIs(true);
  EXPECT_EQ(take(), Log{"a on"});
  f->moxDoZombieReactors(true);
  EXPECT_FALSE(a->moxZombie());
  f->moxDoZombieReactors(false);
  EXPECT_EQ(f->held.del(), a);
  f->held.is(a);
  f = nullptr;  // the teardown leaves what it holds as it is
  EXPECT_EQ(take(), Log{});
  EXPECT_TRUE(a->notificationActive());
}

// Reaction tables: each handler runs through forward() on its own, in order;
// one that switches the reactor off stops the rest.
class TableSm : public Mox::StateMachine {
 public:
  class MoxStation : public Mox::Reactor<TableSm, Station::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onRobustness, handleA, handleB, handleA)
    MOX_FORWARD_KEY(onReading, Addr, handleReading, handleB, handleReading)
    MOX_FORWARD(onReadingmoxImmediate, handleReading)
    MOX_FORWARD_SELF(onExpire, selfCheck)
    MOX_FORWARD_SELF_KEY(onPort, Mox::Name, selfPort)
    void selfCheck() { owner()->log_->push_back("self " + notifier()->name()); }
    void selfPort(const Mox::Name& n) { owner()->log_->push_back("port " + n); }

   protected:
    MOX_FORWARD(onNotifierRebound, handleB, handleA)
  };

  explicit TableSm(Log* log) : log_(log) {}
  ~TableSm() override { moxTeardown(); }
  void handleA() { log_->push_back("a"); }
  void handleB() {
    log_->push_back("b");
    if (stopAtB) hasNotificationActiveIs(false);
  }
  void handleB(Addr) { handleB(); }
  void handleReading(Addr a) { log_->push_back("reading " + Mox::toText(a)); }
  void handleReading() { log_->push_back("readings"); }

  Mox::ReactorSlot<MoxStation> station{this};
  bool stopAtB = false;
  Log* log_;
};

TEST_F(StateMachineTest, ReactionTablesForwardEachHandlerInTurn) {
  auto t = Mox::make<TableSm>(&log);
  t->station.is(s1);
  s1->robustnessIs(7);
  EXPECT_EQ(take(), (Log{"a", "b", "a"}));
  s1->readingIs(a1);
  EXPECT_EQ(take(), (Log{"reading 10.0.0.1", "b", "reading 10.0.0.1"}));
  s1->readingNotify();
  EXPECT_EQ(take(), (Log{"readings"}));
  s1->expireIs(3.0);
  EXPECT_EQ(take(), (Log{"self s1"}));
  s1->portIs("p1", true);
  EXPECT_EQ(take(), (Log{"port p1"}));
  t->station.is(s2);
  EXPECT_EQ(take(), (Log{"b", "a"}));

  t->stopAtB = true;
  s2->robustnessIs(8);
  EXPECT_EQ(take(), (Log{"a", "b"}));
  s2->expireIs(4.0);
  EXPECT_EQ(take(), Log{});
}

// Tables that hand each handler a value of the reactor first, read as each
// handler runs; a handler that switches the machine off stops the rest.
class TaggedSm : public Mox::StateMachine {
 public:
  class MoxStation : public Mox::Reactor<TaggedSm, Station::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_WITH(onRobustness, tag, handleTag, handleTag)
    MOX_FORWARD_WITH_KEY(onReading, Addr, tag, handleTagReading)
    std::string tag = "t1";
  };

  explicit TaggedSm(Log* log) : log_(log) {}
  ~TaggedSm() override { moxTeardown(); }
  void handleTag(const std::string& t) {
    log_->push_back(t);
    station.reactor()->tag = "t2";
    if (stopAfterTag) hasNotificationActiveIs(false);
  }
  void handleTagReading(const std::string& t, Addr a) {
    log_->push_back(t + " " + Mox::toText(a));
  }

  Mox::ReactorSlot<MoxStation> station{this};
  bool stopAfterTag = false;

 private:
  Log* log_;
};

TEST_F(StateMachineTest, ReactionTablesHandTheReactorsValueFirst) {
  auto t = Mox::make<TaggedSm>(&log);
  t->station.is(s1);
  s1->robustnessIs(3);
  EXPECT_EQ(take(), (Log{"t1", "t2"}));
  s1->readingIs(a1);
  EXPECT_EQ(take(), Log{"t2 10.0.0.1"});
  t->stopAfterTag = true;
  s1->robustnessIs(4);
  EXPECT_EQ(take(), Log{"t2"});
}

// forward() takes any callable with the owner first.
TEST_F(StateMachineTest, ForwardTakesCallables) {
  struct Sm : ParentSm {
    using ParentSm::ParentSm;
  };
  class MoxStation : public Mox::Reactor<ParentSm, Station::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onRobustness() override {
      forward([](ParentSm& o, int n) { o.handleReading(addr(10, 0, 0, Mox::U8(n))); }, 7);
    }
  };
  auto p = Mox::make<Sm>(&log);
  auto r = Mox::make<MoxStation>(p.ptr(), Ptr<const Station>(s1));
  s1->robustnessIs(9);
  EXPECT_EQ(take(), Log{"reading(10.0.0.7)"});
  r->ownerIs(nullptr);
  s1->robustnessIs(10);
  EXPECT_EQ(take(), Log{});
}

}  // namespace
}  // namespace MoxTest
