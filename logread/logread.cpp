/*
 * Reads a log as a stream of BLOB records on top of the multi-file functions, whose results are
 * narrowed to 16 bits. log_get_next_event drives each step: log_get_blob_and_size moves to an
 * event with a BLOB and fills pcur_blob and cur_blob_size, process_blob decodes from them, and
 * both are emptied before the return. b_first_event and stay_cur_rec carry what the next step has
 * to do from one call to the next.
 */
#include "logread/logread.h"

#include "loglib/api/log_api.h"
#include "loglib/util/result_codes.h"

namespace {

// A result of the multi-file functions as the reader reports it.
unsigned short Result(int code) { return static_cast<unsigned short>(code); }

}  // namespace

unsigned short log_open(const char* path) { return Result(LogOpen(path, QEL_LOG_READ_MAPPED)); }

unsigned short log_close() { return Result(LogClose()); }

unsigned short log_get_total_users(long* count) { return Result(LogGetTotalUsers(count)); }

unsigned short log_get_size(long* size) { return Result(LogGetSize(size)); }

unsigned short log_get_cur_loc(long* location) { return Result(LogGetCurrentLocation(location)); }

unsigned short log_skip_user() { return Result(LogGetLastChildEvent()); }

unsigned short log_skip_script() { return Result(LogGetLastChildEvent()); }

unsigned short log_reset_current_location() {
  b_first_event = 1;
  return Result(LogGetFirstEvent());
}

unsigned short log_get_blob_and_size(char** blob, short* size) {
  if (blob == nullptr || size == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *size = 0;
  *blob = nullptr;
  int rc = QEL_OK;
  // Each pass moves before it asks for a size, so events with a BLOB size of 0 are passed over
  // until a size or a failure ends the loop.
  while (*size == 0) {
    if (b_first_event) {
      rc = LogGetFirstEvent();
      // Cleared only on success, so that a failed first read is tried again by the next call.
      if (rc == QEL_OK) b_first_event = 0;
    } else {
      rc = LogGetNextEvent();
    }
    if (rc == QEL_OK) rc = LogGetBlobSize(size);
    if (rc != QEL_OK) break;
  }
  if (rc == QEL_OK) rc = LogGetBlobPtr(blob);
  if (rc != QEL_OK) {
    *blob = nullptr;
    *size = 0;
  }
  return Result(rc);
}

unsigned short log_get_next_event(char* code) {
  if (code == nullptr) return QEL_ERR_NULL_ARGUMENT;
  if (stay_cur_rec) {
    stay_cur_rec = 0;
    *code = static_cast<char>(cur_code);
    return QEL_OK;
  }
  unsigned short rc = log_get_blob_and_size(&pcur_blob, &cur_blob_size);
  if (rc == QEL_OK) {
    if (cur_blob_size < 1) {
      rc = QEL_ERR_DAMAGED_RECORD;  // not even a code byte
    } else {
      cur_code = static_cast<unsigned char>(pcur_blob[0]);
      rc = process_blob();
    }
  }
  *code = rc == QEL_OK ? static_cast<char>(cur_code) : 0;
  if (rc != QEL_OK) cur_code = 0;
  pcur_blob = nullptr;
  cur_blob_size = 0;
  return rc;
}

unsigned char log_get_event_read() { return stay_cur_rec; }

void log_set_event_read(unsigned char flag) { stay_cur_rec = flag; }
