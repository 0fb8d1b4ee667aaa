/*
 * Presents one log record as an object: callers set and read its values here, and storage_ holds
 * them and does the reading and writing. The code adds two things of its own. A successful read
 * records where the record began and which file it came from, and GetUniqueID joins the two into
 * an identifier. The text getters fetch a coded value through the matching getter and look it up
 * in the event catalog. Result codes from storage_ are passed on by some methods and replaced by
 * QEL_OK in others, so check the method before relying on its return value.
 */
#include "loglib/event/log_event.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "loglib/archive/archive_file.h"
#include "loglib/archive/archive_file_read_memory_map.h"
#include "loglib/event/log_date_time.h"
#include "loglib/util/result_codes.h"
#include "msgcat/msgcat.h"

namespace {

// Bounded copy of the catalog's text of `value` (message number value + 1)
// of `set` of the event catalog. A value whose message number is not an
// unsigned int is looked up as message 0, which the catalog refuses with its
// diagnostic text.
void CopyCatalogText(unsigned set, long value, char* buffer, int length) {
  // A null buffer or a length of zero or less makes the call do nothing, so the text getters built
  // on this need no check of their own.
  if (buffer == nullptr || length <= 0) return;
  // The negative case is tested first because a negative long cast to unsigned long would become a
  // huge number. The upper bound stops one short of UINT_MAX so that adding 1 still fits an
  // unsigned int.
  const bool representable =
      value >= -1 && (value < 0 || static_cast<unsigned long>(value) < UINT_MAX);
  // Value 2 asks for message 3. Value -1 is representable and gives message 0, the same number
  // that a value of -5 gets through the other branch.
  const unsigned message = representable ? static_cast<unsigned>(value + 1) : 0u;
  const char* text = mc_get_msg_text(MC_CATALOG_LOG_EVENT, set, message);
  // strncpy fills the rest of the buffer with zero bytes: a text of 5 characters with length 20
  // writes 15 of them. The length must therefore not exceed the real size of the buffer, even when
  // the text is known to be short.
  std::strncpy(buffer, text != nullptr ? text : "", static_cast<std::size_t>(length));
}

// Writes the first byte only, so whatever follows it in the buffer stays as it was.
void Empty(char* buffer, int length) {
  if (buffer != nullptr && length > 0) buffer[0] = '\0';
}

}  // namespace

CLogEvent::CLogEvent() = default;

CLogEvent::~CLogEvent() = default;

int CLogEvent::ReadFromArchive(CArchiveFile* archive) {
  if (archive == nullptr) return QEL_ERR_NULL_ARGUMENT;
  // Taken before the read, which moves a stream past the record. The
  // identifier changes only with a record read: a failed read leaves both
  // its parts as they were.
  const long offset = archive->GetCurrentOffset();
  const int rc = storage_.ReadFromArchive(archive);
  if (rc != QEL_OK) return rc;
  unique_number_ = offset;
  TakeFileName(archive);
  return QEL_OK;
}

// Counterpart of ReadFromArchive for a mapped file, with the same rule that the identifier changes
// only on success. The map is used at once, without a null test, so the caller must pass a real
// one.
int CLogEvent::ReadFromMapping(CArchiveFileReadMemoryMap* map, CLogFile* file, int number,
                               const CLogEventStorageRead** read) {
  const long offset = map->Offset();
  const int rc = storage_.ReadFromMapping(map, file, number, read);
  if (rc != QEL_OK) return rc;
  unique_number_ = offset;
  TakeFileName(map);
  return QEL_OK;
}

// A null name is held as an empty one and still counts as taken. The string is assigned only when
// no name is held yet or the text differs, while the stamp is stored either way, so it belongs to
// the name last looked at even if that name was unchanged.
void CLogEvent::TakeNewFileName(CArchiveFile* archive, unsigned long stamp) {
  const char* name = archive->GetFileName();
  if (name == nullptr) name = "";
  if (!has_file_name_ || std::strcmp(file_name_.c_str(), name) != 0) file_name_ = name;
  has_file_name_ = true;
  file_name_stamp_ = stamp;
}

int CLogEvent::WriteToArchive(CArchiveFile* archive) { return storage_.WriteToArchive(archive); }

// Clears the stored values but not the identifier: GetUniqueID still names the record last read.
int CLogEvent::ClearStorage() {
  storage_.Clear();
  return QEL_OK;
}

