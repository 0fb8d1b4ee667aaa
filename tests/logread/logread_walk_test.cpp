// The sequential reader over multi-file logs whose users were written
// through the library and merged by fixlog_agent (merged_test_log.h): each
// case a few users and a script of steps with what each step must give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "loglib/util/coding.h"
#include "logread/logread.h"
#include "tests/blob/blob_record_encoder.h"
#include "tests/logread/logread_test_util.h"
#include "tests/logread/merged_test_log.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using blobtest::Record;
using logreadtest::Event;
using logreadtest::ReaderSnapshot;
using logreadtest::TextOf;
using logreadtest::UserEvents;

// --- Protocol records (the tests' own encoder) ---------------------------------

std::string UserRecord(unsigned char code, const std::string& name) {
  return Record(code, 32)
      .U8(3, static_cast<unsigned>(name.size()))
      .I32(4, 1)
      .I32(20, 9)
      .Tail(name)
      .Bytes();
}
std::string EnvRecord(unsigned variable, int32_t value) {
  return Record(33, 8).U8(2, variable).I32(4, value).Bytes();
}
std::string ScriptRecord(const std::string& name, int32_t value_a) {
  return Record(35, 12).I32(4, value_a).Tail(name).Bytes();
}
std::string Kind1(const std::string& id) {
  return blobtest::Command(58, 1, 1).I32(4, 11).Tail(id).Bytes();  // "send"
}
std::string Kind3(int32_t value_h) {
  return blobtest::Command(78, 3, 4).I32(4, 33).I32(36, value_h).Tail("conn").Bytes();
}
std::string UserDefined(const std::string& id, const std::string& name) {
  return blobtest::Command(0, 2).Tail(id + std::string(1, '\0') + name).Bytes();
}

// A user's log: configuration, user start, an environment variable, a named
// script of a kind 3 and a kind 1 command, a nameless script of a code 0
// command, a verification point without BLOB, user end.
UserEvents TypicalUser(const std::string& name) {
  return {
      {1, "", {}},
      {12, UserRecord(43, name), {}},
      {16, EnvRecord(100, 2), {}},
      {14, ScriptRecord("main.s", 1), {}},
      {40, Kind3(0x3300), {}},
      {49, Kind1("send-id"), {}},
      {15, "", {}},
      {14, ScriptRecord("", 2), {}},
      {40, UserDefined("ud", "mine"), {}},
      {15, "", {}},
      {20, "", {}},
      {13, UserRecord(44, name), {}},
  };
}

// --- Steps ---------------------------------------------------------------------

enum class Op { kNext, kPushBack, kSkipUser, kSkipScript, kReset };

struct Step {
  Op op;
  unsigned short result = 0;
  int code = 0;                 // kNext: the code stored
  std::function<void()> check;  // after the step; may be empty
};

Step Next(int code, std::function<void()> check = {}) { return {Op::kNext, 0, code, check}; }
Step NextFails(unsigned short result) { return {Op::kNext, result, 0, {}}; }
Step Do(Op op, unsigned short result = 0) { return {op, result, 0, {}}; }

class LogReadWalkTest : public ::testing::Test {
 protected:
  void SetUp() override { logreadtest::ResetReaderState(); }
  void TearDown() override {
    log_close();
    logreadtest::ResetReaderState();
  }

  // Merges the users as agent 1 (or, when `merge` is false, leaves them
  // unmerged) and opens the main log naming each of them.
  static void OpenMerged(const testsupport::TempDir& dir, const std::vector<UserEvents>& users,
                         bool merge = true) {
    std::vector<logreadtest::Insert> inserts;
    ASSERT_NO_FATAL_FAILURE(logreadtest::MergeAgent(dir, "agent1", 1, users, &inserts, merge));
    ASSERT_NO_FATAL_FAILURE(logreadtest::WriteMainLog(dir.File("main"), inserts));
    ASSERT_EQ(log_open(dir.File("main").c_str()), 0);
  }

  static void Run(const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& s = steps[i];
      switch (s.op) {
        case Op::kNext: {
          char code = 'x';
          EXPECT_EQ(log_get_next_event(&code), s.result);
          EXPECT_EQ(static_cast<unsigned char>(code), s.code);
          EXPECT_EQ(pcur_blob, nullptr);
          EXPECT_EQ(cur_blob_size, 0);
          break;
        }
        case Op::kPushBack:
          log_set_event_read(1);
          EXPECT_EQ(log_get_event_read(), 1);
          break;
        case Op::kSkipUser:
          EXPECT_EQ(log_skip_user(), s.result);
          break;
        case Op::kSkipScript:
          EXPECT_EQ(log_skip_script(), s.result);
          break;
        case Op::kReset:
          EXPECT_EQ(log_reset_current_location(), s.result);
          break;
      }
      if (s.check) s.check();
    }
  }
};

constexpr unsigned short kEndOfLog = 198;

// The 32-bit BLOB fields below are read from merged users, so they are
// compared with logreadtest::MergedField32 of the value written (the value
// itself on a little-endian host, its bytes reversed on a big-endian one).
using logreadtest::MergedField32;

