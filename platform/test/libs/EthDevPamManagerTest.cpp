// The device packet-access manager over the in-memory device backend: one
// socket per desired interface with a device, and the settings its sockets
// carry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaptureSinks.h"
#include "Interface/DeviceIntfStatusDir.h"
#include "Interface/EthDevPamCollection.h"
#include "Interface/EthDevPamManager.h"
#include "Interface/PamDesiredIntfDir.h"
#include "ManualLoop.h"
#include "Mox/Exception.h"
#include "Mox/Type.h"
#include "Zenap/EthDevPam.h"

namespace Interface {
namespace {

using Mox::Ptr;
using Zenap::EthDevPam;
using Zenap::IntfId;
using Zenap::SockFilterInsn;

IntfId intf(const char* n) { return IntfId(n); }

class EthDevPamManagerTest : public Mox::Testing::ManualLoopTest {
 protected:
  EthDevPamManagerTest() { Zenap::ethDevBackendIs(backend); }
  ~EthDevPamManagerTest() override { Zenap::ethDevBackendIs(nullptr); }

  Ptr<Zenap::MemEthDevBackend> backend = Mox::make<Zenap::MemEthDevBackend>();
  Ptr<PamDesiredIntfDir> pdid = Mox::make<PamDesiredIntfDir>("pdid");
  Ptr<DeviceIntfStatusDir> disd = Mox::make<DeviceIntfStatusDir>("disd");
  Ptr<EthDevPamCollection> edpc = Mox::make<EthDevPamCollection>("edpc");
  Ptr<EthDevPamManager> manager;

