// An interface leaving the core: its routers and group entries are deleted,
// or moved to the interface an interface-state control names.

#include <string>
#include <utility>
#include <vector>

#include "core/CoreFixture.h"
#include "IgmpSnooping/IntfStateControls.h"
#include "Interface/EthIntfStatusDir.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

// A control that names one fixed target (the empty id: no opinion).
class TargetControl : public ::IgmpSnooping::IntfStateControl {
 public:
  explicit TargetControl(const char* target) : target_(target) {}
  Zenap::IntfId moveTargetIntf(const Zenap::IntfId&) const override { return target_; }

 private:
  Zenap::IntfId target_;
};

const Zenap::IpAddr kGroupA = ip("239.1.1.1");  // only on Ethernet1
const Zenap::IpAddr kGroupB = ip("239.2.2.2");  // on Ethernet1 and Ethernet3
const Zenap::IpAddr kR1 = ip("10.0.0.1");
const Zenap::IpAddr kR2 = ip("10.0.0.2");
const Zenap::IpAddr kRouter = ip("10.0.0.100");

class CoreDisableTest : public CoreFixture {
 protected:
  void SetUp() override {
    makeCore();
    core->intfStateControlIs(controls);
    core->ethIntfStatusDirIs(ethDir);
    startCore({"Ethernet1", "Ethernet2", "Ethernet3"});
  }

  void addControl(const char* name, const char* target) {
    controls->intfStateControlIs(name, Mox::make<TargetControl>(target));
  }
  void routerOn(Zenap::IpAddr addr, const char* on) {
    Mox::Ptr<MulticastRouter> r = status->routerIs(addr);
    r->intfIs(intf(on));
    r->lifeIs(100.0);
    r->expireIs(manual.now() + 100.0);
  }
  // A: exclude v2 of R1 on Ethernet1; B: include v3 of R2 with two sources
  // on Ethernet1 and exclude of R1 on Ethernet3.
  void learn() {
    report(kGroupA, "Ethernet1", kR1);
    Gmp::Igmp::IgmpGroupRecord rec(Gmp::Igmp::igmpVersion3, Gmp::Igmp::MODE_IS_INCLUDE, kGroupB);
    rec.sourceIs(ip("10.1.1.1"));
    rec.sourceIs(ip("10.1.1.2"));
    core->doIgmpGroupIncludeMode(rec, intf("Ethernet1"), kR2, Gmp::Igmp::igmpVersion3);
    report(kGroupB, "Ethernet3", kR1);
    manual.advanceBy(10.0);
    report(kGroupA, "Ethernet1", kR1);  // first and last report differ
    membership(kGroupB, "Ethernet1", kR2)->source(ip("10.1.1.1"))->sourceAgeIs(3);
    routerOn(kRouter, "Ethernet1");
  }

  Mox::Ptr<::IgmpSnooping::IntfStateControls> controls =
      Mox::make<::IgmpSnooping::IntfStateControls>();
  Mox::Ptr<Interface::EthIntfStatusDir> ethDir = Mox::make<Interface::EthIntfStatusDir>("eth");
};

void expectSameMembership(const IgmpMembership& moved, const IgmpMembership& was) {
  EXPECT_EQ(moved.firstReport(), was.firstReport());
  EXPECT_EQ(moved.lastReport(), was.lastReport());
  EXPECT_EQ(moved.expire(), was.expire());
  EXPECT_EQ(moved.state(), was.state());
  EXPECT_EQ(moved.igmpVersion(), was.igmpVersion());
  EXPECT_EQ(moved.filterMode(), was.filterMode());
  EXPECT_EQ(moved.sourceSize(), was.sourceSize());
  for (auto s = was.sourceIterator(); s; ++s) {
    ASSERT_TRUE(moved.source(s.key()));
    EXPECT_EQ(moved.source(s.key())->sourceAge(), s.value()->sourceAge());
  }
}

struct Target {
  std::vector<std::pair<const char*, const char*>> controls;  // name, target
  bool override;
  Interface::IntfState ethState;  // intfStateUnknown: no entry
  const char* movedTo;            // nullptr: deleted
};

class CoreDisableTargetTest : public CoreDisableTest,
                              public ::testing::WithParamInterface<Target> {};

