// The multi-file access functions: plain functions over one process-wide
// multi-file log (g_pLog, a CLog) and its current event, which is the same
// global as single-file context 1's current event (g_pLogEvent_1,
// log_file_context.h).
//
// Every function returns 0 or a result code (loglib/util/result_codes.h):
//   QEL_ERR_NO_MEMORY          an object could not be allocated
//   QEL_ERR_NOT_OPEN           a current event exists but no multi-file log
//                              (stepping functions)
//   QEL_ERR_NO_CURRENT_EVENT   no current event
//   QEL_ERR_NO_LOG_OPEN        no multi-file log
//   QEL_ERR_LOG_ALREADY_OPEN   LogOpen: a multi-file log exists already, or a
//                              single-file log owns the shared event slot
//                              (see LogOpen)
//   QEL_ERR_NULL_ARGUMENT      a null pointer argument
// and any other code unchanged from the CLog operation (QEL_ERR_PAST_LOG_END at the end of
// the log, for one).
//
// A walk: LogOpen(path, QEL_LOG_READ_MAPPED); LogGetFirstEvent(); then, per
// event, LogGetBlobSize / LogGetBlobPtr and LogGetNextEvent() until it
// returns nonzero; LogClose(). The current event is the object
// LogFileGetCurrentLogEvent() hands out in context 1.
#ifndef FIXLOG_LOGLIB_API_LOG_API_H_
#define FIXLOG_LOGLIB_API_LOG_API_H_

#include "loglib/api/log_file_context.h"
#include "loglib/multilog/log.h"

// QEL_ERR_LOG_ALREADY_OPEN when g_pLog is set, when the current single-file context has a log
// file, or when context 1 (which owns the shared event slot) holds a log
// file or an event, whichever context is current: neither family may destroy
// the other's event. Otherwise creates the CLog as g_pLog and a new current
// event (38 when that fails; nothing is kept) and returns CLog::Open. g_pLog
// stays set also when that open fails, until LogClose.
int LogOpen(const char* path, QEL_LOG_MODE mode);
// QEL_ERR_NO_LOG_OPEN without g_pLog. Otherwise CLog::Close(), then destroys the CLog and the
// current event, empties both globals and returns Close's result (QEL_ERR_NO_LOG_OPEN after
// a failed open).
int LogClose();

// QEL_ERR_NO_LOG_OPEN without g_pLog; then the CLog's answer (totals of the last Open).
int LogGetSize(long* size);
int LogGetCurrentLocation(long* offset);  // the main log file's offset
int LogGetTotalUsers(long* users);
int LogGetTotalComputers(long* computers);

// QEL_ERR_NO_CURRENT_EVENT without current event, then QEL_ERR_NOT_OPEN without g_pLog.
// CLog::GetFirstLogEvent into the current event.
int LogGetFirstEvent();
// The event after the current one becomes current, also when the step
// fails (the new event then holds what the failed step left in it).
int LogGetNextEvent();
// On success the last child / previous sibling becomes current; on failure
// the current event stays and the code is returned.
int LogGetLastChildEvent();
int LogGetPrevSiblingEvent();

// QEL_ERR_NO_LOG_OPEN without g_pLog, then QEL_ERR_NO_CURRENT_EVENT without current event. The
// current event's BLOB: the address of its first byte in the event's record, and its size.
int LogGetBlobPtr(char** pointer);
int LogGetBlobSize(short* size);

#endif  // FIXLOG_LOGLIB_API_LOG_API_H_
