// `logview stats` and `logview diff` as programs: the JSON and CSV of stats
// against a recount of a log built by the tests' encoder, the default
// tables, --output, and diff with its gates on an unchanged and a slowed run.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/logview/logview_test_util.h"
#include "tests/support/record_encoder.h"

namespace {

using logviewtest::Logview;
using testsupport::LogBuilder;
using testsupport::ProcessResult;
using testsupport::RecordBuilder;
using testsupport::TempDir;
using Json = nlohmann::json;

constexpr long kT0 = 1000000000;  // 2001-09-09, far from a daylight-saving change

// One command as the test wrote it, the source of each recount. start is in seconds after kT0 and
// duration in seconds; code goes into the record's BLOB, name is what the reports are expected to
// call it.
struct Cmd {
  unsigned char code;
  const char* name;
  long start, duration;
  bool failed;
};

// A command record of kind 1 (24 bytes, no data).
std::string CommandBlob(unsigned char code) {
  // The length is given outright because the blob is mostly zero bytes, at which a C string would
  // end.
  std::string b(24, '\0');
  b[0] = static_cast<char>(code);
  b[1] = 24;
  b[3] = 1;
  return b;
}

// 45 commands over 90 s: send, recv and erecv in turn, durations from a
// small generator (a few slow ones), one in seven failed.
std::vector<Cmd> Commands() {
  std::vector<Cmd> out;
  // The seed is fixed and unsigned arithmetic wraps, so each call gives the same commands and a
  // test may call this again instead of keeping the list.
  unsigned x = 5;
  for (int i = 0; i < 45; ++i) {
    x = x * 1103515245u + 12345u;
    // Usually 0 to 2 s, and 6 to 9 s when the first remainder is 0. For the first command x
    // becomes 1222621274: x >> 8 leaves 5 when divided by 9, so the short range applies, and x >>
    // 12 leaves 0 when divided by 3, a duration of 0 s.
    const long duration = (x >> 8) % 9 == 0 ? 6 + (x >> 12) % 4 : (x >> 12) % 3;
    static const std::pair<unsigned char, const char*> kinds[] = {
        {58, "send"}, {57, "recv"}, {52, "erecv"}};
    // The starts run from 0 to 88 s in steps of 2, with 15 commands of each name. Those with i of
    // 3, 10, 17, 24, 31 and 38 fail, which makes two failures for each name.
    out.push_back(Cmd{kinds[i % 3].first, kinds[i % 3].second, 2L * i, duration, i % 7 == 3});
  }
  return out;
}

// The user's log: user start at 0, the commands, user end at 100 s.
std::string EncodedLog(const std::vector<Cmd>& commands) {
  LogBuilder log;
  log.Add(RecordBuilder().Type(12).StartTime(kT0).EndTime(kT0));
  for (const Cmd& c : commands) {
    // Records are added in order of start, not of end: a command of 6 to 9 s is still running when
    // the next ones start.
    log.Add(RecordBuilder()
                .Type(40)
                .Category(4)
                .StartTime(kT0 + c.start)
                .EndTime(kT0 + c.start + c.duration)
                .Result(c.failed ? 1 : 0)
                .FailureReason(c.failed ? 1 : 5)
                .Blob(CommandBlob(c.code)));
  }
  // No command from Commands() ends after 97 s, so this record closes the log and sets its span.
  log.Add(RecordBuilder().Type(13).StartTime(kT0 + 100).EndTime(kT0 + 100));
  return log.Build();
}

// The percentile by nearest rank: a value that occurs in v, with no interpolation. v is taken by
// value because it is sorted here, and the callers' lists keep their order.
long Nearest(std::vector<long> v, int p) {
  // Time buckets in which no command started come here with an empty list and expect 0.
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Adding 99 before dividing rounds the rank up. For 15 values p50 gives 849 / 100 = 8, p90 gives
  // 1449 / 100 = 14 and p99 gives 1584 / 100 = 15. The minimum of 1 keeps rank - 1 from wrapping
  // below zero when p is 0.
  const std::size_t rank = std::max<std::size_t>((p * v.size() + 99) / 100, 1);
  return v[rank - 1];
}

// Finds the first row whose key holds value, or gives nullptr. The result points into table, so
// the document must outlive it. A row without the key reads as an empty string, but one holding a
// number there would throw.
const Json* Row(const Json& table, const std::string& key, const std::string& value) {
  for (const Json& row : table) {
    if (row.value(key, std::string()) == value) return &row;
  }
  return nullptr;
}

// The expected figures are recomputed from the same command list that was encoded, so the
// program's reading and its arithmetic are checked together.
TEST(StatsFormatsTest, JsonAndCsvEqualARecount) {
  TempDir dir;
  const std::vector<Cmd> commands = Commands();
  testsupport::WriteFile(dir.File("u001"), EncodedLog(commands));
  const ProcessResult r = Logview({"stats", dir.File("u001"), "--format", "json", "--group",
                                   "total,command,reason", "--by-time", "10s"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // With exceptions turned off, bad output gives a discarded value, and the next check can print
  // what the program wrote.
  const Json doc = Json::parse(r.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  EXPECT_EQ(doc.at("schema"), 1);
  // The 45 commands plus the user start and the user end.
  EXPECT_EQ(doc.at("events"), 47);
  EXPECT_EQ(doc.at("first_start_epoch"), kT0);
  // Measured to the user end at 100 s; the last command starts at 88 s.
  EXPECT_EQ(doc.at("span_seconds"), 100);
  EXPECT_EQ(doc.at("bucket_seconds"), 10);
  const Json& tables = doc.at("tables");
  for (const char* name : {"send", "recv", "erecv"}) {
    SCOPED_TRACE(name);
    std::vector<long> durations;
    long failed = 0;
    for (const Cmd& c : commands) {
      if (std::string(c.name) != name) continue;
      durations.push_back(c.duration);
      failed += c.failed;
    }
    const Json* row = Row(tables.at("command"), "name", name);
    ASSERT_NE(row, nullptr) << tables.at("command");
    // The type needs its own check, because the JSON library finds 15 and 15.0 equal.
    EXPECT_TRUE(row->at("commands").is_number_integer());
    EXPECT_EQ(row->at("commands"), static_cast<long>(durations.size()));
    EXPECT_EQ(row->at("failed_commands"), failed);
    EXPECT_EQ(row->at("p50"), Nearest(durations, 50));
    EXPECT_EQ(row->at("p90"), Nearest(durations, 90));
    EXPECT_EQ(row->at("p99"), Nearest(durations, 99));
    // With 2 of 15 failed this is 13.3333..., so the tolerance leaves room for rounded digits.
    EXPECT_NEAR(row->at("fail_pct").get<double>(), 100.0 * failed / durations.size(), 1e-4);
  }
  // by_time: ten buckets of 10 s and the one holding the user end.
  const Json& series = tables.at("by_time");
  ASSERT_EQ(series.size(), 11u) << series;
  for (std::size_t b = 0; b < series.size(); ++b) {
    std::vector<long> durations;
    long failed = 0;
    for (const Cmd& c : commands) {
      // A command belongs to the bucket it starts in, however long it runs. Buckets 0 to 8 get
      // five commands each; 9 and 10 get none, yet must be listed with zero counts and the user
      // still active.
      if (c.start / 10 != static_cast<long>(b)) continue;
      durations.push_back(c.duration);
      failed += c.failed;
    }
    SCOPED_TRACE(b);
    const Json& row = series[b];
    EXPECT_EQ(row.at("start_epoch"), kT0 + 10 * static_cast<long>(b));
    EXPECT_EQ(row.at("commands"), static_cast<long>(durations.size()));
    EXPECT_EQ(row.at("failed"), failed);
    EXPECT_EQ(row.at("active_users"), 1);
    EXPECT_EQ(row.at("p90"), Nearest(durations, 90));
    EXPECT_NEAR(row.at("commands_per_s").get<double>(), durations.size() / 10.0, 1e-9);
  }
  // Per command name the buckets it started in.
  std::map<std::pair<std::string, long>, long> named;
  // Counts commands by name and bucket. Five commands in a row cover all three names, so the nine
  // filled buckets give 27 pairs.
  for (const Cmd& c : commands) ++named[std::make_pair(std::string(c.name), c.start / 10)];
  const Json& per_name = tables.at("by_time_command");
  ASSERT_EQ(per_name.size(), named.size());
  for (const Json& row : per_name) {
    const long bucket = (row.at("start_epoch").get<long>() - kT0) / 10;
    // A pair that was not counted reads as 0 through the map, so a row for a bucket without that
    // command fails here.
    EXPECT_EQ(row.at("commands"), named[std::make_pair(row.at("command"), bucket)]) << row;
  }

  // CSV: the same tables, one block each.
  const ProcessResult csv = Logview(
      {"stats", dir.File("u001"), "--format", "csv", "--group", "command", "--by-time", "10s"});
  ASSERT_EQ(csv.exit_status, 0) << csv.err;
  // Counts the CSV lines by their first field: "table" on each block's header line, the table's
  // name on its rows. A line without a comma counts whole.
  std::map<std::string, long> lines;
  std::istringstream in(csv.out);
  std::string line;
  while (std::getline(in, line)) ++lines[line.substr(0, line.find(','))];
  EXPECT_EQ(lines["table"], 4);  // input, command, by_time, by_time_command
  EXPECT_EQ(lines["command"], 3);
  EXPECT_EQ(lines["by_time"], 11);
  EXPECT_EQ(lines["by_time_command"], static_cast<long>(named.size()));
  // The leading newline ties the match to the start of a line.
  EXPECT_NE(csv.out.find("\ncommand,send,15,"), std::string::npos) << csv.out;
}

TEST(StatsFormatsTest, OutputFileAndBadOptions) {
  TempDir dir;
  testsupport::WriteFile(dir.File("u001"), EncodedLog(Commands()));
  const ProcessResult plain = Logview({"stats", dir.File("u001"), "--format", "json"});
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  // The run without --output is the reference: the file must hold the same bytes, and standard
  // output must stay empty.
  ProcessResult r =
      Logview({"stats", dir.File("u001"), "--format", "json", "--output", dir.File("s.json")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(testsupport::ReadFile(dir.File("s.json")), plain.out);
  // The directory does not exist, so the file cannot be created; the message has to name the path.
  r = Logview({"stats", dir.File("u001"), "--output", dir.File("missing/s.txt")});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("missing/s.txt"), std::string::npos) << r.err;
  const struct {
    std::vector<std::string> args;
    const char* message;
  } bad[] = {
      {{"--format", "xml"}, "'xml'"},
      {{"--group", "users"}, "'users'"},
      {{"--sort", "p95"}, "'p95'"},
      {{"--by-time", "10q"}, "'10q'"},
  };
  // Each case adds one bad value to an otherwise valid call, and the message must quote that
  // value.
  for (const auto& b : bad) {
    std::vector<std::string> args = {"stats", dir.File("u001")};
    args.insert(args.end(), b.args.begin(), b.args.end());
    r = Logview(args);
    EXPECT_EQ(r.exit_status, 2) << b.message;
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  }
}

// The default tables: totals, agents, commands by count, reasons by count,
// the ten users with most failures; no VP table.
TEST(StatsFormatsTest, DefaultTables) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 13, 60, 9, true));
  // Asking for every group gives the full tables against which the default ones are compared.
  const ProcessResult every = Logview(
      {"stats", dir.path(), "--format", "json", "--group", "total,agent,user,command,reason,vp"});
  const ProcessResult shown = Logview({"stats", dir.path(), "--format", "json"});
  ASSERT_EQ(every.exit_status, 0) << every.err;
  ASSERT_EQ(shown.exit_status, 0) << shown.err;
  const Json all = Json::parse(every.out).at("tables");
  const Json def = Json::parse(shown.out).at("tables");
  // The tables in the order shown.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(shown.out).at("tables");
  // Json sorts object keys and would lose the printed order, so the keys are taken from the
  // ordered variant.
  std::vector<std::string> keys;
  for (const auto& t : ordered.items()) keys.push_back(t.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"total", "agent", "command", "reason", "user"}));
  ASSERT_EQ(all.at("user").size(), 13u);
  // The ten: most failures first, at equal failures in name order.
  std::vector<std::pair<long, std::string>> users;
  for (const Json& u : all.at("user")) {
    // The count is negated so that one ascending sort puts most failures first and, at equal
    // counts, names in ascending order.
    users.emplace_back(-u.at("failed").get<long>(), u.at("name").get<std::string>());
  }
  std::sort(users.begin(), users.end());
  // Three of the 13 users must be left out; stopping here also keeps the indexing below within
  // range.
  ASSERT_EQ(def.at("user").size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(def.at("user")[i].at("name"), users[i].second);
  for (const char* table : {"command", "reason"}) {
    SCOPED_TRACE(table);
    const char* count = std::string(table) == "command" ? "commands" : "failed";
    // Equal sizes show that these two tables, unlike the users, are not cut short.
    ASSERT_EQ(def.at(table).size(), all.at(table).size());
    for (std::size_t i = 1; i < def.at(table).size(); ++i) {
      EXPECT_GE(def.at(table)[i - 1].at(count), def.at(table)[i].at(count));
    }
  }
  // The sum of the reasons is the failed events of the whole input.
  long failed = 0;
  for (const Json& r : def.at("reason")) failed += r.at("failed").get<long>();
  EXPECT_EQ(failed, def.at("total")[0].at("failed"));
}

// Runs diff and parses its JSON. The exit status is handed back unchecked, since a tripped gate
// gives 1 and still prints a full document. On unparsable output the test fails and the caller
// gets a discarded value, on which at() throws.
Json DiffJson(const std::vector<std::string>& args, int* status) {
  const ProcessResult r = Logview(args);
  *status = r.exit_status;
  const Json doc = Json::parse(r.out, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << r.out << r.err;
  return doc;
}

TEST(DiffCommandTest, SameRunShowsNoChange) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 3, 60, 4, true));
  int status = -1;
  // No gate may trip on equal inputs, not even mean>0, whose limit is exactly the change found.
  const Json doc = DiffJson({"diff", dir.path(), dir.path(), "--format", "json", "--fail-on",
                             "p90>+20%,fail%>+1,all:throughput<-10%,mean>0"},
                            &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(doc.at("gates_tripped"), 0);
  const Json& changes = doc.at("tables").at("changes");
  // Without this an empty table would pass the loop below unnoticed.
  EXPECT_GT(changes.size(), 7u);  // the test's and some command names'
  for (const Json& c : changes) {
    EXPECT_EQ(c.at("change"), 0) << c;
    EXPECT_EQ(c.at("change_pct"), 0) << c;
    EXPECT_EQ(c.at("base"), c.at("new")) << c;
  }
  EXPECT_TRUE(doc.at("tables").at("tripped").empty());
}

