/*
 * Writes a log through one memory window that holds a single contiguous run of bytes not yet in
 * the file. Moves only change position_; the next write or read compares that position with the
 * window and decides whether to work in memory, go to the file directly or flush first. Small
 * appends and patches to recent bytes therefore stay in memory, while the file and the window
 * together always make up the log's content. Open must come first, and Close adds the terminator
 * byte, flushes and reports whether any file write failed since Open.
 */
#include "loglib/archive/archive_file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "loglib/archive/archive_base_name.h"
#include "loglib/util/coding.h"

// Close also writes the terminator here, but its result is dropped; a caller that needs to know
// whether the log is complete must call Close itself.
CArchiveFileWrite::~CArchiveFileWrite() {
  if (open_ == 1) Close();
}

// The flag stays set until Close, which then reports the failure even if the caller ignored it at
// the time. Only failed file writes come through here; refused arguments and short reads leave the
// flag alone.
int CArchiveFileWrite::Fail() {
  failed_ = true;
  return QEL_ERR_SHORT_TRANSFER;
}

// The stream is unbuffered, so its descriptor is written and read directly,
// at an offset: one system call per transfer, no seek.
int CArchiveFileWrite::WriteToFile(long at, const char* bytes, std::size_t n) {
  const int fd = ::fileno(stream_);
  while (n > 0) {
    const ssize_t done = ::pwrite(fd, bytes, n, static_cast<off_t>(at));
    if (done < 0 && errno == EINTR) continue;
    // A result of 0 counts as a failure too, since repeating a write that makes no progress could
    // loop forever. A partial write is not a failure: the loop goes on with the rest.
    if (done <= 0) return Fail();
    bytes += done;
    n -= static_cast<std::size_t>(done);
    at += static_cast<long>(done);
  }
  return QEL_OK;
}

// Moves position_ past the bytes actually obtained, even on a short read: asking for 4 bytes at
// 100 with 2 left leaves it at 102 and returns QEL_ERR_SHORT_TRANSFER.
int CArchiveFileWrite::ReadFromFile(long at, char* bytes, std::size_t n) {
  const int fd = ::fileno(stream_);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t done =
        ::pread(fd, bytes + got, n - got, static_cast<off_t>(at) + static_cast<off_t>(got));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) break;
    got += static_cast<std::size_t>(done);
  }
  position_ = at + static_cast<long>(got);
  return got == n ? QEL_OK : QEL_ERR_SHORT_TRANSFER;
}

int CArchiveFileWrite::FlushWindow() {
  if (window_length_ == 0) return QEL_OK;
  const std::size_t n = window_length_;
  window_length_ = 0;  // the bytes are the file's now, or lost with a failure
  return WriteToFile(window_start_, window_.get(), n);
}

// Take a window that starts at 1000 and holds 50 bytes, with room to spare. Writing 4 bytes at
// 1010 patches it and the length stays 50; 20 bytes at 1040 extend it to 60; 4 bytes at 996 end at
// 1000 and go straight to the file; 4 bytes at 1100 would leave a gap, so the window is flushed
// and a new one starts there.
int CArchiveFileWrite::WriteBytes(const char* bytes, std::size_t n) {
  if (position_ > LONG_MAX - static_cast<long>(n)) return QEL_ERR_SHORT_TRANSFER;
  const long end = position_ + static_cast<long>(n);
  if (window_length_ > 0) {
    const bool fits = position_ >= window_start_ && position_ <= WindowEnd() &&
                      end - window_start_ <= static_cast<long>(kWriteBufferSize);
    if (fits) {
      std::memcpy(window_.get() + (position_ - window_start_), bytes, n);
      window_length_ = std::max(window_length_, static_cast<std::size_t>(end - window_start_));
      position_ = end;
      return QEL_OK;
    }
    // A patch of bytes already handed to the file leaves the window alone;
    // anything else starts a new window.
    const bool before_window = end <= window_start_;
    // The older bytes must reach the file first. If the new bytes overlap them, as with 20 bytes
    // written at 990 over a window from 1000, a later flush would otherwise put the old content
    // back.
    if (!before_window) {
      const int flushed = FlushWindow();
      if (flushed != QEL_OK) return flushed;
    }
  }
  // A write before the window skips this branch because the window is still in use. A write of
  // kWriteBufferSize bytes or more also goes directly to the file, as buffering it would save no
  // system call.
  if (window_length_ == 0 && n < kWriteBufferSize) {
    std::memcpy(window_.get(), bytes, n);
    window_start_ = position_;
    window_length_ = n;
    position_ = end;
    return QEL_OK;
  }
  const int written = WriteToFile(position_, bytes, n);
  // After a failure the position stays at the start of the write, although part of the bytes may
  // already be in the file.
  if (written == QEL_OK) position_ = end;
  return written;
}

