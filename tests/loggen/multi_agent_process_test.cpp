// Process test of loggen's multi-agent test: agent directories written by
// loggen, merged by the real fixlog_agent, joined under a main log and walked
// as one tree through the library's Log* functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ProcessResult;
using testsupport::TempDir;

ProcessResult RunTool(const char* program, const std::vector<std::string>& args,
                      const std::string& working_dir = "") {
  return testsupport::RunProgram(FIXLOG_EMULATOR, program, args, working_dir, {"KV_FIXLOG_DEBUG"});
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Generates two agents of two users, merges both and joins them.
void BuildTest(const TempDir& dir) {
  ProcessResult r = RunTool(LOGGEN_PATH, {"--agents", "2", "--users", "2", "--events", "30",
                                          "--seed", "5", dir.File("test")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  for (const char* host : {"1", "2"}) {
    r = RunTool(FIXLOG_AGENT_PATH, {host}, dir.File(std::string("test/agent0") + host));
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }
  r = RunTool(LOGGEN_PATH, {"--join", "--agents", "2", dir.File("test")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
}

TEST(MultiAgentTest, WalksEveryMergedUserAsOneTree) {
  TempDir dir;
  BuildTest(dir);
  // Each merged agent log lies where the main log's bare names lead.
  EXPECT_TRUE(testsupport::FileExists(dir.File("test/agentlogfiles\\u01")));
  EXPECT_TRUE(testsupport::FileExists(dir.File("test/agentlogfiles\\u02")));
  EXPECT_EQ(testsupport::ReadFile(dir.File("test/agentlogfiles\\u02")),
            testsupport::ReadFile(dir.File("test/agent02/u02")));

  const ProcessResult r = RunTool(LOGGEN_PATH, {"--walk", "--agents", "2", dir.File("test")});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("4 users on 2 computers"), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find(
          "walk: 2 main log events, 120 agent log events, reached the end of the log [code 198]"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(CountOf(r.out, "  ok\n"), 4) << r.out;
  EXPECT_EQ(CountOf(r.out, "MISMATCH"), 0) << r.out;
  EXPECT_NE(r.out.find("u02    2     u002   user002"), std::string::npos) << r.out;
}

TEST(MultiAgentTest, ReportsWhatDoesNotFit) {
  TempDir dir;
  BuildTest(dir);
  // A user log that differs from what was merged: its own log is shorter.
  ProcessResult r =
      RunTool(LOGGEN_PATH, {"--users", "2", "--events", "20", "--seed", "9", dir.File("other")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  testsupport::WriteFile(dir.File("test/agent01/u002"),
                         testsupport::ReadFile(dir.File("other/u002")));
  r = RunTool(LOGGEN_PATH, {"--walk", "--agents", "2", dir.File("test")});
  EXPECT_EQ(r.exit_status, 1) << r.out;
  EXPECT_EQ(CountOf(r.out, "MISMATCH"), 1) << r.out;

  // An agent log missing where the main log names it: LogOpen fails with
  // the open's code.
  std::remove(dir.File("test/agentlogfiles\\u02").c_str());
  r = RunTool(LOGGEN_PATH, {"--walk", "--agents", "2", dir.File("test")});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("failed with code 174"), std::string::npos) << r.err;

  // Joining before the merge names what is missing.
  r = RunTool(LOGGEN_PATH, {"--agents", "1", dir.File("fresh")});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  r = RunTool(LOGGEN_PATH, {"--join", "--agents", "1", dir.File("fresh")});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("cannot read the index"), std::string::npos) << r.err;
}

}  // namespace
