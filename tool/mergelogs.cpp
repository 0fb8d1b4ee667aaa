#include "tool/mergelogs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loglib/api/log_event_data.h"
#include "loglib/api/log_file_api.h"
#include "loglib/api/log_file_context.h"
#include "loglib/blob/blob_records.h"
#include "loglib/blob/command_table.h"
#include "loglib/event/log_event_record.h"
#include "loglib/event/log_event_storage_read.h"
#include "loglib/event/log_event_types.h"
#include "loglib/event/record_fields.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/coding.h"
#include "loglib/util/result_codes.h"
#include "tool/fatal_exit.h"

int32_t lgr_qel_error = 0;

namespace {

// --- Fixed-part conversion ---------------------------------------------------

void Reverse4(char* record, BlobField field) {
  char* p = record + field.offset;
  coding::StoreHost32(p, byte_swap_4(coding::LoadHost32(p)));
}

void Reverse2(char* record, BlobField field) {
  char* p = record + field.offset;
  coding::StoreHost16(p, byte_swap_2(coding::LoadHost16(p)));
}

// Runs `convert` on an aligned copy of the first `Size` bytes of `record` and
// copies the result back.
template <int Size, typename Convert>
void OnAlignedCopy(char* record, Convert convert) {
  alignas(8) char local[Size];
  std::memcpy(local, record, Size);
  convert(local);
  std::memcpy(record, local, Size);
}

// --- The walk ------------------------------------------------------------------

// Releases the walk's event record on every way out.
class EventRecordGuard {
 public:
  EventRecordGuard() = default;
  EventRecordGuard(const EventRecordGuard&) = delete;
  EventRecordGuard& operator=(const EventRecordGuard&) = delete;
  ~EventRecordGuard() {
    if (record_ != nullptr) EventClear(&record_);
  }
  LogEventData** address() { return &record_; }
  LogEventData* get() const { return record_; }

 private:
  LogEventData* record_ = nullptr;
};

// Patches the user record of a user start event (see logfile_process_user);
// false with *api_result set when the record is too short for it.
bool PatchUserRecord(int type, char* blob, int blob_size, long running_offset, int* api_result) {
  if (blob_size <= 0 || type != QEL_TYPE_USER_START || running_offset < 0) return true;
  const int rc = update_datafile_offset(blob, blob_size, running_offset);
  if (KVLGREAD_CALL_QEL_API(rc) == 0) return true;
  *api_result = rc;
  return false;
}

// One record of a mapped user log as the merge's light walk needs it.
struct LightRecord {
  long size = 0;         // EventSize
  int type = 0;          // EventType
  char* blob = nullptr;  // the BLOB's first byte, inside the mapping
  int blob_size = 0;     // its stored size
};

// The record `at` bytes into the mapped log at `start` (`file_size` bytes),
// taken exactly when the library's read would take it
// (CLogEventStorageRead::ReadSpan, the record reader's own checks).
bool TakeLightRecord(char* start, long file_size, long at, coding::ByteOrder order,
                     LightRecord* record) {
  event_record::RecordFields fields;
  if (!CLogEventStorageRead::ReadSpan(start + at, file_size - at, order, &fields)) return false;
  record->size = fields.size;
  record->type = fields.type;
  record->blob = start + at + (fields.blob - fields.record);
  record->blob_size = fields.blob_size;
  return true;
}

// The light walk of a log that is not converted: from the first event on
// (which the library has read and whose user record is patched), record by
// record straight over the mapping, each record taken only when the
// library's read would take it the same way, and patched as the library's
// walk patches it. It ends as that walk ends, at the user end event.
// Everything else (a record the library would refuse, a log start or
// end-of-log record, the end of the file, a first event that is not where
// it was expected) is left to the library's walk, which then walks again
// from the first event: its patches write the same values, and it reaches
// every record this walk passed.
enum class LightWalk { kDone, kPatchFailed, kLeftToLibrary };

LightWalk WalkLight(char* start, long file_size, QEL_LOG_EVENT_TYPE first_type, char* first_blob,
                    short first_blob_size, long running_offset, int* api_result) {
  CLogFile* file = LogFileGetCurrentLogFile();
  coding::ByteOrder order;
  if (file == nullptr || start == nullptr || file->GetRecordByteOrder(&order) != QEL_OK) {
    return LightWalk::kLeftToLibrary;
  }
  // The first event follows the log start record, which the library read.
  LightRecord log_start;
  if (!TakeLightRecord(start, file_size, 0, order, &log_start)) return LightWalk::kLeftToLibrary;
  long at = log_start.size;
  LightRecord record;
  if (!TakeLightRecord(start, file_size, at, order, &record) ||
      record.type != static_cast<int>(first_type) || record.blob_size != first_blob_size ||
      (first_blob_size > 0 && record.blob != first_blob)) {
    return LightWalk::kLeftToLibrary;
  }
  while (record.type != QEL_TYPE_USER_END) {
    at += record.size;
    if (!TakeLightRecord(start, file_size, at, order, &record) ||
        record.type == QEL_TYPE_LOG_START || record.type == QEL_TYPE_END_OF_LOG) {
      return LightWalk::kLeftToLibrary;
    }
    if (!PatchUserRecord(record.type, record.blob, record.blob_size, running_offset, api_result)) {
      return LightWalk::kPatchFailed;
    }
  }
  return LightWalk::kDone;
}

}  // namespace

