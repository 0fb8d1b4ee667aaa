// Proleptic Gregorian calendar arithmetic on seconds counted as if every day
// had 86,400 of them: the broken-down fields of a time value and back,
// without any zone. The conversion cache (zone_window.h) adds a zone's
// offset to these.
#ifndef FIXLOG_LOGLIB_EVENT_CIVIL_TIME_H_
#define FIXLOG_LOGLIB_EVENT_CIVIL_TIME_H_

namespace civil {

// Six fields as struct tm counts them: year since 1900, month 0-11.
struct Fields {
  long year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

// Days from 1970-01-01 to the given date (month 1-12); any year.
inline long DaysFromCivil(long year, int month, int day) {
  year -= month <= 2;
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long year_of_era = year - era * 400;
  const long day_of_year = (153L * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

inline long FloorDiv(long a, long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The fields of `seconds` counted from 1970-01-01 00:00:00.
inline Fields FieldsOf(long seconds) {
  const long days = FloorDiv(seconds, 86400);
  const long in_day = seconds - days * 86400;
  const long z = days + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long day_of_era = z - era * 146097;
  const long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long mp = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const long year = year_of_era + era * 400 + (month <= 2);
  return Fields{year - 1900,
                month - 1,
                day,
                static_cast<int>(in_day / 3600),
                static_cast<int>(in_day / 60 % 60),
                static_cast<int>(in_day % 60)};
}

// Seconds from 1970-01-01 00:00:00 to the fields (each in its range).
inline long SecondsOf(const Fields& f) {
  return DaysFromCivil(f.year + 1900, f.month + 1, f.day) * 86400 + f.hour * 3600L +
         f.minute * 60L + f.second;
}

inline bool IsLeapYear(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days of `month` (0-11) in `year` (full year).
inline int DaysInMonth(long year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month] + (month == 1 && IsLeapYear(year));
}

}  // namespace civil

#endif  // FIXLOG_LOGLIB_EVENT_CIVIL_TIME_H_
