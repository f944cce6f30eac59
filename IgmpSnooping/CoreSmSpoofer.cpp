// The per-port query spoofer.
//
// To be completed with the query schedule and its timer.

#include "IgmpSnooping/CoreSmSpoofer.h"

#include <ostream>

namespace Bridging::IgmpSnooping {

std::ostream& operator<<(std::ostream& os, const IntfQuerySpoofer*) {
  return os << "IntfQuerySpoofer::";
}

}  // namespace Bridging::IgmpSnooping
