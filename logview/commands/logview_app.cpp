#include "logview/commands/logview_app.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "loglib/blob/blob_convert.h"
#include "logview/commands/diff_command.h"
#include "logview/commands/filter_names.h"
#include "logview/commands/json_command.h"
#include "logview/commands/report_command.h"
#include "logview/commands/stats_command.h"
#include "logview/commands/tree_command.h"
#include "logview/commands/values_command.h"
#include "logview/commands/verify_command.h"
#include "logview/input/event_filter.h"
#include "logview/input/field_walk.h"
#include "logview/input/input_kind.h"
#include "logview/input/log_walker.h"
#include "logview/input/nearest_names.h"
#include "logview/input/ordered_parallel.h"
#include "logview/input/parallel_walk.h"
#include "logview/input/time_window.h"
#include "logview/render/html_report.h"
#include "logview/render/output.h"
#include "logview/render/terminal.h"
#include "logview/render/time_text.h"
#include "logview/stats/series_hints.h"

#ifndef FIXLOG_VERSION
#define FIXLOG_VERSION "unknown"
#endif

namespace logview {
namespace {

// RunStats and the report: the logs were not where they were assumed
// (AgentLogs::kAssumeIndexed); nothing was written.
constexpr int kLogsNotAsAssumed = -1;

// The filter options with names and times turned into values; `missing`
// counts the users, agents and command names given that no input holds.
struct PreparedFilter {
  FilterOptions filter;
  int missing = 0;
};

// Numbers of the enumerations' texts. False (message written) for a text
// the catalog does not hold.
bool ResolveEnumerations(const LogviewOptions& options, EventTexts* texts, FilterOptions* f) {
  std::string error;
  if (!ResolveNames(options.types, Enumeration::kType, texts, &f->types, &error) ||
      !ResolveNames(options.categories, Enumeration::kCategory, texts, &f->categories, &error) ||
      !ResolveNames(options.results, Enumeration::kResult, texts, &f->results, &error) ||
      !ResolveNames(options.reasons, Enumeration::kReason, texts, &f->reasons, &error)) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return false;
  }
  return true;
}

// --since and --until as instants; relative ones after the input's first
// event. False (message written) for a text that is no time.
bool ResolveWindow(const LogviewOptions& options, const Input& input, TimeWindow* window) {
  TimePoint since, until;
  std::string error;
  if ((!options.since.empty() && !ParseTimePoint(options.since, &since, &error)) ||
      (!options.until.empty() && !ParseTimePoint(options.until, &until, &error))) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return false;
  }
  long first = 0;
  if ((since.relative || until.relative) && !FirstEventStart(input, &first)) first = 0;
  window->has_since = !options.since.empty();
  window->has_until = !options.until.empty();
  window->since = since.relative ? first + since.value : since.value;
  window->until = until.relative ? first + until.value : until.value;
  return true;
}

// Warns of every --agent and --user that none of `units` is; returns how many.
int WarnMissingLogs(const FilterOptions& filter, const std::vector<LogUnit>& units) {
  std::vector<std::string> users;
  std::vector<int> hosts;
  for (const LogUnit& unit : units) {
    if (unit.host >= 0 && std::find(hosts.begin(), hosts.end(), unit.host) == hosts.end()) {
      hosts.push_back(unit.host);
    }
    users.push_back(QualifiedUserName(unit));
    if (unit.host >= 0) users.push_back(unit.user);
  }
  int missing = 0;
  for (int agent : filter.agents) {
    if (std::find(hosts.begin(), hosts.end(), agent) != hosts.end()) continue;
    ++missing;
    // The nearest agents by number.
    std::vector<int> near = hosts;
    std::stable_sort(near.begin(), near.end(),
                     [agent](int a, int b) { return std::abs(a - agent) < std::abs(b - agent); });
    std::string note;
    for (std::size_t i = 0; i < near.size() && i < 3; ++i) {
      note += (i == 0 ? "; nearest: " : ", ") + std::to_string(near[i]);
    }
    std::fprintf(stderr, "logview: warning: no agent %d%s\n", agent, note.c_str());
  }
  for (const std::string& user : filter.users) {
    WalkOptions one;
    one.users = {user};
    bool held = false;
    for (const LogUnit& unit : units) held = held || UnitWanted(one, unit);
    if (held) continue;
    ++missing;
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    std::fprintf(stderr, "logview: warning: no user log %s%s\n", user.c_str(),
                 NearestNote(user, users).c_str());
  }
  return missing;
}

// Warns of every --command name that no command event read holds (`seen`).
int WarnMissingCommands(const FilterOptions& filter, const std::set<std::string>& seen) {
  const std::vector<std::string> names(seen.begin(), seen.end());
  int missing = 0;
  for (const std::string& command : filter.commands) {
    if (seen.count(command) != 0) continue;
    ++missing;
    std::fprintf(stderr, "logview: warning: no command %s in the logs read%s\n", command.c_str(),
                 NearestNote(command, names).c_str());
  }
  return missing;
}

