// Where the program's fast-trace files go, and which of the older ones stay.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "HostConfig.h"
#include "HostRunFiles.h"

namespace GroupWardenHost {
namespace {

// Sets or clears RAPILOGDIR for one test and puts it back.
struct RapilogDir {
  std::string saved;
  // Tells a variable that was unset from one set to an empty text, so the destructor restores
  // exactly what was there.
  bool had = false;
  explicit RapilogDir(const char* value) {
    // The value is copied, since setenv() may make the pointer from getenv() invalid.
    if (const char* v = std::getenv("RAPILOGDIR")) had = true, saved = v;
    if (value) ::setenv("RAPILOGDIR", value, 1);
    else ::unsetenv("RAPILOGDIR");
  }
  ~RapilogDir() {
    if (had) ::setenv("RAPILOGDIR", saved.c_str(), 1);
    else ::unsetenv("RAPILOGDIR");
  }
};

TEST(HostRunFilesTest, TheRunDirectoryIsNamedElseBesideTheStateFile) {
  HostConfig c;
  {
    // Cleared for this block, because a variable set in the tester's shell would win over the
    // state file's directory.
    RapilogDir env(nullptr);
    EXPECT_EQ(runDirectoryOf(c, false), "");  // no files in the working directory
    EXPECT_EQ(runDirectoryOf(c, true), ".");   // the scenario only
    c.stateFile = "/var/lib/groupwarden/state.yaml";
    EXPECT_EQ(runDirectoryOf(c, false), "/var/lib/groupwarden");
    EXPECT_EQ(runDirectoryOf(c, true), "/var/lib/groupwarden");
    // A bare file name lies in the working directory, and a file in the root gives "/" and not an
    // empty text.
    c.stateFile = "state.yaml";
    EXPECT_EQ(runDirectoryOf(c, false), ".");
    c.stateFile = "/state.yaml";
    EXPECT_EQ(runDirectoryOf(c, false), "/");
  }
  {
    // The state file is still set from the block above, so this shows the variable winning over
    // it; the configured runDirectory then wins over both.
    RapilogDir env("/tmp/from-env");
    EXPECT_EQ(runDirectoryOf(c, false), "/tmp/from-env");
    c.runDirectory = "/run/gw";
    EXPECT_EQ(runDirectoryOf(c, false), "/run/gw");
  }
}

TEST(HostRunFilesTest, OfEachNameTheNewestOfProcessesThatAreGoneStay) {
  char t[] = "/tmp/gw-runfiles-XXXXXX";
  ASSERT_TRUE(::mkdtemp(t));
  const std::string dir = t;
  // Process ids above the kernel's limit belong to no process.
  auto make = [&](const std::string& name, long age) {
    const std::string p = dir + "/" + name;
    std::ofstream(p) << "x";
    // Times are set by hand, `age` seconds back, so the order does not hang on how fast the files
    // are made.
    timespec times[2] = {{::time(nullptr) - age, 0}, {::time(nullptr) - age, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  // This test's own process id stands for a process that still runs.
  const std::string live = std::to_string(::getpid());
  for (int i = 0; i < 5; ++i) {
    make("groupwarden-" + std::to_string(4999990 + i) + ".rl", 100 - i);      // newer as i grows
    make("EventMon-igmpsnooping-" + std::to_string(4999980 + i) + ".rl", 100 - i);
  }
  make("IgmpSnoopingDetailed-4999970.rl", 50);
  make("groupwarden-" + live + ".rl", 1000);   // oldest, but its process runs
  make("IgmpSnoopingDetailed.rl", 1000);       // not pid-named: left
  make("groupwarden.rl", 1000);
  make("notes-4999999.rl", 1000);              // no name of ours
  make("groupwarden-4999999.txt", 1000);
  // Two are kept of each name: of five groupwarden and five EventMon files three go each, which
  // makes six. The single IgmpSnoopingDetailed file is under the limit. The running process's file
  // takes none of the two places, as 4999993 and 4999994 both stay.
  const auto removed = pruneRingFiles(dir, 2);
  EXPECT_EQ(removed.size(), 6u);
  std::set<std::string> left;
  for (const char* n : {"groupwarden-4999993.rl", "groupwarden-4999994.rl", "EventMon-igmpsnooping-4999983.rl",
                        "EventMon-igmpsnooping-4999984.rl", "IgmpSnoopingDetailed-4999970.rl"}) {
    left.insert(n);
  }
  for (const std::string& n : {std::string("groupwarden-") + live + ".rl", std::string("IgmpSnoopingDetailed.rl"),
                               std::string("groupwarden.rl"), std::string("notes-4999999.rl"),
                               std::string("groupwarden-4999999.txt")}) {
    left.insert(n);
  }
  for (const std::string& n : left) {
    EXPECT_EQ(::access((dir + "/" + n).c_str(), F_OK), 0) << n;
  }
  for (const std::string& p : removed) EXPECT_NE(::access(p.c_str(), F_OK), 0) << p;
  // A second run finds nothing more to remove, so pruning at every start does not eat into what
  // was kept.
  EXPECT_EQ(pruneRingFiles(dir, 2).size(), 0u);
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
}  // namespace GroupWardenHost
