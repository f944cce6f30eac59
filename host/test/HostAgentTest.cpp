// The host around the agent on the in-memory switch and a manual clock:
// start from a configuration, reload only what changed, and the state file
// that carries the memberships across a restart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "HostAgent.h"
#include "HostScenario.h"
#include "HostStateFile.h"
#include "ManualLoop.h"
#include "Zenap/EthDevPam.h"

namespace GroupWardenHost {
namespace {

using Zenap::IntfId;

uint32_t ip(const char* s) {
  unsigned a, b, c, d;
  std::sscanf(s, "%u.%u.%u.%u", &a, &b, &c, &d);
  return a << 24 | b << 16 | c << 8 | d;
}

const char* const kBase =
    "ports:\n"
    "  Ethernet1: {mode: trunk, vlans: [10, 20], nativeVlan: 10}\n"
    "  Ethernet2: {vlan: 10}\n"
    "  Ethernet3: {vlan: 10}\n";

// Counts what the snooping configuration announces.
struct ConfigWatch : Snoop::Config::NotifieeConst {
  int robustness = 0, vlans = 0, switchPorts = 0;
  void onRobustness() override { ++robustness; }
  void onVlanConfig(Bridging::VlanId) override { ++vlans; }
  void onSwitchPort(Zenap::IntfId) override { ++switchPorts; }
  int total() const { return robustness + vlans + switchPorts; }
};

class HostScene : public ::testing::Test {
 protected:
  HostScene() {
    previous_ = Zenap::ethDevBackend();
    Zenap::ethDevBackendIs(devices);
    char dir[] = "/tmp/gwhost-test-XXXXXX";
    dir_ = ::mkdtemp(dir) ? dir : "/tmp";
  }
  ~HostScene() override {
    agent.reset();
    Zenap::ethDevBackendIs(previous_);
    for (const char* end : {"", ".lock", ".refused"}) std::remove((statePath() + end).c_str());
    ::rmdir(dir_.c_str());
  }

  std::string statePath() const { return dir_ + "/state.yaml"; }
  HostConfig config(const std::string& more = "", bool withState = true) {
    HostConfig c;
    std::string error;
    const std::string text =
        std::string(kBase) + (withState ? "stateFile: " + statePath() + "\n" : "") + more;
    EXPECT_TRUE(loadHostConfigText(text, "test", &c, &error)) << error;
    return c;
  }
  void start(const HostConfig& c) {
    agent = std::make_unique<HostAgent>(&Mox::TypeRegistry::instance(), log);
    std::string error;
    ASSERT_TRUE(agent->start(c, &error)) << error;
    for (int i = 0; i < 1000 && agent->glue() && !agent->glue()->vlanSmInitialized(); ++i) {
      manual.advanceBy(0.1);
    }
  }
  void inject(const char* port, const std::string& frame) {
    if (auto d = devices->memDevice(IntfId(port))) d->inject(frame);
    manual.drain();
  }
  Mox::Ptr<Snoop::IgmpContextStatus> context(uint16_t v) const {
    return agent->entities().protocolStatus->contextStatus(Bridging::VlanId(v));
  }
  bool published(uint16_t v, const char* group, const char* port) const {
    auto vs = agent->entities().status->vlanStatus(Bridging::VlanId(v));
    const uint32_t g = ip(group);
    auto eg = vs ? vs->ethGroup(Zenap::EthAddr(0x01, 0x00, 0x5e, Mox::U8((g >> 16) & 0x7f),
                                               Mox::U8(g >> 8), Mox::U8(g)))
                 : nullptr;
    return eg && eg->intf(IntfId(port));
  }
  // A querier on Ethernet1 makes VLAN 10 confident; a host joins.
  void learnOneMember() {
    inject("Ethernet1", Frames::igmpQuery(0, ip("10.0.0.1"), 0, 2, 100));
    inject("Ethernet2", Frames::igmpV2Report(0, ip("10.0.0.11"), ip("239.1.1.1")));
    manual.advanceBy(1);
  }