// Turns the options' names and times into the filter. False (message
// written) for a bad one.
bool PrepareFilter(const LogviewOptions& options, const Input& input, EventTexts* texts,
                   PreparedFilter* prepared) {
  prepared->filter = options.filter;
  if (!ResolveEnumerations(options, texts, &prepared->filter) ||
      !ResolveWindow(options, input, &prepared->filter.window)) {
    return false;
  }
  for (const std::string& user : options.filter.users) {
    int host = 0;
    std::string name;
    if (!SplitUserName(user, &host, &name) || name.empty()) {
      std::fprintf(stderr, "logview: '%s' is no user log name (uNNN or NN/uNNN)\n", user.c_str());
      return false;
    }
  }
  // A multi-file test names its logs as it is read (WalkInput). Without
  // --agent or --user there is nothing to look for.
  const bool named = !prepared->filter.agents.empty() || !prepared->filter.users.empty();
  if (input.kind != InputKind::kMultiFileTest && named) {
    prepared->missing = WarnMissingLogs(prepared->filter, LogWalker::Units(input));
  }
  return true;
}

// Hands everything on to `inner`, keeping the logical logs begun.
class UnitRecorder : public EventVisitor {
 public:
  explicit UnitRecorder(EventVisitor* inner) : inner_(inner) {}
  void BeginLog(const LogUnit& unit) override {
    units_.push_back(unit);
    inner_->BeginLog(unit);
  }
  bool Visit(const LogUnit& unit, const WalkedEvent& event) override {
    return inner_->Visit(unit, event);
  }
  void EndLog(const LogUnit& unit, int code) override { inner_->EndLog(unit, code); }
  const std::vector<LogUnit>& units() const { return units_; }

 private:
  EventVisitor* inner_;
  std::vector<LogUnit> units_;
};

// Walks the input with `visitor`; false (message written) when it cannot be read.
bool WalkInput(const Input& input, const LogviewOptions& options, PreparedFilter* prepared,
               const char* label, EventVisitor* visitor, bool tree = false) {
  std::unique_ptr<EventFilter> filter;
  std::string error;
  if (!prepared->filter.Empty()) {
    filter.reset(new EventFilter);
    if (!filter->Build(prepared->filter, &error)) {
      std::fprintf(stderr, "logview: %s\n", error.c_str());
      return false;
    }
  }
  std::unique_ptr<Progress> progress;
  if (Progress::Wanted()) progress.reset(new Progress(std::string("logview ") + label));
  WalkOptions walk;
  walk.filter = filter.get();
  walk.users = prepared->filter.users;
  walk.agents = prepared->filter.agents;
  walk.progress = progress.get();
  walk.depth = options.depth;
  walk.from = options.from;
  bool found = true;
  UnitRecorder recorder(visitor);
  if (input.kind == InputKind::kMultiFileTest) visitor = &recorder;
  const bool walked = tree ? LogWalker().WalkTree(input, walk, visitor, &found, &error)
                           : LogWalker().Walk(input, walk, visitor, &error);
  if (!walked) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return false;
  }
  if (input.kind == InputKind::kMultiFileTest) {
    prepared->missing += WarnMissingLogs(prepared->filter, recorder.units());
  }
  if (filter != nullptr) {
    prepared->missing += WarnMissingCommands(prepared->filter, filter->SeenCommands());
  }
  if (!found) {
    std::fprintf(stderr, "logview: no event with the identifier %s\n", options.from.c_str());
    return false;
  }
  return true;
}

// The files the command reads, for the output check: the path given (for a
// user log "uNNN" also its data file "dNNN" beside it), for an agent
// directory every agent's index, agent log and data file, and for a
// multi-file test the agent logs and data files its main log names.
std::vector<std::string> InputFiles(const Input& input) {
  std::vector<std::string> files = {input.path};
  const std::size_t base = input.path.rfind('/') + 1;  // 0 without a slash
  if (input.kind == InputKind::kUserLog && input.path.compare(base, 1, "u") == 0) {
    files.push_back(input.path.substr(0, base) + "d" + input.path.substr(base + 1));
  }
  for (const AgentFiles& agent : input.agents) {
    files.insert(files.end(), {agent.index_path, agent.log_path});
    if (!agent.data_path.empty()) files.push_back(agent.data_path);
  }
  if (input.kind == InputKind::kMultiFileTest) {
    for (const std::string& file : LogWalker::TestFiles(input.path)) files.push_back(file);
  }
  return files;
}

// False (message written) when --output is one of `inputs` or cannot be
// written as an output; true without --output.
bool OutputIsNoInput(const LogviewOptions& options, const std::vector<std::string>& inputs) {
  if (options.output.empty()) return true;
  std::string error;
  if (CheckReportOutput(options.output, inputs, &error)) return true;
  std::fprintf(stderr, "logview: %s\n", error.c_str());
  return false;
}

