// LogFileWriteEvent: appends one event, described by a plain event record, to
// the log file of the current context, which was opened for writing
// (LogFileOpen with QEL_LOG_FILE_WRITE).
//
// The context's CLogEvent is the vehicle: every value is set again from the
// record before each write (start, category, type, end, result, failure
// reason, description, the properties in array order, the BLOB size and
// bytes), the log file writes it with its tree information
// (CLogFile::WriteLogEvent), and the position at which the record begins is
// handed back in record->record_location. A successful write empties the
// event's properties, so none carry over to the next event; after a failed
// write the event is emptied instead (ClearStorage), for the same reason.
//
// Read from the record: start, category, type, end, result, failure_reason,
// failure_description (none: the empty text), property_count and properties
// (each pair's name and value, zero-terminated texts in their buffers of
// kSpecificPropertyTextSize bytes; a text without a terminator in its buffer
// is taken as the whole buffer), blob_size and blob (the caller's). Written:
// record_location.
#ifndef FIXLOG_LOGLIB_API_LOG_FILE_WRITE_EVENT_H_
#define FIXLOG_LOGLIB_API_LOG_FILE_WRITE_EVENT_H_

#include "loglib/api/log_event_data.h"

// 0 when the event was written. QEL_ERR_NOT_OPEN when the current context has no log
// file, as every function of this family that works on the current event
// reports it (nothing is written); QEL_ERR_NO_CURRENT_EVENT when it has no event. 1 for a null
// record, one without `start` / `end`, or one whose property_count pairs are
// not all there (nothing is set then). Otherwise the code of the first
// operation that failed, unchanged: QEL_ERR_NOT_SUPPORTED for a log file opened in a mode that
// does not write, QEL_ERR_DAMAGED_RECORD for a record that cannot be represented, 2 when the
// file refuses the bytes, ...
int LogFileWriteEvent(LogEventData* record);

#endif  // FIXLOG_LOGLIB_API_LOG_FILE_WRITE_EVENT_H_
