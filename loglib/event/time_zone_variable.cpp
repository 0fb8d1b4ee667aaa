#include "loglib/event/time_zone_variable.h"

#include <new>

extern char** environ;

namespace {

bool IsTimeZoneEntry(const char* entry) {
  return entry[0] == 'T' && entry[1] == 'Z' && entry[2] == '=';
}

}  // namespace

const char* TimeZoneVariable::Find() {
  char* const* environment = environ;
  if (environment == nullptr) {
    seen_environment_ = nullptr;
    return nullptr;
  }
  if (environment == seen_environment_ && Unchanged(environment)) {
    if (tz_index_ < 0) return nullptr;
    const char* entry = environment[tz_index_];
    if (IsTimeZoneEntry(entry)) return entry + 3;
  }
  return Search(environment);
}

bool TimeZoneVariable::Unchanged(char* const* environment) const {
  // Stops at the first difference, so it reads no further than the
  // environment's own null (a shorter environment differs there). With TZ
  // found, the entries after it cannot change what getenv finds; without,
  // every entry and the end must be the same.
  // Each entry is read only after the one before it was found equal to a
  // remembered (non-null) entry, so it lies inside the environment; four at
  // a time, as this runs before every conversion.
  const std::size_t seen = seen_entries_.size();
  const std::size_t n = tz_index_ >= 0 ? static_cast<std::size_t>(tz_index_) + 1 : seen;
  const char* const* remembered = seen_entries_.data();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    if (environment[i] != remembered[i] || environment[i + 1] != remembered[i + 1] ||
        environment[i + 2] != remembered[i + 2] || environment[i + 3] != remembered[i + 3]) {
      return false;
    }
  }
  for (; i < n; ++i) {
    if (environment[i] != remembered[i]) return false;
  }
  return tz_index_ >= 0 || environment[seen] == nullptr;
}

const char* TimeZoneVariable::Search(char* const* environment) {
  seen_environment_ = nullptr;
  seen_entries_.clear();
  tz_index_ = -1;
  const char* value = nullptr;
  std::ptrdiff_t i = 0;
  for (; environment[i] != nullptr; ++i) {
    if (IsTimeZoneEntry(environment[i])) {
      value = environment[i] + 3;
      tz_index_ = i;
      ++i;  // the entries up to TZ are all that matter
      break;
    }
  }
  // Remembered only when the pointers can be held; otherwise every call
  // searches.
  try {
    seen_entries_.assign(environment, environment + i);
    seen_environment_ = environment;
  } catch (const std::bad_alloc&) {
    seen_entries_.clear();
    tz_index_ = -1;
  }
  return value;
}
