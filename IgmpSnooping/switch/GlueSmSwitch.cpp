// The switch glue's structure: construction and initialisation, the
// notification and zombie walks, the destructor, the hook and value
// attributes and the factory. What its reactors forward is declared in
// their reaction tables (GlueSmSwitch.h).
#include "IgmpSnooping/switch/GlueSmSwitch.h"

#include <ostream>

#include "IgmpSnooping/core/CoreSmTrace.h"
#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Mox/Exception.h"
#include "Zenap/Pkt.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

// Brings the switch-wide snooping glue up, wires it to its inputs and takes it down again. The
// constructor stores its collaborators, binds the reactors, runs the handlers by hand and ends in
// handleInitialized(), which builds the interface helpers, sets up packet reception and starts the
// VLAN glues. The helpers form a chain through shared directories: the bridge filter is given the
// directory that the local filter takes as input, and the local filter's output directory goes to
// the packet socket manager. The factory turns delivery on after construction has finished, and
// the destructor removes the VLAN glues before anything they read.
Mox::LogHandle& notExpectRouterLog() {
  // Allocated and never deleted, so the handle is still valid for code that runs while other
  // statics are being destroyed at exit.
  static Mox::LogHandle* log = new Mox::LogHandle(
      "IGMPSNOOPING_NOT_EXPECT_ROUTER", Mox::LogSeverity(4), "Router detected in VLAN %d",
      "The switch report-flooding feature is designed for pure L2 environment ",
      "Please correct network configuration", 0.0, 1.0, 0);
  return *log;
}

namespace {
// Made at load, with the log message, as the unit's other facilities.
const Mox::TraceHandle& restoreFacility = Snoop::restoreTraceHandle();
const Mox::TraceHandle& packetFacility = Snoop::packetTraceHandle();
const Mox::LogHandle& notExpectRouter = notExpectRouterLog();
}  // namespace

GlueSm::GlueSm(const Mox::Name& name, const Mox::Ptr<Config const>& config,
               const Mox::Ptr<SwForceConfig const>& swForceConfig,
               const Mox::Ptr<CounterConfig const>& counterConfig, const Mox::Ptr<Status>& status,
               const Mox::Ptr<SyncStatus>& advStatus,
               const Mox::Ptr<IgmpProtocolConfig>& coreConfigDir,
               const Mox::Ptr<IgmpProtocolStatus>& coreStatusDir,
               const Mox::Ptr<IgmpVlanManager>& vlanInfo,
               const Mox::Ptr<Bridging::Config const>& bridgingConfig,
               const Mox::Ptr<Igmp::QuerierConfigDir>& querierConfigDir,
               const Mox::Ptr<HwConfig const>& hwConfig,
               const Mox::Ptr<IgmpProfile::ProfileConfig const>& profileConfig,
               const Mox::Ptr<Interface::AllIntfStatusDir>& allIntfStatusDir,
               const Mox::Ptr<Interface::AllIntfStatusLocalDir>& allIntfStatusLocalDir,
               const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
               const Mox::Ptr<Interface::DeviceIntfStatusDir>& deviceIntfStatusDir,
               const Mox::Ptr<Interface::PamDesiredIntfDir>& bridgeIntfDir,
               const Mox::Ptr<Interface::PamDesiredIntfDir>& pamDesiredIntfDir,
               const Mox::Ptr<Interface::EthDevPamCollection>& ethDevPamCollection,
               const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir,
               const Mox::Ptr<Zenap::VlanPamMultiplexer>& l2QuerierMultiplexer,
               const Mox::Ptr<TopoLibState const>& topoLib,
               const Mox::Ptr<LibVlanState>& topoVlanLib,
               const Mox::Ptr<VlanLibSm>& topoVlanLibSm,
               const Mox::Ptr<PVlanLibState const>& pVlanLib,
               const Mox::Ptr<IgmpCounterDir>& mountedCounterDir,
               const Mox::Ptr<IgmpCounterDir>& counterDir,
               const Mox::Ptr<Kov::TimerWheel>& timerWheel)
    : name_(name),
      status_(status),
      advStatus_(advStatus),
      coreConfigDir_(coreConfigDir),
      coreStatusDir_(coreStatusDir),
      vlanInfo_(vlanInfo),
      querierConfigDir_(querierConfigDir),
      hwConfig_(hwConfig),
      profileConfig_(profileConfig),
      allIntfStatusDir_(allIntfStatusDir),
      allIntfStatusLocalDir_(allIntfStatusLocalDir),
      ethIntfStatusDir_(ethIntfStatusDir),
      deviceIntfStatusDir_(deviceIntfStatusDir),
      bridgeIntfDir_(bridgeIntfDir),
      pamDesiredIntfDir_(pamDesiredIntfDir),
      glueVlanMultiplexerDir_(glueVlanMultiplexerDir),
      l2QuerierMultiplexer_(l2QuerierMultiplexer),
      topoVlanLibSm_(topoVlanLibSm),
      mountedCounterDir_(mountedCounterDir),
      counterDir_(counterDir),
      timerWheel_(timerWheel) {
  // First bindings run no handler.
  config_.is(config);
  swForceConfig_.is(swForceConfig);
  counterConfig_.is(counterConfig);
  bridgingConfig_.is(bridgingConfig);
  ethDevPamCollection_.is(ethDevPamCollection);
  topoLib_.is(topoLib);
  topoVlanLib_.is(topoVlanLib);
  pVlanLib_.is(pVlanLib);
  coreStatusDirWatch_.is(coreStatusDir);

  // Since the bindings above are silent, the handlers are called here to take in whatever the
  // inputs already hold. They come after the whole group of bindings so that a handler reading a
  // second input finds it bound.
  handleIgmpVlanConfig();
  handleIntfConfig();
  handleIgmpSnoopingEnabled();
  handleRobustness();
  handleRestartQueryInterval();
  handleMacAddr();
  handleDevicePam();
  // Called again at the end of handleInitialized(), when the interface helpers exist and
  // initialized_ is set.
  vlanSmInitialization();
  // The global querier hangs off the configuration, so a null configuration binds null here;
  // handleGlobalQuerierConfig() rebinds it later.
  querierConfig_.is(config ? Mox::Ptr<GlobalQuerierConfig const>(config->globalQuerierConfig())
                           : nullptr);
  stateUpdateTimer_.is(timerWheel_);
  vlanSmInitTimer_.is(timerWheel_);
  handleIntfStateControl();
  handlePeerStatus();
  handlePeerDownStatus();
  handleSnoopingSync();
  // Must stay last: it uses the members and bindings set up above and marks the glue as
  // initialized.
  handleInitialized();
}

