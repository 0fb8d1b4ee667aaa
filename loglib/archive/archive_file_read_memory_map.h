// CArchiveFileReadMemoryMap: an archive that maps the whole file as a
// private, writable copy (modes QEL_LOG_FILE_UPDATE_MAPPED and
// QEL_LOG_FILE_READ_MAPPED).
//
// Record readers take the current position as an address and read records
// where they lie; the record byte-order conversion rewrites shorts and longs
// of the copy in place. Changes never reach the file on disk.
//
// Positions are addresses in the mapping. Every access is checked: a read, a
// swap or a copy whose bytes are not all inside [mapping start, mapping start
// + file size) is refused with QEL_ERR_OUTSIDE_FILE and changes nothing; a
// move that would pass the end is refused with QEL_ERR_PAST_END, one below
// the mapping start with QEL_ERR_OUTSIDE_FILE. SetCurrentPos stores any value
// unchecked; nothing is ever read or written through it outside the mapping.
// Positions are compared as integers, never formed as out-of-range pointers.
//
// The last byte of the file counts as its end (IsEndOfFile): no record
// starts there. A file of 0 bytes cannot be mapped and is refused by Open.
//
// Record byte order: the order of the shorts and longs of the log being
// read, which the log file finds from the log's start record (at Open and at
// each logical start offset) and sets here. ReadShort and ReadLong decode in
// it, and record readers take it for every record they read. Big-endian (the
// writer's order) until set. None (std::nullopt): the start record lays out
// in neither order; record readers then refuse every record (QEL_ERR_DAMAGED_RECORD), and
// ReadShort / ReadLong decode big-endian.
//
// Map state: an int that is 0 before the first mapping, 1 while mapped and -1
// once unmapped. Records read in place consult it to know whether their bytes
// are still present, possibly after the archive is gone, so the word is held
// by a std::shared_ptr: a reader that may outlive the archive keeps a copy
// from GetSharedMapState(). Each mapping gets a word of its own: an Open after
// a Close starts a new word, and the word of the earlier mapping stays -1.
#ifndef FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_READ_MEMORY_MAP_H_
#define FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_READ_MEMORY_MAP_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "loglib/archive/archive_file.h"
#include "loglib/util/coding.h"

class CArchiveFileReadMemoryMap : public CArchiveFile {
 public:
  CArchiveFileReadMemoryMap();
  ~CArchiveFileReadMemoryMap() override;  // unmaps (map state -1) and closes if open

  // Stores the mode GetMode returns: 1 or 2, set by the creator right after
  // construction. Until then the mode is QEL_LOG_FILE_READ_MAPPED.
  void SetMode(QEL_LOG_FILE_MODE mode);

  // The map state word of the current mapping, shared: it stays readable for
  // as long as the returned pointer lives, after the archive is destroyed.
  // Same address as GetFileMapHandlePtr hands out.
  std::shared_ptr<const int> GetSharedMapState() const;
  // True when `held` is this archive's present map state word, so a reader
  // holding it need not take it again.
  bool IsSharedMapState(const std::shared_ptr<const int>& held) const {
    return held != nullptr && held.get() == map_state_.get();
  }

  // True when the archive is open and the `length` bytes from `position` all
  // lie inside the mapping. For record readers that read in place.
  bool IsInsideMapping(long position, long length) const {
    if (open_ != 1 || length < 0) return false;
    return OffsetOfRange(static_cast<std::uintptr_t>(position), map_start_, file_size_,
                         static_cast<std::size_t>(length)) >= 0;
  }

  // The answers of IsFileOpen, GetMode, IsEndOfFile, GetCurrentPosition,
  // GetCurrentOffset and SetCurrentPos without a virtual call, for the log
  // file and record readers that know they hold this class.
  bool IsMappedOpen() const { return open_ == 1; }
  QEL_LOG_FILE_MODE MappedMode() const { return mode_; }
  bool IsAtEnd() const {
    // A record needs at least one byte before the last one.
    return open_ != 1 || OffsetOfRange(position_, map_start_, file_size_ - 1, 1) < 0;
  }
  long Position() const { return static_cast<long>(position_); }
  long Offset() const { return static_cast<long>(position_ - map_start_); }
  void MoveTo(long position) { position_ = static_cast<std::uintptr_t>(position); }

