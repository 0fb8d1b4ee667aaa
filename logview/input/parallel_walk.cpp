#include "logview/input/parallel_walk.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "logview/input/ordered_parallel.h"
#include "logview/input/test_segments.h"
#include "logview/render/output.h"
#include "logview/render/terminal.h"

namespace logview {
namespace {

// A reader releases the pages of the logs it read once they add up to this
// (UnitReader::NoteRead): a reader per thread, so the logs' pages take at
// most this much per job.
constexpr long kReleaseBytes = 8L << 20;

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

// The limits of `tasks` tasks on `jobs` threads. Combined tasks keep little
// for their turn (their merged visitors, and what they tell on standard
// error): any may run ahead of one that takes long, not only the next few.
// Held tasks hand their bytes over whole, each once it ended, and those of
// the tasks after it wait for it: a thread held up (a core taken by
// another process) stops the others once they ran the window's tasks
// ahead of it. Twice the window of other walks lets them run on that much
// longer.
ParallelLimits LimitsOf(int jobs, std::size_t tasks, bool combined, bool held) {
  ParallelLimits limits;
  limits.jobs = jobs;
  if (combined) {
    limits.window = tasks;
  } else if (held) {
    limits.window = 4 * static_cast<std::size_t>(std::max(1, jobs));
  }
  limits.whole_tasks = held;
  return limits;
}

// What a task merged in found beside its visitor's own: the commands its
// filter looked at and the logical logs it began.
void TakeFindings(const TaskResult& result, std::set<std::string>* seen_commands,
                  std::vector<LogUnit>* begun_units) {
  if (result.filter != nullptr) {
    const std::set<std::string>& seen = result.filter->SeenCommands();
    seen_commands->insert(seen.begin(), seen.end());
  }
  const std::vector<LogUnit>& begun = result.recorder->begun();
  begun_units->insert(begun_units->end(), begun.begin(), begun.end());
}

// Merges the visitors of tasks on the threads that ran them, as they end:
// the tasks that ended form runs of neighbours, each run's visitor held by
// its first task, and a thread whose run borders on another idle one takes
// the later into the earlier; the run at the front goes to the caller's
// merge. So when the last task ends, at most a merge or two are left.
// A task that could not open its file, or whose visitor stopped the walk,
// is merged with no neighbour; at the front it ends the caller's merges
// (one that stopped the walk merged first), as merging in order would.
class TaskCombiner {
 public:
  TaskCombiner(std::vector<TaskResult>* results, const ParallelWalk::CombineTasks& combine,
               const ParallelWalk::MergeTask& merge)
      : results_(*results),
        combine_(combine),
        merge_(merge),
        ended_(results->size(), 0),
        busy_(results->size(), 0),
        end_(results->size(), 0),
        start_(results->size(), 0) {}

