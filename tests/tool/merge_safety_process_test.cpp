// Process tests of what keeps a merge from losing data: outputs that are
// inputs, the agent log named in the list, an agent data file that cannot be
// created, read-only user logs, and the closing warning of a run that
// dropped users. Every input is checksummed before and after the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "loglib/util/coding.h"
#include "tests/support/other_user.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/merge_fixtures.h"

namespace {

using mergetest::TypicalUserLog;
using mergetest::UserLog;
using testsupport::FileExists;
using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

const bool kConverts = coding::HostIsBigEndian();
constexpr int kNobody = 65534;

// Runs the tool in `dir` as user `uid` (-1: as the caller). Another user
// runs a copy of the tool, as it may not reach the build tree; when that
// user cannot run the copy or write in `dir` either, the result is exit
// status 127, as for a program that cannot be started.
ProcessResult RunAgent(const TempDir& dir, int uid = -1) {
  testsupport::ProcessOptions options;
  options.args = testsupport::SplitWords(FIXLOG_EMULATOR);
  std::string program = FIXLOG_AGENT_PATH;
  std::unique_ptr<testsupport::ProgramCopy> copy;
  if (uid != -1) {
    copy = std::make_unique<testsupport::ProgramCopy>(program);
    program = copy->path();
    if (!testsupport::AccessibleAs(uid, uid, program, R_OK | X_OK) ||
        !testsupport::AccessibleAs(uid, uid, dir.path(), W_OK | X_OK)) {
      ProcessResult unreachable;
      unreachable.exited = true;
      unreachable.exit_status = 127;
      unreachable.err =
          "user " + std::to_string(uid) + " cannot run " + program + " in " + dir.path() + "\n";
      return unreachable;
    }
  }
  options.args.push_back(program);
  options.args.push_back("5");
  options.working_dir = dir.path();
  options.env = {"KV_FIXLOG_DEBUG"};
  options.uid = uid;
  options.gid = uid;
  return testsupport::RunProcess(options);
}

std::string Data(std::size_t size, int user) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + user * 29);
  return bytes;
}

// Size and 64-bit FNV-1a hash of each named file (following links), or
// "missing".
std::map<std::string, std::string> Checksums(const TempDir& dir,
                                             const std::vector<std::string>& names) {
  std::map<std::string, std::string> sums;
  for (const std::string& name : names) {
    if (!FileExists(dir.File(name))) {
      sums[name] = "missing";
      continue;
    }
    const std::string bytes = ReadFile(dir.File(name));
    uint64_t hash = 14695981039346656037ull;
    for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    sums[name] = std::to_string(bytes.size()) + ":" + std::to_string(hash);
  }
  return sums;
}

// Users 1 and 2 with typical logs and data of 100 and 50 bytes, listed in
// `list`; returns the names of every input.
std::vector<std::string> WriteTwoUsers(const TempDir& dir, const std::string& list) {
  WriteFile(dir.File("logfiles.txt"), list);
  WriteFile(dir.File("u001"), TypicalUserLog(1).Input());
  WriteFile(dir.File("u002"), TypicalUserLog(2).Input());
  WriteFile(dir.File("d001"), Data(100, 1));
  WriteFile(dir.File("d002"), Data(50, 2));
  return {"logfiles.txt", "u001", "u002", "d001", "d002"};
}

// What a run that merged users 1 and 2 of WriteTwoUsers leaves.
void ExpectTwoUsersMerged(const TempDir& dir) {
  const std::string u1 = TypicalUserLog(1).Merged(0, kConverts);
  const std::string u2 = TypicalUserLog(2).Merged(100, kConverts);
  EXPECT_EQ(ReadFile(dir.File("u05")), u1 + u2);
  EXPECT_EQ(ReadFile(dir.File("c05")), "00002\nu001 " + std::to_string(u1.size()) + "\nu002 " +
                                           std::to_string(u2.size()) + "\n");
  EXPECT_EQ(ReadFile(dir.File("d05")), Data(100, 1) + Data(50, 2));
}

std::string Merged(int merged, int listed) {
  return "Merged " + std::to_string(merged) + " of " + std::to_string(listed) +
         " user log files.\n";
}