// A record read at offset 52 of a file named a.log gives "a.log-52". snprintf cuts the text to fit
// and ends it with a zero byte, so length 5 leaves "a.lo", and the return value does not report
// the cut. With no file name taken, the text starts with the dash.
int CLogEvent::GetUniqueID(char* buffer, int length) {
  if (buffer == nullptr || length <= 0) return QEL_OK;
  std::snprintf(buffer, static_cast<std::size_t>(length), "%s-%ld",
                has_file_name_ ? file_name_.c_str() : "", unique_number_);
  return QEL_OK;
}

int CLogEvent::PerformCheckInMemory(bool check) { return storage_.PerformCheckInMemory(check); }

bool CLogEvent::IsEventInMemory() const { return storage_.IsEventInMemory(); }

// --- Values ------------------------------------------------------------------

int CLogEvent::SetStartDateTime(CLogDateTime* value) {
  storage_.SetStartDateTime(value);
  return QEL_OK;
}

int CLogEvent::SetEndDateTime(CLogDateTime* value) {
  storage_.SetEndDateTime(value);
  return QEL_OK;
}

// The date-time built here lives only until the call returns, so storage_ must not keep its
// address. Its constructor checks nothing: month 13 is handed on as 13.
int CLogEvent::SetStartDateTime(short month, short day, short year, short hour, short minute,
                                short second) {
  CLogDateTime value(month, day, year, hour, minute, second);
  return SetStartDateTime(&value);
}

int CLogEvent::SetEndDateTime(short month, short day, short year, short hour, short minute,
                              short second) {
  CLogDateTime value(month, day, year, hour, minute, second);
  return SetEndDateTime(&value);
}

int CLogEvent::GetStartDateTime(CLogDateTime* value) { return storage_.GetStartDateTime(value); }

int CLogEvent::GetEndDateTime(CLogDateTime* value) { return storage_.GetEndDateTime(value); }

int CLogEvent::GetHeaderAndResult(CLogDateTime* start, QEL_LOG_EVENT_CATEGORY* category,
                                  QEL_LOG_EVENT_TYPE* type, CLogDateTime* end,
                                  QEL_LOG_EVENT_RESULT* result,
                                  QEL_LOG_EVENT_FAILURE_REASON* reason) {
  return storage_.GetHeaderAndResult(start, category, type, end, result, reason);
}

int CLogEvent::GetTimeValues(long* start, long* end) { return storage_.GetTimeValues(start, end); }

int CLogEvent::SetEventCategory(QEL_LOG_EVENT_CATEGORY value) {
  storage_.SetEventCategory(value);
  return QEL_OK;
}

int CLogEvent::SetEventType(QEL_LOG_EVENT_TYPE value) {
  storage_.SetEventType(value);
  return QEL_OK;
}

int CLogEvent::SetRecordIndex(long value) {
  storage_.SetRecordIndex(value);
  return QEL_OK;
}

int CLogEvent::SetResult(QEL_LOG_EVENT_RESULT value) {
  storage_.SetResult(value);
  return QEL_OK;
}

int CLogEvent::SetFailureReason(QEL_LOG_EVENT_FAILURE_REASON value) {
  storage_.SetFailureReason(value);
  return QEL_OK;
}

int CLogEvent::GetEventCategory(QEL_LOG_EVENT_CATEGORY* value) {
  return storage_.GetEventCategory(value);
}

int CLogEvent::GetEventType(QEL_LOG_EVENT_TYPE* value) { return storage_.GetEventType(value); }

int CLogEvent::GetRecordIndex(long* value) { return storage_.GetRecordIndex(value); }

int CLogEvent::GetResult(QEL_LOG_EVENT_RESULT* value) { return storage_.GetResult(value); }

int CLogEvent::GetFailureReason(QEL_LOG_EVENT_FAILURE_REASON* value) {
  return storage_.GetFailureReason(value);
}

int CLogEvent::SetFailureDescription(const char* text) {
  storage_.SetFailureDescription(text);
  return QEL_OK;
}

int CLogEvent::GetFailureDescription(char* buffer, int length) {
  return storage_.GetFailureDescription(buffer, length);
}

int CLogEvent::GetFailureDescriptionSize(short* size) {
  return storage_.GetFailureDescriptionSize(size);
}

// Unlike the plain value setters above, this returns the result of storage_, so a caller can see
// that a property was refused.
int CLogEvent::SetEventSpecificProperty(const char* name, const char* value) {
  return storage_.SetEventSpecificProperty(name, value);
}

int CLogEvent::SetEventSpecificProperty(const char* name, std::size_t nameLength, const char* value,
                                        std::size_t valueLength) {
  return storage_.SetEventSpecificProperty(name, nameLength, value, valueLength);
}

