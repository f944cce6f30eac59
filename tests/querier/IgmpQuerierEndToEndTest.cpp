// The layer-2 querier and the snooping core meet only through packets: the
// querier's socket sits on the querier's multiplexer on end "pam1" of the
// connector, the switch's own interface "Switch" reads end "pam0". VLAN 10
// has three ports; its glue, core and flooder are the real ones.
#include <gtest/gtest.h>

#include "glue/GlueFixture.h"
#include "Igmp/QuerierStatusDir.h"
#include "IgmpSnooping/querier/IgmpQuerierSm.h"
#include "Zenap/PamConnector.h"
#include "Zenap/VlanPktMultiplexer.h"

namespace IgmpShim::Testing {
namespace {

using Zenap::ip;
using Frames = std::vector<TxFrame>;

class QuerierEndToEndTest : public GlueFixture {
 protected:
  void SetUp() override {
    addPort("Ethernet1", 10);
    addPort("Ethernet2", 0);
    addPort("Ethernet3", 10);
    vlanPort(10, "Ethernet1", false);
    vlanPort(10, "Ethernet2", true);
    vlanPort(10, "Ethernet3", false);
    switchMux->innerPamIs(connector->pam("pam0"));
    querierLink->innerPamIs(connector->pam("pam1"));
    querierLink->vlanPamIs(vlanPam);
    // The querier directory starts before the glue, as in the agent.
    querierDirSm = Igmp::querierConfigDirSmFactory(nullptr, sw.querierDir, statusDir, sw.wheel);
    glue = makeGlue(10);
    takeSent();
  }
  void TearDown() override { querierDirSm = nullptr; }

  // What enabling the querier on the VLAN does: the entry gets its
  // addresses and socket, and the glue listens on "Switch".
  void enableQuerier() {
    Mox::Ptr<Igmp::QuerierConfig> e = sw.querierDir->querierConfig("10");
    ASSERT_TRUE(e);
    e->macAddrIs(Zenap::mac("02:1c:73:00:00:0a"));
    e->ipAddrIs(ip("10.0.0.5"));
    e->pamIs(vlanPam);
    switchMux->vlanSmIs(glue);
    glue->handleAddOrRemoveIntf(switchIntfId(), true);
    e->enabledIs(true);
    manual.drain();
  }
  Mox::Ptr<Gmp::Igmp::QuerierStatus> querierStatus() const {
    Mox::Ptr<Igmp::QuerierStatus> s = statusDir->querierStatus("10");
    return s ? s->gmpQuerierStatus() : nullptr;
  }

  Mox::Ptr<Zenap::PamConnector> connector = Mox::make<Zenap::PamConnector>(nullptr, manual.clock());
  Mox::Ptr<Zenap::VlanPamMultiplexer> querierLink =
      Mox::make<Zenap::VlanPamMultiplexer>(nullptr, Zenap::IntfId("l2QuerierLink"));
  Mox::Ptr<Zenap::VlanPam> vlanPam = Zenap::VlanPam::VlanPamIs("10", querierLink);
  Mox::Ptr<Igmp::QuerierStatusDir> statusDir =
      Mox::make<Igmp::QuerierStatusDir>("querierStatusDir");
  Mox::Ptr<Igmp::QuerierConfigDirSm> querierDirSm;
  Mox::Ptr<GlueVlanSm> glue;
};

TEST_F(QuerierEndToEndTest, QueryReachesEveryPortAndTheCoreLearnsTheQuerier) {
  enableQuerier();
  const std::string query = Zenap::hexFrame(
      "01005e000001 021c7300000a 0800\n"
      "46 c0 0020 0000 0000 01 02 3a12 0a000005 e0000001 94 04 0000\n"
      "11 64 ee9b 00000000");
  EXPECT_EQ(takeSent(), (Frames{{"Ethernet1", false, 0, query},
                                {"Ethernet2", true, 10, query},
                                {"Ethernet3", false, 0, query}}));
  Mox::Ptr<Bridging::IgmpSnooping::IgmpContextStatus> core = protocolStatus->contextStatus(vid(10));
  ASSERT_TRUE(core && core->querier());
  EXPECT_EQ(core->querier()->addr(), ip("10.0.0.5"));
  EXPECT_EQ(core->querier()->intf(), switchIntfId());

  // The schedule goes on through the same path.
  manual.advanceBy(31.25);
  EXPECT_EQ(takeSent().size(), 3u);
}

}  // namespace
}  // namespace IgmpShim::Testing
