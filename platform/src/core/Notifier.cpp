#include "Mox/Notifier.h"

#include <algorithm>

#include "Mox/Exception.h"
#include "Mox/Pool.h"

namespace Mox {

Notifier::~Notifier() {
  // What the destructors of derived types removed has been heard; now the
  // notifiees lose their binding.
  const size_t n = boundCount();
  for (size_t i = 0; i < n; ++i) {
    NotifieeBase* w = boundAt(i);
    w->notifier_ = nullptr;
    w->registered_ = false;
  }
  if (Block* b = block()) freeBlock(b);
}

// Blocks come from the size pools: a notifier that gains a second notifiee
// takes a free block of four rather than allocating one.
Notifier::Block* Notifier::newBlock(uint32_t cap) {
  Block* b = static_cast<Block*>(SizedPools::take(blockBytes(cap)));
  b->cap = cap;
  return b;
}

void Notifier::freeBlock(Block* b) { SizedPools::give(b, blockBytes(b->cap)); }

size_t Notifier::bind(NotifieeBase* n) const {
  if (!list_) {
    list_ = reinterpret_cast<uintptr_t>(n);
    return 0;
  }
  Block* b = block();
  if (!b) {
    // A second one: the pair moves into a block.
    b = newBlock(4);
    b->size = 1;
    b->items[0] = reinterpret_cast<NotifieeBase*>(list_);
    list_ = reinterpret_cast<uintptr_t>(b) | kBlockTag;
  } else if (b->size == b->cap) {
    Block* g = newBlock(b->cap * 2);
    g->size = b->size;
    std::copy(b->items, b->items + b->size, g->items);
    freeBlock(b);
    b = g;
    list_ = reinterpret_cast<uintptr_t>(b) | kBlockTag;
  }
  b->items[b->size] = n;
  return b->size++;
}

void Notifier::unbind(size_t slot) const {
  Block* b = block();
  if (!b) {
    MOX_ASSERT(slot == 0 && list_);
    list_ = 0;
    return;
  }
  MOX_ASSERT(slot < b->size);
  // Watchers have no order: the last entry moves into the slot, so that
  // leaving costs the same with a million watchers.
  NotifieeBase* last = b->items[b->size - 1];
  b->items[slot] = last;
  last->slot_ = uint32_t(slot);
  --b->size;
  if (b->size == 0) {
    freeBlock(b);
    list_ = 0;
  }
}

void Notifier::zeroReferencesIs(bool) {
  forEachLive(AttributeId(0), [](NotifieeBase* w) { w->onZeroReferences(); });
}

NotifieeBase::~NotifieeBase() { unlink(); }

void NotifieeBase::unlink() {
  if (notifier_) {
    MOX_ASSERT(notifier_->boundAt(slot_) == this);
    notifier_->unbind(slot_);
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
  slot_ = uint32_t(n->bind(this));
  if (!zombie_) onNotifierRebound();
  if (notifier_ == n) isRegisteredNotifieeIs(true);
}

}  // namespace Mox
