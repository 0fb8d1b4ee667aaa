/*
 * Counts where ZoneWindowCache disagrees with localtime_r and mktime, one time zone at a time.
 * SweepZone puts the zone into TZ, finds its changes by scanning with the C library alone, and has
 * a Checker convert times around each change and others spread over 1901 to 2100. ZoneNames can
 * supply the zones from a directory, and Figures::Add totals the results. TZ belongs to the whole
 * process and stays set after a sweep, so sweeps must not run in parallel and the caller has to
 * restore it.
 */
#include "zone_sweep.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <utility>

#include "loglib/event/civil_time.h"
#include "loglib/event/zone_rules.h"
#include "loglib/event/zone_window.h"

namespace zone_sweep {
namespace {

constexpr long kFirst = -2177452800L;  // 1901-01-01 00:00:00 UTC
constexpr long kLast = 4133980799L;    // 2100-12-31 23:59:59 UTC
// Changes of a zone the cache is used in lie more than three days apart:
// a scan in steps of three days meets each of them.
constexpr long kStep = 3 * 86400L;

// The abbreviation counts as well, so a change that only renames the zone's time is still a
// change.
struct Local {
  long offset;
  int dst;
  std::string zone;
  bool operator==(const Local& o) const {
    return offset == o.offset && dst == o.dst && zone == o.zone;
  }
};

bool LocalAt(long t, Local* local) {
  const std::time_t value = t;
  std::tm tm = {};
  if (localtime_r(&value, &tm) == nullptr) return false;
  // Counting the local fields as if they were UTC and subtracting t leaves the offset: one hour
  // east, t = 0 reads 01:00:00, which gives 3600.
  const civil::Fields f{tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  *local = Local{civil::SecondsOf(f) - t, tm.tm_isdst, tm.tm_zone ? tm.tm_zone : ""};
  return true;
}

// The first time value after `lo` whose local state differs from lo's,
// given that hi's does.
long FirstDifferent(long lo, long hi) {
  Local at_lo;
  LocalAt(lo, &at_lo);
  // Bisects with lo always in the starting state and hi always outside it. With lo 0, hi 8 and a
  // change at 5, the middles 4, 6 and 5 leave lo 4 and hi 5.
  while (hi - lo > 1) {
    const long mid = lo + (hi - lo) / 2;
    Local at_mid;
    if (LocalAt(mid, &at_mid) && at_mid == at_lo) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return hi;
}

std::vector<long> Changes() {
  std::vector<long> changes;
  Local previous;
  if (!LocalAt(kFirst, &previous)) return changes;
  // Tests the start of each step, so the last one may reach past kLast and the end of the range is
  // still covered.
  for (long t = kFirst + kStep; t - kStep < kLast; t += kStep) {
    Local now;
    if (!LocalAt(t, &now)) break;
    if (!(now == previous)) changes.push_back(FirstDifferent(t - kStep, t));
    previous = now;
  }
  return changes;
}

// Keeps one cache through all checks of a zone, so that what it remembers from earlier times is
// tested too. The figures are not owned and must outlive the checker.
class Checker {
 public:
  explicit Checker(Figures* figures) : figures_(figures) {}
  ZoneWindowCache& cache() { return cache_; }

  void Check(long t) {
    const std::time_t value = t;
    std::tm want = {};
    if (localtime_r(&value, &want) == nullptr) return;
    ++figures_->conversions;
    civil::Fields got;
    // The cache may decline to answer; that only lowers the answered count and is no mismatch.
    if (cache_.BreakDown(t, &got)) {
      ++figures_->answered;
      if (got.year != want.tm_year || got.month != want.tm_mon || got.day != want.tm_mday ||
          got.hour != want.tm_hour || got.minute != want.tm_min || got.second != want.tm_sec) {
        Mismatch("localtime", t, want.tm_isdst);
      }
    }
    // Tries the same fields under both daylight-saving flags, since mktime can give a different
    // time when the flag is not the one in force.
    for (int hint = 0; hint <= 1; ++hint) {
      std::tm input = want;
      input.tm_isdst = hint;
      long answer = 0;
      if (!cache_.TimeOf(input, &answer)) continue;
      ++figures_->inverse_answered;
      if (hint != want.tm_isdst) ++figures_->inverse_other_flag;
      // mktime normalizes its argument in place, so it runs after TimeOf, and each hint starts
      // from a fresh copy of want.
      if (static_cast<long>(std::mktime(&input)) != answer) Mismatch("mktime", t, hint);
    }
  }

 private:
  void Mismatch(const char* what, long t, int hint) {
    ++figures_->mismatches;
    if (figures_->first_mismatches.size() >= 5) return;
    std::ostringstream text;
    text << what << " at " << t << " hint " << hint;
    figures_->first_mismatches.push_back(text.str());
  }

  Figures* figures_;
  ZoneWindowCache cache_;
};

}  // namespace

void Figures::Add(const Figures& o) {
  zones += o.zones;
  sparse_zones += o.sparse_zones;
  changes += o.changes;
  conversions += o.conversions;
  answered += o.answered;
  inverse_answered += o.inverse_answered;
  inverse_other_flag += o.inverse_other_flag;
  mismatches += o.mismatches;
  for (const std::string& m : o.first_mismatches) {
    if (first_mismatches.size() < 5) first_mismatches.push_back(m);
  }
}

std::vector<std::string> ZoneNames(const std::string& root, bool with_right) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::set<std::pair<dev_t, ino_t>> seen;
  std::error_code error;
  // A root that cannot be opened sets the error and yields an empty list instead of an exception.
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path relative = fs::relative(it->path(), root, error);
    const std::string first = relative.begin()->string();
    if (it->is_directory(error)) {
      if (first == "posix" || first == "right") it.disable_recursion_pending();
      continue;
    }
    struct stat info;
    if (stat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // stat follows links, so aliases of one file share device and inode, and only the first name
    // met is kept.
    if (!seen.insert({info.st_dev, info.st_ino}).second) continue;
    char magic[4] = {};
    std::FILE* file = std::fopen(it->path().c_str(), "rb");
    if (file == nullptr) continue;
    const bool tzif = std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, "TZif", 4) == 0;
    std::fclose(file);
    if (tzif) names.push_back(relative.string());
  }
  // Directory order is unspecified; sorting lets callers pick by index.
  std::sort(names.begin(), names.end());
  if (with_right && fs::is_directory(root + "/right", error)) {
    // The count is taken first because the loop appends to the list it reads.
    const std::size_t n = names.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (fs::exists(root + "/right/" + names[i], error)) names.push_back("right/" + names[i]);
    }
  }
  return names;
}

Figures SweepZone(const std::string& tz, const Options& options) {
  // TZ must be in place before Changes and the checks, which all rely on the C library's current
  // zone.
  setenv("TZ", tz.c_str(), 1);
  tzset();
  Figures figures;
  figures.zones = 1;
  Checker checker(&figures);
  const bool sparse = zone_rules::ZoneChangesSparsely(tz.c_str());
  figures.sparse_zones = sparse ? 1 : 0;
  checker.cache().Reset(sparse);
  const std::vector<long> changes = Changes();
  figures.changes = static_cast<long>(changes.size());
  for (long change : changes) {
    // A change is the first second of the new state, so offset -1 tests the last second of the old
    // one.
    for (long offset : options.offsets) checker.Check(change + offset);
  }
  for (long i = 0; i < options.spread; ++i) {
    // The remainder varies the time of day: for i = 11, 87109 % 86400 adds 709 seconds.
    checker.Check(kFirst + (kLast - kFirst) / options.spread * i + i * 7919 % 86400);
  }
  return figures;
}

}  // namespace zone_sweep