// Whether the walk shares the logical logs out over threads: more than one
// job and one log (a multi-file test: its logs as its walk meets them), and
// not tree --from (a single subtree).
bool WalksInParallel(const Input& input, const LogviewOptions& options, int jobs, bool tree) {
  if (jobs <= 1) return false;
  if (tree && !options.from.empty()) return false;
  return input.kind == InputKind::kMultiFileTest || LogWalker::Units(input).size() > 1;
}

// WalkInput with the logs shared out over `jobs` threads: `make` gives each
// log its visitor, `merge` takes it in, in the logs' order; with `combine`
// the threads merge the visitors into one another first
// (ParallelWalk::CombineWith).
bool WalkInputInParallel(const Input& input, const LogviewOptions& options,
                         PreparedFilter* prepared, const char* label, int jobs, bool tree,
                         const ParallelWalk::MakeTask& make, const ParallelWalk::MergeTask& merge,
                         Output* out, std::size_t tasks_per_job = 0,
                         const ParallelWalk::CombineTasks& combine = nullptr,
                         std::vector<LogFoundAhead>* found = nullptr,
                         std::string* held_errors = nullptr) {
  ParallelWalkOptions walk;
  walk.tasks_per_job = tasks_per_job;
  // Combined tasks cost little each: runs that shrink to the end.
  walk.shrinking_runs = combine != nullptr;
  walk.jobs = jobs;
  walk.tree = tree;
  walk.depth = options.depth;
  walk.filter = prepared->filter;
  walk.progress_label = std::string("logview ") + label;
  ParallelWalk parallel;
  parallel.CombineWith(combine);
  parallel.FindAhead(found);
  parallel.HoldErrors(held_errors);
  std::string error;
  const bool test = input.kind == InputKind::kMultiFileTest;
  if (!(test ? parallel.RunTest(input.path, walk, make, merge, out, &error)
             : parallel.Run(LogWalker::Units(input), walk, make, merge, out, &error))) {
    if (held_errors != nullptr) return false;  // the caller tells what is wrong
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return false;
  }
  if (test) prepared->missing += WarnMissingLogs(prepared->filter, parallel.BegunUnits());
  if (!prepared->filter.Empty()) {
    prepared->missing += WarnMissingCommands(prepared->filter, parallel.SeenCommands());
  }
  return true;
}

// The logs read at once under --jobs (0: every core).
int JobsOf(const LogviewOptions& options) {
  return options.jobs > 0 ? options.jobs : AvailableCores();
}

// A visitor of one logical log with texts and a converter of its own.
template <typename Visitor>
class OwnTask : public UnitTask {
 public:
  // A task's stream takes its bytes a buffer at a time: small buffers
  // come from the threads' heaps instead of mappings of their own.
  explicit OwnTask(std::FILE* out) : output(out, 64 << 10) {}
  EventVisitor* visitor() override { return own.get(); }
  void Finish() override { output.Finish(); }

  Output output;
  EventTexts texts;
  CBlobConvert blob_convert;
  std::unique_ptr<Visitor> own;
};

// json's tasks: each a JsonCommand (with its texts and converter) taken
// from those of the tasks before that were merged, or a new one: the tasks
// of a walk make as many as are read or held at once, not one per log.
class JsonTasks {
 public:
  explicit JsonTasks(const JsonLineOptions& options) : options_(options) {}

  struct Parts {
    EventTexts texts;
    CBlobConvert blob_convert;
    std::unique_ptr<JsonCommand> json;
  };

  class Task : public UnitTask {
   public:
    Task(JsonTasks* tasks, std::FILE* out, std::FILE* err)
        : output(out, 64 << 10, OrderedParallel::LenderOf(out)),
          tasks_(tasks),
          parts_(tasks->Take()) {
      if (parts_->json == nullptr) {
        parts_->json.reset(
            new JsonCommand(&output, &parts_->texts, &parts_->blob_convert, tasks->options_, err));
      } else {
        parts_->json->UseOutput(&output, err);
      }
    }
    ~Task() override { tasks_->Give(std::move(parts_)); }
    EventVisitor* visitor() override { return parts_->json.get(); }
    void Finish() override {
      parts_->json->EndOutput();
      output.Finish();
    }
    const JsonCommand& json() const { return *parts_->json; }

   private:
    Output output;
    JsonTasks* tasks_;
    std::unique_ptr<Parts> parts_;
  };

 private:
  std::unique_ptr<Parts> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) return std::unique_ptr<Parts>(new Parts);
    std::unique_ptr<Parts> parts = std::move(idle_.back());
    idle_.pop_back();
    return parts;
  }
  void Give(std::unique_ptr<Parts> parts) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(parts));
  }

  const JsonLineOptions options_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Parts>> idle_;
};

