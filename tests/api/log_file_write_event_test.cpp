// LogFileWriteEvent: plain event records written to the current context's
// log file, checked byte for byte against the tests' own encoder.
#include "loglib/api/log_file_write_event.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "loglib/api/log_file_context.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
#include "tests/api/api_test_util.h"

namespace {

using apitest::ApiTest;
using apitest::RecordHolder;
using testsupport::LogBuilder;
using testsupport::RecordBuilder;

// What one call writes: the record's fields, and the properties given as
// pairs made by the C allocator (as a record's own are).
struct Write {
  long type;
  std::string description;  // "-": failure_description left none
  std::vector<std::pair<std::string, std::string>> properties;
  std::string blob;
  long result = 0;
  long reason = 5;
};

// Fills the record for `w`; the properties replace those it had.
void Fill(LogEventData* record, const Write& w) {
  for (int i = 0; record->properties != nullptr && i < record->property_count; ++i) {
    std::free(record->properties[i]->name);
    std::free(record->properties[i]->value);
    std::free(record->properties[i]);
  }
  std::free(record->properties);
  record->properties = nullptr;
  record->property_count = static_cast<short>(w.properties.size());
  if (!w.properties.empty()) {
    record->properties = static_cast<SpecificPropertyPair**>(
        std::calloc(w.properties.size(), sizeof(SpecificPropertyPair*)));
    for (std::size_t i = 0; i < w.properties.size(); ++i) {
      auto* pair = static_cast<SpecificPropertyPair*>(std::calloc(1, sizeof(SpecificPropertyPair)));
      pair->name = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
      pair->value = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
      std::snprintf(pair->name, kSpecificPropertyTextSize, "%s", w.properties[i].first.c_str());
      std::snprintf(pair->value, kSpecificPropertyTextSize, "%s", w.properties[i].second.c_str());
      record->properties[i] = pair;
    }
  }
  std::free(record->failure_description);
  record->failure_description = w.description == "-" ? nullptr : strdup(w.description.c_str());
  *record->start = LogDateTimeData{1, 2, 2001, 3, 4, 5};
  *record->end = LogDateTimeData{1, 2, 2001, 3, 4, 9};
  record->category = static_cast<QEL_LOG_EVENT_CATEGORY>(7);
  record->type = static_cast<QEL_LOG_EVENT_TYPE>(w.type);
  record->result = static_cast<QEL_LOG_EVENT_RESULT>(w.result);
  record->failure_reason = static_cast<QEL_LOG_EVENT_FAILURE_REASON>(w.reason);
  record->blob = w.blob.empty() ? nullptr : const_cast<char*>(w.blob.data());
  record->blob_size = static_cast<short>(w.blob.size());
}

class LogFileWriteEventTest : public ApiTest {};

TEST_F(LogFileWriteEventTest, RecordsAreWrittenAsGiven) {
  const long start_time = 978404645;  // 2001-01-02 03:04:05 in UTC
  const struct Case {
    const char* name;
    std::vector<Write> writes;
    std::vector<RecordBuilder> expected;  // after the log start record
  } cases[] = {
      {"a record without description has an empty one",
       {{40, "-", {}, ""}},
       {RecordBuilder().Type(40)}},
      {"a description, properties in array order, a BLOB",
       {{49, "timeout", {{"_QEL37", "3"}, {"b", "2"}}, std::string("\x2b\x05xyz", 5), 1, 2}},
       {RecordBuilder()
            .Type(49)
            .Description("timeout")
            .AddProperty("_QEL37", "3")
            .AddProperty("b", "2")
            .Blob(std::string("\x2b\x05xyz", 5))
            .Result(1)
            .FailureReason(2)}},
      {"two writes, with two and then no properties",
       {{40, "", {{"a", "1"}, {"b", "2"}}, ""}, {40, "", {}, ""}},
       {RecordBuilder().Type(40).AddProperty("a", "1").AddProperty("b", "2"),
        RecordBuilder().Type(40).RecordIndex(1).Links(0, -64, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File(std::string("log") + std::to_string(&c - cases));
    ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_WRITE), 0);
    RecordHolder record;
    long previous_location = -1;
    for (const Write& w : c.writes) {
      Fill(record.get(), w);
      record->record_location = -1;
      ASSERT_EQ(LogFileWriteEvent(record.get()), 0);
      EXPECT_GT(record->record_location, previous_location);
      previous_location = record->record_location;
    }
    ASSERT_EQ(LogFileClose(), 0);

    const long zero_time = CLogDateTime().ConvertToTimeT();
    LogBuilder log;
    log.StartRecord(RecordBuilder().Type(2).StartTime(zero_time).EndTime(zero_time));
    for (RecordBuilder expected : c.expected) {
      log.Add(expected.Category(7).StartTime(start_time).EndTime(start_time + 4));
    }
    EXPECT_EQ(testsupport::ReadFile(path), log.Build());
    EXPECT_EQ(previous_location, log.OffsetOf(static_cast<int>(c.expected.size())));
  }
}

// Texts of every short length (copied by fixed-size moves up to 16 bytes),
// a record with more pairs than are lent to the writer, lent pairs cut by
// the text budget, and pairs already
// held by the current event (written first): all as the encoder writes them,
// each record linked to the one before it.
TEST_F(LogFileWriteEventTest, TextLengthsAndHeldPairs) {
  std::vector<Write> writes;
  std::vector<RecordBuilder> expected;
  const std::string letters = "abcdefghijklmnopqrstu";
  for (std::size_t n = 0; n <= 20; ++n) {
    const std::string name = letters.substr(0, n);
    const std::string value = letters.substr(n);
    writes.push_back({40, value, {{name, value}, {value, name}}, name});
    expected.push_back(RecordBuilder()
                           .Type(40)
                           .Description(value)
                           .AddProperty(name, value)
                           .AddProperty(value, name)
                           .Blob(name));
  }
  Write many{49, "", {}, ""};
  RecordBuilder many_expected;
  many_expected.Type(49);
  for (int i = 0; i < 65; ++i) {
    many.properties.emplace_back("p" + std::to_string(i), std::to_string(i));
    many_expected.AddProperty("p" + std::to_string(i), std::to_string(i));
  }
  writes.push_back(many);
  expected.push_back(many_expected);
  // Lent pairs under a spent text budget: the description is cut to what
  // fits below 32500 (512 spent at the start), each pair becomes the marker.
  const std::string marker = "<<<Truncated>>>";
  writes.push_back({40, std::string(32000, 'd'), {{"a", "1"}, {"b", "2"}}, ""});
  expected.push_back(RecordBuilder()
                         .Type(40)
                         .Description(std::string(32500 - 512, 'd'))
                         .AddProperty(marker, marker)
                         .AddProperty(marker, marker));
  const std::size_t held_at = writes.size();  // this write finds a pair held
  writes.push_back({40, "", {{"own", "1"}}, ""});
  expected.push_back(RecordBuilder().Type(40).AddProperty("held", "x").AddProperty("own", "1"));

  const std::string path = dir_.File("log");
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_WRITE), 0);
  RecordHolder record;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    Fill(record.get(), writes[i]);
    if (i == held_at) {
      ASSERT_EQ(LogFileGetCurrentLogEvent()->SetEventSpecificProperty("held", "x"), 0);
    }
    ASSERT_EQ(LogFileWriteEvent(record.get()), 0);
  }
  ASSERT_EQ(LogFileClose(), 0);

  const long start_time = 978404645;  // 2001-01-02 03:04:05 in UTC
  const long zero_time = CLogDateTime().ConvertToTimeT();
  auto build = [&](const LogBuilder* offsets) {
    LogBuilder log;
    log.StartRecord(RecordBuilder().Type(2).StartTime(zero_time).EndTime(zero_time));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      RecordBuilder r = expected[i];
      r.Category(7).StartTime(start_time).EndTime(start_time + 4).RecordIndex(static_cast<long>(i));
      if (offsets != nullptr && i > 0) {
        const int at = static_cast<int>(i) + 1;
        r.Links(0, offsets->OffsetOf(at - 1) - offsets->OffsetOf(at), 0);
      }
      log.Add(r);
    }
    return log;
  };
  const LogBuilder unlinked = build(nullptr);
  EXPECT_EQ(testsupport::ReadFile(path), build(&unlinked).Build());
}