  // Stores the base name of `path` (cut to 255 characters); QEL_ERR_NULL_ARGUMENT for a null path.
  int SetFileName(const char* path) override;
  const char* GetFileName() override;
  // Mapping start + logical start offset (as an integer; not checked).
  char* GetArchiveStartPointer() override;
  long GetArchiveFileSize() override;
  // QEL_ERR_NOT_OPEN closed, QEL_ERR_OUTSIDE_FILE outside the mapping; else reverse the bytes at
  // the position and advance by 2 / 4.
  int ByteSwapShort() override;
  int ByteSwapLong() override;
  // QEL_ERR_NOT_OPEN closed, QEL_ERR_NULL_ARGUMENT null value, QEL_ERR_OUTSIDE_FILE outside the
  // mapping; else decode in the record byte order (sign-extended) and advance by 4 / 2.
  int ReadLong(long* value) override;
  int WriteLong(long* value) override;  // QEL_ERR_NOT_SUPPORTED
  int ReadShort(short* value) override;
  int WriteShort(short* value) override;  // QEL_ERR_NOT_SUPPORTED
  void SetLogicalLogFileStartOffset(long offset) override;
  long GetLogicalLogFileStartOffset() override;
  // QEL_ERR_PAST_END if offset > file size; QEL_ERR_OUTSIDE_FILE if the logical start offset +
  // offset is below the mapping start; else position = mapping start + S + offset.
  int ChangePositionFromBeginPos(long offset) override;
  // Allows the new offset 0 .. file size (one past the last byte): QEL_ERR_PAST_END
  // beyond, QEL_ERR_OUTSIDE_FILE below; the position is unchanged when refused.
  int ChangePositionFromCurrentPos(long delta) override;
  int SetCurrentPos(long position) override;  // any value; always 0
  long GetEndPosition() override;             // the position of the last byte
  long GetCurrentPosition() override;
  long GetCurrentOffset() override;  // from the physical start
  QEL_LOG_FILE_MODE GetMode() override;
  // True when closed, or when the position is not before the last byte of
  // the mapping (at or past the last byte, or below the mapping start).
  bool IsEndOfFile() override;
  bool IsFileOpen() override;
  // QEL_ERR_NOT_OPEN closed, QEL_ERR_NULL_ARGUMENT null buffer, QEL_ERR_OUTSIDE_FILE negative
  // length or bytes outside the mapping; else copies up to and including the first zero byte,
  // zero-fills the rest of `length` bytes and advances by `length`.
  int Read(char* buffer, int length) override;
  int Write(const char* buffer, int length) override;  // QEL_ERR_NOT_SUPPORTED
  int Close() override;                                // QEL_ERR_NOT_OPEN closed
  // QEL_ERR_ALREADY_OPEN open; QEL_ERR_NO_SUCH_FILE / QEL_ERR_PERMISSION / QEL_ERR_OPEN_FAILED for
  // open(2) failures; QEL_ERR_OPEN_FAILED when the file cannot be stat'ed, is empty, not a regular
  // file, or cannot be mapped (the descriptor is closed, the reader stays closed). Both modes open
  // the file read-only and without blocking (a FIFO is refused, never waited on); the private
  // mapping is writable all the same.
  int Open(const char* path) override;
  void GetFileMapHandlePtr(int*& state) override;  // state = &map state
  int GetLastCharOfFile(
      char* last) override;  // QEL_ERR_NOT_OPEN closed; QEL_ERR_NULL_ARGUMENT null

 private:
  static constexpr short kShortSize = 2;
  static constexpr short kLongSize = 4;

  // The offset of `position` from `start` when the `n` bytes from `position`
  // lie inside [start, start + size); -1 otherwise. Pure integer arithmetic:
  // `position` may be any value.
  static long OffsetOfRange(std::uintptr_t position, std::uintptr_t start, long size,
                            std::size_t n) {
    if (position < start || size < 0) return -1;
    const std::uintptr_t offset = position - start;
    const auto limit = static_cast<std::uintptr_t>(size);
    if (offset > limit || limit - offset < n) return -1;
    return static_cast<long>(offset);
  }

  // The mapped byte at the position when the archive is open and the `n`
  // bytes from the position all lie inside the mapping; null otherwise.
  char* Access(size_t n) const;
  void Unmap();

  int open_ = 0;
  QEL_LOG_FILE_MODE mode_ = QEL_LOG_FILE_READ_MAPPED;
  long logical_start_offset_ = 0;
  long file_size_ = 0;  // taken at Open; the mapped length while open
  int fd_ = 0;
  std::shared_ptr<int> map_state_;
  char* map_base_ = nullptr;      // the mapping, for access and munmap
  std::uintptr_t map_start_ = 0;  // its address as a position
  std::uintptr_t position_ = 0;   // the current position, any value
  char file_name_[kArchiveFileNameSize] = {};
};

#endif  // FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_READ_MEMORY_MAP_H_
