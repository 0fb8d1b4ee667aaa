#include "logview/commands/logview_app.h"

#include <cstdio>
#include <memory>

#include "loglib/blob/blob_convert.h"
#include "logview/commands/diff_command.h"
#include "logview/commands/json_command.h"
#include "logview/commands/report_command.h"
#include "logview/commands/stats_command.h"
#include "logview/commands/tree_command.h"
#include "logview/commands/verify_command.h"
#include "logview/input/event_filter.h"
#include "logview/input/input_kind.h"
#include "logview/input/log_walker.h"
#include "logview/render/html_report.h"
#include "logview/render/output.h"
#include "logview/render/terminal.h"

#ifndef FIXLOG_VERSION
#define FIXLOG_VERSION "unknown"
#endif

namespace logview {
namespace {

// Walks the input with `visitor`; false (message written) when it cannot be read.
bool WalkInput(const Input& input, const LogviewOptions& options, const char* label,
               EventVisitor* visitor, bool tree = false) {
  std::unique_ptr<EventFilter> filter;
  std::string error;
  if (!options.filter.Empty()) {
    filter.reset(new EventFilter);
    if (!filter->Build(options.filter, &error)) {
      std::fprintf(stderr, "logview: %s\n", error.c_str());
      return false;
    }
  }
  std::unique_ptr<Progress> progress;
  if (Progress::Wanted()) progress.reset(new Progress(std::string("logview ") + label));
  WalkOptions walk;
  walk.filter = filter.get();
  walk.users = options.filter.users;
  walk.progress = progress.get();
  walk.depth = options.depth;
  walk.from = options.from;
  bool found = true;
  const bool walked = tree ? LogWalker().WalkTree(input, walk, visitor, &found, &error)
                           : LogWalker().Walk(input, walk, visitor, &error);
  if (!walked) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return false;
  }
  if (!found) {
    std::fprintf(stderr, "logview: no event with the identifier %s\n", options.from.c_str());
    return false;
  }
  return true;
}

int Finish(Output* out, int damaged) {
  if (!out->Finish()) {
    std::fprintf(stderr, "logview: writing the output failed\n");
    return kExitUnreadable;
  }
  return damaged > 0 ? kExitDamage : 0;
}

// Writes the text of stats or diff to --output, or to standard output.
int WriteTables(const std::string& text, const LogviewOptions& options, Output* out, int status) {
  if (options.output.empty()) {
    out->Write(text);
    const int finished = Finish(out, 0);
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

int RunStats(const Input& input, const LogviewOptions& options, EventTexts* texts,
             CBlobConvert* blob_convert, Output* out) {
  StatsView view;
  if (!StatsViewOf(options, &view)) return kExitUsage;
  StatsCollector collector(blob_convert, view.width);
  if (!WalkInput(input, options, "stats", &collector)) return kExitUnreadable;
  StatsSource source;
  source.path = options.path;
  source.kind = InputKindName(input.kind);
  source.damaged_logs = collector.damaged_logs();
  const Style style = options.output.empty() ? Style::For(stdout, options.color) : Style(false);
  return WriteTables(FormatStats(collector.stats(), source, view, texts, style), options, out,
                     collector.damaged_logs() > 0 ? kExitDamage : 0);
}

int RunDiff(const Input& next_input, const LogviewOptions& options, CBlobConvert* blob_convert,
            Output* out) {
  TableFormat format = TableFormat::kText;
  std::vector<Gate> gates;
  std::string error;
  if (!ParseTableFormat(options.format, &format, &error) ||
      !ParseGates(options.fail_on, &gates, &error)) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return kExitUsage;
  }
  Input base_input;
  if (!DetectInput(options.base_path, &base_input, &error)) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return kExitUnreadable;
  }
  StatsCollector base(blob_convert), next(blob_convert);
  if (!WalkInput(base_input, options, "diff", &base) ||
      !WalkInput(next_input, options, "diff", &next)) {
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
                     !tripped.empty() ? kExitGateTripped : (damaged ? kExitDamage : 0));
}

}  // namespace

int RunLogview(const LogviewOptions& options) {
  Input input;
  std::string error;
  if (!DetectInput(options.path, &input, &error)) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return kExitUnreadable;
  }
  Output out(stdout);
  if (options.command == Command::kVerify) {
    VerifyOptions verify;
    verify.quiet = options.quiet;
    verify.max_problems = options.max_problems;
    verify.style = Style::For(stdout, options.color);
    const int status = RunVerify(input, verify, &out);
    if (!out.Finish()) {
      std::fprintf(stderr, "logview: writing the output failed\n");
      return kExitUnreadable;
    }
    return status;
  }

  EventTexts texts;
  CBlobConvert blob_convert;
  const Style style = Style::For(stdout, options.color);
  switch (options.command) {
    case Command::kJson: {
      JsonCommand json(&out, &texts, &blob_convert);
      if (!WalkInput(input, options, "json", &json)) return kExitUnreadable;
      return Finish(&out, json.damaged_logs());
    }
    case Command::kTree: {
      TreeCommand tree(&out, &texts, &blob_convert, style);
      if (!WalkInput(input, options, "tree", &tree, true)) {
        out.Finish();
        return kExitUnreadable;
      }
      return Finish(&out, tree.damaged_logs());
    }
    case Command::kStats:
      return RunStats(input, options, &texts, &blob_convert, &out);
    case Command::kDiff:
      return RunDiff(input, options, &blob_convert, &out);
    case Command::kReport: {
      StatsCollector collector(&blob_convert);
      if (!WalkInput(input, options, "report", &collector)) return kExitUnreadable;
      ReportSource source;
      source.path = options.path;
      source.kind = InputKindName(input.kind);
      source.damaged_logs = collector.damaged_logs();
      source.version = FIXLOG_VERSION;
      if (!WriteReportFile(HtmlReport(collector.stats(), source, &texts), options.output, &error)) {
        std::fprintf(stderr, "logview: %s\n", error.c_str());
        return kExitUnreadable;
      }
      return collector.damaged_logs() > 0 ? kExitDamage : 0;
    }
    default:
      return kExitUnreadable;
  }
}

}  // namespace logview
