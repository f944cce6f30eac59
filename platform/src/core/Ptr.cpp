#include "Mox/Ptr.h"

#include "Mox/Exception.h"

namespace Mox {

PtrInterface::~PtrInterface() {
  // Nothing may keep a reference to an object past its destructor (an object
  // that was never counted has none).
  MOX_ASSERT(refs_ == 0 || refs_ == kDying);
}

void PtrInterface::lastReferenceGone() const {
  // Watchers may look at the object one last time; one of them may take a
  // new reference, in which case the object lives on.
  ++refs_;
  const_cast<PtrInterface*>(this)->zeroReferencesIs(true);
  if (--refs_ == 0) {
    // While the destructor runs (and tells its watchers what it removes) a
    // temporary reference to the object must not free it again.
    refs_ = kDying;
    delete this;
  }
}

}  // namespace Mox
