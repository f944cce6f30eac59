// System log messages.
//
// A LogHandle describes one message, defined once at load:
//   static Mox::LogHandle groupLimitExceeded("IGMPSNOOPING_GROUP_LIMIT_EXCEEDED",
//       Mox::LogSeverity::warning, "IGMP group limit of %d groups exceeded in VLAN %d",
//       explanation, recommendedAction, 0.0, 1.0, 0);
// and is written with Mox::log(handle, arguments...), one to four arguments,
// each given to its "%d" in its stream text form.
//
// Repeats are limited per repeat key. The key of a call is made from the text
// of the first rateLimitArgs() arguments and the message's idHash(), so calls
// whose leading arguments read alike are limited together (with 0 leading
// arguments the message is limited as a whole). Each key has a budget of
// `burst` messages (at least 1) that refills at one message per `minInterval`
// seconds; a `minInterval` of 0 or less puts no limit on the message.
//
// Mox::log formats only the key's arguments before asking okToLog(), the
// others only for a message that will be written.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace Mox {

// The severities of the system log, numbered as it numbers them.
enum class LogSeverity : uint8_t {
  emergency = 0,
  alert = 1,
  critical = 2,
  error = 3,
  warning = 4,
  notice = 5,
  info = 6,
  debug = 7,
};

// The recommended action of a message that asks for none.
inline constexpr char NoActionRequired[] = "No action is required.";

class LogHandle {
 public:
  using Key = uint64_t;

  LogHandle(std::string name, LogSeverity severity, std::string format, std::string explanation,
            std::string recommendedAction, double minInterval, double burst, uint8_t rateLimitArgs);
  LogHandle(const LogHandle&) = delete;
  LogHandle& operator=(const LogHandle&) = delete;

  const std::string& name() const { return name_; }
  LogSeverity severity() const { return severity_; }
  const std::string& format() const { return format_; }
  const std::string& explanation() const { return explanation_; }
  const std::string& recommendedAction() const { return recommendedAction_; }
  double minInterval() const { return minInterval_; }
  double burst() const { return burst_; }

  // How many leading arguments make the repeat key.
  uint8_t rateLimitArgs() const { return rateLimitArgs_; }
  void rateLimitArgsIs(uint8_t n) { rateLimitArgs_ = n; }

  // Identifies the message; part of every repeat key.
  Key idHash() const { return idHash_; }
  // The repeat key of the joined text of the key's arguments.
  Key keyOf(std::string_view joinedArgumentTexts) const;

  // Whether a message with `key` may be written now; changes nothing.
  bool okToLog(Key key) const;
  // Writes the message with the `n` argument texts to the log sink and
  // spends one of the key's budget.
  void log(Key key, const std::string* texts, size_t n) const;
  // The format with each "%d" replaced by the next text ("%%" gives "%").
  std::string message(const std::string* texts, size_t n) const;
  // Forgets what every key has spent.
  void repeatHistoryDelAll() const { budgets_.clear(); }

 private:
  struct Budget {
    double left;
    double at;  // when `left` was last brought up to date
  };
  double refreshed(const Budget& b, double now) const;

  std::string name_;
  LogSeverity severity_;
  std::string format_;
  std::string explanation_;
  std::string recommendedAction_;
  double minInterval_;
  double burst_;
  uint8_t rateLimitArgs_;
  Key idHash_;
  mutable std::unordered_map<Key, Budget> budgets_;
};

// Where written messages go: the system log unless another sink is installed.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // `key` is the message's repeat key (see Mox::log).
  virtual void write(const LogHandle& handle, uint64_t key, const std::string& message) = 0;
};

// Installs `sink` (not owned; null: the system log) and returns the one it
// replaces (null for the system log).
LogSink* logSinkIs(LogSink* sink);

// The clock of the repeat limits, in seconds; an empty function restores the
// default, the monotonic clock.
void logClockIs(std::function<double()> clock);
double logClock();

namespace detail {

template <class T>
std::string logText(const T& v) {
  std::ostringstream os;
  if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>) {
    os << static_cast<int>(v);
  } else {
    os << v;
  }
  return os.str();
}

}  // namespace detail

template <class... A>
void log(const LogHandle& handle, const A&... args) {
  constexpr size_t n = sizeof...(A);
  static_assert(n >= 1 && n <= 4, "a log message takes one to four arguments");
  const size_t k = std::min<size_t>(handle.rateLimitArgs(), n);
  std::array<std::string, n> texts;
  std::string joined;
  size_t i = 0;
  auto keyPart = [&](const auto& a) {
    if (i < k) {
      texts[i] = detail::logText(a);
      joined += texts[i];
    }
    ++i;
  };
  (keyPart(args), ...);
  const LogHandle::Key key = handle.keyOf(joined);
  if (!handle.okToLog(key)) return;
  i = 0;
  auto rest = [&](const auto& a) {
    if (i >= k) texts[i] = detail::logText(a);
    ++i;
  };
  (rest(args), ...);
  handle.log(key, texts.data(), n);
}

}  // namespace Mox
