// The logical logs of an agent directory are found alike on one thread and
// on several, where the logs are walked ahead from the offsets the index
// gives: honest indexes, indexes whose lines name the wrong sizes, too few
// or too many lines, and agent logs cut or with bytes turned over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logview/input/input_kind.h"
#include "tests/logview/logview_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

// The logs and warnings of the agent whose index and log are given.
std::string LogsOf(const std::string& dir, const std::string& index, const std::string& log,
                   int jobs) {
  testsupport::WriteFile(dir + "/c01", index);
  testsupport::WriteFile(dir + "/u01", log);
  logview::AgentFiles agent;
  agent.index_path = dir + "/c01";
  agent.log_path = dir + "/u01";
  std::string error;
  EXPECT_TRUE(logview::ReadAgentIndex(agent.index_path, &agent, &error, jobs)) << error;
  std::string text;
  for (const logview::IndexedUser& user : agent.logs) {
    text += user.name + " " + std::to_string(user.start) + " " + std::to_string(user.size) + "\n";
  }
  for (const std::string& warning : agent.index_warnings) text += warning + "\n";
  return text;
}

// The index lines "name size" of `sizes`, under their count line.
std::string Index(const std::vector<long>& sizes) {
  std::string text = std::to_string(sizes.size()) + "\n";
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    text += "u00" + std::to_string(i + 1) + " " + std::to_string(sizes[i]) + "\n";
  }
  return text;
}

TEST(AgentIndexJobsTest, SameLogsOnOneThreadAndOnSeveral) {
  testsupport::TempDir dir;
  logviewtest::MakeAgentDirectory(dir.File("agent"), 6, 30, 5, true);
  const std::string log = testsupport::ReadFile(dir.File("agent/u01"));
  logview::AgentFiles honest;
  std::string error;
  ASSERT_TRUE(logview::ReadAgentIndex(dir.File("agent/c01"), &honest, &error)) << error;
  ASSERT_EQ(honest.logs.size(), 6u);
  std::vector<long> sizes;
  for (const logview::IndexedUser& user : honest.users) sizes.push_back(user.size);

  std::vector<long> shifted = sizes, short_first = sizes, fewer = sizes, more = sizes;
  shifted[1] += 100;
  shifted[2] -= 100;
  short_first[0] -= 1;
  fewer.pop_back();
  more.push_back(500);
  struct Case {
    const char* what;
    std::string index;
    std::string log;
  };
  std::vector<Case> cases = {
      {"honest", Index(sizes), log},
      {"sizes shifted", Index(shifted), log},
      {"first size short", Index(short_first), log},
      {"a line too few", Index(fewer), log},
      {"a line too many", Index(more), log},
      {"log cut", Index(sizes), log.substr(0, log.size() * 3 / 5)},
  };
  for (std::size_t at = 100; at < log.size(); at += log.size() / 23) {
    std::string flipped = log;
    flipped[at] = static_cast<char>(~flipped[at]);
    cases.push_back({"byte turned over", Index(sizes), flipped});
  }
  for (const Case& c : cases) {
    const std::string one = LogsOf(dir.path(), c.index, c.log, 1);
    for (const int jobs : {2, 4, 7}) {
      EXPECT_EQ(LogsOf(dir.path(), c.index, c.log, jobs), one) << c.what << ", jobs " << jobs;
    }
  }
}

}  // namespace
