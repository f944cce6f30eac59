// Basic value types of the framework.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace Mox {

using String8 = std::string;
using Name = std::string;
using Seconds = double;
using AttributeId = uint32_t;
using U8 = uint8_t;
using U16 = uint16_t;
using U32 = uint32_t;
using U64 = uint64_t;

inline constexpr Seconds inf = std::numeric_limits<double>::infinity();
inline constexpr Seconds never = inf;

// The attribute id that stands for every attribute of a type.
inline constexpr AttributeId kAllAttributes = 0;

// The activity a state machine runs on. There is one, the default activity,
// which is always named by a null pointer.
class ActivityConfig;

}  // namespace Mox
