// Time texts: the ISO 8601 text of a time value (seconds since the epoch)
// as every logview command prints it, "2001-09-10T09:00:07-04:00" with the
// offset the local zone has at that instant (so a September date read in
// December keeps its summer offset), or "2001-09-10T13:00:07Z" in universal
// time once UseUtcTimes(true) was called (--utc).
//
// The texts come from the time value alone, never from a broken-down local
// date-time converted back. The zone choice is process-wide (made once,
// before any thread reads); the last text broken down is kept per thread.
#ifndef FIXLOG_LOGVIEW_TIME_TEXT_H_
#define FIXLOG_LOGVIEW_TIME_TEXT_H_

#include <cstddef>
#include <string>

namespace logview {

// Chooses universal time (true) or the local zone of TZ (false, the start).
// Reads the zone again, so a TZ changed before the call is taken.
void UseUtcTimes(bool utc);
bool UsingUtcTimes();

// Longest text, with its terminator.
constexpr std::size_t kTimeTextSize = 40;

// The text into `text` (kTimeTextSize bytes, terminated); returns its
// length. A value the platform cannot break down gives its number.
std::size_t TimeText(long value, char* text);
std::string TimeText(long value);

// The offset of the local zone (or 0 under --utc) at that instant, in
// seconds east of Greenwich.
long UtcOffsetAt(long value);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_TIME_TEXT_H_
