// NameTheDefaultTimeZone: for programs that convert many date-times (the
// merge tool, the generator). With TZ unset the C library checks its default
// zone file (a stat of /etc/localtime) at every conversion; naming that same
// zone as TZ=":/etc/localtime" gives the same conversions without a system
// call each. The entry is placed first in the environment, so that the
// conversions' own look at TZ (TimeZoneVariable) is a single comparison.
//
// Does nothing when TZ is set. Call it at the start of main, before any
// thread or conversion: it replaces the environment array (the entries
// themselves are the same strings).
#ifndef FIXLOG_LOGLIB_EVENT_DEFAULT_TIME_ZONE_H_
#define FIXLOG_LOGLIB_EVENT_DEFAULT_TIME_ZONE_H_

void NameTheDefaultTimeZone();

#endif  // FIXLOG_LOGLIB_EVENT_DEFAULT_TIME_ZONE_H_
