// The texts --since and --until take, and the names nearest to one that was
// not found.
#include "logview/input/time_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "logview/input/nearest_names.h"

namespace {

// One text, the zone it is read in, and the outcome expected. The last two fields are compared
// only when the text is accepted, so refused rows just fill them with false and 0.
struct PointCase {
  const char* zone;
  const char* text;
  bool ok;
  bool relative;
  // Seconds since the epoch, or seconds after the first event when `relative` is set: "+1h30m"
  // gives 3600 + 1800 = 5400.
  long value;
};

// Several rows spell one instant: 09:00:07 at -04:00 and 18:30:07 at +05:30 are both 13:00:07 UTC,
// 1000126807. Parts left out count as zero, so "T13:00Z" is 7 seconds less. A bare number means
// seconds only when it stands alone: "+90" is taken, "+1h30" is refused.
const PointCase kPointCases[] = {
    {"UTC", "2001-09-10T13:00:07Z", true, false, 1000126807},
    {"UTC", "2001-09-10t13:00:07z", true, false, 1000126807},
    {"UTC", "2001-09-10T09:00:07-04:00", true, false, 1000126807},
    {"UTC", "2001-09-10T09:00:07-0400", true, false, 1000126807},
    {"UTC", "2001-09-10T18:30:07+05:30", true, false, 1000126807},
    {"UTC", "2001-09-10T15:00:07+02", true, false, 1000126807},
    {"UTC", "2001-09-10 13:00:07Z", true, false, 1000126807},
    {"UTC", "2001-09-10T13:00Z", true, false, 1000126800},
    {"UTC", "2001-09-10T13Z", true, false, 1000126800},
    {"UTC", "2001-09-10", true, false, 1000080000},
    {"UTC", "2000-02-29T00:00:00Z", true, false, 951782400},  // leap day
    {"UTC", "1970-01-01T00:00:00Z", true, false, 0},
    // Without an offset: the local zone's offset of that date, in either
    // season, not the offset of today.
    {"America/New_York", "2001-09-10T09:00:07", true, false, 1000126807},
    {"America/New_York", "2001-01-10T09:00:07", true, false, 979135207},
    {"Europe/Berlin", "2001-09-10T15:00:07", true, false, 1000126807},
    {"Europe/Berlin", "2001-01-10T15:00:07", true, false, 979135207},
    // Relative to the first event.
    {"UTC", "+90s", true, true, 90},
    {"UTC", "+90", true, true, 90},
    {"UTC", "+5m", true, true, 300},
    {"UTC", "+1h", true, true, 3600},
    {"UTC", "+1h30m", true, true, 5400},
    {"UTC", "+0s", true, true, 0},
    // Refused.
    {"UTC", "", false, false, 0},
    {"UTC", "+", false, false, 0},
    {"UTC", "+5x", false, false, 0},
    {"UTC", "+1h30", false, false, 0},
    {"UTC", "+m", false, false, 0},
    {"UTC", "-5m", false, false, 0},
    {"UTC", "2001-13-01", false, false, 0},
    {"UTC", "2001-09-32", false, false, 0},
    {"UTC", "2001-09-10T24:00", false, false, 0},
    {"UTC", "2001-09-10T13:00:07+25:00", false, false, 0},
    {"UTC", "2001-09-10T13:00:07 junk", false, false, 0},
    {"UTC", "01-09-10", false, false, 0},
    {"UTC", "yesterday", false, false, 0},
};

TEST(TimeWindowTest, ParsesBothForms) {
  const char* before = getenv("TZ");
  // Copied before the loop, because setenv may invalidate the text getenv returned; afterwards
  // `before` serves only to tell whether TZ was set.
  const std::string saved = before != nullptr ? before : "";
  for (const PointCase& c : kPointCases) {
    setenv("TZ", c.zone, 1);
    // Makes the C library take up the new TZ; localtime_r, for one, need not reread it by itself.
    tzset();
    logview::TimePoint point;
    std::string error;
    const bool ok = logview::ParseTimePoint(c.text, &point, &error);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok && c.ok) {
      EXPECT_EQ(point.relative, c.relative) << c.text;
      EXPECT_EQ(point.value, c.value) << c.text << " in " << c.zone;
    }
    if (!ok) {
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
  }
  // An unset TZ is not the same as an empty one, so it is removed again rather than set to "".
  if (before != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(TimeWindowTest, HalfOpenWindow) {
  logview::TimeWindow w;
  // Empty means that neither bound is set, not that nothing fits: such a window holds every start,
  // even a negative one.
  EXPECT_TRUE(w.Empty());
  EXPECT_TRUE(w.Holds(-5));
  w.has_since = true;
  w.since = 100;
  w.has_until = true;
  w.until = 160;
  // The lower bound belongs to the window and the upper does not, so windows laid end to end share
  // no start: 160 would fall to the next one.
  const struct {
    long start;
    bool held;
  } cases[] = {{99, false}, {100, true}, {159, true}, {160, false}};
  for (const auto& c : cases) EXPECT_EQ(w.Holds(c.start), c.held) << c.start;
}

// Letter case costs nothing, and swapping two neighbours costs two edits ("send", "sned").
// "user001" becomes "u001" by dropping three letters.
TEST(NearestNamesTest, DistanceAndRanking) {
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } distances[] = {
      {"", "", 0},
      {"u001", "u001", 0},
      {"user001", "u001", 3},
      {"SQLEXEC", "sqlexec", 0},
      {"kitten", "sitting", 3},
      {"", "abc", 3},
      {"abc", "", 3},
      {"send", "sned", 2},
  };
  for (const auto& d : distances) {
    EXPECT_EQ(logview::EditDistance(d.a, d.b), d.distance) << d.a << " " << d.b;
  }
  // Listed out of order so that the ranking shows; "zzzz", which shares no letter with "user001",
  // is left out.
  const std::vector<std::string> users = {"u010", "zzzz", "u002", "u001"};
  EXPECT_EQ(logview::NearestNames("user001", users),
            (std::vector<std::string>{"u001", "u002", "u010"}));  // 3, 4, 5
  // Distance 3 is too far here although 5 was near enough above, so the limit is not one fixed
  // distance.
  EXPECT_EQ(logview::NearestNames("xyz", {"abc"}), std::vector<std::string>{});
  // The note brings its own separator and is empty without candidates, so it can be appended to a
  // message unconditionally.
  EXPECT_EQ(logview::NearestNote("u01", {"u001"}), "; nearest: u001");
  EXPECT_EQ(logview::NearestNote("u01", {}), "");
}

}  // namespace
