#include "loglib/event/log_date_time.h"

#include <time.h>

#include <ctime>

namespace {

// Local broken-down time of `value`; false when the platform cannot break it
// down. tzset first so a changed TZ is honoured as the platform's localtime would.
bool BreakDownLocal(std::time_t value, std::tm* out) {
  tzset();
  return localtime_r(&value, out) != nullptr;
}

}  // namespace

CLogDateTime::CLogDateTime() : CLogDateTime(0, 0, 0, 0, 0, 0) {}

CLogDateTime::CLogDateTime(short month, short day, short year, short hour, short minute,
                           short second)
    : month_(month), day_(day), year_(year), hour_(hour), minute_(minute), second_(second) {}

CLogDateTime::~CLogDateTime() = default;

void CLogDateTime::SetDateTime(short month, short day, short year, short hour, short minute,
                               short second) {
  month_ = month;
  day_ = day;
  year_ = year;
  hour_ = hour;
  minute_ = minute;
  second_ = second;
}

void CLogDateTime::Copy(CLogDateTime* source) {
  if (source == nullptr) return;
  SetDateTime(source->GetMonth(), source->GetDay(), source->GetYear(), source->GetHour(),
              source->GetMinute(), source->GetSecond());
}

long CLogDateTime::ConvertToTimeT() {
  std::tm broken = {};
  if (!BreakDownLocal(std::time(nullptr), &broken)) return -1;

  broken.tm_sec = second_;
  broken.tm_min = minute_;
  broken.tm_hour = hour_;
  broken.tm_mday = day_;
  broken.tm_mon = month_ - 1;
  if (year_ > 1900) {
    broken.tm_year = year_ - 1900;
  } else if (year_ >= 70 && year_ <= 99) {
    broken.tm_year = year_;
  } else if (year_ >= 0 && year_ <= 38) {
    broken.tm_year = year_ + 100;
  }
  // Otherwise the current year stays. tm_isdst keeps the current moment's flag
  // on purpose: the value is not left for mktime to decide.
  return static_cast<long>(std::mktime(&broken));
}

void CLogDateTime::ConvertFromTimeT(long value) {
  std::tm broken = {};
  if (!BreakDownLocal(static_cast<std::time_t>(value), &broken)) return;
  second_ = static_cast<short>(broken.tm_sec);
  minute_ = static_cast<short>(broken.tm_min);
  hour_ = static_cast<short>(broken.tm_hour);
  day_ = static_cast<short>(broken.tm_mday);
  month_ = static_cast<short>(broken.tm_mon + 1);
  year_ = static_cast<short>(broken.tm_year + 1900);
}
