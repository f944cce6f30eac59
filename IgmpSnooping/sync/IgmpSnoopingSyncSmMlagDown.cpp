// Down MLAG interfaces: the record of what stays advertised for each, and
// its keepalive.
#include "IgmpSnooping/sync/IgmpSnoopingSyncSm.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSmTrace.h"
#include "Mox/Accessors.h"

namespace Bridging::IgmpSnooping::Sync {

// --- the records -----------------------------------------------------------------

Mox::ValidPtr<MlagIntfDownSm> SyncVlanSm::mlagIntfDownSmIs(
    Zenap::IntfId i, SyncVlanSm* parentSm, const Mox::Ptr<IntfToEthAddrCol>& col,
    const Mox::Ptr<Kov::TimerWheel const>& wheel) {
  // The first function runs when the interface already has a keepalive and only compares
  // arguments; the second builds one when it has none. Parent, collection and wheel are fixed at
  // construction, so calling again with different ones is an error, not an update.
  return mlagIntfDownSm_.is(
      i,
      [&](MlagIntfDownSm& cur) {
        Mox::requireSameArg("_parentSm", static_cast<const void*>(parentSm),
                            static_cast<const void*>(cur.parentSm()));
        Mox::requireSameArg("_col", col, cur.col());
        Mox::requireSameArg("_timerWheel", wheel, cur.timerWheel());
      },
      [&] { return Mox::make<MlagIntfDownSm>(i, parentSm, col, wheel); });
}

Mox::Ptr<IntfToEthAddrCol> SyncVlanSm::doMlagIntfDownStatusIs(Zenap::IntfId i) {
  Mox::Ptr<IntfToEthAddrCol> col = mlagIntfDownStatus_.get(i);
  if (!col) {
    SYNC_TRACE(8, "mlagIntDownStatus: add intf " << i);
    col = Mox::make<IntfToEthAddrCol>(i);
    mlagIntfDownStatus_.set(i, col);
  }
  return col;
}

void SyncVlanSm::doMlagIntfDownKeepalive(Zenap::IntfId i, const Mox::Ptr<IntfToEthAddrCol>& col) {
  // An existing keepalive is only pushed back, and `col` goes unused; a new one arms itself in its
  // constructor. Either way the timer then stands at now plus the timeout.
  if (MlagIntfDownSm* sm = mlagIntfDownSm_.raw(i)) {
    sm->updateTimer();
  } else {
    mlagIntfDownSmIs(i, this, col, timerWheel_);
  }
}

void SyncVlanSm::addToMlagIntfDownEthGroup(const Zenap::EthAddr& a, Zenap::IntfId i) {
  SYNC_TRACE(8, "void " SYNC_SM "addToMlagIntfDownEthGroup(const Zenap::EthAddr&, Zenap::IntfId)"
                    << " addr: " << a << ", intf: " << i);
  // One timer serves the whole interface, so adding a group also prolongs what was recorded
  // earlier. With a timeout of 60 seconds, group A added at 0 and group B at 50 both run out at
  // 110.
  Mox::Ptr<IntfToEthAddrCol> col = doMlagIntfDownStatusIs(i);
  col->ethAddrIs(a, true);
  SYNC_TRACE(8, " add ethGroup: " << a << " to mlagIntDownStatus for intfId " << i << " on vlan "
                                  << vlanId_);
  doMlagIntfDownKeepalive(i, col);
}

void SyncVlanSm::addToMlagIntfDownRouterIntf(Zenap::IntfId i) {
  SYNC_TRACE(8, "void " SYNC_SM "addToMlagIntfDownRouterIntf(Zenap::IntfId)"
                    << ", intf: " << i);
  Mox::Ptr<IntfToEthAddrCol> col = doMlagIntfDownStatusIs(i);
  col->routerIntfIs(true);
  doMlagIntfDownKeepalive(i, col);
}

void SyncVlanSm::delFromMlagIntfDownEthGroup(const Zenap::EthAddr& a, Zenap::IntfId i) {
  Mox::Ptr<IntfToEthAddrCol> col = mlagIntfDownStatus_.get(i);
  if (!col) return;
  SYNC_TRACE(8, "void " SYNC_SM "delFromMlagIntfDownEthGroup(const Zenap::EthAddr&, Zenap::IntfId)"
                    << " addr: " << a << ", intf: " << i);
  // The address leaves the record first, so anyMlagIntfDownForEthGroup no longer finds it through
  // this interface while the calls below decide again.
  col->ethAddrDel(a);
  if (parentSm_) parentSm_->updateIgmpGroupIpAddr(a, i, true);
  validatePeerLinkInEthGroup(a);
  maybeCancelExpiryTimer(i);
}

void SyncVlanSm::delFromMlagIntfDownRouterIntf(Zenap::IntfId i) {
  Mox::Ptr<IntfToEthAddrCol> col = mlagIntfDownStatus_.get(i);
  if (!col) return;
  SYNC_TRACE(8, "void " SYNC_SM "delFromMlagIntfDownRouterIntf(Zenap::IntfId)"
                    << ", intf: " << i);
  // Clears the flag but keeps the groups; maybeCancelExpiryTimer drops the record only if no group
  // is left either.
  col->routerIntfIs(false);
  validatePeerLinkInRouterIntf();
  maybeCancelExpiryTimer(i);
}

void SyncVlanSm::maybeCancelExpiryTimer(Zenap::IntfId i) {
  Mox::Ptr<IntfToEthAddrCol> col = mlagIntfDownStatus_.get(i);
  // A record with one group and the router flag survives the loss of either and goes with the
  // second. A missing record is left alone.
  if (col && col->ethAddrSize() == 0 && !col->routerIntf()) delMlagIntfDownStatus(i);
}

void SyncVlanSm::delMlagIntfDownStatus(Zenap::IntfId i) {
  SYNC_TRACE(8, "void " SYNC_SM "delMlagIntfDownStatus(Zenap::IntfId)"
                    << " VlanId: " << vlanId_ << " intfId: " << i);
  // Keepalive and record go as a pair, so a later add finds neither and builds both anew. A
  // keepalive left behind would still hold the old collection, and doMlagIntfDownKeepalive would
  // reuse it.
  mlagIntfDownSm_.del(i);
  mlagIntfDownStatus_.erase(i);
}

bool SyncVlanSm::anyMlagIntfDownForEthGroup(const Zenap::EthAddr& a) const {
  for (auto c = mlagIntfDownStatus_.cursor(this); !c.done(); ++c) {
    if (c && c.value()->ethAddr(a)) return true;
  }
  return false;
}

bool SyncVlanSm::anyMlagIntfDownForRouterIntf() const {
  for (auto c = mlagIntfDownStatus_.cursor(this); !c.done(); ++c) {
    // One down interface with the flag is enough: handlePeerRouterIntf then leaves the peer link
    // published.
    if (c && c.value()->routerIntf()) return true;
  }
  return false;
}

// --- the keepalive ------------------------------------------------------------------

MlagIntfDownSm::MlagIntfDownSm(Zenap::IntfId intf, SyncVlanSm* parentSm,
                               const Mox::Ptr<IntfToEthAddrCol>& col,
                               const Mox::Ptr<Kov::TimerWheel const>& timerWheel)
    : intfId_(intf), parentSm_(parentSm), col_(col), timerWheel_(timerWheel) {
  // Must precede handleInitialized, whose updateTimer returns without arming while there is no
  // timer.
  keepAliveTimer_.is(timerWheel);
  handleInitialized();
}

MlagIntfDownSm::~MlagIntfDownSm() { moxTeardown(); }

Mox::ValidPtr<MlagIntfDownSm> mlagIntfDownSmFactory(
    Zenap::IntfId intf, SyncVlanSm* parentSm, const Mox::Ptr<IntfToEthAddrCol>& col,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel) {
  Mox::ValidPtr<MlagIntfDownSm> sm(new MlagIntfDownSm(intf, parentSm, col, timerWheel));
  // Delivery is switched on only once the object is complete and held by `sm`.
  sm->hasNotificationActiveIs(true);
  return sm;
}

Mox::Seconds MlagIntfDownSm::keepAliveTime() const {
  return keepAliveTimer_ ? keepAliveTimer_.reactor()->timeMin() : Mox::inf;
}

void MlagIntfDownSm::handleInitialized() {
  SYNC_TRACE(8, "void Bridging::IgmpSnooping::Sync::MlagIntfDownSm::handleInitialized()"
                    << " VlanId: " << (parentSm_ ? parentSm_->vlanId() : Bridging::VlanId())
                    << " intfId: " << intfId_);
  updateTimer();
  initialized_ = true;
}

void MlagIntfDownSm::updateTimer() {
  SYNC_TRACE(8, "void Bridging::IgmpSnooping::Sync::MlagIntfDownSm::updateTimer()"
                    << "rescheduling timer");
  if (!keepAliveTimer_ || !parentSm_) return;
  // The parent's timeout is read at each call, and the new deadline replaces the old one instead
  // of adding to it.
  keepAliveTimer_.reactor()->timeMinIs(Mox::now() + parentSm_->mlagIntfDownTimeout());
}

// Ends with the deletion of this state machine and its record, which both
// stay alive (held here) until the expiry returns.
void MlagIntfDownSm::keepAliveTimerExpired() {
  SyncVlanSm* p = parentSm_;
  SYNC_TRACE(8, "void Bridging::IgmpSnooping::Sync::MlagIntfDownSm::keepAliveTimerExpired()"
                    << " VlanId: " << (p ? p->vlanId() : Bridging::VlanId())
                    << " intfId: " << intfId_);
  if (!initialized_ || !p) return;
  // A count of zero means nobody holds the object. A temporary pointer would then delete it on
  // release, so none is taken.
  Mox::Ptr<MlagIntfDownSm> keepSelf(references() ? this : nullptr);
  Mox::Ptr<SyncVlanSm> keepParent(p->references() ? p : nullptr);
  Mox::Ptr<IntfToEthAddrCol> col = col_;
  Mox::Ptr<SyncVlanStatus> adv = p->advVlanStatus();
  Mox::Ptr<VlanStatus const> local = p->localVlanStatus();
  const Zenap::IntfId i = intfId_;
  if (col) {
    for (auto c = col->ethAddrIterator(); !c.done(); ++c) {
      // Copied, since ethAddrDel below removes the entry the key belongs to.
      const Zenap::EthAddr a = c.key();
      Mox::Ptr<EthernetGroup> ag = adv ? adv->ethGroup(a) : nullptr;
      Mox::Ptr<Bridging::EthGroup> lg = local ? local->ethGroup(a) : nullptr;
      // Withdrawn only if it is still advertised and the local group does not list the interface.
      // If the local side has learnt it again, the advertisement stays.
      if (ag && ag->groupIntfContains(i) && !(lg && lg->intf(i))) {
        SYNC_TRACE(
            8, "Delete mlagIntDownStatus addr: " << a << ", intf: " << i << " from advVlanStatus ");
        ag->groupIntfDel(i);
      } else {
        SYNC_TRACE(8,
                   "Validate groups under addr: " << a << ", intf: " << i << " in advVlanStatus ");
        if (p->parentSm()) p->parentSm()->updateIgmpGroupIpAddr(a, i, true);
      }
      // Deletes the emptied group only if the status still holds this very one, not a successor at
      // the same address. A non-null `ag` implies a non-null `adv`.
      if (ag && ag->groupIntfSize() == 0 && adv->ethGroup(a) == ag) adv->ethGroupDel(a);
      p->validatePeerLinkInEthGroup(a);
      col->ethAddrDel(a);
    }
    if (col->routerIntf() && !(local && local->routerIntf(i))) {
      SYNC_TRACE(8, "Delete mlagIntDownStatus router intf: " << i << " from advVlanStatus ");
      if (adv) adv->routerIntfDel(i);
    }
  }
  p->validatePeerLinkInRouterIntf();
  // Comes last, since it drops this machine from the parent's collection; `keepSelf` carries it to
  // the return.
  p->delMlagIntfDownStatus(i);
}

}  // namespace Bridging::IgmpSnooping::Sync