  void start() { manager = Mox::make<EthDevPamManager>(pdid, edpc, disd); }
  void device(const char* i, const char* dev) { disd->intfStatusIs(intf(i), dev); }
  // "Ethernet1 Ethernet2", the interfaces with a socket.
  std::string sockets() const {
    std::string out;
    for (auto it = edpc->intfPamIterator(); it; ++it) {
      EXPECT_EQ(it.value()->intf(), it.key());
      out += (out.empty() ? "" : " ") + it.key().stringValue();
    }
    return out;
  }
};

TEST_F(EthDevPamManagerTest, OneSocketPerDesiredInterfaceWithADevice) {
  device("Ethernet1", "et1");
  device("Ethernet2", "et2");
  device("Ethernet4", "et4");  // not desired
  pdid->intfDesiredIs(intf("Ethernet1"), true);
  pdid->intfDesiredIs(intf("Ethernet2"), true);
  pdid->intfDesiredIs(intf("Ethernet3"), true);  // no device yet
  pdid->intfDesiredIs(intf("Ethernet5"), false);
  start();
  EXPECT_EQ(sockets(), "Ethernet1 Ethernet2");
  EXPECT_EQ(manager->pamCollection(), edpc);
  EXPECT_EQ(manager->desiredIntfDir(), pdid);
  EXPECT_EQ(manager->deviceIntfStatusDir(), disd);

  device("Ethernet3", "et3");
  EXPECT_EQ(sockets(), "Ethernet1 Ethernet2 Ethernet3");
  pdid->intfDesiredIs(intf("Ethernet1"), false);
  pdid->intfDesiredDel(intf("Ethernet2"));
  EXPECT_EQ(sockets(), "Ethernet3");
  disd->intfStatusDel(intf("Ethernet3"));
  EXPECT_EQ(sockets(), "");

  // A socket's frames come from its interface's device.
  pdid->intfDesiredIs(intf("Ethernet4"), true);
  Ptr<EthDevPam> pam = edpc->intfPam(intf("Ethernet4"));
  ASSERT_TRUE(pam);
  EXPECT_EQ(pam->intfName(), "Ethernet4");
  const Mox::Type* type = edpc->fwkType();
  EXPECT_EQ(type->get(*edpc, "intfPam", "Ethernet4"), "<object>");
  EXPECT_THROW(type->set(*edpc, "intfPam", "Ethernet4", "x"), Mox::RangeException);
  EXPECT_TRUE(backend->memDevice(intf("Ethernet4"))->inject("frame"));
  manual.drain();
  EXPECT_EQ(pam->rxPkt()->stringValue(), "frame");
}

TEST_F(EthDevPamManagerTest, ADeviceChangeGivesANewSocketAndTheOldLetsGoOfTheDevice) {
  device("Ethernet1", "et1");
  pdid->intfDesiredIs(intf("Ethernet1"), true);
  start();
  Ptr<EthDevPam> old = edpc->intfPam(intf("Ethernet1"));
  disd->intfStatusDel(intf("Ethernet1"));
  device("Ethernet1", "et1b");
  Ptr<EthDevPam> now = edpc->intfPam(intf("Ethernet1"));
  ASSERT_TRUE(now);
  EXPECT_NE(now, old);
  EXPECT_EQ(now->device()->pam(), now.ptr());
  // The same state again changes nothing.
  manager->handleIntfs();
  EXPECT_EQ(edpc->intfPam(intf("Ethernet1")), now);
}

// Two managers made under different process backends, as two switches in
// one process: each opens its sockets, also later ones, on its own
// backend's devices, whatever the process backend is by then.
TEST_F(EthDevPamManagerTest, SocketsOpenOnTheBackendTheManagerWasMadeUnder) {
  device("Ethernet1", "et1");
  pdid->intfDesiredIs(intf("Ethernet1"), true);
  start();
  Ptr<Zenap::MemEthDevBackend> other = Mox::make<Zenap::MemEthDevBackend>();
  Zenap::ethDevBackendIs(other);
  Ptr<EthDevPamCollection> otherEdpc = Mox::make<EthDevPamCollection>("edpc");
  Ptr<EthDevPamManager> second = Mox::make<EthDevPamManager>(pdid, otherEdpc, disd);
  EXPECT_EQ(manager->backend(), backend);
  EXPECT_EQ(second->backend(), other);

  device("Ethernet2", "et2");
  pdid->intfDesiredIs(intf("Ethernet2"), true);
  for (const char* i : {"Ethernet1", "Ethernet2"}) {
    EXPECT_EQ(edpc->intfPam(intf(i))->device(), backend->memDevice(intf(i))) << i;
    EXPECT_EQ(otherEdpc->intfPam(intf(i))->device(), other->memDevice(intf(i))) << i;
  }
  // A frame on one backend's device reaches that manager's socket only.
  EXPECT_TRUE(other->memDevice(intf("Ethernet2"))->inject("frame"));
  manual.drain();
  EXPECT_EQ(otherEdpc->intfPam(intf("Ethernet2"))->rxPkt()->stringValue(), "frame");
  EXPECT_FALSE(edpc->intfPam(intf("Ethernet2"))->rxPkt());
}

TEST_F(EthDevPamManagerTest, SettingsReachOpenAndLaterSockets) {
  device("Ethernet1", "et1");
  device("Ethernet2", "et2");
  pdid->intfDesiredIs(intf("Ethernet1"), true);
  start();
  const std::vector<SockFilterInsn> program = {{0x28, 0, 0, 0xc}, {0x06, 0, 0, 0xffff}};
  manager->tuningCountIs(10000);
  manager->tuningLevelIs(3);
  manager->socketFilterIs(2, program.data());
  manager->perIntfRlimitIs(false);
  manager->sockRcvBufIs(0x800000);
  manager->perIntfSocketIs(false);
  manager->tuningFlagIs(true);
  manager->rxQueueLimitIs(16);
  pdid->intfDesiredIs(intf("Ethernet2"), true);

  for (const char* i : {"Ethernet1", "Ethernet2"}) {
    Ptr<EthDevPam> pam = edpc->intfPam(intf(i));
    ASSERT_TRUE(pam) << i;
    EXPECT_EQ(pam->device()->socketFilter(), program) << i;
    EXPECT_EQ(pam->device()->sockRcvBuf(), 0x800000u) << i;
    EXPECT_EQ(pam->rxQueueLimit(), 16u) << i;
  }
  EXPECT_EQ(manager->tuningCount(), 10000u);
  EXPECT_EQ(manager->tuningLevel(), 3u);
  EXPECT_TRUE(manager->tuningFlag());
  EXPECT_FALSE(manager->perIntfRlimit());
  EXPECT_FALSE(manager->perIntfSocket());

  // Programs no socket could take are refused; the last good one stays.
  Mox::Testing::CaptureTraceSink trace("EthDevPamManager", "0-9");
  manager->socketFilterIs(3, nullptr);
  std::vector<SockFilterInsn> huge(EthDevPamManager::kMaxFilterInsns + 1);
  manager->socketFilterIs(huge.size(), huge.data());
  EXPECT_EQ(manager->socketFilter(), program);
  EXPECT_EQ(edpc->intfPam(intf("Ethernet1"))->device()->socketFilter(), program);
  EXPECT_EQ(trace.count("refused"), 2u);
  manager->socketFilterIs(0, nullptr);
  EXPECT_TRUE(edpc->intfPam(intf("Ethernet1"))->device()->socketFilter().empty());
}

TEST_F(EthDevPamManagerTest, UnopenableDeviceIsTracedAndTriedAgainOnItsNextChange) {
  Mox::Testing::CaptureTraceSink trace("EthDevPamManager", "0-9");
  backend->unavailableIs(intf("Ethernet1"), true);
  device("Ethernet1", "et1");
  pdid->intfDesiredIs(intf("Ethernet1"), true);
  start();
  EXPECT_EQ(sockets(), "");
  EXPECT_TRUE(trace.contains("cannot open a packet socket on Ethernet1 (device et1)"));
  backend->unavailableIs(intf("Ethernet1"), false);
  disd->intfStatusDel(intf("Ethernet1"));
  device("Ethernet1", "et1");
  EXPECT_EQ(sockets(), "Ethernet1");
}

TEST_F(EthDevPamManagerTest, CollectionHoldsOnlyTheManagersSocketsWhileItLives) {
  device("Ethernet1", "et1");
  pdid->intfDesiredIs(intf("Ethernet1"), true);
  Ptr<EthDevPam> foreign = EthDevPam::EthDevPamIs(intf("Ethernet9"));
  edpc->intfPamIs(intf("Ethernet9"), foreign);
  edpc->intfPamIs(intf("Ethernet1"), EthDevPam::EthDevPamIs(intf("Ethernet1")));
  Ptr<EthDevPam> stale = edpc->intfPam(intf("Ethernet1"));
  start();
  EXPECT_EQ(sockets(), "Ethernet1");
  EXPECT_NE(edpc->intfPam(intf("Ethernet1")), stale);

  // Held elsewhere, a socket outlives its removal from the collection.
  Ptr<EthDevPam> held = edpc->intfPam(intf("Ethernet1"));
  manager = nullptr;
  EXPECT_EQ(sockets(), "");
  EXPECT_EQ(held->intfName(), "Ethernet1");
  pdid->intfDesiredIs(intf("Ethernet2"), true);
  device("Ethernet2", "et2");
  EXPECT_EQ(sockets(), "");
}

TEST_F(EthDevPamManagerTest, WithoutACollectionNothingIsOpened) {
  device("Ethernet1", "et1");
  pdid->intfDesiredIs(intf("Ethernet1"), true);
  manager = Mox::make<EthDevPamManager>(pdid, nullptr, disd);
  pdid->intfDesiredIs(intf("Ethernet2"), true);
  EXPECT_EQ(manager->pamCollection(), nullptr);
  EXPECT_EQ(backend->memDevice(intf("Ethernet1")), nullptr);
}

}  // namespace
}  // namespace Interface
