#include "loglib/event/log_date_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets TZ for the duration of a test and restores the previous zone after it,
// so the expectations hold on any machine whatever its local zone.
class LogDateTimeTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_tz_ = old != nullptr;
    if (had_tz_) old_tz_ = old;
    UseZone("UTC");
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  static int CurrentYear() {
    std::time_t now = std::time(nullptr);
    std::tm broken = {};
    localtime_r(&now, &broken);
    return broken.tm_year + 1900;
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

struct Fields {
  short month, day, year, hour, minute, second;
};

void ExpectFields(const CLogDateTime& dt, const Fields& want) {
  EXPECT_EQ(dt.GetMonth(), want.month);
  EXPECT_EQ(dt.GetDay(), want.day);
  EXPECT_EQ(dt.GetYear(), want.year);
  EXPECT_EQ(dt.GetHour(), want.hour);
  EXPECT_EQ(dt.GetMinute(), want.minute);
  EXPECT_EQ(dt.GetSecond(), want.second);
}

TEST_F(LogDateTimeTest, FieldsAreStoredUnchangedInConstructorOrder) {
  CLogDateTime built(2, 29, 2000, 23, 59, 58);
  ExpectFields(built, {2, 29, 2000, 23, 59, 58});

  // No validation: out-of-range values come back as they went in.
  CLogDateTime odd;
  odd.SetDateTime(-1, 32767, -32768, 99, 61, -7);
  ExpectFields(odd, {-1, 32767, -32768, 99, 61, -7});

  CLogDateTime copy;
  copy.Copy(&built);
  ExpectFields(copy, {2, 29, 2000, 23, 59, 58});
  copy.Copy(nullptr);
  ExpectFields(copy, {2, 29, 2000, 23, 59, 58});

  CLogDateTime separate;
  separate.SetMonth(12);
  separate.SetDay(31);
  separate.SetYear(1999);
  separate.SetHour(0);
  separate.SetMinute(1);
  separate.SetSecond(2);
  ExpectFields(separate, {12, 31, 1999, 0, 1, 2});
}

TEST_F(LogDateTimeTest, ConvertFromTimeTGivesLocalFields) {
  struct Case {
    const char* zone;
    long value;
    Fields want;
  };
  const Case cases[] = {
      {"UTC", 0, {1, 1, 1970, 0, 0, 0}},
      {"UTC", -1, {12, 31, 1969, 23, 59, 59}},
      {"UTC", 946684799, {12, 31, 1999, 23, 59, 59}},
      {"UTC", 951868798, {2, 29, 2000, 23, 59, 58}},
      {"UTC", 1700000000, {11, 14, 2023, 22, 13, 20}},
      {"UTC", 2147483647, {1, 19, 2038, 3, 14, 7}},
      // A zone five hours west of universal time, with no daylight saving.
      {"EST5", 0, {12, 31, 1969, 19, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.value));
    UseZone(c.zone);
    CLogDateTime dt;
    dt.ConvertFromTimeT(c.value);
    ExpectFields(dt, c.want);
  }
}

TEST_F(LogDateTimeTest, ValueThatCannotBeBrokenDownLeavesFields) {
  CLogDateTime dt(3, 4, 2005, 6, 7, 8);
  dt.ConvertFromTimeT(LONG_MAX);
  ExpectFields(dt, {3, 4, 2005, 6, 7, 8});
}

TEST_F(LogDateTimeTest, RoundTripWithoutDaylightSaving) {
  const char* zones[] = {"UTC", "EST5"};
  const long values[] = {0, 1, -1, 951868798, 946684799, 978307200, 1700000000, 2147483647};
  for (const char* zone : zones) {
    UseZone(zone);
    for (long value : values) {
      SCOPED_TRACE(std::string(zone) + " " + std::to_string(value));
      CLogDateTime dt;
      dt.ConvertFromTimeT(value);
      EXPECT_EQ(dt.ConvertToTimeT(), value);
    }
  }
}

TEST_F(LogDateTimeTest, YearRules) {
  const int current = CurrentYear();
  struct Case {
    short year;
    int want;  // 0: the current year
  };
  const Case cases[] = {
      {99, 1999}, {1999, 1999}, {70, 1970}, {0, 2000}, {38, 2038}, {1901, 1901}, {2100, 2100},
      {39, 0},    {50, 0},      {69, 0},    {100, 0},  {1900, 0},  {-1, 0},      {-32768, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    CLogDateTime dt(6, 15, c.year, 12, 0, 0);
    long value = dt.ConvertToTimeT();
    CLogDateTime back;
    back.ConvertFromTimeT(value);
    ExpectFields(back, {6, 15, static_cast<short>(c.want != 0 ? c.want : current), 12, 0, 0});
  }
  // Exact values for the two-digit forms.
  EXPECT_EQ(CLogDateTime(6, 15, 0, 12, 0, 0).ConvertToTimeT(), 961070400L);
  EXPECT_EQ(CLogDateTime(6, 15, 2000, 12, 0, 0).ConvertToTimeT(), 961070400L);
  EXPECT_EQ(CLogDateTime(6, 15, 1901, 12, 0, 0).ConvertToTimeT(), -2163153600L);
}

TEST_F(LogDateTimeTest, OutOfRangeFieldsAreNormalized) {
  struct Case {
    Fields in;
    Fields want;
  };
  const Case cases[] = {
      {{13, 1, 2000, 0, 0, 0}, {1, 1, 2001, 0, 0, 0}},
      {{0, 15, 2000, 0, 0, 0}, {12, 15, 1999, 0, 0, 0}},
      {{3, 0, 2000, 0, 0, 0}, {2, 29, 2000, 0, 0, 0}},
      {{2, 30, 2001, 0, 0, 0}, {3, 2, 2001, 0, 0, 0}},
      {{12, 31, 1999, 24, 0, 0}, {1, 1, 2000, 0, 0, 0}},
      {{12, 31, 1999, 23, 59, 60}, {1, 1, 2000, 0, 0, 0}},
      {{1, 1, 2000, 0, 0, -1}, {12, 31, 1999, 23, 59, 59}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in.month << "/" << c.in.day << "/" << c.in.year << " "
                                      << c.in.hour << ":" << c.in.minute << ":" << c.in.second);
    CLogDateTime dt(c.in.month, c.in.day, c.in.year, c.in.hour, c.in.minute, c.in.second);
    CLogDateTime back;
    back.ConvertFromTimeT(dt.ConvertToTimeT());
    ExpectFields(back, c.want);
  }
}

// The conversion to a time value keeps the daylight-saving flag of the current
// moment: a date-time of the same season converts back exactly, one of the
// other season is off by the zone's one-hour shift.
TEST_F(LogDateTimeTest, DaylightSavingFlagIsThatOfTheCurrentMoment) {
  UseZone("Europe/Berlin");
  std::time_t now = std::time(nullptr);
  std::tm broken = {};
  localtime_r(&now, &broken);
  if (std::string(broken.tm_zone ? broken.tm_zone : "") != "CET" &&
      std::string(broken.tm_zone ? broken.tm_zone : "") != "CEST") {
    GTEST_SKIP() << "zone Europe/Berlin is not installed";
  }
  const bool summer_now = broken.tm_isdst > 0;
  const long winter = 1610712000;  // 2021-01-15 12:00:00 UTC, 13:00 CET
  const long summer = 1626350400;  // 2021-07-15 12:00:00 UTC, 14:00 CEST

  CLogDateTime w;
  w.ConvertFromTimeT(winter);
  ExpectFields(w, {1, 15, 2021, 13, 0, 0});
  CLogDateTime s;
  s.ConvertFromTimeT(summer);
  ExpectFields(s, {7, 15, 2021, 14, 0, 0});

  if (summer_now) {
    EXPECT_EQ(s.ConvertToTimeT(), summer);
    EXPECT_EQ(w.ConvertToTimeT(), winter - 3600);  // 13:00 taken as CEST
  } else {
    EXPECT_EQ(w.ConvertToTimeT(), winter);
    EXPECT_EQ(s.ConvertToTimeT(), summer + 3600);  // 14:00 taken as CET
  }
}

// Converts each input in turn and expects what mktime gives for the current
// moment's broken-down time with the six fields placed (full years only).
template <std::size_t N>
void ExpectMktimeValues(const Fields (&inputs)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(::testing::Message() << "input " << i);
    const Fields& f = inputs[i];
    const std::time_t now = std::time(nullptr);
    std::tm broken = {};
    ASSERT_NE(localtime_r(&now, &broken), nullptr);
    broken.tm_sec = f.second;
    broken.tm_min = f.minute;
    broken.tm_hour = f.hour;
    broken.tm_mday = f.day;
    broken.tm_mon = f.month - 1;
    broken.tm_year = f.year - 1900;
    const long want = static_cast<long>(std::mktime(&broken));
    EXPECT_EQ(CLogDateTime(f.month, f.day, f.year, f.hour, f.minute, f.second).ConvertToTimeT(),
              want);
  }
}

// Successive conversions towards time values, each near the one before (so
// that most are answered from the previous result), give exactly what mktime
// gives for the same broken-down value: through daylight-saving changes of
// one hour and of half an hour, in the hour that does not exist and the one
// that occurs twice, with out-of-range fields, and across month ends.
TEST_F(LogDateTimeTest, SuccessiveConversionsAgreeWithMktime) {
  const char* zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "LHST-10:30LHDT-11,M10.1.0,M4.1.0", "UTC0"};
  const Fields inputs[] = {
      {3, 28, 2021, 1, 59, 50},   {3, 28, 2021, 1, 59, 59},   {3, 28, 2021, 2, 0, 0},
      {3, 28, 2021, 2, 30, 0},    {3, 28, 2021, 2, 59, 59},   {3, 28, 2021, 3, 0, 0},
      {3, 28, 2021, 3, 0, 1},     {3, 28, 2021, 1, 59, 59},   {3, 1, 2021, 12, 0, 0},
      {3, 31, 2021, 12, 0, 0},    {4, 4, 2021, 1, 30, 0},     {4, 4, 2021, 1, 45, 0},
      {4, 4, 2021, 2, 0, 0},      {4, 4, 2021, 2, 15, 0},     {4, 4, 2021, 3, 0, 0},
      {10, 3, 2021, 1, 59, 59},   {10, 3, 2021, 2, 0, 0},     {10, 3, 2021, 2, 29, 59},
      {10, 3, 2021, 2, 30, 0},    {10, 3, 2021, 3, 0, 0},     {10, 31, 2021, 1, 59, 59},
      {10, 31, 2021, 2, 0, 0},    {10, 31, 2021, 2, 30, 0},   {10, 31, 2021, 2, 59, 59},
      {10, 31, 2021, 3, 0, 0},    {10, 31, 2021, 3, 30, 0},   {10, 31, 2021, 3, 30, 60},
      {10, 31, 2021, 3, -1, 0},   {10, 0, 2021, 12, 0, 0},    {10, 31, 2021, 24, 0, 0},
      {10, 32, 2021, 0, 0, 0},    {10, 31, 2021, 23, 59, 59}, {11, 1, 2021, 0, 0, 0},
      {12, 31, 2021, 23, 59, 59}, {1, 1, 2022, 0, 0, 0},      {1, 1, 2022, 0, 0, 7},
  };
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    UseZone(zone);
    ExpectMktimeValues(inputs);
  }
  // The host's default zone, loaded once while TZ stays unset.
  SCOPED_TRACE("TZ unset");
  unsetenv("TZ");
  tzset();
  ExpectMktimeValues(inputs);
}

