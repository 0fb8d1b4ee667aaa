// Filling a LogEventData from a CLogEvent that was read from a log file.
#ifndef FIXLOG_LOGLIB_API_LOG_EVENT_DATA_FILL_H_
#define FIXLOG_LOGLIB_API_LOG_EVENT_DATA_FILL_H_

#include "loglib/api/log_event_data.h"

class CLogEvent;

namespace logapi {

// Fills the record from `event`, one step after the other: start date-time,
// category, type, end date-time, result, failure reason, description size,
// description buffer (QEL_ERR_NO_MEMORY when it cannot be had), description, properties
// (FillSpecificProperties). The first step that fails ends the fill with its
// code; the fields of the later steps keep their values. The record must have
// `start` and `end`.
//
// The description is copied whole: the buffer holds the stored size plus a
// terminator, and that whole buffer is the bound given to the event.
int FillRecordFromEvent(CLogEvent* event, LogEventData* record);

// FillRecordFromEvent getter by getter through the reader of a record whose
// bytes are present (else the event): each step asks its own getter, each
// testing the record's presence. The same fields, buffers and codes as
// FillRecordFromEvent; kept as the measure the latter is held against.
int FillRecordFromEventStepByStep(CLogEvent* event, LogEventData* record);

// Rebuilds the record's properties. With an event: its property count (a
// failing getter releases the properties and gives the getter's code; a
// negative count, only possible in a damaged record, releases them and gives
// QEL_ERR_DAMAGED_RECORD), that many pairs, then each pair's name and value copied with the
// bound kSpecificPropertyTextSize; the first failing copy ends it with its
// code. Without an event (null): record->property_count empty pairs.
int FillSpecificProperties(CLogEvent* event, LogEventData* record);

}  // namespace logapi

#endif  // FIXLOG_LOGLIB_API_LOG_EVENT_DATA_FILL_H_
