// CLogFile: each log is read in the byte order of its start record, in every
// read mode, at logical start offsets, and refused (QEL_ERR_DAMAGED_RECORD) where its records
// do not fit that order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "tests/logfile/log_file_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using logfiletest::TypeOf;
using logfiletest::WalkLog;
using testsupport::ByteOrder;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr QEL_LOG_FILE_MODE kStream = QEL_LOG_FILE_READ_STREAM;
constexpr QEL_LOG_FILE_MODE kUpdate = QEL_LOG_FILE_UPDATE_MAPPED;
constexpr QEL_LOG_FILE_MODE kMapped = QEL_LOG_FILE_READ_MAPPED;
constexpr QEL_LOG_FILE_MODE kReadModes[] = {kStream, kUpdate, kMapped};

coding::ByteOrder LibraryOrder(ByteOrder order) {
  return order == ByteOrder::kBig ? coding::ByteOrder::kBig : coding::ByteOrder::kLittle;
}

const char* OrderName(ByteOrder order) {
  return order == ByteOrder::kBig ? "big-endian" : "little-endian";
}

const char* ModeName(QEL_LOG_FILE_MODE mode) {
  return mode == kStream ? "stream" : mode == kUpdate ? "update mapped" : "read mapped";
}

// The values of one event, given to the encoder and expected back.
struct Fields {
  long type;
  long category;
  long index;
  long start_time;
  long end_time;
  long result;
  long reason;
  long config;
  std::string description;
  std::vector<std::pair<std::string, std::string>> properties;
  std::string blob;
};

RecordBuilder Encode(const Fields& f) {
  RecordBuilder r;
  r.Type(f.type)
      .Category(f.category)
      .RecordIndex(f.index)
      .StartTime(f.start_time)
      .EndTime(f.end_time)
      .Result(f.result)
      .FailureReason(f.reason)
      .ConfigEventPosition(f.config)
      .Description(f.description);
  for (const auto& p : f.properties) r.AddProperty(p.first, p.second);
  return r.Blob(f.blob);
}

// Events whose every short and long reads differently in the other order;
// the second is 255 bytes long, so that in little-endian form it starts with
// the byte 0xFF, which a stream must not take for the terminator.
std::vector<Fields> Events() {
  return {
      {12,
       1,
       0,
       1000000000,
       1000000003,
       1,
       5,
       60,
       "",
       {{"_QEL37", "12"}},
       logfiletest::UserStartBlob(4096)},
      {40, 0x0102, 1, 1000000004, 1000000005, 0x0304, 0x0506, 60, std::string(203, 'd'), {}, ""},
      {20,
       3,
       0x01020304,
       -7,
       0x11223344,
       2,
       1,
       60,
       "failed",
       {{"a", "bc"}, {"", ""}, {"name", "v"}},
       std::string("\x01\x02\x03", 3)},
      {13, 1, 3, 1000000009, 1000000010, 0, 5, 0, "", {}, ""},
  };
}

std::string LogOf(const std::vector<Fields>& events, ByteOrder order, bool terminator = true) {
  LogBuilder log;
  for (const Fields& f : events) log.Add(Encode(f));
  return log.Terminator(terminator).Build(order);
}

long TimeOf(const CLogDateTime& t) {
  CLogDateTime copy(t);
  return copy.ConvertToTimeT();
}

long ConvertedTime(long value) {
  CLogDateTime t;
  t.ConvertFromTimeT(value);
  return t.ConvertToTimeT();
}

