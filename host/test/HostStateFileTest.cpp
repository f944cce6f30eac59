// The state file on the in-memory switch: saved only when something saved
// changed, in pieces between other work and from the writer thread, whole at
// stop; nothing leaks when the disk fails; a refused file is kept beside; no
// anchors or aliases; one agent a file; version 1 files still read.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

std::string ipText(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
         "." + std::to_string(a & 255);
}

// The names come in the order the directory gives them, without "." and "..". A directory that
// cannot be opened gives an empty list.
std::vector<std::string> dirEntries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

// The count includes the descriptor opendir() holds during the listing, so it serves for comparing
// two calls and not as a figure of its own.
size_t openDescriptors() { return dirEntries("/proc/self/fd").size(); }

// A file that cannot be read gives an empty text, which then fails the check on its contents.
std::string readFile(const std::string& path) {
  std::string text, error;
  return readWholeFile(path, kMaxStateBytes, &text, &error) ? text : std::string();
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The state interval of 1 second is why the tests move time by 1.1 seconds for one turn of the
// save timer and by 3 to be sure of a save.
const char* const kPorts =
    "ports:\n"
    "  Ethernet1: {mode: trunk, vlans: [10, 20], nativeVlan: 10}\n"
    "  Ethernet2: {vlan: 10}\n"
    "  Ethernet3: {vlan: 10}\n"
    "stateInterval: 1\n";

class StateScene : public ::testing::Test {
 protected:
  StateScene() {
    previous_ = Zenap::ethDevBackend();
    // Set before an agent exists, because the agent picks up the backend that is current when it
    // starts.
    Zenap::ethDevBackendIs(devices);
    char dir[] = "/tmp/gwstate-test-XXXXXX";
    dir_ = ::mkdtemp(dir) ? dir : "/tmp";
  }
  // The agent goes first, as it works with files in the directory removed below. The real sync is
  // put back here too, for a test that ended early on a failed ASSERT.
  ~StateScene() override {
    agent.reset();
    fileSyncIs(nullptr);
    Zenap::ethDevBackendIs(previous_);
    for (const std::string& n : dirEntries(dir_)) std::remove((dir_ + "/" + n).c_str());
    ::rmdir(dir_.c_str());
  }

  std::string statePath() const { return dir_ + "/state.yaml"; }
  // `more` is added at the top level of the config, so it starts without indent, as "snooping:
  // ..." does.
  HostConfig config(const std::string& more = "") {
    HostConfig c;
    std::string error;
    EXPECT_TRUE(loadHostConfigText(std::string(kPorts) + "stateFile: " + statePath() + "\n" + more, "test", &c,
                                   &error))
        << error;
    return c;
  }
  void start(const HostConfig& c) {
    agent = std::make_unique<HostAgent>(&Mox::TypeRegistry::instance(), log);
    std::string error;
    ASSERT_TRUE(agent->start(c, &error)) << error;
    // Gives the VLAN state machines up to 100 seconds of manual time to initialize, so a test
    // begins with a switch that is ready for frames.
    for (int i = 0; i < 1000 && agent->glue() && !agent->glue()->vlanSmInitialized(); ++i) {
      manual.advanceBy(0.1);
    }
  }
  void inject(const char* port, const std::string& frame) {
    if (auto d = devices->memDevice(IntfId(port))) d->inject(frame);
    manual.drain();
  }
  // A querier on Ethernet1 makes VLAN 10 confident; hosts join `groups`
  // groups from 239.1.1.1 on.
  void learn(int groups = 1, const char* port = "Ethernet2") {
    inject("Ethernet1", Frames::igmpQuery(0, ip("10.0.0.1"), 0, 2, 100));
    for (int g = 0; g < groups; ++g) {
      inject(port, Frames::igmpV2Report(0, ip("10.0.0.11") + uint32_t(g), ip("239.1.1.1") + uint32_t(g)));
    }
    manual.advanceBy(0.1);
  }
  Mox::Ptr<Snoop::IgmpContextStatus> context(uint16_t v) const {
    return agent->entities().protocolStatus->contextStatus(Bridging::VlanId(v));
  }
  // The state file's inode and change time: a write replaces the file.
  std::pair<ino_t, long> fileStamp() const {
    // The change time goes along with the inode because a file system may give a freed inode
    // number to the next file. No file gives {0, 0}.
    struct stat st {};
    if (::stat(statePath().c_str(), &st) != 0) return {0, 0};
    return {st.st_ino, long(st.st_ctim.tv_sec * 1000000000L + st.st_ctim.tv_nsec)};
  }
  bool logged(const std::string& part) const {
    for (const auto& l : log.lines()) {
      if (contains(l, part)) return true;
    }
    return false;
  }
  // Runs turns one at a time, moving the time on by a small step, until a
  // periodic save is under way.
  bool untilSaving() {
    // Time and turns are moved by hand and not with advanceBy(), so this returns right after the
    // turn in which the save began and the caller finds it unfinished. No save starts unless
    // something changed, so callers inject a report first.
    for (int i = 0; i < 100000; ++i) {
      if (agent->stateSaving()) return true;
      manual.time().timeIs(manual.now() + 0.01);
      manual.loop().runOnce(0.0);
    }
    return agent->stateSaving();
  }

  Mox::Testing::ManualLoop manual;
  Mox::Ptr<Zenap::MemEthDevBackend> devices = Mox::make<Zenap::MemEthDevBackend>();
  HostLog log{false, false, true};
  std::unique_ptr<HostAgent> agent;
  std::string dir_;

 private:
  Mox::Ptr<Zenap::EthDevBackend> previous_;
};

// ---------------------------------------------------------------------------
// Saved only when something saved changed

TEST_F(StateScene, AnIdleAgentWritesNothing) {
  start(config());
  learn();
  manual.advanceBy(3);
  // Files are written on the writer's thread, which the manual clock does not govern. Without this
  // wait the stamp could be taken before the write is done.
  agent->stateWritesWait();
  const auto stamp = fileStamp();
  ASSERT_NE(stamp.first, 0u) << "no state file";
  const uint64_t writes = agent->stateWrites();
  ASSERT_GE(writes, 1u);

  // A minute of nothing: sixty turns of the timer, no write.
  manual.advanceBy(60);
  agent->stateWritesWait();
  EXPECT_EQ(fileStamp(), stamp);
  EXPECT_EQ(agent->stateWrites(), writes);

  // A change that is not saved (a debug command makes a request entity)
  // costs a walk but writes nothing either.
  agent->command("showGroups", [this] { manual.drain(); });
  manual.advanceBy(3);
  agent->stateWritesWait();
  EXPECT_EQ(fileStamp(), stamp);
  // The save that found a difference in the entities but none in what is saved is counted here and
  // not as a write.
  EXPECT_GE(agent->stateSavesUnchanged(), 1u);

  // Something saved changes: the next save writes it, once.
  inject("Ethernet3", Frames::igmpV2Report(0, ip("10.0.0.99"), ip("239.9.9.9")));
  manual.advanceBy(3);
  agent->stateWritesWait();
  EXPECT_NE(fileStamp(), stamp);
  EXPECT_TRUE(contains(readFile(statePath()), "239.9.9.9"));
  // The timer fired several times in those 3 seconds, but just the first turn found something new.
  EXPECT_EQ(agent->stateWrites(), writes + 1);
}

// ---------------------------------------------------------------------------
// In pieces, between other work

TEST_F(StateScene, APeriodicSaveIsWrittenInPiecesBetweenOtherWork) {
  start(config());
  learn(40);
  manual.advanceBy(3);
  agent->stateWritesWait();
  // With 3 entities a piece the save is spread over many turns, which lets the test act between
  // them.
  agent->stateBudgetIs(StateBudget{10.0, 3});

  inject("Ethernet3", Frames::igmpV2Report(0, ip("10.0.0.98"), ip("239.8.8.8")));
  ASSERT_TRUE(untilSaving());
  // Between two pieces the loop runs what else is there: a posted call,
  // and a report that comes in.
  bool ran = false;
  manual.loop().post([&ran] { ran = true; });
  // Exactly one turn: the posted call must run in it while the save is still open, so a save may
  // not hold the loop until it is done.
  manual.loop().runOnce(0.0);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(agent->stateSaving());
  if (auto d = devices->memDevice(IntfId("Ethernet3"))) {
    // Handed to the device directly, because inject() would drain the loop and run the save to its
    // end.
    d->inject(Frames::igmpV2Report(0, ip("10.0.0.97"), ip("239.7.7.7")));
  }
  manual.loop().runOnce(0.0);
  EXPECT_TRUE(agent->stateSaving());
  ASSERT_TRUE(context(10)->group(Zenap::IpAddr(ip("239.7.7.7"))));

  int turns = 0;
  while (agent->stateSaving() && turns < 100000) {
    manual.loop().runOnce(0.0);
    ++turns;
  }
  // Even at one entity a group, 40 groups at 3 a piece make 14 pieces, a few of which ran above.
  EXPECT_GT(turns, 10);  // 40 groups, 3 entities a piece
  agent->stateWritesWait();
  const std::string saved = readFile(statePath());
  EXPECT_TRUE(contains(saved, "239.8.8.8"));
  EXPECT_TRUE(contains(saved, "239.1.1.40"));
  // Loading into empty entities shows that the text is whole and valid, although a group joined
  // while it was being written.
  HostEntities fresh = HostEntities::fresh();
  std::string error;
  EXPECT_TRUE(loadStateText(saved, fresh, currentBootId(), &error)) << error;
}

TEST_F(StateScene, StopSavesWholeAndAtOnce) {
  start(config());
  learn(20);
  manual.advanceBy(3);
  agent->stateWritesWait();
  agent->stateBudgetIs(StateBudget{10.0, 1});
  inject("Ethernet3", Frames::igmpV2Report(0, ip("10.0.0.98"), ip("239.8.8.8")));
  ASSERT_TRUE(untilSaving());
  manual.loop().runOnce(0.0);
  ASSERT_TRUE(agent->stateSaving());
  // A report after the save began, then stop: the file holds it all.
  inject("Ethernet2", Frames::igmpV2Report(0, ip("10.0.0.96"), ip("239.6.6.6")));
  agent->stop();
  EXPECT_FALSE(agent->stateSaving());
  // There is no stateWritesWait() before this read: when stop() returns, the file has to be
  // complete on its own.
  const std::string saved = readFile(statePath());
  for (const char* g : {"239.1.1.1", "239.1.1.20", "239.8.8.8", "239.6.6.6"}) {
    EXPECT_TRUE(contains(saved, g)) << g;
  }
  // The old agent is gone before the new one starts, so what the new one knows of the late group
  // comes from the file.
  agent.reset();
  start(config());
  EXPECT_TRUE(agent->stateRestored());
  EXPECT_TRUE(context(10)->group(Zenap::IpAddr(ip("239.6.6.6"))));
}

TEST_F(StateScene, PiecesMakeTheTextAtOnceMakes) {
  start(config("snooping: {vlans: {10: {groups: {239.5.5.5: [Ethernet3]}}}}\n"));
  learn(150);  // more than a page of groups, and a long group list
  inject("Ethernet3", Frames::igmpV3Report(0, ip("10.0.0.12"), 4, {ip("239.2.2.2")}));
  const HostEntities& e = agent->entities();
  // No turn of the loop runs between this text and the pieces, and both get the same time, so a
  // difference can come just from the cutting.
  const std::string whole = stateText(e, manual.now(), "boot-a");
  StateTextBuilder pieces(e, manual.now(), "boot-a");
  // step() returns true once the text is complete, so this counts the steps that left something to
  // do.
  size_t steps = 0;
  while (!pieces.step(StateBudget{10.0, 2})) ++steps;
  EXPECT_GT(steps, 100u);
  EXPECT_EQ(pieces.text(), whole);
  // Seven seconds later the text has another save time but the same fingerprint. If the time
  // counted, two saves of an unchanged state would never compare equal and an idle agent would
  // keep writing.
  StateTextBuilder again(e, manual.now() + 7, "boot-a");
  again.step(StateBudget{10.0, SIZE_MAX});
  EXPECT_EQ(again.fingerprint(), pieces.fingerprint());  // the save time does not count
  // The big collections are one entry a line; entities without children on
  // one line; the last line counts the entities.
  EXPECT_TRUE(contains(whole, "\n      groupList:\n        239.1.1.1: true\n"));
  EXPECT_TRUE(contains(whole, "\n                10.0.0.11: {firstReport: "));
  EXPECT_TRUE(contains(whole, "\nentities: " + std::to_string(pieces.entities()) + "\n"));

  HostEntities fresh = HostEntities::fresh();
  std::string error;
  ASSERT_TRUE(loadStateText(whole, fresh, "boot-a", &error)) << error;
  // Saved, loaded and saved again gives the same text byte for byte, so nothing that is saved is
  // lost or altered on the way.
  EXPECT_EQ(stateText(fresh, manual.now(), "boot-a"), whole);
}

// A collection that changes while a save is in pieces is walked as a
// cursor walks it.
TEST_F(StateScene, WhatChangesBetweenPiecesIsTakenAsACursorTakesIt) {
  start(config());
  learn(100);
  const HostEntities& e = agent->entities();
  Mox::Ptr<Snoop::IgmpContextStatus> s = context(10);
  StateTextBuilder b(e, manual.now(), "boot-a");
  while (b.text().find("239.1.1.3:") == std::string::npos) b.step(StateBudget{10.0, 1});
  s->groupDel(Zenap::IpAddr(ip("239.1.1.90")));   // not reached yet: left out
  s->groupIs(Zenap::IpAddr(ip("239.1.1.250")));   // behind the walk: written
  s->groupDel(Zenap::IpAddr(ip("239.1.1.2")));    // written already
  while (!b.step(StateBudget{10.0, 1})) {
  }
  const std::string text = b.text();
  EXPECT_FALSE(contains(text, "239.1.1.90:"));
  EXPECT_TRUE(contains(text, "239.1.1.250:"));
  EXPECT_TRUE(contains(text, "239.1.1.2:"));
  HostEntities fresh = HostEntities::fresh();
  std::string error;
  // The text mixes the state from before and after the changes, but it must still load: a mixed
  // file is allowed, a broken one is not.
  EXPECT_TRUE(loadStateText(text, fresh, "boot-a", &error)) << error;
}

TEST(StateTextTest, AnyTextReadsBackAsItself) {
  HostEntities e = HostEntities::fresh();
  // Names YAML would read as something else if they stood bare: a comment, a list, an alias, a
  // null. "=key" is also the name under which a single child's key is stored, so an ordinary entry
  // of that name must not be confused with it.
  const std::string names[] = {"plain", "two words", "a: b", "\"quoted\"", "back\\slash", "#hash",
                               "-", "null", "[x]", "{y}", "tab\there", "é", "x,y", "&a", "*b", "=key"};
  for (const std::string& n : names) e.mountedCounterDir->intfCounterIs(Mox::Name(n))->inPktPimInc(3);
  // The boot id holds a colon and a space as well, and loading compares it, so it has to come back
  // exactly.
  const std::string text = stateText(e, 12.5, "boot a: b");
  HostEntities fresh = HostEntities::fresh();
  std::string error;
  ASSERT_TRUE(loadStateText(text, fresh, "boot a: b", &error)) << error << "\n" << text;
  for (const std::string& n : names) {
    auto c = fresh.mountedCounterDir->intfCounter(Mox::Name(n));
    ASSERT_TRUE(c) << n;
    EXPECT_EQ(c->inPktPim(), 3u) << n;
  }
  EXPECT_EQ(stateText(fresh, 12.5, "boot a: b"), text);
}

// ---------------------------------------------------------------------------
// A disk that fails

int failingSync(int) {
  errno = EIO;
  return -1;
}

TEST(StateFileWriteTest, AFailedFlushClosesTheFileAndRemovesIt) {
  char dir[] = "/tmp/gwstate-sync-XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string path = std::string(dir) + "/state";
  std::string error;
  // Written with the real sync; this is the content that has to survive all the failures below.
  ASSERT_TRUE(writeFileAtomically(path, "before", &error)) << error;
  fileSyncIs(failingSync);
  // Taken just before the failures: a descriptor left open by each would raise the count by 200.
  const size_t fds = openDescriptors();
  for (int i = 0; i < 200; ++i) {
    error.clear();
    EXPECT_FALSE(writeFileAtomically(path, "after", &error));
  }
  fileSyncIs(nullptr);
  EXPECT_TRUE(contains(error, "fsync")) << error;
  EXPECT_TRUE(contains(error, std::strerror(EIO))) << error;
  EXPECT_EQ(openDescriptors(), fds);
  EXPECT_EQ(dirEntries(dir), std::vector<std::string>{"state"});  // no temporary file left
  EXPECT_EQ(readFile(path), "before");
  std::remove(path.c_str());
  EXPECT_EQ(::rmdir(dir), 0);
}

TEST_F(StateScene, AFailingDiskIsReportedOnceAndTheSaveRetried) {
  start(config());
  learn();
  manual.advanceBy(3);
  agent->stateWritesWait();
  const size_t fds = openDescriptors();
  fileSyncIs(failingSync);
  inject("Ethernet3", Frames::igmpV2Report(0, ip("10.0.0.98"), ip("239.8.8.8")));
  for (int i = 0; i < 10; ++i) {
    // Something to save at every turn of the timer.
    inject("Ethernet3", Frames::igmpV2Report(0, ip("10.0.0.98"), ip("239.8.8.8") + uint32_t(i + 1)));
    manual.advanceBy(1.1);
    agent->stateWritesWait();
  }
  EXPECT_EQ(openDescriptors(), fds);
  size_t said = 0;
  for (const auto& l : log.lines()) said += contains(l, "state file not written") ? 1 : 0;
  // Ten rounds fail but the log gets one line, so a disk that stays broken does not fill it.
  EXPECT_EQ(said, 1u);
  EXPECT_FALSE(contains(readFile(statePath()), "239.8.8.8"));
  EXPECT_EQ(dirEntries(dir_).size(), 2u);  // the state file and its lock
  // The disk is back: the next save writes, though nothing changed since.
  fileSyncIs(nullptr);
  // No report comes in here. The write happens because a failed save must leave the state counted
  // as unsaved.
  manual.advanceBy(1.1);
  agent->stateWritesWait();
  manual.advanceBy(1.1);
  EXPECT_TRUE(contains(readFile(statePath()), "239.8.8.8"));
  EXPECT_TRUE(logged("written again"));
}

// ---------------------------------------------------------------------------
// A refused file is kept beside

TEST_F(StateScene, ARefusedStateFileIsKeptBesideNotOverwritten) {
  const std::string refused = statePath() + ".refused";
  const std::string broken = "format: groupwarden-state\nversion: 1\nboot: another\n";
  // Put in place before the agent exists, so its start finds the file as if left by an earlier
  // run.
  std::ofstream(statePath()) << broken;
  start(config());
  // A refused file does not keep the agent from running; it starts with nothing restored.
  EXPECT_FALSE(agent->stateRestored());
  EXPECT_TRUE(logged("kept as " + refused));
  EXPECT_EQ(readFile(refused), broken);
  learn();
  manual.advanceBy(3);
  agent->stateWritesWait();
  // Asked again after a periodic save and after stop(), since both write a new state file and
  // neither may touch the refused one.
  EXPECT_EQ(readFile(refused), broken);
  agent->stop();
  EXPECT_EQ(readFile(refused), broken);
  EXPECT_TRUE(contains(readFile(statePath()), "239.1.1.1"));
  agent.reset();

  // One of a later version (after a downgrade): the newest refused one is kept.
  std::string later = readFile(statePath());
  // Both texts are 10 characters long, so nothing but the version differs from a file the agent
  // wrote itself.
  later.replace(later.find("version: 2"), 10, "version: 9");
  std::ofstream(statePath()) << later;
  // Emptied so that the line found below comes from this second start.
  log.linesClear();
  start(config());
  EXPECT_FALSE(agent->stateRestored());
  EXPECT_TRUE(logged("version 9"));
  EXPECT_EQ(readFile(refused), later);
}

// ---------------------------------------------------------------------------
// No anchors, no aliases

// A version 1 text as the program wrote it, with a group whose interfaces
// are given once and used `copies` times.
std::string aliasedText(int members, int copies, bool alias) {
  // Carries the current boot id, so a refusal cannot be blamed on the file being from another
  // boot.
  std::string t = "format: groupwarden-state\nversion: 1\nboot: " + currentBootId() +
                  "\nsavedAt: 1000\n"
                  "status: {vlanStatus: {}, counterUpdateTime: 0}\n"
                  "protocolConfig: {contextConfig: {10: {robustness: 2}}, intfConfig: {}}\n"
                  "protocolStatus:\n  contextStatus:\n    10:\n      group:\n";
  t += "        239.1.0.0: " + std::string(alias ? "&g " : "") + "{intf: {Ethernet2: {membership: {";
  for (int m = 0; m < members; ++m) {
    t += (m ? ", " : "") + ipText(ip("10.0.0.0") + uint32_t(m)) + ": {expire: 5000, igmpVersion: igmpVersion2}";
  }
  t += "}}}}\n";
  // Starts at 1 because the group written in full is the first copy: copies = 800 gives 799
  // aliases. Without `alias` there is just that one group, whatever `copies` says.
  for (int g = 1; alias && g < copies; ++g) t += "        " + ipText(ip("239.1.0.0") + uint32_t(g)) + ": *g\n";
  t += "counters: {intfCounter: {}}\n";
  return t;
}

TEST(StateTextTest, AnchorsAndAliasesAreRefused) {
  // About 10 KB that would make 64,000 memberships.
  const std::string bomb = aliasedText(80, 800, true);
  EXPECT_LT(bomb.size(), 30000u);
  HostEntities fresh = HostEntities::fresh();
  std::string error;
  EXPECT_FALSE(loadStateText(bomb, fresh, currentBootId(), &error));
  EXPECT_TRUE(contains(error, "anchor")) << error;
  // Counts what was built before the refusal. The first group alone has 80 memberships, so fewer
  // than 100 means that no alias was expanded.
  size_t memberships = 0;
  if (auto c = fresh.protocolStatus->contextStatus(Bridging::VlanId(10))) {
    for (auto g = c->groupIterator(); g; ++g) {
      for (auto i = g->intfIterator(); i; ++i) memberships += i->membershipSize();
    }
  }
  EXPECT_LT(memberships, 100u);

  // An alias alone (to an anchor the parser does not know) and an anchor alone.
  std::string aliasOnly = aliasedText(2, 1, false);
  aliasOnly.replace(aliasOnly.find("counters: {intfCounter: {}}"), 27, "counters: *c");
  // Each attempt gets new entities, since a refused load may leave a part of the text behind in
  // them.
  HostEntities f2 = HostEntities::fresh();
  EXPECT_FALSE(loadStateText(aliasOnly, f2, currentBootId(), &error));
  std::string anchorOnly = aliasedText(2, 1, false);
  anchorOnly.replace(anchorOnly.find("counters: {"), 11, "counters: &c {");
  HostEntities f3 = HostEntities::fresh();
  EXPECT_FALSE(loadStateText(anchorOnly, f3, currentBootId(), &error));
  EXPECT_TRUE(contains(error, "anchor")) << error;
  // The same text without them reads.
  HostEntities f4 = HostEntities::fresh();
  // The control: if this failed too, the refusals above would say nothing about anchors.
  EXPECT_TRUE(loadStateText(aliasedText(2, 1, false), f4, currentBootId(), &error)) << error;
}

// ---------------------------------------------------------------------------
// One agent a state file

TEST_F(StateScene, TwoAgentsDoNotShareAStateFile) {
  start(config());
  // In the same process as the first agent, so the lock has to hold between two agents and not
  // just between two processes.
  HostAgent second(&Mox::TypeRegistry::instance(), log);
  std::string error;
  EXPECT_FALSE(second.start(config(), &error));
  EXPECT_TRUE(contains(error, "in use by another groupwarden")) << error;
  EXPECT_TRUE(contains(error, statePath() + ".lock")) << error;
  // The message names the process that holds the lock, which here is this one.
  EXPECT_TRUE(contains(error, std::to_string(::getpid()))) << error;
  EXPECT_FALSE(second.running());
  // Stopping is enough to free the lock; the first agent still exists when the second starts.
  agent->stop();
  EXPECT_TRUE(second.start(config(), &error)) << error;
  second.stop();
}

TEST_F(StateScene, AnotherProcessHoldingTheLockKeepsTheAgentFromStarting) {
  const std::string lock = statePath() + ".lock";
  // One pipe for each direction: the child reports that it has the lock, and the parent tells it
  // when to let go.
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls here.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    // Sent as a character, so the parent can tell a lock that was not obtained from a child that
    // died.
    char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
    if (::write(fromChild[1], &ok, 1) != 1) ::_exit(2);
    char go;
    // Blocks with the lock held. The lock ends when the child exits and its descriptor is closed
    // with it.
    if (::read(toChild[0], &go, 1) != 1) ::_exit(3);
    ::_exit(0);
  }
  char ok = 0;
  // Waits for the child's word, since otherwise the agent might start before the lock is taken.
  ASSERT_EQ(::read(fromChild[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  agent = std::make_unique<HostAgent>(&Mox::TypeRegistry::instance(), log);
  std::string error;
  EXPECT_FALSE(agent->start(config(), &error));
  EXPECT_TRUE(contains(error, "in use by another groupwarden")) << error;
  EXPECT_FALSE(agent->running());
  // The child lets go: now it starts.
  char go = 'g';
  ASSERT_EQ(::write(toChild[1], &go, 1), 1);
  int status = 0;
  // The child has to be gone before the next start, because the lock is held until it exits.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
  // The same agent object that was refused can be started once the lock is free.
  EXPECT_TRUE(agent->start(config(), &error)) << error;
}

TEST_F(StateScene, ASecondOpenOfTheLockFileIsAnotherHolder) {
  // flock() locks belong to the open file and not to the process, so a second open() conflicts
  // even within one process. With fcntl() record locks this start would succeed.
  const int fd = ::open((statePath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  agent = std::make_unique<HostAgent>(&Mox::TypeRegistry::instance(), log);
  std::string error;
  EXPECT_FALSE(agent->start(config(), &error));
  EXPECT_TRUE(contains(error, "in use by another groupwarden")) << error;
  ::close(fd);
  EXPECT_TRUE(agent->start(config(), &error)) << error;
}

// ---------------------------------------------------------------------------
// Version 1 files, as the program wrote them before version 2

// The version 1 writer: one yaml-cpp tree of the whole state, block style.
YAML::Node v1Dump(const Mox::PtrInterface& obj) {
  YAML::Node n(YAML::NodeType::Map);
  const Mox::Type* t = obj.fwkType();
  for (const Mox::Attribute* a : t->allAttributes()) {
    switch (a->kind) {
      case Mox::AttributeKind::scalar:
      case Mox::AttributeKind::counter:
        // An attribute that can be read but not set could not be restored, so it is left out.
        if (a->get && a->set && a->name != "noQuerierLogInfo") {
          std::string v = a->get(obj);
          // These may hold any bytes, so they are written as two hex digits a byte: 0xc0 becomes
          // "c0".
          if (a->typeName == "Mox::String8") {
            std::string h;
            for (unsigned char c : v) {
              h += "0123456789abcdef"[c >> 4];
              h += "0123456789abcdef"[c & 15];
            }
            v = h;
          }
          n[a->name] = v;
        }
        break;
      case Mox::AttributeKind::valueColl:
        if (a->keys && a->getAt && a->setAt) {
          YAML::Node m(YAML::NodeType::Map);
          for (const std::string& k : a->keys(obj)) m[k] = a->getAt(obj, k);
          n[a->name] = m;
        }
        break;
      case Mox::AttributeKind::childColl:
        if (a->keys && a->entityAt) {
          YAML::Node m(YAML::NodeType::Map);
          for (const std::string& k : a->keys(obj)) {
            // A key whose entity is not there gives no entry, rather than an empty one that would
            // be restored as an entity.
            if (Mox::Ptr<Mox::Entity> c = a->entityAt(obj, k)) m[k] = v1Dump(*c);
          }
          n[a->name] = m;
        }
        break;
      case Mox::AttributeKind::child:
        if (a->entityAt && a->newAt) {
          // A single child has no map key to carry its own key, so the key goes inside as "=key",
          // with the entity's name in its place when the key is empty.
          if (Mox::Ptr<Mox::Entity> c = a->entityAt(obj, "")) {
            YAML::Node m = v1Dump(*c);
            std::string key;
            for (const Mox::Attribute* k : c->fwkType()->allAttributes()) {
              if (k->kind == Mox::AttributeKind::key && k->get) key = k->get(*c);
            }
            m["=key"] = key.empty() ? std::string(c->name()) : key;
            n[a->name] = m;
          }
        }
        break;
      default:
        break;
    }
  }
  return n;
}

// The four parts are those aliasedText() also writes, with the counter directory under "counters".
// The emitter ends without a newline, so one is added.
std::string v1Text(const HostEntities& e, double now, const std::string& boot) {
  YAML::Node root(YAML::NodeType::Map);
  root["format"] = "groupwarden-state";
  root["version"] = 1;
  root["boot"] = boot;
  root["savedAt"] = Mox::toText(now);
  root["status"] = v1Dump(*e.status);
  root["protocolConfig"] = v1Dump(*e.protocolConfig);
  root["protocolStatus"] = v1Dump(*e.protocolStatus);
  root["counters"] = v1Dump(*e.mountedCounterDir);
  YAML::Emitter out;
  out << root;
  return std::string(out.c_str(), out.size()) + "\n";
}

TEST_F(StateScene, AVersionOneFileIsStillRestored) {
  start(config("snooping: {vlans: {10: {groups: {239.5.5.5: [Ethernet3]}}}}\n"));
  // Together with the configured group, these lines put version 2 members, a version 3 report and
  // a PIM neighbour's hello into the state, so the old format is tried on more than one kind of
  // entity.
  learn(30);
  inject("Ethernet3", Frames::igmpV3Report(0, ip("10.0.0.12"), 4, {ip("239.2.2.2")}));
  inject("Ethernet3", Frames::pimHello(0, ip("10.0.0.2")));
  const std::string v1 = v1Text(agent->entities(), manual.now(), currentBootId());
  ASSERT_TRUE(contains(v1, "version: 1\n"));
  // Taken at the same manual time as the version 1 text. Loading that text and saving it anew must
  // give exactly this, so the old format loses nothing.
  const std::string v2 = stateText(agent->entities(), manual.now(), currentBootId());
  HostEntities fresh = HostEntities::fresh();
  std::string error;
  ASSERT_TRUE(loadStateText(v1, fresh, currentBootId(), &error)) << error;
  EXPECT_EQ(stateText(fresh, manual.now(), currentBootId()), v2);

  // On disk, through a restart.
  agent->stop();
  agent.reset();
  // Written after the agent is gone, because stop() saves a version 2 file of its own, which this
  // replaces.
  std::ofstream(statePath()) << v1;
  start(config("snooping: {vlans: {10: {groups: {239.5.5.5: [Ethernet3]}}}}\n"));
  EXPECT_TRUE(agent->stateRestored());
  ASSERT_TRUE(context(10));
  EXPECT_TRUE(context(10)->group(Zenap::IpAddr(ip("239.1.1.30"))));
  agent->stop();
  EXPECT_TRUE(contains(readFile(statePath()), "version: 2\n"));  // written back as version 2
}

}  // namespace
}  // namespace GroupWardenHost
