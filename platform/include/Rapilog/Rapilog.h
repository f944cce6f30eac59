// Fast trace: compact binary records in ring buffers, one file per writer.
//
// A TraceFile holds ten rings, one per level 0 to 9, and a table of message
// descriptors. A call site registers its descriptor (source module, line,
// one type letter per value and a text with a "%s" placeholder per value)
// once per file and gets a message id; each record then carries only that id,
// a sequence number, a timestamp and the values. Rings keep the newest records
// and overwrite the oldest.
//
// File layout (every number big-endian, i.e. network byte order):
//
//   header, 256 bytes
//      0  char[8]  magic "RAPILOG\0"
//      8  u32      format version (1)
//     12  u32      header size (256)
//     16  u32      slot size (bytes per record, 128)
//     20  u32      process id of the writer
//     24  u64      next sequence number (records written so far)
//     32  f64      time the file was opened (seconds)
//     40  u32      descriptor area offset
//     44  u32      descriptor area capacity (bytes)
//     48  u32      descriptor area bytes used
//     52  u32      descriptor count
//     56  u32      the caller's tag (the number given to initialize_handle)
//     60  u32      descriptors refused because the area was full
//     64  10 x {u32 ring offset, u32 slot count, u64 records written}
//    224  char[32] the caller's label, NUL padded
//   descriptor area: entries one after the other, each 4-byte aligned:
//      u32 entry size, u32 message id (1, 2, ...), u32 line,
//      u16 module length, u16 type letter count, u16 text length, u16 0,
//      then the module, the type letters and the text
//   ring 0 ... ring 9 (a ring of size 0 has no slots), each a run of slots:
//      u32 message id (0: slot empty), u16 payload length, u8 flags
//      (bit 0: values cut short), u8 0, u64 sequence number, f64 time,
//      then the payload: the values in the order of the type letters.
//
// Type letters and their payload encoding:
//   'b' u8   's' u16   'i' u32   'q' u64
//   'I' an IPv4 address: u32 whose most significant byte is the first byte
//   'p' a string: u16 length, then the characters
// In descriptor texts "%s" stands for the next value and "%%" for a percent
// sign.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Mox/Ptr.h"

namespace Rapilog {

inline constexpr unsigned levelCount = 10;
inline constexpr uint32_t slotSize = 128;
inline constexpr uint32_t slotHeaderSize = 24;
inline constexpr uint32_t headerSize = 256;
inline constexpr uint32_t descriptorCapacity = 128 * 1024;
// The largest ring a size specification may ask for, in KiB.
inline constexpr uint32_t maxRingKiB = 64 * 1024;

// Size of each level's ring in KiB, levels 0 to 9; 0 means the level has no
// ring and its records are dropped.
using SizeSpec = std::array<uint32_t, levelCount>;

class TraceFile;
using Handle = Mox::Ptr<TraceFile>;

// One level's ring of a file. A record is written as startMsg, one put per
// value, endMsg. Writes into a closed file, into a ring without slots, or
// with message id 0 are dropped.
class RingBuf {
 public:
  RingBuf() = default;
  RingBuf(const RingBuf&) = delete;
  RingBuf& operator=(const RingBuf&) = delete;

  unsigned level() const { return level_; }
  uint32_t slotCount() const { return slots_; }
  uint64_t written() const { return written_; }

  void startMsg(uint32_t msgId);
  void endMsg();

  // The raw value writers behind put(); false when the value did not fit.
  bool putNumber(uint64_t value, unsigned bytes);
  bool putString(std::string_view s);

 private:
  friend class TraceFile;
  uint8_t* slot() const;

