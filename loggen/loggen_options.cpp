/*
 * Turns the command line into a LoggenOptions and builds the help text that describes it.
 * ParseLoggenOptions goes through the arguments once, offering each to ParseProfileOption first
 * and then to its own chain of options, and leaves the combinations to CheckOptions at the end. A
 * parser that takes a value moves the shared index onto it, so the loop's own increment reaches
 * the next option. A false return comes with a message in *error and may leave *options partly
 * filled.
 */
#include "loggen/loggen_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "loggen/user_log_writer.h"

namespace loggen {
namespace {

// A whole decimal number within [low, high].
bool ParseNumber(const char* text, long long low, long long high, long long* value) {
  // Refused up front, because strtoll would return 0 for an empty text with end at the terminator,
  // and it would pass as a zero.
  if (text == nullptr || *text == '\0') return false;
  // strtoll reports overflow through errno and does not clear it on success, so an old value would
  // be taken for a failure.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  // end must have reached the terminator, so "7x" is refused; "+7" and " 7" pass, as strtoll
  // accepts a sign and leading blanks. *value is set only on success.
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// A command name of loggen's table, for --slow-command and --failing-command.
bool ParseCommandName(const char* option, const char* text, std::string* name, std::string* error) {
  // The match is exact, including case, and *name changes only when one is found.
  for (const std::string& known : CommandNames()) {
    if (known == text) {
      *name = known;
      return true;
    }
  }
  *error = std::string("bad value for ") + option + ": '" + text + "'; the commands are";
  for (const std::string& known : CommandNames()) *error += " " + known;
  return false;
}

// The value after option argv[*i] as a whole number within [low, high].
bool NumberAfter(int argc, char** argv, int* i, long long low, long long high, long long* value,
                 std::string* error) {
  // Copied before *i moves, because argv[*i] is the value and no longer the option when the second
  // message is built.
  const std::string name = argv[*i];
  if (*i + 1 >= argc) {
    *error = "option " + name + " needs a value";
    return false;
  }
  if (!ParseNumber(argv[++*i], low, high, value)) {
    *error = "bad value for " + name + ": '" + argv[*i] + "' (" + std::to_string(low) + ".." +
             std::to_string(high) + ")";
    return false;
  }
  return true;
}

// The options of the users' behaviour: *known tells whether argv[*i] is one
// of them; false with a message for a bad value.
bool ParseProfileOption(int argc, char** argv, int* i, LoadProfile* profile, bool* known,
                        std::string* error) {
  const std::string arg = argv[*i];
  // An empty text stands in for a value that is not there, so the checks below need no separate
  // test for the end of the arguments.
  const char* next = *i + 1 < argc ? argv[*i + 1] : "";
  long long value = 0;
  *known = true;
  if (arg == "--profile") {
    // Moves onto the value. With none left this steps past the end, but the empty text then fails
    // the next check and parsing stops.
    ++*i;
    if (std::strcmp(next, "plain") != 0 && std::strcmp(next, "realistic") != 0) {
      *error = std::string("bad value for --profile: '") + next + "' (plain or realistic)";
      return false;
    }
    profile->realistic = std::strcmp(next, "realistic") == 0;
  } else if (arg == "--slow-command" || arg == "--failing-command") {
    ++*i;
    return ParseCommandName(
        arg.c_str(), next,
        arg == "--slow-command" ? &profile->slow_command : &profile->failing_command, error);
  } else if (arg == "--ramp-up") {
    // Zero is accepted and differs from leaving the option out: the default of -1 keeps the users
    // 7 s apart. The upper limit is one day in seconds.
    if (!NumberAfter(argc, argv, i, 0, 86400, &value, error)) return false;
    profile->ramp_up = static_cast<int>(value);
  } else if (arg == "--duration") {
    // Starts at 1 because a duration of 0 means that the event count decides. The upper limit is
    // ten days in seconds.
    if (!NumberAfter(argc, argv, i, 1, 864000, &value, error)) return false;
    profile->duration = static_cast<int>(value);
  } else {
    *known = false;
  }
  // An argument that is not a profile option is no failure: the result is true with *known false,
  // and the caller tries its own options.
  return true;
}

// Needs the finished profile, since --slow-command may stand before --profile realistic on the
// command line.
bool CheckProfile(const LoadProfile& profile, std::string* error) {
  const bool planted = !profile.slow_command.empty() || !profile.failing_command.empty();
  if (planted && !profile.realistic) {
    *error = "--slow-command and --failing-command need --profile realistic";
    return false;
  }
  return true;
}

}  // namespace

namespace {

std::string Synopsis(const std::string& p) {
  // Starting with a std::string lets the following literals be joined with +; adjacent literals
  // without a + are merged by the compiler.
  return "Usage: " + p +
         " [options] DIRECTORY\n"
         "       " +
         p +
         " --inspect [--host N] DIRECTORY\n"
         "       " +
         p +
         " --compare OTHER [--host N] DIRECTORY\n"
         "       " +
         p +
         " --agents N [options] DIRECTORY\n"
         "       " +
         p +
         " --join|--walk [--agents N] DIRECTORY\n"
         "\n"
         "Writes the working directory of one agent host as a load test leaves it:\n"
         "per user a binary event log u001, u002, ... (written through the\n"
         "library's LogFileWriteEvent), its data file d001, d002, ..., and\n"
         "logfiles.txt naming them. The same options and seed give the same files.\n"
         "\n";
}

// The least event count comes from the constant that the parser also uses. The other limits are
// plain text and must be changed together with the value_of calls in ParseLoggenOptions.
std::string GenerationHelp() {
  return "  -u, --users N        virtual users (1..999999, default 3)\n"
         "  -e, --events N       events per user log (at least " +
         std::to_string(kMinEventsPerUser) +
         ", default 100)\n"
         "  -d, --data-size N    mean data bytes per command (0..16000, default 256)\n"
         "  -s, --seed N         seed of the generator (default 1)\n"
         "      --progress       a progress line on standard error (default: for\n"
         "                       runs of a million events or more)\n"
         "      --no-progress    none\n"
         "      --force          write into a directory that holds the files of an\n"
         "                       earlier run (user logs, data files, logfiles.txt,\n"
         "                       merge outputs uNN, dNN, cNN), removing them first;\n"
         "                       without it such a directory is refused (exit 2)\n"
         "\n";
}

// The timeout and the give-up time come from their constants, but other figures repeat
// ResponseModel by hand: the 15 s are the 15000 ms floor in Shape, and the quarter for
// --failing-command is 200 + 60 = 260 in 1000 in Command. For the ramp-up formula, 4 users over 60
// s start at 0, 15, 30 and 45 s.
std::string ProfileHelp() {
  return "How the users behave (the plain profile is the default; its output\n"
         "stays the same for the same options and seed):\n"
         "  --profile NAME       plain: commands of 0..2 s back to back, users 7 s\n"
         "                       apart; realistic: per command name a response-time\n"
         "                       distribution with a long tail (sqlexec, tux_tpcall\n"
         "                       and http_request much slower than the rest), think\n"
         "                       times of 1..5 s, and failures that agree with their\n"
         "                       reason and duration: a command over " +
         std::to_string(kCommandTimeout) +
         " s fails with\n"
         "                       Timeout, \"Timeout after D s waiting for NAME\" (D its\n"
         "                       duration); else now and then Unexpected response\n"
         "                       (status 5xx) or Connection lost\n"
         "  --slow-command NAME  realistic: plant NAME as a slow command (median at\n"
         "                       least 15 s, a heavy tail, many timeouts); no command\n"
         "                       waits longer than " +
         std::to_string(kCommandGiveUp) +
         " s\n"
         "  --failing-command NAME  realistic: NAME fails about a quarter of the time\n"
         "  --ramp-up S          the users start evenly over S seconds (user k of N at\n"
         "                       (k-1)*S/N)\n"
         "  --duration S         every user runs scripts until S seconds after the\n"
         "                       ramp-up, then stops (the event count follows from\n"
         "                       the time; excludes --events)\n"
         "\n";
}

const char kReadingHelp[] =
    "  --inspect            read back what `fixlog_agent N` merged in DIRECTORY:\n"
    "                       the index cNN, and per merged user the events read\n"
    "                       from the agent log uNN at the user's start offset and\n"
    "                       the data offset in its user start record, compared\n"
    "                       with the user's own files. Exit status 1 on a mismatch.\n"
    "  --compare OTHER      read the agent logs uNN of DIRECTORY and OTHER, merged\n"
    "                       from the same users (on hosts of either byte order),\n"
    "                       record by record through the library, user log by\n"
    "                       user log: every field, property and BLOB name/value\n"
    "                       must be the same. Exit status 1 on a difference.\n"
    "  -H, --host N         the host number N of the merge (0..99, default 1)\n"
    "\n"
    "The multi-agent test (a distributed test joined under one main log):\n"
    "  -a, --agents N       write DIRECTORY/agent01 .. agentNN (1..99), each an\n"
    "                       agent working directory of the options above; then\n"
    "                       run `fixlog_agent K` in agentKK\n"
    "  --join               after the merges: place each agentKK/uKK beside the\n"
    "                       main log as \"agentlogfiles\\uKK\" and write the main\n"
    "                       log DIRECTORY/main (a type 5 event and one insert\n"
    "                       event per merged user)\n"
    "  --walk               walk DIRECTORY/main as one tree (LogOpen,\n"
    "                       LogGetNextEvent) and show per agent and user what\n"
    "                       was found, compared with the user's own files. Exit\n"
    "                       status 1 on a mismatch.\n"
    "  -h, --help           this text\n"
    "      --version        the version of loggen\n";

}  // namespace

std::string LoggenUsage(const char* program) {
  return Synopsis(program) + GenerationHelp() + ProfileHelp() + kReadingHelp;
}

namespace {

// The options that exclude or complete each other, once all are read.
bool CheckOptions(LoggenOptions* options, std::string* error) {
  // Each flag counts as 0 or 1, so a sum above 1 means that at least two were given.
  if (static_cast<int>(options->inspect) + static_cast<int>(options->join) +
          static_cast<int>(options->walk) >
      1) {
    *error = "--inspect, --join and --walk exclude each other";
    return false;
  }
  // The command line cannot set 0, as --agents takes 1..99, so 0 means that the option was left
  // out. Only --join and --walk fill it in; otherwise it stays 0.
  if ((options->join || options->walk) && options->agents == 0) options->agents = 3;
  // The event count has a default, so its value cannot tell whether the user chose it;
  // events_given does. For the duration, any value above 0 was given.
  if (options->events_given && options->profile.duration > 0) {
    *error = "--events and --duration exclude each other";
    return false;
  }
  if (!CheckProfile(options->profile, error)) return false;
  // --help and --version lift only the need for a directory. A bad option or combination beside
  // them is still reported.
  if (!options->help && !options->version && options->directory.empty()) {
    *error = "no directory given";
    return false;
  }
  return true;
}

}  // namespace

bool ParseLoggenOptions(int argc, char** argv, LoggenOptions* options, std::string* error) {
  *options = LoggenOptions();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Captures i by reference, so taking a value also moves the loop past it. Callers pass the
    // long name, which the messages then use for the short form too: "-u 0" gives "bad value for
    // --users: '0' (1..999999)".
    auto value_of = [&](const char* name, long long low, long long high, long long* value) {
      if (i + 1 >= argc) {
        *error = std::string("option ") + name + " needs a value";
        return false;
      }
      if (!ParseNumber(argv[++i], low, high, value)) {
        *error = std::string("bad value for ") + name + ": '" + argv[i] + "' (" +
                 std::to_string(low) + ".." + std::to_string(high) + ")";
        return false;
      }
      return true;
    };
    long long value = 0;
    bool profile_option = false;
    // False means a bad value for a profile option. An argument that is none of them returns true
    // and goes on to the chain below.
    if (!ParseProfileOption(argc, argv, &i, &options->profile, &profile_option, error)) {
      return false;
    }
    if (profile_option) {
      continue;
    } else if (arg == "-h" || arg == "--help") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else if (arg == "--inspect") {
      options->inspect = true;
    } else if (arg == "--compare") {
      // An empty name is refused like a missing one; other text is taken as the directory, even if
      // it begins with a dash.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        *error = "option --compare needs a directory";
        return false;
      }
      options->compare_with = argv[++i];
    } else if (arg == "--join") {
      options->join = true;
    } else if (arg == "--walk") {
      options->walk = true;
    } else if (arg == "-a" || arg == "--agents") {
      if (!value_of("--agents", 1, 99, &value)) return false;
      options->agents = static_cast<int>(value);
    } else if (arg == "--progress") {
      // 1 and 0 force the progress line on or off; without either option the default from
      // LoggenOptions stays.
      options->progress = 1;
    } else if (arg == "--no-progress") {
      options->progress = 0;
    } else if (arg == "--force") {
      options->force = true;
    } else if (arg == "-u" || arg == "--users") {
      if (!value_of("--users", 1, 999999, &value)) return false;
      options->users = static_cast<int>(value);
    } else if (arg == "-e" || arg == "--events") {
      // The upper limit fits in a 32-bit long, so the cast below loses nothing where long is that
      // narrow.
      if (!value_of("--events", kMinEventsPerUser, 100000000, &value)) return false;
      options->events_per_user = static_cast<long>(value);
      options->events_given = true;
    } else if (arg == "-d" || arg == "--data-size") {
      if (!value_of("--data-size", 0, 16000, &value)) return false;
      options->average_data_size = static_cast<long>(value);
    } else if (arg == "-s" || arg == "--seed") {
      // The limit is the largest signed 64-bit value, because ParseNumber works in long long; the
      // upper half of uint64_t cannot be given as a seed.
      if (!value_of("--seed", 0, 0x7FFFFFFFFFFFFFFFll, &value)) return false;
      options->seed = static_cast<uint64_t>(value);
    } else if (arg == "-H" || arg == "--host") {
      if (!value_of("--host", 0, 99, &value)) return false;
      options->host = static_cast<int>(value);
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else if (options->directory.empty()) {
      // Arguments with a leading dash were handled above, so a directory named "-old" has to be
      // given as "./-old". An empty argument also arrives here and leaves the directory empty,
      // which CheckOptions reports unless help or version was asked for.
      options->directory = arg;
    } else {
      *error = "more than one directory given ('" + options->directory + "', '" + arg + "')";
      return false;
    }
  }
  // Run after the loop, so options may come in any order.
  return CheckOptions(options, error);
}

}  // namespace loggen
