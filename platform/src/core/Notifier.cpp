#include "Mox/Notifier.h"

#include "Mox/Exception.h"

namespace Mox {

Notifier::~Notifier() {
  // Watchers hold counted references, so none can be registered here; a
  // stale entry would only come from a notifiee bound with a plain pointer.
  for (NotifieeBase* w : notifiees_) w->registered_ = false;
}

void Notifier::zeroReferencesIs(bool) {
  forEachLive([](NotifieeBase* w) { w->onZeroReferences(); });
}

NotifieeBase::~NotifieeBase() { unlink(); }

void NotifieeBase::unlink() {
  if (registered_ && notifier_) {
    // The entry knows its slot: move the last entry into it (watchers have
    // no order), so that leaving costs the same with a million watchers.
    auto& list = notifier_->notifiees_;
    MOX_ASSERT(slot_ < list.size() && list[slot_] == this);
    NotifieeBase* last = list.back();
    list[slot_] = last;
    last->slot_ = slot_;
    list.pop_back();
  }
  registered_ = false;
}

void NotifieeBase::isRegisteredNotifieeIs(bool b) {
  if (b == registered_) return;
  if (!b) {
    unlink();
    return;
  }
  if (!notifier_) return;
  slot_ = U32(notifier_->notifiees_.size());
  notifier_->notifiees_.push_back(this);
  registered_ = true;
}

void NotifieeBase::notifierBaseIs(const Notifier* n) {
  if (n == notifier_.ptr()) return;
  unlink();
  // Keep ourselves alive: a rebind hook may drop the last outside reference.
  Ptr<NotifieeBase> self(references() ? this : nullptr);
  notifier_ = n;
  if (!n) return;
  if (!zombie_) onNotifierRebound();
  if (notifier_.ptr() == n) isRegisteredNotifieeIs(true);
}

}  // namespace Mox
