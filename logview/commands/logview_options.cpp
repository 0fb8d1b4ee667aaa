/*
 * Declares logview's command line with CLI11 and turns argv into a LogviewOptions.
 * ParseLogviewOptions builds the app, has the Add functions bind options to fields of *options,
 * parses, and then does what binding cannot: it splits --property, records which subcommand ran
 * and checks json's PATH. Several subcommands bind the same field; this works because exactly one
 * subcommand is parsed and an option not given leaves its field at the default. CLI11 keeps
 * references to the bound variables, so they must stay in place until parsing ends.
 */
#include "logview/commands/logview_options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <string>

#ifndef FIXLOG_VERSION
#define FIXLOG_VERSION "unknown"
#endif

namespace logview {
namespace {

// The filter options, shared by tree, json and stats.
void AddFilterOptions(CLI::App* command, LogviewOptions* options,
                      std::vector<std::string>* properties) {
  // The list filters with a delimiter split each value at commas: '--type 20,21' and '--type 20
  // --type 21' both give two entries. Without allow_extra_args(false) a vector option goes on
  // taking the words after it, so in 'tree --type 20 u001' the PATH would be swallowed as a second
  // type.
  FilterOptions* filter = &options->filter;
  const char* group = "Filters (every option given must hold; repeated values are alternatives)";
  command->add_option("--type", options->types, "Event type (number or text, e.g. 'User start')")
      ->group(group)
      ->allow_extra_args(false)
      ->delimiter(',');
  command->add_option("--category", options->categories, "Event category (number or text)")
      ->group(group)
      ->allow_extra_args(false)
      ->delimiter(',');
  command->add_option("--result", options->results, "Result (number or text, e.g. Fail)")
      ->group(group)
      ->allow_extra_args(false)
      ->delimiter(',');
  command->add_option("--reason", options->reasons, "Failure reason (number or text)")
      ->group(group)
      ->allow_extra_args(false)
      ->delimiter(',');
  command
      ->add_option("--since", options->since,
                   "Events starting at or after: ISO 8601 (2001-09-10T09:00, -04:00, Z) or +90s, "
                   "+5m, +1h after the first event")
      ->group(group);
  command->add_option("--until", options->until, "Events starting before (same forms)")
      ->group(group);
  command->add_option("--agent", filter->agents, "Only the user logs of agent NN")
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
  // No delimiter here, so a comma stays part of the value: 'NAME=a,b' is one property. The texts
  // collect in a separate vector because TakeProperties still has to split each at its '='.
  command->add_option("--property", *properties, "Event-specific property NAME=VALUE")
      ->group(group)
      ->allow_extra_args(false);
  command->add_option("--user", filter->users, "Only the user log uNNN (NN/uNNN: of agent NN)")
      ->group(group)
      ->allow_extra_args(false)
      ->delimiter(',');
}

// --color=WHEN and --no-color, its older spelling of never; they exclude
// each other.
void AddColorOptions(CLI::App* app, ColorMode* color) {
  // The transformer replaces the word by its mode before it is stored and rejects unknown words;
  // case is ignored, so 'Never' works too.
  const std::map<std::string, ColorMode> modes{
      {"auto", ColorMode::kAuto}, {"always", ColorMode::kAlways}, {"never", ColorMode::kNever}};
  CLI::Option* when =
      app->add_option("--color", *color,
                      "Colour: auto (a terminal, unless NO_COLOR is set or TERM=dumb), "
                      "always or never")
          ->transform(CLI::CheckedTransformer(modes, CLI::ignore_case))
          ->option_text("WHEN");
  // The lambda keeps a copy of the pointer and runs during the parse, after this function has
  // returned. Giving both options is a parse error in either order.
  app->add_flag_callback(
         "--no-color", [color] { *color = ColorMode::kNever; }, "Plain text (--color=never)")
      ->excludes(when);
}

// The options of stats and diff that shape their tables.
void AddTableOptions(CLI::App* command, LogviewOptions* options) {
  const char* group = "Tables";
  command->add_option("--format", options->format, "text, csv or json (default text)")
      ->group(group);
  command->add_option("--output", options->output, "Write to FILE (- for stdout) instead of stdout")
      ->group(group);
}

// Only stats calls this; the shared group name puts these options under one help heading with
// those of AddTableOptions. --group, --sort and --by-time are kept as text, and only --top is
// checked here.
void AddRankingOptions(CLI::App* stats, LogviewOptions* options) {
  const char* group = "Tables";
  stats
      ->add_option("--group", options->group,
                   "Tables to show: total,agent,user,command,reason,vp (default: total, agents, "
                   "commands, reasons, the 10 users with most failures)")
      ->group(group);
  stats
      ->add_option("--sort", options->sort,
                   "Rank rows by count, failed, fail%, p50, p90, p99, max or mean (descending)")
      ->group(group);
  // A negative number is refused, so -1, the default for all rows, comes only from leaving --top
  // out.
  stats->add_option("--top", options->top, "At most N rows per table")
      ->group(group)
      ->check(CLI::NonNegativeNumber);
  stats
      ->add_option("--by-time", options->by_time,
                   "Series over time in buckets of WIDTH (10s, 1m, 1h, or auto)")
      ->group(group);
}

// The options of json's lines.
CLI::Option* AddJsonOptions(CLI::App* json, LogviewOptions* options) {
  // The Option is handed back so that ParseLogviewOptions can ask its count() whether --fields was
  // given.
  CLI::Option* fields =
      json->add_option("--fields", options->json_fields,
                       "Keys of each line, comma-separated (all: every key; default: all but "
                       "offset, size, index)");
  json->add_flag("--schema", options->json_schema,
                 "Print the schema of the lines (version, keys, types) and stop");
  return fields;
}

}  // namespace

namespace {

// The subcommands, to tell afterwards which one was given.
struct Subcommands {
  // The App and Option objects belong to the app that made them, so these pointers are good only
  // while it lives. CommandGiven dereferences the App pointers, so AddReadingCommands and
  // AddFigureCommands must both have run before it.
  CLI::App* tree = nullptr;
  CLI::App* json = nullptr;
  CLI::Option* json_fields = nullptr;
  CLI::App* verify = nullptr;
  CLI::App* stats = nullptr;
  CLI::App* diff = nullptr;
  CLI::App* report = nullptr;
  CLI::App* values = nullptr;
};

const char kPathHelp[] = "A user log (u001), an agent directory, or a test's main log";

void AddReadingCommands(CLI::App* app, LogviewOptions* options,
                        std::vector<std::string>* properties, Subcommands* c) {
  c->tree = app->add_subcommand("tree", "The event tree, one line per event");
  c->tree->add_option("PATH", options->path, kPathHelp)->required();
  c->tree->add_option("--depth", options->depth, "Show levels 0 .. N only")
      ->check(CLI::NonNegativeNumber);
  c->tree->add_option("--from", options->from, "Only the subtree of the event with this ID");
  AddFilterOptions(c->tree, options, properties);

  c->json = app->add_subcommand("json", "The events as JSON Lines, one object per event");
  // Not marked required, as 'json --schema' needs no input; ParseLogviewOptions demands the PATH
  // otherwise.
  c->json->add_option("PATH", options->path, kPathHelp);
  c->json_fields = AddJsonOptions(c->json, options);
  AddFilterOptions(c->json, options, properties);

  c->verify = app->add_subcommand(
      "verify", "Check every record, link, index and data range; exit 1 on damage");
  c->verify->add_option("PATH", options->path, kPathHelp)->required();
  c->verify->add_flag("-q,--quiet", options->quiet, "Print only the summary line");
  c->verify
      ->add_option("--max-problems", options->max_problems,
                   "Print at most N problems (0: all; default 100)")
      ->check(CLI::NonNegativeNumber);
}

void AddFigureCommands(CLI::App* app, LogviewOptions* options, std::vector<std::string>* properties,
                       Subcommands* c) {
  c->stats = app->add_subcommand(
      "stats", "Summary per agent, user and command: counts, failures, durations, span");
  c->stats->add_option("PATH", options->path, kPathHelp)->required();
  AddFilterOptions(c->stats, options, properties);
  AddTableOptions(c->stats, options);
  AddRankingOptions(c->stats, options);

  c->diff = app->add_subcommand(
      "diff", "Compare two runs per command name and for the whole test; gates for CI");
  // Positionals are filled in the order of declaration, so BASE has to come before NEW. NEW lands
  // in path, the field the other subcommands use for their single input.
  c->diff->add_option("BASE", options->base_path, "The earlier run (any PATH)")->required();
  c->diff->add_option("NEW", options->path, "The run to judge (any PATH)")->required();
  c->diff->add_option("--fail-on", options->fail_on,
                      "Exit 1 when a gate trips: METRIC>THRESHOLD[,...], e.g. 'p90>+20%,fail%>+1'");
  AddFilterOptions(c->diff, options, properties);
  AddTableOptions(c->diff, options);

  c->report = app->add_subcommand(
      "report", "A self-contained HTML page of the test: charts over time, commands, failures");
  c->report->add_option("PATH", options->path, kPathHelp)->required();
  c->report->add_option("-o,--output", options->output, "The HTML file to write (- for stdout)")
      ->required();
  AddFilterOptions(c->report, options, properties);

  c->values = app->add_subcommand(
      "values",
      "The names filters take (types, categories, results, reasons, VP types) and, "
      "for an input, its agents, users and command names");
  c->values->add_option("PATH", options->path, kPathHelp);
}

// --property NAME=VALUE into the filter; false (message written) for a bad one.
bool TakeProperties(const std::vector<std::string>& properties, LogviewOptions* options) {
  // The split is at the first '=': 'a=b=c' becomes name 'a' and value 'b=c', and 'a=' gives an
  // empty value. '=b' or a text without '=' ends the loop, with the properties before it already
  // in the filter.
  for (const std::string& p : properties) {
    const std::size_t eq = p.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::fprintf(stderr, "logview: --property needs NAME=VALUE, not '%s'\n", p.c_str());
      return false;
    }
    options->filter.properties.emplace_back(p.substr(0, eq), p.substr(eq + 1));
  }
  return true;
}

// Call it after a successful parse. require_subcommand(1) leaves just one parsed() true, so the
// order of these tests does not matter and kNone is only a fallback.
Command CommandGiven(const Subcommands& c) {
  if (c.tree->parsed()) return Command::kTree;
  if (c.json->parsed()) return Command::kJson;
  if (c.verify->parsed()) return Command::kVerify;
  if (c.stats->parsed()) return Command::kStats;
  if (c.report->parsed()) return Command::kReport;
  if (c.diff->parsed()) return Command::kDiff;
  if (c.values->parsed()) return Command::kValues;
  return Command::kNone;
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
  // Lets the app's own options follow the subcommand, as in 'logview tree u001 --utc'. A
  // subcommand takes this setting from its parent when it is created, so the call must stay ahead
  // of AddReadingCommands and AddFigureCommands.
  app.fallthrough();
  AddColorOptions(&app, &options->color);
  app.add_flag("--utc", options->utc, "Times in universal time (2001-09-10T13:00:07Z)");
  app.add_option("--jobs", options->jobs,
                 "Logical logs read at once (default: every core the process may use; 1: one "
                 "after the other)")
      ->check(CLI::PositiveNumber)
      ->option_text("N");

  // Declared out here because app.parse fills it through the references bound in AddFilterOptions.
  std::vector<std::string> properties;
  Subcommands commands;
  AddReadingCommands(&app, options, &properties, &commands);
  AddFigureCommands(&app, options, &properties, &commands);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // CLI::Success derives from CLI::ParseError and so has to be caught first; otherwise --help
    // would end with kExitUsage.
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    // Prints the message; CLI11's own code is dropped so that a parse error gives kExitUsage.
    app.exit(e);
    return kExitUsage;
  }
  if (!TakeProperties(properties, options)) return kExitUsage;
  options->command = CommandGiven(commands);
  options->json_fields_given = commands.json_fields->count() > 0;
  if (options->command == Command::kJson && options->path.empty() && !options->json_schema) {
    std::fprintf(stderr, "PATH is required\nRun with --help for more information.\n");
    return kExitUsage;
  }
  return -1;
}

}  // namespace logview