// Offers room for n bytes at the current position inside the window, so that a caller can build
// them in place without a copy. Neither window_length_ nor position_ counts those bytes yet. A
// null result with *rc at QEL_OK means only that no room is offered; *rc holds an error only when
// the flush failed.
char* CArchiveFileWrite::ReserveAppend(std::size_t n, int* rc) {
  *rc = QEL_OK;
  if (open_ != 1 || n >= kWriteBufferSize || position_ > LONG_MAX - static_cast<long>(n)) {
    return nullptr;
  }
  if (window_length_ > 0) {
    const long end = position_ + static_cast<long>(n);
    const bool fits = position_ >= window_start_ && position_ <= WindowEnd() &&
                      end - window_start_ <= static_cast<long>(kWriteBufferSize);
    // Only the exact end of the window is offered: from a position inside it, the caller would be
    // building over bytes that are already counted.
    if (fits) return position_ == WindowEnd() ? window_.get() + window_length_ : nullptr;
    // As WriteBytes: the window is handed over unless the bytes lie before it.
    if (end <= window_start_) return nullptr;
    *rc = FlushWindow();
    if (*rc != QEL_OK) return nullptr;
  }
  // The window is empty at this point, so its start can move without losing bytes.
  window_start_ = position_;
  return window_.get();
}

// A range wholly inside the window is copied from memory, and one that straddles its edge forces a
// flush so that the file holds all of it. A range outside the window is read from the file without
// a flush, unless that read comes up short.
int CArchiveFileWrite::ReadBytes(char* bytes, std::size_t n) {
  if (position_ > LONG_MAX - static_cast<long>(n)) return QEL_ERR_SHORT_TRANSFER;
  const long end = position_ + static_cast<long>(n);
  if (window_length_ > 0) {
    if (position_ >= window_start_ && end <= WindowEnd()) {
      std::memcpy(bytes, window_.get() + (position_ - window_start_), n);
      position_ = end;
      return QEL_OK;
    }
    if (position_ < WindowEnd() && end > window_start_) {  // partly buffered
      const int flushed = FlushWindow();
      if (flushed != QEL_OK) return flushed;
    }
  }
  // Kept because a short ReadFromFile moves position_, and the second attempt must begin at the
  // same place as the first.
  const long at = position_;
  const int result = ReadFromFile(at, bytes, n);
  if (result == QEL_OK || window_length_ == 0) return result;
  // A window beyond the file's end makes the file longer than the stream
  // sees (a gap written later reads as zeros): hand it over and read again.
  const int flushed = FlushWindow();
  if (flushed != QEL_OK) return flushed;
  return ReadFromFile(at, bytes, n);
}

// Touches neither file nor window, so moving back to patch a record and forward again costs no
// system call. A target past the end is accepted.
int CArchiveFileWrite::MoveTo(long target) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (target < 0) return QEL_ERR_SHORT_TRANSFER;  // the stream refuses it too
  position_ = target;
  return QEL_OK;
}

int CArchiveFileWrite::SetFileName(const char* path) {
  if (path == nullptr) return QEL_ERR_NULL_ARGUMENT;
  archive::StoreBaseName(path, file_name_);
  RenewFileNameStamp();
  return QEL_OK;
}

const char* CArchiveFileWrite::GetFileName() { return file_name_; }

char* CArchiveFileWrite::GetArchiveStartPointer() {
  return reinterpret_cast<char*>(static_cast<std::uintptr_t>(QEL_ERR_NOT_SUPPORTED));
}

long CArchiveFileWrite::GetArchiveFileSize() { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileWrite::ByteSwapShort() { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileWrite::ByteSwapLong() { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileWrite::ReadLong(long* value) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  char bytes[kLongSize];
  const int result = ReadBytes(bytes, kLongSize);
  if (result == QEL_OK) *value = coding::DecodeLong(bytes);
  return result;
}

int CArchiveFileWrite::WriteLong(long* value) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  char bytes[kLongSize];
  coding::EncodeLong(bytes, *value);
  return WriteBytes(bytes, kLongSize);
}

int CArchiveFileWrite::ReadShort(short* value) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  char bytes[kShortSize];
  const int result = ReadBytes(bytes, kShortSize);
  if (result == QEL_OK) *value = coding::DecodeShort(bytes);
  return result;
}

int CArchiveFileWrite::WriteShort(short* value) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  char bytes[kShortSize];
  coding::EncodeShort(bytes, *value);
  return WriteBytes(bytes, kShortSize);
}

