// The peer half of the merge: the reactors on the peer's VLAN status, its
// Ethernet groups and their member interfaces, and the counted IPv4 groups
// of the peer in the protocol status's peerGroupList.
#include <vector>

#include "IgmpSnooping/sync/IgmpSnoopingSyncSm.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSmTrace.h"
#include "Mox/Exception.h"

namespace Bridging::IgmpSnooping::Sync {

namespace {

// Runs `f` while reactor `r` delivers, keeping the reactor and its owner
// alive for the call (neither is held while it is still being built).
template <class R, class F>
void whileLive(R* r, F&& f) {
  auto* owner = r->owner();
  // A delivery that meets one of these conditions is dropped, not queued for later.
  if (!owner || r->moxZombie() || !r->notificationActive()) return;
  // `f` may delete reactors from their collections, so both ends are held. With a count of zero no
  // pointer is taken, because releasing it would delete the object.
  Mox::Ptr<typename R::OwnerType> keepOwner(owner->references() ? owner : nullptr);
  Mox::Ptr<R> keepSelf(r->references() ? r : nullptr);
  f();
}

}  // namespace

// --- the peer's VLAN status ----------------------------------------------------

void SyncVlanSm::peerVlanStatusIs(const Mox::Ptr<SyncVlanStatus const>& s) {
  // Setting the same status again, or clearing an already empty one, does not merge anything a
  // second time.
  if (peerVlanStatus_.entity() == s) return;
  if (!s) {
    peerVlanStatus_.del();
  } else if (peerVlanStatus_) {
    peerVlanStatus_.is(s);  // the rebinding merges the new status
  } else {
    // A first binding does not merge by itself, so the merge is started here, and only while this
    // machine is live and receiving notifications.
    peerVlanStatus_.is(s);
    if (!moxZombie() && notificationActive()) doPeerVlanStatusBound();
  }
  // Runs for a cleared, replaced and new status alike, and after the binding, so that
  // peerVlanStatus() already gives the new value.
  handlePeerVlanStatus();
}

void SyncVlanSm::doPeerVlanStatusGone() { peerVlanStatusIs(nullptr); }

void SyncVlanSm::doPeerVlanStatusBound() {
  if (!peerVlanStatus()) return;
  handlePeerRouterIntf();
  handlePeerEthGroup();
  // Comes after the merge of the listed members. It attaches a reactor to each group listed and
  // retracts the groups that only the earlier status had.
  doPeerEthGroupEntries();
}

// Without a peer status nothing of the peer stays: its groups are retracted
// (releasing their addresses) and the published router interfaces are
// decided again. With a new one, what only the previous one listed goes.
void SyncVlanSm::handlePeerVlanStatus() {
  SYNC_TRACE(8, "void " SYNC_SM "handlePeerVlanStatus()"
                    << " for vlan " << vlanId_);
  if (peerVlanStatus()) {
    SYNC_TRACE(8, "PeerVlanStatus is set");
    handlePeerEthGroup();
    handlePeerRouterIntf();
  } else {
    SYNC_TRACE(8, "PeerVlanStatus is NULL");
    peerEthGroupDelAll();
  }
  // The handlers above walk what the peer lists now and so cannot meet an interface it has stopped
  // listing. The review walks the published set instead.
  doPublishedRouterIntfReview();
}


void SyncVlanSm::doPeerEthGroupEntry(const Zenap::EthAddr& a) {
  handlePeerEthGroup(a);
  Mox::Ptr<SyncVlanStatus const> peer = peerVlanStatus();
  // Addition, replacement and removal of a group arrive through the same call; looking the address
  // up again tells them apart.
  if (Mox::Ptr<EthernetGroup> g = peer ? peer->ethGroup(a) : nullptr) {
    peerEthGroupIs(g);
  } else {
    peerEthGroupDel(a);
  }
}

void SyncVlanSm::doPeerEthGroupEntries() {
  Mox::Ptr<SyncVlanStatus const> peer = peerVlanStatus();
  if (!peer) return;
  // Binds first and retracts second. If the reactors stand for groups A and B and the peer now
  // lists B and C, this loop rebinds B and creates C, and the next one retracts A.
  for (auto g = peer->ethGroupIterator(); !g.done(); ++g) {
    if (g) peerEthGroupIs(g.value());
  }
  for (auto r = peerEthGroup_.iterator(); !r.done(); ++r) {
    if (r && !peer->ethGroupContains(r.key())) peerEthGroupDel(r.key());
  }
}

void SyncVlanSm::handlePeerEthGroup(const Zenap::EthAddr& a) {
  SYNC_TRACE(8, "void " SYNC_SM "handlePeerEthGroup(const Zenap::EthAddr&)"
                    << " for vlan " << vlanId_ << " addr: " << a);
  Mox::Ptr<SyncVlanStatus const> peer = peerVlanStatus();
  if (!peer) {
    SYNC_TRACE(8, " PeervlanStatus is NULL ");
    return;
  }
  Mox::Ptr<EthernetGroup> g = peer->ethGroup(a);
  if (!g) return;
  // Covers only members the peer lists now. A member that has gone is withdrawn by a call that
  // names it, such as handlePeerEthGroupIntfDel.
  for (auto i = g->groupIntfIterator(); !i.done(); ++i) {
    if (i) updateVlanEthGroupIntf(a, i.key());
  }
}

void SyncVlanSm::handlePeerEthGroup() {
  SYNC_TRACE(8, "void " SYNC_SM "handlePeerEthGroup()"
                    << " for vlan " << vlanId_);
  Mox::Ptr<SyncVlanStatus const> peer = peerVlanStatus();
  if (!peer) {
    SYNC_TRACE(8, " PeervlanStatus is NULL ");
    return;
  }
  for (auto g = peer->ethGroupIterator(); !g.done(); ++g) {
    if (g) handlePeerEthGroup(g.key());
  }
}

void SyncVlanSm::handlePeerEthGroupIntfDel(const Zenap::EthAddr& a, Zenap::IntfId i) {
  SYNC_TRACE(8, "void " SYNC_SM "handlePeerEthGroupIntfDel(const Zenap::EthAddr&, Zenap::IntfId)"
                    << " for vlan " << vlanId_ << ", addr: " << a << ", intfId: " << i);
  if (!vlanStatus_) return;
  // The peer link is decided by its own rules, so it never reaches the local membership test
  // below.
  if (isPeerLink(i)) {
    updateVlanEthGroupPeerLinkIntf(a, i, true);
    return;
  }
  // The peer's loss does not end a membership the local side has too: if both had the interface it
  // stays published, and if only the peer had it, it is withdrawn.
  if (localMember(a, i)) {
    doPublishPair(a, i);
  } else {
    doWithdrawPair(a, i);
  }
}

Mox::Ptr<SyncVlanSm::MoxPeerEthGroup> SyncVlanSm::peerEthGroupIs(
    const Mox::Ptr<EthernetGroup const>& g) {
  if (!g) {
    throw Mox::RangeException(
        "null _peerEthGroup parameter to mutator for "
        "Bridging::IgmpSnooping::Sync::SyncVlanSm::peerEthGroup not allowed\"");
  }
  const Zenap::EthAddr a = g->addr();
  // Must be read before the insertion, after which the address is always present. It separates a
  // new reactor, which needs doBound here, from a rebound one, which merges through
  // onNotifierRebound.
  const bool fresh = !peerEthGroup_.contains(a);
  Mox::Ptr<MoxPeerEthGroup> r = peerEthGroup_.is(a, g);  // a rebinding merges the group
  if (fresh && r) r->doBound();
  return r;
}

Mox::Ptr<EthernetGroup const> SyncVlanSm::peerEthGroupDel(const Zenap::EthAddr& a) {
  MoxPeerEthGroup* r = peerEthGroup_.reactor(a);
  if (!r) return nullptr;
  // Holds the reactor while it is taken out of the collection.
  Mox::Ptr<MoxPeerEthGroup> keep(r);
  Mox::Ptr<EthernetGroup const> g = r->notifier();
  // Must run before the deletion, as it still needs the reactor's owner, its group and its counted
  // members to withdraw them.
  r->handlePeerEthGroupDel();
  peerEthGroup_.del(a);
  return g;
}

void SyncVlanSm::peerEthGroupDelAll() {
  // Takes a fresh iterator each round, because every deletion changes the collection. Each round
  // removes the first entry, so the loop ends when none is left.
  while (peerEthGroup_.size()) {
    auto first = peerEthGroup_.iterator();
    peerEthGroupDel(first.key());
  }
}

// --- one peer group --------------------------------------------------------------

SyncVlanSm::MoxPeerEthGroup::MoxPeerEthGroup(SyncVlanSm* owner,
                                             const Mox::Ptr<EthernetGroup const>& group)
    : Reactor(owner, group), addr_(group ? group->addr() : Zenap::EthAddr()) {}

SyncVlanSm::MoxPeerEthGroup::~MoxPeerEthGroup() {
  // Members become zombies before they are released, so whileLive turns away a delivery that
  // arrives in between.
  moxMembersZombieIs(true);
  moxMembersRelease();
}

void SyncVlanSm::MoxPeerEthGroup::hasNotificationActiveIs(bool on) {
  Reactor::hasNotificationActiveIs(on);
  // Passed on to the members, because whileLive tests each reactor's own state and not its
  // owner's.
  moxMembersDeliveryIs(on);
}

void SyncVlanSm::MoxPeerEthGroup::moxDoZombieReactors(bool z) {
  moxMembersZombieIs(z);
  Reactor::moxDoZombieReactors(z);
}

void SyncVlanSm::MoxPeerEthGroup::onGroupIntf(Zenap::IntfId i) {
  whileLive(this, [&] {
    // Merges the interface into the published group first, then attaches or drops the member
    // reactor that counts its addresses.
    handlePeerEthGroupIntf(i);
    doGroupIntfEntry(i);
  });
}

void SyncVlanSm::MoxPeerEthGroup::onGroupIntf() {
  whileLive(this, [&] {
    handlePeerEthGroupIntf();
    doGroupIntfEntries();
  });
}

void SyncVlanSm::MoxPeerEthGroup::onNotifierRebound() {
  whileLive(this, [&] { doBound(); });
}

void SyncVlanSm::MoxPeerEthGroup::doBound() {
  if (!owner()) return;
  if (!moxZombie()) handlePeerEthGroupIntf();
  // Not tied to the zombie test above: the member reactors are brought into line with the group
  // either way.
  doGroupIntfEntries();
}

void SyncVlanSm::MoxPeerEthGroup::handlePeerEthGroupIntf(Zenap::IntfId i) {
  SYNC_TRACE(8, "void " SYNC_SM "MoxPeerEthGroup::handlePeerEthGroupIntf(Zenap::IntfId)"
                    << " " << addr_ << ", " << i);
  SyncVlanSm* sm = owner();
  if (!sm) return;
  if (!sm->peerVlanStatus()) {
    SYNC_TRACE(8, " PeervlanStatus is NULL ");
    return;
  }
  sm->updateVlanEthGroupIntf(addr_, i);
}

void SyncVlanSm::MoxPeerEthGroup::handlePeerEthGroupIntf() {
  SYNC_TRACE(8, "void " SYNC_SM "MoxPeerEthGroup::handlePeerEthGroupIntf()"
                    << " " << addr_);
  SyncVlanSm* sm = owner();
  if (!sm) return;
  if (!sm->peerVlanStatus()) {
    SYNC_TRACE(8, " PeervlanStatus is NULL ");
    return;
  }
  // Looks the group up by address in the peer's status instead of using the group this reactor is
  // bound to.
  sm->handlePeerEthGroup(addr_);
}

void SyncVlanSm::MoxPeerEthGroup::handlePeerEthGroupDel() {
  SyncVlanSm* sm = owner();
  SYNC_TRACE(8, "void " SYNC_SM "MoxPeerEthGroup::handlePeerEthGroupDel()"
                    << " for vlan " << (sm ? sm->vlanId() : Bridging::VlanId())
                    << " addr: " << addr_);
  if (!sm) return;
  // The members the group last listed, and those counted here in case the
  // group entity has gone meanwhile.
  std::set<Zenap::IntfId> members;
  if (Mox::Ptr<EthernetGroup const> g = notifier()) {
    for (auto i = g->groupIntfIterator(); !i.done(); ++i) members.insert(i.key());
  }
  for (auto c = groupIntf_.iterator(); !c.done(); ++c) members.insert(c.key());
  // The set names each interface once even if both sources had it. Its addresses are released
  // first, then its membership is withdrawn.
  for (const Zenap::IntfId& i : members) {
    if (MoxGroupIntf* c = groupIntf_.reactor(i)) c->handleGroupIntfDel();
    sm->handlePeerEthGroupIntfDel(addr_, i);
  }
  // Only after the loop, which still reaches the member reactors through this collection.
  groupIntf_.delAll();
}

void SyncVlanSm::MoxPeerEthGroup::doGroupIntfEntry(Zenap::IntfId i) {
  Mox::Ptr<EthernetGroup const> g = notifier();
  Mox::Ptr<InterfaceStatus> entry = g ? g->groupIntf(i) : nullptr;
  // A removed member arrives here as a missing entry and gives back its addresses.
  if (!entry) {
    doGroupIntfDel(i);
    return;
  }
  const bool fresh = !groupIntf_.contains(i);
  Mox::Ptr<MoxGroupIntf> c = groupIntf_.is(i, entry);  // a rebinding recounts
  if (fresh && c) c->handlePeerIgmpGroupIp();
}

// After a rebinding, an interface the group no longer lists is also
// withdrawn from the merged group unless another side keeps it.
void SyncVlanSm::MoxPeerEthGroup::doGroupIntfEntries() {
  Mox::Ptr<EthernetGroup const> g = notifier();
  if (g) {
    for (auto i = g->groupIntfIterator(); !i.done(); ++i) {
      if (i) doGroupIntfEntry(i.key());
    }
  }
  for (auto c = groupIntf_.iterator(); !c.done(); ++c) {
    // With no group at all, no counted interface passes as listed, so all of them are dropped.
    if (!c || (g && g->groupIntfContains(c.key()))) continue;
    const Zenap::IntfId i = c.key();
    doGroupIntfDel(i);
    // Asked after the member reactor has gone; updateVlanEthGroupIntf then decides whether the
    // interface stays.
    if (SyncVlanSm* sm = owner()) sm->updateVlanEthGroupIntf(addr_, i);
  }
}

void SyncVlanSm::MoxPeerEthGroup::doGroupIntfDel(Zenap::IntfId i) {
  MoxGroupIntf* c = groupIntf_.reactor(i);
  if (!c) return;
  Mox::Ptr<MoxGroupIntf> keep(c);
  // Gives the counted addresses back while the owner is still reachable; `keep` holds the reactor
  // past its removal.
  c->handleGroupIntfDel();
  groupIntf_.del(i);
}

// --- one member interface of a peer group --------------------------------------

SyncVlanSm::MoxPeerEthGroup::MoxGroupIntf::MoxGroupIntf(
    MoxPeerEthGroup* owner, const Mox::Ptr<InterfaceStatus const>& entry)
    : Reactor(owner, entry), intf_(entry ? entry->intf() : Zenap::IntfId()) {}

SyncVlanSm* SyncVlanSm::MoxPeerEthGroup::MoxGroupIntf::machine() const {
  // Two steps up, from member to group to machine. Callers must expect null if either is gone.
  return owner() ? owner()->owner() : nullptr;
}

void SyncVlanSm::MoxPeerEthGroup::MoxGroupIntf::onIntfAddr(Zenap::IpAddr a) {
  whileLive(this, [&] { handlePeerIgmpGroupIp(a); });
}
void SyncVlanSm::MoxPeerEthGroup::MoxGroupIntf::onIntfAddr() {
  whileLive(this, [&] { handlePeerIgmpGroupIp(); });
}
void SyncVlanSm::MoxPeerEthGroup::MoxGroupIntf::onNotifierRebound() {
  whileLive(this, [&] { handlePeerIgmpGroupIp(); });
}

void SyncVlanSm::MoxPeerEthGroup::MoxGroupIntf::handlePeerIgmpGroupIp(Zenap::IpAddr a) {
  SYNC_TRACE(8,
             "void " SYNC_SM "MoxPeerEthGroup::MoxGroupIntf::handlePeerIgmpGroupIp(Zenap::IpAddr)"
                 << " " << a);
  SyncVlanSm* sm = machine();
  if (!sm) return;
  Mox::Ptr<InterfaceStatus const> e = notifier();
  const bool listed = e && e->intfAddr(a);
  const bool was = counted(a);
  // Acts only on a difference between what is listed and what is counted, so repeated
  // notifications are harmless to the count: an address reported twice is added once.
  if (listed && !was) {
    counted_.insert(a);
    sm->addPeerIgmpGroupIp(a);
  } else if (!listed && was) {
    counted_.erase(a);
    sm->removePeerIgmpGroupIp(a);
  }
}

void SyncVlanSm::MoxPeerEthGroup::MoxGroupIntf::handlePeerIgmpGroupIp() {
  SYNC_TRACE(8, "void " SYNC_SM "MoxPeerEthGroup::MoxGroupIntf::handlePeerIgmpGroupIp()");
  // A copy, since the loop below alters `counted_`. Joined with the listed addresses it also
  // covers those that vanished: with X and Y counted and Y and Z listed, X is released, Y is
  // untouched and Z is added.
  std::set<Zenap::IpAddr> addrs = counted_;
  if (Mox::Ptr<InterfaceStatus const> e = notifier()) {
    for (auto a = e->intfAddrIterator(); !a.done(); ++a) addrs.insert(a.key());
  }
  for (const Zenap::IpAddr& a : addrs) handlePeerIgmpGroupIp(a);
}

void SyncVlanSm::MoxPeerEthGroup::MoxGroupIntf::handleGroupIntfDel() {
  SyncVlanSm* sm = machine();
  SYNC_TRACE(8, "void " SYNC_SM "MoxPeerEthGroup::MoxGroupIntf::handleGroupIntfDel()"
                    << " for vlan " << (sm ? sm->vlanId() : Bridging::VlanId())
                    << " addr: " << (owner() ? owner()->addr() : Zenap::EthAddr()));
  std::set<Zenap::IpAddr> addrs;
  // Emptying the set first means a second call finds nothing, so no address is given back twice.
  addrs.swap(counted_);
  if (!sm) return;
  for (const Zenap::IpAddr& a : addrs) sm->removePeerIgmpGroupIp(a);
}

// --- the counted addresses --------------------------------------------------------

void SyncVlanSm::addPeerIgmpGroupIp(Zenap::IpAddr a) {
  SYNC_TRACE(8, "void " SYNC_SM "addPeerIgmpGroupIp(Zenap::IpAddr)"
                    << " " << a);
  // Counts the member interfaces that list the address, with zero standing for none. Two
  // interfaces raise it to 2, but only the first publishes the address.
  const Mox::U32 n = igmpGroup_.get(a);
  if (n != 0) {
    igmpGroup_.set(a, n + 1);
    return;
  }
  igmpGroup_.set(a, 1);
  if (contextStatus_) contextStatus_->peerGroupListIs(a, true);
}

void SyncVlanSm::removePeerIgmpGroupIp(Zenap::IpAddr a) {
  SYNC_TRACE(8, "void " SYNC_SM "removePeerIgmpGroupIp(Zenap::IpAddr)"
                    << " " << a);
  const Mox::U32 n = igmpGroup_.get(a);
  // An address without a count is ignored, which keeps the unsigned number from wrapping below
  // zero.
  if (n == 0) return;
  if (n >= 2) {
    igmpGroup_.set(a, n - 1);
    return;
  }
  // Reached only at a count of 1. From 2 the address drops to 1 and stays published; the next
  // removal takes it off the list.
  igmpGroup_.erase(a);
  if (contextStatus_) contextStatus_->peerGroupListDel(a);
}

}  // namespace Bridging::IgmpSnooping::Sync
