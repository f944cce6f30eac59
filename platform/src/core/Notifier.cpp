#include "Mox/Notifier.h"

#include "Mox/Exception.h"

namespace Mox {

Notifier::~Notifier() {
  // What the destructors of derived types removed has been heard; now the
  // notifiees lose their binding.
  for (NotifieeBase* w : notifiees_) {
    w->notifier_ = nullptr;
    w->registered_ = false;
  }
}

void Notifier::zeroReferencesIs(bool) {
  forEachLive(AttributeId(0), [](NotifieeBase* w) { w->onZeroReferences(); });
}

NotifieeBase::~NotifieeBase() { unlink(); }

void NotifieeBase::unlink() {
  if (notifier_) {
    // The entry knows its slot: move the last entry into it (watchers have
    // no order), so that leaving costs the same with a million watchers.
    auto& list = notifier_->notifiees_;
    MOX_ASSERT(slot_ < list.size() && list[slot_] == this);
    NotifieeBase* last = list.back();
    list[slot_] = last;
    last->slot_ = slot_;
    list.pop_back();
    if (registered_) --notifier_->registered_;
    notifier_ = nullptr;
  }
  registered_ = false;
}

void NotifieeBase::isRegisteredNotifieeIs(bool b) {
  if (b == registered_ || !notifier_) return;
  registered_ = b;
  if (b) {
    ++notifier_->registered_;
  } else {
    --notifier_->registered_;
  }
}

void NotifieeBase::notifierBaseIs(const Notifier* n) {
  if (n == notifier_) return;
  unlink();
  // Keep ourselves alive: a rebind hook may drop the last outside reference.
  Ptr<NotifieeBase> self(references() ? this : nullptr);
  if (!n) return;
  notifier_ = n;
  slot_ = n->notifiees_.size();
  n->notifiees_.push_back(this);
  if (!zombie_) onNotifierRebound();
  if (notifier_ == n) isRegisteredNotifieeIs(true);
}

}  // namespace Mox
