// A snooping core of VLAN 10 on real protocol entities, a manual clock and a
// timer wheel on it, with every trace line, log message and detailed
// fast-trace record captured.
//
//   class MyTest : public CoreFixture {};
//   TEST_F(MyTest, Foo) {
//     startCore({"Ethernet1"});                       // build, enable, switch on
//     report(group("239.1.1.1"), "Ethernet1", ip("10.0.0.1"));
//     manual.advanceBy(260.0);                        // timers fire on the way
//     EXPECT_FALSE(status->group(group("239.1.1.1")));
//   }
//
// The core is built by makeCore() (or startCore()) so that a test can put
// stored state into the status first. With the defaults of the configuration
// the group membership interval is 2 x 125 + 10 = 260 s.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/IgmpContextConfig.h"
#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/IgmpCounterDir.h"
#include "Bridging/IgmpSnooping/IgmpProtocolConfig.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "CaptureSinks.h"
#include "IgmpProfile/ProfileConfig.h"
#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "IgmpSnooping/flood/IgmpSnoopingFlood.h"
#include "Kov/TimerWheel.h"
#include "ManualLoop.h"
#include "Rapilog/Rapilog.h"

namespace Bridging::IgmpSnooping::Testing {

// A flooder that keeps every request it is handed.
class RecordingFlooder : public IgmpSnoopingFlooder {
 public:
  RecordingFlooder() : IgmpSnoopingFlooder("10") {}
  void floodReqIs(const Mox::Ptr<IgmpSnoopingFloodReq>& req) override {
    IgmpSnoopingFlooder::floodReqIs(req);
    requests.push_back(req);
  }
  std::vector<Mox::Ptr<IgmpSnoopingFloodReq>> requests;
};

inline Zenap::IpAddr ip(const char* dotted) { return Zenap::IpAddr(std::string_view(dotted)); }
inline Zenap::IntfId intf(const char* name) { return Zenap::IntfId(name); }
// A group record as a report of `version` carries it.
inline Gmp::Igmp::IgmpGroupRecord groupRecord(Gmp::Igmp::RecordType type, Zenap::IpAddr group,
                                              std::initializer_list<const char*> sources = {},
                                              Gmp::Igmp::IgmpVersion version =
                                                  Gmp::Igmp::igmpVersion3) {
  Gmp::Igmp::IgmpGroupRecord record(version, type, group);
  for (const char* s : sources) record.sourceIs(ip(s));
  return record;
}

class CoreFixture : public ::testing::Test {
 protected:
  static constexpr Mox::Seconds kGmi = 260.0;

  CoreFixture() {
    detailed = Rapilog::TraceFile::newMemoryFile({0, 0, 0, 0, 0, 64, 0, 0, 0, 0});
    snoopRlHandle = detailed;
  }
  ~CoreFixture() override {
    core = nullptr;
    snoopRlHandle = nullptr;
  }

  // Builds the core on the fixture's entities and hands it the flooder.
  void makeCore() {
    core = coreSmFactory(nullptr, globalConfig, status, counterDir, config, profileConfig, wheel,
                         wheel);
    core->flooderIs(flooder);
  }
  // Builds the core (unless built), enables `intfs` and switches it on.
  void startCore(std::initializer_list<const char*> intfs = {"Ethernet1", "Ethernet2"}) {
    if (!core) makeCore();
    for (const char* name : intfs) core->enabledIntfIs(intf(name), true);
    core->initializedIs(true);
  }

  // An exclude-mode report as a version 1 or 2 report makes it.
  void report(Zenap::IpAddr group, const char* on, Zenap::IpAddr reporter,
              Gmp::Igmp::IgmpVersion version = Gmp::Igmp::igmpVersion2) {
    core->doIgmpGroupExcludeMode(group, intf(on), reporter, version);
  }
  Mox::Ptr<IgmpIntfStatus> intfEntry(Zenap::IpAddr group, const char* on) const {
    Mox::Ptr<IgmpGroup> g = status->group(group);
    return g ? g->intf(intf(on)) : nullptr;
  }
  Mox::Ptr<IgmpMembership> membership(Zenap::IpAddr group, const char* on,
                                      Zenap::IpAddr reporter) const {
    Mox::Ptr<IgmpIntfStatus> e = intfEntry(group, on);
    return e ? e->membership(reporter) : nullptr;
  }
  Mox::Ptr<CoreMembershipSm> membershipSm(Zenap::IpAddr group, const char* on,
                                          Zenap::IpAddr reporter) const {
    Mox::Ptr<CoreGroupMembershipSm> g = core->groupSm(group);
    Mox::Ptr<CoreIntfMembershipSm> i = g ? g->intfSm(intf(on)) : nullptr;
    return i ? i->membership(reporter) : nullptr;
  }
  // The detailed fast-trace records written so far, oldest first.
  std::vector<std::string> detailedTexts() const { return Rapilog::recordTexts(*detailed); }
  bool detailedHas(const std::string& text) const {
    for (const std::string& t : detailedTexts()) {
      if (t == text) return true;
    }
    return false;
  }

  Mox::Testing::ManualLoop manual;
  Mox::Testing::CaptureTraceSink trace{"IgmpSnooping*"};
  Mox::Testing::CaptureLogSink log;
  Rapilog::Handle detailed;

  Mox::Ptr<Kov::TimerWheel> wheel = Mox::make<Kov::TimerWheel>(nullptr, manual.clock());
  Mox::Ptr<Config> globalConfig = Mox::make<Config>("config");
  Mox::Ptr<IgmpProtocolConfig> protocolConfig = Mox::make<IgmpProtocolConfig>("protocolConfig");
  Mox::Ptr<IgmpContextConfig> config = protocolConfig->contextConfigIs(Bridging::VlanId(10));
  Mox::Ptr<IgmpProtocolStatus> protocolStatus = Mox::make<IgmpProtocolStatus>("protocolStatus");
  Mox::Ptr<IgmpContextStatus> status = protocolStatus->contextStatusIs(config);
  Mox::Ptr<IgmpCounterDir> counterDir = Mox::make<IgmpCounterDir>("counters");
  Mox::Ptr<IgmpProfile::ProfileConfig> profileConfig =
      Mox::make<IgmpProfile::ProfileConfig>("profiles");
  Mox::Ptr<RecordingFlooder> flooder = Mox::make<RecordingFlooder>();
  Mox::Ptr<CoreSm> core;
};

}  // namespace Bridging::IgmpSnooping::Testing
