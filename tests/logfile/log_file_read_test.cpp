// CLogFile: opening, closing and reading in sequence, events by identifier,
// the start and configuration events, the user data offset scan, the
// logical start offset and the BLOB view through a log file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "tests/logfile/log_file_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using logfiletest::BeginOf;
using logfiletest::OffsetOf;
using logfiletest::TypeOf;
using logfiletest::Walk;
using logfiletest::WalkLog;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;
using testsupport::TempDir;
using testsupport::WriteFile;

// Several tests compare the three reading modes because they answer differently. Only kMapped
// takes a start offset in Open, and the stream hands a second start record or a type 0 record on
// as an event, where kUpdate and kMapped end the log.
constexpr QEL_LOG_FILE_MODE kStream = QEL_LOG_FILE_READ_STREAM;
constexpr QEL_LOG_FILE_MODE kUpdate = QEL_LOG_FILE_UPDATE_MAPPED;
constexpr QEL_LOG_FILE_MODE kMapped = QEL_LOG_FILE_READ_MAPPED;

// Without a description, property or BLOB such a record takes 52 bytes. The fixed offsets in the
// tests below count on this: the start record lies at 0, the first event at 52, the second at 104.
RecordBuilder Rec(long type) { return RecordBuilder().Type(type); }

// User logs A and B of an agent log: copied back to back without their
// terminator bytes.
std::string UserA() {
  // LogBuilder puts its own start record in front, so this log is four records of 52 bytes, 208 in
  // all. Leaving out the terminator lets the next user's start record follow directly, as the
  // agent log tests need.
  return LogBuilder().Add(Rec(12)).Add(Rec(40)).Add(Rec(13)).Terminator(false).Build();
}
// Its event types differ from UserA's after the first one, so a list of types shows which user's
// log was read. With the start record it has five records; behind UserA they begin at 208 and its
// first event lies at 260.
std::string UserB() {
  return LogBuilder().Add(Rec(12)).Add(Rec(49)).Add(Rec(50)).Add(Rec(13)).Terminator(false).Build();
}

// A negative offset means the two-argument Open. Passing 0 instead would not do the same, since
// Open with an explicit offset answers QEL_ERR_NOT_SUPPORTED in the stream and update modes even
// for 0.
int OpenLog(CLogFile& log, const std::string& path, QEL_LOG_FILE_MODE mode, long start_offset) {
  if (start_offset < 0) return log.Open(path.c_str(), mode);
  return log.Open(path.c_str(), mode, start_offset);
}