GlueSm::~GlueSm() {
  moxDoZombieReactors(true);
  // The VLAN glues read their parent while they go: they leave first, off
  // every multiplexer, while everything they read is still here.
  vlanSmDelAll();
  // The link is cleared only if it still points here; if another glue has linked itself to the
  // manager since, that link stays.
  if (vlanInfo_ && vlanInfo_->linkedTo(this)) vlanInfo_->glueSmIs(nullptr);
  // Runs in the destructor's body, while the members are still alive, and after the VLAN glues are
  // gone.
  moxTeardown();
}

Mox::ValidPtr<GlueSm> glueSmFactory(
    const Mox::Name& name, const Mox::Ptr<Snoop::Config const>& config,
    const Mox::Ptr<Snoop::SwForceConfig const>& swForceConfig,
    const Mox::Ptr<Snoop::CounterConfig const>& counterConfig,
    const Mox::Ptr<Snoop::Status>& status, const Mox::Ptr<Snoop::SyncStatus>& advStatus,
    const Mox::Ptr<Snoop::IgmpProtocolConfig>& coreConfigDir,
    const Mox::Ptr<Snoop::IgmpProtocolStatus>& coreStatusDir,
    const Mox::Ptr<IgmpVlanManager>& vlanInfo, const Mox::Ptr<Bridging::Config const>& bridgingConfig,
    const Mox::Ptr<Igmp::QuerierConfigDir>& querierConfigDir,
    const Mox::Ptr<Snoop::HwConfig const>& hwConfig,
    const Mox::Ptr<IgmpProfile::ProfileConfig const>& profileConfig,
    const Mox::Ptr<Interface::AllIntfStatusDir>& allIntfStatusDir,
    const Mox::Ptr<Interface::AllIntfStatusLocalDir>& allIntfStatusLocalDir,
    const Mox::Ptr<Interface::EthIntfStatusDir const>& ethIntfStatusDir,
    const Mox::Ptr<Interface::DeviceIntfStatusDir>& deviceIntfStatusDir,
    const Mox::Ptr<Interface::PamDesiredIntfDir>& bridgeIntfDir,
    const Mox::Ptr<Interface::PamDesiredIntfDir>& pamDesiredIntfDir,
    const Mox::Ptr<Interface::EthDevPamCollection>& ethDevPamCollection,
    const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir,
    const Mox::Ptr<Zenap::VlanPamMultiplexer>& l2QuerierMultiplexer,
    const Mox::Ptr<Topology::Library::LibState const>& topoLib,
    const Mox::Ptr<Topology::Library::Vlan::LibVlanState>& topoVlanLib,
    const Mox::Ptr<Topology::Library::Vlan::VlanLibSm>& topoVlanLibSm,
    const Mox::Ptr<PrivateVlanLib::LibState const>& pVlanLib,
    const Mox::Ptr<Snoop::IgmpCounterDir>& mountedCounterDir,
    const Mox::Ptr<Snoop::IgmpCounterDir>& counterDir, const Mox::Ptr<Kov::TimerWheel>& timerWheel) {
  Mox::ValidPtr<GlueSm> glue(Mox::make<GlueSm>(
      name, config, swForceConfig, counterConfig, status, advStatus, coreConfigDir, coreStatusDir,
      vlanInfo, bridgingConfig, querierConfigDir, hwConfig, profileConfig, allIntfStatusDir,
      allIntfStatusLocalDir, ethIntfStatusDir, deviceIntfStatusDir, bridgeIntfDir,
      pamDesiredIntfDir, ethDevPamCollection, glueVlanMultiplexerDir, l2QuerierMultiplexer, topoLib,
      topoVlanLib, topoVlanLibSm, pVlanLib, mountedCounterDir, counterDir, timerWheel));
  // Turned on once the constructor has returned and glue holds a reference, so notifications do
  // not reach a half-built object and the walk over the VLAN glues can hold its owner.
  glue->hasNotificationActiveIs(true);
  return glue;
}

