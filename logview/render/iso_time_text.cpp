#include "logview/render/iso_time_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace logview {
namespace {

// Where Write puts the two digits of the seconds.
constexpr std::size_t kSecondsAt = kIsoSecondsAt;

// Two digits of value (0..99) at text.
char* Two(char* text, long value) {
  text[0] = static_cast<char>('0' + value / 10);
  text[1] = static_cast<char>('0' + value % 10);
  return text + 2;
}

// "YYYY-MM-DDThh:mm:ss" and the zone's designator, digit by digit: called
// for most events twice.
std::size_t Write(const std::tm& t, long offset_seconds, bool utc, char* text) {
  const long year = static_cast<long>(t.tm_year) + 1900;
  if (year < 0 || year > 9999) return 0;
  char* at = Two(Two(text, year / 100), year % 100);
  *at++ = '-';
  at = Two(at, t.tm_mon + 1);
  *at++ = '-';
  at = Two(at, t.tm_mday);
  *at++ = 'T';
  at = Two(at, t.tm_hour);
  *at++ = ':';
  at = Two(at, t.tm_min);
  *at++ = ':';
  at = Two(at, t.tm_sec);
  if (utc) {
    *at++ = 'Z';
  } else {
    const long magnitude = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    if (magnitude >= 100 * 3600) return 0;
    *at++ = offset_seconds < 0 ? '-' : '+';
    at = Two(at, magnitude / 3600);
    *at++ = ':';
    at = Two(at, magnitude / 60 % 60);
    // An offset with seconds (local mean time before standard zones) keeps them.
    if (magnitude % 60 != 0) {
      *at++ = ':';
      at = Two(at, magnitude % 60);
    }
  }
  return static_cast<std::size_t>(at - text);
}

std::size_t Make(long time, bool utc, char* text) {
  const std::time_t value = static_cast<std::time_t>(time);
  std::tm t{};
  const bool broken = utc ? gmtime_r(&value, &t) != nullptr : localtime_r(&value, &t) != nullptr;
  std::size_t n = broken ? Write(t, t.tm_gmtoff, utc, text) : 0;
  // An instant the platform cannot break down: its number, as every command
  // prints it (time_text.h).
  if (n == 0) n = static_cast<std::size_t>(std::snprintf(text, kIsoTimeTextSize, "%ld", time));
  text[n] = '\0';
  return n;
}

// The minutes made last on this thread (IsoTimeText::MakeMinute), by
// minute: the logs a thread reads one after the other mostly span the same
// minutes, and breaking an instant down takes a lock all threads share.
// Kept for the zone TZ names; a change of TZ forgets them.
struct KeptMinute {
  long minute = 0;
  bool made = false;
  bool utc = false;
  bool plain = false;
  std::size_t length = 0;
  char text[kIsoTimeTextSize] = {};
};

struct KeptMinutes {
  static constexpr std::size_t kMinutes = 256;
  bool zone_set = false;  // TZ was set when the minutes were made
  std::string zone;       // its value then
  KeptMinute minutes[kMinutes];

  // The entry for `minute`, all of them forgotten first where TZ changed.
  KeptMinute& Of(long minute) {
    const char* tz = std::getenv("TZ");
    if ((tz != nullptr) != zone_set || (tz != nullptr && zone != tz)) {
      zone_set = tz != nullptr;
      zone = tz != nullptr ? tz : "";
      for (KeptMinute& m : minutes) m.made = false;
    }
    return minutes[static_cast<unsigned long>(minute) % kMinutes];
  }
};

thread_local KeptMinutes kept_minutes;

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

void IsoTimeText::MakeMinute(long minute) {
  minute_ = minute;
  made_ = true;
  KeptMinute& kept = kept_minutes.Of(minute);
  if (kept.made && kept.minute == minute && kept.utc == utc_) {
    plain_ = kept.plain;
    if (plain_) {
      length_ = kept.length;
      std::memcpy(text_, kept.text, sizeof text_);
    }
    return;
  }
  MakeMinuteText(minute);
  kept.minute = minute;
  kept.made = true;
  kept.utc = utc_;
  kept.plain = plain_;
  kept.length = length_;
  std::memcpy(kept.text, text_, sizeof text_);
}

void IsoTimeText::MakeMinuteText(long minute) {
  plain_ = false;
  const std::time_t first = static_cast<std::time_t>(minute * 60);
  const std::time_t last = first + 59;
  std::tm a{}, b{};
  const bool broken = utc_
                          ? gmtime_r(&first, &a) != nullptr && gmtime_r(&last, &b) != nullptr
                          : localtime_r(&first, &a) != nullptr && localtime_r(&last, &b) != nullptr;
  if (!broken || a.tm_gmtoff != b.tm_gmtoff || a.tm_gmtoff % 60 != 0 || a.tm_sec != 0 ||
      b.tm_sec != 59 || a.tm_min != b.tm_min) {
    return;
  }
  length_ = Write(a, a.tm_gmtoff, utc_, text_);
  plain_ = length_ > kSecondsAt + 1;
  text_[length_] = '\0';
}

const char* IsoTimeText::Text(long time, std::size_t* length) {
  const long minute = time / 60 - (time % 60 < 0 ? 1 : 0);
  if (!made_ || minute != minute_) MakeMinute(minute);
  if (plain_) {
    const long second = time - minute * 60;
    text_[kSecondsAt] = static_cast<char>('0' + second / 10);
    text_[kSecondsAt + 1] = static_cast<char>('0' + second % 10);
  } else {
    // Made anew for every instant: the next call makes the minute again.
    length_ = Make(time, utc_, text_);
    made_ = false;
  }
  *length = length_;
  return text_;
}

}  // namespace logview
