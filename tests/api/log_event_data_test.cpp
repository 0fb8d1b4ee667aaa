// The plain record: EventInit, EventClear, EventFillTimes, AllocSpecificArray
// without an event, and every allocation failing in turn (the sanitizer build
// checks that each partly built record is released completely).
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "loglib/api/log_event_data_buffers.h"
#include "tests/api/api_test_util.h"

namespace {

using apitest::ApiTest;
using apitest::DateTimeText;
using apitest::EventSpec;
using apitest::OfType;
using apitest::RecordHolder;

// property_count complete pairs (both buffers present), or none at all.
void ExpectConsistent(const LogEventData* record) {
  if (record->properties == nullptr) {
    EXPECT_EQ(record->property_count, 0);
    return;
  }
  EXPECT_GT(record->property_count, 0);
  for (int i = 0; i < record->property_count; ++i) {
    ASSERT_NE(record->properties[i], nullptr) << i;
    EXPECT_NE(record->properties[i]->name, nullptr) << i;
    EXPECT_NE(record->properties[i]->value, nullptr) << i;
  }
}

TEST_F(ApiTest, EventInitMakesAnEmptyRecord) {
  LogEventData* record = nullptr;
  ASSERT_EQ(EventInit(&record), 0);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->start, nullptr);
  ASSERT_NE(record->end, nullptr);
  EXPECT_NE(record->start, record->end);
  EXPECT_EQ(DateTimeText(*record->start), "0000-00-00 00:00:00");
  EXPECT_EQ(DateTimeText(*record->end), "0000-00-00 00:00:00");
  EXPECT_EQ(record->category, 0);
  EXPECT_EQ(record->type, 0);
  EXPECT_EQ(record->result, 0);
  EXPECT_EQ(record->failure_reason, 0);
  EXPECT_EQ(record->failure_description, nullptr);
  EXPECT_EQ(record->property_count, 0);
  EXPECT_EQ(record->properties, nullptr);
  EXPECT_EQ(record->blob_size, 0);
  EXPECT_EQ(record->blob, nullptr);
  EXPECT_EQ(record->reserved, 0);
  EXPECT_EQ(record->record_location, 0);
  LogEventData* const kept = record;
  EXPECT_EQ(EventClear(&record), 0);
  EXPECT_EQ(record, kept) << "the caller's pointer is not reset";

  LogEventData* none = nullptr;
  EXPECT_EQ(EventClear(&none), 0) << "nothing to release";
}

// EventClear releases all a record owns: texts a caller stored with the C
// allocator included (leak-checked under the sanitizers).
TEST_F(ApiTest, EventClearReleasesEverything) {
  LogEventData* record = nullptr;
  ASSERT_EQ(EventInit(&record), 0);
  record->failure_description = strdup("set by hand");
  record->property_count = 3;
  ASSERT_EQ(AllocSpecificArray(record), 0);
  std::strcpy(record->properties[1]->name, "n");
  EXPECT_EQ(EventClear(&record), 0);

  // A record filled from a log, with description, properties and BLOB.
  EventSpec event = OfType(40);
  event.description = "abc";
  event.properties = {{"a", "1"}, {"b", "2"}};
  event.blob = "xyz";
  const std::string path = WriteLog("u001", apitest::LogOf({event}).Build());
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
  ASSERT_EQ(EventInit(&record), 0);
  ASSERT_EQ(LogFileGetFirstEvent(record), 0);
  ASSERT_EQ(LogFileClose(), 0);
  EXPECT_EQ(EventClear(&record), 0);
}

