/*
 * The slow path of Find: one pass over the environment that returns TZ's text and records what the
 * next call compares against.
 */
#include "loglib/event/time_zone_variable.h"

const char* TimeZoneVariable::FindAfresh(char* const* environment) {
  if (environment == nullptr) {
    seen_environment_ = nullptr;
    return nullptr;
  }
  return Search(environment);
}

const char* TimeZoneVariable::Search(char* const* environment) {
  seen_environment_ = environment;
  seen_first_ = environment[0];
  tz_index_ = -1;
  std::size_t i = 0;
  for (; environment[i] != nullptr; ++i) {
    if (IsTimeZoneEntry(environment[i])) {
      tz_index_ = static_cast<std::ptrdiff_t>(i);
      seen_entry_ = environment[i];
      return environment[i] + 3;
    }
  }
  count_ = i;
  // In an empty environment count_ is 0 and Find skips this comparison.
  seen_entry_ = i > 0 ? environment[i - 1] : nullptr;
  return nullptr;
}
