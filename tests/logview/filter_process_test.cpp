// The filters of logview on a test of two agents, checked against a recount
// of the unfiltered `logview json` lines: --agent, --user of one agent or of
// all, the enumerations' names, --reason, --since/--until; then the
// warnings and exit status for names no input holds, and `logview values`.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/logview/logview_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using logviewtest::Logview;
using logviewtest::Run;
using Json = nlohmann::json;

// Agents 1 and 2, three users each, merged, in one directory.
void MakeTwoAgents(const testsupport::TempDir& dir) {
  // Generates, merges and copies one agent per pass. The ASSERTs return from this helper alone,
  // which is why callers wrap it in ASSERT_NO_FATAL_FAILURE; without that a test would run on with
  // half its input.
  for (int host = 1; host <= 2; ++host) {
    const std::string sub = dir.File("agent" + std::to_string(host));
    // The seed is 7 for agent 1 and 8 for agent 2, so the two agents are not generated from the
    // same seed.
    testsupport::ProcessResult r =
        Run(LOGGEN_PATH, {"--users", "3", "--events", "60", "--seed", std::to_string(host + 6),
                          "--data-size", "32", sub});
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
    r = Run(FIXLOG_AGENT_PATH, {std::to_string(host)}, {}, sub);
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
    // Brings c01, u01, d01 and c02, u02, d02 together in the top directory, the one the tests pass
    // to logview. The literal "0" in the name holds for one-digit agent numbers.
    for (const char* kind : {"c", "u", "d"}) {
      const std::string name = kind + std::string("0") + std::to_string(host);
      testsupport::WriteFile(dir.File(name), testsupport::ReadFile(sub + "/" + name));
    }
  }
}

// Parses each output line on its own, in output order. Empty output gives an empty list; a line
// that is not JSON makes parse throw, which fails the test.
std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(Json::parse(line));
  return lines;
}

// The first of `keys` that the line holds, as a number: the value itself,
// or the "value" of an object of value and text.
long NumberOf(const Json& e, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (!e.contains(key)) continue;
    const Json& v = e[key];
    return v.is_object() ? v["value"].get<long>() : v.get<long>();
  }
  // ADD_FAILURE records the failure and lets the run go on. The -1 returned next equals none of
  // the values the cases compare with, so such an event is not picked by an equality test.
  ADD_FAILURE() << "no " << *keys.begin() << " in " << e.dump();
  return -1;
}

// Takes the start from whichever of the two forms the line has. The result counts in seconds: the
// cases add 20 to it for "+20s" and 60 for "+1m".
long StartOf(const Json& e) {
  if (e.contains("start_epoch")) return e["start_epoch"].get<long>();
  return e["start"]["time"].get<long>();
}

// A "command" that is a string wins; otherwise the BLOB's decoded values are searched for the
// field of that name. Returns "" when neither is there, which the recount never takes for a match
// because the command it looks for is asserted non-empty.
std::string CommandOf(const Json& e) {
  if (e.contains("command") && e["command"].is_string()) return e["command"].get<std::string>();
  if (!e.contains("blob") || !e["blob"].is_object() || !e["blob"].contains("values")) return "";
  for (const Json& v : e["blob"]["values"]) {
    if (v["field"] == "command") return v["value"].get<std::string>();
  }
  return "";
}

