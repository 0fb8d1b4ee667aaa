// Process tests of logview on what loggen and fixlog_agent write: the
// command line, the JSON of every event, the tree, the catalog's texts, the
// output check.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/logview/logview_test_util.h"

namespace {

using logviewtest::Logview;
using testsupport::ProcessResult;
using testsupport::TempDir;
using Json = nlohmann::json;

std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    Json j = Json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << line;
    lines.push_back(j);
  }
  return lines;
}

// The tree's event lines: identifier -> indentation level.
std::map<std::string, int> TreeDepths(const std::string& out) {
  std::map<std::string, int> depths;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) continue;
    const std::size_t first = line.find_first_not_of(' ');
    const std::string id = line.substr(first, line.find(' ', first) - first);
    depths[id] = static_cast<int>(first / 2);
  }
  return depths;
}

// What a JSON line shows of an event apart from where it sits: equal for an
// event read from a user's own log and from the merged agent log.
Json Shown(Json e) {
  for (const char* key : {"id", "parent", "depth", "offset", "agent", "user"}) e.erase(key);
  return e;
}

// The BLOB texts ("<...>") of the tree's event lines, per log (the name in
// the "== ... log NAME (" header).
std::map<std::string, std::vector<std::string>> TreeBlobTexts(const std::string& out) {
  std::map<std::string, std::vector<std::string>> texts;
  std::istringstream in(out);
  std::string line, log;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) {
      const std::size_t at = line.find(" log ") + 5;
      log = line.substr(at, line.find(' ', at) - at);
    } else if (const std::size_t at = line.find("  <"); at != std::string::npos) {
      texts[log].push_back(line.substr(at + 2));
    }
  }
  return texts;
}

