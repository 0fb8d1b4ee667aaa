// CLog: navigation of the multi-file log as one event tree.
//
// A step asks the current event's own log file. In multi-file mode an insert
// event of the main log reached by a step is replaced by the first event of
// its logical log file (not by GetParentLogEvent, whose answer is the insert
// event's place in the tree), and a step that runs off the edge of a logical
// log file is repeated from its insert event in the main log:
//
//   step           junction on                  re-step for filtered events
//   next           QEL_ERR_NO_MORE_EVENTS                          next
//   prev sibling   QEL_ERR_NO_PREV_SIBLING, root events only        prev sibling
//   next sibling   QEL_ERR_NO_NEXT_SIBLING, root events only        next sibling
//   first child    -                            next sibling
//   last child     -                            prev sibling
//   parent         QEL_ERR_NO_PARENT                          -
//   config         -                            -
//
// What the junction needs from the current event (its log file, whether it
// is a root) is taken before the step, because the output event may be the
// current event itself and a failed step may already have overwritten it.
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/log.h"
#include "loglib/util/result_codes.h"

long CLog::StepInFile(Step step, CLogFile* file, CLogEvent* current, CLogEvent* output) {
  switch (step) {
    case Step::kNext:
      return file->GetNextLogEvent(current, output);
    case Step::kConfig:
      return file->GetConfigLogEvent(current, output);
    case Step::kPrevSibling:
      return file->GetPrevSiblingLogEvent(current, output);
    case Step::kNextSibling:
      return file->GetNextSiblingLogEvent(current, output);
    case Step::kFirstChild:
      return file->GetFirstChildLogEvent(current, output);
    case Step::kLastChild:
      return file->GetLastChildLogEvent(current, output);
    case Step::kParent:
      return file->GetParentLogEvent(current, output);
  }
  return QEL_ERR_NOT_SUPPORTED;
}

long CLog::MainLogStepEnd(Step step, long rc) {
  return step == Step::kNext && rc == QEL_ERR_NO_MORE_EVENTS
             ? static_cast<long>(QEL_ERR_PAST_LOG_END)
             : rc;
}

long CLog::Arrive(Step step, CLogEvent* output) {
  return step == Step::kParent ? static_cast<long>(QEL_OK)
                               : UpdateIfInsertAgentLogFileEvent(output);
}

long CLog::SingleFileStep(Step step, CLogEvent* current, CLogEvent* output) {
  return MainLogStepEnd(step, StepInFile(step, main_log_file_.get(), current, output));
}

long CLog::MultiFileStep(Step step, CLogEvent* current, CLogEvent* output) {
  CLogFile* file = nullptr;
  long rc = current->GetLogFilePtr(file);
  if (rc != QEL_OK) return rc;
  if (file == nullptr) return QEL_ERR_NOT_OPEN;
  CLogFile* main = main_log_file_.get();
  // Whether the current event is a root of its logical log file, asked
  // before the step may overwrite it; only the sibling junctions need it.
  const bool sibling = step == Step::kPrevSibling || step == Step::kNextSibling;
  bool is_root = false;
  long root_rc = QEL_OK;
  if (sibling && file != main) root_rc = file->GetIsRootEvent(current, &is_root);
  long junction_code = -1;
  switch (step) {
    case Step::kNext:
      junction_code = QEL_ERR_NO_MORE_EVENTS;
      break;
    case Step::kPrevSibling:
      junction_code = QEL_ERR_NO_PREV_SIBLING;
      break;
    case Step::kNextSibling:
      junction_code = QEL_ERR_NO_NEXT_SIBLING;
      break;
    case Step::kParent:
      junction_code = QEL_ERR_NO_PARENT;
      break;
    case Step::kFirstChild:
    case Step::kLastChild:
    case Step::kConfig:
      break;
  }
  rc = StepInFile(step, file, current, output);
  if (rc == QEL_OK) return Arrive(step, output);
  if (rc != junction_code) return rc;
  if (file == main) return MainLogStepEnd(step, rc);
  if (sibling) {
    if (root_rc != QEL_OK) return root_rc;
    if (!is_root) return rc;
  }

  CLogEvent* insert = nullptr;
  long junction_rc = GetInsertAgentLogFileEvent(file, insert);
  if (junction_rc != QEL_OK) return junction_rc;
  junction_rc = StepInFile(step, main, insert, output);
  if (junction_rc != QEL_OK) return junction_rc;
  return Arrive(step, output);
}

long CLog::NavigateOnce(Step step, CLogEvent* current, CLogEvent* output) {
  return multi_file_mode_ ? MultiFileStep(step, current, output)
                          : SingleFileStep(step, current, output);
}

