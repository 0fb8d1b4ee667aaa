// The single-file access functions: plain functions over the log file and
// current event of the current context (log_file_context.h), filling plain
// event records (log_event_data.h).
//
// Every function returns 0 or a result code (loglib/util/result_codes.h):
//   QEL_ERR_NO_MEMORY           memory could not be allocated
//   QEL_ERR_NOT_OPEN            no log file in the current context (functions
//                               on the current event)
//   QEL_ERR_NO_CURRENT_EVENT    the current context has no current event
//   QEL_ERR_INDEX_OUT_OF_RANGE  context number other than 1 or 2
//   QEL_ERR_NO_LOG_OPEN         no log file in the current context (functions
//                               on the file as a whole)
//   QEL_ERR_LOG_ALREADY_OPEN    a log file is already open in the current
//                               context, or the multi-file log (g_pLog) is open
//   QEL_ERR_NULL_ARGUMENT       a null pointer argument (tested after the
//                               context's state, before anything is done)
// and any other code unchanged from the CLogFile or CLogEvent operation that
// produced it (QEL_ERR_NO_MORE_EVENTS at the end of the log, for one).
//
// Typical walk (the merge tool's):
//   LogFileOpen(path, QEL_LOG_FILE_UPDATE_MAPPED); EventInit(&record);
//   LogFileGetFirstEvent(record); then, per event, LogFileGetBlobSize /
//   LogFileGetBlobPtr / LogFileByteSwapEvent and LogFileGetNextEvent(record)
//   until it returns nonzero; LogFileByteSwapFirstEvent(); LogFileClose();
//   EventClear(&record).
// In the mapped modes BLOB and start pointers point into the open log file's
// mapping and stay valid until LogFileClose; in mode 0 a BLOB pointer points
// into the current event's copy of its record and stays valid until the next
// read replaces that event.
#ifndef FIXLOG_LOGLIB_API_LOG_FILE_API_H_
#define FIXLOG_LOGLIB_API_LOG_FILE_API_H_

#include "loglib/api/log_event_data.h"
#include "loglib/api/log_file_context.h"
#include "loglib/archive/archive_file.h"

// --- Opening and closing -----------------------------------------------------

// QEL_ERR_LOG_ALREADY_OPEN when the current context holds a log file (or an event) or g_pLog is
// set; 1 for a null path. Otherwise creates the context's CLogFile and
// CLogEvent (38 when that fails; nothing is kept) and returns
// CLogFile::Open(path, mode). When that open fails both objects stay: the
// context counts as open until LogFileClose.
int LogFileOpen(const char* path, QEL_LOG_FILE_MODE mode);

// QEL_ERR_NO_LOG_OPEN without log file. Otherwise CLogFile::Close(), then destroys the
// context's log file, event and spare event whatever Close returned, empties
// the slots and returns Close's result.
int LogFileClose();

// --- Reading events into a record ------------------------------------------

// QEL_ERR_NO_CURRENT_EVENT without current event, then QEL_ERR_NOT_OPEN without log file, then 1
// for a null record or one without `start` / `end`. Reads the first event after the log start
// record into the context's event (CLogFile::GetFirstLogEvent; its code on failure) and fills the
// record from it.
int LogFileGetFirstEvent(LogEventData* record);

// Checks as LogFileGetFirstEvent. Reads the event after the current one into
// another event than the current one: the context's spare, or a new event
// when it has none yet (38 when it cannot be made). On failure the current
// event and the record stay as they were, and the code is returned (QEL_ERR_NO_MORE_EVENTS
// after the last event). On success that event becomes the current one, the
// previous current event becomes the spare, and the record is filled from
// the new current event.
int LogFileGetNextEvent(LogEventData* record);

// The same two reads for a caller that needs only each event's type and
// BLOB (the merge walk): the same checks (a null `type`, `blob` or `size` in
// the place of the record), the same reading and the same codes; on
// success *type is the event's type, *size its BLOB size and *blob the
// BLOB's address (null when the BLOB is empty), as LogFileGetBlobSize and
// LogFileGetBlobPtr give them, instead of a record filled: no date-time is
// converted and no text copied. They end where the reads into a record end,
// except when memory for a record's texts cannot be had: these need none.
int LogFileGetFirstEventBlob(QEL_LOG_EVENT_TYPE* type, char** blob, short* size);
int LogFileGetNextEventBlob(QEL_LOG_EVENT_TYPE* type, char** blob, short* size);

// 1 for a null record. Rebuilds the record's properties from the context's
// current event (see logapi::FillSpecificProperties for the codes); with no
// current event, as property_count empty pairs. Pairs the record holds are
// reused; a record whose count was lowered by hand keeps the pairs beyond it
// unreleased (a leak, never an overrun).
int AllocSpecificArray(LogEventData* record);

// --- The current event's BLOB and record -------------------------------------

// QEL_ERR_NOT_OPEN without log file, then QEL_ERR_NO_CURRENT_EVENT without event, then 1 for a null
// output. Address of the current event's BLOB inside the opened log file.
int LogFileGetBlobPtr(char** pointer);
// Same checks; the current event's BLOB size.
int LogFileGetBlobSize(short* size);
// QEL_ERR_NOT_OPEN, QEL_ERR_NO_CURRENT_EVENT. Converts the current event's record, in the opened
// log file, to the other byte order (CLogFile::ByteSwapEvent(false)); mode 1 only
// (QEL_ERR_NOT_SUPPORTED).
int LogFileByteSwapEvent();
// QEL_ERR_NOT_OPEN, QEL_ERR_NO_CURRENT_EVENT. Converts the log start record
// (CLogFile::ByteSwapEvent(true)).
int LogFileByteSwapFirstEvent();

// --- The file as a whole ---------------------------------------------------------

// QEL_ERR_NO_LOG_OPEN without log file, then 1 for a null output.
// The archive's offset from the physical start of the file.
int LogFileGetCurrentLocation(long* offset);
// The size of the physical file.
int LogFileGetSize(long* size);
// The address of the log's first byte in memory (memory-mapped modes).
int LogFileGetStartLogFilePtr(char** pointer);

// QEL_ERR_NOT_OPEN without log file, then 1 for a null output. Sets *is_end_marker to 1
// when the file's last byte is 0xFF (the terminator the writer appends) and
// to 0 for any other byte. When the last byte cannot be had, its code is
// returned and *is_end_marker is left alone.
int IsLastByteEOF(int* is_end_marker);

#endif  // FIXLOG_LOGLIB_API_LOG_FILE_API_H_
