// The command line of logview:
//
//   logview COMMAND [OPTIONS] PATH
//
// COMMAND is tree, json, verify, stats or report; PATH a user log, an agent
// directory after the merge, or the main log of a multi-file test. Parsing
// is CLI11's; the values land in LogviewOptions.
#ifndef FIXLOG_LOGVIEW_LOGVIEW_OPTIONS_H_
#define FIXLOG_LOGVIEW_LOGVIEW_OPTIONS_H_

#include <string>

#include "logview/input/event_filter.h"

namespace logview {

enum class Command { kNone, kTree, kJson, kVerify, kStats, kReport };

struct LogviewOptions {
  Command command = Command::kNone;
  std::string path;
  bool no_color = false;
  FilterOptions filter;
  int depth = -1;          // tree --depth: deepest level shown; -1 all
  std::string from;        // tree --from: the identifier of the subtree's root
  bool quiet = false;      // verify --quiet: only the summary line
  int max_problems = 100;  // verify --max-problems: problems printed (0: all)
  std::string output;      // report -o: the HTML file ("-": standard output)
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
