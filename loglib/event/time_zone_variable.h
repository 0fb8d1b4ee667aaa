// TimeZoneVariable: finds the value of TZ in the process environment, as
// getenv("TZ") gives it (the first entry that starts with "TZ=", or null),
// for callers that ask before every time conversion.
//
// A plain search reads the text of every entry up to TZ on each call. The
// finder instead remembers, from its last search, the environment array,
// its first entry and either the TZ entry and its index or, without TZ, the
// number of entries and the last one; while those still hold, it answers
// from them in constant time, reading the TZ entry's text again (so a TZ
// value rewritten in place, in a string given to putenv, is seen at once).
//
// Why that suffices: setenv and putenv replace an existing variable's entry
// in its own slot and add a new one at the end (possibly moving the array);
// unsetenv moves every later entry down one slot; clearenv drops the array.
// So with TZ present, any change of what getenv finds changes the array or
// the entry in TZ's slot (a removal before TZ moves another entry into it);
// without TZ, a new entry changes the array or the slot after the last
// entry, a removal the last slot. The first entry guards against an array
// dropped and a new one allocated at the same address. Not seen: another
// entry's text rewritten in place to start with "TZ=" (a string given to
// putenv whose name is changed), and slots rewritten by hand.
//
// Not for several threads, as the environment is not.
#ifndef FIXLOG_LOGLIB_EVENT_TIME_ZONE_VARIABLE_H_
#define FIXLOG_LOGLIB_EVENT_TIME_ZONE_VARIABLE_H_

#include <cstddef>

extern "C" char** environ;

class TimeZoneVariable {
 public:
  // The value of TZ now, or null when it is unset.
  const char* Find() {
    char* const* environment = environ;
    if (environment != nullptr && environment == seen_environment_ &&
        environment[0] == seen_first_) {
      if (tz_index_ >= 0) {
        const char* entry = environment[tz_index_];
        if (entry == seen_entry_ && IsTimeZoneEntry(entry)) return entry + 3;
      } else if ((count_ == 0 || environment[count_ - 1] == seen_entry_) &&
                 environment[count_] == nullptr) {
        return nullptr;
      }
    }
    return FindAfresh(environment);
  }

 private:
  static bool IsTimeZoneEntry(const char* entry) {
    return entry[0] == 'T' && entry[1] == 'Z' && entry[2] == '=';
  }
  // Find when nothing remembered holds.
  const char* FindAfresh(char* const* environment);
  // Searches entry by entry and remembers what it saw.
  const char* Search(char* const* environment);

  char* const* seen_environment_ = nullptr;  // null: nothing remembered
  const char* seen_first_ = nullptr;
  const char* seen_entry_ = nullptr;  // the TZ entry, or the last entry without TZ
  std::ptrdiff_t tz_index_ = -1;      // index of the TZ entry, -1 none
  std::size_t count_ = 0;             // without TZ: the number of entries
};

#endif  // FIXLOG_LOGLIB_EVENT_TIME_ZONE_VARIABLE_H_