TEST(LogviewCommandLineTest, UsageVersionAndUnreadableInput) {
  TempDir dir;
  testsupport::WriteFile(dir.File("junk"), std::string(100, 'x'));
  testsupport::WriteFile(dir.File("c01"), "1\nu001 10\n");  // index without agent log
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out_part, err_part;
  } cases[] = {
      {{"--version"}, 0, "logview ", ""},
      {{"--help"}, 0, "verify", ""},
      {{}, 2, "", "A subcommand is required"},
      {{"bogus", "x"}, 2, "", ""},
      {{"json"}, 2, "", "PATH is required"},
      {{"tree", "--depth", "-1", dir.path()}, 2, "", "--depth"},
      {{"json", "--property", "novalue", dir.File("junk")}, 2, "", "NAME=VALUE"},
      {{"json", dir.File("missing")}, 2, "", "no such file or directory"},
      {{"verify", dir.File("junk")}, 2, "", "not a log file"},
      {{"stats", dir.path()}, 2, "", "not an agent directory"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    const ProcessResult r = Logview(c.args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out_part), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
}

// The keys of every JSON line by default, always present.
const char* const kJsonKeys[] = {
    "agent",       "user",        "id",         "parent",  "depth",    "type",
    "type_name",   "category",    "result",     "reason",  "start",    "end",
    "start_epoch", "end_epoch",   "duration",   "command", "protocol", "command_id",
    "data_length", "description", "properties", "blob"};

TEST(LogviewUserLogTest, JsonTreeAndCatalogTexts) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 2, 40, 5, false));
  const std::string log = dir.File("u001");

  const ProcessResult json = Logview({"json", log});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  const std::vector<Json> events = JsonLines(json.out);
  ASSERT_EQ(events.size(), 40u);  // loggen's count: the start record is not an event
  const std::vector<Json> placed = JsonLines(Logview({"json", "--fields", "all", log}).out);
  ASSERT_EQ(placed.size(), events.size());
  std::map<std::string, int> depth_of;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Json& e = events[i];
    for (const char* key : kJsonKeys) EXPECT_TRUE(e.contains(key)) << key << " in " << e;
    EXPECT_EQ(e.size(), std::size(kJsonKeys)) << e;
    EXPECT_EQ(e["user"], "u001");
    EXPECT_TRUE(e["agent"].is_null());
    EXPECT_EQ(e["id"], "u001-" + std::to_string(placed[i]["offset"].get<long>()));
    EXPECT_EQ(placed[i].size(), std::size(kJsonKeys) + 3);  // offset, size, index
    EXPECT_EQ(e["duration"], e["end_epoch"].get<long>() - e["start_epoch"].get<long>());
    if (e["parent"].is_null()) {
      EXPECT_EQ(e["depth"], 0);
    } else {
      ASSERT_EQ(depth_of.count(e["parent"]), 1u) << "parent before its children";
      EXPECT_EQ(e["depth"], depth_of[e["parent"]] + 1);
    }
    depth_of[e["id"]] = e["depth"];
  }
  // loggen's shape: configuration, the user's level, its end.
  EXPECT_EQ(events.front()["type"], 1);
  EXPECT_EQ(events[1]["type"], 12);
  EXPECT_EQ(events[1]["type_name"], "User start");
  EXPECT_EQ(events[1]["category"], 2);
  EXPECT_EQ(events[1]["blob"]["code"], 43);
  EXPECT_EQ(events.back()["type_name"], "User end");
  EXPECT_EQ(events.back()["depth"], 1);  // the end record is the level's last child
  int commands = 0;
  for (const Json& e : events) {
    if (e["type"] == 40 || e["type"] == 49) {
      ++commands;
      EXPECT_EQ(e["depth"], 2);  // inside a script inside the user
      EXPECT_EQ(e["command"], e["properties"]["Command"]);
      EXPECT_TRUE(e["protocol"].is_string()) << e;
      EXPECT_TRUE(e["data_length"].is_number_integer()) << e;
      EXPECT_TRUE(e["blob"]["value_a"].is_number_integer()) << e;
      EXPECT_FALSE(e["blob"].contains("command")) << "a key of its own at the top";
    } else {
      EXPECT_TRUE(e["command"].is_null()) << e;
    }
    if (e["type"] == 20) {
      EXPECT_EQ(e["type_name"], "Verification point");
      EXPECT_TRUE(e["properties"]["_QEL37"].is_string()) << e;
      EXPECT_TRUE(e["blob"].is_null());
    }
  }
  EXPECT_GT(commands, 10);

  // The tree follows the records' links; its shape is the one the JSON
  // gives from the event types.
  const ProcessResult tree = Logview({"tree", log});
  ASSERT_EQ(tree.exit_status, 0) << tree.err;
  EXPECT_EQ(TreeDepths(tree.out), depth_of);
  EXPECT_NE(tree.out.find("User start  [User]  Pass"), std::string::npos) << tree.out;
  EXPECT_EQ(tree.out.find('\033'), std::string::npos) << "colour on a file";

  const ProcessResult shallow = Logview({"tree", "--depth", "1", log});
  for (const auto& entry : TreeDepths(shallow.out)) EXPECT_LE(entry.second, 1);
  // The subtree of the first script: its start, its body, its end.
  std::string script;
  for (const Json& e : events) {
    if (e["type"] == 14 && script.empty()) script = e["id"];
  }
  const std::map<std::string, int> subtree =
      TreeDepths(Logview({"tree", "--from", script, log}).out);
  ASSERT_FALSE(subtree.empty());
  EXPECT_EQ(subtree.at(script), 0);
  for (const auto& entry : subtree) EXPECT_EQ(entry.second, entry.first == script ? 0 : 1);

  // Without a catalog the numbers stand in for the texts.
  const ProcessResult bare = Logview({"json", log}, {"KOVA_KVHOME=" + dir.File("nowhere")});
  ASSERT_EQ(bare.exit_status, 0) << bare.err;
  EXPECT_EQ(JsonLines(bare.out)[1]["type_name"], "12");
  // The catalog of the build tree named explicitly.
  const ProcessResult named = Logview({"json", log}, {"KOVA_KVHOME=" FIXLOG_CATALOG_HOME});
  EXPECT_EQ(JsonLines(named.out)[1]["type_name"], "User start");
}

