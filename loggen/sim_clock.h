// SimClock: the simulated wall clock of one virtual user, as broken-down
// local date-time fields. It only moves forward, one second at a time or
// more, with the carries of the Gregorian calendar. Independent of the host's
// clock and time zone, so a seed gives the same date-times everywhere (the
// time values stored in records still depend on the host's zone, as for any
// log written there).
#ifndef FIXLOG_LOGGEN_SIM_CLOCK_H_
#define FIXLOG_LOGGEN_SIM_CLOCK_H_

#include "loglib/api/log_event_data.h"

namespace loggen {

class SimClock {
 public:
  // Starts at the given date-time (fields as in LogDateTimeData).
  explicit SimClock(const LogDateTimeData& start) : now_(start) {}

  const LogDateTimeData& now() const { return now_; }
  void Advance(int seconds);

 private:
  LogDateTimeData now_;
};

}  // namespace loggen

#endif  // FIXLOG_LOGGEN_SIM_CLOCK_H_
