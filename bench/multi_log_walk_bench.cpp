// Walking a distributed test of 3 agents x N users: the main log walked as
// one tree through LogOpen / LogGetNextEvent, against the same merged users
// walked one by one through LogFileOpen / LogFileGetNextEvent.
//
// The fixtures are the real road, each built once in a temporary directory:
// loggen's multi-agent test writes three agent working directories (N users
// of EVENTS events each, 200 by default, from FIXLOG_BENCH_EVENTS), the real
// fixlog_agent merges each agent, and the join writes the main log with one
// insert event per merged user. FIXLOG_BENCH_USERS lists the user counts,
// separated by commas (100 by default); every benchmark runs once for each
// (argument "users"), so that with random interleaving the sizes compared
// share the machine's state.
//
//   BM_MultiFileWalk         LogOpen, LogGetNextEvent over the whole main
//                            log, LogClose
//   BM_MultiFileOpen         LogOpen and LogClose alone: the scan of the main
//                            log, the table and the agent logs' mapping
//   BM_MultiFileWalkCold     BM_MultiFileWalk with the processor's caches
//                            filled with other data before each iteration
//                            (not timed), as a walk of logs not just read
//   BM_MultiFileWalkColdPaired  the cold walk of the smallest and of the
//                            largest user count in each iteration, one after
//                            the other in random order, each timed in the
//                            process's CPU time: the counter "ratio" is the
//                            largest's time over the smallest's, both read
//                            under the same state of a shared machine
//   BM_MultiFileWalkFilled   the same, filling a LogEventData from each event
//                            as LogFileGetNextEvent does
//   BM_UserLogsOneByOne      LogFileGetNextEvent over each merged user, its
//                            log read in the agent log at its start offset
//                            (mode 2, the bytes the multi-file walk reads);
//                            LogFile* has no start offset, so each user is
//                            its own copy of those bytes
//   BM_AgentLogsStream       LogFileGetNextEvent over each whole agent log in
//                            mode 0 (the stream reads across the users)
// Items are events; compare the time per item. The counter "events" is the
// events of one iteration.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "loggen/multi_agent_run.h"
#include "loglib/api/log_api.h"
#include "loglib/api/log_event_data.h"
#include "loglib/api/log_event_data_fill.h"
#include "loglib/api/log_file_api.h"
#include "loglib/event/default_time_zone.h"
#include "loglib/event/log_event.h"

namespace {

constexpr int kAgents = 3;
// The users per agent of the fixtures: FIXLOG_BENCH_USERS, a list of counts
// separated by commas; 100 when it names none.
std::vector<int> UserCounts() {
  std::vector<int> counts;
  const char* users = std::getenv("FIXLOG_BENCH_USERS");
  std::stringstream list(users != nullptr ? users : "");
  for (std::string item; std::getline(list, item, ',');) {
    if (std::atoi(item.c_str()) > 0) counts.push_back(std::atoi(item.c_str()));
  }
  if (counts.empty()) counts.push_back(100);
  return counts;
}

class TestFixture {
 public:
  explicit TestFixture(int users) {
    NameTheDefaultTimeZone();
    char dir_template[] = "/tmp/fixlog-multilog-bench.XXXXXX";
    const char* made = ::mkdtemp(dir_template);
    if (made == nullptr) std::abort();
    dir_ = made;
    loggen::MultiAgentPlan plan;
    plan.directory = dir_ + "/test";
    plan.agents = kAgents;
    plan.users = users;
    const char* events = std::getenv("FIXLOG_BENCH_EVENTS");
    plan.events_per_user = events != nullptr ? std::atol(events) : 200;
    std::string error;
    loggen::MultiAgentRun test;
    if (!test.Generate(plan, &error)) Fail(error);
    for (int host = 1; host <= kAgents; ++host) {
      const std::string agent_dir = plan.directory + "/" + loggen::AgentDirectoryName(host);
      const std::string command = "cd '" + agent_dir + "' && '" FIXLOG_AGENT_PATH "' " +
                                  std::to_string(host) + " >/dev/null";
      if (std::system(command.c_str()) != 0) Fail("fixlog_agent failed in " + agent_dir);
      agent_logs_.push_back(agent_dir + "/u0" + std::to_string(host));
      // Each merged user's bytes, cut out of the agent log at its start.
      std::ifstream agent(agent_logs_.back(), std::ios::binary);
      std::stringstream bytes;
      bytes << agent.rdbuf();
      const std::string all = bytes.str();
      std::ifstream index(agent_dir + "/c0" + std::to_string(host));
      std::string line;
      std::getline(index, line);
      long start = 0;
      while (std::getline(index, line)) {
        std::istringstream words(line);
        std::string name;
        long size = 0;
        if (!(words >> name >> size)) continue;
        const std::string path = agent_dir + "/merged_" + name;
        std::ofstream out(path, std::ios::binary);
        out << all.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(size))
            << '\xff';
        user_logs_.push_back(path);
        start += size;
      }
    }
    if (!test.Join(plan.directory, kAgents, &error)) Fail(error);
    main_log_ = plan.directory + "/" + loggen::kMainLogName;
    if (LogOpen(main_log_.c_str(), QEL_LOG_READ_MAPPED) != 0) Fail("LogOpen failed");
    for (int rc = LogGetFirstEvent(); rc == 0; rc = LogGetNextEvent()) ++events_;
    LogClose();
  }
  ~TestFixture() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  const std::string& main_log() const { return main_log_; }
  const std::vector<std::string>& agent_logs() const { return agent_logs_; }
  const std::vector<std::string>& user_logs() const { return user_logs_; }
  // Events of one walk of the main log.
  long events() const { return events_; }

