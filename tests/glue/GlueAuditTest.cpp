// The audit of the published status after peer synchronisation is switched
// off: router ports at once, then the sliced output and input passes over
// the Ethernet groups, which must reach every pair in every complete pass
// whatever vanishes between two slices.
#include <gtest/gtest.h>

#include <sstream>

#include "glue/GlueSyncFixture.h"

namespace IgmpShim::Testing {
namespace {

using Zenap::ip;
using Zenap::PktBuilder;

inline const Zenap::EthAddr kMacB = Zenap::EthAddr(0x01, 0x00, 0x5e, 0x01, 0x01, 0x02);

class GlueAuditTest : public GlueSyncFixture {
 protected:
  Names routers() const {
    Names out;
    for (auto i = published()->routerIntfIterator(); !i.done(); ++i) {
      out.push_back(i.key().stringValue());
    }
    return out;
  }
  // Every difference between the published groups and the glue's own:
  // "group: published ports / own ports".
  Names drift() const {
    Names out;
    auto own = [this](const Zenap::EthAddr& mac) {
      Mox::Ptr<EthernetGroup> g = glue->ethernetGroup(mac);
      if (!g) return Names{"-"};
      Names p;
      for (auto i = g->groupIntfIterator(); !i.done(); ++i) p.push_back(i.key().stringValue());
      return p;
    };
    auto check = [&](const Zenap::EthAddr& mac) {
      const Names a = ports(published(), mac);
      const Names b = own(mac);
      if (a == b) return;
      std::ostringstream os;
      os << mac << ":";
      for (const std::string& s : a) os << " " << s;
      os << " /";
      for (const std::string& s : b) os << " " << s;
      out.push_back(os.str());
    };
    for (auto g = published()->ethGroupIterator(); !g.done(); ++g) check(g.key());
    for (auto g = glue->ethernetGroupIterator(); !g.done(); ++g) {
      if (!published()->ethGroup(g.key())) check(g.key());
    }
    return out;
  }
};

TEST_F(GlueAuditTest, SyncOffRemovesWhatOnlyThePeerHadAndAddsWhatIsMissing) {
  start();
  report("Ethernet1", "239.1.1.1");
  report("Ethernet2", "239.1.1.1");
  in("Ethernet2", PktBuilder().src(ip("10.0.0.9")).pimHello());
  switchOver();
  // What the merge left in the published status: a group and a member only
  // the peer had, router ports of the peer and of the merge, and a member
  // the glue holds that went missing.
  Mox::Ptr<Snoop::VlanStatus> pub = published();
  pub->ethGroupIs(kMacB)->intfIs(intf("Ethernet3"), true);
  pub->ethGroupIs(kMacB)->intfIs(intf("Peer1"), true);
  pub->ethGroupIs(kMacA)->intfIs(intf("Peer1"), true);
  pub->ethGroup(kMacA)->intfDel(intf("Ethernet2"));
  pub->routerIntfIs(intf("Ethernet3"), true);
  pub->routerIntfIs(switchIntfId(), true);
  pub->routerIntfIs(cpuIntfId(), true);

  switchOff();
  // Ethernet1 has the querier, Ethernet2 a PIM router.
  EXPECT_EQ(routers(), (Names{"Ethernet1", "Ethernet2"}));
  EXPECT_EQ(ports(pub, kMacB), (Names{"Ethernet3", "Peer1"}));
  EXPECT_EQ(glue->fwkType()->get(*glue, "reviewOutputDone"), "false");

  // The review timer's first wake-up runs the output pass; the input pass
  // follows at once.
  manual.advanceBy(0.1);
  EXPECT_EQ(ports(pub, kMacB), (Names{"-"}));
  EXPECT_EQ(ports(pub, kMacA), (Names{"Ethernet1", "Ethernet2"}));
  EXPECT_TRUE(glue->reviewOutputDone());
  EXPECT_TRUE(glue->reviewInputDone());
  EXPECT_TRUE(trace.contains("Finished VlanStatus Output review"));
  EXPECT_TRUE(trace.contains("Finished Input VlanStatus review"));
  // From here on the glue publishes into the published status directly.
  report("Ethernet3", "239.1.1.1");
  EXPECT_EQ(ports(pub, kMacA), (Names{"Ethernet1", "Ethernet2", "Ethernet3"}));
}

TEST_F(GlueAuditTest, EmptyStatusEndsTheOutputPassAndTheInputPassFollowsAtOnce) {
  start();
  report("Ethernet3", "239.1.1.1");
  published()->ethGroupDel(kMacA);
  glue->setupVlanStatusReview();
  manual.time().timeIs(glue->clockTime());
  ASSERT_TRUE(turn());
  EXPECT_TRUE(trace.contains("Nothing to review"));
  EXPECT_TRUE(glue->reviewOutputDone());
  EXPECT_FALSE(glue->reviewInputDone());
  EXPECT_EQ(glue->clockTime(), manual.now());
  ASSERT_TRUE(turn());
  EXPECT_EQ(ports(published(), kMacA), (Names{"Ethernet3"}));
  EXPECT_TRUE(glue->reviewInputDone());
}

TEST_F(GlueAuditTest, WithoutAStatusTheAuditWaitsForTheNextStart) {
  start();
  report("Ethernet1", "239.1.1.1");
  glue->setupVlanStatusReview();
  Mox::Ptr<Snoop::VlanStatus> pub = published();
  glue->igmpVlanStatusIs(nullptr);
  manual.advanceBy(10.0);
  EXPECT_FALSE(glue->reviewOutputDone());
  pub->ethGroupIs(kMacB)->intfIs(intf("Peer1"), true);
  glue->igmpVlanStatusIs(pub);
  glue->setupVlanStatusReview();
  manual.advanceBy(10.0);
  EXPECT_TRUE(glue->reviewInputDone());
  EXPECT_EQ(ports(pub, kMacB), (Names{"-"}));
}

// What happens between two slices of a pass.
enum class Between {
  nothing,
  bookmarkedPort,          // the pair the next slice starts at goes
  bookmarkedGroup,         // its whole group goes
  nextGroup,               // the group after it goes
  bookmarkedAndNextGroup,  // both go
  everythingAfter,         // nothing is left from the bookmark on
  restart,                 // synchronisation on and off again: the merge left a
                           // stray member before the bookmark, and the audit
                           // starts again
};

struct SlicedCase {
  const char* name;
  bool inputPass;  // the slices are cut in the input pass, else in the output pass
  Between between;
};
void PrintTo(const SlicedCase& c, std::ostream* os) { *os << c.name; }

// Own groups 239.2.2.1..4 on Ethernet1..4, none of them published; for the
// output pass the published status holds stray groups 01:00:5e:03:03:01..4
// on the four ports instead. Each Mox::now() moves the time on, so
// a slice visits a few pairs; the table cuts in once a bookmark stands
// inside a group, and after the pass the published status must be exactly
// what the glue holds.
class GlueAuditSliceTest : public GlueAuditTest, public ::testing::WithParamInterface<SlicedCase> {
 protected:
  static constexpr int kGroups = 4;
  static Zenap::EthAddr ownMac(int n) { return IpToEthGroupMap(ip(group(n).c_str())); }
  static std::string group(int n) { return "239.2.2." + std::to_string(n); }
  static Zenap::EthAddr strayMac(int n) {
    return Zenap::EthAddr(0x01, 0x00, 0x5e, 0x03, 0x03, Mox::U8(n));
  }
  std::string groupOf(const Zenap::EthAddr& mac) const {
    for (int n = 1; n <= kGroups; ++n) {
      if (ownMac(n) == mac) return group(n);
    }
    return "";
  }

