// Hand-written bodies of the test schema's derived attribute and method.
#include "MoxTest/Station.h"

namespace MoxTest {

Mox::U32 Station::total() const { return robustness() + packets(); }

void Station::copyFrom(const Station& other) {
  robustnessIs(other.robustness());
  packetsIs(other.packets());
}

}  // namespace MoxTest
