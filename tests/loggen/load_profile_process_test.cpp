// Process tests of loggen's load profiles: the realistic response times,
// failures that agree with their reasons and durations, a planted slow and a
// planted failing command, the ramp-up and the duration. Every figure is
// recounted here from the user logs' bytes, read by the tests' own decoding
// of the record format.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "loglib/util/coding.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::TempDir;

ProcessResult Loggen(const std::vector<std::string>& args) {
  return testsupport::RunProgram(FIXLOG_EMULATOR, LOGGEN_PATH, args, "",
                                 {"KV_FIXLOG_DEBUG", "TZ=UTC"});
}

// Times are in the log's own whole seconds, so end - start is a duration in seconds; signed longs
// keep that subtraction plain.
struct Event {
  long start = 0, end = 0, type = 0, result = 0, reason = 0;
  std::string description;
  std::map<std::string, std::string> properties;
};

// Reads two bytes, high byte first, without checking bounds: at + 2 must lie within b. Long has
// the same rule with four bytes.
long Short(const std::string& b, std::size_t at) {
  return coding::ToShort(coding::DecodeBig16(b.data() + at));
}
long Long(const std::string& b, std::size_t at) {
  return coding::ToLong(coding::DecodeBig32(b.data() + at));
}
// Reads a two-byte length and then that many bytes, and moves *at past both, so repeated calls
// walk neighbouring strings. With *at at 100 and the text "Command", the length is 7 and *at
// becomes 109.
std::string Text(const std::string& b, std::size_t* at) {
  const std::size_t n = static_cast<std::size_t>(Short(b, *at));
  std::string text = b.substr(*at + 2, n);
  *at += 2 + n;
  return text;
}

// The events of a user log as written (big-endian), after its start record.
std::vector<Event> Events(const std::string& log) {
  std::vector<Event> events;
  std::size_t at = 0;
  // A record needs 26 bytes for its fixed part. The single terminator byte after the last record
  // falls short of that and so ends the loop.
  while (at + 26 <= log.size()) {
    const long size = Short(log, at);
    // A size under 26 must stop the walk, since a zero would never advance it. A cut-off record
    // ends the list quietly; the callers notice through their minimum counts.
    if (size < 26 || at + static_cast<std::size_t>(size) > log.size()) break;
    Event e;
    // The shorts at 18, 20 and 22 are offsets from the start of the record, not of the file, so
    // each is added to at.
    const std::size_t header = at + static_cast<std::size_t>(Short(log, at + 18));
    e.start = Long(log, header);
    e.type = Short(log, header + 6);
    e.end = Long(log, header + 12);
    const std::size_t result = at + static_cast<std::size_t>(Short(log, at + 20));
    e.result = Short(log, result);
    e.reason = Short(log, result + 2);
    std::size_t text_at = result + 4;
    e.description = Text(log, &text_at);
    std::size_t pair = at + static_cast<std::size_t>(Short(log, at + 22));
    const long pairs = Short(log, pair);
    pair += 2;
    for (long i = 0; i < pairs; ++i) {
      // The name goes into a variable first because both calls advance pair: in a single statement
      // the value's call could run before the name's. A repeated name keeps its last value.
      const std::string name = Text(log, &pair);
      e.properties[name] = Text(log, &pair);
    }
    if (at > 0) events.push_back(e);  // the first record is the log start
    at += static_cast<std::size_t>(size);
  }
  return events;
}

// Records of these types are expected to carry a "Command" property, which the tests look up by
// that name.
bool IsCommand(const Event& e) { return e.type == 40 || e.type == 49; }

// Nearest-rank percentile of durations.
long Percentile(std::vector<long> values, int p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  // Adding 99 rounds the rank up: 7 values at p = 50 give 449 / 100 = 4, the middle one. The rank
  // counts from 1, so a rank of 0 is raised before 1 is taken off.
  std::size_t rank = (values.size() * static_cast<std::size_t>(p) + 99) / 100;
  return values[std::max<std::size_t>(rank, 1) - 1];
}

std::string UserLog(int user) {
  char name[16];
  std::snprintf(name, sizeof name, "u%03d", user);
  return name;
}

// What one command name did over all users of a run. Timeouts are also counted in failed, and the
// size of durations is the number of runs that the failure rate is divided by.
struct NameFigures {
  std::vector<long> durations;
  long failed = 0;
  long timeouts = 0;
};

