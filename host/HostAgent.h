// The agent as the host runs it: the mounted entities filled from the
// configuration (and the state file), the root made by its type name, the
// switch glue's host attributes, the data plane and the periodic state file.
//
//   HostAgent a(registry, log);
//   if (!a.start(config, &error)) ...      // on the event loop of the process
//   a.reload(newConfig, &error);           // SIGHUP: only what changed
//   a.stop();                              // programming off, state saved, agent gone
//
// The state file is saved every stateInterval when an entity changed since
// the last save (Mox::entityChangeCount): the text is written in pieces of
// bounded time on the loop (StateTextBuilder), a text the same as the last
// one written is dropped, and a finished text goes to disk from the state
// file's writer thread (StateFileWriter), which touches only that text. A
// lock beside the file (StateFileLock) keeps a second agent off it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "HostConfig.h"
#include "HostEntities.h"
#include "HostHooks.h"
#include "HostLog.h"
#include "HostPeer.h"
#include "HostStateFile.h"
#include "Mox/Clock.h"
#include "Mox/Type.h"
#include "Zenap/EthDevPam.h"

namespace Linux {
class LinkFeed;
class BridgeMdb;
class MdbProgrammer;
}  // namespace Linux

namespace GroupWardenHost {

// Runs a function at a time on the process clock.
class HostTimer : public Mox::Clock::NotifieeConst {
 public:
  explicit HostTimer(std::function<void()> fn) : fn_(std::move(fn)) {}
  void onTime() override { fn_(); }

 private:
  std::function<void()> fn_;
};

class HostAgent {
 public:
  // `types`: the registry in which the root type is found.
  HostAgent(const Mox::TypeRegistry* types, HostLog& log);
  ~HostAgent();
  HostAgent(const HostAgent&) = delete;
  HostAgent& operator=(const HostAgent&) = delete;

  // Starts the agent on the current event loop: the state file (when one is
  // named) restores the status, the configuration fills the entities, the
  // root gets its agent, and the data plane is wired. False with `error`
  // when the agent cannot run (nothing is left running then).
  bool start(const HostConfig& c, std::string* error);
  // Applies a new configuration. Settings that hold for the life of the
  // process (data plane, bridge, state file) keep their running values, with
  // a warning. False only when the agent is not running.
  bool reload(const HostConfig& c, std::string* error);
  // Brings the published counters up to date and writes the state file
  // whole, at once, on this thread (nothing when none is named): the stop
  // path's save. A save in pieces that is under way is dropped, and one
  // with the writer thread is waited for.
  bool saveState(std::string* error);
  // The periodic save's pieces: `budget` for each (tests make them small).
  void stateBudgetIs(const StateBudget& b) { stateBudget_ = b; }
  // Whether a periodic save is being written on the loop.
  bool stateSaving() const { return bool(stateBuilder_); }
  // Waits until the writer thread has put down what it was handed, and
  // takes its outcome (tests; the loop takes it at each turn of the timer).
  void stateWritesWait();
  // Periodic saves handed to the writer thread, and those dropped because
  // their text was the one last written.
  uint64_t stateWrites() const { return stateWrites_; }
  uint64_t stateSavesUnchanged() const { return stateUnchanged_; }
  // Stops the bridge programming, saves the state, releases the agent and
  // then the data plane. Safe to call twice.
  void stop();

  bool running() const { return bool(root_); }
  const HostEntities& entities() const { return e_; }
  const HostConfig& config() const { return *config_; }
  Mox::Ptr<IgmpShim::GlueSm> glue() const;
  Mox::Ptr<GroupWarden::AgentCreator> agent() const;
  // The programmer of the Linux bridge; null in memory mode.
  Linux::MdbProgrammer* programmer() const { return programmer_.ptr(); }
  // Whether the state file was loaded at start.
  bool stateRestored() const { return stateRestored_; }
  // The MLAG peer channel's host side; null while the agent is not running.
  HostPeer* peer() const { return peer_.get(); }
  // The debug commands the host answers itself ("showMlagPeer").
  std::map<std::string, std::function<std::string(const std::string&)>> hostCommands();

  // One debug command delivered as a command request, its reply written
  // into a bounded memory buffer (as the debug command socket's) and read
  // back after the loop ran it (`drain` runs the loop until nothing is
  // pending). Empty when no callback took it.
  std::string command(const std::string& text, const std::function<void()>& drain);

 private:
  void loadState();
  void wireLinux();
  void writeGlueAttributes();
  void tick();
  void saveTick();
  void savePiece();
  void stateWriterResult();

  const Mox::TypeRegistry* types_;
  HostLog& log_;
  std::shared_ptr<const HostConfig> config_;
  std::shared_ptr<HookView> view_;
  HostEntities e_;
  Mox::Ptr<Mox::PtrInterface> root_;
  Mox::Ptr<Zenap::EthDevBackend> previousBackend_;
  Mox::Ptr<HostTimer> timer_;
  Mox::Ptr<Linux::LinkFeed> feed_;
  std::unique_ptr<Linux::BridgeMdb> mdb_;
  Mox::Ptr<Linux::MdbProgrammer> programmer_;
  std::unique_ptr<HostPeer> peer_;
  std::string lastStateError_;
  std::string bootId_;
  StateFileLock stateLock_;
  std::unique_ptr<StateFileWriter> stateWriter_;
  std::unique_ptr<StateTextBuilder> stateBuilder_;
  Mox::Ptr<HostTimer> saveTimer_;
  StateBudget stateBudget_;
  Mox::Seconds nextSave_ = 0.0;
  uint64_t savedChanges_ = 0;     // the change count when the last save began
  bool saveWanted_ = true;        // a save is due whatever changed (none yet, or one failed)
  uint64_t lastFingerprint_ = 0;  // of the last text written or handed to the writer
  bool fingerprintKnown_ = false;
  uint64_t stateWrites_ = 0;
  uint64_t stateUnchanged_ = 0;
  bool reconciled_ = false;
  bool reconcileFailed_ = false;
  bool stateRestored_ = false;
  bool backendSet_ = false;
  int requests_ = 0;
};

}  // namespace GroupWardenHost
