// CLogEvent: the one event object of the log library.
//
// An event either describes a record read from a log file (reader state) or
// holds values a program has set to be written as a new record (writer
// state); a new event is empty. The event keeps what identifies a read
// record (its file's base name and the record's offset from the file's
// physical start) and forwards every value operation to its
// CLogEventStorage, whose rules decide the results (log_event_storage.h).
//
// An event read from a memory-mapped log borrows the record's bytes from the
// log file's mapping. Once that log file is closed its getters answer QEL_ERR_NO_CURRENT_EVENT
// (with or without the check flag) and touch none of the bytes.
//
// Operations return 0 or a result code (loglib/util/result_codes.h). The
// setters documented as "returns 0" report success even when the storage
// refused the value (QEL_ERR_NOT_SUPPORTED in the reader state); they then change nothing.
#ifndef FIXLOG_LOGLIB_EVENT_LOG_EVENT_H_
#define FIXLOG_LOGLIB_EVENT_LOG_EVENT_H_

#include <cstddef>
#include <string>

#include "loglib/archive/archive_file.h"
#include "loglib/event/log_event_storage.h"
#include "loglib/event/log_event_types.h"

class CArchiveFileReadMemoryMap;
class CLogDateTime;
class CLogFile;

class CLogEvent {
 public:
  CLogEvent();
  CLogEvent(const CLogEvent&) = delete;
  CLogEvent& operator=(const CLogEvent&) = delete;
  ~CLogEvent();

  // --- Reading and writing records ---------------------------------------------

  // Takes the record at the archive's current position through the storage
  // (QEL_ERR_NOT_SUPPORTED in the writer state; see CLogEventStorageRead::ReadFromArchive for
  // the codes). On success the unique number becomes the archive's
  // GetCurrentOffset() before the read and the file name the archive's base
  // file name; a failed read changes neither. QEL_ERR_NULL_ARGUMENT for a null archive.
  int ReadFromArchive(CArchiveFile* archive);
  // ReadFromArchive(map), then SetLogFilePtr(file) and
  // SetComputerNumber(number) when it succeeded: the same outcome, without
  // a virtual call on the way, for a log file reading its mapping record
  // after record. *read gets PresentReader() (null on failure).
  int ReadFromMapping(CArchiveFileReadMemoryMap* map, CLogFile* file, int number,
                      const CLogEventStorageRead** read);
  // The reader of a record whose bytes are present, for callers that take
  // values straight from it (every getter would answer as it does); null
  // otherwise, when the getters decide.
  const CLogEventStorageRead* PresentReader() const { return storage_.PresentReader(); }
  // Writer state only (else QEL_ERR_NOT_SUPPORTED): one record at the archive's position.
  int WriteToArchive(CArchiveFile* archive);
  // The values being built (the writer state, entered from the empty state),
  // for a caller that sets and reads many of them at once: what the setters
  // and getters reach; null in the reader state.
  CLogEventStorageWrite* Writer() { return storage_.Writer(); }
  // Back to the empty state with the check flag clear; the file name and the
  // unique number stay. Returns 0.
  int ClearStorage();
  // "<file name>-<unique number>", terminated, at most length - 1
  // characters (nothing for a length of 0 or less). At most 255 + 1 + 11
  // characters: callers pass 268 bytes or more. Returns 0.
  int GetUniqueID(char* buffer, int length);

  // --- Presence ------------------------------------------------------------------

  // Sets the check flag: getters of a record read in place ask whether its
  // bytes are present (IsEventInMemory). Returns 0.
  int PerformCheckInMemory(bool check);
  bool IsEventInMemory() const;

  // --- Values ------------------------------------------------------------------

  int SetStartDateTime(CLogDateTime* value);  // returns 0
  int SetEndDateTime(CLogDateTime* value);    // returns 0
  // Builds the date-time from its six fields in CLogDateTime's order.
  int SetStartDateTime(short month, short day, short year, short hour, short minute,
                       short second);  // returns 0
  int SetEndDateTime(short month, short day, short year, short hour, short minute,
                     short second);  // returns 0
  int GetStartDateTime(CLogDateTime* value);
  int GetEndDateTime(CLogDateTime* value);

