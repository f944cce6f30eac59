// The topology library: what LibSm and VlanLibSm publish from the bridging
// configuration, the spanning-tree status, the traffic directions and the
// force-enabled ports, and when.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bridging/Config.h"
#include "Bridging/Topology/Config.h"
#include "Bridging/Topology/Status.h"
#include "Bridging/Topology/VlanTopoStatus.h"
#include "Bridging/VlanConfig.h"
#include "Topology/Library/LibSm.h"
#include "Topology/Library/Vlan/LibVlanState.h"
#include "Topology/Library/Vlan/Port.h"
#include "Topology/Library/Vlan/TopoVlan.h"
#include "Topology/Library/Vlan/VlanLibSm.h"

namespace Topology::Library {
namespace {

using Bridging::AllowedTrafficDirection;
using Bridging::VlanId;
using Mox::Ptr;
using Vlan::LibVlanState;
using Vlan::Port;
using Vlan::TopoVlan;
using Vlan::VlanLibSm;
using Zenap::IntfId;

IntfId intf(const char* n) { return IntfId(n); }
VlanId vlan(int v) { return VlanId(v); }

// Records the keyed notifications of the published VLAN state.
class VlanStateLog : public LibVlanState::NotifieeConst {
 public:
  std::vector<std::string> events;
  void onTopoVlan(VlanId v) override {
    // The notification carries just the key, so looking the VLAN up at that moment tells an
    // arrival from a removal.
    Ptr<TopoVlan> tv = notifier()->topoVlan(v);
    events.push_back("vlan " + v.stringValue() + (tv ? " in" : " out"));
  }
};

// The inputs and the library as the agent builds it.
class TopologyLibTest : public ::testing::Test {
 protected:
  Ptr<Bridging::Config> br = Mox::make<Bridging::Config>("bridgingConfig");
  Ptr<Bridging::Topology::Config> topoConfig = Mox::make<Bridging::Topology::Config>("topoConfig");
  Ptr<Bridging::Topology::Status> topoStatus = Mox::make<Bridging::Topology::Status>("topoStatus");
  Ptr<LibState> libState = Mox::make<LibState>("topoLibState");
  Ptr<LibVlanState> vlanState = Mox::make<LibVlanState>("topoLibVlan");
  Ptr<LibSm> lib;
  Ptr<VlanLibSm> vlanLib;

