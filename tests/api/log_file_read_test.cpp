// Walking logs into LogEventData records: every field, the times, the
// description and properties, the BLOB pointer and size, in both contexts.
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "loglib/event/log_event.h"
#include "tests/api/api_test_util.h"

namespace {

using apitest::ApiTest;
using apitest::DateTimeText;
using apitest::EventSpec;
using apitest::OfType;
using apitest::RecordHolder;

// The properties of the record as (name, value) pairs.
std::vector<std::pair<std::string, std::string>> PropertiesOf(const LogEventData* record) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (record->property_count > 0) {
    EXPECT_NE(record->properties, nullptr);
  }
  for (int i = 0; i < record->property_count && record->properties != nullptr; ++i) {
    const SpecificPropertyPair* pair = record->properties[i];
    EXPECT_NE(pair, nullptr) << i;
    if (pair == nullptr) continue;
    pairs.emplace_back(pair->name, pair->value);
  }
  return pairs;
}

void ExpectFields(const LogEventData* record, const EventSpec& event, const char* start,
                  const char* end) {
  EXPECT_EQ(record->type, event.type);
  EXPECT_EQ(record->category, event.category);
  EXPECT_EQ(record->result, event.result);
  EXPECT_EQ(record->failure_reason, event.failure_reason);
  EXPECT_EQ(DateTimeText(*record->start), start);
  EXPECT_EQ(DateTimeText(*record->end), end);
  ASSERT_NE(record->failure_description, nullptr);
  EXPECT_EQ(std::string(record->failure_description), event.description);
  EXPECT_EQ(PropertiesOf(record), event.properties);
  if (event.properties.empty()) {
    EXPECT_EQ(record->properties, nullptr);
  }
  // The read functions never fill the writing fields.
  EXPECT_EQ(record->blob_size, 0);
  EXPECT_EQ(record->blob, nullptr);
  EXPECT_EQ(record->reserved, 0);
  EXPECT_EQ(record->record_location, 0);
}

EventSpec Event(long type, long category, long result, long reason, long start, long end,
                std::string description,
                std::vector<std::pair<std::string, std::string>> properties, std::string blob) {
  EventSpec event;
  event.type = type;
  event.category = category;
  event.result = result;
  event.failure_reason = reason;
  event.start_time = start;
  event.end_time = end;
  event.description = std::move(description);
  event.properties = std::move(properties);
  event.blob = std::move(blob);
  return event;
}

struct Expected {
  EventSpec event;
  const char* start;  // in UTC
  const char* end;
};

// A user's log as the merge tool sees it: begin (12, BLOB of command 43),
// events with and without description, properties and BLOB, end (13).
const std::vector<Expected>& UserLog() {
  static const std::vector<Expected> events = {
      {Event(12, 1, 0, 5, 1000000000, 1000003723, "", {{"_QEL1", "vu001"}},
             std::string("\x2b\x1c", 2) + std::string(26, 'u')),
       "2001-09-09 01:46:40", "2001-09-09 02:48:43"},
      {Event(40, 2, 1, 3, 951868799, 951868800, "abcde", {{"host", "kv01"}, {"port", "8080"}},
             std::string("\x28\x03xyz", 5)),
       "2000-02-29 23:59:59", "2000-03-01 00:00:00"},
      {Event(20, 3, 2, 0, 0, -1, "", {}, ""), "1970-01-01 00:00:00", "1969-12-31 23:59:59"},
      {Event(30, -1, -2, -3, 1234567890, 1234567890, "ab", {{"a", ""}, {"", "b"}, {"c", "d"}}, ""),
       "2009-02-13 23:31:30", "2009-02-13 23:31:30"},
      {Event(13, 1, 0, 5, 1234567891, 1234567891, std::string(300, 'x'), {}, "\x01"),
       "2009-02-13 23:31:31", "2009-02-13 23:31:31"},
  };
  return events;
}

