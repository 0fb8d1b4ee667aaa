// Writing a log: events as loggen writes them, through LogFileWriteEvent (the
// record writer, the tree links and their patches, the archive writer's
// window), against writing the same bytes with one buffered fwrite per
// record. bench/run_benchmarks.sh computes the ratio of the two.
//
// The events come from an existing user log, named by the environment
// variable FIXLOG_BENCH_WRITE_LOG (a loggen user log): it is read once into
// compact event values and into its record byte spans. The library side then
// does what loggen does per event: it fills one reused plain record (its
// pairs' and description's buffers allocated once) and calls
// LogFileWriteEvent. Each iteration writes a fresh file in the temporary
// directory; the counter "identical" is 1 when the library wrote the input
// log back byte for byte. With FIXLOG_BENCH_NAME_ZONE set, the program first
// names the default zone as loggen does (NameTheDefaultTimeZone), so the
// library converts as it does inside loggen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "loglib/api/log_event_data.h"
#include "loglib/api/log_file_api.h"
#include "loglib/api/log_file_write_event.h"
#include "loglib/event/default_time_zone.h"
#include "loglib/util/coding.h"

namespace {

// One event as loggen hands it over.
struct EventValues {
  LogDateTimeData start, end;
  QEL_LOG_EVENT_CATEGORY category;
  QEL_LOG_EVENT_TYPE type;
  QEL_LOG_EVENT_RESULT result;
  QEL_LOG_EVENT_FAILURE_REASON failure_reason;
  std::string description;
  std::vector<std::pair<std::string, std::string>> properties;
  std::string blob;
};

struct Input {
  std::string error;              // empty when loaded
  std::string bytes;              // the whole input log
  std::vector<long> record_ends;  // end offset of each record, start record first
  std::vector<EventValues> events;
  std::size_t max_properties = 0;
  std::string output;
};

Input* LoadInput() {
  if (std::getenv("FIXLOG_BENCH_NAME_ZONE") != nullptr) NameTheDefaultTimeZone();
  auto* input = new Input;
  const char* path = std::getenv("FIXLOG_BENCH_WRITE_LOG");
  if (path == nullptr) {
    input->error = "set FIXLOG_BENCH_WRITE_LOG to a user log written by loggen";
    return input;
  }
  std::ifstream in(path, std::ios::binary);
  input->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  long at = 0;
  const long size = static_cast<long>(input->bytes.size());
  while (at + 2 <= size - 1) {
    const long record = coding::DecodeBig16(input->bytes.data() + at);
    if (record < 26 || at + record > size - 1) break;
    at += record;
    input->record_ends.push_back(at);
  }
  if (input->record_ends.empty() || at != size - 1) {
    input->error = std::string(path) + " is not a log written and closed by the library";
    return input;
  }
  LogFileSetContext(2);
  LogEventData* record = nullptr;
  int code = LogFileOpen(path, QEL_LOG_FILE_READ_MAPPED);
  if (code == 0) code = EventInit(&record);
  for (bool first = true; code == 0; first = false) {
    code = first ? LogFileGetFirstEvent(record) : LogFileGetNextEvent(record);
    if (code != 0) break;
    EventValues e;
    e.start = *record->start;
    e.end = *record->end;
    e.category = record->category;
    e.type = record->type;
    e.result = record->result;
    e.failure_reason = record->failure_reason;
    e.description = record->failure_description == nullptr ? "" : record->failure_description;
    for (int i = 0; i < record->property_count; ++i) {
      e.properties.emplace_back(record->properties[i]->name, record->properties[i]->value);
    }
    input->max_properties = std::max(input->max_properties, e.properties.size());
    short blob_size = 0;
    char* blob = nullptr;
    LogFileGetBlobSize(&blob_size);
    if (blob_size > 0) LogFileGetBlobPtr(&blob);
    if (blob != nullptr) e.blob.assign(blob, static_cast<std::size_t>(blob_size));
    input->events.push_back(std::move(e));
  }
  if (record != nullptr) EventClear(&record);
  LogFileClose();
  LogFileSetContext(1);
  if (input->events.size() + 1 != input->record_ends.size()) {
    input->error = "the library read " + std::to_string(input->events.size()) +
                   " events, the log holds " + std::to_string(input->record_ends.size() - 1);
  }
  const char* tmp = std::getenv("TMPDIR");
  input->output = std::string(tmp != nullptr ? tmp : "/tmp") + "/fixlog_write_bench." +
                  std::to_string(::getpid());
  return input;
}

// Texts read from a pair fit its buffer with their terminator.
void CopyText(char* buffer, const std::string& text) {
  std::memcpy(buffer, text.c_str(),
              std::min<std::size_t>(text.size() + 1, kSpecificPropertyTextSize));
}

// The plain record loggen reuses: property pairs and a description buffer
// allocated once, released by EventClear.
class ReusedRecord {
 public:
  explicit ReusedRecord(std::size_t pairs) : slots_(pairs) {
    EventInit(&record_);
    record_->properties = static_cast<SpecificPropertyPair**>(
        std::calloc(pairs == 0 ? 1 : pairs, sizeof(SpecificPropertyPair*)));
    for (std::size_t i = 0; i < pairs; ++i) {
      auto* pair = static_cast<SpecificPropertyPair*>(std::calloc(1, sizeof(SpecificPropertyPair)));
      pair->name = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
      pair->value = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
      record_->properties[i] = pair;
    }
    record_->failure_description = static_cast<char*>(std::calloc(32768, 1));
  }
  ~ReusedRecord() {
    record_->property_count = static_cast<short>(slots_);
    EventClear(&record_);
  }
  LogEventData* Fill(const EventValues& e) {
    *record_->start = e.start;
    *record_->end = e.end;
    record_->category = e.category;
    record_->type = e.type;
    record_->result = e.result;
    record_->failure_reason = e.failure_reason;
    std::memcpy(record_->failure_description, e.description.c_str(), e.description.size() + 1);
    record_->property_count = static_cast<short>(e.properties.size());
    for (std::size_t i = 0; i < e.properties.size(); ++i) {
      CopyText(record_->properties[i]->name, e.properties[i].first);
      CopyText(record_->properties[i]->value, e.properties[i].second);
    }
    record_->blob = e.blob.empty() ? nullptr : const_cast<char*>(e.blob.data());
    record_->blob_size = static_cast<short>(e.blob.size());
    return record_;
  }

