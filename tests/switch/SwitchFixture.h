// The switch glue on real entities, as the agent builds it: the topology,
// private-VLAN and interface libraries underneath, sockets in memory, a
// manual clock.
//
//   class MyTest : public SwitchFixture {};
//   TEST_F(MyTest, Foo) {
//     port("Ethernet1");          // interface status, socket, switch-interface config
//     vlan(10, {"Ethernet1"});    // VLAN 10 in the bridging configuration
//     start();                    // the switch glue is built and its walk finished
//     EXPECT_TRUE(glue->vlanSm(vid(10))->coreSm());
//   }
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "Bridging/Config.h"
#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/CounterConfig.h"
#include "Bridging/IgmpSnooping/GlobalQuerierConfig.h"
#include "Bridging/IgmpSnooping/HwConfig.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "Bridging/IgmpSnooping/Status.h"
#include "Bridging/IgmpSnooping/SwForceConfig.h"
#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Bridging/Topology/Config.h"
#include "Bridging/Topology/Inst/Status.h"
#include "Bridging/Topology/Status.h"
#include "CaptureSinks.h"
#include "Igmp/QuerierConfigDir.h"
#include "IgmpProfile/ProfileConfig.h"
#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/switch/GlueSmSwitch.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Interface/AllIntfStatusDir.h"
#include "Interface/AllIntfStatusLocalDir.h"
#include "Interface/DeviceIntfStatusDir.h"
#include "Interface/EthDevPamCollection.h"
#include "Interface/EthIntfStatusDir.h"
#include "Interface/PamDesiredIntfDir.h"
#include "Kov/TimerWheel.h"
#include "ManualLoop.h"
#include "PrivateVlanLib/LibSm.h"
#include "PrivateVlanLib/LibState.h"
#include "Topology/Library/LibSm.h"
#include "Topology/Library/LibState.h"
#include "Topology/Library/Vlan/LibVlanState.h"
#include "Topology/Library/Vlan/VlanLibSm.h"
#include "Zenap/VlanPktMultiplexer.h"

namespace IgmpShim::Testing {

namespace Snoop = Bridging::IgmpSnooping;

inline Zenap::IntfId intfId(const char* name) { return Zenap::IntfId(name); }
inline Bridging::VlanId vid(int v) { return Bridging::VlanId(v); }

// The entities exist from construction on, so a test can write configuration before start(), which
// the glue then finds in place, or after it, which the glue hears as a change. The four state
// machines at the end stay null until start(), and vlanSm() goes straight through glue, so it must
// not be called before start() or after stop().
class SwitchFixture : public ::testing::Test {
 protected:
  // The body runs once all members below are built, which is why it can use config, dir and
  // counterDir. The switch interface gets its multiplexer and its counter here, before any glue
  // exists; switchMux keeps the multiplexer under its own type for the tests.
  SwitchFixture() {
    config->globalQuerierConfigIs("globalQuerierConfig");
    switchMux = virtualIntfGlueVlanMultiplexerFactory(nullptr, switchIntfId());
    dir->multiplexerIs(switchMux);
    counterDir->intfCounterIs(switchIntfId().stringValue());
  }
  // Calling stop() after a test has already released the glue itself is fine: it only assigns null
  // again.
  ~SwitchFixture() override { stop(); }

