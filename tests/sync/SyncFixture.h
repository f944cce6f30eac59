// The peer state merge of VLAN 10 on real status entities and a manual clock:
// the test writes the local status as the VLAN glue would and the peer's
// status as the switch glue hands it in, and reads the published and the
// advertised status.
//
//   class MyTest : public SyncFixture {};
//   TEST_F(MyTest, Foo) {
//     start();                                  // the merge state machine
//     localJoin(kGroupA, "Po1");
//     peerJoin(kGroupA, "Po2", {"239.1.1.1"});
//     EXPECT_EQ(inPublished(kGroupA), (Names{"Po1", "Po2"}));
//   }
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "CaptureSinks.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSm.h"
#include "IgmpSnooping/MlagInfo.h"
#include "Interface/EthIntfStatusDir.h"
#include "Kov/TimerWheel.h"
#include "ManualLoop.h"

namespace Bridging::IgmpSnooping::Sync::Testing {

using Names = std::vector<std::string>;

inline Zenap::IntfId intf(const std::string& name) { return Zenap::IntfId(name); }
inline Zenap::IpAddr ip(const char* dotted) { return Zenap::IpAddr(std::string_view(dotted)); }
inline Zenap::EthAddr mac(const char* text) { return Zenap::EthAddr(std::string_view(text)); }

inline const Zenap::EthAddr kGroupA = Zenap::EthAddr(0x01, 0x00, 0x5e, 0x01, 0x01, 0x01);
inline const Zenap::EthAddr kGroupB = Zenap::EthAddr(0x01, 0x00, 0x5e, 0x01, 0x01, 0x02);
inline const Zenap::EthAddr kGroupC = Zenap::EthAddr(0x01, 0x00, 0x5e, 0x01, 0x01, 0x03);

// MLAG facts set by the test: the MLAG interfaces, those down in the MLAG
// state, and the peer link.
class TestMlagInfo : public ::IgmpSnooping::MlagInfo {
 public:
  bool isMlagIntf(const Zenap::IntfId& i) const override { return mlag.count(i.stringValue()); }
  bool isMlagIntfDown(const Zenap::IntfId& i) const override { return down.count(i.stringValue()); }
  Zenap::IntfId peerLinkIntf() const override { return Zenap::IntfId(peerLink); }

  std::set<std::string> mlag;
  std::set<std::string> down;
  std::string peerLink;
};

// The VLAN glue's side: the IPv4 groups it holds per (group, interface),
// copied into the advertised member entry as the glue does; every call is
// recorded.
class TestParent : public SyncVlanParent {
 public:
  void updateIgmpGroupIpAddr(const Zenap::EthAddr& a, Zenap::IntfId i, bool prune) override {
    calls.emplace_back(a, i.stringValue(), prune);
    if (!adv) return;
    Mox::Ptr<EthernetGroup> g = adv->ethGroup(a);
    Mox::Ptr<InterfaceStatus> e = g ? g->groupIntf(i) : nullptr;
    if (!e) return;
    const std::set<Zenap::IpAddr>& held = ips[{a, i.stringValue()}];
    if (prune) {
      for (auto c = e->intfAddrIterator(); !c.done(); ++c) {
        if (!held.count(c.key())) e->intfAddrDel(c.key());
      }
    }
    for (const Zenap::IpAddr& x : held) e->intfAddrIs(x, true);
  }

  Mox::Ptr<SyncVlanStatus> adv;
  std::map<std::pair<Zenap::EthAddr, std::string>, std::set<Zenap::IpAddr>> ips;
  std::vector<std::tuple<Zenap::EthAddr, std::string, bool>> calls;
};

// The members of a published group, in order ("-": no group), and the
// router interfaces.
inline Names members(const Mox::Ptr<VlanStatus>& s, const Zenap::EthAddr& a) {
  Mox::Ptr<Bridging::EthGroup> g = s->ethGroup(a);
  if (!g) return {"-"};
  Names out;
  for (auto i = g->intfIterator(); !i.done(); ++i) {
    out.push_back(i.key().stringValue() + (i.value() ? "" : "=false"));
  }
  return out;
}
inline Names routers(const Mox::Ptr<VlanStatus>& s) {
  Names out;
  for (auto i = s->routerIntfIterator(); !i.done(); ++i) out.push_back(i.key().stringValue());
  return out;
}

class SyncFixture : public ::testing::Test {
 protected:
  // Po1 and Po2 are MLAG interfaces (up), Peer1 is the peer link.
  SyncFixture() {
    parent.adv = adv;
    mlag->mlag = {"Po1", "Po2"};
    mlag->peerLink = "Peer1";
  }
  ~SyncFixture() override { sm = nullptr; }

