// CLogFile writing: record indexes, configuration positions and the event
// tree built in the file, checked byte for byte against logs built with the
// tests' own encoder; the stack limit, the checks of every patch, and the
// failures of a file that cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/coding.h"
#include "tests/logfile/log_file_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::LogBuilder;
using testsupport::RecordBuilder;
using testsupport::TempDir;

// Every event of these tests starts and ends at this local date-time.
CLogDateTime When() { return CLogDateTime(6, 15, 2001, 12, 30, 0); }
long WhenValue() { return When().ConvertToTimeT(); }
// The log start record holds a fresh event's all-zero date-times.
long StartRecordTime() { return CLogDateTime().ConvertToTimeT(); }

struct Ev {
  long type;
  long result = 0;
  long reason = 5;
};

int WriteEvent(CLogFile& log, const Ev& ev) {
  CLogEvent event;
  CLogDateTime when = When();
  event.SetStartDateTime(&when);
  event.SetEndDateTime(&when);
  event.SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(ev.type));
  event.SetResult(static_cast<QEL_LOG_EVENT_RESULT>(ev.result));
  event.SetFailureReason(static_cast<QEL_LOG_EVENT_FAILURE_REASON>(ev.reason));
  return log.WriteLogEvent(&event);
}

// What one record must hold, by the indexes of the events written (-1: none).
struct Expect {
  int parent;
  int prev;
  int last_child;
  int result_of;    // the event whose result and failure reason the record carries
  int config = -1;  // the event whose offset is its ConfigEventPosition
};

// The log the writer must produce: records for events[0..expects.size()).
std::string ExpectedLog(const std::vector<Ev>& events, const std::vector<Expect>& expects) {
  // Sizes do not depend on the links, so offsets come from a first pass.
  LogBuilder plain;
  plain.StartRecord(
      RecordBuilder().Type(2).StartTime(StartRecordTime()).EndTime(StartRecordTime()));
  for (std::size_t i = 0; i < expects.size(); ++i) plain.Add(RecordBuilder().Type(events[i].type));
  auto at = [&](int index) { return plain.OffsetOf(index + 1); };
  auto distance = [&](int to, int from) { return to < 0 ? 0 : at(to) - at(from); };

  LogBuilder log;
  log.StartRecord(RecordBuilder().Type(2).StartTime(StartRecordTime()).EndTime(StartRecordTime()));
  for (std::size_t n = 0; n < expects.size(); ++n) {
    const int i = static_cast<int>(n);
    const Expect& e = expects[n];
    log.Add(RecordBuilder()
                .Type(events[n].type)
                .RecordIndex(i)
                .StartTime(WhenValue())
                .EndTime(WhenValue())
                .Result(events[static_cast<std::size_t>(e.result_of)].result)
                .FailureReason(events[static_cast<std::size_t>(e.result_of)].reason)
                .ConfigEventPosition(e.config < 0 ? 0 : at(e.config))
                .Links(distance(e.parent, i), distance(e.prev, i), distance(e.last_child, i)));
  }
  return log.Build();
}

