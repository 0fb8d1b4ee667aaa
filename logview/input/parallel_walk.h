// ParallelWalk: the walk of LogWalker::Walk / WalkTree over the logical logs
// of a user log, agent log or agent directory, several logs at once, with
// the same result as the walk on one thread.
//
// The logical logs are shared out in runs of consecutive logs, a task each
// (OrderedParallel): a task gets a fresh log file, BLOB converter and event
// filter, and a visitor the caller makes for it, writing to the task's own
// `out` and `err` streams, and reads its logs one after the other. The streams'
// bytes reach the output and standard error in the logs' order, and the
// caller merges each task's visitor, in that order, on the calling thread
// (or, with CombineWith, on the threads as the tasks end).
// A log whose file cannot be opened, or whose visitor stops the walk, ends
// it there as on one thread: no later log is handed over or merged.
#ifndef FIXLOG_LOGVIEW_INPUT_PARALLEL_WALK_H_
#define FIXLOG_LOGVIEW_INPUT_PARALLEL_WALK_H_

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "logview/input/event_filter.h"
#include "logview/input/log_walker.h"

namespace logview {

class Output;

// What one task walks with; a caller's subclass holds the visitor's own
// state (texts, converter, output).
class UnitTask {
 public:
  virtual ~UnitTask() = default;
  virtual EventVisitor* visitor() = 0;
  // Called on the task's thread once its logs are read, before its streams
  // close: what it holds back for them goes out here.
  virtual void Finish() {}
};

struct ParallelWalkOptions {
  int jobs = 1;
  bool tree = false;  // by the records' links (tree) instead of file order
  int depth = -1;     // tree: the deepest level shown (-1 all)
  // The filter of the events; Empty(): every event.
  FilterOptions filter;
  // The logs are shared out in this many runs per job (0: a run per log).
  // Few runs keep merging the visitors a small share; a visitor that writes
  // much wants a run per log, so that a run seldom holds more bytes than
  // OrderedParallel keeps for it before its turn.
  std::size_t tasks_per_job = 0;
  // With tasks_per_job: the runs shrink as the walk goes on, the first
  // jobs' worth holding about half the logs, each next one half of what is
  // left, down to runs of a log or two. So a thread slower than the others
  // (a busy core) holds back the end by a short run at most, while most
  // logs still go in long runs.
  bool shrinking_runs = false;
  // Shown on standard error while logs are read (a terminal only); "" none.
  std::string progress_label;
};

class ParallelWalk {
 public:
  using MakeTask = std::function<std::unique_ptr<UnitTask>(std::FILE* out, std::FILE* err)>;
  using MergeTask = std::function<void(UnitTask* task)>;
  // Takes `later`'s visitor into `earlier`'s, as MergeTask takes it into
  // the caller's (`later` read the logs right after `earlier`'s).
  using CombineTasks = std::function<void(UnitTask* earlier, UnitTask* later)>;

  // With `combine` set, the tasks' visitors are merged on the threads as
  // the tasks end: neighbouring tasks into one another, each earlier one
  // taking the later, and the run of tasks at the front through `merge`,
  // which is then called on those threads (one call at a time, in the
  // tasks' order) and is done when Run returns. So merging stays off the
  // calling thread and little of it is left when the last task ends. A task
  // that could not open its file or whose visitor stopped the walk is
  // combined with none; `merge` sees the tasks up to it as without
  // `combine`.
  void CombineWith(CombineTasks combine) { combine_ = std::move(combine); }
  // Run: each task also finds what FindAheadAt finds at each log it read
  // (as UnitReader::Read finds it), into (*found)[i] for the i-th log
  // walked; Run sizes *found.
  void FindAhead(std::vector<LogFoundAhead>* found) { found_ = found; }
  // Asked on a task's thread once it read the i-th log walked, with what
  // was found at its start (as FindAhead's) and the task's visitor, done
  // with the log: whether what the task wrote of it stands. Called on
  // several threads at once.
  using SettleLog =
      std::function<bool(std::size_t index, const LogFoundAhead& found, EventVisitor* visitor)>;
  // Run with each log's bytes held until they are settled: a task reads
  // one log (tasks_per_job is not taken, nor CombineWith), and its bytes go
  // out only once it has ended and `settled` said they stand. A log that
  // spans more than `max_held` bytes is not read but taken as not
  // standing, and so is one whose file cannot be opened. At the first log
  // whose bytes do not stand, the walk ends before it, as if neither it nor
  // any log after it were there (nothing of them is written or merged),
  // and SettledLogs() tells its index.
  void HoldUntilSettled(SettleLog settled, long max_held) {
    settle_ = std::move(settled);
    max_held_ = max_held;
  }
  // Run: the logs walked whose bytes went out in order, all of them but
  // where HoldUntilSettled ended the walk.
  std::size_t SettledLogs() const { return settled_logs_; }
  // What the tasks write to standard error goes to *held instead, in the
  // same order.
  void HoldErrors(std::string* held) { held_errors_ = held; }

  // Walks the logical logs `units` of which options.filter's --user and
  // --agent take. The output stream's bytes go to `out`, the error
  // stream's to standard error. Returns false with a message in *error when
  // a file cannot be opened or the filter cannot be built.
  bool Run(const std::vector<LogUnit>& units, const ParallelWalkOptions& options,
           const MakeTask& make, const MergeTask& merge, Output* out, std::string* error);

  // The same for a multi-file test (TestSegments): its logical logs shared
  // out where its walk in file order passes from one to the next; the
  // output is the one of LogWalker::Walk (WalkTree with options.tree).
  bool RunTest(const std::string& main_path, const ParallelWalkOptions& options,
               const MakeTask& make, const MergeTask& merge, Output* out, std::string* error);

  // With --command: the command names of the command events looked at in
  // the logs merged.
  const std::set<std::string>& SeenCommands() const { return seen_commands_; }
  // RunTest: the logical logs begun in the logs merged, in order.
  const std::vector<LogUnit>& BegunUnits() const { return begun_units_; }

 private:
  // Reads the logs (or test segments) first .. end - 1 for one task.
  using ReadRun = std::function<bool(std::size_t first, std::size_t end, const WalkOptions& own,
                                     EventVisitor* visitor, bool* stop, std::string* error)>;
  // Shares the `spans.size()` logs out in runs, one task each.
  bool RunTasks(const std::vector<long>& spans, const ParallelWalkOptions& options,
                const ReadRun& read, const MakeTask& make, const MergeTask& merge, Output* out,
                std::string* error);

  CombineTasks combine_;
  std::vector<LogFoundAhead>* found_ = nullptr;
  SettleLog settle_;
  long max_held_ = 0;
  std::vector<char> unsettled_;  // per task of a held Run: its bytes do not stand
  std::size_t settled_logs_ = 0;
  std::string* held_errors_ = nullptr;
  std::set<std::string> seen_commands_;
  std::vector<LogUnit> begun_units_;
  bool record_begun_ = false;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_INPUT_PARALLEL_WALK_H_
