// The advertised side of CorePeerSyncSm: what the core reports for MLAG
// interfaces goes into the advertised negStatus, and ages out of it.
#include "IgmpSnooping/sync/CoreSmPeerSync.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Clock.h"

namespace Bridging::IgmpSnooping {

using MoxRepStatus = CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::MoxRepStatus;
using NegMembershipSm = MoxRepStatus::NegMembershipSm;

// Without MLAG information the answer is false for any interface, so the two add methods below
// then advertise nothing.
bool CorePeerSyncSm::isMlagIntf(const Zenap::IntfId& intf) const {
  return mlagInfo_ && mlagInfo_->isMlagIntf(intf);
}

// Finds the reporter's entry in the advertised status, or builds it, walking group, interface and
// reporter from the top because each entry is created inside its parent. Null comes back just when
// there is no advertised VLAN status. The call can leave new entries behind, so callers check the
// interface first and write a mode or a source straight afterwards. The removal code below starts
// from a source deletion or the mode timer, not from the bare existence of an entry.
Mox::Ptr<ReporterStatus> CorePeerSyncSm::advReporter(Zenap::IpAddr group, const Zenap::IntfId& intf,
                                                     Zenap::IpAddr reporter) {
  Mox::Ptr<SyncVlanStatus> adv = advVlanStatus();
  if (!adv) return nullptr;
  Mox::Ptr<GroupMembershipStatus> g = adv->negStatus(group);
  if (!g) g = adv->negStatusIs(group);
  Mox::Ptr<IntfMembershipStatus> i = g->intfStatus(intf);
  if (!i) i = g->intfStatusIs(intf);
  Mox::Ptr<ReporterStatus> r = i->repStatus(reporter);
  if (!r) r = i->repStatusIs(reporter);
  return r;
}

void CorePeerSyncSm::addNegMembershipMode(Zenap::IpAddr group, Zenap::IntfId intf,
                                          Zenap::IpAddr reporter, Gmp::Igmp::IgmpFilterMode mode) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::addNegMembershipMode(Zenap::IpAddr, "
            "Zenap::IntfId, Zenap::IpAddr, Gmp::Igmp::IgmpFilterMode)"
                << ", group: " << group << ", intf: " << intf << ", reporter: " << reporter
                << ", mode: " << mode);
  // This test has to come before advReporter, which would otherwise create group and interface
  // entries for an interface that is not shared with the peer.
  if (!isMlagIntf(intf)) {
    MOX_TRACE(syncTraceHandle(), 8,
              "void Bridging::IgmpSnooping::CorePeerSyncSm::addNegMembershipMode(Zenap::IpAddr, "
              "Zenap::IntfId, Zenap::IpAddr, Gmp::Igmp::IgmpFilterMode)"
                  << ", not an mlagIntf: " << intf);
    return;
  }
  if (Mox::Ptr<ReporterStatus> rep = advReporter(group, intf, reporter)) {
    // The stamp is this switch's own clock. The receiving side subtracts its peer offset before it
    // compares the time with its own reports.
    rep->modeIs(IgmpV3ModeState(mode, Mox::now()));
  }
}

void CorePeerSyncSm::addNegMembershipSrc(Zenap::IpAddr group, Zenap::IntfId intf,
                                         Zenap::IpAddr reporter, Zenap::IpAddr source) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::addNegMembershipSrc(Zenap::IpAddr, "
            "Zenap::IntfId, Zenap::IpAddr, Zenap::IpAddr)"
                << ", group: " << group << ", intf: " << intf << ", reporter: " << reporter
                << ", source: " << source);
  if (!isMlagIntf(intf)) {
    MOX_TRACE(syncTraceHandle(), 8,
              "void Bridging::IgmpSnooping::CorePeerSyncSm::addNegMembershipSrc(Zenap::IpAddr, "
              "Zenap::IntfId, Zenap::IpAddr, Zenap::IpAddr)"
                  << ", not an mlagIntf: " << intf);
    return;
  }
  if (Mox::Ptr<ReporterStatus> rep = advReporter(group, intf, reporter)) {
    // The time doubles as a presence mark: handleNegMembership(src) reads 0.0 as "source gone" and
    // anything else as "source advertised". Advertising the same source again stores a fresh time,
    // and handling that change restarts the ageing.
    rep->srcIs(source, Mox::now());
  }
}