// Every value of event equals those of f.
void ExpectFields(CLogEvent& event, const Fields& f) {
  QEL_LOG_EVENT_TYPE type;
  QEL_LOG_EVENT_CATEGORY category;
  QEL_LOG_EVENT_RESULT result;
  QEL_LOG_EVENT_FAILURE_REASON reason;
  long index = 0;
  long config = 0;
  CLogDateTime start;
  CLogDateTime end;
  ASSERT_EQ(QEL_OK, event.GetEventType(&type));
  ASSERT_EQ(QEL_OK, event.GetEventCategory(&category));
  ASSERT_EQ(QEL_OK, event.GetRecordIndex(&index));
  ASSERT_EQ(QEL_OK, event.GetResult(&result));
  ASSERT_EQ(QEL_OK, event.GetFailureReason(&reason));
  ASSERT_EQ(QEL_OK, event.GetConfigEventPosition(&config));
  ASSERT_EQ(QEL_OK, event.GetStartDateTime(&start));
  ASSERT_EQ(QEL_OK, event.GetEndDateTime(&end));
  EXPECT_EQ(f.type, type);
  EXPECT_EQ(f.category, category);
  EXPECT_EQ(f.index, index);
  EXPECT_EQ(f.result, result);
  EXPECT_EQ(f.reason, reason);
  EXPECT_EQ(f.config, config);
  EXPECT_EQ(ConvertedTime(f.start_time), TimeOf(start));
  EXPECT_EQ(ConvertedTime(f.end_time), TimeOf(end));

  char text[512];
  ASSERT_EQ(QEL_OK, event.GetFailureDescription(text, sizeof text));
  EXPECT_EQ(f.description, text);
  short count = -1;
  ASSERT_EQ(QEL_OK, event.GetEventSpecificPropertyCount(&count));
  ASSERT_EQ(static_cast<short>(f.properties.size()), count);
  for (int i = 0; i < count; ++i) {
    char name[64];
    char value[64];
    ASSERT_EQ(QEL_OK, event.GetEventSpecificPropertyAt(i, name, sizeof name, value, sizeof value));
    EXPECT_EQ(f.properties[i].first, name);
    EXPECT_EQ(f.properties[i].second, value);
  }
  short blob_size = -1;
  ASSERT_EQ(QEL_OK, event.GetBLOBSize(&blob_size));
  ASSERT_EQ(static_cast<short>(f.blob.size()), blob_size);
  std::string blob(f.blob.size(), '\0');
  if (!blob.empty()) {
    ASSERT_EQ(QEL_OK, event.GetBLOBData(&blob[0], blob_size));
  }
  EXPECT_EQ(f.blob, blob);
}

// Reads the log from its first event: every event's values, then the code
// that ended the walk.
int ReadAndCompare(CLogFile& log, const std::vector<Fields>& events) {
  CLogEvent event;
  int rc = log.GetFirstLogEvent(&event);
  size_t i = 0;
  for (; rc == QEL_OK && i < events.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    ExpectFields(event, events[i]);
    rc = log.GetNextLogEvent(&event, &event);
  }
  EXPECT_EQ(events.size(), i);
  return rc;
}

TEST(LogFileByteOrderTest, EveryFieldInBothOrdersInEveryMode) {
  const std::vector<Fields> events = Events();
  for (ByteOrder order : {ByteOrder::kBig, ByteOrder::kLittle}) {
    for (bool terminator : {true, false}) {
      const std::string bytes = LogOf(events, order, terminator);
      for (QEL_LOG_FILE_MODE mode : kReadModes) {
        SCOPED_TRACE(std::string(OrderName(order)) + ", " + ModeName(mode) +
                     (terminator ? ", terminator" : ", no terminator"));
        TempDir dir;
        const std::string path = dir.File("u001");
        WriteFile(path, bytes);
        CLogFile log;
        ASSERT_EQ(QEL_OK, log.Open(path.c_str(), mode));
        coding::ByteOrder found = coding::OtherByteOrder(LibraryOrder(order));
        ASSERT_EQ(QEL_OK, log.GetRecordByteOrder(&found));
        EXPECT_EQ(LibraryOrder(order), found);
        EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS, ReadAndCompare(log, events));

        // The start record, and an event named by its identifier.
        CLogEvent start;
        ASSERT_EQ(QEL_OK, log.GetStartEvent(&start));
        EXPECT_EQ(2, TypeOf(start));
        CLogEvent third;
        ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&third));
        ASSERT_EQ(QEL_OK, log.GetNextLogEvent(&third, &third));
        ASSERT_EQ(QEL_OK, log.GetNextLogEvent(&third, &third));
        char id[300];
        ASSERT_EQ(QEL_OK, third.GetUniqueID(id, sizeof id));
        CLogEvent by_id;
        ASSERT_EQ(QEL_OK, log.GetLogEventByID(id, &by_id));
        ExpectFields(by_id, events[2]);
      }
    }
  }
}

// User logs of an agent log, each in its own order, copied back to back
// without their terminators.
struct AgentLog {
  std::vector<ByteOrder> orders;
  std::vector<long> starts;
  std::vector<std::vector<Fields>> users;
  std::string bytes;
};

AgentLog MixedAgentLog() {
  AgentLog agent;
  agent.orders = {ByteOrder::kBig, ByteOrder::kLittle, ByteOrder::kLittle, ByteOrder::kBig};
  for (size_t u = 0; u < agent.orders.size(); ++u) {
    std::vector<Fields> events = Events();
    events[0].blob = logfiletest::UserStartBlob(1000 * static_cast<long>(u + 1));
    events[0].properties[0].second = "user " + std::to_string(u);
    agent.starts.push_back(static_cast<long>(agent.bytes.size()));
    agent.bytes += LogOf(events, agent.orders[u], false);
    agent.users.push_back(events);
  }
  return agent;
}

