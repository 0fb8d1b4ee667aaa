// Fuzz target: any file walked by the sequential BLOB reader.
//
// Each input is written to a file, opened with log_open (the multi-file
// access functions, main log memory-mapped) and walked with
// log_get_next_event; the steps mix in what a caller does: a push-back after
// every seventh record, log_skip_user after every other user record,
// log_skip_script after every third script record, and one
// log_reset_current_location. Beyond the sanitizers, the walk holds the
// reader to:
//   - a failed step stores code 0 and leaves every decoded record as it was;
//   - a pushed-back record comes back with result 0, its code, and nothing
//     changed;
//   - no BLOB stays current between steps;
//   - every text is terminated.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_scratch.h"
#include "logread/logread.h"
#include "tests/logread/logread_test_util.h"

namespace {

using fuzzing::FuzzScratch;
using logreadtest::ReaderSnapshot;

// Records are at least 26 bytes long, so a walk ends by itself; this bound
// only keeps one input's time in check.
constexpr int kMaxSteps = 4096;

void CheckTexts() {
  for (const char* text : {rec_cmd.text_1, rec_cmd.text_2, puser_name, pdev_name, pscript_name}) {
    if (text != nullptr) static_cast<void>(std::strlen(text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzScratch::Get().WriteFile("main", data, size);
  logreadtest::ResetReaderState();
  if (log_open(path.c_str()) == 0) {
    long value = 0;
    log_get_total_users(&value);
    log_get_size(&value);
    int users = 0, scripts = 0;
    bool reset = false;
    for (int step = 0; step < kMaxSteps; ++step) {
      const ReaderSnapshot before = ReaderSnapshot::Take();
      char code = 'x';
      const unsigned short rc = log_get_next_event(&code);
      FUZZ_CHECK(pcur_blob == nullptr && cur_blob_size == 0);
      CheckTexts();
      if (rc != 0) {
        FUZZ_CHECK(code == 0);
        FUZZ_CHECK(ReaderSnapshot::Take() == before);
        if (rc == 255 || rc == 207) continue;  // a record refused; the walk goes on
        if (!reset) {
          reset = true;
          log_reset_current_location();
          continue;
        }
        break;
      }
      log_get_cur_loc(&value);
      if (step % 7 == 3) {
        const ReaderSnapshot decoded = ReaderSnapshot::Take();
        log_set_event_read(1);
        char again = 'x';
        FUZZ_CHECK(log_get_next_event(&again) == 0);
        FUZZ_CHECK(again == code && log_get_event_read() == 0);
        FUZZ_CHECK(ReaderSnapshot::Take() == decoded);
      }
      const int kind = get_struct_type(static_cast<unsigned char>(code));
      if (kind == 4 && ++users % 2 == 0) log_skip_user();
      if (kind == 6 && ++scripts % 3 == 0) log_skip_script();
    }
  }
  log_close();
  FuzzScratch::Remove(path);
  return 0;
}