  TraceFile* file_ = nullptr;
  uint8_t* msgSlot_ = nullptr;  // the slot of the record being written
  unsigned level_ = 0;
  uint32_t offset_ = 0;
  uint32_t slots_ = 0;
  uint64_t written_ = 0;
  uint32_t msgId_ = 0;  // of the record being written; 0: none
  uint32_t fill_ = 0;   // payload bytes of that record
  bool truncated_ = false;
};

// An IPv4 address to record with type letter 'I'; `value` has the address's
// first byte in its most significant byte.
struct Ipv4 {
  uint32_t value;
};

void put(RingBuf& rb, uint8_t v);
void put(RingBuf& rb, uint16_t v);
void put(RingBuf& rb, uint32_t v);
void put(RingBuf& rb, uint64_t v);
void put(RingBuf& rb, Ipv4 v);
void put(RingBuf& rb, std::string_view v);

// An open fast-trace file, in a file on disk or in memory only. Counted, so a
// holder can pass it on as a plain Mox::PtrInterface pointer.
class TraceFile : public Mox::PtrInterface {
 public:
  // Its rings and its default ring point into the file itself.
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // A file on disk at `path`, created or truncated; null when it cannot be
  // made or when `spec` asks for no ring or a ring above maxRingKiB.
  static Mox::Ptr<TraceFile> newFile(const std::string& path, const SizeSpec& spec,
                                     std::string_view label = {}, int tag = 0);
  // The same layout in memory; null for a `spec` newFile refuses.
  static Mox::Ptr<TraceFile> newMemoryFile(const SizeSpec& spec, std::string_view label = {},
                                           int tag = 0);

  bool isOpen() const { return base_ != nullptr; }
  // Writes the last state, unmaps and closes; later writes are dropped. A
  // memory file keeps its image for reading.
  void close();

  // The path of the file on disk; for a memory file that initialize_handle
  // made, the path it would have had; else empty.
  const std::string& path() const { return path_; }
  bool inMemory() const { return inMemory_; }
  // Distinguishes this file from every other the process opened.
  uint64_t serial() const { return serial_; }

  // The ring of `level`; an out-of-range level gives a ring without slots.
  RingBuf& ringBuf(unsigned level);
  // The lowest-numbered ring that has slots (ring 0 when none has), found
  // once when the file is laid out.
  RingBuf& defaultRing() { return *defaultRing_; }

  // Registers a message descriptor; returns its id, or 0 when the file is
  // closed or the descriptor area is full.
  uint32_t newMsgId(std::string_view module, uint32_t line, std::string_view typeLetters,
                    std::string_view text);
  // Remembers the variables that hold message ids of this file; they are set
  // back to 0 when the file closes, so their sites register anew with the
  // next file.
  void msgIdArrIs(uint32_t* ids, size_t count = 1);

  uint64_t recordsWritten() const { return nextSeq_; }
  uint32_t descriptorCount() const { return descCount_; }

  // The whole file as bytes (for a closed disk file: empty).
  std::span<const uint8_t> image() const;

 protected:
  ~TraceFile() override;

 private:
  friend class RingBuf;
  TraceFile() = default;
  friend Handle initialize_handle(const std::string&, const SizeSpec&, const char*, int);
  static Mox::Ptr<TraceFile> build(const SizeSpec& spec, std::string_view label, int tag,
                                   const std::string& path, bool inMemory);
  void layOut(const SizeSpec& spec, std::string_view label, int tag);
  uint64_t nextSeq();

  std::string path_;
  bool inMemory_ = false;
  uint64_t serial_ = 0;
  int fd_ = -1;
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  std::vector<uint8_t> heap_;
  std::array<RingBuf, levelCount> rings_;
  RingBuf* defaultRing_ = &rings_[0];
  RingBuf noRing_;
  uint64_t nextSeq_ = 0;
  uint32_t descUsed_ = 0;
  uint32_t descCount_ = 0;
  std::vector<uint32_t*> idVars_;
};

// Opens a fast-trace file. Every "%d" in `fileName` becomes the process id. A
// relative name is placed in the directory named by RAPILOGDIR when that is
// set and not empty, else in the current directory. `text` (may be null) and
// `tag` are stored in the header as the file's label and tag. Null on
// failure. With the memory backend on, the file is kept in memory only.
Handle initialize_handle(const std::string& fileName, const SizeSpec& sizeSpec, const char* text,
                         int tag);
// The path initialize_handle would use for `fileName`.
std::string resolvedPath(const std::string& fileName);
// Makes initialize_handle build memory files (for tests).
void memoryBackendIs(bool on);
bool memoryBackend();

// The process-wide fast-trace file that every text trace point writes its
// compact record to; null unless the host opens one.
extern TraceFile* theTraceFile;
// Installs `f` (null: none) as the process file, holding a reference to it.
void theTraceFileIs(Handle f);

// The file a plain handle designates, if any.
TraceFile* traceFileOf(Mox::PtrInterface* handle);

// The clock of record timestamps, in seconds; an empty function restores the
// default, the system's real-time clock.
void clockIs(std::function<double()> clock);
double clockNow();

// The module name of a source path: "dir/CoreSm.cpp" -> "CoreSm".
std::string_view moduleName(std::string_view path);

// Assembles a message descriptor field by field.
class MsgFormatString {
 public:
  void put(char typeLetter) { letters_.push_back(typeLetter); }
  const std::string& letters() const { return letters_; }

