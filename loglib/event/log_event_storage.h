// CLogEventStorage: where the values of a log event live.
//
// Three states, told apart by the one companion the storage owns:
//   empty   neither; at construction and after Clear
//   writer  a CLogEventStorageWrite, created by the first setter in the
//           empty state; values live in memory until written
//   reader  a CLogEventStorageRead, made by the first ReadFromArchive in the
//           empty state and used again by every later one, each read taking
//           its record afresh; values are decoded from the record
// Invariant: never both companions.
//
// Rules applied by every value operation:
//   getter  writer state: the writer's value; reader state: QEL_ERR_NO_CURRENT_EVENT when the
//           reader holds no record, or when the check flag is set and the
//           record's bytes are gone (IsEventInMemory), else the reader's
//           value (the reader answers QEL_ERR_NO_CURRENT_EVENT itself whenever the bytes of a
//           record read in place are gone); empty state: QEL_ERR_EVENT_NOT_SET
//   setter  reader state: QEL_ERR_NOT_SUPPORTED and nothing changes; empty state: the writer
//           is created with its defaults; then the value is stored
// Operations for one state only answer QEL_ERR_NOT_SUPPORTED in the other and QEL_ERR_EVENT_NOT_SET
// when empty (see each). Buffers are filled by a terminated copy (StringCopy) unless said
// otherwise.
#ifndef FIXLOG_LOGLIB_EVENT_LOG_EVENT_STORAGE_H_
#define FIXLOG_LOGLIB_EVENT_LOG_EVENT_STORAGE_H_

#include <cstddef>
#include <memory>

#include "loglib/event/log_event_types.h"

class CArchiveFile;
class CArchiveFileReadMemoryMap;
class CLogDateTime;
class CLogEventStorageRead;
class CLogEventStorageWrite;
class CLogFile;

class CLogEventStorage {
 public:
  CLogEventStorage();
  CLogEventStorage(const CLogEventStorage&) = delete;
  CLogEventStorage& operator=(const CLogEventStorage&) = delete;
  virtual ~CLogEventStorage();

  // Back to the empty state: the companion is destroyed, the check flag cleared.
  void Clear();

  // True when the check flag is clear; when it is set, the reader's test
  // decides (a record was read and its bytes are present). Outside the
  // reader state with the flag set: false.
  bool IsEventInMemory() const;
  int PerformCheckInMemory(bool check);

  // --- Setters (setter rule) ---------------------------------------------------
  int SetStartDateTime(CLogDateTime* value);
  int SetEndDateTime(CLogDateTime* value);
  int SetEventCategory(QEL_LOG_EVENT_CATEGORY value);
  int SetEventType(QEL_LOG_EVENT_TYPE value);
  int SetRecordIndex(long value);
  int SetResult(QEL_LOG_EVENT_RESULT value);
  int SetFailureReason(QEL_LOG_EVENT_FAILURE_REASON value);
  int SetFailureDescription(const char* text);
  // Appends the pair; a name already present is appended again.
  int SetEventSpecificProperty(const char* name, const char* value);
  int SetEventSpecificProperty(const char* name, std::size_t nameLength, const char* value,
                               std::size_t valueLength);
  int SetBLOBData(const char* bytes, short length);
  int SetBLOBSize(short size);
  int SetConfigEventPosition(long position);

