// VLAN glues on real entities, with the real core and flooder underneath,
// port sockets in memory and a small stand-in for the switch glue; shared by
// the tests and the fuzz targets.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Bridging/Config.h"
#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/GlobalQuerierConfig.h"
#include "Bridging/IgmpSnooping/HwConfig.h"
#include "Bridging/IgmpSnooping/IgmpContextIntfCounter.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "Bridging/IgmpSnooping/Status.h"
#include "Bridging/IgmpSnooping/SwForceConfig.h"
#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "IgmpProfile/ProfileConfig.h"
#include "IgmpSnooping/FloodControl.h"
#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/glue/GlueSmServices.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "IgmpSnooping/IntfStateControls.h"
#include "Interface/EthIntfStatusDir.h"
#include "Kov/TimerWheel.h"
#include "ManualLoop.h"
#include "Mox/Type.h"
#include "PktBuilder.h"
#include "Topology/Library/Vlan/LibVlanState.h"
#include "Zenap/Pam.h"

namespace IgmpShim::Testing {

namespace Snoop = Bridging::IgmpSnooping;

// Builds a switch in memory around VLAN glues. GlueWorld fills a TestGlueSm with configuration,
// status and directory entities, and makeGlue hands its address to the glue, which asks it for
// what it needs of the switch. Frames enter through inject, which puts them on a port's MemPam and
// drains the manual loop, and leave through takeSent, which empties the lists of sent frames. A
// port needs addPort before inject can find it, and topoVlan or vlanPort creates the VLAN that
// makeGlue merely looks up. On destruction the glues are cleaned up and unregistered before the
// multiplexers go.
inline Zenap::IntfId intf(const char* name) { return Zenap::IntfId(name); }
inline Bridging::VlanId vid(int v) { return Bridging::VlanId(v); }

// What the VLAN glue needs of the switch glue, and the switch glue's
// registration of a VLAN glue on a port's multiplexer.
class TestGlueSm : public GlueServices {
 public:
  // The getters read their public fields at the time of the call, so a test that changes sync,
  // rebuilt or adv after making a glue changes the next answer the glue gets, but nothing tells
  // the glue about it.
  Mox::Ptr<Snoop::Config const> config() const override { return configE; }
  Mox::Ptr<Snoop::SwForceConfig const> swForceConfig() const override { return swForce; }
  Mox::Ptr<Snoop::HwConfig const> hwConfig() const override { return hw; }
  Mox::Ptr<Snoop::Status> status() const override { return statusE; }
  bool snoopingSync() const override { return sync; }
  Mox::Ptr<Snoop::SyncStatus const> peerStatus() const override { return peer; }
  Mox::Ptr<Snoop::SyncStatus> advStatus() const override { return adv; }
  bool smStateRebuilt() const override { return rebuilt; }
  Mox::Ptr<::IgmpSnooping::MlagInfo> mlagInfo() const override { return mlag; }
  Mox::Ptr<Snoop::Status> localStatus() const override { return local; }
  Mox::Ptr<Snoop::Sync::SyncInitStatus> syncInitStatus() const override { return syncInit; }
  Mox::Ptr<IgmpProfile::ProfileConfig const> profileConfig() const override { return profiles; }
  Mox::Ptr<Kov::TimerWheel> timerWheel() const override { return wheel; }
  Mox::Ptr<::IgmpSnooping::IntfStateControls> intfStateControl() const override {
    return controls;
  }
  Mox::Ptr<Interface::EthIntfStatusDir const> ethIntfStatusDir() const override { return ethDir; }
  Mox::Ptr<Igmp::QuerierConfigDir> querierConfigDir() const override { return querierDir; }
  Mox::Ptr<Bridging::Config const> bridgingConfig() const override { return bridging; }
  const Mox::Ptr<Zenap::VlanPamMultiplexer>& l2QuerierMultiplexer() const override {
    return querierMux;
  }
  Mox::Ptr<GlueVlanMultiplexerDir> glueVlanMultiplexerDir() const override { return dir; }
  Mox::Ptr<Topology::Library::Vlan::LibVlanState const> topoVlanLib() const override {
    return lib;
  }
  FloodControlIterator floodControlIterator() const override { return hooks.cursor(nullptr); }
  // A VLAN without a glue gives null, which handleVlanIntf relies on to ignore ports of such
  // VLANs.
  Mox::Ptr<GlueVlanSm> vlanSm(Bridging::VlanId vlan) const override {
    auto it = vlans.find(vlan.value());
    return it == vlans.end() ? nullptr : it->second;
  }