// ---- the advertised reporter ----------------------------------------------------------

MoxRepStatus::MoxRepStatus(MoxIntfStatus* owner, const Mox::Ptr<ReporterStatus>& e)
    : Reactor(owner, e) {
  handleInitialized();
}

MoxRepStatus::~MoxRepStatus() {
  moxMembersZombieIs(true);
  moxMembersRelease();
}

Zenap::IpAddr MoxRepStatus::reporter() const {
  Mox::Ptr<ReporterStatus> e = notifier();
  return e ? e->reporter() : Zenap::IpAddr();
}

// Infinity stands for "no expiry planned" when there is no timer.
Mox::Seconds MoxRepStatus::modeTimerTime() const {
  return modeTimer_ ? modeTimer_.reactor()->timeMin() : Mox::inf;
}

// Climbs from the interface reactor to the group reactor to the sync state machine. A link may
// already be gone during teardown, so the result can be null and callers test it.
CorePeerSyncSm* MoxRepStatus::peerSyncSm() const {
  MoxIntfStatus* i = owner();
  MoxGroupStatus* g = i ? i->owner() : nullptr;
  return g ? g->owner() : nullptr;
}

Zenap::IpAddr MoxRepStatus::groupKey() const {
  MoxIntfStatus* i = owner();
  MoxGroupStatus* g = i ? i->owner() : nullptr;
  return g ? g->group() : Zenap::IpAddr();
}

Zenap::IntfId MoxRepStatus::intfKey() const {
  MoxIntfStatus* i = owner();
  return i ? i->intf() : Zenap::IntfId();
}

void MoxRepStatus::handleInitialized() {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::"
            "MoxRepStatus::handleInitialized()"
                << ", reporter: " << reporter());
  // modeTimerRunning_ must still be false when the timer is bound. The expiry that binding
  // triggers then just clears the flag again instead of looking at the reporter for deletion.
  modeTimer_.build();
  CorePeerSyncSm* sm = peerSyncSm();
  // Binding the timer runs its expiry once, which finds no running timer.
  if (sm && sm->timerWheel()) modeTimer_.is(sm->timerWheel());
  initialized_ = true;
}

void MoxRepStatus::onNotifierRebound() {
  if (!notifier() || !owner()) return;
  handleNegMembershipMode();
  if (!moxZombie()) handleNegMembership();
}

void MoxRepStatus::hasNotificationActiveIs(bool b) {
  Reactor::hasNotificationActiveIs(b);
  moxMembersDeliveryIs(b);
}

void MoxRepStatus::moxDoZombieReactors(bool z) {
  moxMembersZombieIs(z);
  Reactor::moxDoZombieReactors(z);
}

// Arms the mode timer when the reporter is advertised with filter mode 1, the exclude side of the
// channel. Each such call moves the deadline on from the current time: with timeout_ at 260, a
// report handled at 1000 expires at 1260, and another at 1200 moves that to 1460.
void MoxRepStatus::handleNegMembershipMode() {
  Mox::Ptr<ReporterStatus> e = notifier();
  if (!e) return;
  const IgmpV3ModeState mode = e->mode();
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::"
            "MoxRepStatus::handleNegMembershipMode()"
                << ", reporter: " << e->reporter() << ", mode: " << mode);
  // Other modes leave a timer that is already running as it is, so its expiry still decides about
  // the entry.
  if (mode.filterMode != 1) return;
  modeTimerRunning_ = true;
  if (modeTimer_) modeTimer_.reactor()->timeMinIs(Mox::now() + timeout_);
}

void MoxRepStatus::handleNegMembership() {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::"
            "MoxRepStatus::handleNegMembership()");
}

// Prunes from the bottom up: an interface without reporters goes first, since its removal may be
// what empties the group. If the group's one interface has just lost its last reporter, both sizes
// reach 0 in turn and both entries go. When something is left at a level, nothing above it is
// removed. It works on its arguments alone, so callers can use it after the reporter entry is
// gone.
void MoxRepStatus::withdrawEmpty(const Mox::Ptr<SyncVlanStatus>& adv,
                                 const Mox::Ptr<GroupMembershipStatus>& group,
                                 const Mox::Ptr<IntfMembershipStatus>& intf) {
  if (!group || !intf) return;
  if (intf->repStatusSize() == 0) group->intfStatusDel(intf->intf());
  // The identity check protects a newer entry for the same group address: if the status now holds
  // a different object, that one stays.
  if (group->intfStatusSize() == 0 && adv && adv->negStatus(group->group()) == group) {
    adv->negStatusDel(group->group());
  }
}