void GlueSm::handleInitialized() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleInitialized()");
  // Makes a repeated call harmless: the helpers, the socket settings and the link to the VLAN
  // manager are set up once.
  if (initialized_) return;
  Snoop::snoopRlHandleOpen();

  // The helpers are made in the order in which data passes between them. The null arguments are
  // the activity and the two neighbour sources, which this glue does not supply.
  intfStatusManagerIs(nullptr, allIntfStatusDir_, allIntfStatusLocalDir_, deviceIntfStatusDir_,
                      nullptr, nullptr);
  ethBridgeIntfFilterIs(nullptr, deviceIntfStatusDir_, bridgeIntfDir_);
  localIntfFilterIs(nullptr, bridgeIntfDir_, pamDesiredIntfDir_);
  // Comes after both filters because it takes the directory the local filter was given for its
  // output. The settings below need the manager made here.
  ethDevPamManagerIs(pamDesiredIntfDir_, ethDevPamCollection(), deviceIntfStatusDir_);

  intfStatusManager()->deviceIntfNameIs("cpu", cpuIntfId().stringValue());
  Zenap::globalPktManager()->pktManagerSettingIs(10004);
  const Mox::Ptr<Interface::EthDevPamManager>& pams = ethDevPamManager();
  pams->tuningCountIs(10000);
  pams->tuningLevelIs(3);
  // The count is also the declared size of the program array, so the length passed and the program
  // agree.
  pams->socketFilterIs(kSocketFilterInsnCount, socketFilterInsns());
  pams->perIntfRlimitIs(false);
  pams->sockRcvBufIs(0x800000);
  pams->perIntfSocketIs(false);
  pams->tuningFlagIs(true);

  // The manager now points back at this glue; the destructor undoes it.
  if (vlanInfo_) vlanInfo_->glueSmIs(this);
  // A newly made object differs from the one held, so this also runs handleIntfStateControl(), a
  // second time after the constructor's own call.
  intfStateControlIs(Mox::make<::IgmpSnooping::IntfStateControls>());
  // Set before the calls below so that a handler gated on it does its work in this pass.
  // handleCounterUpdateRequest(), for one, returns early until then.
  initializedIs(true);
  handleDevicePam();
  handleForceEnabledPort();
  // Primaries the library listed before this glue watched it: their first
  // binding told nothing.
  handlePrimaryVlan();
  // The topology is replayed before the VLAN glues are initialized, so their start comes after
  // both the primaries and the topology have been handled.
  if (topoVlanLibSm_) topoVlanLibSm_->handleTopoLibTopo();
  vlanSmInitialization();
}

// --- framework ---------------------------------------------------------------------

void GlueSm::hasNotificationActiveIs(bool on) { Mox::StateMachine::hasNotificationActiveIs(on); }