TEST(DiffCommandTest, SlowedCommandTripsTheGate) {
  TempDir dir;
  const std::vector<Cmd> base = Commands();
  // Only the durations of recv differ between the two logs; starts, names and failures stay the
  // same. The last recv starts at 86 s, so even 9 + 5 s more ends no later than the user end at
  // 100 s.
  std::vector<Cmd> slowed = base;
  for (Cmd& c : slowed) {
    if (std::string(c.name) == "recv") c.duration += 5;
  }
  testsupport::WriteFile(dir.File("base"), EncodedLog(base));
  testsupport::WriteFile(dir.File("new"), EncodedLog(slowed));
  int status = -1;
  const Json doc = DiffJson({"diff", dir.File("base"), dir.File("new"), "--format", "json",
                             "--fail-on", "p90>+20%,fail%>+1"},
                            &status);
  EXPECT_EQ(status, 1);
  std::vector<long> before, after;
  for (const Cmd& c : base) {
    if (std::string(c.name) == "recv") before.push_back(c.duration);
  }
  // Adding the same 5 s to each value keeps their order, so p90 rises by exactly 5. From a base of
  // at most 9 s that is over 55 percent, well past the gate's 20.
  for (long d : before) after.push_back(d + 5);
  const Json& tripped = doc.at("tables").at("tripped");
  ASSERT_FALSE(tripped.empty());
  bool recv_p90 = false;
  for (const Json& t : tripped) {
    EXPECT_EQ(t.at("gate"), "p90>+20%") << t;  // no failure rate changed
    // The slowed commands are also part of "all", so that row may trip too, but only recv is
    // required to.
    EXPECT_TRUE(t.at("name") == "recv" || t.at("name") == "all") << t;
    if (t.at("name") == "recv") {
      recv_p90 = true;
      EXPECT_EQ(t.at("base"), Nearest(before, 90));
      EXPECT_EQ(t.at("new"), Nearest(after, 90));
    }
  }
  // The loop alone would pass if just "all" had tripped.
  EXPECT_TRUE(recv_p90) << tripped;
  // Unchanged command names show no change.
  for (const Json& c : doc.at("tables").at("changes")) {
    if (c.at("name") == "send") {
      EXPECT_EQ(c.at("change"), 0) << c;
    }
  }
  // A gate on another command does not trip; text and csv carry the same.
  ProcessResult r =
      Logview({"diff", dir.File("base"), dir.File("new"), "--fail-on", "send:p90>+20%"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  r = Logview({"diff", dir.File("base"), dir.File("new"), "--fail-on", "recv:p90>+1"});
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_NE(r.out.find("gates tripped"), std::string::npos) << r.out;
  r = Logview(
      {"diff", dir.File("base"), dir.File("new"), "--format", "csv", "--fail-on", "recv:p90>+1"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.out.find("\ntripped,recv:p90>+1,recv,p90,"), std::string::npos) << r.out;
  // A malformed gate gives 2, as does the missing input below, which keeps errors apart from the 1
  // of a tripped gate.
  r = Logview({"diff", dir.File("base"), dir.File("new"), "--fail-on", "p90>>1"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("'p90>>1'"), std::string::npos) << r.err;
  r = Logview({"diff", dir.File("base"), dir.File("nothing")});
  EXPECT_EQ(r.exit_status, 2);
}

}  // namespace
