// stats, report and diff count the events of a logical log, and json writes
// its lines, from the record fields read in place (the field walk) unless
// LOGVIEW_FULL_DECODE is set, when every event is decoded through the
// library. Both give the same
// standard output, standard error and exit status: on a realistic
// multi-agent test (its agent directories, an agent log, a user log, the
// joined main log) and on damaged copies, where the damage must be told at
// the same place with the same code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/logview/logview_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using logviewtest::Logview;

class FieldWalkAgreementTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    const std::string test = dir_->File("test");
    testsupport::ProcessResult r = logviewtest::Run(
        LOGGEN_PATH, {"--agents", "2", "--users", "3", "--events", "300", "--data-size", "24",
                      "--profile", "realistic", "--failing-command", "send", test});
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
    for (int k = 1; k <= 2; ++k) {
      r = logviewtest::Run(FIXLOG_AGENT_PATH, {std::to_string(k)}, {},
                           test + "/agent0" + std::to_string(k));
      ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
    }
    r = logviewtest::Run(LOGGEN_PATH, {"--join", "--agents", "2", test});
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string Path(const std::string& name) { return dir_->File("test/" + name); }

  // A copy of the file `name` changed by `damage`; returns the copy's path
  // (beside the original, so that its data files and index are found).
  static std::string Damaged(const std::string& name, const std::string& suffix,
                             void (*damage)(std::string* log)) {
    std::string log = testsupport::ReadFile(Path(name));
    damage(&log);
    const std::string copy = Path(name + suffix);
    testsupport::WriteFile(copy, log);
    return copy;
  }

  // A copy of agent 1's directory (its index, data file and agent log) with
  // the agent log changed by `damage`; returns the copy's path.
  static std::string DamagedAgent(const std::string& suffix, void (*damage)(std::string* log)) {
    const std::string copy = dir_->File("agent" + suffix);
    EXPECT_EQ(::mkdir(copy.c_str(), 0755), 0) << copy;
    for (const char* name : {"c01", "d01", "u01"}) {
      std::string bytes = testsupport::ReadFile(Path(std::string("agent01/") + name));
      if (std::string(name) == "u01") damage(&bytes);
      testsupport::WriteFile(copy + "/" + name, bytes);
    }
    return copy;
  }

  static testsupport::TempDir* dir_;
};

testsupport::TempDir* FieldWalkAgreementTest::dir_ = nullptr;

// On damaged inputs: what differs where the walk falls back.
const std::vector<std::vector<std::string>>& DamageCommands() {
  static const std::vector<std::vector<std::string>> commands = {
      {"stats", "--format", "json", "--by-time", "auto", "--group",
       "total,agent,user,command,reason,vp"},
      {"report", "-o", "-"},
      {"json", "--fields", "all"},
  };
  return commands;
}

const std::vector<std::vector<std::string>>& Commands() {
  static const std::vector<std::vector<std::string>> commands = {
      {"stats"},
      {"stats", "--format", "csv"},
      {"stats", "--format", "json", "--group", "total,agent,user,command,reason,vp"},
      {"stats", "--by-time", "auto", "--group", "agent,command"},
      {"stats", "--format", "json", "--by-time", "10s", "--sort", "p90", "--top", "3"},
      {"stats", "--format", "csv", "--group", "user,vp", "--sort", "fail%"},
      {"report", "-o", "-"},
      {"diff", "--format", "json"},
      {"json"},
      {"json", "--fields", "all", "--utc"},
  };
  return commands;
}