void GlueSm::moxDoZombieReactors(bool zombie) { Mox::StateMachine::moxDoZombieReactors(zombie); }

void GlueSm::VlanSmMember::moxDeliveryIs(bool on) {
  // Passes the switch on to each VLAN glue. The cursor is given the owner only when the owner is
  // already counted; while it is being built or destroyed the count may be zero, and a passing
  // reference would destroy it.
  for (auto it = owner_->vlanSm_.cursor(owner_->references() ? owner_ : nullptr); it; ++it) {
    it.value()->hasNotificationActiveIs(on);
  }
}

// The destructor calls the same removal itself, earlier, because the glues read this object while
// they go.
void GlueSm::VlanSmMember::moxRelease() { owner_->vlanSmDelAll(); }

void GlueSm::traceRefused(const char* where, const std::exception& e) const {
  // Traces and returns without rethrowing, so the caller carries on after the refusal.
  MOX_TRACE(glueTraceHandle(), 3, where << ": refused: " << e.what());
}

// --- the querier reactor follows the configuration's global querier ---------------

void GlueSm::handleGlobalQuerierConfig() {
  Mox::Ptr<Config const> c = config();
  // A missing configuration leaves the current querier binding as it is; a configuration without a
  // global querier binds null.
  if (!c) return;
  querierConfigIs(Mox::Ptr<GlobalQuerierConfig const>(c->globalQuerierConfig()));
}

// --- hooks and values -------------------------------------------------------------------

void GlueSm::floodControlIs(const Mox::Ptr<::IgmpSnooping::FloodControl>& hook) {
  // Null is refused with an exception before the next line reads the hook's interface, which
  // serves as the key.
  if (!hook) Mox::throwNullMutatorParameter("IgmpShim::GlueSm", "floodControl");
  floodControl_.is(hook->intf(), hook);
}

void GlueSm::intfStateControlIs(const Mox::Ptr<::IgmpSnooping::IntfStateControls>& c) {
  // Compares the objects' identity, not their contents: changing the object held and setting it
  // again does not run the handler.
  if (c == intfStateControl_) return;
  intfStateControl_ = c;
  handleIntfStateControl();
}

void GlueSm::peerDownStatusIs(const Mox::Ptr<Status>& s) {
  if (s == peerDownStatus_) return;
  // Stored before the handler runs, because the handler takes no argument and reads the member.
  peerDownStatus_ = s;
  handlePeerDownStatus();
}

void GlueSm::handlePeerDownStatus() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handlePeerDownStatus()");
  // Traces the name and changes no state; a null status shows as "none".
  MOX_TRACE(glueTraceHandle(), 2,
            "peerDownStatus " << (peerDownStatus_ ? peerDownStatus_->name() : Mox::Name("none")));
}

void GlueSm::snoopingSyncIs(bool on) {
  // Because only a change reaches the handler, the constructor calls handleSnoopingSync() itself
  // for the initial value.
  if (on == snoopingSync_) return;
  snoopingSync_ = on;
  handleSnoopingSync();
}

// --- interface helpers ---------------------------------------------------------------------

Mox::ValidPtr<LocalIntfFilter> GlueSm::localIntfFilterIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity,
    const Mox::Ptr<Interface::PamDesiredIntfDir const>& inputIntfDir,
    const Mox::Ptr<Interface::PamDesiredIntfDir>& localIntfDir) {
  // The activity is updated apart and left out of the comparison below, so a new activity alone
  // does not count as a mismatch.
  if (localIntfFilter_) localIntfFilter_->moxFwkActivityIs(activity);
  return localIntfFilter_.is(
      [&](const LocalIntfFilter& f) {
        // Tells whether the filter held was made from these same two directories; the second
        // function makes one from the arguments.
        return f.inputIntfDir() == inputIntfDir && f.localIntfDir() == localIntfDir;
      },
      [&] { return Mox::make<LocalIntfFilter>(activity, inputIntfDir, localIntfDir); });
}

