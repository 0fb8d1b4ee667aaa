// Process tests of fixlog_agent: the real program runs in a fresh working
// directory (under the cross-compiling emulator when there is one), and the
// files it leaves and what it writes to each stream are compared.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::FileExists;
using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

const char kDebugOn[] = "KV_FIXLOG_DEBUG=1";
const char kDebugOff[] = "KV_FIXLOG_DEBUG";  // removed from the environment

// Runs fixlog_agent with `args` after its name, in `dir`.
ProcessResult RunAgent(const TempDir& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {kDebugOff}) {
  return testsupport::RunProgram(FIXLOG_EMULATOR, FIXLOG_AGENT_PATH, args, dir.path(), env);
}

// Names in `dir`, sorted.
std::vector<std::string> Files(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// `size` bytes that differ from user to user and do not repeat within a
// copy chunk, so a lost, doubled or misplaced chunk shows.
std::string Pattern(std::size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Writes the data files d001, d002, ... of the given sizes and returns
// their contents.
std::vector<std::string> WriteDataFiles(const TempDir& dir, const std::vector<std::size_t>& sizes) {
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    const std::string name = "d" + std::string(3 - number.size(), '0') + number;
    contents.push_back(Pattern(sizes[i], static_cast<uint32_t>(i + 1)));
    WriteFile(dir.File(name), contents.back());
  }
  return contents;
}

// The users of these tests have data files but no logs: each user's log
// cannot be opened, so the user is skipped with this warning and nothing is
// merged into the agent log file (its data is appended all the same).
std::string Skipped(const std::vector<std::string>& users) {
  std::string warnings;
  for (const std::string& user : users) warnings += "Error processing log file: " + user + "\n";
  return warnings;
}

// The closing warning of a run that did not merge every listed user.
std::string Merged(int merged, int listed) {
  return "Merged " + std::to_string(merged) + " of " + std::to_string(listed) +
         " user log files.\n";
}

void ExpectEmptyMerge(const TempDir& dir, const std::string& host) {
  ASSERT_TRUE(FileExists(dir.File("u" + host)));
  EXPECT_EQ(ReadFile(dir.File("u" + host)), "");
  ASSERT_TRUE(FileExists(dir.File("c" + host)));
  EXPECT_EQ(ReadFile(dir.File("c" + host)), "00000\n");
}

TEST(FixlogAgentProcessTest, NoArgumentPrintsUsageAndCreatesNothing) {
  TempDir dir;
  WriteFile(dir.File("logfiles.txt"), "u001\n");
  WriteFile(dir.File("d001"), "data");
  const ProcessResult result = RunAgent(dir, {});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, std::string("Usage: ") + FIXLOG_AGENT_PATH + " <host number>\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"d001", "logfiles.txt"}));
}

TEST(FixlogAgentProcessTest, HostNumberNamesTheOutputs) {
  struct Case {
    std::vector<std::string> args;
    std::string digits;
  };
  const Case cases[] = {
      {{"abc"}, "00"}, {{"0"}, "00"},  {{" 42"}, "42"},    {{"7x"}, "07"},
      {{"+9"}, "09"},  {{"99"}, "99"}, {{"3", "4"}, "03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("argument \"" + c.args[0] + "\"");
    TempDir dir;
    WriteFile(dir.File("logfiles.txt"), "u001\n");
    WriteFile(dir.File("d001"), "0123456789");
    const ProcessResult result = RunAgent(dir, c.args);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, Skipped({"u001"}) + Merged(0, 1));
    EXPECT_EQ(result.out, "");
    const std::string& d = c.digits;
    std::vector<std::string> expected = {"c" + d, "d" + d, "d001", "logfiles.txt", "u" + d};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(dir), expected);
    ExpectEmptyMerge(dir, d);
    EXPECT_EQ(ReadFile(dir.File("d" + d)), "0123456789");
  }
}

TEST(FixlogAgentProcessTest, HostNumberOutOfRangeIsFatalBeforeAnyFile) {
  for (const std::string arg : {"100", "-1", "99999999999999999999"}) {
    SCOPED_TRACE("argument " + arg);
    TempDir dir;
    WriteFile(dir.File("logfiles.txt"), "u001\n");
    const ProcessResult result = RunAgent(dir, {arg});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "Host number out of range (0 to 99): " + arg + "\n");
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"logfiles.txt"}));
  }
}