// Walks the whole log in each reading mode: every event's fields, its BLOB
// (size, bytes, and in the mapped modes its address in the mapping), then 183
// with the record still describing the last event.
TEST_F(ApiTest, WalkFillsEveryFieldOfEachEvent) {
  std::vector<EventSpec> event_specs;
  for (const Expected& e : UserLog()) event_specs.push_back(e.event);
  const testsupport::LogBuilder log = apitest::LogOf(event_specs);
  const std::string path = WriteLog("u001", log.Build());

  for (QEL_LOG_FILE_MODE mode :
       {QEL_LOG_FILE_UPDATE_MAPPED, QEL_LOG_FILE_READ_MAPPED, QEL_LOG_FILE_READ_STREAM}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(LogFileOpen(path.c_str(), mode), 0);
    char* start = nullptr;
    if (mode != QEL_LOG_FILE_READ_STREAM) {
      ASSERT_EQ(LogFileGetStartLogFilePtr(&start), 0);
    }
    RecordHolder record;
    for (size_t i = 0; i < UserLog().size(); ++i) {
      SCOPED_TRACE(i);
      const Expected& expected = UserLog()[i];
      ASSERT_EQ(i == 0 ? LogFileGetFirstEvent(record.get()) : LogFileGetNextEvent(record.get()), 0);
      ExpectFields(record.get(), expected.event, expected.start, expected.end);

      short blob_size = -1;
      ASSERT_EQ(LogFileGetBlobSize(&blob_size), 0);
      EXPECT_EQ(blob_size, static_cast<short>(expected.event.blob.size()));
      char* blob = nullptr;
      ASSERT_EQ(LogFileGetBlobPtr(&blob), 0);
      ASSERT_NE(blob, nullptr);
      EXPECT_EQ(std::string(blob, blob_size), expected.event.blob);
      if (start != nullptr) {
        const long at = log.OffsetOf(static_cast<int>(i) + 1) +
                        expected.event.Builder().Layout().blob_offset + 2;
        EXPECT_EQ(blob, start + at) << "the BLOB is read in place";
      }
      // The current event names its own record.
      char id[268];
      ASSERT_EQ(LogFileGetCurrentLogEvent()->GetUniqueID(id, sizeof id), 0);
      EXPECT_EQ(std::string(id), "u001-" + std::to_string(log.OffsetOf(static_cast<int>(i) + 1)));
    }
    EXPECT_EQ(LogFileGetNextEvent(record.get()), QEL_ERR_NO_MORE_EVENTS);
    ExpectFields(record.get(), UserLog().back().event, UserLog().back().start,
                 UserLog().back().end);
    EXPECT_EQ(LogFileGetNextEvent(record.get()), QEL_ERR_NO_MORE_EVENTS);
    ASSERT_EQ(LogFileClose(), 0);
  }
}

// The record holds the local time of the stored values.
TEST_F(ApiTest, TimesAreLocal) {
  const std::string path = WriteLog(
      "u001", apitest::LogOf({Event(3, 0, 0, 5, 1000000000, 1000003723, "", {}, "")}).Build());
  struct Case {
    const char* tz;
    const char* start;
    const char* end;
  };
  const Case cases[] = {{"UTC0", "2001-09-09 01:46:40", "2001-09-09 02:48:43"},
                        {"EST5", "2001-09-08 20:46:40", "2001-09-08 21:48:43"},
                        {"JST-9", "2001-09-09 10:46:40", "2001-09-09 11:48:43"}};
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
  RecordHolder record;
  for (const Case& c : cases) {
    SetTimeZone(c.tz);
    ASSERT_EQ(LogFileGetFirstEvent(record.get()), 0);
    EXPECT_EQ(DateTimeText(*record->start), c.start) << c.tz;
    EXPECT_EQ(DateTimeText(*record->end), c.end) << c.tz;
  }
}

// One record walked through events whose descriptions and property lists
// grow, shrink and vanish: nothing of an earlier event stays behind, and a
// description is never cut.
TEST_F(ApiTest, DescriptionAndPropertiesFollowEachEvent) {
  const std::string long_name(300, 'n');
  const std::string long_value(400, 'v');
  struct Step {
    std::string description;
    std::vector<std::pair<std::string, std::string>> stored;
    std::vector<std::pair<std::string, std::string>> read;
  };
  const std::vector<Step> steps = {
      {"a longer description", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}},
      {"short", {{"c", "3"}, {"d", "4"}}, {{"c", "3"}, {"d", "4"}}},
      {"", {}, {}},
      {"x", {{"e", "5"}, {"f", "6"}, {"g", "7"}}, {{"e", "5"}, {"f", "6"}, {"g", "7"}}},
      {"the longest description of all", {{"h", "8"}}, {{"h", "8"}}},
      {std::string("cut\0here", 8), {{std::string("na\0me", 5), "v"}}, {{"na", "v"}}},
      {"", {{long_name, long_value}}, {{std::string(255, 'n'), std::string(255, 'v')}}},
      {"y", {}, {}},
  };
  std::vector<EventSpec> event_specs;
  for (const Step& step : steps) {
    event_specs.push_back(Event(3, 0, 0, 5, 0, 0, step.description, step.stored, ""));
  }
  const std::string path = WriteLog("u001", apitest::LogOf(event_specs).Build());
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
  RecordHolder record;
  SpecificPropertyPair* first_pair = nullptr;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(i == 0 ? LogFileGetFirstEvent(record.get()) : LogFileGetNextEvent(record.get()), 0);
    // A zero-filled buffer of the stored size and a terminator: a stored
    // zero byte ends the text, and nothing of a longer earlier text remains.
    std::string expected_bytes(steps[i].description.c_str());
    expected_bytes.resize(steps[i].description.size() + 1, '\0');
    EXPECT_EQ(std::string(record->failure_description, expected_bytes.size()), expected_bytes);
    EXPECT_EQ(PropertiesOf(record.get()), steps[i].read);
    if (steps[i].read.empty()) {
      EXPECT_EQ(record->properties, nullptr);
      EXPECT_EQ(record->property_count, 0);
    }
    if (i == 1) {
      // Same number of pairs as before: the pairs are reused, not remade.
      EXPECT_EQ(record->properties[0], first_pair);
    }
    if (record->property_count > 0) first_pair = record->properties[0];
  }
}

