// CLog: the filter of the navigation and the search across the log.
#include "loglib/multilog/log.h"
#include "loglib/util/result_codes.h"

long CLog::SetFilter(CLogEventSearchCriteria* filter) {
  filter_ = filter;
  return QEL_OK;
}

// Criteria matching comes with the log file's comparison of events; until
// then a set filter hides nothing.
bool CLog::IsEventFiltered(CLogEvent*) { return false; }

long CLog::FindNextEvent(CLogEvent*, CLogEvent*, CLogEventSearchCriteria*) {
  if (!open_) return QEL_ERR_NO_LOG_OPEN;
  return QEL_ERR_NOT_SUPPORTED;
}
