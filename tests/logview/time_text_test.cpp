// Times of events: taken from the stored time values and printed with the
// offset of their own instant, in either season of a zone with daylight
// saving, whatever the season of the moment the test runs. The process tests
// set TZ for logview; the in-process tests set it for this process.
#include "logview/render/time_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "tests/logview/logview_test_util.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::LogBuilder;
using testsupport::RecordBuilder;

// Sets TZ for this process while alive; restores the zone before.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* before = getenv("TZ");
    had_ = before != nullptr;
    if (had_) before_ = before;
    setenv("TZ", zone, 1);
    logview::UseUtcTimes(false);
  }
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", before_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    logview::UseUtcTimes(false);
  }

 private:
  bool had_ = false;
  std::string before_;
};

constexpr long kSummer = 1000126807;      // 2001-09-10 13:00:07 UTC
constexpr long kWinter = 979135207;       // 2001-01-10 14:00:07 UTC
constexpr long kFirstPass = 1004247000;   // 2001-10-28 05:30 UTC: 01:30 EDT
constexpr long kSecondPass = 1004250600;  // one hour later: 01:30 EST again

struct TimeCase {
  const char* zone;
  long value;
  const char* text;
};

const TimeCase kTimeCases[] = {
    {"America/New_York", kSummer, "2001-09-10T09:00:07-04:00"},
    {"America/New_York", kWinter, "2001-01-10T09:00:07-05:00"},
    {"America/New_York", kFirstPass, "2001-10-28T01:30:00-04:00"},
    {"America/New_York", kSecondPass, "2001-10-28T01:30:00-05:00"},
    {"Europe/Berlin", kSummer, "2001-09-10T15:00:07+02:00"},
    {"Europe/Berlin", kWinter, "2001-01-10T15:00:07+01:00"},
    {"Asia/Kolkata", kWinter, "2001-01-10T19:30:07+05:30"},
    {"UTC", 0, "1970-01-01T00:00:00+00:00"},
    {"America/New_York", -1, "1969-12-31T18:59:59-05:00"},
};

TEST(TimeTextTest, OffsetOfTheInstantItself) {
  for (const TimeCase& c : kTimeCases) {
    ZoneScope zone(c.zone);
    // Twice, and after a value of the other season, so that the text kept
    // from the minute before cannot stand in for the right one.
    EXPECT_EQ(logview::TimeText(c.value), c.text) << c.zone << " " << c.value;
    logview::TimeText(c.value == kSummer ? kWinter : kSummer);
    EXPECT_EQ(logview::TimeText(c.value), c.text) << c.zone << " " << c.value;
  }
}

TEST(TimeTextTest, UtcTexts) {
  ZoneScope zone("America/New_York");
  logview::UseUtcTimes(true);
  EXPECT_EQ(logview::TimeText(kSummer), "2001-09-10T13:00:07Z");
  EXPECT_EQ(logview::TimeText(kSummer + 59), "2001-09-10T13:01:06Z");
  EXPECT_EQ(logview::TimeText(kSecondPass), "2001-10-28T06:30:00Z");
  EXPECT_EQ(logview::UtcOffsetAt(kSummer), 0);
  logview::UseUtcTimes(false);
  EXPECT_EQ(logview::TimeText(kSummer), "2001-09-10T09:00:07-04:00");
  EXPECT_EQ(logview::UtcOffsetAt(kWinter), -5 * 3600);
}

// One event of each season and both passes through the repeated hour.
std::string SeasonsLog() {
  LogBuilder log;
  const long values[] = {kSummer, kWinter, kFirstPass, kSecondPass};
  for (long v : values) log.Add(RecordBuilder().Type(40).StartTime(v).EndTime(v + 3));
  return log.Build();
}

