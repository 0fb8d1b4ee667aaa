// Every walking command gives the same standard output, standard error and
// exit status whether it reads the logical logs one after the other
// (--jobs 1) or several at once (--jobs 7): on a multi-agent test, its
// agent directories and agent logs, and on damaged copies of them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/logview/logview_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using logviewtest::Logview;

class JobsAgreementTest : public ::testing::Test {
 protected:
  // Three agents of four users each, merged and joined under one main log.
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    const std::string test = dir_->File("test");
    testsupport::ProcessResult r = logviewtest::Run(
        LOGGEN_PATH,
        {"--agents", "3", "--users", "4", "--events", "40", "--data-size", "32", test});
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
    for (int k = 1; k <= 3; ++k) {
      r = logviewtest::Run(FIXLOG_AGENT_PATH, {std::to_string(k)}, {},
                           test + "/agent0" + std::to_string(k));
      ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
    }
    r = logviewtest::Run(LOGGEN_PATH, {"--join", "--agents", "3", test});
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string Path(const std::string& name) { return dir_->File("test/" + name); }

  // A copy of agent 2's directory with its agent log and index changed by
  // `damage`; returns the copy's path.
  static std::string DamagedAgent(const std::string& name,
                                  void (*damage)(std::string* log, std::string* index)) {
    const std::string copy = dir_->File(name);
    CopyDirectory(Path("agent02"), copy);
    std::string log = testsupport::ReadFile(copy + "/u02");
    std::string index = testsupport::ReadFile(copy + "/c02");
    damage(&log, &index);
    testsupport::WriteFile(copy + "/u02", log);
    testsupport::WriteFile(copy + "/c02", index);
    return copy;
  }

  // The regular files of `from` into the new directory `to` (in the test's
  // own process: a program run here would go through the cross build's
  // emulator).
  static void CopyDirectory(const std::string& from, const std::string& to) {
    ASSERT_EQ(::mkdir(to.c_str(), 0755), 0) << to;
    DIR* listing = ::opendir(from.c_str());
    ASSERT_NE(listing, nullptr) << from;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      struct stat st;
      if (::stat((from + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      testsupport::WriteFile(to + "/" + name, testsupport::ReadFile(from + "/" + name));
    }
    ::closedir(listing);
  }

  static testsupport::TempDir* dir_;
};

testsupport::TempDir* JobsAgreementTest::dir_ = nullptr;

// The commands compared, each given the input's path last.
const std::vector<std::vector<std::string>>& Commands() {
  static const std::vector<std::vector<std::string>> commands = {
      {"json"},
      {"json", "--fields", "all", "--user", "u002", "--user", "u009"},
      {"json", "--since", "+20s", "--until", "+50s"},
      {"json", "--failed", "--command", "send", "--command", "sendd"},
      {"tree"},
      {"tree", "--depth", "1", "--agent", "2", "--agent", "7"},
      {"stats"},
      {"stats", "--format", "json", "--by-time", "auto", "--group", "total,agent,user,command"},
      {"stats", "--format", "csv", "--protocol", "HTTP"},
      {"report", "-o", "-"},
      {"verify"},
      {"diff", "--format", "json"},
  };
  return commands;
}

// Runs every command on `path` with --jobs 1 and --jobs 7 and expects the
// same results.
void ExpectJobsAgree(const std::string& path, const std::string& base) {
  for (const std::vector<std::string>& command : Commands()) {
    std::vector<std::string> args = command;
    if (command[0] == "diff") args.push_back(base);
    args.push_back(path);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    std::vector<std::string> one = args, seven = args;
    one.insert(one.begin() + 1, {"--jobs", "1"});
    seven.insert(seven.begin() + 1, {"--jobs", "7"});
    const testsupport::ProcessResult a = Logview(one);
    const testsupport::ProcessResult b = Logview(seven);
    ASSERT_TRUE(a.exited && b.exited) << shown;
    EXPECT_EQ(a.exit_status, b.exit_status) << shown;
    EXPECT_EQ(a.out, b.out) << shown;
    EXPECT_EQ(a.err, b.err) << shown;
  }
}

TEST_F(JobsAgreementTest, WholeInputs) {
  for (const char* name : {"agent01", "agent02/u02", "agent03/u001", "main"}) {
    SCOPED_TRACE(name);
    ExpectJobsAgree(Path(name), Path("agent01"));
  }
}

// A record some 1000 bytes past the offset on the index's third line: in
// one of the later user logs of the agent log.
logviewtest::Rec ThirdUserRecord(const std::string& log, const std::string& index) {
  std::size_t at = 0;
  for (int line = 0; line < 3; ++line) at = index.find('\n', at) + 1;
  const long start = std::stol(index.substr(index.find(' ', at) + 1));
  for (const logviewtest::Rec& r : logviewtest::Records(log, logviewtest::OrderOf(log))) {
    if (r.offset >= start + 1000) return r;
  }
  ADD_FAILURE() << "no record past " << start;
  return logviewtest::Rec();
}

TEST_F(JobsAgreementTest, DamagedInputs) {
  struct Case {
    const char* name;
    void (*damage)(std::string* log, std::string* index);
  } cases[] = {
      {"cut agent log",
       [](std::string* log, std::string* index) {
         const logviewtest::Rec r = ThirdUserRecord(*log, *index);
         log->resize(static_cast<std::size_t>(r.offset + r.size / 2));
       }},
      {"bad index line",
       [](std::string*, std::string* index) {
         const std::size_t second = index->find('\n', index->find('\n') + 1) + 1;
         index->replace(second, index->find('\n', second) - second, "u002 12x4");
       }},
      {"flipped byte",
       [](std::string* log, std::string* index) {
         // The record's size.
         (*log)[static_cast<std::size_t>(ThirdUserRecord(*log, *index).offset) + 1] ^= 0x5a;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = DamagedAgent(std::string("damaged-") + c.name, c.damage);
    ExpectJobsAgree(copy, Path("agent01"));
    ExpectJobsAgree(copy + "/u02", Path("agent01"));
  }
}

}  // namespace