TEST(LogFileSequenceTest, EndsWhereTheLogEnds) {
  const std::string a = UserA();
  const std::string b = UserB();
  const long a_size = static_cast<long>(a.size());
  std::string truncated =
      LogBuilder().Add(Rec(12)).Add(Rec(40).Description("abcdef")).Terminator(false).Build();
  // Cutting three bytes leaves the last record's stated size reaching past the end of the file,
  // while the type 12 record before it stays whole and must still be read.
  truncated.resize(truncated.size() - 3);
  struct Case {
    const char* name;
    std::string bytes;
    QEL_LOG_FILE_MODE mode;
    long start_offset;  // -1: Open without one
    std::vector<long> types;
    int end;
  };
  // Each case lists the event types delivered before the walk stops and the code that stops it.
  // The start record of the log itself is not among the types. The same a + b bytes give three
  // events in update mode but eight through a stream, where B's start record appears as type 2.
  const std::vector<Case> cases = {
      {"only start record, stream", LogBuilder().Build(), kStream, -1, {}, QEL_ERR_NO_MORE_EVENTS},
      {"only start record, update", LogBuilder().Build(), kUpdate, -1, {}, QEL_ERR_NO_MORE_EVENTS},
      {"only start record, mapped", LogBuilder().Build(), kMapped, -1, {}, QEL_ERR_NO_MORE_EVENTS},
      {"only start record, no terminator",
       LogBuilder().Terminator(false).Build(),
       kMapped,
       -1,
       {},
       QEL_ERR_NO_MORE_EVENTS},
      {"only the terminator byte, stream", "\xFF", kStream, -1, {}, QEL_ERR_NO_MORE_EVENTS},
      {"only the terminator byte, mapped", "\xFF", kMapped, -1, {}, QEL_ERR_NO_MORE_EVENTS},
      {"empty file, stream", "", kStream, -1, {}, QEL_ERR_NO_MORE_EVENTS},
      {"first record of another type, stream",
       LogBuilder().StartRecord(Rec(12)).Add(Rec(40)).Build(),
       kStream,
       -1,
       {},
       QEL_ERR_NOT_LOG_START},
      {"first record of another type, update",
       LogBuilder().StartRecord(Rec(12)).Add(Rec(40)).Build(),
       kUpdate,
       -1,
       {},
       QEL_ERR_NOT_LOG_START},
      {"first record of another type, mapped",
       LogBuilder().StartRecord(Rec(12)).Add(Rec(40)).Build(),
       kMapped,
       -1,
       {},
       QEL_ERR_NOT_LOG_START},
      {"agent log at A's logical start", a + b, kMapped, 0, {12, 40, 13}, QEL_ERR_NO_MORE_EVENTS},
      {"agent log in update mode", a + b, kUpdate, -1, {12, 40, 13}, QEL_ERR_NO_MORE_EVENTS},
      {"agent log at B's logical start",
       a + b,
       kMapped,
       a_size,
       {12, 49, 50, 13},
       QEL_ERR_NO_MORE_EVENTS},
      {"agent log through a stream",
       a + b,
       kStream,
       -1,
       {12, 40, 13, 2, 12, 49, 50, 13},
       QEL_ERR_NO_MORE_EVENTS},
      {"type 0 ends the update mode",
       LogBuilder().Add(Rec(12)).Add(Rec(0)).Add(Rec(40)).Build(),
       kUpdate,
       -1,
       {12},
       QEL_ERR_NO_MORE_EVENTS},
      {"type 0 ends the mapped mode",
       LogBuilder().Add(Rec(12)).Add(Rec(0)).Add(Rec(40)).Build(),
       kMapped,
       -1,
       {12},
       QEL_ERR_NO_MORE_EVENTS},
      {"type 0 is an event to the stream",
       LogBuilder().Add(Rec(12)).Add(Rec(0)).Add(Rec(40)).Build(),
       kStream,
       -1,
       {12, 0, 40},
       QEL_ERR_NO_MORE_EVENTS},
      {"record cut by the end of the file, mapped",
       truncated,
       kMapped,
       -1,
       {12},
       QEL_ERR_DAMAGED_RECORD},
      {"record cut by the end of the file, stream",
       truncated,
       kStream,
       -1,
       {12},
       QEL_ERR_DAMAGED_RECORD},
      {"EventSize 0, mapped",
       LogBuilder().Add(Rec(12)).Add(Rec(40).OverrideEventSize(0)).Build(),
       kMapped,
       -1,
       {12},
       QEL_ERR_DAMAGED_RECORD},
      {"EventSize 0, stream",
       LogBuilder().Add(Rec(12)).Add(Rec(40).OverrideEventSize(0)).Build(),
       kStream,
       -1,
       {12},
       QEL_ERR_DAMAGED_RECORD},
      {"negative EventSize, mapped",
       LogBuilder().Add(Rec(12)).Add(Rec(40).OverrideEventSize(-60)).Build(),
       kMapped,
       -1,
       {12},
       QEL_ERR_DAMAGED_RECORD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("u001");
    WriteFile(path, c.bytes);
    CLogFile log;
    // Open succeeds for every case, even for an empty file, a wrong first record or a damaged one.
    // These conditions show up only once events are read.
    ASSERT_EQ(QEL_OK, OpenLog(log, path, c.mode, c.start_offset));
    const Walk walk = WalkLog(log);
    // The types are compared as well as the final code, so a reader that gives up too early or
    // delivers a damaged record as an event fails even when it ends with the expected code.
    EXPECT_EQ(c.types, walk.types);
    EXPECT_EQ(c.end, walk.end);
    EXPECT_EQ(QEL_OK, log.Close());
  }
}

// A read that fails leaves the event it read into (which held a record)
// holding none (every getter answers QEL_ERR_NO_CURRENT_EVENT, no log file)
// and the event read before as it was; the same read fails the same way
// again, and the failed event reads the next good record like a new one.
// Every read mode, both byte orders, damaged records and the end of the log.
TEST(LogFileSequenceTest, EventsReadAfterAFailedRead) {
  struct Case {
    const char* name;
    RecordBuilder second;  // the record after the first event
    int code;              // of the read into it
  };
  // The first three cases each spoil one size or count: 10 bytes is less than the 52 of the fixed
  // part, nine pairs are claimed where one is stored, and a BLOB size is negative. In the last
  // case the record given is not written at all.
  const Case cases[] = {
      {"event size below the fixed part", Rec(40).OverrideEventSize(10), QEL_ERR_DAMAGED_RECORD},
      {"pair count past the record", Rec(40).AddProperty("n", "v").OverridePropertyCount(9),
       QEL_ERR_DAMAGED_RECORD},
      {"BLOB size negative", Rec(40).Blob("xy").OverrideBlobSize(-1), QEL_ERR_DAMAGED_RECORD},
      {"end of the log", Rec(41), QEL_ERR_NO_MORE_EVENTS},
  };
  for (const Case& c : cases) {
    for (testsupport::ByteOrder order :
         {testsupport::ByteOrder::kBig, testsupport::ByteOrder::kLittle}) {
      // Each combination builds its own file, because the byte order is chosen when the log is
      // built and the update mode should not get a file an earlier pass has had open.
      for (QEL_LOG_FILE_MODE mode : {kStream, kUpdate, kMapped}) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode) +
                     (order == testsupport::ByteOrder::kBig ? " big" : " little"));
        LogBuilder builder;
        builder.Add(Rec(14).Description("first").AddProperty("name", "value"));
        // For the end of the log nothing is added, so the first event is also the last. Otherwise
        // a good type 41 record follows the damaged one, and a reader that skipped the damage
        // would return it instead of the expected code.
        if (c.code != QEL_ERR_NO_MORE_EVENTS) builder.Add(c.second).Add(Rec(41));
        TempDir dir;
        const std::string path = dir.File("u001");
        WriteFile(path, builder.Build(order));
        CLogFile log;
        ASSERT_EQ(QEL_OK, log.Open(path.c_str(), mode));
        CLogEvent first;
        CLogEvent next;
        // The event read into holds a record before the failing read.
        ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&next));
        // The same record is read into a second event, so that the failing read below has one
        // event to start from and another to fill, and the effect on each can be told apart.
        ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&first));
        EXPECT_EQ(c.code, log.GetNextLogEvent(&first, &next));
        QEL_LOG_EVENT_TYPE type{};
        short count = -1;
        // Starting from a non-null pointer makes the nullptr check below meaningful: it passes
        // only if GetLogFilePtr stores null for an event that holds no record.
        CLogFile* owner = &log;
        EXPECT_EQ(QEL_ERR_NO_CURRENT_EVENT, next.GetEventType(&type));
        EXPECT_EQ(QEL_ERR_NO_CURRENT_EVENT, next.GetEventSpecificPropertyCount(&count));
        next.GetLogFilePtr(owner);
        EXPECT_EQ(nullptr, owner);
        // The event read before is untouched.
        char name[16] = {};
        char value[16] = {};
        ASSERT_EQ(QEL_OK, first.GetEventType(&type));
        EXPECT_EQ(14, type);
        // Reading a property, not just the type, checks that the variable part of the first record
        // can still be reached after the failed read into the other event.
        ASSERT_EQ(QEL_OK, first.GetEventSpecificPropertyAt(0, name, 16, value, 16));
        EXPECT_STREQ("name", name);
        EXPECT_STREQ("value", value);
        // Again the same failure; then the failed event reads a good record.
        EXPECT_EQ(c.code, log.GetNextLogEvent(&first, &next));
        ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&next));
        ASSERT_EQ(QEL_OK, next.GetEventType(&type));
        EXPECT_EQ(14, type);
        char description[16] = {};
        EXPECT_EQ(QEL_OK, next.GetFailureDescription(description, 16));
        EXPECT_STREQ("first", description);
        ASSERT_EQ(QEL_OK, next.GetEventSpecificPropertyAt(0, name, 16, value, 16));
        EXPECT_STREQ("value", value);
        next.GetLogFilePtr(owner);
        EXPECT_EQ(&log, owner);
        EXPECT_EQ(QEL_OK, log.Close());
      }
    }
  }
}

