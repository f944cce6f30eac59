// Arbitrary edits of the peer's and the local VLAN status, MLAG state and
// time, fed to one merge state machine. Besides not crashing, after every
// edit each published member other than the peer link is listed by one of
// the two sides and each listed member is published, and the peer group
// list holds exactly the addresses the peer lists.
//
// Input: a series of 4-byte edits (op, group, interface, address).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSm.h"
#include "IgmpSnooping/MlagInfo.h"
#include "Interface/EthIntfStatusDir.h"
#include "Kov/TimerWheel.h"
#include "ManualLoop.h"

namespace {

using namespace Bridging::IgmpSnooping;
using namespace Bridging::IgmpSnooping::Sync;

// Answers the state machine's MLAG questions from the name and a plain set. Po1, Po2 and Po3 count
// as MLAG interfaces; Peer1 does not, since it starts with "Pe".
class FuzzMlag : public ::IgmpSnooping::MlagInfo {
 public:
  bool isMlagIntf(const Zenap::IntfId& i) const override {
    return i.stringValue().rfind("Po", 0) == 0;
  }
  bool isMlagIntfDown(const Zenap::IntfId& i) const override { return down.count(i); }
  Zenap::IntfId peerLinkIntf() const override { return Zenap::IntfId("Peer1"); }
  std::set<Zenap::IntfId> down;
};

// Short tables make the edits meet on the same entries: the index bytes are reduced modulo 4 here
// and modulo 8 for the interfaces, so 9 picks entry 1 in both.
const Zenap::EthAddr kGroups[] = {Zenap::EthAddr(),
                                  Zenap::EthAddr(0x01, 0x00, 0x5e, 0x01, 0x01, 0x01),
                                  Zenap::EthAddr(0x01, 0x00, 0x5e, 0x01, 0x01, 0x02),
                                  Zenap::EthAddr(0xff, 0xff, 0xff, 0xff, 0xff, 0xff)};
const char* const kIntfs[] = {"", "Ethernet1", "Po1", "Po2", "Peer1", "Switch", "Cpu", "Po3"};

// Unlike assert, this still aborts when NDEBUG is defined.
void check(bool ok) {
  if (!ok) std::abort();
}

bool listedLocally(const Mox::Ptr<VlanStatus>& local, const Zenap::EthAddr& a, Zenap::IntfId i) {
  Mox::Ptr<Bridging::EthGroup> g = local->ethGroup(a);
  return g && g->intf(i);
}
// With no peer bound, nothing counts as listed by the peer.
bool listedByPeer(const Mox::Ptr<SyncVlanStatus const>& peer, const Zenap::EthAddr& a,
                  Zenap::IntfId i) {
  Mox::Ptr<EthernetGroup> g = peer ? peer->ethGroup(a) : nullptr;
  return g && g->groupIntfContains(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Mox::Testing::ManualLoop manual;
  auto wheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  auto local = Mox::make<VlanStatus>(Bridging::VlanId(10));
  auto published = Mox::make<VlanStatus>(Bridging::VlanId(10));
  auto adv = Mox::make<SyncVlanStatus>(Bridging::VlanId(10));
  auto peers = {Mox::make<SyncVlanStatus>(Bridging::VlanId(10)),
                Mox::make<SyncVlanStatus>(Bridging::VlanId(10))};
  Mox::Ptr<SyncVlanStatus> peerOf[2];
  size_t n = 0;
  for (const auto& p : peers) peerOf[n++] = p;
  auto context = Mox::make<IgmpContextStatus>(Bridging::VlanId(10), nullptr);
  auto ethDir = Mox::make<Interface::EthIntfStatusDir>(Mox::Name("eth"));
  auto mlag = Mox::make<FuzzMlag>();
  Mox::Ptr<SyncVlanSm> sm = syncVlanSmFactory(Bridging::VlanId(10), local, adv, published,
                                              peerOf[0], mlag, ethDir, wheel, context, nullptr);
  const Zenap::IntfId peerLink("Peer1");

  // One to three bytes left over at the end are ignored.
  for (size_t at = 0; at + 4 <= size; at += 4) {
    const uint8_t op = data[at];
    const Zenap::EthAddr& a = kGroups[data[at + 1] % 4];
    const Zenap::IntfId i(kIntfs[data[at + 2] % 8]);
    const Zenap::IpAddr addr(0xef000000u | data[at + 3]);
    // Bit 5 picks the peer status and the low four bits pick the edit, independently. Op 0x27
    // gives edit 7 on the second status. The picked status need not be the one bound to the state
    // machine, so edits can also build up a status that is bound later.
    Mox::Ptr<SyncVlanStatus> peer = peerOf[(op >> 5) & 1];
    switch (op % 16) {
      case 0:
        peer->ethGroupIs(a)->groupIntfIs(i);
        break;
      case 1:
        // The lookup does not create the group, so a delete for an absent group changes nothing.
        if (auto g = peer->ethGroup(a)) g->groupIntfDel(i);
        break;
      case 2:
        peer->ethGroupIs(a)->groupIntfIs(i)->intfAddrIs(addr, data[at + 3] & 1);
        break;
      case 3:
        if (auto g = peer->ethGroup(a)) {
          if (auto e = g->groupIntf(i)) e->intfAddrDel(addr);
        }
        break;
      case 4:
        peer->ethGroupDel(a);
        break;
      case 5:
        peer->routerIntfIs(i, data[at + 3] & 1);
        break;
      case 6:
        peer->routerIntfDel(i);
        break;
      case 7:
        // An odd fourth byte binds the picked status, replacing the one bound before; an even one
        // unbinds.
        sm->peerVlanStatusIs(data[at + 3] & 1 ? Mox::Ptr<SyncVlanStatus const>(peer) : nullptr);
        break;
      case 8:
        local->ethGroupIs(a)->intfIs(i, data[at + 3] & 1);
        break;
      case 9:
        if (auto g = local->ethGroup(a)) g->intfDel(i);
        break;
      case 10:
        local->ethGroupDel(a);
        break;
      case 11:
        local->routerIntfIs(i, data[at + 3] & 1);
        break;
      case 12:
        // Changing this set notifies nobody; the state machine sees the new answer only when it
        // next calls isMlagIntfDown.
        if (mlag->down.count(i)) {
          mlag->down.erase(i);
        } else {
          mlag->down.insert(i);
        }
        break;
      case 13:
        ethDir->intfStatusIs(i)->linkStateIs(Interface::LinkState(data[at + 3] % 3));
        break;
      case 14:
        manual.advanceBy(double(data[at + 3]) * 2.0);
        break;
      default:
        // The step is put back to 0 after the review, so it does not affect the edits that follow.
        manual.perReadStepIs(double(data[at + 3] % 4) * 0.25);
        sm->doReview();
        manual.perReadStepIs(0.0);
    }

    // Read again after each edit, since edit 7 may have changed it. The checks follow with no
    // clock move in between, so the published state has to be right as soon as the edit returns.
    Mox::Ptr<SyncVlanStatus const> bound = sm->peerVlanStatus();
    for (auto g = published->ethGroupIterator(); !g.done(); ++g) {
      // A published group must go together with its last member.
      check(g.value()->intfSize() > 0);
      for (auto m = g.value()->intfIterator(); !m.done(); ++m) {
        // The peer link may be published without either side listing it.
        if (m.key() == peerLink) continue;
        check(listedLocally(local, g.key(), m.key()) || listedByPeer(bound, g.key(), m.key()));
      }
    }
    for (auto g = local->ethGroupIterator(); !g.done(); ++g) {
      for (auto m = g.value()->intfIterator(); !m.done(); ++m) {
        // A local member whose value is false need not be published.
        if (m.key() == peerLink || !m.value()) continue;
        auto pg = published->ethGroup(g.key());
        check(pg && pg->intf(m.key()));
      }
    }
    std::set<Zenap::IpAddr> listed;
    if (bound) {
      for (auto g = bound->ethGroupIterator(); !g.done(); ++g) {
        for (auto m = g.value()->groupIntfIterator(); !m.done(); ++m) {
          auto pg = published->ethGroup(g.key());
          // The peer link gets no exception here: if the bound peer lists Peer1 in a group, it
          // must be published there.
          check(pg && pg->intf(m.key()));
          for (auto x = m.value()->intfAddrIterator(); !x.done(); ++x) {
            // A set, because the same address may stand under several groups or interfaces but
            // counts once. Entries with a false value are left out.
            if (x.value()) listed.insert(x.key());
          }
        }
      }
    }
    std::set<Zenap::IpAddr> counted;
    for (auto x = context->peerGroupListIterator(); !x.done(); ++x) counted.insert(x.key());
    // Equality catches both a missing address and a stale one. With no peer bound, the context's
    // list must be empty.
    check(listed == counted);
  }
  // Drops this reference while the statuses, the timer wheel and the clock given to the factory
  // still exist.
  sm = nullptr;
  return 0;
}
