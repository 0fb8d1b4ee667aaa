// CArchiveFileWrite: the archive that writes a log file (mode
// QEL_LOG_FILE_WRITE), through a read-write stdio stream with a write-behind
// buffer of its own in front of it.
//
// A position is the byte offset from the start of the file, the same number
// as the offset. Shorts and longs are written big-endian (most significant
// byte first, the low 16 / 32 bits of the value) and read back the same way
// on every host, so the log file can patch fields it wrote earlier.
//
// Open creates the file (0664) or opens an existing one without truncating
// it; writing starts at offset 0 and overwrites. Closing (Close, or the
// destructor while open) writes the terminator byte 0xFF once, at the current
// position, which the callers keep at the end of their data. Close reports a
// failed terminator write, flush or close with QEL_ERR_SHORT_TRANSFER: a file
// that did not reach the disk whole is not a success.
//
// Write-behind buffer. The log file writes a record front to back, then moves
// back to patch its size, section offsets and tree links, and forward again.
// With a plain buffered stream every such move would flush. Instead the
// writer keeps one window of up to kWriteBufferSize bytes of the file that
// have been written but not yet handed to the stream:
//  - invariant: the window is one contiguous run [start, start + length) of
//    file bytes, all newer than what the file holds there; length 0 means no
//    window;
//  - a write inside the window or extending it at its end (within its
//    capacity) is a copy into memory; a read entirely inside it is served
//    from memory;
//  - a write entirely before the window goes straight to the file and keeps
//    the window; any other write or read that touches the file first flushes
//    an overlapping or non-adjacent window; a write of kWriteBufferSize bytes
//    or more always goes straight to the file;
//  - the stream itself is unbuffered, and every transfer to the file is a
//    positioned write (pwrite) on its descriptor, whose failure is seen at
//    once.
// The bytes that reach the file, and where, are exactly those of an
// unbuffered writer. A failed transfer is reported by the operation that made
// it (QEL_ERR_SHORT_TRANSFER), and once one has failed, Close reports it as well: the file is then
// incomplete whatever happens later.
//
// On an object that is not open the position operations return
// QEL_ERR_NOT_OPEN (the int ones) or -1 (the positions and offsets).
#ifndef FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_WRITE_H_
#define FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_WRITE_H_

#include <cstddef>
#include <cstdio>
#include <memory>

#include "loglib/archive/archive_file.h"

// Capacity of the writer's write-behind window. A record is below 32 KiB, so
// a record and the patches of its neighbours fit in one window.
constexpr std::size_t kWriteBufferSize = 64 * 1024;

class CArchiveFileWrite : public CArchiveFile {
 public:
  CArchiveFileWrite() = default;
  ~CArchiveFileWrite() override;  // as Close when open; the result is lost

