#include "loglib/api/log_event_data_fill.h"

#include "loglib/api/log_event_data_buffers.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_storage_read.h"
#include "loglib/util/result_codes.h"

namespace {

void CopyDateTime(CLogDateTime& from, LogDateTimeData* to) {
  to->month = from.GetMonth();
  to->day = from.GetDay();
  to->year = from.GetYear();
  to->hour = from.GetHour();
  to->minute = from.GetMinute();
  to->second = from.GetSecond();
}

// The pairs of a present reader, walked once.
int CopyPairs(const CLogEventStorageRead& reader, LogEventData* record) {
  return reader.GetEventSpecificPropertiesInTurn(record->property_count, kSpecificPropertyTextSize,
                                                 [record](int i, char** name, char** value) {
                                                   *name = record->properties[i]->name;
                                                   *value = record->properties[i]->value;
                                                 });
}

// CopyPairs into pairs kept as they are, their buffers not emptied first:
// each pair copied gets its terminated texts, and a copy that fails leaves
// the pairs it did not reach holding the empty texts, as emptied ones would.
int CopyPairsInPlace(const CLogEventStorageRead& reader, LogEventData* record) {
  int reached = 0;
  const int rc =
      reader.GetEventSpecificPropertiesInTurn(record->property_count, kSpecificPropertyTextSize,
                                              [record, &reached](int i, char** name, char** value) {
                                                reached = i + 1;
                                                *name = record->properties[i]->name;
                                                *value = record->properties[i]->value;
                                              });
  if (rc != QEL_OK) {
    for (int i = reached; i < record->property_count; ++i) {
      record->properties[i]->name[0] = '\0';
      record->properties[i]->value[0] = '\0';
    }
  }
  return rc;
}

int CopyPairs(CLogEvent& event, LogEventData* record) {
  for (int i = 0; i < record->property_count; ++i) {
    SpecificPropertyPair* pair = record->properties[i];
    const int rc = event.GetEventSpecificPropertyAt(i, pair->name, kSpecificPropertyTextSize,
                                                    pair->value, kSpecificPropertyTextSize);
    if (rc != QEL_OK) return rc;
  }
  return QEL_OK;
}

// The fill's steps on `source`: the event itself, or the reader of its
// record when that record's bytes are present, whose getters then answer
// as the event's would (the event's rules let every call through).
template <typename Source>
int FillSpecificPropertiesFrom(Source& source, LogEventData* record) {
  short stored = 0;
  int rc = source.GetEventSpecificPropertyCount(&stored);
  if (rc != QEL_OK) {
    logapi::ReleaseSpecificProperties(record);
    return rc;
  }
  if (stored < 0) {
    logapi::ReleaseSpecificProperties(record);
    return QEL_ERR_DAMAGED_RECORD;
  }
  // Every pair then receives its terminated texts.
  rc = logapi::ResizeSpecificProperties(record, stored, /*clear_whole=*/false);
  if (rc != QEL_OK) return rc;
  return CopyPairs(source, record);
}

template <typename Source>
int FillRecordFrom(Source& source, LogEventData* record) {
  // Start, category, type, end, result and failure reason in one call, as
  // the six getters one by one would give them.
  CLogDateTime start;
  CLogDateTime end;
  int rc = source.GetHeaderAndResult(&start, &record->category, &record->type, &end,
                                     &record->result, &record->failure_reason);
  if (rc != QEL_OK) return rc;
  CopyDateTime(start, record->start);
  CopyDateTime(end, record->end);

  short length = 0;
  rc = source.GetFailureDescriptionSize(&length);
  if (rc != QEL_OK) return rc;
  const int buffer_length = (length > 0 ? length : 0) + 1;
  char* description = logapi::PrepareFailureDescription(record, length);
  if (description == nullptr) return QEL_ERR_NO_MEMORY;
  // An empty description has nothing to copy: the zero-filled buffer already
  // holds the empty text, and the copy could not fail where the size, asked
  // just before of the same record, did not.
  if (length > 0) {
    rc = source.GetFailureDescription(description, buffer_length);
    if (rc != QEL_OK) return rc;
  }
  return FillSpecificPropertiesFrom(source, record);
}

// FillRecordFrom on the reader of a record whose bytes are present, its
// steps in the same order with the same values and codes: once the header
// getter has found the bytes present, the later reads of the same call
// skip that test (nothing between them can unmap the record).
int FillRecordFromPresent(const CLogEventStorageRead& reader, LogEventData* record) {
  CLogDateTime start;
  CLogDateTime end;
  int rc = reader.GetHeaderAndResult(&start, &record->category, &record->type, &end,
                                     &record->result, &record->failure_reason);
  if (rc != QEL_OK) return rc;
  CopyDateTime(start, record->start);
  CopyDateTime(end, record->end);

  const char* text = nullptr;
  int length = 0;
  if (!reader.PresentDescription(&text, &length)) return QEL_ERR_DAMAGED_RECORD;
  // An empty text after an empty text: the buffer stays as it is (what
  // PrepareFailureDescription answers first, here without the call).
  char* description = record->failure_description;
  if (length > 0 || description == nullptr || description[0] != '\0') {
    description = logapi::PrepareFailureDescription(record, length);
  }
  if (description == nullptr) return QEL_ERR_NO_MEMORY;
  if (length > 0) {
    CLogEventStorageRead::StringCopyFromMemory(description, length + 1, text, length);
  }

  const short stored = reader.PresentPropertyCount();
  if (stored < 0) {
    logapi::ReleaseSpecificProperties(record);
    return QEL_ERR_DAMAGED_RECORD;
  }
  if (logapi::HoldsPairsForCount(record, stored)) return CopyPairsInPlace(reader, record);
  rc = logapi::ResizeSpecificProperties(record, stored, /*clear_whole=*/false);
  if (rc != QEL_OK) return rc;
  return CopyPairs(reader, record);
}

}  // namespace

namespace logapi {

int FillRecordFromEvent(CLogEvent* event, LogEventData* record) {
  if (const CLogEventStorageRead* reader = event->PresentReader()) {
    return FillRecordFromPresent(*reader, record);
  }
  return FillRecordFrom(*event, record);
}

int FillRecordFromEventStepByStep(CLogEvent* event, LogEventData* record) {
  if (const CLogEventStorageRead* reader = event->PresentReader()) {
    return FillRecordFrom(*reader, record);
  }
  return FillRecordFrom(*event, record);
}

int FillSpecificProperties(CLogEvent* event, LogEventData* record) {
  if (event == nullptr) {
    return ResizeSpecificProperties(record, record->property_count, /*clear_whole=*/true);
  }
  if (const CLogEventStorageRead* reader = event->PresentReader()) {
    return FillSpecificPropertiesFrom(*reader, record);
  }
  return FillSpecificPropertiesFrom(*event, record);
}

}  // namespace logapi
