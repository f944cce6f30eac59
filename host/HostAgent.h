// The agent as the host runs it: the mounted entities filled from the
// configuration (and the state file), the root made by its type name, the
// switch glue's host attributes, the data plane and the periodic state file.
//
//   HostAgent a(registry, log);
//   if (!a.start(config, &error)) ...      // on the event loop of the process
//   a.reload(newConfig, &error);           // SIGHUP: only what changed
//   a.stop();                              // programming off, state saved, agent gone
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "HostConfig.h"
#include "HostEntities.h"
#include "HostHooks.h"
#include "HostLog.h"
#include "HostPeer.h"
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
  // (nothing when none is named).
  bool saveState(std::string* error);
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

  // One debug command delivered as a command request through a socket
  // pair, the reply read back after the loop ran it (`drain` runs the loop
  // until nothing is pending).
  std::string command(const std::string& text, const std::function<void()>& drain);

 private:
  void loadState();
  void wireLinux();
  void writeGlueAttributes();
  void tick();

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
  bool reconciled_ = false;
  bool reconcileFailed_ = false;
  bool stateRestored_ = false;
  bool backendSet_ = false;
  int requests_ = 0;
};

}  // namespace GroupWardenHost
