#include "HostAgent.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Agent/AgentCommandRequest.h"
#include "HostStateFile.h"
#include "Linux/BridgeMdb.h"
#include "Linux/LinkFeed.h"
#include "Linux/PacketEthDev.h"
#include "Mox/Accessors.h"
#include "Mox/EventLoop.h"
#include "ReplyBuffer.h"
#include "host/DebugSocketPath.h"
#include "Zenap/EthDevPam.h"

namespace GroupWardenHost {

namespace {

constexpr const char* kRootType = "GroupWarden::Root";

}  // namespace

HostAgent::HostAgent(const Mox::TypeRegistry* types, HostLog& log) : types_(types), log_(log) {}

HostAgent::~HostAgent() { stop(); }

Mox::Ptr<GroupWarden::AgentCreator> HostAgent::agent() const {
  auto* r = dynamic_cast<GroupWarden::Root*>(root_.ptr());
  return r ? r->agent() : nullptr;
}

Mox::Ptr<IgmpShim::GlueSm> HostAgent::glue() const {
  Mox::Ptr<GroupWarden::AgentCreator> a = agent();
  return a ? a->glueSm() : nullptr;
}

void HostAgent::loadState() {
  const std::string& path = config_->stateFile;
  if (path.empty()) return;
  std::string text, error;
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
    log_.info("state file " + path + " not found; starting without stored state");
    return;
  }
  if (!readWholeFile(path, kMaxStateBytes, &text, &error)) {
    // The error begins with the path.
    log_.warning("state file " + error + "; starting without stored state");
    e_ = HostEntities::fresh();
    return;
  }
  if (loadStateText(text, e_, currentBootId(), &error)) {
    stateRestored_ = true;
    log_.info("state restored from " + path);
    return;
  }
  // The refused file is kept beside, so that the first save does not
  // overwrite what may be worth a look (or a program that reads it).
  std::string kept, keepError;
  if (keepRefusedStateFile(path, &kept, &keepError)) {
    log_.warning("state file " + path + " ignored: " + error + "; kept as " + kept);
  } else {
    log_.warning("state file " + path + " ignored: " + error + "; not kept aside: " + keepError);
  }
  e_ = HostEntities::fresh();
}

bool HostAgent::start(const HostConfig& c, std::string* error) {
  if (running()) {
    *error = "the agent is already running";
    return false;
  }
  if (!types_) {
    *error = "no type registry";
    return false;
  }
  const Mox::Type* rootType = types_->type(kRootType);
  if (!rootType || !rootType->instantiable()) {
    *error = std::string("the plug-in has no type ") + kRootType;
    return false;
  }
  if (!c.stateFile.empty()) {
    // Two agents on one state file would each overwrite the other's.
    std::string lockError;
    switch (stateLock_.take(c.stateFile, &lockError)) {
      case StateFileLock::Outcome::taken:
        break;
      case StateFileLock::Outcome::held:
        *error = lockError;
        return false;
      case StateFileLock::Outcome::failed:
        log_.warning("state file " + c.stateFile + ": no lock, another agent is not kept off it: " + lockError);
        break;
    }
  }
  config_ = std::make_shared<const HostConfig>(c);
  view_ = std::make_shared<HookView>();
  view_->config = config_;
  e_ = HostEntities::fresh();
  stateRestored_ = false;
  reconciled_ = false;
  bootId_ = currentBootId();
  saveWanted_ = true;
  fingerprintKnown_ = false;
  nextSave_ = 0.0;
  loadState();
  view_->ethIntfStatusDir = e_.ethIntfStatusDir;
  applyHostConfig(c, e_, c.dataPlane == DataPlane::memory);

  try {
    if (c.dataPlane == DataPlane::linux) wireLinux();
    Mox::Ptr<Mox::PtrInterface> root = rootType->instance("root");
    rootType->invoke(*root, "agent", e_.agentArgs());
    root_ = root;
  } catch (const std::exception& x) {
    *error = std::string("the agent did not start: ") + x.what();
    stop();
    return false;
  }
  writeGlueAttributes();
  peer_ = std::make_unique<HostPeer>(log_, view_, e_);
  peer_->configure(c);
  timer_ = Mox::make<HostTimer>([this] { tick(); });
  timer_->notifierIs(Mox::activityManager()->clock());
  timer_->timeMinIs(Mox::now() + 0.5);
  if (!c.stateFile.empty()) {
    stateWriter_ = std::make_unique<StateFileWriter>();
    saveTimer_ = Mox::make<HostTimer>([this] { savePiece(); });
    saveTimer_->notifierIs(Mox::activityManager()->clock());
    saveTimer_->timeMinIs(Mox::inf);
    nextSave_ = Mox::now() + 0.5;
  }
  log_.info(std::string("agent started: ") + std::to_string(c.ports.size()) + " ports, " +
            (c.dataPlane == DataPlane::linux ? "Linux bridge " + c.bridge : std::string("in-memory switch")));
  return true;
}