// Reads the whole test once without a filter, then for each case runs logview with the filter and
// applies the same condition to the unfiltered events in C++. The two lists must be equal.
TEST(FilterProcessTest, FiltersAgreeWithARecount) {
  testsupport::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeTwoAgents(dir));
  const std::string test = dir.path();
  const testsupport::ProcessResult all = Logview({"json", test});
  ASSERT_TRUE(all.exited && all.exit_status == 0) << all.err;
  const std::vector<Json> events = JsonLines(all.out);
  ASSERT_GT(events.size(), 300u);
  // Offsets such as "+20s" count from the earliest start of all events, and the first line printed
  // need not hold it, so the minimum is taken over the whole output.
  long first = StartOf(events[0]);
  std::string command;
  for (const Json& e : events) {
    first = std::min(first, StartOf(e));
    // Taking the command from the events themselves ensures that the --command case has at least
    // one event to find.
    if (command.empty()) command = CommandOf(e);
  }
  ASSERT_FALSE(command.empty());

  using Pick = std::function<bool(const Json&)>;
  // The reason may stand under either of two keys, so both are tried; other keys are looked up as
  // given.
  auto value = [](const Json& e, const char* key) {
    return std::string(key) == "reason" ? NumberOf(e, {"reason", "failure_reason"})
                                        : NumberOf(e, {key});
  };
  // Values within one option widen the choice, and different options narrow it: "2,5" with "Fail"
  // means reason 2 or 5, and result 1. --since includes its instant and --until excludes it.
  // 2001-09-10T08:00:20Z is 1000108820, and 04:00:15 at -04:00 is 08:00:15Z, 1000108815.
  const struct {
    std::vector<std::string> args;
    Pick pick;
  } cases[] = {
      {{"--agent", "2"}, [](const Json& e) { return e["agent"] == 2; }},
      {{"--user", "02/u001"}, [](const Json& e) { return e["agent"] == 2 && e["user"] == "u001"; }},
      {{"--user", "1/u003,u002"},
       [](const Json& e) {
         // The agent prefix binds to its own name alone: "1/u003,u002" takes u003 of agent 1 but
         // u002 of both agents.
         return e["user"] == "u002" || (e["agent"] == 1 && e["user"] == "u003");
       }},
      {{"--user", "u001"}, [](const Json& e) { return e["user"] == "u001"; }},
      {{"--agent", "1", "--user", "u002"},
       [](const Json& e) { return e["agent"] == 1 && e["user"] == "u002"; }},
      {{"--type", "User start"}, [&](const Json& e) { return value(e, "type") == 12; }},
      {{"--type", "user_start,13"},
       [&](const Json& e) { return value(e, "type") == 12 || value(e, "type") == 13; }},
      {{"--category", "COMMAND"}, [&](const Json& e) { return value(e, "category") == 4; }},
      {{"--result", "fail"}, [&](const Json& e) { return value(e, "result") == 1; }},
      {{"--reason", "verification_failed"}, [&](const Json& e) { return value(e, "reason") == 2; }},
      {{"--reason", "2,5", "--result", "Fail"},
       [&](const Json& e) {
         return (value(e, "reason") == 2 || value(e, "reason") == 5) && value(e, "result") == 1;
       }},
      {{"--command", command}, [&](const Json& e) { return CommandOf(e) == command; }},
      {{"--since", "+20s"}, [&](const Json& e) { return StartOf(e) >= first + 20; }},
      {{"--since", "+10s", "--until", "+1m"},
       [&](const Json& e) { return StartOf(e) >= first + 10 && StartOf(e) < first + 60; }},
      {{"--until", "2001-09-10T08:00:20Z"},
       [&](const Json& e) { return StartOf(e) < 1000108820L; }},
      {{"--since", "2001-09-10T04:00:15-04:00"},
       [&](const Json& e) { return StartOf(e) >= 1000108815L; }},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(test);
    const testsupport::ProcessResult r = Logview(args);
    std::string shown = args[1] + " " + args[2];
    ASSERT_TRUE(r.exited) << shown;
    EXPECT_EQ(r.exit_status, 0) << shown << r.err;
    // Events are compared as id@agent, so that equal ids in different agents stay apart.
    std::vector<std::string> expected, got;
    for (const Json& e : events) {
      if (c.pick(e)) expected.push_back(e["id"].get<std::string>() + "@" + e["agent"].dump());
    }
    for (const Json& e : JsonLines(r.out)) {
      got.push_back(e["id"].get<std::string>() + "@" + e["agent"].dump());
    }
    // A condition that picks nothing would agree with an empty output and prove nothing, so each
    // case must match some event.
    EXPECT_FALSE(expected.empty()) << shown;
    // Comparing the vectors also checks the order and any repeated events, not just which ones
    // came through.
    EXPECT_EQ(got, expected) << shown;
  }
}