  // Builds the libraries and the switch glue; with `finish`, runs the
  // initialisation walk to its end. Without `topologyLibrary` the test
  // writes the topology library's state itself (initDone stays false).
  void start(bool finish = true, bool topologyLibrary = true) {
    if (topologyLibrary) {
      topoLibSm = Mox::make<Topology::Library::LibSm>(
          "topoLib", topoConfig, topoStatus, topoInst, bridging, topoLib,
          Topology::Library::libSmModeVlan, false, false, 0);
    }
    // Both handlers run by hand before the glue is built on topoVlanLib. With topologyLibrary
    // false, initDone is still false here, and a test that sets it later drives the glue's walk
    // from there.
    vlanLibSm = Mox::make<Topology::Library::Vlan::VlanLibSm>(topoLib, topoVlanLib);
    vlanLibSm->handleTopoLibTopo();
    vlanLibSm->handleInitDone();
    pVlanLibSm = Mox::make<PrivateVlanLib::LibSm>(bridging, pVlanLib);
    // The arguments are positional and some share a type: bid and pdid, and mountedCounters and
    // counterDir, could be swapped without a compile error. The call comes last because it takes
    // vlanLibSm and the states of both libraries.
    glue = glueSmFactory("IgmpSnoopingShim", config, swForce, counterConfig, status, advStatus,
                         protocolConfig, protocolStatus, vlanInfo, bridging, querierDir, hw,
                         profiles, allIntf, allIntfLocal, ethIntf, disd, bid, pdid, edpc, dir,
                         l2QuerierMux, topoLib, topoVlanLib, vlanLibSm, pVlanLib, mountedCounters,
                         counterDir, wheel);
    // Without finish a test can look at the walk part-way. The first slice may already have run
    // inside the factory, so a test that wants a slow clock sets perReadStepIs() before calling
    // start().
    if (finish) finishWalk();
  }
  // Lets the loop run until the initialisation walk is done.
  void finishWalk() {
    // The bound is 100000 steps of 0.1 s, or 10000 s of manual time, so a walk that never ends
    // fails the test instead of hanging it. A walk that is already done leaves the clock
    // untouched.
    for (int i = 0; i < 100000 && !glue->vlanSmInitialized(); ++i) manual.advanceBy(0.1);
    // The assertion leaves only this function. A test body that called start() runs on after the
    // failure, with a glue whose walk is not finished.
    ASSERT_TRUE(glue->vlanSmInitialized());
  }
  // Releases the switch glue and the libraries, as the agent does.
  void stop() {
    // The reverse of the order in start(): the glue goes first because it was given vlanLibSm and
    // works on the states the libraries maintain. Only the fixture's own references are dropped
    // here.
    glue = nullptr;
    pVlanLibSm = nullptr;
    vlanLibSm = nullptr;
    topoLibSm = nullptr;
  }

  // An interface with a status entry (and so, through the interface
  // chain, a socket), and unless `configured` is false a switch-interface
  // configuration.
  void port(const char* name, bool configured = true) {
    allIntf->intfStatusIs(intfId(name));
    // A port's multiplexer goes when this entry is deleted, so tests that use mux(name) need the
    // port configured.
    if (configured) bridging->switchIntfConfigIs(intfId(name));
  }
  // A VLAN of the bridging configuration with its member ports.
  void vlan(int v, std::initializer_list<const char*> ports = {}) {
    // The VLAN entry comes first and its ports follow one by one, so a running glue can see the
    // VLAN before its members. A repeated call only adds ports; it takes none away.
    Mox::Ptr<Bridging::VlanConfig> c = bridging->vlanConfigIs(vid(v));
    for (const char* p : ports) c->intfIs(intfId(p), Bridging::VlanIntfConfig{false});
  }
  // Writes topoStatus, which the fixture hands only to the topology library's state machine. With
  // topologyLibrary false nothing here carries it on to topoLib.
  void blocked(int v, const char* p) { topoStatus->vlanIs(vid(v))->blockedIntfIs(intfId(p), true); }
  // Null when the VLAN has no glue, which tests use to check that one was not made or has gone.
  Mox::Ptr<GlueVlanSm> vlanSm(int v) const { return glue->vlanSm(vid(v)); }
  // Null both when the directory has no entry for the name and when the entry is of another type,
  // since dynamic_cast gives null in either case.
  Mox::Ptr<GlueVlanMultiplexer> mux(const char* name) const {
    return Mox::Ptr<GlueVlanMultiplexer>(
        dynamic_cast<GlueVlanMultiplexer*>(dir->multiplexer(intfId(name)).ptr()));
  }

