// The command line of logview:
//
//   logview COMMAND [OPTIONS] PATH
//
// COMMAND is tree, json, verify, stats, report, diff or values (diff takes
// BASE and NEW instead of PATH); PATH a user log, an agent directory after
// the merge, or the main log of a multi-file test (values: optional).
// Parsing is CLI11's; the values land in LogviewOptions. The filters' names
// and times are taken as texts here and turned into values once the input
// is known (logview_app.cpp).
#ifndef FIXLOG_LOGVIEW_LOGVIEW_OPTIONS_H_
#define FIXLOG_LOGVIEW_LOGVIEW_OPTIONS_H_

#include <string>
#include <vector>

#include "logview/input/event_filter.h"
#include "logview/render/terminal.h"

namespace logview {

enum class Command { kNone, kTree, kJson, kVerify, kStats, kReport, kDiff, kValues };

struct LogviewOptions {
  Command command = Command::kNone;
  std::string path;
  ColorMode color = ColorMode::kAuto;  // --color; --no-color is kNever
  bool utc = false;                    // --utc: times in universal time ("...Z")
  int jobs = 0;                        // --jobs: logs read at once; 0 every core
  FilterOptions filter;
  // --type, --category, --result, --reason as given: numbers or texts.
  std::vector<std::string> types, categories, results, reasons;
  std::string since, until;  // --since, --until as given ("" none)
  int depth = -1;            // tree --depth: deepest level shown; -1 all
  std::string from;          // tree --from: the identifier of the subtree's root
  bool quiet = false;        // verify --quiet: only the summary line
  int max_problems = 100;    // verify --max-problems: problems printed (0: all)
  std::string output;        // report -o, stats/diff --output: the file ("-": standard output)

  // stats and diff: tables, series, gates.
  std::string by_time;          // stats --by-time: "" none, "auto" or a width
  std::string group;            // --group: the tables ("" the default)
  std::string sort;             // --sort: the ranking key ("" none)
  long top = -1;                // --top: rows per table (-1 all)
  std::string format = "text";  // --format: text, csv, json
  std::string base_path;        // diff BASE (NEW is path)
  std::string fail_on;          // diff --fail-on: the gates ("" none)

  // json
  std::string json_fields;  // --fields: the keys of a line
  bool json_fields_given = false;
  bool json_schema = false;  // --schema: print the lines' schema, read nothing
};

// Exit status of a bad command line or an unreadable input.
constexpr int kExitUsage = 2;

// Parses argv. Returns -1 when the program should go on with *options;
// otherwise the exit status (0 after --help or --version, with their text
// written; kExitUsage after a usage error, with a message on standard error).
int ParseLogviewOptions(int argc, char** argv, LogviewOptions* options);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_LOGVIEW_OPTIONS_H_