 private:
  std::size_t slots_;
  LogEventData* record_ = nullptr;
};

const Input& TheInput() {
  static const Input* input = LoadInput();
  return *input;
}

void BM_WriteThroughLibrary(benchmark::State& state) {
  const Input& input = TheInput();
  if (!benchsupport::InputLoaded(state, input)) return;
  ReusedRecord record(input.max_properties);
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(input.output.c_str());
    state.ResumeTiming();
    if (LogFileOpen(input.output.c_str(), QEL_LOG_FILE_WRITE) != 0) {
      state.SkipWithError("cannot create the output log");
      return;
    }
    for (const EventValues& event : input.events) {
      if (LogFileWriteEvent(record.Fill(event)) != 0) {
        state.SkipWithError("LogFileWriteEvent failed");
        LogFileClose();
        return;
      }
    }
    if (LogFileClose() != 0) {
      state.SkipWithError("closing the output log failed");
      return;
    }
  }
  std::ifstream in(input.output, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  state.counters["identical"] = written == input.bytes ? 1 : 0;
  state.counters["events"] = static_cast<double>(input.events.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.bytes.size()));
  ::unlink(input.output.c_str());
}

void BM_WriteRecordsWithFwrite(benchmark::State& state) {
  const Input& input = TheInput();
  if (!benchsupport::InputLoaded(state, input)) return;
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(input.output.c_str());
    state.ResumeTiming();
    std::FILE* out = std::fopen(input.output.c_str(), "wb");
    if (out == nullptr) {
      state.SkipWithError("cannot create the output file");
      return;
    }
    long begin = 0;
    for (long end : input.record_ends) {
      std::fwrite(input.bytes.data() + begin, 1, static_cast<std::size_t>(end - begin), out);
      begin = end;
    }
    std::fputc(0xFF, out);
    if (std::fclose(out) != 0) {
      state.SkipWithError("writing the output file failed");
      return;
    }
  }
  state.counters["events"] = static_cast<double>(input.events.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.bytes.size()));
  ::unlink(input.output.c_str());
}

BENCHMARK(BM_WriteThroughLibrary)
    ->Unit(benchmark::kMillisecond)
    ->Apply(benchsupport::FixedIterations);
BENCHMARK(BM_WriteRecordsWithFwrite)
    ->Unit(benchmark::kMillisecond)
    ->Apply(benchsupport::FixedIterations);

}  // namespace