// Each case runs with a fixed seed, so the limits below are tested against the same logs every
// time. Single events are checked while the logs are read, then the figures gathered per command
// name.
TEST(LoadProfileTest, RealisticFailuresAgreeWithReasonsAndDurations) {
  const struct {
    std::vector<std::string> options;
    std::string slow, failing;
  } cases[] = {
      {{}, "", ""},
      {{"--slow-command", "send", "--failing-command", "http_send"}, "send", "http_send"},
      {{"--slow-command", "keypress", "--failing-command", "keypress"}, "keypress", "keypress"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slow + "/" + c.failing);
    TempDir dir;
    std::vector<std::string> args = {"--profile", "realistic", "-u", "4", "-e", "1500", "-s", "3"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir.path());
    const ProcessResult r = Loggen(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;

    std::map<std::string, NameFigures> names;
    long commands = 0;
    for (int user = 1; user <= 4; ++user) {
      for (const Event& e : Events(ReadFile(dir.File(UserLog(user))))) {
        // Reason 5 goes with success and only with success; this holds for every event, not just
        // the commands.
        EXPECT_EQ(e.result != 0, e.reason != 5) << e.description;
        if (!IsCommand(e)) continue;
        ++commands;
        // at() throws if the property is missing, so a command without a name fails the test
        // instead of being counted under an empty one.
        const std::string& name = e.properties.at("Command");
        const long d = e.end - e.start;
        NameFigures& f = names[name];
        f.durations.push_back(d);
        f.failed += e.result != 0;
        // A timeout exactly when the command took longer than 30 s, naming
        // its own duration; the other reasons with their own texts.
        EXPECT_EQ(e.reason == 1, d > 30) << name << " " << d << " s: " << e.description;
        EXPECT_LE(d, 60) << name << ": the tool gives up there";
        switch (e.reason) {
          case 1:
            ++f.timeouts;
            EXPECT_EQ(e.description,
                      "Timeout after " + std::to_string(d) + " s waiting for " + name);
            break;
          case 3:
            // rfind from position 0 matches only a prefix. The last digit of the status is left
            // open, so 500 and 503 both pass.
            EXPECT_EQ(e.description.rfind("Unexpected response to " + name + " (status 50", 0), 0u)
                << e.description;
            break;
          case 4:
            EXPECT_EQ(e.description, "Connection reset during " + name);
            break;
          case 5:
            EXPECT_EQ(e.description, "");
            break;
          default:
            ADD_FAILURE() << "reason " << e.reason << " on a command";
        }
      }
    }
    // Four users with 1500 events each make 6000 events, so more than two thirds must be commands.
    // This also gives the percentiles enough values to work on.
    ASSERT_GT(commands, 4000);
    // Must come before the lookups below, because names[...] adds an entry for a name it does not
    // find. A change in the number of commands loggen writes has to be followed here.
    ASSERT_EQ(names.size(), 14u);
    // A few names much slower than the rest, with long tails.
    EXPECT_GE(Percentile(names["sqlexec"].durations, 50), 3);
    EXPECT_LE(Percentile(names["http_connect"].durations, 50), 1);
    // The tail is measured against the median: a median of 3 s asks for a 99th percentile of at
    // least 9 s.
    EXPECT_GE(Percentile(names["sqlexec"].durations, 99),
              3 * Percentile(names["sqlexec"].durations, 50));
    for (const auto& entry : names) {
      const NameFigures& f = entry.second;
      const double rate = static_cast<double>(f.failed) / static_cast<double>(f.durations.size());
      SCOPED_TRACE(entry.first);
      if (entry.first == c.slow) {
        EXPECT_GE(Percentile(f.durations, 50), 6);
        EXPECT_GT(f.timeouts, 0);
      } else if (entry.first != "sqlexec" && entry.first != "tux_tpcall") {
        // sqlexec and tux_tpcall are left out of this limit, so only the other names must keep a
        // short median.
        EXPECT_LT(Percentile(f.durations, 50), 3);
      }
      if (entry.first == c.failing) {
        EXPECT_GT(rate, 0.15);
      } else if (entry.first != c.slow) {
        // The planted slow command is exempt, as its timeouts count as failures. When one command
        // is both slow and failing, the branch above applies and it must still exceed 15 percent.
        EXPECT_LT(rate, 0.08);
      }
    }
  }
}

TEST(LoadProfileTest, RampUpSpreadsTheUsersAndDurationEndsThem) {
  const struct {
    std::string profile;
    int users, ramp_up, duration;
  } cases[] = {
      {"realistic", 4, 60, 300},
      {"realistic", 3, 0, 120},  // all at once
      {"plain", 5, 100, 200},
      {"realistic", 1, 30, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile + " " + std::to_string(c.users) + " users, ramp-up " +
                 std::to_string(c.ramp_up) + ", duration " + std::to_string(c.duration));
    TempDir dir;
    const ProcessResult r =
        Loggen({"--profile", c.profile, "-u", std::to_string(c.users), "--ramp-up",
                std::to_string(c.ramp_up), "--duration", std::to_string(c.duration), dir.path()});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // Taken from the first user's first event, so the loop must begin with user 1; all later times
    // are relative to it.
    long t0 = 0;
    std::vector<std::pair<long, long>> spans;  // per user: first start, last end
    for (int user = 1; user <= c.users; ++user) {
      const std::vector<Event> events = Events(ReadFile(dir.File(UserLog(user))));
      // Stops before front() and back() are used, which need a list that is not empty.
      ASSERT_GE(events.size(), 8u);
      if (user == 1) t0 = events.front().start;
      // The duration counts from the end of the ramp-up, not from the first start: with 60 and 300
      // the end is t0 + 360.
      const long end = t0 + c.ramp_up + c.duration;
      // Multiplying before dividing keeps the steps even: four users over 60 s start at 0, 15, 30
      // and 45. The last user thus starts one step before the ramp-up is over.
      EXPECT_EQ(events.front().start, t0 + (user - 1) * c.ramp_up / c.users);
      // Nothing starts after the end but the closing of the script and the
      // user, and the user closes only once the end has come.
      for (const Event& e : events) {
        // Commands and events of types 20 and 14 are new work and must start before the end; other
        // types may follow it while the user closes.
        if (IsCommand(e) || e.type == 20 || e.type == 14) {
          EXPECT_LT(e.start, end) << e.type;
        }
      }
      EXPECT_EQ(events.back().type, 13);
      EXPECT_GE(events.back().start, end);
      spans.emplace_back(events.front().start, events.back().end);
    }
    // At the end of the ramp-up every user is running.
    for (const auto& span : spans) {
      EXPECT_LE(span.first, t0 + c.ramp_up);
      EXPECT_GE(span.second, t0 + c.ramp_up);
    }
  }
}

TEST(LoadProfileTest, PlainProfileIsTheDefaultAndSeedsRepeat) {
  TempDir dir;
  const std::vector<std::string> base = {"-u", "2", "-e", "200", "-s", "5"};
  // Runs loggen into a subdirectory of its own, since it refuses one that holds an earlier run's
  // files, and returns the second user's log and data joined, so one comparison covers both.
  auto write = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir.File(name));
    const ProcessResult r = Loggen(args);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // lambda that returns a string.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return ReadFile(dir.File(name + "/u002")) + ReadFile(dir.File(name + "/d002"));
  };
  const std::string none = write("none", {});
  EXPECT_EQ(write("plain", {"--profile", "plain"}), none);
  const std::string realistic = write("realistic", {"--profile", "realistic"});
  // Shows that the profile changes the output at all; otherwise the repeat below would prove
  // nothing about the realistic one.
  EXPECT_NE(realistic, none);
  EXPECT_EQ(write("again", {"--profile", "realistic"}), realistic);
}

TEST(LoadProfileTest, CommandLineErrors) {
  const struct {
    std::vector<std::string> args;
    // Only a part of the message is compared, so the wording around it may change freely.
    std::string err_part;
  } cases[] = {
      {{"--profile", "fast", "x"}, "bad value for --profile: 'fast'"},
      {{"--profile", "realistic", "--slow-command", "nope", "x"},
       "bad value for --slow-command: 'nope'; the commands are erecv"},
      {{"--profile", "realistic", "--failing-command"}, "bad value for --failing-command: ''"},
      {{"--slow-command", "send", "x"}, "need --profile realistic"},
      {{"-e", "50", "--duration", "60", "x"}, "--events and --duration exclude each other"},
      {{"--ramp-up", "-1", "x"}, "bad value for --ramp-up"},
      {{"--duration", "0", "x"}, "bad value for --duration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err_part);
    const ProcessResult r = Loggen(c.args);
    ASSERT_TRUE(r.exited);
    // Status 2 marks a faulty command line, as opposed to 1 for a directory that cannot be read or
    // created.
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
  const ProcessResult help = Loggen({"--help"});
  for (const char* option :
       {"--profile", "--slow-command", "--failing-command", "--ramp-up", "--duration"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
