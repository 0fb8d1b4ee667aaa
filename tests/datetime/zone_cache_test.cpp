#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "loglib/event/zone_rules.h"
#include "zone_sweep.h"

namespace {

const char kZoneRoot[] = "/usr/share/zoneinfo";

// Restores TZ after a test that sets it.
class ZoneCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_tz_ = old != nullptr;
    if (had_tz_) old_tz_ = old;
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

// Which rules the cache may be used under: a change at most every three days.
TEST_F(ZoneCacheTest, PosixRulesQualifyOnlyWithLongPeriods) {
  const struct {
    const char* rule;
    bool sparse;
  } cases[] = {
      {"UTC0", true},
      {"<+0530>-5:30", true},
      {"EST5EDT,M3.2.0,M11.1.0", true},
      {"CET-1CEST,M3.5.0,M10.5.0/3", true},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", true},
      {"AAA3BBB,J60,J64", true},  // four days of daylight time
      {"AAA-14BBB,M3.2.0/-1,M11.1.0/26", true},
      {"AAA0BBB,J100/1,J100/3", false},  // two hours of daylight time
      {"AAA3BBB,J60/0,J61/0", false},    // one day
      {"AAA3BBB,J60/0,J63/0", false},    // exactly three days
      {"AAA0BBB,J1/0,J365/24", false},   // changes at the year's ends
      {"AAA5BBB", false},                // daylight time from elsewhere
      {"AAA5BBB,M3.2.0", false},
      {"AA5", false},
      {"AAA5BBB,M13.1.0,M11.1.0", false},
      {"AAA5BBB,M3.2.0,M11.1.0junk", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zone_rules::PosixRuleChangesSparsely(c.rule), c.sparse) << c.rule;
  }
}

// A sample of the system's zones (and their leap-second versions) and of
// POSIX rules, each held against localtime_r and mktime around every change
// from 1901 to 2100. The whole directory: scripts/zone_sweep.sh.
TEST_F(ZoneCacheTest, AgreesWithTheCLibraryAroundEveryChange) {
  std::vector<std::string> zones = {"America/New_York",
                                    "Europe/London",
                                    "Europe/Dublin",
                                    "Australia/Lord_Howe",
                                    "Pacific/Apia",
                                    "America/Sitka",
                                    "Antarctica/Troll",
                                    "Africa/Casablanca",
                                    "Asia/Kolkata",
                                    "America/Santiago",
                                    "Pacific/Chatham",
                                    "Asia/Tehran",
                                    "UTC",
                                    "right/America/New_York",
                                    "right/Europe/Berlin",
                                    "EST5EDT,M3.2.0,M11.1.0",
                                    "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
                                    "AAA3BBB,J60,J64",
                                    "AAA0BBB,J100/1,J100/3",
                                    "JST-9"};
  const std::vector<std::string> all = zone_sweep::ZoneNames(kZoneRoot, false);
  for (std::size_t i = 0; i < all.size(); i += 37) zones.push_back(all[i]);

  zone_sweep::Options options;
  options.offsets = {-86401, -3601, -61, -1, 0, 1, 59, 3599, 86399};
  options.spread = 500;
  zone_sweep::Figures total;
  for (const std::string& zone : zones) {
    const zone_sweep::Figures figures = zone_sweep::SweepZone(zone, options);
    EXPECT_EQ(figures.mismatches, 0)
        << zone << ": "
        << (figures.first_mismatches.empty() ? "" : figures.first_mismatches.front());
    total.Add(figures);
  }
  // The cache is in use, for both hints, and left alone where it must be.
  EXPECT_GT(total.answered, total.conversions / 2);
  EXPECT_GT(total.inverse_other_flag, 0);
  EXPECT_TRUE(zone_rules::ZoneChangesSparsely("America/New_York"));
  EXPECT_TRUE(zone_rules::ZoneChangesSparsely(":UTC"));
  EXPECT_FALSE(zone_rules::ZoneChangesSparsely("AAA0BBB,J100/1,J100/3"));
}

}  // namespace
