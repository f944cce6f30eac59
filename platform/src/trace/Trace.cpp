/*
 * Switches trace points on and off by facility name and level, and carries their output to a text
 * sink and to a Rapilog trace file. Settings text is checked as a whole, then its entries become
 * rules that are applied to the registered facilities and replayed for facilities registered
 * later. A change of levels, rules or coverage ends by rebuilding one gate word from the shared
 * registry. traceHelper passes a finished line to the current sink, while traceRecord writes just
 * a message id whose text traceSiteText derived once from the source expression.
 */
#include "Mox/Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "Rapilog/Rapilog.h"

namespace Mox {

namespace detail {
bool traceCoverage = false;
// Rebuilt from scratch by traceGateUpdate, so a level bit disappears once no facility and no rule
// holds it.
uint32_t traceGate = 0;
}

namespace {

struct Rule {
  std::string pattern;
  // Bit n stands for level n, so levels 0 to 9 fit.
  uint16_t levels;
};

// Facilities live for the whole process, so that trace points running while
// static objects are destroyed still find theirs.
struct Registry {
  // Entries are added but not erased by the code below, so the facility pointers kept in handles
  // stay valid.
  std::map<std::string, TraceFacility*, std::less<>> facilities;
  // Kept in order of arrival, because a later match overrides an earlier one.
  std::vector<Rule> rules;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// A matching rule replaces the mask and does not add to it. If one rule gives levels 1-2 and a
// later one gives level 5, and both match, the result is 0x20 alone.
uint16_t levelsByRules(const TraceFacility& f) {
  uint16_t levels = f.startLevels;
  for (const Rule& rule : registry().rules) {
    if (traceNameMatches(rule.pattern, f.name)) levels = rule.levels;
  }
  return levels;
}

TraceSink* currentSink = nullptr;

TraceSink& sink() {
  // Never deleted, so lines written during static destruction still have somewhere to go.
  static FdTraceSink* standardError = new FdTraceSink(2);
  return currentSink ? *currentSink : *standardError;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Index of the quote that closes the literal opened at `open`.
size_t literalEnd(std::string_view s, size_t open) {
  const char quote = s[open];
  // A backslash takes the next character with it, so an escaped quote does not close the literal.
  // An unterminated literal yields s.size() or one more, which is why callers must not test for
  // equality with the size.
  size_t i = open + 1;
  while (i < s.size() && s[i] != quote) i += s[i] == '\\' ? 2 : 1;
  return i;
}

char unescaped(char c) {
  switch (c) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    case '0':
      return '\0';
    default:
      return c;
  }
}

// When `operand` is made only of string or character literals, appends what
// they read as and returns true.
bool appendLiterals(std::string_view operand, std::string* out) {
  if (operand.empty()) return false;
  // Collected apart, so that out is unchanged when a later part of the operand turns out not to be
  // a literal.
  std::string text;
  size_t i = 0;
  while (i < operand.size()) {
    // Adjacent literals join, as they do in C++.
    if (isBlank(operand[i])) {
      ++i;
      continue;
    }
    if (operand[i] != '"' && operand[i] != '\'') return false;
    const size_t end = literalEnd(operand, i);
    if (end >= operand.size()) return false;
    for (size_t j = i + 1; j < end; ++j) {
      char c = operand[j];
      if (c == '\\' && j + 1 < end) c = unescaped(operand[++j]);
      // The finished text also holds %s for run-time operands, so a literal percent sign is
      // doubled to stay distinct: 50% becomes 50%%.
      if (c == '%') text += '%';
      text += c;
    }
    i = end + 1;
  }
  *out += text;
  return true;
}

}  // namespace

namespace detail {
void traceGateUpdate() {
  const Registry& r = registry();
  uint32_t gate = 0;
  for (const auto& [name, f] : r.facilities) gate |= f->levels;
  // Rules count even while no registered facility matches them.
  for (const Rule& rule : r.rules) gate |= rule.levels;
  // The pointer is sampled here, so a change of trace file reaches the gate at the next update.
  // Whether the file is open is left to traceRecord.
  if (Rapilog::theTraceFile) gate |= kTraceGateFile;
  if (traceCoverage) gate |= kTraceGateCoverage;
  traceGate = gate;
}
}  // namespace detail

// Stores no rule, so the next matching rule or traceLevelsReset replaces what is set here.
void TraceHandle::levelsIs(uint16_t levels) const {
  facility_->levels = levels & traceAllLevels;
  detail::traceGateUpdate();
}

// Handles with the same name share one facility, which the first of them creates.
TraceHandle::TraceHandle(const std::string& name, bool enabledAtStart) {
  Registry& r = registry();
  auto it = r.facilities.find(name);
  if (it == r.facilities.end()) {
    auto* f = new TraceFacility{name, 0, 0};
    it = r.facilities.emplace(name, f).first;
    f->levels = levelsByRules(*f);
  }
  facility_ = it->second;
  // Start levels only widen: a later handle that passes false leaves them alone. The rules are
  // replayed on the wider base, which also replaces a mask set through levelsIs.
  if (enabledAtStart && facility_->startLevels != traceAllLevels) {
    facility_->startLevels = traceAllLevels;
    facility_->levels = levelsByRules(*facility_);
  }
  detail::traceGateUpdate();
}

// On a mismatch the last star swallows one more character of name and matching resumes behind it;
// earlier stars need no retry. For pattern a*bc and name abbc, the star first takes nothing, c
// fails on the second b, the star then takes the first b, and bc matches the rest.
bool traceNameMatches(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Whatever is left in the pattern besides trailing stars would need more characters than name
  // has.
  return p == pattern.size();
}

// Empty text is valid and means no levels. The text 0,3-5 gives 1 + 8 + 16 + 32 = 0x39. On failure
// levels is not written.
bool traceLevelsParse(std::string_view text, uint16_t* levels) {
  uint16_t mask = 0;
  if (text.empty()) {
    *levels = 0;
    return true;
  }
  size_t i = 0;
  auto digit = [&](int* v) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    *v = text[i++] - '0';
    return true;
  };
  while (true) {
    int low = 0, high = 0;
    if (!digit(&low)) return false;
    high = low;
    if (i < text.size() && text[i] == '-') {
      ++i;
      if (!digit(&high) || high < low) return false;
    }
    for (int l = low; l <= high; ++l) mask |= uint16_t(1u << l);
    // The text may end only after an item; a trailing comma goes round again and fails for want of
    // a digit.
    if (i == text.size()) break;
    if (text[i++] != ',') return false;
  }
  *levels = mask;
  return true;
}

bool traceLevelIs(std::string_view pattern, std::string_view levels) {
  uint16_t mask = 0;
  if (!traceLevelsParse(levels, &mask)) return false;
  Registry& r = registry();
  // Rules pile up until traceLevelsReset; repeating a pattern adds another rule, which wins by
  // being last.
  r.rules.push_back(Rule{std::string(pattern), mask});
  for (auto& [name, f] : r.facilities) {
    if (traceNameMatches(pattern, name)) f->levels = mask;
  }
  detail::traceGateUpdate();
  return true;
}

namespace {

// A character a facility pattern may hold: what facility names are made of,
// and the wildcards.
bool patternChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == ':' || c == '-' || c == '*' || c == '?';
}

}  // namespace