  int SetFileName(
      const char* path) override;  // base name, cut to 255; QEL_ERR_NULL_ARGUMENT for null
  const char* GetFileName() override;
  char* GetArchiveStartPointer() override;  // QEL_ERR_NOT_SUPPORTED (as an address value)
  long GetArchiveFileSize() override;       // QEL_ERR_NOT_SUPPORTED
  int ByteSwapShort() override;             // QEL_ERR_NOT_SUPPORTED
  int ByteSwapLong() override;              // QEL_ERR_NOT_SUPPORTED
  // QEL_ERR_NOT_OPEN closed, QEL_ERR_NULL_ARGUMENT null value, QEL_ERR_SHORT_TRANSFER fewer bytes;
  // the big-endian value.
  int ReadLong(long* value) override;
  // QEL_ERR_NOT_OPEN closed, QEL_ERR_NULL_ARGUMENT null value, QEL_ERR_SHORT_TRANSFER fewer bytes
  // written.
  int WriteLong(long* value) override;
  int ReadShort(short* value) override;
  int WriteShort(short* value) override;
  void SetLogicalLogFileStartOffset(long offset) override;  // does nothing
  long GetLogicalLogFileStartOffset() override;             // QEL_ERR_NOT_SUPPORTED
  // QEL_ERR_NOT_OPEN not open; QEL_ERR_SHORT_TRANSFER when the target would be negative (the
  // position stays). A position beyond the end is allowed: a write there extends the file.
  int ChangePositionFromBeginPos(long offset) override;
  int ChangePositionFromCurrentPos(long delta) override;
  int SetCurrentPos(long position) override;
  // The present length of the file (one past its last byte, buffered bytes
  // included), measured by moving the stream to the end; -1 when not open or
  // the stream cannot move. The position does not change.
  long GetEndPosition() override;
  long GetCurrentPosition() override;    // -1 not open
  long GetCurrentOffset() override;      // same
  QEL_LOG_FILE_MODE GetMode() override;  // QEL_LOG_FILE_WRITE
  bool IsEndOfFile() override;           // always false
  bool IsFileOpen() override;
  int Read(char* buffer, int length) override;  // QEL_ERR_NOT_SUPPORTED
  // QEL_ERR_NOT_OPEN closed; length 0 returns 0 (any buffer); QEL_ERR_SHORT_TRANSFER negative
  // length or fewer bytes written; QEL_ERR_NULL_ARGUMENT null buffer.
  int Write(const char* buffer, int length) override;
  // Writing in place: room for n bytes appended at the position to the
  // window (the position at its end, or no window), for the caller to fill
  // and then Commit(n); the file then receives the same bytes as from
  // Write(bytes, n). Null when the bytes would not be appended to the window
  // (closed, n of kWriteBufferSize or more, a position elsewhere, a window
  // that is full): Write them then. A window handed to the file to make room
  // is handed over as Write would hand it over; when that fails, null and
  // *rc QEL_ERR_SHORT_TRANSFER (else *rc is QEL_OK).
  char* ReserveAppend(std::size_t n, int* rc);
  // The n bytes at the room ReserveAppend gave are written; the position
  // moves past them.
  void CommitAppend(std::size_t n) {
    window_length_ += n;
    position_ += static_cast<long>(n);
  }
  // QEL_ERR_NOT_OPEN not open; else writes the terminator, flushes and closes;
  // QEL_ERR_SHORT_TRANSFER when any of those or any earlier transfer failed (the stream is closed
  // and the open flag cleared anyway).
  int Close() override;
  // QEL_ERR_ALREADY_OPEN open; QEL_ERR_PERMISSION permission denied, QEL_ERR_OPEN_FAILED any other
  // failure.
  int Open(const char* path) override;
  void GetFileMapHandlePtr(int*& state) override;  // *state = 0
  int GetLastCharOfFile(char* last) override;      // QEL_ERR_NOT_SUPPORTED

 private:
  static constexpr short kShortSize = 2;
  static constexpr short kLongSize = 4;

  long WindowEnd() const { return window_start_ + static_cast<long>(window_length_); }

  // n bytes at the position, through the window; the position moves by n on
  // success. QEL_OK or QEL_ERR_SHORT_TRANSFER.
  int WriteBytes(const char* bytes, std::size_t n);
  int ReadBytes(char* bytes, std::size_t n);
  // Hands the window to the file and empties it (also when that fails).
  int FlushWindow();
  // Direct transfers at a file offset, bypassing the window.
  int WriteToFile(long at, const char* bytes, std::size_t n);
  int ReadFromFile(long at, char* bytes, std::size_t n);
  int MoveTo(long target);
  // Marks the file incomplete: Close will report it.
  int Fail();

  std::FILE* stream_ = nullptr;  // non-null exactly while open
  int open_ = 0;
  long position_ = 0;               // the archive's position; the stream's is set per transfer
  std::unique_ptr<char[]> window_;  // kWriteBufferSize bytes, made by Open
  long window_start_ = 0;
  std::size_t window_length_ = 0;
  bool failed_ = false;  // a transfer to the file failed since Open
  char file_name_[kArchiveFileNameSize] = {};
};

#endif  // FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_WRITE_H_
