// Arbitrary configuration texts through the loader; a text it accepts is
// also applied to fresh entities, twice (the second time as a reload that
// changes nothing).
#include <cstddef>
#include <cstdint>
#include <string>

#include "HostConfig.h"
#include "HostEntities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  GroupWardenHost::HostConfig c;
  std::string error;
  if (!GroupWardenHost::loadHostConfigText(text, "fuzz", &c, &error)) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  GroupWardenHost::HostEntities e = GroupWardenHost::HostEntities::fresh();
  GroupWardenHost::applyHostConfig(c, e, true);
  GroupWardenHost::applyHostConfig(c, e, true);
  return 0;
}