 private:
  static void Fail(const std::string& why) {
    std::fprintf(stderr, "multi_log_walk_bench: %s\n", why.c_str());
    std::abort();
  }
  std::string dir_;
  std::string main_log_;
  std::vector<std::string> agent_logs_;
  std::vector<std::string> user_logs_;
  long events_ = 0;
};

// The fixture of `users` users per agent, built on first use.
const TestFixture& Fixture(int users) {
  static std::map<int, std::unique_ptr<TestFixture>> fixtures;
  std::unique_ptr<TestFixture>& fixture = fixtures[users];
  if (!fixture) fixture.reset(new TestFixture(users));
  return *fixture;
}

const TestFixture& Fixture(const benchmark::State& state) {
  return Fixture(static_cast<int>(state.range(0)));
}

// Fills the processor's caches with other data: each iteration then starts
// as a walk of files not just read does, whatever the size of the test.
void EvictCaches() {
  static std::vector<char> other(std::size_t{128} << 20);
  for (std::size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<char>(other[i] + 1);
  benchmark::DoNotOptimize(other.data());
}

void MultiFileWalk(benchmark::State& state, bool fill, bool cold) {
  const TestFixture& fixture = Fixture(state);
  const std::string& main = fixture.main_log();
  LogEventData* record = nullptr;
  EventInit(&record);
  long events = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      EvictCaches();
      state.ResumeTiming();
    }
    if (LogOpen(main.c_str(), QEL_LOG_READ_MAPPED) != 0) state.SkipWithError("LogOpen failed");
    int rc = LogGetFirstEvent();
    while (rc == 0) {
      ++events;
      if (fill) logapi::FillRecordFromEvent(g_pLogEvent_1, record);
      rc = LogGetNextEvent();
    }
    if (rc != 198) state.SkipWithError("the walk did not end with 198");
    LogClose();
  }
  EventClear(&record);
  state.SetItemsProcessed(events);
  state.counters["events"] = static_cast<double>(fixture.events());
}