// Writing an output that is an input would destroy the input: the run is
// refused before any output is created or truncated.
TEST(MergeSafetyProcessTest, OutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    void (*make)(const TempDir& dir);  // makes an output one of the inputs
    std::string err;
    std::string existing_output;  // the output that exists before the run
  };
  const Case cases[] = {
      {"agent log a symbolic link to a user log",
       [](const TempDir& dir) { ASSERT_EQ(symlink("u001", dir.File("u05").c_str()), 0); },
       "Refusing to overwrite an input file: u05 (the same file as u001)\n", "u05"},
      {"agent data file a symbolic link to a user data file",
       [](const TempDir& dir) { ASSERT_EQ(symlink("d002", dir.File("d05").c_str()), 0); },
       "Refusing to overwrite an input file: d05 (the same file as d002)\n", "d05"},
      {"index a hard link to a user log",
       [](const TempDir& dir) {
         ASSERT_EQ(link(dir.File("u002").c_str(), dir.File("c05").c_str()), 0);
       },
       "Refusing to overwrite an input file: c05 (the same file as u002)\n", "c05"},
      {"agent log a symbolic link to the list file",
       [](const TempDir& dir) { ASSERT_EQ(symlink("logfiles.txt", dir.File("u05").c_str()), 0); },
       "Refusing to overwrite an input file: u05 (the same file as logfiles.txt)\n", "u05"},
      {"a user data file a link to an earlier run's agent log",
       [](const TempDir& dir) {
         WriteFile(dir.File("u05"), "earlier agent log");
         ASSERT_EQ(unlink(dir.File("d002").c_str()), 0);
         ASSERT_EQ(symlink("u05", dir.File("d002").c_str()), 0);
       },
       "Refusing to overwrite an input file: u05 (the same file as d002)\n", "u05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> inputs = WriteTwoUsers(dir, "u001\nu002\n");
    c.make(dir);
    const auto before = Checksums(dir, inputs);
    const ProcessResult result = RunAgent(dir);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Checksums(dir, inputs), before);
    for (const std::string output : {"u05", "c05", "d05"}) {
      if (output != c.existing_output) {
        EXPECT_FALSE(FileExists(dir.File(output))) << output;
      }
    }
  }
}