TEST(FixlogAgentProcessTest, DebugLinesGoToStandardOutputOnlyWhenRequested) {
  const std::string all_lines =
      "Reading command line arguments for this program.\n"
      "Processing the user files.\n"
      "Processing the user logfiles (uxxx).\n"
      "Opening the agent log file: u05\n"
      "Starting loop to process each user log file.\n"
      "Opening the logfiles.txt file which has a list of all uxxx and dxxx filenames.\n"
      "Processing user log file: u001...\n"
      "Opening agent D file: d05\n"
      "Opened agent data file: d05 successfully\n"
      "Processing user D file: d001\n"
      "Processing user log file: u002...\n"
      "Processing user D file: d002\n"
      "Finished processing all files of type: uxxx\n"
      "Done processing 0 user log files!\n";
  struct Case {
    std::string env;
    std::string out;
  };
  const Case cases[] = {
      {kDebugOff, ""},
      {"KV_FIXLOG_DEBUG=", all_lines},
      {"KV_FIXLOG_DEBUG=0", all_lines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("environment " + c.env);
    TempDir dir;
    WriteFile(dir.File("logfiles.txt"), "u001\nu002\nd001\nd002\n");
    WriteDataFiles(dir, {3, 4});
    const ProcessResult result = RunAgent(dir, {"5"}, {c.env});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, Skipped({"u001", "u002"}) + Merged(0, 2));
  }
}

TEST(FixlogAgentProcessTest, FileListSelectsTheUsers) {
  struct Case {
    const char* what;
    std::string list;
    std::vector<int> users;  // whose data files are merged, in order
    std::string err;         // all of standard error
    std::string debug_line;  // a line the debug output must hold
  };
  const Case cases[] = {
      {"empty list", "", {}, "", "Finished processing all user log files on this agent.\n"},
      {"d entry first", "d001\nu001\n", {}, "", "Finished processing all files of type: uxxx\n"},
      {"u entries after the first d entry are not read",
       "u001\nu002\nd001\nd002\nu003\n",
       {1, 2},
       Skipped({"u001", "u002"}) + Merged(0, 2),
       "Finished processing all files of type: uxxx\n"},
      {"a lone u takes the word on the next line",
       "u\n003\nu001\n",
       {3, 1},
       Skipped({"u003", "u001"}) + Merged(0, 2),
       ""},
      {"characters between names are skipped",
       "1. u002\t2. u001\r\n#3: u003\r\n",
       {2, 1, 3},
       Skipped({"u002", "u001", "u003"}) + Merged(0, 3),
       ""},
      {"last name without line end",
       "u001\nu004",
       {1, 4},
       Skipped({"u001", "u004"}) + Merged(0, 2),
       "Finished processing all user log files on this agent.\n"},
      {"end of file right after the letter", "u001\nu", {1}, Skipped({"u001"}) + Merged(0, 1), ""},
      {"a name of 7 characters is taken, a longer one skipped whole",
       "u001 u1234567d9 u123456 u002\n",
       {1, 123456, 2},
       Skipped({"u001"}) + "File name too long, skipped: u123456...\n" +
           Skipped({"u123456", "u002"}) + Merged(0, 4),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir.File("logfiles.txt"), c.list);
    const std::vector<std::string> data = WriteDataFiles(dir, {11, 12, 13, 14});
    const std::string long_user_data = Pattern(15, 99);
    WriteFile(dir.File("d123456"), long_user_data);
    WriteFile(dir.File("d1234567"), Pattern(16, 98));
    const ProcessResult result = RunAgent(dir, {"5"}, {kDebugOn});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, c.err);
    EXPECT_NE(result.out.find(c.debug_line), std::string::npos) << result.out;
    ExpectEmptyMerge(dir, "05");
    if (c.users.empty()) {
      EXPECT_FALSE(FileExists(dir.File("d05")));
      continue;
    }
    std::string expected;
    for (int user : c.users) expected += user == 123456 ? long_user_data : data[user - 1];
    EXPECT_EQ(ReadFile(dir.File("d05")), expected);
  }
}

