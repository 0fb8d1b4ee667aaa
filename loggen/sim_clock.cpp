/*
 * Moves date-time fields forward, carrying each unit's surplus into the next and then stepping day
 * by day through months and leap years.
 */
#include "loggen/sim_clock.h"

namespace loggen {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int month, int year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// From 23:59:58, 5 seconds give a total of 63: second 3, and a carry through minute and hour into
// one new day. seconds must not be negative, as the day loop never steps back.
void SimClock::Advance(int seconds) {
  long total = now_.second + static_cast<long>(seconds);
  now_.second = static_cast<short>(total % 60);
  total = now_.minute + total / 60;
  now_.minute = static_cast<short>(total % 60);
  total = now_.hour + total / 60;
  now_.hour = static_cast<short>(total % 24);
  for (long days = total / 24; days > 0; --days) {
    if (++now_.day > DaysInMonth(now_.month, now_.year)) {
      now_.day = 1;
      if (++now_.month > 12) {
        now_.month = 1;
        ++now_.year;
      }
    }
  }
}

}  // namespace loggen
