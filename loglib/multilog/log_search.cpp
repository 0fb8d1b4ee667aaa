// CLog: the filter of the navigation and the search across the log.
//
// A filter hides every event that matches at least one of its non-empty
// groups (the comparison's answer "matches any group"); a search stops at
// the first event matching every non-empty group ("matches every group", or
// no group set). Both compare with CLogFile::CompareCriteria.
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/log.h"
#include "loglib/util/result_codes.h"

long CLog::SetFilter(CLogEventSearchCriteria* filter) {
  filter_ = filter;
  return QEL_OK;
}

bool CLog::IsEventFiltered(CLogEvent* event) {
  if (filter_ == nullptr) return false;
  // A log file that is never opened: without a path and an archive it
  // converts no BLOB into name/value texts and reads no configuration event,
  // so the protocol and user-defined groups match nothing, and an
  // EventSpecific group that the event's own pairs do not match fails (QEL_ERR_NOT_OPEN):
  // that event is filtered too.
  CLogFile context;
  bool any_group_set = false;
  bool matches_any_group = false;
  bool matches_every_group = true;
  int rc;
  try {
    rc = context.CompareCriteria(event, filter_, &any_group_set, &matches_any_group,
                                 &matches_every_group);
  } catch (...) {
    return true;
  }
  if (rc != QEL_OK) return true;
  if (!any_group_set) return false;
  return matches_any_group;
}

long CLog::FindNextEvent(CLogEvent* current, CLogEvent* found, CLogEventSearchCriteria* criteria) {
  if (!open_) return QEL_ERR_NO_LOG_OPEN;
  if (current == nullptr || found == nullptr) return QEL_ERR_NULL_ARGUMENT;
  if (!multi_file_mode_) {
    const long rc = main_log_file_->FindNextEvent(current, found, criteria);
    return rc == QEL_ERR_NO_MORE_EVENTS ? static_cast<long>(QEL_ERR_PAST_LOG_END) : rc;
  }
  // The current event's log file compares every event of the search, also
  // after the walk has left it.
  CLogFile* context = nullptr;
  long rc = current->GetLogFilePtr(context);
  if (rc != QEL_OK) return rc;
  if (context == nullptr) return QEL_ERR_NOT_OPEN;
  CLogEvent* from = current;
  // Every step moves forward through a file, so the search ends by itself;
  // the bound only guards what no honest log can do.
  for (unsigned long long steps = 0; steps <= step_budget_; ++steps) {
    rc = GetNextLogEvent(from, found);
    if (rc != QEL_OK) return rc;
    from = found;
    QEL_LOG_EVENT_TYPE type;
    rc = found->GetEventType(&type);
    if (rc != QEL_OK) return rc;
    if (type == QEL_TYPE_CONFIGURATION) continue;
    bool any_group_set = false;
    bool matches_any_group = false;
    bool matches_every_group = true;
    rc = context->CompareCriteria(found, criteria, &any_group_set, &matches_any_group,
                                  &matches_every_group);
    if (rc != QEL_OK) return rc;
    if (!any_group_set || matches_every_group) return UpdateIfInsertAgentLogFileEvent(found);
  }
  return QEL_ERR_DAMAGED_RECORD;
}