  Mox::Testing::ManualLoop manual;
  Mox::Ptr<Zenap::MemEthDevBackend> devices = Mox::make<Zenap::MemEthDevBackend>();
  HostLog log{false, false, true};
  std::unique_ptr<HostAgent> agent;

 private:
  Mox::Ptr<Zenap::EthDevBackend> previous_;
  std::string dir_;
};

TEST_F(HostScene, TheConfigurationFillsTheEntitiesAndTheAgentLearns) {
  start(config("mlag: {peerSync: true, peerLink: Ethernet3, interfaces: [Ethernet2]}\n"));
  const HostEntities& e = agent->entities();
  auto v10 = e.bridgingConfig->vlanConfig(Bridging::VlanId(10));
  auto v20 = e.bridgingConfig->vlanConfig(Bridging::VlanId(20));
  ASSERT_TRUE(v10 && v20);
  EXPECT_FALSE(v10->intf(IntfId("Ethernet1")).tagged);  // the native VLAN leaves untagged
  EXPECT_TRUE(v20->intf(IntfId("Ethernet1")).tagged);
  EXPECT_TRUE(v10->intfContains(IntfId("Ethernet3")));
  EXPECT_FALSE(v20->intfContains(IntfId("Ethernet2")));
  EXPECT_EQ(e.bridgingConfig->switchIntfConfig(IntfId("Ethernet1"))->nativeVlan(), 10);

  // The switch glue holds the host's attributes.
  auto g = agent->glue();
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->snoopingSync());
  ASSERT_TRUE(g->mlagInfo());
  EXPECT_EQ(g->mlagInfo()->peerLinkIntf(), IntfId("Ethernet3"));
  EXPECT_TRUE(g->mlagInfo()->isMlagIntf(IntfId("Ethernet2")));
  EXPECT_FALSE(g->mlagInfo()->isMlagIntfDown(IntfId("Ethernet2")));  // its link is up
  EXPECT_EQ(g->peerStatus(), e.peerStatus);
  ASSERT_TRUE(g->intfStateControl());
  auto move = g->intfStateControl()->intfStateControl("mlag");
  ASSERT_TRUE(move);
  EXPECT_EQ(move->moveTargetIntf(IntfId("Ethernet2")), IntfId("Ethernet3"));
  EXPECT_EQ(move->moveTargetIntf(IntfId("Ethernet1")), IntfId());
  auto fc = g->floodControl(IntfId("Ethernet1"));
  ASSERT_TRUE(fc);
  // From the peer link not out of a live MLAG interface; elsewhere freely.
  EXPECT_FALSE(fc->floodPermitted(nullptr, IgmpSnooping::FloodControl::floodCtrlOther,
                                  IntfId("Ethernet3"), IntfId("Ethernet2")));
  EXPECT_TRUE(fc->floodPermitted(nullptr, IgmpSnooping::FloodControl::floodCtrlOther,
                                 IntfId("Ethernet3"), IntfId("Ethernet1")));
  EXPECT_EQ(fc->additionalRouterIntf(IntfId("Ethernet1")), IntfId("Ethernet3"));

