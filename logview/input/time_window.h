// TimeWindow: --since and --until, the events whose start lies in
// [since, until) (either bound may be absent).
//
// A bound's text is an ISO 8601 date-time, "2001-09-10T09:00:07" (or with a
// space for the T; seconds, minutes or the whole time of day may be left
// out), with an offset ("Z", "+02:00", "-0400", "+02") or without one (then
// in the local zone; in the hour repeated when the clock goes back, the
// platform picks one of the two), or a time relative to the first event of
// the input: "+90s", "+5m", "+1h", "+1h30m", "+90" (seconds).
#ifndef FIXLOG_LOGVIEW_TIME_WINDOW_H_
#define FIXLOG_LOGVIEW_TIME_WINDOW_H_

#include <string>

namespace logview {

struct Input;

// One bound as given: an instant, or seconds after the first event.
struct TimePoint {
  bool relative = false;
  long value = 0;  // seconds since the epoch, or seconds after the first event
};

// False with a message for a text of neither form.
bool ParseTimePoint(const std::string& text, TimePoint* point, std::string* error);

struct TimeWindow {
  bool has_since = false, has_until = false;
  long since = 0, until = 0;  // seconds since the epoch

  bool Empty() const { return !has_since && !has_until; }
  bool Holds(long start) const {
    return (!has_since || start >= since) && (!has_until || start < until);
  }
};

// The start of the earliest first event of the input's logical logs (each
// log's first event only: the logs are written in time order); false when
// no logical log holds an event.
bool FirstEventStart(const Input& input, long* start);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_TIME_WINDOW_H_
