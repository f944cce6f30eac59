// Trace facilities and trace points.
//
// A TraceHandle names a trace facility. Handles made with the same name share
// one facility, wherever they are defined. A facility is enabled level by
// level, levels 0 to 9; traceLevelIs() sets the levels of every facility
// whose name matches a pattern, now and for facilities made later.
//
// A trace point
//   MOX_TRACE(handle, 8, "CoreSm::handleGroup: " << group << " intf " << intf);
// does two things:
//  - while the process fast-trace file (Rapilog::theTraceFile) is open, it
//    writes a record of the call site there, on the ring of its level. The
//    site's descriptor is registered in that file once: the module and line,
//    and the facility's name, a blank and the point's text with "%s" for
//    each streamed value. The record carries no values.
//  - only while the facility is enabled at that level (or coverage output is
//    on) it builds the text in a string stream and hands it to traceHelper(),
//    which passes it to the trace sink. Otherwise the operands are not
//    evaluated.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Rapilog {
class TraceFile;
extern TraceFile* theTraceFile;
}  // namespace Rapilog

namespace Mox {

inline constexpr int traceLevelMax = 9;
inline constexpr uint16_t traceAllLevels = (1u << (traceLevelMax + 1)) - 1;

// One named facility; made and kept by the registry for the whole process.
struct TraceFacility {
  std::string name;
  uint16_t levels = 0;       // bit n: level n enabled
  uint16_t startLevels = 0;  // the levels before any traceLevelIs
};

class TraceHandle {
 public:
  // `enabledAtStart` true enables the facility at every level from the start
  // (traceLevelIs may change that later).
  explicit TraceHandle(const std::string& name, bool enabledAtStart = false);

  const std::string& name() const { return facility_->name; }
  bool enabled(int level) const {
    return level >= 0 && level <= traceLevelMax && ((facility_->levels >> level) & 1u);
  }
  uint16_t levels() const { return facility_->levels; }
  // Sets the levels of the shared facility.
  void levelsIs(uint16_t levels) const;

 private:
  TraceFacility* facility_;
};

// Sets the levels of every facility whose name matches `pattern` ('*' any
// run of characters, '?' any one) to `levels`, a list such as "0-9", "8" or
// "0,5-7" ("" for none). Rules apply in the order given, to facilities that
// exist and to those made later. False, with nothing changed, when `levels`
// does not read.
bool traceLevelIs(std::string_view pattern, std::string_view levels);
// A list of "pattern/levels" entries separated by ';' or blanks, for example
// "IgmpSnooping*/0-9;IgmpQuerier/8": each entry a facility pattern (letters,
// digits, _ . : - and the wildcards * ?) and a level list as traceLevelIs
// takes it (empty: none, "IgmpSnooping/" switches it off). False, with
// nothing changed, when an entry does not read or there is none.
bool traceSettingsIs(std::string_view settings);
// Whether `settings` reads so; false with the entry and the reason in
// `error` when it does not. `entries` (may be null) gets each entry's
// pattern and levels.
bool traceSettingsCheck(std::string_view settings, std::string* error,
                        std::vector<std::pair<std::string_view, std::string_view>>* entries = nullptr);
// Forgets every rule; each facility is back to its start levels.
void traceLevelsReset();
// Reads a level list; false when it does not read.
bool traceLevelsParse(std::string_view text, uint16_t* levels);
bool traceNameMatches(std::string_view pattern, std::string_view name);

// Coverage output: every trace point builds its text, enabled or not (only
// enabled ones reach the sink).
void traceCoverageIs(bool on);
namespace detail {
extern bool traceCoverage;
// What a trace point may have to do, so that one that has nothing to do
// costs a load and a test: bit n is set while level n of some facility (or
// of a rule that facilities made later will take) is enabled; kTraceGateFile
// while the process fast-trace file is set; kTraceGateCoverage while coverage
// output is on. Kept up to date by everything that changes those.
extern uint32_t traceGate;
inline constexpr uint32_t kTraceGateFile = 1u << 16;
inline constexpr uint32_t kTraceGateCoverage = 1u << 17;
void traceGateUpdate();
}

struct TraceLine {
  const std::string& facility;
  int level;
  std::string_view module;  // the source file's name without directory or extension
  int line;
  const char* function;
  const std::string& text;
};

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void write(const TraceLine& line) = 0;
};

// Writes each line to a file descriptor:
//   "HH:MM:SS.uuuuuu Facility/8 Module:123 text"
class FdTraceSink : public TraceSink {
 public:
  explicit FdTraceSink(int fd, bool owned = false) : fd_(fd), owned_(owned) {}
  ~FdTraceSink() override;
  // A sink appending to the file at `path`; null when it cannot be opened.
  static std::unique_ptr<FdTraceSink> openPath(const std::string& path);
  void write(const TraceLine& line) override;

 private:
  int fd_;
  bool owned_;
};

// Installs `sink` (not owned; null: standard error) and returns the one it
// replaces (null for standard error).
TraceSink* traceSinkIs(TraceSink* sink);

// Hands one built trace line to the sink, when `facility` is enabled at `level`.
void traceHelper(const TraceHandle& facility, int level, const char* file, int line,
                 const char* function, const std::string& text);

// A trace point's call site, for its record in the process fast-trace file.
struct TraceSite {
  const char* file;
  int line;
  const char* text;  // the point's stream expression as written
  uint64_t fileSerial;
  uint32_t msgId;
};
void traceRecord(TraceSite& site, const TraceHandle& facility, int level);

// The descriptor text of a stream expression: string and character literals
// as they read, "%s" for every other operand, '%' doubled.
std::string traceSiteText(std::string_view streamExpression);

}  // namespace Mox

#define MOX_TRACE(handle, level, ...)                                                             \
  do {                                                                                            \
    static ::Mox::TraceSite moxTraceSite{__FILE__, __LINE__, #__VA_ARGS__, 0, 0};                 \
    const int moxTraceLevel = (level);                                                            \
    if (__builtin_expect((::Mox::detail::traceGate &                                              \
                          ((1u << (unsigned(moxTraceLevel) & 15u)) |                              \
                           ::Mox::detail::kTraceGateFile | ::Mox::detail::kTraceGateCoverage)) != \
                             0,                                                                   \
                         0)) {                                                                    \
      const ::Mox::TraceHandle& moxTraceHandle = (handle);                                        \
      if (::Rapilog::theTraceFile) ::Mox::traceRecord(moxTraceSite, moxTraceHandle, moxTraceLevel); \
      if (moxTraceHandle.enabled(moxTraceLevel) || ::Mox::detail::traceCoverage) {                \
        std::ostringstream moxTraceStream;                                                        \
        moxTraceStream << __VA_ARGS__;                                                            \
        ::Mox::traceHelper(moxTraceHandle, moxTraceLevel, __FILE__, __LINE__, __func__,           \
                           moxTraceStream.str());                                                 \
      }                                                                                           \
    }                                                                                             \
  } while (false)
