#include "logview/render/output.h"

#include <unistd.h>

#include <cerrno>

namespace logview {

Output::Output(std::FILE* out, std::size_t buffer) : out_(out) {
  char* bytes = nullptr;
  if (out == stdout) {
    // Written out at the process's exit too, whatever ends before.
    static char* const stdout_buffer = new char[kBufferSize];
    bytes = stdout_buffer;
    if (buffer > kBufferSize) buffer = kBufferSize;
  } else {
    buffer_.reset(new char[buffer]);
    bytes = buffer_.get();
  }
  std::setvbuf(out_, bytes, _IOFBF, buffer);
}

void Output::Write(const char* bytes, std::size_t n) {
  if (n >= kDirectWrite) {
    WriteBlock(bytes, n);
    return;
  }
  if (n > 0 && std::fwrite(bytes, 1, n, out_) != n) failed_ = true;
}

void Output::WriteBlock(const char* bytes, std::size_t n) {
  if (std::fflush(out_) != 0) failed_ = true;
  const int fd = fileno(out_);
  if (fd < 0) {
    // A stream of the program's own (a task's): with its buffer empty the
    // C library hands the whole blocks of these bytes over without a copy.
    if (std::fwrite(bytes, 1, n, out_) != n) failed_ = true;
    return;
  }
  while (n > 0) {
    const ssize_t written = ::write(fd, bytes, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      return;
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
}

bool Output::Finish() {
  if (std::fflush(out_) != 0) failed_ = true;
  if (std::ferror(out_)) failed_ = true;
  return !failed_;
}

}  // namespace logview
