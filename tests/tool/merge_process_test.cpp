// Process tests of the whole merge: fixlog_agent runs on user logs built with
// the tests' own encoder, and the agent log, index and data file are compared
// with what the fixtures compute. On a big-endian host (the s390x run under
// the emulator) the tool converts every walked record and BLOB; on a
// little-endian host it leaves them as they are: either way the BLOB fields
// of the agent log, the user data offset included, end up little-endian.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loglib/util/coding.h"
#include "tests/support/record_encoder.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/merge_fixtures.h"

namespace {

using mergetest::Blob;
using mergetest::FullRecord;
using mergetest::HostOrder;
using mergetest::LogEntry;
using mergetest::TypicalUserLog;
using mergetest::UserLog;
using testsupport::ByteOrder;
using testsupport::FileExists;
using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::RecordBuilder;
using testsupport::TempDir;
using testsupport::WriteFile;

const bool kConverts = coding::HostIsBigEndian();

std::vector<std::string> AgentCommand(const std::string& host) {
  std::vector<std::string> args = testsupport::SplitWords(FIXLOG_EMULATOR);
  args.push_back(FIXLOG_AGENT_PATH);
  args.push_back(host);
  return args;
}

ProcessResult RunAgentIn(const TempDir& dir, std::vector<std::string> args) {
  testsupport::ProcessOptions options;
  options.args = std::move(args);
  options.working_dir = dir.path();
  options.env = {"KV_FIXLOG_DEBUG"};
  return testsupport::RunProcess(options);
}

ProcessResult RunAgent(const TempDir& dir, const std::string& host = "5") {
  return RunAgentIn(dir, AgentCommand(host));
}

std::string Name(char letter, int user) {
  const std::string number = std::to_string(user);
  return letter + std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
}

std::string Data(std::size_t size, int user) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + user * 31);
  return bytes;
}

// One user of a test: its log (none: no log file) and its data file size.
struct User {
  std::optional<UserLog> log;
  std::size_t data_size = 0;
  std::string raw_log;  // used instead of `log` when not empty
};

// Writes the list file, the logs and the data files of users 1, 2, ... and
// returns every input file's content, to check afterwards that none changed.
std::map<std::string, std::string> WriteUsers(const TempDir& dir, const std::vector<User>& users) {
  std::map<std::string, std::string> inputs;
  std::string list;
  for (std::size_t i = 0; i < users.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    list += Name('u', number) + "\n";
    std::string log = users[i].raw_log;
    if (log.empty() && users[i].log) log = users[i].log->Input();
    if (!log.empty()) inputs[Name('u', number)] = log;
    inputs[Name('d', number)] = Data(users[i].data_size, number);
  }
  inputs["logfiles.txt"] = list;
  for (const auto& [name, bytes] : inputs) WriteFile(dir.File(name), bytes);
  return inputs;
}

void ExpectInputsUnchanged(const TempDir& dir, const std::map<std::string, std::string>& inputs) {
  for (const auto& [name, bytes] : inputs) {
    EXPECT_EQ(ReadFile(dir.File(name)), bytes) << name << " was changed by the run";
  }
}

// The user data offset as it stands in the agent log: the user record's
// bytes 24..27, little-endian after the merge on every host.
long MergedUserDataOffset(const std::string& agent_log, std::size_t user_record_at) {
  return coding::ToLong(coding::DecodeLittle32(agent_log.data() + user_record_at + 24));
}

// Offset of the type 12 event's BLOB inside a typical user log.
std::size_t UserRecordAt(const UserLog& log) {
  RecordBuilder record = log.walked[0].record;
  return log.start.Build().size() + record.Type(12).Build().size();
}