// Outputs that are one file under two names would mix or lose the agent
// log, index and data file: refused before anything is written, with both
// names; an output the run created for the refused run is removed again.
TEST(MergeSafetyProcessTest, OutputsThatAreOneFileAreRefused) {
  struct Case {
    const char* what;
    void (*make)(const TempDir& dir);
    std::string err;
    std::vector<std::string> left;  // the names in the directory afterwards, but for the inputs
  };
  const std::string kOne = "Refusing to write one file as two outputs: ";
  const Case cases[] = {
      {"index a link to an earlier agent log",
       [](const TempDir& dir) {
         WriteFile(dir.File("u05"), "earlier");
         ASSERT_EQ(symlink("u05", dir.File("c05").c_str()), 0);
       },
       kOne + "c05 (the same file as u05)\n",
       {"c05", "u05"}},
      {"index a hard link to the agent log",
       [](const TempDir& dir) {
         WriteFile(dir.File("u05"), "earlier");
         ASSERT_EQ(link(dir.File("u05").c_str(), dir.File("c05").c_str()), 0);
       },
       kOne + "c05 (the same file as u05)\n",
       {"c05", "u05"}},
      {"index a link to the agent log, in a fresh directory",
       [](const TempDir& dir) { ASSERT_EQ(symlink("u05", dir.File("c05").c_str()), 0); },
       kOne + "c05 (the same file as u05)\n",
       {"c05"}},
      {"agent log a link to the index, in a fresh directory",
       [](const TempDir& dir) { ASSERT_EQ(symlink("c05", dir.File("u05").c_str()), 0); },
       kOne + "c05 (the same file as u05)\n",
       {"u05"}},
      {"agent data file a link to the agent log",
       [](const TempDir& dir) { ASSERT_EQ(symlink("u05", dir.File("d05").c_str()), 0); },
       kOne + "d05 (the same file as u05)\n",
       {"d05"}},
      {"agent data file a link to the index",
       [](const TempDir& dir) { ASSERT_EQ(symlink("c05", dir.File("d05").c_str()), 0); },
       kOne + "d05 (the same file as c05)\n",
       {"d05"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::vector<std::string> inputs = WriteTwoUsers(dir, "u001\nu002\n");
    c.make(dir);
    const bool earlier = FileExists(dir.File("u05"));
    const auto before = Checksums(dir, inputs);
    const ProcessResult result = RunAgent(dir);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(Checksums(dir, inputs), before);
    std::vector<std::string> left;
    for (const char* output : {"c05", "d05", "u05"}) {
      struct stat status;
      if (lstat(dir.File(output).c_str(), &status) == 0) left.push_back(output);
    }
    EXPECT_EQ(left, c.left);
    if (earlier) {
      EXPECT_EQ(ReadFile(dir.File("u05")), "earlier");
    }
  }
}

// A list entry that turns out to be an output once the outputs exist (a
// link to the agent log or the agent data file, on a first run) is skipped
// like an entry named as the agent log: nothing of it is appended.
TEST(MergeSafetyProcessTest, ListEntryThatIsAnOutputIsSkipped) {
  struct Case {
    const char* what;
    std::string list;
    void (*make)(const TempDir& dir);
  };
  const Case cases[] = {
      {"a user log linked to the agent log", "u001\nu004\nu002\n",
       [](const TempDir& dir) { ASSERT_EQ(symlink("u05", dir.File("u004").c_str()), 0); }},
      {"a data file linked to the agent data file", "u001\nu004\nu002\n",
       [](const TempDir& dir) {
         WriteFile(dir.File("u004"), TypicalUserLog(4).Input());
         ASSERT_EQ(symlink("d05", dir.File("d004").c_str()), 0);
       }},
      {"the first user's data file linked to the agent data file", "u004\nu001\nu002\n",
       [](const TempDir& dir) {
         WriteFile(dir.File("u004"), TypicalUserLog(4).Input());
         ASSERT_EQ(symlink("d05", dir.File("d004").c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::vector<std::string> inputs = WriteTwoUsers(dir, c.list);
    c.make(dir);
    const auto before = Checksums(dir, inputs);
    const ProcessResult result = RunAgent(dir);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "Error processing log file: u004\n" + Merged(2, 3));
    ExpectTwoUsersMerged(dir);
    EXPECT_EQ(Checksums(dir, inputs), before);
  }
}

// Files that are no regular files are refused, never waited on or read
// without end: a FIFO, a device, a directory as the list file or an output
// stops the run before anything is written; as a user log the user is
// skipped.
TEST(MergeSafetyProcessTest, FilesThatAreNoRegularFilesAreRefused) {
  struct Case {
    const char* what;
    std::string name;
    void (*make)(const std::string& path);
    std::string err;  // "" the name is a user log: skipped
  };
  auto fifo = [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); };
  auto zero = [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); };
  auto null = [](const std::string& path) { ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); };
  auto directory = [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); };
  const Case cases[] = {
      {"list file a FIFO", "logfiles.txt", fifo, "Refusing logfiles.txt: not a regular file\n"},
      {"list file /dev/zero", "logfiles.txt", zero, "Refusing logfiles.txt: not a regular file\n"},
      {"list file a directory", "logfiles.txt", directory,
       "Refusing logfiles.txt: not a regular file\n"},
      {"list file far too large", "logfiles.txt",
       [](const std::string& path) {
         const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(ftruncate(fd, (off_t{64} << 20) + 1), 0);  // sparse
         close(fd);
       },
       "The logfiles list file is too large (over 64 MB): logfiles.txt\n"},
      {"agent log a FIFO", "u05", fifo, "Refusing u05: not a regular file\n"},
      {"agent log /dev/null", "u05", null, "Refusing u05: not a regular file\n"},
      {"index a FIFO", "c05", fifo, "Refusing c05: not a regular file\n"},
      {"agent data file a FIFO", "d05", fifo, "Refusing d05: not a regular file\n"},
      {"agent data file a directory", "d05", directory, "Refusing d05: not a regular file\n"},
      {"user log a FIFO", "u003", fifo, ""},
      {"user log /dev/zero", "u003", zero, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> inputs = WriteTwoUsers(dir, "u001\nu003\nu002\n");
    if (c.name == "logfiles.txt") {
      ASSERT_EQ(unlink(dir.File(c.name).c_str()), 0);
      inputs.erase(inputs.begin());
    }
    c.make(dir.File(c.name));
    const auto before = Checksums(dir, inputs);
    const ProcessResult result = RunAgent(dir);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(Checksums(dir, inputs), before);
    if (c.err.empty()) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.err,
                "Failed to stat user data file: d003\nRefusing u003: not a regular file\n"
                "Error processing log file: u003\n" +
                    Merged(2, 3));
      ExpectTwoUsersMerged(dir);
      continue;
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.err);
    for (const std::string output : {"u05", "c05", "d05"}) {
      if (output != c.name) {
        EXPECT_FALSE(FileExists(dir.File(output))) << output;
      }
    }
  }
}

