/*
 * Builds each message as one line of text and hands it to the outputs chosen at construction.
 */
#include "HostLog.h"

#include <syslog.h>

#include <cstdio>
#include <iostream>

namespace GroupWardenHost {

HostLog::HostLog(bool toSyslog, bool toStderr, bool keep)
    : syslog_(toSyslog), stderr_(toStderr), keep_(keep) {
  if (syslog_) ::openlog("groupwarden", LOG_PID | LOG_NDELAY, LOG_DAEMON);
}

HostLog::~HostLog() {
  if (syslog_) ::closelog();
}

void HostLog::write(const Mox::LogHandle& handle, uint64_t, const std::string& message) {
  const std::string text = "%" + handle.name() + ": " + message;
  // The text starts with '%', so it must be an argument and not the format.
  if (syslog_) ::syslog(int(handle.severity()), "%s", text.c_str());
  if (stderr_) {
    // Flushing standard output first keeps the two streams in order when they share a terminal.
    std::cout.flush();
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  if (keep_) lines_.push_back(text);
}

void HostLog::line(Mox::LogSeverity s, const std::string& text) {
  if (syslog_) ::syslog(int(s), "%s", text.c_str());
  // Errors always reach standard error: they usually end the program.
  if (stderr_ || s <= Mox::LogSeverity::error) {
    std::cout.flush();
    std::fprintf(stderr, "groupwarden: %s\n", text.c_str());
  }
  if (keep_) lines_.push_back(text);
}

}  // namespace GroupWardenHost
