#include "logview/render/time_text.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace logview {
namespace {

bool utc_times = false;

// The last minute broken down: the events of a log come in time order, so
// most texts differ from the one before in the seconds at most. Zone
// changes fall on whole minutes.
struct MinuteText {
  bool valid = false;
  bool utc = false;
  long minute = 0;
  long offset = 0;
  char text[kTimeTextSize] = {};  // "YYYY-MM-DDThh:mm:" and the zone after "ss"
  std::size_t zone_at = 0;        // where the seconds go
  std::size_t length = 0;
};

// Per thread: commands may read logs on several threads.
thread_local MinuteText last;

long FloorDiv(long value, long by) { return value / by - (value % by < 0 ? 1 : 0); }

bool BreakDown(long value, MinuteText* out) {
  const std::time_t t = static_cast<std::time_t>(value);
  std::tm tm{};
  if ((utc_times ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)) == nullptr) return false;
  out->offset = utc_times ? 0 : tm.tm_gmtoff;
  int n = std::snprintf(out->text, kTimeTextSize, "%04d-%02d-%02dT%02d:%02d:", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
  if (n < 0 || static_cast<std::size_t>(n) + 9 >= kTimeTextSize) return false;
  out->zone_at = static_cast<std::size_t>(n);
  // Two digits of seconds are put in per text; the zone follows them.
  char zone[16];
  if (utc_times) {
    std::strcpy(zone, "Z");
  } else {
    const long east = (out->offset < 0 ? -out->offset : out->offset) % 86400;
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", out->offset < 0 ? '-' : '+', east / 3600,
                  east / 60 % 60);
    // An offset with seconds (local mean time before standard zones) keeps them.
    if (east % 60 != 0) {
      std::snprintf(zone + std::strlen(zone), sizeof zone - std::strlen(zone), ":%02ld", east % 60);
    }
  }
  std::memcpy(out->text + out->zone_at + 2, zone, std::strlen(zone) + 1);
  out->length = out->zone_at + 2 + std::strlen(zone);
  out->minute = FloorDiv(value, 60);
  out->utc = utc_times;
  out->valid = true;
  return true;
}

}  // namespace

void UseUtcTimes(bool utc) {
  tzset();
  utc_times = utc;
  last.valid = false;
}

bool UsingUtcTimes() { return utc_times; }

std::size_t TimeText(long value, char* text) {
  if (!last.valid || last.utc != utc_times || last.minute != FloorDiv(value, 60)) {
    if (!BreakDown(value, &last)) {
      last.valid = false;
      const int n = std::snprintf(text, kTimeTextSize, "%ld", value);
      return n < 0 ? 0 : static_cast<std::size_t>(n);
    }
  }
  const long second = value - last.minute * 60;
  std::memcpy(text, last.text, last.length + 1);
  text[last.zone_at] = static_cast<char>('0' + second / 10);
  text[last.zone_at + 1] = static_cast<char>('0' + second % 10);
  return last.length;
}

std::string TimeText(long value) {
  char text[kTimeTextSize];
  const std::size_t n = TimeText(value, text);
  return std::string(text, n);
}

long UtcOffsetAt(long value) {
  char text[kTimeTextSize];
  TimeText(value, text);
  return last.valid ? last.offset : 0;
}

}  // namespace logview
