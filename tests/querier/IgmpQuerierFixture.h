// The layer-2 querier on a manual clock: the two querier directories, the
// directory state machine on them, and the packet path of VLAN 10 as the
// agent builds it: a per-VLAN socket on the querier's multiplexer, which
// sits on end "pam1" of a connector; the switch side reads and writes end
// "pam0". Every "IgmpQuerier" trace line is captured.
//
//   TEST_F(QuerierWireTest, Foo) {
//     startDir();
//     configure("10", vlanPam);          // as the VLAN glue writes the entry
//     manual.advanceBy(31.25);
//     EXPECT_EQ(wire.size(), 2u);        // tagged frames seen on "pam0"
//   }
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaptureSinks.h"
#include "Gmp/Igmp/QuerierConfig.h"
#include "Gmp/Igmp/QuerierStatus.h"
#include "Igmp/QuerierConfig.h"
#include "Igmp/QuerierConfigDir.h"
#include "Igmp/QuerierStatus.h"
#include "Igmp/QuerierStatusDir.h"
#include "IgmpSnooping/querier/IgmpQuerierSm.h"
#include "Kov/TimerWheel.h"
#include "ManualLoop.h"
#include "PktBuilder.h"
#include "Zenap/Pam.h"
#include "Zenap/PamConnector.h"
#include "Zenap/VlanPktMultiplexer.h"

namespace Igmp::Testing {

using Zenap::hexFrame;
using Zenap::ip;
using Zenap::mac;

// One frame seen on a socket, at its time after the fixture's t0.
struct Frame {
  Mox::Seconds at;
  std::string bytes;
};

inline bool operator==(const Frame& a, const Frame& b) {
  return a.at == b.at && a.bytes == b.bytes;
}

inline std::ostream& operator<<(std::ostream& os, const Frame& f) {
  return os << "{" << f.at << ", " << Zenap::hexString(f.bytes) << "}";
}

class QuerierFixture : public Mox::Testing::ManualLoopTest {
 protected:
  // Reads every frame that reaches a socket.
  class Reader : public Zenap::Pam::Notifiee {
   public:
    Reader(QuerierFixture* t, std::vector<Frame>* out) : t_(t), out_(out) {}
    void onReadableCount() override {
      while (Mox::Ptr<Zenap::Pkt> p = notifier()->rxPkt()) {
        out_->push_back({t_->manual.now() - t_->t0, p->stringValue()});
      }
    }

   private:
    QuerierFixture* t_;
    std::vector<Frame>* out_;
  };

  QuerierFixture() {
    wheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
    connector = Mox::make<Zenap::PamConnector>(nullptr, manual.clock());
    mux = Mox::make<Zenap::VlanPamMultiplexer>(nullptr, Zenap::IntfId("l2QuerierLink"));
    mux->innerPamIs(connector->pam("pam1"));
    vlanPam = Zenap::VlanPam::VlanPamIs("10", mux);
    mux->vlanPamIs(vlanPam);
    switchSide = Mox::make<Reader>(this, &wire);
    switchSide->notifierIs(connector->pam("pam0"));
    t0 = manual.now();
  }
  ~QuerierFixture() override {
    dirSm = nullptr;
    switchSide->notifierIs(nullptr);
  }

  void startDir() { dirSm = querierConfigDirSmFactory(nullptr, configDir, statusDir, wheel); }

  // The entry of `name` as the VLAN glue writes it: created empty, then the
  // protocol version in the library's settings, the addresses, the socket,
  // and last enabled.
  Mox::Ptr<QuerierConfig> configure(const Mox::Name& name, const Mox::Ptr<Zenap::Pam>& pam,
                                    Gmp::Igmp::IgmpVersion version = Gmp::Igmp::igmpVersion2,
                                    const char* addr = "10.0.0.5") {
    Mox::Ptr<QuerierConfig> e = configDir->querierConfigIs(name);
    if (Mox::Ptr<Gmp::Igmp::QuerierConfig> g = e->gmpQuerierConfig()) g->querierVersionIs(version);
    e->macAddrIs(kMac);
    e->ipAddrIs(ip(addr));
    e->pamIs(pam);
    e->enabledIs(true);
    return e;
  }

  Mox::Ptr<QuerierSm> querier(const Mox::Name& name) const { return dirSm->querierSm(name); }
  // The library's status of a running querier; null when it has none.
  Mox::Ptr<Gmp::Igmp::QuerierStatus> gmpStatus(const Mox::Name& name) const {
    Mox::Ptr<QuerierStatus> s = statusDir->querierStatus(name);
    return s ? s->gmpQuerierStatus() : nullptr;
  }
  Mox::U32 errors(const Mox::Name& name) const {
    Mox::Ptr<Gmp::Igmp::QuerierStatus> s = gmpStatus(name);
    return s ? s->errorPacketReceived() : 0;
  }

  // A frame from the switch side to the querier's VLAN.
  void fromSwitch(const Zenap::PktBuilder& b) {
    connector->pam("pam0")->transmitPkt(b.build());
    manual.drain();
  }
  void runTo(Mox::Seconds offset) { manual.advanceTo(t0 + offset); }

  static inline const Zenap::EthAddr kMac = mac("02:1c:73:00:00:0a");

  Mox::Testing::CaptureTraceSink trace{"IgmpQuerier"};
  Mox::Ptr<Kov::TimerWheel> wheel;
  Mox::Ptr<QuerierConfigDir> configDir = Mox::make<QuerierConfigDir>("querierConfigDir");
  Mox::Ptr<QuerierStatusDir> statusDir = Mox::make<QuerierStatusDir>("querierStatusDir");
  Mox::Ptr<Zenap::PamConnector> connector;
  Mox::Ptr<Zenap::VlanPamMultiplexer> mux;
  Mox::Ptr<Zenap::VlanPam> vlanPam;
  Mox::Ptr<Reader> switchSide;
  std::vector<Frame> wire;  // what reached "pam0"
  Mox::Seconds t0 = 0.0;
  Mox::Ptr<QuerierConfigDirSm> dirSm;
};

}  // namespace Igmp::Testing
