// Reading fast-trace files back: the descriptors and the records still held
// in the rings, in the order they were written. The reader checks every
// offset and length against the image, so a damaged or foreign file is
// refused or read as far as it is sound.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Rapilog/Rapilog.h"

namespace Rapilog {

struct Descriptor {
  uint32_t id = 0;
  std::string module;
  uint32_t line = 0;
  std::string typeLetters;
  std::string text;
};

struct Value {
  char type = 0;        // its type letter
  uint64_t number = 0;  // 'b', 's', 'i', 'q', 'I'
  std::string text;     // 'p'
};

struct Record {
  unsigned level = 0;
  uint64_t seq = 0;
  double time = 0.0;
  uint32_t msgId = 0;
  bool truncated = false;  // the writer cut its values short
  std::vector<Value> values;
};

class FileImage {
 public:
  // Decodes an image; nullopt (with the reason in `error`) when it is not a
  // fast-trace file this reader understands.
  static std::optional<FileImage> parse(std::span<const uint8_t> bytes,
                                        std::string* error = nullptr);
  static std::optional<FileImage> readFile(const std::string& path, std::string* error = nullptr);
  static std::optional<FileImage> of(const TraceFile& file, std::string* error = nullptr);

  uint32_t pid() const { return pid_; }
  double openTime() const { return openTime_; }
  const std::string& label() const { return label_; }
  int tag() const { return tag_; }
  uint32_t descriptorsRefused() const { return refused_; }
  uint32_t slotCount(unsigned level) const { return level < levelCount ? slots_[level] : 0; }

  const std::vector<Descriptor>& descriptors() const { return descriptors_; }
  const Descriptor* descriptor(uint32_t id) const;
  // Every record held, oldest first.
  const std::vector<Record>& records() const { return records_; }

  // The record's descriptor text with its values in place of the "%s"
  // placeholders ("?" for a value cut short; placeholders without a type
  // letter stay); values beyond the placeholders follow, a blank before each.
  std::string text(const Record& r) const;

 private:
  uint32_t pid_ = 0;
  double openTime_ = 0.0;
  std::string label_;
  int tag_ = 0;
  uint32_t refused_ = 0;
  uint32_t slots_[levelCount] = {};
  std::vector<Descriptor> descriptors_;  // by id - 1
  std::vector<Record> records_;
};

// A value as text: numbers in decimal, 'I' in dotted form, strings with
// unprintable bytes written as \xNN.
std::string valueText(const Value& v);

// The texts of every record of `file`, oldest first (empty when unreadable).
std::vector<std::string> recordTexts(const TraceFile& file);

}  // namespace Rapilog