TEST(LogFileSequenceTest, StartSeenIsResetByGetFirstLogEvent) {
  // Reading the agent log twice from its start at A: the second pass must
  // not take A's own start record for another user's.
  TempDir dir;
  const std::string path = dir.File("u01");
  WriteFile(path, UserA() + UserB());
  CLogFile log;
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kMapped, 0));
  // The first pass runs through A and ends at B's start record, so by then the reader has met a
  // start record of its own log and a foreign one.
  EXPECT_EQ((std::vector<long>{12, 40, 13}), WalkLog(log).types);
  ASSERT_EQ(QEL_OK, log.SetFileStartOffset(static_cast<long>(UserA().size())));
  // This pass begins on a start record again. If the note that one was already seen survived from
  // the first pass, B's own start record would count as the next user's and the list would be
  // empty.
  EXPECT_EQ((std::vector<long>{12, 49, 50, 13}), WalkLog(log).types);
}

TEST(LogFileOpenTest, OpenAndCloseCodes) {
  TempDir dir;
  const std::string path = dir.File("u001");
  WriteFile(path, LogBuilder().Add(Rec(12)).Build());
  {
    CLogFile log;
    // The offset is refused because of the mode, not its value: 0 would be a valid logical start
    // for a mapping.
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.Open(path.c_str(), kUpdate, 0));
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.Open(path.c_str(), kStream, 0));
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.Open(path.c_str(), QEL_LOG_FILE_WRITE, 0));
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.Open(path.c_str(), static_cast<QEL_LOG_FILE_MODE>(7)));
    // None of the refused calls above may leave the log file half open, so Close still finds
    // nothing to close.
    EXPECT_EQ(QEL_ERR_NOT_OPEN, log.Close());
  }
  for (QEL_LOG_FILE_MODE mode : {kStream, kUpdate, kMapped}) {
    SCOPED_TRACE(mode);
    CLogFile log;
    // A missing file is reported in each mode and leaves the log file closed, which the read below
    // confirms. The same object is then used for a successful Open.
    EXPECT_EQ(QEL_ERR_NO_SUCH_FILE, log.Open(dir.File("missing").c_str(), mode));
    CLogEvent event;
    EXPECT_EQ(QEL_ERR_NOT_OPEN, log.GetFirstLogEvent(&event));
    // The archive left by the failed Open serves the next one.
    ASSERT_EQ(QEL_OK, log.Open(path.c_str(), mode));
    QEL_LOG_FILE_MODE stored;
    EXPECT_EQ(QEL_OK, log.GetMode(&stored));
    EXPECT_EQ(mode, stored);
    // A second Open keeps the log file as it is.
    EXPECT_EQ(QEL_ERR_ALREADY_OPEN, log.Open(path.c_str(), QEL_LOG_FILE_WRITE));
    EXPECT_EQ(QEL_OK, log.GetMode(&stored));
    EXPECT_EQ(mode, stored);
    EXPECT_EQ(QEL_OK, log.GetFirstLogEvent(&event));
    EXPECT_EQ(12, TypeOf(event));
    EXPECT_EQ(QEL_OK, log.Close());
    EXPECT_EQ(QEL_ERR_NOT_OPEN, log.Close());
    EXPECT_EQ(QEL_ERR_NOT_OPEN, log.GetFirstLogEvent(&event));
    // Passing one event as both source and target is allowed in general. Here the event still
    // holds the record read before Close, and the closed log file is what decides the code.
    EXPECT_EQ(QEL_ERR_NOT_OPEN, log.GetNextLogEvent(&event, &event));
    EXPECT_EQ(QEL_ERR_NOT_OPEN, log.GetStartEvent(&event));
    EXPECT_EQ(QEL_ERR_NOT_OPEN, log.GetLogEventByID("u001-52", &event));
  }
}