// One merge at a time per directory: while another holds the directory's
// lock, a run waits briefly and then fails without writing anything; once
// the lock is free it merges.
TEST(MergeSafetyProcessTest, SecondMergeInTheDirectoryFails) {
  TempDir dir;
  const std::vector<std::string> inputs = WriteTwoUsers(dir, "u001\nu002\n");
  const auto before = Checksums(dir, inputs);
  const int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const ProcessResult blocked = RunAgent(dir);
  close(held);
  ASSERT_TRUE(blocked.exited);
  EXPECT_EQ(blocked.exit_status, 1);
  EXPECT_EQ(blocked.err, "Cannot merge: another merge is running in this directory\n");
  for (const std::string output : {"u05", "c05", "d05"}) {
    EXPECT_FALSE(FileExists(dir.File(output))) << output;
  }
  const ProcessResult result = RunAgent(dir);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 0);
  ExpectTwoUsersMerged(dir);
  EXPECT_EQ(Checksums(dir, inputs), before);
}

// Listing the agent log's own name would append the agent log (and its
// "data file", the agent data file) to itself on every entry.
TEST(MergeSafetyProcessTest, AgentLogNamedInTheListIsSkipped) {
  struct Case {
    const char* what;
    bool earlier_run;  // u05 and d05 exist from an earlier run
  };
  const Case cases[] = {{"in a fresh directory", false}, {"over an earlier run", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string list = "u001\n";
    for (int i = 0; i < 10; ++i) list += "u05\n";
    list += "u002\n";
    const std::vector<std::string> inputs = WriteTwoUsers(dir, list);
    if (c.earlier_run) {
      WriteFile(dir.File("u05"), TypicalUserLog(3).Input());
      WriteFile(dir.File("d05"), Data(70, 3));
    }
    const auto before = Checksums(dir, inputs);
    const ProcessResult result = RunAgent(dir);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    std::string warnings;
    for (int i = 0; i < 10; ++i) warnings += "Error processing log file: u05\n";
    EXPECT_EQ(result.err, warnings + Merged(2, 12));
    ExpectTwoUsersMerged(dir);
    EXPECT_EQ(Checksums(dir, inputs), before);
  }
}

// A user with data whose data cannot be appended would carry a data offset
// into bytes that do not exist: a failed write, exit status 1. Users
// without data before it are merged.
TEST(MergeSafetyProcessTest, AgentDataFileThatCannotBeCreatedFailsTheRun) {
  struct Case {
    const char* what;
    void (*block)(const TempDir& dir);
    bool needs_permissions;  // run as a user without write permission
    std::string open_warning;
  };
  const Case cases[] = {
      {"a dangling link into a missing directory",
       [](const TempDir& dir) { ASSERT_EQ(symlink("missing/d05", dir.File("d05").c_str()), 0); },
       false, ""},
      {"read-only",
       [](const TempDir& dir) {
         WriteFile(dir.File("d05"), "earlier");
         ASSERT_EQ(chmod(dir.File("d05").c_str(), 0444), 0);
       },
       true, "Failed to open datafile: d05\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // User 1 has no data: nothing is lost for it, and it merges.
    std::vector<std::string> inputs = WriteTwoUsers(dir, "u001\nu002\n");
    WriteFile(dir.File("d001"), "");
    c.block(dir);
    int uid = -1;
    if (c.needs_permissions && geteuid() == 0) {
      ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
      uid = kNobody;
    }
    const auto before = Checksums(dir, inputs);
    const ProcessResult result = RunAgent(dir, uid);
    ASSERT_TRUE(result.exited);
    if (result.exit_status == 127) GTEST_SKIP() << "cannot run as another user: " << result.err;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, c.open_warning + c.open_warning + "Error writing to datafile: d05\n");
    const std::string u1 = TypicalUserLog(1).Merged(0, kConverts);
    EXPECT_EQ(ReadFile(dir.File("u05")), u1);
    // A failed run keeps the placeholder count.
    EXPECT_EQ(ReadFile(dir.File("c05")), "00000\nu001 " + std::to_string(u1.size()) + "\n");
    EXPECT_EQ(Checksums(dir, inputs), before);
  }
}

// Mode 1 keeps its changes in a private mapping, so a user log the tool may
// only read merges like any other (on a big-endian host with every record
// converted in the mapping).
TEST(MergeSafetyProcessTest, ReadOnlyUserLogsMerge) {
  TempDir dir;
  const std::vector<std::string> inputs = WriteTwoUsers(dir, "u001\nu002\n");
  for (const std::string& name : inputs) ASSERT_EQ(chmod(dir.File(name).c_str(), 0444), 0);
  int uid = -1;
  if (geteuid() == 0) {
    // Root may write any file: the tool runs as a user who may not.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    uid = kNobody;
  }
  const auto before = Checksums(dir, inputs);
  const ProcessResult result = RunAgent(dir, uid);
  ASSERT_TRUE(result.exited);
  if (result.exit_status == 127) GTEST_SKIP() << "cannot run as another user: " << result.err;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  ExpectTwoUsersMerged(dir);
  EXPECT_EQ(Checksums(dir, inputs), before);
}

// One closing warning tells how many of the listed users were merged, after
// everything else; a run that merged every user has none.
TEST(MergeSafetyProcessTest, RunThatDroppedUsersEndsWithTheCount) {
  struct Case {
    const char* what;
    std::string list;
    std::string err;
    bool both_merged;
  };
  const Case cases[] = {
      {"every user merged", "u001\nu002\n", "", true},
      {"a missing log, a log without events, a name too long", "u001\nu003\nu004\nu1234567\nu002\n",
       "Failed to stat user data file: d003\n"
       "Error processing log file: u003\n"
       "Error processing log file: u004\n"
       "File name too long, skipped: u123456...\n" +
           Merged(2, 5),
       true},
      {"no user merged", "u003\n",
       "Failed to stat user data file: d003\nError processing log file: u003\n" + Merged(0, 1),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> inputs = WriteTwoUsers(dir, c.list);
    // u004: only its log start record; its data counts for later users.
    WriteFile(dir.File("u004"), mergetest::UserLog().start.Build() + "\xff");
    WriteFile(dir.File("d004"), "");
    inputs.insert(inputs.end(), {"u004", "d004"});
    const auto before = Checksums(dir, inputs);
    const ProcessResult result = RunAgent(dir);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, c.err);
    if (c.both_merged) ExpectTwoUsersMerged(dir);
    EXPECT_EQ(Checksums(dir, inputs), before);
  }
}

// Data offsets are 32-bit: a user data file that would carry the agent data
// file past 2 GiB is left out, the user's log merged all the same (its data
// offset the end of the agent data file), and the run fails at the end. The
// users it will hit are named before anything is written. The large data
// file is sparse and never read, so the test stays small.
TEST(MergeSafetyProcessTest, DataPastTwoGibFailsTheRunAfterTheMerge) {
  TempDir dir;
  std::vector<std::string> inputs = WriteTwoUsers(dir, "u001\nu003\nu002\n");
  WriteFile(dir.File("u003"), TypicalUserLog(3).Input());
  const off_t large = 2147483647 - 100 + 1;  // one byte more than fits after d001
  WriteFile(dir.File("d003"), "");
  ASSERT_EQ(truncate(dir.File("d003").c_str(), large), 0);
  inputs.push_back("u003");  // d003 is compared by size and blocks below
  const auto before = Checksums(dir, inputs);
  struct stat large_before;
  ASSERT_EQ(stat(dir.File("d003").c_str(), &large_before), 0);

  const ProcessResult result = RunAgent(dir);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "The listed data files would carry the agent data file past 2 GiB; merged without "
            "their data: u003\n"
            "User data file too large to append: d003\n"
            "Data of 1 user(s) left out: the agent data file would pass 2 GiB.\n");
  // The index and the agent log as ever: u003 merged with its data offset at
  // the end of the agent data file, where u002's data then begins.
  const std::string u1 = TypicalUserLog(1).Merged(0, kConverts);
  const std::string u3 = TypicalUserLog(3).Merged(100, kConverts);
  const std::string u2 = TypicalUserLog(2).Merged(100, kConverts);
  EXPECT_EQ(ReadFile(dir.File("u05")), u1 + u3 + u2);
  EXPECT_EQ(ReadFile(dir.File("c05")), "00003\nu001 " + std::to_string(u1.size()) + "\nu003 " +
                                           std::to_string(u3.size()) + "\nu002 " +
                                           std::to_string(u2.size()) + "\n");
  EXPECT_EQ(ReadFile(dir.File("d05")), Data(100, 1) + Data(50, 2));
  EXPECT_EQ(Checksums(dir, inputs), before);
  struct stat large_after;
  ASSERT_EQ(stat(dir.File("d003").c_str(), &large_after), 0);
  EXPECT_EQ(large_after.st_size, large_before.st_size);
  EXPECT_EQ(large_after.st_mtime, large_before.st_mtime);
}

}  // namespace