  // The merge state machine, as the VLAN glue builds it; the peer's status
  // is handed in only when `withPeer`.
  void start(bool withPeer = true) {
    sm = syncVlanSmFactory(Bridging::VlanId(10), local, adv, published,
                           withPeer ? Mox::Ptr<SyncVlanStatus const>(peer) : nullptr, mlag, ethDir,
                           wheel, context, &parent);
  }

  void localJoin(const Zenap::EthAddr& a, const std::string& i) {
    local->ethGroupIs(a)->intfIs(intf(i), true);
  }
  // As the VLAN glue leaves: the interface, then the group once it is empty.
  void localLeave(const Zenap::EthAddr& a, const std::string& i) {
    Mox::Ptr<Bridging::EthGroup> g = local->ethGroup(a);
    if (!g) return;
    g->intfDel(intf(i));
    if (g->intfSize() == 0) local->ethGroupDel(a);
  }
  void peerJoin(const Zenap::EthAddr& a, const std::string& i,
                std::initializer_list<const char*> addrs = {}) {
    Mox::Ptr<InterfaceStatus> e = peer->ethGroupIs(a)->groupIntfIs(intf(i));
    for (const char* x : addrs) e->intfAddrIs(ip(x), true);
  }
  void peerLeave(const Zenap::EthAddr& a, const std::string& i) {
    Mox::Ptr<EthernetGroup> g = peer->ethGroup(a);
    if (!g) return;
    g->groupIntfDel(intf(i));
    if (g->groupIntfSize() == 0) peer->ethGroupDel(a);
  }

  // The members of a group of the published or advertised status, in order;
  // an absent group reads as "-".
  Names inPublished(const Zenap::EthAddr& a) const { return members(published, a); }
  Names inAdvertised(const Zenap::EthAddr& a) const {
    Mox::Ptr<EthernetGroup> g = adv->ethGroup(a);
    if (!g) return {"-"};
    Names out;
    for (auto i = g->groupIntfIterator(); !i.done(); ++i) out.push_back(i.key().stringValue());
    return out;
  }
  Names advRouters() const {
    Names out;
    for (auto i = adv->routerIntfIterator(); !i.done(); ++i) out.push_back(i.key().stringValue());
    return out;
  }
  Names peerGroups() const {
    Names out;
    for (auto i = context->peerGroupListIterator(); !i.done(); ++i) {
      out.push_back(Mox::toText(i.key()));
    }
    return out;
  }

  Mox::Testing::ManualLoop manual;
  Mox::Testing::CaptureTraceSink trace{"IgmpSnoopingSync"};
  Mox::Ptr<Kov::TimerWheel> wheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  Mox::Ptr<VlanStatus> local = Mox::make<VlanStatus>(Bridging::VlanId(10));
  Mox::Ptr<VlanStatus> published = Mox::make<VlanStatus>(Bridging::VlanId(10));
  Mox::Ptr<SyncVlanStatus> adv = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  Mox::Ptr<SyncVlanStatus> peer = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  Mox::Ptr<IgmpContextStatus> context = Mox::make<IgmpContextStatus>(Bridging::VlanId(10), nullptr);
  Mox::Ptr<Interface::EthIntfStatusDir> ethDir =
      Mox::make<Interface::EthIntfStatusDir>(Mox::Name("ethIntfStatusDir"));
  Mox::Ptr<TestMlagInfo> mlag = Mox::make<TestMlagInfo>();
  TestParent parent;
  Mox::Ptr<SyncVlanSm> sm;
};

}  // namespace Bridging::IgmpSnooping::Sync::Testing