TEST(LogFileOpenTest, ArchiveOfAnotherModeIsReplaced) {
  // A failed stream Open leaves a stream archive; a mapped Open after it
  // must still hand out an address of the mapping, not a stream offset.
  TempDir dir;
  const std::string path = dir.File("u001");
  const std::string bytes = LogBuilder().Add(Rec(12)).Build();
  WriteFile(path, bytes);
  CLogFile log;
  // This failed Open is needed to set up the case: it makes the log file start out with an archive
  // of the stream kind before the mapped mode is asked for.
  EXPECT_EQ(QEL_ERR_NO_SUCH_FILE, log.Open(dir.File("missing").c_str(), kStream));
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kUpdate));
  // The comparison covers every byte from the mapping's address, so an offset handed out in place
  // of an address could not pass.
  EXPECT_EQ(bytes, logfiletest::MappedBytes(log));
  EXPECT_EQ(QEL_OK, log.ByteSwapEvent(true));
}

TEST(LogFileOpenTest, WriteModeWritesTheStartRecordAndRefusesReading) {
  TempDir dir;
  const std::string path = dir.File("u001");
  {
    CLogFile log;
    ASSERT_EQ(QEL_OK, log.Open(path.c_str(), QEL_LOG_FILE_WRITE));
    CLogEvent event;
    // The event holds no record in any of these calls, yet each answers that the mode does not
    // support it. The mode is therefore checked before the event: in a reading mode CopyLogEvent
    // reports an empty source as QEL_ERR_EVENT_NOT_SET.
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.GetFirstLogEvent(&event));
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.GetNextLogEvent(&event, &event));
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.GetStartEvent(&event));
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.GetLogEventByID("u001-0", &event));
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.GetConfigLogEvent(&event, &event));
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.CopyLogEvent(&event, &event));
    long offset = 0;
    EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.GetVTDataOffset(0, &offset));
    EXPECT_EQ(QEL_OK, log.Close());
  }
  const std::string written = testsupport::ReadFile(path);
  // Opening and closing without writing an event leaves the 52-byte start record and the one
  // terminator byte 0xFF.
  ASSERT_EQ(53u, written.size());
  EXPECT_EQ('\xFF', written.back());
  CLogFile log;
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kMapped));
  CLogEvent start;
  ASSERT_EQ(QEL_OK, log.GetStartEvent(&start));
  EXPECT_EQ(2, TypeOf(start));
  CLogEvent event;
  // The start record can be fetched through GetStartEvent but does not count as an event, so a log
  // that holds nothing else has no first event.
  EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS, log.GetFirstLogEvent(&event));
}