// Reacts to a change of one source. A source that is present gets its ageing state machine, or a
// restart of the one it has. A source that is gone loses its state machine, and the deletion then
// moves up through reporter, interface and group as far as they are empty.
void MoxRepStatus::handleNegMembership(Zenap::IpAddr src) {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::"
            "MoxRepStatus::handleNegMembership(Zenap::IpAddr)"
                << ", key: " << src);
  Mox::Ptr<ReporterStatus> e = notifier();
  CorePeerSyncSm* sm = peerSyncSm();
  if (!e || !sm) return;
  const Mox::Seconds t = e->src(src);
  if (t != 0.0) {
    if (Mox::Ptr<NegMembershipSm> n = negMembershipSm_.get(src)) {
      n->resetTimer();
    } else {
      negMembershipSmIs(nullptr, src, e->reporter(), groupKey(), intfKey(), sm->advVlanStatus(),
                        sm->timerWheel());
    }
    return;
  }
  MOX_TRACE(syncTraceHandle(), 8, "Delete negative membership Sm");
  negMembershipSmDel(src);
  // Everything still used once the reporter entry (and with it this
  // reactor) may be gone.
  Mox::Ptr<SyncVlanStatus> adv = sm->advVlanStatus();
  Mox::Ptr<IntfMembershipStatus> intfEntry = owner()->notifier();
  Mox::Ptr<GroupMembershipStatus> groupEntry =
      owner()->owner() ? owner()->owner()->notifier() : nullptr;
  // A reporter in exclude mode is meaningful without sources, so the running mode timer keeps the
  // entry. Say the last source ages out at 1100 and the mode timer ends at 1260: the entry stays
  // until 1260, when modeTimerExpired removes it. If the mode timer ends first, it clears the flag
  // and the last source's removal deletes the reporter here.
  if (e->srcSize() == 0 && !modeTimerRunning_) {
    MOX_TRACE(syncTraceHandle(), 8, "Delete reporter");
    if (intfEntry) intfEntry->repStatusDel(e->reporter());
  }
  withdrawEmpty(adv, groupEntry, intfEntry);
}

// Ends the exclude mode's hold on the reporter. With sources left, just the flag is cleared and
// the entry lives on until they have aged out. With none left, the entry is deleted here, because
// no later source removal would do it.
void MoxRepStatus::modeTimerExpired() {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::"
            "MoxRepStatus::modeTimerExpired()"
                << ", reporter: " << reporter());
  Mox::Ptr<ReporterStatus> e = notifier();
  if (modeTimerRunning_ && e && e->srcSize() == 0 && owner()) {
    MOX_TRACE(syncTraceHandle(), 8, "Delete reporter from negStatus: " << e->reporter());
    CorePeerSyncSm* sm = peerSyncSm();
    Mox::Ptr<SyncVlanStatus> adv = sm ? sm->advVlanStatus() : nullptr;
    Mox::Ptr<IntfMembershipStatus> intfEntry = owner()->notifier();
    Mox::Ptr<GroupMembershipStatus> groupEntry =
        owner()->owner() ? owner()->owner()->notifier() : nullptr;
    // Deleting the reporter entry may end this reactor, so the parent entries were fetched
    // beforehand and the method returns without touching the flag.
    if (intfEntry) intfEntry->repStatusDel(e->reporter());
    withdrawEmpty(adv, groupEntry, intfEntry);
    return;
  }
  modeTimerRunning_ = false;
}

// The ageing state machines belong to this reporter's sources, so they go when the reporter entry
// does.
void MoxRepStatus::handleRepStatusDel() {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::CorePeerSyncSm::MoxGroupStatus::MoxIntfStatus::"
            "MoxRepStatus::handleRepStatusDel()");
  negMembershipSm_.delAll();
}

