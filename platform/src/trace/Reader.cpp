/*
 * Decodes a trace image, from a file on disk or a live TraceFile, into descriptors and records,
 * and renders records as text. parse checks the header first, then reads the descriptors, because
 * a record's payload can be split into values only by its descriptor's type letters. A damaged
 * header or table fails the whole parse, while a bad descriptor or slot costs only itself or the
 * descriptors after it. Records from all rings end up in one list ordered by sequence number.
 */
#include "Rapilog/Reader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "BigEndian.h"

namespace Rapilog {

using namespace detail;

namespace {

// Lets a caller set the reason and return in one statement; error may be null.
std::nullopt_t fail(std::string* error, const char* why) {
  if (error) *error = why;
  return std::nullopt;
}

// Decodes the payload by the type letters; stops at the first value that
// does not fit or an unknown letter.
std::vector<Value> decodeValues(const uint8_t* p, size_t len, const std::string& letters,
                                bool* cut) {
  std::vector<Value> values;
  size_t pos = 0;
  for (char letter : letters) {
    Value v;
    v.type = letter;
    unsigned bytes = 0;
    // The widths must match what the put overloads write: 1, 2, 4 or 8 bytes, or a 2-byte length
    // followed by the text for 'p'.
    switch (letter) {
      case 'b':
        bytes = 1;
        break;
      case 's':
        bytes = 2;
        break;
      case 'i':
      case 'I':
        bytes = 4;
        break;
      case 'q':
        bytes = 8;
        break;
      case 'p': {
        if (pos + 2 > len) {
          *cut = true;
          return values;
        }
        const size_t n = load16(p + pos);
        // With 6 bytes left, a stored length of 5 needs 7, so decoding stops and keeps the values
        // read so far.
        if (pos + 2 + n > len) {
          *cut = true;
          return values;
        }
        v.text.assign(reinterpret_cast<const char*>(p + pos + 2), n);
        pos += 2 + n;
        values.push_back(std::move(v));
        continue;
      }
      default:
        *cut = true;
        return values;
    }
    if (pos + bytes > len) {
      *cut = true;
      return values;
    }
    v.number = load(p + pos, bytes);
    pos += bytes;
    values.push_back(std::move(v));
  }
  return values;
}

}  // namespace

std::optional<FileImage> FileImage::parse(std::span<const uint8_t> bytes, std::string* error) {
  const uint8_t* b = bytes.data();
  const uint64_t size = bytes.size();
  // Comes first because the checks below read header fields at fixed offsets.
  if (size < headerSize) return fail(error, "too short for a fast-trace header");
  if (!std::equal(std::begin(kMagic), std::end(kMagic), b)) {
    return fail(error, "not a fast-trace file");
  }
  if (load32(b + kVersion) != kFormatVersion) {
    return fail(error, "unknown fast-trace format version");
  }
  const uint32_t hdrSize = load32(b + kHeaderSize);
  const uint32_t slot = load32(b + kSlotSize);
  // The lower bound on slot also keeps slot - slotHeaderSize from wrapping in the record loop.
  if (hdrSize < headerSize || hdrSize > size || slot < slotHeaderSize || slot > 0x10000) {
    return fail(error, "damaged fast-trace header");
  }
  FileImage img;
  img.pid_ = load32(b + kPid);
  img.openTime_ = loadDouble(b + kOpenTime);
  img.tag_ = static_cast<int>(load32(b + kTag));
  img.refused_ = load32(b + kDescRefused);
  const char* label = reinterpret_cast<const char*>(b + kLabel);
  // The label ends at the first zero byte, or after 32 bytes if there is none.
  img.label_.assign(label, std::find(label, label + kLabelSize, '\0'));

  // Widened to 64 bits so that the sum of two 32-bit fields cannot wrap and slip past the check.
  const uint64_t descOffset = load32(b + kDescOffset);
  const uint64_t descCapacity = load32(b + kDescCapacity);
  const uint64_t descUsed = load32(b + kDescUsed);
  if (descOffset + descCapacity > size || descUsed > descCapacity) {
    return fail(error, "damaged descriptor area");
  }
  for (uint64_t pos = 0; pos + kDescEntryHeader <= descUsed;) {
    const uint8_t* e = b + descOffset + pos;
    const uint64_t entrySize = load32(e);
    const uint32_t id = load32(e + 4);
    const size_t moduleLen = load16(e + 12);
    const size_t typesLen = load16(e + 14);
    const size_t textLen = load16(e + 16);
    // An entry size below the header size is refused, and with it zero, which would leave pos
    // where it is and loop forever. Ids must be consecutive from 1 because descriptor() uses id -
    // 1 as the index.
    if (entrySize < kDescEntryHeader || pos + entrySize > descUsed ||
        kDescEntryHeader + moduleLen + typesLen + textLen > entrySize ||
        id != img.descriptors_.size() + 1) {
      break;  // the rest of the area cannot be trusted
    }
    const char* p = reinterpret_cast<const char*>(e + kDescEntryHeader);
    Descriptor d;
    d.id = id;
    d.line = load32(e + 8);
    d.module.assign(p, moduleLen);
    d.typeLetters.assign(p + moduleLen, typesLen);
    d.text.assign(p + moduleLen + typesLen, textLen);
    img.descriptors_.push_back(std::move(d));
    pos += entrySize;
  }

  for (unsigned level = 0; level < levelCount; ++level) {
    const uint8_t* entry = b + kRings + level * kRingEntrySize;
    const uint64_t offset = load32(entry);
    const uint64_t slots = load32(entry + 4);
    // Done in 64 bits: 32-bit slots times at most 0x10000 stays below 2^48, so the sum cannot
    // wrap.
    if (offset + slots * slot > size) {
      return fail(error, "damaged ring table");
    }
    img.slots_[level] = static_cast<uint32_t>(slots);
    for (uint64_t i = 0; i < slots; ++i) {
      const uint8_t* s = b + offset + i * slot;
      Record r;
      r.msgId = load32(s);
      // Zero marks a slot never used or a message started but not ended.
      if (r.msgId == 0) continue;
      const size_t len = load16(s + 4);
      if (len > slot - slotHeaderSize) continue;
      r.level = level;
      r.truncated = (s[6] & 1) != 0;
      r.seq = load64(s + 8);
      r.time = loadDouble(s + 16);
      // A record whose descriptor is missing is kept without values, and text() then shows its
      // number.
      if (const Descriptor* d = img.descriptor(r.msgId)) {
        bool cut = false;
        // Truncated covers both cases: the writer ran out of room, or the payload ends before the
        // type letters do.
        r.values = decodeValues(s + slotHeaderSize, len, d->typeLetters, &cut);
        r.truncated = r.truncated || cut;
      }
      img.records_.push_back(std::move(r));
    }
  }
  // Within a ring the slots wrap, so slot order is not time order, and the rings were read one
  // after another. The sequence number restores the order of writing.
  std::stable_sort(img.records_.begin(), img.records_.end(),
                   [](const Record& a, const Record& c) { return a.seq < c.seq; });
  return img;
}

std::optional<FileImage> FileImage::readFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(error, "cannot open the file");
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) return fail(error, "cannot read the file");
  return parse(bytes, error);
}