// The library gives the stored values, which converting the broken-down
// start back cannot (the other season; the repeated hour).
TEST(TimeTextTest, LibraryGivesTheStoredValues) {
  ZoneScope zone("America/New_York");
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("u001"), SeasonsLog());
  CLogFile file;
  ASSERT_EQ(file.Open(dir.File("u001").c_str(), QEL_LOG_FILE_READ_MAPPED), 0);
  CLogEvent event;
  std::vector<long> starts, ends;
  for (int code = file.GetFirstLogEvent(&event); code == 0;
       code = file.GetNextLogEvent(&event, &event)) {
    long start = 0, end = 0;
    ASSERT_EQ(event.GetTimeValues(&start, &end), 0);
    starts.push_back(start);
    ends.push_back(end);
  }
  file.Close();
  EXPECT_EQ(starts, (std::vector<long>{kSummer, kWinter, kFirstPass, kSecondPass}));
  EXPECT_EQ(ends, (std::vector<long>{kSummer + 3, kWinter + 3, kFirstPass + 3, kSecondPass + 3}));
  long start = 0;
  EXPECT_EQ(event.GetTimeValues(&start, nullptr), QEL_ERR_NO_CURRENT_EVENT);  // closed
  CLogEvent fresh;
  EXPECT_EQ(fresh.GetTimeValues(&start, &start), QEL_ERR_EVENT_NOT_SET);
}

// A value set to be written gives what the write would store.
TEST(TimeTextTest, WriterGivesTheValueItWouldStore) {
  ZoneScope zone("Europe/Berlin");
  CLogDateTime start, end;
  start.ConvertFromTimeT(kWinter);
  end.ConvertFromTimeT(kWinter + 5);
  CLogEvent event;
  event.SetStartDateTime(&start);
  event.SetEndDateTime(&end);
  long a = 0, b = 0;
  ASSERT_EQ(event.GetTimeValues(&a, &b), 0);
  EXPECT_EQ(a, start.ConvertToTimeT());
  EXPECT_EQ(b, end.ConvertToTimeT());
  EXPECT_EQ(event.GetTimeValues(nullptr, &b), QEL_ERR_NULL_ARGUMENT);
}

// Every command prints the same stored instants.
TEST(TimeTextTest, CommandsPrintTheStoredInstants) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("u001"), SeasonsLog());
  const std::string log = dir.File("u001");
  struct Case {
    const char* zone;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  } cases[] = {
      {"TZ=America/New_York",
       {"json", log},
       {"\"start\":\"2001-09-10T09:00:07-04:00\"", "\"start_epoch\":1000126807",
        "\"start\":\"2001-01-10T09:00:07-05:00\"", "\"start_epoch\":979135207",
        "\"start\":\"2001-10-28T01:30:00-04:00\"", "\"start\":\"2001-10-28T01:30:00-05:00\""}},
      {"TZ=Europe/Berlin",
       {"json", log},
       {"\"start\":\"2001-09-10T15:00:07+02:00\",\"end\":\"2001-09-10T15:00:10+02:00\","
        "\"start_epoch\":1000126807",
        "\"end\":\"2001-01-10T15:00:10+01:00\",\"start_epoch\":979135207,\"end_epoch\":979135210"}},
      {"TZ=America/New_York", {"--utc", "json", log}, {"\"start\":\"2001-09-10T13:00:07Z\""}},
      {"TZ=America/New_York",
       {"tree", log},
       {"2001-09-10T09:00:07-04:00 .. 2001-09-10T09:00:10-04:00",
        "2001-01-10T09:00:07-05:00 .. 2001-01-10T09:00:10-05:00"}},
      {"TZ=America/New_York",
       {"--utc", "tree", log},
       {"2001-09-10T13:00:07Z .. 2001-09-10T13:00:10Z"}},
      {"TZ=America/New_York",
       {"stats", log},
       {"2001-01-10T09:00:07-05:00 .. 2001-10-28T01:30:03-05:00"}},
  };
  for (const Case& c : cases) {
    const testsupport::ProcessResult r = logviewtest::Logview(c.args, {"KOVA_KVHOME", c.zone});
    ASSERT_TRUE(r.exited && r.exit_status == 0) << c.args[0] << r.err;
    for (const std::string& text : c.expected) {
      EXPECT_NE(r.out.find(text), std::string::npos)
          << c.zone << " " << c.args[0] << ": " << text << "\n"
          << r.out;
    }
  }
}

}  // namespace