// Returns the state machine for a source, creating it when there is none. An existing one must
// have been built with the same values, because its expiry uses them to find the entry to delete;
// a mismatch throws. The activity argument is not compared.
Mox::ValidPtr<NegMembershipSm> MoxRepStatus::negMembershipSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, Zenap::IpAddr src, Zenap::IpAddr reporter,
    Zenap::IpAddr group, const Zenap::IntfId& intfId, const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
    const Mox::Ptr<Kov::TimerWheel const>& wheel) {
  return negMembershipSm_.is(
      src,
      [&](NegMembershipSm& cur) {
        // The first difference in this order is the one named: if both intfId and group differ,
        // the exception mentions intfId.
        const char* differs = cur.reporter() != reporter               ? "reporter"
                              : cur.intfId() != intfId                 ? "intfId"
                              : cur.group() != group                   ? "group"
                              : cur.advVlanStatus() != advVlanStatus   ? "advVlanStatus"
                              : cur.timerWheel() != wheel              ? "timerWheel"
                                                                       : nullptr;
        if (differs) {
          throw Mox::NameInUseException(
              std::string("Reinstantiating the pointer interface where constructor parameter "
                          "attribute _") +
              differs + " has a different value not allowed");
        }
      },
      [&] {
        return Mox::make<NegMembershipSm>(activity, src, reporter, group, intfId, advVlanStatus,
                                          wheel, this);
      });
}

// ---- the ageing of one advertised source -------------------------------------------------

NegMembershipSm::NegMembershipSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                 Zenap::IpAddr src, Zenap::IpAddr reporter, Zenap::IpAddr group,
                                 const Zenap::IntfId& intfId,
                                 const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                                 const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
                                 MoxRepStatus* repStatus)
    : StateMachine(activity),
      src_(src),
      reporter_(reporter),
      group_(group),
      intfId_(intfId),
      advVlanStatus_(advVlanStatus),
      timerWheel_(timerWheel),
      repStatus_(repStatus) {
  handleInitialized();
}

NegMembershipSm::~NegMembershipSm() { moxTeardown(); }

Mox::Seconds NegMembershipSm::agingTimerTime() const {
  return agingTimer_ ? agingTimer_.reactor()->timeMin() : Mox::inf;
}

void NegMembershipSm::handleInitialized() {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::NegMembershipSm::handleInitialized()"
                << ", src: " << src_);
  agingTimer_.build();
  // Binding runs the expiry once; not yet initialised, it does nothing.
  if (timerWheel_) agingTimer_.is(timerWheel_);
  agingTimer_.reactor()->timeMinIs(Mox::now() + timeout_);
  // Set last on purpose. Were it already true while the timer is bound, the expiry run by the
  // binding would delete the source that has just been advertised.
  initialized_ = true;
}

// Starts the full interval again from now and does not add to what was left: with timeout_ at 260,
// a restart at 1200 gives 1460 whatever the old deadline was.
void NegMembershipSm::resetTimer() {
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::NegMembershipSm::resetTimer()" << ", src: " << src_);
  if (agingTimer_) agingTimer_.reactor()->timeMinIs(Mox::now() + timeout_);
}

// Withdraws the source by deleting it from the advertised status. That change comes back through
// handleNegMembership(src), which reads time 0.0 and does the rest of the cleanup.
void NegMembershipSm::agingTimerExpired() {
  if (!initialized_) return;
  MOX_TRACE(syncTraceHandle(), 8,
            "void Bridging::IgmpSnooping::NegMembershipSm::agingTimerExpired()"
                << ", src: " << src_ << ", group: " << group_ << ", intf: " << intfId_
                << ", reporter: " << reporter_);
  // The entry is looked up again by its keys, since group, interface or reporter may have been
  // removed since the timer was set. In that case there is nothing left to withdraw.
  Mox::Ptr<GroupMembershipStatus> g = advVlanStatus_ ? advVlanStatus_->negStatus(group_) : nullptr;
  Mox::Ptr<IntfMembershipStatus> i = g ? g->intfStatus(intfId_) : nullptr;
  Mox::Ptr<ReporterStatus> r = i ? i->repStatus(reporter_) : nullptr;
  if (!r) return;
  MOX_TRACE(syncTraceHandle(), 8, "Delete Src from negStatus, " << src_);
  // The reporter's reactor hears it and removes this state machine (and
  // what became empty); nothing of this object is used afterwards.
  r->srcDel(src_);
}

}  // namespace Bridging::IgmpSnooping
