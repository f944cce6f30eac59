// The audit of the published status once peer synchronisation is switched
// off: the router ports are decided again at once; the Ethernet groups in
// time slices of reviewQuantum, first an output pass over what the status
// publishes (removing what the glue does not hold), then an input pass over
// the glue's own groups (adding what is missing). Each pair is settled by
// the ordinary publication rule, handleEthGroupIntf.
//
// One (group, port) bookmark carries a pass from slice to slice. A walk
// resumes at the bookmarked port only inside the bookmarked group itself
// (GlueSmPairWalk.h), so no pair present for a whole pass is skipped. A
// restart during the input pass begins the output pass from the start (the
// bookmark is a place in the glue's groups, not in the status); a restart
// during the output pass resumes it at its bookmark and, once it reaches the
// end, walks the status once more from the start, so the pairs before the
// bookmark are audited after the restart too.
#include <ostream>

#include "IgmpSnooping/glue/GlueSmPairWalk.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"

namespace IgmpShim {

void GlueVlanSm::clockIs(const Mox::Ptr<Mox::Clock const>& c) {
  // Built bound, without running a slice; binding another clock runs a
  // slice at once.
  clock_.is(c);
}

void GlueVlanSm::clockDel() { clock_.del(); }

Mox::Seconds GlueVlanSm::clockTime() const {
  return clock_ ? clock_.reactor()->timeMin() : Mox::inf;
}

void GlueVlanSm::reviewTimerIs(const Mox::Ptr<Mox::Clock::NotifieeConst>& notifiee,
                               Mox::Seconds fillInterval, Mox::U32 maxCredits,
                               Mox::Seconds minDelay, Mox::Seconds maxDelay) {
  if (reviewTimer_ && reviewTimer_->clockNotifiee() == notifiee) {
    reviewTimer_->fillIntervalIs(fillInterval);
    reviewTimer_->maxCreditsIs(maxCredits);
    reviewTimer_->minDelayIs(minDelay);
    reviewTimer_->maxDelayIs(maxDelay);
    return;
  }
  reviewTimer_ =
      Mox::make<Kov::ReviewTimer>(notifiee, fillInterval, maxCredits, minDelay, maxDelay);
}

void GlueVlanSm::setupVlanStatusReview() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::setupVlanStatusReview vlan " << vlanId());
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  if (igmpVlanStatus_) {
    handleRouterInterface();
    doWithdrawMergedOnlyRouterIntfs();
  }
  if (!clock_.entity()) {
    clockIs(Mox::ActivityFacility::clock());
    reviewTimerIs(clock_.reactorPtr(), 1.0, 4, 0.1, 5.0);
  }
  if (!reviewOutputDone_) {
    if (!bookmarkGrp_.isZero() || !bookmarkIntf_.empty()) reviewOutputWrap_ = true;
  } else if (!reviewInputDone_) {
    bookmarkGrp_ = Zenap::EthAddr();
    bookmarkIntf_ = Zenap::IntfId();
  }
  if (reviewTimer_) {
    // A request left from an audit that found no status has no wake-up any
    // more and would hold back this one: it is closed first.
    if (reviewTimer_->reviewPending() && clockTime() == Mox::inf) {
      reviewTimer_->lastReviewIs(Mox::now());
    }
    reviewTimer_->doUpdateNextReview();
  }
  reviewInputDone_ = false;
  reviewOutputDone_ = false;
}

void GlueVlanSm::doWithdrawMergedOnlyRouterIntfs() {
  // "Switch" and "Cpu" are published only while the VLAN runs merged, and
  // the ordinary rule never removes them otherwise: what the merge left of
  // them goes here.
  if (syncVlanSm_ || !igmpVlanStatus_) return;
  if (state_ != Bridging::IgmpSnooping::igmpSnoopingStateNotConfident &&
      state_ != Bridging::IgmpSnooping::igmpSnoopingStateConfident) {
    return;
  }
  Mox::Ptr<VlanStatus> status = igmpVlanStatus_;
  for (const Zenap::IntfId& intf : {switchIntfId(), cpuIntfId()}) {
    if (!status->routerIntfContains(intf)) continue;
    MOX_TRACE(glueTraceHandle(), 2,
              " removing routerIntf " << intf << " from vlan status " << vlanId());
    status->routerIntfDel(intf);
  }
}

void GlueVlanSm::doReview() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::doReview vlan " << vlanId());
  if (reviewOutputDone_ && reviewInputDone_) return;
  if (reviewOutputDone_) {
    doReviewInput();
    return;
  }
  doReviewOutput();
  // The input pass starts at the clock's next turn.
  if (reviewOutputDone_ && clock_) clock_.reactor()->timeMinIs(Mox::now());
}

