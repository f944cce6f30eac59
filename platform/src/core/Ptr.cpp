#include "Mox/Ptr.h"

#include "Mox/Exception.h"

namespace Mox {

PtrInterface::~PtrInterface() {
  // Nothing may keep a reference to an object past its destructor (an object
  // that was never counted has none).
  MOX_ASSERT(refs_ == 0 || refs_ == kDying);
}

}  // namespace Mox