// Two contexts hold two logs and are read in turns; closing one leaves the
// other where it was.
TEST_F(ApiTest, TwoContextsAreIndependent) {
  const std::string one =
      WriteLog("u001", apitest::LogOf({OfType(3), OfType(4), OfType(13)}).Build());
  const std::string two =
      WriteLog("u002", apitest::LogOf({OfType(5), OfType(6), OfType(7), OfType(8)}).Build());
  ASSERT_EQ(LogFileOpen(one.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
  ASSERT_EQ(LogFileSetContext(2), 0);
  ASSERT_EQ(LogFileOpen(two.c_str(), QEL_LOG_FILE_READ_STREAM), 0);
  EXPECT_NE(g_pLogFile_1, g_pLogFile_2);

  RecordHolder record;
  struct Step {
    short context;
    bool first;
    int code;
    long type;
  };
  const Step steps[] = {{1, true, 0, 3},     {2, true, 0, 5},  {2, false, 0, 6},
                        {1, false, 0, 4},    {2, false, 0, 7}, {1, false, 0, 13},
                        {1, false, 183, 13}, {2, false, 0, 8}, {2, false, 183, 8}};
  for (const Step& step : steps) {
    ASSERT_EQ(LogFileSetContext(step.context), 0);
    const int rc =
        step.first ? LogFileGetFirstEvent(record.get()) : LogFileGetNextEvent(record.get());
    EXPECT_EQ(rc, step.code) << step.context << " " << step.type;
    EXPECT_EQ(record->type, step.type) << step.context;
  }

  // Closing context 2 leaves context 1 open on its last event.
  ASSERT_EQ(LogFileClose(), 0);
  EXPECT_EQ(g_pLogFile_2, nullptr);
  EXPECT_EQ(g_pLogEvent_2, nullptr);
  ASSERT_EQ(LogFileSetContext(1), 0);
  EXPECT_NE(LogFileGetCurrentLogFile(), nullptr);
  ASSERT_EQ(LogFileGetFirstEvent(record.get()), 0);
  EXPECT_EQ(record->type, 3);
}

// Ends and failures of the walk: the first event's own codes, and damaged
// records reported by their code without leaving the record inconsistent.
TEST_F(ApiTest, ReadFailuresLeaveACleanRecord) {
  using testsupport::LogBuilder;
  using testsupport::RecordBuilder;
  struct Case {
    const char* name;
    std::string bytes;
    int first_code;
  };
  const std::vector<Case> cases = {
      {"only the start record", LogBuilder().Build(), 183},
      {"first record not a start record", LogBuilder().StartRecord(RecordBuilder().Type(3)).Build(),
       180},
      {"negative property count",
       LogBuilder().Add(RecordBuilder().Type(3).OverridePropertyCount(-3)).Build(), 207},
      {"description past the record",
       LogBuilder().Add(RecordBuilder().Type(3).OverrideDescriptionSize(5000)).Build(), 207},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteLog("u001", c.bytes);
    ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
    RecordHolder record;
    // A record that held properties before.
    record->property_count = 2;
    ASSERT_EQ(AllocSpecificArray(record.get()), QEL_ERR_EVENT_NOT_SET)
        << "an event neither read nor set";
    EXPECT_EQ(record->properties, nullptr);
    EXPECT_EQ(record->property_count, 0);
    EXPECT_EQ(LogFileGetFirstEvent(record.get()), c.first_code);
    if (record->properties == nullptr) {
      EXPECT_EQ(record->property_count, 0);
    }
    ASSERT_EQ(LogFileClose(), 0);
  }
}

// The reads that give only the type and the BLOB end where the reads into a
// record end, with the same codes, and give each event's type and what
// LogFileGetBlobSize and LogFileGetBlobPtr give after a read into a record:
// ends, a damaged record in the middle, a second log start record, a record
// of another byte order.
TEST_F(ApiTest, TypeAndBlobReadsEndAsRecordReads) {
  using testsupport::LogBuilder;
  using testsupport::RecordBuilder;
  const RecordBuilder event = RecordBuilder().Type(40).Description("x").AddProperty("a", "b");
  const std::vector<std::pair<const char*, std::string>> logs = {
      {"only the start record", LogBuilder().Build()},
      {"first record not a start record",
       LogBuilder().StartRecord(RecordBuilder().Type(3)).Build()},
      {"three events", LogBuilder()
                           .Add(event)
                           .Add(RecordBuilder().Type(12).Blob("bb"))
                           .Add(RecordBuilder().Type(13).Blob("c"))
                           .Build()},
      {"damaged second event", LogBuilder()
                                   .Add(event)
                                   .Add(RecordBuilder().Type(3).OverrideDescriptionSize(5000))
                                   .Add(event)
                                   .Build()},
      {"second log start record",
       LogBuilder().Add(event).Add(RecordBuilder().Type(2)).Add(event).Build()},
      {"size below a fixed part",
       LogBuilder().Add(event).Add(RecordBuilder().Type(7).OverrideEventSize(10)).Build()},
      {"no terminator",
       LogBuilder().Add(RecordBuilder().Type(4).Blob("dd")).Terminator(false).Build()},
      {"little-endian log", LogBuilder()
                                .Add(event)
                                .Add(RecordBuilder().Type(5).Blob("e"))
                                .Build(testsupport::ByteOrder::kLittle)},
  };
  // (code, type, BLOB size, BLOB offset in the file or -1) per step.
  using Step = std::tuple<int, int, int, long>;
  for (const auto& [name, bytes] : logs) {
    for (const QEL_LOG_FILE_MODE mode : {QEL_LOG_FILE_UPDATE_MAPPED, QEL_LOG_FILE_READ_MAPPED}) {
      SCOPED_TRACE(::testing::Message() << name << ", mode " << mode);
      const std::string path = WriteLog("u001", bytes);
      std::vector<Step> by_record, by_type;
      auto offset_of = [](const char* blob) {
        char* start = nullptr;
        if (blob == nullptr || LogFileGetStartLogFilePtr(&start) != 0) return -1L;
        return static_cast<long>(blob - start);
      };
      ASSERT_EQ(LogFileOpen(path.c_str(), mode), 0);
      RecordHolder record;
      for (int step = 0; step < 6; ++step) {
        const int code =
            step == 0 ? LogFileGetFirstEvent(record.get()) : LogFileGetNextEvent(record.get());
        short size = -1;
        char* blob = nullptr;
        if (code == 0) {
          EXPECT_EQ(LogFileGetBlobSize(&size), 0);
          if (size > 0) {
            EXPECT_EQ(LogFileGetBlobPtr(&blob), 0);
          }
        }
        by_record.emplace_back(code, code == 0 ? static_cast<int>(record->type) : -1, size,
                               offset_of(blob));
      }
      ASSERT_EQ(LogFileClose(), 0);
      ASSERT_EQ(LogFileOpen(path.c_str(), mode), 0);
      for (int step = 0; step < 6; ++step) {
        QEL_LOG_EVENT_TYPE type = static_cast<QEL_LOG_EVENT_TYPE>(-1);
        char* blob = nullptr;
        short size = -1;
        const int code = step == 0 ? LogFileGetFirstEventBlob(&type, &blob, &size)
                                   : LogFileGetNextEventBlob(&type, &blob, &size);
        by_type.emplace_back(code, code == 0 ? static_cast<int>(type) : -1, code == 0 ? size : -1,
                             code == 0 ? offset_of(blob) : -1);
      }
      char* blob = nullptr;
      short size = 0;
      QEL_LOG_EVENT_TYPE type;
      EXPECT_EQ(LogFileGetNextEventBlob(nullptr, &blob, &size), 1);
      EXPECT_EQ(LogFileGetNextEventBlob(&type, nullptr, &size), 1);
      EXPECT_EQ(LogFileGetNextEventBlob(&type, &blob, nullptr), 1);
      ASSERT_EQ(LogFileClose(), 0);
      EXPECT_EQ(by_type, by_record);
    }
  }
  QEL_LOG_EVENT_TYPE type;
  char* blob = nullptr;
  short size = 0;
  EXPECT_EQ(LogFileGetFirstEventBlob(&type, &blob, &size), QEL_ERR_NO_CURRENT_EVENT)
      << "no log file open";
  EXPECT_EQ(LogFileGetNextEventBlob(&type, &blob, &size), QEL_ERR_NO_CURRENT_EVENT);
}

}  // namespace
