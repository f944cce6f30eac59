// Two merge state machines as the two switches of an MLAG pair: each one's
// advertised status is the other's peer status.
#include "Mox/Type.h"
#include "sync/SyncFixture.h"

namespace Bridging::IgmpSnooping::Sync::Testing {
namespace {

// One switch of the pair. It makes its own statuses and MLAG view and takes only the timer wheel
// from outside, so the two switches influence each other through their advertised statuses alone.
struct Switch {
  explicit Switch(const Mox::Ptr<Kov::TimerWheel>& wheel) : wheel(wheel) {
    mlag->mlag = {"Po1"};
    mlag->peerLink = "Peer1";
    parent.adv = adv;
  }
  // Separate from the constructor because each side needs the other's advertised status, which
  // exists only once both switches are constructed.
  void start(const Mox::Ptr<SyncVlanStatus const>& peer) {
    sm = syncVlanSmFactory(Bridging::VlanId(10), local, adv, published, peer, mlag, nullptr, wheel,
                           context, &parent);
  }
  Mox::Ptr<Kov::TimerWheel> wheel;
  Mox::Ptr<VlanStatus> local = Mox::make<VlanStatus>(Bridging::VlanId(10));
  Mox::Ptr<VlanStatus> published = Mox::make<VlanStatus>(Bridging::VlanId(10));
  Mox::Ptr<SyncVlanStatus> adv = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  Mox::Ptr<IgmpContextStatus> context = Mox::make<IgmpContextStatus>(Bridging::VlanId(10), nullptr);
  Mox::Ptr<TestMlagInfo> mlag = Mox::make<TestMlagInfo>();
  TestParent parent;
  // Declared last and so released first, while parent, passed to it as a plain address, still
  // exists.
  Mox::Ptr<SyncVlanSm> sm;
};

class SyncPairTest : public ::testing::Test {
 protected:
  SyncPairTest() {
    one.start(two.adv);
    two.start(one.adv);
  }
  // Both merges end before any status goes. Members are destroyed in reverse order, so two would
  // otherwise drop its advertised status while one was still merging from it.
  ~SyncPairTest() override {
    one.sm = nullptr;
    two.sm = nullptr;
  }
  Mox::Testing::ManualLoop manual;
  // One wheel on the manual clock serves both switches, so a single advance moves both. It must be
  // declared after manual and before the switches that copy it.
  Mox::Ptr<Kov::TimerWheel> wheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  Switch one{wheel};
  Switch two{wheel};
};

TEST_F(SyncPairTest, AHostOnAnMlagPortIsPublishedOnBothSwitches) {
  one.local->ethGroupIs(kGroupA)->intfIs(intf("Po1"), true);
  two.local->ethGroupIs(kGroupA)->intfIs(intf("Ethernet2"), true);
  EXPECT_EQ(members(one.published, kGroupA), (Names{"Ethernet2", "Po1"}));
  EXPECT_EQ(members(two.published, kGroupA), (Names{"Ethernet2", "Po1"}));
  // Neither advertises the peer link, so neither publishes it.
  one.local->ethGroup(kGroupA)->intfIs(intf("Peer1"), true);
  EXPECT_EQ(members(two.published, kGroupA), (Names{"Ethernet2", "Po1"}));
}

TEST_F(SyncPairTest, ADownMlagPortStaysPublishedOnThePeerFor260s) {
  const Mox::Seconds t0 = manual.now();
  one.local->ethGroupIs(kGroupA)->intfIs(intf("Po1"), true);
  // The port has to be down before the membership goes; an interface that is up is withdrawn at
  // once and no keepalive starts.
  one.mlag->down = {"Po1"};
  one.local->ethGroupDel(kGroupA);  // the membership is lost while down
  EXPECT_EQ(members(one.published, kGroupA), (Names{"Peer1"}));
  EXPECT_EQ(members(two.published, kGroupA), (Names{"Po1"}));
  manual.advanceTo(t0 + 259.9);
  EXPECT_EQ(members(two.published, kGroupA), (Names{"Po1"}));
  // Only one runs a keepalive here. Its expiry at 260 s takes Po1 out of its advertised status,
  // and two drops Po1 in the same step because it sees its peer's listing go.
  manual.advanceTo(t0 + 260.0);
  EXPECT_EQ(members(one.published, kGroupA), (Names{"-"}));
  EXPECT_EQ(members(two.published, kGroupA), (Names{"-"}));
}

TEST_F(SyncPairTest, TheMergeIsBuiltByName) {
  const Mox::Type* t =
      Mox::TypeRegistry::instance().type("Bridging::IgmpSnooping::Sync::SyncVlanSm");
  ASSERT_TRUE(t);
  // Arguments are matched by attribute name; plain values such as the VLAN are given as text,
  // objects as pointers.
  Mox::Ptr<Mox::PtrInterface> o = t->instance(Mox::Args{{"vlanId", "20"},
                                                        {"localVlanStatus", one.local},
                                                        {"advVlanStatus", one.adv},
                                                        {"vlanStatus", one.published},
                                                        {"peerVlanStatus", two.adv},
                                                        {"mlagInfo", one.mlag},
                                                        {"ethIntfStatusDir", nullptr},
                                                        {"timerWheel", wheel},
                                                        {"contextStatus", one.context},
                                                        {"parentSm", nullptr}});
  // A borrowed pointer: o keeps the state machine alive to the end of the test.
  auto* sm = dynamic_cast<SyncVlanSm*>(o.ptr());
  ASSERT_TRUE(sm);
  EXPECT_EQ(t->get(*sm, "vlanId"), "20");
  EXPECT_EQ(t->get(*sm, "mlagIntfDownTimeout"), "260");
  // Set as text and read back below through the typed getter, which shows that both reach the same
  // attribute.
  t->set(*sm, "mlagIntfDownTimeout", "30");
  EXPECT_EQ(sm->mlagIntfDownTimeout(), 30.0);
  EXPECT_TRUE(Mox::TypeRegistry::instance().type("Bridging::IgmpSnooping::Sync::MlagIntfDownSm"));
  EXPECT_TRUE(Mox::TypeRegistry::instance().type("Bridging::IgmpSnooping::Sync::IntfToEthAddrCol"));
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Sync::Testing
