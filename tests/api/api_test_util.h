// Shared fixture of the single-file access function tests: a temporary
// directory for log files built with the tests' own encoder, a fixed time
// zone, and contexts that are closed again after each test.
#ifndef FIXLOG_TESTS_API_API_TEST_UTIL_H_
#define FIXLOG_TESTS_API_API_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loglib/api/api_allocation.h"
#include "loglib/api/log_file_api.h"
#include "tests/support/record_encoder.h"
#include "tests/support/temp_dir.h"

namespace apitest {

// One event of a fixture log, and what the record filled from it must hold.
struct EventSpec {
  long type = 0;
  long category = 0;
  long result = 0;
  long failure_reason = 5;
  long start_time = 0;
  long end_time = 0;
  std::string description;
  std::vector<std::pair<std::string, std::string>> properties;
  std::string blob;

  testsupport::RecordBuilder Builder() const {
    testsupport::RecordBuilder builder;
    builder.Type(type)
        .Category(category)
        .Result(result)
        .FailureReason(failure_reason)
        .StartTime(start_time)
        .EndTime(end_time)
        .Description(description)
        .Blob(blob);
    for (const auto& [name, value] : properties) builder.AddProperty(name, value);
    return builder;
  }
};

inline EventSpec OfType(long type) {
  EventSpec event;
  event.type = type;
  return event;
}

inline testsupport::LogBuilder LogOf(const std::vector<EventSpec>& events) {
  testsupport::LogBuilder log;
  for (const EventSpec& event : events) log.Add(event.Builder());
  return log;
}

inline std::string DateTimeText(const LogDateTimeData& d) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return text;
}

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    SetTimeZone("UTC0");
  }

  void TearDown() override {
    logapi::InjectAllocationFailureForTesting(-1);
    g_pLog = nullptr;
    for (short context : {2, 1}) {
      LogFileSetContext(context);
      LogFileClose();
    }
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  static void SetTimeZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

  // Writes `bytes` as file `name` of the test's directory; returns its path.
  std::string WriteLog(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.File(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }

  testsupport::TempDir dir_;

 private:
  std::optional<std::string> saved_tz_;
};

// A record made by EventInit and released by EventClear.
class RecordHolder {
 public:
  RecordHolder() { EXPECT_EQ(EventInit(&record_), 0); }
  ~RecordHolder() { EventClear(&record_); }
  RecordHolder(const RecordHolder&) = delete;
  RecordHolder& operator=(const RecordHolder&) = delete;
  LogEventData* get() const { return record_; }
  LogEventData* operator->() const { return record_; }

 private:
  LogEventData* record_ = nullptr;
};

}  // namespace apitest

#endif  // FIXLOG_TESTS_API_API_TEST_UTIL_H_