void HostAgent::wireLinux() {
  std::shared_ptr<HookView> view = view_;
  feed_ = Mox::make<Linux::LinkFeed>(e_.allIntfStatusDir, e_.ethIntfStatusDir,
                                     [view](const std::string& device) {
                                       return view->config->portOfDevice(device);
                                     });
  if (!feed_->start()) throw std::runtime_error("interfaces: " + feed_->error());
  // The agent starts on the interfaces the kernel already has: the first
  // dump is read before it (a port that comes later is taken when it comes).
  auto listed = [this] {
    for (const auto& [name, p] : config_->ports) {
      if (!feed_->ifindex(Zenap::IntfId(name))) return false;
    }
    return true;
  };
  for (int i = 0; i < 50 && !listed(); ++i) {
    feed_->handleReadable();
    if (!listed()) Mox::activityManager()->runOnce(0.02);
  }
  for (const auto& [name, p] : config_->ports) {
    if (!feed_->ifindex(Zenap::IntfId(name))) {
      log_.warning("port " + name + ": no kernel device " + (p.device.empty() ? name : p.device) + " yet");
    }
  }
  Mox::Ptr<Linux::LinkFeed> feed = feed_;
  previousBackend_ = Zenap::ethDevBackend();
  backendSet_ = true;
  Zenap::ethDevBackendIs(Mox::make<Linux::PacketEthDevBackend>(
      [feed](const Zenap::IntfId& i) { return feed->deviceName(i); }));
  const std::string bridge = "bridge " + config_->bridge;
  mdb_ = std::make_unique<Linux::BridgeMdb>(config_->bridge);
  // The bridge's errors begin with its name.
  if (!mdb_->open()) throw std::runtime_error("bridge " + mdb_->error());
  // The bridge's table must hold every group the agent may write: the
  // kernel gives up snooping for the whole bridge when it is full.
  const uint32_t size = config_->bridgeTableSize();
  Linux::BridgeMcastState st;
  if (!mdb_->mcastState(&st)) throw std::runtime_error("bridge " + mdb_->error());
  if (st.hashMax != size) {
    if (mdb_->hashMaxIs(size)) {
      log_.info(bridge + ": multicast table of " + std::to_string(size) + " entries (mcast_hash_max; was " +
                std::to_string(st.hashMax) + ")");
    } else {
      log_.warning("bridge " + mdb_->error() + "; its multicast table keeps " + std::to_string(st.hashMax) +
                   " entries");
    }
  }
  programmer_ = Mox::make<Linux::MdbProgrammer>(
      mdb_.get(), Bridging::VlanId(config_->bridgeVlan), e_.status,
      [feed](const Zenap::IntfId& i) { return feed->ifindex(i); }, e_.protocolStatus);
  auto vlan = config_->vlans.find(config_->bridgeVlan);
  const uint32_t maxGroups = vlan == config_->vlans.end() ? VlanSnooping().maxGroups : vlan->second.maxGroups;
  if (programmer_->entryLimit() < 2 * size_t(maxGroups)) {
    log_.info(bridge + ": its multicast table leaves the agent room for " +
              std::to_string(programmer_->entryLimit()) + " entries, about " +
              std::to_string(programmer_->entryLimit() / 2) + " groups, fewer than VLAN " +
              std::to_string(config_->bridgeVlan) + "'s maxGroups of " + std::to_string(maxGroups) +
              ": groups beyond are not programmed");
  }
  // Its settings are watched: snooping that goes off is logged, and turned
  // on again once the table has room.
  Mox::Ptr<Linux::MdbProgrammer> programmer = programmer_;
  feed_->bridgeWatchIs(config_->bridge,
                       [programmer](const Linux::BridgeMcastState& s) { programmer->bridgeStateIs(s); });
  // The bridge keeps forwarding by what it holds until the agent has
  // rebuilt its status; then it is brought to that status in one pass.
  programmer_->programmingIs(false);
}

