#include "logview/render/time_text.h"

#include <cstdio>
#include <ctime>

namespace logview {
namespace {

// "YYYY-MM-DDThh:mm:ss" and the zone's designator.
std::size_t Write(const std::tm& t, long offset_seconds, bool utc, char* text) {
  int n = std::snprintf(text, kIsoTimeTextSize, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900,
                        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  if (n < 0 || static_cast<std::size_t>(n) >= kIsoTimeTextSize) return 0;
  const std::size_t at = static_cast<std::size_t>(n);
  if (utc) {
    n = std::snprintf(text + at, kIsoTimeTextSize - at, "Z");
  } else {
    const char sign = offset_seconds < 0 ? '-' : '+';
    const long magnitude = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    const long minutes = magnitude / 60;
    // An offset with seconds (local mean time before standard zones) keeps them.
    if (magnitude % 60 != 0) {
      n = std::snprintf(text + at, kIsoTimeTextSize - at, "%c%02ld:%02ld:%02ld", sign, minutes / 60,
                        minutes % 60, magnitude % 60);
    } else {
      n = std::snprintf(text + at, kIsoTimeTextSize - at, "%c%02ld:%02ld", sign, minutes / 60,
                        minutes % 60);
    }
  }
  if (n < 0 || at + static_cast<std::size_t>(n) >= kIsoTimeTextSize) return 0;
  return at + static_cast<std::size_t>(n);
}

std::size_t Make(long time, bool utc, char* text) {
  const std::time_t value = static_cast<std::time_t>(time);
  std::tm t{};
  const bool broken = utc ? gmtime_r(&value, &t) != nullptr : localtime_r(&value, &t) != nullptr;
  const std::size_t n = broken ? Write(t, t.tm_gmtoff, utc, text) : 0;
  text[n] = '\0';
  return n;
}

}  // namespace

std::size_t IsoLocalWithOffset(long time, char* text) { return Make(time, false, text); }

std::size_t IsoUtc(long time, char* text) { return Make(time, true, text); }

std::string IsoLocalWithOffset(long time) {
  char text[kIsoTimeTextSize];
  return std::string(text, IsoLocalWithOffset(time, text));
}

std::string IsoUtc(long time) {
  char text[kIsoTimeTextSize];
  return std::string(text, IsoUtc(time, text));
}

const char* IsoTimeText::Text(long time, std::size_t* length) {
  if (!made_ || time != time_) {
    length_ = Make(time, utc_, text_);
    time_ = time;
    made_ = true;
  }
  *length = length_;
  return text_;
}

}  // namespace logview