// The same where the zone's standard offset itself changes, so that moving
// the last result by the fields' difference is off by half an hour: North
// Korea went from UTC+9 to UTC+8:30 on 2015-08-15 and back on 2018-05-05.
// (The half hours that occur twice are left out: mktime's pick there
// depends on its history.)
TEST_F(LogDateTimeTest, SuccessiveConversionsFollowStandardOffsetChanges) {
  UseZone("Asia/Pyongyang");
  const std::time_t probe = 1451606400;  // 2016-01-01 00:00:00 UTC
  std::tm probed = {};
  ASSERT_NE(localtime_r(&probe, &probed), nullptr);
  if (probed.tm_gmtoff != 30600) GTEST_SKIP() << "zone Asia/Pyongyang is not installed";
  const Fields inputs[] = {
      {8, 14, 2015, 22, 0, 0}, {8, 15, 2015, 1, 0, 0},   {8, 15, 2015, 1, 0, 1},
      {5, 4, 2018, 23, 0, 0},  {5, 4, 2018, 23, 29, 59}, {5, 5, 2018, 0, 0, 0},
      {5, 5, 2018, 1, 0, 0},   {5, 4, 2018, 22, 0, 0},
  };
  ExpectMktimeValues(inputs);
}

// Conversions repeat the last one for the same input; whatever they remember
// must follow TZ as the C library reads it at that moment: changed with setenv
// and no tzset, changed back, unset, and rewritten in place in a string handed
// to putenv. Before each conversion the C library is left on a decoy zone, so
// that only the conversion's own look at TZ can find the right one.
TEST_F(LogDateTimeTest, RepeatedConversionsFollowTimeZoneChanges) {
  // A putenv string: the environment holds this very buffer.
  static char in_place[] = "TZ=UTC0\0\0\0\0\0\0\0\0";
  enum class How { kSetenv, kUnset, kInPlace };
  struct Step {
    How how;
    const char* zone;
    long value;
  };
  const Step steps[] = {
      {How::kSetenv, "UTC0", 0},
      {How::kSetenv, "UTC0", 0},
      {How::kSetenv, "EST5", 0},
      {How::kSetenv, "EST5", 0},
      {How::kSetenv, "EST5", 86399},
      {How::kSetenv, "EST5", 0},
      {How::kSetenv, "UTC0", 0},
      {How::kSetenv, "JST-9", 951868798},
      {How::kSetenv, "", 951868798},
      {How::kUnset, nullptr, 951868798},
      {How::kUnset, nullptr, 951868798},
      {How::kInPlace, "UTC0", 1700000000},
      {How::kInPlace, "UTC0", 1700000000},
      {How::kInPlace, "EST5", 1700000000},
      {How::kInPlace, "JST-9", 1700000000},
      // Shorter texts in the same buffer: the held text's length no longer
      // fits them.
      {How::kInPlace, "EST5", 1700000000},
      {How::kInPlace, "JST-9", 1700000000},
      {How::kInPlace, "UTC", 1700000000},
      {How::kSetenv, "JST-9", 1700000000},
  };
  auto apply = [](const Step& step) {
    switch (step.how) {
      case How::kSetenv:
        setenv("TZ", step.zone, 1);
        break;
      case How::kUnset:
        unsetenv("TZ");
        break;
      case How::kInPlace:
        if (std::getenv("TZ") != in_place + 3) putenv(in_place);
        break;
    }
  };
  int i = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message()
                 << "step " << i++ << " " << (step.zone ? step.zone : "unset"));
    if (step.how == How::kInPlace) {
      std::snprintf(in_place + 3, sizeof in_place - 3, "%s", step.zone);
    }
    // The C library's answers, as the conversions define them.
    apply(step);
    tzset();
    const std::time_t t = static_cast<std::time_t>(step.value);
    std::tm want = {};
    ASSERT_NE(localtime_r(&t, &want), nullptr);
    const std::time_t now = std::time(nullptr);
    std::tm base = {};
    ASSERT_NE(localtime_r(&now, &base), nullptr);
    base.tm_sec = want.tm_sec;
    base.tm_min = want.tm_min;
    base.tm_hour = want.tm_hour;
    base.tm_mday = want.tm_mday;
    base.tm_mon = want.tm_mon;
    base.tm_year = want.tm_year;
    const long want_value = static_cast<long>(std::mktime(&base));
    // The decoy, then the step's TZ again without tzset.
    setenv("TZ", "NPT-5:45", 1);
    tzset();
    apply(step);

    CLogDateTime dt(-1, -1, -1, -1, -1, -1);  // a remembered result sets every field
    dt.ConvertFromTimeT(step.value);
    ExpectFields(dt, {static_cast<short>(want.tm_mon + 1), static_cast<short>(want.tm_mday),
                      static_cast<short>(want.tm_year + 1900), static_cast<short>(want.tm_hour),
                      static_cast<short>(want.tm_min), static_cast<short>(want.tm_sec)});
    EXPECT_EQ(dt.ConvertToTimeT(), want_value);
    // Fields one second apart are another input.
    CLogDateTime next = dt;
    next.SetSecond(static_cast<short>(dt.GetSecond() + 1));
    EXPECT_EQ(next.ConvertToTimeT(), want_value + 1);
  }
  setenv("TZ", "UTC", 1);  // the environment no longer holds the buffer
}

}  // namespace

