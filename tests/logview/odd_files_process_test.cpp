// logview run as a program on the files users and attackers hand it: a
// report output that is one of the inputs, a link, a device or a FIFO; an
// index whose lines name no log right; FIFOs and devices as the input; logs
// it may read but not write; a catalog beside the program for $LANG only.
// Every input is checksummed before and after.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/logview/logview_test_util.h"

namespace {

using logviewtest::Logview;
using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr int kNobody = 65534;

// Size and 64-bit FNV-1a hash of every regular file in `dir` (links
// followed), by name.
std::map<std::string, std::string> Checksums(const std::string& dir) {
  std::map<std::string, std::string> sums;
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return sums;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string path = dir + "/" + entry->d_name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string bytes = ReadFile(path);
    uint64_t hash = 14695981039346656037ull;
    for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    sums[entry->d_name] = std::to_string(bytes.size()) + ":" + std::to_string(hash);
  }
  ::closedir(listing);
  return sums;
}

// An agent directory of three merged users (agent 1).
void MakeMerged(const TempDir& dir) {
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 3, 20, 1, true));
}

// Writing the page over a file the report reads would destroy it: refused,
// exit status 2, every input as it was.
TEST(LogviewOddFilesTest, ReportOutputThatIsAnInputIsRefused) {
  struct Case {
    const char* what;
    std::string input;   // relative to the directory ("" the directory)
    std::string output;  // relative to the directory
    std::string link;    // made a symbolic link to this input first ("" none)
  };
  const Case cases[] = {
      {"the agent log", "", "u01", ""},
      {"the index", "", "c01", ""},
      {"the agent data file", "", "d01", ""},
      {"a link to the agent log", "", "page.html", "u01"},
      {"the user log read", "u002", "u002", ""},
      {"the data file beside the user log read", "u002", "d002", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeMerged(dir));
    if (!c.link.empty()) {
      ASSERT_EQ(::symlink(c.link.c_str(), dir.File(c.output).c_str()), 0);
    }
    const auto before = Checksums(dir.path());
    const std::string input = c.input.empty() ? dir.path() : dir.File(c.input);
    const ProcessResult r = Logview({"report", input, "-o", dir.File(c.output)});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("the output is the input"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir.File(c.output)), std::string::npos) << r.err;
    EXPECT_EQ(Checksums(dir.path()), before);
  }
}

// A multi-file test reads the agent logs its main log names: an output that
// is one of them is refused by report and by stats --output alike.
TEST(LogviewOddFilesTest, OutputThatIsAnAgentLogOfATestIsRefused) {
  TempDir dir;
  const std::string test = dir.File("test");
  ASSERT_NO_FATAL_FAILURE(
      logviewtest::MakeTest(test, 2, {"--users", "1", "--events", "20", "--seed", "4"}));
  ProcessResult r;
  const std::string agent_log = test + "/agentlogfiles\\u02";
  const auto before = Checksums(test);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"report", test + "/main", "-o", agent_log},
        std::vector<std::string>{"stats", test + "/main", "--output", agent_log}}) {
    SCOPED_TRACE(args[0]);
    r = Logview(args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("the output is the input"), std::string::npos) << r.err;
    EXPECT_EQ(Checksums(test), before);
  }
}