namespace {

void clearBookmark(Zenap::EthAddr& grp, Zenap::IntfId& intf) {
  grp = Zenap::EthAddr();
  intf = Zenap::IntfId();
}

// A slice ran out of time at the bookmark: the next one runs at the clock's
// next turn.
void nextSliceAtOnce(const Zenap::EthAddr& grp, const Zenap::IntfId& intf,
                     Mox::Clock::NotifieeConst* clock) {
  MOX_TRACE(glueTraceHandle(), 2, "bookmark for review EthGroup: " << grp << " intfId: " << intf);
  if (clock) clock->timeMinIs(Mox::now());
}

}  // namespace

void GlueVlanSm::doReviewOutput() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::doReviewOutput vlan " << vlanId());
  if (reviewOutputDone_ || !igmpVlanStatus_) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  Mox::Ptr<VlanStatus> status = igmpVlanStatus_;
  const Mox::Seconds deadline = Mox::now() + reviewQuantum;
  auto portsOf = [](const VlanStatus::EthGroupIterator& at, const Zenap::IntfId* from) {
    Mox::Ptr<Bridging::EthGroup> group = at.value();
    if (!group) return Bridging::EthGroup::IntfIterator();
    return from ? group->intfIterator(*from) : group->intfIterator();
  };
  auto visit = [this](const Zenap::EthAddr& group, const Zenap::IntfId& port) {
    handleEthGroupIntf(group, port);
  };
  bool started = false;
  for (;;) {
    auto g = status->ethGroupIterator(bookmarkGrp_);
    if (g.done() && !bookmarkGrp_.isZero() && reviewOutputWrap_) {
      // Nothing after the bookmark: the restarted pass goes on from the start.
      reviewOutputWrap_ = false;
      clearBookmark(bookmarkGrp_, bookmarkIntf_);
      continue;
    }
    if (g.done()) {
      if (!started) MOX_TRACE(glueTraceHandle(), 8, "Nothing to review");
      break;
    }
    if (!started) MOX_TRACE(glueTraceHandle(), 8, "Starting the review");
    started = true;
    if (walkPairs(g, portsOf, visit, deadline, bookmarkGrp_, bookmarkIntf_) ==
        PairWalkEnd::sliced) {
      nextSliceAtOnce(bookmarkGrp_, bookmarkIntf_, clock_.reactor());
      return;
    }
    clearBookmark(bookmarkGrp_, bookmarkIntf_);
    if (!reviewOutputWrap_) break;
    reviewOutputWrap_ = false;
  }
  clearBookmark(bookmarkGrp_, bookmarkIntf_);
  reviewOutputWrap_ = false;
  MOX_TRACE(glueTraceHandle(), 2,
            static_cast<const void*>(this) << " doReviewOutput"
                                           << ": Finished VlanStatus Output review");
  reviewOutputDone_ = true;
}

void GlueVlanSm::doReviewInput() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::doReviewInput vlan " << vlanId());
  if (reviewInputDone_ || !igmpVlanStatus_) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  const Mox::Seconds deadline = Mox::now() + reviewQuantum;
  auto g = ethernetGroup_.iterator(bookmarkGrp_);
  if (g.done()) {
    MOX_TRACE(glueTraceHandle(), 8, "Nothing to review in input");
  } else {
    MOX_TRACE(glueTraceHandle(), 8, "Starting the review");
    auto portsOf = [](const EthernetGroupColl::Iterator& at, const Zenap::IntfId* from) {
      const Mox::Ptr<MoxEthernetGroup>& holder = at.value();
      Mox::Ptr<EthernetGroup> group = holder ? holder->group() : nullptr;
      if (!group) return EthernetGroup::GroupIntfIterator();
      return from ? group->groupIntfIterator(*from) : group->groupIntfIterator();
    };
    auto visit = [this](const Zenap::EthAddr& group, const Zenap::IntfId& port) {
      handleEthGroupIntf(group, port);
    };
    if (walkPairs(g, portsOf, visit, deadline, bookmarkGrp_, bookmarkIntf_) ==
        PairWalkEnd::sliced) {
      nextSliceAtOnce(bookmarkGrp_, bookmarkIntf_, clock_.reactor());
      return;
    }
    MOX_TRACE(glueTraceHandle(), 2,
              static_cast<const void*>(this) << " doReviewInput"
                                             << ": Finished Input VlanStatus review");
  }
  clearBookmark(bookmarkGrp_, bookmarkIntf_);
  if (reviewTimer_) reviewTimer_->lastReviewIs(Mox::now());
  reviewInputDone_ = true;
}

}  // namespace IgmpShim
