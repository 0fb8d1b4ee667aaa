// `logview report` run as a program on loggen output: every figure of the
// page against `logview stats` of the same input (a multi-agent test, an
// agent directory, a user log), the page's self-containment, and the
// outputs it refuses.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/logview/logview_test_util.h"

namespace {

using logviewtest::Logview;
using logviewtest::StatsRow;
using testsupport::ProcessResult;
using testsupport::TempDir;
using Rows = std::vector<std::vector<std::string>>;

std::string StripTags(const std::string& html) {
  std::string text;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') in_tag = true;
    if (!in_tag) text += c;
    if (c == '>') in_tag = false;
  }
  // Counts are shown with thousands separators ("3,600,002").
  if (!text.empty() && text.find_first_not_of("0123456789,") == std::string::npos) {
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  }
  return text;
}

// The text of the element with id="id" (its tags stripped).
std::string ById(const std::string& page, const std::string& id) {
  const std::size_t at = page.find("id=\"" + id + "\"");
  if (at == std::string::npos) return "(no " + id + ")";
  const std::size_t open = page.find('>', at) + 1;
  return StripTags(page.substr(open, page.find("</", open) - open));
}

// The cells of the body rows of the table with id="id".
Rows TableRows(const std::string& page, const std::string& id) {
  Rows rows;
  const std::size_t at = page.find("<table id=\"" + id + "\"");
  if (at == std::string::npos) return rows;
  const std::string table = page.substr(at, page.find("</table>", at) - at);
  std::size_t pos = table.find("<tbody>");
  while ((pos = table.find("<tr", pos)) != std::string::npos) {
    if (table.compare(pos, 4, "<tr>") != 0 && table.compare(pos, 4, "<tr ") != 0) {
      ++pos;
      continue;
    }
    const std::size_t end = table.find("</tr>", pos);
    const std::string row = table.substr(pos, end - pos);
    std::vector<std::string> cells;
    std::size_t cell = 0;
    while ((cell = row.find("<td", cell)) != std::string::npos) {
      const std::size_t open = row.find('>', cell) + 1;
      const std::size_t close = row.find("</td>", open);
      cells.push_back(StripTags(row.substr(open, close - open)));
      cell = close;
    }
    rows.push_back(cells);
    pos = end;
  }
  return rows;
}

// The rows of one table of `stats` output: the lines after the header line
// whose first word is `header`, up to the next blank line.
Rows StatsTable(const std::string& out, const std::string& header) {
  Rows rows;
  std::istringstream lines(out);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> row;
    std::string word;
    while (words >> word) row.push_back(word);
    if (!inside) {
      inside = !row.empty() && row[0] == header && line.find("events") != std::string::npos;
      continue;
    }
    if (row.empty()) break;
    rows.push_back(row);
  }
  return rows;
}

// Every table of `stats`, every row.
const char kEveryTable[] = "total,agent,user,command,reason,vp";

