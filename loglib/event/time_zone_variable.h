// TimeZoneVariable: finds the value of TZ in the process environment, as
// getenv("TZ") gives it (the first entry that starts with "TZ=", or null),
// for callers that ask before every time conversion.
//
// A plain search reads the text of every entry up to TZ on each call; in a
// program that set TZ itself the entry is the last one, and those reads, one
// cache line per entry, are the larger part of a conversion answered from
// memory. The finder remembers the environment's entry pointers as it last
// saw them, up to TZ (all of them when there is none); while those pointers
// are the same, only the TZ entry itself is read again (so a TZ value
// rewritten in place, in a string given to putenv, is seen at once).
// setenv, putenv, unsetenv and clearenv all change an entry pointer up to
// TZ or the number of entries, so any change that can matter leads to a new
// search; a TZ placed first makes the check a single comparison. Not seen:
// another entry's text rewritten in place to start with "TZ=" (a string
// given to putenv whose name is changed).
//
// The walk over the remembered pointers never reads past the environment's
// terminating null. Not for several threads, as the environment is not.
#ifndef FIXLOG_LOGLIB_EVENT_TIME_ZONE_VARIABLE_H_
#define FIXLOG_LOGLIB_EVENT_TIME_ZONE_VARIABLE_H_

#include <cstddef>
#include <vector>

class TimeZoneVariable {
 public:
  // The value of TZ now, or null when it is unset.
  const char* Find();

 private:
  // The environment still holds exactly the remembered entry pointers.
  bool Unchanged(char* const* environment) const;
  // Searches entry by entry and remembers what it saw.
  const char* Search(char* const* environment);

  char* const* seen_environment_ = nullptr;  // null: nothing remembered
  std::vector<const char*> seen_entries_;
  std::ptrdiff_t tz_index_ = -1;  // index of the TZ entry, -1 none
};

#endif  // FIXLOG_LOGLIB_EVENT_TIME_ZONE_VARIABLE_H_