void HostAgent::writeGlueAttributes() {
  Mox::Ptr<IgmpShim::GlueSm> g = glue();
  if (!g) return;
  g->mlagInfoIs(Mox::make<HostMlagInfo>(view_));
  g->peerStatusIs(e_.peerStatus);
  auto controls = Mox::make<IgmpSnooping::IntfStateControls>();
  controls->intfStateControlIs("mlag", Mox::make<HostIntfStateControl>(view_));
  g->intfStateControlIs(controls);
  g->floodControlDelAll();
  for (const auto& [name, p] : config_->ports) {
    g->floodControlIs(Mox::make<HostFloodControl>(Zenap::IntfId(name), view_));
  }
  g->snoopingSyncIs(config_->mlag.peerSync);
}

void HostAgent::tick() {
  Mox::Ptr<IgmpShim::GlueSm> g = glue();
  if (programmer_ && !reconciled_ && g && g->vlanSmInitialized()) {
    programmer_->programmingIs(true);
    reconciled_ = programmer_->reconcile();
    if (reconciled_) {
      log_.info("bridge " + config_->bridge + " database reconciled with the published status");
    } else if (!reconcileFailed_) {
      log_.warning("bridge " + mdb_->error() + "; its database is not reconciled yet (trying again)");
    }
    reconcileFailed_ = !reconciled_;
  }
  if (!config_->stateFile.empty()) saveTick();
  const double next = reconciled_ || !programmer_ ? config_->stateInterval : 0.5;
  if (timer_) timer_->timeMinIs(Mox::now() + next);
}

// A save begins when one is due and an entity changed since the last one
// began (or none was written yet, or the last failed).
void HostAgent::saveTick() {
  stateWriterResult();
  if (stateBuilder_ || !e_.status || Mox::now() < nextSave_) return;
  if (!saveWanted_ && Mox::entityChangeCount() == savedChanges_) return;
  // The published counters are brought up to date first (the agent copies
  // its own into them when asked); that change is part of this save.
  if (running() && e_.counterConfig) e_.counterConfig->counterUpdateRequestTimeIs(Mox::now());
  savedChanges_ = Mox::entityChangeCount();
  saveWanted_ = false;
  nextSave_ = Mox::now() + config_->stateInterval;
  stateBuilder_ = std::make_unique<StateTextBuilder>(e_, Mox::now(), bootId_);
  savePiece();
}

// One piece of the text a turn; the next on the next turn of the loop.
void HostAgent::savePiece() {
  if (!stateBuilder_) return;
  if (!stateBuilder_->step(stateBudget_)) {
    if (saveTimer_) saveTimer_->timeMinIs(Mox::now());
    return;
  }
  const uint64_t fingerprint = stateBuilder_->fingerprint();
  if (fingerprintKnown_ && fingerprint == lastFingerprint_) {
    // What changed is not saved (a link, a debug command) or came back.
    ++stateUnchanged_;
  } else if (stateWriter_) {
    stateWriter_->writeIs(config_->stateFile, stateBuilder_->takeChunks(), fingerprint);
    lastFingerprint_ = fingerprint;
    fingerprintKnown_ = true;
    ++stateWrites_;
  }
  stateBuilder_.reset();
}

void HostAgent::stateWriterResult() {
  StateFileWriter::Result r;
  if (!stateWriter_ || !stateWriter_->resultTake(&r)) return;
  if (r.ok) {
    if (!lastStateError_.empty()) log_.info("state file " + config_->stateFile + " written again");
    lastStateError_.clear();
    return;
  }
  // Said once per cause, not at every save.
  if (r.error != lastStateError_) log_.warning("state file not written: " + r.error);
  lastStateError_ = r.error;
  saveWanted_ = true;
  fingerprintKnown_ = false;
}

void HostAgent::stateWritesWait() {
  if (!stateWriter_) return;
  stateWriter_->idleWait();
  stateWriterResult();
}

bool HostAgent::saveState(std::string* error) {
  if (!config_ || config_->stateFile.empty() || !e_.status) return true;
  stateBuilder_.reset();
  if (saveTimer_) saveTimer_->timeMinIs(Mox::inf);
  // Nothing of the writer thread's may land after this one.
  stateWritesWait();
  // The published counters are brought up to date first (the agent copies
  // its own into them when asked).
  if (running() && e_.counterConfig) e_.counterConfig->counterUpdateRequestTimeIs(Mox::now());
  savedChanges_ = Mox::entityChangeCount();
  StateTextBuilder b(e_, Mox::now(), bootId_.empty() ? currentBootId() : bootId_);
  b.step(StateBudget{1e9, SIZE_MAX});
  const uint64_t fingerprint = b.fingerprint();
  const std::vector<std::string> text = b.takeChunks();
  if (!writeFileAtomically(config_->stateFile, std::vector<std::string_view>(text.begin(), text.end()), error)) {
    saveWanted_ = true;
    fingerprintKnown_ = false;
    return false;
  }
  saveWanted_ = false;
  lastFingerprint_ = fingerprint;
  fingerprintKnown_ = true;
  return true;
}