TEST(LogFileWriteTest, TreeIndexesAndConfigurationPositions) {
  const struct Case {
    const char* name;
    std::vector<Ev> events;
    std::vector<int> codes;       // of each WriteLogEvent; empty: all 0
    std::vector<bool> in_call;    // IsInCallState after each write; empty: not checked
    std::vector<Expect> expects;  // one per record in the file
    bool destroy_without_close = false;
  } cases[] = {
      {"nested groups: A B K D E F, then G at the top level",
       {{3}, {40}, {3}, {40}, {4, 1, 2}, {4, 3, 4}, {40}},
       {},
       {},
       {{-1, -1, 5, 5},
        {0, -1, -1, 1},
        {0, 1, 4, 4},
        {2, -1, -1, 3},
        {2, 3, -1, 4},
        {0, 2, -1, 5},
        {-1, 0, -1, 6}}},
      {"an end event with no open level patches nothing",
       {{4, 1, 1}, {40}},
       {},
       {},
       {{-1, -1, -1, 0}, {-1, -1, -1, 1}}},
      {"an empty level", {{3}, {4, 2, 1}}, {}, {}, {{-1, -1, 1, 1}, {0, -1, -1, 1}}},
      {"a configuration event written third; a second one does not replace it",
       {{40}, {40}, {1}, {40}, {1}, {40}},
       {},
       {},
       {{-1, -1, -1, 0},
        {-1, 0, -1, 1},
        {-1, 1, -1, 2},
        {-1, 2, -1, 3, 2},
        {-1, 3, -1, 4},
        {-1, 4, -1, 5, 2}}},
      {"a finish event with three levels open ends all writing",
       {{3}, {5}, {7}, {40}, {32, 1, 3}, {40}, {8}, {1}},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {},
       {{-1, -1, -1, 0}, {0, -1, 2, 4}, {1, -1, 4, 4}, {2, -1, -1, 3}, {2, 3, -1, 4}}},
      {"closing with two levels open",
       {{3}, {40}, {3}, {40, 1, 2}},
       {},
       {},
       {{-1, -1, 2, 3}, {0, -1, -1, 1}, {0, 1, 3, 3}, {2, -1, -1, 3}}},
      {"the destructor closes two open levels as Close does",
       {{3}, {40}, {3}, {40, 1, 2}},
       {},
       {},
       {{-1, -1, 2, 3}, {0, -1, -1, 1}, {0, 1, 3, 3}, {2, -1, -1, 3}},
       true},
      {"calls and returns are leaves that move the call depth",
       {{10}, {11}, {30}, {30}, {30}, {40}},
       {},
       {true, true, true, false, false, false},
       {{-1, -1, -1, 0},
        {-1, 0, -1, 1},
        {-1, 1, -1, 2},
        {-1, 2, -1, 3},
        {-1, 3, -1, 4},
        {-1, 4, -1, 5}}},
      {"a level closed by Close whose last record is a begin record",
       {{3}, {40}, {14}},
       {},
       {},
       {{-1, -1, 2, 2}, {0, -1, -1, 1}, {0, 1, -1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("u001");
    {
      auto log = std::make_unique<CLogFile>();
      ASSERT_EQ(log->Open(path.c_str(), QEL_LOG_FILE_WRITE), 0);
      EXPECT_FALSE(log->IsInCallState());
      for (std::size_t i = 0; i < c.events.size(); ++i) {
        EXPECT_EQ(WriteEvent(*log, c.events[i]), c.codes.empty() ? 0 : c.codes[i]) << "event " << i;
        if (!c.in_call.empty()) {
          EXPECT_EQ(log->IsInCallState(), c.in_call[i]) << "event " << i;
        }
      }
      if (!c.destroy_without_close) {
        EXPECT_EQ(log->Close(), 0);
      }
    }
    EXPECT_EQ(testsupport::ReadFile(path), ExpectedLog(c.events, c.expects));
  }
}

TEST(LogFileWriteTest, FirstEventAndDefaultConfigurationPosition) {
  TempDir dir;
  const std::string path = dir.File("log");
  CLogFile log;
  ASSERT_EQ(log.Open(path.c_str(), QEL_LOG_FILE_WRITE), 0);
  EXPECT_EQ(log.SetDefaultConfigEventPosition(-5), 0);  // ignored
  ASSERT_EQ(WriteEvent(log, {40}), 0);
  EXPECT_EQ(log.SetDefaultConfigEventPosition(52), 0);
  ASSERT_EQ(WriteEvent(log, {40}), 0);
  ASSERT_EQ(log.Close(), 0);
  const std::string bytes = testsupport::ReadFile(path);
  ASSERT_EQ(bytes.size(), 52u * 3 + 1);
  // The first event: RecordIndex 0, no links, no configuration position.
  EXPECT_EQ(coding::DecodeLong(&bytes[52 + 2]), 0);
  EXPECT_EQ(coding::DecodeLong(&bytes[52 + 6]), 0);
  EXPECT_EQ(coding::DecodeLong(&bytes[52 + 14]), 0);
  EXPECT_EQ(coding::DecodeLong(&bytes[52 + 26 + 8]), 0);
  // The second carries the position set, and RecordIndex 1.
  EXPECT_EQ(coding::DecodeLong(&bytes[104 + 14]), 52);
  EXPECT_EQ(coding::DecodeLong(&bytes[104 + 26 + 8]), 1);
}

TEST(LogFileWriteTest, WriteCodesByStateAndMode) {
  TempDir dir;
  const std::string path = dir.File("log");
  {
    CLogFile writer;
    ASSERT_EQ(writer.Open(path.c_str(), QEL_LOG_FILE_WRITE), 0);
    ASSERT_EQ(WriteEvent(writer, {40}), 0);
    CLogEvent empty;
    EXPECT_EQ(writer.WriteLogEvent(&empty), QEL_ERR_EVENT_NOT_SET);  // the type cannot be taken
    EXPECT_EQ(writer.WriteLogEvent(nullptr), 1);
    ASSERT_EQ(writer.Close(), 0);
    EXPECT_EQ(WriteEvent(writer, {40}), QEL_ERR_NOT_OPEN);
  }
  const std::string written = testsupport::ReadFile(path);
  const struct {
    QEL_LOG_FILE_MODE mode;
    int expected;
  } modes[] = {{QEL_LOG_FILE_READ_STREAM, 181},
               {QEL_LOG_FILE_UPDATE_MAPPED, 181},
               {QEL_LOG_FILE_READ_MAPPED, 181}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    CLogFile log;
    ASSERT_EQ(log.Open(path.c_str(), m.mode), 0);
    EXPECT_EQ(WriteEvent(log, {40}), m.expected);
    CLogEvent event;
    EXPECT_EQ(log.WriteHierarchicalInformation(&event, 0), QEL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(log.FinishWritingHierarchicalInformation(false), QEL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(log.Close(), 0);
  }
  EXPECT_EQ(testsupport::ReadFile(path), written);  // the readers never wrote
  CLogFile never_opened;
  EXPECT_EQ(WriteEvent(never_opened, {40}), QEL_ERR_NOT_OPEN);
  EXPECT_EQ(never_opened.FinishWritingHierarchicalInformation(true), QEL_ERR_NOT_OPEN);
}

// A log file written twice numbers and links its second log afresh.
TEST(LogFileWriteTest, ReopenedLogFileStartsAfresh) {
  TempDir dir;
  CLogFile log;
  std::string first;
  for (const char* name : {"a", "b"}) {
    const std::string path = dir.File(name);
    ASSERT_EQ(log.Open(path.c_str(), QEL_LOG_FILE_WRITE), 0);
    for (long type : {3L, 1L, 40L, 32L}) ASSERT_EQ(WriteEvent(log, {type}), 0);
    ASSERT_EQ(log.Close(), 0);
    if (first.empty()) {
      first = testsupport::ReadFile(path);
    } else {
      EXPECT_EQ(testsupport::ReadFile(path), first);
    }
  }
}

// Writing over a longer file: the terminator byte follows the data written
// (the rest of the old file stays behind it).
TEST(LogFileWriteTest, TerminatorFollowsTheDataOverALongerFile) {
  TempDir dir;
  const std::string path = dir.File("log");
  testsupport::WriteFile(path, std::string(5000, 'z'));
  CLogFile log;
  ASSERT_EQ(log.Open(path.c_str(), QEL_LOG_FILE_WRITE), 0);
  ASSERT_EQ(WriteEvent(log, {3}), 0);
  ASSERT_EQ(WriteEvent(log, {40}), 0);
  ASSERT_EQ(log.Close(), 0);  // closes the open level: needs the end of the data
  const std::string expected = ExpectedLog({{3}, {40}}, {{-1, -1, 1, 1}, {0, -1, -1, 1}});
  const std::string bytes = testsupport::ReadFile(path);
  ASSERT_EQ(bytes.size(), 5000u);
  EXPECT_EQ(bytes.substr(0, expected.size()), expected);
}

// The stacks hold 100000 entries, their bottom included: a record whose push
// does not fit is refused before anything is written, and the log stays
// valid; once its level closes, records fit again.
TEST(LogFileWriteTest, FullStacksRefuseRecordsWithoutWriting) {
  TempDir dir;
  const std::string path = dir.File("log");
  CLogFile log;
  ASSERT_EQ(log.Open(path.c_str(), QEL_LOG_FILE_WRITE), 0);
  ASSERT_EQ(WriteEvent(log, {3}), 0);
  const int leaves = kLogFileStackSize - 2;  // the bottom and the begin record take two
  for (int i = 0; i < leaves; ++i) ASSERT_EQ(WriteEvent(log, {40}), 0) << i;
  long end_before = 0;
  ASSERT_EQ(log.GetCurrentOffset(&end_before), 0);
  const struct {
    long type;
    int expected;
  } refused[] = {{40, 181}, {3, 181}, {10, 181}, {30, 181}, {32, 181}, {1, 181}};
  for (const auto& r : refused) {
    EXPECT_EQ(WriteEvent(log, {r.type}), r.expected) << "type " << r.type;
    long end = 0;
    ASSERT_EQ(log.GetCurrentOffset(&end), 0);
    EXPECT_EQ(end, end_before);
  }
  ASSERT_EQ(WriteEvent(log, {4, 1, 2}), 0);  // an end record needs no push
  ASSERT_EQ(WriteEvent(log, {40}), 0);       // the level closed: room again
  ASSERT_EQ(log.Close(), 0);

  const std::string bytes = testsupport::ReadFile(path);
  const long records = 1 + 1 + leaves + 2;  // start, begin, leaves, end, leaf
  ASSERT_EQ(static_cast<long>(bytes.size()), records * 52 + 1);
  const long begin = 52;
  const long end_record = begin + (1 + leaves) * 52;
  EXPECT_EQ(coding::DecodeLong(&bytes[begin + 10]), end_record - begin);  // last child
  EXPECT_EQ(coding::DecodeShort(&bytes[begin + 42]), 1);                  // end's result
  EXPECT_EQ(coding::DecodeLong(&bytes[end_record + 52 + 6]), begin - (end_record + 52));
  EXPECT_EQ(coding::DecodeLong(&bytes[end_record + 52 + 26 + 8]), leaves + 2);  // RecordIndex

  CLogFile reader;
  ASSERT_EQ(reader.Open(path.c_str(), QEL_LOG_FILE_READ_MAPPED), 0);
  CLogEvent event;
  long count = 0;
  for (int rc = reader.GetFirstLogEvent(&event); rc == 0;
       rc = reader.GetNextLogEvent(&event, &event)) {
    ++count;
  }
  EXPECT_EQ(count, records - 1);
}

// A BLOB whose bytes, read as the fixed part of a record at `fake`, give the
// EventSize `size` and the ResultOffset `result_offset`.
std::string FakeRecordBlob(int blob_size, int at, long size, long result_offset) {
  std::string blob(static_cast<std::size_t>(blob_size), '\0');
  coding::EncodeShort(&blob[static_cast<std::size_t>(at)], size);
  coding::EncodeShort(&blob[static_cast<std::size_t>(at + 20)], result_offset);
  return blob;
}

// Every patch of an earlier record is checked against that record: a tree
// step for a record that is not one, or an end record whose begin record is
// inconsistent, writes nothing, reports 207 and leaves the writer at the end
// of the data; the log written so far stays valid.
TEST(LogFileWriteTest, PatchesLandInsideTheirRecords) {
  // A record holding only a BLOB of 60 bytes: 52 + 60 bytes, its BLOB at 52.
  // The fake record lies 30 bytes into the BLOB, so it ends with the real
  // one when its EventSize is 30.
  const int kBlob = 60;
  const long kRecord = 52 + kBlob;
  const long fake_at = 52 + 30;  // from the real record's start
  const long fake_size_ok = kRecord - fake_at;
  const struct {
    const char* name;
    long fake_size;
    long fake_result_offset;
    int begin_code;  // the tree step that pushes the fake record as a level
    int end_code;    // the end record that then patches it
  } cases[] = {
      {"a record that does not end where the data ends", fake_size_ok - 1, 26, 207, 0},
      {"a result section beyond the record", fake_size_ok, fake_size_ok - 3, 0, 207},
      {"a result section inside the fixed part", fake_size_ok, 20, 0, 207},
      {"a consistent record is patched", fake_size_ok, 26, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("log");
    CLogFile log;
    ASSERT_EQ(log.Open(path.c_str(), QEL_LOG_FILE_WRITE), 0);
    CLogEvent carrier;
    carrier.SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(40));
    const std::string blob = FakeRecordBlob(kBlob, 30, c.fake_size, c.fake_result_offset);
    carrier.SetBLOBData(blob.data(), kBlob);
    carrier.SetBLOBSize(kBlob);
    ASSERT_EQ(log.WriteLogEvent(&carrier), 0);
    long end = 0;
    ASSERT_EQ(log.GetCurrentOffset(&end), 0);
    ASSERT_EQ(end, 52 + kRecord);

    CLogEvent begin;
    begin.SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(3));
    EXPECT_EQ(log.WriteHierarchicalInformation(&begin, 52 + fake_at), c.begin_code);
    long at = 0;
    ASSERT_EQ(log.GetCurrentOffset(&at), 0);
    EXPECT_EQ(at, end);
    const int end_code = WriteEvent(log, {4, 1, 2});
    EXPECT_EQ(end_code, c.end_code);
    ASSERT_EQ(log.GetCurrentOffset(&at), 0);
    EXPECT_EQ(at, end + 52);  // back at the end of the end record
    // Close closes the fake level too, and reports the same inconsistency.
    EXPECT_EQ(log.Close(), c.end_code);

    const std::string bytes = testsupport::ReadFile(path);
    const std::string blob_after = bytes.substr(52 + 52, static_cast<std::size_t>(kBlob));
    if (c.begin_code != 0) {
      EXPECT_EQ(blob_after, blob);  // no link was written into it
    }
    if (c.end_code != 0) {
      // The fake record's links (inside the real one) were written, nothing
      // was patched, and the failed end record is not part of the log: the
      // terminator byte takes its place.
      EXPECT_EQ(coding::DecodeLong(&blob_after[30 + 10]), 0);
      EXPECT_EQ(blob_after.substr(30 + 26), blob.substr(30 + 26));
      EXPECT_EQ(bytes[52 + kRecord], '\xFF');
    } else {
      EXPECT_EQ(bytes.size(), static_cast<std::size_t>(52 + kRecord + 52 + 1));
    }
    if (c.begin_code == 0 && c.end_code == 0) {
      EXPECT_EQ(coding::DecodeLong(&blob_after[30 + 10]), 52 + kRecord - (52 + fake_at));
      EXPECT_EQ(coding::DecodeShort(&blob_after[30 + 26]), 1);
      EXPECT_EQ(coding::DecodeShort(&blob_after[30 + 28]), 2);
    }
    CLogFile reader;
    ASSERT_EQ(reader.Open(path.c_str(), QEL_LOG_FILE_READ_STREAM), 0);
    const logfiletest::Walk walk = logfiletest::WalkLog(reader);
    EXPECT_EQ(walk.types, c.end_code == 0 ? std::vector<long>({40, 4}) : std::vector<long>({40}));
    EXPECT_EQ(walk.end, 183);
  }
}

// /dev/full takes the writes into the writer's window and refuses them when
// they reach the file: the write that spills the window, and Close, fail.
TEST(LogFileWriteTest, FailuresOfTheFileAreReported) {
  {
    CLogFile log;
    ASSERT_EQ(log.Open("/dev/full", QEL_LOG_FILE_WRITE), 0);
    ASSERT_EQ(WriteEvent(log, {3}), 0);
    EXPECT_EQ(log.Close(), 2);
  }
  CLogFile log;
  ASSERT_EQ(log.Open("/dev/full", QEL_LOG_FILE_WRITE), 0);
  ASSERT_EQ(WriteEvent(log, {3}), 0);
  int rc = 0;
  int written = 0;
  while (rc == 0 && written < 10000) {
    rc = WriteEvent(log, {40});
    ++written;
  }
  EXPECT_EQ(rc, 2);
  EXPECT_LT(written, 10000);
  EXPECT_EQ(log.Close(), 2);
}

}  // namespace
