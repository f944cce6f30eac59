// The snooping core's state types: what the core relies on beyond the
// generated accessors themselves (derived readings, initial values, profile
// lookup, counter copy, the membership and peer trees) and the hook bases.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/GroupMembershipStatus.h"
#include "Bridging/IgmpSnooping/IgmpContextConfig.h"
#include "Bridging/IgmpSnooping/IgmpContextIntfCounter.h"
#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/IgmpGroup.h"
#include "Bridging/IgmpSnooping/IgmpIntfStatus.h"
#include "Bridging/IgmpSnooping/IgmpMembership.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "Bridging/IgmpSnooping/IgmpSourceMembership.h"
#include "Bridging/IgmpSnooping/IntfConfig.h"
#include "Bridging/IgmpSnooping/IntfMembershipStatus.h"
#include "Bridging/IgmpSnooping/MulticastRouter.h"
#include "Bridging/IgmpSnooping/ReporterStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "IgmpProfile/Profile.h"
#include "IgmpProfile/ProfileConfig.h"
#include "IgmpSnooping/IntfStateControls.h"
#include "IgmpSnooping/MlagInfo.h"
#include "Interface/EthIntfStatus.h"
#include "Interface/EthIntfStatusDir.h"
#include "Mox/Exception.h"
#include "Mox/Type.h"

