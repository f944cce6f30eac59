// The state file: the published status, the protocol status (with the
// per-VLAN protocol settings it was built on) and the counters, kept across
// a restart of the agent so that the next start rebuilds its memberships
// the way a restart inside one process would.
//
// Format: YAML, versioned (docs/host.md, "The state file"):
//   format: groupwarden-state
//   version: 2                  version 1 files are still read
//   boot: <kernel boot id>      times are monotonic; another boot's are void
//   savedAt: <seconds>
//   status / protocolConfig / protocolStatus / counters: the entities,
//     attribute by attribute in their text forms (byte strings in hex); an
//     entity without children on one line, in flow style
//   entities: <how many entities were written>   the last line (version 2)
// No anchors or aliases: a file that holds one is refused.
//
// Saving is made for the event loop: StateTextBuilder writes the text in
// pieces of bounded time, and StateFileWriter puts a finished text on disk
// from a thread of its own, so that neither the walk nor a slow disk holds
// the loop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "HostEntities.h"

namespace GroupWardenHost {

inline constexpr int kStateVersion = 2;
// The oldest version this program still reads.
inline constexpr int kStateVersionOldest = 1;
inline constexpr size_t kMaxStateBytes = size_t(512) << 20;

// How much one piece of a save may do: `seconds` of the loop, measured on
// the real clock; `entities` bounds it too (tests make pieces small with it).
struct StateBudget {
  double seconds = 0.002;
  size_t entities = SIZE_MAX;
};

// The state text of `e`, written a piece at a time. Each entity is written
// as it is when the walk reaches it, and collections are read in pieces the
// way a cursor walks them: an entry removed before the walk reaches it is
// left out, one added behind it is written. A save that spans turns of the
// loop is therefore not one instant; the core's restart restore takes such
// a status as it takes the one a restart inside the process leaves.
class StateTextBuilder {
 public:
  StateTextBuilder(const HostEntities& e, double now, const std::string& bootId);
  ~StateTextBuilder();
  StateTextBuilder(const StateTextBuilder&) = delete;
  StateTextBuilder& operator=(const StateTextBuilder&) = delete;

  // Writes on within `budget` (at least one entity); true once the text is
  // complete.
  bool step(const StateBudget& budget);
  bool done() const;
  // The text so far (all of it once done) and its size; takeText() hands
  // it over whole, takeChunks() in the pieces it is kept in (no copy).
  std::string text() const;
  size_t size() const;
  std::string takeText();
  std::vector<std::string> takeChunks();
  // A hash of the text without the save time and the time of the last
  // counter update: two saves of the same state have the same fingerprint.
  uint64_t fingerprint() const;
  // Entities written so far, and pieces taken.
  size_t entities() const;
  size_t steps() const;

 private:
  struct Walk;
  std::unique_ptr<Walk> walk_;
};

// The whole text for `e` at monotonic time `now`, at once.
std::string stateText(const HostEntities& e, double now, const std::string& bootId);

// Fills the status, protocol configuration and status and counters of `e`
// (fresh entities) from a state text of version 1 or 2. False with one line
// in `error` for a text that is not such a state file, comes from another
// boot, holds an anchor or alias, is cut short, or holds a value that does
// not read; the entities may then hold part of it, so the caller starts
// again from fresh ones.
bool loadStateText(const std::string& text, const HostEntities& e, const std::string& bootId,
                   std::string* error);

// Writes `text` to `path` atomically: a temporary file in the same
// directory (mode 0600), flushed to disk, renamed over the old one, then
// the directory flushed. On any failure the temporary file is removed and
// every descriptor closed.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string* error);
// The same for a text in parts, written one after the other.
bool writeFileAtomically(const std::string& path, const std::vector<std::string_view>& parts,
                         std::string* error);

// The call that flushes a file to disk in writeFileAtomically (a seam for
// tests, which make it fail); null puts fsync back.
using FileSyncFn = int (*)(int fd);
void fileSyncIs(FileSyncFn fn);

// Moves a refused state file aside to `path`.refused, replacing an older
// one there. True with the new name in `kept`; false with `error`.
bool keepRefusedStateFile(const std::string& path, std::string* kept, std::string* error);

// The kernel's id of this boot; empty when it cannot be read.
std::string currentBootId();

// Puts finished state texts on disk from a thread of its own. The thread
// touches nothing but the texts it is handed and the file system: no entity,
// no notification, no log; the loop collects the outcome with resultTake().
// A text handed over while another waits replaces it (the newer state is
// the one that counts).
class StateFileWriter {
 public:
  struct Result {
    bool ok = true;
    std::string error;
    uint64_t fingerprint = 0;
  };

  StateFileWriter() = default;
  // Finishes the write in hand, drops one waiting, and ends the thread.
  ~StateFileWriter();
  StateFileWriter(const StateFileWriter&) = delete;
  StateFileWriter& operator=(const StateFileWriter&) = delete;

  void writeIs(const std::string& path, std::string text, uint64_t fingerprint);
  void writeIs(const std::string& path, std::vector<std::string> text, uint64_t fingerprint);
  // The outcome of the latest write finished since the last call; false
  // when none finished.
  bool resultTake(Result* out);
  // Waits until no text waits or is being written.
  void idleWait();
  bool idle() const;
  // Texts put on disk (or failed) so far.
  uint64_t finished() const;

 private:
  void run();

  mutable std::mutex m_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::thread thread_;
  bool stopping_ = false;
  bool busy_ = false;
  bool waiting_ = false;
  std::string path_;
  std::vector<std::string> text_;
  uint64_t fingerprint_ = 0;
  bool haveResult_ = false;
  Result result_;
  uint64_t finished_ = 0;
};

// An exclusive lock (flock) on `path`.lock, beside the state file, held
// for the life of the object so that two agents never share one state file.
// The lock file holds the holder's process id; it is never removed (a lock
// file removed while another process waits on it would let two in).
class StateFileLock {
 public:
  enum class Outcome { taken, held, failed };
  StateFileLock() = default;
  ~StateFileLock();
  StateFileLock(const StateFileLock&) = delete;
  StateFileLock& operator=(const StateFileLock&) = delete;

  // held: another open file description (another process) holds it, and
  // `error` names the lock file and the holder's process id when it wrote
  // one; failed: the lock file could not be opened or locked.
  Outcome take(const std::string& statePath, std::string* error);
  void release();
  bool heldHere() const { return fd_ >= 0; }
  static std::string lockPath(const std::string& statePath) { return statePath + ".lock"; }

 private:
  int fd_ = -1;
};

}  // namespace GroupWardenHost