// Each filter shows exactly the events of the unfiltered JSON that the
// predicate picks; the stats of a filter count the same events.
TEST(LogviewFilterTest, FiltersPickTheEventsTheyName) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 1, 120, 9, false));
  const std::string log = dir.File("u001");
  const std::vector<Json> all = JsonLines(Logview({"json", log}).out);
  ASSERT_EQ(all.size(), 120u);
  auto command = [](const Json& e) -> std::string {
    return e["command"].is_null() ? "" : e["command"].get<std::string>();
  };
  auto protocol = [](const Json& e) -> std::string {
    return e["protocol"].is_null() ? "" : e["protocol"].get<std::string>();
  };
  auto has_property = [](const Json& e, const std::string& name, const std::string& value) {
    return e["properties"].contains(name) && e["properties"][name] == value;
  };
  const struct {
    std::vector<std::string> args;
    std::function<bool(const Json&)> picks;
  } cases[] = {
      {{"--type", "40"}, [](const Json& e) { return e["type"] == 40; }},
      {{"--type", "40,49"}, [](const Json& e) { return e["type"] == 40 || e["type"] == 49; }},
      {{"--category", "5"}, [](const Json& e) { return e["category"] == 5; }},
      {{"--failed"}, [](const Json& e) { return e["result"] != 0; }},
      {{"--vp", "--result", "1"},
       [](const Json& e) { return e["type"] == 20 && e["result"] == 1; }},
      {{"--command", "recv", "--command", "send"},
       [&](const Json& e) { return command(e) == "recv" || command(e) == "send"; }},
      {{"--protocol", "http"}, [&](const Json& e) { return protocol(e) == "HTTP"; }},
      {{"--protocol", "HTTP", "--command", "http_send,http_recv"},
       [&](const Json& e) { return command(e) == "http_send" || command(e) == "http_recv"; }},
      {{"--protocol", "SQL", "--command", "http_send"}, nullptr},  // no such pair
      {{"--type", "40", "--failed"},
       [](const Json& e) { return e["type"] == 40 && e["result"] != 0; }},
      // Every event after the configuration event finds "Seed" there.
      {{"--property", "Seed=9"}, [](const Json&) { return true; }},
      {{"--property", "Line=20"}, [&](const Json& e) { return has_property(e, "Line", "20"); }},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> args = {"json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(log);
    const ProcessResult r = Logview(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> expected, got;
    for (const Json& e : all) {
      if (c.picks && c.picks(e)) expected.push_back(e["id"]);
    }
    for (const Json& e : JsonLines(r.out)) got.push_back(e["id"]);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(expected.empty(), !c.picks);
  }
  const ProcessResult bad = Logview({"stats", "--protocol", "carrier-pigeon", log});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_NE(bad.err.find("unknown protocol"), std::string::npos) << bad.err;
}

TEST(LogviewAgentDirectoryTest, EventsPerUserAndStats) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 3, 30, 8, true));
  // Records little-endian after a merge on a big-endian host, big-endian
  // after one on a little-endian host: read alike.
  const ProcessResult json = Logview({"json", dir.path()});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  std::map<std::string, int> per_user;
  for (const Json& e : JsonLines(json.out)) {
    EXPECT_EQ(e["agent"], 1);
    EXPECT_EQ(e["id"].get<std::string>().rfind("u01-", 0), 0u);
    ++per_user[e["user"]];
  }
  EXPECT_EQ(per_user, (std::map<std::string, int>{{"u001", 30}, {"u002", 30}, {"u003", 30}}));

  const ProcessResult stats = Logview({"stats", dir.path()});
  ASSERT_EQ(stats.exit_status, 0) << stats.err;
  EXPECT_NE(stats.out.find("agents: 1, logs: 3, events: 90"), std::string::npos) << stats.out;
  EXPECT_EQ(logviewtest::StatsRow(stats.out, "01/u002").at(1), "30") << stats.out;

  const ProcessResult only = Logview({"json", "--user", "u002", dir.path()});
  EXPECT_EQ(JsonLines(only.out).size(), 30u);
}