  // Declared first so that it is built before wheel, which takes its clock, and destroyed after
  // everything that runs on it.
  Mox::Testing::ManualLoop manual;
  // Capturing starts with the fixture, so lines written while the glue is being constructed can be
  // checked too.
  Mox::Testing::CaptureTraceSink trace{"IgmpSnooping"};
  Mox::Ptr<Snoop::Config> config = Mox::make<Snoop::Config>("config");
  Mox::Ptr<Snoop::SwForceConfig> swForce = Mox::make<Snoop::SwForceConfig>("swForceConfig");
  Mox::Ptr<Snoop::CounterConfig> counterConfig = Mox::make<Snoop::CounterConfig>("counterConfig");
  Mox::Ptr<Snoop::Status> status = Mox::make<Snoop::Status>("status");
  Mox::Ptr<Snoop::SyncStatus> advStatus = Mox::make<Snoop::SyncStatus>("advStatus");
  Mox::Ptr<Snoop::IgmpProtocolConfig> protocolConfig =
      Mox::make<Snoop::IgmpProtocolConfig>("protocolConfig");
  Mox::Ptr<Snoop::IgmpProtocolStatus> protocolStatus =
      Mox::make<Snoop::IgmpProtocolStatus>("protocolStatus");
  Mox::Ptr<Bridging::Config> bridging = Mox::make<Bridging::Config>("bridging");
  // Needs bridging above it. It is built before there is a glue; once start() has run, its
  // glueSm() is the fixture's glue.
  Mox::Ptr<IgmpVlanManager> vlanInfo =
      igmpVlanManagerFactory(nullptr, "BridgingVlanConfigMgr", bridging);
  Mox::Ptr<Igmp::QuerierConfigDir> querierDir = Mox::make<Igmp::QuerierConfigDir>("querierConfig");
  Mox::Ptr<Snoop::HwConfig> hw = Mox::make<Snoop::HwConfig>("hwConfig");
  Mox::Ptr<IgmpProfile::ProfileConfig> profiles = Mox::make<IgmpProfile::ProfileConfig>("profiles");
  Mox::Ptr<Interface::AllIntfStatusDir> allIntf = Mox::make<Interface::AllIntfStatusDir>("all");
  Mox::Ptr<Interface::AllIntfStatusLocalDir> allIntfLocal =
      Mox::make<Interface::AllIntfStatusLocalDir>("allLocal");
  Mox::Ptr<Interface::EthIntfStatusDir> ethIntf = Mox::make<Interface::EthIntfStatusDir>("eth");
  Mox::Ptr<Interface::DeviceIntfStatusDir> disd = Mox::make<Interface::DeviceIntfStatusDir>("disd");
  Mox::Ptr<Interface::PamDesiredIntfDir> bid = Mox::make<Interface::PamDesiredIntfDir>("bid");
  Mox::Ptr<Interface::PamDesiredIntfDir> pdid = Mox::make<Interface::PamDesiredIntfDir>("pdid");
  Mox::Ptr<Interface::EthDevPamCollection> edpc = Mox::make<Interface::EthDevPamCollection>("edpc");
  // Also built from bridging, so it must stay below it. The constructor body puts the switch
  // interface's multiplexer into it.
  Mox::Ptr<GlueVlanMultiplexerDir> dir = glueVlanMultiplexerDirFactory("vpmd", bridging);
  Mox::Ptr<VirtualIntfGlueVlanMultiplexer> switchMux;
  Mox::Ptr<Zenap::VlanPamMultiplexer> l2QuerierMux =
      Mox::make<Zenap::VlanPamMultiplexer>(nullptr, Zenap::IntfId("l2QuerierLink"));
  Mox::Ptr<Bridging::Topology::Config> topoConfig = Mox::make<Bridging::Topology::Config>("topo");
  Mox::Ptr<Bridging::Topology::Status> topoStatus = Mox::make<Bridging::Topology::Status>("topo");
  Mox::Ptr<Bridging::Topology::Inst::Status> topoInst =
      Mox::make<Bridging::Topology::Inst::Status>("inst");
  Mox::Ptr<Topology::Library::LibState> topoLib = Mox::make<Topology::Library::LibState>("topoLib");
  Mox::Ptr<Topology::Library::Vlan::LibVlanState> topoVlanLib =
      Mox::make<Topology::Library::Vlan::LibVlanState>("topoVlanLib");
  Mox::Ptr<PrivateVlanLib::LibState> pVlanLib = Mox::make<PrivateVlanLib::LibState>("pVlanLib");
  Mox::Ptr<Snoop::IgmpCounterDir> mountedCounters = Mox::make<Snoop::IgmpCounterDir>("mounted");
  Mox::Ptr<Snoop::IgmpCounterDir> counterDir = Mox::make<Snoop::IgmpCounterDir>("local");
  // Timers on this wheel move only when a test advances the manual clock.
  Mox::Ptr<Kov::TimerWheel> wheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  // These four stay last: members are destroyed in reverse order, so the state machines would go
  // before the entities they use, glue first.
  Mox::Ptr<Topology::Library::LibSm> topoLibSm;
  Mox::Ptr<Topology::Library::Vlan::VlanLibSm> vlanLibSm;
  Mox::Ptr<PrivateVlanLib::LibSm> pVlanLibSm;
  Mox::Ptr<GlueSm> glue;
};

}  // namespace IgmpShim::Testing
