// Arbitrary texts through the state file's reader (a state file is outside
// input: the agent restores what it holds). A text it accepts is written
// again and read back: the same text comes out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "HostEntities.h"
#include "HostStateFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  GroupWardenHost::HostEntities e = GroupWardenHost::HostEntities::fresh();
  std::string error;
  if (!GroupWardenHost::loadStateText(text, e, "fuzz", &error)) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  const std::string again = GroupWardenHost::stateText(e, 1000.0, "fuzz");
  GroupWardenHost::HostEntities back = GroupWardenHost::HostEntities::fresh();
  if (!GroupWardenHost::loadStateText(again, back, "fuzz", &error)) __builtin_trap();
  if (GroupWardenHost::stateText(back, 1000.0, "fuzz") != again) __builtin_trap();
  return 0;
}
