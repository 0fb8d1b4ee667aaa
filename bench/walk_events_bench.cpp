// Reading logs: every user log of an agent directory walked event by event,
// against a raw walk that maps each log and hops from record to record by
// EventSize. bench/run_benchmarks.sh computes the ratios.
//
//   BM_HopWalk              mmap, hop by the big-endian EventSize of each
//                           record up to the terminator, munmap
//   BM_MapAndFault          the mapping alone: mmap, one read per page,
//                           munmap (what the hop walk pays besides hopping)
//   BM_HopOverMapped        the hops alone, over mappings made and faulted
//                           in before the timing
//   BM_WalkGetNextEvent     LogFileOpen (mode 2), LogFileGetFirstEvent and
//                           LogFileGetNextEvent into one LogEventData until
//                           the end, LogFileClose
//   BM_WalkCLogFileGetters  CLogFile::Open (mode 2), GetFirstLogEvent and
//                           GetNextLogEvent, with the event's type, start and
//                           end date-times, BLOB size and BLOB pointer
//
// The directory is named by FIXLOG_BENCH_WALK_DIR (a loggen directory); its
// logfiles.txt names the logs. The counter "events" is the number of events
// each walk saw; the hop walk's counts records other than start records.
// With FIXLOG_BENCH_NAME_ZONE set, the program first names the default zone
// (NameTheDefaultTimeZone), as the tools do.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "loglib/api/log_event_data.h"
#include "loglib/api/log_file_api.h"
#include "loglib/event/default_time_zone.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/coding.h"

namespace {

struct Logs {
  std::string error;
  std::vector<std::string> paths;
};

const Logs& TheLogs() {
  static const Logs* logs = [] {
    if (std::getenv("FIXLOG_BENCH_NAME_ZONE") != nullptr) NameTheDefaultTimeZone();
    auto* l = new Logs;
    const char* dir = std::getenv("FIXLOG_BENCH_WALK_DIR");
    if (dir == nullptr) {
      l->error = "set FIXLOG_BENCH_WALK_DIR to a directory written by loggen";
      return l;
    }
    std::ifstream list(std::string(dir) + "/logfiles.txt");
    for (std::string name; list >> name;) {
      if (!name.empty() && name[0] == 'u') l->paths.push_back(std::string(dir) + "/" + name);
    }
    if (l->paths.empty()) l->error = std::string("no user logs listed in ") + dir;
    return l;
  }();
  return *logs;
}

// Records after the log's start record in `size` mapped bytes.
long HopRecords(const char* bytes, std::size_t size) {
  long records = 0;
  std::size_t at = 0;
  while (at + 2 <= size && static_cast<unsigned char>(bytes[at]) != 0xFF) {
    const std::size_t record = coding::DecodeBig16(bytes + at);
    if (record < 26 || record > size - at) break;
    at += record;
    ++records;
  }
  return records - 1;
}

// A log mapped for reading; empty when it cannot be.
struct Mapping {
  const char* bytes = nullptr;
  std::size_t size = 0;
  explicit Mapping(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return;
    struct stat status;
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
      void* map =
          ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        bytes = static_cast<const char*>(map);
        size = static_cast<std::size_t>(status.st_size);
      }
    }
    ::close(fd);
  }
  ~Mapping() {
    if (bytes != nullptr) ::munmap(const_cast<char*>(bytes), size);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  // Reads one byte of every page: the page faults of a first walk.
  long Fault() const {
    long sum = 0;
    for (std::size_t at = 0; at < size; at += 4096) sum += bytes[at];
    return sum;
  }
};

// Records after the log's start record, hopped over by their sizes.
long HopOver(const char* path) {
  const Mapping mapping(path);
  if (mapping.bytes == nullptr) return -1;
  return HopRecords(mapping.bytes, mapping.size);
}

