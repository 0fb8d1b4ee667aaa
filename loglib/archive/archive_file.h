// CArchiveFile: the byte-level file under the log library.
//
// Three concrete classes implement it: CArchiveFileReadMemoryMap (modes 1 and
// 2), CArchiveFileReadStream (mode 0) and CArchiveFileWrite (mode 3). The 27
// operations below keep a fixed slot order. An operation a class does not
// support does nothing and returns QEL_ERR_NOT_SUPPORTED (181), also where its
// result is a value (a size, an offset, an address).
//
// Locations:
//  - a position is an opaque integer as wide as an address: an address in a
//    mapping, or a byte offset in a stream. Position + n names the byte n
//    further on. Positions are never stored in a file.
//  - an offset is a byte count: from the physical start (GetCurrentOffset) or
//    from the logical start (ChangePositionFromBeginPos). The logical start
//    offset S lets a log appended to a larger file at byte S be read as if it
//    began at S; only the memory-mapped reader keeps one.
//
// Shorts (2 bytes) and longs (4 bytes) are written big-endian on every host
// (through loglib/util/coding.h). The two readers decode in the record byte
// order of the log being read, which the log file finds from the log's start
// record and sets on them (big-endian until set): the merge leaves the logs
// it converted on a big-endian host little-endian. A short is 16 bits and a
// long 32 bits signed on disk: decoding sign-extends, encoding keeps the low
// bits.
//
// Safety: no class reads or writes outside its file or mapping. The
// memory-mapped reader refuses an access that would leave the mapping with
// QEL_ERR_OUTSIDE_FILE (206), a move past the end with QEL_ERR_PAST_END.
// A null value, buffer or name argument is refused with QEL_ERR_NULL_ARGUMENT;
// Open of a null path fails with QEL_ERR_OPEN_FAILED.
//
// Map state (slot 25): records read in place from a mapping consult an int
// that is 1 while their bytes are mapped and -1 once unmapped. The stream
// classes have none; they set the caller's own word to 0 instead.
#ifndef FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_H_
#define FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_H_

#include <optional>

#include "loglib/util/coding.h"
#include "loglib/util/result_codes.h"

enum QEL_LOG_FILE_MODE : int {
  QEL_LOG_FILE_READ_STREAM = 0,    // CArchiveFileReadStream
  QEL_LOG_FILE_UPDATE_MAPPED = 1,  // CArchiveFileReadMemoryMap, changed in place
  QEL_LOG_FILE_READ_MAPPED = 2,    // CArchiveFileReadMemoryMap, logical start
  QEL_LOG_FILE_WRITE = 3,          // CArchiveFileWrite
};

// Size of the base-name field: 255 characters and the terminating zero.
constexpr int kArchiveFileNameSize = 256;

// The terminator byte the writer appends when it closes a file.
constexpr unsigned char kArchiveTerminatorByte = 0xFF;

class CArchiveFile {
 public:
  CArchiveFile() = default;
  CArchiveFile(const CArchiveFile&) = delete;
  CArchiveFile& operator=(const CArchiveFile&) = delete;

  // clang-format off
  virtual int SetFileName(const char* path) = 0;                // slot 0
  virtual const char* GetFileName() = 0;                        // slot 1
  virtual char* GetArchiveStartPointer() = 0;                   // slot 2
  virtual long GetArchiveFileSize() = 0;                        // slot 3
  virtual int ByteSwapShort() = 0;                              // slot 4
  virtual int ByteSwapLong() = 0;                               // slot 5
  virtual int ReadLong(long* value) = 0;                        // slot 6
  virtual int WriteLong(long* value) = 0;                       // slot 7
  virtual int ReadShort(short* value) = 0;                      // slot 8
  virtual int WriteShort(short* value) = 0;                     // slot 9
  virtual void SetLogicalLogFileStartOffset(long offset) = 0;   // slot 10
  virtual long GetLogicalLogFileStartOffset() = 0;              // slot 11
  virtual int ChangePositionFromBeginPos(long offset) = 0;      // slot 12
  virtual int ChangePositionFromCurrentPos(long delta) = 0;     // slot 13
  virtual int SetCurrentPos(long position) = 0;                 // slot 14
  virtual long GetEndPosition() = 0;                            // slot 15
  virtual long GetCurrentPosition() = 0;                        // slot 16
  virtual long GetCurrentOffset() = 0;                          // slot 17
  virtual QEL_LOG_FILE_MODE GetMode() = 0;                      // slot 18
  virtual bool IsEndOfFile() = 0;                               // slot 19
  virtual bool IsFileOpen() = 0;                                // slot 20
  virtual int Read(char* buffer, int length) = 0;               // slot 21
  virtual int Write(const char* buffer, int length) = 0;        // slot 22
  virtual int Close() = 0;                                      // slot 23
  virtual int Open(const char* path) = 0;                       // slot 24
  virtual void GetFileMapHandlePtr(int*& state) = 0;            // slot 25
  virtual int GetLastCharOfFile(char* last) = 0;                // slot 26
  virtual ~CArchiveFile() = default;                            // slot 27
  // clang-format on

  // The byte order of the records of the log held, as its log file decided
  // it from the log's start record; none when that record fits neither
  // order. The readers decode shorts and longs in it. Big-endian, the
  // writer's order, until set.
  void SetRecordByteOrder(std::optional<coding::ByteOrder> order) { record_order_ = order; }
  std::optional<coding::ByteOrder> GetRecordByteOrder() const { return record_order_; }

 protected:
  // Big-endian when there is none: the bytes still decode, records do not.
  coding::ByteOrder DecodingOrder() const {
    return record_order_.value_or(coding::ByteOrder::kBig);
  }

 private:
  std::optional<coding::ByteOrder> record_order_ = coding::ByteOrder::kBig;
};

#endif  // FIXLOG_LOGLIB_ARCHIVE_ARCHIVE_FILE_H_
