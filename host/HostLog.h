// Where the host's and the agent's messages go: the system log, and
// standard error too while the program runs in the foreground. (The
// fast-trace files: HostRunFiles.h.)
#pragma once

#include <string>
#include <vector>

#include "Mox/Log.h"

namespace GroupWardenHost {

class HostLog : public Mox::LogSink {
 public:
  // `syslog`: write to the system log (as "groupwarden"); `stderr`: copy
  // every line to standard error (errors go there always). The host's own lines are kept in
  // `lines()` as well when `keep` is set (tests).
  HostLog(bool syslog, bool toStderr, bool keep = false);
  ~HostLog() override;

  void write(const Mox::LogHandle& handle, uint64_t key, const std::string& message) override;

  void info(const std::string& text) { line(Mox::LogSeverity::info, text); }
  void warning(const std::string& text) { line(Mox::LogSeverity::warning, text); }
  void error(const std::string& text) { line(Mox::LogSeverity::error, text); }
  void line(Mox::LogSeverity s, const std::string& text);

  const std::vector<std::string>& lines() const { return lines_; }
  void linesClear() { lines_.clear(); }

 private:
  bool syslog_, stderr_, keep_;
  std::vector<std::string> lines_;
};

}  // namespace GroupWardenHost
