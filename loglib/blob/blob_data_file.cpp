/*
 * Reads texts out of one open data file through a buffer that Close keeps for the next file. Open
 * sets descriptor, computer number and size together, and Close resets them. Read checks a request
 * against the size and allocates the text, then ReadAt copies it from the buffer or straight from
 * the file.
 */
#include "loglib/blob/blob_data_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

BlobDataFile::~BlobDataFile() { Close(); }

bool BlobDataFile::FormName(const char* perfdata, unsigned long computer, char* name,
                            size_t capacity) {
  // The computer number is an int of the caller's; print it as one.
  const int written =
      std::snprintf(name, capacity, "%s\\d%02d", perfdata, static_cast<int>(computer));
  // snprintf returns the length the whole name needs, terminator not counted, so a result equal to
  // capacity is already cut short.
  return written >= 0 && static_cast<size_t>(written) < capacity;
}

bool BlobDataFile::Open(const char* name, unsigned long computer) {
  Close();
  int fd;
  do {
    fd = open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  fd_ = fd;
  computer_ = computer;
  if (!TakeSize()) {
    Close();
    return false;
  }
  return true;
}

void BlobDataFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  computer_ = 0;
  size_ = 0;
  // Emptying the window keeps the next file's reads from being answered with this file's bytes.
  buffer_at_ = 0;
  buffered_ = 0;
}

bool BlobDataFile::TakeSize() {
  struct stat info;
  if (fstat(fd_, &info) != 0 || info.st_size < 0) return false;
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

bool BlobDataFile::FillBuffer(uint64_t position) {
  if (buffer_ == nullptr) {
    buffer_.reset(new (std::nothrow) char[kBufferSize]);
    if (buffer_ == nullptr) return false;
  }
  buffer_at_ = position;
  buffered_ = 0;
  while (buffered_ < kBufferSize) {
    const ssize_t got = pread(fd_, buffer_.get() + buffered_, kBufferSize - buffered_,
                              static_cast<off_t>(position + buffered_));
    if (got < 0 && errno == EINTR) continue;
    // End of file and a read error both end the filling; ReadAt compares what arrived with the
    // length it needs.
    if (got <= 0) break;
    buffered_ += static_cast<size_t>(got);
  }
  return true;
}

bool BlobDataFile::ReadAt(uint64_t position, size_t length, char* out) {
  // Subtracting before comparing avoids sums that could wrap. With buffer_at_ 1000 and buffered_
  // 500, 100 bytes at 1400 come from the buffer, while 101 bytes there cause a refill from 1400.
  const bool inside = position >= buffer_at_ && position - buffer_at_ <= buffered_ &&
                      length <= buffered_ - (position - buffer_at_);
  if (!inside && length < kBufferSize && FillBuffer(position)) {
    if (length > buffered_) return false;
    std::memcpy(out, buffer_.get(), length);
    return true;
  }
  if (inside) {
    std::memcpy(out, buffer_.get() + (position - buffer_at_), length);
    return true;
  }
  // Reached for texts of kBufferSize bytes or more, or when the buffer could not be allocated.
  // pread may deliver less than asked, hence the loop.
  size_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd_, out + done, length - done, static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

std::unique_ptr<char[]> BlobDataFile::Read(uint64_t position, uint64_t length) {
  if (fd_ < 0) return nullptr;
  // Everything asked for must be in the file: a short file gives no text
  // rather than one with invented bytes, and the size of the file bounds the
  // allocation whatever `length` says. A file that grew is seen again.
  if (position > size_ || length > size_ - position) {
    if (!TakeSize() || position > size_ || length > size_ - position) return nullptr;
  }
  // The position must fit a signed offset, and length + 1 must not wrap to zero.
  if (position > static_cast<uint64_t>(LONG_MAX) || length >= SIZE_MAX) return nullptr;
  std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
  if (text == nullptr) return nullptr;
  if (!ReadAt(position, static_cast<size_t>(length), text.get())) return nullptr;
  text[static_cast<size_t>(length)] = '\0';
  return text;
}
