#include "Mox/Entity.h"

#include "Mox/Accessors.h"

namespace Mox {

namespace detail {
uint64_t entityChanges = 0;
}  // namespace detail

uint64_t entityChangeCount() { return detail::entityChanges; }

}  // namespace Mox