namespace Bridging::IgmpSnooping {
namespace {

using Mox::Ptr;
using Mox::Seconds;
using Mox::U32;

// The conversion to string_view is spelled out so that the text constructor of the address is the
// one chosen.
Zenap::IpAddr ip(const char* text) { return Zenap::IpAddr(std::string_view(text)); }
Zenap::IntfId intf(const char* name) { return Zenap::IntfId(name); }

constexpr U32 kU32Max = std::numeric_limits<U32>::max();
const Seconds kNan = std::numeric_limits<Seconds>::quiet_NaN();

// A VLAN's configuration in its directory, and its status.
struct Context {
  Ptr<IgmpProtocolConfig> configDir = Mox::make<IgmpProtocolConfig>("protocolConfig");
  Ptr<IgmpProtocolStatus> statusDir = Mox::make<IgmpProtocolStatus>("protocolStatus");
  Ptr<IgmpContextConfig> config = configDir->contextConfigIs(Bridging::VlanId(10));
  Ptr<IgmpContextStatus> status = statusDir->contextStatusIs(config);
};

// One row of settings and expected readings. The two query intervals are expected as whole
// numbers, while the two derived intervals keep their fractions.
struct DerivedCase {
  const char* what;
  U32 robustness;
  Seconds queryInterval;
  Seconds restartQueryInterval;
  Seconds queryResponseInterval;
  U32 wantQueryInterval;
  U32 wantRestartQueryInterval;
  Seconds wantGroupMembershipInterval;
  Seconds wantOtherQuerierPresentInterval;
};

TEST(CoreStateTest, DerivedReadingsFollowTheConfiguration) {
  // Group membership is robustness times query interval plus response interval: 2 * 125 + 10 =
  // 260. Other querier present adds half the response: 250 + 5 = 255. The second row gives 181.5 +
  // 2.5 = 184 and 181.5 + 1.25 = 182.75, so it uses 60.5 and not the 60 that is read back. A
  // negative or NaN interval counts as 0 in the products too, leaving 10 and 5.
  const DerivedCase cases[] = {
      {"RFC 3376 defaults", 2, 125.0, 31.25, 10.0, 125, 31, 260.0, 255.0},
      {"fractions are kept in the intervals", 3, 60.5, 1.9, 2.5, 60, 1, 184.0, 182.75},
      {"robustness 0", 0, 125.0, 0.0, 10.0, 125, 0, 10.0, 5.0},
      {"whole seconds below the cap", 1, 4294967294.9, 4294967295.0, 0.0, 4294967294u, kU32Max,
       4294967294.9, 4294967294.9},
      {"large settings do not wrap", kU32Max, 1e10, 5e9, 1e6, kU32Max, kU32Max,
       4294967295.0 * 1e10 + 1e6, 4294967295.0 * 1e10 + 5e5},
      {"negative intervals read as 0", 2, -5.0, -1.0, 10.0, 0, 0, 10.0, 5.0},
      {"NaN intervals read as 0", 2, kNan, kNan, 10.0, 0, 0, 10.0, 5.0},
  };
  for (const DerivedCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new pair for each row, so no setting carries over from the row before.
    Context ctx;
    ctx.config->robustnessIs(c.robustness);
    ctx.config->queryIntervalIs(c.queryInterval);
    ctx.config->restartQueryIntervalIs(c.restartQueryInterval);
    // The response interval is set on the status, the other three on the configuration. The status
    // is made before any of them is set, so its readings must follow later changes.
    ctx.status->queryResponseIntervalIs(c.queryResponseInterval);
    EXPECT_EQ(ctx.status->robustness(), c.robustness);
    EXPECT_EQ(ctx.status->queryInterval(), c.wantQueryInterval);
    EXPECT_EQ(ctx.status->restartQueryInterval(), c.wantRestartQueryInterval);
    // The products are floating point, so these compare within a few units of the last place; the
    // whole-number readings above must match exactly.
    EXPECT_DOUBLE_EQ(ctx.status->groupMembershipInterval(), c.wantGroupMembershipInterval);
    EXPECT_DOUBLE_EQ(ctx.status->otherQuerierPresentInterval(), c.wantOtherQuerierPresentInterval);
  }
}

TEST(CoreStateTest, DerivedReadingsWithoutConfigurationUseItsDefaults) {
  // Built directly with a VLAN and no configuration, which the directory would refuse. The
  // readings fall back to robustness 2 and interval 125, giving 2 * 125 + 10 = 260.
  auto status = Mox::make<IgmpContextStatus>(Bridging::VlanId(7), nullptr);
  EXPECT_EQ(status->robustness(), 2u);
  EXPECT_EQ(status->queryInterval(), 125u);
  EXPECT_DOUBLE_EQ(status->groupMembershipInterval(), 260.0);
}

TEST(CoreStateTest, InitialValues) {
  Context ctx;
  const IgmpContextStatus& s = *ctx.status;
  // isinf accepts both signs, so the sign is tested as well: the expiry must lie beyond any finite
  // time, not before it.
  EXPECT_TRUE(std::isinf(s.querierNotPresentExpire()) && s.querierNotPresentExpire() > 0.0);
  EXPECT_EQ(s.queryResponseInterval(), 10.0);
  EXPECT_EQ(s.groupLimitExceededExpire(), 0.0);
  EXPECT_FALSE(s.groupLimitExceeded());
  EXPECT_FALSE(s.confident());
  EXPECT_FALSE(s.coreSmStateRebuilding());
  EXPECT_FALSE(s.querier());
  EXPECT_TRUE(s.latestQuery().empty());
  EXPECT_EQ(s.noQuerierLogInfo(), NoQuerierLogInfo());
  EXPECT_EQ(s.querierVersion(), Gmp::Igmp::igmpVersionUnset);

  const IgmpContextConfig& c = *ctx.config;
  EXPECT_EQ(c.maxGroups(), 65535);
  EXPECT_EQ(c.robustness(), 2u);
  EXPECT_EQ(c.queryInterval(), 125.0);
  EXPECT_FALSE(c.immediateLeave());
  EXPECT_FALSE(c.gradualConfidence());

  // Each step creates its node if it is missing, so one chain builds group, interface and
  // membership, and the last one shows its initial values.
  auto m =
      ctx.status->groupIs(ip("239.1.1.1"))->intfIs(intf("Ethernet1"))->membershipIs(ip("10.0.0.1"));
  EXPECT_EQ(m->firstReport(), 0.0);
  EXPECT_EQ(m->lastReport(), 0.0);
  EXPECT_EQ(m->expire(), 0.0);
  EXPECT_EQ(m->state(), normal);
  EXPECT_EQ(m->igmpVersion(), Gmp::Igmp::igmpVersionUnset);
  EXPECT_EQ(m->filterMode(), Gmp::Igmp::exclude);

  EXPECT_EQ(ctx.status->routerIs(ip("10.0.0.9"))->routerType(), routerTypePim);

  auto config = Mox::make<Config>("config");
  EXPECT_EQ(config->initialQueryCount(), 2u);
  EXPECT_EQ(config->initialQueryTime(0), 0u);
  // Index 2 lies past the default count of 2 and can still be set. Index 1 keeps reading 0
  // afterwards.
  config->initialQueryTimeIs(2, 7000);
  EXPECT_EQ(config->initialQueryTime(1), 0u);
  EXPECT_EQ(config->initialQueryTime(2), 7000u);
}

TEST(CoreStateTest, ContextStatusIsKeyedByItsConfigurationsVlan) {
  Context ctx;
  EXPECT_EQ(ctx.status->vlanId(), Bridging::VlanId(10));
  EXPECT_EQ(ctx.status->config(), ctx.config);
  // The stored status is reused for its configuration.
  EXPECT_EQ(ctx.statusDir->contextStatusIs(ctx.config), ctx.status);
  EXPECT_EQ(ctx.statusDir->contextStatusSize(), 1u);
  // The core finds the profile names through the configuration's parent.
  EXPECT_EQ(ctx.config->parent(), ctx.configDir.ptr());

  // A second configuration for the same VLAN 10, made outside the directory. Since the stored
  // status belongs to another object, the call is refused; returning that status would tie the
  // caller to the wrong configuration.
  auto other = Mox::make<IgmpContextConfig>(Bridging::VlanId(10));
  EXPECT_THROW(ctx.statusDir->contextStatusIs(other), Mox::NameInUseException);
  // The key is the configuration's VLAN, so without a configuration there is nothing to store the
  // status under.
  EXPECT_THROW(ctx.statusDir->contextStatusIs(nullptr), Mox::RangeException);
}

TEST(CoreStateTest, ProfileRangeLookup) {
  auto profiles = Mox::make<IgmpProfile::ProfileConfig>("profileConfig");
  auto gold = profiles->profileIs("gold");
  EXPECT_FALSE(gold->contains(ip("239.1.1.7")));  // no ranges
  gold->rangesIs({ip("239.1.1.0"), ip("239.1.1.255")});
  gold->rangesIs({ip("239.2.0.0"), ip("239.2.0.10")});
  // A range may be a single address, with low and high equal. Both ends are inclusive.
  gold->rangesIs({ip("232.0.0.0"), ip("232.0.0.0")});
  // Ranges are stored under their high address, so that is the key to read one back with.
  EXPECT_EQ(gold->ranges(ip("239.2.0.10")).low, ip("239.2.0.0"));

  const struct {
    const char* group;
    bool in;
  } cases[] = {
      {"239.1.1.7", true},  {"239.1.1.0", true},        {"239.1.1.255", true}, {"239.2.0.10", true},
      {"232.0.0.0", true},  {"239.1.2.0", false},       {"239.2.2.2", false},  {"224.0.0.1", false},
      {"232.0.0.1", false}, {"255.255.255.255", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gold->contains(ip(c.group)), c.in) << c.group;
  }

  // Overlapping ranges: only the candidate (smallest high at or above the
  // group) is tested.
  auto wide = profiles->profileIs("wide");
  wide->rangesIs({ip("239.0.0.0"), ip("239.3.0.0")});
  wide->rangesIs({ip("239.1.0.4"), ip("239.1.0.5")});
  EXPECT_FALSE(wide->contains(ip("239.1.0.1")));
  EXPECT_TRUE(wide->contains(ip("239.1.0.9")));

  // A range is replaced under its high address.
  gold->rangesIs({ip("239.1.1.100"), ip("239.1.1.255")});
  EXPECT_FALSE(gold->contains(ip("239.1.1.7")));
  EXPECT_EQ(gold->rangesSize(), 3u);
  EXPECT_EQ(gold->action(), IgmpProfile::permit);
}

TEST(CoreStateTest, DoCopyTakesOverEveryCounter) {
  const Mox::Type* type =
      Mox::TypeRegistry::instance().type("Bridging::IgmpSnooping::IgmpContextIntfCounter");
  ASSERT_NE(type, nullptr);
  auto dir = Mox::make<IgmpCounterDir>("localCounterDir");
  auto from = dir->intfCounterIs("Ethernet1");
  auto to = dir->intfCounterIs("Ethernet2");
  to->outPktOtherIs(99);  // overwritten, not added to

  std::vector<std::string> counters;
  // The counters are found through the type record, not listed by hand, so one added to the type
  // but left out of doCopy would show up here.
  for (const Mox::Attribute& a : type->attributes()) {
    if (a.kind != Mox::AttributeKind::counter) continue;
    counters.push_back(a.name);
    // The values run from 1001 to 1021, one per counter, so a counter copied into the wrong field
    // is caught as well as one not copied.
    type->set(*from, a.name, std::to_string(1000 + counters.size()));
  }
  // Guards the comparison below, which would pass without checking anything if the list were
  // empty. Adding a counter means changing this number.
  ASSERT_EQ(counters.size(), 21u);
  to->doCopy(*from);
  for (const std::string& name : counters) {
    EXPECT_EQ(type->get(*to, name), type->get(*from, name)) << name;
  }
  EXPECT_EQ(from->name(), "Ethernet1");
}

// Groups, interfaces, reporters and sources each walk in their key order:
// addresses numerically, interfaces with their numbers compared as numbers.
TEST(CoreStateTest, MembershipTreeWalksInOrder) {
  Context ctx;
  IgmpContextStatus& s = *ctx.status;
  for (const char* g : {"239.1.1.10", "239.1.1.9", "224.1.1.1"}) {
    auto group = s.groupIs(ip(g));
    // The group list is kept apart from the groups themselves, so it has to be filled separately.
    // The review at the end depends on that.
    s.groupListIs(ip(g), true);
    for (const char* i : {"Ethernet10", "Ethernet2"}) {
      auto entry = group->intfIs(intf(i));
      for (const char* r : {"10.0.0.20", "10.0.0.3"}) {
        auto m = entry->membershipIs(ip(r));
        m->sourceIs(ip("10.1.0.2"))->sourceAgeIs(2);
        // No age is set for this source, so it reads 0 and appears as "/0" in the walk, next to
        // "/2" for the other.
        m->sourceIs(ip("10.1.0.10"));
      }
    }
  }

  std::vector<std::string> walked;
  for (auto g = s.groupIterator(); g; ++g) {
    for (auto i = g->intfIterator(); i; ++i) {
      for (auto m = i->membershipIterator(); m; ++m) {
        std::string line =
            g.key().stringValue() + " " + i.key().stringValue() + " " + m.key().stringValue() + ":";
        for (auto src = m->sourceIterator(); src; ++src) {
          line += " " + src.key().stringValue() + "/" + std::to_string(src->sourceAge());
        }
        walked.push_back(line);
        // Parents are checked on the way, from membership to interface and from interface to
        // group, so links are covered as well as order.
        EXPECT_EQ(m->parent(), i.ptr());
      }
      EXPECT_EQ(i->parent(), g.ptr());
    }
  }
  const std::string sources = ": 10.1.0.2/2 10.1.0.10/0";
  // Three groups, two interfaces and two reporters make twelve lines, each with both sources at
  // its end.
  const std::vector<std::string> want = {
      "224.1.1.1 Ethernet2 10.0.0.3" + sources,   "224.1.1.1 Ethernet2 10.0.0.20" + sources,
      "224.1.1.1 Ethernet10 10.0.0.3" + sources,  "224.1.1.1 Ethernet10 10.0.0.20" + sources,
      "239.1.1.9 Ethernet2 10.0.0.3" + sources,   "239.1.1.9 Ethernet2 10.0.0.20" + sources,
      "239.1.1.9 Ethernet10 10.0.0.3" + sources,  "239.1.1.9 Ethernet10 10.0.0.20" + sources,
      "239.1.1.10 Ethernet2 10.0.0.3" + sources,  "239.1.1.10 Ethernet2 10.0.0.20" + sources,
      "239.1.1.10 Ethernet10 10.0.0.3" + sources, "239.1.1.10 Ethernet10 10.0.0.20" + sources,
  };
  EXPECT_EQ(walked, want);

  // The group list review after a restart: entries without a group go, the
  // walk going on past each deletion.
  s.groupListIs(ip("239.0.0.1"), true);
  s.groupListIs(ip("239.9.9.9"), true);
  s.groupDel(ip("239.1.1.9"));
  for (auto a = s.groupListIterator(); a; ++a) {
    if (!s.group(a.key())) s.groupListDel(a.key());
  }
  std::vector<Zenap::IpAddr> left;
  for (auto a = s.groupListIterator(); a; ++a) left.push_back(a.key());
  EXPECT_EQ(left, (std::vector<Zenap::IpAddr>{ip("224.1.1.1"), ip("239.1.1.10")}));
}

TEST(CoreStateTest, NegativeMembershipTreeWalksInOrder) {
  auto adv = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  const Zenap::IpAddr group = ip("239.1.1.1");
  // Port-Channel10 is added first but has to walk second, since interface numbers compare as
  // numbers.
  for (const char* i : {"Port-Channel10", "Port-Channel2"}) {
    auto rep = adv->negStatusIs(group)->intfStatusIs(intf(i))->repStatusIs(ip("10.0.0.5"));
    rep->modeIs(IgmpV3ModeState{Gmp::Igmp::include, 12.5});
    rep->srcIs(ip("10.1.0.9"), 20.0);
    rep->srcIs(ip("0.0.0.0"), 30.0);
  }

  std::vector<std::string> walked;
  for (auto g = adv->negStatusIterator(); g; ++g) {
    for (auto i = g->intfStatusIterator(); i; ++i) {
      for (auto r = i->repStatusIterator(); r; ++r) {
        // The mode is a filter mode and a time stored together, so both must come back from one
        // read.
        EXPECT_EQ(r->mode(), (IgmpV3ModeState{Gmp::Igmp::include, 12.5}));
        for (auto src = r->srcIterator(); src; ++src) {
          // The cast drops the fraction, so 20.0 is written as "20" and not with decimals.
          walked.push_back(i.key().stringValue() + " " + src.key().stringValue() + " " +
                           std::to_string(int(src.value())));
        }
      }
    }
  }
  const std::vector<std::string> want = {"Port-Channel2 0.0.0.0 30", "Port-Channel2 10.1.0.9 20",
                                         "Port-Channel10 0.0.0.0 30", "Port-Channel10 10.1.0.9 20"};
  EXPECT_EQ(walked, want);
  EXPECT_EQ(adv->negStatus(group)->intfStatus(intf("Port-Channel2"))->parent(),
            adv->negStatus(group).ptr());
}

TEST(CoreStateTest, EthernetInterfaceStatusLookup) {
  auto dir = Mox::make<Interface::EthIntfStatusDir>("ethIntfStatusDir");
  dir->intfStatusIs(intf("Ethernet1"))->intfStateIs(Interface::intfStateDown);
  // Through the const pointer a status can be looked up but not created. Ethernet2, which was not
  // added, therefore gives null.
  Ptr<Interface::EthIntfStatusDir const> readOnly = dir;
  Ptr<Interface::EthIntfStatus const> e1 = readOnly->intfStatus(intf("Ethernet1"));
  ASSERT_TRUE(e1);
  // Compares the number behind the enumerator, so renumbering the states would fail here even if
  // the names stayed.
  EXPECT_EQ(static_cast<U32>(e1->intfState()), 2u);
  EXPECT_FALSE(readOnly->intfStatus(intf("Ethernet2")));
}

}  // namespace
}  // namespace Bridging::IgmpSnooping