  // The ports of a group in the collection the pass walks.
  Names walkedPorts(const Zenap::EthAddr& mac) const {
    if (!GetParam().inputPass) return ports(published(), mac);
    Names out;
    if (Mox::Ptr<EthernetGroup> g = glue->ethernetGroup(mac)) {
      for (auto i = g->groupIntfIterator(); !i.done(); ++i) out.push_back(i.key().stringValue());
    }
    return out;
  }
  bool inPass() const {
    return GetParam().inputPass ? glue->reviewOutputDone() && !glue->reviewInputDone()
                                : !glue->reviewOutputDone();
  }
  // Every group starts at Ethernet1 (the output pass removes what it visits).
  bool bookmarkInsideGroup() const {
    return !glue->bookmarkGrp().isZero() && !glue->bookmarkIntf().empty() &&
           glue->bookmarkIntf() != intf("Ethernet1");
  }
  // The group after `mac` in the walked collection; zero when none.
  Zenap::EthAddr after(const Zenap::EthAddr& mac) const {
    if (!GetParam().inputPass) {
      auto g = published()->ethGroupIterator(mac);
      if (!g.done() && g.key() == mac) ++g;
      return g.done() ? Zenap::EthAddr() : g.key();
    }
    for (auto g = glue->ethernetGroupIterator(); !g.done(); ++g) {
      if (g.key() > mac) return g.key();
    }
    return Zenap::EthAddr();
  }
  // A pair leaves: from the status in the output pass, by a leave in the
  // core (the ordinary rules) in the input pass. Nothing here turns the
  // event loop, so the next slice sees the deletion complete.
  void dropPort(const Zenap::EthAddr& mac, const std::string& port) {
    if (GetParam().inputPass) {
      glue->coreSm()->doIgmpGroupNoInfo(ip(groupOf(mac).c_str()), intf(port.c_str()),
                                        ip("10.0.0.1"));
    } else if (Mox::Ptr<Bridging::EthGroup> g = published()->ethGroup(mac)) {
      g->intfDel(intf(port.c_str()));
      if (g->intfSize() == 0) published()->ethGroupDel(mac);
    }
  }
  void dropGroup(const Zenap::EthAddr& mac) {
    for (const std::string& p : walkedPorts(mac)) dropPort(mac, p);
  }
};

TEST_P(GlueAuditSliceTest, EveryPairIsAuditedInEveryCompletePass) {
  const SlicedCase& c = GetParam();
  addPort("Ethernet4", 10);
  vlanPort(10, "Ethernet4", false);
  start();
  const char* kPorts[] = {"Ethernet1", "Ethernet2", "Ethernet3", "Ethernet4"};
  for (int n = 1; n <= kGroups; ++n) {
    for (const char* p : kPorts) report(p, group(n).c_str());
  }
  Mox::Ptr<Snoop::VlanStatus> pub = published();
  for (int n = 1; n <= kGroups; ++n) {
    pub->ethGroupDel(ownMac(n));
    if (c.inputPass) continue;
    for (const char* p : kPorts) pub->ethGroupIs(strayMac(n))->intfIs(intf(p), true);
  }
  glue->setupVlanStatusReview();
  manual.time().timeIs(glue->clockTime());
  manual.perReadStepIs(0.2);
  // Cut in once the bookmark stands inside a group with groups before and
  // after it.
  auto cutIn = [this] {
    const Zenap::EthAddr first = GetParam().inputPass ? ownMac(1) : strayMac(1);
    return inPass() && bookmarkInsideGroup() && glue->bookmarkGrp() != first &&
           !after(glue->bookmarkGrp()).isZero();
  };
  while (!cutIn()) {
    const Mox::Seconds t0 = manual.now();
    ASSERT_TRUE(turn()) << "no sliced pass";
    if (glue->bookmarkGrp().isZero()) continue;
    // A slice runs for its budget and one pair more at most, and the next
    // one comes at once.
    EXPECT_GE(manual.now() - t0, GlueVlanSm::reviewQuantum);
    EXPECT_LT(manual.now() - t0, GlueVlanSm::reviewQuantum + 1.0);
    EXPECT_LE(glue->clockTime(), manual.now());
  }

  const Zenap::EthAddr bm = glue->bookmarkGrp();
  const std::string bmPort = glue->bookmarkIntf().stringValue();
  switch (c.between) {
    case Between::nothing:
      break;
    case Between::bookmarkedPort:
      dropPort(bm, bmPort);
      break;
    case Between::bookmarkedGroup:
      dropGroup(bm);
      break;
    case Between::nextGroup:
      ASSERT_FALSE(after(bm).isZero());
      dropGroup(after(bm));
      break;
    case Between::bookmarkedAndNextGroup: {
      const Zenap::EthAddr next = after(bm);
      dropGroup(bm);
      if (!next.isZero()) dropGroup(next);
      break;
    }
    case Between::everythingAfter:
      for (Zenap::EthAddr g = bm; !g.isZero();) {
        const Zenap::EthAddr next = after(g);
        dropGroup(g);
        g = next;
      }
      break;
    case Between::restart:
      // A stray member in the first group, which the pass has left behind.
      pub->ethGroupIs(c.inputPass ? ownMac(1) : strayMac(1))->intfIs(intf("Peer1"), true);
      glue->setupVlanStatusReview();
      break;
  }
  while (turn()) {
  }
  manual.perReadStepIs(0.0);
  EXPECT_TRUE(glue->reviewOutputDone());
  EXPECT_TRUE(glue->reviewInputDone());
  EXPECT_EQ(drift(), Names{});
  EXPECT_TRUE(glue->bookmarkGrp().isZero());
}

const SlicedCase kSlicedCases[] = {
    {"OutputNothing", false, Between::nothing},
    {"OutputBookmarkedPort", false, Between::bookmarkedPort},
    {"OutputBookmarkedGroup", false, Between::bookmarkedGroup},
    {"OutputNextGroup", false, Between::nextGroup},
    {"OutputBookmarkedAndNextGroup", false, Between::bookmarkedAndNextGroup},
    {"OutputEverythingAfter", false, Between::everythingAfter},
    {"OutputRestart", false, Between::restart},
    {"InputNothing", true, Between::nothing},
    {"InputBookmarkedPort", true, Between::bookmarkedPort},
    {"InputBookmarkedGroup", true, Between::bookmarkedGroup},
    {"InputNextGroup", true, Between::nextGroup},
    {"InputEverythingAfter", true, Between::everythingAfter},
    {"InputRestart", true, Between::restart},
};

INSTANTIATE_TEST_SUITE_P(Deletions, GlueAuditSliceTest, ::testing::ValuesIn(kSlicedCases),
                         [](const ::testing::TestParamInfo<SlicedCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace IgmpShim::Testing
