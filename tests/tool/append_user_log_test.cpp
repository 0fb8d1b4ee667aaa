// append_user_log: the per-user write of the merge, whose failures the
// process tests cannot reach before a user log is merged.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"
#include "tool/fixlog_agent.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

AgentLogOutputs Outputs(const std::string& log_path, const std::string& index_path) {
  AgentLogOutputs out;
  out.log = std::fopen(log_path.c_str(), "wb");
  out.index = std::fopen(index_path.c_str(), "w+");
  std::snprintf(out.log_name, sizeof out.log_name, "u07");
  std::snprintf(out.index_name, sizeof out.index_name, "c07");
  return out;
}

TEST(AppendUserLogTest, WritesTheBytesFlushedAndTheIndexLine) {
  TempDir dir;
  AgentLogOutputs out = Outputs(dir.File("u07"), dir.File("c07"));
  ASSERT_NE(out.log, nullptr);
  ASSERT_NE(out.index, nullptr);
  const std::string log =
      "abc\xff"
      "def";
  append_user_log(out, "u001", log.data(), 3);
  append_user_log(out, "u002", log.data() + 4, 3);
  // Flushed after every user: readable before the file is closed.
  EXPECT_EQ(ReadFile(dir.File("u07")), "abcdef");
  std::fclose(out.log);
  std::fclose(out.index);
  EXPECT_EQ(ReadFile(dir.File("c07")), "u001 3\nu002 3\n");
}

TEST(AppendUserLogDeathTest, FailedAgentLogWriteIsFatal) {
  TempDir dir;
  const std::string bytes(100, 'x');
  EXPECT_EXIT(
      {
        AgentLogOutputs out = Outputs("/dev/full", dir.File("c07"));
        if (out.log == nullptr || out.index == nullptr) std::exit(2);
        append_user_log(out, "u001", bytes.data(), static_cast<long>(bytes.size()));
      },
      ::testing::ExitedWithCode(1), "Error writing to agent log file: u07\n");
}

}  // namespace