TEST(LogFileByIdTest, RoundTripWithUniqueId) {
  const std::string a = UserA();
  const std::string b = UserB();
  struct Case {
    const char* name;
    QEL_LOG_FILE_MODE mode;
    long start_offset;
  };
  // The stream and update modes open the agent log without an offset. The stream passes B's start
  // record on as an event, so its identifiers cover both users, while the update mode and the
  // mapping at 0 stop after A.
  const Case cases[] = {
      {"stream", kStream, -1},
      {"update", kUpdate, -1},
      {"mapped at 0", kMapped, 0},
      {"mapped at B's start", kMapped, static_cast<long>(a.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("u01");
    WriteFile(path, a + b);
    CLogFile log;
    ASSERT_EQ(QEL_OK, OpenLog(log, path, c.mode, c.start_offset));
    std::vector<std::string> ids;
    std::vector<long> types;
    CLogEvent event;
    int rc = log.GetFirstLogEvent(&event);
    while (rc == QEL_OK) {
      char id[1024];
      ASSERT_EQ(QEL_OK, event.GetUniqueID(id, sizeof id));
      ids.push_back(id);
      types.push_back(TypeOf(event));
      // The event is both the position to continue from and the target, so one object serves for
      // the whole walk.
      rc = log.GetNextLogEvent(&event, &event);
    }
    ASSERT_FALSE(ids.empty());
    // The identifiers carry offsets from the physical start of the file.
    const long first = c.start_offset > 0 ? c.start_offset : 0;
    // The first event follows the 52-byte start record: u01-52 when reading begins at 0, and
    // u01-260 at B's start, 208 + 52.
    EXPECT_EQ("u01-" + std::to_string(first + 52), ids[0]);
    // Fetch them in reverse order from the start event's position: each
    // gives its own record, and the reading position stays where it was.
    CLogEvent start;
    ASSERT_EQ(QEL_OK, log.GetStartEvent(&start));
    // The index is unsigned, so it is tested before it is decremented. Inside the body it runs
    // from the last element down to 0 and the loop ends without using a wrapped value.
    for (size_t i = ids.size(); i-- > 0;) {
      SCOPED_TRACE(ids[i]);
      const long before = OffsetOf(log);
      CLogEvent fetched;
      ASSERT_EQ(QEL_OK, log.GetLogEventByID(ids[i].c_str(), &fetched));
      // Fetching by identifier has to put the reading position back. Code that changes
      // GetLogEventByID must keep this, or a lookup in the middle of a walk would disturb the
      // caller's position.
      EXPECT_EQ(before, OffsetOf(log));
      EXPECT_EQ(types[i], TypeOf(fetched));
      char id[1024];
      ASSERT_EQ(QEL_OK, fetched.GetUniqueID(id, sizeof id));
      EXPECT_EQ(ids[i], id);
    }
    // Reading goes on from any event fetched by its identifier.
    CLogEvent fetched;
    ASSERT_EQ(QEL_OK, log.GetLogEventByID(ids[0].c_str(), &fetched));
    ASSERT_EQ(QEL_OK, log.GetNextLogEvent(&fetched, &fetched));
    // The log file's own position is still at the start record here. Getting the second type and
    // not the first shows that GetNextLogEvent continues from the event it is given.
    EXPECT_EQ(types[1], TypeOf(fetched));
  }
}

TEST(LogFileByIdTest, RefusesIdentifiersWithoutAnOffset) {
  TempDir dir;
  const std::string path = dir.File("u001");
  // The layout gives the offsets used below: start record at 0, type 12 at 52, type 40 at 104 and
  // the terminator at 156.
  const std::string bytes = LogBuilder().Add(Rec(12)).Add(Rec(40)).Build();
  WriteFile(path, bytes);
  // The string is a named variable because the table keeps only its c_str() pointer, which must
  // stay valid while the cases run.
  const std::string too_long = std::string(1100, 'x') + "-52";
  struct Case {
    const char* name;
    const char* id;
    int code;
    long type;  // of the event read on success
  };
  // A code of -1 marks a result that depends on the mode and is worked out in the loop. The
  // accepted identifiers show how the text is split at '-': the last piece that is not empty is
  // the offset, and the name in front need not match the opened file, since my-log-104 reads the
  // record at 104 of u001.
  const Case cases[] = {
      {"null", nullptr, QEL_ERR_NULL_ARGUMENT, 0},
      {"name only", "u001", QEL_ERR_NULL_ARGUMENT, 0},
      {"offset only", "-52", QEL_ERR_NULL_ARGUMENT, 0},
      {"empty offset", "u001-", QEL_ERR_NULL_ARGUMENT, 0},
      {"offset not a number", "u001-5x", QEL_ERR_NULL_ARGUMENT, 0},
      {"offset too large", "u001-99999999999", QEL_ERR_NULL_ARGUMENT, 0},
      {"longer than 1024 characters", too_long.c_str(), QEL_ERR_NULL_ARGUMENT, 0},
      {"offset beyond the end", "u001-99999", -1, 0},
      {"offset on the terminator", "u001-156", QEL_ERR_NO_MORE_EVENTS, 0},
      {"empty pieces are skipped", "u001--52-", 0, 12},
      {"a name holding '-' takes the last piece", "my-log-104", 0, 40},
  };
  for (QEL_LOG_FILE_MODE mode : {kStream, kMapped}) {
    CLogFile log;
    ASSERT_EQ(QEL_OK, log.Open(path.c_str(), mode));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
      CLogEvent event;
      // A mapping refuses the move; a stream moves and finds the end there.
      const int code = c.code >= 0       ? c.code
                       : mode == kStream ? QEL_ERR_NO_MORE_EVENTS
                                         : QEL_ERR_PAST_END;
      EXPECT_EQ(code, log.GetLogEventByID(c.id, &event));
      if (c.code == QEL_OK) {
        EXPECT_EQ(c.type, TypeOf(event));
      }
    }
  }
}

TEST(LogFileConfigTest, ConfigEventByPosition) {
  // User B holds a configuration event; its position counts from B's start,
  // so it is found at B's logical start in the agent log.
  const std::string a = UserA();
  // At B's logical start in the agent log this position means byte 208 + 52 = 260 of the file.
  // Taken from the physical start it would hit A's first event, of type 12, instead of the
  // configuration event.
  const long config_at = 52;  // right after B's start record
  LogBuilder user_b;
  user_b.Add(Rec(1).AddProperty("machine", "m1"))
      .Add(Rec(12).ConfigEventPosition(config_at))
      .Add(Rec(40))
      .Terminator(false);
  // OffsetOf counts the start record as index 0, so index 1 is the configuration event. The check
  // stops the test if the record layout no longer fits the constant above.
  ASSERT_EQ(config_at, user_b.OffsetOf(1));
  const std::string b = user_b.Build();
  for (QEL_LOG_FILE_MODE mode : {kStream, kMapped}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::string path = dir.File("u01");
    // A stream cannot be given a logical start, so it gets B's log alone, where the position and
    // the physical offset agree. The mapping gets both logs and has to add B's start.
    WriteFile(path, mode == kStream ? b : a + b);
    CLogFile log;
    ASSERT_EQ(QEL_OK, mode == kStream ? log.Open(path.c_str(), mode)
                                      : log.Open(path.c_str(), mode, static_cast<long>(a.size())));
    CLogEvent config_event, user_event, command_event, config;
    ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&config_event));
    ASSERT_EQ(QEL_OK, log.GetNextLogEvent(&config_event, &user_event));
    ASSERT_EQ(QEL_OK, log.GetNextLogEvent(&user_event, &command_event));
    // An event without a stored position is refused, and that includes the configuration event
    // itself. Only the type 12 event was built with one.
    EXPECT_EQ(QEL_ERR_NO_CONFIG_POSITION, log.GetConfigLogEvent(&config_event, &config));
    EXPECT_EQ(QEL_ERR_NO_CONFIG_POSITION, log.GetConfigLogEvent(&command_event, &config));
    ASSERT_EQ(QEL_OK, log.GetConfigLogEvent(&user_event, &config));
    EXPECT_EQ(1, TypeOf(config));
    // Comparing where the records begin proves that the very same record was found, not merely
    // another one of type 1.
    EXPECT_EQ(BeginOf(config_event), BeginOf(config));
    char value[16];
    EXPECT_EQ(QEL_OK, config.GetEventSpecificPropertyValue("machine", value, sizeof value));
    EXPECT_STREQ("m1", value);
  }
}