void CArchiveFileWrite::SetLogicalLogFileStartOffset(long /*offset*/) {}

long CArchiveFileWrite::GetLogicalLogFileStartOffset() { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileWrite::ChangePositionFromBeginPos(long offset) { return MoveTo(offset); }

int CArchiveFileWrite::ChangePositionFromCurrentPos(long delta) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  long target;
  if (__builtin_add_overflow(position_, delta, &target)) return QEL_ERR_SHORT_TRANSFER;
  return MoveTo(target);
}

int CArchiveFileWrite::SetCurrentPos(long position) { return MoveTo(position); }

// Gives the offset one past the last byte, counting buffered bytes: a file of 500 bytes with a
// window covering 480 to 530 gives 530. The seek does not disturb transfers, because pread and
// pwrite carry their own offsets.
long CArchiveFileWrite::GetEndPosition() {
  if (open_ != 1) return -1;
  if (std::fseek(stream_, 0, SEEK_END) != 0) return -1;
  const long file_end = std::ftell(stream_);
  if (file_end < 0) return -1;
  return window_length_ > 0 ? std::max(file_end, WindowEnd()) : file_end;
}

long CArchiveFileWrite::GetCurrentPosition() { return open_ == 1 ? position_ : -1; }

long CArchiveFileWrite::GetCurrentOffset() { return open_ == 1 ? position_ : -1; }

QEL_LOG_FILE_MODE CArchiveFileWrite::GetMode() { return QEL_LOG_FILE_WRITE; }

bool CArchiveFileWrite::IsEndOfFile() { return false; }

bool CArchiveFileWrite::IsFileOpen() { return open_ == 1; }

int CArchiveFileWrite::Read(char* /*buffer*/, int /*length*/) { return QEL_ERR_NOT_SUPPORTED; }

int CArchiveFileWrite::Write(const char* buffer, int length) {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  if (length == 0) return QEL_OK;
  if (length < 0) return QEL_ERR_SHORT_TRANSFER;
  if (buffer == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return WriteBytes(buffer, static_cast<std::size_t>(length));
}

// The terminator is written at the current position, not at the end of the file, so the caller
// must stand after the last record when closing.
int CArchiveFileWrite::Close() {
  if (open_ != 1) return QEL_ERR_NOT_OPEN;
  const char terminator = static_cast<char>(kArchiveTerminatorByte);
  bool complete = WriteBytes(&terminator, 1) == QEL_OK;
  // The call stands left of && here and in the next steps so that it runs even after an earlier
  // failure; otherwise the stream might never be closed.
  complete = FlushWindow() == QEL_OK && complete;
  complete = std::fflush(stream_) == 0 && complete;
  complete = std::fclose(stream_) == 0 && complete;  // releases the stream in any case
  complete = complete && !failed_;
  stream_ = nullptr;
  open_ = 0;
  window_.reset();
  window_length_ = 0;
  position_ = 0;
  failed_ = false;
  return complete ? QEL_OK : QEL_ERR_SHORT_TRANSFER;
}

int CArchiveFileWrite::Open(const char* path) {
  if (open_ == 1) return QEL_ERR_ALREADY_OPEN;
  if (path == nullptr) return QEL_ERR_OPEN_FAILED;
  // Allocated before the file is opened, so running out of memory does not leave a newly created
  // file behind.
  std::unique_ptr<char[]> window(new (std::nothrow) char[kWriteBufferSize]);
  if (window == nullptr) return QEL_ERR_OPEN_FAILED;
  // No O_TRUNC: an existing file is overwritten from its start.
  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) return errno == EACCES ? QEL_ERR_PERMISSION : QEL_ERR_OPEN_FAILED;
  std::FILE* stream = ::fdopen(fd, "w+b");  // fdopen does not truncate either
  if (stream == nullptr) {
    ::close(fd);
    return QEL_ERR_OPEN_FAILED;
  }
  // The window is the only buffer: every transfer to the file is one write,
  // whose failure the operation that made it reports.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  // Members are set only after every step that can fail, so a refused Open leaves the object
  // closed and unchanged.
  stream_ = stream;
  window_ = std::move(window);
  window_start_ = 0;
  window_length_ = 0;
  position_ = 0;
  failed_ = false;
  SetFileName(path);
  open_ = 1;
  return QEL_OK;
}

void CArchiveFileWrite::GetFileMapHandlePtr(int*& state) {
  if (state != nullptr) *state = 0;
}

int CArchiveFileWrite::GetLastCharOfFile(char* /*last*/) { return QEL_ERR_NOT_SUPPORTED; }