  // Creates the VLAN in the bridging configuration when it is not there yet, then adds the port.
  void member(int v, const char* i) { br->vlanConfigIs(vlan(v))->intfIs(intf(i), Bridging::VlanIntfConfig(false)); }
  // Writes spanning-tree status only; it makes neither the VLAN nor the membership in the bridging
  // configuration.
  void blocked(int v, const char* i, bool b) {
    topoStatus->vlanIs(vlan(v))->blockedIntfIs(intf(i), b);
  }
  // Data goes from the inputs through LibSm into libState, and from there through VlanLibSm into
  // vlanState. LibSm evaluates while it is constructed, so libState is filled and initDone set
  // before the publisher exists; the two handlers are then run by hand to make it catch up.
  void start() {
    lib = Mox::make<LibSm>("topoLibSm", topoConfig, topoStatus, nullptr, br, libState,
                           libSmModeVlan, true, true, 0);
    vlanLib = Mox::make<VlanLibSm>(libState, vlanState);
    vlanLib->handleTopoLibTopo();
    vlanLib->handleInitDone();
  }
  // Null when the VLAN is not published. The tests dereference the result directly, so they ask
  // for ports they have set up.
  Ptr<Port> port(int v, const char* i) const {
    Ptr<TopoVlan> tv = vlanState->topoVlan(vlan(v));
    return tv ? tv->topoPort(intf(i)) : nullptr;
  }
  // "Ethernet1 Ethernet2", the ports of a published VLAN; "-" without it.
  std::string ports(int v) const {
    Ptr<TopoVlan> tv = vlanState->topoVlan(vlan(v));
    // Keeps an unpublished VLAN apart from a published one without ports, which gives an empty
    // string.
    if (!tv) return "-";
    std::string out;
    for (auto it = tv->topoPortIterator(); it; ++it) {
      out += (out.empty() ? "" : " ") + it.key().stringValue();
    }
    return out;
  }
};

TEST_F(TopologyLibTest, StartPublishesVlansPortsAndTheirStateThenInitDone) {
  member(10, "Ethernet1");
  member(10, "Ethernet2");
  member(20, "Ethernet2");
  br->vlanConfigIs(vlan(30));  // a VLAN without ports
  blocked(20, "Ethernet2", true);
  blocked(40, "Ethernet1", true);  // status of a VLAN the bridge does not have
  topoConfig->intfDirectionIs(intf("Ethernet1"), Bridging::allowedTrafficDirectionIn);
  // Checked before the start, so that the true value afterwards is known to come from the library.
  EXPECT_FALSE(libState->initDone());

  start();

  EXPECT_TRUE(libState->initDone());
  EXPECT_EQ(ports(10), "Ethernet1 Ethernet2");
  EXPECT_EQ(ports(20), "Ethernet2");
  EXPECT_EQ(ports(30), "");
  EXPECT_EQ(ports(40), "-");
  // VLANs 10, 20 and 30 count; 40 exists in the spanning-tree status alone and is left out.
  EXPECT_EQ(vlanState->topoVlanSize(), 3u);
  EXPECT_EQ(vlanState->topoVlan(vlan(20))->vlanId(), vlan(20));
  // Blocking belongs to a port within a VLAN: Ethernet2 is blocked in 20 and open in 10.
  EXPECT_FALSE(port(10, "Ethernet2")->blocked());
  EXPECT_TRUE(port(20, "Ethernet2")->blocked());
  EXPECT_EQ(port(10, "Ethernet1")->allowedTrafficDirection(), Bridging::allowedTrafficDirectionIn);
  // Without a configured direction a port allows both.
  EXPECT_EQ(port(10, "Ethernet2")->allowedTrafficDirection(), Bridging::allowedTrafficDirectionBoth);
}

TEST_F(TopologyLibTest, InputChangesArePublishedAtOnce) {
  member(10, "Ethernet1");
  start();

  // No handler is called between an input change and its check, so each change has to pass through
  // both machines within the setter.
  member(10, "Ethernet3");
  EXPECT_EQ(ports(10), "Ethernet1 Ethernet3");
  blocked(10, "Ethernet3", true);
  EXPECT_TRUE(port(10, "Ethernet3")->blocked());
  blocked(10, "Ethernet3", false);
  EXPECT_FALSE(port(10, "Ethernet3")->blocked());
  topoConfig->intfDirectionIs(intf("Ethernet3"), Bridging::allowedTrafficDirectionOut);
  EXPECT_EQ(port(10, "Ethernet3")->allowedTrafficDirection(), Bridging::allowedTrafficDirectionOut);
  topoConfig->intfDirectionDel(intf("Ethernet3"));
  EXPECT_EQ(port(10, "Ethernet3")->allowedTrafficDirection(), Bridging::allowedTrafficDirectionBoth);
  br->vlanConfig(vlan(10))->intfDel(intf("Ethernet1"));
  EXPECT_EQ(ports(10), "Ethernet3");

  // A VLAN added with its status already in place starts blocked.
  blocked(20, "Ethernet5", true);
  member(20, "Ethernet5");
  EXPECT_TRUE(port(20, "Ethernet5")->blocked());
  // A status entry of a VLAN replaced as a whole is followed too.
  topoStatus->vlanDel(vlan(20));
  // With the status entry gone the port counts as not blocked. The next write makes a new entry
  // object, which has to be followed in place of the deleted one.
  EXPECT_FALSE(port(20, "Ethernet5")->blocked());
  blocked(20, "Ethernet5", true);
  EXPECT_TRUE(port(20, "Ethernet5")->blocked());
}

TEST_F(TopologyLibTest, RemovedVlanLeavesInOneStepWithItsPortsListed) {
  member(10, "Ethernet1");
  member(10, "Ethernet2");
  start();
  auto log = Mox::make<VlanStateLog>();
  // Attached after the start, so the log holds none of the initial arrivals.
  log->notifierIs(vlanState.ptr());
  // This reference keeps the VLAN object alive, so its ports can be counted after it has been
  // taken out.
  Ptr<TopoVlan> old = vlanState->topoVlan(vlan(10));

  br->vlanConfigDel(vlan(10));

  // One event and two ports still listed show that the VLAN left whole, not emptied port by port
  // first. The intermediate state below, in contrast, has dropped its ports.
  EXPECT_EQ(log->events, std::vector<std::string>{"vlan 10 out"});
  EXPECT_EQ(old->topoPortSize(), 2u);
  EXPECT_EQ(libState->portSize(), 0u);
  EXPECT_FALSE(libState->vlanContains(vlan(10)));

  member(10, "Ethernet2");
  EXPECT_EQ(log->events.back(), "vlan 10 in");
  // The VLAN made anew starts from the current configuration; Ethernet1 does not return from the
  // old object.
  EXPECT_EQ(ports(10), "Ethernet2");
}

TEST_F(TopologyLibTest, ForceEnabledPortIsNeverPublishedBlocked) {
  member(10, "Ethernet1");
  member(20, "Ethernet1");
  blocked(10, "Ethernet1", true);
  blocked(20, "Ethernet1", true);
  start();

  // Both VLANs are blocked in the input, so the open ports below are due to the flag alone, which
  // covers the port in every VLAN.
  vlanState->forceEnabledPortsIs(intf("Ethernet1"), true);
  EXPECT_FALSE(port(10, "Ethernet1")->blocked());
  EXPECT_FALSE(port(20, "Ethernet1")->blocked());
  blocked(10, "Ethernet1", true);  // unchanged input
  // A real change to open and back to blocked makes the library evaluate the port again, and that
  // path has to respect the flag as well.
  blocked(20, "Ethernet1", false);
  blocked(20, "Ethernet1", true);
  EXPECT_FALSE(port(20, "Ethernet1")->blocked());
  // Cleared: the spanning tree's word holds again.
  vlanState->forceEnabledPortsIs(intf("Ethernet1"), false);
  // The flag masks the input without altering it: both ports go back to the last status written,
  // which is blocked.
  EXPECT_TRUE(port(10, "Ethernet1")->blocked());
  EXPECT_TRUE(port(20, "Ethernet1")->blocked());

  // A flag set before the port joins a VLAN applies when it joins.
  vlanState->forceEnabledPortsIs(intf("Ethernet9"), true);
  blocked(10, "Ethernet9", true);
  // Membership comes last, so the port has to find both the flag and the blocked status already
  // waiting, and the flag wins.
  member(10, "Ethernet9");
  EXPECT_FALSE(port(10, "Ethernet9")->blocked());
}

// A VLAN publisher that starts before the library has evaluated anything
// catches up when initDone is set, and follows from then on.
TEST_F(TopologyLibTest, PublisherBuiltFirstCatchesUpAtInitDone) {
  member(10, "Ethernet1");
  auto early = Mox::make<LibState>("early");
  vlanLib = Mox::make<VlanLibSm>(early, vlanState);
  vlanLib->handleTopoLibTopo();
  vlanLib->handleInitDone();
  // Both handlers have run on an empty state and must publish nothing from it.
  EXPECT_EQ(vlanState->topoVlanSize(), 0u);

  // Building the library fills the state and sets initDone. The publisher reacts by notification,
  // as its handlers are not called again.
  lib = Mox::make<LibSm>("topoLibSm", topoConfig, topoStatus, nullptr, br, early, libSmModeVlan,
                         true, true, 0);
  EXPECT_EQ(ports(10), "Ethernet1");
  member(10, "Ethernet2");
  EXPECT_EQ(ports(10), "Ethernet1 Ethernet2");
}

TEST_F(TopologyLibTest, KeepsItsArgumentsAndStopsWhenReleasedOrSwitchedOff) {
  start();
  EXPECT_EQ(lib->name(), "topoLibSm");
  EXPECT_EQ(lib->brConfig(), br);
  EXPECT_EQ(lib->config(), topoConfig);
  EXPECT_EQ(lib->status(), topoStatus);
  EXPECT_EQ(lib->statusInst(), nullptr);
  EXPECT_EQ(lib->libState(), libState);
  EXPECT_EQ(lib->libSmMode(), libSmModeVlan);
  EXPECT_TRUE(lib->ignoreInternalVlan());
  EXPECT_TRUE(lib->deferProcessing());
  // Differs from the 0 given to the constructor, so the getter has to return the newly set value.
  lib->validIntfPtrIs(7);
  EXPECT_EQ(lib->validIntfPtr(), 7u);
  EXPECT_EQ(vlanLib->topoLib(), libState);
  EXPECT_EQ(vlanLib->libVlanState(), vlanState);

  member(10, "Ethernet1");
  // Ethernet2 in VLAN 10 and the whole of VLAN 20 now go unheard.
  lib->hasNotificationActiveIs(false);
  member(10, "Ethernet2");
  member(20, "Ethernet2");
  EXPECT_EQ(ports(10), "Ethernet1");
  EXPECT_EQ(ports(20), "-");
  // Switched on again it follows the changes that come; those it missed
  // wait for a full evaluation.
  lib->hasNotificationActiveIs(true);
  member(10, "Ethernet3");
  // Handling one port's change does not look over the rest of the VLAN, so Ethernet2 is still
  // missing.
  EXPECT_EQ(ports(10), "Ethernet1 Ethernet3");
  // The full evaluation reads the whole configuration and finds what was missed.
  lib->handleTopology();
  EXPECT_EQ(ports(10), "Ethernet1 Ethernet2 Ethernet3");
  member(20, "Ethernet3");
  // VLAN 20 was created while the library was off; it now has both the port it got then and the
  // new one.
  EXPECT_EQ(ports(20), "Ethernet2 Ethernet3");

  lib = nullptr;
  member(10, "Ethernet4");
  br->vlanConfigDel(vlan(10));
  // With the first machine gone, even deleting the VLAN from the bridge changes nothing published;
  // the last state simply stays.
  EXPECT_EQ(ports(10), "Ethernet1 Ethernet2 Ethernet3");
  vlanLib = nullptr;
  // The same check for the second machine: its input loses the VLAN, and the published copy
  // remains.
  libState->vlanDel(vlan(10));
  EXPECT_EQ(ports(10), "Ethernet1 Ethernet2 Ethernet3");
}

TEST_F(TopologyLibTest, MissingInputsPublishNothing) {
  member(10, "Ethernet1");
  lib = Mox::make<LibSm>("topoLibSm", nullptr, nullptr, nullptr, nullptr, libState, libSmModeNone,
                         false, false, 0);
  // Set even without inputs, so whoever waits for initDone can go on. VLAN 10 is in the bridging
  // configuration, but the library was not given that.
  EXPECT_TRUE(libState->initDone());
  EXPECT_EQ(libState->vlanSize(), 0u);
  // Without a state to write, the library runs and writes nothing.
  auto noState = Mox::make<LibSm>("none", topoConfig, topoStatus, nullptr, br, nullptr,
                                  libSmModeVlan, true, true, 0);
  // These changes reach a library with no state to write to; getting through them is the check.
  member(10, "Ethernet2");
  blocked(10, "Ethernet2", true);
  auto noOutput = Mox::make<VlanLibSm>(libState, nullptr);
  // The input state is present and only the output is null, so the handler has to cope with the
  // missing output.
  noOutput->handleTopoLibTopo();
  EXPECT_EQ(noOutput->libVlanState(), nullptr);
}

}  // namespace
}  // namespace Topology::Library
