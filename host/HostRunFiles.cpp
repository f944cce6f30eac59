/*
 * Picks the run directory, clears old ring files out of it and opens the host's fast-trace file,
 * or switches the trace library to memory when there is no directory to use. openRunFiles drives
 * the rest: it asks runDirectoryOf for the directory, makes it if it is missing, sets RAPILOGDIR,
 * prunes, and only then opens the new file. Pruning splits each file name into a name and a
 * process id, and spares the files of processes that still run.
 */
#include "HostRunFiles.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "Rapilog/Rapilog.h"

namespace GroupWardenHost {

namespace {

// "NAME-<pid>.rl" of a name the program or the plug-in uses: the name and
// the pid, or false.
bool ringFileName(const std::string& file, std::string* name, long* pid) {
  static const std::string suffix = ".rl";
  if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string stem = file.substr(0, file.size() - suffix.size());
  const size_t dash = stem.rfind('-');
  // The last dash parts off the pid, because an event monitor table's name may hold dashes itself:
  // "EventMon-a-b-42.rl" gives "EventMon-a-b" and 42. At most ten digits pass.
  if (dash == std::string::npos || dash + 1 == stem.size() || stem.size() - dash > 11) return false;
  for (size_t i = dash + 1; i < stem.size(); ++i) {
    if (stem[i] < '0' || stem[i] > '9') return false;
  }
  *name = stem.substr(0, dash);
  if (*name != "groupwarden" && *name != "IgmpSnoopingDetailed" && name->rfind("EventMon-", 0) != 0) {
    return false;
  }
  *pid = std::strtol(stem.c_str() + dash + 1, nullptr, 10);
  return *pid > 0;
}

// Signal 0 delivers nothing and only asks whether the process exists; EPERM means that it does,
// but under another user.
bool processRuns(long pid) { return ::kill(pid_t(pid), 0) == 0 || errno == EPERM; }

}  // namespace

std::string runDirectoryOf(const HostConfig& c, bool scenario) {
  if (!c.runDirectory.empty()) return c.runDirectory;
  if (const char* env = std::getenv("RAPILOGDIR"); env && *env) return env;
  if (!c.stateFile.empty()) {
    const size_t slash = c.stateFile.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : c.stateFile.substr(0, slash);
  }
  return scenario ? "." : "";
}

std::vector<std::string> pruneRingFiles(const std::string& dir, size_t keep) {
  struct Found {
    std::string path;
    timespec mtime;
    long pid;
  };
  std::map<std::string, std::vector<Found>> byName;
  std::vector<std::string> removed;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return removed;
  while (dirent* e = ::readdir(d)) {
    std::string name;
    long pid = 0;
    if (!ringFileName(e->d_name, &name, &pid)) continue;
    const std::string path = dir + (dir.back() == '/' ? "" : "/") + e->d_name;
    struct stat st;
    // lstat does not follow links, so a symbolic link is passed over just as a directory is.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    byName[name].push_back({path, st.st_mtim, pid});
  }
  ::closedir(d);
  for (auto& [name, files] : byName) {
    // Newest first: by modification time, then by process id.
    std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) {
      if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
      if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec > b.mtime.tv_nsec;
      return a.pid > b.pid;
    });
    // A running process's file is neither removed nor counted: with `keep` 2 and files of pids 9
    // (running), 8, 7 and 6, newest first, only that of 6 goes.
    size_t kept = 0;
    for (const Found& f : files) {
      if (processRuns(f.pid)) continue;  // still written to
      if (kept < keep) {
        ++kept;
        continue;
      }
      if (::unlink(f.path.c_str()) == 0) removed.push_back(f.path);
    }
  }
  return removed;
}

RunFiles openRunFiles(const HostConfig& c, bool scenario, bool fastTrace) {
  RunFiles r;
  r.dir = fastTrace ? runDirectoryOf(c, scenario) : std::string();
  if (r.dir.empty()) {
    // Nothing on disk: the plug-in's files, too, are kept in memory.
    Rapilog::memoryBackendIs(true);
    return r;
  }
  struct stat st;
  // mkdir makes one level only, so a missing parent directory ends here as an error. Another
  // process making the directory in between also counts as a failure of this call.
  if (::stat(r.dir.c_str(), &st) != 0 && (errno != ENOENT || ::mkdir(r.dir.c_str(), 0750) != 0)) {
    r.error = "run directory " + r.dir + ": " + std::strerror(errno);
  } else if (::stat(r.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    r.error = "run directory " + r.dir + ": not a directory";
  }
  if (!r.error.empty()) {
    Rapilog::memoryBackendIs(true);
    r.dir.clear();
    return r;
  }
  ::setenv("RAPILOGDIR", r.dir.c_str(), 1);
  // This run's files are made later: room for one more of each name.
  r.removed = pruneRingFiles(r.dir, kRingFilesKept - 1);
  const Rapilog::SizeSpec spec = {60, 60, 60, 60, 60, 60, 60, 60, 60, 60};
  Rapilog::Handle f = Rapilog::initialize_handle("groupwarden-%d.rl", spec, "groupwarden", 0);
  if (!f) {
    r.error = "fast-trace file " + Rapilog::resolvedPath("groupwarden-%d.rl") + " not opened";
    return r;
  }
  Rapilog::theTraceFileIs(f);
  r.traceFile = f->path();
  return r;
}

}  // namespace GroupWardenHost