// The page's figures against those of `stats` on the same input.
void ExpectSameFigures(const std::string& page, const std::string& stats) {
  long agents = -1, logs = -1, events = -1;
  ASSERT_EQ(std::sscanf(stats.substr(stats.find("agents: ")).c_str(),
                        "agents: %ld, logs: %ld, events: %ld", &agents, &logs, &events),
            3)
      << stats;
  EXPECT_EQ(ById(page, "sum-agents"), std::to_string(agents));
  EXPECT_EQ(ById(page, "sum-logs"), std::to_string(logs));
  EXPECT_EQ(ById(page, "sum-events"), std::to_string(events));
  // all: events failed vp-pass vp-fail commands cmd-fail n min mean p50 p90 p99 max fail%
  const std::vector<std::string> all = StatsRow(stats, "all");
  ASSERT_EQ(all.size(), 15u) << stats;
  EXPECT_EQ(ById(page, "sum-failed"), all[2]);
  EXPECT_EQ(ById(page, "sum-vp-passed"), all[3]);
  EXPECT_EQ(ById(page, "sum-vp-failed"), all[4]);
  EXPECT_EQ(ById(page, "sum-commands"), all[5]);
  EXPECT_EQ(ById(page, "sum-failed-commands"), all[6]);

  // Commands: count failed failed% share min p50 p90 p99 max mean.
  const Rows commands = TableRows(page, "command-table");
  EXPECT_EQ(commands.size(), StatsTable(stats, "command").size());
  for (const auto& c : commands) {
    SCOPED_TRACE(c[0]);
    const std::vector<std::string> s = StatsRow(stats, c[0]);
    ASSERT_EQ(s.size(), 15u);
    EXPECT_EQ((std::vector<std::string>{c[1], c[2], c[5], c[6], c[7], c[8], c[9], c[10]}),
              (std::vector<std::string>{s[5], s[6], s[8], s[10], s[11], s[12], s[13], s[9]}));
  }

  // User logs per agent: events failed commands cmd-failed vp-passed vp-failed p50 p90 max.
  const Rows stats_users = StatsTable(stats, "user");
  std::size_t page_users = 0;
  for (const auto& u : stats_users) {
    SCOPED_TRACE(u[0]);
    const std::size_t slash = u[0].find('/');
    const std::string table =
        slash == std::string::npos ? "users-logs" : "users-" + u[0].substr(0, slash);
    const std::string name = slash == std::string::npos ? u[0] : u[0].substr(slash + 1);
    bool found = false;
    for (const auto& p : TableRows(page, table)) {
      if (p[0] != name) continue;
      found = true;
      EXPECT_EQ(
          (std::vector<std::string>{p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]}),
          (std::vector<std::string>{u[1], u[2], u[5], u[6], u[3], u[4], u[10], u[11], u[13]}));
    }
    EXPECT_TRUE(found) << "in " << table;
    page_users += found;
  }
  EXPECT_EQ(page_users, static_cast<std::size_t>(logs));
  // Users: the logs with a user start event (not the main log of a test).
  const std::size_t main_logs = StatsRow(stats, "main").empty() ? 0 : 1;
  EXPECT_EQ(ById(page, "sum-users"), std::to_string(stats_users.size() - main_logs));
  const Rows stats_agents = StatsTable(stats, "agent");
  EXPECT_EQ(stats_agents.size(), static_cast<std::size_t>(agents));
  for (const auto& a : stats_agents) {
    EXPECT_NE(page.find("id=\"agent-" + a[0] + "\""), std::string::npos) << a[0];
  }

  // VP types (stats: "NAME... passed failed") and failures by reason
  // ("NAME... count"), found by their names at the start of a line.
  auto last_words = [&](const std::string& name, std::size_t n) {
    const std::size_t at = stats.find("\n" + name + " ");
    if (at == std::string::npos) return std::string("(no " + name + ")");
    std::istringstream words(stats.substr(at + name.size() + 2, stats.find('\n', at + 1) - at));
    std::string w, joined;
    for (std::size_t i = 0; i < n && words >> w; ++i) joined += (i ? " " : "") + w;
    return joined;
  };
  const Rows vps = TableRows(page, "vp-table");
  EXPECT_FALSE(vps.empty());
  for (const auto& v : vps) EXPECT_EQ(last_words(v[1], 2), v[2] + " " + v[3]);
  const Rows reasons = TableRows(page, "failure-table");
  EXPECT_FALSE(reasons.empty());
  for (const auto& r : reasons) EXPECT_EQ(last_words(r[1], 1), r[2]);
}

