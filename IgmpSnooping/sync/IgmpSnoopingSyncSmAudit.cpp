// The audit of the published Ethernet groups: every published pair is
// decided again by the merge rule, in slices of reviewQuantum, resuming at a
// (group, interface) bookmark.
//
// A slice resumes at the bookmarked group, or at the first group after it
// when it has gone; only in the bookmarked group itself does it resume at
// the bookmarked interface. A slice that runs out after the last interface
// of a group bookmarks the next group, so no group is walked twice in a pass
// and every pass ends. Every pair present from the start to the end of a
// pass is decided once in it.
#include "IgmpSnooping/sync/IgmpSnoopingSyncSm.h"
#include "IgmpSnooping/sync/IgmpSnoopingSyncSmTrace.h"

namespace Bridging::IgmpSnooping::Sync {

void SyncVlanSm::doReview() {
  SYNC_TRACE(6, static_cast<const void*>(this) << "doReview"
                                               << " for vlan " << vlanId_);
  if (!initialized_ || !vlanStatus_) return;
  Mox::Ptr<VlanStatus> status = vlanStatus_;
  const Mox::Seconds deadline = Mox::now() + reviewQuantum;

  auto g = status->ethGroupIterator(bookmarkGrp_);
  bool complete = g.done();
  if (complete && bookmarkGrp_.isZero()) {
    // Nothing is published. The pass is still recorded, so that the review
    // timer wakes the audit again for the groups that come later.
    SYNC_TRACE(8, "Nothing to review");
    if (reviewTimer_) reviewTimer_->lastReviewIs(Mox::now());
    return;
  }
  Bridging::EthGroup::IntfIterator i;
  if (!complete) {
    Mox::Ptr<Bridging::EthGroup> group = g.value();
    const bool resumed = g.key() == bookmarkGrp_ && !bookmarkIntf_.empty();
    i = resumed ? group->intfIterator(bookmarkIntf_) : group->intfIterator();
    SYNC_TRACE(8, "Starting the review");
    for (;;) {
      if (!i.done()) {
        const Zenap::IntfId intf = i.key();
        updateVlanEthGroupIntf(g.key(), intf);
        ++i;
      } else {
        ++g;
        if (g.done()) {
          complete = true;
          break;
        }
        i = g.value()->intfIterator();
      }
      if (Mox::now() >= deadline) break;
    }
    if (!complete && i.done()) {
      // Out of time right after a group's last interface: resume at the
      // next group, or the pass is over.
      ++g;
      complete = g.done();
    }
  }

  if (complete) {
    bookmarkGrp_ = Zenap::EthAddr();
    bookmarkIntf_ = Zenap::IntfId();
    SYNC_TRACE(6, static_cast<const void*>(this) << "doReview"
                                                 << ": Finished VlanStatus review");
    if (reviewTimer_) reviewTimer_->lastReviewIs(Mox::now());
    reviewedOnce_ = true;
    return;
  }
  bookmarkGrp_ = g.key();
  bookmarkIntf_ = i.done() ? Zenap::IntfId() : i.key();
  SYNC_TRACE(6, "bookmark for review EthGroup: " << bookmarkGrp_ << " intfId: " << bookmarkIntf_);
  if (clock_) clock_.reactor()->timeMinIs(Mox::now());
}

}  // namespace Bridging::IgmpSnooping::Sync