// Runs every command on `path` (diff against `base`) with the field walk
// and with the full decoder, with --jobs 1 and 3, and expects the same
// (and, for a `readable` input, some output; a damaged one is given the
// damage commands alone).
void ExpectWalksAgree(const std::string& path, const std::string& base, bool readable = true) {
  for (const std::vector<std::string>& command : readable ? Commands() : DamageCommands()) {
    for (const char* jobs : {"1", "3"}) {
      std::vector<std::string> args = command;
      args.insert(args.begin() + 1, {"--jobs", jobs});
      if (command[0] == "diff") args.push_back(base);
      args.push_back(path);
      std::string shown;
      for (const std::string& a : args) shown += a + " ";
      const testsupport::ProcessResult fields =
          Logview(args, {"KOVA_KVHOME", "LOGVIEW_FULL_DECODE"});
      const testsupport::ProcessResult full =
          Logview(args, {"KOVA_KVHOME", "LOGVIEW_FULL_DECODE=1"});
      ASSERT_TRUE(fields.exited && full.exited) << shown;
      EXPECT_EQ(fields.exit_status, full.exit_status) << shown;
      EXPECT_EQ(fields.out, full.out) << shown;
      EXPECT_EQ(fields.err, full.err) << shown;
      if (readable) {
        EXPECT_FALSE(fields.out.empty()) << shown;
      }
    }
  }
}

TEST_F(FieldWalkAgreementTest, WholeInputs) {
  for (const char* name : {"agent01", "agent02/u02", "agent01/u002", "main"}) {
    SCOPED_TRACE(name);
    ExpectWalksAgree(Path(name), Path("agent02"));
  }
}

// The record at `permille` of the way through the log's records that lay
// out (for an agent log: in one of its later user logs).
logviewtest::Rec RecordAt(const std::string& log, std::size_t permille) {
  const std::vector<logviewtest::Rec> records =
      logviewtest::Records(log, logviewtest::OrderOf(log));
  return records[records.size() * permille / 1000];
}

void Put16(std::string* log, long at, long value, logviewtest::Order order) {
  const std::size_t i = static_cast<std::size_t>(at);
  const bool big = order == logviewtest::Order::kBig;
  (*log)[big ? i : i + 1] = static_cast<char>((value >> 8) & 0xff);
  (*log)[big ? i + 1 : i] = static_cast<char>(value & 0xff);
}

// Sets the type of the record at `permille` to `type`.
void SetType(std::string* log, std::size_t permille, long type) {
  const logviewtest::Order order = logviewtest::OrderOf(*log);
  const logviewtest::Rec r = RecordAt(*log, permille);
  const long header = logviewtest::Get16(*log, static_cast<std::size_t>(r.offset) + 18, order);
  Put16(log, r.offset + header + 6, type, order);
}

TEST_F(FieldWalkAgreementTest, DamagedInputs) {
  struct Case {
    const char* name;
    void (*damage)(std::string* log);
  } cases[] = {
      {"-cut",
       [](std::string* log) {
         const logviewtest::Rec r = RecordAt(*log, 700);
         log->resize(static_cast<std::size_t>(r.offset + r.size / 2));
       }},
      {"-size",
       [](std::string* log) {
         (*log)[static_cast<std::size_t>(RecordAt(*log, 600).offset) + 1] ^= 0x5a;
       }},
      {"-section",
       [](std::string* log) {
         // The BLOB's offset past the record's end.
         const logviewtest::Rec r = RecordAt(*log, 500);
         Put16(log, r.offset + 24, r.size + 10, logviewtest::OrderOf(*log));
       }},
      {"-blob-size",
       [](std::string* log) {
         const logviewtest::Rec r = RecordAt(*log, 400);
         Put16(log, r.blob_at - 2, -3, logviewtest::OrderOf(*log));
       }},
      {"-start-inside", [](std::string* log) { SetType(log, 300, 2); }},
      {"-end-inside", [](std::string* log) { SetType(log, 200, 0); }},
      {"-open-level",
       [](std::string* log) {
         // Cut after a whole record: the levels still open end past it.
         log->resize(static_cast<std::size_t>(RecordAt(*log, 800).offset));
       }},
      {"-no-start", [](std::string* log) { SetType(log, 0, 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"agent01/u01", "agent01/u002"}) {
      ExpectWalksAgree(Damaged(name, c.name, c.damage), Path("agent02"), false);
    }
    // The agent directory: its index read ahead against the damaged log.
    ExpectWalksAgree(DamagedAgent(c.name, c.damage), Path("agent02"), false);
  }
}

}  // namespace
