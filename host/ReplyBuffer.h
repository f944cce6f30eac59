// The bounded buffer a debug command's reply is written into: a memory file
// of a fixed size that can neither grow nor shrink, so a callback writing
// its reply never waits for a reader, however large the reply (what goes
// past the limit fails to write and is cut). The descriptor handed to the
// callback shares its file offset with the buffer's own, so after the
// callback the offset is the reply's length. Used by the debug command
// socket (CommandSocket) and by HostAgent::command.
//
//   ReplyBuffer b;
//   if (!b.open(kMaxReply)) fail(errno);
//   request->fdIs(b.takeHanded());        // the callback writes and closes it
//   ...                                   // the callback has run
//   size_t n = b.length();  b.read(0, buf, n);
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

namespace GroupWardenHost {

class ReplyBuffer {
 public:
  ReplyBuffer() = default;
  ~ReplyBuffer() { close(); }
  ReplyBuffer(const ReplyBuffer&) = delete;
  ReplyBuffer& operator=(const ReplyBuffer&) = delete;
  ReplyBuffer(ReplyBuffer&& o) noexcept { *this = std::move(o); }
  ReplyBuffer& operator=(ReplyBuffer&& o) noexcept {
    if (this != &o) {
      close();
      fd_ = o.fd_;
      handed_ = o.handed_;
      limit_ = o.limit_;
      o.fd_ = o.handed_ = -1;
    }
    return *this;
  }

  // Makes the buffer of `limit` bytes and the descriptor for the callback;
  // false (errno set, nothing left open) when the kernel refuses.
  bool open(size_t limit) {
    close();
    int mem = ::memfd_create("groupwarden-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (mem < 0) return false;
    if (::ftruncate(mem, off_t(limit)) != 0 ||
        ::fcntl(mem, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
      const int e = errno;
      ::close(mem);
      errno = e;
      return false;
    }
    const int handed = ::fcntl(mem, F_DUPFD_CLOEXEC, 0);
    if (handed < 0) {
      const int e = errno;
      ::close(mem);
      errno = e;
      return false;
    }
    fd_ = mem;
    handed_ = handed;
    limit_ = limit;
    return true;
  }
  bool isOpen() const { return fd_ >= 0; }
  size_t limit() const { return limit_; }

  // The descriptor for the callback, still the buffer's until taken.
  int handed() const { return handed_; }
  // Gives it away: whoever takes it closes it.
  int takeHanded() {
    const int fd = handed_;
    handed_ = -1;
    return fd;
  }

  // What was written so far; the limit itself when the reply was cut.
  size_t length() const {
    if (fd_ < 0) return 0;
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    return end < 0 ? 0 : std::min(size_t(end), limit_);
  }
  bool cut() const { return limit_ > 0 && length() >= limit_; }
  // Reads bytes of the reply at `offset`; what pread gives.
  ssize_t read(size_t offset, char* buf, size_t n) const { return ::pread(fd_, buf, n, off_t(offset)); }
  // The whole reply as text (for replies read at once).
  std::string text() const {
    std::string out(length(), '\0');
    size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = read(got, out.data() + got, out.size() - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    out.resize(got);
    return out;
  }

  void close() {
    if (handed_ >= 0) ::close(handed_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = handed_ = -1;
  }

 private:
  int fd_ = -1;
  int handed_ = -1;
  size_t limit_ = 0;
};

}  // namespace GroupWardenHost
