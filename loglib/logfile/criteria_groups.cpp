/*
 * Compares one event with one criteria group. OpenGroup checks the arguments, gets the entry count
 * and clears the match flag; CompareNumbers and MatchSpecificPairs then stop at the first hit and
 * only ever raise that flag.
 */
#include "loglib/logfile/criteria_groups.h"

namespace criteria_groups {

int OpenGroup(CLogEvent* event, bool* match, Criteria* criteria, CountGetter count_of,
              short* count) {
  if (event == nullptr || match == nullptr || criteria == nullptr) return QEL_ERR_NULL_ARGUMENT;
  const int rc = static_cast<int>((criteria->*count_of)(count));
  if (rc != QEL_OK) return rc;
  // Returns before the flag is written, so for an empty group *match keeps the caller's old value.
  if (*count == 0) return QEL_ERR_CRITERIA_UNSET;
  *match = false;
  return QEL_OK;
}

int CompareNumbers(long value, bool* match, Criteria* criteria, NumberGetter entry_at,
                   short count) {
  for (int i = 0; i < count; ++i) {
    long entry = 0;
    const int rc = static_cast<int>((criteria->*entry_at)(i, &entry));
    // Entries after a failing one are not compared, but a match before it has already returned
    // QEL_OK.
    if (rc != QEL_OK) return rc;
    if (entry == value) {
      *match = true;
      return QEL_OK;
    }
  }
  return QEL_OK;
}

int MatchSpecificPairs(CLogEvent* event, Criteria* criteria, short pairs, bool* match) {
  short properties = 0;
  int rc = event->GetEventSpecificPropertyCount(&properties);
  if (rc != QEL_OK) return rc;
  for (int p = 0; p < properties; ++p) {
    MatchText name;
    MatchText value;
    rc = event->GetEventSpecificPropertyAt(p, name.bytes, kMatchTextSize, value.bytes,
                                           kMatchTextSize);
    if (rc != QEL_OK) return rc;
    for (int i = 0; i < pairs; ++i) {
      MatchText wanted_name;
      MatchText wanted_value;
      rc = static_cast<int>(
          criteria->GetEventSpecificAt(i, wanted_name.bytes, wanted_value.bytes, kMatchTextSize));
      if (rc != QEL_OK) return rc;
      // Name and value must agree within one pair: property A=1 does not match wanted pairs A=2
      // and B=1.
      if (SameText(name.Cut(), wanted_name.Cut()) && SameText(value.Cut(), wanted_value.Cut())) {
        *match = true;
        return QEL_OK;
      }
    }
  }
  return QEL_OK;
}

}  // namespace criteria_groups