int CLogEvent::GetEventSpecificPropertyCount(short* count) {
  return storage_.GetEventSpecificPropertyCount(count);
}

int CLogEvent::GetEventSpecificPropertyAt(int index, char* name, int nameLength, char* value,
                                          int valueLength) {
  return storage_.GetEventSpecificPropertyAt(index, name, nameLength, value, valueLength);
}

int CLogEvent::GetEventSpecificPropertyValue(const char* name, char* value, int valueLength) {
  return storage_.GetEventSpecificPropertyValue(name, value, valueLength);
}

int CLogEvent::GetBLOBEventSpecificPropertyCount(short* count) {
  return storage_.GetBLOBEventSpecificPropertyCount(count);
}

int CLogEvent::GetBLOBEventSpecificPropertyAt(int index, char* name, int nameLength, char* value,
                                              int valueLength) {
  return storage_.GetBLOBEventSpecificPropertyAt(index, name, nameLength, value, valueLength);
}

// The length is a short, so one call can pass at most 32767 bytes. The return value is QEL_OK
// whatever storage_ did with them.
int CLogEvent::SetBLOBData(const char* bytes, short length) {
  storage_.SetBLOBData(bytes, length);
  return QEL_OK;
}

int CLogEvent::SetBLOBSize(short size) {
  storage_.SetBLOBSize(size);
  return QEL_OK;
}

int CLogEvent::GetBLOBSize(short* size) { return storage_.GetBLOBSize(size); }

int CLogEvent::GetBLOBData(char* buffer, short length) {
  return storage_.GetBLOBData(buffer, length);
}

int CLogEvent::GetBLOBStartPointer(char** start) { return storage_.GetBLOBStartPointer(start); }

int CLogEvent::SetConfigEventPosition(long position) {
  return storage_.SetConfigEventPosition(position);
}

int CLogEvent::GetConfigEventPosition(long* position) {
  return storage_.GetConfigEventPosition(position);
}

int CLogEvent::GetEventSize(long* size) { return storage_.GetEventSize(size); }

int CLogEvent::GetRecordBeginLocationInArchive(long* location) {
  return storage_.GetRecordBeginLocationInArchive(location);
}

int CLogEvent::SetLogFilePtr(CLogFile* log_file) { return storage_.SetLogFilePtr(log_file); }

int CLogEvent::GetLogFilePtr(CLogFile*& log_file) { return storage_.GetLogFilePtr(log_file); }

int CLogEvent::SetComputerNumber(int number) { return storage_.SetComputerNumber(number); }

// --- Texts ---------------------------------------------------------------------

int CLogEvent::GetEventCategoryText(char* buffer, int length) {
  QEL_LOG_EVENT_CATEGORY value{};
  if (GetEventCategory(&value) != QEL_OK) {
    Empty(buffer, length);
    return QEL_OK;
  }
  CopyCatalogText(MC_SET_EVENT_CATEGORY, value, buffer, length);
  return QEL_OK;
}

int CLogEvent::GetEventTypeText(char* buffer, int length) {
  QEL_LOG_EVENT_TYPE value{};
  const int rc = GetEventType(&value);
  // The lookup is skipped on failure because value would still be the zero it was initialized
  // with, and the catalog would supply the text of a real code 0.
  if (rc != QEL_OK) {
    Empty(buffer, length);
    return rc;
  }
  CopyCatalogText(MC_SET_EVENT_TYPE, value, buffer, length);
  return QEL_OK;
}

int CLogEvent::GetResultText(char* buffer, int length) {
  QEL_LOG_EVENT_RESULT value{};
  const int rc = GetResult(&value);
  if (rc != QEL_OK) {
    Empty(buffer, length);
    return rc;
  }
  // The set constant must match the enum being looked up: the same number selects a different
  // message in another set.
  CopyCatalogText(MC_SET_RESULT, value, buffer, length);
  return QEL_OK;
}

int CLogEvent::GetFailureReasonText(char* buffer, int length) {
  QEL_LOG_EVENT_FAILURE_REASON value{};
  const int rc = GetFailureReason(&value);
  if (rc != QEL_OK) {
    Empty(buffer, length);
    return rc;
  }
  CopyCatalogText(MC_SET_FAILURE_REASON, value, buffer, length);
  return QEL_OK;
}

// The type comes from the caller and nothing is read from the event, so the result does not depend
// on which record is held. A number outside the representable range still returns QEL_OK.
int CLogEvent::GetVPTypeText(long type, char* buffer, int length) {
  CopyCatalogText(MC_SET_VP_TYPE, type, buffer, length);
  return QEL_OK;
}