std::optional<FileImage> FileImage::of(const TraceFile& file, std::string* error) {
  return parse(file.image(), error);
}

const Descriptor* FileImage::descriptor(uint32_t id) const {
  if (id == 0 || id > descriptors_.size()) return nullptr;
  // Points into descriptors_, so it is valid only as long as this image is.
  return &descriptors_[id - 1];
}

std::string valueText(const Value& v) {
  switch (v.type) {
    case 'I': {
      char buf[16];
      // The number holds the first octet in its top byte: 0x0a000001 prints as 10.0.0.1. The
      // longest form is 15 characters, which with the terminator fills buf.
      std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned(v.number >> 24) & 0xff,
                    unsigned(v.number >> 16) & 0xff, unsigned(v.number >> 8) & 0xff,
                    unsigned(v.number) & 0xff);
      return buf;
    }
    case 'p': {
      std::string out;
      for (unsigned char c : v.text) {
        // Backslash is escaped too, so a \x sequence in the output always stands for a stored
        // byte. A newline becomes \x0a.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
          out += static_cast<char>(c);
        } else {
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        }
      }
      return out;
    }
    default:
      return std::to_string(v.number);
  }
}

std::string FileImage::text(const Record& r) const {
  std::string out;
  size_t next = 0;
  if (const Descriptor* d = descriptor(r.msgId)) {
    const std::string& t = d->text;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == 's') {
        // A value cut short shows as "?"; a site that records no values keeps
        // its placeholders.
        if (next < r.values.size()) {
          out += valueText(r.values[next]);
        } else {
          out += next < d->typeLetters.size() ? "?" : "%s";
        }
        // Advances even when no value was left, so each later placeholder is checked against its
        // own type letter.
        ++next;
        ++i;
      } else if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == '%') {
        out += '%';
        ++i;
      } else {
        out += t[i];
      }
    }
  } else {
    out = "<message " + std::to_string(r.msgId) + ">";
  }
  // Values without a placeholder are appended: "got %s" with 3 and 4 gives "got 3 4".
  for (; next < r.values.size(); ++next) out += " " + valueText(r.values[next]);
  return out;
}

std::vector<std::string> recordTexts(const TraceFile& file) {
  std::vector<std::string> texts;
  // An image that does not parse gives an empty list, the same as one without records.
  if (auto img = FileImage::of(file)) {
    for (const Record& r : img->records()) texts.push_back(img->text(r));
  }
  return texts;
}

}  // namespace Rapilog