 private:
  std::string letters_;
};

class MsgDesc {
 public:
  MsgDesc(TraceFile& file, std::string module, uint32_t line)
      : file_(file), module_(std::move(module)), line_(line) {}
  MsgFormatString& format() { return format_; }
  void textIs(std::string_view text) { text_ = text; }
  // Registers the descriptor; returns its message id (0 on failure).
  uint32_t finish() { return file_.newMsgId(module_, line_, format_.letters(), text_); }

 private:
  TraceFile& file_;
  std::string module_;
  uint32_t line_;
  MsgFormatString format_;
  std::string text_;
};

// How a value of type T is recorded: its type letter and its writer. The
// default covers integers and enumerations (by size), bool, Ipv4, anything
// that makes a string view, and, as a string, anything with a stream output
// operator. Specialize it for types that should record otherwise.
template <class T, class Enable = void>
struct ValueTraits {
  static constexpr char letterOf() {
    if constexpr (std::is_same_v<T, Ipv4>) {
      return 'I';
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      constexpr size_t n = sizeof(T);
      return n == 1 ? 'b' : n == 2 ? 's' : n == 4 ? 'i' : 'q';
    } else {
      return 'p';
    }
  }
  static constexpr char letter = letterOf();

  static void put(RingBuf& rb, const T& v) {
    if constexpr (std::is_same_v<T, Ipv4>) {
      rb.putNumber(v.value, 4);
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      rb.putNumber(static_cast<uint64_t>(v), sizeof(T));
    } else if constexpr (std::is_constructible_v<std::string_view, const T&>) {
      rb.putString(std::string_view(v));
    } else {
      std::ostringstream os;
      os << v;
      rb.putString(os.str());
    }
  }
};

// A detailed record call site: its descriptor is registered once per file.
struct RecordSite {
  const char* file;
  int line;
  const char* text;
  uint64_t fileSerial;
  uint32_t msgId;
};

inline TraceFile* fileOf(TraceFile* f) { return f; }
inline TraceFile* fileOf(const Mox::Ptr<TraceFile>& f) { return f.ptr(); }
inline TraceFile* fileOf(std::nullptr_t) { return nullptr; }
inline TraceFile* fileOf(Mox::PtrInterface* h) { return traceFileOf(h); }

template <class... A>
void record(RecordSite& site, TraceFile* file, const A&... values) {
  if (!file || !file->isOpen()) return;
  if (site.fileSerial != file->serial()) {
    static constexpr char letters[] = {ValueTraits<A>::letter..., '\0'};
    site.msgId =
        file->newMsgId(moduleName(site.file), static_cast<uint32_t>(site.line), letters, site.text);
    site.fileSerial = file->serial();
  }
  if (!site.msgId) return;
  RingBuf& rb = file->defaultRing();
  rb.startMsg(site.msgId);
  (ValueTraits<A>::put(rb, values), ...);
  rb.endMsg();
}

}  // namespace Rapilog

// Writes a detailed record into the file `handle` designates (a TraceFile
// pointer, a Handle or a plain Mox::PtrInterface pointer; nothing when null,
// not a TraceFile, or closed). `text` is a string literal with one
// "%s" per value; the values' types give the type letters:
//   RL_RECORD(snoopRlHandle, "Group %s status on Vlan %s created.",
//             Rapilog::Ipv4{group}, uint16_t(vlan));
#define RL_RECORD(handle, text, ...)                                                       \
  do {                                                                                     \
    static ::Rapilog::RecordSite rlRecordSite{__FILE__, __LINE__, text, 0, 0};             \
    ::Rapilog::record(rlRecordSite, ::Rapilog::fileOf(handle) __VA_OPT__(, ) __VA_ARGS__); \
  } while (false)
