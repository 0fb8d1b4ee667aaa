// CArchiveFileReadStream: an archive that reads a file through a buffered
// file, record by record (mode QEL_LOG_FILE_READ_STREAM).
//
// The file is read through a buffer of its own (BufferedFileReader), so
// that the reader's many small reads and seeks within a record cost no
// system call. A position is the byte offset from the start of the file, the same number
// as the offset; there is no logical start offset. Shorts and longs are
// decoded in the record byte order of the log, which the log file finds from
// the log's start record when it opens the log and sets here: big-endian
// (most significant byte first, the writer's order) until set. None
// (std::nullopt): the start record lays out in neither order; record readers
// then refuse every record (QEL_ERR_DAMAGED_RECORD), and ReadShort / ReadLong decode big-endian.
//
// The terminator byte 0xFF counts as the end of the log: IsEndOfFile looks at
// the next byte without consuming it. A big-endian record never starts with
// 0xFF (its first byte is the high byte of a positive EventSize), but a
// little-endian one does when its size is 255 modulo 256; and the merge
// leaves the terminator out of the logs it converts. So in little-endian
// order 0xFF ends the log only as the file's last byte.
//
// The position operations work without the open flag while a stream exists;
// on an object that is not open they return QEL_ERR_NOT_OPEN (the int ones)
// or -1 (GetCurrentPosition, GetCurrentOffset). GetEndPosition needs no
// stream: it is the size taken at the last Open minus 1 (-1 before any).
#ifndef FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_READ_STREAM_H_
#define FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_READ_STREAM_H_

#include <optional>

#include "loglib/archive/archive_file.h"
#include "loglib/archive/buffered_file_reader.h"
#include "loglib/util/coding.h"

class CArchiveFileReadStream : public CArchiveFile {
 public:
  CArchiveFileReadStream() = default;
  ~CArchiveFileReadStream() override;  // closes the stream if open

  int SetFileName(const char* path) override;  // base name, cut to 255; 1 for null
  const char* GetFileName() override;
  char* GetArchiveStartPointer() override;  // QEL_ERR_NOT_SUPPORTED (as an address value)
  long GetArchiveFileSize() override;       // the size taken at Open
  int ByteSwapShort() override;             // QEL_ERR_NOT_SUPPORTED
  int ByteSwapLong() override;              // QEL_ERR_NOT_SUPPORTED
  // QEL_ERR_NOT_OPEN closed, 1 null value, 2 fewer than 4 / 2 bytes left; else the value
  // in the record byte order (sign-extended).
  int ReadLong(long* value) override;
  int WriteLong(long* value) override;  // QEL_ERR_NOT_SUPPORTED
  int ReadShort(short* value) override;
  int WriteShort(short* value) override;                    // QEL_ERR_NOT_SUPPORTED
  void SetLogicalLogFileStartOffset(long offset) override;  // does nothing
  long GetLogicalLogFileStartOffset() override;             // QEL_ERR_NOT_SUPPORTED
  // QEL_ERR_NOT_OPEN not open; 2 when the stream refuses the move.
  int ChangePositionFromBeginPos(long offset) override;
  int ChangePositionFromCurrentPos(long delta) override;
  int SetCurrentPos(long position) override;
  long GetEndPosition() override;        // file size - 1: the last byte
  long GetCurrentPosition() override;    // the stream's offset; -1 not open
  long GetCurrentOffset() override;      // same
  QEL_LOG_FILE_MODE GetMode() override;  // QEL_LOG_FILE_READ_STREAM
  // True when not open, at the physical end, or on a 0xFF byte (in
  // little-endian order only on the file's last byte); the position does not
  // move.
  bool IsEndOfFile() override;
  bool IsFileOpen() override;
  // QEL_ERR_NOT_OPEN closed, 2 negative length or fewer bytes left, 1 null buffer; reads
  // `length` bytes as they are.
  int Read(char* buffer, int length) override;
  int Write(const char* buffer, int length) override;  // QEL_ERR_NOT_SUPPORTED
  int Close() override;                                // QEL_ERR_NOT_OPEN not open
  // QEL_ERR_ALREADY_OPEN open; QEL_ERR_NO_SUCH_FILE / QEL_ERR_PERMISSION / QEL_ERR_OPEN_FAILED for
  // fopen failures; QEL_ERR_OPEN_FAILED when the descriptor cannot be stat'ed or is a directory.
  int Open(const char* path) override;
  void GetFileMapHandlePtr(int*& state) override;  // *state = 0
  int GetLastCharOfFile(char* last) override;      // QEL_ERR_NOT_SUPPORTED

 private:
  static constexpr short kShortSize = 2;
  static constexpr short kLongSize = 4;

  BufferedFileReader reader_;  // open exactly while open_ is 1
  long file_size_ = 0;
  int open_ = 0;
  char file_name_[kArchiveFileNameSize] = {};
};

#endif  // FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_READ_STREAM_H_