// The pair conversion of an event's two instants, the end equal to the start
// or not, gives each the fields the C library gives it alone: in zones with
// and without daylight saving, on either side of a change, for values that
// enter the remembered window and values that leave it, and after TZ
// changed between two pairs. A value the C library cannot break down leaves
// both date-times as they were.
TEST_F(LogDateTimeTest, PairConversionMatchesTheCLibraryForEqualAndOtherEnds) {
  const auto local_fields = [](long value) {
    const std::time_t t = static_cast<std::time_t>(value);
    std::tm broken = {};
    localtime_r(&t, &broken);
    return Fields{static_cast<short>(broken.tm_mon + 1),     static_cast<short>(broken.tm_mday),
                  static_cast<short>(broken.tm_year + 1900), static_cast<short>(broken.tm_hour),
                  static_cast<short>(broken.tm_min),         static_cast<short>(broken.tm_sec)};
  };
  // 1711846800: the Berlin clocks go forward (2024-03-31 01:00 UTC);
  // 1699164000: the New York clocks go back (2023-11-05 06:00 UTC).
  const long starts[] = {1711846799, 1711846800, 1699163999, 1699164000, 0, 1700000000, 59, 60};
  const long delays[] = {0, 1, 59, 3600, 86400 * 40};
  const char* zones[] = {
      "UTC", "Europe/Berlin", "America/New_York", "EST5EDT,M3.2.0,M11.1.0", "AAA0BBB,J100/1,J100/3",
      ""};
  for (const char* zone : zones) {
    if (*zone == '\0') {
      unsetenv("TZ");
      tzset();
    } else {
      UseZone(zone);
    }
    for (long start_value : starts) {
      for (long delay : delays) {
        SCOPED_TRACE(std::string(zone) + " " + std::to_string(start_value) + " +" +
                     std::to_string(delay));
        const long end_value = start_value + delay;
        CLogDateTime start;
        CLogDateTime end;
        CLogDateTime::ConvertFromTimeTs(start_value, &start, end_value, &end);
        ExpectFields(start, local_fields(start_value));
        ExpectFields(end, local_fields(end_value));
        // The same pair again, now from the remembered window.
        CLogDateTime again_start;
        CLogDateTime again_end;
        CLogDateTime::ConvertFromTimeTs(start_value, &again_start, end_value, &again_end);
        ExpectFields(again_start, local_fields(start_value));
        ExpectFields(again_end, local_fields(end_value));
      }
    }
  }
  // TZ changed between two pairs of the same instant: the second pair
  // follows the new zone.
  UseZone("Europe/Berlin");
  CLogDateTime start;
  CLogDateTime end;
  CLogDateTime::ConvertFromTimeTs(1700000000, &start, 1700000000, &end);
  setenv("TZ", "Asia/Tokyo", 1);  // without tzset: the conversion notices
  CLogDateTime::ConvertFromTimeTs(1700000000, &start, 1700000000, &end);
  ExpectFields(start, {11, 15, 2023, 7, 13, 20});
  ExpectFields(end, {11, 15, 2023, 7, 13, 20});

  CLogDateTime kept_start(3, 4, 2005, 6, 7, 8);
  CLogDateTime kept_end(9, 10, 2011, 12, 13, 14);
  CLogDateTime::ConvertFromTimeTs(LONG_MAX, &kept_start, LONG_MAX, &kept_end);
  ExpectFields(kept_start, {3, 4, 2005, 6, 7, 8});
  ExpectFields(kept_end, {9, 10, 2011, 12, 13, 14});
}