// The merge leaves an agent log's BLOB fields little-endian on either host
// (it converts them on a big-endian one), while a user's own log holds them
// in the order of the host that wrote it. Every event of every merged user
// shows what it shows in the user's own log; the data lengths are the agent
// log's bytes taken little-endian; the tree previews the same command data
// from the agent data file (at the user's data offset) as from the user's
// own data file, and names the data offsets the merge wrote.
TEST(LogviewAgentDirectoryTest, MergedBlobsReadAsTheUsersOwn) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 3, 40, 12, true));
  const std::string agent_log = testsupport::ReadFile(dir.File("u01"));
  std::map<long, logviewtest::Rec> records;
  for (const logviewtest::Rec& r :
       logviewtest::Records(agent_log, logviewtest::OrderOf(agent_log))) {
    records[r.offset] = r;
  }
  const ProcessResult json = Logview({"json", "--fields", "all", dir.path()});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  std::map<std::string, std::vector<Json>> merged;
  int lengths = 0;
  for (const Json& e : JsonLines(json.out)) {
    merged[e["user"]].push_back(Shown(e));
    if (e["data_length"].is_null()) continue;
    ASSERT_EQ(records.count(e["offset"]), 1u) << e;
    const logviewtest::Rec& r = records[e["offset"]];
    EXPECT_EQ(e["data_length"],
              logviewtest::Get32(agent_log, static_cast<std::size_t>(r.blob_at + 16),
                                 logviewtest::Order::kLittle));
    ++lengths;
  }
  EXPECT_GT(lengths, 10);

  const ProcessResult tree = Logview({"tree", dir.path()});
  ASSERT_EQ(tree.exit_status, 0) << tree.err;
  std::map<std::string, std::vector<std::string>> merged_texts = TreeBlobTexts(tree.out);
  long data_offset = 0;
  int previews = 0;
  for (const char* user : {"u001", "u002", "u003"}) {
    SCOPED_TRACE(user);
    std::vector<Json> own;
    for (const Json& e : JsonLines(Logview({"json", "--fields", "all", dir.File(user)}).out)) {
      own.push_back(Shown(e));
    }
    EXPECT_EQ(merged[user], own);

    std::vector<std::string> own_texts = TreeBlobTexts(Logview({"tree", dir.File(user)}).out)[user];
    std::vector<std::string>& texts = merged_texts[user];
    ASSERT_EQ(texts.size(), own_texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::size_t at = texts[i].find(" data offset ");
      if (texts[i].find("(code 43)") != std::string::npos && at != std::string::npos) {
        EXPECT_EQ(texts[i].substr(at), " data offset " + std::to_string(data_offset) + ">");
        texts[i].erase(at);
        own_texts[i].erase(own_texts[i].find(" data offset "));
      }
      if (texts[i].find(" \"") != std::string::npos) ++previews;
    }
    EXPECT_EQ(texts, own_texts);
    std::string data = user;
    data[0] = 'd';
    data_offset += static_cast<long>(testsupport::ReadFile(dir.File(data)).size());
  }
  EXPECT_GT(previews, 10);
}

