// The whole walk of loggen's multi-agent test: agents' working directories
// written by loggen, each merged by fixlog_agent, joined under one main log.
// The walk must meet and decode every protocol record that loggen wrote,
// counted here by structure kind against the users' own logs (read with the
// tests' own reading of the record format).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "loglib/util/coding.h"
#include "loglib/util/result_codes.h"
#include "logread/logread.h"
#include "tests/logread/logread_test_util.h"
#include "tests/logread/merged_test_log.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

// The structure kind of every BLOB in a user log, by the tests' own reading:
// records of EventSize bytes (big-endian short at 0) after the log start
// record, each with its BLOB section at the short at offset 24 (a short
// size, then the bytes), up to the terminator byte.
std::map<int, long> BlobKindsOfUserLog(const std::string& bytes) {
  std::map<int, long> kinds;
  std::size_t at = 0;
  bool start_record = true;
  while (at + 26 <= bytes.size()) {
    const char* r = bytes.data() + at;
    const long size = coding::DecodeShort(r);
    if (size < 26 || at + static_cast<std::size_t>(size) > bytes.size()) break;
    const char* blob = r + coding::DecodeShort(r + 24);
    const short blob_size = coding::DecodeShort(blob);
    if (!start_record && blob_size > 0) {
      ++kinds[get_struct_type(static_cast<unsigned char>(blob[2]))];
    }
    start_record = false;
    at += static_cast<std::size_t>(size);
  }
  EXPECT_EQ(at + 1, bytes.size()) << "the terminator byte follows the records";
  return kinds;
}

testsupport::ProcessResult RunTool(const char* program, const std::vector<std::string>& args,
                                   const std::string& working_dir = "") {
  return testsupport::RunProgram(FIXLOG_EMULATOR, program, args, working_dir, {"KV_FIXLOG_DEBUG"});
}

// loggen's multi-agent test of two agents (three users each): generated,
// every agent merged by fixlog_agent, joined under the main log by loggen.
// The same on every host: the merged records are read in either byte order,
// and the walk counts structure kinds (one byte), not multi-byte fields.
TEST(LoggenWalkTest, WholeWalkCountsEveryProtocolRecordByKind) {
  logreadtest::ResetReaderState();
  const testsupport::TempDir dir;
  const std::string test = dir.File("test");
  constexpr int kAgents = 2, kUsers = 3;
  testsupport::ProcessResult r =
      RunTool(LOGGEN_PATH, {"--agents", std::to_string(kAgents), "--users", std::to_string(kUsers),
                            "--events", "60", "--seed", "21", test});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::map<int, long> expected;
  for (int host = 1; host <= kAgents; ++host) {
    const std::string agent = "agent" + std::string(host < 10 ? "0" : "") + std::to_string(host);
    for (int u = 1; u <= kUsers; ++u) {
      const std::string own = agent + "/" + logreadtest::Numbered('u', u, 3);
      for (const auto& [kind, count] :
           BlobKindsOfUserLog(testsupport::ReadFile(test + "/" + own))) {
        expected[kind] += count;
      }
    }
    r = RunTool(FIXLOG_AGENT_PATH, {std::to_string(host)}, test + "/" + agent);
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }
  r = RunTool(LOGGEN_PATH, {"--join", "--agents", std::to_string(kAgents), test});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Every kind loggen writes is there.
  for (int kind = 1; kind <= 6; ++kind) EXPECT_GT(expected[kind], 0) << "kind " << kind;

  ASSERT_EQ(log_open((test + "/main").c_str()), 0);
  long total_users = 0;
  EXPECT_EQ(log_get_total_users(&total_users), 0);
  EXPECT_EQ(total_users, kAgents * kUsers);
  std::map<int, long> walked;
  char code = 0;
  unsigned short rc = 0;
  long steps = 0;
  while ((rc = log_get_next_event(&code)) == 0 && steps < 100000) {
    ++walked[get_struct_type(static_cast<unsigned char>(code))];
    ++steps;
  }
  EXPECT_EQ(rc, QEL_ERR_PAST_LOG_END);
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(log_close(), 0);
  logreadtest::ResetReaderState();
}

}  // namespace