  // --- Getters (getter rule) ---------------------------------------------------
  int GetStartDateTime(CLogDateTime* value);
  int GetEndDateTime(CLogDateTime* value);
  int GetEventCategory(QEL_LOG_EVENT_CATEGORY* value);
  int GetEventType(QEL_LOG_EVENT_TYPE* value);
  int GetRecordIndex(long* value);
  int GetResult(QEL_LOG_EVENT_RESULT* value);
  int GetFailureReason(QEL_LOG_EVENT_FAILURE_REASON* value);
  // The six above in the order start, category, type, end, result, reason,
  // after one check of the state.
  int GetHeaderAndResult(CLogDateTime* start, QEL_LOG_EVENT_CATEGORY* category,
                         QEL_LOG_EVENT_TYPE* type, CLogDateTime* end, QEL_LOG_EVENT_RESULT* result,
                         QEL_LOG_EVENT_FAILURE_REASON* reason);
  // Reader state: the stored time values of start and end; writer state:
  // the values its write would store (ConvertToTimeT of each date-time).
  int GetTimeValues(long* start, long* end);
  // An unset description gives the empty string.
  int GetFailureDescription(char* buffer, int length);
  // Reader state only (writer QEL_ERR_NOT_SUPPORTED).
  int GetFailureDescriptionSize(short* size);
  int GetEventSpecificPropertyCount(short* count);
  // The count's code first; QEL_ERR_INDEX_OUT_OF_RANGE for an index outside 0 .. count - 1 (both
  // buffers untouched).
  int GetEventSpecificPropertyAt(int index, char* name, int nameLength, char* value,
                                 int valueLength);
  // The count's code first; the first pair whose name equals name exactly;
  // QEL_ERR_NO_SUCH_PROPERTY when none. Reader state: the buffer is emptied first; writer state: a
  // missing name leaves it untouched.
  int GetEventSpecificPropertyValue(const char* name, char* value, int valueLength);
  // Reader state only (writer QEL_ERR_NOT_SUPPORTED): the BLOB's name/value view.
  int GetBLOBEventSpecificPropertyCount(short* count);
  int GetBLOBEventSpecificPropertyAt(int index, char* name, int nameLength, char* value,
                                     int valueLength);
  int GetBLOBSize(short* size);
  // The first length bytes of the BLOB. A length above the bytes there
  // copies those and answers QEL_ERR_OUTSIDE_FILE (206).
  int GetBLOBData(char* buffer, short length);
  // Reader state: the BLOB's address inside the record; writer state: 0,
  // start unchanged.
  int GetBLOBStartPointer(char** start);
  int GetConfigEventPosition(long* position);
  // Reader state: the record's size; writer state: 0, size unchanged.
  int GetEventSize(long* size);
  // Writer state: where its last successful write began (0 before any);
  // reader state (getter rule): where the record was read.
  int GetRecordBeginLocationInArchive(long* location);

  // Reader state only, without a presence check; else QEL_ERR_NOT_SUPPORTED.
  int SetLogFilePtr(CLogFile* log_file);
  int GetLogFilePtr(CLogFile*& log_file);
  int SetComputerNumber(int number);

  // Writer state only (else QEL_ERR_NOT_SUPPORTED): writes one record at the archive's position.
  int WriteToArchive(CArchiveFile* archive);
  // Writer state: QEL_ERR_NOT_SUPPORTED. Otherwise the reader reads (the storage is then in
  // the reader state even when the read fails) and its ReadFromArchive code
  // is returned; QEL_ERR_NO_MEMORY when no reader can be created. A present reader is used
  // again rather than replaced, with no log file and computer number 0 as a
  // new one has: its read forgets the previous record before anything else,
  // so the outcome is that of a new reader, without an allocation per read.
  int ReadFromArchive(CArchiveFile* archive);
  // ReadFromArchive(map) and, when it succeeds, SetLogFilePtr(file) and
  // SetComputerNumber(number), without a virtual call on the way; *read
  // then gets PresentReader() (null on failure).
  int ReadFromMapping(CArchiveFileReadMemoryMap* map, CLogFile* file, int number,
                      const CLogEventStorageRead** read);
  // The reader when getters would ask it without a test of their own: the
  // reader state with a record whose bytes are present. Null otherwise.
  const CLogEventStorageRead* PresentReader() const;

  // The writer, created in the empty state; null in the reader state (or
  // when it cannot be created). Every setter and writer-state getter goes
  // through it, so a caller holding it sets and reads what they would.
  CLogEventStorageWrite* Writer() {
    return writer_ != nullptr ? writer_.get() : reader_ != nullptr ? nullptr : MakeWriter();
  }

  // Terminated copy: the characters of source up to its first zero byte, at
  // most length - 1 of them, and a terminator; a length of 0 or less (or a
  // null destination) receives nothing, a null source the empty string.
  static void StringCopy(char* destination, const char* source, int length);

 private:
  // 0 when the reader may be asked; else the getter rule's code. Only in the
  // reader state.
  int ReaderCheck() const;
  // Creates the writer in the empty state.
  CLogEventStorageWrite* MakeWriter();
  // The setter rule around store(writer); the getter rule around
  // from_writer(writer) / from_reader(reader).
  template <typename Store>
  int Set(Store store);
  template <typename FromWriter, typename FromReader>
  int Get(FromWriter from_writer, FromReader from_reader);

  std::unique_ptr<CLogEventStorageRead> reader_;
  std::unique_ptr<CLogEventStorageWrite> writer_;
  int check_flag_ = 0;
};

#endif  // FIXLOG_LOGLIB_EVENT_LOG_EVENT_STORAGE_H_
