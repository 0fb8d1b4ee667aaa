// The merge walk of one user log (logfile_process_user + logfile_close), per
// event: without conversion (a little-endian host's run) and with conversion
// of every record and BLOB (a big-endian host's run). Each iteration opens
// and maps the log afresh, as the merge tool does once per user.
//
// The fixture is built here with the benchmarks' own record encoder
// (bench/bench_support.h): a log start record, a user start event (type 12,
// user record of code 43), N command events with a cmd_str_2 BLOB and a
// property, the user end event (type 13) and the 0xFF terminator.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "tool/mergelogs.h"

namespace {

// One event record with one specific property ("_QEL1" = "value"), no
// configuration event and FailureReason 0.
std::string EncodeRecord(int type, long index, const std::string& blob) {
  return benchsupport::EncodeRecord(type, index, 0, 0, {{"_QEL1", "value"}}, blob);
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
    path_ = benchsupport::TempDirectory() + "/merge_walk_XXXXXX";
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
  state.counters["events"] = commands + 2;
  state.SetLabel(swap != 0 ? "converted" : "not converted");
}

BENCHMARK(BM_MergeWalk)
    ->ArgNames({"events", "swap"})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Apply(benchsupport::FixedIterations);

}  // namespace
