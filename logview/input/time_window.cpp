/*
 * Turns the text of a time bound into seconds and finds the time that relative bounds count from.
 * ParseTimePoint picks one of two grammars by a leading '+': ParseRelative sums pairs of number
 * and unit, while ParseAbsolute reads a date-time and then uses ParseOffset and DaysFromCivil when
 * an offset follows, or mktime when none does. Digits and Take share a cursor that moves along the
 * text, so each step starts where the last one stopped. FirstEventStart yields the earliest start
 * among the first events of an input's logs; adding it to a relative value is left to the caller.
 */
#include "logview/input/time_window.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/log.h"
#include "logview/input/input_kind.h"
#include "logview/input/log_walker.h"

namespace logview {
namespace {

// Reads `count` digits at text[*at] into *value.
bool Digits(const std::string& text, std::size_t* at, int count, int* value) {
  *value = 0;
  // On failure *at rests on the character that did not fit and *value is half built, so callers
  // give up on the whole text.
  for (int i = 0; i < count; ++i, ++*at) {
    if (*at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[*at]))) return false;
    *value = *value * 10 + (text[*at] - '0');
  }
  return true;
}

// Moves the cursor only on a match, so alternatives can be tried one after another and optional
// separators need no look-ahead.
bool Take(const std::string& text, std::size_t* at, char c) {
  if (*at < text.size() && text[*at] == c) {
    ++*at;
    return true;
  }
  return false;
}

// "+1h30m", "+90s", "+90": seconds after the first event.
bool ParseRelative(const std::string& text, long* seconds) {
  std::size_t at = 1;
  long total = 0;
  if (at >= text.size()) return false;
  while (at < text.size()) {
    long number = 0;
    const std::size_t digits_at = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      // Tested before the multiplication, so number ends at 1000000009 at most, however many
      // digits follow.
      if (number > 100000000L) return false;
      number = number * 10 + (text[at++] - '0');
    }
    if (at == digits_at) return false;
    // Seconds unless a letter says otherwise: "+90" has none and passes because its digits begin
    // at index 1.
    long unit = 1;
    if (at < text.size()) {
      switch (text[at++]) {
        case 's':
          unit = 1;
          break;
        case 'm':
          unit = 60;
          break;
        case 'h':
          unit = 3600;
          break;
        case 'd':
          unit = 86400;
          break;
        default:
          return false;
      }
    } else if (digits_at != 1) {
      return false;  // "+1h30": the last number needs its unit
    }
    // "+1h30m" adds 3600, then 1800, giving 5400. Units may come in any order and may repeat.
    total += number * unit;
    if (total > 100L * 366 * 86400) return false;
  }
  *seconds = total;
  return true;
}

// "Z", "+02:00", "+0200", "+02" at text[*at], to the end: seconds east.
bool ParseOffset(const std::string& text, std::size_t at, long* east) {
  if (text.compare(at, std::string::npos, "Z") == 0 ||
      text.compare(at, std::string::npos, "z") == 0) {
    *east = 0;
    return true;
  }
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
  // "-04:00" gives -14400 and "+0230" gives 9000; the colon is optional, and so are the minutes.
  const long sign = text[at++] == '-' ? -1 : 1;
  int hours = 0, minutes = 0;
  if (!Digits(text, &at, 2, &hours)) return false;
  if (at < text.size()) {
    Take(text, &at, ':');
    if (!Digits(text, &at, 2, &minutes)) return false;
  }
  if (at != text.size() || hours > 23 || minutes > 59) return false;
  *east = sign * (hours * 3600L + minutes * 60L);
  return true;
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
long DaysFromCivil(long y, int m, int d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the month formula free of it.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted by 399 first to round down: -1
  // falls in era -1, not 0.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Days since 1 March. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388
  // + 135080 - 719468 is 0.
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool ParseAbsolute(const std::string& text, long* value) {
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(text, &at, 4, &year) || !Take(text, &at, '-') || !Digits(text, &at, 2, &month) ||
      !Take(text, &at, '-') || !Digits(text, &at, 2, &day)) {
    return false;
  }
  // Without a separator the time of day stays at midnight, and an offset may still follow the date
  // directly.
  if (Take(text, &at, 'T') || Take(text, &at, 't') || Take(text, &at, ' ')) {
    if (!Digits(text, &at, 2, &hour)) return false;
    if (Take(text, &at, ':')) {
      if (!Digits(text, &at, 2, &minute)) return false;
      if (Take(text, &at, ':') && !Digits(text, &at, 2, &second)) return false;
    }
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  if (at < text.size()) {
    long east = 0;
    // Local time less its offset is UTC: 09:00:07-04:00 has east = -14400, so the result is
    // 13:00:07 UTC.
    if (!ParseOffset(text, at, &east)) return false;
    *value = DaysFromCivil(year, month, day) * 86400 + hour * 3600L + minute * 60L + second - east;
    return true;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // the zone's rule for that date, not the current season
  const std::time_t t = std::mktime(&tm);
  // mktime returns -1 both for failure and for the second before the epoch. That second falls in
  // 1969 or 1970 depending on the zone, so -1 is accepted for those years.
  if (t == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) return false;
  *value = static_cast<long>(t);
  return true;
}

}  // namespace

// Sets point->relative before parsing, but point->value and *error change only on success and
// failure respectively. An empty text takes the absolute branch and fails at its first digit.
bool ParseTimePoint(const std::string& text, TimePoint* point, std::string* error) {
  if (!text.empty() && text[0] == '+') {
    point->relative = true;
    if (ParseRelative(text, &point->value)) return true;
  } else {
    point->relative = false;
    if (ParseAbsolute(text, &point->value)) return true;
  }
  *error = "'" + text +
           "' is no time: give an ISO 8601 date-time (2001-09-10T09:00:07, with or without an "
           "offset such as -04:00 or Z) or a time after the first event (+90s, +5m, +1h)";
  return false;
}

bool FirstEventStart(const Input& input, long* start) {
  bool found = false;
  CLogEvent event;
  long first = 0, end = 0;
  // LogWalker::Units gives no units for this kind, so its first event is read through CLog
  // instead.
  if (input.kind == InputKind::kMultiFileTest) {
    CLog log;
    if (log.Open(input.path.c_str(), QEL_LOG_READ_MAPPED) != 0) return false;
    found = log.GetFirstLogEvent(&event) == 0 && event.GetTimeValues(&first, &end) == 0;
    log.Close();
    if (found) *start = first;
    return found;
  }
  CLogFile file;
  std::string open_path;
  for (const LogUnit& unit : LogWalker::Units(input)) {
    // Neighbouring units of one file share one open. After a failed open the path stays empty, so
    // the file is not closed again.
    if (unit.file != open_path) {
      if (!open_path.empty()) file.Close();
      open_path.clear();
      if (file.Open(unit.file.c_str(), QEL_LOG_FILE_READ_MAPPED) != 0) continue;
      open_path = unit.file;
    }
    // A logical log that is empty or cannot be read is passed over; the others still count.
    if (file.SetFileStartOffset(unit.start) != 0 || file.GetFirstLogEvent(&event) != 0 ||
        event.GetTimeValues(&first, &end) != 0) {
      continue;
    }
    if (!found || first < *start) *start = first;
    found = true;
  }
  if (!open_path.empty()) file.Close();
  return found;
}

}  // namespace logview