// Per iteration, walk_one over every log: it answers the events it saw, or
// -1 after SkipWithError, which ends the benchmark. The counter "events" is
// one iteration's total.
template <typename WalkOne>
void WalkEveryLog(benchmark::State& state, const Logs& logs, WalkOne walk_one) {
  long events = 0;
  for (auto _ : state) {
    events = 0;
    for (const std::string& path : logs.paths) {
      const long n = walk_one(path);
      if (n < 0) return;
      events += n;
    }
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = static_cast<double>(events);
}

void BM_HopWalk(benchmark::State& state) {
  const Logs& logs = TheLogs();
  if (!benchsupport::InputLoaded(state, logs)) return;
  WalkEveryLog(state, logs, [&](const std::string& path) {
    const long n = HopOver(path.c_str());
    if (n < 0) state.SkipWithError("cannot map a log");
    return n;
  });
}

void BM_WalkGetNextEvent(benchmark::State& state) {
  const Logs& logs = TheLogs();
  if (!benchsupport::InputLoaded(state, logs)) return;
  LogEventData* record = nullptr;
  if (EventInit(&record) != 0) {
    state.SkipWithError("EventInit failed");
    return;
  }
  WalkEveryLog(state, logs, [&](const std::string& path) {
    if (LogFileOpen(path.c_str(), QEL_LOG_FILE_READ_MAPPED) != 0) {
      state.SkipWithError("LogFileOpen failed");
      LogFileClose();
      return -1L;
    }
    long events = 0;
    for (int code = LogFileGetFirstEvent(record); code == 0; code = LogFileGetNextEvent(record)) {
      ++events;
      benchmark::DoNotOptimize(record->end->second);
    }
    LogFileClose();
    return events;
  });
  EventClear(&record);
}

void BM_WalkCLogFileGetters(benchmark::State& state) {
  const Logs& logs = TheLogs();
  if (!benchsupport::InputLoaded(state, logs)) return;
  WalkEveryLog(state, logs, [&](const std::string& path) {
    CLogFile file;
    if (file.Open(path.c_str(), QEL_LOG_FILE_READ_MAPPED) != 0) {
      state.SkipWithError("CLogFile::Open failed");
      return -1L;
    }
    CLogEvent event;
    CLogDateTime start, end;
    long events = 0;
    for (int code = file.GetFirstLogEvent(&event); code == 0;
         code = file.GetNextLogEvent(&event, &event)) {
      QEL_LOG_EVENT_TYPE type;
      short blob_size = 0;
      char* blob = nullptr;
      event.GetEventType(&type);
      event.GetStartDateTime(&start);
      event.GetEndDateTime(&end);
      event.GetBLOBSize(&blob_size);
      if (blob_size > 0) event.GetBLOBStartPointer(&blob);
      benchmark::DoNotOptimize(type);
      benchmark::DoNotOptimize(blob);
      benchmark::DoNotOptimize(end.GetSecond());
      ++events;
    }
    file.Close();
    return events;
  });
}

void BM_MapAndFault(benchmark::State& state) {
  const Logs& logs = TheLogs();
  if (!benchsupport::InputLoaded(state, logs)) return;
  for (auto _ : state) {
    for (const std::string& path : logs.paths) {
      const Mapping mapping(path.c_str());
      if (mapping.bytes == nullptr) {
        state.SkipWithError("cannot map a log");
        return;
      }
      benchmark::DoNotOptimize(mapping.Fault());
    }
  }
}

void BM_HopOverMapped(benchmark::State& state) {
  const Logs& logs = TheLogs();
  if (!benchsupport::InputLoaded(state, logs)) return;
  std::vector<std::unique_ptr<Mapping>> mappings;
  for (const std::string& path : logs.paths) {
    mappings.push_back(std::make_unique<Mapping>(path.c_str()));
    if (mappings.back()->bytes == nullptr) {
      state.SkipWithError("cannot map a log");
      return;
    }
    benchmark::DoNotOptimize(mappings.back()->Fault());
  }
  long events = 0;
  for (auto _ : state) {
    events = 0;
    for (const auto& m : mappings) events += HopRecords(m->bytes, m->size);
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = static_cast<double>(events);
}

BENCHMARK(BM_HopWalk)->Unit(benchmark::kMillisecond)->Apply(benchsupport::FixedIterations);
BENCHMARK(BM_MapAndFault)->Unit(benchmark::kMillisecond)->Apply(benchsupport::FixedIterations);
BENCHMARK(BM_HopOverMapped)->Unit(benchmark::kMillisecond)->Apply(benchsupport::FixedIterations);
BENCHMARK(BM_WalkGetNextEvent)->Unit(benchmark::kMillisecond)->Apply(benchsupport::FixedIterations);
BENCHMARK(BM_WalkCLogFileGetters)
    ->Unit(benchmark::kMillisecond)
    ->Apply(benchsupport::FixedIterations);

}  // namespace
