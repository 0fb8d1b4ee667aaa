// The forward search of one log file against the plain walk of the same log:
//
//   BM_Walk            GetFirstLogEvent, then GetNextLogEvent to the end,
//                      taking each event's type
//   BM_FindNumeric     FindNextEvent with EventType {13}: every event is
//                      compared, the user end at the log's end is the only
//                      match; should cost little more than the walk
//   BM_FindProtocol    FindNextEvent with ProtocolHTTP {a command no event
//                      has}: every command event's BLOB is converted (its
//                      data fetched from the data file), nothing matches
//
// The log file is mapped (mode 2) once, with a converter and a perfdata
// directory, as the multi-file log opens its agent logs. The log is built
// here with the benchmarks' own record encoder (bench/bench_support.h): a
// log start record, a configuration event, a user start (12, user record of
// code 43), then scripts (14 ... 15) each holding eight command events
// (types 40 and 49, command records of kinds 3 and 2 of the protocols HTTP
// and SQL, each with data in the data file) and a verification point (20,
// "_QEL37"), the user end (13) and the 0xFF terminator.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/search/log_event_search_criteria.h"
#include "loglib/util/coding.h"

namespace {

using benchsupport::Properties;

constexpr int kCommandsPerScript = 8;
constexpr long kDataFileSize = 1 << 20;
constexpr long kDataPerCommand = 64;
// Every event's FailureReason: the one an event holds until one is set.
constexpr int kFailureReason = 5;

// A protocol record of `code`: `fixed` bytes (protocol at 3, data offset at
// 12 and data length at 16, host order), then `tail`.
std::string EncodeBlob(unsigned char code, int fixed, unsigned char protocol, long data_offset,
                       long data_length, const std::string& tail) {
  std::string b(static_cast<std::size_t>(fixed), '\0');
  b[0] = static_cast<char>(code);
  b[1] = static_cast<char>(fixed + static_cast<int>(tail.size()));
  b[3] = static_cast<char>(protocol);
  if (fixed >= 20) {
    coding::StoreHost32(&b[12], coding::LongBits(data_offset));
    coding::StoreHost32(&b[16], coding::LongBits(data_length));
  }
  return b + tail;
}

struct BuiltLog {
  std::string bytes;
  long events = 0;
};

BuiltLog EncodeLog(int scripts) {
  BuiltLog log;
  long index = 0;
  log.bytes = benchsupport::EncodeRecord(2, 0, 0, kFailureReason, {}, "");
  const long config_at = static_cast<long>(log.bytes.size());
  auto add = [&](int type, const Properties& properties, const std::string& blob) {
    log.bytes += benchsupport::EncodeRecord(type, index++, type == 1 ? 0 : config_at,
                                            kFailureReason, properties, blob);
    ++log.events;
  };
  add(1, {{"host", "agent01"}}, "");
  add(12, {{"user", "vu001"}}, EncodeBlob(43, 32, 0, 0, 0, "vu001"));
  long data_offset = 0;
  for (int s = 0; s < scripts; ++s) {
    add(14, {}, EncodeBlob(35, 12, 0, 0, 0, "script"));
    for (int c = 0; c < kCommandsPerScript; ++c) {
      data_offset = (data_offset + kDataPerCommand) % (kDataFileSize - kDataPerCommand);
      if (c % 2 == 0) {
        add(40, {}, EncodeBlob(85, 40, 4, data_offset, kDataPerCommand, "req-id"));  // HTTP
      } else {
        add(49, {}, EncodeBlob(101, 28, 3, data_offset, kDataPerCommand, "sql-id"));  // SQL
      }
    }
    add(20, {{"_QEL37", "3"}}, "");
    add(15, {}, "");
  }
  add(13, {}, EncodeBlob(44, 32, 0, 0, 0, "vu001"));
  log.bytes += '\xff';
  return log;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::abort();
  }
  std::fclose(file);
}

// The log and its data file in a temporary directory, open in mode 2 with
// a converter and the directory as the log file's path.
class SearchFixture {
 public:
  explicit SearchFixture(int scripts) {
    dir_ = benchsupport::TempDirectory() + "/find_next_XXXXXX";
    if (mkdtemp(&dir_[0]) == nullptr) std::abort();
    const BuiltLog log = EncodeLog(scripts);
    events_ = log.events;
    log_path_ = dir_ + "/u001";
    data_path_ = dir_ + "/perfdata\\d00";
    WriteWhole(log_path_, log.bytes);
    WriteWhole(data_path_, std::string(static_cast<std::size_t>(kDataFileSize), 'D'));
    if (log_.Open(log_path_.c_str(), QEL_LOG_FILE_READ_MAPPED) != QEL_OK) std::abort();
    log_.SetBLOBConvert(&converter_);
    log_.SetLogFilePath((dir_ + "/").c_str());
  }
  ~SearchFixture() {
    log_.Close();
    unlink(log_path_.c_str());
    unlink(data_path_.c_str());
    rmdir(dir_.c_str());
  }
  CLogFile& log() { return log_; }
  long events() const { return events_; }

 private:
  std::string dir_, log_path_, data_path_;
  long events_ = 0;
  CBlobConvert converter_;
  CLogFile log_;
};

void BM_Walk(benchmark::State& state) {
  SearchFixture fixture(static_cast<int>(state.range(0)));
  CLogFile& log = fixture.log();
  for (auto _ : state) {
    CLogEvent event;
    long seen = 0;
    for (int rc = log.GetFirstLogEvent(&event); rc == QEL_OK;
         rc = log.GetNextLogEvent(&event, &event)) {
      QEL_LOG_EVENT_TYPE type;
      event.GetEventType(&type);
      benchmark::DoNotOptimize(type);
      ++seen;
    }
    if (seen != fixture.events()) state.SkipWithError("the walk did not see every event");
  }
  state.SetItemsProcessed(state.iterations() * fixture.events());
}

// FindNextEvent from the log start record until the end; `expected` is the
// number of events it must hand out.
void Search(benchmark::State& state, SearchFixture& fixture, CLogEventSearchCriteria& criteria,
            long expected) {
  CLogFile& log = fixture.log();
  for (auto _ : state) {
    CLogEvent current;
    CLogEvent found;
    log.GetStartEvent(&current);
    long matches = 0;
    int rc;
    while ((rc = log.FindNextEvent(&current, &found, &criteria)) == QEL_OK) {
      ++matches;
      log.CopyLogEvent(&found, &current);
    }
    if (rc != QEL_ERR_NO_MORE_EVENTS || matches != expected) {
      state.SkipWithError("the search did not end as expected");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * fixture.events());
}

void BM_FindNumeric(benchmark::State& state) {
  SearchFixture fixture(static_cast<int>(state.range(0)));
  CLogEventSearchCriteria criteria;
  criteria.AddEventType(13);
  Search(state, fixture, criteria, 1);
}

void BM_FindProtocol(benchmark::State& state) {
  SearchFixture fixture(static_cast<int>(state.range(0)));
  CLogEventSearchCriteria criteria;
  criteria.AddProtocolHTTPCommand("no_such_command");
  Search(state, fixture, criteria, 0);
}

// 20000 scripts: 220,003 events, about 18 MB of log.
BENCHMARK(BM_Walk)->ArgName("scripts")->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNumeric)->ArgName("scripts")->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindProtocol)->ArgName("scripts")->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