TEST_F(ApiTest, EventFillTimesGivesLocalDateTimes) {
  RecordHolder record;
  LogEventData* r = record.get();
  struct Case {
    const char* tz;
    long start;
    long end;
    int code;
    const char* start_text;
    const char* end_text;
  };
  const Case cases[] = {
      {"UTC0", 1000000000, 1000000000, 0, "2001-09-09 01:46:40", "2001-09-09 01:46:40"},
      {"UTC0", 951868799, 951868800, 0, "2000-02-29 23:59:59", "2000-03-01 00:00:00"},
      {"EST5", 0, 1234567890, 0, "1969-12-31 19:00:00", "2009-02-13 18:31:30"},
      {"UTC0", LONG_MAX, 0, QEL_ERR_NOT_SUPPORTED, "0000-00-00 00:00:00", "1970-01-01 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    SetTimeZone(c.tz);
    EXPECT_EQ(EventFillTimes(&r, c.start, c.end), c.code);
    EXPECT_EQ(DateTimeText(*r->start), c.start_text);
    EXPECT_EQ(DateTimeText(*r->end), c.end_text);
  }
  LogEventData* none = nullptr;
  EXPECT_EQ(EventFillTimes(&none, 0, 0), QEL_ERR_NULL_ARGUMENT);
  LogDateTimeData* start = r->start;
  r->start = nullptr;
  EXPECT_EQ(EventFillTimes(&r, 0, 0), QEL_ERR_NULL_ARGUMENT);
  r->start = start;
}

// Without a current event AllocSpecificArray makes property_count empty
// 256-byte pairs (a record to be filled for writing); 0 or less makes none.
// Asked again, or with a count raised by hand, it keeps the pairs it made and
// empties them.
TEST_F(ApiTest, AllocSpecificArrayWithoutEvent) {
  RecordHolder record;
  for (short count : {3, 3, 5, 5}) {
    SCOPED_TRACE(count);
    record->property_count = count;
    ASSERT_EQ(AllocSpecificArray(record.get()), 0);
    EXPECT_EQ(record->property_count, count);
    ExpectConsistent(record.get());
    for (int i = 0; i < record->property_count; ++i) {
      const SpecificPropertyPair* pair = record->properties[i];
      EXPECT_EQ(std::string(pair->name, kSpecificPropertyTextSize),
                std::string(kSpecificPropertyTextSize, '\0'));
      EXPECT_EQ(std::string(pair->value, kSpecificPropertyTextSize),
                std::string(kSpecificPropertyTextSize, '\0'));
      // Written into, so that the next round shows they are emptied again.
      std::memset(pair->name, 'n', kSpecificPropertyTextSize - 1);
      std::memset(pair->value, 'v', kSpecificPropertyTextSize - 1);
    }
  }
  for (short count : {0, -2}) {
    RecordHolder fresh;
    fresh->property_count = count;
    ASSERT_EQ(AllocSpecificArray(fresh.get()), 0);
    EXPECT_EQ(fresh->property_count, 0);
    EXPECT_EQ(fresh->properties, nullptr);
  }
}

// The pairs a walk no longer needs serve the next record that needs pairs:
// a record filled for writing gets them wholly emptied.
TEST_F(ApiTest, PairsLeftOverByAWalkServeAnotherRecordEmptied) {
  EventSpec full = OfType(3);
  const std::string text(kSpecificPropertyTextSize - 1, 't');
  full.properties = {{text, text}, {text, text}, {text, text}};
  const std::string path = WriteLog("u001", apitest::LogOf({full, OfType(4)}).Build());
  logapi::ReleaseSparePairs();
  {
    RecordHolder walked;
    ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
    ASSERT_EQ(LogFileGetFirstEvent(walked.get()), 0);
    ASSERT_EQ(walked->property_count, 3);
    ASSERT_EQ(LogFileGetNextEvent(walked.get()), 0);  // its three pairs are left over
    EXPECT_EQ(walked->property_count, 0);
    ASSERT_EQ(LogFileClose(), 0);
  }
  RecordHolder record;
  record->property_count = 4;
  // The three kept pairs need no allocation: the fourth one, after the array,
  // the fourth pair and its name buffer, is the fourth pair's value buffer.
  logapi::InjectAllocationFailureForTesting(3);
  ASSERT_EQ(AllocSpecificArray(record.get()), QEL_ERR_NO_MEMORY);
  logapi::InjectAllocationFailureForTesting(-1);
  ExpectConsistent(record.get());
  ASSERT_EQ(record->property_count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(record->properties[i]->name, kSpecificPropertyTextSize),
              std::string(kSpecificPropertyTextSize, '\0'));
    EXPECT_EQ(std::string(record->properties[i]->value, kSpecificPropertyTextSize),
              std::string(kSpecificPropertyTextSize, '\0'));
  }
}

