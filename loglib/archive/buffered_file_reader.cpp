/*
 * Serves reads of one descriptor from a window of file bytes held in memory. Seek only sets the
 * position; Read and Peek then test whether the window covers it and refill the window from there
 * when it does not. Since pread takes its offset as an argument, the descriptor's own offset plays
 * no part.
 */
#include "loglib/archive/buffered_file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

bool BufferedFileReader::Open(const char* path) {
  Close();
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  fd_ = fd;
  return true;
}

void BufferedFileReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  // With buffered_ at 0 Holds is false for any position, so bytes of the old file cannot answer
  // for the next one. The buffer's memory is kept for reuse.
  fd_ = -1;
  position_ = 0;
  buffer_at_ = 0;
  buffered_ = 0;
}

bool BufferedFileReader::Fill() {
  if (buffer_ == nullptr) {
    buffer_.reset(new (std::nothrow) char[kBufferSize]);
    if (buffer_ == nullptr) return false;
  }
  buffer_at_ = position_;
  buffered_ = 0;
  // pread may deliver less than asked, so the loop goes on until the window is full, the file ends
  // or a read fails; bytes already gathered still count.
  while (buffered_ < kBufferSize) {
    const ssize_t got = ::pread(fd_, buffer_.get() + buffered_, kBufferSize - buffered_,
                                static_cast<off_t>(position_) + static_cast<off_t>(buffered_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffered_ += static_cast<std::size_t>(got);
  }
  return buffered_ > 0;
}

std::size_t BufferedFileReader::Read(char* out, std::size_t length) {
  if (fd_ < 0) return 0;
  std::size_t done = 0;
  while (done < length) {
    if (Holds(position_)) {
      const std::size_t at = static_cast<std::size_t>(position_ - buffer_at_);
      std::size_t n = buffered_ - at;
      if (n > length - done) n = length - done;
      std::memcpy(out + done, buffer_.get() + at, n);
      done += n;
      position_ += static_cast<long>(n);
      continue;
    }
    // A remainder of kBufferSize or more goes straight to the caller's memory, saving a copy; the
    // window stays valid for its own range.
    if (length - done >= kBufferSize) {
      const ssize_t got = ::pread(fd_, out + done, length - done, static_cast<off_t>(position_));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
      position_ += static_cast<long>(got);
      continue;
    }
    if (!Fill()) break;
  }
  return done;
}

int BufferedFileReader::Peek() {
  if (fd_ < 0) return -1;
  if (!Holds(position_) && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[static_cast<std::size_t>(position_ - buffer_at_)]);
}

bool BufferedFileReader::Seek(long position) {
  if (position < 0) return false;
  position_ = position;
  return true;
}
