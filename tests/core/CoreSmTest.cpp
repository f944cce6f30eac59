// The core's frame: construction, the initialised gate, enabled interfaces,
// flood requests, notification switching, destruction, the detailed file
// and the log messages.

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "core/CoreFixture.h"
#include "Mox/Exception.h"
#include "Zenap/Pkt.h"

namespace Bridging::IgmpSnooping::Testing {
namespace {

class CoreSmTest : public CoreFixture {
 public:
  using CoreFixture::intfEntry;
  using CoreFixture::report;
  using CoreFixture::status;
};

TEST_F(CoreSmTest, ConstructionCopiesConfidenceIntoRebuilding) {
  for (bool confident : {true, false}) {
    status->confidentIs(confident);
    status->coreSmStateRebuildingIs(!confident);
    makeCore();
    EXPECT_EQ(status->coreSmStateRebuilding(), confident);
    EXPECT_EQ(core->coreSmStateRebuilding(), confident);
  }
  EXPECT_TRUE(trace.contains("void Bridging::IgmpSnooping::CoreSm::handleEnabledIntf() for 10"));
}

TEST_F(CoreSmTest, ReadingsWithoutConfigOrStatus) {
  core = coreSmFactory(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(core->vlanId(), Bridging::VlanId(1));
  EXPECT_FALSE(core->coreSmStateRebuilding());
  EXPECT_EQ(CoreSm::maxNumQuerierNotSeen(), 2u);
  EXPECT_FALSE(core->querierNotPresentTimer());
  // Switching on and taking interfaces in and out must not need any input.
  core->enabledIntfIs(intf("Ethernet1"), true);
  core->initializedIs(true);
  core->enabledIntfDelAll();
  EXPECT_EQ(core->enabledIntfSize(), 0u);
}

TEST_F(CoreSmTest, GateIgnoresEverythingBeforeInitialized) {
  makeCore();
  core->enabledIntfIs(intf("Ethernet1"), true);
  report(ip("239.1.1.1"), "Ethernet1", ip("10.0.0.1"));
  status->groupLimitExceededExpireIs(manual.now() + 5.0);
  status->groupNotify();
  EXPECT_EQ(counterDir->intfCounterSize(), 0u);
  EXPECT_EQ(core->groupSmSize(), 0u);
  EXPECT_EQ(status->groupListSize(), 0u);
  EXPECT_EQ(membership(ip("239.1.1.1"), "Ethernet1", ip("10.0.0.1"))->expire(), 0.0);

  // Switching on rebuilds the stored group once; a second call is no change.
  core->initializedIs(true);
  core->initializedIs(true);
  EXPECT_EQ(trace.count("CoreSm::handleInitialized() for 10"), 1u);
  ASSERT_TRUE(core->groupSm(ip("239.1.1.1")));
  EXPECT_TRUE(status->groupList(ip("239.1.1.1")));
  // The report was handled before anybody listened: the rebuild derives
  // the expiry it missed, and its next report moves it.
  EXPECT_EQ(membership(ip("239.1.1.1"), "Ethernet1", ip("10.0.0.1"))->expire(),
            manual.now() + kGmi);
  manual.advanceBy(1.0);
  report(ip("239.1.1.1"), "Ethernet1", ip("10.0.0.1"));
  EXPECT_EQ(membership(ip("239.1.1.1"), "Ethernet1", ip("10.0.0.1"))->expire(),
            manual.now() + kGmi);
}

TEST_F(CoreSmTest, EnabledInterfaces) {
  startCore({});
  const Zenap::IntfId et1 = intf("Ethernet1");
  core->enabledIntfIs(et1, true);
  core->enabledIntfIs(et1, true);
  EXPECT_EQ(trace.count("CoreSm::handleEnabledIntf: Ethernet1 is enabled"), 1u);
  EXPECT_TRUE(counterDir->intfCounter("Ethernet1"));
  EXPECT_TRUE(core->enabledIntf(et1));

  // Disabling takes the interface's memberships with it.
  report(ip("239.1.1.1"), "Ethernet1", ip("10.0.0.1"));
  core->enabledIntfIs(et1, false);
  EXPECT_FALSE(core->enabledIntf(et1));
  EXPECT_EQ(core->enabledIntfSize(), 1u);
  EXPECT_FALSE(status->group(ip("239.1.1.1")));
  EXPECT_TRUE(trace.contains("CoreSm::handleDisabledIntf: Ethernet1 is disabled"));

  trace.clear();
  EXPECT_FALSE(core->enabledIntfDel(intf("Ethernet9")));
  EXPECT_FALSE(trace.contains("handleDisabledIntf"));
  core->enabledIntfIs(et1, true);
  EXPECT_TRUE(core->enabledIntfDel(et1));
  EXPECT_EQ(core->enabledIntfSize(), 0u);
}

// Takes each request's fields as it comes and keeps no request, so the core
// may hand it the same request object again.
class FieldsFlooder : public IgmpSnoopingFlooder {
 public:
  FieldsFlooder() : IgmpSnoopingFlooder("10") {}
  struct Fields {
    IgmpSnoopingFloodType type;
    Zenap::IntfId in, out;
    Mox::Ptr<Zenap::Pkt> pkt;
    IgmpSnoopingPktType pktType;
    Zenap::IpAddr group;
    bool preProcess;
  };
  void floodReqIs(const Mox::Ptr<IgmpSnoopingFloodReq>& r) override {
    requests.push_back({r->floodType(), r->incomingIntf(), r->outgoingIntf(), r->pkt(),
                        r->pktType(), r->optionalGroupAddress(), r->needsPreProcess()});
  }
  std::vector<Fields> requests;
};

TEST_F(CoreSmTest, FloodRequests) {
  startCore();
  auto pkt = Mox::make<Zenap::Pkt>(std::string_view("\x11\x00\x00\x00", 4));
  auto fields = Mox::make<FieldsFlooder>();
  struct Case {
    IgmpSnoopingFloodType type;
    bool preProcess;
    Zenap::IpAddr expectedGroup;
  };
  for (const Case& c :
       {Case{floodTypeMembers, false, ip("239.1.1.1")}, Case{floodTypeVlan, true, Zenap::IpAddr()},
        Case{floodTypeSinglePort, true, Zenap::IpAddr()}}) {
    core->doFlood(pkt, c.type, intf("Ethernet1"), intf("Ethernet2"), pktTypeQuery, ip("239.1.1.1"),
                  c.preProcess, flooder);
    ASSERT_FALSE(flooder->requests.empty());
    const auto& req = flooder->requests.back();
    EXPECT_EQ(req->floodType(), c.type);
    EXPECT_EQ(req->incomingIntf(), intf("Ethernet1"));
    EXPECT_EQ(req->outgoingIntf(), intf("Ethernet2"));
    EXPECT_EQ(req->pkt(), pkt);
    EXPECT_EQ(req->pktType(), pktTypeQuery);
    EXPECT_EQ(req->optionalGroupAddress(), c.expectedGroup);
    EXPECT_EQ(req->needsPreProcess(), c.preProcess);

    // The same through a flooder that keeps nothing: a request used again
    // carries nothing of the one before, and keeps no packet alive.
    core->doFlood(pkt, c.type, intf("Ethernet1"), intf(c.preProcess ? "Ethernet2" : ""),
                  c.preProcess ? pktTypeQuery : pktTypeReport, ip("239.1.1.1"), c.preProcess,
                  fields);
    ASSERT_FALSE(fields->requests.empty());
    const FieldsFlooder::Fields& f = fields->requests.back();
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.in, intf("Ethernet1"));
    EXPECT_EQ(f.out, intf(c.preProcess ? "Ethernet2" : ""));
    EXPECT_EQ(f.pktType, c.preProcess ? pktTypeQuery : pktTypeReport);
    EXPECT_EQ(f.group, c.expectedGroup);
    EXPECT_EQ(f.preProcess, c.preProcess);
    EXPECT_EQ(pkt->references(), 1u + fields->requests.size() + flooder->requests.size());
  }
  EXPECT_EQ(flooder->requests.size(), 3u);

  core->doFlood(pkt, floodTypeVlan, intf(""), intf(""), pktTypeQuery, Zenap::IpAddr(), true,
                nullptr);
  EXPECT_TRUE(trace.contains("Dropping flood request, no flooder!"));
  EXPECT_EQ(flooder->requests.size(), 3u);
}

TEST_F(CoreSmTest, NotificationSwitchReachesChildren) {
  startCore();
  report(ip("239.1.1.1"), "Ethernet1", ip("10.0.0.1"));
  core->hasNotificationActiveIs(false);
  Mox::Ptr<CoreMembershipSm> msm = membershipSm(ip("239.1.1.1"), "Ethernet1", ip("10.0.0.1"));
  ASSERT_TRUE(msm);
  EXPECT_FALSE(msm->notificationActive());
  // The core hears nothing while off: a new group gets no state machine, and
  // the membership's timer does not remove it.
  report(ip("239.2.2.2"), "Ethernet1", ip("10.0.0.1"));
  EXPECT_FALSE(core->groupSm(ip("239.2.2.2")));
  manual.advanceBy(kGmi + 1.0);
  EXPECT_TRUE(membership(ip("239.1.1.1"), "Ethernet1", ip("10.0.0.1")));

  core->hasNotificationActiveIs(true);
  EXPECT_TRUE(msm->notificationActive());
}

// Entries replaced while the core was not listening: switching it on again,
// or initialising it again, brings its state machines up to date with the
// status instead of refusing the new entries.
TEST_F(CoreSmTest, ResynchronisesWithTheStatusAfterNotListening) {
  const Zenap::IpAddr g1 = ip("239.1.1.1"), g2 = ip("239.2.2.2");
  const Zenap::IpAddr r1 = ip("10.0.0.1"), r2 = ip("10.0.0.2");
  struct Case {
    const char* what;
    std::function<void(CoreSmTest&)> change;  // while the core is deaf
  };
  const std::vector<Case> changes = {
      {"group replaced",
       [&](CoreSmTest& f) {
         f.status->groupDel(g1);
         f.report(g1, "Ethernet1", r2);
       }},
      {"interface entry replaced",
       [&](CoreSmTest& f) {
         f.status->group(g1)->intfDel(intf("Ethernet1"));
         f.report(g1, "Ethernet1", r2);
       }},
      {"membership replaced",
       [&](CoreSmTest& f) {
         f.intfEntry(g1, "Ethernet1")->membershipDel(r1);
         f.report(g1, "Ethernet1", r1);
       }},
      {"group gone", [&](CoreSmTest& f) { f.status->groupDel(g1); }},
  };
  struct Deafness {
    const char* what;
    std::function<void(CoreSm&, bool listening)> set;
  };
  const std::vector<Deafness> ways = {
      {"delivery switched off",
       [](CoreSm& c, bool on) { c.hasNotificationActiveIs(on); }},
      {"initialised again", [](CoreSm& c, bool on) { c.initializedIs(on); }},
  };
  for (const Deafness& way : ways) {
    for (const Case& c : changes) {
      SCOPED_TRACE(std::string(way.what) + ": " + c.what);
      core = nullptr;
      status->groupDelAll();
      startCore({"Ethernet1"});
      report(g1, "Ethernet1", r1);
      way.set(*core, false);
      c.change(*this);
      report(g2, "Ethernet1", r1);
      ASSERT_NO_THROW(way.set(*core, true));
      // Every stored entry has a state machine watching it, and only those.
      EXPECT_EQ(core->groupSmSize(), status->groupSize());
      for (auto it = status->groupIterator(); it; ++it) {
        Mox::Ptr<CoreGroupMembershipSm> gsm = core->groupSm(it.key());
        ASSERT_TRUE(gsm);
        EXPECT_EQ(gsm->igmpGroup(), it.ptr());
        EXPECT_EQ(gsm->intfSmSize(), it->intfSize());
        for (auto i = it->intfIterator(); i; ++i) {
          Mox::Ptr<CoreIntfMembershipSm> ism = gsm->intfSm(i.key());
          ASSERT_TRUE(ism);
          EXPECT_EQ(ism->intfStatus(), i.ptr());
          EXPECT_EQ(ism->membershipSize(), i->membershipSize());
          for (auto m = i->membershipIterator(); m; ++m) {
            Mox::Ptr<CoreMembershipSm> msm = ism->membership(m.key());
            ASSERT_TRUE(msm);
            EXPECT_EQ(msm->membership(), m.ptr());
          }
        }
      }
      // And it listens again: a report gives the membership its expiry.
      manual.advanceBy(1.0);
      report(g2, "Ethernet1", r1);
      EXPECT_EQ(membership(g2, "Ethernet1", r1)->expire(), manual.now() + kGmi);
    }
  }
}

TEST_F(CoreSmTest, DestructionLeavesStatusAsItWas) {
  startCore();
  report(ip("239.1.1.1"), "Ethernet1", ip("10.0.0.1"));
  const Mox::Seconds expire = membership(ip("239.1.1.1"), "Ethernet1", ip("10.0.0.1"))->expire();
  core = nullptr;
  EXPECT_EQ(wheel->armedCount(), 0u);
  manual.advanceBy(kGmi + 1.0);
  Mox::Ptr<IgmpMembership> m = membership(ip("239.1.1.1"), "Ethernet1", ip("10.0.0.1"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->expire(), expire);
  EXPECT_TRUE(status->groupList(ip("239.1.1.1")));
}

TEST_F(CoreSmTest, DetailedFileOpening) {
  Mox::Testing::MemoryRapilog memory;
  const char* saved = std::getenv("RAPILOGDIR");
  std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  struct Case {
    const char* env;  // null: unset
    const char* name;
  };
  for (const Case& c :
       {Case{"", "IgmpSnoopingDetailed.rl"}, Case{nullptr, "IgmpSnoopingDetailed-%d.rl"}}) {
    if (c.env) {
      setenv("RAPILOGDIR", c.env, 1);
    } else {
      unsetenv("RAPILOGDIR");
    }
    snoopRlHandle = nullptr;
    snoopRlHandleOpen();
    ASSERT_TRUE(snoopRlHandle);
    EXPECT_EQ(snoopRlHandle->path(), Rapilog::resolvedPath(c.name));
    // A second opener finds it open.
    Rapilog::Handle first = snoopRlHandle;
    snoopRlHandleOpen();
    EXPECT_EQ(snoopRlHandle, first);
  }
  if (previous) setenv("RAPILOGDIR", previous->c_str(), 1);
  // The core opens the file when it is switched on, unless one is open.
  snoopRlHandle = nullptr;
  startCore();
  EXPECT_TRUE(snoopRlHandle);
}

TEST_F(CoreSmTest, LogMessages) {
  struct Case {
    Mox::LogHandle* handle;
    const char* name;
    Mox::LogSeverity severity;
  };
  const Case cases[] = {
      {&groupLimitExceededLog(), "IGMPSNOOPING_GROUP_LIMIT_EXCEEDED", Mox::LogSeverity::warning},
      {&groupLimitNoLongerExceededLog(), "IGMPSNOOPING_GROUP_LIMIT_NO_LONGER_EXCEEDED",
       Mox::LogSeverity::warning},
      {&groupLimitNoLongerExceededNoLimitLog(),
       "IGMPSNOOPING_GROUP_LIMIT_NO_LONGER_EXCEEDED_NO_LIMIT", Mox::LogSeverity::warning},
      {&noIgmpQuerierLog(), "IGMPSNOOPING_NO_IGMP_QUERIER", Mox::LogSeverity::info},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.handle->name(), c.name);
    EXPECT_EQ(c.handle->severity(), c.severity);
    EXPECT_EQ(c.handle->minInterval(), 0.0);
    EXPECT_EQ(c.handle->burst(), 1.0);
    EXPECT_EQ(c.handle->rateLimitArgs(), 0);
  }
  EXPECT_EQ(groupLimitNoLongerExceededLog().recommendedAction(), Mox::NoActionRequired);

  // Whatever the repeat key covers, these handles limit nothing: repeats of
  // one key and messages differing only past the key are all written.
  for (uint8_t keyArgs : {0, 1, 4}) {
    for (const Case& c : cases) c.handle->rateLimitArgsIs(keyArgs);
    log.clear();
    for (int i = 0; i < 2; ++i) {
      Mox::log(groupLimitExceededLog(), Mox::U16(100), Bridging::VlanId(10));
      Mox::log(groupLimitNoLongerExceededLog(), Mox::U16(100), Bridging::VlanId(10));
      Mox::log(groupLimitNoLongerExceededNoLimitLog(), Bridging::VlanId(10));
      Mox::log(noIgmpQuerierLog(), Bridging::VlanId(10), ip("10.0.0.1"), intf("Ethernet1"),
               ip(i ? "239.1.1.1" : "239.2.2.2"));
    }
    EXPECT_EQ(log.texts("IGMPSNOOPING_GROUP_LIMIT_EXCEEDED"),
              std::vector<std::string>(2, "IGMP group limit of 100 groups exceeded in VLAN 10"));
    EXPECT_EQ(log.texts("IGMPSNOOPING_GROUP_LIMIT_NO_LONGER_EXCEEDED"),
              std::vector<std::string>(
                  2, "IGMP group limit of 100 groups no longer exceeded in VLAN 10"));
    EXPECT_EQ(log.texts("IGMPSNOOPING_GROUP_LIMIT_NO_LONGER_EXCEEDED_NO_LIMIT"),
              std::vector<std::string>(2, "IGMP group limit no longer exceeded in VLAN 10"));
    EXPECT_EQ(log.texts("IGMPSNOOPING_NO_IGMP_QUERIER"),
              (std::vector<std::string>{
                  "No IGMP querier detected in VLAN 10. IGMP report received from 10.0.0.1 on "
                  "Ethernet1 for 239.2.2.2",
                  "No IGMP querier detected in VLAN 10. IGMP report received from 10.0.0.1 on "
                  "Ethernet1 for 239.1.1.1"}));
    // The repeat key covers the VLAN (and with four key arguments the
    // reporter, interface and group too): the two reports differ in group only.
    std::vector<uint64_t> keys;
    for (const auto& m : log.messages())
      if (m.name == "IGMPSNOOPING_NO_IGMP_QUERIER") keys.push_back(m.key);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0] == keys[1], keyArgs < 4) << int(keyArgs);
  }
  for (const Case& c : cases) c.handle->rateLimitArgsIs(0);
}

}  // namespace
}  // namespace Bridging::IgmpSnooping::Testing