  // The topology decides the registration: a port of the VLAN is entered on its multiplexer,
  // another is taken off. The glue is told afterwards, so it can use the registration when it
  // hears of a new port.
  void handleVlanIntf(Bridging::VlanId vlan, const Zenap::IntfId& i) override {
    Mox::Ptr<GlueVlanSm> glue = vlanSm(vlan);
    if (!glue) return;
    Mox::Ptr<VirtualIntfGlueVlanMultiplexer> mux = dir->multiplexer(i);
    if (!mux) {
      // Without a multiplexer there is nothing to register on, so the port counts as removed even
      // if the topology still lists it.
      glue->handleAddOrRemoveIntf(i, false);
      return;
    }
    Mox::Ptr<Topology::Library::Vlan::TopoVlan> tv = lib->topoVlan(vlan);
    // A missing topology VLAN is treated like a missing port, so the registration goes in both
    // cases.
    if (tv && tv->topoPort(i)) {
      mux->vlanSmIs(glue);
    } else {
      mux->vlanSmDel(vlan);
    }
    // Reads the registration back instead of repeating the topology's answer, so the glue hears
    // what the multiplexer really holds.
    glue->handleAddOrRemoveIntf(i, bool(mux->vlanSm(vlan)));
  }
  void doInitializeSecondaryVlanSms(Bridging::VlanId vlan) override {
    // Records the request for the test to inspect; no secondary glue is made.
    secondaryInits.push_back(vlan.value());
  }

  Mox::Ptr<Snoop::Config> configE;
  Mox::Ptr<Snoop::SwForceConfig> swForce;
  Mox::Ptr<Snoop::HwConfig> hw;
  Mox::Ptr<Snoop::Status> statusE;
  bool sync = false;
  // The constructor of GlueWorld leaves peer, adv, mlag, local and syncInit null; a test of
  // synchronisation has to assign those it needs.
  Mox::Ptr<Snoop::SyncStatus> peer;
  Mox::Ptr<Snoop::SyncStatus> adv;
  // With false the glue keeps its state out of the protocol status until this is true and its
  // handleState runs.
  bool rebuilt = true;
  Mox::Ptr<::IgmpSnooping::MlagInfo> mlag;
  Mox::Ptr<Snoop::Status> local;
  Mox::Ptr<Snoop::Sync::SyncInitStatus> syncInit;
  Mox::Ptr<IgmpProfile::ProfileConfig> profiles;
  Mox::Ptr<Kov::TimerWheel> wheel;
  Mox::Ptr<::IgmpSnooping::IntfStateControls> controls;
  Mox::Ptr<Interface::EthIntfStatusDir> ethDir;
  Mox::Ptr<Igmp::QuerierConfigDir> querierDir;
  Mox::Ptr<Bridging::Config> bridging;
  Mox::Ptr<Zenap::VlanPamMultiplexer> querierMux;
  Mox::Ptr<GlueVlanMultiplexerDir> dir;
  Mox::Ptr<Topology::Library::Vlan::LibVlanState> lib;
  FloodControlColl hooks;
  // Keyed by VLAN number. The map owns a reference, so a test that wants a glue destroyed must
  // clear it here too.
  std::map<int, Mox::Ptr<GlueVlanSm>> vlans;
  std::vector<int> secondaryInits;
};

// A flood-control hook whose answers the test sets, counting its calls.
class TestHook : public ::IgmpSnooping::FloodControl {
 public:
  explicit TestHook(const char* name) : FloodControl(Zenap::IntfId(name)) {}
  // Answers with claim as it stands and leaves the packet untouched.
  bool floodReqPreProcess(Mox::Ptr<Zenap::Pkt>&) override {
    ++preProcessCalls;
    return claim;
  }
  Zenap::IntfId additionalRouterIntf(const Zenap::IntfId&) override { return extra; }
  bool floodPermitted(const Mox::Ptr<Zenap::Pkt>&, PktType t, const Zenap::IntfId&,
                      const Zenap::IntfId& out) override {
    // Count and class are recorded before the answer, so refused outputs count too: with veto set
    // to Ethernet2, asking for Ethernet1, Ethernet2 and Ethernet3 gives three calls and one
    // refusal.
    ++permittedCalls;
    classes.push_back(t);
    return !(vetoAll || out == veto);
  }
  bool claim = false;
  bool vetoAll = false;
  Zenap::IntfId veto;
  Zenap::IntfId extra;
  int preProcessCalls = 0;
  int permittedCalls = 0;
  std::vector<PktType> classes;
};

// One frame as it left a port.
struct TxFrame {
  std::string port;
  bool tagged;
  int vid;
  std::string bytes;  // without the tag
  // Compares the four members together, so frames that differ in nothing but the tag are unequal.
  bool operator==(const TxFrame&) const = default;
};
// Lets a failed comparison print the frame with its bytes in hex.
inline std::ostream& operator<<(std::ostream& os, const TxFrame& f) {
  return os << "{" << f.port << (f.tagged ? " tagged " : " untagged ") << f.vid << " "
            << Zenap::hexString(f.bytes) << "}";
}

// Glues are given the address of sw, so a world has to stay in place and outlive them.
class GlueWorld {
 public:
  GlueWorld() {
    sw.configE = Mox::make<Snoop::Config>("config");
    sw.configE->globalQuerierConfigIs("globalQuerierConfig");
    sw.swForce = Mox::make<Snoop::SwForceConfig>("swForceConfig");
    sw.hw = Mox::make<Snoop::HwConfig>("hwConfig");
    sw.statusE = Mox::make<Snoop::Status>("status");
    sw.profiles = Mox::make<IgmpProfile::ProfileConfig>("profiles");
    // The wheel runs on the manual clock, so timers expire when a test advances the time, not with
    // real time.
    sw.wheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
    sw.controls = Mox::make<::IgmpSnooping::IntfStateControls>();
    sw.ethDir = Mox::make<Interface::EthIntfStatusDir>("ethIntfStatusDir");
    sw.querierDir = Mox::make<Igmp::QuerierConfigDir>("querierConfigDir");
    sw.bridging = bridging;
    sw.querierMux = Mox::make<Zenap::VlanPamMultiplexer>(nullptr, Zenap::IntfId("l2QuerierLink"));
    // The directory is made with the same bridging configuration that addPort and vlanPort write
    // to.
    sw.dir = glueVlanMultiplexerDirFactory("vpmd", bridging);
    sw.lib = Mox::make<Topology::Library::Vlan::LibVlanState>("topoLibVlan");
    switchMux = virtualIntfGlueVlanMultiplexerFactory(nullptr, switchIntfId());
    sw.dir->multiplexerIs(switchMux);
    switchPam = Mox::make<Zenap::MemPam>("pam0");
    switchMux->innerPamIs(switchPam);
    // The switch's own interface gets a counter entry as addPort gives one to a port; without it
    // counter would read 0 for it.
    counterDir->intfCounterIs(switchIntfId().stringValue());
  }
  // Cores are cleaned up first, while ports and entities still exist. The multiplexers hold
  // references to their registered glues, so clearing the map alone would not release them; hence
  // the registrations go before it.
  ~GlueWorld() {
    for (auto& [v, g] : sw.vlans) g->handleCleanupCore();
    for (auto it = sw.dir->multiplexerIterator(); it; ++it) it.value()->vlanSmDelAll();
    sw.vlans.clear();
    sw.dir->multiplexerDelAll();
  }