TEST_F(LogReadWalkTest, EdgeCases) {
  ReaderSnapshot pushed{};
  const struct {
    const char* name;
    std::vector<UserEvents> users;
    std::vector<Step> steps;
    // False for a BLOB the merge cannot convert: a big-endian host converts
    // BLOBs by structure kind and stops at a code without one, so there the
    // case reads the user's own log (a little-endian host merges it as is).
    bool merges_everywhere = true;
  } kCases[] = {
      {"no BLOB at all",
       {{{1, "", {}}, {12, "", {}}, {20, "", {}}, {13, "", {}}}},
       {NextFails(kEndOfLog)}},
      {"push-back after a user record",
       {TypicalUser("alice")},
       {Next(43, [&] { pushed = ReaderSnapshot::Take(); }), Do(Op::kPushBack),
        Next(43,
             [&] {
               EXPECT_TRUE(ReaderSnapshot::Take() == pushed);
               EXPECT_EQ(log_get_event_read(), 0);
             }),
        Next(33, [] { EXPECT_EQ(env.variable, 100); })}},
      {"two user records in a row",
       {{{12, UserRecord(43, "alice"), {}}, {13, UserRecord(44, "bob"), {}}}},
       {Next(43,
             [] {
               EXPECT_EQ(TextOf(puser_name), "alice");
               logreadtest::ReplaceText(&pdev_name, "dev");
             }),
        Next(44,
             [] {
               EXPECT_EQ(TextOf(puser_name), "bob");
               EXPECT_EQ(pdev_name, nullptr);
               // The stored 9, plus 1.
               EXPECT_EQ(rec_user.value_e,
                         static_cast<int32_t>(static_cast<uint32_t>(MergedField32(9)) + 1u));
             }),
        NextFails(kEndOfLog)}},
      {"a nameless script after a named one, kind 1 after kind 3, code 0",
       {TypicalUser("alice")},
       {Next(43), Next(33), Next(35, [] { EXPECT_EQ(TextOf(pscript_name), "main.s"); }),
        Next(78, [] { EXPECT_EQ(rec_cmd.value_h, MergedField32(0x3300)); }),
        Next(58,
             [] {
               EXPECT_EQ(rec_cmd.value_h, MergedField32(0x3300));
               EXPECT_EQ(rec_cmd.value_h_2, MergedField32(0x3300));
               EXPECT_EQ(TextOf(rec_cmd.text_1), "send-id");
             }),
        Next(35,
             [] {
               EXPECT_EQ(rec_script.value_a, MergedField32(2));
               EXPECT_EQ(TextOf(pscript_name), "main.s");
             }),
        Next(0,
             [] {
               EXPECT_EQ(TextOf(rec_cmd.text_1), "ud");
               EXPECT_EQ(TextOf(rec_cmd.text_2), "mine");
             }),
        Next(44), NextFails(kEndOfLog)}},
      {"code 10",
       {{{12, UserRecord(43, "alice"), {}},
         {40, blobtest::Command(10, 1).Tail("x").Bytes(), {}},
         {40, Kind1("after"), {}}}},
       {Next(43), NextFails(255), Do(Op::kPushBack), Next(0),
        Next(58, [] { EXPECT_EQ(TextOf(rec_cmd.text_1), "after"); })},
       false},
      {"log_skip_user continues after the user's own events",
       {TypicalUser("alice"), TypicalUser("bob")},
       {Next(43), Do(Op::kSkipUser),
        Next(43,
             [] {
               EXPECT_EQ(TextOf(puser_name), "bob");
               // Where the merge put bob's data: behind alice's 10 bytes.
               EXPECT_EQ(rec_user.user_data_offset, MergedField32(10));
             }),
        Next(33), Do(Op::kSkipUser, 187), Next(35)}},
      {"log_skip_script continues after the script's end",
       {TypicalUser("alice")},
       {Next(43), Next(33), Next(35), Do(Op::kSkipScript),
        Next(35, [] { EXPECT_EQ(rec_script.value_a, MergedField32(2)); })}},
      {"log_reset_current_location starts again",
       {TypicalUser("alice"), TypicalUser("bob")},
       {Next(43), Do(Op::kSkipUser), Next(43), Do(Op::kReset),
        Next(43, [] { EXPECT_EQ(TextOf(puser_name), "alice"); }), Next(33)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    logreadtest::ResetReaderState();
    const testsupport::TempDir dir;
    OpenMerged(dir, c.users, c.merges_everywhere || !coding::HostIsBigEndian());
    if (HasFatalFailure()) return;
    Run(c.steps);
    EXPECT_EQ(log_close(), 0);
  }
}

}  // namespace

namespace {

// Damaged BLOBs in a log built by the tests' own record encoder, opened as a
// single log file: each refused with 207 and code 0, the decoded records as
// they were, and the walk goes on with the next record.
TEST_F(LogReadWalkTest, DamagedBlobsInALogAreRefused) {
  const std::string kind1 = Kind1("abcdef");          // 30 bytes
  const std::string user = UserRecord(43, "alice");   // 37 bytes
  const std::string script = ScriptRecord("s.s", 3);  // 15 bytes
  const struct {
    const char* name;
    std::string blob;
  } kCases[] = {
      {"one byte of a command", kind1.substr(0, 1)},
      {"kind 1 cut inside the fixed part", kind1.substr(0, 23)},
      {"kind 1 cut in the tail", kind1.substr(0, 29)},
      {"kind 1, length inside the fixed part",
       blobtest::Command(58, 1).Tail("abcdef").Length(20).Bytes()},
      {"kind 1, length 255", blobtest::Command(58, 1).Tail("abcdef").Length(255).Bytes()},
      {"kind 3 cut inside the fixed part", Kind3(1).substr(0, 39)},
      {"code 0 without terminator", blobtest::Command(0, 2).Tail("abcdefg").Bytes()},
      {"user cut inside the fixed part", user.substr(0, 31)},
      {"user name past the BLOB", user.substr(0, 36)},
      {"user name_length 200", Record(43, 32).U8(3, 200).Tail("alice").Bytes()},
      {"environment cut", EnvRecord(97, 1).substr(0, 7)},
      {"script name past the BLOB", script.substr(0, 14)},
      {"script, length inside the fixed part", Record(35, 12).Tail("s.s").Length(5).Bytes()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    logreadtest::ResetReaderState();
    const testsupport::TempDir dir;
    testsupport::WriteFile(
        dir.File("log"), testsupport::LogBuilder()
                             .Add(testsupport::RecordBuilder().Type(12).Blob(UserRecord(43, "jo")))
                             .Add(testsupport::RecordBuilder().Type(40).Blob(c.blob))
                             .Add(testsupport::RecordBuilder().Type(40).Blob(Kind1("after")))
                             .Build());
    ASSERT_EQ(log_open(dir.File("log").c_str()), 0);
    ReaderSnapshot before{};
    Run({Next(43, [&] { before = ReaderSnapshot::Take(); }),
         NextFails(207),
         {Op::kPushBack, 0, 0, [&] { EXPECT_TRUE(ReaderSnapshot::Take() == before); }},
         Next(0),
         Next(58, [] { EXPECT_EQ(TextOf(rec_cmd.text_1), "after"); }),
         NextFails(kEndOfLog)});
    EXPECT_EQ(log_close(), 0);
  }
}

// Without a log every function reports the multi-file code; null arguments
// are refused before anything moves. A log that cannot be opened keeps the
// slot until log_close.
TEST_F(LogReadWalkTest, ResultsWithoutALog) {
  long value = -5;
  char code = 'x';
  char* blob = nullptr;
  short size = 0;
  EXPECT_EQ(log_close(), QEL_ERR_NO_LOG_OPEN);
  EXPECT_EQ(log_get_size(&value), QEL_ERR_NO_LOG_OPEN);
  EXPECT_EQ(log_get_total_users(&value), QEL_ERR_NO_LOG_OPEN);
  EXPECT_EQ(log_get_cur_loc(&value), QEL_ERR_NO_LOG_OPEN);
  EXPECT_EQ(log_get_next_event(&code), QEL_ERR_NO_CURRENT_EVENT);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(b_first_event, 1);
  EXPECT_EQ(log_skip_user(), QEL_ERR_NO_CURRENT_EVENT);
  EXPECT_EQ(log_skip_script(), QEL_ERR_NO_CURRENT_EVENT);
  EXPECT_EQ(log_reset_current_location(), QEL_ERR_NO_CURRENT_EVENT);
  EXPECT_EQ(log_get_next_event(nullptr), 1);
  EXPECT_EQ(log_get_blob_and_size(nullptr, &size), 1);
  EXPECT_EQ(log_get_blob_and_size(&blob, nullptr), 1);

  const testsupport::TempDir dir;
  EXPECT_EQ(log_open(dir.File("missing").c_str()), QEL_ERR_NO_SUCH_FILE);
  EXPECT_EQ(log_open(dir.File("missing").c_str()), QEL_ERR_LOG_ALREADY_OPEN);
  EXPECT_EQ(log_close(), QEL_ERR_NO_LOG_OPEN);
  EXPECT_EQ(log_close(), QEL_ERR_NO_LOG_OPEN);
}

// The totals of a merged two-user log, and the main log's offset.
TEST_F(LogReadWalkTest, Totals) {
  const testsupport::TempDir dir;
  OpenMerged(dir, {TypicalUser("alice"), TypicalUser("bob")});
  long users = 0, size = 0, location = -1;
  EXPECT_EQ(log_get_total_users(&users), 0);
  EXPECT_EQ(users, 2);
  EXPECT_EQ(log_get_size(&size), 0);
  // The main log's size, and -1 for each insert event without "_QEL1".
  EXPECT_EQ(size, static_cast<long>(testsupport::ReadFile(dir.File("main")).size()) - 2);
  char code = 0;
  ASSERT_EQ(log_get_next_event(&code), 0);
  EXPECT_EQ(log_get_cur_loc(&location), 0);
  EXPECT_GT(location, 0);
}

}  // namespace