TEST(LogFileByteOrderTest, EachUserLogOfAnAgentLogInItsOwnOrder) {
  const AgentLog agent = MixedAgentLog();
  TempDir dir;
  const std::string path = dir.File("u01");
  WriteFile(path, agent.bytes);
  for (QEL_LOG_FILE_MODE mode : {kUpdate, kMapped}) {
    // Opened at each user's start, and one log file moved from user to user
    // (out of order, so that each move changes the order).
    CLogFile moved;
    ASSERT_EQ(QEL_OK, moved.Open(path.c_str(), mode));
    for (size_t u : {size_t{1}, size_t{0}, size_t{3}, size_t{2}, size_t{1}}) {
      SCOPED_TRACE(std::string(ModeName(mode)) + ", user " + std::to_string(u));
      ASSERT_EQ(QEL_OK, moved.SetFileStartOffset(agent.starts[u]));
      coding::ByteOrder found;
      ASSERT_EQ(QEL_OK, moved.GetRecordByteOrder(&found));
      EXPECT_EQ(LibraryOrder(agent.orders[u]), found);
      EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS, ReadAndCompare(moved, agent.users[u]));
      if (mode == kMapped) {
        CLogFile opened;
        ASSERT_EQ(QEL_OK, opened.Open(path.c_str(), kMapped, agent.starts[u]));
        EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS, ReadAndCompare(opened, agent.users[u]));
      }
    }
  }

  // The data offset scan reads each user log in its own order, and the log
  // file keeps reading its own user in its order.
  CBlobConvert converter;
  CLogFile log;
  log.SetBLOBConvert(&converter);
  ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kMapped, 0));
  for (size_t u = 0; u < agent.starts.size(); ++u) {
    SCOPED_TRACE("scan of user " + std::to_string(u));
    long user_data_offset = -1;
    ASSERT_EQ(QEL_OK, log.GetVTDataOffset(agent.starts[u], &user_data_offset));
    EXPECT_EQ(1000 * static_cast<long>(u + 1), user_data_offset);
    coding::ByteOrder found;
    ASSERT_EQ(QEL_OK, log.GetRecordByteOrder(&found));
    EXPECT_EQ(coding::ByteOrder::kBig, found);
  }
  EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS, ReadAndCompare(log, agent.users[0]));

  // A stream has no logical start: it reads on from the first user into the
  // second, whose records do not fit the first one's order.
  CLogFile stream;
  ASSERT_EQ(QEL_OK, stream.Open(path.c_str(), kStream));
  EXPECT_EQ(QEL_ERR_DAMAGED_RECORD, ReadAndCompare(stream, agent.users[0]));
}

TEST(LogFileByteOrderTest, StartRecordThatFitsNeitherOrderIsRefused) {
  const std::vector<Fields> events = Events();
  const std::string good = LogOf(events, ByteOrder::kLittle, false);
  struct Case {
    const char* name;
    RecordBuilder start;
  };
  // Each start record is damaged the same way read in either order.
  const Case cases[] = {
      {"negative size", RecordBuilder().Type(2).OverrideEventSize(0x8080)},
      {"size past the file", RecordBuilder().Type(2).OverrideEventSize(0x7F7F)},
      // 257 bytes: its size reads 257 in either order.
      {"description past the record",
       RecordBuilder().Type(2).Description(std::string(205, 'x')).OverrideDescriptionSize(0x7F7F)},
      {"sections outside", RecordBuilder().Type(2).OverrideResultOffset(0x7F7F)},
  };
  for (const Case& c : cases) {
    const std::string damaged_user =
        LogBuilder().StartRecord(c.start).Add(Encode(events[0])).Terminator(false).Build();
    const long good_start = static_cast<long>(damaged_user.size());
    TempDir dir;
    const std::string path = dir.File("u01");
    WriteFile(path, damaged_user + good);
    for (QEL_LOG_FILE_MODE mode : kReadModes) {
      SCOPED_TRACE(std::string(c.name) + ", " + ModeName(mode));
      CLogFile log;
      // Opening does not look at the records; reading them is refused.
      ASSERT_EQ(QEL_OK, log.Open(path.c_str(), mode));
      coding::ByteOrder found;
      EXPECT_EQ(QEL_ERR_DAMAGED_RECORD, log.GetRecordByteOrder(&found));
      CLogEvent event;
      EXPECT_EQ(QEL_ERR_DAMAGED_RECORD, log.GetFirstLogEvent(&event));
      EXPECT_EQ(QEL_ERR_DAMAGED_RECORD, log.GetStartEvent(&event));
      // A whole record of the same log is refused as well: its order is
      // unknown.
      const std::string id = "u01-" + std::to_string(good_start);
      EXPECT_EQ(QEL_ERR_DAMAGED_RECORD, log.GetLogEventByID(id.c_str(), &event));
      if (mode == kStream) continue;
      // The next user log, at its logical start, is read in its own order.
      ASSERT_EQ(QEL_OK, log.SetFileStartOffset(good_start));
      EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS, ReadAndCompare(log, events));
      // And back at the damaged one.
      ASSERT_EQ(QEL_OK, log.SetFileStartOffset(0));
      EXPECT_EQ(QEL_ERR_DAMAGED_RECORD, log.GetFirstLogEvent(&event));
      if (mode == kMapped) {
        CLogFile at_start;
        ASSERT_EQ(QEL_OK, at_start.Open(path.c_str(), kMapped, 0));
        EXPECT_EQ(QEL_ERR_DAMAGED_RECORD, at_start.GetFirstLogEvent(&event));
      }
    }
  }
}

