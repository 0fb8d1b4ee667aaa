// The conversion cache held against the C library, zone by zone: every
// change of local time found between 1901 and 2100, time values at chosen
// distances from each, and values spread evenly over the whole span. Each
// value is broken down by the cache and by localtime_r, and its fields are
// turned back by the cache and by mktime with either daylight hint.
#ifndef FIXLOG_TESTS_DATETIME_ZONE_SWEEP_H_
#define FIXLOG_TESTS_DATETIME_ZONE_SWEEP_H_

#include <string>
#include <vector>

namespace zone_sweep {

struct Options {
  std::vector<long> offsets;  // seconds from each change
  long spread = 0;            // values spread over the whole span
};

struct Figures {
  long zones = 0;
  long sparse_zones = 0;  // zones where the cache is used
  long changes = 0;
  long conversions = 0;         // localtime_r comparisons
  long answered = 0;            // of them answered by the cache
  long inverse_answered = 0;    // mktime comparisons answered by the cache
  long inverse_other_flag = 0;  // of them with the other daylight hint
  long mismatches = 0;
  std::vector<std::string> first_mismatches;
  void Add(const Figures& other);
};

// The zone files under `root` (TZif files, each file once, the posix/ and
// right/ copies left out) as TZ names; right/ names follow when present.
std::vector<std::string> ZoneNames(const std::string& root, bool with_right);

// Sweeps the zone named by `tz` (set as TZ for the sweep; the caller
// restores the environment).
Figures SweepZone(const std::string& tz, const Options& options);

}  // namespace zone_sweep

#endif  // FIXLOG_TESTS_DATETIME_ZONE_SWEEP_H_