// Whether an agent directory's logs are taken as their indexes give them
// (AgentLogs::kAssumeIndexed), without a filter: for stats and report on
// several threads, where the walk finds what confirms them as it goes and
// nothing is written before they are confirmed, and for json, which
// writes each log once it is confirmed (RunJson).
bool MayAssumeIndexedLogs(const LogviewOptions& options) {
  const bool counting = options.command == Command::kStats || options.command == Command::kReport;
  const bool may = (counting && JobsOf(options) > 1) || options.command == Command::kJson;
  return may && options.filter.Empty() && options.filter.users.empty() &&
         options.filter.agents.empty() && options.types.empty() && options.categories.empty() &&
         options.results.empty() && options.reasons.empty() && options.since.empty() &&
         options.until.empty();
}

bool AnyLogsAssumed(const Input& input) {
  for (const AgentFiles& agent : input.agents) {
    if (agent.logs_assumed) return true;
  }
  return false;
}

// Whether the walk found each agent's assumed logs where they were
// assumed; `found` as ParallelWalk::FindAhead left it for the input's logs.
bool AssumedLogsConfirmed(const Input& input, const std::vector<LogFoundAhead>& found) {
  const std::vector<LogUnit> units = LogWalker::Units(input);
  if (units.size() != found.size()) return false;
  std::map<std::string, std::map<long, LogFoundAhead>> by_file;
  for (std::size_t i = 0; i < units.size(); ++i) by_file[units[i].file][units[i].start] = found[i];
  for (AgentFiles agent : input.agents) {
    if (agent.logs_assumed && !ConfirmIndexedLogs(&agent, by_file[agent.log_path])) return false;
  }
  return true;
}

// Runs `first` on a thread of its own while `second` runs here (one after
// the other when no thread can be started); both are done on return.
void RunBeside(const std::function<void()>& first, const std::function<void()>& second) {
  std::thread thread;
  try {
    thread = std::thread(first);
  } catch (const std::system_error&) {
    first();
    second();
    return;
  }
  second();
  thread.join();
}

// Walks the input for stats, report and diff into *collector, in parallel
// where WalksInParallel says so. With logs assumed (AnyLogsAssumed) it
// writes nothing until the walk confirms them; where it does not, false
// with *assumed_wrong set: the input is to be found again and read anew.
// `then` (when set) is what the caller makes of the figures, writing
// nothing: done before a true return, while the logs are confirmed.
bool CollectStats(const Input& input, const LogviewOptions& options, PreparedFilter* prepared,
                  const char* label, long width, StatsCollector* collector, Output* out,
                  bool* assumed_wrong = nullptr, const std::function<void()>& then = nullptr) {
  const auto done = [&then] {
    if (then) then();
    return true;
  };
  const int jobs = JobsOf(options);
  const bool assumed = AnyLogsAssumed(input);
  const bool parallel = WalksInParallel(input, options, jobs, false);
  if (assumed && (assumed_wrong == nullptr || !parallel)) {
    if (assumed_wrong != nullptr) *assumed_wrong = true;
    return false;
  }
  if (!parallel) {
    return WalkInput(input, options, prepared, label, collector) && done();
  }
  // Each thread's heap grows by what it lacks, a page at a time: every
  // growth changes the mappings and holds up the other threads' page
  // faults meanwhile (a thousand of them at the start of the bench input's
  // walk). Grown a few MiB at a time, it seldom has to.
#if defined(__GLIBC__) && defined(M_TOP_PAD)
  mallopt(M_TOP_PAD, 4 << 20);
#endif
  const StatsParts parts = collector->stats().parts();
  // The threads' automatic series learn their resolution from one another.
  ResolutionBoard board;
  ResolutionBoard* shared = parts.over_time && width == 0 ? &board : nullptr;
  const auto make = [width, parts, shared](std::FILE* task_out, std::FILE* task_err) {
    auto task = std::make_unique<OwnTask<StatsCollector>>(task_out);
    task->own.reset(new StatsCollector(&task->blob_convert, width, task_err, parts, shared));
    return std::unique_ptr<UnitTask>(std::move(task));
  };
  const auto own = [](UnitTask* task) {
    return static_cast<OwnTask<StatsCollector>*>(task)->own.get();
  };
  const auto merge = [collector, own](UnitTask* task) { collector->Merge(*own(task)); };
  const auto combine = [own](UnitTask* earlier, UnitTask* later) {
    own(earlier)->Merge(*own(later));
  };
  // Each run gathers tables of its own, merged on the threads as the runs
  // end, the long runs first and short ones at the end
  // (ParallelWalkOptions::shrinking_runs), so that a thread slowed down
  // holds back a short run.
  const std::size_t runs_per_job = 1;
  if (!assumed) {
    return WalkInputInParallel(input, options, prepared, label, jobs, false, make, merge, out,
                               runs_per_job, combine) &&
           done();
  }
  std::vector<LogFoundAhead> found;
  std::string held_errors;
  bool confirmed = WalkInputInParallel(input, options, prepared, label, jobs, false, make, merge,
                                       out, runs_per_job, combine, &found, &held_errors);
  if (confirmed) {
    // The figures are made ready meanwhile; thrown away if the logs are not
    // as assumed.
    RunBeside([&] { confirmed = AssumedLogsConfirmed(input, found); }, [&done] { done(); });
  }
  if (!confirmed) {
    *assumed_wrong = true;
    return false;
  }
  std::fwrite(held_errors.data(), 1, held_errors.size(), stderr);
  return true;
}

