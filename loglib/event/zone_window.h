// ZoneWindowCache: local time conversions answered by arithmetic, each one
// what the C library gives under the rules loaded.
//
// A window is a span of time values (a day, else an hour) whose two ends the
// C library breaks down with the same state: the same effective offset
// (taken from the broken-down fields, so that leap seconds count), daylight
// flag and zone name, and neither end a leap second. In a zone whose rules
// change at most once in any three days (zone_rules.h), equal ends mean no
// change inside, so every time value inside breaks down as its offset says.
//
// The inverse, mktime's, is answered only where it is provably mktime's
// result: fields in range (no normalizing), the time they name inside a
// window whose state also holds a day before and after it (then no other
// time value within a day has those fields, and no offset in use differs by
// more than a day), and either
//   - the daylight hint equal to the window's flag: the time named; or
//   - the other flag: mktime then takes the offset of the nearest time that
//     has the hinted flag, searching weeks away in both directions. The
//     search is followed from both ends of the window, each probe's span
//     must be uniform with one answer for all, the result's own span
//     uniform without a leap-second repair, and mktime itself is asked at
//     the window's two ends; only when all hold is the window used.
// Everything else is left to the caller (the C library).
//
// Not for several threads; the caller resets it whenever the rules change.
#ifndef FIXLOG_LOGLIB_EVENT_ZONE_WINDOW_H_
#define FIXLOG_LOGLIB_EVENT_ZONE_WINDOW_H_

#include <ctime>

#include "loglib/event/civil_time.h"

class ZoneWindowCache {
 public:
  // Forgets every window; `usable` says whether the zone loaded qualifies.
  void Reset(bool usable);

  // The local fields of `value`; false when the caller must ask localtime.
  bool BreakDown(long value, civil::Fields* out);

  // BreakDown for a value inside the window of the last BreakDown; false
  // (nothing done) for any other value.
  bool BreakDownInWindow(long value, civil::Fields* out) {
    if (!from_.Holds(value)) return false;
    *out = day_.FieldsOf(value + from_.state.offset);
    return true;
  }

  // BreakDownInWindow as a log date-time holds the fields: month (1-12),
  // day, full year, hour, minute and second in this order, each cut to 16
  // bits, into out[0..5].
  bool BreakDownInWindowAsShorts(long value, short* out) {
    if (!from_.Holds(value)) return false;
    day_.ShortsOf(value + from_.state.offset, out);
    return true;
  }

  // mktime's result for `input` (its six fields and tm_isdst); false when
  // the caller must ask mktime.
  bool TimeOf(const std::tm& input, long* value);

 private:
  struct State {
    long offset;  // local fields minus time value, in seconds
    int dst;
    long gmtoff;
    const char* zone;
    bool leap;  // broken down to second 60
  };
  struct Window {
    bool valid = false;
    long lo = 0, hi = 0;
    State state = {};
    int around = 0;  // 0 unchecked, 1 the state holds a day on either side, -1 not
    int other = 0;   // the same for the other flag's answer
    long other_offset = 0;
    bool Holds(long t) const { return valid && t >= lo && t <= hi; }
  };

  static bool StateAt(long t, State* state);
  static bool Same(const State& a, const State& b);
  static bool Build(long t, Window* window);
  bool HoldsAround(Window* window);
  bool OtherFlagOffset(Window* window, int hint, long* offset);
  static bool ProbeOtherFlag(const Window& window, int hint, long* offset);
  bool InverseWindow(long fields_seconds, long guess_offset);

  // The fields of local seconds, the date and time of the last minute asked
  // for kept: within that minute only the second is worked out, within its
  // day only the time of day.
  class DayFields {
   public:
    civil::Fields FieldsOf(long seconds) {
      const long in_minute = seconds - minute_start_;
      if (in_minute >= 0 && in_minute < 60) {
        civil::Fields f = minute_;
        f.second = static_cast<int>(in_minute);
        return f;
      }
      shorts_valid_ = false;  // the minute changes
      const long in_day = seconds - day_start_;
      if (in_day < 0 || in_day >= 86400) {
        minute_ = civil::FieldsOf(seconds);
        day_start_ = seconds - (minute_.hour * 3600L + minute_.minute * 60L + minute_.second);
      } else {
        minute_.hour = static_cast<int>(in_day / 3600);
        minute_.minute = static_cast<int>(in_day / 60 % 60);
        minute_.second = static_cast<int>(in_day % 60);
      }
      civil::Fields f = minute_;
      minute_.second = 0;
      minute_start_ = seconds - f.second;
      return f;
    }

    // FieldsOf as ShortsOf's out[] holds them; the minute's first five kept
    // with it, so that within the minute only the second is stored.
    void ShortsOf(long seconds, short* out) {
      const long in_minute = seconds - minute_start_;
      if (shorts_valid_ && in_minute >= 0 && in_minute < 60) {
        for (int i = 0; i < 5; ++i) out[i] = shorts_[i];
        out[5] = static_cast<short>(in_minute);
        return;
      }
      const civil::Fields f = FieldsOf(seconds);
      shorts_[0] = static_cast<short>(f.month + 1);
      shorts_[1] = static_cast<short>(f.day);
      shorts_[2] = static_cast<short>(f.year + 1900);
      shorts_[3] = static_cast<short>(f.hour);
      shorts_[4] = static_cast<short>(f.minute);
      shorts_valid_ = true;
      for (int i = 0; i < 5; ++i) out[i] = shorts_[i];
      out[5] = static_cast<short>(f.second);
    }

   private:
    bool shorts_valid_ = false;  // shorts_ are the fields of minute_
    short shorts_[5] = {};
    long day_start_ = 0;                          // 1970-01-01 00:00:00
    long minute_start_ = 0;                       // the same moment
    civil::Fields minute_ = {70, 0, 1, 0, 0, 0};  // its fields
  };

  bool usable_ = false;
  DayFields day_;
  Window from_;                         // the last window BreakDown used
  long failed_lo_ = 1, failed_hi_ = 0;  // an hour with a change inside
  Window to_;                           // the last window TimeOf used
};

#endif  // FIXLOG_LOGLIB_EVENT_ZONE_WINDOW_H_
