#include "logview/commands/logview_app.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "loglib/blob/blob_convert.h"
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

// The files the command reads, for the output check: the path given (for a
// user log "uNNN" also its data file "dNNN" beside it) and, for an agent
// directory, every agent's index, agent log and data file.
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
  return files;
}

int Finish(Output* out, int damaged) {
  if (!out->Finish()) {
    std::fprintf(stderr, "logview: writing the output failed\n");
    return kExitUnreadable;
  }
  return damaged > 0 ? kExitDamage : 0;
}

int RunCommand(const LogviewOptions& options, const Input& input, Output* out);

}  // namespace

int RunLogview(const LogviewOptions& options) {
  Input input;
  std::string error;
  if (!DetectInput(options.path, &input, &error)) {
    std::fprintf(stderr, "logview: %s\n", error.c_str());
    return kExitUnreadable;
  }
  Output out(stdout);
  // Index lines that name no log right: verify reports them among its
  // problems; every other command warns and ends with the damage status.
  int index_warnings = 0;
  if (options.command != Command::kVerify) {
    for (const AgentFiles& agent : input.agents) {
      for (const std::string& warning : agent.index_warnings) {
        std::fprintf(stderr, "logview: warning: %s\n", warning.c_str());
        ++index_warnings;
      }
    }
  }
  const int status = RunCommand(options, input, &out);
  return status == 0 && index_warnings > 0 ? kExitDamage : status;
}

namespace {

int RunCommand(const LogviewOptions& options, const Input& input, Output* out_pointer) {
  Output& out = *out_pointer;
  std::string error;
  if (options.command == Command::kVerify) {
    VerifyOptions verify;
    verify.quiet = options.quiet;
    verify.max_problems = options.max_problems;
    verify.style = Style::For(stdout, options.no_color);
    const int status = RunVerify(input, verify, &out);
    if (!out.Finish()) {
      std::fprintf(stderr, "logview: writing the output failed\n");
      return kExitUnreadable;
    }
    return status;
  }

  EventTexts texts;
  CBlobConvert blob_convert;
  const Style style = Style::For(stdout, options.no_color);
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
    case Command::kStats: {
      StatsCollector collector(&blob_convert);
      if (!WalkInput(input, options, "stats", &collector)) return kExitUnreadable;
      const std::string title = options.path + " (" + InputKindName(input.kind) + ")";
      out.Write(FormatStats(collector.stats(), title, &texts, style));
      return Finish(&out, collector.damaged_logs());
    }
    case Command::kReport: {
      if (!CheckReportOutput(options.output, InputFiles(input), &error)) {
        std::fprintf(stderr, "logview: %s\n", error.c_str());
        return kExitUnreadable;
      }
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

}  // namespace
}  // namespace logview