// The exit status once the command's output is written.
int Finish(Output* out, int damaged, int missing) {
  if (!out->Finish()) {
    std::fprintf(stderr, "logview: writing the output failed\n");
    return kExitUnreadable;
  }
  if (missing > 0) return kExitNoSuchName;
  return damaged > 0 ? kExitDamage : 0;
}

// Writes the text of stats or diff to --output, or to standard output;
// `status` is the command's own once the text is written.
int WriteTables(const std::string& text, const LogviewOptions& options, Output* out, int status) {
  if (options.output.empty()) {
    out->Write(text);
    const int finished = Finish(out, 0, 0);
    return finished != 0 ? finished : status;
  }
  std::string error;
  if (!WriteReportFile(text, options.output, &error)) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return kExitUnreadable;
  }
  return status;
}

// The view of stats from its options; false (message written) when one is bad.
bool StatsViewOf(const LogviewOptions& options, StatsView* view) {
  std::string error;
  bool ok = ParseTableFormat(options.format, &view->format, &error);
  if (ok && !options.group.empty()) {
    ok = ParseStatsTables(options.group, &view->rank.tables, &error);
  }
  if (ok && !options.sort.empty()) ok = ParseSortKey(options.sort, &view->rank.sort, &error);
  view->rank.top = options.top;
  view->by_time = !options.by_time.empty();
  if (ok && view->by_time) ok = ParseBucketWidth(options.by_time, &view->width, &error);
  if (!ok) std::fprintf(stderr, "logview: %s\n", error.c_str());
  return ok;
}

// The exit status of a command whose tables are written: a name no input
// holds first, then damage, else `status`.
int TablesStatus(int damaged, int missing, int status) {
  if (missing > 0) return kExitNoSuchName;
  if (status != 0) return status;
  return damaged > 0 ? kExitDamage : 0;
}

int RunStats(const Input& input, const LogviewOptions& options, PreparedFilter* prepared,
             EventTexts* texts, CBlobConvert* blob_convert, Output* out) {
  StatsView view;
  if (!StatsViewOf(options, &view)) return kExitUsage;
  if (!OutputIsNoInput(options, InputFiles(input))) return kExitUnreadable;
  // The series only for the tables over time; the samples are the report's.
  StatsParts parts;
  parts.over_time = view.by_time;
  parts.samples = false;
  StatsCollector collector(blob_convert, view.width, stderr, parts);
  const Style style = options.output.empty() ? Style::For(stdout, options.color) : Style(false);
  std::string text;
  const auto format = [&] {
    StatsSource source;
    source.path = options.path;
    source.kind = InputKindName(input.kind);
    source.damaged_logs = collector.damaged_logs();
    text = FormatStats(collector.stats(), source, view, texts, style);
  };
  bool assumed_wrong = false;
  if (!CollectStats(input, options, prepared, "stats", view.width, &collector, out, &assumed_wrong,
                    format)) {
    return assumed_wrong ? kLogsNotAsAssumed : kExitUnreadable;
  }
  return WriteTables(text, options, out,
                     TablesStatus(collector.damaged_logs(), prepared->missing, 0));
}

int RunDiff(const Input& next_input, const LogviewOptions& options, PreparedFilter* prepared,
            EventTexts* texts, CBlobConvert* blob_convert, Output* out) {
  TableFormat format = TableFormat::kText;
  std::vector<Gate> gates;
  std::string error;
  if (!ParseTableFormat(options.format, &format, &error) ||
      !ParseGates(options.fail_on, &gates, &error)) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return kExitUsage;
  }
  Input base_input;
  if (!DetectInput(options.base_path, &base_input, &error, JobsOf(options))) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return kExitUnreadable;
  }
  PreparedFilter base_prepared;
  if (!PrepareFilter(options, base_input, texts, &base_prepared)) return kExitUsage;
  std::vector<std::string> inputs = InputFiles(base_input);
  for (const std::string& file : InputFiles(next_input)) inputs.push_back(file);
  if (!OutputIsNoInput(options, inputs)) return kExitUnreadable;
  const StatsParts counts{false, false};  // diff compares the tables of counts
  StatsCollector base(blob_convert, 0, stderr, counts), next(blob_convert, 0, stderr, counts);
  if (!CollectStats(base_input, options, &base_prepared, "diff", 0, &base, out) ||
      !CollectStats(next_input, options, prepared, "diff", 0, &next, out)) {
    return kExitUnreadable;
  }
  const std::vector<MetricChange> changes = CompareRuns(base.stats(), next.stats());
  const std::vector<TrippedGate> tripped = TrippedGates(changes, gates);
  DiffSource source;
  source.base = options.base_path;
  source.next = options.path;
  const Style style = options.output.empty() ? Style::For(stdout, options.color) : Style(false);
  const bool damaged = base.damaged_logs() > 0 || next.damaged_logs() > 0;
  if (damaged) std::fprintf(stderr, "logview: diff: some logs could not be read to their end\n");
  return WriteTables(FormatDiff(changes, tripped, source, format, style), options, out,
                     TablesStatus(damaged ? 1 : 0, prepared->missing + base_prepared.missing,
                                  tripped.empty() ? 0 : kExitGateTripped));
}

