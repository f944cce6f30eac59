// The interface status manager and the bridge interface filter, chained as
// the switch glue builds them: interface status -> device directory ->
// desired bridge interfaces.

#include <gtest/gtest.h>

#include <string>

#include "Interface/AllIntfStatusDir.h"
#include "Interface/AllIntfStatusLocalDir.h"
#include "Interface/DeviceIntfStatus.h"
#include "Interface/DeviceIntfStatusDir.h"
#include "Interface/EthBridgeIntfFilter.h"
#include "Interface/IntfStatus.h"
#include "Interface/IntfStatusManager.h"
#include "Interface/PamDesiredIntfDir.h"

namespace Interface {
namespace {

using Mox::Ptr;
using Zenap::IntfId;

IntfId intf(const char* n) { return IntfId(n); }

class InterfaceHelperTest : public ::testing::Test {
 protected:
  Ptr<AllIntfStatusDir> all = Mox::make<AllIntfStatusDir>("all");
  Ptr<AllIntfStatusLocalDir> local = Mox::make<AllIntfStatusLocalDir>("local");
  Ptr<DeviceIntfStatusDir> disd = Mox::make<DeviceIntfStatusDir>("disd");
  Ptr<PamDesiredIntfDir> bid = Mox::make<PamDesiredIntfDir>("bid");
  Ptr<IntfStatusManager> manager;
  Ptr<EthBridgeIntfFilter> filter;

