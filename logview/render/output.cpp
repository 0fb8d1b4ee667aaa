#include "logview/render/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace logview {

Output::Output(std::FILE* out, std::size_t buffer, BlockLender* lender)
    : out_(out), lender_(lender) {
  if (out == stdout) {
    // Written out at the process's exit too, whatever ends before.
    static char* const stdout_buffer = new char[kBufferSize];
    if (buffer > kBufferSize) buffer = kBufferSize;
    std::setvbuf(out_, stdout_buffer, _IOFBF, buffer);
    return;
  }
  size_ = buffer > 0 ? buffer : 1;
  buffer_.reset(new char[size_]);
}

void Output::Write(const char* bytes, std::size_t n) {
  if (n == 0) return;  // an empty text may have no bytes at all
  if (n >= kDirectWrite) {
    WriteBlock(bytes, n);
    return;
  }
  if (buffer_ == nullptr) {
    if (std::fwrite(bytes, 1, n, out_) != n) failed_ = true;
    return;
  }
  if (n > size_ - held_) {
    Drain();
    if (n > size_) {
      Put(bytes, n);
      return;
    }
  }
  std::memcpy(buffer_.get() + held_, bytes, n);
  held_ += n;
}

void Output::Put(const char* bytes, std::size_t n) {
  if (n > 0 && std::fwrite(bytes, 1, n, out_) != n) failed_ = true;
}

void Output::Drain() {
  Put(buffer_.get(), held_);
  held_ = 0;
}

void Output::WriteBlock(const char* bytes, std::size_t n) {
  if (buffer_ != nullptr) {
    // A stream of the program's own (a task's), unbuffered: the block
    // reaches it in one write, without a copy.
    Drain();
    Put(bytes, n);
    return;
  }
  if (std::fflush(out_) != 0) failed_ = true;
  const int fd = fileno(out_);
  if (fd < 0) {
    Put(bytes, n);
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

char* Output::Lend(std::size_t* size) {
  if (lender_ == nullptr || lent_ != nullptr) return nullptr;
  lent_ = lender_->Lend(size);
  return lent_;
}

char* Output::Hand(char* block, std::size_t n, bool more, std::size_t* size) {
  // What the buffer holds came first.
  if (buffer_ != nullptr && n > 0) Drain();
  lent_ = lender_->Take(block, n, more, size);
  return lent_;
}

bool Output::Finish() {
  if (lent_ != nullptr) Hand(lent_, 0, false, nullptr);
  if (buffer_ != nullptr) Drain();
  if (std::fflush(out_) != 0) failed_ = true;
  if (std::ferror(out_)) failed_ = true;
  return !failed_;
}

}  // namespace logview
