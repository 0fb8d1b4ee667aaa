// fixlog: the event-log library, one header to start from.
//
//   #include <fixlog/fixlog.h>
//
// Brings the public classes and the plain-function families:
//
//   CLogFile, CLogEvent        one log file and its events, as an event tree
//   CLog                       a multi-file log: a main log and the agent log
//                              files its insert events name
//   CLogEventSearchCriteria    what a search in a log looks for
//   CLogDateTime               an event's start and end
//   LogFile*, Event*           single-file access over plain event records
//                              (LogEventData), in two contexts
//   Log*                       multi-file access over one process-wide log
//   log_open, log_get_next_event, ...
//                              the sequential reader of protocol records
//   mc_get_msg_text, ...       texts from the message catalogs
//   QEL_ERR_*                  the result codes
//   QEL_TYPE_*, QEL_CATEGORY_*, QEL_RESULT_*, QEL_FAILURE_*, QEL_VP_TYPE_*
//                              the named values of the record fields, and
//                              each event type's role in the tree (RoleOf)
//
// Each header below also stands alone; a program that wants less includes
// only what it uses. Installed as include/fixlog/fixlog.h; the headers it
// includes lie under include/fixlog/ at their project paths.
#ifndef FIXLOG_FIXLOG_H_
#define FIXLOG_FIXLOG_H_

#include "loglib/api/log_api.h"
#include "loglib/api/log_event_data.h"
#include "loglib/api/log_file_api.h"
#include "loglib/api/log_file_context.h"
#include "loglib/api/log_file_write_event.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/agent_log_file_information.h"
#include "loglib/multilog/log.h"
#include "loglib/search/log_event_search_criteria.h"
#include "loglib/util/result_codes.h"
#include "logread/logread.h"
#include "msgcat/msgcat.h"

#endif  // FIXLOG_FIXLOG_H_
