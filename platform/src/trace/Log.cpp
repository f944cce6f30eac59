/*
 * Formats log messages and hands them to the current sink, which is syslog unless logSinkIs set
 * another. Each LogHandle keeps a budget per key, normally made by keyOf from the argument texts.
 * okToLog only asks whether a budget allows a message; log spends from it and writes regardless,
 * so a caller that wants the limit must ask first.
 */
#include "Mox/Log.h"

#include <syslog.h>

#include <algorithm>
#include <ctime>
#include <utility>

namespace Mox {

namespace {

// Keys that have refilled their budget are forgotten once this many are held.
constexpr size_t budgetPruneSize = 4096;

// 64-bit FNV-1a. The unsigned char keeps bytes above 0x7f from being sign-extended into the upper
// bits.
uint64_t textHash(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

double monotonicTime() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class SyslogSink : public LogSink {
 public:
  void write(const LogHandle& handle, uint64_t, const std::string& message) override {
    // The message is passed as an argument, not as the format, so percent signs in it come out
    // unchanged.
    syslog(LOG_USER | static_cast<int>(handle.severity()), "%s: %s", handle.name().c_str(),
           message.c_str());
  }
};

LogSink* currentSink = nullptr;
std::function<double()> limitClock;

LogSink& sink() {
  // Never deleted, so it can still be used while static objects are being destroyed.
  static SyslogSink* systemLog = new SyslogSink;
  return currentSink ? *currentSink : *systemLog;
}

}  // namespace

LogHandle::LogHandle(std::string name, LogSeverity severity, std::string format,
                     std::string explanation, std::string recommendedAction, double minInterval,
                     double burst, uint8_t rateLimitArgs)
    : name_(std::move(name)),
      severity_(severity),
      format_(std::move(format)),
      explanation_(std::move(explanation)),
      recommendedAction_(std::move(recommendedAction)),
      minInterval_(minInterval),
      burst_(burst),
      rateLimitArgs_(rateLimitArgs),
      idHash_(textHash(name_)) {}

LogHandle::Key LogHandle::keyOf(std::string_view joinedArgumentTexts) const {
  return textHash(joinedArgumentTexts) ^ idHash_;
}

// Needs a positive minInterval_. With 10 s per message, an empty budget is worth 0.5 after 5 s.
// The cap is at least 1, or a burst below 1 would keep okToLog from ever passing again; a clock
// that steps back adds nothing.
double LogHandle::refreshed(const Budget& b, double now) const {
  const double cap = std::max(1.0, burst_);
  const double elapsed = now > b.at ? now - b.at : 0.0;
  return std::min(cap, b.left + elapsed / minInterval_);
}

bool LogHandle::okToLog(Key key) const {
  if (!(minInterval_ > 0.0)) return true;
  auto it = budgets_.find(key);
  return it == budgets_.end() || refreshed(it->second, logClock()) >= 1.0;
}

void LogHandle::log(Key key, const std::string* texts, size_t n) const {
  if (minInterval_ > 0.0) {
    const double now = logClock();
    const double cap = std::max(1.0, burst_);
    if (budgets_.size() >= budgetPruneSize) {
      // A budget at its cap behaves just like a missing one, so dropping it loses nothing.
      std::erase_if(budgets_, [&](const auto& kv) { return refreshed(kv.second, now) >= cap; });
    }
    Budget& b = budgets_.try_emplace(key, Budget{cap, now}).first->second;
    // Held at zero, so messages logged over the limit build up no debt.
    b.left = std::max(0.0, refreshed(b, now) - 1.0);
    b.at = now;
  }
  sink().write(*this, key, message(texts, n));
}

std::string LogHandle::message(const std::string* texts, size_t n) const {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format_.size(); ++i) {
    const char c = format_[i];
    // Once the texts run out, a remaining %d is copied as it stands.
    if (c == '%' && i + 1 < format_.size() && format_[i + 1] == 'd' && next < n) {
      out += texts[next++];
      ++i;
    } else if (c == '%' && i + 1 < format_.size() && format_[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Returns the previous sink so that a caller can put it back; null selects syslog. The sink is not
// owned.
LogSink* logSinkIs(LogSink* s) { return std::exchange(currentSink, s); }

void logClockIs(std::function<double()> clock) { limitClock = std::move(clock); }

double logClock() { return limitClock ? limitClock() : monotonicTime(); }

}  // namespace Mox
