/*
 * Writes binary trace records into rings laid out in one image, either a shared file mapping or a
 * heap buffer. The image holds a header, a descriptor area and then one ring per level. A call
 * site gets an id from newMsgId, which stores its text and type letters once, and each record then
 * carries just the id and the raw values between startMsg and endMsg. Sequence numbers are shared
 * by all rings of a file, so records can be put back in order across levels.
 */
#include "Rapilog/Rapilog.h"

#include "Mox/Trace.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "BigEndian.h"

namespace Rapilog {

using namespace detail;

namespace {

uint64_t lastSerial = 0;
bool memoryFiles = false;
std::function<double()> recordClock;

double realTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Refuses a ring over maxRingKiB, and a spec in which every ring is zero.
bool specAcceptable(const SizeSpec& spec) {
  bool anyRing = false;
  for (uint32_t kib : spec) {
    if (kib > maxRingKiB) return false;
    anyRing = anyRing || kib > 0;
  }
  return anyRing;
}

size_t imageSize(const SizeSpec& spec) {
  size_t size = headerSize + descriptorCapacity;
  // Rounds each ring down to whole slots. layOut computes slots_ by the same division, and the two
  // must agree or the rings would run past the image.
  for (uint32_t kib : spec) size += size_t{kib} * 1024 / slotSize * slotSize;
  return size;
}

constexpr uint32_t payloadCapacity = slotSize - slotHeaderSize;

}  // namespace

TraceFile* theTraceFile = nullptr;

void theTraceFileIs(Handle f) {
  TraceFile* old = theTraceFile;
  // The new reference is taken before the old one is dropped, so setting the file already in place
  // cannot destroy it.
  if (f) f->newRef();
  theTraceFile = f.ptr();
  if (old) old->deleteRef();
  Mox::detail::traceGateUpdate();
}

TraceFile* traceFileOf(Mox::PtrInterface* handle) { return dynamic_cast<TraceFile*>(handle); }

void clockIs(std::function<double()> clock) { recordClock = std::move(clock); }

double clockNow() { return recordClock ? recordClock() : realTime(); }

void memoryBackendIs(bool on) { memoryFiles = on; }
bool memoryBackend() { return memoryFiles; }

// Strips the directory and the last extension: "a/b/Foo.cpp" gives "Foo". A leading dot is no
// extension, so ".conf" stays whole.
std::string_view moduleName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  size_t dot = path.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  return path;
}

// ---- RingBuf

uint8_t* RingBuf::slot() const { return file_->base_ + offset_ + (written_ % slots_) * slotSize; }

// Opens a record in the next slot; the puts and endMsg must follow. When the message can't be
// recorded msgId_ stays 0, which turns those calls into no-ops. Starting again without endMsg
// reuses the same slot, as written_ has not moved.
void RingBuf::startMsg(uint32_t msgId) {
  msgId_ = 0;
  if (!file_ || !file_->isOpen() || slots_ == 0 || msgId == 0) return;
  msgId_ = msgId;
  fill_ = 0;
  truncated_ = false;
  // With 4 slots and 6 records written this is slot 2, which holds the oldest record. slot()
  // divides by slots_, so the zero check has to come first.
  msgSlot_ = slot();
  // The slot reads as empty until endMsg completes it.
  store32(msgSlot_, 0);
}

bool RingBuf::putNumber(uint64_t value, unsigned bytes) {
  // After one value fails to fit, later ones are refused even if they would fit. The payload stays
  // a prefix of the values, as decoding by position requires.
  if (!msgId_ || truncated_) return false;
  if (fill_ + bytes > payloadCapacity) {
    truncated_ = true;
    return false;
  }
  store(msgSlot_ + slotHeaderSize + fill_, value, bytes);
  fill_ += bytes;
  return true;
}

bool RingBuf::putString(std::string_view s) {
  if (!msgId_ || truncated_) return false;
  const uint32_t room = payloadCapacity - fill_;
  if (room < 2) {
    truncated_ = true;
    return false;
  }
  // The string is cut to what fits after its 2-byte length: with 10 bytes of room, a 12-byte
  // string is stored as length 8 and 8 bytes, and the record is marked truncated.
  const size_t n = std::min<size_t>(s.size(), room - 2);
  uint8_t* p = msgSlot_ + slotHeaderSize + fill_;
  store16(p, static_cast<uint16_t>(n));
  // A plain copy: copy_n from char to uint8_t is a byte loop.
  std::memcpy(p + 2, s.data(), n);
  fill_ += static_cast<uint32_t>(2 + n);
  if (n < s.size()) truncated_ = true;
  return !truncated_;
}