  // Called by the thread that ran task `index`, once it ended.
  void Ended(std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_[index] = 1;
    busy_[index] = 1;
    end_[index] = index + 1;
    start_[index] = index;
    std::size_t run = index;  // the first task of the run this thread holds
    for (;;) {
      if (run == taken_ && !closed_ && !caller_busy_) {
        run = GiveToCaller(run, &lock);
        if (run == kNone) return;
        continue;
      }
      const std::size_t end = end_[run];
      if (Whole(run) && run > 0 && run > taken_) {
        const std::size_t left = start_[run - 1];
        if (ended_[run - 1] && !busy_[left] && Whole(left)) {
          busy_[left] = 1;
          Combine(left, run, &lock);
          run = left;
          continue;
        }
      }
      if (Whole(run) && end < results_.size() && ended_[end] && !busy_[end] && Whole(end)) {
        busy_[end] = 1;
        Combine(run, end, &lock);
        continue;
      }
      busy_[run] = 0;
      return;
    }
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // A run of one task that may be merged with others.
  bool Whole(std::size_t run) const {
    return end_[run] > run + 1 || (results_[run].opened && !results_[run].stop);
  }

  // Takes the later run into the earlier, the lock let go meanwhile.
  void Combine(std::size_t earlier, std::size_t later, std::unique_lock<std::mutex>* lock) {
    lock->unlock();
    combine_(results_[earlier].task.get(), results_[later].task.get());
    results_[later].task.reset();
    lock->lock();
    const std::size_t end = end_[later];
    end_[earlier] = end;
    start_[end - 1] = earlier;
  }

  // Hands the run at the front to the caller's merge; returns the next run
  // to hand over when this thread may take it, else kNone.
  std::size_t GiveToCaller(std::size_t run, std::unique_lock<std::mutex>* lock) {
    const TaskResult& result = results_[run];
    if (!result.opened) {
      closed_ = true;
      busy_[run] = 0;
      return kNone;
    }
    caller_busy_ = true;
    lock->unlock();
    merge_(result.task.get());
    results_[run].task.reset();
    lock->lock();
    caller_busy_ = false;
    taken_ = end_[run];
    if (end_[run] == run + 1 && result.stop) closed_ = true;
    if (closed_ || taken_ >= results_.size() || !ended_[taken_] || busy_[taken_]) return kNone;
    busy_[taken_] = 1;
    return taken_;
  }

  std::vector<TaskResult>& results_;
  const ParallelWalk::CombineTasks& combine_;
  const ParallelWalk::MergeTask& merge_;
  std::mutex mutex_;
  // Per task: ended; and for the first task of a run: its run is being
  // merged by a thread (or was handed to the caller), the end of its run.
  std::vector<char> ended_, busy_;
  std::vector<std::size_t> end_;
  std::vector<std::size_t> start_;  // per last task of a run: its first
  std::size_t taken_ = 0;           // the caller merged the tasks before this
  bool closed_ = false;             // the caller's merges are over
  bool caller_busy_ = false;        // a thread runs the caller's merge
};

// The tasks' readers, kept from one task to the next (as many as run at
// once): the file stays open from one task's logs to the next task's
// instead of being mapped and unmapped for each.
class ReaderPool {
 public:
  // A reader of the pool, given back when it goes.
  class Held {
   public:
    explicit Held(ReaderPool* pool) : pool_(pool), reader_(pool->Take()) {}
    ~Held() {
      if (reader_ != nullptr) pool_->Give(std::move(reader_));
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    UnitReader* operator->() const { return reader_.get(); }
    // A reader whose Read failed goes instead of back to the pool: it may
    // take the file it had open as still open.
    void Drop() { reader_.reset(); }

   private:
    ReaderPool* pool_;
    std::unique_ptr<UnitReader> reader_;
  };

