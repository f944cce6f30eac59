// The entry of the shared library the host loads: the whole agent with its
// type records, and the registry in which the host finds them by name.
#include "IgmpSnooping/agent/GroupWarden.h"
#include "Mox/Type.h"

extern "C" const Mox::TypeRegistry* groupWardenTypeRegistry() {
  return &Mox::TypeRegistry::instance();
}
