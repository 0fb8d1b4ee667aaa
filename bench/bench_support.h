// What several benchmarks share: their own encoder of event records
// (independent of the library's writer, so a fixture does not depend on the
// code it measures), the temporary directory, and the skipping of a
// benchmark whose input could not be loaded.
#ifndef FIXLOG_BENCH_BENCH_SUPPORT_H_
#define FIXLOG_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "loglib/util/coding.h"

namespace benchsupport {

using Properties = std::vector<std::pair<std::string, std::string>>;

// One event record: fixed part (26), header (16), result (6, no
// description), the properties, the BLOB section. Shorts and longs most
// significant byte first, as the log format stores them. No tree links;
// StartTime 1000000000 + index, EventCategory 1, RecordIndex index, EndTime
// 1000000001 + index, Result 0.
inline std::string EncodeRecord(int type, long index, long config_at, int failure_reason,
                                const Properties& properties, const std::string& blob) {
  std::string props(2, '\0');
  coding::EncodeShort(&props[0], static_cast<long>(properties.size()));
  for (const auto& [name, value] : properties) {
    for (const std::string* text : {&name, &value}) {
      std::string size(2, '\0');
      coding::EncodeShort(&size[0], static_cast<long>(text->size()));
      props += size + *text;
    }
  }
  const int props_size = static_cast<int>(props.size());
  const int size = 26 + 16 + 6 + props_size + 2 + static_cast<int>(blob.size());
  std::string r(static_cast<std::size_t>(26 + 16 + 6), '\0');
  char* p = &r[0];
  coding::EncodeShort(p + 0, size);
  coding::EncodeLong(p + 14, config_at);
  coding::EncodeShort(p + 18, 26);
  coding::EncodeShort(p + 20, 42);
  coding::EncodeShort(p + 22, 48);
  coding::EncodeShort(p + 24, 48 + props_size);
  coding::EncodeLong(p + 26, 1000000000L + index);  // StartTime
  coding::EncodeShort(p + 30, 1);                   // EventCategory
  coding::EncodeShort(p + 32, type);                // EventType
  coding::EncodeLong(p + 34, index);                // RecordIndex
  coding::EncodeLong(p + 38, 1000000001L + index);  // EndTime
  coding::EncodeShort(p + 44, failure_reason);      // FailureReason
  std::string blob_size(2, '\0');
  coding::EncodeShort(&blob_size[0], static_cast<long>(blob.size()));
  return r + props + blob_size + blob;
}

// With FIXLOG_BENCH_ITERATIONS set to a positive count, a benchmark runs
// exactly that many iterations, once: for counting its instructions under
// callgrind (bench/run_benchmarks.sh). Use as ->Apply(FixedIterations).
inline void FixedIterations(benchmark::internal::Benchmark* benchmark) {
  const char* count = std::getenv("FIXLOG_BENCH_ITERATIONS");
  if (count != nullptr && std::atol(count) > 0) benchmark->Iterations(std::atol(count));
}

// TMPDIR when it is set and not empty, else /tmp.
inline std::string TempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// Whether the benchmark's input loaded (its `error` is empty); if not, the
// benchmark is skipped with that error.
template <typename Input>
bool InputLoaded(benchmark::State& state, const Input& input) {
  if (input.error.empty()) return true;
  state.SkipWithError(input.error.c_str());
  return false;
}

}  // namespace benchsupport

#endif  // FIXLOG_BENCH_BENCH_SUPPORT_H_
