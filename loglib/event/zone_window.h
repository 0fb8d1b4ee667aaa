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

  bool usable_ = false;
  Window from_;                         // the last window BreakDown used
  long failed_lo_ = 1, failed_hi_ = 0;  // an hour with a change inside
  Window to_;                           // the last window TimeOf used
};

#endif  // FIXLOG_LOGLIB_EVENT_ZONE_WINDOW_H_
