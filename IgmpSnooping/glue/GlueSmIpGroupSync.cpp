// The IPv4 groups of the VLAN's advertised status: the glue copies each
// IPv4 group it records on a port into the advertised (Ethernet group, port)
// entry, withdraws it when it goes (unless the port is an MLAG interface
// that is down), brings one entry in line on the merge's request, and
// reviews every advertised entry once when the VLAN starts running merged
// (IpGroupSyncSm), which the glue holds as its child ipGroupSyncSm.
#include "IgmpSnooping/glue/GlueSmIpGroupSync.h"

#include <ostream>

#include "IgmpSnooping/glue/GlueSmPairWalk.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Mox/Type.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

// --- the advertised entries ----------------------------------------------------------

Mox::Ptr<Snoop::InterfaceStatus> GlueVlanSm::advIntfStatus(const Zenap::EthAddr& addr,
                                                           Zenap::IntfId intfId) const {
  // A glue without a topology VLAN has no VLAN of its own to advertise.
  if (!parent_ || !hasTopoVlan()) return nullptr;
  // A gap at any level of this lookup makes the result null. The add, remove and update methods
  // below all take null to mean there is no entry to change, so none of them has to test the
  // levels itself.
  Mox::Ptr<Snoop::SyncStatus> adv = parent_->advStatus();
  Mox::Ptr<Snoop::SyncVlanStatus> vlan = adv ? adv->vlanStatus(vlanId()) : nullptr;
  Mox::Ptr<Snoop::EthernetGroup> group = vlan ? vlan->ethGroup(addr) : nullptr;
  return group ? group->groupIntf(intfId) : nullptr;
}

// Writes only into an advertised entry that already exists. An address recorded before its entry
// appears is left out here and gets in when updateIgmpGroupIpAddr later copies the port's whole
// record.
void GlueVlanSm::addIgmpGroupIpAddr(const Zenap::EthAddr& addr, Zenap::IntfId intfId,
                                    Zenap::IpAddr groupId) {
  MOX_TRACE(
      glueTraceHandle(), 8,
      "GlueVlanSm::addIgmpGroupIpAddr for " << addr << ", intf=" << intfId << ", ip=" << groupId);
  // Without syncVlanSm_ the advertised status is left alone, both here and in
  // removeIgmpGroupIpAddr. updateIgmpGroupIpAddr makes no such test and relies on its caller.
  if (!syncVlanSm_) return;
  Mox::Ptr<Snoop::InterfaceStatus> entry = advIntfStatus(addr, intfId);
  if (!entry) {
    MOX_TRACE(glueTraceHandle(), 9,
              "advVlanStatus: No EthGroup. Unable to add ipGroup "
                  << groupId << " to Intf: " << intfId << " on vlan " << vlanId());
    return;
  }
  MOX_TRACE(glueTraceHandle(), 9,
            "advVlanStatus: add ipGroup " << groupId << " to Intf: " << intfId << " on vlan "
                                          << vlanId());
  entry->intfAddrIs(groupId, true);
}

void GlueVlanSm::removeIgmpGroupIpAddr(const Zenap::EthAddr& addr, Zenap::IntfId intfId,
                                       Zenap::IpAddr groupId) {
  MOX_TRACE(glueTraceHandle(), 8,
            "GlueVlanSm::removeIgmpGroupIpAddr for " << addr << ", intf=" << intfId
                                                     << ", ip=" << groupId);
  if (!syncVlanSm_) return;
  Mox::Ptr<Snoop::InterfaceStatus> entry = advIntfStatus(addr, intfId);
  // An address the entry doesn't hold ends the call before the MLAG test, so the "keeping" trace
  // below appears only for an address that really stays.
  if (!entry || !entry->intfAddr(groupId)) return;
  // While the MLAG interface is down, the entry may hold an address that the glue's own record has
  // lost. Only updateIgmpGroupIpAddr with validate set takes such a leftover out again; the review
  // passes false and leaves it in place.
  if (syncVlanSm_->isMlagIntfAndDown(intfId)) {
    // The merge re-validates the entry when the interface's keepalive ends.
    MOX_TRACE(glueTraceHandle(), 9,
              "advVlanStatus: keeping ipGroup " << groupId << " on down Intf: " << intfId
                                                << " on vlan " << vlanId());
    return;
  }
  MOX_TRACE(glueTraceHandle(), 9,
            "advVlanStatus: del ipGroup " << groupId << " from Intf: " << intfId << " on vlan "
                                          << vlanId());
  entry->intfAddrDel(groupId);
}

