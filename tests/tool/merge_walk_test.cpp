// logfile_process_user: the walk of one user log, called directly so that the
// conversion path runs on any host (the tool converts only on big-endian
// hosts). Logs are built with the tests' own encoder; the expected merged
// bytes are computed by the fixtures, not by the library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "loglib/api/log_file_api.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/merge_fixtures.h"
#include "tool/mergelogs.h"

namespace {

using mergetest::Blob;
using mergetest::FullRecord;
using mergetest::HostOrder;
using mergetest::LogEntry;
using mergetest::TypicalUserLog;
using mergetest::UserLog;
using testsupport::ByteOrder;
using testsupport::ReadFile;
using testsupport::RecordBuilder;
using testsupport::TempDir;
using testsupport::WriteFile;

// One walk of the file at `path`; the log is closed again afterwards, and
// the bytes the tool would copy (`size` - 1 from `start`) are kept.
struct Walk {
  int status = -1;
  int api_result = -1;
  long size = 0;
  std::string merged;
};

Walk RunWalk(const std::string& path, int swap, long running_offset) {
  Walk walk;
  char* start = nullptr;
  walk.status = logfile_process_user(path.c_str(), swap, running_offset, &start, &walk.size,
                                     &walk.api_result);
  if (walk.status == 0 && start != nullptr && walk.size > 0) {
    walk.merged.assign(start, static_cast<std::size_t>(walk.size - 1));
  }
  logfile_close();
  EXPECT_EQ(LogFileGetCurrentLogFile(), nullptr) << "logfile_close left the log open";
  return walk;
}

TEST(LogfileProcessUserTest, MissingArgumentDoesNothing) {
  TempDir dir;
  WriteFile(dir.File("u001"), TypicalUserLog(1).Input());
  const std::string path = dir.File("u001");
  char* start = nullptr;
  long size = 0;
  int api_result = -1;
  struct Case {
    const char* what;
    const char* name;
    char** start;
    long* size;
    int* api_result;
  };
  const Case cases[] = {
      {"null name", nullptr, &start, &size, &api_result},
      {"empty name", "", &start, &size, &api_result},
      {"null start", path.c_str(), nullptr, &size, &api_result},
      {"null size", path.c_str(), &start, nullptr, &api_result},
      {"null api_result", path.c_str(), &start, &size, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    api_result = -1;
    EXPECT_EQ(logfile_process_user(c.name, 1, 0, c.start, c.size, c.api_result), 1);
    if (c.api_result != nullptr) {
      EXPECT_EQ(api_result, 0);
    }
    EXPECT_EQ(LogFileGetCurrentLogFile(), nullptr) << "a log was opened";
  }
}

// How the walk ends: a failure before the first event skips the user (2);
// once the first event was read, the walk counts as done (0) whatever ends
// it, and the code that ended it is reported.
TEST(LogfileProcessUserTest, OutcomeOfTheWalk) {
  UserLog without_end = TypicalUserLog(1);
  without_end.walked.pop_back();  // no type 13 event: the walk reads to the end
  without_end.after.clear();

  const std::string start = RecordBuilder().Type(2).Build();
  const std::string event = RecordBuilder().Type(40).Blob(Blob(21, 1).Encode(HostOrder())).Build();
  struct Case {
    const char* what;
    std::string bytes;  // null: no file
    int status;
    int api_result;
  };
  const Case cases[] = {
      {"typical log", TypicalUserLog(1).Input(), 0, 0},
      {"no type 13 event: the end of the log ends the walk", without_end.Input(), 0, 0},
      {"only its log start record", start + "\xff", 2, QEL_ERR_NO_MORE_EVENTS},
      {"first record not a log start record", event + event + "\xff", 2, QEL_ERR_NOT_LOG_START},
      {"empty file (nothing to map)", "", 2, QEL_ERR_OPEN_FAILED},
      {"event of type 0 ends the walk",
       start + event + RecordBuilder().Type(0).Build() + event + "\xff", 0, 0},
      {"another log start record ends the walk", start + event + start + event + "\xff", 0, 0},
      {"later record with a size past the file",
       start + event + RecordBuilder().Type(40).OverrideEventSize(30000).Build() + "\xff", 0,
       QEL_ERR_DAMAGED_RECORD},
      {"later record with a size below a fixed part",
       start + event + RecordBuilder().Type(40).OverrideEventSize(10).Build() + event + "\xff", 0,
       QEL_ERR_DAMAGED_RECORD},
      {"first event with a size past the file",
       start + RecordBuilder().Type(40).OverrideEventSize(30000).Build() + "\xff", 2,
       QEL_ERR_DAMAGED_RECORD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir.File("u001"), c.bytes);
    lgr_qel_error = -1;
    const Walk walk = RunWalk(dir.File("u001"), 0, 0);
    EXPECT_EQ(walk.status, c.status);
    EXPECT_EQ(walk.api_result, c.api_result);
    if (c.status == 2) {
      EXPECT_EQ(lgr_qel_error, c.api_result);
    }
  }
}

TEST(LogfileProcessUserTest, LogThatCannotBeOpenedIsAnAccessFailure) {
  TempDir dir;
  lgr_qel_error = -1;
  const Walk walk = RunWalk(dir.File("u404"), 0, 0);
  EXPECT_EQ(walk.status, 2);
  EXPECT_EQ(walk.api_result, QEL_ERR_NO_SUCH_FILE);
  EXPECT_EQ(lgr_qel_error, QEL_ERR_NO_SUCH_FILE);
}

// The size reported is one more than the bytes to copy: a log ending in the
// 0xFF terminator gives its size (the terminator is left out), any other
// last byte the size plus one (the log is taken whole).
TEST(LogfileProcessUserTest, SizeLeavesOutOnlyAFinalTerminator) {
  for (const bool terminator : {true, false}) {
    SCOPED_TRACE(terminator ? "ends in 0xFF" : "ends otherwise");
    UserLog log = TypicalUserLog(1);
    log.after.clear();
    log.terminator = terminator;
    // Pad the last record's description to a file of exactly 1000 bytes.
    const long base = static_cast<long>(log.Input().size());
    ASSERT_LT(base, 1000);
    LogEntry& last = log.walked.back();
    last.record = FullRecord(8).Description("fail8" + std::string(1000 - base, 'p'));
    const std::string input = log.Input();
    ASSERT_EQ(input.size(), 1000u);
    ASSERT_EQ(input.back() == '\xff', terminator);

    TempDir dir;
    WriteFile(dir.File("u001"), input);
    const Walk walk = RunWalk(dir.File("u001"), 0, 0);
    ASSERT_EQ(walk.status, 0);
    EXPECT_EQ(walk.size, terminator ? 1000 : 1001);
    // The user record patched with offset 0, nothing else changed.
    EXPECT_EQ(walk.merged.size(), terminator ? 999u : 1000u);
    EXPECT_EQ(walk.merged, log.Merged(0, false));
  }
}

// Without conversion only the user record of the type 12 event changes: its
// bytes 24..27 receive the running offset in the host's order. Other BLOBs,
// and code 43 BLOBs of other events, are left alone; a negative offset
// patches nothing. The file on disk never changes.
TEST(LogfileProcessUserTest, PatchesOnlyTheUserRecordOfTheUserStartEvent) {
  const UserLog typical = TypicalUserLog(1);
  UserLog other_code = typical;  // type 12 whose BLOB is a UserStart (20), not 43
  other_code.walked[0].blob = Blob(20, 4, "user1");
  UserLog other_type = typical;  // a code 43 BLOB on a command event
  other_type.walked[3].blob = Blob(43, 4, "user1");
  UserLog no_blob = typical;  // type 12 without BLOB
  no_blob.walked[0].blob.reset();
  UserLog two_starts = typical;  // every type 12 event is patched
  two_starts.walked.insert(two_starts.walked.begin() + 2, {12, FullRecord(20), Blob(43, 4, "x")});

  struct Case {
    const char* what;
    UserLog log;
    long offset;
    bool patched;
  };
  const Case cases[] = {
      {"typical, offset 0", typical, 0, true},
      {"typical, offset 0x01020304", typical, 0x01020304, true},
      {"typical, negative offset", typical, -1, false},
      {"type 12 with code 20", other_code, 77, true},
      {"code 43 on a type 40 event", other_type, 77, true},
      {"type 12 without BLOB", no_blob, 77, true},
      {"two user starts", two_starts, 77, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string input = c.log.Input();
    WriteFile(dir.File("u001"), input);
    const Walk walk = RunWalk(dir.File("u001"), 0, c.offset);
    ASSERT_EQ(walk.status, 0);
    EXPECT_EQ(walk.api_result, 0);
    const std::string expected =
        c.patched ? c.log.Merged(c.offset, false) : input.substr(0, input.size() - 1);
    EXPECT_EQ(walk.merged, expected);
    EXPECT_EQ(ReadFile(dir.File("u001")), input) << "the user log on disk changed";
  }
  // The offset is stored in the host's order, before any conversion.
  TempDir dir;
  WriteFile(dir.File("u001"), typical.Input());
  const Walk walk = RunWalk(dir.File("u001"), 0, 0x01020304);
  const std::size_t user_record =
      typical.start.Build().size() + FullRecord(1).Type(12).Build().size();  // its BLOB
  const std::string field = walk.merged.substr(user_record + 24, 4);
  EXPECT_EQ(field, mergetest::EncodeField(0x01020304, 4, HostOrder()));
}

// Without conversion the walk goes straight over the mapping and leaves
// anything unusual to the library's walk: either way the user records are
// patched up to the place the library's walk stops, and none behind it.
TEST(LogfileProcessUserTest, PatchesEndWhereTheWalkEnds) {
  const UserLog typical = TypicalUserLog(1);
  const LogEntry user_start{12, FullRecord(20), Blob(43, 4, "again")};
  struct Stop {
    const char* what;
    LogEntry record;  // where the walk stops
    int api_result;
  };
  const Stop stops[] = {
      {"a record with a size below a fixed part",
       {40, FullRecord(30).OverrideEventSize(10), Blob(21, 1, "x")},
       QEL_ERR_DAMAGED_RECORD},
      {"a record whose BLOB runs past it",
       {40, FullRecord(31).OverrideBlobSize(900), Blob(21, 1, "x")},
       QEL_ERR_DAMAGED_RECORD},
      {"a pair count too large",
       {40, FullRecord(32).OverridePropertyCount(99), std::nullopt},
       QEL_ERR_DAMAGED_RECORD},
      {"an event of type 0", {0, FullRecord(33), std::nullopt}, 0},
      {"another log start record", {2, FullRecord(34), std::nullopt}, 0},
  };
  for (const Stop& stop : stops) {
    for (const std::size_t at : {std::size_t{1}, std::size_t{4}, std::size_t{7}}) {
      SCOPED_TRACE(stop.what);
      SCOPED_TRACE(at);
      UserLog log = typical;
      // A second user start before the stop is patched, one behind it not.
      log.walked.insert(log.walked.begin() + 1, user_start);
      log.after.assign(log.walked.begin() + static_cast<long>(at) + 1, log.walked.end());
      log.walked.resize(at + 1);
      log.after.insert(log.after.begin(), stop.record);
      log.after.push_back(user_start);
      TempDir dir;
      const std::string input = log.Input();
      WriteFile(dir.File("u001"), input);
      const Walk walk = RunWalk(dir.File("u001"), 0, 0x0a0b0c0d);
      EXPECT_EQ(walk.status, 0);
      EXPECT_EQ(walk.api_result, stop.api_result);
      EXPECT_EQ(walk.merged, log.Merged(0x0a0b0c0d, false));
    }
  }
  // The end of the file without a user end event: every user start patched.
  UserLog cut = typical;
  cut.walked.pop_back();
  cut.walked.push_back(user_start);
  cut.terminator = false;
  TempDir dir;
  WriteFile(dir.File("u001"), cut.Input());
  const Walk walk = RunWalk(dir.File("u001"), 0, 0x0a0b0c0d);
  EXPECT_EQ(walk.status, 0);
  EXPECT_EQ(walk.api_result, 0);
  EXPECT_EQ(walk.merged, cut.Merged(0x0a0b0c0d, false).substr(0, cut.Input().size()));
}

// With conversion on: every walked record, every walked BLOB's fixed part
// and the log start record are converted; the records behind the type 13
// event stay as they were. The offset is patched before its BLOB is
// converted, so it is converted with it.
TEST(LogfileProcessUserTest, ConversionConvertsEveryWalkedRecordBlobAndTheStartRecord) {
  UserLog without_end = TypicalUserLog(2);
  without_end.walked.pop_back();
  without_end.after.clear();
  UserLog no_events_after = TypicalUserLog(3);
  no_events_after.after.clear();
  no_events_after.terminator = false;
  struct Case {
    const char* what;
    UserLog log;
  };
  const Case cases[] = {
      {"typical log", TypicalUserLog(1)},
      {"no type 13 event", without_end},
      {"no terminator, nothing after type 13", no_events_after},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string input = c.log.Input();
    WriteFile(dir.File("u001"), input);
    const Walk walk = RunWalk(dir.File("u001"), 1, 0x00012345);
    ASSERT_EQ(walk.status, 0);
    EXPECT_EQ(walk.api_result, 0);
    const std::string expected = c.log.Merged(0x00012345, true);
    ASSERT_EQ(walk.merged.size(), expected.size());
    // Compare record by record for a readable failure.
    std::size_t at = 0;
    std::vector<std::string> records = {c.log.start.Build(ByteOrder::kLittle)};
    for (const LogEntry& e : c.log.walked) {
      records.push_back(e.Encode(ByteOrder::kLittle, mergetest::Opposite(HostOrder()), 0x00012345));
    }
    for (const LogEntry& e : c.log.after) records.push_back(e.Encode(ByteOrder::kBig, HostOrder()));
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(walk.merged.substr(at, records[i].size()), records[i]) << "record " << i;
      at += records[i].size();
    }
    EXPECT_EQ(walk.merged, expected);
    EXPECT_EQ(ReadFile(dir.File("u001")), input) << "the user log on disk changed";
  }
}

// A damaged record met by the walk is refused and skips the user like any
// access failure: a BLOB shorter than its kind's fixed part (refused by the
// tool when converting), a record whose layout runs past its size (refused
// by the library's conversion), a BLOB size past the record (refused by the
// library whenever the BLOB is asked for). A code 43 user record too short
// for its offset field cannot carry the user's data offset and is refused
// even without conversion. The file on disk never changes.
TEST(LogfileProcessUserTest, DamagedRecordSkipsTheUser) {
  auto with_blob = [](LogEntry entry, int cut) {
    std::string bytes = entry.blob->Encode(HostOrder()).substr(0, static_cast<std::size_t>(cut));
    entry.record.Blob(bytes);
    entry.blob.reset();
    return entry;
  };
  UserLog short_command = TypicalUserLog(1);
  short_command.walked[3] = with_blob(short_command.walked[3], 23);  // cmd_str_1 needs 24
  UserLog short_user_30 = TypicalUserLog(1);
  short_user_30.walked[0] = with_blob(short_user_30.walked[0], 30);  // holds the offset field
  UserLog short_user_27 = TypicalUserLog(1);
  short_user_27.walked[0] = with_blob(short_user_27.walked[0], 27);
  // The reader finds the result section through its offset, the conversion
  // walks the layout: a description size at 46 far past the record, while
  // ResultOffset points at six zero bytes inside a property value.
  UserLog bad_layout = TypicalUserLog(1);
  {
    RecordBuilder probe = RecordBuilder().AddProperty("n", std::string(6, '\0'));
    const long zeros_at = probe.Layout().value_size_at[0] + 2;
    bad_layout.walked[2].record = RecordBuilder()
                                      .AddProperty("n", std::string(6, '\0'))
                                      .OverrideResultOffset(zeros_at)
                                      .OverrideDescriptionSize(0x3000);
  }
  // A BLOB size running past its record: the library refuses to hand out
  // the BLOB, so nothing is patched or converted outside the record.
  UserLog blob_past_record = TypicalUserLog(1);
  blob_past_record.walked[0].record.OverrideBlobSize(200);
  struct Case {
    const char* what;
    UserLog log;
    int swap;
    int status;
    int api_result;
  };
  const Case cases[] = {
      {"command BLOB of 23 bytes, converted", short_command, 1, 2, QEL_ERR_DAMAGED_RECORD},
      {"command BLOB of 23 bytes, not converted", short_command, 0, 0, 0},
      {"user record of 30 bytes, converted", short_user_30, 1, 2, QEL_ERR_DAMAGED_RECORD},
      {"user record of 30 bytes, not converted", short_user_30, 0, 0, 0},
      {"user record of 27 bytes, not converted", short_user_27, 0, 2, QEL_ERR_DAMAGED_RECORD},
      {"record layout past its size, converted", bad_layout, 1, 2, QEL_ERR_DAMAGED_RECORD},
      {"record layout past its size, not converted", bad_layout, 0, 0, 0},
      {"user record's BLOB size past the record, converted", blob_past_record, 1, 2,
       QEL_ERR_DAMAGED_RECORD},
      {"user record's BLOB size past the record, not converted", blob_past_record, 0, 2,
       QEL_ERR_DAMAGED_RECORD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string input = c.log.Input();
    WriteFile(dir.File("u001"), input);
    lgr_qel_error = -1;
    const Walk walk = RunWalk(dir.File("u001"), c.swap, 5);
    EXPECT_EQ(walk.status, c.status);
    EXPECT_EQ(walk.api_result, c.api_result);
    if (c.status == 2) {
      EXPECT_EQ(lgr_qel_error, c.api_result);
    }
    EXPECT_EQ(ReadFile(dir.File("u001")), input);
  }
}

// With conversion on, a BLOB of a code without structure kind ends the
// process with the message on standard output.
TEST(LogfileProcessUserDeathTest, UnknownRecordTypeIsFatalWhenConverting) {
  UserLog log = TypicalUserLog(1);
  std::string reserved(24, '\0');
  reserved[0] = 5;
  log.walked[3].record.Blob(reserved);
  log.walked[3].blob.reset();
  TempDir dir;
  WriteFile(dir.File("u001"), log.Input());
  const std::string path = dir.File("u001");
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
        char* start = nullptr;
        long size = 0;
        int api_result = 0;
        logfile_process_user(path.c_str(), 1, 0, &start, &size, &api_result);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "^Unknown record type \x05\\(5\\)\n$");
  // Without conversion the BLOB is not looked at.
  const Walk walk = RunWalk(path, 0, 0);
  EXPECT_EQ(walk.status, 0);
  EXPECT_EQ(walk.api_result, 0);
}

// The offset goes into bytes 24..27 of a code 43 record in the host's order;
// a code 43 BLOB that ends before byte 28 has no room for it and is refused
// untouched (the exact-size copy lets AddressSanitizer see any write past it).
TEST(UpdateDatafileOffsetTest, PatchesOnlyCode43RecordsThatHoldTheField) {
  struct Case {
    const char* what;
    unsigned char code;
    std::size_t size;
    int result;
    bool patched;
  };
  const Case cases[] = {
      {"user start, whole record", 43, 36, 0, true},
      {"user start, cut after the field", 43, 28, 0, true},
      {"user start, cut inside the field", 43, 27, QEL_ERR_DAMAGED_RECORD, false},
      {"user start, one byte", 43, 1, QEL_ERR_DAMAGED_RECORD, false},
      {"user stop", 44, 36, 0, false},
      {"UserStart", 20, 36, 0, false},
      {"command", 21, 28, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string whole = Blob(c.code, 4, "name").Encode(HostOrder());
    const std::string in = whole.substr(0, c.size);
    std::unique_ptr<char[]> blob(new char[c.size]);
    std::memcpy(blob.get(), in.data(), c.size);
    EXPECT_EQ(update_datafile_offset(blob.get(), static_cast<int>(c.size), 0x0A0B0C0D), c.result);
    std::string expected = in;
    if (c.patched) expected.replace(24, 4, mergetest::EncodeField(0x0A0B0C0D, 4, HostOrder()));
    EXPECT_EQ(std::string(blob.get(), c.size), expected);
  }
  EXPECT_EQ(update_datafile_offset(nullptr, 0, 5), 0);
}

TEST(KvlgreadCallQelApiTest, StoresTheResultAndMapsFailureTo2) {
  const int results[] = {0, QEL_ERR_NO_MORE_EVENTS, QEL_ERR_DAMAGED_RECORD, -1};
  for (const int result : results) {
    SCOPED_TRACE(result);
    lgr_qel_error = 12345;
    EXPECT_EQ(KVLGREAD_CALL_QEL_API(result), result == 0 ? 0 : 2);
    EXPECT_EQ(lgr_qel_error, result);
  }
}

}  // namespace
