// The files the program leaves while it runs: its fast-trace (ring) files,
// all in one run directory.
//
// The run directory is the configuration's `runDirectory`; else $RAPILOGDIR
// when it is set and not empty; else the state file's directory; else, with
// --scenario only, the working directory; else there is none. The files:
//   groupwarden-<pid>.rl             the host's: every trace point's record
//   IgmpSnoopingDetailed.rl          the agent's detailed snooping records
//   EventMon-<table>-<pid>.rl        an event monitor table's records, while
//                                    the table is enabled
// The agent's own code names its files under RAPILOGDIR only, so the host
// sets RAPILOGDIR to the run directory before the agent starts. Of each
// pid-named kind the newest kRingFilesKept stay (older ones of processes
// that are gone are removed at start). With --no-fast-trace, or without a
// run directory, no file is made at all: every ring stays in memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "HostConfig.h"

namespace GroupWardenHost {

inline constexpr size_t kRingFilesKept = 3;

// The run directory for this configuration; empty when there is none.
std::string runDirectoryOf(const HostConfig& c, bool scenario);

struct RunFiles {
  std::string dir;                   // the run directory; empty: none
  std::string traceFile;             // the host's fast-trace file; empty: none
  std::vector<std::string> removed;  // older ring files removed
  std::string error;                 // why there are no files, when that is a fault
};

// Prepares the run's files (see the header comment): with `fastTrace` on and
// a run directory, makes the directory when it is missing (its last level,
// mode 0750), sets RAPILOGDIR to it, removes older ring files and opens the
// host's file as the process trace file. Otherwise switches the fast-trace
// files of the process to memory.
RunFiles openRunFiles(const HostConfig& c, bool scenario, bool fastTrace);

// Removes the pid-named ring files of `dir` ("groupwarden-<pid>.rl",
// "IgmpSnoopingDetailed-<pid>.rl", "EventMon-<table>-<pid>.rl") beyond the
// newest `keep` of each name, leaving those of processes still running.
// Returns the paths removed.
std::vector<std::string> pruneRingFiles(const std::string& dir, size_t keep);

}  // namespace GroupWardenHost
