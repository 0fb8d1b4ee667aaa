// NameTheDefaultTimeZone: for programs that convert many date-times (the
// merge tool, the generator). With TZ unset the C library checks its default
// zone file (a stat of /etc/localtime) at every tzset, localtime and mktime.
// The library's conversions do not need this (they load the default zone
// once while TZ stays unset, log_date_time.cpp), except those that mktime
// answers; naming that same zone as TZ=":/etc/localtime" spares those too.
// The entry is placed first in the environment, so that the conversions'
// own look at TZ (TimeZoneVariable) is a single comparison.
//
// Does nothing when TZ is set. Call it at the start of main, before any
// thread or conversion: it replaces the environment array (the entries
// themselves are the same strings).
#ifndef FIXLOG_LOGLIB_EVENT_DEFAULT_TIME_ZONE_H_
#define FIXLOG_LOGLIB_EVENT_DEFAULT_TIME_ZONE_H_

void NameTheDefaultTimeZone();

#endif  // FIXLOG_LOGLIB_EVENT_DEFAULT_TIME_ZONE_H_