  learnOneMember();
  ASSERT_TRUE(context(10));
  EXPECT_TRUE(context(10)->group(Zenap::IpAddr(ip("239.1.1.1"))));
  EXPECT_TRUE(published(10, "239.1.1.1", "Ethernet2"));
  EXPECT_NE(agent->command("showGroups -v10 -g239.1.1.1", [this] { manual.drain(); }).find("239.1.1.1"),
            std::string::npos);
}

// The reply goes into a bounded buffer that nothing has to read while the
// callback writes: a reply far larger than a socket's buffer comes back
// whole (a socket pair read after the loop ran would block the writer for
// ever; the alarm turns that into a failure).
TEST_F(HostScene, ACommandsReplyLargerThanASocketBufferComesBackWhole) {
  start(config());
  const std::string text(size_t(4) << 20, 'x');  // an unknown command: echoed
  ::alarm(60);
  const std::string reply = agent->command(text, [this] { manual.drain(); });
  ::alarm(0);
  EXPECT_EQ(reply.size(), text.size());
  EXPECT_EQ(reply, text);
  EXPECT_EQ(agent->entities().cliRequestDir->entrySize(), 0u);
}

TEST_F(HostScene, AReloadWritesOnlyWhatChangedAndTheAgentFollows) {
  start(config());
  learnOneMember();
  auto watch = Mox::make<ConfigWatch>();
  watch->notifierIs(Mox::Ptr<Snoop::Config const>(agent->entities().config));
  std::string error;

  // The same file again: nothing is written.
  ASSERT_TRUE(agent->reload(config(), &error)) << error;
  EXPECT_EQ(watch->total(), 0);

  // A new robustness and a static group: each notifies once, and the
  // agent's reactors carry them to the protocol state.
  ASSERT_TRUE(agent->reload(config("snooping:\n  robustness: 3\n  vlans:\n"
                                   "    10: {groups: {239.5.5.5: [Ethernet3]}}\n"),
                            &error));
  EXPECT_EQ(watch->robustness, 1);
  EXPECT_EQ(watch->vlans, 1);
  manual.advanceBy(1);
  auto ctxConfig = agent->entities().protocolConfig->contextConfig(Bridging::VlanId(10));
  ASSERT_TRUE(ctxConfig);
  EXPECT_EQ(ctxConfig->robustness(), 3u);
  auto group = context(10)->group(Zenap::IpAddr(ip("239.5.5.5")));
  ASSERT_TRUE(group);
  ASSERT_TRUE(group->intf(IntfId("Ethernet3")));
  EXPECT_TRUE(group->intf(IntfId("Ethernet3"))->staticEntry());
  // The learned member was not disturbed.
  EXPECT_TRUE(published(10, "239.1.1.1", "Ethernet2"));

  // Taking the group out again removes it; the port leaving VLAN 10 leaves
  // its membership.
  ASSERT_TRUE(agent->reload(config(), &error));
  manual.advanceBy(1);
  EXPECT_FALSE(context(10)->group(Zenap::IpAddr(ip("239.5.5.5"))));
  EXPECT_EQ(watch->robustness, 2);
}

TEST_F(HostScene, SettingsFixedForTheProcessKeepTheirRunningValues) {
  start(config());
  HostConfig next = config("dataPlane: {mode: linux, bridge: br9}\n");
  std::string error;
  ASSERT_TRUE(agent->reload(next, &error));
  EXPECT_EQ(agent->config().dataPlane, DataPlane::memory);
  EXPECT_EQ(agent->config().stateFile, statePath());
  ASSERT_FALSE(log.lines().empty());
  bool warned = false;
  for (const auto& l : log.lines()) warned = warned || l.find("dataPlane changes need a restart") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(HostScene, ARestartedAgentRestoresItsMembershipsFromTheStateFile) {
  start(config());
  learnOneMember();
  const Mox::Seconds expire = context(10)
                                  ->group(Zenap::IpAddr(ip("239.1.1.1")))
                                  ->intf(IntfId("Ethernet2"))
                                  ->membership(Zenap::IpAddr(ip("10.0.0.11")))
                                  ->expire();
  agent->stop();
  agent.reset();
  // The counters went into the state file too, brought up to date first.
  std::string saved, error;
  ASSERT_TRUE(readWholeFile(statePath(), kMaxStateBytes, &saved, &error)) << error;
  EXPECT_NE(saved.find("    Ethernet2: {inPktTooShort: 0"), std::string::npos);
  EXPECT_NE(saved.find("inPktIgmpV2Report: 1"), std::string::npos);
  for (const char* p : {"Ethernet1", "Ethernet2", "Ethernet3"}) devices->memDevice(IntfId(p))->sentClear();
  manual.advanceBy(5);

  start(config());
  EXPECT_TRUE(agent->stateRestored());
  ASSERT_TRUE(context(10));
  EXPECT_TRUE(context(10)->confident());
  auto g = context(10)->group(Zenap::IpAddr(ip("239.1.1.1")));
  ASSERT_TRUE(g && g->intf(IntfId("Ethernet2")));
  EXPECT_EQ(g->intf(IntfId("Ethernet2"))->membership(Zenap::IpAddr(ip("10.0.0.11")))->expire(), expire);
  EXPECT_TRUE(published(10, "239.1.1.1", "Ethernet2"));
  auto counter = agent->entities().mountedCounterDir->intfCounter("Ethernet2");
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter->inPktIgmpV2Report(), 1u);
  // The restart restore sends the stored query again, so the hosts report.
  bool queried = false;
  for (const auto& s : devices->memDevice(IntfId("Ethernet2"))->sent()) {
    queried = queried || Frames::describe(s.bytes).find("general query") != std::string::npos;
  }
  EXPECT_TRUE(queried);
}

TEST_F(HostScene, TheStateTextReadsBackToTheSameState) {
  start(config("snooping: {vlans: {10: {groups: {239.5.5.5: [Ethernet3]}}}}\n"));
  learnOneMember();
  inject("Ethernet3", Frames::igmpV3Report(0, ip("10.0.0.12"), 4, {ip("239.2.2.2")}));
  inject("Ethernet3", Frames::pimHello(0, ip("10.0.0.2")));
  const std::string text = stateText(agent->entities(), manual.now(), "boot-a");
  HostEntities fresh = HostEntities::fresh();
  std::string error;
  ASSERT_TRUE(loadStateText(text, fresh, "boot-a", &error)) << error;
  EXPECT_EQ(stateText(fresh, manual.now(), "boot-a"), text);
  EXPECT_NE(text.find("latestQuery"), std::string::npos);
  EXPECT_NE(text.find("239.2.2.2"), std::string::npos);
}

TEST_F(HostScene, ABadStateFileIsReportedAndTheAgentStartsAfresh) {
  start(config());
  learnOneMember();
  const std::string good = stateText(agent->entities(), manual.now(), currentBootId());
  agent->stop();
  agent.reset();

  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  const std::string bad[] = {
      good.substr(0, good.size() / 2),                   // cut short
      good.substr(0, good.find("protocolStatus:")),      // a whole section missing
      replaced("version: 2", "version: 3"),
      replaced("\nentities: ", "\nentities: 1"),        // not what it holds
      good.substr(0, good.find("entities: ")),          // the last line missing
      replaced("format: groupwarden-state", "format: other"),
      replaced("boot: ", "boot: another-"),
      replaced("status:\n", "colour: red\nstatus:\n"),
      replaced("expire: ", "expire: soon"),
      replaced("igmpVersion: igmpVersion2", "igmpVersion: 7"),
      replaced("\n      group:", "\n      nonsense:"),
      replaced("    10:\n      group:", "    5000:\n      group:"),
      replaced("latestQuery: ", "latestQuery: zz"),
      replaced("vlanStatus:\n", "vlanStatus: [1, 2]\n"),
      std::string("\x00\x01\x02garbage", 10),
      "[[[[[[[[",
      "",
  };
  for (const std::string& text : bad) {
    HostEntities fresh = HostEntities::fresh();
    std::string error;
    EXPECT_FALSE(loadStateText(text, fresh, currentBootId(), &error)) << &text - bad;
    EXPECT_FALSE(error.empty());
  }

  // On disk: the agent says so and starts without the stored state.
  std::ofstream(statePath()) << good.substr(0, good.size() / 3);
  log.linesClear();
  start(config());
  EXPECT_FALSE(agent->stateRestored());
  bool reported = false;
  for (const auto& l : log.lines()) reported = reported || l.find("ignored") != std::string::npos;
  EXPECT_TRUE(reported);
  ASSERT_TRUE(context(10));
  EXPECT_FALSE(context(10)->group(Zenap::IpAddr(ip("239.1.1.1"))));
}

// A state file that cannot be read is reported with its path once (the
// reader's error begins with it).
TEST_F(HostScene, AStateFileThatCannotBeReadIsNamedOnce) {
  ASSERT_EQ(::mkdir(statePath().c_str(), 0700), 0);
  start(config());
  ::rmdir(statePath().c_str());
  EXPECT_FALSE(agent->stateRestored());
  std::string said;
  for (const auto& l : log.lines()) {
    if (l.find("state file") != std::string::npos) said += l + "\n";
  }
  EXPECT_NE(said.find("state file " + statePath() + ": not a regular file; starting without stored state"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find(statePath() + ": " + statePath()), std::string::npos) << said;
  EXPECT_EQ(said.find(statePath() + " ignored: " + statePath()), std::string::npos) << said;
}

TEST_F(HostScene, ALinuxDataPlaneThatCannotBeWiredLeavesNothingRunning) {
  HostConfig c = config("dataPlane: {mode: linux, bridge: gwnosuchbr0}\n", false);
  agent = std::make_unique<HostAgent>(&Mox::TypeRegistry::instance(), log);
  std::string error;
  EXPECT_FALSE(agent->start(c, &error));
  // The bridge is named once, though its own error begins with its name.
  EXPECT_NE(error.find("bridge gwnosuchbr0: no such bridge"), std::string::npos) << error;
  EXPECT_EQ(error.find("gwnosuchbr0: gwnosuchbr0"), std::string::npos) << error;
  EXPECT_FALSE(agent->running());
  EXPECT_EQ(Zenap::ethDevBackend(), devices);  // the device backend is put back
}

TEST_F(HostScene, WithoutPeerSynchronisationTheHooksLeaveThePeerLinkAlone) {
  start(config("mlag: {peerSync: false, peerLink: Ethernet3, interfaces: [Ethernet2]}\n"));
  auto g = agent->glue();
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->snoopingSync());
  auto fc = g->floodControl(IntfId("Ethernet1"));
  ASSERT_TRUE(fc);
  EXPECT_EQ(fc->additionalRouterIntf(IntfId("Ethernet1")), IntfId());
  EXPECT_EQ(g->intfStateControl()->intfStateControl("mlag")->moveTargetIntf(IntfId("Ethernet2")), IntfId());
  // The MLAG interface's link goes down: it counts as down, and what came
  // over the peer link may go out of it now.
  agent->entities().ethIntfStatusDir->intfStatus(IntfId("Ethernet2"))->linkStateIs(Interface::linkStateDown);
  EXPECT_TRUE(g->mlagInfo()->isMlagIntfDown(IntfId("Ethernet2")));
  EXPECT_TRUE(fc->floodPermitted(nullptr, IgmpSnooping::FloodControl::floodCtrlOther, IntfId("Ethernet3"),
                                 IntfId("Ethernet2")));
}

TEST(HostStateFileTest, FilesAreReplacedWhole) {
  char dir[] = "/tmp/gwhost-atomic-XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string path = std::string(dir) + "/state";
  std::string error, back;
  ASSERT_TRUE(writeFileAtomically(path, "one", &error)) << error;
  ASSERT_TRUE(writeFileAtomically(path, "two", &error)) << error;
  ASSERT_TRUE(readWholeFile(path, 100, &back, &error));
  EXPECT_EQ(back, "two");
  EXPECT_FALSE(readWholeFile(path, 2, &back, &error));  // over the limit
  EXPECT_FALSE(writeFileAtomically(std::string(dir) + "/missing/state", "x", &error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  std::remove(path.c_str());
  EXPECT_EQ(::rmdir(dir), 0);  // no temporary file left behind
}

}  // namespace
}  // namespace GroupWardenHost