int RunVerifyCommand(const Input& input, const LogviewOptions& options, Output* out) {
  VerifyOptions verify;
  verify.quiet = options.quiet;
  verify.max_problems = options.max_problems;
  verify.jobs = JobsOf(options);
  verify.style = Style::For(stdout, options.color);
  const int status = RunVerify(input, verify, out);
  if (!out->Finish()) {
    std::fprintf(stderr, "logview: writing the output failed\n");
    return kExitUnreadable;
  }
  return status;
}

// `values`: the catalog's names, and with a PATH what the input holds.
int RunValuesCommand(const LogviewOptions& options, Output* out) {
  EventTexts texts;
  out->Write(CatalogListing(&texts));
  if (options.path.empty()) return Finish(out, 0, 0);
  Input input;
  std::string error;
  if (!DetectInput(options.path, &input, &error, JobsOf(options))) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    out->Finish();
    return kExitUnreadable;
  }
  CBlobConvert blob_convert;
  NameCollector collector(&blob_convert);
  if (!LogWalker().Walk(input, WalkOptions(), &collector, &error)) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    out->Finish();
    return kExitUnreadable;
  }
  out->Write(HeldListing(collector.held()));
  return Finish(out, collector.damaged_logs(), 0);
}

// The bytes of an assumed log at most whose lines are held until it is
// confirmed: before a longer one the logs are found first.
constexpr long kMaxHeldLogBytes = 8L << 20;
// The bytes of lines held per byte of a log made room for at once: the
// lines take some four and a half times a log's bytes, all keys five.
constexpr long kHeldBytesPerLogByte = 6;

// The logs of an input with logs assumed (AnyLogsAssumed), in the order
// of LogWalker::Units: each log's agent and its place among the agent's.
struct AssumedPlace {
  const AgentFiles* agent;
  std::size_t k;
};

std::vector<AssumedPlace> AssumedPlaces(const Input& input) {
  std::vector<AssumedPlace> places;
  for (const AgentFiles& agent : input.agents) {
    for (std::size_t k = 0; k < agent.logs.size(); ++k) places.push_back({&agent, k});
  }
  return places;
}

// Writes the index warnings of the input's agents; returns how many.
int TellIndexWarnings(const Input& input) {
  int told = 0;
  for (const AgentFiles& agent : input.agents) {
    for (const std::string& warning : agent.index_warnings) {
      std::fprintf(stderr, "logview: warning: %s\n", warning.c_str());
      ++told;
    }
  }
  return told;
}

// Where an assumed log was not confirmed: the input found again with its
// logs looked for (AgentLogs::kLocate), and its index warnings told, as
// they are before any line of a walk of it (*warnings: how many). The
// logs written so far were each confirmed, so the logs found begin with
// them. False (message written) when the input cannot be read.
bool SettleLogs(const LogviewOptions& options, Input* located, int* warnings) {
  std::string error;
  if (!DetectInput(options.path, located, &error, JobsOf(options), AgentLogs::kLocate)) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return false;
  }
  *warnings = TellIndexWarnings(*located);
  return true;
}

// Whether two logs are the same one, under the same name.
bool SameUnit(const LogUnit& a, const LogUnit& b) {
  return a.file == b.file && a.start == b.start && a.user == b.user && a.host == b.host &&
         a.data_path == b.data_path;
}

