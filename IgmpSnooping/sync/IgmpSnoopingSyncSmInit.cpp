// SyncInitSm: the initial peer synchronisation of a VLAN, with its change
// set and the switch-wide record of finished VLANs.
#include "IgmpSnooping/sync/IgmpSnoopingSyncSmInit.h"

#include "IgmpSnooping/sync/IgmpSnoopingSyncSmTrace.h"
#include "Mox/Type.h"

// Copies in two phases: doReview first walks the whole published status and then, once
// reviewedOnce_ is set, sets of changed pairs. Both phases go through walk(), which keeps its
// place in one shared bookmark and passes pairs to updateVlanEthGroupIntf. That method reads the
// published status afresh, so a set holds which pairs to look at again and not what became of
// them. Notices go to insertChangeSet_ while reviewChangeSet_ is walked, and a new pass takes over
// the first as the second. Router interfaces take no part in the passes and are copied as soon as
// they are reported.
#define INIT_SM "Bridging::IgmpSnooping::Sync::SyncInitSm::"

namespace Bridging::IgmpSnooping::Sync {

Mox::ValidPtr<SyncInitStatus> syncInitStatusFactory(const Mox::Name& name) {
  return Mox::ValidPtr<SyncInitStatus>(Mox::make<SyncInitStatus>(name));
}

// ---- the change set ---------------------------------------------------------------

Mox::Ptr<Bridging::EthGroup> EthGroupChangeSet::ethGroupIs(const Zenap::EthAddr& addr) {
  // Asking again for an address returns the group already there, so interfaces noted earlier stay
  // in it and a pair reported twice is held once.
  if (Mox::Ptr<Bridging::EthGroup> g = ethGroup_.value(addr)) return g;
  Mox::Ptr<Bridging::EthGroup> g = Mox::make<Bridging::EthGroup>(addr);
  ethGroup_.is(addr, g);
  return g;
}

Mox::ValidPtr<EthGroupChangeSet> EthGroupChangeSetIs() {
  return Mox::ValidPtr<EthGroupChangeSet>(Mox::make<EthGroupChangeSet>());
}

// ---- construction -------------------------------------------------------------------

SyncInitSm::SyncInitSm(Bridging::VlanId vlanId, const Mox::Ptr<VlanStatus>& localVlanStatus,
                       const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                       const Mox::Ptr<VlanStatus const>& vlanStatus,
                       const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo,
                       const Mox::Ptr<Mox::Clock const>& clock,
                       const Mox::Ptr<SyncInitStatus>& syncInitStatus)
    : vlanId_(vlanId),
      localVlanStatus_(localVlanStatus),
      advVlanStatus_(advVlanStatus),
      mlagInfo_(mlagInfo),
      syncInitStatus_(syncInitStatus) {
  // A router notice raised by this binding does nothing, because initialized_ is still false;
  // handleInitialized copies the router interfaces afterwards.
  vlanStatus_.is(vlanStatus);
  clock_.is(clock);
  doReview();  // not yet initialised: only its trace
  handleInitialized();
}

SyncInitSm::~SyncInitSm() {
  moxTeardown();
  reviewTimer_ = nullptr;
}

Mox::ValidPtr<SyncInitSm> syncInitSmFactory(Bridging::VlanId vlanId,
                                            const Mox::Ptr<VlanStatus>& localVlanStatus,
                                            const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                                            const Mox::Ptr<VlanStatus const>& vlanStatus,
                                            const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo,
                                            const Mox::Ptr<Mox::Clock const>& clock,
                                            const Mox::Ptr<SyncInitStatus>& syncInitStatus) {
  return Mox::ValidPtr<SyncInitSm>(Mox::make<SyncInitSm>(
      vlanId, localVlanStatus, advVlanStatus, vlanStatus, mlagInfo, clock, syncInitStatus));
}

// Without a clock there is no review timer either, so infinity is the true answer: nothing is due
// to wake the state machine.
Mox::Seconds SyncInitSm::clockTime() const {
  return clock_ ? clock_.reactor()->timeMin() : Mox::inf;
}

void SyncInitSm::handleInitialized() {
  SYNC_TRACE(8, static_cast<const void*>(this) << "handleInitialized");
  reviewChangeSet_ = EthGroupChangeSetIs();
  insertChangeSet_ = EthGroupChangeSetIs();
  // The timer works on the clock's reactor, so it can exist only with a clock. Without one
  // reviewTimer_ stays null, which is why its users test it first.
  if (clock_) {
    reviewTimer_ = Mox::make<Kov::ReviewTimer>(clock_.reactorPtr(), 1.0, 4, 0.1, 5.0);
  }
  // Must come before the two calls below: handleRouterIntf returns at once while the flag is
  // false, and the first copy of the router interfaces would be lost.
  initialized_ = true;
  handleRouterIntf();
  doUpdateReviewTimer();
}

bool SyncInitSm::statusesPresent() const {
  return vlanStatus_.entity() && localVlanStatus_ && advVlanStatus_;
}

// Without MLAG information this is the empty interface id, which equals no real interface, so
// nothing is then held back from the advertised status.
Zenap::IntfId SyncInitSm::peerLink() const {
  return mlagInfo_ ? mlagInfo_->peerLinkIntf() : Zenap::IntfId();
}

// ---- change notices and the review timer ------------------------------------------------

void SyncInitSm::handleEthGroupIntfChange(const Zenap::EthAddr& group, Zenap::IntfId intf) {
  SYNC_TRACE(8, "void " INIT_SM "handleEthGroupIntfChange(const Zenap::EthAddr&, Zenap::IntfId)"
                    << " for vlan " << vlanId_ << " addr: " << group << " intf: " << intf);
  if (!initialized_ || !insertChangeSet_) {
    SYNC_TRACE(4, "Error, SyncInitSm not initialized");
    return;
  }
  // The value true means "look at this pair again", for a removed pair as much as for an added
  // one. The review finds out which it was by reading the published status.
  insertChangeSet_->ethGroupIs(group)->intfIs(intf, true);
  // During the first pass notices are just collected, since that pass is already being driven.
  // They wait in the insert set for the change-set pass that follows.
  if (reviewedOnce_) doUpdateReviewTimer();
}

void SyncInitSm::doUpdateReviewTimer() {
  SYNC_TRACE(8, static_cast<const void*>(this) << "doUpdateReviewTimer"
                                               << " for vlan " << vlanId_);
  if (!reviewTimer_) return;
  // A review that is already due is not scheduled twice; the request is counted instead. Three
  // requests in that state leave the counter at 3, and endPass turns them into one further
  // request.
  if (reviewTimer_->reviewPending()) {
    ++numPendingChanges_;
    SYNC_TRACE(8, " review pending: " << numPendingChanges_);
    return;
  }
  SYNC_TRACE(8, static_cast<const void*>(this) << "doUpdateReviewTimer"
                                               << " Schedule next review ");
  reviewTimer_->doUpdateNextReview();
}

// ---- the passes -----------------------------------------------------------------------------

void SyncInitSm::doReview() {
  SYNC_TRACE(8, static_cast<const void*>(this) << "doReview"
                                               << " for vlan " << vlanId_);
  if (!initialized_) return;
  // reviewedOnce_ selects the phase and is not cleared again here, so the full walk over the
  // published status is completed once and later reviews deal with change sets.
  if (reviewedOnce_) {
    doReviewChangeSet();
  } else {
    doReviewVlanStatus();
  }
}

// Walks groups and their interfaces in cursor order until the end or the deadline. Take group A
// with interfaces 1 and 2, then B with 3. Time running out after (A, 1) bookmarks (A, 2); after
// (A, 2) the cursor first moves on and bookmarks (B, 3); after (B, 3) nothing is left, so the pass
// is complete although time is up.
template <class Groups>
bool SyncInitSm::walk(const Groups& groups, bool* walked) {
  *walked = false;
  const Mox::Seconds deadline = Mox::now() + reviewQuantum;
  // The zero address stands for "no bookmark", so a pass starts from the first group whenever the
  // previous one cleared it.
  const bool resuming = bookmarkGrp_ != Zenap::EthAddr();
  auto g = resuming ? groups.ethGroupIterator(bookmarkGrp_) : groups.ethGroupIterator();
  // Either there are no groups at all, or the bookmarked group and those behind it have gone since
  // the last slice. Both count as a complete pass, with walked left false.
  if (g.done()) {
    bookmarkGrp_ = Zenap::EthAddr();
    bookmarkIntf_ = Zenap::IntfId();
    return true;
  }
  // Keeps the group under the cursor while its interfaces are walked.
  Mox::Ptr<Bridging::EthGroup> group = g.ptr();
  // The interface bookmark belongs to the bookmarked group alone. If that group has gone and the
  // cursor stands on a later one, using it there would skip interfaces that were not yet visited.
  auto i = resuming && g.key() == bookmarkGrp_ && bookmarkIntf_ != Zenap::IntfId()
               ? group->intfIterator(bookmarkIntf_)
               : group->intfIterator();
  *walked = true;
  SYNC_TRACE(8, "Starting the review");
  bool outOfTime = false;
  while (!g.done()) {
    while (group && !i.done()) {
      updateVlanEthGroupIntf(g.key(), i.key());
      ++i;
      // Tested after the pair and not before it, so even a slice that is late from the start makes
      // progress and the pass cannot stall on one bookmark.
      if (Mox::now() >= deadline) {
        outOfTime = true;
        break;
      }
    }
    // Leaves the cursor in place when interfaces of this group remain. If the time ran out on its
    // last interface, control goes on to the next group, so that the bookmark never points behind
    // the end of a group.
    if (outOfTime && group && !i.done()) break;
    ++g;
    group = g.done() ? nullptr : g.ptr();
    if (group) i = group->intfIterator();
    // Tested here as well because a group without interfaces never enters the inner loop, and a
    // long run of such groups would otherwise escape the deadline.
    if (outOfTime || Mox::now() >= deadline) {
      outOfTime = true;
      break;
    }
  }
  // Reaching the end wins over running out of time: with no group left there is nothing to
  // bookmark.
  if (outOfTime && !g.done()) {
    bookmarkGrp_ = g.key();
    // A next group without interfaces gives an empty interface bookmark, and the following slice
    // then starts at the beginning of that group.
    bookmarkIntf_ = group && !i.done() ? i.key() : Zenap::IntfId();
    SYNC_TRACE(2, "bookmark for review EthGroup: " << bookmarkGrp_ << " intfId: "
                                                    << bookmarkIntf_);
    // The clock reactor calls doReview, so asking for a wake-up now continues the pass in a new
    // call instead of holding the thread through all slices.
    if (clock_) clock_.reactor()->timeMinIs(Mox::now());
    return false;
  }
  bookmarkGrp_ = Zenap::EthAddr();
  bookmarkIntf_ = Zenap::IntfId();
  return true;
}

void SyncInitSm::doReviewVlanStatus() {
  SYNC_TRACE(8, static_cast<const void*>(this) << "doReviewVlanStatus"
                                               << " for vlan " << vlanId_);
  if (!statusesPresent()) {
    SYNC_TRACE(8, "doReviewVlanStatus"
                      << " SyncInitSm is not initialized ");
    // Recorded as a pass, so that the timer wakes the state machine again
    // and it retries once the statuses are there.
    if (reviewTimer_) reviewTimer_->lastReviewIs(Mox::now());
    return;
  }
  Mox::Ptr<SyncInitSm> keep(references() ? this : nullptr);
  // Holds the status for the whole slice, so that binding another one meanwhile cannot free the
  // groups under the cursor.
  Mox::Ptr<VlanStatus const> published = vlanStatus_.entity();
  bool walked = false;
  // An unfinished slice leaves reviewedOnce_ false, which brings the next doReview back to this
  // pass at the bookmark.
  if (!walk(*published, &walked)) return;
  if (walked) {
    SYNC_TRACE(2, static_cast<const void*>(this) << "doReviewVlanStatus"
                                                 << ": Finished VlanStatusreview");
  }
  reviewedOnce_ = true;
  // The result is not needed: finish() is left to doReviewChangeSet in either case, because pairs
  // reported during this pass may still wait in the insert set.
  endPass();
}

bool SyncInitSm::endPass() {
  if (reviewTimer_) reviewTimer_->lastReviewIs(Mox::now());
  if (numPendingChanges_ == 0) return false;
  SYNC_TRACE(2, static_cast<const void*>(this) << ": Update  syncInitSm  review"
                                               << numPendingChanges_);
  // Cleared before the call, because doUpdateReviewTimer may count this very request when a review
  // is already pending, and clearing afterwards would lose that count.
  numPendingChanges_ = 0;
  doUpdateReviewTimer();
  return true;
}

void SyncInitSm::doReviewChangeSet() {
  SYNC_TRACE(8, static_cast<const void*>(this) << "doReviewChangeSet"
                                               << " for vlan " << vlanId_);
  if (!statusesPresent()) {
    SYNC_TRACE(8, "doReviewChangeSet"
                      << " SyncInitSm is not initialized ");
    // Recorded as a pass, so that the timer wakes the state machine again
    // and it retries once the statuses are there.
    if (reviewTimer_) reviewTimer_->lastReviewIs(Mox::now());
    return;
  }
  Mox::Ptr<SyncInitSm> keep(references() ? this : nullptr);
  // The sets move on only at the start of a pass. With a bookmark present the review set is half
  // walked, and replacing it would drop the pairs not yet reached.
  if (bookmarkGrp_ == Zenap::EthAddr()) {
    reviewChangeSet_ = insertChangeSet_;
    // A fresh set takes the notices that arrive during the walk. A pair already walked in this
    // pass can thus be noted again and is looked at in the next one.
    insertChangeSet_ = EthGroupChangeSetIs();
  }
  // No pair was reported since the last pass took its set, so both statuses already follow the
  // published one and the synchronisation can end without a walk.
  if (!reviewChangeSet_ || reviewChangeSet_->ethGroupSize() == 0) {
    SYNC_TRACE(2, static_cast<const void*>(this) << "doReviewChangeSet"
                                                 << "Change set is empty, Finished review");
    if (reviewTimer_) reviewTimer_->lastReviewIs(Mox::now());
    finish();
    return;
  }
  // The review set is never edited while it is walked: hold it.
  Mox::Ptr<EthGroupChangeSet> reviewSet = reviewChangeSet_;
  bool walked = false;
  if (!walk(*reviewSet, &walked)) return;
  SYNC_TRACE(2, static_cast<const void*>(this) << "doReviewChangeSet"
                                               << ": Finished ethGroupChangeSet review");
  // Changes came meanwhile: another change-set pass follows.
  if (endPass()) return;
  SYNC_TRACE(2, static_cast<const void*>(this) << "doReviewChangeSet"
                                               << "Finished review. Let parent know");
  finish();
}

void SyncInitSm::finish() {
  // Setting the flag makes the switch glue delete this state machine inside
  // the setter: it stays alive until the call returns, and nothing of it is
  // used after the setter.
  Mox::Ptr<SyncInitSm> keep(references() ? this : nullptr);
  Mox::Ptr<VlanStatus const> published = vlanStatus_.entity();
  // Copied before the build flag is set, since after that call the state machine can no longer be
  // relied on to do anything.
  if (localVlanStatus_ && published) localVlanStatus_->useVlanFloodsetIs(published->useVlanFloodset());
  // Local copies let the last statement run without reading a member, and hold the status object
  // while its own setter is running.
  Mox::Ptr<SyncInitStatus> status = syncInitStatus_;
  const Bridging::VlanId vlan = vlanId_;
  if (status) status->buildIs(vlan, true);
}

// ---- one pair -------------------------------------------------------------------------------

void SyncInitSm::updateVlanEthGroupIntf(const Zenap::EthAddr& group, Zenap::IntfId intf) {
  SYNC_TRACE(8, "void " INIT_SM "updateVlanEthGroupIntf(const Zenap::EthAddr&, Zenap::IntfId)"
                    << " for vlan " << vlanId_ << ", ethAddr: " << group
                    << ", intfId: " << intf);
  if (!statusesPresent()) {
    SYNC_TRACE(8, "updateVlanEthGroupIntf"
                      << " SyncInitSm is not initialized ");
    return;
  }
  const Zenap::IntfId link = peerLink();
  Mox::Ptr<VlanStatus const> published = vlanStatus_.entity();
  Mox::Ptr<Bridging::EthGroup const> pubGroup = published->ethGroup(group);
  Mox::Ptr<EthernetGroup> advGroup = advVlanStatus_->ethGroup(group);
  Mox::Ptr<Bridging::EthGroup> localGroup = localVlanStatus_->ethGroup(group);
  // Tests the entry's value, so an interface listed with false counts as not published and takes
  // the removal path below.
  if (pubGroup && pubGroup->intf(intf)) {
    // The peer link is kept locally but not advertised. A published group with interface 3 and
    // peer link 9 gives {3} in the advertised status and {3, 9} in the local one.
    if (intf != link) {
      if (!advGroup) {
        advGroup = advVlanStatus_->ethGroupIs(group);
        SYNC_TRACE(2, "AdvVlanStatus: create ethGroup " << group << " on vlan " << vlanId_);
      }
      advGroup->groupIntfIs(intf);
      SYNC_TRACE(2, "AdvVlanStatus: add intf " << intf << " for " << group << " on vlan "
                                               << vlanId_);
    } else {
      SYNC_TRACE(2, "AdvVlanStatus: Not adding peer link intf " << intf << " for " << group
                                                                << " on vlan " << vlanId_);
    }
    if (!localGroup) {
      localGroup = localVlanStatus_->ethGroupIs(group);
      SYNC_TRACE(2, "localVlanStatus: create ethGroup " << group << " on vlan " << vlanId_);
    }
    localGroup->intfIs(intf, true);
    SYNC_TRACE(2, "localVlanStatus: add intf " << intf << " for " << group << " on vlan "
                                               << vlanId_);
    return;
  }
  // The pair is no longer published. Each status is treated on its own, as the group may exist in
  // one and not in the other; a group left empty is deleted, so in the example above losing 3
  // deletes the advertised group while the local one keeps {9}.
  if (advGroup) {
    if (advGroup->groupIntf(intf)) {
      SYNC_TRACE(2, "AdvVlanStatus: remove intf " << intf << " for " << group << " on vlan "
                                                  << vlanId_);
      advGroup->groupIntfDel(intf);
    }
    if (advGroup->groupIntfSize() == 0) {
      SYNC_TRACE(2, "advVlanStatus delete ethGroup " << group << " on vlan " << vlanId_);
      advVlanStatus_->ethGroupDel(group);
    }
  }
  if (localGroup) {
    // Tests for presence and not for the value, so that an entry holding false is removed too and
    // cannot keep the group from becoming empty.
    if (localGroup->intfContains(intf)) {
      SYNC_TRACE(2, "localVlanStatus: remove intf " << intf << " for " << group << " on vlan "
                                                    << vlanId_);
      localGroup->intfDel(intf);
    }
    if (localGroup->intfSize() == 0) {
      SYNC_TRACE(2, "localVlanStatus delete ethGroup " << group << " on vlan " << vlanId_);
      localVlanStatus_->ethGroupDel(group);
    }
  }
}

// ---- router interfaces ------------------------------------------------------------------------

void SyncInitSm::handleRouterIntf(Zenap::IntfId intf) {
  SYNC_TRACE(8, "void " INIT_SM "handleRouterIntf(Zenap::IntfId)"
                    << " for vlan " << vlanId_);
  if (!initialized_ || !statusesPresent()) return;
  const Zenap::IntfId link = peerLink();
  Mox::Ptr<VlanStatus const> published = vlanStatus_.entity();
  // The published status decides the direction, so one handler serves both the arrival and the
  // loss of a router interface. The inner routerIntf tests choose only whether to trace; the write
  // is made either way.
  if (published->routerIntf(intf)) {
    if (!localVlanStatus_->routerIntf(intf)) {
      SYNC_TRACE(2, " adding routerIntf " << intf << " to localVlan status " << vlanId_);
    }
    localVlanStatus_->routerIntfIs(intf, true);
    if (intf != link) {
      if (!advVlanStatus_->routerIntf(intf)) {
        SYNC_TRACE(2, " adding routerIntf " << intf << " to advVlan status " << vlanId_);
      }
      advVlanStatus_->routerIntfIs(intf, true);
    } else {
      SYNC_TRACE(2, "Not adding peer link " << intf << " to advVlan router intfs " << vlanId_);
    }
    return;
  }
  if (localVlanStatus_->routerIntf(intf)) {
    SYNC_TRACE(2, " removing routerIntf " << intf << " from localVlan status " << vlanId_);
  }
  localVlanStatus_->routerIntfDel(intf);
  if (advVlanStatus_->routerIntf(intf)) {
    SYNC_TRACE(2, " removing routerIntf " << intf << " from advVlan status " << vlanId_);
  }
  advVlanStatus_->routerIntfDel(intf);
}

void SyncInitSm::handleRouterIntf() {
  SYNC_TRACE(8, "void " INIT_SM "handleRouterIntf()"
                    << " for vlan " << vlanId_);
  if (!initialized_ || !statusesPresent()) return;
  Mox::Ptr<VlanStatus const> published = vlanStatus_.entity();
  // Goes through the rule for a single interface, so the peer link is left out of the advertised
  // status here too.
  for (auto it = published->routerIntfIterator(); !it.done(); ++it) handleRouterIntf(it.key());
}

}  // namespace Bridging::IgmpSnooping::Sync