// Each allocation of EventInit failing in turn: QEL_ERR_NO_MEMORY, and what was made is
// released by EventClear.
TEST_F(ApiTest, EventInitReportsEachAllocationFailure) {
  int failures = 0;
  for (int failing = 0;; ++failing) {
    logapi::InjectAllocationFailureForTesting(failing);
    LogEventData* record = reinterpret_cast<LogEventData*>(&failures);
    const int rc = EventInit(&record);
    logapi::InjectAllocationFailureForTesting(-1);
    if (rc == 0) {
      EXPECT_EQ(EventClear(&record), 0);
      break;
    }
    ++failures;
    EXPECT_EQ(rc, QEL_ERR_NO_MEMORY) << failing;
    if (failing == 0) {
      EXPECT_EQ(record, nullptr);
    }
    EXPECT_EQ(EventClear(&record), 0);
  }
  EXPECT_EQ(failures, 3) << "the record, start, end";
}

// Every allocation of a fill failing in turn (description, array, pairs and
// their buffers), for a fresh record and for one that holds less than the
// event needs: QEL_ERR_NO_MEMORY each time, a record that stays consistent, and a later
// successful read.
TEST_F(ApiTest, FillReportsEachAllocationFailure) {
  EventSpec small = OfType(3);
  small.description = "a";
  small.properties = {{"p", "1"}};
  EventSpec big = OfType(4);
  big.description = "a longer one";
  big.properties = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  const std::string path = WriteLog("u001", apitest::LogOf({small, big}).Build());
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);

  for (bool refill : {false, true}) {
    SCOPED_TRACE(refill);
    int failures = 0;
    for (int failing = 0; failures < 100; ++failing) {
      RecordHolder record;
      RecordHolder other;
      ASSERT_EQ(LogFileGetFirstEvent(record.get()), 0);
      ASSERT_EQ(LogFileGetNextEvent(record.get()), 0);   // `big`, so that buffers exist
      ASSERT_EQ(LogFileGetFirstEvent(record.get()), 0);  // back to `small`
      if (refill) {
        ASSERT_EQ(LogFileGetNextEvent(other.get()), 0);  // `big` is current
      }
      // Pairs left over by the walk so far would serve before the allocator.
      logapi::ReleaseSparePairs();
      logapi::InjectAllocationFailureForTesting(failing);
      // Read `big` into the record (into the context's spare event, which
      // the first read made), or refill the record's properties from the
      // current event, `big`.
      const int rc = refill ? AllocSpecificArray(record.get()) : LogFileGetNextEvent(record.get());
      logapi::InjectAllocationFailureForTesting(-1);
      ExpectConsistent(record.get());
      if (rc == 0) {
        EXPECT_EQ(record->property_count, 3);
        break;
      }
      ++failures;
      EXPECT_EQ(rc, QEL_ERR_NO_MEMORY) << failing;
    }
    // Read: the longer description, the grown array, two new pairs with two
    // buffers each. Refill: the array and the two pairs.
    EXPECT_EQ(failures, refill ? 1 + 2 * 3 : 1 + 1 + 2 * 3);
  }
}

// The first LogFileGetNextEvent of a context makes the event it reads into:
// when that fails, nothing moves; the next call reads the event.
TEST_F(ApiTest, NextEventReportsTheEventObjectFailure) {
  const std::string path = WriteLog("u001", apitest::LogOf({OfType(3), OfType(4)}).Build());
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_UPDATE_MAPPED), 0);
  RecordHolder record;
  ASSERT_EQ(LogFileGetFirstEvent(record.get()), 0);
  CLogEvent* const first = LogFileGetCurrentLogEvent();
  logapi::InjectAllocationFailureForTesting(0);
  EXPECT_EQ(LogFileGetNextEvent(record.get()), QEL_ERR_NO_MEMORY);
  logapi::InjectAllocationFailureForTesting(-1);
  EXPECT_EQ(record->type, 3);
  EXPECT_EQ(LogFileGetCurrentLogEvent(), first);
  ASSERT_EQ(LogFileGetNextEvent(record.get()), 0);
  EXPECT_EQ(record->type, 4);
}

}  // namespace