// Brings one advertised entry in line with the glue's own record for the pair. Take a record
// holding groups A and B and an entry holding B and C: with validate true, C is removed and A
// added, which leaves A and B; with validate false, nothing is removed and the entry ends with A,
// B and C.
void GlueVlanSm::updateIgmpGroupIpAddr(const Zenap::EthAddr& addr, Zenap::IntfId intfId,
                                       bool validate) {
  MOX_TRACE(glueTraceHandle(), 8,
            "GlueVlanSm::updateIgmpGroupIpAddr for " << addr << ", intf=" << intfId);
  Mox::Ptr<EthernetGroup> own = ethernetGroup(addr);
  Mox::Ptr<InterfaceStatus> record = own ? own->groupIntf(intfId) : nullptr;
  // Without a record of its own for the pair the glue changes nothing. Even with validate set, the
  // entry keeps the addresses it has.
  if (!record) return;
  Mox::Ptr<Snoop::InterfaceStatus> entry = advIntfStatus(addr, intfId);
  if (!entry) return;
  // Holds a counted reference to the glue through both loops, which go on using it after each
  // write to the entry. With a count of zero none is taken, because dropping it on return would
  // then release the last reference.
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  if (validate) {
    for (auto a = entry->intfAddrIterator(); !a.done(); ++a) {
      // The cursor can stand on a place whose address has gone without being at the end. The !a
      // test skips such a place, and done() alone ends the loop.
      if (!a || record->intfAddr(a.key())) continue;
      MOX_TRACE(glueTraceHandle(), 9,
                "advVlanStatus: remove ipGroup " << a.key() << " from Intf: " << intfId
                                                 << " on vlan " << vlanId());
      entry->intfAddrDel(a.key());
    }
  }
  // Copies every recorded address without first asking whether the entry has it, so addresses that
  // add had to skip for want of an entry are made up here.
  for (auto a = record->intfAddrIterator(); !a.done(); ++a) {
    if (a) entry->intfAddrIs(a.key(), true);
  }
}

// --- the review as the glue's child ------------------------------------------------------

Mox::Ptr<IpGroupSyncSm> GlueVlanSm::ipGroupSyncSmIs(
    const Mox::Ptr<Snoop::SyncVlanStatus>& advVlanStatus, const Mox::Ptr<Mox::Clock const>& clock) {
  return ipGroupSyncSm_.is(
      [&](const IpGroupSyncSm& sm) {
        // handleInitialized rebinds the child to the activity clock, so that is the clock a
        // running child is compared by, and the one ipGroupSyncStart passes.
        return sm.advVlanStatus() == advVlanStatus && sm.clock() == clock;
      },
      [&] { return ipGroupSyncSmFactory(advVlanStatus, clock, this); });
}

Mox::Ptr<IpGroupSyncSm> GlueVlanSm::ipGroupSyncSmDel() { return ipGroupSyncSm_.del(); }

// A second start with the same status matches the child already there, whose reviewDone_ may be
// set. A fresh pass therefore takes an ipGroupSyncStop first, or a different status.
void GlueVlanSm::ipGroupSyncStart(const Mox::Ptr<Snoop::SyncVlanStatus>& advVlanStatus) {
  ipGroupSyncSmIs(advVlanStatus, Mox::ActivityFacility::clock());
}

// The bookmarks live in the child and go with it, so a pass cut short here isn't resumed: the next
// start begins at the first group.
void GlueVlanSm::ipGroupSyncStop() { ipGroupSyncSmDel(); }

// --- the review ------------------------------------------------------------------

IpGroupSyncSm::IpGroupSyncSm(const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                             const Mox::Ptr<Mox::Clock const>& clock, GlueVlanSm* parent)
    : advVlanStatus_(advVlanStatus), parent_(parent) {
  if (clock) clock_.is(clock);
}

IpGroupSyncSm::~IpGroupSyncSm() {
  moxTeardown();
  reviewTimer_ = nullptr;
}

Mox::ValidPtr<IpGroupSyncSm> IpGroupSyncSm::IpGroupSyncSmIs(
    const Mox::Ptr<SyncVlanStatus>& advVlanStatus, const Mox::Ptr<Mox::Clock const>& clock,
    GlueVlanSm* parent) {
  Mox::ValidPtr<IpGroupSyncSm> sm(new IpGroupSyncSm(advVlanStatus, clock, parent));
  sm->handleInitialized();
  sm->hasNotificationActiveIs(true);
  return sm;
}

Mox::ValidPtr<IpGroupSyncSm> ipGroupSyncSmFactory(
    const Mox::Ptr<Snoop::SyncVlanStatus>& advVlanStatus, const Mox::Ptr<Mox::Clock const>& clock,
    GlueVlanSm* parent) {
  return IpGroupSyncSm::IpGroupSyncSmIs(advVlanStatus, clock, parent);
}

Mox::Seconds IpGroupSyncSm::clockTime() const {
  return clock_ ? clock_.reactor()->timeMin() : Mox::inf;
}

