/*
 * Turns a conversion into adding or subtracting an offset sampled from the C library. BreakDown
 * and TimeOf each keep their own last window, both made by Build; TimeOf starts from whichever
 * window's offset is at hand. Nothing is answered until Reset(true), and Reset must run again
 * after a change of rules, before the next conversion.
 */
#include "loglib/event/zone_window.h"

#include <time.h>

#include <cstring>
#include <initializer_list>

namespace {

// Time values far beyond any log's; the arithmetic cannot overflow below.
constexpr long kLimit = 1L << 40;

// mktime's search for a time with the hinted daylight flag: steps of about a
// week, in both directions, up to about eight and a half years.
constexpr long kStride = 601200;
// 268828200 seconds, so ProbeOtherFlag takes at most 447 steps each way.
constexpr long kSearchBound = 536454000 / 2 + kStride;

civil::Fields FieldsOfTm(const std::tm& tm) {
  return civil::Fields{tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

void ZoneWindowCache::Reset(bool usable) {
  usable_ = usable;
  from_ = Window();
  to_ = Window();
  // An empty range, 1 to 0: no value falls in a failed hour yet.
  failed_lo_ = 1;
  failed_hi_ = 0;
}

bool ZoneWindowCache::StateAt(long t, State* state) {
  const std::time_t value = static_cast<std::time_t>(t);
  std::tm tm = {};
  if (localtime_r(&value, &tm) == nullptr) return false;
  // The fields counted as if they were UTC, less t: 01:00:00 on 1970-01-01 for t = 0 gives 3600.
  state->offset = civil::SecondsOf(FieldsOfTm(tm)) - t;
  state->dst = tm.tm_isdst;
  state->gmtoff = tm.tm_gmtoff;
  // Only the pointer is kept, and Same reads its text later, so a window must not outlive the
  // rules it was built under.
  state->zone = tm.tm_zone;
  state->leap = tm.tm_sec == 60;
  return true;
}

bool ZoneWindowCache::Same(const State& a, const State& b) {
  return !a.leap && !b.leap && a.offset == b.offset && a.dst == b.dst && a.gmtoff == b.gmtoff &&
         a.zone != nullptr && b.zone != nullptr && std::strcmp(a.zone, b.zone) == 0;
}

// Clears the window before anything can fail, so a false return loses the old span and its cached
// verdicts.
bool ZoneWindowCache::Build(long t, Window* window) {
  *window = Window();
  if (t < -kLimit || t > kLimit) return false;
  // If the day's only change is at 01:00 UTC, a time at 05:00 fails as a day but succeeds as the
  // hour 05:00:00 to 05:59:59.
  for (long span : {86400L, 3600L}) {
    const long lo = civil::FloorDiv(t, span) * span;
    const long hi = lo + span - 1;
    State a, b;
    if (!StateAt(lo, &a) || !StateAt(hi, &b)) return false;
    if (Same(a, b)) {
      window->valid = true;
      window->lo = lo;
      window->hi = hi;
      window->state = a;
      return true;
    }
  }
  return false;
}

bool ZoneWindowCache::BreakDown(long value, civil::Fields* out) {
  if (!usable_ || value < -kLimit || value > kLimit) return false;
  if (!from_.Holds(value)) {
    if (value >= failed_lo_ && value <= failed_hi_) return false;
    if (!Build(value, &from_)) {
      // Build ended on this same hour; remembering it spares its other values up to four
      // localtime_r calls each.
      failed_lo_ = civil::FloorDiv(value, 3600) * 3600;
      failed_hi_ = failed_lo_ + 3599;
      return false;
    }
  }
  *out = day_.FieldsOf(value + from_.state.offset);
  return true;
}

bool ZoneWindowCache::HoldsAround(Window* window) {
  if (window->around == 0) {
    State before, after;
    const bool holds = StateAt(window->lo - 86400, &before) &&
                       StateAt(window->hi + 86400, &after) && Same(before, window->state) &&
                       Same(after, window->state);
    window->around = holds ? 1 : -1;
  }
  return window->around == 1;
}

bool ZoneWindowCache::ProbeOtherFlag(const Window& window, int hint, long* offset) {
  for (long delta = kStride; delta < kSearchBound; delta += kStride) {
    for (long direction : {-1L, 1L}) {
      State a, b;
      if (!StateAt(window.lo + direction * delta, &a) ||
          !StateAt(window.hi + direction * delta, &b)) {
        return false;
      }
      const bool a_hinted = (a.dst != 0) == (hint != 0);
      const bool b_hinted = (b.dst != 0) == (hint != 0);
      if (!a_hinted && !b_hinted) continue;
      if (!a_hinted || !b_hinted || !Same(a, b)) return false;
      *offset = a.offset;
      return true;
    }
  }
  return false;
}

bool ZoneWindowCache::OtherFlagOffset(Window* window, int hint, long* offset) {
  if (window->other == 0) {
    // Set before the checks, so an early return is remembered as a refusal. The hint itself is not
    // stored: TimeOf calls this only with one opposite to the window's flag.
    window->other = -1;
    long other = 0;
    if (!ProbeOtherFlag(*window, hint, &other)) return false;
    // The answer's own span: one state, its seconds those asked for.
    const long shift = window->state.offset - other;
    // With a window offset of 3600 and a hinted one of 7200, shift is -3600: the answers lie an
    // hour before the window's times.
    State a, b;
    if (!StateAt(window->lo + shift, &a) || !StateAt(window->hi + shift, &b) || !Same(a, b) ||
        (a.offset - other) % 60 != 0) {
      return false;
    }
    for (long end : {window->lo, window->hi}) {
      const civil::Fields f = civil::FieldsOf(end + window->state.offset);
      std::tm tm = {};
      tm.tm_year = static_cast<int>(f.year);
      tm.tm_mon = f.month;
      tm.tm_mday = f.day;
      tm.tm_hour = f.hour;
      tm.tm_min = f.minute;
      tm.tm_sec = f.second;
      tm.tm_isdst = hint;
      if (static_cast<long>(std::mktime(&tm)) != end + shift) return false;
    }
    window->other = 1;
    window->other_offset = other;
  }
  *offset = window->other_offset;
  return window->other == 1;
}

bool ZoneWindowCache::InverseWindow(long fields_seconds, long guess_offset) {
  if (to_.Holds(fields_seconds - to_.state.offset)) return true;
  if (!Build(fields_seconds - guess_offset, &to_)) return false;
  if (to_.Holds(fields_seconds - to_.state.offset)) return true;
  // The guess may be another season's offset and miss the right span, so this retries with the
  // offset found there. The argument is worked out before Build clears to_.
  return Build(fields_seconds - to_.state.offset, &to_) &&
         to_.Holds(fields_seconds - to_.state.offset);
}

bool ZoneWindowCache::TimeOf(const std::tm& input, long* value) {
  if (!usable_ || input.tm_isdst < 0) return false;
  if (input.tm_sec < 0 || input.tm_sec > 59 || input.tm_min < 0 || input.tm_min > 59 ||
      input.tm_hour < 0 || input.tm_hour > 23 || input.tm_mon < 0 || input.tm_mon > 11 ||
      input.tm_year < -20000 || input.tm_year > 20000 || input.tm_mday < 1 ||
      input.tm_mday > civil::DaysInMonth(input.tm_year + 1900L, input.tm_mon)) {
    return false;
  }
  const long fields_seconds = civil::SecondsOf(FieldsOfTm(input));
  // A wrong guess costs extra sampling or a false return, not a wrong time, as InverseWindow
  // checks the window it ends with.
  const long guess = to_.valid     ? to_.state.offset
                     : from_.valid ? from_.state.offset
                                   : input.tm_gmtoff;
  if (!InverseWindow(fields_seconds, guess) || !HoldsAround(&to_)) return false;
  if ((input.tm_isdst != 0) == (to_.state.dst != 0)) {
    *value = fields_seconds - to_.state.offset;
    return true;
  }
  long other = 0;
  if (!OtherFlagOffset(&to_, input.tm_isdst, &other)) return false;
  *value = fields_seconds - other;
  return true;
}
