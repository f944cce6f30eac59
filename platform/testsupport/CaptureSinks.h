// Test doubles for trace, log and fast-trace output. Each installs itself when
// constructed and puts back what it replaced when destroyed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Mox/Log.h"
#include "Mox/Trace.h"
#include "Rapilog/Rapilog.h"
#include "Rapilog/Reader.h"

namespace Mox::Testing {

// Records every trace line that reaches the sink. Given a facility pattern,
// it also enables the matching facilities at `levels` and, when destroyed,
// resets every facility's levels.
class CaptureTraceSink : public TraceSink {
 public:
  struct Line {
    std::string facility;
    int level;
    std::string module;
    int line;
    std::string function;
    std::string text;
  };

  CaptureTraceSink();
  explicit CaptureTraceSink(std::string_view facilityPattern, std::string_view levels = "0-9");
  ~CaptureTraceSink() override;
  CaptureTraceSink(const CaptureTraceSink&) = delete;
  CaptureTraceSink& operator=(const CaptureTraceSink&) = delete;

  void write(const TraceLine& line) override;

  const std::vector<Line>& lines() const { return lines_; }
  // The texts of all lines, or of the lines of one facility.
  std::vector<std::string> texts(std::string_view facility = {}) const;
  // Lines whose text contains `part`.
  size_t count(std::string_view part) const;
  bool contains(std::string_view part) const { return count(part) > 0; }
  // The first line whose text contains `part`, or null.
  const Line* find(std::string_view part) const;
  void clear() { lines_.clear(); }

 private:
  TraceSink* previous_;
  bool resetLevels_ = false;
  std::vector<Line> lines_;
};

// Records every log message written.
class CaptureLogSink : public LogSink {
 public:
  struct Message {
    std::string name;
    LogSeverity severity;
    std::string text;
    uint64_t key;  // the repeat key it was written under
  };

  CaptureLogSink();
  ~CaptureLogSink() override;
  CaptureLogSink(const CaptureLogSink&) = delete;
  CaptureLogSink& operator=(const CaptureLogSink&) = delete;

  void write(const LogHandle& handle, uint64_t key, const std::string& message) override;

  const std::vector<Message>& messages() const { return messages_; }
  // Messages of the log message named `name`.
  size_t count(std::string_view name) const;
  // The texts of all messages, or of those named `name`.
  std::vector<std::string> texts(std::string_view name = {}) const;
  void clear() { messages_.clear(); }

 private:
  LogSink* previous_;
  std::vector<Message> messages_;
};

// A memory fast-trace file installed as the process file (Rapilog::theTraceFile).
class CaptureFastTrace {
 public:
  explicit CaptureFastTrace(const Rapilog::SizeSpec& spec = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4});
  ~CaptureFastTrace();
  CaptureFastTrace(const CaptureFastTrace&) = delete;
  CaptureFastTrace& operator=(const CaptureFastTrace&) = delete;

  Rapilog::TraceFile& file() { return *file_; }
  // The texts of the records held, oldest first.
  std::vector<std::string> texts() const { return Rapilog::recordTexts(*file_); }

 private:
  Mox::Ptr<Rapilog::TraceFile> file_;
  Mox::Ptr<Rapilog::TraceFile> previous_;
};

// While it lives, Rapilog::initialize_handle makes memory files.
class MemoryRapilog {
 public:
  MemoryRapilog() : previous_(Rapilog::memoryBackend()) { Rapilog::memoryBackendIs(true); }
  ~MemoryRapilog() { Rapilog::memoryBackendIs(previous_); }
  MemoryRapilog(const MemoryRapilog&) = delete;
  MemoryRapilog& operator=(const MemoryRapilog&) = delete;

 private:
  bool previous_;
};

}  // namespace Mox::Testing
