#include "loglib/api/log_file_api.h"

#include "loglib/api/api_allocation.h"
#include "loglib/api/log_event_data_fill.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/result_codes.h"

namespace {

// The guard of the functions that read into a record: the event is tested
// before the file, then the record.
int CheckReadIntoRecord(const LogEventData* record) {
  if (logapi::CurrentLogEventSlot() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (logapi::CurrentLogFileSlot() == nullptr) return QEL_ERR_NOT_OPEN;
  if (record == nullptr || record->start == nullptr || record->end == nullptr) {
    return QEL_ERR_NULL_ARGUMENT;
  }
  return QEL_OK;
}

// The guard of the reads that give the type and the BLOB, in the same order.
int CheckReadBlob(const QEL_LOG_EVENT_TYPE* type, char* const* blob, const short* size) {
  if (logapi::CurrentLogEventSlot() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (logapi::CurrentLogFileSlot() == nullptr) return QEL_ERR_NOT_OPEN;
  if (type == nullptr || blob == nullptr || size == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return QEL_OK;
}

// The type and the BLOB of an event just read.
int GiveTypeAndBlob(CLogEvent* event, QEL_LOG_EVENT_TYPE* type, char** blob, short* size) {
  *blob = nullptr;
  int rc = event->GetEventType(type);
  if (rc == QEL_OK) rc = event->GetBLOBSize(size);
  if (rc == QEL_OK && *size > 0) rc = event->GetBLOBStartPointer(blob);
  return rc;
}

// The read of LogFileGetNextEvent: into the spare (or a new event), which
// becomes the current event on success. Returns that event, or null with
// *rc set.
CLogEvent* ReadNextIntoSpare(int* rc) {
  CLogEvent*& event_slot = logapi::CurrentLogEventSlot();
  CLogEvent*& spare_slot = logapi::CurrentSpareEventSlot();
  // The next record goes into another event than the current one, which
  // must stay as it is when the read fails. The spare serves as that new
  // event: a read replaces everything a read sets (record, file name,
  // unique number, log file, computer number), and the check flag is
  // cleared as a new event has it.
  CLogEvent* next = spare_slot;
  if (next == nullptr) {
    next = logapi::NewObject<CLogEvent>();
    if (next == nullptr) {
      *rc = QEL_ERR_NO_MEMORY;
      return nullptr;
    }
  } else {
    next->PerformCheckInMemory(false);
  }
  spare_slot = nullptr;
  *rc = logapi::CurrentLogFileSlot()->GetNextLogEvent(event_slot, next);
  if (*rc != QEL_OK) {
    spare_slot = next;  // unseen; the next call reads into it again
    return nullptr;
  }
  spare_slot = event_slot;
  event_slot = next;
  return next;
}

// The guard of the functions on the current event's BLOB and record: the file
// is tested before the event.
int CheckCurrentEvent() {
  if (logapi::CurrentLogFileSlot() == nullptr) return QEL_ERR_NOT_OPEN;
  if (logapi::CurrentLogEventSlot() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  return QEL_OK;
}

}  // namespace

int LogFileOpen(const char* path, QEL_LOG_FILE_MODE mode) {
  CLogFile*& file_slot = logapi::CurrentLogFileSlot();
  CLogEvent*& event_slot = logapi::CurrentLogEventSlot();
  // An event without file in the slot belongs to the multi-file functions
  // (context 1): taking the slot over would lose their event.
  if (file_slot != nullptr || event_slot != nullptr || g_pLog != nullptr) {
    return QEL_ERR_LOG_ALREADY_OPEN;
  }
  if (path == nullptr) return QEL_ERR_NULL_ARGUMENT;
  CLogFile* file = logapi::NewObject<CLogFile>();
  CLogEvent* event = file == nullptr ? nullptr : logapi::NewObject<CLogEvent>();
  if (event == nullptr) {
    delete file;
    return QEL_ERR_NO_MEMORY;
  }
  file_slot = file;
  event_slot = event;
  return file->Open(path, mode);
}

int LogFileClose() {
  CLogFile*& file_slot = logapi::CurrentLogFileSlot();
  CLogEvent*& event_slot = logapi::CurrentLogEventSlot();
  if (file_slot == nullptr) return QEL_ERR_NO_LOG_OPEN;
  const int rc = file_slot->Close();
  // The events may point into the file's mapping: they go with the file.
  delete event_slot;
  event_slot = nullptr;
  CLogEvent*& spare_slot = logapi::CurrentSpareEventSlot();
  delete spare_slot;
  spare_slot = nullptr;
  delete file_slot;
  file_slot = nullptr;
  return rc;
}

int LogFileGetFirstEvent(LogEventData* record) {
  int rc = CheckReadIntoRecord(record);
  if (rc != QEL_OK) return rc;
  CLogEvent* event = logapi::CurrentLogEventSlot();
  rc = logapi::CurrentLogFileSlot()->GetFirstLogEvent(event);
  if (rc != QEL_OK) return rc;
  return logapi::FillRecordFromEvent(event, record);
}

int LogFileGetNextEvent(LogEventData* record) {
  int rc = CheckReadIntoRecord(record);
  if (rc != QEL_OK) return rc;
  CLogEvent* next = ReadNextIntoSpare(&rc);
  if (next == nullptr) return rc;
  return logapi::FillRecordFromEvent(next, record);
}

int LogFileGetFirstEventBlob(QEL_LOG_EVENT_TYPE* type, char** blob, short* size) {
  int rc = CheckReadBlob(type, blob, size);
  if (rc != QEL_OK) return rc;
  CLogEvent* event = logapi::CurrentLogEventSlot();
  rc = logapi::CurrentLogFileSlot()->GetFirstLogEvent(event);
  if (rc != QEL_OK) return rc;
  return GiveTypeAndBlob(event, type, blob, size);
}

int LogFileGetNextEventBlob(QEL_LOG_EVENT_TYPE* type, char** blob, short* size) {
  int rc = CheckReadBlob(type, blob, size);
  if (rc != QEL_OK) return rc;
  CLogEvent* next = ReadNextIntoSpare(&rc);
  if (next == nullptr) return rc;
  return GiveTypeAndBlob(next, type, blob, size);
}

int AllocSpecificArray(LogEventData* record) {
  if (record == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return logapi::FillSpecificProperties(logapi::CurrentLogEventSlot(), record);
}

int LogFileGetBlobPtr(char** pointer) {
  const int rc = CheckCurrentEvent();
  if (rc != QEL_OK) return rc;
  if (pointer == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return logapi::CurrentLogFileSlot()->GetBLOBStartPointer(logapi::CurrentLogEventSlot(), pointer);
}

int LogFileGetBlobSize(short* size) {
  const int rc = CheckCurrentEvent();
  if (rc != QEL_OK) return rc;
  if (size == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return logapi::CurrentLogFileSlot()->GetBLOBSize(logapi::CurrentLogEventSlot(), size);
}

int LogFileByteSwapEvent() {
  const int rc = CheckCurrentEvent();
  if (rc != QEL_OK) return rc;
  return logapi::CurrentLogFileSlot()->ByteSwapEvent(false);
}

int LogFileByteSwapFirstEvent() {
  const int rc = CheckCurrentEvent();
  if (rc != QEL_OK) return rc;
  return logapi::CurrentLogFileSlot()->ByteSwapEvent(true);
}

int LogFileGetCurrentLocation(long* offset) {
  CLogFile* file = logapi::CurrentLogFileSlot();
  if (file == nullptr) return QEL_ERR_NO_LOG_OPEN;
  if (offset == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return file->GetCurrentOffset(offset);
}

int LogFileGetSize(long* size) {
  CLogFile* file = logapi::CurrentLogFileSlot();
  if (file == nullptr) return QEL_ERR_NO_LOG_OPEN;
  if (size == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return file->GetLogFileSize(size);
}

int LogFileGetStartLogFilePtr(char** pointer) {
  CLogFile* file = logapi::CurrentLogFileSlot();
  if (file == nullptr) return QEL_ERR_NO_LOG_OPEN;
  if (pointer == nullptr) return QEL_ERR_NULL_ARGUMENT;
  return file->GetStartLogFilePtr(pointer);
}

int IsLastByteEOF(int* is_end_marker) {
  CLogFile* file = logapi::CurrentLogFileSlot();
  if (file == nullptr) return QEL_ERR_NOT_OPEN;
  if (is_end_marker == nullptr) return QEL_ERR_NULL_ARGUMENT;
  char last = 0;
  const int rc = file->GetLastCharOfFile(&last);
  if (rc != QEL_OK) return rc;
  *is_end_marker = static_cast<unsigned char>(last) == kArchiveTerminatorByte ? 1 : 0;
  return QEL_OK;
}