double ProcessCpuSeconds() {
  timespec now;
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One cold walk of the main log; its CPU seconds.
double TimedColdWalk(const TestFixture& fixture) {
  EvictCaches();
  const double begin = ProcessCpuSeconds();
  int rc = LogOpen(fixture.main_log().c_str(), QEL_LOG_READ_MAPPED);
  if (rc == 0) rc = LogGetFirstEvent();
  while (rc == 0) rc = LogGetNextEvent();
  LogClose();
  const double seconds = ProcessCpuSeconds() - begin;
  return rc == 198 ? seconds : -1;
}

void BM_MultiFileWalkColdPaired(benchmark::State& state) {
  const std::vector<int> counts = UserCounts();
  const TestFixture& small = Fixture(*std::min_element(counts.begin(), counts.end()));
  const TestFixture& large = Fixture(*std::max_element(counts.begin(), counts.end()));
  static unsigned repetition = 0;
  std::mt19937 coin(++repetition);
  double small_seconds = 0;
  double large_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();  // the pair is timed by its own clock
    const bool small_first = (coin() & 1) != 0;
    const double first = TimedColdWalk(small_first ? small : large);
    const double second = TimedColdWalk(small_first ? large : small);
    if (first < 0 || second < 0) state.SkipWithError("a walk did not end with 198");
    small_seconds += small_first ? first : second;
    large_seconds += small_first ? second : first;
    state.ResumeTiming();
  }
  state.counters["ratio"] = small_seconds > 0 ? large_seconds / small_seconds : 0;
  state.counters["small_ms"] = 1e3 * small_seconds / static_cast<double>(state.iterations());
  state.counters["large_ms"] = 1e3 * large_seconds / static_cast<double>(state.iterations());
}

void BM_MultiFileWalk(benchmark::State& state) { MultiFileWalk(state, false, false); }
void BM_MultiFileWalkCold(benchmark::State& state) { MultiFileWalk(state, false, true); }

// LogOpen and LogClose alone: the scan of the main log, the table, and the
// mapping of the agent logs; items are the events the walk would read.
void BM_MultiFileOpen(benchmark::State& state) {
  const TestFixture& fixture = Fixture(state);
  for (auto _ : state) {
    if (LogOpen(fixture.main_log().c_str(), QEL_LOG_READ_MAPPED) != 0) {
      state.SkipWithError("LogOpen failed");
    }
    LogClose();
  }
  state.SetItemsProcessed(state.iterations() * fixture.events());
  state.counters["events"] = static_cast<double>(fixture.events());
}
void BM_MultiFileWalkFilled(benchmark::State& state) { MultiFileWalk(state, true, false); }

void WalkOneByOne(benchmark::State& state, const std::vector<std::string>& logs,
                  QEL_LOG_FILE_MODE mode) {
  LogEventData* record = nullptr;
  EventInit(&record);
  long events = 0;
  for (auto _ : state) {
    for (const std::string& log : logs) {
      if (LogFileOpen(log.c_str(), mode) != 0) state.SkipWithError("LogFileOpen failed");
      int rc = LogFileGetFirstEvent(record);
      while (rc == 0) {
        ++events;
        rc = LogFileGetNextEvent(record);
      }
      LogFileClose();
    }
  }
  EventClear(&record);
  state.SetItemsProcessed(events);
}

void BM_UserLogsOneByOne(benchmark::State& state) {
  WalkOneByOne(state, Fixture(state).user_logs(), QEL_LOG_FILE_READ_MAPPED);
}

void BM_AgentLogsStream(benchmark::State& state) {
  WalkOneByOne(state, Fixture(state).agent_logs(), QEL_LOG_FILE_READ_STREAM);
}

// Each benchmark once for every user count of FIXLOG_BENCH_USERS. Besides
// mean and median, the repetitions give their minimum ("_min"): on a shared
// machine the least disturbed repetition.
void ForEachUserCount(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("users");
  benchmark->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  for (const int users : UserCounts()) benchmark->Arg(users);
  benchmark->Unit(benchmark::kMillisecond);
  benchsupport::FixedIterations(benchmark);
}

BENCHMARK(BM_MultiFileWalk)->Apply(ForEachUserCount);
BENCHMARK(BM_MultiFileOpen)->Apply(ForEachUserCount);
BENCHMARK(BM_MultiFileWalkCold)->Apply(ForEachUserCount);
BENCHMARK(BM_MultiFileWalkFilled)->Apply(ForEachUserCount);
// A fixed number of pairs per repetition (each pair about 50 ms of CPU time
// at 1,000 and 3,000 users), as the time of the pause is not counted.
BENCHMARK(BM_MultiFileWalkColdPaired)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserLogsOneByOne)->Apply(ForEachUserCount);
BENCHMARK(BM_AgentLogsStream)->Apply(ForEachUserCount);

}  // namespace
