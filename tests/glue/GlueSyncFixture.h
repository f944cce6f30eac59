// VLAN 10's glue on three ports with a confident core, and what the peer
// synchronisation would give it: the local and advertised entries, the
// switch-over to merged operation (the merge state machine and the review
// of the advertised IPv4 groups), and the published status to audit.
//
//   class MyTest : public GlueSyncFixture {};
//   TEST_F(MyTest, Foo) {
//     start();                                // glue, core, confident
//     switchOver();                           // merged: publishes into localEntry
//     report("Ethernet1", "239.1.1.1");
//     EXPECT_EQ(advAddrs(kMacA, "Ethernet1"), (Names{"239.1.1.1"}));
//   }
#pragma once

#include <set>
#include <string>
#include <vector>

#include "glue/GlueFixture.h"
#include "sync/SyncFixture.h"

namespace IgmpShim::Testing {

using Names = std::vector<std::string>;

inline const Zenap::EthAddr kMacA = Zenap::EthAddr(0x01, 0x00, 0x5e, 0x01, 0x01, 0x01);

class GlueSyncFixture : public GlueFixture {
 protected:
  // Ethernet1 and Ethernet3 untagged, Ethernet2 tagged; Ethernet3 is an MLAG
  // interface.
  void SetUp() override {
    threePortVlan10();
    mlag->mlag = {"Ethernet3"};
    mlag->peerLink = "Peer1";
  }
  ~GlueSyncFixture() override {
    if (glue) {
      glue->ipGroupSyncSmDel();
      glue->syncVlanSmDel();
    }
  }

  // The glue, with a core made confident by two general queries; leaves
  // take effect at once.
  void start() {
    sw.configE->immediateLeaveIs(true);
    glue = makeGlue(10);
    in("Ethernet1", Zenap::PktBuilder().src(Zenap::ip("10.0.0.254")).igmpV2Query());
    in("Ethernet1", Zenap::PktBuilder().src(Zenap::ip("10.0.0.254")).igmpV2Query());
    takeSent();
    ASSERT_EQ(glue->state(), Snoop::igmpSnoopingStateConfident);
  }
  // What the end of the initial synchronisation does: the glue publishes
  // into the local entry, the merge state machine and the review start.
  void switchOver() {
    glue->igmpVlanStatusIs(localEntry);
    glue->syncVlanSmIs(vid(10), localEntry, advEntry, published(), nullptr, mlag, sw.ethDir,
                       sw.wheel, glue->coreStatus(), glue.ptr());
    glue->ipGroupSyncSmIs(advEntry, manual.clock());
  }
  // What switching synchronisation off does to the glue.
  void switchOff() {
    glue->ipGroupSyncSmDel();
    glue->syncVlanSmDel();
    glue->igmpVlanStatusIs(published());
    glue->setupVlanStatusReview();
  }

  // A frame of VLAN 10 as the port carries it.
  void in(const char* port, Zenap::PktBuilder b) {
    if (std::string(port) == "Ethernet2") b.vlan(10);
    inject(port, b);
  }
  void report(const char* port, const char* group) {
    in(port, Zenap::PktBuilder().src(Zenap::ip("10.0.0.1")).igmpV2Report(Zenap::ip(group)));
  }
  void leave(const char* port, const char* group) {
    in(port, Zenap::PktBuilder().src(Zenap::ip("10.0.0.1")).igmpV2Leave(Zenap::ip(group)));
  }

  Mox::Ptr<Snoop::VlanStatus> published() const { return sw.statusE->vlanStatus(vid(10)); }
  // The IPv4 groups of an advertised entry; {"-"} when there is none.
  Names advAddrs(const Zenap::EthAddr& mac, const char* port) const {
    Mox::Ptr<Snoop::InterfaceStatus> e = glue->advIntfStatus(mac, intf(port));
    if (!e) return {"-"};
    Names out;
    for (auto a = e->intfAddrIterator(); !a.done(); ++a) out.push_back(a.key().stringValue());
    return out;
  }
  // The ports of a status's Ethernet group; {"-"} when there is none.
  static Names ports(const Mox::Ptr<Snoop::VlanStatus>& s, const Zenap::EthAddr& mac) {
    Mox::Ptr<Bridging::EthGroup> g = s->ethGroup(mac);
    if (!g) return {"-"};
    Names out;
    for (auto i = g->intfIterator(); !i.done(); ++i) out.push_back(i.key().stringValue());
    return out;
  }
  // Runs one turn of the event loop at the current time.
  bool turn() { return manual.loop().runOnce(0.0); }

  Mox::Ptr<Bridging::IgmpSnooping::Sync::Testing::TestMlagInfo> mlag =
      Mox::make<Bridging::IgmpSnooping::Sync::Testing::TestMlagInfo>();
  Mox::Ptr<Snoop::Status> local = Mox::make<Snoop::Status>("localStatus");
  Mox::Ptr<Snoop::VlanStatus> localEntry = local->vlanStatusIs(vid(10));
  Mox::Ptr<Snoop::SyncStatus> advStatus = [this] {
    sw.adv = Mox::make<Snoop::SyncStatus>("advStatus");
    return sw.adv;
  }();
  Mox::Ptr<Snoop::SyncVlanStatus> advEntry = advStatus->vlanStatusIs(vid(10));
  Mox::Ptr<GlueVlanSm> glue;
};

}  // namespace IgmpShim::Testing
