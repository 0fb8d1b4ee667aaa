// loggen: writes a sample agent working directory through the event-log
// library, reads back what fixlog_agent merged there (--inspect), or
// compares two merges of the same users record by record (--compare).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loggen/agent_directory_generator.h"
#include "loggen/agent_inspector.h"
#include "loggen/agent_log_comparer.h"
#include "loggen/leftover_files.h"
#include "loggen/loggen_options.h"
#include "loggen/multi_agent_run.h"
#include "loglib/event/default_time_zone.h"

namespace {

// Failed and the usage text name the program by this; main replaces it with argv[0] before any
// message can be printed.
const char* program = "loggen";

// Exit status of a run that failed with a message.
int Failed(const std::string& error, int status = 1) {
  std::fprintf(stderr, "%s: %s\n", program, error.c_str());
  return status;
}

// Status 1 has two meanings: the comparison could not be made, with a message on stderr, or it was
// made and comparison.ok is false, with the report on stdout.
int Compare(const loggen::LoggenOptions& options) {
  loggen::Comparison comparison;
  std::string error;
  if (!loggen::AgentLogComparer().Compare(options.directory, options.compare_with, options.host,
                                          &comparison, &error)) {
    return Failed(error);
  }
  loggen::PrintComparison(stdout, options.directory, options.compare_with, comparison);
  return comparison.ok ? 0 : 1;
}

int Inspect(const loggen::LoggenOptions& options) {
  loggen::Inspection inspection;
  std::string error;
  if (!loggen::AgentInspector().Inspect(options.directory, options.host, &inspection, &error)) {
    return Failed(error);
  }
  loggen::PrintInspection(stdout, options.host, inspection);
  return inspection.ok ? 0 : 1;
}

int JoinOrWalk(const loggen::LoggenOptions& options) {
  loggen::MultiAgentRun run;
  std::string error;
  // Join is tested first and returns, so with both flags set the walk does not run.
  if (options.join) {
    if (!run.Join(options.directory, options.agents, &error)) return Failed(error);
    std::printf("%s/%s: the main log of %d agents\n", options.directory.c_str(),
                loggen::kMainLogName, options.agents);
    return 0;
  }
  loggen::MultiAgentWalk walk;
  if (!run.Walk(options.directory, options.agents, &walk, &error)) return Failed(error);
  loggen::PrintMultiAgentWalk(stdout, walk);
  // Walk returns true once the main log could be opened, so mismatches show in walk.ok alone and
  // are turned into the exit status here.
  return walk.ok ? 0 : 1;
}

// Makes sure that nothing of an earlier run lies where this one writes:
// refused with exit status 2, or removed with --force. 0 when the way is
// clear.
int ClearTheWay(const loggen::LoggenOptions& options) {
  struct Place {
    std::string directory;
    loggen::DirectoryKind kind;
  };
  std::vector<Place> places;
  // The places must be the ones the generators write to. With 2 agents they are the test directory
  // itself, agent01 and agent02, counted from 1 as in MultiAgentRun::Generate.
  if (options.agents > 0) {
    places.push_back({options.directory, loggen::DirectoryKind::kTest});
    for (int host = 1; host <= options.agents; ++host) {
      places.push_back({options.directory + "/" + loggen::AgentDirectoryName(host),
                        loggen::DirectoryKind::kAgent});
    }
  } else {
    places.push_back({options.directory, loggen::DirectoryKind::kAgent});
  }
  std::string error;
  // Without --force the first place with leftovers ends the run before anything is removed. With
  // it each place is cleared before the next is looked at, so an error further on leaves the
  // earlier ones already cleared.
  for (const Place& place : places) {
    loggen::LeftoverFiles leftovers;
    if (!leftovers.Find(place.directory, place.kind, &error)) return Failed(error);
    if (leftovers.empty()) continue;
    if (!options.force) {
      return Failed(place.directory +
                        " already holds user logs, data files, logfiles.txt or merge outputs: " +
                        leftovers.Describe() +
                        "; give an empty directory, or --force to remove them and write anew",
                    2);
    }
    if (!leftovers.Remove(&error)) return Failed(error);
  }
  return 0;
}

int GenerateTest(const loggen::LoggenOptions& options) {
  loggen::MultiAgentPlan plan;
  plan.directory = options.directory;
  plan.agents = options.agents;
  plan.users = options.users;
  plan.events_per_user = options.events_per_user;
  plan.average_data_size = options.average_data_size;
  plan.seed = options.seed;
  plan.profile = options.profile;
  std::string error;
  if (!loggen::MultiAgentRun().Generate(plan, &error)) return Failed(error);
  std::printf("%s: %d agent directories of %d users each\n", options.directory.c_str(),
              options.agents, options.users);
  return 0;
}

int GenerateAgentDirectory(const loggen::LoggenOptions& options) {
  loggen::AgentDirectoryPlan plan;
  plan.directory = options.directory;
  plan.users = options.users;
  plan.events_per_user = options.events_per_user;
  plan.average_data_size = options.average_data_size;
  plan.seed = options.seed;
  plan.profile = options.profile;
  // An explicit 1 or 0 decides; -1 switches progress on from a million events. The default 3 users
  // of 100 events give 300 and stay quiet, 10 users of 100000 just reach the limit. The cast
  // stands before the multiplication so that the product is formed in long long even where long
  // has 32 bits.
  plan.progress = options.progress == 1 ||
                  (options.progress == -1 &&
                   static_cast<long long>(options.users) * options.events_per_user >= 1000000);
  loggen::AgentDirectoryGenerator generator;
  std::string error;
  if (!generator.Generate(plan, &error)) return Failed(error);
  const loggen::AgentDirectoryTotals& t = generator.totals();
  std::printf("%s: %d users, %ld events, %lld bytes of logs, %lld bytes of data\n",
              plan.directory.c_str(), plan.users, t.events, t.log_bytes, t.data_bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Every event written converts its two date-times to time values.
  NameTheDefaultTimeZone();
  // With argc 0 argv[0] is a null pointer, so the built-in name stays.
  if (argc > 0) program = argv[0];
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
  // The modes that work on the results of earlier runs return before ClearTheWay, which would
  // refuse or remove the very files they read. Compare is tested before inspect and wins when both
  // are set.
  if (!options.compare_with.empty()) return Compare(options);
  if (options.inspect) return Inspect(options);
  if (options.join || options.walk) return JoinOrWalk(options);
  // Any nonzero status ends the run: 2 for a refusal, 1 for a failed search or removal. The choice
  // below uses the same agents > 0 test as ClearTheWay, so the places cleared match those written.
  if (const int status = ClearTheWay(options)) return status;
  return options.agents > 0 ? GenerateTest(options) : GenerateAgentDirectory(options);
}
