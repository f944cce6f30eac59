/*
 * Puts a recording object in place of the process's trace sink, log sink or fast-trace file and
 * restores the old one on destruction. The setters traceSinkIs and logSinkIs return the sink they
 * replace, which is kept in previous_. Captures of one kind that overlap must end in reverse order
 * of construction, or a sink that is already gone gets installed again. The sinks store lines and
 * messages in arrival order, and the queries scan them in that order.
 */
#include "CaptureSinks.h"

#include <algorithm>

namespace Mox::Testing {

CaptureTraceSink::CaptureTraceSink() : previous_(traceSinkIs(this)) {}

CaptureTraceSink::CaptureTraceSink(std::string_view facilityPattern, std::string_view levels)
    : previous_(traceSinkIs(this)), resetLevels_(true) {
  traceLevelIs(facilityPattern, levels);
}

CaptureTraceSink::~CaptureTraceSink() {
  traceSinkIs(previous_);
  if (resetLevels_) traceLevelsReset();
}

void CaptureTraceSink::write(const TraceLine& line) {
  // A null function is stored as an empty string, because a std::string must not be built from a
  // null pointer.
  lines_.push_back(Line{line.facility, line.level, std::string(line.module), line.line,
                        line.function ? line.function : "", line.text});
}

std::vector<std::string> CaptureTraceSink::texts(std::string_view facility) const {
  std::vector<std::string> out;
  for (const Line& l : lines_) {
    if (facility.empty() || l.facility == facility) out.push_back(l.text);
  }
  return out;
}

size_t CaptureTraceSink::count(std::string_view part) const {
  return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) {
    return l.text.find(part) != std::string::npos;
  }));
}

const CaptureTraceSink::Line* CaptureTraceSink::find(std::string_view part) const {
  for (const Line& l : lines_) {
    // The pointer leads into lines_, so a later write or clear can invalidate it.
    if (l.text.find(part) != std::string::npos) return &l;
  }
  return nullptr;
}

CaptureLogSink::CaptureLogSink() : previous_(logSinkIs(this)) {}

CaptureLogSink::~CaptureLogSink() { logSinkIs(previous_); }

void CaptureLogSink::write(const LogHandle& handle, uint64_t key, const std::string& message) {
  messages_.push_back(Message{handle.name(), handle.severity(), message, key});
}

size_t CaptureLogSink::count(std::string_view name) const {
  return static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(),
                                           [&](const Message& m) { return m.name == name; }));
}

std::vector<std::string> CaptureLogSink::texts(std::string_view name) const {
  std::vector<std::string> out;
  for (const Message& m : messages_) {
    if (name.empty() || m.name == name) out.push_back(m.text);
  }
  return out;
}

CaptureFastTrace::CaptureFastTrace(const Rapilog::SizeSpec& spec)
    : file_(Rapilog::TraceFile::newMemoryFile(spec)), previous_(Rapilog::theTraceFile) {
  // The old file is already saved in previous_ by the initializer list, which runs before this
  // replaces it.
  Rapilog::theTraceFileIs(file_);
}

CaptureFastTrace::~CaptureFastTrace() { Rapilog::theTraceFileIs(previous_); }

}  // namespace Mox::Testing
