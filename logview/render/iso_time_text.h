// The ISO 8601 texts of an instant (a time value: seconds since the epoch),
// in the host's local time with the offset that holds at that instant
// ("2001-09-10T09:00:07-04:00"), or in UTC ("2001-09-10T13:00:07Z"). The
// offset comes from the zone's rules for the instant itself, so a date of
// the other daylight-saving season carries that season's offset.
#ifndef FIXLOG_LOGVIEW_RENDER_ISO_TIME_TEXT_H_
#define FIXLOG_LOGVIEW_RENDER_ISO_TIME_TEXT_H_

#include <cstddef>
#include <string>

namespace logview {

// Room for the longest text the functions below write, with its 0 byte.
constexpr std::size_t kIsoTimeTextSize = 40;
// Where the two digits of the seconds are ("YYYY-MM-DDThh:mm:ss").
constexpr std::size_t kIsoSecondsAt = 17;

// The text into text (kIsoTimeTextSize bytes); returns its length. An
// instant the platform cannot break down gives its number. The same texts
// as time_text.h's TimeText, without its process-wide zone choice.
std::size_t IsoLocalWithOffset(long time, char* text);
std::size_t IsoUtc(long time, char* text);
std::string IsoLocalWithOffset(long time);
std::string IsoUtc(long time);

// IsoLocalWithOffset or IsoUtc, remembering the last minute asked for: the
// events of a log come in time order, so most texts differ from the one
// before in the seconds at most. A minute in which the zone's offset
// changes, or whose offset is not whole minutes, or that does not run from
// second 0 to 59, is broken down instant by instant.
class IsoTimeText {
 public:
  explicit IsoTimeText(bool utc) : utc_(utc) {}
  // The text of `time`, valid until the next call (kIsoTimeTextSize bytes
  // may be read there).
  const char* Text(long time, std::size_t* length);
  // After Text: whether the texts of the other seconds of that instant's
  // minute() differ from its text only in the two digits at
  // kIsoSecondsAt.
  bool plain() const { return plain_; }
  long minute() const { return minute_; }

 private:
  // Makes the text of the minute's first second, and tells in plain_
  // whether its other seconds differ from it only in the seconds' digits.
  void MakeMinute(long minute);
  // The same, made anew.
  void MakeMinuteText(long minute);

  bool utc_;
  bool made_ = false;
  long minute_ = 0;
  bool plain_ = false;
  std::size_t length_ = 0;
  char text_[kIsoTimeTextSize] = {};
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_RENDER_ISO_TIME_TEXT_H_