  int SetEventCategory(QEL_LOG_EVENT_CATEGORY value);        // returns 0
  int SetEventType(QEL_LOG_EVENT_TYPE value);                // returns 0
  int SetRecordIndex(long value);                            // returns 0
  int SetResult(QEL_LOG_EVENT_RESULT value);                 // returns 0
  int SetFailureReason(QEL_LOG_EVENT_FAILURE_REASON value);  // returns 0
  int GetEventCategory(QEL_LOG_EVENT_CATEGORY* value);
  int GetEventType(QEL_LOG_EVENT_TYPE* value);
  int GetRecordIndex(long* value);
  int GetResult(QEL_LOG_EVENT_RESULT* value);
  int GetFailureReason(QEL_LOG_EVENT_FAILURE_REASON* value);
  // The six getters above in this order (start, category, type, end, result,
  // failure reason) in one call, for callers that take them all for every
  // event: the same values, and the first code other than 0 that the calls
  // one by one would return (the later values are then not set).
  int GetHeaderAndResult(CLogDateTime* start, QEL_LOG_EVENT_CATEGORY* category,
                         QEL_LOG_EVENT_TYPE* type, CLogDateTime* end, QEL_LOG_EVENT_RESULT* result,
                         QEL_LOG_EVENT_FAILURE_REASON* reason);

  // The instants of start and end as time values (seconds since the epoch):
  // for a read record the stored values themselves, which converting the
  // date-times back cannot always give (a date of the other daylight-saving
  // season, the hour repeated when the clock goes back). Getter rule.
  int GetTimeValues(long* start, long* end);

  int SetFailureDescription(const char* text);  // returns 0
  int GetFailureDescription(char* buffer, int length);
  int GetFailureDescriptionSize(short* size);  // reader state only

  int SetEventSpecificProperty(const char* name, const char* value);
  // The same pair given as two texts of known length (bytes without a zero
  // byte, not necessarily terminated), so they are not measured again.
  int SetEventSpecificProperty(const char* name, std::size_t nameLength, const char* value,
                               std::size_t valueLength);
  int GetEventSpecificPropertyCount(short* count);
  int GetEventSpecificPropertyAt(int index, char* name, int nameLength, char* value,
                                 int valueLength);
  int GetEventSpecificPropertyValue(const char* name, char* value, int valueLength);
  // Reader state only: the BLOB's name/value view (slots "_QEL68".."_QEL80").
  int GetBLOBEventSpecificPropertyCount(short* count);
  int GetBLOBEventSpecificPropertyAt(int index, char* name, int nameLength, char* value,
                                     int valueLength);

  int SetBLOBData(const char* bytes, short length);  // returns 0
  int SetBLOBSize(short size);                       // returns 0
  int GetBLOBSize(short* size);
  int GetBLOBData(char* buffer, short length);
  int GetBLOBStartPointer(char** start);

  int SetConfigEventPosition(long position);
  int GetConfigEventPosition(long* position);
  int GetEventSize(long* size);
  int GetRecordBeginLocationInArchive(long* location);

  // Reader state only (else QEL_ERR_NOT_SUPPORTED): what the BLOB view needs.
  int SetLogFilePtr(CLogFile* log_file);
  int GetLogFilePtr(CLogFile*& log_file);
  int SetComputerNumber(int number);

  // --- Texts of the message catalog (catalog 18) ---------------------------------
  // Bounded copy (strncpy) of the catalog's text of the value into buffer.
  // When the value's getter fails the buffer receives the empty string.

  int GetEventCategoryText(char* buffer, int length);  // always 0
  int GetEventTypeText(char* buffer, int length);      // the getter's code
  int GetResultText(char* buffer, int length);         // the getter's code
  int GetFailureReasonText(char* buffer, int length);  // the getter's code
  // The text of a verification point type; the event is not consulted.
  int GetVPTypeText(long type, char* buffer, int length);  // always 0

 private:
  long unique_number_ = 0;
  bool has_file_name_ = false;
  std::string file_name_;
  unsigned long file_name_stamp_ = 0;  // the archive's stamp of file_name_, 0 none
  // After a read of `archive` that succeeded: the file name taken.
  void TakeFileName(CArchiveFile* archive) {
    // Read after read from one log the name stays: the archive's stamp
    // tells that it is the name already held.
    const unsigned long stamp = archive->GetFileNameStamp();
    if (has_file_name_ && stamp != 0 && stamp == file_name_stamp_) return;
    TakeNewFileName(archive, stamp);
  }
  // The name compared and copied only when it changed.
  void TakeNewFileName(CArchiveFile* archive, unsigned long stamp);
  CLogEventStorage storage_;
};

#endif  // FIXLOG_LOGLIB_EVENT_LOG_EVENT_H_
