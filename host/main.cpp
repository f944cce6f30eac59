// groupwarden: loads the agent plug-in (libgroupwarden.so, with its whole
// platform) so that its symbols serve what is loaded after it, then the
// host library, which is built against the platform's headers only and so
// runs on the plug-in's one copy of it: one event loop, one interface name
// table, one type registry.
//
//   groupwarden -c groupwarden.yaml [--plugin /path/to/libgroupwarden.so]
#include <dlfcn.h>
#include <getopt.h>
#include <linux/limits.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "HostOptionTable.h"

namespace Mox {
class TypeRegistry;
}

namespace {

std::string programDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  std::string p(buf);
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = programDir();
  std::string plugin = dir + "/libgroupwarden.so";
  // Only --plugin is the launcher's; the host library reads the options
  // again and reports what is wrong with them.
  opterr = 0;
  for (int id; (id = getopt_long(argc, argv, GroupWardenHost::kHostShortOptions,
                                 GroupWardenHost::kHostLongOptions, nullptr)) != -1;) {
    if (id != GroupWardenHost::kOptPlugin) continue;
    // A program given capabilities (or set-id) loads only the plug-in
    // installed next to it: a caller's choice of code would run with them.
    if (::getauxval(AT_SECURE)) {
      std::fprintf(stderr, "groupwarden: --plugin is refused for a program with raised privileges\n");
      return GroupWardenHost::kExitUsage;
    }
    plugin = optarg;
  }
  void* agent = ::dlopen(plugin.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!agent) {
    // dlerror() names the file.
    std::fprintf(stderr, "groupwarden: cannot load the plug-in: %s\n", ::dlerror());
    return GroupWardenHost::kExitFailed;
  }
  using Registry = const Mox::TypeRegistry* (*)();
  auto registry = reinterpret_cast<Registry>(::dlsym(agent, "groupWardenTypeRegistry"));
  if (!registry) {
    std::fprintf(stderr, "groupwarden: %s has no groupWardenTypeRegistry\n", plugin.c_str());
    return 1;
  }
  const std::string hostLib = dir + "/libgroupwarden-host.so";
  void* host = ::dlopen(hostLib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!host) {
    std::fprintf(stderr, "groupwarden: cannot load the host library: %s\n", ::dlerror());
    return 1;
  }
  using HostMain = int (*)(int, char**, const Mox::TypeRegistry*);
  auto hostMain = reinterpret_cast<HostMain>(::dlsym(host, "groupWardenHostMain"));
  if (!hostMain) {
    std::fprintf(stderr, "groupwarden: %s has no groupWardenHostMain\n", hostLib.c_str());
    return 1;
  }
  // Both stay loaded until the process ends: their objects live that long.
  return hostMain(argc, argv, registry());
}