// The page's series table against `stats --by-time auto --format json` of
// the same input: every bucket, every figure.
void ExpectSameSeries(const std::string& page, const std::string& json) {
  const Rows rows = TableRows(page, "series-table");
  const std::size_t at = json.find("\"by_time\": [");
  ASSERT_NE(at, std::string::npos) << json.substr(0, 400);
  const std::string series = json.substr(at, json.find(']', at) - at);
  const std::regex bucket(
      "\\{\\s*\"start\": \"[^\"]*\",\\s*\"start_epoch\": -?[0-9]+,\\s*\"commands\": ([0-9]+),"
      "\\s*\"commands_per_s\": ([0-9.e+-]+),\\s*\"failed\": ([0-9]+),\\s*\"error_pct\": "
      "([0-9.e+-]+),\\s*\"active_users\": (-?[0-9]+),\\s*\"p50\": ([0-9]+),\\s*\"p90\": "
      "([0-9]+),\\s*\"p99\": ([0-9]+)\\s*\\}");
  std::size_t i = 0;
  for (std::sregex_iterator m(series.begin(), series.end(), bucket), end; m != end; ++m, ++i) {
    ASSERT_LT(i, rows.size());
    const std::vector<std::string>& row = rows[i];
    ASSERT_EQ(row.size(), 9u);
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(row[1], (*m)[1]);
    EXPECT_NEAR(std::stod(row[2]), std::stod((*m)[2]), 0.0005);
    EXPECT_EQ(row[3], (*m)[3]);
    EXPECT_NEAR(std::stod(row[4]), std::stod((*m)[4]), 0.005);
    EXPECT_EQ((std::vector<std::string>{row[5], row[6], row[7], row[8]}),
              (std::vector<std::string>{(*m)[5], (*m)[6], (*m)[7], (*m)[8]}));
  }
  EXPECT_GT(i, 1u);
  EXPECT_EQ(i, rows.size());
}

TEST(LogviewReportTest, FiguresAgreeWithStats) {
  TempDir dir;
  const std::string test = dir.File("test");
  ProcessResult r = logviewtest::Run(
      LOGGEN_PATH, {"--agents", "3", "--users", "2", "--events", "80", "--seed", "6", test});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  for (const char* agent : {"01", "02", "03"}) {
    r = logviewtest::Run(FIXLOG_AGENT_PATH, {agent + 1}, {}, test + "/agent" + agent);
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }
  r = logviewtest::Run(LOGGEN_PATH, {"--join", "--agents", "3", test});
  ASSERT_EQ(r.exit_status, 0) << r.err;

  // The merged agent logs are big-endian, or little-endian after a merge on
  // a big-endian host: read alike.
  const struct {
    std::string path;
    const char* kind;
  } inputs[] = {
      {test + "/main", "(multi-file test)"},
      {test + "/agent02", "(agent directory)"},
      {test + "/agent03/u002", "(user log)"},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.path);
    const std::string page_path = dir.File("report.html");
    std::remove(page_path.c_str());
    const ProcessResult report = Logview({"report", input.path, "-o", page_path});
    const ProcessResult stats = Logview({"stats", input.path, "--group", kEveryTable});
    ASSERT_EQ(report.exit_status, 0) << report.err;
    ASSERT_EQ(stats.exit_status, 0) << stats.err;
    EXPECT_EQ(report.out, "");
    const std::string page = testsupport::ReadFile(page_path);
    EXPECT_NE(page.find(input.kind), std::string::npos);
    ExpectSameFigures(page, stats.out);
    const ProcessResult series =
        Logview({"stats", "--by-time", "auto", "--format", "json", input.path});
    ASSERT_EQ(series.exit_status, 0) << series.err;
    ExpectSameSeries(page, series.out);
    // Self-contained: every fetch forbidden, nothing that would fetch.
    EXPECT_NE(page.find("content=\"default-src 'none';"), std::string::npos);
    for (const char* word : {"<script", "<link", "<img", " src=", "url(", "://"}) {
      EXPECT_EQ(page.find(word), std::string::npos) << word;
    }
    // Links only to places on the page itself.
    for (std::size_t at = page.find(" href="); at != std::string::npos;
         at = page.find(" href=", at + 1)) {
      EXPECT_EQ(page.compare(at, 8, " href=\"#"), 0) << page.substr(at, 40);
    }
  }
}

