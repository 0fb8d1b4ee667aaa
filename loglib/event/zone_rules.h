// ZoneChangesSparsely: whether the zone the C library loads for a TZ text
// (null: TZ unset) changes its local time rules rarely enough for the
// conversion cache (zone_window.h): no two changes closer than
// kMinChangeGap seconds, for every time, leap seconds counted as changes.
//
// The zone is found as the C library finds it: a leading ':' dropped, an
// empty text naming "Universal", TZ unset naming /etc/localtime, a relative
// name looked up under TZDIR or /usr/share/zoneinfo. A zone file (TZif) is
// read whole: its changes of offset, daylight flag or name, its leap
// seconds and the rule of its footer for the times after the last change.
// A text that names no readable zone file is read as a POSIX rule
// ("std offset [dst [offset] [,start[/time],end[/time]]]"): a fixed
// offset qualifies; a daylight rule qualifies when every period it makes
// over a whole 400-year cycle is longer than the gap. Anything not
// understood, a daylight name without a rule (the C library then takes the
// rules from elsewhere) included, does not qualify: such zones are left to
// the C library alone.
#ifndef FIXLOG_LOGLIB_EVENT_ZONE_RULES_H_
#define FIXLOG_LOGLIB_EVENT_ZONE_RULES_H_

namespace zone_rules {

// Three days: a window of a day and a day on either side of it.
constexpr long kMinChangeGap = 3 * 86400L;

bool ZoneChangesSparsely(const char* tz);

// The POSIX rule of `text` qualifies (exposed for tests). False when the
// text is not a whole rule.
bool PosixRuleChangesSparsely(const char* text);

}  // namespace zone_rules

#endif  // FIXLOG_LOGLIB_EVENT_ZONE_RULES_H_
