// The two single-file contexts and the process-wide state they share.
//
// Each context is one slot pair: at most one open log file (CLogFile) and that
// file's current event (CLogEvent), created together by LogFileOpen and
// destroyed together by LogFileClose. nCurrentLogFile selects the context the
// LogFile* functions work on; the other one stays untouched.
//
// g_pLogEvent_1 is also the current event of the multi-file functions (Log*),
// which own it, with g_pLog, while their log is open. The two families are
// kept apart by their open functions: LogFileOpen refuses (QEL_ERR_LOG_ALREADY_OPEN) while g_pLog
// is set; LogOpen refuses while the current context has a log file.
//
// All of this is single-threaded, unguarded process state.
#ifndef FIXLOG_LOGLIB_API_LOG_FILE_CONTEXT_H_
#define FIXLOG_LOGLIB_API_LOG_FILE_CONTEXT_H_

class CLog;
class CLogEvent;
class CLogFile;

extern short nCurrentLogFile;     // 1 or 2; 1 at start-up
extern CLogFile* g_pLogFile_1;    // open log file of context 1, or none
extern CLogFile* g_pLogFile_2;    // open log file of context 2, or none
extern CLogEvent* g_pLogEvent_1;  // current event of context 1 (shared with Log*)
extern CLogEvent* g_pLogEvent_2;  // current event of context 2
extern CLog* g_pLog;              // the multi-file log of the Log* functions, or none

// 1 or 2 becomes the current context: 0. Any other value: QEL_ERR_INDEX_OUT_OF_RANGE, nothing
// changes.
int LogFileSetContext(short context);

// The log file / current event of the current context, or none.
CLogFile* LogFileGetCurrentLogFile();
CLogEvent* LogFileGetCurrentLogEvent();

namespace logapi {

// The slots of the current context, for the functions of this family. A
// value of nCurrentLogFile other than 2 selects context 1.
CLogFile*& CurrentLogFileSlot();
CLogEvent*& CurrentLogEventSlot();

// The current context's spare event, or none: the event LogFileGetNextEvent
// reads the next record into, so that walking a log does not create and
// destroy an event per record. It is never visible through the slots above
// and is never in the writer state: it is the event that was current before
// the last successful LogFileGetNextEvent, or one whose read failed.
// LogFileClose destroys it with the context's objects.
CLogEvent*& CurrentSpareEventSlot();

}  // namespace logapi

#endif  // FIXLOG_LOGLIB_API_LOG_FILE_CONTEXT_H_
