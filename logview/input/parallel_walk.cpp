#include "logview/input/parallel_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "logview/input/ordered_parallel.h"
#include "logview/render/output.h"
#include "logview/render/terminal.h"

namespace logview {
namespace {

// A task releases the pages of the logs it read once they add up to this.
constexpr long kReleaseBytes = 32L << 20;

// What a task leaves for its merge.
struct TaskResult {
  std::unique_ptr<UnitTask> task;
  std::unique_ptr<EventFilter> filter;
  bool opened = true;  // false: *error says why
  bool stop = false;   // the visitor stopped the walk
  std::string error;
};

long FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// The bytes a logical log spans in its file: up to the next log's start in
// the same file, else to the file's end.
std::vector<long> UnitSpans(const std::vector<LogUnit>& units) {
  std::vector<long> spans(units.size(), 0);
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (i + 1 < units.size() && units[i + 1].file == units[i].file &&
        units[i + 1].start > units[i].start) {
      spans[i] = units[i + 1].start - units[i].start;
    } else {
      const long size = FileSize(units[i].file);
      spans[i] = size > units[i].start ? size - units[i].start : 0;
    }
  }
  return spans;
}

// Where each task's run of logs begins, and the end of the last (`logs`
// logs, at least one).
std::vector<std::size_t> TaskStarts(std::size_t logs, const ParallelWalkOptions& options) {
  const std::size_t jobs = static_cast<std::size_t>(options.jobs < 1 ? 1 : options.jobs);
  const std::size_t tasks =
      options.tasks_per_job == 0 ? logs : std::min(logs, jobs * options.tasks_per_job);
  std::vector<std::size_t> first(tasks + 1);
  for (std::size_t t = 0; t <= tasks; ++t) first[t] = t * logs / tasks;
  return first;
}

}  // namespace

bool ParallelWalk::Run(const std::vector<LogUnit>& all_units, const ParallelWalkOptions& options,
                       const MakeTask& make, const MergeTask& merge, Output* out,
                       std::string* error) {
  WalkOptions walk;
  walk.users = options.filter.users;
  walk.agents = options.filter.agents;
  walk.depth = options.depth;
  std::vector<LogUnit> units;
  for (const LogUnit& unit : all_units) {
    if (UnitWanted(walk, unit)) units.push_back(unit);
  }
  if (!options.filter.Empty()) {
    // Built once here so that a bad filter is told before any log is read.
    EventFilter probe;
    if (!probe.Build(options.filter, error)) return false;
  }
  if (units.empty()) return true;
  // Task t reads the logs first[t] .. first[t + 1] - 1, one after the other.
  const std::vector<std::size_t> first = TaskStarts(units.size(), options);
  const std::size_t tasks = first.size() - 1;
  std::vector<TaskResult> results(tasks);
  const std::vector<long> spans = UnitSpans(units);
  const auto task = [&](std::size_t index, std::FILE* task_out, std::FILE* task_err) {
    TaskResult& result = results[index];
    WalkOptions own = walk;
    if (!options.filter.Empty()) {
      result.filter.reset(new EventFilter);
      std::string ignored;
      result.filter->Build(options.filter, &ignored);
      own.filter = result.filter.get();
    }
    result.task = make(task_out, task_err);
    UnitReader reader;
    long unreleased = 0;
    for (std::size_t i = first[index]; i < first[index + 1] && !result.stop; ++i) {
      result.opened = reader.Read(units[i], own, options.tree, result.task->visitor(), &result.stop,
                                  &result.error);
      if (!result.opened) break;
      // Memory follows the logs being read, not the file's size: the pages
      // go every kReleaseBytes (each unmapping stops every thread a moment).
      unreleased += spans[i];
      if (unreleased >= kReleaseBytes || i + 1 == first[index + 1]) {
        reader.Release();
        unreleased = 0;
      }
    }
  };
  std::unique_ptr<UnitProgress> progress;
  if (!options.progress_label.empty() && Progress::Wanted()) {
    progress.reset(new UnitProgress(options.progress_label, UnitSpans(units)));
  }
  bool ended = false;  // a log ended the walk: nothing after it counts
  bool opened = true;
  const auto sink = [&](TaskStream stream, const char* bytes, std::size_t n) {
    if (ended) return false;
    if (stream == TaskStream::kOut) {
      out->Write(bytes, n);
    } else {
      if (progress != nullptr) progress->Clear();
      std::fwrite(bytes, 1, n, stderr);
    }
    return true;
  };
  const auto finished = [&](std::size_t index) {
    TaskResult result = std::move(results[index]);
    if (ended) return;
    if (!result.opened) {
      ended = true;
      opened = false;
      *error = result.error;
      return;
    }
    merge(result.task.get());
    if (result.filter != nullptr) {
      const std::set<std::string>& seen = result.filter->SeenCommands();
      seen_commands_.insert(seen.begin(), seen.end());
    }
    if (result.stop) ended = true;
    if (progress != nullptr) {
      for (std::size_t i = first[index]; i < first[index + 1]; ++i) progress->Done(i);
    }
  };
  ParallelLimits limits;
  limits.jobs = options.jobs;
  OrderedParallel::Run(tasks, limits, task, sink, finished);
  if (progress != nullptr) progress->Finish();
  return opened;
}

}  // namespace logview