// json on one thread over logs assumed: each log's lines (and messages)
// are held until the log is confirmed (AssumedLogFound) without damage,
// then written. At the first log that is not, the logs are found
// (SettleLogs), which begin with the logs written, and the walk goes on
// unheld from that log's place among them: what was held of it is
// written where the log found there is the same, else it is read again.
// False (message written) when a file cannot be read.
bool WalkJsonAssumed(const Input& input, const LogviewOptions& options, JsonCommand* json,
                     int* warnings) {
  std::unique_ptr<Progress> progress;
  if (Progress::Wanted()) progress.reset(new Progress("logview json"));
  WalkOptions walk;
  walk.progress = progress.get();
  const std::vector<AssumedPlace> places = AssumedPlaces(input);
  std::vector<LogUnit> units = LogWalker::Units(input);
  Input located;
  bool settled = false;
  UnitReader reader;
  std::string error;
  bool stop = false;
  for (std::size_t i = 0; i < units.size() && !stop;) {
    if (!settled) {
      const AssumedPlace& place = places[i];
      const long size = place.agent->logs[place.k].size;
      LogFoundAhead found;
      const bool held = size <= kMaxHeldLogBytes;
      bool read = false;
      if (held) {
        json->Hold(static_cast<std::size_t>(size * kHeldBytesPerLogByte));
        read = reader.Read(units[i], walk, false, json, &stop, &error, &found);
      }
      if (read && AssumedLogFound(*place.agent, place.k, found) && !json->HeldDamage()) {
        json->Release();
      } else {
        if (!SettleLogs(options, &located, warnings)) return false;
        const LogUnit assumed = units[i];
        units = LogWalker::Units(located);
        settled = true;
        if (!read || i >= units.size() || !SameUnit(units[i], assumed)) {
          if (held) json->Drop();
          stop = false;
          continue;  // the i-th log found
        }
        json->Release();
      }
    } else if (!reader.Read(units[i], walk, false, json, &stop, &error)) {
      std::fprintf(stderr, "logview: %s\n", error.c_str());
      return false;
    }
    // A log of a file read on after it: it lies up to the next one's start.
    if (i + 1 < units.size() && units[i + 1].file == units[i].file) {
      reader.NoteRead(units[i].start, units[i + 1].start, walk.release_bytes);
    }
    ++i;
  }
  json->Flush();
  if (progress != nullptr) progress->Finish();
  return true;
}

// The same on several threads, a task per log: each task's bytes go out
// once its log is confirmed without damage (ParallelWalk::HoldUntilSettled);
// at the first log that is not, the logs are found and the rest of them
// walked from there, unheld.
bool WalkJsonAssumedInParallel(const Input& input, const LogviewOptions& options, int jobs,
                               const ParallelWalk::MakeTask& make,
                               const ParallelWalk::MergeTask& merge, Output* out, int* warnings) {
  ParallelWalkOptions walk;
  walk.jobs = jobs;
  walk.progress_label = "logview json";
  const std::vector<AssumedPlace> places = AssumedPlaces(input);
  const std::vector<LogUnit> units = LogWalker::Units(input);
  ParallelWalk held;
  held.HoldUntilSettled(
      [&places](std::size_t i, const LogFoundAhead& found, EventVisitor* visitor) {
        return AssumedLogFound(*places[i].agent, places[i].k, found) &&
               static_cast<JsonCommand*>(visitor)->damaged_logs() == 0;
      },
      kMaxHeldLogBytes);
  std::string error;
  if (!held.Run(units, walk, make, merge, out, &error)) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return false;
  }
  const std::size_t settled = held.SettledLogs();
  if (settled >= units.size()) return true;
  Input located;
  if (!SettleLogs(options, &located, warnings)) return false;
  std::vector<LogUnit> rest = LogWalker::Units(located);
  rest.erase(rest.begin(), rest.begin() + static_cast<long>(std::min(settled, rest.size())));
  ParallelWalk unheld;
  if (!unheld.Run(rest, walk, make, merge, out, &error)) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return false;
  }
  return true;
}

int RunJson(const Input& input, const LogviewOptions& options, const JsonLineOptions& json_options,
            PreparedFilter* prepared, EventTexts* texts, CBlobConvert* blob_convert, Output* out) {
  JsonCommand json(out, texts, blob_convert, json_options);
  const int jobs = JobsOf(options);
  const bool parallel = WalksInParallel(input, options, jobs, false);
  JsonTasks tasks(json_options);
  const auto make = [&tasks](std::FILE* task_out, std::FILE* task_err) {
    return std::unique_ptr<UnitTask>(new JsonTasks::Task(&tasks, task_out, task_err));
  };
  const auto merge = [&json](UnitTask* task) {
    json.AddDamaged(static_cast<JsonTasks::Task*>(task)->json().damaged_logs());
  };
  int warnings = 0;  // index warnings told once assumed logs were found
  bool walked = false;
  if (AnyLogsAssumed(input)) {
    walked = parallel ? WalkJsonAssumedInParallel(input, options, jobs, make, merge, out, &warnings)
                      : WalkJsonAssumed(input, options, &json, &warnings);
  } else if (parallel) {
    walked = WalkInputInParallel(input, options, prepared, "json", jobs, false, make, merge, out);
  } else {
    walked = WalkInput(input, options, prepared, "json", &json);
    json.Flush();
  }
  if (!walked) return kExitUnreadable;
  const int status = Finish(out, json.damaged_logs(), prepared->missing);
  return status == 0 && warnings > 0 ? kExitDamage : status;
}