// A log that stops early: the page of what was read, saying so, and status 1
// as for stats.
TEST(LogviewReportTest, DamagedLogIsReported) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 1, 60, 3, false));
  const std::string log = testsupport::ReadFile(dir.File("u001"));
  const std::vector<logviewtest::Rec> records =
      logviewtest::Records(log, logviewtest::OrderOf(log));
  ASSERT_GT(records.size(), 10u);
  // Cut inside a record half way.
  const std::size_t cut = static_cast<std::size_t>(records[records.size() / 2].offset + 5);
  testsupport::WriteFile(dir.File("cut"), log.substr(0, cut));
  const ProcessResult report = Logview({"report", dir.File("cut"), "-o", dir.File("r.html")});
  const ProcessResult stats = Logview({"stats", dir.File("cut"), "--group", kEveryTable});
  EXPECT_EQ(report.exit_status, 1) << report.err;
  EXPECT_EQ(stats.exit_status, 1) << stats.err;
  const std::string page = testsupport::ReadFile(dir.File("r.html"));
  EXPECT_EQ(ById(page, "damaged").rfind("1 logs could not be read to their end", 0), 0u);
  ExpectSameFigures(page, stats.out);
}

TEST(LogviewReportTest, OutputThatCannotBeWrittenFails) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 1, 20, 2, false));
  const std::string log = dir.File("u001");
  ProcessResult r = Logview({"report", log});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("--output is required"), std::string::npos) << r.err;

  r = Logview({"report", log, "-o", dir.File("missing/report.html")});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("cannot be written"), std::string::npos) << r.err;

  // A page that cannot be placed leaves the old file and no temporary file.
  const std::string taken = dir.File("taken");
  ASSERT_EQ(::mkdir(taken.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((taken + "/inside").c_str(), 0755), 0);
  r = Logview({"report", log, "-o", taken});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("cannot be replaced"), std::string::npos) << r.err;
  DIR* listing = ::opendir(dir.path().c_str());
  ASSERT_NE(listing, nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    EXPECT_EQ(std::string(entry->d_name).find(".tmp"), std::string::npos) << entry->d_name;
  }
  ::closedir(listing);

  const std::string emulator = FIXLOG_EMULATOR;
  const std::string command = (emulator.empty() ? "" : emulator + " ") + LOGVIEW_PATH + " report " +
                              log + " -o - > /dev/full";
  testsupport::ProcessOptions shell;  // the host's shell, never through the emulator
  shell.args = {"/bin/sh", "-c", command};
  r = testsupport::RunProcess(shell);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("standard output failed"), std::string::npos) << r.err;

  r = Logview({"report", log, "-o", "-"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("<!DOCTYPE html>", 0), 0u);
}

// A realistic test with one command planted slow and one planted failing
// often: the command table marks those two and no other, each for its own
// fault (a planted slow command times out often, so it may fail often too).
TEST(LogviewReportTest, MarksThePlantedSlowAndFailingCommands) {
  const struct {
    const char* slow;
    const char* failing;
    const char* seed;
  } cases[] = {{"keypress", "send", "3"}, {"sqlexec", "http_send", "5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.slow) + " slow, " + c.failing + " failing");
    TempDir dir;
    const std::string test = dir.File("test");
    ProcessResult r = logviewtest::Run(
        LOGGEN_PATH, {"--agents", "2", "--users", "5", "--profile", "realistic", "--duration",
                      "600", "--ramp-up", "60", "--slow-command", c.slow, "--failing-command",
                      c.failing, "--seed", c.seed, test});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    for (const char* agent : {"01", "02"}) {
      r = logviewtest::Run(FIXLOG_AGENT_PATH, {agent + 1}, {}, test + "/agent" + agent);
      ASSERT_EQ(r.exit_status, 0) << r.err;
    }
    r = logviewtest::Run(LOGGEN_PATH, {"--join", "--agents", "2", test});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string page_path = dir.File("report.html");
    r = Logview({"report", test + "/main", "-o", page_path});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string page = testsupport::ReadFile(page_path);
    std::map<std::string, std::string> marked;  // name -> its marks
    for (const auto& row : TableRows(page, "command-table")) {
      ASSERT_EQ(row.size(), 12u);
      if (!row[11].empty()) marked[row[0]] = row[11];
    }
    ASSERT_EQ(marked.size(), 2u) << page.substr(page.find("id=\"command-table\""), 4000);
    EXPECT_NE(marked[c.slow].find("slow"), std::string::npos) << marked[c.slow];
    EXPECT_EQ(marked[c.failing], "fails often");
  }
}

}  // namespace
