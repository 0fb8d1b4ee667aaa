// loggen: writes a sample agent working directory through the event-log
// library, reads back what fixlog_agent merged there (--inspect), or
// compares two merges of the same users record by record (--compare).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loggen/agent_directory_generator.h"
#include "loggen/agent_inspector.h"
#include "loggen/agent_log_comparer.h"
#include "loggen/loggen_options.h"
#include "loggen/multi_agent_run.h"
#include "loglib/event/default_time_zone.h"

namespace {

// Each runs one of loggen's commands and gives the exit status.
int RunCompare(const char* program, const loggen::LoggenOptions& options) {
  std::string error;
  loggen::Comparison comparison;
  if (!loggen::AgentLogComparer().Compare(options.directory, options.compare_with, options.host,
                                          &comparison, &error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  loggen::PrintComparison(stdout, options.directory, options.compare_with, comparison);
  return comparison.ok ? 0 : 1;
}

int RunInspect(const char* program, const loggen::LoggenOptions& options) {
  std::string error;
  loggen::Inspection inspection;
  if (!loggen::AgentInspector().Inspect(options.directory, options.host, &inspection, &error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  loggen::PrintInspection(stdout, options.host, inspection);
  return inspection.ok ? 0 : 1;
}

int RunJoinOrWalk(const char* program, const loggen::LoggenOptions& options) {
  std::string error;
  loggen::MultiAgentRun run;
  if (options.join) {
    if (!run.Join(options.directory, options.agents, &error)) {
      std::fprintf(stderr, "%s: %s\n", program, error.c_str());
      return 1;
    }
    std::printf("%s/%s: the main log of %d agents\n", options.directory.c_str(),
                loggen::kMainLogName, options.agents);
    return 0;
  }
  loggen::MultiAgentWalk walk;
  if (!run.Walk(options.directory, options.agents, &walk, &error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  loggen::PrintMultiAgentWalk(stdout, walk);
  return walk.ok ? 0 : 1;
}

int RunMultiAgent(const char* program, const loggen::LoggenOptions& options) {
  std::string error;
  loggen::MultiAgentPlan plan;
  plan.directory = options.directory;
  plan.agents = options.agents;
  plan.users = options.users;
  plan.events_per_user = options.events_per_user;
  plan.average_data_size = options.average_data_size;
  plan.seed = options.seed;
  if (!loggen::MultiAgentRun().Generate(plan, &error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  std::printf("%s: %d agent directories of %d users each\n", options.directory.c_str(),
              options.agents, options.users);
  return 0;
}

int RunAgentDirectory(const char* program, const loggen::LoggenOptions& options) {
  std::string error;
  loggen::AgentDirectoryPlan plan;
  plan.directory = options.directory;
  plan.users = options.users;
  plan.events_per_user = options.events_per_user;
  plan.average_data_size = options.average_data_size;
  plan.seed = options.seed;
  plan.progress = options.progress == 1 ||
                  (options.progress == -1 &&
                   static_cast<long long>(options.users) * options.events_per_user >= 1000000);
  loggen::AgentDirectoryGenerator generator;
  if (!generator.Generate(plan, &error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  const loggen::AgentDirectoryTotals& t = generator.totals();
  std::printf("%s: %d users, %ld events, %lld bytes of logs, %lld bytes of data\n",
              plan.directory.c_str(), plan.users, t.events, t.log_bytes, t.data_bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Every event written converts its two date-times to time values.
  NameTheDefaultTimeZone();
  const char* program = argc > 0 ? argv[0] : "loggen";
  loggen::LoggenOptions options;
  std::string error;
  if (!loggen::ParseLoggenOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "%s: %s\n%s", program, error.c_str(),
                 loggen::LoggenUsage(program).c_str());
    return 2;
  }
  if (options.version) {
    std::printf("loggen %s\n", FIXLOG_VERSION);
    return 0;
  }
  if (options.help) {
    std::fputs(loggen::LoggenUsage(program).c_str(), stdout);
    return 0;
  }
  if (!options.compare_with.empty()) return RunCompare(program, options);
  if (options.inspect) return RunInspect(program, options);
  if (options.join || options.walk) return RunJoinOrWalk(program, options);
  if (options.agents > 0) return RunMultiAgent(program, options);
  return RunAgentDirectory(program, options);
}
