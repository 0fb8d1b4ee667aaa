// Walking a distributed test of 3 agents x 100 users (FIXLOG_BENCH_USERS): the main log walked as
// one tree through LogOpen / LogGetNextEvent, against the same merged users
// walked one by one through LogFileOpen / LogFileGetNextEvent.
//
// The fixture is the real road, built once in a temporary directory: loggen's
// multi-agent test writes three agent working directories (100 users of
// EVENTS events each, 200 by default, from FIXLOG_BENCH_EVENTS), the real
// fixlog_agent merges each agent, and the join writes the main log with one
// insert event per merged user.
//
//   BM_MultiFileWalk         LogGetNextEvent over the whole main log
//   BM_MultiFileWalkFilled   the same, filling a LogEventData from each event
//                            as LogFileGetNextEvent does
//   BM_UserLogsOneByOne      LogFileGetNextEvent over each merged user, its
//                            log read in the agent log at its start offset
//                            (mode 2, the bytes the multi-file walk reads);
//                            LogFile* has no start offset, so each user is
//                            its own copy of those bytes
//   BM_AgentLogsStream       LogFileGetNextEvent over each whole agent log in
//                            mode 0 (the stream reads across the users)
// Items are events; compare the time per item.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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
// Users per agent: FIXLOG_BENCH_USERS, 100 by default.
int UsersPerAgent() {
  const char* users = std::getenv("FIXLOG_BENCH_USERS");
  return users != nullptr && std::atoi(users) > 0 ? std::atoi(users) : 100;
}

class TestFixture {
 public:
  TestFixture() {
    NameTheDefaultTimeZone();
    char dir_template[] = "/tmp/fixlog-multilog-bench.XXXXXX";
    const char* made = ::mkdtemp(dir_template);
    if (made == nullptr) std::abort();
    dir_ = made;
    loggen::MultiAgentPlan plan;
    plan.directory = dir_ + "/test";
    plan.agents = kAgents;
    plan.users = UsersPerAgent();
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
  }
  ~TestFixture() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  const std::string& main_log() const { return main_log_; }
  const std::vector<std::string>& agent_logs() const { return agent_logs_; }
  const std::vector<std::string>& user_logs() const { return user_logs_; }

 private:
  static void Fail(const std::string& why) {
    std::fprintf(stderr, "multi_log_walk_bench: %s\n", why.c_str());
    std::abort();
  }
  std::string dir_;
  std::string main_log_;
  std::vector<std::string> agent_logs_;
  std::vector<std::string> user_logs_;
};

const TestFixture& Fixture() {
  static TestFixture fixture;
  return fixture;
}

void MultiFileWalk(benchmark::State& state, bool fill) {
  const std::string& main = Fixture().main_log();
  LogEventData* record = nullptr;
  EventInit(&record);
  long events = 0;
  for (auto _ : state) {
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
}

void BM_MultiFileWalk(benchmark::State& state) { MultiFileWalk(state, false); }
void BM_MultiFileWalkFilled(benchmark::State& state) { MultiFileWalk(state, true); }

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
  WalkOneByOne(state, Fixture().user_logs(), QEL_LOG_FILE_READ_MAPPED);
}

void BM_AgentLogsStream(benchmark::State& state) {
  WalkOneByOne(state, Fixture().agent_logs(), QEL_LOG_FILE_READ_STREAM);
}

BENCHMARK(BM_MultiFileWalk)->Unit(benchmark::kMillisecond)->Apply(benchsupport::FixedIterations);
BENCHMARK(BM_MultiFileWalkFilled)
    ->Unit(benchmark::kMillisecond)
    ->Apply(benchsupport::FixedIterations);
BENCHMARK(BM_UserLogsOneByOne)->Unit(benchmark::kMillisecond)->Apply(benchsupport::FixedIterations);
BENCHMARK(BM_AgentLogsStream)->Unit(benchmark::kMillisecond)->Apply(benchsupport::FixedIterations);

}  // namespace
