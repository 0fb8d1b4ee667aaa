/*
 * Keeps the state of both contexts in globals and picks a slot by nCurrentLogFile on each call, so
 * a context must be selected before its slots are fetched.
 */
#include "loglib/api/log_file_context.h"

#include "loglib/util/result_codes.h"

short nCurrentLogFile = 1;
CLogFile* g_pLogFile_1 = nullptr;
CLogFile* g_pLogFile_2 = nullptr;
CLogEvent* g_pLogEvent_1 = nullptr;
CLogEvent* g_pLogEvent_2 = nullptr;
CLog* g_pLog = nullptr;

int LogFileSetContext(short context) {
  if (context != 1 && context != 2) return QEL_ERR_INDEX_OUT_OF_RANGE;
  nCurrentLogFile = context;
  return QEL_OK;
}

CLogFile* LogFileGetCurrentLogFile() { return logapi::CurrentLogFileSlot(); }

CLogEvent* LogFileGetCurrentLogEvent() { return logapi::CurrentLogEventSlot(); }

namespace logapi {

// Returned by reference so that LogFileOpen and LogFileClose can assign the global itself; a
// reference already held stays with its old context after LogFileSetContext.
CLogFile*& CurrentLogFileSlot() { return nCurrentLogFile == 2 ? g_pLogFile_2 : g_pLogFile_1; }

CLogEvent*& CurrentLogEventSlot() { return nCurrentLogFile == 2 ? g_pLogEvent_2 : g_pLogEvent_1; }

CLogEvent*& CurrentSpareEventSlot() {
  // Static locals outlive the call and can be reached only through the returned reference.
  static CLogEvent* spare_1 = nullptr;
  static CLogEvent* spare_2 = nullptr;
  return nCurrentLogFile == 2 ? spare_2 : spare_1;
}

}  // namespace logapi
