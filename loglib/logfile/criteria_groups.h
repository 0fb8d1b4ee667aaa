// The comparisons of one criteria group against an event that every lookup
// of CLogFile::CompareCriteria is made of: the group's opening, numeric
// entries, event-specific pairs, and the bounded texts they compare.
//
// Texts go through buffers of kMatchTextSize bytes and are compared as cut
// to kMatchTextSize - 1 characters on both sides, so no comparison reads
// past a buffer.
#ifndef FIXLOG_LOGLIB_LOGFILE_CRITERIA_GROUPS_H_
#define FIXLOG_LOGLIB_LOGFILE_CRITERIA_GROUPS_H_

#include <cstring>

#include "loglib/event/log_event.h"
#include "loglib/search/log_event_search_criteria.h"
#include "loglib/util/result_codes.h"

namespace criteria_groups {

using Criteria = CLogEventSearchCriteria;
using CountGetter = long (Criteria::*)(short*);
using NumberGetter = long (Criteria::*)(int, long*);

constexpr int kMatchTextSize = 256;
constexpr int kMatchTextMax = kMatchTextSize - 1;

// A text buffer for the comparisons; Cut() makes it a text of at most
// kMatchTextMax characters whatever was copied into it.
struct MatchText {
  char bytes[kMatchTextSize];
  char* Cut() {
    bytes[kMatchTextMax] = '\0';
    return bytes;
  }
};

// a and b, both terminated, agree in their first kMatchTextMax characters.
inline bool SameText(const char* a, const char* b) {
  return std::strncmp(a, b, static_cast<std::size_t>(kMatchTextMax)) == 0;
}

// The steps every lookup starts with: 1 for a null argument, the count
// getter's code, QEL_ERR_CRITERIA_UNSET for a group without entries; on 0
// *count is the group's count and *match false.
int OpenGroup(CLogEvent* event, bool* match, Criteria* criteria, CountGetter count_of,
              short* count);

// Compares value with the first `count` entries of a numeric group (entry_at);
// a getter's failure is returned at once.
int CompareNumbers(long value, bool* match, Criteria* criteria, NumberGetter entry_at, short count);

// The lookup of a numeric group: the event's value (value_of) against the
// entries (entry_at).
template <typename Value>
int LookForNumber(CLogEvent* event, bool* match, Criteria* criteria, CountGetter count_of,
                  int (CLogEvent::*value_of)(Value*), NumberGetter entry_at) {
  short count = 0;
  int rc = OpenGroup(event, match, criteria, count_of, &count);
  if (rc != QEL_OK) return rc;
  Value value;
  rc = (event->*value_of)(&value);
  if (rc != QEL_OK) return rc;
  return CompareNumbers(value, match, criteria, entry_at, count);
}

// Whether one of the event's properties equals one of the first `pairs`
// criteria pairs.
int MatchSpecificPairs(CLogEvent* event, Criteria* criteria, short pairs, bool* match);

}  // namespace criteria_groups

#endif  // FIXLOG_LOGLIB_LOGFILE_CRITERIA_GROUPS_H_