Mox::ValidPtr<Interface::IntfStatusManager> GlueSm::intfStatusManagerIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity,
    const Mox::Ptr<Interface::AllIntfStatusDir const>& all,
    const Mox::Ptr<Interface::AllIntfStatusLocalDir const>& allLocal,
    const Mox::Ptr<Interface::DeviceIntfStatusDir>& kernel,
    const Mox::Ptr<Arp::NeighborDir const>& neighbours,
    const Mox::Ptr<KernelNetworkInfo::ArpNeighborSharedData const>& arp) {
  if (intfStatusManager_) intfStatusManager_->moxFwkActivityIs(activity);
  return intfStatusManager_.is(
      [&](const Interface::IntfStatusManager& m) {
        // All inputs but the activity are compared by identity. Null matches null, so repeating
        // the call from handleInitialized(), which has no neighbour sources, fits the manager
        // already held. An input added to the constructor has to be added here too.
        return m.allIntfStatusDir() == all && m.allIntfStatusLocalDir() == allLocal &&
               m.kernelIntfStatusDir() == kernel && m.neighborDirByIntfName() == neighbours &&
               m.arpNeighborSharedData() == arp;
      },
      [&] {
        return Mox::make<Interface::IntfStatusManager>(activity, all, allLocal, kernel, neighbours,
                                                       arp);
      });
}

Mox::ValidPtr<Interface::EthBridgeIntfFilter> GlueSm::ethBridgeIntfFilterIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity,
    const Mox::Ptr<Interface::DeviceIntfStatusDir const>& devices,
    const Mox::Ptr<Interface::PamDesiredIntfDir>& desired) {
  if (ethBridgeIntfFilter_) ethBridgeIntfFilter_->moxFwkActivityIs(activity);
  return ethBridgeIntfFilter_.is(
      [&](const Interface::EthBridgeIntfFilter& f) {
        // The device directory is taken as a const input and the desired one as modifiable; both
        // must be the same objects for the filter to match.
        return f.deviceIntfStatusDir() == devices && f.desiredIntfDir() == desired;
      },
      [&] { return Mox::make<Interface::EthBridgeIntfFilter>(activity, devices, desired); });
}

Mox::ValidPtr<Interface::EthDevPamManager> GlueSm::ethDevPamManagerIs(
    const Mox::Ptr<Interface::PamDesiredIntfDir const>& desired,
    const Mox::Ptr<Interface::EthDevPamCollection>& pams,
    const Mox::Ptr<Interface::DeviceIntfStatusDir const>& devices) {
  // This manager takes no activity, so there is none to update first.
  return ethDevPamManager_.is(
      [&](const Interface::EthDevPamManager& m) {
        return m.desiredIntfDir() == desired && m.pamCollection() == pams &&
               m.deviceIntfStatusDir() == devices;
      },
      [&] { return Mox::make<Interface::EthDevPamManager>(desired, pams, devices); });
}

// The socket filter program, one instruction per line: opcode, jump if
// true, jump if false, operand.
const Zenap::SockFilterInsn* socketFilterInsns() {
  static const Zenap::SockFilterInsn program[kSocketFilterInsnCount] = {
      {0x30, 0, 0, 0xfffff004},  // packet type
      {0x15, 26, 0, 0x4},        // sent by this host: drop
      {0x28, 0, 0, 0xc},         // EtherType
      {0x15, 17, 0, 0x801},
      {0x15, 0, 6, 0x800},
      {0x30, 0, 0, 0x17},  // IP protocol
      {0x15, 14, 0, 0x2},
      {0x15, 13, 0, 0x67},
      {0x20, 0, 0, 0x1e},  // IP destination
      {0x54, 0, 0, 0xffffff00},
      {0x15, 10, 17, 0xe0000000},
      {0x15, 0, 16, 0x8100},  // one 802.1Q tag
      {0x28, 0, 0, 0x10},
      {0x15, 7, 0, 0x801},
      {0x15, 0, 13, 0x800},
      {0x30, 0, 0, 0x1b},
      {0x15, 4, 0, 0x2},
      {0x15, 3, 0, 0x67},
      {0x20, 0, 0, 0x22},
      {0x54, 0, 0, 0xffffff00},
      {0x15, 0, 7, 0xe0000000},
      {0x30, 0, 0, 0x0},  // destination MAC 01:00:5e
      {0x15, 0, 5, 0x1},
      {0x30, 0, 0, 0x1},
      {0x15, 0, 3, 0x0},
      {0x30, 0, 0, 0x2},
      {0x15, 0, 1, 0x5e},
      {0x06, 0, 0, 0xffff},  // accept
      {0x06, 0, 0, 0x0},     // drop
  };
  // The array is static, so the pointer stays valid after the call. In its tagged half the offsets
  // are 4 higher, for example 0x17 becomes 0x1b for the protocol. A second tag is dropped, since
  // the inner EtherType is then neither 0x801 nor 0x800.
  return program;
}

}  // namespace IgmpShim
