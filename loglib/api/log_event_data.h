// LogEventData: the plain event record of the LogFile* / Event* functions.
//
// A record is made by EventInit, filled again and again by the read functions
// (LogFileGetFirstEvent, LogFileGetNextEvent) or by a caller for
// LogFileWriteEvent, and released by EventClear. It lives independently of
// any context.
//
// Ownership: the record owns everything it points to except `blob`: the two
// date-time records, the failure description, the property array, each pair
// and each pair's two buffers. All of these come from the C allocator
// (calloc/malloc/realloc) and go back with free, so a caller that fills a
// record by hand allocates its texts the same way (strdup, malloc). A pair's
// `name` and `value` are each kSpecificPropertyTextSize bytes; the read
// functions reuse a record's pairs and description from one event to the next
// instead of allocating them anew, relying on that size.
//
// The field order is part of the interface.
#ifndef FIXLOG_LOGLIB_API_LOG_EVENT_DATA_H_
#define FIXLOG_LOGLIB_API_LOG_EVENT_DATA_H_

#include <cstdint>

#include "loglib/event/log_event_types.h"

// A broken-down local date-time, fields as in CLogDateTime: month 1..12, day of
// the month, full year, hour, minute, second.
struct LogDateTimeData {
  short month;
  short day;
  short year;
  short hour;
  short minute;
  short second;
};

// Size in bytes of each of a pair's two text buffers.
constexpr int kSpecificPropertyTextSize = 256;

// One specific property: two zero-terminated texts, each in a buffer of
// kSpecificPropertyTextSize bytes owned by the pair.
struct SpecificPropertyPair {
  char* name;
  char* value;
};

struct LogEventData {
  LogDateTimeData* start;  // start date-time of the event
  LogDateTimeData* end;    // end date-time of the event
  QEL_LOG_EVENT_CATEGORY category;
  QEL_LOG_EVENT_TYPE type;
  QEL_LOG_EVENT_RESULT result;
  QEL_LOG_EVENT_FAILURE_REASON failure_reason;
  char* failure_description;          // zero-terminated, or none
  short property_count;               // entries of `properties`
  SpecificPropertyPair** properties;  // in the event's order; none when 0
  short blob_size;                    // input of LogFileWriteEvent
  char* blob;                         // input of LogFileWriteEvent; the caller's
  int32_t reserved;                   // 0; used by no function
  int32_t record_location;            // output of LogFileWriteEvent
};

static_assert(sizeof(QEL_LOG_EVENT_CATEGORY) == 4 && sizeof(QEL_LOG_EVENT_TYPE) == 4 &&
                  sizeof(QEL_LOG_EVENT_RESULT) == 4 && sizeof(QEL_LOG_EVENT_FAILURE_REASON) == 4,
              "the record's enumeration fields are 32 bits wide");

// Allocates a record, stores its address in *record, allocates `start` and
// `end` with all fields 0, and sets every other field to 0 or none. 38 as soon
// as one allocation fails: *record is then none (the record itself could not
// be made) or a partly built record that EventClear releases. 1 for a null
// `record`.
int EventInit(LogEventData** record);

// Releases what the record owns (each pair's buffers, each pair, the array,
// `end`, `start`, the description) and the record itself; returns 0. A partly
// built record is released as far as it was built; *record none releases
// nothing. The caller's pointer is not reset. 1 for a null `record`.
int EventClear(LogEventData** record);

// Sets (*record)->start to the local date-time of start_time and
// (*record)->end to that of end_time (seconds since the epoch). Returns 0;
// 1 for a null record or a record without `start` or `end`; QEL_ERR_NOT_SUPPORTED when the
// platform cannot break a value down (that date-time is set to all zeros).
int EventFillTimes(LogEventData** record, long start_time, long end_time);

#endif  // FIXLOG_LOGLIB_API_LOG_EVENT_DATA_H_
