#include "loglib/api/log_api.h"

#include "loglib/api/api_allocation.h"
#include "loglib/event/log_event.h"
#include "loglib/util/result_codes.h"

namespace {

// The event the next step reads into: the one that was current before the
// last successful step, or one whose step failed, so that a walk does not
// create and destroy an event per record. It is never the current event and
// goes with the log in LogClose.
CLogEvent* g_spare_event = nullptr;

// The guard of the stepping functions: the event before the log.
int CheckStep() {
  if (g_pLogEvent_1 == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (g_pLog == nullptr) return QEL_ERR_NOT_OPEN;
  return QEL_OK;
}

// The guard of the BLOB functions: the log before the event.
int CheckBlob() {
  if (g_pLog == nullptr) return QEL_ERR_NO_LOG_OPEN;
  if (g_pLogEvent_1 == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  return QEL_OK;
}

CLogEvent* SpareEvent() {
  if (g_spare_event == nullptr) g_spare_event = logapi::NewObject<CLogEvent>();
  return g_spare_event;
}

// Makes the spare the current event; the old current event becomes the
// spare.
void PromoteSpare() {
  CLogEvent* old = g_pLogEvent_1;
  g_pLogEvent_1 = g_spare_event;
  g_spare_event = old;
}

using Step = long (CLog::*)(CLogEvent*, CLogEvent*);

// A step whose output becomes current only on success.
int StepOnSuccess(Step step) {
  int rc = CheckStep();
  if (rc != QEL_OK) return rc;
  CLogEvent* next = SpareEvent();
  if (next == nullptr) return QEL_ERR_NO_MEMORY;
  rc = static_cast<int>((g_pLog->*step)(g_pLogEvent_1, next));
  if (rc == QEL_OK) PromoteSpare();
  return rc;
}

}  // namespace

int LogOpen(const char* path, QEL_LOG_MODE mode) {
  if (g_pLog != nullptr || LogFileGetCurrentLogFile() != nullptr || g_pLogFile_1 != nullptr ||
      g_pLogEvent_1 != nullptr) {
    return QEL_ERR_LOG_ALREADY_OPEN;
  }
  CLog* log = logapi::NewObject<CLog>();
  CLogEvent* event = log == nullptr ? nullptr : logapi::NewObject<CLogEvent>();
  if (event == nullptr) {
    delete log;
    return QEL_ERR_NO_MEMORY;
  }
  g_pLog = log;
  g_pLogEvent_1 = event;
  return static_cast<int>(log->Open(path, mode));
}

int LogClose() {
  if (g_pLog == nullptr) return QEL_ERR_NO_LOG_OPEN;
  const int rc = static_cast<int>(g_pLog->Close());
  delete g_pLogEvent_1;
  g_pLogEvent_1 = nullptr;
  delete g_spare_event;
  g_spare_event = nullptr;
  delete g_pLog;
  g_pLog = nullptr;
  return rc;
}

int LogGetSize(long* size) {
  if (g_pLog == nullptr) return QEL_ERR_NO_LOG_OPEN;
  if (size == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return static_cast<int>(g_pLog->GetTotalLogSize(size));
}

int LogGetCurrentLocation(long* offset) {
  if (g_pLog == nullptr) return QEL_ERR_NO_LOG_OPEN;
  if (offset == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return static_cast<int>(g_pLog->GetCurrentOffset(offset));
}

int LogGetTotalUsers(long* users) {
  if (g_pLog == nullptr) return QEL_ERR_NO_LOG_OPEN;
  if (users == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return static_cast<int>(g_pLog->GetTotalUsers(users));
}

int LogGetTotalComputers(long* computers) {
  if (g_pLog == nullptr) return QEL_ERR_NO_LOG_OPEN;
  if (computers == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return static_cast<int>(g_pLog->GetTotalComputers(computers));
}

int LogGetFirstEvent() {
  const int rc = CheckStep();
  if (rc != QEL_OK) return rc;
  return static_cast<int>(g_pLog->GetFirstLogEvent(g_pLogEvent_1));
}

int LogGetNextEvent() {
  int rc = CheckStep();
  if (rc != QEL_OK) return rc;
  CLogEvent* next = SpareEvent();
  if (next == nullptr) return QEL_ERR_NO_MEMORY;
  rc = static_cast<int>(g_pLog->GetNextLogEvent(g_pLogEvent_1, next));
  PromoteSpare();
  return rc;
}

int LogGetLastChildEvent() { return StepOnSuccess(&CLog::GetLastChildLogEvent); }

int LogGetPrevSiblingEvent() { return StepOnSuccess(&CLog::GetPrevSiblingLogEvent); }

int LogGetBlobPtr(char** pointer) {
  const int rc = CheckBlob();
  if (rc != QEL_OK) return rc;
  if (pointer == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return static_cast<int>(g_pLog->GetBLOBPtr(g_pLogEvent_1, pointer));
}

int LogGetBlobSize(short* size) {
  const int rc = CheckBlob();
  if (rc != QEL_OK) return rc;
  if (size == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return static_cast<int>(g_pLog->GetBLOBSize(g_pLogEvent_1, size));
}
