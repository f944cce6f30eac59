/*
 * Turns failed checks into exceptions with fixed wordings, except for a failed assertion, which
 * ends the process.
 */
#include "Mox/Exception.h"

#include <cstdio>
#include <cstdlib>

#include "Mox/Ptr.h"

namespace Mox {

void throwNullValidPtr() { throw RangeException("null ValidPtr"); }

void assertionFailed(const char* expr, const char* file, int line, const char* func) {
  // The message goes out first, because abort() unwinds nothing: no destructor runs and no catch
  // block can step in.
  std::fprintf(stderr, "assertion failed: %s at %s:%d in %s\n", expr, file, line, func);
  std::abort();
}

std::string nameInUseText(const std::string& attr, const std::string& newValue,
                          const std::string& currentValue) {
  return "Reinstantiating the pointer interface where constructor parameter attribute " + attr +
         " has a different value of " + newValue + " than the current value of " + currentValue +
         " not allowed";
}

void throwNameInUse(const std::string& attr, const std::string& newValue,
                    const std::string& currentValue) {
  throw NameInUseException(nameInUseText(attr, newValue, currentValue));
}

// With typeName "Dir" and attr "entry" the text reads: null _entry parameter to mutator for
// Dir::entry not allowed.
void throwNullMutatorParameter(const std::string& typeName, const std::string& attr) {
  throw RangeException("null _" + attr + " parameter to mutator for " + typeName + "::" + attr +
                       " not allowed");
}

}  // namespace Mox
