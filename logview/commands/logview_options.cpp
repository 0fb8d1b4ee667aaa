#include "logview/commands/logview_options.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#ifndef FIXLOG_VERSION
#define FIXLOG_VERSION "unknown"
#endif

namespace logview {
namespace {

// The filter options, shared by tree, json and stats.
void AddFilterOptions(CLI::App* command, FilterOptions* filter,
                      std::vector<std::string>* properties) {
  const char* group = "Filters (every option given must hold; repeated values are alternatives)";
  command->add_option("--type", filter->types, "Event type (number)")
      ->group(group)
      ->allow_extra_args(false)
      ->delimiter(',');
  command->add_option("--category", filter->categories, "Event category (number)")
      ->group(group)
      ->allow_extra_args(false)
      ->delimiter(',');
  command->add_option("--result", filter->results, "Result (number)")
      ->group(group)
      ->allow_extra_args(false)
      ->delimiter(',');
  command->add_flag("--failed", filter->failed, "Events whose result is not 0 (pass)")
      ->group(group);
  command->add_flag("--vp", filter->vp, "Verification points (type 20)")->group(group);
  command->add_option("--command", filter->commands, "Command name of the BLOB (e.g. send)")
      ->group(group)
      ->allow_extra_args(false)
      ->delimiter(',');
  command->add_option("--protocol", filter->protocols, "Protocol of the command (e.g. HTTP)")
      ->group(group)
      ->allow_extra_args(false)
      ->delimiter(',');
  command->add_option("--property", *properties, "Event-specific property NAME=VALUE")
      ->group(group)
      ->allow_extra_args(false);
  command->add_option("--user", filter->users, "Only the user log uNNN")
      ->group(group)
      ->allow_extra_args(false)
      ->delimiter(',');
}

// The options of json's lines.
CLI::Option* AddJsonOptions(CLI::App* json, LogviewOptions* options) {
  CLI::Option* fields =
      json->add_option("--fields", options->json_fields,
                       "Keys of each line, comma-separated (all: every key; default: all but "
                       "offset, size, index)");
  json->add_flag("--schema", options->json_schema,
                 "Print the schema of the lines (version, keys, types) and stop");
  return fields;
}

}  // namespace

int ParseLogviewOptions(int argc, char** argv, LogviewOptions* options) {
  CLI::App app{
      "logview: look into an event log, an agent directory after fixlog_agent, or a whole "
      "multi-file test",
      "logview"};
  const std::string version = FIXLOG_VERSION;
  app.set_version_flag("--version",
                       "logview " + (version.empty() ? std::string("(version not set)") : version));
  app.require_subcommand(1);
  app.fallthrough();
  app.add_flag("--no-color", options->no_color, "Plain text even on a terminal");

  std::vector<std::string> properties;
  const char* path_help = "A user log (u001), an agent directory, or a test's main log";

  CLI::App* tree = app.add_subcommand("tree", "The event tree, one line per event");
  tree->add_option("PATH", options->path, path_help)->required();
  tree->add_option("--depth", options->depth, "Show levels 0 .. N only")
      ->check(CLI::NonNegativeNumber);
  tree->add_option("--from", options->from, "Only the subtree of the event with this ID");
  AddFilterOptions(tree, &options->filter, &properties);

  CLI::App* json = app.add_subcommand("json", "The events as JSON Lines, one object per event");
  json->add_option("PATH", options->path, path_help);
  CLI::Option* json_fields = AddJsonOptions(json, options);
  AddFilterOptions(json, &options->filter, &properties);

  CLI::App* verify = app.add_subcommand(
      "verify", "Check every record, link, index and data range; exit 1 on damage");
  verify->add_option("PATH", options->path, path_help)->required();
  verify->add_flag("-q,--quiet", options->quiet, "Print only the summary line");
  verify
      ->add_option("--max-problems", options->max_problems,
                   "Print at most N problems (0: all; default 100)")
      ->check(CLI::NonNegativeNumber);

  CLI::App* stats = app.add_subcommand(
      "stats", "Summary per agent, user and command: counts, failures, durations, span");
  stats->add_option("PATH", options->path, path_help)->required();
  AddFilterOptions(stats, &options->filter, &properties);

  CLI::App* report = app.add_subcommand(
      "report", "A self-contained HTML page of the test: charts over time, commands, failures");
  report->add_option("PATH", options->path, path_help)->required();
  report->add_option("-o,--output", options->output, "The HTML file to write (- for stdout)")
      ->required();
  AddFilterOptions(report, &options->filter, &properties);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  for (const std::string& p : properties) {
    const std::size_t eq = p.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::fprintf(stderr, "logview: --property needs NAME=VALUE, not '%s'\n", p.c_str());
      return kExitUsage;
    }
    options->filter.properties.emplace_back(p.substr(0, eq), p.substr(eq + 1));
  }
  if (tree->parsed()) options->command = Command::kTree;
  if (json->parsed()) options->command = Command::kJson;
  options->json_fields_given = json_fields->count() > 0;
  if (json->parsed() && options->path.empty() && !options->json_schema) {
    std::fprintf(stderr, "PATH is required\nRun with --help for more information.\n");
    return kExitUsage;
  }
  if (verify->parsed()) options->command = Command::kVerify;
  if (stats->parsed()) options->command = Command::kStats;
  if (report->parsed()) options->command = Command::kReport;
  return -1;
}

}  // namespace logview