  // A port with a socket, a multiplexer and a counter entry; `nativeVlan`
  // is the VLAN of untagged frames (0 none).
  Mox::Ptr<Zenap::MemPam> addPort(const char* name, int nativeVlan = 0) {
    Mox::Ptr<Zenap::MemPam> pam = Mox::make<Zenap::MemPam>(name);
    Mox::Ptr<GlueVlanMultiplexer> mux = GlueVlanMultiplexer::GlueVlanMultiplexerIs(nullptr, intf(name));
    mux->copyPktBeforeTxIs(false);
    sw.dir->multiplexerIs(mux);
    mux->managerIs(sw.dir.ptr());
    Mox::Ptr<Bridging::SwitchIntfConfig> sic = bridging->switchIntfConfigIs(intf(name));
    sic->nativeVlanIs(Mox::U16(nativeVlan));
    mux->switchIntfConfigIs(sic);
    mux->innerPamIs(pam);
    counterDir->intfCounterIs(name);
    // A second call with the same name replaces the socket that inject and takeSent use.
    pams[name] = pam;
    return pam;
  }
  // The interface becomes a port of the VLAN in the topology and a member
  // of it in the bridging configuration (tagged or not).
  Mox::Ptr<Topology::Library::Vlan::Port> vlanPort(int v, const char* name, bool tagged) {
    // The membership is written first, so whatever reacts to the new topology port can already
    // read its tagging.
    bridging->vlanConfigIs(vid(v))->intfIs(intf(name), Bridging::VlanIntfConfig{tagged});
    return topoVlan(v)->topoPortIs(intf(name));
  }
  // VLAN 10 on three ports: Ethernet1 and Ethernet3 untagged members with
  // native VLAN 10, Ethernet2 a tagged member without a native VLAN.
  void threePortVlan10() {
    // Ports come before memberships, since handleVlanIntf reports a port without a multiplexer as
    // removed.
    addPort("Ethernet1", 10);
    addPort("Ethernet2", 0);
    addPort("Ethernet3", 10);
    vlanPort(10, "Ethernet1", false);
    vlanPort(10, "Ethernet2", true);
    vlanPort(10, "Ethernet3", false);
  }
  Mox::Ptr<Topology::Library::Vlan::TopoVlan> topoVlan(int v) { return sw.lib->topoVlanIs(vid(v)); }
  Mox::Ptr<GlueVlanMultiplexer> mux(const char* name) const {
    // The directory hands out the virtual interface's type; the cast gives null if the multiplexer
    // is not a GlueVlanMultiplexer.
    return Mox::Ptr<GlueVlanMultiplexer>(
        dynamic_cast<GlueVlanMultiplexer*>(sw.dir->multiplexer(intf(name)).ptr()));
  }

