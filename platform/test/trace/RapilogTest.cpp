/*
 * Records messages into trace files, reads the bytes back with FileImage and compares ids, values,
 * order and text. A record gets in through RL_RECORD, which registers its site in the file on
 * first use, or by hand through MsgDesc, RingBuf and put. Tests that are not about paths or the
 * disk use newMemoryFile, which needs no name. The clock, RAPILOGDIR, the memory backend switch
 * and theTraceFile belong to the whole process, so a test that changes one has to put it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CaptureSinks.h"
#include "Rapilog/Rapilog.h"
#include "Rapilog/Reader.h"

namespace {

namespace fs = std::filesystem;
using Rapilog::FileImage;
using Rapilog::SizeSpec;

// An interface name; recorded through its stream form.
struct Intf {
  std::string name;
};
std::ostream& operator<<(std::ostream& os, const Intf& i) { return os << i.name; }

// Entry n is the size of ring n in KiB, and zero gives that level no slots. One KiB is small
// enough for a test to overrun.
constexpr SizeSpec ringZeroOnly = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr SizeSpec detailedSpec = {0, 0, 0, 0, 0, 60, 60, 60, 60, 60};

// The macro stands in a function so that repeated calls come from one site;
// ASiteRegistersOncePerFile counts on that.
void recordGroupCreated(Rapilog::TraceFile* f, uint32_t group, uint16_t vlan) {
  RL_RECORD(f, "Group %s status on Vlan %s created.", Rapilog::Ipv4{group}, vlan);
}

void recordCounter(Rapilog::TraceFile* f, uint32_t n) { RL_RECORD(f, "count %s", n); }

// Restores RAPILOGDIR as it was when the test began.
// Files on disk for the test's length (the test programs keep them in
// memory otherwise), and RAPILOGDIR restored after it.
class RapilogDirGuard {
 public:
  // The backend in use is saved before the body switches it off. The variable's value is copied
  // into a string because a later setenv may invalidate the pointer getenv returned.
  RapilogDirGuard() : memory_(Rapilog::memoryBackend()) {
    if (const char* v = std::getenv("RAPILOGDIR")) saved_ = v;
    Rapilog::memoryBackendIs(false);
  }
  ~RapilogDirGuard() {
    Rapilog::memoryBackendIs(memory_);
    // An empty optional means the variable was unset, which is not the same as set to an empty
    // string, so it is removed again.
    if (saved_) {
      setenv("RAPILOGDIR", saved_->c_str(), 1);
    } else {
      unsetenv("RAPILOGDIR");
    }
  }

 private:
  bool memory_;
  std::optional<std::string> saved_;
};

TEST(Rapilog, DetailedRecordsReadBackWithTheirValues) {
  // A fixed time lets the record's time be compared exactly; 1234.5 has an exact binary form.
  Rapilog::clockIs([] { return 1234.5; });
  auto f = Rapilog::TraceFile::newMemoryFile(ringZeroOnly);
  ASSERT_TRUE(f);
  recordGroupCreated(f.ptr(), 0xef010203, 10);
  RL_RECORD(f, "Interface %s moved %s", Intf{"Ethernet7"}, std::string("away"));
  RL_RECORD(f, "plain 100%% done");
  Rapilog::clockIs({});

  EXPECT_EQ(Rapilog::recordTexts(*f),
            (std::vector<std::string>{"Group 239.1.2.3 status on Vlan 10 created.",
                                      "Interface Ethernet7 moved away", "plain 100% done"}));
  auto img = FileImage::of(*f);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->descriptors().size(), 3u);
  EXPECT_EQ(img->descriptors()[0].typeLetters, "Is");
  EXPECT_EQ(img->descriptors()[0].module, "RapilogTest");
  EXPECT_EQ(img->descriptors()[1].typeLetters, "pp");
  EXPECT_EQ(img->descriptors()[2].typeLetters, "");
  const Rapilog::Record& r = img->records()[0];
  EXPECT_EQ(r.time, 1234.5);
  EXPECT_EQ(r.seq, 0u);
  ASSERT_EQ(r.values.size(), 2u);
  EXPECT_EQ(r.values[0].number, 0xef010203u);

  // On the wire the address reads first byte first, the VLAN as 16 bits.
  const auto bytes = f->image();
  // Ring 0 comes first, so its first slot follows the file header and the descriptor area, and the
  // values follow that slot's own header.
  const size_t payload =
      Rapilog::headerSize + Rapilog::descriptorCapacity + Rapilog::slotHeaderSize;
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + payload, bytes.begin() + payload + 6),
            (std::vector<uint8_t>{239, 1, 2, 3, 0, 10}));
}

TEST(Rapilog, ASiteRegistersOncePerFile) {
  auto one = Rapilog::TraceFile::newMemoryFile(detailedSpec);
  auto two = Rapilog::TraceFile::newMemoryFile(detailedSpec);
  recordGroupCreated(one.ptr(), 0xe0000001, 1);
  // Same site and same file, so this adds a record but no second descriptor.
  recordGroupCreated(one.ptr(), 0xe0000002, 2);
  recordGroupCreated(two.ptr(), 0xe0000003, 3);
  EXPECT_EQ(one->descriptorCount(), 1u);
  EXPECT_EQ(two->descriptorCount(), 1u);
  EXPECT_EQ(Rapilog::recordTexts(*two),
            std::vector<std::string>{"Group 224.0.0.3 status on Vlan 3 created."});
  auto img = FileImage::of(*one);
  ASSERT_EQ(img->records().size(), 2u);
  EXPECT_EQ(img->records()[1].level, 5u);  // the lowest ring the size specification gives

  // Closed, null and absent files take nothing.
  one->close();
  recordGroupCreated(one.ptr(), 0xe0000004, 4);
  recordGroupCreated(nullptr, 0xe0000004, 4);
  Rapilog::Handle none;
  RL_RECORD(none, "nothing %s", 1);
  EXPECT_EQ(FileImage::of(*one)->records().size(), 2u);
}

TEST(Rapilog, RingKeepsTheNewestRecordsInOrder) {
  auto f = Rapilog::TraceFile::newMemoryFile(ringZeroOnly);
  const uint32_t slots = f->ringBuf(0).slotCount();
  ASSERT_EQ(slots, 1024 / Rapilog::slotSize);
  // Two full turns plus three records leave the newest record in the third slot, so slot order and
  // age order differ. With 8 slots, 19 records would be written and numbers 11 to 18 kept.
  const uint32_t total = 2 * slots + 3;
  for (uint32_t i = 0; i < total; ++i) recordCounter(f.ptr(), i);

  auto img = FileImage::of(*f);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->records().size(), slots);
  for (uint32_t k = 0; k < slots; ++k) {
    const Rapilog::Record& r = img->records()[k];
    EXPECT_EQ(r.seq, total - slots + k);
    ASSERT_EQ(r.values.size(), 1u);
    EXPECT_EQ(r.values[0].number, total - slots + k);
  }
}

TEST(Rapilog, MessageDescriptorsAsTheTableRecorderUsesThem) {
  auto f = Rapilog::TraceFile::newMemoryFile({2, 0, 0, 2, 0, 0, 0, 0, 0, 0});
  // The file is given this variable's address and sets it to zero when closed, so it must live at
  // least as long as the file. Zero means not registered.
  static uint32_t msgId = 0;
  auto event = [&](const char* vlan, const char* intf, const char* action) {
    if (!msgId) {
      Rapilog::MsgDesc desc(*f, "TableRecorder", 77);
      // Five letters match the five strings put below. The text "1" holds no %s, so the reader
      // appends the values after it, parted by spaces.
      for (int i = 0; i < 5; ++i) desc.format().put('p');
      desc.textIs("1");
      msgId = desc.finish();
      f->msgIdArrIs(&msgId);
    }
    Rapilog::RingBuf& rb = f->ringBuf(0);
    rb.startMsg(msgId);
    for (const char* field : {vlan, "01:00:5e:01:01:01", intf, action, "0"})
      Rapilog::put(rb, field);
    rb.endMsg();
  };
  event("10", "", "added");
  RL_RECORD(f, "between %s", uint8_t{9});
  // The descriptor belongs to the file and not to a ring, so the same id serves on ring 3. Putting
  // one value of the five is accepted and shows up as a truncated record.
  Rapilog::RingBuf& three = f->ringBuf(3);
  three.startMsg(msgId);
  Rapilog::put(three, std::string_view("on ring 3"));
  three.endMsg();
  event("10", "Ethernet1", "join");

  auto img = FileImage::of(*f);
  ASSERT_TRUE(img);
  const Rapilog::Descriptor* d = img->descriptor(msgId);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->module, "TableRecorder");
  EXPECT_EQ(d->line, 77u);
  EXPECT_EQ(d->typeLetters, "ppppp");
  std::vector<std::string> texts;
  std::vector<unsigned> levels;
  // The reader merges the rings in the order of writing, so the ring 3 record comes third, between
  // records of ring 0.
  for (const auto& r : img->records()) {
    texts.push_back(img->text(r));
    levels.push_back(r.level);
  }
  // The two spaces in the first text stand around the empty interface name.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"1 10 01:00:5e:01:01:01  added 0", "between 9", "1 on ring 3",
                                      "1 10 01:00:5e:01:01:01 Ethernet1 join 0"}));
  EXPECT_EQ(levels, (std::vector<unsigned>{0, 0, 3, 0}));
  EXPECT_TRUE(img->records()[2].truncated);  // one value of five

  // Closing the file forgets the site's id, so its next file registers it again.
  f->close();
  EXPECT_EQ(msgId, 0u);
}

TEST(Rapilog, ValuesTooLongForASlotAreCutShort) {
  auto f = Rapilog::TraceFile::newMemoryFile(ringZeroOnly);
  const std::string longName(300, 'e');
  RL_RECORD(f, "%s then %s and %s", uint16_t{5}, longName, uint16_t{6});
  auto img = FileImage::of(*f);
  ASSERT_EQ(img->records().size(), 1u);
  const Rapilog::Record& r = img->records()[0];
  EXPECT_TRUE(r.truncated);
  ASSERT_EQ(r.values.size(), 2u);
  // The payload loses two bytes to the 16-bit 5 and two more that the string needs besides its
  // characters; the name fills what is left. Nothing remains for the 6, so the record has two
  // values and the last %s prints as "?".
  EXPECT_EQ(r.values[1].text, longName.substr(0, Rapilog::slotSize - Rapilog::slotHeaderSize - 4));
  EXPECT_EQ(img->text(r), "5 then " + r.values[1].text + " and ?");
}

TEST(Rapilog, FileNamesFollowRapilogDir) {
  RapilogDirGuard guard;
  const std::string pid = std::to_string(getpid());
  // Each %d becomes the process id, and a lone % stays as it is. The directory goes in front of a
  // relative name with one slash between them; an empty one counts as unset, and an absolute name
  // ignores it.
  struct {
    const char* dir;  // null: unset
    const char* name;
    std::string path;
  } cases[] = {
      {"/var/tmp/rl", "IgmpSnoopingDetailed.rl", "/var/tmp/rl/IgmpSnoopingDetailed.rl"},
      {"/var/tmp/rl/", "A-%d.rl", "/var/tmp/rl/A-" + pid + ".rl"},
      {"", "IgmpSnoopingDetailed.rl", "IgmpSnoopingDetailed.rl"},
      {nullptr, "IgmpSnoopingDetailed-%d.rl", "IgmpSnoopingDetailed-" + pid + ".rl"},
      {"/var/tmp/rl", "/abs/%d-%d", "/abs/" + pid + "-" + pid},
      {nullptr, "100%", "100%"},
  };
  for (const auto& c : cases) {
    if (c.dir) {
      setenv("RAPILOGDIR", c.dir, 1);
    } else {
      unsetenv("RAPILOGDIR");
    }
    EXPECT_EQ(Rapilog::resolvedPath(c.name), c.path)
        << (c.dir ? c.dir : "(unset)") << " " << c.name;
  }
}

TEST(Rapilog, InitializeHandleWritesAFileOnDisk) {
  RapilogDirGuard guard;
  const fs::path dir = fs::temp_directory_path() / ("rapilog-test-" + std::to_string(getpid()));
  // The directory has to exist before the handle is made; InitializeHandleFailsToNull shows a
  // missing one giving null.
  fs::create_directories(dir);
  setenv("RAPILOGDIR", dir.c_str(), 1);

  Rapilog::Handle h = Rapilog::initialize_handle("Detailed-%d.rl", detailedSpec, "label", 3);
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->inMemory());
  const std::string path = (dir / ("Detailed-" + std::to_string(getpid()) + ".rl")).string();
  EXPECT_EQ(h->path(), path);
  recordGroupCreated(h.ptr(), 0xef000001, 4094);
  h->close();

  std::string error;
  auto img = FileImage::readFile(path, &error);
  ASSERT_TRUE(img) << error;
  EXPECT_EQ(img->label(), "label");
  EXPECT_EQ(img->tag(), 3);
  EXPECT_EQ(img->pid(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(img->slotCount(4), 0u);
  EXPECT_EQ(img->slotCount(9), 60u * 1024 / Rapilog::slotSize);
  ASSERT_EQ(img->records().size(), 1u);
  EXPECT_EQ(img->text(img->records()[0]), "Group 239.0.0.1 status on Vlan 4094 created.");

  // With the memory backend nothing reaches the disk.
  fs::remove(path);
  {
    // Turns the memory backend on again inside the guard, which had turned it off. The first file
    // was removed above, so the exists() check below can tell whether this handle wrote one.
    Mox::Testing::MemoryRapilog memory;
    Rapilog::Handle m = Rapilog::initialize_handle("Detailed-%d.rl", detailedSpec, nullptr, 0);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->inMemory());
    EXPECT_EQ(m->path(), path);
  }
  EXPECT_FALSE(fs::exists(path));
  fs::remove_all(dir);
}

TEST(Rapilog, InitializeHandleFailsToNull) {
  RapilogDirGuard guard;
  setenv("RAPILOGDIR", "/nonexistent-rapilog-dir/x", 1);
  EXPECT_FALSE(Rapilog::initialize_handle("a.rl", detailedSpec, nullptr, 0));
  unsetenv("RAPILOGDIR");
  EXPECT_FALSE(Rapilog::initialize_handle("", detailedSpec, nullptr, 0));
  // With no disk involved, the last two refusals come from the sizes: no ring at all, then ring 1
  // one KiB over the limit.
  Mox::Testing::MemoryRapilog memory;
  EXPECT_FALSE(Rapilog::initialize_handle("a.rl", SizeSpec{}, nullptr, 0));
  EXPECT_FALSE(Rapilog::initialize_handle("a.rl", {0, Rapilog::maxRingKiB + 1}, nullptr, 0));
}

// Damage to the header or a short image makes parse fail with a reason. Damage inside one
// descriptor or slot costs at most that item, and the rest stays readable.
TEST(Rapilog, ReaderRefusesOrSkipsDamage) {
  auto f = Rapilog::TraceFile::newMemoryFile(ringZeroOnly);
  recordGroupCreated(f.ptr(), 0xef010101, 1);
  recordCounter(f.ptr(), 2);
  const auto image = f->image();
  const std::vector<uint8_t> good(image.begin(), image.end());
  // Where ring 0 starts. Its first slot holds the group record and the next one the counter, so
  // ring + 4 lies in the first and ring + slotSize begins the second.
  const size_t ring = Rapilog::headerSize + Rapilog::descriptorCapacity;

  struct {
    const char* what;
    size_t offset;  // where to write `bytes`; SIZE_MAX: cut the image at `cut`
    std::vector<uint8_t> bytes;
    size_t cut;
    bool readable;
    // Records still expected. An oversized payload length loses its own record and leaves 1; a
    // broken descriptor or an unknown message id leaves both.
    size_t records;
  } cases[] = {
      {"empty", SIZE_MAX, {}, 0, false, 0},
      {"header cut", SIZE_MAX, {}, 100, false, 0},
      {"rings cut", SIZE_MAX, {}, ring + 10, false, 0},
      {"magic", 0, {'X'}, 0, false, 0},
      {"version", 8, {0, 0, 0, 9}, 0, false, 0},
      {"slot size", 16, {0, 0, 0, 1}, 0, false, 0},
      {"descriptor area", 44, {0xff, 0xff, 0xff, 0xff}, 0, false, 0},
      {"ring offset", 64, {0xff, 0xff, 0xff, 0x00}, 0, false, 0},
      {"descriptor size", Rapilog::headerSize, {0, 0, 0, 1}, 0, true, 2},
      {"descriptor text length", Rapilog::headerSize + 16, {0xff, 0xff}, 0, true, 2},
      {"payload length", ring + 4, {0xff, 0xff}, 0, true, 1},
      {"unknown message", ring + Rapilog::slotSize, {0, 0, 0, 99}, 0, true, 2},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good;
    if (c.offset == SIZE_MAX) {
      bytes.resize(c.cut);
    } else {
      std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.offset));
    }
    std::string error;
    auto img = FileImage::parse(bytes, &error);
    ASSERT_EQ(img.has_value(), c.readable) << c.what;
    if (!img) {
      EXPECT_FALSE(error.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(img->records().size(), c.records) << c.what;
    for (const auto& r : img->records()) img->text(r);  // every text renders
  }
}

TEST(Rapilog, ProcessFileHoldsItsReference) {
  {
    auto f = Rapilog::TraceFile::newMemoryFile(ringZeroOnly);
    Rapilog::theTraceFileIs(f);
    EXPECT_EQ(Rapilog::theTraceFile, f.ptr());
    // One reference is the local handle's, the other the process's. When the block ends the second
    // one keeps the file alive and open, until theTraceFileIs(nullptr) gives it up.
    EXPECT_EQ(f->references(), 2u);
  }
  ASSERT_NE(Rapilog::theTraceFile, nullptr);
  EXPECT_TRUE(Rapilog::theTraceFile->isOpen());
  EXPECT_EQ(Rapilog::traceFileOf(Rapilog::theTraceFile), Rapilog::theTraceFile);
  Rapilog::theTraceFileIs(nullptr);
  EXPECT_EQ(Rapilog::theTraceFile, nullptr);
}

}  // namespace
