// Fuzz target: any file as a user log of the merge tool, walked by
// logfile_process_user exactly as the merge loop calls it, without and with
// the byte-order conversion; and the same file walked through the
// single-file access functions in the read modes 0 and 2, as other programs
// read a log.
//
// A BLOB whose code has no structure kind is fatal to the conversion
// (byte_swap_blob prints "Unknown record type" and exits). The converting
// walk runs on every input, as far as the tool would go: its fatal exit is
// caught (fatal_exit's handler throws) and the user log closed, as a fresh
// process would start. A dry walk first goes over the events the way
// logfile_process_user does (through the same access functions, up to and
// including the type 13 event) and notes whether a BLOB of such a code is met.
//
// Beyond the sanitizers, the walks hold the tool and the library to:
//   - the merge's reads of type and BLOB (LogFileGetFirstEventBlob /
//     NextEventBlob) see the same events, codes, types and BLOBs as the
//     reads into a record followed by LogFileGetBlobSize / LogFileGetBlobPtr;
//   - the bytes the merge would copy to the agent log file (size - 1 from
//     start) lie inside the mapped user log;
//   - the conversion ends fatally only where the dry walk met a BLOB of a
//     code without structure kind, with the message on standard output;
//   - in modes 0 and 2 every BLOB handed out can be read whole, a mode 2
//     BLOB lies inside the mapping, the record conversion is refused (181),
//     and both modes read the same events;
//   - the user log on disk is never changed.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/captured_streams.h"
#include "fuzz/fatal_exit_catcher.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_scratch.h"
#include "loglib/api/log_event_data.h"
#include "loglib/api/log_file_api.h"
#include "loglib/blob/command_table.h"
#include "loglib/event/log_event_types.h"
#include "loglib/util/result_codes.h"
#include "tool/mergelogs.h"

namespace {

using fuzzing::CapturedStreams;
using fuzzing::FatalExit;
using fuzzing::FuzzScratch;

// Records are at least 26 bytes long, so a walk ends by itself; this bound
// only keeps one input's time in check.
constexpr int kMaxEvents = 4096;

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
        if (static_cast<int>(record->type) == QEL_TYPE_USER_END) break;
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

// Returns whether the walk ended fatally.
bool MergeWalk(const std::string& path, int swap, long running_offset, std::size_t file_size) {
  char* start = nullptr;
  long size = 0;
  int api_result = -1;
  int status = -1;
  bool fatal = false;
  CapturedStreams streams;
  try {
    status = logfile_process_user(path.c_str(), swap, running_offset, &start, &size, &api_result);
  } catch (const FatalExit& exit) {
    fatal = true;
    streams.Restore();
    FUZZ_CHECK(exit.status == 1 && swap != 0);
    FUZZ_CHECK(streams.out().compare(0, 20, "Unknown record type ") == 0);
  }
  streams.Restore();
  if (!fatal) {
    FUZZ_CHECK(streams.out().empty() && streams.err().empty());
    FUZZ_CHECK(status == 0 || status == 2);
  }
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
  return fatal;
}

// What an access-function walk saw of one event.
struct SeenEvent {
  long type;
  short blob_size;
  std::string blob;
  bool operator==(const SeenEvent& o) const {
    return type == o.type && blob_size == o.blob_size && blob == o.blob;
  }
};

// The walk of another program through the access functions, in mode 0 or 2.
std::vector<SeenEvent> ApiWalk(const std::string& path, QEL_LOG_FILE_MODE mode,
                               std::size_t file_size) {
  std::vector<SeenEvent> seen;
  if (LogFileOpen(path.c_str(), mode) == QEL_OK) {
    long size = -1;
    FUZZ_CHECK(LogFileGetSize(&size) == QEL_OK && static_cast<std::size_t>(size) == file_size);
    long location = -1;
    FUZZ_CHECK(LogFileGetCurrentLocation(&location) == QEL_OK);
    char* start = nullptr;
    const bool mapped = mode == QEL_LOG_FILE_READ_MAPPED;
    FUZZ_CHECK((LogFileGetStartLogFilePtr(&start) == QEL_OK) == mapped);
    int is_end_marker = -1;
    if (IsLastByteEOF(&is_end_marker) == QEL_OK) {
      FUZZ_CHECK(is_end_marker ==
                 (static_cast<unsigned char>(start != nullptr ? start[size - 1] : 0xFF) == 0xFF));
    }
    LogEventData* record = nullptr;
    if (EventInit(&record) == QEL_OK) {
      int rc = LogFileGetFirstEvent(record);
      for (int n = 0; rc == QEL_OK && n < kMaxEvents; ++n) {
        SeenEvent event{static_cast<long>(record->type), 0, std::string()};
        FUZZ_CHECK(LogFileGetBlobSize(&event.blob_size) == QEL_OK && event.blob_size >= 0);
        char* blob = nullptr;
        if (event.blob_size > 0 && LogFileGetBlobPtr(&blob) == QEL_OK && blob != nullptr) {
          if (mapped) {
            FUZZ_CHECK(blob >= start && blob + event.blob_size <= start + size);
          }
          event.blob.assign(blob, static_cast<std::size_t>(event.blob_size));
        }
        FUZZ_CHECK(LogFileByteSwapEvent() == QEL_ERR_NOT_SUPPORTED);
        AllocSpecificArray(record);
        seen.push_back(event);
        rc = LogFileGetNextEvent(record);
      }
      EventClear(&record);
    }
  }
  LogFileClose();
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzzing::CatchFatalExits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzScratch& scratch = FuzzScratch::Get();
  const std::string path = scratch.WriteFile("u001", data, size);
  CheckBlobReadsMatchRecordReads(path);
  FUZZ_CHECK(!MergeWalk(path, 0, 100, size));
  FUZZ_CHECK(!MergeWalk(path, 0, -1, size));
  const bool unknown = WalkMeetsUnknownBlob(path);
  if (MergeWalk(path, 1, 0x01020304, size)) FUZZ_CHECK(unknown);
  const std::vector<SeenEvent> stream = ApiWalk(path, QEL_LOG_FILE_READ_STREAM, size);
  const std::vector<SeenEvent> mapped = ApiWalk(path, QEL_LOG_FILE_READ_MAPPED, size);
  // The mapped mode stops at another log start record or an event of type 0;
  // up to there it reads what the stream reads.
  if (stream.size() < static_cast<std::size_t>(kMaxEvents)) {
    FUZZ_CHECK(mapped.size() <= stream.size());
    for (std::size_t i = 0; i < mapped.size(); ++i) FUZZ_CHECK(mapped[i] == stream[i]);
  }
  std::string after;
  FUZZ_CHECK(FuzzScratch::ReadFile(path, &after));
  FUZZ_CHECK(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0));
  FuzzScratch::Remove(path);
  return 0;
}