namespace IgmpSnooping {
namespace {

// Repeated because the helper above is local to the other namespace: this IgmpSnooping is a
// top-level one, not the one inside Bridging.
Zenap::IntfId intf(const char* name) { return Zenap::IntfId(name); }

// Shares its suite name with the tests above. The framework allows this since they use the same
// default fixture, but test names must stay distinct across both namespaces.
TEST(CoreStateTest, MlagInfoDefaultIsNoMlagPair) {
  Mox::Ptr<MlagInfo const> info = Mox::make<MlagInfo>();
  EXPECT_FALSE(info->isMlagIntf(intf("Port-Channel1")));
  EXPECT_FALSE(info->isMlagIntfDown(intf("Port-Channel1")));
  EXPECT_TRUE(info->peerLinkIntf().empty());
  EXPECT_FALSE(info->peerOffsetValid());
}

// Answers one router move and names one target.
class FixedControl : public IntfStateControl {
 public:
  FixedControl(int verdict, const char* target) : verdict_(verdict), target_(target) {}
  int routerMoveVerdict(const Zenap::IntfId&, const Zenap::IntfId&) const override {
    return verdict_;
  }
  Zenap::IntfId moveTargetIntf(const Zenap::IntfId&) const override { return target_; }

 private:
  int verdict_;
  Zenap::IntfId target_;
};

TEST(CoreStateTest, IntfStateControlsAreAskedInNameOrder) {
  auto controls = Mox::make<IntfStateControls>();
  EXPECT_EQ(controls->intfStateControlSize(), 0u);
  // Registered as c, a, b, so walking in name order can't be mistaken for walking in order of
  // insertion.
  controls->intfStateControlIs("c", Mox::make<FixedControl>(IntfStateControl::kForce, "Ethernet3"));
  // The base class serves as a control without an answer: it gives an empty target and no opinion,
  // so the question passes on to "b".
  controls->intfStateControlIs("a", Mox::make<IntfStateControl>());
  controls->intfStateControlIs("b", Mox::make<FixedControl>(IntfStateControl::kVeto, "Ethernet2"));

  // The first control with an answer decides, as the core asks them.
  std::vector<std::string> asked;
  int verdict = IntfStateControl::kNoOpinion;
  Zenap::IntfId target;
  for (auto c = controls->intfStateControlIterator(); c; ++c) {
    asked.push_back(c.key());
    // Target and verdict are settled separately, and the first answer to each one stays. "b" gives
    // Ethernet2 and the veto, so the force and Ethernet3 from "c" are not used. The loop still
    // runs to the end so that the full order is recorded.
    if (target.empty()) target = c.value()->moveTargetIntf(intf("Ethernet1"));
    if (verdict == IntfStateControl::kNoOpinion) {
      verdict = c.value()->routerMoveVerdict(intf("Ethernet1"), intf("Ethernet4"));
    }
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(verdict, IntfStateControl::kVeto);
  EXPECT_EQ(target, intf("Ethernet2"));

  EXPECT_TRUE(controls->intfStateControlDel("b"));
  EXPECT_FALSE(controls->intfStateControlDel("b"));
  // Written out as try and catch because the message is compared too. Without the recorded
  // failure, a call that did not throw would pass unnoticed.
  try {
    controls->intfStateControlIs("d", nullptr);
    ADD_FAILURE() << "a null control was taken";
  } catch (const Mox::RangeException& e) {
    EXPECT_STREQ(e.what(),
                 "null _intfStateControl parameter to mutator for "
                 "IgmpSnooping::IntfStateControls::intfStateControl not allowed");
  }
}

}  // namespace
}  // namespace IgmpSnooping