int RunTree(const Input& input, const LogviewOptions& options, const Style& style,
            PreparedFilter* prepared, EventTexts* texts, CBlobConvert* blob_convert, Output* out) {
  TreeCommand tree(out, texts, blob_convert, style);
  const int jobs = JobsOf(options);
  bool walked = false;
  if (WalksInParallel(input, options, jobs, true)) {
    const auto make = [&style](std::FILE* task_out, std::FILE* task_err) {
      auto task = std::make_unique<OwnTask<TreeCommand>>(task_out);
      task->own.reset(
          new TreeCommand(&task->output, &task->texts, &task->blob_convert, style, task_err));
      return std::unique_ptr<UnitTask>(std::move(task));
    };
    const auto merge = [&tree](UnitTask* task) {
      tree.AddDamaged(static_cast<OwnTask<TreeCommand>*>(task)->own->damaged_logs());
    };
    walked = WalkInputInParallel(input, options, prepared, "tree", jobs, true, make, merge, out);
  } else {
    walked = WalkInput(input, options, prepared, "tree", &tree, true);
  }
  if (!walked) {
    out->Finish();
    return kExitUnreadable;
  }
  return Finish(out, tree.damaged_logs(), prepared->missing);
}

// tree, json, stats, report, diff: a walk of the input through the filter.
int RunWalkingCommand(const Input& input, const LogviewOptions& options,
                      const JsonLineOptions& json_options, Output* out) {
  EventTexts texts;
  CBlobConvert blob_convert;
  PreparedFilter prepared;
  if (!PrepareFilter(options, input, &texts, &prepared)) return kExitUsage;
  const Style style = Style::For(stdout, options.color);
  switch (options.command) {
    case Command::kJson:
      return RunJson(input, options, json_options, &prepared, &texts, &blob_convert, out);
    case Command::kTree:
      return RunTree(input, options, style, &prepared, &texts, &blob_convert, out);
    case Command::kStats:
      return RunStats(input, options, &prepared, &texts, &blob_convert, out);
    case Command::kDiff:
      return RunDiff(input, options, &prepared, &texts, &blob_convert, out);
    case Command::kReport: {
      if (!OutputIsNoInput(options, InputFiles(input))) return kExitUnreadable;
      StatsCollector collector(&blob_convert);
      std::string page;
      const auto draw = [&] {
        ReportSource source;
        source.path = options.path;
        source.kind = InputKindName(input.kind);
        source.damaged_logs = collector.damaged_logs();
        source.version = FIXLOG_VERSION;
        page = HtmlReport(collector.stats(), source, &texts, JobsOf(options));
      };
      bool assumed_wrong = false;
      if (!CollectStats(input, options, &prepared, "report", 0, &collector, out, &assumed_wrong,
                        draw)) {
        return assumed_wrong ? kLogsNotAsAssumed : kExitUnreadable;
      }
      std::string error;
      if (!WriteReportFile(page, options.output, &error)) {
        std::fprintf(stderr, "logview: %s\n", error.c_str());
        return kExitUnreadable;
      }
      if (prepared.missing > 0) return kExitNoSuchName;
      return collector.damaged_logs() > 0 ? kExitDamage : 0;
    }
    default:
      return kExitUnreadable;
  }
}

// The walking commands on the input found, after its index warnings.
int RunOnInput(const Input& input, const LogviewOptions& options,
               const JsonLineOptions& json_options, Output* out) {
  // Index lines that name no log right: verify reports them among its
  // problems; every other command warns and ends with the damage status.
  const int index_warnings = TellIndexWarnings(input);
  const int status = RunWalkingCommand(input, options, json_options, out);
  return status == 0 && index_warnings > 0 ? kExitDamage : status;
}

}  // namespace

int RunLogview(const LogviewOptions& options) {
  UseUtcTimes(options.utc);
  Output out(stdout);
  if (options.command == Command::kValues) return RunValuesCommand(options, &out);
  Input input;
  std::string error;
  JsonLineOptions json_options;
  json_options.utc = options.utc;
  if (options.command == Command::kJson) {
    if (options.json_fields_given &&
        !ParseJsonFields(options.json_fields, &json_options.fields, &error)) {
      std::fprintf(stderr, "logview: %s\n", error.c_str());
      return kExitUsage;
    }
    if (options.json_schema) {
      out.Write(JsonSchemaText());
      return Finish(&out, 0, 0);
    }
  }
  // verify holds each agent log against its index itself; stats and
  // report may find the logs as they walk them.
  AgentLogs agent_logs = AgentLogs::kLocate;
  if (options.command == Command::kVerify) agent_logs = AgentLogs::kIndexOnly;
  if (MayAssumeIndexedLogs(options)) agent_logs = AgentLogs::kAssumeIndexed;
  if (!DetectInput(options.path, &input, &error, JobsOf(options), agent_logs)) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return kExitUnreadable;
  }
  if (options.command == Command::kVerify) return RunVerifyCommand(input, options, &out);
  const int status = RunOnInput(input, options, json_options, &out);
  if (status != kLogsNotAsAssumed) return status;
  // The logs are not all where the indexes say: found first, as always.
  if (!DetectInput(options.path, &input, &error, JobsOf(options), AgentLogs::kLocate)) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return kExitUnreadable;
  }
  return RunOnInput(input, options, json_options, &out);
}

}  // namespace logview