void IpGroupSyncSm::reviewTimerIs(const Mox::Ptr<Mox::Clock::NotifieeConst>& notifiee,
                                  Mox::Seconds fillInterval, Mox::U32 maxCredits,
                                  Mox::Seconds minDelay, Mox::Seconds maxDelay) {
  if (reviewTimer_ && reviewTimer_->clockNotifiee() == notifiee &&
      reviewTimer_->fillInterval() == fillInterval && reviewTimer_->maxCredits() == maxCredits &&
      reviewTimer_->minDelay() == minDelay && reviewTimer_->maxDelay() == maxDelay) {
    return;
  }
  reviewTimer_ =
      Mox::make<Kov::ReviewTimer>(notifiee, fillInterval, maxCredits, minDelay, maxDelay);
}

void IpGroupSyncSm::handleInitialized() {
  // The clock must be bound before the next line, which hands the clock's reactor to the review
  // timer as its notifiee.
  clockIs(Mox::ActivityFacility::clock());
  reviewTimerIs(clock_.reactorPtr(), 1.0, 4, 0.1, 5.0);
  reviewTimer_->doUpdateNextReview();
  // Set last, because doReview returns at once while this is false. A call that arrives while the
  // clock or the timer is being set up therefore starts no pass.
  initializedIs(true);
}

void IpGroupSyncSm::doReview() {
  const Bridging::VlanId vlan = parent_ ? parent_->vlanId() : Bridging::VlanId();
  MOX_TRACE(glueTraceHandle(), 6,
            "doReview"
                << " for vlan " << vlan);
  if (!initialized_ || !advVlanStatus_) return;
  // One pass per start: the review timer's unasked wake-up after a finished
  // pass finds nothing to do.
  if (reviewDone_) return;
  // The deadline is only checked between pairs. A slice begun at 100.0 stops after the first pair
  // that ends at 101.0 or later, so one slow visit can run past the quantum.
  const Mox::Seconds deadline = Mox::now() + reviewQuantum;
  Mox::Ptr<SyncVlanStatus> adv = advVlanStatus_;
  auto g = adv->ethGroupIterator(bookmarkGrp_);
  // Reached when the status has no groups, or when every group from the bookmark onwards has gone
  // since the last slice. Either way nothing is left, and the pass counts as done.
  if (g.done()) {
    MOX_TRACE(glueTraceHandle(), 8, "Nothing to review");
    bookmarkGrp_ = Zenap::EthAddr();
    bookmarkIntf_ = Zenap::IntfId();
    reviewDone_ = true;
    return;
  }
  MOX_TRACE(glueTraceHandle(), 8, "Starting the review");
  auto portsOf = [](const SyncVlanStatus::EthGroupIterator& at, const Zenap::IntfId* from) {
    Mox::Ptr<Snoop::EthernetGroup> group = at.value();
    // A group that has gone gives a finished cursor, which makes walkPairs move on to the next
    // group instead of ending the walk.
    if (!group) return Snoop::EthernetGroup::GroupIntfIterator();
    return from ? group->groupIntfIterator(*from) : group->groupIntfIterator();
  };
  auto visit = [this](const Zenap::EthAddr& group, const Zenap::IntfId& port) {
    // Passing false makes the review add addresses and never withdraw any. If the parent has been
    // cleared, the walk still runs to its end but changes nothing.
    if (parent_) parent_->updateIgmpGroupIpAddr(group, port, false);
  };
  // With pairs (g1,p1), (g1,p2) and (g2,p1), a deadline that passes while (g1,p2) is visited
  // leaves the bookmark at (g2,p1), where the next slice begins. walkPairs writes the bookmarks
  // only in that case, so after a finished walk they still hold the place where this slice began.
  if (walkPairs(g, portsOf, visit, deadline, bookmarkGrp_, bookmarkIntf_) == PairWalkEnd::sliced) {
    MOX_TRACE(glueTraceHandle(), 6,
              "AdvVlanStatus review, bookmark for review EthGroup: " << bookmarkGrp_ << " intfId: "
                                                                     << bookmarkIntf_);
    // The next slice runs at the next turn of the event loop.
    if (clock_) clock_.reactor()->timeMinIs(Mox::now());
    return;
  }
  // Cleared so that a pass allowed again through reviewDoneIs(false) starts at the first group and
  // not at the last slice's bookmark.
  bookmarkGrp_ = Zenap::EthAddr();
  bookmarkIntf_ = Zenap::IntfId();
  MOX_TRACE(glueTraceHandle(), 6,
            "doReview"
                << ": Finished AdvVlanStatus review");
  if (reviewTimer_) reviewTimer_->lastReviewIs(Mox::now());
  reviewDone_ = true;
}

}  // namespace IgmpShim