uint32_t byte_swap_4(uint32_t value) { return coding::ReverseBytes32(value); }
uint16_t byte_swap_2(uint16_t value) { return coding::ReverseBytes16(value); }

void byte_swap_cmd_str_1(char* record) {
  OnAlignedCopy<cmd_str_1::kFixedSize>(record, [](char* local) {
    Reverse4(local, cmd_str_1::value_a);
    Reverse2(local, cmd_str_1::value_b);
    Reverse2(local, cmd_str_1::value_c);
    Reverse4(local, cmd_str_1::data_offset);
    Reverse4(local, cmd_str_1::data_length);
    Reverse4(local, cmd_str_1::value_d);
  });
}

void byte_swap_cmd_str_2(char* record) {
  OnAlignedCopy<cmd_str_2::kFixedSize>(record, [](char* local) {
    byte_swap_cmd_str_1(local);
    Reverse4(local, cmd_str_2::value_e);
  });
}

void byte_swap_cmd_str_3(char* record) {
  OnAlignedCopy<cmd_str_3::kFixedSize>(record, [](char* local) {
    byte_swap_cmd_str_2(local);
    Reverse4(local, cmd_str_3::value_f);
    Reverse4(local, cmd_str_3::value_g);
    Reverse4(local, cmd_str_3::value_h);
  });
}

void byte_swap_user_str(char* record) {
  OnAlignedCopy<user_str::kFixedSize>(record, [](char* local) {
    Reverse4(local, user_str::value_a);
    Reverse4(local, user_str::value_b);
    Reverse4(local, user_str::value_c);
    Reverse4(local, user_str::value_d);
    Reverse4(local, user_str::value_e);
    Reverse4(local, user_str::user_data_offset);
    Reverse2(local, user_str::value_f);
    // The padding at 30..31 is not a value.
  });
}

void byte_swap_env_str(char* record) {
  OnAlignedCopy<env_str::kFixedSize>(record, [](char* local) { Reverse4(local, env_str::value); });
}

void byte_swap_script_str(char* record) {
  OnAlignedCopy<script_str::kFixedSize>(record, [](char* local) {
    Reverse4(local, script_str::value_a);
    Reverse4(local, script_str::value_b);
  });
}

int byte_swap_blob(char* blob, int blob_size) {
  if (blob == nullptr || blob_size <= 0) return QEL_OK;
  const auto code = static_cast<unsigned char>(blob[0]);
  const int kind = get_struct_type(code);
  const BlobLayout* layout = BlobLayoutOfKind(kind);
  if (layout == nullptr) {
    std::printf("Unknown record type %c(%d)\n", code, static_cast<int>(code));
    fatal_exit(1);
  }
  // The fixed part must lie inside the BLOB: a shorter one is damaged, and
  // converting it would reach past the BLOB into the next record.
  if (blob_size < layout->fixed_size) return QEL_ERR_DAMAGED_RECORD;
  switch (kind) {
    case kBlobKindCmdStr1:
      byte_swap_cmd_str_1(blob);
      break;
    case kBlobKindCmdStr2:
      byte_swap_cmd_str_2(blob);
      break;
    case kBlobKindCmdStr3:
      byte_swap_cmd_str_3(blob);
      break;
    case kBlobKindUserStr:
      byte_swap_user_str(blob);
      break;
    case kBlobKindEnvStr:
      byte_swap_env_str(blob);
      break;
    case kBlobKindScriptStr:
      byte_swap_script_str(blob);
      break;
  }
  return QEL_OK;
}