void RingBuf::endMsg() {
  if (!msgId_) return;
  // A file closed since startMsg has no image left to write to, so the message is dropped.
  if (!file_->isOpen()) {
    msgId_ = 0;
    return;
  }
  uint8_t* s = msgSlot_;
  store16(s + 4, static_cast<uint16_t>(fill_));
  s[6] = truncated_ ? 1 : 0;
  s[7] = 0;
  store64(s + 8, file_->nextSeq());
  storeDouble(s + 16, clockNow());
  // The id goes in last, since a non-zero id is what makes the slot count as a record.
  store32(s, msgId_);
  // Counts all records ever written and is not wrapped; slot() takes the remainder.
  ++written_;
  store64(file_->base_ + kRings + level_ * kRingEntrySize + 8, written_);
  msgId_ = 0;
}

void put(RingBuf& rb, uint8_t v) { rb.putNumber(v, 1); }
void put(RingBuf& rb, uint16_t v) { rb.putNumber(v, 2); }
void put(RingBuf& rb, uint32_t v) { rb.putNumber(v, 4); }
void put(RingBuf& rb, uint64_t v) { rb.putNumber(v, 8); }
void put(RingBuf& rb, Ipv4 v) { rb.putNumber(v.value, 4); }
void put(RingBuf& rb, std::string_view v) { rb.putString(v); }

// ---- TraceFile

Mox::Ptr<TraceFile> TraceFile::newFile(const std::string& path, const SizeSpec& spec,
                                       std::string_view label, int tag) {
  return build(spec, label, tag, path, false);
}

Mox::Ptr<TraceFile> TraceFile::newMemoryFile(const SizeSpec& spec, std::string_view label,
                                             int tag) {
  return build(spec, label, tag, std::string(), true);
}