// The page replaces a regular file (through a link: the link's target) by
// rename from a temporary file beside it; a device or a FIFO given as FILE is
// written in place and stays what it is; a FIFO without a reader is refused
// rather than waited on.
TEST(LogviewOddFilesTest, ReportOutputKindsAreWrittenAsThemselves) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeMerged(dir));
  TempDir out;
  const auto before = Checksums(dir.path());

  WriteFile(out.File("target.html"), "old");
  ASSERT_EQ(::symlink("target.html", out.File("link.html").c_str()), 0);
  ProcessResult r = Logview({"report", dir.path(), "-o", out.File("link.html")});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(::lstat(out.File("link.html").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(out.File("target.html")).rfind("<!DOCTYPE html>", 0), 0u);

  ASSERT_EQ(::symlink("/dev/null", out.File("null").c_str()), 0);
  r = Logview({"report", dir.path(), "-o", out.File("null")});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(::lstat(out.File("null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  ASSERT_EQ(::mkfifo(out.File("fifo").c_str(), 0600), 0);
  r = Logview({"report", dir.path(), "-o", out.File("fifo")});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("a FIFO without a reader"), std::string::npos) << r.err;
  ASSERT_EQ(::lstat(out.File("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // No temporary file is left.
  std::vector<std::string> names;
  DIR* listing = ::opendir(out.path().c_str());
  ASSERT_NE(listing, nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] != '.' || std::string(entry->d_name).size() > 2) {
      names.push_back(entry->d_name);
    }
  }
  ::closedir(listing);
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(Checksums(dir.path()), before);
}

// Every reading command warns about each index line that names no log
// right, with the line and why, reads the logs the index names right under
// their own names and the others under "u01#<k>", and ends with status 1.
TEST(LogviewOddFilesTest, DamagedIndexLinesAreReportedByEveryCommand) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeMerged(dir));
  const std::string index = ReadFile(dir.File("c01"));
  const std::size_t third = index.find("u003 ");
  ASSERT_NE(third, std::string::npos);
  const std::string u3 = index.substr(third);  // "u003 <size>\n"
  struct Case {
    const char* what;
    std::string index;
    std::vector<std::string> warnings;
    std::vector<std::string> names;  // in the stats' user log table
  };
  const Case cases[] = {
      {"three bad lines",
       "00003\nu001 99999999999999\nu002 5\nu003 -9223372036854775808\n",
       {"c01 line 2 \"u001 99999999999999\": not \"name size\"",
        "c01 line 3 \"u002 5\": log 2 of u01 starts at offset",
        "c01 line 4 \"u003 -9223372036854775808\": not \"name size\""},
       {"u01#1", "u01#2", "u01#3"}},
      {"the middle line bad",
       index.substr(0, index.find("u002 ")) + "u002 x\n" + u3,
       {"c01 line 3 \"u002 x\": not \"name size\""},
       {"u001", "u01#2", "u003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.File("c01"), c.index);
    const auto before = Checksums(dir.path());
    for (const char* command : {"stats", "json", "tree", "report"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> args = {command, dir.path()};
      TempDir out;
      if (std::string(command) == "report") args.insert(args.end(), {"-o", out.File("r.html")});
      const ProcessResult r = Logview(args);
      ASSERT_TRUE(r.exited);
      EXPECT_EQ(r.exit_status, 1) << r.err;
      for (const std::string& warning : c.warnings) {
        EXPECT_NE(r.err.find("logview: warning: " + warning), std::string::npos) << r.err;
      }
      if (std::string(command) == "stats") {
        for (const std::string& name : c.names) {
          EXPECT_NE(r.out.find("01/" + name + " "), std::string::npos) << r.out;
        }
      }
    }
    EXPECT_EQ(Checksums(dir.path()), before);
  }
}

// A FIFO or a device is not a log: refused at once, never read or waited on.
TEST(LogviewOddFilesTest, InputThatIsNoRegularFileIsRefused) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  for (const std::string& path :
       {dir.File("fifo"), std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    for (const char* command : {"stats", "verify", "json"}) {
      const ProcessResult r = Logview({command, path});
      ASSERT_TRUE(r.exited);
      EXPECT_EQ(r.exit_status, 2);
      EXPECT_EQ(r.err, "logview: " + path + ": not a regular file\n");
    }
  }
  const ProcessResult missing = Logview({"stats", dir.File("missing")});
  EXPECT_EQ(missing.err, "logview: " + dir.File("missing") + ": no such file or directory\n");
}

// Logs the reader may not write read like any others: the reader opens
// them read-only. Run as another user on files only their owner may write.
TEST(LogviewOddFilesTest, ReadOnlyLogsAreRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  // The other user must reach the program: a copy in a directory it can.
  TempDir bin;
  ASSERT_EQ(::chmod(bin.path().c_str(), 0755), 0);
  WriteFile(bin.File("logview"), ReadFile(LOGVIEW_PATH));
  ASSERT_EQ(::chmod(bin.File("logview").c_str(), 0755), 0);
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeMerged(dir));
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const char* name : {"u01", "c01", "d01", "u001"}) {
    ASSERT_EQ(::chmod(dir.File(name).c_str(), 0644), 0);
  }
  const auto before = Checksums(dir.path());
  for (const std::string& path : {dir.path(), dir.File("u001")}) {
    for (const char* command : {"stats", "verify", "json"}) {
      SCOPED_TRACE(path + " " + command);
      testsupport::ProcessOptions options;
      options.args = testsupport::SplitWords(FIXLOG_EMULATOR);
      options.args.insert(options.args.end(), {bin.File("logview"), command, path});
      options.env = {"KOVA_KVHOME", "NO_COLOR"};
      options.uid = kNobody;
      options.gid = kNobody;
      const ProcessResult r = testsupport::RunProcess(options);
      ASSERT_TRUE(r.exited);
      if (r.exit_status == 127) GTEST_SKIP() << "cannot run as another user: " << r.err;
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.err.find("cannot be opened"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(Checksums(dir.path()), before);
}

// Beside the program the catalog is looked up by the library's language
// rule: msg/$LANG first, then msg/C.
TEST(LogviewOddFilesTest, CatalogBesideTheProgramFollowsLang) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 1, 20, 2, false));
  const std::string catalog =
      ReadFile(std::string(FIXLOG_CATALOG_HOME) + "/msg/C/KOVA_logevent.dat");
  struct Case {
    const char* what;
    const char* language_dir;  // where the catalog is put beside the program
    std::string lang;          // LANG for the run ("" unset)
    std::string text;          // the text of the first command's type
  };
  const Case cases[] = {
      {"only for LANG", "de_DE", "LANG=de_DE", "User start"},
      {"only for C, LANG set", "C", "LANG=de_DE", "User start"},
      {"only for another language", "fr_FR", "LANG=de_DE", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    ASSERT_EQ(::mkdir(home.File("bin").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(home.File("msg").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(home.File(std::string("msg/") + c.language_dir).c_str(), 0755), 0);
    WriteFile(home.File(std::string("msg/") + c.language_dir + "/KOVA_logevent.dat"), catalog);
    WriteFile(home.File("bin/logview"), ReadFile(LOGVIEW_PATH));
    ASSERT_EQ(::chmod(home.File("bin/logview").c_str(), 0755), 0);
    const ProcessResult r = logviewtest::Run(home.File("bin/logview").c_str(),
                                             {"json", dir.File("u001")}, {"KOVA_KVHOME", c.lang});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::size_t second = r.out.find('\n') + 1;
    const std::string line = r.out.substr(second, r.out.find('\n', second) - second);
    EXPECT_NE(line.find("\"type_name\":\"" + c.text + "\""), std::string::npos) << line;
  }
}

}  // namespace