bool HostAgent::reload(const HostConfig& c, std::string* error) {
  if (!running()) {
    *error = "the agent is not running";
    return false;
  }
  HostConfig next = c;
  if (next.dataPlane != config_->dataPlane || next.bridge != config_->bridge ||
      next.bridgeVlan != config_->bridgeVlan || next.mcastHashMax != config_->mcastHashMax) {
    log_.warning("dataPlane changes need a restart; the running data plane stays");
    next.dataPlane = config_->dataPlane;
    next.bridge = config_->bridge;
    next.bridgeVlan = config_->bridgeVlan;
    next.mcastHashMax = config_->mcastHashMax;
  }
  if (next.stateFile != config_->stateFile) {
    log_.warning("stateFile changes need a restart; the running state file stays");
    next.stateFile = config_->stateFile;
  }
  if (next.runDirectory != config_->runDirectory) {
    log_.warning("runDirectory changes need a restart; the running one stays");
    next.runDirectory = config_->runDirectory;
  }
  if (next == *config_) {
    log_.info("configuration reloaded: nothing changed");
    return true;
  }
  const bool portsChanged = next.ports != config_->ports;
  config_ = std::make_shared<const HostConfig>(next);
  view_->config = config_;
  applyHostConfig(next, e_, next.dataPlane == DataPlane::memory);
  if (feed_ && portsChanged) {
    // A new dump lists the links under the new port names.
    feed_->stop();
    if (!feed_->start()) log_.error("interfaces: " + feed_->error());
  }
  writeGlueAttributes();
  if (peer_) peer_->configure(next);
  log_.info("configuration reloaded and applied");
  return true;
}

void HostAgent::stop() {
  if (programmer_) programmer_->programmingIs(false);
  if (timer_) {
    timer_->timeMinIs(Mox::inf);
    timer_->notifierIs(nullptr);
    timer_ = nullptr;
  }
  if (saveTimer_) {
    saveTimer_->timeMinIs(Mox::inf);
    saveTimer_->notifierIs(nullptr);
    saveTimer_ = nullptr;
  }
  if (root_) {
    // Whole and on this thread: nothing is left to a later turn.
    std::string error;
    if (!saveState(&error)) log_.warning("state file not written: " + error);
    if (auto* r = dynamic_cast<GroupWarden::Root*>(root_.ptr())) r->agentDel();
    root_ = nullptr;
    log_.info("agent stopped");
  }
  if (feed_) feed_->bridgeWatchIs("", {});
  // The peer sees the channel close and lets this switch's status go.
  peer_.reset();
  stateBuilder_.reset();
  stateWriter_.reset();
  programmer_ = nullptr;
  mdb_.reset();
  if (feed_) feed_->stop();
  feed_ = nullptr;
  if (backendSet_) {
    Zenap::ethDevBackendIs(previousBackend_);
    previousBackend_ = nullptr;
    backendSet_ = false;
  }
  stateLock_.release();
}

std::map<std::string, std::function<std::string(const std::string&)>> HostAgent::hostCommands() {
  return {{kShowMlagPeer, [this](const std::string&) {
             return peer_ ? peer_->showText() : std::string("error: the agent is not running\n");
           }}};
}

std::string HostAgent::command(const std::string& text, const std::function<void()>& drain) {
  // The reply goes into the command socket's bounded buffer, so the
  // callback never waits for a reader however long the reply is.
  ReplyBuffer reply;
  if (!running() || !reply.open(kDebugReplyMax)) return {};
  const std::string name = "hostRequest" + std::to_string(++requests_);
  auto r = Mox::make<Agent::AgentCommandRequest>(name);
  r->commandTypeIs("igmpsnoopingdebug");
  r->commandIs(text);
  r->fdIs(Mox::U32(reply.handed()));
  e_.cliRequestDir->entryIs(r);
  drain();
  if (e_.cliRequestDir->entry(name) == r) {
    // No callback took it: the descriptor is still the buffer's.
    e_.cliRequestDir->entryDel(name);
    return {};
  }
  reply.takeHanded();  // the callback closed it
  std::string out = reply.text();
  if (reply.cut()) out += "\nerror: the reply was cut at " + std::to_string(kDebugReplyMax >> 20) + " MiB\n";
  return out;
}

}  // namespace GroupWardenHost
