// CArchiveFileWrite: the archive that writes a log file (mode
// QEL_LOG_FILE_WRITE), through a buffered read-write stream.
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
// On an object that is not open the position operations return
// QEL_ERR_NOT_OPEN (the int ones) or -1 (the positions and offsets).
#ifndef FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_WRITE_H_
#define FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_WRITE_H_

#include <cstdio>

#include "loglib/archive/archive_file.h"

class CArchiveFileWrite : public CArchiveFile {
 public:
  CArchiveFileWrite() = default;
  ~CArchiveFileWrite() override;  // as Close when open; the result is lost

  int SetFileName(const char* path) override;  // base name, cut to 255; 1 for null
  const char* GetFileName() override;
  char* GetArchiveStartPointer() override;  // 181 (as an address value)
  long GetArchiveFileSize() override;       // 181
  int ByteSwapShort() override;             // 181
  int ByteSwapLong() override;              // 181
  // 175 closed, 1 null value, 2 fewer bytes; the big-endian value.
  int ReadLong(long* value) override;
  // 175 closed, 1 null value, 2 fewer bytes written.
  int WriteLong(long* value) override;
  int ReadShort(short* value) override;
  int WriteShort(short* value) override;
  void SetLogicalLogFileStartOffset(long offset) override;  // does nothing
  long GetLogicalLogFileStartOffset() override;             // 181
  // 175 not open; 2 when the stream refuses the move.
  int ChangePositionFromBeginPos(long offset) override;
  int ChangePositionFromCurrentPos(long delta) override;
  int SetCurrentPos(long position) override;
  // The present length of the file (one past its last byte), measured by
  // moving to the end and back; -1 when not open or the stream cannot move.
  long GetEndPosition() override;
  long GetCurrentPosition() override;    // the stream's offset; -1 not open
  long GetCurrentOffset() override;      // same
  QEL_LOG_FILE_MODE GetMode() override;  // QEL_LOG_FILE_WRITE
  bool IsEndOfFile() override;           // always false
  bool IsFileOpen() override;
  int Read(char* buffer, int length) override;  // 181
  // 175 closed; length 0 returns 0 (any buffer); 2 negative length or fewer
  // bytes written; 1 null buffer.
  int Write(const char* buffer, int length) override;
  // 175 not open; else writes the terminator, flushes and closes; 2 when any
  // of those failed (the stream is closed and the open flag cleared anyway).
  int Close() override;
  // 173 open; 176 permission denied, 178 any other failure.
  int Open(const char* path) override;
  void GetFileMapHandlePtr(int*& state) override;  // *state = 0
  int GetLastCharOfFile(char* last) override;      // 181

 private:
  static constexpr short kShortSize = 2;
  static constexpr short kLongSize = 4;

  // The last transfer on the stream, for the direction changes that a
  // read-write stream needs a flush or a seek between.
  enum class Transfer { kNone, kRead, kWrite };

  // Make the stream ready for a read / a write; false if it refuses.
  bool PrepareRead();
  bool PrepareWrite();
  // Writes `n` bytes at the position; QEL_OK or QEL_ERR_SHORT_TRANSFER.
  int WriteBytes(const char* bytes, std::size_t n);
  int ReadBytes(char* bytes, std::size_t n);
  int Seek(long offset, int whence);

  std::FILE* stream_ = nullptr;  // non-null exactly while open
  int open_ = 0;
  Transfer last_transfer_ = Transfer::kNone;
  char file_name_[kArchiveFileNameSize] = {};
};

#endif  // FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_WRITE_H_