TEST(LogFileConfigTest, DamagedConfigPositionIsRefused) {
  TempDir dir;
  const std::string path = dir.File("u001");
  WriteFile(path, LogBuilder()
                      .Add(Rec(12).ConfigEventPosition(-52))
                      .Add(Rec(40).ConfigEventPosition(99999))
                      .Build());
  CLogFile log;
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kMapped));
  CLogEvent first, second, config;
  ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&first));
  ASSERT_EQ(QEL_OK, log.GetNextLogEvent(&first, &second));
  // The two bad positions are told apart: a negative one is a fault of the record, while 99999 is
  // a plausible number that lies beyond the mapped data.
  EXPECT_EQ(QEL_ERR_DAMAGED_RECORD, log.GetConfigLogEvent(&first, &config));
  EXPECT_EQ(QEL_ERR_PAST_END, log.GetConfigLogEvent(&second, &config));
}

TEST(LogFileCopyTest, StartEventAndCopy) {
  TempDir dir;
  const std::string path = dir.File("u001");
  WriteFile(path, LogBuilder()
                      .StartRecord(Rec(2).RecordIndex(77))
                      .Add(Rec(12))
                      .Add(Rec(40).RecordIndex(9))
                      .Build());
  for (QEL_LOG_FILE_MODE mode : {kStream, kUpdate, kMapped}) {
    SCOPED_TRACE(mode);
    CLogFile log;
    ASSERT_EQ(QEL_OK, log.Open(path.c_str(), mode));
    CLogEvent first, second, copy, start;
    ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&first));
    ASSERT_EQ(QEL_OK, log.GetNextLogEvent(&first, &second));
    // This read moves the log file back to the start record before the copy is made. CopyLogEvent
    // must therefore go by the source event's own position, or the copy would show index 77
    // instead of 9.
    ASSERT_EQ(QEL_OK, log.GetStartEvent(&start));
    long index = 0;
    EXPECT_EQ(QEL_OK, start.GetRecordIndex(&index));
    EXPECT_EQ(77, index);
    ASSERT_EQ(QEL_OK, log.CopyLogEvent(&second, &copy));
    EXPECT_EQ(QEL_OK, copy.GetRecordIndex(&index));
    EXPECT_EQ(9, index);
    EXPECT_EQ(BeginOf(second), BeginOf(copy));
    CLogEvent empty;
    // An event that was never read into has no record to copy, even though the target still holds
    // one from the copy above.
    EXPECT_EQ(QEL_ERR_EVENT_NOT_SET, log.CopyLogEvent(&empty, &copy));
  }
}

TEST(LogFileVTDataOffsetTest, UserDataOffsetOfEachUserLog) {
  // The type 1 event stands before the user start, so the scan has to pass over other events until
  // it finds the one whose BLOB carries the offset.
  const std::string a = LogBuilder()
                            .Add(Rec(1))
                            .Add(Rec(12).Blob(logfiletest::UserStartBlob(1000)))
                            .Add(Rec(13))
                            .Terminator(false)
                            .Build();
  // Here the user start is of type 14 where A's is of type 12; the scan must accept both.
  const std::string b = LogBuilder()
                            .Add(Rec(14).Blob(logfiletest::UserStartBlob(2000)))
                            .Add(Rec(15))
                            .Terminator(false)
                            .Build();
  const std::string no_user = LogBuilder().Add(Rec(40)).Terminator(false).Build();
  // The record is intact and only its BLOB is cut to 20 bytes. The scan accepts this and reports
  // an offset of 0, unlike a damaged record.
  const std::string short_blob =
      LogBuilder()
          .Add(Rec(12).Blob(logfiletest::UserStartBlob(3000).substr(0, 20)))
          .Terminator(false)
          .Build();
  const long a_size = static_cast<long>(a.size());
  const long b_size = static_cast<long>(b.size());
  const long no_user_size = static_cast<long>(no_user.size());
  // The order matters. The log without a user start is followed by one that has a type 12 event,
  // so running on would give success instead of an error. The short BLOB is followed by B, so
  // searching past it would give 2000 instead of 0.
  const std::string agent = a + b + no_user + short_blob + b;
  struct Case {
    const char* name;
    QEL_LOG_FILE_MODE mode;
    long offset;
    bool with_converter;
    int code;
    long user_data_offset;
  };
  // The offset goes to GetVTDataOffset, not to Open, which is why the stream can look up B as
  // well. An expected result of -1 means the call failed and left the caller's variable as it was.
  const Case cases[] = {
      {"A, mapped", kMapped, 0, true, 0, 1000},
      {"B, mapped", kMapped, a_size, true, 0, 2000},
      {"A, stream", kStream, 0, true, 0, 1000},
      {"B, stream", kStream, a_size, true, 0, 2000},
      // A user log without a user start stops at the next user's start
      // record instead of taking that user's offset.
      {"no user start, mapped", kMapped, a_size + b_size, true, QEL_ERR_NO_MORE_EVENTS, -1},
      {"BLOB too short for a user record", kMapped, a_size + b_size + no_user_size, true, 0, 0},
      {"no converter", kMapped, 0, false, 0, 0},
      {"offset beyond the end", kMapped, 99999, true, QEL_ERR_PAST_END, -1},
      {"negative offset", kMapped, -8, true, QEL_ERR_OUTSIDE_FILE, -1},
  };
  TempDir dir;
  const std::string path = dir.File("u01");
  WriteFile(path, agent);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The converter is declared before the log file, which is given its address. Locals are
    // destroyed in reverse order, so the converter outlives the log file that points to it.
    CBlobConvert converter;
    CLogFile log;
    if (c.with_converter) log.SetBLOBConvert(&converter);
    ASSERT_EQ(QEL_OK, log.Open(path.c_str(), c.mode));
    long user_data_offset = -1;
    EXPECT_EQ(c.code, log.GetVTDataOffset(c.offset, &user_data_offset));
    EXPECT_EQ(c.user_data_offset, user_data_offset);
  }
  CLogFile closed;
  long value = 0;
  EXPECT_EQ(QEL_ERR_NOT_OPEN, closed.GetVTDataOffset(0, &value));
}