  // Makes the VLAN's glue as the switch glue does and, with `start`, runs
  // its start-up.
  Mox::Ptr<GlueVlanSm> makeGlue(int v, bool start = true) {
    // A lookup, not a creation: null on a first start, the earlier status when a test has stored
    // one.
    Mox::Ptr<Snoop::IgmpContextStatus> stored = protocolStatus->contextStatus(vid(v));
    Mox::Ptr<GlueVlanSm> glue = glueVlanSmFactory(
        nullptr, sw.lib->topoVlan(vid(v)), Bridging::VlanIdOrNone(), sw.configE->vlanConfig(vid(v)),
        sw.statusE->vlanStatus(vid(v)), protocolConfig, protocolStatus, stored, counterDir, &sw);
    // Entered before the start-up, so calls back into sw during it find the glue.
    sw.vlans[v] = glue;
    if (start) glue->handleSmStateInitialized();
    return glue;
  }

  // A frame arrives on a port's socket and is read on the next loop turn.
  void inject(const char* port, const Zenap::PktBuilder& frame) { inject(port, frame.bytes()); }
  void inject(const char* port, const std::string& bytes) {
    // An unknown port name makes at() throw instead of losing the frame silently.
    Mox::Ptr<Zenap::MemPam> pam = port == switchIntfId().stringValue() ? switchPam : pams.at(port);
    pam->inject(bytes);
    manual.drain();
  }
  // Every frame sent since the last call, in order, by port name order.
  std::vector<TxFrame> takeSent() {
    std::vector<TxFrame> out;
    auto collect = [&out](const std::string& port, Zenap::MemPam& pam) {
      for (const Zenap::MemPam::Sent& s : pam.sent()) {
        Mox::Ptr<Zenap::Pkt> p = Mox::make<Zenap::Pkt>(s.bytes);
        // Tag and VLAN have to be read before the strip below removes them.
        const bool tagged = Zenap::ethPktIsTagged(p);
        const int v = Zenap::vlanIdFromEthPkt(p);
        Zenap::stripPktVlanTag(p);
        out.push_back({port, tagged, v, p->stringValue()});
      }
      pam.sentClear();
    };
    // Frames are grouped by port, the switch's own interface last, so the result says nothing
    // about the order in time between two ports.
    for (auto& [name, pam] : pams) collect(name, *pam);
    collect(switchIntfId().stringValue(), *switchPam);
    return out;
  }
  Mox::U32 counter(const char* port, const char* name) const {
    Mox::Ptr<Snoop::IgmpContextIntfCounter> c = counterDir->intfCounter(port);
    // A port without an entry reads 0, just like an untouched counter, so a mistyped port name
    // goes unnoticed here.
    return c ? Mox::U32(std::stoul(Snoop::IgmpContextIntfCounter::moxType().get(*c, name))) : 0;
  }
  Mox::Ptr<TestHook> addHook(const char* name) {
    // A new hook claims and vetoes nothing; it just counts until the test changes its fields.
    Mox::Ptr<TestHook> h = Mox::make<TestHook>(name);
    sw.hooks.set(intf(name), h);
    return h;
  }

  // Declared before sw and so destroyed after it, because the timer wheel in sw uses this loop's
  // clock.
  Mox::Testing::ManualLoop manual;
  Mox::Ptr<Bridging::Config> bridging = Mox::make<Bridging::Config>("bridging");
  Mox::Ptr<Snoop::IgmpProtocolConfig> protocolConfig =
      Mox::make<Snoop::IgmpProtocolConfig>("protocolConfig");
  Mox::Ptr<Snoop::IgmpProtocolStatus> protocolStatus =
      Mox::make<Snoop::IgmpProtocolStatus>("protocolStatus");
  Mox::Ptr<Snoop::IgmpCounterDir> counterDir = Mox::make<Snoop::IgmpCounterDir>("counters");
  TestGlueSm sw;
  Mox::Ptr<VirtualIntfGlueVlanMultiplexer> switchMux;
  Mox::Ptr<Zenap::MemPam> switchPam;
  std::map<std::string, Mox::Ptr<Zenap::MemPam>> pams;
};

}  // namespace IgmpShim::Testing