// Names missing from the input and names the catalog does not know both end in status 2, with a
// message on standard error.
TEST(FilterProcessTest, NamesNoInputHoldsAreNamedWithTheNearest) {
  testsupport::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeTwoAgents(dir));
  const std::string test = dir.path();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;  // on standard error
  } cases[] = {
      {{"stats", "--user", "user001"}, 2, "no user log user001; nearest: u001"},
      {{"json", "--user", "03/u001"}, 2, "no user log 03/u001; nearest: 01/u001, 02/u001"},
      {{"json", "--agent", "7"}, 2, "no agent 7; nearest: 2, 1"},
      {{"tree", "--command", "SQLEXEC"},
       2,
       "no command SQLEXEC in the logs read; nearest: sqlexec"},
      // Names of the catalog: a bad command line, before anything is read.
      {{"json", "--type", "user strat"}, 2, "no type 'user strat'; nearest: User start"},
      {{"json", "--reason", "time out"}, 2, "no reason 'time out'; nearest: Timeout"},
      {{"json", "--user", "x/u001"}, 2, "'x/u001' is no user log name"},
      {{"json", "--since", "yesterday"}, 2, "'yesterday' is no time"},
      {{"json", "--since", "+5"}, 0, ""},
      // A value the catalog names but no event has is an answer, not a fault.
      {{"json", "--type", "Abort"}, 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(test);
    const testsupport::ProcessResult r = Logview(args);
    ASSERT_TRUE(r.exited) << c.args[1];
    EXPECT_EQ(r.exit_status, c.status) << c.args[1] << " " << c.args[2] << r.err;
    // An empty message in the table demands that standard error is empty; otherwise the text need
    // only occur somewhere in it.
    if (c.message.empty()) {
      EXPECT_EQ(r.err, "") << c.args[2];
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[2] << ": " << r.err;
    }
  }
  // A missing name still leaves the output of what was asked.
  const testsupport::ProcessResult r = Logview({"stats", "--user", "u001,nobody", test});
  // u001 exists and nobody does not: the status is 2, yet the statistics are still printed.
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.out.find("events:"), std::string::npos) << r.out;
}

// A multi-file test names its logs only as it is read: the same warnings
// come after the walk.
TEST(FilterProcessTest, MultiFileTestNamesItsLogsAsItIsRead) {
  testsupport::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(
      logviewtest::MakeTest(dir.path(), 2, {"--users", "2", "--events", "30", "--seed", "4"}));
  const std::string main_log = dir.File("main");
  const std::vector<Json> all = JsonLines(Logview({"json", main_log}).out);
  long agent2_u002 = 0;
  // The whole && expression is the condition of the ?:, so this adds 1 for each event of agent 2's
  // u002.
  for (const Json& e : all) agent2_u002 += e["agent"] == 2 && e["user"] == "u002" ? 1 : 0;
  ASSERT_GT(agent2_u002, 0);
  testsupport::ProcessResult r = Logview({"json", "--user", "02/u002", main_log});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(static_cast<long>(JsonLines(r.out).size()), agent2_u002);
  // Both names are absent, so a single run must give both warnings.
  r = Logview({"json", "--user", "03/u002", "--agent", "5", main_log});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("no agent 5; nearest: 2, 1"), std::string::npos) << r.err;
  // The order of the nearest names is left open here. Searching for 02/u002 from this position on
  // keeps an earlier mention from counting.
  const std::size_t note = r.err.find("no user log 03/u002; nearest: ");
  ASSERT_NE(note, std::string::npos) << r.err;
  EXPECT_NE(r.err.find("02/u002", note), std::string::npos) << r.err;
}

// Without a path, values lists the catalog alone; with one, it also lists the agents, users and
// commands found in the input.
TEST(FilterProcessTest, ValuesListsCatalogAndInput) {
  testsupport::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeTwoAgents(dir));
  const testsupport::ProcessResult catalog = Logview({"values"});
  ASSERT_TRUE(catalog.exited && catalog.exit_status == 0) << catalog.err;
  for (const char* line :
       {"types (--type):\n", "   12  User start\n", "results (--result):\n", "    1  Fail\n",
        "reasons (--reason):\n", "    1  Timeout\n", "VP types:\n", "categories (--category):\n"}) {
    EXPECT_NE(catalog.out.find(line), std::string::npos) << line << catalog.out;
  }
  EXPECT_EQ(catalog.out.find("users (--user)"), std::string::npos);
  const testsupport::ProcessResult input = Logview({"values", dir.path()});
  ASSERT_TRUE(input.exited && input.exit_status == 0) << input.err;
  // The position of the users heading is where the later searches start, so the user lines and the
  // commands heading must come after it.
  const std::size_t users = input.out.find("users (--user):\n");
  ASSERT_NE(users, std::string::npos) << input.out;
  EXPECT_NE(input.out.find("agents (--agent):\n  01\n  02\n"), std::string::npos) << input.out;
  // One string across several lines checks that they are adjacent and sorted by agent, then user:
  // 02/u001 directly follows 01/u003.
  EXPECT_NE(input.out.find("  01/u001\n  01/u002\n  01/u003\n  02/u001\n", users),
            std::string::npos)
      << input.out;
  EXPECT_NE(input.out.find("commands (--command):\n", users), std::string::npos);
}

}  // namespace
