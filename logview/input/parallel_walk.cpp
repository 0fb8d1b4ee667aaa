#include "logview/input/parallel_walk.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "logview/input/ordered_parallel.h"
#include "logview/input/test_segments.h"
#include "logview/render/output.h"
#include "logview/render/terminal.h"

namespace logview {
namespace {

// A task releases the pages of the logs it read once they add up to this.
constexpr long kReleaseBytes = 32L << 20;

// Hands everything on to `inner`, keeping the logical logs begun.
class BeginRecorder : public EventVisitor {
 public:
  explicit BeginRecorder(EventVisitor* inner) : inner_(inner) {}
  void BeginLog(const LogUnit& unit) override {
    begun_.push_back(unit);
    inner_->BeginLog(unit);
  }
  bool Visit(const LogUnit& unit, const WalkedEvent& event) override {
    return inner_->Visit(unit, event);
  }
  void EndLog(const LogUnit& unit, int code) override { inner_->EndLog(unit, code); }
  const std::vector<LogUnit>& begun() const { return begun_; }

 private:
  EventVisitor* inner_;
  std::vector<LogUnit> begun_;
};

// What a task leaves for its merge.
struct TaskResult {
  std::unique_ptr<UnitTask> task;
  std::unique_ptr<BeginRecorder> recorder;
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

WalkOptions WalkOptionsOf(const ParallelWalkOptions& options) {
  WalkOptions walk;
  walk.users = options.filter.users;
  walk.agents = options.filter.agents;
  walk.depth = options.depth;
  return walk;
}

// Whether the filter builds; built once here so that a bad filter is told
// before any log is read.
bool FilterBuilds(const ParallelWalkOptions& options, std::string* error) {
  EventFilter probe;
  return options.filter.Empty() || probe.Build(options.filter, error);
}

}  // namespace

bool ParallelWalk::Run(const std::vector<LogUnit>& all_units, const ParallelWalkOptions& options,
                       const MakeTask& make, const MergeTask& merge, Output* out,
                       std::string* error) {
  WalkOptions walk = WalkOptionsOf(options);
  std::vector<LogUnit> units;
  for (const LogUnit& unit : all_units) {
    if (UnitWanted(walk, unit)) units.push_back(unit);
  }
  if (!FilterBuilds(options, error)) return false;
  if (units.empty()) return true;
  const std::vector<long> spans = UnitSpans(units);
  const ReadRun read = [&units, &options, &spans](std::size_t first, std::size_t end,
                                                  const WalkOptions& own, EventVisitor* visitor,
                                                  bool* stop, std::string* error) {
    UnitReader reader;
    long unreleased = 0;
    for (std::size_t i = first; i < end && !*stop; ++i) {
      if (!reader.Read(units[i], own, options.tree, visitor, stop, error)) return false;
      // Memory follows the logs being read, not the file's size: the pages
      // go every kReleaseBytes (each unmapping stops every thread a moment).
      unreleased += spans[i];
      if (unreleased >= kReleaseBytes || i + 1 == end) {
        reader.Release();
        unreleased = 0;
      }
    }
    return true;
  };
  return RunTasks(spans, options, read, make, merge, out, error);
}

bool ParallelWalk::RunTest(const std::string& main_path, const ParallelWalkOptions& options,
                           const MakeTask& make, const MergeTask& merge, Output* out,
                           std::string* error) {
  TestSegments segments;
  if (!FilterBuilds(options, error)) return false;
  if (!segments.Plan(main_path, options.tree, options.depth, error)) return false;
  std::vector<long> spans(segments.size());
  for (std::size_t i = 0; i < spans.size(); ++i) spans[i] = segments.Span(i);
  const ReadRun read = [&segments](std::size_t first, std::size_t end, const WalkOptions& own,
                                   EventVisitor* visitor, bool* stop, std::string* error) {
    return segments.Walk(first, end, own, visitor, stop, error);
  };
  record_begun_ = true;
  // Each job reads with a CLog of its own, which holds every file of the
  // test open: no more jobs than the descriptors the process may open allow.
  ParallelWalkOptions own = options;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const long spare = static_cast<long>(limit.rlim_cur) - 64;
    own.jobs =
        static_cast<int>(std::max(1L, std::min<long>(own.jobs, spare / segments.FilesPerLog())));
  }
  return RunTasks(spans, own, read, make, merge, out, error);
}

bool ParallelWalk::RunTasks(const std::vector<long>& spans, const ParallelWalkOptions& options,
                            const ReadRun& read, const MakeTask& make, const MergeTask& merge,
                            Output* out, std::string* error) {
  const WalkOptions walk = WalkOptionsOf(options);
  // Task t reads the logs first[t] .. first[t + 1] - 1, one after the other.
  const std::vector<std::size_t> first = TaskStarts(spans.size(), options);
  const std::size_t tasks = first.size() - 1;
  std::vector<TaskResult> results(tasks);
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
    result.recorder.reset(new BeginRecorder(result.task->visitor()));
    EventVisitor* visitor = record_begun_ ? result.recorder.get() : result.task->visitor();
    result.opened = read(first[index], first[index + 1], own, visitor, &result.stop, &result.error);
  };
  std::unique_ptr<UnitProgress> progress;
  if (!options.progress_label.empty() && Progress::Wanted()) {
    progress.reset(new UnitProgress(options.progress_label, spans));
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
    const std::vector<LogUnit>& begun = result.recorder->begun();
    begun_units_.insert(begun_units_.end(), begun.begin(), begun.end());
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