int update_datafile_offset(char* blob, int blob_size, long running_offset) {
  if (blob == nullptr || blob_size <= 0) return QEL_OK;
  if (static_cast<unsigned char>(blob[0]) != kUserRecordCode) return QEL_OK;
  if (blob_size < BlobFieldEnd(user_str::user_data_offset)) return QEL_ERR_DAMAGED_RECORD;
  coding::StoreHost32(blob + user_str::user_data_offset.offset, coding::LongBits(running_offset));
  return QEL_OK;
}

int KVLGREAD_CALL_QEL_API(int result) {
  lgr_qel_error = result;
  return result != 0 ? 2 : 0;
}

void logfile_close() { static_cast<void>(LogFileClose()); }

int logfile_process_user(const char* name, int swap, long running_offset, char** start, long* size,
                         int* api_result) {
  if (api_result != nullptr) *api_result = 0;
  if (name == nullptr || name[0] == '\0' || start == nullptr || size == nullptr ||
      api_result == nullptr) {
    return 1;
  }
  // A step that fails ends the walk: its code goes to *api_result and 2 is
  // returned.
  auto fails = [api_result](int result) {
    if (KVLGREAD_CALL_QEL_API(result) == 0) return false;
    *api_result = result;
    return true;
  };

  if (fails(LogFileOpen(name, QEL_LOG_FILE_UPDATE_MAPPED))) return 2;
  if (fails(LogFileGetStartLogFilePtr(start))) return 2;
  if (fails(LogFileGetSize(size))) return 2;
  const long file_size = *size;
  // The caller copies *size - 1 bytes: the 0xFF terminator is left out, a
  // file that ends in anything else is taken whole. When the last byte cannot
  // be had, the file is treated as if it ended in the terminator.
  int is_end_marker = 1;
  lgr_qel_error = IsLastByteEOF(&is_end_marker);
  if (lgr_qel_error == 0 && is_end_marker == 0) *size += 1;

  // The walk needs each event's type, BLOB and size: it reads the events
  // without filling the record (LogFileGetFirstEventBlob / NextEventBlob:
  // the same reads and codes as LogFileGetFirstEvent / NextEvent, with what
  // LogFileGetBlobSize / LogFileGetBlobPtr give after them). The record is
  // still made, so that a walk that could not have one fails as before.
  EventRecordGuard record;
  if (fails(EventInit(record.address()))) return 2;
  QEL_LOG_EVENT_TYPE event_type = static_cast<QEL_LOG_EVENT_TYPE>(0);
  char* blob = nullptr;
  short blob_size = 0;
  if (fails(LogFileGetFirstEventBlob(&event_type, &blob, &blob_size))) return 2;

  int result = 0;
  if (swap == 0) {
    const int type = static_cast<int>(event_type);
    if (!PatchUserRecord(type, blob, blob_size, running_offset, api_result)) return 2;
    if (type == QEL_TYPE_USER_END) {
      *api_result = 0;
      return 0;
    }
    switch (WalkLight(*start, file_size, event_type, blob, blob_size, running_offset, api_result)) {
      case LightWalk::kDone:
        *api_result = 0;
        return 0;
      case LightWalk::kPatchFailed:
        return 2;
      case LightWalk::kLeftToLibrary:
        break;
    }
  }
  for (;;) {
    const int type = static_cast<int>(event_type);
    if (blob_size > 0 && type == QEL_TYPE_USER_START && running_offset >= 0) {
      if (fails(update_datafile_offset(blob, blob_size, running_offset))) return 2;
    }
    if (swap != 0) {
      if (fails(byte_swap_blob(blob, blob_size))) return 2;
      if (fails(LogFileByteSwapEvent())) return 2;
    }
    if (type == QEL_TYPE_USER_END) break;
    result = LogFileGetNextEventBlob(&event_type, &blob, &blob_size);
    lgr_qel_error = result;
    if (result != 0) break;
  }

  if (swap != 0) lgr_qel_error = LogFileByteSwapFirstEvent();
  if (result == QEL_ERR_NO_MORE_EVENTS) result = 0;
  *api_result = result;
  return 0;
}
