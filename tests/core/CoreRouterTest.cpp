// Multicast router learning: ranking by protocol, the move rule with the
// interface-state controls' veto and force, expiry, delayed moves and the
// router state machines.

#include <string>

#include "core/CoreFixture.h"
#include "Mox/Exception.h"
#include "Mox/Text.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

const Zenap::IpAddr kRouter = ip("10.1.1.1");

// A control that always answers the same.
class FixedControl : public ::IgmpSnooping::IntfStateControl {
 public:
  explicit FixedControl(int verdict) : verdict_(verdict) {}
  int routerMoveVerdict(const Zenap::IntfId&, const Zenap::IntfId&) const override {
    return verdict_;
  }

 private:
  int verdict_;
};

class CoreRouterTest : public CoreFixture {
 protected:
  void SetUp() override { startCore(); }
  void heard(const char* on, Mox::Seconds life, MulticastRouterType type) {
    core->doMulticastRouter(kRouter, intf(on), life, type);
  }
  void controls(std::initializer_list<int> verdicts) {
    auto set = Mox::make<::IgmpSnooping::IntfStateControls>();
    char name[] = "a";
    for (int v : verdicts) {
      set->intfStateControlIs(name, Mox::make<FixedControl>(v));
      ++name[0];
    }
    core->intfStateControlIs(set);
  }
  Mox::Ptr<MulticastRouter> entry() const { return status->router(kRouter); }
};

TEST_F(CoreRouterTest, NewRouterLivesItsLifeWithItsStateMachine) {
  const Mox::Seconds t0 = manual.now();
  heard("Ethernet1", 105.0, routerTypePim);
  Mox::Ptr<MulticastRouter> r = entry();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->routerType(), routerTypePim);
  EXPECT_EQ(r->intf(), intf("Ethernet1"));
  EXPECT_EQ(r->firstHeard(), t0);
  EXPECT_EQ(r->lastHeard(), t0);
  EXPECT_EQ(r->life(), 105.0);
  EXPECT_EQ(r->expire(), t0 + 105.0);
  Mox::Ptr<CoreRouterSm> sm = core->routerSm(kRouter);
  ASSERT_TRUE(sm);
  EXPECT_TRUE(sm->initialized());
  EXPECT_EQ(sm->routerTimerTime(), t0 + 105.0);
  EXPECT_TRUE(detailedHas("New multicast router 10.1.1.1 (0) on interface Ethernet1 on Vlan 10"));

  manual.advanceTo(t0 + 104.0);
  EXPECT_TRUE(entry());
  manual.advanceTo(t0 + 105.0);
  EXPECT_FALSE(entry());
  EXPECT_FALSE(core->routerSm(kRouter));
  EXPECT_TRUE(detailedHas("Multicast router 10.1.1.1 on Vlan 10 timed out and is deleted"));
}

