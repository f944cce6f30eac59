// A shared object that links the platform and names none of the state
// types: only the whole state library brings their registrations in.

#include <string>

#include "Mox/Ptr.h"
#include "Mox/Type.h"

extern "C" {

// Whether the type is registered under this name.
__attribute__((visibility("default"))) bool gwStateTypeRegistered(const char* type) {
  return Mox::TypeRegistry::instance().type(type) != nullptr;
}

// Builds an instance of the type by name, writes one attribute by name and
// reads it back: the text read, empty when any step failed.
__attribute__((visibility("default"))) bool gwStateRoundTrip(const char* type, const char* attr,
                                                            const char* value) {
  const Mox::Type* t = Mox::TypeRegistry::instance().type(type);
  if (!t || !t->instantiable()) return false;
  Mox::Ptr<Mox::PtrInterface> obj = t->instance("probe");
  t->set(*obj, attr, value);
  return t->get(*obj, attr) == value;
}
}