 private:
  std::unique_ptr<UnitReader> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) return std::make_unique<UnitReader>();
    std::unique_ptr<UnitReader> reader = std::move(idle_.back());
    idle_.pop_back();
    return reader;
  }
  void Give(std::unique_ptr<UnitReader> reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(reader));
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<UnitReader>> idle_;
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
  if (options.tasks_per_job != 0 && options.shrinking_runs && logs > tasks) {
    std::vector<std::size_t> first = {0};
    while (first.back() < logs) {
      const std::size_t left = logs - first.back();
      // A round of `jobs` runs takes half of what is left.
      const std::size_t run = std::max<std::size_t>(2, (left + 2 * jobs - 1) / (2 * jobs));
      for (std::size_t j = 0; j < jobs && first.back() < logs; ++j) {
        first.push_back(std::min(logs, first.back() + run));
      }
    }
    return first;
  }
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
  settled_logs_ = units.size();
  unsettled_.clear();
  if (!FilterBuilds(options, error)) return false;
  if (units.empty()) return true;
  const std::vector<long> spans = UnitSpans(units);
  std::vector<LogFoundAhead> own_found;
  std::vector<LogFoundAhead>* found = found_;
  if (found == nullptr && settle_) found = &own_found;
  if (found != nullptr) found->assign(units.size(), LogFoundAhead());
  ParallelWalkOptions held = options;
  if (settle_) {
    held.tasks_per_job = 0;  // a task per log
    unsettled_.assign(units.size(), 0);
  }
  ReaderPool readers;
  const ReadRun read = [this, &units, &options, &spans, found, &readers](
                           std::size_t first, std::size_t end, const WalkOptions& own,
                           EventVisitor* visitor, bool* stop, std::string* error) {
    ReaderPool::Held reader(&readers);
    for (std::size_t i = first; i < end && !*stop; ++i) {
      LogFoundAhead* at = found != nullptr ? &(*found)[i] : nullptr;
      if (settle_) {
        // A task per log. One whose bytes do not stand is read again, and
        // a file that cannot be opened told, by the caller's walk after.
        bool stands = false;
        if (spans[i] <= max_held_) {
          if (reader->Read(units[i], own, options.tree, visitor, stop, error, at)) {
            stands = settle_(i, *at, visitor);
            reader->NoteRead(units[i].start, units[i].start + spans[i], kReleaseBytes);
          } else {
            reader.Drop();
          }
        }
        unsettled_[i] = !stands;
        return true;
      }
      if (!reader->Read(units[i], own, options.tree, visitor, stop, error, at)) {
        reader.Drop();
        return false;
      }
      // Memory follows the logs being read, not the file's size: the pages
      // go every kReleaseBytes (each unmapping stops every thread a moment).
      reader->NoteRead(units[i].start, units[i].start + spans[i], kReleaseBytes);
    }
    return true;
  };
  return RunTasks(spans, held, read, make, merge, out, error);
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
  unsettled_.clear();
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
  std::unique_ptr<TaskCombiner> combiner;
  if (combine_ && tasks > 1) combiner.reset(new TaskCombiner(&results, combine_, merge));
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
    result.task->Finish();
    if (combiner != nullptr) combiner->Ended(index);
  };
  std::unique_ptr<UnitProgress> progress;
  if (!options.progress_label.empty() && Progress::Wanted()) {
    progress.reset(new UnitProgress(options.progress_label, spans));
  }
  bool ended = false;  // a log ended the walk: nothing after it counts
  bool opened = true;
  const bool holding = !unsettled_.empty();
  std::size_t head = 0;  // the task whose bytes are handed on
  const auto unsettled = [&](std::size_t index) {
    if (!holding || !unsettled_[index]) return false;
    ended = true;
    settled_logs_ = index;  // a task per log
    return true;
  };
  const auto sink = [&](TaskStream stream, const char* bytes, std::size_t n) {
    if (ended || unsettled(head)) return false;
    if (stream == TaskStream::kOut) {
      out->Write(bytes, n);
    } else {
      if (held_errors_ != nullptr) {
        held_errors_->append(bytes, n);
        return true;
      }
      if (progress != nullptr) progress->Clear();
      std::fwrite(bytes, 1, n, stderr);
    }
    return true;
  };
  const auto finished = [&](std::size_t index) {
    // Combined tasks are merged by the threads (TaskCombiner), which may
    // still be at this one.
    TaskResult own;
    if (combiner == nullptr) own = std::move(results[index]);
    const TaskResult& result = combiner == nullptr ? own : results[index];
    head = index + 1;
    if (ended || unsettled(index)) return;
    if (!result.opened) {
      ended = true;
      opened = false;
      *error = result.error;
      return;
    }
    if (combiner == nullptr) merge(result.task.get());
    TakeFindings(result, &seen_commands_, &begun_units_);
    if (result.stop) ended = true;
    if (progress != nullptr) {
      for (std::size_t i = first[index]; i < first[index + 1]; ++i) progress->Done(i);
    }
  };
  OrderedParallel::Run(tasks, LimitsOf(options.jobs, tasks, combiner != nullptr, holding), task,
                       sink, finished);
  if (progress != nullptr) progress->Finish();
  return opened;
}

}  // namespace logview
