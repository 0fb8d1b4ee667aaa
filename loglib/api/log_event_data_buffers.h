// The buffers of a LogEventData, sized for the event that fills them.
//
// These helpers keep a record in a state EventClear can always release, and
// reuse what the record already holds where that is safe, so that walking a
// log through one record costs no allocation per event in the common case
// (same number of properties, a description no longer than the last).
//
// Invariant kept: when `properties` is none, nothing is allocated for
// properties and property_count is 0 (or the count a caller asks for before
// AllocSpecificArray). When it is set, its first property_count slots hold
// complete pairs (two buffers of kSpecificPropertyTextSize bytes each); an
// array made here has one more slot, empty, that marks the end, so that a
// count raised by hand finds the end instead of running past the array. An
// array a caller made is read no further than property_count.
#ifndef FIXLOG_LOGLIB_API_LOG_EVENT_DATA_BUFFERS_H_
#define FIXLOG_LOGLIB_API_LOG_EVENT_DATA_BUFFERS_H_

#include "loglib/api/log_event_data.h"

namespace logapi {

// Makes record->failure_description a zero-filled buffer of at least
// length + 1 bytes (a negative length counts as 0) and returns it. The old
// buffer is kept when it is known to be large enough: its text plus
// terminator is at least length + 1 bytes. Otherwise it is released and a new
// one allocated; null when that fails (the field is then none).
char* PrepareFailureDescription(LogEventData* record, int length);

// Makes record->properties hold `count` pairs, each with two buffers of
// kSpecificPropertyTextSize bytes holding the empty text (zero-filled; with
// clear_whole false a reused buffer only gets its first byte cleared, for a
// caller that writes a terminated text into it next), and sets property_count to
// `count`; count 0 or less releases every pair and the array (properties none,
// property_count 0). Pairs already present are reused; the pairs a smaller
// count leaves over are kept process-wide (a bounded number) for the next
// record that needs more, before anything is allocated. Returns 0, or QEL_ERR_NO_MEMORY when
// an allocation fails: property_count then counts the complete pairs kept.
int ResizeSpecificProperties(LogEventData* record, int count, bool clear_whole = true);

// Whether ResizeSpecificProperties(record, count, false) would find nothing
// to change but the first byte of each buffer: the record holds exactly
// `count` complete pairs (or, for a count of 0, no array and no pairs).
inline bool HoldsPairsForCount(const LogEventData* record, int count) {
  if (count == 0) return record->properties == nullptr && record->property_count == 0;
  if (count < 0 || count != record->property_count || record->properties == nullptr) return false;
  for (int i = 0; i < count; ++i) {
    const SpecificPropertyPair* pair = record->properties[i];
    if (pair == nullptr || pair->name == nullptr || pair->value == nullptr) return false;
  }
  return true;
}

// Releases every pair and the array; properties none, property_count 0.
void ReleaseSpecificProperties(LogEventData* record);

// Releases the pairs ResizeSpecificProperties keeps for reuse.
void ReleaseSparePairs();

}  // namespace logapi

#endif  // FIXLOG_LOGLIB_API_LOG_EVENT_DATA_BUFFERS_H_