  // Tests fill the inputs first, so construction has to pick up what already exists. The two
  // machines meet in disd, which the manager writes and the filter reads. The cpu name is
  // registered last, so its interface reaches bid as a change and not through the filter's first
  // evaluation.
  void start() {
    manager = Mox::make<IntfStatusManager>(nullptr, all, local, disd, nullptr, nullptr);
    filter = Mox::make<EthBridgeIntfFilter>(nullptr, disd, bid);
    manager->deviceIntfNameIs("cpu", "Cpu");
  }
  // "Cpu=cpu Ethernet1=et1", the device directory.
  std::string devices() const {
    std::string out;
    for (auto it = disd->intfStatusIterator(); it; ++it) {
      // The expected strings spell out the directory's iteration order, so a change of that order
      // fails these tests too.
      out += (out.empty() ? "" : " ") + it.key().stringValue() + "=" + it->deviceName();
    }
    return out;
  }
  std::string desired() const {
    std::string out;
    for (auto it = bid->intfDesiredIterator(); it; ++it) {
      // An unwanted interface must have no entry at all; one marked false would fail here.
      EXPECT_TRUE(it.value());
      out += (out.empty() ? "" : " ") + it.key().stringValue();
    }
    return out;
  }
};

TEST_F(InterfaceHelperTest, DevicesAndBridgeInterfacesAtStart) {
  all->intfStatusIs(intf("Ethernet1"))->deviceNameIs("et1");
  all->intfStatusIs(intf("Ethernet2"))->deviceNameIs("et2");
  all->intfStatusIs(intf("Management1"))->deviceNameIs("ma1");
  all->intfStatusIs(intf("Port-Channel5"));
  // Ethernet2 is now in both directories with different device names, and the local one has to
  // win.
  local->intfStatusIs(intf("Ethernet2"))->deviceNameIs("et2local");
  local->intfStatusIs(intf("Peer-Ethernet1"));

  start();

  // Interfaces without a device name, such as Port-Channel5, take their own name as the device.
  // Management1 is listed here but is missing from the bridge set below.
  EXPECT_EQ(devices(),
            "Cpu=cpu Ethernet1=et1 Ethernet2=et2local Management1=ma1 Peer-Ethernet1=Peer-Ethernet1 "
            "Port-Channel5=Port-Channel5");
  EXPECT_EQ(desired(), "Cpu Ethernet1 Ethernet2 Peer-Ethernet1 Port-Channel5");
  EXPECT_EQ(manager->deviceIntfName("cpu"), intf("Cpu"));
  // The reverse lookup knows names given through deviceIntfNameIs; et1 came from a status entry,
  // so the answer is the empty id.
  EXPECT_EQ(manager->deviceIntfName("et1"), IntfId());
  EXPECT_EQ(manager->kernelIntfStatusDir(), disd);
  EXPECT_EQ(filter->desiredIntfDir(), bid);
}

TEST_F(InterfaceHelperTest, ChangesFlowThroughBothSteps) {
  all->intfStatusIs(intf("Ethernet1"))->deviceNameIs("et1");
  start();

  // A new device name gives the interface a new entry.
  Ptr<DeviceIntfStatus> before = disd->intfStatus(intf("Ethernet1"));
  all->intfStatus(intf("Ethernet1"))->deviceNameIs("et1b");
  // Holding the old entry keeps its address from being reused, so unequal pointers prove that a
  // new object was made.
  EXPECT_NE(disd->intfStatus(intf("Ethernet1")), before);
  EXPECT_EQ(devices(), "Cpu=cpu Ethernet1=et1b");
  // The local entry wins while it is there.
  local->intfStatusIs(intf("Ethernet1"))->deviceNameIs("loc1");
  EXPECT_EQ(devices(), "Cpu=cpu Ethernet1=loc1");
  local->intfStatusDel(intf("Ethernet1"));
  // The fallback is et1b, the shared directory's current name, not the et1 it had at start.
  EXPECT_EQ(devices(), "Cpu=cpu Ethernet1=et1b");
  // Gone from both directories: gone from both outputs.
  all->intfStatusDel(intf("Ethernet1"));
  EXPECT_EQ(devices(), "Cpu=cpu");
  EXPECT_EQ(desired(), "Cpu");
  all->intfStatusIs(intf("Vlan10"));
  all->intfStatusIs(intf("Ethernet7"));
  // Vlan10 passes the manager but not the filter.
  EXPECT_EQ(desired(), "Cpu Ethernet7");

  // A directory entry for a named device's interface overrides the name.
  all->intfStatusIs(intf("Cpu"))->deviceNameIs("cpu0");
  EXPECT_EQ(devices(), "Cpu=cpu0 Ethernet7=Ethernet7 Vlan10=Vlan10");
  all->intfStatusDel(intf("Cpu"));
  // The registered name was overridden, not lost, so it returns when the entry goes.
  EXPECT_EQ(devices(), "Cpu=cpu Ethernet7=Ethernet7 Vlan10=Vlan10");
  // The device moves to another interface name.
  manager->deviceIntfNameIs("cpu", "Cpu2");
  // A device has one interface name at a time, so registering cpu again removes Cpu. The filter
  // takes Cpu as a whole word, which leaves Cpu2 out of the bridge set.
  EXPECT_EQ(devices(), "Cpu2=cpu Ethernet7=Ethernet7 Vlan10=Vlan10");
  EXPECT_EQ(desired(), "Ethernet7");
}

TEST_F(InterfaceHelperTest, FilterSelectsBridgingNamesOnly) {
  struct Case {
    const char* name;
    bool bridge;
  };
  // Ethernet, Port-Channel and Peer match as prefixes, Cpu only exactly, and case counts:
  // "PeerEthernet2" passes, while "Cpu1" and "ethernet1" do not.
  for (Case c : {Case{"Ethernet1", true}, Case{"Ethernet3/1", true}, Case{"Port-Channel10", true},
                 Case{"Peer", true}, Case{"PeerEthernet2", true}, Case{"Cpu", true},
                 Case{"cpu", false}, Case{"Cpu1", false}, Case{"Vlan10", false},
                 Case{"Management1", false}, Case{"Switch", false}, Case{"ethernet1", false},
                 Case{"", false}}) {
    EXPECT_EQ(EthBridgeIntfFilter::isBridgeIntf(c.name), c.bridge) << c.name;
  }
}

TEST_F(InterfaceHelperTest, FilterDropsStaleMarksAndBothStopWhenReleased) {
  bid->intfDesiredIs(intf("Ethernet9"), true);  // left from an earlier run
  all->intfStatusIs(intf("Ethernet1"));
  start();
  // No input backs Ethernet9, so the filter's first evaluation has to remove the mark.
  EXPECT_EQ(desired(), "Cpu Ethernet1");

  filter->hasNotificationActiveIs(false);
  all->intfStatusIs(intf("Ethernet2"));
  EXPECT_EQ(desired(), "Cpu Ethernet1");
  // Switched on again before the release, so that the silence after it is due to the release and
  // not to this flag.
  filter->hasNotificationActiveIs(true);

  filter = nullptr;
  all->intfStatusIs(intf("Ethernet3"));
  EXPECT_EQ(desired(), "Cpu Ethernet1");
  manager = nullptr;
  all->intfStatusDel(intf("Ethernet1"));
  // Ethernet2 and Ethernet3 show that the manager kept working while the filter was off or gone.
  // Ethernet1 stays because releasing the manager leaves its entries in place and nobody hears the
  // deletion.
  EXPECT_EQ(devices(), "Cpu=cpu Ethernet1=Ethernet1 Ethernet2=Ethernet2 Ethernet3=Ethernet3");
}

}  // namespace
}  // namespace Interface