// Each case: the router is known by `known` on Ethernet1, heard `after`
// seconds later by `type` on `on`.
TEST_F(CoreRouterTest, RankingAndMoveRule) {
  struct Case {
    const char* name;
    MulticastRouterType known;
    MulticastRouterType type;
    const char* on;
    Mox::Seconds after;
    std::initializer_list<int> verdicts;
    bool accepted;
  };
  const Case cases[] = {
      {"lower rank ignored", routerTypePim, routerTypeQuerier, "Ethernet1", 5.0, {}, false},
      {"higher rank at once", routerTypeQuerier, routerTypePim, "Ethernet2", 0.1, {}, true},
      {"within 1 s", routerTypeDvmrp, routerTypeDvmrp, "Ethernet2", 0.5, {}, false},
      {"same intf within 1 s", routerTypePim, routerTypePim, "Ethernet1", 0.3, {}, false},
      {"after 1 s", routerTypeDvmrp, routerTypeDvmrp, "Ethernet2", 1.5, {}, true},
      {"forced", routerTypeDvmrp, routerTypeDvmrp, "Ethernet2", 0.1, {2}, true},
      {"vetoed", routerTypeDvmrp, routerTypeDvmrp, "Ethernet2", 50.0, {1}, false},
      {"first opinion decides", routerTypeMrd, routerTypeMrd, "Ethernet2", 50.0, {0, 1, 2}, false},
      {"no opinion, then force", routerTypeMrd, routerTypeMrd, "Ethernet2", 0.1, {7, 2}, true},
      {"controls not asked on own intf",
       routerTypePim,
       routerTypePim,
       "Ethernet1",
       0.3,
       {2},
       false},
      {"veto only for moves", routerTypePim, routerTypePim, "Ethernet1", 5.0, {1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    status->routerDelAll();
    controls(c.verdicts);
    const Mox::Seconds t0 = manual.now();
    heard("Ethernet1", 100.0, c.known);
    manual.advanceBy(c.after);
    heard(c.on, 35.0, c.type);
    Mox::Ptr<MulticastRouter> r = entry();
    ASSERT_TRUE(r);
    const Mox::Seconds now = manual.now();
    if (c.accepted) {
      EXPECT_EQ(r->routerType(), c.type);
      EXPECT_EQ(r->intf(), intf(c.on));
      EXPECT_EQ(r->lastHeard(), now);
      EXPECT_EQ(r->expire(), now + 35.0);
      EXPECT_EQ(core->routerSm(kRouter)->routerTimerTime(), now + 35.0);
    } else {
      EXPECT_EQ(r->routerType(), c.known);
      EXPECT_EQ(r->intf(), intf("Ethernet1"));
      EXPECT_EQ(r->lastHeard(), t0);
      EXPECT_EQ(r->expire(), t0 + 100.0);
    }
    EXPECT_EQ(r->firstHeard(), t0);
  }
  EXPECT_TRUE(trace.contains("Not overwriting "));
  EXPECT_TRUE(trace.contains("Router 10.1.1.1 not moving from Ethernet1 to Ethernet2"));
  EXPECT_TRUE(trace.contains("Router 10.1.1.1 moving from Ethernet1 to Ethernet2"));
}

TEST_F(CoreRouterTest, VetoedRouterExpiresUnlessHeardOnItsOwnInterface) {
  controls({1});
  const Mox::Seconds t0 = manual.now();
  heard("Ethernet1", 35.0, routerTypeDvmrp);
  for (int i = 0; i < 3; ++i) {
    manual.advanceBy(10.0);
    heard("Ethernet2", 35.0, routerTypeDvmrp);
  }
  manual.advanceTo(t0 + 35.0);
  EXPECT_FALSE(entry());

  heard("Ethernet1", 35.0, routerTypeDvmrp);
  manual.advanceBy(30.0);
  heard("Ethernet1", 35.0, routerTypeDvmrp);
  manual.advanceBy(30.0);
  EXPECT_TRUE(entry());
}

TEST_F(CoreRouterTest, DiscoveryLifeAndTermination) {
  heard("Ethernet1", 20 * 3.025, routerTypeMrd);
  EXPECT_EQ(entry()->life(), 60.5);
  manual.advanceBy(2.0);
  heard("Ethernet1", 0.0, routerTypeMrd);
  EXPECT_EQ(entry()->expire(), manual.now());
  manual.drain();
  EXPECT_FALSE(entry());
  EXPECT_FALSE(core->routerSm(kRouter));
}

TEST_F(CoreRouterTest, DelayedMove) {
  heard("Ethernet1", 100.0, routerTypeDvmrp);
  Mox::Ptr<CoreRouterSm> sm = core->routerSm(kRouter);
  const CoreRouterSm::RouterMove move(intf("Ethernet2"), 50.0);
  sm->routerMoveIs(move);
  EXPECT_EQ(sm->routerMove(), move);
  EXPECT_EQ(sm->routerMoveTimerTime(), manual.now() + 1.0);
  manual.advanceBy(1.0);
  const Mox::Seconds now = manual.now();
  EXPECT_EQ(entry()->intf(), intf("Ethernet2"));
  EXPECT_EQ(entry()->lastHeard(), now - 1.0);
  EXPECT_EQ(entry()->expire(), now - 1.0 + 50.0);
  EXPECT_TRUE(!sm->routerMove());
  EXPECT_EQ(sm->routerMoveTimerTime(), Mox::inf);
  // The moved router is already outside the 1.0 s rule.
  heard("Ethernet3", 35.0, routerTypeDvmrp);
  EXPECT_EQ(entry()->intf(), intf("Ethernet3"));

  // A message of its own type accepted before the move is due cancels it.
  manual.advanceBy(5.0);
  sm->routerMoveIs(move);
  manual.advanceBy(0.5);
  heard("Ethernet1", 35.0, routerTypeDvmrp);
  EXPECT_TRUE(!sm->routerMove());
  EXPECT_EQ(sm->routerMoveTimerTime(), Mox::inf);
  manual.advanceBy(5.0);
  EXPECT_EQ(entry()->intf(), intf("Ethernet1"));
}

TEST_F(CoreRouterTest, DeletedEntryTakesItsStateMachineAndTimers) {
  heard("Ethernet1", 100.0, routerTypePim);
  Mox::Ptr<CoreRouterSm> sm = core->routerSm(kRouter);
  sm->routerMoveIs(CoreRouterSm::RouterMove(intf("Ethernet2"), 50.0));
  status->routerDel(kRouter);
  EXPECT_FALSE(core->routerSm(kRouter));
  EXPECT_EQ(sm->routerTimerTime(), Mox::inf);
  EXPECT_EQ(sm->routerMoveTimerTime(), Mox::inf);
  manual.advanceBy(200.0);
  EXPECT_FALSE(entry());
}

TEST_F(CoreRouterTest, StateMachineCollection) {
  EXPECT_THROW(core->routerSmIs(nullptr, kRouter, nullptr, wheel, wheel), Mox::RangeException);
  heard("Ethernet1", 100.0, routerTypePim);
  Mox::Ptr<CoreRouterSm> sm = core->routerSm(kRouter);
  EXPECT_EQ(core->routerSmIs(nullptr, kRouter, entry(), wheel, wheel), sm);

  auto otherEntry = Mox::make<MulticastRouter>(kRouter);
  auto otherWheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  struct Case {
    Mox::Ptr<MulticastRouter> router;
    Mox::Ptr<Kov::TimerWheel const> routerWheel, moveWheel;
    const char* attr;
  };
  for (const Case& c : {Case{otherEntry, wheel, wheel, "_router "},
                        Case{entry(), otherWheel, wheel, "_routerTimer "},
                        Case{entry(), wheel, otherWheel, "_routerMoveTimer "}}) {
    try {
      core->routerSmIs(nullptr, kRouter, c.router, c.routerWheel, c.moveWheel);
      ADD_FAILURE() << c.attr;
    } catch (const Mox::NameInUseException& e) {
      EXPECT_NE(std::string(e.what()).find(
                    std::string("Reinstantiating the pointer interface where constructor "
                                "parameter attribute ") +
                    c.attr + "has a different value of "),
                std::string::npos)
          << e.what();
    }
  }
  EXPECT_EQ(core->routerSm(kRouter), sm);
}

TEST_F(CoreRouterTest, RouterMoveText) {
  using RouterMove = CoreRouterSm::RouterMove;
  const RouterMove move(intf("Ethernet2"), 50.5);
  const std::string text = Mox::toText(move);
  EXPECT_EQ(text,
            "Value('Bridging::IgmpSnooping::CoreRouterSm::RouterMove', ** {'newIntfId': "
            "Ethernet2, 'newLife': 50.5})");
  EXPECT_EQ(Mox::fromText<RouterMove>(text), move);
  EXPECT_EQ(Mox::fromText<RouterMove>(Mox::toText(RouterMove())), RouterMove());
  EXPECT_EQ(Mox::fromText<RouterMove>("Value('Bridging::IgmpSnooping::CoreRouterSm::RouterMove', "
                                      "** {'newLife': 1, 'newIntfId': Et1, 'newLife': 2})"),
            RouterMove(intf("Et1"), 2.0));
  EXPECT_EQ(Mox::fromText<RouterMove>("Value('Bridging::IgmpSnooping::CoreRouterSm::RouterMove', "
                                      "** {'newLife': 3})"),
            RouterMove(Zenap::IntfId(), 3.0));

  struct Bad {
    const char* text;
    const char* error;
  };
  for (const Bad& b :
       {Bad{"Value('Bridging::IgmpSnooping::CoreRouterSm::RouterMove', ** {'speed': 1})",
            "RouterMove has no such attribute: speed"},
        Bad{"Value('Bridging::IgmpSnooping::CoreRouterSm::RouterMove', ** {'newLife': 1",
            "premature end of value type RouterMove"}}) {
    RouterMove out;
    Mox::TextReader r(b.text);
    try {
      moxReadValue(r, &out);
      ADD_FAILURE() << b.text;
    } catch (const Mox::RangeException& e) {
      EXPECT_STREQ(e.what(), b.error);
    }
  }
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
