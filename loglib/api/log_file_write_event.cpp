#include "loglib/api/log_file_write_event.h"

#include <cstring>

#include "loglib/api/log_file_context.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_storage_write.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/result_codes.h"

namespace {

CLogDateTime DateTimeOf(const LogDateTimeData& d) {
  return CLogDateTime(d.month, d.day, d.year, d.hour, d.minute, d.second);
}

// The length of a pair's text, bounded by its buffer: up to its terminator,
// or the whole buffer when it holds none.
std::size_t PairTextLength(const char* text) {
  const void* terminator = std::memchr(text, '\0', kSpecificPropertyTextSize);
  return terminator == nullptr
             ? kSpecificPropertyTextSize
             : static_cast<std::size_t>(static_cast<const char*>(terminator) - text);
}

bool PairsComplete(const LogEventData* record) {
  if (record->property_count <= 0) return true;
  if (record->properties == nullptr) return false;
  for (int i = 0; i < record->property_count; ++i) {
    const SpecificPropertyPair* pair = record->properties[i];
    if (pair == nullptr || pair->name == nullptr || pair->value == nullptr) return false;
  }
  return true;
}

// The record's values set through the event's setters (the event in any
// state: in the reader state they set nothing and the pairs are refused).
int SetThroughEvent(CLogEvent* event, const LogEventData* record) {
  CLogDateTime start = DateTimeOf(*record->start);
  int rc = event->SetStartDateTime(&start);
  if (rc == QEL_OK) rc = event->SetEventCategory(record->category);
  if (rc == QEL_OK) rc = event->SetEventType(record->type);
  CLogDateTime end = DateTimeOf(*record->end);
  if (rc == QEL_OK) rc = event->SetEndDateTime(&end);
  if (rc == QEL_OK) rc = event->SetResult(record->result);
  if (rc == QEL_OK) rc = event->SetFailureReason(record->failure_reason);
  if (rc == QEL_OK) {
    const char* description = record->failure_description;
    rc = event->SetFailureDescription(description == nullptr ? "" : description);
  }
  for (int i = 0; rc == QEL_OK && i < record->property_count; ++i) {
    const char* name = record->properties[i]->name;
    const char* value = record->properties[i]->value;
    rc = event->SetEventSpecificProperty(name, PairTextLength(name), value, PairTextLength(value));
  }
  if (rc == QEL_OK) rc = event->SetBLOBSize(record->blob_size);
  if (rc == QEL_OK) rc = event->SetBLOBData(record->blob, record->blob_size);
  return rc;
}

// Pairs up to this count are handed to the writer for the next write
// without being copied; more go through its storage.
constexpr int kPairsLent = 64;

// The same values set on the event's writer directly: what the setters do in
// the writer state, where the event's setters other than the pairs' report 0
// whatever the writer answers. With no pairs held and at most kPairsLent in
// the record, the pairs are lent to the writer for its next write in `lent`
// (they would be released by it anyway) instead of being copied in.
int SetOnWriter(CLogEventStorageWrite* writer, const LogEventData* record,
                CLogEventStorageWrite::PairText* lent) {
  CLogDateTime start = DateTimeOf(*record->start);
  writer->SetStartDateTime(&start);
  writer->SetEventCategory(record->category);
  writer->SetEventType(record->type);
  CLogDateTime end = DateTimeOf(*record->end);
  writer->SetEndDateTime(&end);
  writer->SetResult(record->result);
  writer->SetFailureReason(record->failure_reason);
  const char* description = record->failure_description;
  writer->SetFailureDescription(description == nullptr ? "" : description);
  int rc = QEL_OK;
  const int count = record->property_count;
  if (count > 0 && count <= kPairsLent && writer->GetEventSpecificPropertyCount() == 0) {
    for (int i = 0; i < count; ++i) {
      const char* name = record->properties[i]->name;
      const char* value = record->properties[i]->value;
      lent[i] = {name, PairTextLength(name), value, PairTextLength(value)};
    }
    writer->SetNextPairs(lent, static_cast<short>(count));
  } else {
    for (int i = 0; rc == QEL_OK && i < count; ++i) {
      const char* name = record->properties[i]->name;
      const char* value = record->properties[i]->value;
      rc = writer->SetEventSpecificProperty(name, PairTextLength(name), value,
                                            PairTextLength(value));
    }
  }
  if (rc == QEL_OK) {
    writer->SetBLOBSize(record->blob_size);
    writer->SetBLOBData(record->blob, record->blob_size);
  }
  return rc;
}

}  // namespace

int LogFileWriteEvent(LogEventData* record) {
  CLogFile* log_file = logapi::CurrentLogFileSlot();
  CLogEvent* event = logapi::CurrentLogEventSlot();
  if (log_file == nullptr) return QEL_ERR_NOT_OPEN;
  if (event == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (record == nullptr || record->start == nullptr || record->end == nullptr ||
      !PairsComplete(record)) {
    return QEL_ERR_NULL_ARGUMENT;
  }

  CLogEventStorageWrite* writer = event->Writer();
  CLogEventStorageWrite::PairText lent[kPairsLent];
  int rc = writer != nullptr ? SetOnWriter(writer, record, lent) : SetThroughEvent(event, record);
  if (rc == QEL_OK) rc = log_file->WriteLogEvent(event);
  // Pairs lent but not written (no write was made) are held as set pairs
  // would be.
  if (writer != nullptr) writer->KeepNextPairs();
  if (rc != QEL_OK) {
    // Only a successful write releases the pairs: after a failure they would
    // be written with the next event. Every other value is set again anyway.
    short held = 0;
    if (event->GetEventSpecificPropertyCount(&held) == QEL_OK && held > 0) event->ClearStorage();
    return rc;
  }
  if (writer != nullptr) {
    record->record_location = static_cast<int32_t>(writer->GetRecordBeginLocationInArchive());
    return QEL_OK;
  }
  long location = 0;
  rc = event->GetRecordBeginLocationInArchive(&location);
  record->record_location = static_cast<int32_t>(location);
  return rc;
}
