#include "loglib/event/time_zone_variable.h"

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
  if (environment == seen_environment_ && environment[0] == seen_first_) {
    if (tz_index_ >= 0) {
      const char* entry = environment[tz_index_];
      if (entry == seen_entry_ && IsTimeZoneEntry(entry)) return entry + 3;
    } else if ((count_ == 0 || environment[count_ - 1] == seen_entry_) &&
               environment[count_] == nullptr) {
      return nullptr;
    }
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
  seen_entry_ = i > 0 ? environment[i - 1] : nullptr;
  return nullptr;
}