TEST_F(LogFileWriteEventTest, Codes) {
  RecordHolder record;
  Fill(record.get(), {40, "", {}, ""});
  EXPECT_EQ(LogFileWriteEvent(record.get()), QEL_ERR_NOT_OPEN);  // no log file in the context

  const std::string path = dir_.File("log");
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_WRITE), 0);
  EXPECT_EQ(LogFileWriteEvent(nullptr), QEL_ERR_NULL_ARGUMENT);
  record->property_count = 1;  // without pairs
  EXPECT_EQ(LogFileWriteEvent(record.get()), QEL_ERR_NULL_ARGUMENT);
  record->property_count = 0;
  ASSERT_EQ(LogFileWriteEvent(record.get()), 0);
  ASSERT_EQ(LogFileClose(), 0);
  const std::string written = testsupport::ReadFile(path);

  // A log file opened for reading does not write.
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_READ_MAPPED), 0);
  EXPECT_EQ(LogFileWriteEvent(record.get()), QEL_ERR_NOT_SUPPORTED);
  ASSERT_EQ(LogFileClose(), 0);
  EXPECT_EQ(testsupport::ReadFile(path), written);
}

// A write that fails leaves none of its properties behind for the next one.
TEST_F(LogFileWriteEventTest, FailedWriteCarriesNoPropertiesOver) {
  const std::string path = dir_.File("log");
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_WRITE), 0);
  RecordHolder record;
  Fill(record.get(), {40, "", {{"a", "1"}, {"b", "2"}}, ""});
  record->blob_size = 10;  // more BLOB bytes than given: cannot be written
  EXPECT_EQ(LogFileWriteEvent(record.get()), QEL_ERR_DAMAGED_RECORD);
  Fill(record.get(), {40, "", {}, ""});
  ASSERT_EQ(LogFileWriteEvent(record.get()), 0);
  ASSERT_EQ(LogFileClose(), 0);

  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_READ_MAPPED), 0);
  RecordHolder read;
  ASSERT_EQ(LogFileGetFirstEvent(read.get()), 0);
  EXPECT_EQ(read->property_count, 0);
  // The failed record's index was used up; the written one is the only event.
  EXPECT_EQ(LogFileGetNextEvent(read.get()), QEL_ERR_NO_MORE_EVENTS);
}

}  // namespace
