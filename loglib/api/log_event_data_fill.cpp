#include "loglib/api/log_event_data_fill.h"

#include "loglib/api/log_event_data_buffers.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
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

}  // namespace

namespace logapi {

int FillRecordFromEvent(CLogEvent* event, LogEventData* record) {
  // Start, category, type, end, result and failure reason in one call, as
  // the six getters one by one would give them.
  CLogDateTime start;
  CLogDateTime end;
  int rc = event->GetHeaderAndResult(&start, &record->category, &record->type, &end,
                                     &record->result, &record->failure_reason);
  if (rc != QEL_OK) return rc;
  CopyDateTime(start, record->start);
  CopyDateTime(end, record->end);

  short length = 0;
  rc = event->GetFailureDescriptionSize(&length);
  if (rc != QEL_OK) return rc;
  const int buffer_length = (length > 0 ? length : 0) + 1;
  char* description = PrepareFailureDescription(record, length);
  if (description == nullptr) return QEL_ERR_NO_MEMORY;
  // An empty description has nothing to copy: the zero-filled buffer already
  // holds the empty text, and the copy could not fail where the size, asked
  // just before of the same record, did not.
  if (length > 0) {
    rc = event->GetFailureDescription(description, buffer_length);
    if (rc != QEL_OK) return rc;
  }

  return FillSpecificProperties(event, record);
}

int FillSpecificProperties(CLogEvent* event, LogEventData* record) {
  int count = record->property_count;
  if (event != nullptr) {
    short stored = 0;
    const int rc = event->GetEventSpecificPropertyCount(&stored);
    if (rc != QEL_OK) {
      ReleaseSpecificProperties(record);
      return rc;
    }
    if (stored < 0) {
      ReleaseSpecificProperties(record);
      return QEL_ERR_DAMAGED_RECORD;
    }
    count = stored;
  }
  // With an event every pair then receives its terminated texts.
  int rc = ResizeSpecificProperties(record, count, /*clear_whole=*/event == nullptr);
  if (rc != QEL_OK || event == nullptr) return rc;
  for (int i = 0; i < record->property_count; ++i) {
    SpecificPropertyPair* pair = record->properties[i];
    rc = event->GetEventSpecificPropertyAt(i, pair->name, kSpecificPropertyTextSize, pair->value,
                                           kSpecificPropertyTextSize);
    if (rc != QEL_OK) return rc;
  }
  return QEL_OK;
}

}  // namespace logapi
