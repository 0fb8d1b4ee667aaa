// The merge walk of one user log (logfile_process_user + logfile_close), per
// event: without conversion (a little-endian host's run) and with conversion
// of every record and BLOB (a big-endian host's run). Each iteration opens
// and maps the log afresh, as the merge tool does once per user.
//
// The fixture is built here with a small encoder of its own: a log start
// record, a user start event (type 12, user record of code 43), N command
// events with a cmd_str_2 BLOB and a property, the user end event (type 13)
// and the 0xFF terminator.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loglib/util/coding.h"
#include "tool/mergelogs.h"

namespace {

// One event record: fixed part (26), header (16), result (6, no
// description), one specific property, BLOB section. Shorts and longs most
// significant byte first, as the log format stores them.
std::string EncodeRecord(int type, long index, const std::string& blob) {
  const std::string name = "_QEL1";
  const std::string value = "value";
  const int props = 2 + 2 + static_cast<int>(name.size()) + 2 + static_cast<int>(value.size());
  const int size = 26 + 16 + 6 + props + 2 + static_cast<int>(blob.size());
  std::string r(static_cast<std::size_t>(size), '\0');
  char* p = &r[0];
  coding::EncodeShort(p + 0, size);
  coding::EncodeShort(p + 18, 26);
  coding::EncodeShort(p + 20, 42);
  coding::EncodeShort(p + 22, 48);
  coding::EncodeShort(p + 24, 48 + props);
  coding::EncodeLong(p + 26, 1000000000L + index);  // StartTime
  coding::EncodeShort(p + 30, 1);                   // EventCategory
  coding::EncodeShort(p + 32, type);                // EventType
  coding::EncodeLong(p + 34, index);                // RecordIndex
  coding::EncodeLong(p + 38, 1000000001L + index);  // EndTime
  int at = 48;
  coding::EncodeShort(p + at, 1);
  at += 2;
  coding::EncodeShort(p + at, static_cast<long>(name.size()));
  r.replace(static_cast<std::size_t>(at + 2), name.size(), name);
  at += 2 + static_cast<int>(name.size());
  coding::EncodeShort(p + at, static_cast<long>(value.size()));
  r.replace(static_cast<std::size_t>(at + 2), value.size(), value);
  at += 2 + static_cast<int>(value.size());
  coding::EncodeShort(p + at, static_cast<long>(blob.size()));
  r.replace(static_cast<std::size_t>(at + 2), blob.size(), blob);
  return r;
}

// A protocol record: `code`, length, zeros up to `fixed`, then `tail`.
std::string EncodeBlob(unsigned char code, int fixed, const std::string& tail) {
  std::string b(static_cast<std::size_t>(fixed), '\0');
  b[0] = static_cast<char>(code);
  b[1] = static_cast<char>(fixed + static_cast<int>(tail.size()));
  for (int i = 4; i < fixed; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(i);
  return b + tail;
}

std::string EncodeLog(int commands) {
  std::string log = EncodeRecord(2, 0, "");
  log += EncodeRecord(12, 0, EncodeBlob(43, 32, "user"));
  for (int i = 0; i < commands; ++i) {
    log += EncodeRecord(40, i + 1, EncodeBlob(81, 28, "http_recv_cmd"));  // kind 2
  }
  log += EncodeRecord(13, commands + 1, EncodeBlob(44, 32, "user"));
  log += '\xff';
  return log;
}

// A user log file in the temporary directory, removed at the end.
class LogFixture {
 public:
  explicit LogFixture(int commands) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/merge_walk_XXXXXX";
    const int fd = mkstemp(&path_[0]);
    if (fd < 0) std::abort();
    const std::string bytes = EncodeLog(commands);
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    close(fd);
  }
  ~LogFixture() { unlink(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

void BM_MergeWalk(benchmark::State& state) {
  const int commands = static_cast<int>(state.range(0));
  const int swap = static_cast<int>(state.range(1));
  LogFixture fixture(commands);
  for (auto _ : state) {
    char* start = nullptr;
    long size = 0;
    int api_result = 0;
    const int status = logfile_process_user(fixture.path(), swap, 4096, &start, &size, &api_result);
    if (status != 0 || api_result != 0) {
      state.SkipWithError("the walk failed");
      logfile_close();
      break;
    }
    benchmark::DoNotOptimize(start);
    benchmark::DoNotOptimize(size);
    logfile_close();
  }
  // Events walked per iteration: the user start, the commands, the user end.
  state.SetItemsProcessed(state.iterations() * (commands + 2));
  state.SetLabel(swap != 0 ? "converted" : "not converted");
}

BENCHMARK(BM_MergeWalk)
    ->ArgNames({"events", "swap"})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({10000, 0})
    ->Args({10000, 1});

}  // namespace