TEST(LogFileLogicalStartTest, AccessorsFollowTheLogicalStart) {
  const std::string a = UserA();
  const std::string b = UserB();
  const std::string file = a + b;
  const long a_size = static_cast<long>(a.size());
  const long file_size = static_cast<long>(file.size());
  TempDir dir;
  const std::string path = dir.File("u01");
  WriteFile(path, file);
  CLogFile log;
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kMapped, a_size));
  long value = -1;
  EXPECT_EQ(QEL_OK, log.GetFileStartOffset(&value));
  EXPECT_EQ(a_size, value);
  // The size is that of the whole file, 468 bytes here, and does not shrink to the part after the
  // logical start.
  EXPECT_EQ(QEL_OK, log.GetLogFileSize(&value));
  EXPECT_EQ(file_size, value);
  char* start = nullptr;
  ASSERT_EQ(QEL_OK, log.GetStartLogFilePtr(&start));
  ASSERT_NE(nullptr, start);
  EXPECT_EQ(b, std::string(start, b.size()));
  char last = 0;
  EXPECT_EQ(QEL_OK, log.GetLastCharOfFile(&last));
  // Neither log has a terminator, so the last byte of the file is the last byte of B's final
  // record, not 0xFF.
  EXPECT_EQ(file.back(), last);
  CLogEvent event;
  ASSERT_EQ(QEL_OK, log.GetStartEvent(&event));
  EXPECT_EQ(a_size, OffsetOf(log));  // offsets count from the physical start
  long position = 0;
  EXPECT_EQ(QEL_OK, log.GetCurrentPosition(&position));
  EXPECT_EQ(position, BeginOf(event));

  // The logical start can be moved while the file is open. The next GetStartEvent then reads A's
  // start record without a new Open.
  ASSERT_EQ(QEL_OK, log.SetFileStartOffset(0));
  ASSERT_EQ(QEL_OK, log.GetStartEvent(&event));
  EXPECT_EQ(0, OffsetOf(log));
  EXPECT_EQ(QEL_OK, log.GetStartLogFilePtr(&start));
  EXPECT_EQ(a, std::string(start, a.size()));

  // A logical start outside the file is refused and changes nothing.
  EXPECT_EQ(QEL_ERR_PAST_END, log.SetFileStartOffset(-1));
  EXPECT_EQ(QEL_ERR_PAST_END, log.SetFileStartOffset(file_size + 1));
  EXPECT_EQ(QEL_OK, log.GetFileStartOffset(&value));
  EXPECT_EQ(0, value);
  EXPECT_EQ(QEL_OK, log.Close());
  EXPECT_EQ(QEL_ERR_NOT_OPEN, log.GetLastCharOfFile(&last));

  CLogFile outside;
  // A bad logical start makes the whole Open fail, so there is nothing to close afterwards.
  EXPECT_EQ(QEL_ERR_PAST_END, outside.Open(path.c_str(), kMapped, file_size + 1));
  EXPECT_EQ(QEL_ERR_NOT_OPEN, outside.Close());
}

TEST(LogFileLogicalStartTest, StreamHasNoLogicalStartNorAddress) {
  TempDir dir;
  const std::string path = dir.File("u001");
  const std::string bytes = LogBuilder().Add(Rec(12)).Build();
  WriteFile(path, bytes);
  CLogFile log;
  long value = 0;
  // The pointer starts as some non-null address, so that the null check further down shows
  // GetStartLogFilePtr clearing it when it refuses.
  char* start = reinterpret_cast<char*>(&value);
  char last = 0;
  EXPECT_EQ(QEL_ERR_NOT_OPEN, log.GetLogFileSize(&value));
  EXPECT_EQ(QEL_ERR_NOT_OPEN, log.GetLastCharOfFile(&last));
  EXPECT_EQ(QEL_ERR_NOT_OPEN, log.GetStartLogFilePtr(&start));
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kStream));
  // While the file is closed the answer is QEL_ERR_NOT_OPEN; once a stream is open it becomes
  // QEL_ERR_NOT_SUPPORTED. Only the file size is available in this mode.
  EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.GetFileStartOffset(&value));
  EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.GetStartLogFilePtr(&start));
  EXPECT_EQ(nullptr, start);
  EXPECT_EQ(QEL_ERR_NOT_SUPPORTED, log.GetLastCharOfFile(&last));
  EXPECT_EQ(QEL_OK, log.GetLogFileSize(&value));
  EXPECT_EQ(static_cast<long>(bytes.size()), value);
}

