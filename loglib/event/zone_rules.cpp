#include "loglib/event/zone_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loglib/event/civil_time.h"
#include "loglib/util/coding.h"

namespace zone_rules {
namespace {

// --- POSIX rules -----------------------------------------------------------

// A start or end of daylight time: Jn (1-365, February 29 never counted), n
// (0-365) or Mm.w.d, at `time` seconds of local time.
struct ChangeDay {
  enum class Kind { kJulian, kZeroBased, kMonthWeekDay } kind = Kind::kJulian;
  int a = 0, b = 0, c = 0;
  long time = 7200;
};

struct PosixZone {
  long std_offset = 0;  // seconds west of UTC
  bool has_dst = false;
  long dst_offset = 0;
  bool has_rule = false;
  ChangeDay start, end;
};

bool ParseName(const char** p) {
  const char* s = *p;
  if (*s == '<') {
    const char* close = std::strchr(s, '>');
    if (close == nullptr || close - s - 1 < 3) return false;
    *p = close + 1;
    return true;
  }
  while ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z')) ++s;
  if (s - *p < 3) return false;
  *p = s;
  return true;
}

bool ParseNumber(const char** p, int max, int* out) {
  const char* s = *p;
  long n = 0;
  while (*s >= '0' && *s <= '9' && s - *p < 4) n = n * 10 + (*s++ - '0');
  if (s == *p || n > max) return false;
  *p = s;
  *out = static_cast<int>(n);
  return true;
}

// [+-]hh[:mm[:ss]], hours up to `max_hours`.
bool ParseClock(const char** p, int max_hours, long* seconds) {
  int sign = 1;
  if (**p == '+' || **p == '-') sign = *(*p)++ == '-' ? -1 : 1;
  int h = 0, m = 0, s = 0;
  if (!ParseNumber(p, max_hours, &h)) return false;
  if (**p == ':') {
    ++*p;
    if (!ParseNumber(p, 59, &m)) return false;
    if (**p == ':') {
      ++*p;
      if (!ParseNumber(p, 59, &s)) return false;
    }
  }
  *seconds = sign * (h * 3600L + m * 60L + s);
  return true;
}

bool ParseChangeDay(const char** p, ChangeDay* day) {
  if (**p == 'J') {
    ++*p;
    day->kind = ChangeDay::Kind::kJulian;
    if (!ParseNumber(p, 365, &day->a) || day->a < 1) return false;
  } else if (**p == 'M') {
    ++*p;
    day->kind = ChangeDay::Kind::kMonthWeekDay;
    if (!ParseNumber(p, 12, &day->a) || day->a < 1 || *(*p)++ != '.') return false;
    if (!ParseNumber(p, 5, &day->b) || day->b < 1 || *(*p)++ != '.') return false;
    if (!ParseNumber(p, 6, &day->c)) return false;
  } else {
    day->kind = ChangeDay::Kind::kZeroBased;
    if (!ParseNumber(p, 365, &day->a)) return false;
  }
  if (**p == '/') {
    ++*p;
    if (!ParseClock(p, 167, &day->time)) return false;
  }
  return true;
}

bool ParsePosix(const char* text, PosixZone* zone) {
  const char* p = text;
  if (!ParseName(&p) || !ParseClock(&p, 24, &zone->std_offset)) return false;
  if (*p == '\0') return true;
  if (!ParseName(&p)) return false;
  zone->has_dst = true;
  zone->dst_offset = zone->std_offset - 3600;
  if (*p != ',' && *p != '\0' && !ParseClock(&p, 24, &zone->dst_offset)) return false;
  if (*p == '\0') return true;
  if (*p++ != ',' || !ParseChangeDay(&p, &zone->start) || *p++ != ',' ||
      !ParseChangeDay(&p, &zone->end)) {
    return false;
  }
  zone->has_rule = true;
  return *p == '\0';
}

// Days from January 1 of `year` to the day of `day`.
long DayOfYear(const ChangeDay& day, long year) {
  const bool leap = civil::IsLeapYear(year);
  switch (day.kind) {
    case ChangeDay::Kind::kJulian:
      return day.a - 1 + (leap && day.a >= 60);
    case ChangeDay::Kind::kZeroBased:
      return day.a;
    case ChangeDay::Kind::kMonthWeekDay:
    default: {
      const long first = civil::DaysFromCivil(year, day.a, 1);
      const long weekday = ((first + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
      long mday = 1 + (day.c - weekday + 7) % 7 + (day.b - 1) * 7L;
      while (mday > civil::DaysInMonth(year, day.a - 1)) mday -= 7;
      return first - civil::DaysFromCivil(year, 1, 1) + mday - 1;
    }
  }
}

long YearStart(long year) { return civil::DaysFromCivil(year, 1, 1) * 86400L; }

// The two changes of `year` as seconds since the epoch; false when one of
// them leaves the year's inner part (the C library computes each year's
// changes from that year's rule alone, so a change near the year's ends
// could be made twice or not at all).
bool ChangesOfYear(const PosixZone& zone, long year, long out[2]) {
  out[0] =
      YearStart(year) + DayOfYear(zone.start, year) * 86400L + zone.start.time + zone.std_offset;
  out[1] = YearStart(year) + DayOfYear(zone.end, year) * 86400L + zone.end.time + zone.dst_offset;
  for (int i = 0; i < 2; ++i) {
    if (out[i] < YearStart(year) + kMinChangeGap || out[i] > YearStart(year + 1) - kMinChangeGap) {
      return false;
    }
  }
  return true;
}

bool SparseChanges(std::vector<long>* changes) {
  std::sort(changes->begin(), changes->end());
  changes->erase(std::unique(changes->begin(), changes->end()), changes->end());
  for (std::size_t i = 1; i < changes->size(); ++i) {
    if ((*changes)[i] - (*changes)[i - 1] <= kMinChangeGap) return false;
  }
  return true;
}

// Adds the rule's changes of the years around `after` that lie after it.
bool AddRuleChangesAfter(const PosixZone& zone, long after, std::vector<long>* changes) {
  if (!zone.has_rule) return true;
  const long year = civil::FieldsOf(after).year + 1900;
  for (long y = year - 1; y <= year + 1; ++y) {
    long pair[2];
    if (!ChangesOfYear(zone, y, pair)) return false;
    for (long t : pair) {
      if (t > after) changes->push_back(t);
    }
  }
  return true;
}

bool RuleChangesSparsely(const PosixZone& zone) {
  if (!zone.has_dst) return true;
  if (!zone.has_rule) return false;
  std::vector<long> changes;
  for (long year = 2000; year < 2401; ++year) {  // a whole Gregorian cycle and one year
    long pair[2];
    if (!ChangesOfYear(zone, year, pair)) return false;
    changes.insert(changes.end(), pair, pair + 2);
  }
  return SparseChanges(&changes);
}

// --- Zone files ------------------------------------------------------------

bool ReadWhole(const std::string& path, std::string* data) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[8192];
  std::size_t n;
  bool ok = true;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    data->append(buffer, n);
    if (data->size() > (1u << 20)) {
      ok = false;
      break;
    }
  }
  ok = ok && !std::ferror(file);
  std::fclose(file);
  return ok;
}

struct TzifCounts {
  unsigned long is_ut, is_std, leap, time, type, chars;
  unsigned long DataSize(unsigned long time_size) const {
    return time * time_size + time + type * 6 + chars + leap * (time_size + 4) + is_std + is_ut;
  }
};

bool ReadCounts(const std::string& data, std::size_t at, TzifCounts* counts) {
  if (data.size() < at + 44 || data.compare(at, 4, "TZif") != 0) return false;
  const char* c = data.data() + at + 20;
  unsigned long* fields[6] = {&counts->is_ut, &counts->is_std, &counts->leap,
                              &counts->time,  &counts->type,   &counts->chars};
  for (int i = 0; i < 6; ++i) *fields[i] = coding::DecodeBig32(c + 4 * i);
  return counts->type > 0;
}

// A local time type: offset, daylight flag and name.
struct TimeType {
  long offset;
  int dst;
  std::string name;
  bool operator==(const TimeType& o) const {
    return offset == o.offset && dst == o.dst && name == o.name;
  }
};

// The change times of the zone file's data block at `at`; *last is its last
// transition (or the earliest time when it has none).
bool ReadChanges(const std::string& data, std::size_t at, const TzifCounts& n,
                 unsigned long time_size, std::vector<long>* changes, long* last) {
  if (data.size() < at + n.DataSize(time_size)) return false;
  const char* times = data.data() + at;
  const char* indices = times + n.time * time_size;
  const char* types = indices + n.time;
  const char* chars = types + n.type * 6;
  const char* leaps = chars + n.chars;
  std::vector<TimeType> all;
  for (unsigned long i = 0; i < n.type; ++i) {
    const char* t = types + 6 * i;
    const unsigned char name_at = static_cast<unsigned char>(t[5]);
    if (name_at >= n.chars) return false;
    all.push_back({static_cast<long>(static_cast<int32_t>(coding::DecodeBig32(t))), t[4] != 0,
                   std::string(chars + name_at, strnlen(chars + name_at, n.chars - name_at))});
  }
  auto time_at = [time_size](const char* p) {
    return time_size == 8 ? static_cast<long>(static_cast<int64_t>(coding::DecodeBig64(p)))
                          : static_cast<long>(static_cast<int32_t>(coding::DecodeBig32(p)));
  };
  // Before the first transition the C library takes the first standard type.
  std::size_t before = 0;
  while (before < all.size() && all[before].dst) ++before;
  if (before == all.size()) before = 0;
  const TimeType* previous = &all[before];
  *last = -(1L << 60);
  for (unsigned long i = 0; i < n.time; ++i) {
    const unsigned char index = static_cast<unsigned char>(indices[i]);
    if (index >= all.size()) return false;
    *last = time_at(times + i * time_size);
    if (!(all[index] == *previous)) changes->push_back(*last);
    previous = &all[index];
  }
  if (n.time > 0) changes->push_back(*last);
  for (unsigned long i = 0; i < n.leap; ++i)
    changes->push_back(time_at(leaps + i * (time_size + 4)));
  return true;
}

// 1: a zone file whose changes are sparse, 0: one whose are not, -1: the
// data is no zone file.
int ZoneFileChangesSparsely(const std::string& data) {
  TzifCounts counts;
  if (!ReadCounts(data, 0, &counts)) return -1;
  std::vector<long> changes;
  long last = 0;
  if (data[4] == '\0') {
    if (!ReadChanges(data, 44, counts, 4, &changes, &last)) return -1;
    return SparseChanges(&changes) ? 1 : 0;
  }
  const std::size_t second = 44 + counts.DataSize(4);
  if (!ReadCounts(data, second, &counts)) return -1;
  const std::size_t block = second + 44;
  if (!ReadChanges(data, block, counts, 8, &changes, &last)) return -1;
  const std::size_t footer = block + counts.DataSize(8);
  if (footer < data.size() && data[footer] == '\n') {
    const std::size_t close = data.find('\n', footer + 1);
    if (close == std::string::npos) return -1;
    const std::string rule = data.substr(footer + 1, close - footer - 1);
    if (!rule.empty()) {
      PosixZone zone;
      if (!ParsePosix(rule.c_str(), &zone) || !RuleChangesSparsely(zone)) return 0;
      if (!AddRuleChangesAfter(zone, last, &changes)) return 0;
    }
  }
  return SparseChanges(&changes) ? 1 : 0;
}

std::string ZoneFilePath(const char* tz) {
  if (tz == nullptr) return "/etc/localtime";
  if (*tz == ':') ++tz;
  if (*tz == '\0') tz = "Universal";
  if (*tz == '/') return tz;
  // As the C library: TZDIR is not looked at in a set-user-ID program.
  const char* dir = secure_getenv("TZDIR");
  if (dir == nullptr || *dir == '\0') dir = "/usr/share/zoneinfo";
  return std::string(dir) + "/" + tz;
}

}  // namespace

bool PosixRuleChangesSparsely(const char* text) {
  PosixZone zone;
  return ParsePosix(text, &zone) && RuleChangesSparsely(zone);
}

bool ZoneChangesSparsely(const char* tz) {
  std::string data;
  if (ReadWhole(ZoneFilePath(tz), &data)) {
    const int sparse = ZoneFileChangesSparsely(data);
    if (sparse >= 0) return sparse == 1;
  }
  // The C library takes UTC when the default zone file is missing.
  if (tz == nullptr) return true;
  if (*tz == ':') ++tz;
  return PosixRuleChangesSparsely(tz);
}

}  // namespace zone_rules
