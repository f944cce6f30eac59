// Writing the debug command's reply: bytes to the request's socket, and the
// fixed-width columns of its rows. Text from the command or from state is
// always copied as data, never read as a format.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Mox/Types.h"

namespace GroupWarden {

// Writes all of `bytes` to the socket, as far as it takes them. A socket
// whose reader went away, a descriptor that is no socket (a pipe) and a
// failed write end the write quietly: no signal, nothing raised. A
// descriptor above the range of descriptors is not written to.
void replyWrite(Mox::U32 socket, std::string_view bytes);

// Closes the request's socket once, when it goes.
class ReplySocket {
 public:
  explicit ReplySocket(Mox::U32 socket) : socket_(socket) {}
  ReplySocket(const ReplySocket&) = delete;
  ReplySocket& operator=(const ReplySocket&) = delete;
  ~ReplySocket();

 private:
  Mox::U32 socket_;
};

// One row of columns, each padded with blanks to its minimum width and
// separated from the one before by one blank; longer values are kept whole.
class ReplyRow {
 public:
  // Left-aligned.
  ReplyRow& col(std::string_view value, size_t width = 0);
  ReplyRow& col(long long value, size_t width = 0) { return col(std::to_string(value), width); }
  // Right-aligned.
  ReplyRow& rcol(std::string_view value, size_t width);
  ReplyRow& rcol(unsigned long long value, size_t width) {
    return rcol(std::to_string(value), width);
  }
  // Appends text as it stands, without a separator.
  ReplyRow& raw(std::string_view text) {
    text_.append(text);
    return *this;
  }
  const std::string& text() const { return text_; }
  // Ends the row with a newline and writes it.
  void writeLine(Mox::U32 socket);

 private:
  void separate() {
    if (started_) text_.push_back(' ');
    started_ = true;
  }
  std::string text_;
  bool started_ = false;
};

}  // namespace GroupWarden
