/*
 * Reads the figures and file name of one agent log table entry out of its insert event at each
 * call, caching nothing. Numeric getters share one helper that supplies a per-property default.
 */
#include "loglib/multilog/agent_log_file_information.h"

#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/decimal_property.h"
#include "loglib/util/result_codes.h"

CAgentLogFileInformation::CAgentLogFileInformation(CLogFile* logFile, CLogEvent* insertEvent)
    : log_file_(logFile), insert_event_(insertEvent) {}

CAgentLogFileInformation::~CAgentLogFileInformation() {
  // Entries sharing a log file hold the same pointer, so only the flagged one may delete it.
  if (log_file_open_ && log_file_ != nullptr) {
    log_file_->Close();
    delete log_file_;
  }
  log_file_ = nullptr;
  delete insert_event_;
}

long CAgentLogFileInformation::NumberProperty(const char* name, long absent) {
  if (insert_event_ == nullptr) return absent;
  char value[kAgentPropertyBufferSize];
  // Any failing code yields the default, not just a missing property. A value that is present but
  // has no digits gives 0 instead: "12ab" reads as 12, "ab" as 0.
  if (insert_event_->GetEventSpecificPropertyValue(name, value, sizeof value) != QEL_OK) {
    return absent;
  }
  return multilog::DecimalValue(value);
}

long CAgentLogFileInformation::GetFileSize() { return NumberProperty("_QEL1", -1); }
long CAgentLogFileInformation::GetTotalUsers() { return NumberProperty("_QEL3", -1); }
long CAgentLogFileInformation::GetTotalComputers() { return NumberProperty("_QEL2", -1); }
long CAgentLogFileInformation::GetComputerNumber() { return NumberProperty("_QEL84", -1); }
long CAgentLogFileInformation::GetNumberOfTestCases() { return NumberProperty("_QEL85", 0); }

void CAgentLogFileInformation::GetFileName(char* name) {
  name[0] = '\0';
  if (insert_event_ == nullptr) return;
  if (insert_event_->GetEventSpecificPropertyValue("_QEL4", name, kAgentPropertyBufferSize) !=
      QEL_OK) {
    // Drops whatever a failed read may have left, so callers comparing names see empty text.
    name[0] = '\0';
  }
}

int CAgentLogFileInformation::Close() {
  log_file_open_ = false;
  return log_file_ == nullptr ? QEL_OK : log_file_->Close();
}
