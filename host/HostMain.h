// The host program's options and entry.
#pragma once

#include <string>
#include <vector>

#include "Mox/Type.h"

namespace GroupWardenHost {

struct HostOptions {
  std::string configPath;
  std::string statePath;
  std::vector<std::string> traces;
  std::string debugSocket;  // empty: the default path
  bool debugSocketOn = true;
  bool foreground = false;
  bool syslog = true;
  bool fastTrace = true;
  bool checkOnly = false;
  bool scenario = false;
  bool help = false;
};

// Reads the options (HostOptionTable.h); false with `error` for a bad one.
bool parseHostOptions(int argc, char** argv, HostOptions* o, std::string* error);

// The program with its arguments; `types` is the plug-in's registry. The
// exit status is one of HostOptionTable.h's.
int hostMain(int argc, char** argv, const Mox::TypeRegistry* types);

}  // namespace GroupWardenHost

// What the launcher calls, found by name in the host library.
extern "C" int groupWardenHostMain(int argc, char** argv, const Mox::TypeRegistry* types);
