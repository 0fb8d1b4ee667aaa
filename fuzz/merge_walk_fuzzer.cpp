// Fuzz target: any file as a user log of the merge tool, walked by
// logfile_process_user exactly as the merge loop calls it, once without and
// once with the byte-order conversion.
//
// A BLOB whose code has no structure kind is fatal to the conversion
// (byte_swap_blob prints "Unknown record type" and exits). Such an input is
// not given to the converting walk: a dry walk first goes over the events
// the way logfile_process_user does (through the same access functions, up
// to and including the type 13 event) and looks at every BLOB's code. The
// pieces below the fatal check are fuzzed on their own by
// byte_swap_blob_fuzzer.
//
// Beyond the sanitizers, the walk holds the tool to:
//   - the merge's reads of type and BLOB (LogFileGetFirstEventBlob /
//     NextEventBlob) see the same events, codes, types and BLOBs as the
//     reads into a record followed by LogFileGetBlobSize / LogFileGetBlobPtr;
//   - the bytes it would copy to the agent log file (size - 1 from start)
//     lie inside the mapped user log;
//   - the user log on disk is never changed.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_scratch.h"
#include "loglib/api/log_event_data.h"
#include "loglib/api/log_file_api.h"
#include "loglib/blob/command_table.h"
#include "loglib/util/result_codes.h"
#include "tool/mergelogs.h"

namespace {

using fuzzing::FuzzScratch;

constexpr int kEndsUserType = 13;

// Whether the converting walk would meet a BLOB of a code without structure
// kind. Mirrors the event loop of logfile_process_user: the same calls in
// the same order, so it sees the same events.
bool WalkMeetsUnknownBlob(const std::string& path) {
  bool unknown = false;
  if (LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED) == QEL_OK) {
    LogEventData* record = nullptr;
    if (EventInit(&record) == QEL_OK && LogFileGetFirstEvent(record) == QEL_OK) {
      for (;;) {
        short blob_size = 0;
        if (LogFileGetBlobSize(&blob_size) != QEL_OK) break;
        if (blob_size > 0) {
          char* blob = nullptr;
          if (LogFileGetBlobPtr(&blob) != QEL_OK) break;
          if (get_struct_type(static_cast<unsigned char>(blob[0])) == 0) {
            unknown = true;
            break;
          }
        }
        if (static_cast<int>(record->type) == kEndsUserType) break;
        if (LogFileGetNextEvent(record) != QEL_OK) break;
      }
    }
    if (record != nullptr) EventClear(&record);
  }
  LogFileClose();
  return unknown;
}

// One step of a walk: its code and, on success, what the event gave.
struct WalkStep {
  int code = 0;
  int type = 0;
  short blob_size = 0;
  long blob_at = -1;  // the BLOB's offset in the file, -1 none
};

void CheckBlobReadsMatchRecordReads(const std::string& path) {
  constexpr int kSteps = 64;
  WalkStep by_record[kSteps];
  WalkStep by_blob[kSteps];
  int n = 0;
  char* start_a = nullptr;
  if (LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED) == QEL_OK &&
      LogFileGetStartLogFilePtr(&start_a) == QEL_OK) {
    LogEventData* record = nullptr;
    if (EventInit(&record) == QEL_OK) {
      for (; n < kSteps; ++n) {
        WalkStep& step = by_record[n];
        step.code = n == 0 ? LogFileGetFirstEvent(record) : LogFileGetNextEvent(record);
        if (step.code != QEL_OK) {
          ++n;
          break;
        }
        step.type = static_cast<int>(record->type);
        FUZZ_CHECK(LogFileGetBlobSize(&step.blob_size) == QEL_OK);
        char* blob = nullptr;
        if (step.blob_size > 0) FUZZ_CHECK(LogFileGetBlobPtr(&blob) == QEL_OK);
        if (blob != nullptr) step.blob_at = static_cast<long>(blob - start_a);
      }
    }
    if (record != nullptr) EventClear(&record);
  }
  LogFileClose();
  char* start_b = nullptr;
  if (LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED) == QEL_OK &&
      LogFileGetStartLogFilePtr(&start_b) == QEL_OK && start_a != nullptr) {
    LogEventData* record = nullptr;
    if (EventInit(&record) == QEL_OK) {
      for (int i = 0; i < n; ++i) {
        WalkStep& step = by_blob[i];
        QEL_LOG_EVENT_TYPE type = static_cast<QEL_LOG_EVENT_TYPE>(0);
        char* blob = nullptr;
        step.code = i == 0 ? LogFileGetFirstEventBlob(&type, &blob, &step.blob_size)
                           : LogFileGetNextEventBlob(&type, &blob, &step.blob_size);
        FUZZ_CHECK(step.code == by_record[i].code);
        if (step.code != QEL_OK) break;
        FUZZ_CHECK(static_cast<int>(type) == by_record[i].type);
        FUZZ_CHECK(step.blob_size == by_record[i].blob_size);
        if (blob != nullptr) step.blob_at = static_cast<long>(blob - start_b);
        FUZZ_CHECK(step.blob_at == by_record[i].blob_at);
      }
    }
    if (record != nullptr) EventClear(&record);
  }
  LogFileClose();
}

void MergeWalk(const std::string& path, int swap, long running_offset, std::size_t file_size) {
  char* start = nullptr;
  long size = 0;
  int api_result = -1;
  const int status =
      logfile_process_user(path.c_str(), swap, running_offset, &start, &size, &api_result);
  FUZZ_CHECK(status == 0 || status == 2);
  if (status == 0) {
    // The merge loop writes size - 1 bytes from start: the whole file, or
    // all of it but the terminator byte.
    FUZZ_CHECK(start != nullptr);
    FUZZ_CHECK(size >= 1 && static_cast<std::size_t>(size - 1) <= file_size);
    FUZZ_CHECK(static_cast<std::size_t>(size) >= file_size);
    std::string copied(start, static_cast<std::size_t>(size - 1));
    static_cast<void>(copied);
  }
  logfile_close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzScratch& scratch = FuzzScratch::Get();
  const std::string path = scratch.WriteFile("u001", data, size);
  CheckBlobReadsMatchRecordReads(path);
  MergeWalk(path, 0, 100, size);
  MergeWalk(path, 0, -1, size);
  if (!WalkMeetsUnknownBlob(path)) MergeWalk(path, 1, 0x01020304, size);
  std::string after;
  FUZZ_CHECK(FuzzScratch::ReadFile(path, &after));
  FUZZ_CHECK(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0));
  FuzzScratch::Remove(path);
  return 0;
}
