// The private-VLAN library: the roles it publishes from the bridging
// configuration, the order of its writes, and the values it refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bridging/Config.h"
#include "Bridging/VlanConfig.h"
#include "CaptureSinks.h"
#include "PrivateVlanLib/LibSm.h"
#include "PrivateVlanLib/LibState.h"
#include "PrivateVlanLib/PrimaryVlanState.h"

namespace PrivateVlanLib {
namespace {

using Bridging::VlanId;
using Mox::Ptr;

VlanId vlan(int v) { return VlanId(v); }

// Records, at each change of a primary's set, what the library state said
// about that secondary at that moment.
class PrimaryLog : public PrimaryVlanState::NotifieeConst {
 public:
  explicit PrimaryLog(Ptr<LibState> s) : state(std::move(s)) {}
  Ptr<LibState> state;
  std::vector<std::string> events;
  void onSecondaryVlan(VlanId s) override {
    events.push_back(std::to_string(notifier()->vlanId().value()) +
                     (notifier()->secondaryVlan(s) ? " add " : " del ") + s.stringValue() +
                     " mapped " + std::to_string(state->secondaryVlan(s)));
  }
};

class PrivateVlanLibTest : public ::testing::Test {
 protected:
  Ptr<Bridging::Config> br = Mox::make<Bridging::Config>("bridgingConfig");
  Ptr<LibState> state = Mox::make<LibState>("pVlanLibState");
  Ptr<LibSm> lib;

  void primaryOf(int s, int p) { br->vlanConfigIs(vlan(s))->primaryVlanIs(p); }
  void start() { lib = Mox::make<LibSm>(br, state); }
  // "100:101,102 200:201", the primaries with their secondaries, checked
  // against the secondary-to-primary map.
  std::string roles() const {
    std::string out;
    size_t secondaries = 0;
    for (auto p = state->primaryVlanIterator(); p; ++p) {
      out += (out.empty() ? "" : " ") + p.key().stringValue() + ":";
      std::string list;
      for (auto s = p->secondaryVlanIterator(); s; ++s) {
        list += (list.empty() ? "" : ",") + s.key().stringValue();
        EXPECT_EQ(state->secondaryVlan(s.key()), p.key().value()) << s.key();
        ++secondaries;
      }
      out += list;
    }
    EXPECT_EQ(secondaries, state->secondaryVlanSize());
    return out;
  }
};

TEST_F(PrivateVlanLibTest, PublishesRolesAtStartAndFollowsChanges) {
  br->vlanConfigIs(vlan(100));
  primaryOf(101, 100);
  primaryOf(102, 100);
  start();
  EXPECT_EQ(roles(), "100:101,102");
  EXPECT_EQ(lib->bridgingConfig(), br);
  EXPECT_EQ(lib->libState(), state);

  primaryOf(201, 200);
  EXPECT_EQ(roles(), "100:101,102 200:201");
  primaryOf(102, 200);  // moves
  EXPECT_EQ(roles(), "100:101 200:102,201");
  primaryOf(101, 0);  // ordinary again; the primary has no secondary left
  EXPECT_EQ(roles(), "200:102,201");
  br->vlanConfigDel(vlan(201));
  EXPECT_EQ(roles(), "200:102");
  br->vlanConfigDel(vlan(102));
  EXPECT_EQ(roles(), "");
  primaryOf(102, 300);  // a re-created VLAN is followed again
  EXPECT_EQ(roles(), "300:102");
}

// The snooping system decides a secondary's role from the map when it hears
// of the primary's set: the map must already hold the secondary on "add".
TEST_F(PrivateVlanLibTest, MapIsWrittenBeforeTheAddAndClearedAfterTheDel) {
  start();
  primaryOf(101, 100);
  auto log = Mox::make<PrimaryLog>(state);
  log->notifierIs(state->primaryVlan(vlan(100)).ptr());
  primaryOf(102, 100);
  primaryOf(102, 0);
  EXPECT_EQ(log->events, (std::vector<std::string>{"100 add 102 mapped 100", "100 del 102 mapped 100"}));
  EXPECT_FALSE(state->secondaryVlanContains(vlan(102)));
}

TEST_F(PrivateVlanLibTest, RefusedPrimaryValuesLeaveAnOrdinaryVlan) {
  Mox::Testing::CaptureTraceSink trace("PrivateVlanLib", "0-9");
  start();
  struct Case {
    int primary;
    bool traced;
  };
  for (Case c : {Case{0, false}, Case{4095, true}, Case{65535, true}, Case{10, true}}) {
    SCOPED_TRACE(c.primary);
    trace.clear();
    primaryOf(20, 100);
    primaryOf(10, c.primary);  // 10 names itself
    EXPECT_EQ(roles(), "100:20");
    EXPECT_FALSE(state->secondaryVlanContains(vlan(10)));
    EXPECT_EQ(trace.contains("refused"), c.traced);
  }
  // A refused value replacing a good one takes the role away.
  primaryOf(10, 100);
  EXPECT_EQ(roles(), "100:10,20");
  primaryOf(10, 4095);
  EXPECT_EQ(roles(), "100:20");
}

TEST_F(PrivateVlanLibTest, StopsWhenReleased) {
  start();
  primaryOf(101, 100);
  lib = nullptr;
  primaryOf(102, 100);
  primaryOf(101, 0);
  EXPECT_EQ(roles(), "100:101");
}

}  // namespace
}  // namespace PrivateVlanLib
