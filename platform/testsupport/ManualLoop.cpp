/*
 * Builds the clock first, since the loop and scope depend on it.
 */
#include "ManualLoop.h"

namespace Mox::Testing {

ManualLoop::ManualLoop(Seconds start)
    : time_(make<ManualTime>(start)), loop_(make<EventLoop>(time_)), scope_(loop_) {}

}  // namespace Mox::Testing