// Users with logs and data files: the agent log is the merged users one
// after the other, each user record carrying where that user's data begins
// in the agent data file; the index lists each user with its size. Skipped
// users leave no trace in the agent log and the index, but their data stays
// in the agent data file and counts for the offsets of the users after them.
TEST(MergeProcessTest, MergesUsersWithTheirDataOffsets) {
  UserLog other_code = TypicalUserLog(3);  // type 12 whose BLOB is not code 43
  other_code.walked[0].blob = Blob(20, 4, "user3");
  struct Case {
    const char* what;
    std::vector<User> users;
  };
  const Case cases[] = {
      {"two users with 100 and 50 bytes of data",
       {{TypicalUserLog(1), 100, ""}, {TypicalUserLog(2), 50, ""}}},
      {"three users",
       {{TypicalUserLog(1), 1, ""}, {TypicalUserLog(2), 0, ""}, {TypicalUserLog(3), 2, ""}}},
      {"a log that cannot be opened, then one that merges",
       {{std::nullopt, 30, ""}, {TypicalUserLog(2), 40, ""}}},
      {"a log holding only its start record is skipped",
       {{TypicalUserLog(1), 10, ""},
        {std::nullopt, 20, RecordBuilder().Type(2).Build() + "\xff"},
        {TypicalUserLog(3), 30, ""}}},
      {"a type 12 event whose BLOB is not code 43 is not patched",
       {{TypicalUserLog(1), 10, ""}, {TypicalUserLog(2), 20, ""}, {other_code, 30, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto inputs = WriteUsers(dir, c.users);
    const ProcessResult result = RunAgent(dir);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");

    std::string agent_log, index, data, warnings;
    std::vector<std::pair<std::size_t, long>> offsets;  // user record, data offset
    long data_offset = 0;
    int merged = 0;
    for (std::size_t i = 0; i < c.users.size(); ++i) {
      const User& user = c.users[i];
      const std::string name = Name('u', static_cast<int>(i + 1));
      if (user.log) {
        const std::string bytes = user.log->Merged(data_offset, kConverts);
        if (user.log->walked[0].blob->code() == 43) {
          offsets.push_back({agent_log.size() + UserRecordAt(*user.log), data_offset});
        }
        agent_log += bytes;
        index += name + " " + std::to_string(bytes.size()) + "\n";
        ++merged;
      } else {
        warnings += "Error processing log file: " + name + "\n";
      }
      data += Data(user.data_size, static_cast<int>(i + 1));
      data_offset += static_cast<long>(user.data_size);
    }
    char count[16];
    std::snprintf(count, sizeof count, "%05d\n", merged);
    if (merged < static_cast<int>(c.users.size())) {
      warnings += "Merged " + std::to_string(merged) + " of " + std::to_string(c.users.size()) +
                  " user log files.\n";
    }
    EXPECT_EQ(result.err, warnings);
    const std::string actual_log = ReadFile(dir.File("u05"));
    EXPECT_EQ(actual_log, agent_log);
    EXPECT_EQ(ReadFile(dir.File("c05")), count + index);
    EXPECT_EQ(ReadFile(dir.File("d05")), data);
    ASSERT_EQ(actual_log.size(), agent_log.size());
    for (const auto& [at, offset] : offsets) {
      EXPECT_EQ(MergedUserDataOffset(actual_log, at), offset) << "user record at " << at;
    }
    ExpectInputsUnchanged(dir, inputs);
  }
}

// The agent log against the inputs, record by record: converted records are
// the little-endian form of the input records, BLOB fields reversed, the
// log start record too; records behind the type 13 event are the input's.
// On a little-endian host every byte but the patched offset is the input's.
TEST(MergeProcessTest, ByteOrderOfTheAgentLogFollowsTheHost) {
  TempDir dir;
  const UserLog log = TypicalUserLog(1);
  const auto inputs = WriteUsers(dir, {{log, 64, ""}});
  const ProcessResult result = RunAgent(dir);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  const std::string merged = ReadFile(dir.File("u05"));

  const ByteOrder records = kConverts ? ByteOrder::kLittle : ByteOrder::kBig;
  std::vector<std::pair<std::string, std::string>> expected = {
      {"log start record", log.start.Build(records)}};
  for (const LogEntry& e : log.walked) {
    // BLOB fields little-endian on every host: converted from big-endian on
    // a big-endian host, written little-endian by a little-endian one.
    expected.push_back(
        {"walked type " + std::to_string(e.type), e.Encode(records, ByteOrder::kLittle, 0)});
  }
  for (const LogEntry& e : log.after) {
    expected.push_back(
        {"after type 13, type " + std::to_string(e.type), e.Encode(ByteOrder::kBig, HostOrder())});
  }
  std::size_t at = 0;
  for (const auto& [what, bytes] : expected) {
    EXPECT_EQ(merged.substr(at, bytes.size()), bytes) << what;
    at += bytes.size();
  }
  EXPECT_EQ(at, merged.size());
  const std::string input = inputs.at("u001");
  if (kConverts) {
    EXPECT_NE(merged.substr(0, 2), input.substr(0, 2)) << "start record not converted";
  } else {
    // Only the four bytes of the patched user data offset differ.
    const std::size_t offset_at = UserRecordAt(log) + 24;
    EXPECT_EQ(merged.substr(0, offset_at), input.substr(0, offset_at));
    EXPECT_EQ(merged.substr(offset_at + 4),
              input.substr(offset_at + 4, merged.size() - offset_at - 4));
  }
  ExpectInputsUnchanged(dir, inputs);
}

// A log of 1000 bytes ending in 0xFF contributes 999; one ending otherwise
// all 1000.
TEST(MergeProcessTest, TerminatorIsLeftOutOfTheAgentLog) {
  auto log_of_1000 = [](bool terminator) {
    UserLog log = TypicalUserLog(1);
    log.after.clear();
    log.terminator = terminator;
    const std::size_t base = log.Input().size();
    log.walked.back().record = FullRecord(8).Description("fail8" + std::string(1000 - base, 'p'));
    return log;
  };
  TempDir dir;
  const UserLog with = log_of_1000(true);
  const UserLog without = log_of_1000(false);
  ASSERT_EQ(with.Input().size(), 1000u);
  ASSERT_EQ(without.Input().size(), 1000u);
  const auto inputs = WriteUsers(dir, {{with, 5, ""}, {without, 5, ""}});
  const ProcessResult result = RunAgent(dir);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(ReadFile(dir.File("c05")), "00002\nu001 999\nu002 1000\n");
  EXPECT_EQ(ReadFile(dir.File("u05")), with.Merged(0, kConverts) + without.Merged(5, kConverts));
  ExpectInputsUnchanged(dir, inputs);
}

// A BLOB whose code has no structure kind: fatal on a big-endian host, which
// converts it (message on standard output; the users merged before stay in
// the agent log, the index keeps its placeholder count); not looked at on a
// little-endian host.
TEST(MergeProcessTest, UnknownRecordTypeIsFatalOnlyWhereBlobsAreConverted) {
  UserLog bad = TypicalUserLog(2);
  std::string reserved(24, '\0');
  reserved[0] = 5;
  bad.walked[3].record.Blob(reserved);
  bad.walked[3].blob.reset();
  TempDir dir;
  const UserLog good = TypicalUserLog(1);
  const auto inputs = WriteUsers(dir, {{good, 10, ""}, {bad, 10, ""}, {good, 10, ""}});
  const ProcessResult result = RunAgent(dir);
  ASSERT_TRUE(result.exited);
  const std::string first = good.Merged(0, kConverts);
  if (kConverts) {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "Unknown record type \x05(5)\n");
    EXPECT_EQ(ReadFile(dir.File("u05")), first);
    EXPECT_EQ(ReadFile(dir.File("c05")), "00000\nu001 " + std::to_string(first.size()) + "\n");
  } else {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadFile(dir.File("c05")).substr(0, 6), "00003\n");
  }
  ExpectInputsUnchanged(dir, inputs);
}

// An output that is a link to a device is refused as no regular file before
// anything is written, whatever its size would be: /dev/full would fail the
// writes, /dev/null would lose them. (Failed writes to regular files: the
// file size limit tests.)
TEST(MergeProcessTest, OutputsThatAreDevicesAreRefused) {
  UserLog big = TypicalUserLog(1);
  big.walked.back().record = FullRecord(8).Description(std::string(20000, 'b'));
  struct Case {
    const char* what;
    std::string output;
    std::string device;
    UserLog log;
  };
  const Case cases[] = {
      {"agent log, small", "u07", "/dev/full", TypicalUserLog(1)},
      {"agent log, larger than the buffer", "u07", "/dev/full", big},
      {"index", "c07", "/dev/full", TypicalUserLog(1)},
      {"agent data file", "d07", "/dev/full", TypicalUserLog(1)},
      {"agent data file", "d07", "/dev/null", TypicalUserLog(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.device);
    TempDir dir;
    const auto inputs = WriteUsers(dir, {{c.log, 100, ""}});
    ASSERT_EQ(symlink(c.device.c_str(), dir.File(c.output).c_str()), 0);
    const ProcessResult result = RunAgent(dir, "7");
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "Refusing " + c.output + ": not a regular file\n");
    for (const std::string output : {"u07", "c07", "d07"}) {
      if (output != c.output) {
        EXPECT_FALSE(testsupport::FileExists(dir.File(output))) << output;
      }
    }
    ExpectInputsUnchanged(dir, inputs);
  }
}

// A file size limit cuts the agent log short: the write returns fewer bytes
// than asked (SIGXFSZ ignored), which must end the run as a failure.
TEST(MergeProcessTest, ShortWriteOfTheAgentLogIsFatal) {
  UserLog big = TypicalUserLog(1);
  big.walked.back().record = FullRecord(8).Description(std::string(20000, 'b'));
  TempDir dir;
  const auto inputs = WriteUsers(dir, {{big, 10, ""}});
  // 4 blocks (2048 or 4096 bytes, by the shell's unit): the data file and
  // the index fit, the agent log does not.
  std::vector<std::string> args = {"/bin/sh", "-c", "ulimit -f 4 && trap '' XFSZ && exec \"$@\"",
                                   "sh"};
  for (const std::string& word : AgentCommand("7")) args.push_back(word);
  const ProcessResult result = RunAgentIn(dir, args);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "Error writing to agent log file: u07\n");
  EXPECT_EQ(ReadFile(dir.File("c07")), "00000\n");
  ExpectInputsUnchanged(dir, inputs);
}

// The count line holds five digits: the run ends with a message before a
// 100000th user would be merged, leaving the placeholder count (the index
// lines written so far stand, the agent log holds the users merged). The
// list names the same small user log again and again.
TEST(MergeProcessTest, MoreUsersThanTheCountLineHoldsIsFatal) {
  UserLog log;
  log.walked = {{13, RecordBuilder(), std::nullopt}};
  const std::string input = log.Input();
  TempDir dir;
  WriteFile(dir.File("u001"), input);
  WriteFile(dir.File("d001"), "");
  std::string list;
  for (int i = 0; i < 100000; ++i) list += "u001\n";
  WriteFile(dir.File("logfiles.txt"), list);
  const ProcessResult result = RunAgent(dir);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "Too many user log files for the index (at most 99999): u001\n");
  const std::string index = ReadFile(dir.File("c05"));
  const std::string line = "u001 " + std::to_string(input.size() - 1) + "\n";
  EXPECT_EQ(index.size(), 6 + 99999 * line.size());
  EXPECT_EQ(index.substr(0, 6 + line.size()), "00000\n" + line);
  EXPECT_EQ(ReadFile(dir.File("u05")).size(), 99999 * (input.size() - 1));
}

}  // namespace
