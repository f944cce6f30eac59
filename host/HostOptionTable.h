// The options of `groupwarden`, one table for getopt_long: the launcher
// (main.cpp) reads --plugin from it before it loads anything, the host
// library (HostMain.cpp) reads all of them. Options stand before any other
// word ("+"); a value goes in the next word or after '=' (--config=FILE).
#pragma once

#include <getopt.h>

namespace GroupWardenHost {

enum HostOptionId : int {
  kOptStateFile = 256,
  kOptPlugin,
  kOptNoSyslog,
  kOptNoFastTrace,
  kOptDebugSocket,
  kOptNoDebugSocket,
  kOptCheck,
  kOptScenario,
};

// Leading '+': no reordering; ':': a missing value is told apart.
inline constexpr const char* kHostShortOptions = "+:c:t:fh";

inline constexpr option kHostLongOptions[] = {
    {"config", required_argument, nullptr, 'c'},
    {"state-file", required_argument, nullptr, kOptStateFile},
    {"plugin", required_argument, nullptr, kOptPlugin},
    {"trace", required_argument, nullptr, 't'},
    {"foreground", no_argument, nullptr, 'f'},
    {"no-syslog", no_argument, nullptr, kOptNoSyslog},
    {"no-fast-trace", no_argument, nullptr, kOptNoFastTrace},
    {"debug-socket", required_argument, nullptr, kOptDebugSocket},
    {"no-debug-socket", no_argument, nullptr, kOptNoDebugSocket},
    {"check", no_argument, nullptr, kOptCheck},
    {"scenario", no_argument, nullptr, kOptScenario},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// The program's exit statuses.
inline constexpr int kExitOk = 0;        // ran and stopped in order; --check: the file is good
inline constexpr int kExitFailed = 1;    // could not start, or the configuration is bad
inline constexpr int kExitUsage = 2;     // a bad option or option value

}  // namespace GroupWardenHost