// A distributed test: two agents merged and joined under one main log,
// read through CLog as one tree.
TEST(LogviewMultiAgentTest, WholeTestAsOneTree) {
  TempDir dir;
  const std::string test = dir.File("test");
  ASSERT_NO_FATAL_FAILURE(
      logviewtest::MakeTest(test, 2, {"--users", "2", "--events", "25", "--seed", "4"}));
  const std::string main = test + "/main";

  const ProcessResult json = Logview({"json", main});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  const std::vector<Json> events = JsonLines(json.out);
  std::map<std::pair<int, std::string>, std::vector<Json>> per_user;
  std::map<std::string, int> depth_of;
  std::string test_start;
  for (const Json& e : events) {
    for (const char* key : kJsonKeys) EXPECT_TRUE(e.contains(key)) << key;
    depth_of[e["id"]] = e["depth"];
    if (e["agent"].is_null()) {
      EXPECT_EQ(e["user"], "main");
      if (e["type"] == 5) test_start = e["id"];
      continue;
    }
    per_user[{e["agent"].get<int>(), e["user"].get<std::string>()}].push_back(Shown(e));
    // A user's root events stand in their insert event's place: below the
    // test start.
    if (e["depth"] == 1) {
      EXPECT_EQ(e["parent"], test_start);
    }
  }
  // Per user, the events of the user's own log in its agent directory, with
  // the same values (BLOBs included: little-endian in the agent logs).
  for (int agent = 1; agent <= 2; ++agent) {
    for (const char* user : {"u001", "u002"}) {
      const std::string own = test + "/agent0" + std::to_string(agent) + "/" + user;
      std::vector<Json> own_events;
      for (const Json& e : JsonLines(Logview({"json", own}).out)) own_events.push_back(Shown(e));
      EXPECT_EQ((per_user[{agent, user}]), own_events) << agent << " " << user;
    }
  }
  EXPECT_EQ(per_user.size(), 4u);

  const ProcessResult tree = Logview({"tree", main});
  ASSERT_EQ(tree.exit_status, 0) << tree.err;
  EXPECT_EQ(TreeDepths(tree.out), depth_of);

  const ProcessResult stats = Logview({"stats", main});
  ASSERT_EQ(stats.exit_status, 0) << stats.err;
  EXPECT_EQ(logviewtest::StatsRow(stats.out, "all").at(1), std::to_string(events.size()));
  EXPECT_EQ(logviewtest::StatsRow(stats.out, "02/u002").at(1),
            std::to_string(per_user[{2, "u002"}].size()));

  const ProcessResult verify = Logview({"verify", main});
  EXPECT_EQ(verify.exit_status, 0) << verify.out;
  EXPECT_NE(verify.out.find("2 agent(s), 5 log(s)"), std::string::npos) << verify.out;
}

TEST(LogviewOutputTest, OutputThatCannotBeWrittenFails) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 1, 20, 2, false));
  // Lines of more than one block, written past the buffers, on one thread
  // and from tasks.
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.File("big"), 3, 300, 2, true));
  // A shell redirects the output to /dev/full; an emulated test process
  // cannot start the host's shell.
  if (!std::string(FIXLOG_EMULATOR).empty()) GTEST_SKIP() << "needs a native shell";
  for (const std::string& input :
       {dir.File("u001"), " --jobs 1 " + dir.File("big"), " --jobs 3 " + dir.File("big")}) {
    testsupport::ProcessOptions options;
    options.args = {"/bin/sh", "-c", std::string(LOGVIEW_PATH) + " json " + input + " > /dev/full"};
    options.env = {"KOVA_KVHOME"};
    const ProcessResult r = testsupport::RunProcess(options);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 2) << input;
    EXPECT_NE(r.err.find("writing the output failed"), std::string::npos) << r.err;
  }
}

}  // namespace

// The colour options reach the output: escape sequences only when asked for
// (the tests' output is a pipe, where auto gives plain text).
TEST(LogviewColorTest, ColorOptionsReachTheOutput) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 1, 30, 3, true));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool colour;
  };
  const Case cases[] = {
      {{"verify"}, {}, false},
      {{"--color=auto", "verify"}, {"TERM=xterm"}, false},
      {{"--color=always", "verify"}, {}, true},
      {{"--color=always", "verify"}, {"TERM=dumb"}, true},
      {{"--color=never", "verify"}, {}, false},
      {{"--no-color", "verify"}, {}, false},
      {{"--color=always", "tree"}, {}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(dir.path());
    std::vector<std::string> env = c.env;
    env.push_back("KOVA_KVHOME");
    const ProcessResult r = logviewtest::Logview(args, env);
    ASSERT_EQ(r.exit_status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out.find("\033[") != std::string::npos, c.colour) << c.args[0] << "\n" << r.out;
  }
}