TEST_P(CoreDisableTargetTest, RoutersAndMembershipsMoveOrGo) {
  const Target& c = GetParam();
  for (const auto& [name, target] : c.controls) addControl(name, target);
  if (c.ethState != Interface::intfStateUnknown) {
    ethDir->intfStatusIs(intf("Ethernet1"))->intfStateIs(c.ethState);
  }
  learn();
  status->querierNotPresentExpireIs(manual.now() + 50.0);
  // Copies of what the interface held.
  auto a = Mox::make<IgmpMembership>(kR1);
  auto b = Mox::make<IgmpMembership>(kR2);
  for (auto [from, to] : {std::pair{membership(kGroupA, "Ethernet1", kR1), a},
                          std::pair{membership(kGroupB, "Ethernet1", kR2), b}}) {
    to->firstReportIs(from->firstReport());
    to->lastReportIs(from->lastReport());
    to->expireIs(from->expire());
    to->igmpVersionIs(from->igmpVersion());
    to->filterModeIs(from->filterMode());
    for (auto s = from->sourceIterator(); s; ++s) {
      to->sourceIs(s.key())->sourceAgeIs(s.value()->sourceAge());
    }
  }
  const Mox::Seconds routerExpire = status->router(kRouter)->expire();

  if (c.override) {
    core->handleDisabledIntf(intf("Ethernet1"), true);
  } else {
    core->enabledIntfIs(intf("Ethernet1"), false);
  }

  EXPECT_FALSE(intfEntry(kGroupA, "Ethernet1"));
  EXPECT_FALSE(intfEntry(kGroupB, "Ethernet1"));
  EXPECT_TRUE(membership(kGroupB, "Ethernet3", kR1));
  EXPECT_EQ(status->querierNotPresentExpire(), Mox::inf);
  if (c.movedTo) {
    ASSERT_TRUE(status->router(kRouter));
    EXPECT_EQ(status->router(kRouter)->intf(), intf(c.movedTo));
    EXPECT_EQ(status->router(kRouter)->expire(), routerExpire);
    Mox::Ptr<IgmpMembership> movedA = membership(kGroupA, c.movedTo, kR1);
    Mox::Ptr<IgmpMembership> movedB = membership(kGroupB, c.movedTo, kR2);
    ASSERT_TRUE(movedA && movedB);
    expectSameMembership(*movedA, *a);
    expectSameMembership(*movedB, *b);
    EXPECT_TRUE(detailedHas("Memberships of group 239.1.1.1 on Vlan 10 on interface Ethernet1 "
                            "are moving to interface " + std::string(c.movedTo)));
    // The moved membership runs on its copied expiry.
    manual.advanceTo(a->expire() + 0.5);
    EXPECT_FALSE(status->group(kGroupA));
  } else {
    EXPECT_FALSE(status->router(kRouter));
    EXPECT_FALSE(status->group(kGroupA));
    EXPECT_FALSE(status->groupList(kGroupA));
    EXPECT_EQ(status->group(kGroupB)->intfSize(), 1u);
    EXPECT_TRUE(detailedHas("Multicast router 10.0.0.100 on interface Ethernet1 on Vlan 10 "
                            "deleted."));
  }
  EXPECT_TRUE(detailedHas("Interface Ethernet1 status for group 239.2.2.2 on Vlan 10 deleted."));
}

INSTANTIATE_TEST_SUITE_P(
    , CoreDisableTargetTest,
    ::testing::Values(
        Target{{}, true, Interface::intfStateUp, nullptr},  // no control: deleted
        Target{{{"a", "Ethernet2"}}, true, Interface::intfStateUnknown, "Ethernet2"},
        Target{{{"a", "Ethernet2"}}, false, Interface::intfStateUp, "Ethernet2"},
        Target{{{"a", "Ethernet2"}}, false, Interface::intfStateDown, nullptr},
        Target{{{"a", "Ethernet2"}}, false, Interface::intfStateUnknown, nullptr},
        // The first control in name order that names a target decides.
        Target{{{"b", "Ethernet2"}, {"a", ""}, {"c", "Ethernet3"}}, true,
               Interface::intfStateUnknown, "Ethernet2"},
        // A control naming the interface itself is taken as no target.
        Target{{{"a", "Ethernet1"}}, true, Interface::intfStateUp, nullptr}));

TEST_F(CoreDisableTest, StaticEntriesGoAndTargetsMerge) {
  addControl("a", "Ethernet2");
  const Zenap::IpAddr kR3 = ip("10.0.0.3");
  // A static entry with a membership on Ethernet1.
  report(kGroupA, "Ethernet1", kR1);
  intfEntry(kGroupA, "Ethernet1")->staticEntryIs(true);
  // Group B on both: the target has R1 (older, v3) and R3 of its own.
  report(kGroupB, "Ethernet2", kR1, Gmp::Igmp::igmpVersion3);
  report(kGroupB, "Ethernet2", kR3, Gmp::Igmp::igmpVersion3);
  manual.advanceBy(5.0);
  report(kGroupB, "Ethernet1", kR1, Gmp::Igmp::igmpVersion1);
  const Mox::Seconds lastReport = membership(kGroupB, "Ethernet1", kR1)->lastReport();

  core->handleDisabledIntf(intf("Ethernet1"), true);

  EXPECT_FALSE(status->group(kGroupA));
  EXPECT_EQ(status->group(kGroupB)->intfSize(), 1u);
  EXPECT_EQ(membership(kGroupB, "Ethernet2", kR1)->lastReport(), lastReport);
  EXPECT_EQ(membership(kGroupB, "Ethernet2", kR1)->igmpVersion(), Gmp::Igmp::igmpVersion1);
  EXPECT_TRUE(membership(kGroupB, "Ethernet2", kR3));
  EXPECT_EQ(intfEntry(kGroupB, "Ethernet2")->lowestVersion(), Gmp::Igmp::igmpVersion1);
}

TEST_F(CoreDisableTest, BareInterfaceOnlyCancelsTheAlarm) {
  report(kGroupA, "Ethernet1", kR1);
  status->querierNotPresentExpireIs(manual.now() + 50.0);
  const NoQuerierLogInfo info = status->noQuerierLogInfo();
  core->enabledIntfDel(intf("Ethernet3"));
  EXPECT_EQ(status->querierNotPresentExpire(), Mox::inf);
  EXPECT_EQ(status->noQuerierLogInfo(), info);
  EXPECT_TRUE(membership(kGroupA, "Ethernet1", kR1));
  EXPECT_TRUE(trace.contains("CoreSm::handleDisabledIntf: Ethernet3 is disabled"));
  manual.advanceBy(100.0);
  EXPECT_TRUE(log.messages().empty());
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