// The pairs put in entries are views into settings and last no longer than that text. On failure
// entries may already hold the pairs that came before the bad one.
bool traceSettingsCheck(std::string_view settings, std::string* error,
                        std::vector<std::pair<std::string_view, std::string_view>>* entries) {
  auto bad = [&](std::string_view entry, const std::string& why) {
    if (error) *error = "'" + std::string(entry) + "': " + why;
    return false;
  };
  size_t i = 0, count = 0;
  while (i < settings.size()) {
    if (settings[i] == ';' || isBlank(settings[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < settings.size() && settings[end] != ';' && !isBlank(settings[end])) ++end;
    const std::string_view entry = settings.substr(i, end - i);
    // A second slash ends up in the levels, where the parser refuses it.
    const size_t slash = entry.find('/');
    if (slash == std::string_view::npos) return bad(entry, "expected FACILITY/LEVELS");
    const std::string_view pattern = entry.substr(0, slash), levels = entry.substr(slash + 1);
    if (pattern.empty()) return bad(entry, "no facility before the '/'");
    for (char c : pattern) {
      if (!patternChar(c)) {
        return bad(entry, "a facility pattern holds letters, digits, _ . : - and the wildcards * ?");
      }
    }
    uint16_t mask = 0;
    if (!traceLevelsParse(levels, &mask)) {
      return bad(entry, "levels are digits 0 to 9, ranges LOW-HIGH and lists of them separated by ','");
    }
    if (entries) entries->emplace_back(pattern, levels);
    ++count;
    i = end;
  }
  if (count == 0) {
    if (error) *error = "no FACILITY/LEVELS entry";
    return false;
  }
  return true;
}

// Checking everything before applying anything means that one bad entry leaves all facilities as
// they were. Entries apply from left to right, so the last match wins.
bool traceSettingsIs(std::string_view settings) {
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  if (!traceSettingsCheck(settings, nullptr, &entries)) return false;
  for (const auto& [pattern, levels] : entries) traceLevelIs(pattern, levels);
  return true;
}

void traceLevelsReset() {
  Registry& r = registry();
  r.rules.clear();
  for (auto& [name, f] : r.facilities) f->levels = f->startLevels;
  detail::traceGateUpdate();
}

void traceCoverageIs(bool on) {
  detail::traceCoverage = on;
  detail::traceGateUpdate();
}

// Returns the previous sink so that the caller can put it back. Null selects standard error, and
// the sink stays the caller's to delete.
TraceSink* traceSinkIs(TraceSink* s) { return std::exchange(currentSink, s); }

void traceHelper(const TraceHandle& facility, int level, const char* file, int line,
                 const char* function, const std::string& text) {
  if (!facility.enabled(level)) return;
  sink().write(TraceLine{facility.name(), level, Rapilog::moduleName(file), line, function, text});
}

void traceRecord(TraceSite& site, const TraceHandle& facility, int level) {
  Rapilog::TraceFile* f = Rapilog::theTraceFile;
  if (!f || !f->isOpen()) return;
  // A message id belongs to one trace file. When the serial differs, the site registers its text
  // with the current file, so that cost is paid once per site and file.
  if (site.fileSerial != f->serial()) {
    site.msgId = f->newMsgId(Rapilog::moduleName(site.file), static_cast<uint32_t>(site.line), "",
                             facility.name() + " " + traceSiteText(site.text));
    site.fileSerial = f->serial();
  }
  // An id of zero leaves nothing to write, and a negative level would become a huge ring buffer
  // index in the cast below.
  if (!site.msgId || level < 0) return;
  Rapilog::RingBuf& rb = f->ringBuf(static_cast<unsigned>(level));
  rb.startMsg(site.msgId);
  rb.endMsg();
}

// Splits the expression at each << outside brackets and literals. For "got " << n << " of " << f(a
// << b) the result is: got %s of %s.
std::string traceSiteText(std::string_view expr) {
  std::string out;
  int depth = 0;
  size_t start = 0;
  auto operand = [&](std::string_view op) {
    op = trimmed(op);
    if (!appendLiterals(op, &out)) out += "%s";
  };
  for (size_t i = 0; i < expr.size(); ++i) {
    const char c = expr[i];
    if (c == '"' || c == '\'') {
      i = literalEnd(expr, i);
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (depth == 0 && c == '<' && i + 1 < expr.size() && expr[i + 1] == '<') {
      operand(expr.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  operand(expr.substr(start));
  return out;
}

FdTraceSink::~FdTraceSink() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

std::unique_ptr<FdTraceSink> FdTraceSink::openPath(const std::string& path) {
  // With O_APPEND each write goes to the current end of the file, so existing lines are kept.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::make_unique<FdTraceSink>(fd, true);
}

// Builds the whole line before writing, in the form 09:05:03.000042 Facility/3 Module:17 text. The
// function name is not printed.
void FdTraceSink::write(const TraceLine& line) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%06ld ", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<long>(ts.tv_nsec / 1000));
  std::string out(stamp);
  out += line.facility;
  out += '/';
  out += std::to_string(line.level);
  out += ' ';
  out += line.module;
  out += ':';
  out += std::to_string(line.line);
  out += ' ';
  out += line.text;
  out += '\n';
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
    // An interrupted write is retried from the same place; after another error the rest of the
    // line is dropped without a report.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace Mox
