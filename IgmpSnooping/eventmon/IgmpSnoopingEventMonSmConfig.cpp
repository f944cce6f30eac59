// The table switch of the event recorder, and the unit's type records.
#include <string>
#include <utility>
#include <vector>

#include "IgmpSnooping/eventmon/IgmpSnoopingEventMonSm.h"
#include "Mox/Type.h"

namespace IgmpSnoopingEventMon {

using Bridging::IgmpSnooping::Status;
using Mox::Ptr;

// The status holder is made before handleInitialized because that evaluates the table and may
// build a recorder at once. doOnTableEnabled then hands over igmpSnoopingStatus() as it stands, so
// in the other order a table that is already enabled would get a recorder with no status to watch.
IgmpSnoopingEventMonConfigSm::IgmpSnoopingEventMonConfigSm(
    const Mox::String8& tableName, const Ptr<EventMon::Config const>& eventMonConfig,
    const Ptr<EventMon::TableStatus>& eventMonStatus, const Ptr<Status const>& igmpSnoopingStatus)
    : EventMonConfigSm(tableName, eventMonConfig, eventMonStatus) {
  if (igmpSnoopingStatus) igmpSnoopingStatus_ = newIgmpSnoopingStatus(igmpSnoopingStatus);
  handleInitialized();
}

IgmpSnoopingEventMonConfigSm::~IgmpSnoopingEventMonConfigSm() {
  // In a destructor this call resolves to this class's own version, so the status holder is still
  // reached. The holder then loses its owner pointer before the members go, and the recorder is
  // switched off rather than just released, since others may still hold a reference to it.
  moxDoZombieReactors(true);
  if (igmpSnoopingStatus_) igmpSnoopingStatus_->igmpSnoopingEventMonConfigSmIs(nullptr);
  igmpSnoopingEventMonSmDel();
  Mox::reactorDrop(igmpSnoopingStatus_);
}

Ptr<IgmpSnoopingEventMonConfigSm> IgmpSnoopingEventMonConfigSm::IgmpSnoopingEventMonConfigSmIs(
    const Mox::String8& tableName, const Ptr<EventMon::Config const>& eventMonConfig,
    const Ptr<EventMon::TableStatus>& eventMonStatus, const Ptr<Status const>& igmpSnoopingStatus) {
  auto sm = Mox::make<IgmpSnoopingEventMonConfigSm>(tableName, eventMonConfig, eventMonStatus,
                                                    igmpSnoopingStatus);
  // Delivery starts only once the machine is complete. The call also passes the state on to a
  // recorder that the constructor may already have built.
  sm->hasNotificationActiveIs(true);
  return sm;
}

Ptr<IgmpSnoopingEventMonConfigSm> igmpSnoopingEventMonConfigSmFactory(
    const Mox::String8& tableName, const Ptr<EventMon::Config const>& eventMonConfig,
    const Ptr<EventMon::TableStatus>& eventMonStatus, const Ptr<Status const>& igmpSnoopingStatus) {
  return IgmpSnoopingEventMonConfigSm::IgmpSnoopingEventMonConfigSmIs(
      tableName, eventMonConfig, eventMonStatus, igmpSnoopingStatus);
}

Ptr<Status const> IgmpSnoopingEventMonConfigSm::igmpSnoopingStatus() const {
  return igmpSnoopingStatus_ ? igmpSnoopingStatus_->held() : nullptr;
}

void IgmpSnoopingEventMonConfigSm::hasNotificationActiveIs(bool on) {
  // An unchanged value returns before the recorder or the status holder is touched; a real change
  // reaches the base class first, then both of them.
  if (on == notificationActive()) return;
  EventMonConfigSm::hasNotificationActiveIs(on);
  if (igmpSnoopingEventMonSm_) igmpSnoopingEventMonSm_->hasNotificationActiveIs(on);
  if (igmpSnoopingStatus_) igmpSnoopingStatus_->hasNotificationActiveIs(on);
}

void IgmpSnoopingEventMonConfigSm::moxDoZombieReactors(bool zombie) {
  // The recorder is not told here; it is retired through igmpSnoopingEventMonSmDel.
  if (zombie == moxZombie()) return;
  if (igmpSnoopingStatus_) igmpSnoopingStatus_->moxDoZombieReactors(zombie);
  EventMonConfigSm::moxDoZombieReactors(zombie);
}

void IgmpSnoopingEventMonConfigSm::doOnTableEnabled() {
  Ptr<EventMon::TableConfig const> table = tableConfig();
  // A missing table counts as disabled. Both cases reach the delete at the end, which does nothing
  // when there is no recorder, so repeated calls are harmless.
  if (table && table->enabled()) {
    // Once running, the recorder stays as it was built.
    if (igmpSnoopingEventMonSm_) return;
    MOX_TRACE(eventMonTraceHandle(), 8, "enabling igmpsnoopingeventmon constrainer");
    igmpSnoopingEventMonSmIs(rlHandle(), igmpSnoopingStatus(), table, eventMonConfig(),
                             eventMonStatus());
    return;
  }
  MOX_TRACE(eventMonTraceHandle(), 8, "deleting igmpsnoopingeventmon constrainer");
  igmpSnoopingEventMonSmDel();
}

Ptr<IgmpSnoopingEventMonSm> IgmpSnoopingEventMonConfigSm::igmpSnoopingEventMonSmIs(
    Mox::PtrInterface* rlHandle, const Ptr<Status const>& status,
    const Ptr<EventMon::TableConfig const>& tableConfig,
    const Ptr<EventMon::Config const>& eventMonConfig,
    const Ptr<EventMon::TableStatus>& eventMonStatus) {
  if (const Ptr<IgmpSnoopingEventMonSm>& cur = igmpSnoopingEventMonSm_) {
    // All five must match what the recorder holds now; one difference, such as another status
    // object, leads to a replacement.
    if (cur->rlHandle() == rlHandle && cur->igmpSnoopingStatus() == status &&
        cur->tableConfig() == tableConfig && cur->eventMonConfig() == eventMonConfig &&
        cur->eventMonStatus() == eventMonStatus) {
      return cur;
    }
  }
  Ptr<IgmpSnoopingEventMonSm> sm =
      newIgmpSnoopingEventMonSm(rlHandle, status, tableConfig, eventMonConfig, eventMonStatus);
  // The member names the new recorder before the old one is switched off, and the local reference
  // keeps the old one alive through that call.
  Ptr<IgmpSnoopingEventMonSm> old = std::exchange(igmpSnoopingEventMonSm_, sm);
  if (old) old->hasNotificationActiveIs(false);
  // newIgmpSnoopingEventMonSm leaves delivery on, so this brings the recorder to the machine's own
  // state, which may be off.
  sm->hasNotificationActiveIs(notificationActive());
  return sm;
}

// Only builds: the result is not stored, and its delivery is on whatever the machine's state, so
// the caller has to store and align it.
Ptr<IgmpSnoopingEventMonSm> IgmpSnoopingEventMonConfigSm::newIgmpSnoopingEventMonSm(
    Mox::PtrInterface* rlHandle, const Ptr<Status const>& status,
    const Ptr<EventMon::TableConfig const>& tableConfig,
    const Ptr<EventMon::Config const>& eventMonConfig,
    const Ptr<EventMon::TableStatus>& eventMonStatus) {
  auto sm = Mox::make<IgmpSnoopingEventMonSm>(rlHandle, status, tableConfig, eventMonConfig,
                                              eventMonStatus);
  sm->hasNotificationActiveIs(true);
  return sm;
}

Ptr<IgmpSnoopingEventMonSm> IgmpSnoopingEventMonConfigSm::igmpSnoopingEventMonSmDel() {
  // The member is emptied before the recorder is switched off, so nothing called from there finds
  // it through this machine.
  Ptr<IgmpSnoopingEventMonSm> old = std::move(igmpSnoopingEventMonSm_);
  if (old) old->hasNotificationActiveIs(false);
  return old;
}

Ptr<IgmpSnoopingEventMonConfigSm::MoxIgmpSnoopingStatus>
IgmpSnoopingEventMonConfigSm::newIgmpSnoopingStatus(const Ptr<Status const>& status) {
  auto r = Mox::make<MoxIgmpSnoopingStatus>(this, status);
  // A new holder takes over both states here because hasNotificationActiveIs and
  // moxDoZombieReactors return early on an unchanged value and would not tell it later.
  r->hasNotificationActiveIs(notificationActive());
  if (moxZombie()) r->moxDoZombieReactors(true);
  return r;
}

// Null removes the holder, a first status creates it, and a later one rebinds it, upon which
// onNotifierRebound replaces the counted reference.
void IgmpSnoopingEventMonConfigSm::igmpSnoopingStatusIs(const Ptr<Status const>& status) {
  if (!status) {
    igmpSnoopingStatusDel();
  } else if (igmpSnoopingStatus_) {
    igmpSnoopingStatus_->notifierIs(status);
  } else {
    igmpSnoopingStatus_ = newIgmpSnoopingStatus(status);
  }
}

void IgmpSnoopingEventMonConfigSm::igmpSnoopingStatusDel() {
  if (!igmpSnoopingStatus_) return;
  // The holder is made a zombie before its reference is dropped.
  igmpSnoopingStatus_->moxDoZombieReactors(true);
  Mox::reactorDrop(igmpSnoopingStatus_);
}

}  // namespace IgmpSnoopingEventMon