TEST(LogFileByteOrderTest, LaterRecordThatFitsOnlyTheOtherOrderIsRefused) {
  const std::vector<Fields> events = Events();
  for (ByteOrder order : {ByteOrder::kBig, ByteOrder::kLittle}) {
    const ByteOrder other = order == ByteOrder::kBig ? ByteOrder::kLittle : ByteOrder::kBig;
    // The start record and two events in the log's order, then a record in
    // the other order (at the end, so that its size read in the log's order
    // runs past the file), then the terminator.
    const std::string head =
        LogBuilder().Add(Encode(events[0])).Add(Encode(events[1])).Terminator(false).Build(order);
    const std::string bytes = head + Encode(events[3]).Build(other) + "\xFF";
    for (QEL_LOG_FILE_MODE mode : kReadModes) {
      SCOPED_TRACE(std::string(OrderName(order)) + ", " + ModeName(mode));
      TempDir dir;
      const std::string path = dir.File("u001");
      WriteFile(path, bytes);
      CLogFile log;
      ASSERT_EQ(QEL_OK, log.Open(path.c_str(), mode));
      CLogEvent event;
      ASSERT_EQ(QEL_OK, log.GetFirstLogEvent(&event));
      ExpectFields(event, events[0]);
      ASSERT_EQ(QEL_OK, log.GetNextLogEvent(&event, &event));
      ExpectFields(event, events[1]);
      EXPECT_EQ(QEL_ERR_DAMAGED_RECORD, log.GetNextLogEvent(&event, &event));
      const std::string id = "u001-" + std::to_string(head.size());
      EXPECT_EQ(QEL_ERR_DAMAGED_RECORD, log.GetLogEventByID(id.c_str(), &event));
    }
  }
}

TEST(LogFileByteOrderTest, ConversionWalkInEitherDirection) {
  // The merge walk in mode 1: read each event, then convert it; the start
  // record last. The log keeps the order of its start record throughout, so
  // every event is read in the order it has before its conversion.
  const std::vector<Fields> events = Events();
  for (ByteOrder order : {ByteOrder::kBig, ByteOrder::kLittle}) {
    SCOPED_TRACE(OrderName(order));
    const ByteOrder other = order == ByteOrder::kBig ? ByteOrder::kLittle : ByteOrder::kBig;
    TempDir dir;
    const std::string path = dir.File("u001");
    WriteFile(path, LogOf(events, order));
    CLogFile log;
    ASSERT_EQ(QEL_OK, log.Open(path.c_str(), kUpdate));
    CLogEvent event;
    int rc = log.GetFirstLogEvent(&event);
    size_t i = 0;
    for (; rc == QEL_OK && i < events.size(); ++i) {
      ExpectFields(event, events[i]);
      ASSERT_EQ(QEL_OK, log.ByteSwapEvent(false));
      rc = log.GetNextLogEvent(&event, &event);
    }
    EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS, rc);
    EXPECT_EQ(events.size(), i);
    ASSERT_EQ(QEL_OK, log.ByteSwapEvent(true));
    EXPECT_EQ(LogOf(events, other), logfiletest::MappedBytes(log));
    coding::ByteOrder found;
    ASSERT_EQ(QEL_OK, log.GetRecordByteOrder(&found));
    EXPECT_EQ(LibraryOrder(order), found);
  }
}

}  // namespace