// Returns null on a bad spec, an empty path for a real file or a failed system call. An existing
// file at the path is truncated.
Mox::Ptr<TraceFile> TraceFile::build(const SizeSpec& spec, std::string_view label, int tag,
                                     const std::string& path, bool inMemory) {
  if (!specAcceptable(spec)) return nullptr;
  if (!inMemory && path.empty()) return nullptr;
  Mox::Ptr<TraceFile> f(new TraceFile);
  f->path_ = path;
  f->inMemory_ = inMemory;
  f->size_ = imageSize(spec);
  if (inMemory) {
    f->heap_.assign(f->size_, 0);
    // base_ points into heap_, so heap_ must not be resized from here on.
    f->base_ = f->heap_.data();
  } else {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    // Extending the emptied file fills it with zeros, so untouched slots read as empty, just as in
    // the heap case.
    if (::ftruncate(fd, static_cast<off_t>(f->size_)) != 0) {
      ::close(fd);
      return nullptr;
    }
    void* m = ::mmap(nullptr, f->size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // fd_ is set only after the mapping succeeds, so the failure paths must close fd themselves.
    if (m == MAP_FAILED) {
      ::close(fd);
      return nullptr;
    }
    f->fd_ = fd;
    f->base_ = static_cast<uint8_t*>(m);
  }
  f->serial_ = ++lastSerial;
  f->layOut(spec, label, tag);
  return f;
}

// Relies on a zero-filled image: it writes the header and ring table but leaves the slots and
// descriptor area alone.
void TraceFile::layOut(const SizeSpec& spec, std::string_view label, int tag) {
  uint8_t* h = base_;
  std::copy_n(kMagic, sizeof kMagic, h);
  store32(h + kVersion, kFormatVersion);
  store32(h + kHeaderSize, headerSize);
  store32(h + kSlotSize, slotSize);
  store32(h + kPid, static_cast<uint32_t>(::getpid()));
  store64(h + kNextSeq, 0);
  storeDouble(h + kOpenTime, clockNow());
  store32(h + kDescOffset, headerSize);
  store32(h + kDescCapacity, descriptorCapacity);
  store32(h + kDescUsed, 0);
  store32(h + kDescCount, 0);
  store32(h + kTag, static_cast<uint32_t>(tag));
  store32(h + kDescRefused, 0);
  uint32_t offset = headerSize + descriptorCapacity;
  for (unsigned level = 0; level < levelCount; ++level) {
    RingBuf& rb = rings_[level];
    rb.file_ = this;
    rb.level_ = level;
    rb.offset_ = offset;
    rb.slots_ = static_cast<uint32_t>(size_t{spec[level]} * 1024 / slotSize);
    uint8_t* entry = h + kRings + level * kRingEntrySize;
    store32(entry, offset);
    store32(entry + 4, rb.slots_);
    store64(entry + 8, 0);
    offset += rb.slots_ * slotSize;
  }
  // The default is the first level that has slots, or level 0 if rounding left none.
  defaultRing_ = &rings_[0];
  for (RingBuf& rb : rings_) {
    if (rb.slots_) {
      defaultRing_ = &rb;
      break;
    }
  }
  // Stands in for levels out of range; it gets no slots here.
  noRing_.file_ = this;
  // Cut to 31 bytes, which leaves at least one zero byte at the end of the field.
  const size_t n = std::min<size_t>(label.size(), kLabelSize - 1);
  std::copy_n(label.data(), n, h + kLabel);
}

TraceFile::~TraceFile() { close(); }

void TraceFile::close() {
  if (!base_) return;
  // Zeroing the registered ids keeps call sites from using ids of a closed file, since startMsg
  // ignores id 0. The variables must therefore still exist when the file closes.
  for (uint32_t* id : idVars_) *id = 0;
  idVars_.clear();
  if (!inMemory_) {
    ::munmap(base_, size_);
    ::close(fd_);
    fd_ = -1;
  }
  // The null base_ marks the file as closed and makes a second close do nothing. An in-memory file
  // keeps heap_, so image() still returns its contents, while a mapped file then gives an empty
  // span.
  base_ = nullptr;
}

std::span<const uint8_t> TraceFile::image() const {
  if (inMemory_) return {heap_.data(), heap_.size()};
  if (!base_) return {};
  return {base_, size_};
}

RingBuf& TraceFile::ringBuf(unsigned level) { return level < levelCount ? rings_[level] : noRing_; }

uint64_t TraceFile::nextSeq() {
  const uint64_t seq = nextSeq_++;
  store64(base_ + kNextSeq, nextSeq_);
  return seq;
}

// Appends a descriptor and returns its id, or 0 when the file is closed or the area is full. Texts
// are cut to 65535 bytes because their lengths are stored in 16 bits.
uint32_t TraceFile::newMsgId(std::string_view module, uint32_t line, std::string_view typeLetters,
                             std::string_view text) {
  if (!base_) return 0;
  constexpr size_t maxField = 0xffff;
  module = module.substr(0, maxField);
  typeLetters = typeLetters.substr(0, maxField);
  text = text.substr(0, maxField);
  const size_t raw = kDescEntryHeader + module.size() + typeLetters.size() + text.size();
  // Rounds up to a multiple of 4: 20 + 3 + 2 + 5 = 30 becomes 32.
  const size_t entrySize = (raw + 3) & ~size_t{3};
  if (descUsed_ + entrySize > descriptorCapacity) {
    store32(base_ + kDescRefused, load32(base_ + kDescRefused) + 1);
    return 0;
  }
  // Ids run 1, 2, 3 without gaps, since the reader stops at an id out of sequence and finds a
  // descriptor by its position.
  const uint32_t id = descCount_ + 1;
  uint8_t* e = base_ + headerSize + descUsed_;
  std::fill_n(e, entrySize, 0);
  store32(e, static_cast<uint32_t>(entrySize));
  store32(e + 4, id);
  store32(e + 8, line);
  store16(e + 12, static_cast<uint16_t>(module.size()));
  store16(e + 14, static_cast<uint16_t>(typeLetters.size()));
  store16(e + 16, static_cast<uint16_t>(text.size()));
  uint8_t* p = e + kDescEntryHeader;
  p = std::copy(module.begin(), module.end(), p);
  p = std::copy(typeLetters.begin(), typeLetters.end(), p);
  std::copy(text.begin(), text.end(), p);
  descUsed_ += static_cast<uint32_t>(entrySize);
  descCount_ = id;
  // The header totals are raised only after the entry is complete.
  store32(base_ + kDescUsed, descUsed_);
  store32(base_ + kDescCount, descCount_);
  return id;
}

void TraceFile::msgIdArrIs(uint32_t* ids, size_t count) {
  if (!base_) return;
  for (size_t i = 0; i < count; ++i) {
    // Keeps each address once, so registering an array again does not grow the list.
    if (std::find(idVars_.begin(), idVars_.end(), ids + i) == idVars_.end()) {
      idVars_.push_back(ids + i);
    }
  }
}

// ---- opening by name

std::string resolvedPath(const std::string& fileName) {
  std::string name;
  const std::string pid = std::to_string(::getpid());
  for (size_t i = 0; i < fileName.size(); ++i) {
    // Every %d becomes the process id: "trace.%d" in process 42 gives "trace.42".
    if (fileName[i] == '%' && i + 1 < fileName.size() && fileName[i + 1] == 'd') {
      name += pid;
      ++i;
    } else {
      name += fileName[i];
    }
  }
  // Absolute names ignore RAPILOGDIR. A relative one is put under it, so "a" with "/tmp" gives
  // "/tmp/a".
  if (name.empty() || name.front() == '/') return name;
  const char* dir = std::getenv("RAPILOGDIR");
  if (!dir || !*dir) return name;
  std::string path(dir);
  if (path.back() != '/') path += '/';
  return path + name;
}

Handle initialize_handle(const std::string& fileName, const SizeSpec& sizeSpec, const char* text,
                         int tag) {
  const std::string path = resolvedPath(fileName);
  if (path.empty()) return nullptr;
  const std::string_view label = text ? std::string_view(text) : std::string_view();
  Handle f = TraceFile::build(sizeSpec, label, tag, path, memoryFiles);
  return f;
}

}  // namespace Rapilog