TEST(FixlogAgentProcessTest, ListFileProblemsAreFatalAfterTheOutputsExist) {
  struct Case {
    const char* what;
    bool list_is_directory;
    std::string err;
  };
  // A list that is no regular file (a directory here) is refused before the
  // outputs exist: see merge_safety_process_test.cpp.
  const Case cases[] = {
      {"missing", false, "The logfiles list file: logfiles.txt not found.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.list_is_directory) {
      ASSERT_EQ(mkdir(dir.File("logfiles.txt").c_str(), 0700), 0);
    }
    WriteDataFiles(dir, {5});
    const ProcessResult result = RunAgent(dir, {"5"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.err);
    ExpectEmptyMerge(dir, "05");
    EXPECT_FALSE(FileExists(dir.File("d05")));
  }
}

TEST(FixlogAgentProcessTest, AgentDataFileIsTheConcatenationOfTheUserDataFiles) {
  const std::vector<std::size_t> cases[] = {
      {0}, {8192}, {8193}, {100, 50}, {3 * 8192 + 5, 0, 1},
  };
  for (const std::vector<std::size_t>& sizes : cases) {
    SCOPED_TRACE("first size " + std::to_string(sizes[0]) + ", users " +
                 std::to_string(sizes.size()));
    TempDir dir;
    std::string list;
    for (std::size_t i = 1; i <= sizes.size(); ++i) list += "u00" + std::to_string(i) + "\n";
    WriteFile(dir.File("logfiles.txt"), list);
    const std::vector<std::string> data = WriteDataFiles(dir, sizes);
    const ProcessResult result = RunAgent(dir, {"5"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    std::vector<std::string> users;
    for (std::size_t i = 1; i <= sizes.size(); ++i) users.push_back("u00" + std::to_string(i));
    EXPECT_EQ(result.err, Skipped(users) + Merged(0, static_cast<int>(users.size())));
    std::string expected;
    for (const std::string& bytes : data) expected += bytes;
    ASSERT_TRUE(FileExists(dir.File("d05")));
    EXPECT_EQ(ReadFile(dir.File("d05")), expected);
    ExpectEmptyMerge(dir, "05");
  }
}

TEST(FixlogAgentProcessTest, UserDataFileProblemsAreWarnedAndTheOthersMerged) {
  struct Case {
    const char* what;
    void (*spoil)(const TempDir& dir);  // makes d002 unusable
    std::string err;
    std::string second_user_data;  // what stands in d05 for user 2
    std::string first_err = "";    // before the outputs are created
    std::string last_err = "";     // after the closing count
    int exit_status = 0;
  };
  const Case cases[] = {
      {"missing", [](const TempDir& dir) { ASSERT_EQ(unlink(dir.File("d002").c_str()), 0); },
       "Failed to stat user data file: d002\n", ""},
      // Its commands would point at data that is not there: the run fails.
      {"too large for 32-bit data offsets",
       [](const TempDir& dir) {
         ASSERT_EQ(truncate(dir.File("d002").c_str(), int64_t{1} << 31), 0);
       },
       "User data file too large to append: d002\n", "",
       "The listed data files would carry the agent data file past 2 GiB; merged without their "
       "data: u002\n",
       "Data of 1 user(s) left out: the agent data file would pass 2 GiB.\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir.File("logfiles.txt"), "u001\nu002\nu003\n");
    const std::vector<std::string> data = WriteDataFiles(dir, {100, 20, 50});
    c.spoil(dir);
    const ProcessResult result = RunAgent(dir, {"5"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.err, c.first_err + Skipped({"u001"}) + c.err + Skipped({"u002", "u003"}) +
                              Merged(0, 3) + c.last_err);
    EXPECT_EQ(ReadFile(dir.File("d05")), data[0] + c.second_user_data + data[2]);
    ExpectEmptyMerge(dir, "05");
  }
}

// A data file that is no regular file (a directory, a FIFO, a device) is
// never read, so nothing can block or run without end: it is refused with a
// warning and accounts for no bytes, so later users' data stays where the
// running data offset says.
TEST(FixlogAgentProcessTest, UserDataFileThatIsNoRegularFileIsRefused) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"a directory", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a link to /dev/zero",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir.File("logfiles.txt"), "u001\nu002\nu003\n");
    const std::vector<std::string> data = WriteDataFiles(dir, {100, 20, 50});
    ASSERT_EQ(unlink(dir.File("d002").c_str()), 0);
    c.make(dir.File("d002"));
    const ProcessResult result = RunAgent(dir, {"5"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, Skipped({"u001"}) + "Refusing d002: not a regular file\n" +
                              Skipped({"u002", "u003"}) + Merged(0, 3));
    EXPECT_EQ(ReadFile(dir.File("d05")), data[0] + data[2]);
  }
}

TEST(FixlogAgentProcessTest, UnopenableUserDataFileIsWrittenAsZeros) {
  TempDir dir;
  WriteFile(dir.File("logfiles.txt"), "u001\nu002\nu003\n");
  const std::vector<std::string> data = WriteDataFiles(dir, {100, 20, 50});
  ASSERT_EQ(chmod(dir.File("d002").c_str(), 0), 0);
  if (access(dir.File("d002").c_str(), R_OK) == 0) {
    GTEST_SKIP() << "file permissions do not stop this user from reading";
  }
  const ProcessResult result = RunAgent(dir, {"5"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, Skipped({"u001"}) + "Failed to open user data file: d002\n" +
                            Skipped({"u002", "u003"}) + Merged(0, 3));
  EXPECT_EQ(ReadFile(dir.File("d05")), data[0] + std::string(20, '\0') + data[2]);
}

// Users without data lose nothing when the agent data file cannot be
// created; each tries again. (A user with data makes it a failed write: see
// merge_safety_process_test.cpp.)
TEST(FixlogAgentProcessTest, AgentDataFileThatCannotBeCreatedIsRetriedPerUserWithoutData) {
  struct Case {
    const char* what;
    void (*block)(const TempDir& dir);  // keeps d05 from being created
    std::string err;
    std::string debug_line;
  };
  const Case cases[] = {
      {"read-only (error 13)",
       [](const TempDir& dir) {
         WriteFile(dir.File("d05"), "");
         ASSERT_EQ(chmod(dir.File("d05").c_str(), 0444), 0);
       },
       "Failed to open datafile: d05\n" + Skipped({"u001"}) + "Failed to open datafile: d05\n" +
           Skipped({"u002"}) + Merged(0, 2),
       "Failed to open d01 with errno = 13\n"},
      {"no such directory (error 2: debug line only)",
       [](const TempDir& dir) { ASSERT_EQ(symlink("missing/d05", dir.File("d05").c_str()), 0); },
       Skipped({"u001", "u002"}) + Merged(0, 2), "Failed to open d01 with errno = 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir.File("logfiles.txt"), "u001\nu002\n");
    WriteDataFiles(dir, {0, 0});
    c.block(dir);
    if (access(dir.File("d05").c_str(), F_OK) == 0 && access(dir.File("d05").c_str(), W_OK) == 0) {
      continue;  // file permissions do not stop this user from writing
    }
    const ProcessResult result = RunAgent(dir, {"5"}, {kDebugOn});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, c.err);
    EXPECT_NE(result.out.find(c.debug_line), std::string::npos) << result.out;
    ExpectEmptyMerge(dir, "05");
  }
}

TEST(FixlogAgentProcessTest, OutputFilesThatCannotBeCreatedAreFatal) {
  for (const std::string blocked : {"u05", "c05"}) {
    SCOPED_TRACE(blocked);
    TempDir dir;
    WriteFile(dir.File("logfiles.txt"), "u001\n");
    WriteDataFiles(dir, {10});
    // A link into a directory that does not exist.
    ASSERT_EQ(symlink("missing/x", dir.File(blocked).c_str()), 0);
    const ProcessResult result = RunAgent(dir, {"5"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "Failed to create output files.");
    EXPECT_FALSE(FileExists(dir.File("d05")));
  }
}

// A file size limit of one block (SIGXFSZ ignored; the messages still fit in
// the file that takes standard error) fails the write of a larger data
// file. (Devices such as /dev/full are refused as outputs; the agent log:
// merge_process_test.cpp.)
TEST(FixlogAgentProcessTest, FailedWritesAreFatal) {
  struct Case {
    std::size_t data_size;
    std::string err;
  };
  const Case cases[] = {
      {8193, "Error writing to datafile: d07\n"},
      {100000, "Error writing to datafile: d07\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("data file of " + std::to_string(c.data_size) + " bytes");
    TempDir dir;
    WriteFile(dir.File("logfiles.txt"), "u001\n");
    WriteDataFiles(dir, {c.data_size});
    std::vector<std::string> args = {"-c", "ulimit -f 1 && trap '' XFSZ && exec \"$@\"", "sh"};
    for (const std::string& word : testsupport::SplitWords(FIXLOG_EMULATOR)) args.push_back(word);
    args.insert(args.end(), {FIXLOG_AGENT_PATH, "7"});
    const ProcessResult result =
        testsupport::RunProgram("", "/bin/sh", args, dir.path(), {kDebugOff});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