TEST(LogFilePathTest, BoundedCopyOfThePath) {
  CLogFile log;
  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(QEL_OK, log.GetLogFilePath(buffer, sizeof buffer));
  // With no path set the call still succeeds and fills the whole buffer with zeros, overwriting
  // each 'z'.
  EXPECT_EQ(std::string(8, '\0'), std::string(buffer, 8));
  log.SetLogFilePath("abcdef");
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(QEL_OK, log.GetLogFilePath(buffer, sizeof buffer));
  // The length is given because a string built from the literal alone would end at the first zero
  // and leave the two padding bytes unchecked.
  EXPECT_EQ(std::string("abcdef\0\0", 8), std::string(buffer, 8));
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(QEL_OK, log.GetLogFilePath(buffer, 4));
  // When the path does not fit, exactly the given number of characters is written and the rest of
  // the buffer stays untouched. A caller must add the terminating zero before using the result as
  // a C string.
  EXPECT_EQ("abcdzzzz", std::string(buffer, 8));  // not terminated
  log.SetLogFilePath("xy");
  EXPECT_EQ(QEL_OK, log.GetLogFilePath(buffer, sizeof buffer));
  // The second path is shorter than the first, so this would show "xycdef" if the old characters
  // were not cleared or cut off.
  EXPECT_STREQ("xy", buffer);
}

TEST(LogFileBlobViewTest, BlobPropertiesThroughTheLogFile) {
  // A "send" command (code 58, protocol ASCII) whose 5 data bytes lie at
  // offset 3 of the user's data, which starts at byte 2 of the agent data
  // file "<path>perfdata\d07".
  TempDir dir;
  const std::string log_path = dir.File("u001");
  const std::string blob = logfiletest::CommandBlob(58, 1, 7, 3, 5, "");
  WriteFile(log_path, LogBuilder().Add(Rec(40).Blob(blob)).Add(Rec(40)).Build());
  // The digits make each byte's value equal its offset. The user's data starts at 2 and the
  // command's data 3 further on, so the five bytes from offset 5 are "56789".
  WriteFile(dir.path() + "/perfdata\\d07", "0123456789");
  for (QEL_LOG_FILE_MODE mode : {kStream, kMapped}) {
    SCOPED_TRACE(mode);
    CBlobConvert converter;
    CLogFile log;
    log.SetBLOBConvert(&converter);
    // The path has to end with the separator, because the data file's name is appended to it as it
    // stands.
    log.SetLogFilePath((dir.path() + "/").c_str());
    log.SetComputerNumber(7);
    log.SetVTBLOBConvertOffset(2);
    CBlobConvert* given = nullptr;
    EXPECT_EQ(QEL_OK, log.GetBLOBConvert(&given));
    EXPECT_EQ(&converter, given);
    ASSERT_EQ(QEL_OK, log.Open(log_path.c_str(), mode));
    CLogEvent event;
    ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&event));
    short size = 0;
    EXPECT_EQ(QEL_OK, log.GetBLOBSize(&event, &size));
    EXPECT_EQ(static_cast<short>(blob.size()), size);
    char* start = nullptr;
    EXPECT_EQ(QEL_OK, log.GetBLOBStartPointer(&event, &start));
    ASSERT_NE(nullptr, start);
    EXPECT_EQ(blob, std::string(start, blob.size()));
    struct Slot {
      int index;
      const char* name;
      const char* value;
    };
    // The number in a property's name is 68 plus its index, so index 11 gives _QEL79. Index 4,
    // which has no value for this command, and index 13 both answer QEL_OK with empty strings, so
    // callers must look at the name and not at the code.
    const Slot slots[] = {
        {0, "_QEL68", "send"}, {2, "_QEL70", "ASCII"},
        {6, "_QEL74", "7"},    {11, "_QEL79", "56789"},
        {12, "_QEL80", "5"},   {4, "", ""},
        {13, "", ""},
    };
    for (const Slot& slot : slots) {
      SCOPED_TRACE(slot.index);
      char name[32];
      char value[32];
      EXPECT_EQ(QEL_OK, event.GetBLOBEventSpecificPropertyAt(slot.index, name, sizeof name, value,
                                                             sizeof value));
      EXPECT_STREQ(slot.name, name);
      EXPECT_STREQ(slot.value, value);
    }
    // Entries 0, 1, 2, 3, 5, 6, 7 and the data (11).
    short count = 0;
    EXPECT_EQ(QEL_OK, event.GetBLOBEventSpecificPropertyCount(&count));
    // The count tells how many properties there are, not how far the indexes go: index 11 holds
    // the data although the count is 8. A loop that stops at the count would miss it.
    EXPECT_EQ(8, count);
    // An event without a BLOB has no BLOB properties.
    ASSERT_EQ(QEL_OK, log.GetNextLogEvent(&event, &event));
    EXPECT_EQ(QEL_OK, event.GetBLOBEventSpecificPropertyCount(&count));
    EXPECT_EQ(0, count);
  }
}

}  // namespace
