// The framework's exceptions and the invariant assertion.
#pragma once

#include <stdexcept>
#include <string>

namespace Mox {

// A value outside its type's range, or null where a reference is required.
class RangeException : public std::range_error {
 public:
  explicit RangeException(const std::string& what) : std::range_error(what) {}
};

// A child re-created under a key in use with a different constructor argument.
class NameInUseException : public std::runtime_error {
 public:
  explicit NameInUseException(const std::string& what) : std::runtime_error(what) {}
};

// Text that does not read as a value of the expected type.
class DeserializationException : public std::runtime_error {
 public:
  explicit DeserializationException(const std::string& what) : std::runtime_error(what) {}
};

// Writes the failed invariant with its source line to standard error and aborts.
[[noreturn]] void assertionFailed(const char* expr, const char* file, int line, const char* func);

// The text that re-creating a child with another constructor argument raises.
std::string nameInUseText(const std::string& attr, const std::string& newValue,
                          const std::string& currentValue);
[[noreturn]] void throwNameInUse(const std::string& attr, const std::string& newValue,
                                 const std::string& currentValue);
// "null _foo parameter to mutator for Type::foo not allowed"
[[noreturn]] void throwNullMutatorParameter(const std::string& typeName, const std::string& attr);

}  // namespace Mox

// Guards an invariant; names the source line when it does not hold.
#define MOX_ASSERT(expr) \
  ((expr) ? (void)0 : ::Mox::assertionFailed(#expr, __FILE__, __LINE__, __func__))