long CLog::SkipFiltered(Step step, long rc, CLogEvent* output) {
  Step restep;
  switch (step) {
    case Step::kNext:
    case Step::kNextSibling:
    case Step::kPrevSibling:
      restep = step;
      break;
    case Step::kFirstChild:
      restep = Step::kNextSibling;
      break;
    case Step::kLastChild:
      restep = Step::kPrevSibling;
      break;
    default:
      return rc;
  }
  if (rc != QEL_OK || filter_ == nullptr) return rc;

  // Where a re-step arrived: file, record, logical log file and the entry it
  // was entered through. The same place twice means damaged links that lead
  // round in a circle (found by Brent's method: the place is compared with
  // one saved at growing powers of two).
  struct Place {
    CLogFile* file = nullptr;
    long begin = -1;
    long start = -1;
    int entry = -1;
    bool operator==(const Place& o) const {
      return file == o.file && begin == o.begin && start == o.start && entry == o.entry;
    }
  };
  auto place_of = [this](CLogEvent* event) {
    Place p;
    event->GetLogFilePtr(p.file);
    event->GetRecordBeginLocationInArchive(&p.begin);
    if (p.file != nullptr && p.file != main_log_file_.get()) {
      p.file->GetFileStartOffset(&p.start);
      const auto entered = entered_through_.find(p.file);
      if (entered != entered_through_.end()) p.entry = entered->second;
    }
    return p;
  };
  Place saved = place_of(output);
  unsigned long long power = 1;
  unsigned long long since_saved = 0;
  unsigned long long steps = 0;
  while (IsEventFiltered(output)) {
    if (++steps > step_budget_) return QEL_ERR_DAMAGED_RECORD;
    rc = NavigateOnce(restep, output, output);
    if (rc != QEL_OK) return rc;
    const Place here = place_of(output);
    if (here == saved) return QEL_ERR_DAMAGED_RECORD;
    if (++since_saved == power) {
      saved = here;
      power *= 2;
      since_saved = 0;
    }
  }
  return QEL_OK;
}

long CLog::Navigate(Step step, CLogEvent* current, CLogEvent* output) {
  if (!open_) return QEL_ERR_NO_LOG_OPEN;
  if (current == nullptr || output == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return SkipFiltered(step, NavigateOnce(step, current, output), output);
}

// --- The operations -------------------------------------------------------------------

long CLog::GetFirstLogEvent(CLogEvent* event) {
  if (!open_) return QEL_ERR_NO_LOG_OPEN;
  if (event == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return main_log_file_->GetFirstLogEvent(event);
}

long CLog::GetFirstRootLogEvent(CLogEvent* event) {
  if (!open_) return QEL_ERR_NO_LOG_OPEN;
  if (event == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return main_log_file_->GetFirstRootLogEvent(event);
}

long CLog::GetNextLogEvent(CLogEvent* current, CLogEvent* next) {
  return Navigate(Step::kNext, current, next);
}

long CLog::GetPrevSiblingLogEvent(CLogEvent* current, CLogEvent* sibling) {
  return Navigate(Step::kPrevSibling, current, sibling);
}

long CLog::GetNextSiblingLogEvent(CLogEvent* current, CLogEvent* sibling) {
  return Navigate(Step::kNextSibling, current, sibling);
}

long CLog::GetFirstChildLogEvent(CLogEvent* current, CLogEvent* child) {
  return Navigate(Step::kFirstChild, current, child);
}

long CLog::GetLastChildLogEvent(CLogEvent* current, CLogEvent* child) {
  return Navigate(Step::kLastChild, current, child);
}

long CLog::GetParentLogEvent(CLogEvent* current, CLogEvent* parent) {
  return Navigate(Step::kParent, current, parent);
}

long CLog::GetConfigLogEvent(CLogEvent* current, CLogEvent* config) {
  return Navigate(Step::kConfig, current, config);
}

long CLog::GetHasChildren(CLogEvent* current, bool* hasChildren) {
  if (!open_) return QEL_ERR_NO_LOG_OPEN;
  if (current == nullptr || hasChildren == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *hasChildren = false;
  try {
    if (!multi_file_mode_) {
      main_log_file_->GetHasChildren(current, hasChildren);
      return QEL_OK;
    }
    CLogFile* file = nullptr;
    long rc = current->GetLogFilePtr(file);
    if (rc != QEL_OK) return rc;
    if (file == nullptr) return QEL_ERR_NOT_OPEN;
    QEL_LOG_EVENT_TYPE type;
    rc = current->GetEventType(&type);
    if (rc != QEL_OK) return rc;
    bool in_file = false;
    file->GetHasChildren(current, &in_file);
    // An insert event of the main log stands for its logical log file; one
    // inside an agent log file is an ordinary event.
    *hasChildren = in_file || (type == QEL_TYPE_INSERT_LOG && file == main_log_file_.get());
  } catch (...) {
    *hasChildren = false;
  }
  return QEL_OK;
}

long CLog::GetLogEventByID(const char* id, CLogEvent* event) {
  if (!open_) return QEL_ERR_NO_LOG_OPEN;
  if (event == nullptr) return QEL_ERR_NULL_ARGUMENT;
  if (!multi_file_mode_) return main_log_file_->GetLogEventByID(id, event);
  CLogFile* file = nullptr;
  const long rc = GetAgentLogFileFromEvent(id, file);
  if (rc != QEL_OK) return rc;
  event->ClearStorage();
  return file->GetLogEventByID(id, event);
}

long CLog::GetCurrentPosition(long* position) {
  if (!main_log_file_) return QEL_ERR_NO_LOG_OPEN;
  return main_log_file_->GetCurrentPosition(position);
}

long CLog::GetCurrentOffset(long* offset) {
  if (!main_log_file_) return QEL_ERR_NO_LOG_OPEN;
  return main_log_file_->GetCurrentOffset(offset);
}

long CLog::GetBLOBPtr(CLogEvent* event, char** blob) {
  if (event == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return event->GetBLOBStartPointer(blob);
}

long CLog::GetBLOBSize(CLogEvent* event, short* size) {
  if (event == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return event->GetBLOBSize(size);
}
