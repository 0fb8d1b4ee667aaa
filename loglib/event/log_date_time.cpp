#include "loglib/event/log_date_time.h"

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "loglib/event/time_zone_variable.h"
#include "loglib/event/zone_rules.h"
#include "loglib/event/zone_window.h"

namespace {

// --- Remembered conversions ----------------------------------------------------
//
// The events of a log come in time order and each one usually starts when
// the one before it ended, so most conversions repeat the one made just
// before, or land a few seconds after it. Each direction therefore remembers
// its last conversion and gives the same result again for the same input,
// and a conversion towards a time value first tries the one the last result
// suggests, without asking mktime.
//
// Why a result given is the one the C library would give now. A conversion
// depends on its input and on the zone rules; the C library takes the rules
// from the TZ text (tzset loads them when the text differs from the one it
// loaded last) and, while TZ is unset, from its default zone file, which
// every tzset, localtime and mktime checks again with a system call (a
// stat). The default zone is read once per process instead, while TZ stays
// unset (decision, below). Every conversion brings the rules up to date
// first: the first conversion under a TZ text (or with TZ unset), and the
// first after another zone was loaded by anyone, runs tzset, which loads
// the zone (with TZ unset the default zone); the conversions break down
// with localtime_r, which uses the rules loaded and checks nothing (mktime
// runs tzset itself, which with TZ set costs a lookup and a comparison).
// "Another zone was loaded" is seen through the C library's own record of
// the zone in use (tzname, timezone, daylight), which every tzset sets.
// Hence:
//   - every remembered result holds under the zone it was made with (a TZ
//     text, or TZ unset with the rules loaded for it): a conversion that
//     finds another one forgets them all;
//   - ConvertFromTimeT is keyed on the time value;
//   - ConvertToTimeT is keyed on every member of the broken-down value that
//     mktime reads: the six fields as placed, and the current moment's year
//     (when the year rule keeps it), daylight-saving flag, offset and zone
//     name. The broken-down current moment is remembered for its time value,
//     a whole second;
//   - a suggested time value (the last result moved by the difference of the
//     day, hour, minute and second fields, all else equal) is given only when
//     the C library breaks it down to exactly the six fields and the daylight-
//     saving flag asked for: mktime gives that value then, as it is the one
//     local time with those fields and that flag (but see the last limit).
//     Out-of-range fields never come back unchanged, so they go to mktime.
// A miss runs exactly what runs without any memory: mktime.
//
// Between the remembered results and the C library stands the window cache
// (zone_window.h): conversions inside a span whose ends the C library
// breaks down alike come from arithmetic, the inverse only where it is
// provably mktime's result. It is used only for zones whose rules change
// rarely enough (zone_rules.h), checked each time the rules are loaded, and
// forgotten with the remembered results.
//
// Decision: the default zone file is read once per process while TZ stays
// unset. A program that links the library and never names the zone
// (NameTheDefaultTimeZone) then pays no system call per conversion, only
// on a conversion that mktime has to answer. The price: a default zone file
// replaced on disk while the process runs is not followed (until TZ is set
// and unset again, or another zone is loaded); the C library's own
// localtime would follow it.
//
// Limits, all outside what a log's conversions meet:
//   - two zones with the same names, standard offset and daylight-saving
//     flag (America/New_York and America/Toronto) look alike in the C
//     library's record: a program that, between two conversions, loads the
//     other one itself (TZ changed and tzset or localtime called) and then
//     puts TZ back without loading it again is not seen;
//   - when TZ changes to another text and back between two conversions, the
//     C library loads the zone again; a remembered result is not made again,
//     so a zone file edited on disk in the meantime would show only in the
//     C library's result;
//   - for a local time that a zone change makes ambiguous without a change
//     of the daylight-saving flag, mktime's pick depends on its earlier
//     calls; the remembered result is the pick of the earlier identical call,
//     a suggested one the time of that reading next to the last result.
//
// The state is kept per thread (Remembered), so that threads converting at
// once neither share nor guard it.

// The TZ text the remembered results hold under.
class ZoneText {
 public:
  ZoneText() = default;
  ~ZoneText() { Clear(); }
  ZoneText(const ZoneText&) = delete;
  ZoneText& operator=(const ZoneText&) = delete;

  // True when `tz` equals the held text. The text at the address it was
  // last found equal at (or copied from) is compared by the held length:
  // those bytes were the text's there, so they can be read again, and a
  // text rewritten in place differs in one of them (a shorter one has its
  // zero byte where the held text has none).
  bool Equals(const char* tz) {
    if (text_ == nullptr) return false;
    if (tz == verified_) return SameBytes(tz, text_, size_);
    if (std::strcmp(tz, text_) != 0) return false;
    verified_ = tz;
    return true;
  }
  // Holds a copy of `tz`; false (holding none) when it cannot be allocated.
  bool Assign(const char* tz) {
    const std::size_t size = std::strlen(tz) + 1;
    if (size > capacity_) {
      char* grown = static_cast<char*>(std::realloc(text_, size));
      if (grown == nullptr) {
        Clear();
        return false;
      }
      text_ = grown;
      capacity_ = size;
    }
    std::memcpy(text_, tz, size);
    size_ = size;
    verified_ = tz;
    return true;
  }
  void Clear() {
    std::free(text_);
    text_ = nullptr;
    capacity_ = 0;
    size_ = 0;
    verified_ = nullptr;
  }

 private:
  // Whether the n bytes at a and b are equal: the short lengths of zone
  // texts by two overlapping loads, without a call.
  static bool SameBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::uint64_t a0, a1, b0, b1;
      std::memcpy(&a0, a, 8);
      std::memcpy(&b0, b, 8);
      std::memcpy(&a1, a + n - 8, 8);
      std::memcpy(&b1, b + n - 8, 8);
      return a0 == b0 && a1 == b1;
    }
    if (n >= 4 && n < 8) {
      std::uint32_t a0, a1, b0, b1;
      std::memcpy(&a0, a, 4);
      std::memcpy(&b0, b, 4);
      std::memcpy(&a1, a + n - 4, 4);
      std::memcpy(&b1, b + n - 4, 4);
      return a0 == b0 && a1 == b1;
    }
    return std::memcmp(a, b, n) == 0;
  }

  char* text_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;            // the held text's length + 1
  const char* verified_ = nullptr;  // where the held text was last found
};

// The members of a broken-down value that mktime reads.
bool SameMktimeInput(const std::tm& a, const std::tm& b) {
  return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
         a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year &&
         a.tm_isdst == b.tm_isdst && a.tm_gmtoff == b.tm_gmtoff && a.tm_zone == b.tm_zone;
}

// The members other than day, hour, minute and second agree: a suggestion
// from one to the other only moves those.
bool SameExceptDayAndTime(const std::tm& a, const std::tm& b) {
  return a.tm_mon == b.tm_mon && a.tm_year == b.tm_year && a.tm_isdst == b.tm_isdst &&
         a.tm_gmtoff == b.tm_gmtoff && a.tm_zone == b.tm_zone;
}

// Breaks time values down into local time under the rules of the moment, for
// one conversion. kEachCall: localtime runs tzset itself at every call (cheap
// while TZ holds the text loaded last); its shared buffer is copied out at
// once. kLoaded: localtime_r with the rules loaded, no check (the zone of
// the moment loaded by RememberedConversions::UseCurrentZone).
class LocalBreakDown {
 public:
  enum class RulesCheck { kEachCall, kLoaded };
  explicit LocalBreakDown(RulesCheck check) : check_(check) {}
  // False when the platform cannot break `value` down.
  bool operator()(std::time_t value, std::tm* out) const {
    if (check_ == RulesCheck::kLoaded) return localtime_r(&value, out) != nullptr;
    const std::tm* local = std::localtime(&value);
    if (local == nullptr) return false;
    *out = *local;
    return true;
  }

 private:
  RulesCheck check_;
};

// The C library's record of the zone it loaded last, set by every tzset.
struct LoadedZone {
  const char* names[2];
  long offset;
  int daylight_rule;

  static LoadedZone Now() { return LoadedZone{{tzname[0], tzname[1]}, timezone, daylight}; }
  bool operator==(const LoadedZone& other) const {
    return names[0] == other.names[0] && names[1] == other.names[1] && offset == other.offset &&
           daylight_rule == other.daylight_rule;
  }
};

// Breaking `value` down gives back the six fields and the flag of `input`.
bool BreaksDownTo(const LocalBreakDown& local, std::time_t value, const std::tm& input) {
  std::tm broken = {};
  if (!local(value, &broken)) return false;
  return broken.tm_sec == input.tm_sec && broken.tm_min == input.tm_min &&
         broken.tm_hour == input.tm_hour && broken.tm_mday == input.tm_mday &&
         broken.tm_mon == input.tm_mon && broken.tm_year == input.tm_year &&
         broken.tm_isdst == input.tm_isdst;
}

// The six fields of a CLogDateTime as held, packed into two numbers (each
// field's 16 bits in a place of its own), compared at once.
struct FieldKey {
  std::uint64_t date_and_hour;  // month, day, year, hour
  std::uint32_t minute_and_second;
  static FieldKey Of(short month, short day, short year, short hour, short minute, short second) {
    auto bits = [](short v) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(v)); };
    return FieldKey{bits(month) | bits(day) << 16 | bits(year) << 32 | bits(hour) << 48,
                    static_cast<std::uint32_t>(bits(minute) | bits(second) << 16)};
  }
  bool operator==(const FieldKey& o) const {
    return date_and_hour == o.date_and_hour && minute_and_second == o.minute_and_second;
  }
};

class RememberedConversions {
 public:
  // Looks TZ up and brings the rules up to date; returns the breaker for
  // the conversion and sets *remember when results may be remembered and
  // used. A zone other than the held one forgets every result. The zone's
  // rules are loaded (tzset) when TZ changes, and again when the C
  // library's record of its zone is no longer the one that load left
  // (someone loaded another zone); otherwise they are used as loaded. While
  // TZ is unset that is the default zone, loaded once.
  LocalBreakDown UseCurrentZone(bool* remember) {
    const char* tz = tz_variable_.Find();
    *remember = true;
    if (tz == nullptr) {
      if (!default_loaded_ || !(LoadedZone::Now() == loaded_zone_)) {
        Forget();
        zone_.Clear();
        LoadRules(nullptr);
        default_loaded_ = true;
      }
      return LocalBreakDown(LocalBreakDown::RulesCheck::kLoaded);
    }
    if (default_loaded_ || !zone_.Equals(tz)) {
      Forget();
      default_loaded_ = false;
      if (!zone_.Assign(tz)) {
        // Nothing can be held: every conversion asks the C library afresh.
        *remember = false;
        return LocalBreakDown(LocalBreakDown::RulesCheck::kEachCall);
      }
      LoadRules(tz);
    } else if (!(LoadedZone::Now() == loaded_zone_)) {
      Forget();
      LoadRules(tz);
    }
    return LocalBreakDown(LocalBreakDown::RulesCheck::kLoaded);
  }

  // True when UseCurrentZone would load nothing and let results be
  // remembered and used: TZ as held (or still unset with the default zone
  // loaded) and the C library's record of its zone the one the load left.
  bool ZoneStillHolds() {
    const char* tz = tz_variable_.Find();
    if (tz == nullptr) return default_loaded_ && LoadedZone::Now() == loaded_zone_;
    return !default_loaded_ && zone_.Equals(tz) && LoadedZone::Now() == loaded_zone_;
  }

  // --- ConvertFromTimeT --------------------------------------------------------
  ZoneWindowCache& windows() { return windows_; }

  bool FindLocal(long value, CLogDateTime* local) const {
    if (!local_valid_ || local_value_ != value) return false;
    *local = local_;
    return true;
  }
  void KeepLocal(long value, const CLogDateTime& local) {
    local_value_ = value;
    local_ = local;
    local_valid_ = true;
  }

  // --- ConvertToTimeT ----------------------------------------------------------
  bool FindNow(std::time_t now, std::tm* broken) const {
    if (!now_valid_ || now_ != now) return false;
    *broken = now_broken_;
    return true;
  }
  void KeepNow(std::time_t now, const std::tm& broken) {
    now_ = now;
    now_broken_ = broken;
    now_valid_ = true;
  }
  bool FindTimeValue(const std::tm& input, long* value) const {
    if (!time_valid_ || !SameMktimeInput(time_input_, input)) return false;
    *value = time_value_;
    return true;
  }
  // The last result moved to `input`, when mktime would give it.
  bool SuggestTimeValue(const LocalBreakDown& local, const std::tm& input, long* value) const {
    if (!suggest_valid_ || !SameExceptDayAndTime(suggest_input_, input)) return false;
    const long delta = (static_cast<long>(input.tm_mday) - suggest_input_.tm_mday) * 86400L +
                       (static_cast<long>(input.tm_hour) - suggest_input_.tm_hour) * 3600L +
                       (static_cast<long>(input.tm_min) - suggest_input_.tm_min) * 60L +
                       (static_cast<long>(input.tm_sec) - suggest_input_.tm_sec);
    long suggested;
    if (__builtin_add_overflow(suggest_value_, delta, &suggested)) return false;
    if (!BreaksDownTo(local, static_cast<std::time_t>(suggested), input)) return false;
    *value = suggested;
    return true;
  }
  // A result of mktime, or a confirmed suggestion, to suggest from. Unlike
  // the remembered results it needs no TZ text: every suggestion is checked.
  void KeepSuggestionBase(const std::tm& input, long value) {
    suggest_input_ = input;
    suggest_value_ = value;
    suggest_valid_ = value != -1;
  }
  void KeepTimeValue(const std::tm& input, long value) {
    time_input_ = input;
    time_value_ = value;
    time_valid_ = true;
  }
  // The same result keyed on what made its input: the current moment (whose
  // broken-down value gave every member but the six fields) and the six
  // fields as held. Equal keys make equal inputs, so FindTimeValue would give
  // the value; this finds it without building the input.
  void KeepTimeKey(std::time_t now, const FieldKey& fields) {
    key_now_ = now;
    key_fields_ = fields;
  }
  bool FindTimeByKey(std::time_t now, const FieldKey& fields, long* value) const {
    if (!time_valid_ || key_now_ != now || !(key_fields_ == fields)) return false;
    *value = time_value_;
    return true;
  }

 private:
  void Forget() {
    local_valid_ = now_valid_ = time_valid_ = false;
    windows_.Reset(false);
  }

  // tzset for the zone of the moment (`tz`, null when unset), the C
  // library's record of the zone it then loaded, and whether the windows
  // may be used in it.
  void LoadRules(const char* tz) {
    tzset();
    loaded_zone_ = LoadedZone::Now();
    windows_.Reset(zone_rules::ZoneChangesSparsely(tz));
  }

  TimeZoneVariable tz_variable_;
  ZoneWindowCache windows_;
  ZoneText zone_;                // TZ set: the text the results hold under
  bool default_loaded_ = false;  // TZ unset: the default zone is loaded
  LoadedZone loaded_zone_ = {};  // the C library's record after the last load
  bool local_valid_ = false;
  long local_value_ = 0;
  CLogDateTime local_;
  bool now_valid_ = false;
  std::time_t now_ = 0;
  std::tm now_broken_ = {};
  bool time_valid_ = false;
  std::tm time_input_ = {};
  long time_value_ = 0;
  std::time_t key_now_ = 0;  // KeepTimeKey, valid with time_valid_
  FieldKey key_fields_ = {};
  bool suggest_valid_ = false;
  std::tm suggest_input_ = {};
  long suggest_value_ = 0;
};

// One per thread, so that threads convert apart. A thread's conversions are
// freed when it ends; one asked for after that (a destructor run while the
// process exits) is made again and kept to the end. The pointer the
// conversions are reached through is a plain thread-local word, so that
// reaching them costs no initialization test.
thread_local RememberedConversions* t_conversions = nullptr;

struct RememberedHolder {
  RememberedConversions* conversions = nullptr;
  ~RememberedHolder() {
    delete conversions;
    conversions = nullptr;
    t_conversions = nullptr;
  }
};

__attribute__((noinline)) RememberedConversions& MakeRemembered() {
  thread_local RememberedHolder holder;
  if (holder.conversions == nullptr) holder.conversions = new RememberedConversions;
  t_conversions = holder.conversions;
  return *holder.conversions;
}

inline RememberedConversions& Remembered() {
  RememberedConversions* conversions = t_conversions;
  return conversions != nullptr ? *conversions : MakeRemembered();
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

template <typename Remembered, typename Breaker>
long CLogDateTime::ToTimeT(Remembered& remembered, bool remember, const Breaker& local) {
  const std::time_t now = std::time(nullptr);
  const FieldKey key = FieldKey::Of(month_, day_, year_, hour_, minute_, second_);
  long value = 0;
  if (remember && remembered.FindTimeByKey(now, key, &value)) return value;
  std::tm broken = {};
  if (!remember || !remembered.FindNow(now, &broken)) {
    if (!local(now, &broken)) return -1;
    if (remember) remembered.KeepNow(now, broken);
  }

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
  if (remember && remembered.FindTimeValue(broken, &value)) {
    remembered.KeepTimeKey(now, key);
    return value;
  }
  const std::tm input = broken;
  if (remember && remembered.windows().TimeOf(input, &value)) {
    remembered.KeepSuggestionBase(input, value);
    remembered.KeepTimeValue(input, value);
    remembered.KeepTimeKey(now, key);
    return value;
  }
  if (!remembered.SuggestTimeValue(local, input, &value)) {
    value = static_cast<long>(std::mktime(&broken));
  }
  remembered.KeepSuggestionBase(input, value);
  if (remember) {
    remembered.KeepTimeValue(input, value);
    remembered.KeepTimeKey(now, key);
  }
  return value;
}

long CLogDateTime::ConvertToTimeT() {
  RememberedConversions& remembered = Remembered();
  bool remember = false;
  const LocalBreakDown local = remembered.UseCurrentZone(&remember);
  return ToTimeT(remembered, remember, local);
}

void CLogDateTime::ConvertToTimeTs(CLogDateTime* first, long* firstValue, CLogDateTime* second,
                                   long* secondValue) {
  RememberedConversions& remembered = Remembered();
  bool remember = false;
  const LocalBreakDown local = remembered.UseCurrentZone(&remember);
  *firstValue = first->ToTimeT(remembered, remember, local);
  *secondValue = second->ToTimeT(remembered, remember, local);
}

template <typename Remembered, typename Breaker>
void CLogDateTime::FromTimeT(long value, Remembered& remembered, bool remember,
                             const Breaker& local) {
  if (remember && remembered.FindLocal(value, this)) return;
  civil::Fields fields;
  if (remember && remembered.windows().BreakDown(value, &fields)) {
    SetFromFields(fields.second, fields.minute, fields.hour, fields.day, fields.month, fields.year);
    remembered.KeepLocal(value, *this);
    return;
  }
  std::tm broken = {};
  if (!local(static_cast<std::time_t>(value), &broken)) return;
  SetFromFields(broken.tm_sec, broken.tm_min, broken.tm_hour, broken.tm_mday, broken.tm_mon,
                broken.tm_year);
  if (remember) remembered.KeepLocal(value, *this);
}

template <typename Remembered>
__attribute__((noinline)) void CLogDateTime::ConvertFromTimeTAfresh(long value,
                                                                    Remembered& remembered) {
  bool remember = false;
  const LocalBreakDown local = remembered.UseCurrentZone(&remember);
  FromTimeT(value, remembered, remember, local);
}

void CLogDateTime::ConvertFromTimeT(long value) {
  RememberedConversions& remembered = Remembered();
  // The common case first: the zone as it was, the value inside the window
  // of the last conversion (what FromTimeT would give, as every answer is
  // the C library's).
  short fields[6];
  if (remembered.ZoneStillHolds() &&
      remembered.windows().BreakDownInWindowAsShorts(value, fields)) {
    SetFromShorts(fields);
    return;
  }
  ConvertFromTimeTAfresh(value, remembered);
}

void CLogDateTime::ConvertFromTimeTs(long firstValue, CLogDateTime* first, long secondValue,
                                     CLogDateTime* second) {
  RememberedConversions& remembered = Remembered();
  if (remembered.ZoneStillHolds()) {
    ZoneWindowCache& windows = remembered.windows();
    short fields[6];
    if (windows.BreakDownInWindowAsShorts(firstValue, fields)) {
      first->SetFromShorts(fields);
      // An event within one second: the same value, the same fields.
      if (secondValue == firstValue || windows.BreakDownInWindowAsShorts(secondValue, fields)) {
        second->SetFromShorts(fields);
        return;
      }
      const LocalBreakDown local(LocalBreakDown::RulesCheck::kLoaded);
      second->FromTimeT(secondValue, remembered, true, local);
      return;
    }
  }
  bool remember = false;
  const LocalBreakDown local = remembered.UseCurrentZone(&remember);
  first->FromTimeT(firstValue, remembered, remember, local);
  second->FromTimeT(secondValue, remembered, remember, local);
}

void CLogDateTime::SetFromFields(long second, long minute, long hour, long day, long month,
                                 long year) {
  second_ = static_cast<short>(second);
  minute_ = static_cast<short>(minute);
  hour_ = static_cast<short>(hour);
  day_ = static_cast<short>(day);
  month_ = static_cast<short>(month + 1);
  year_ = static_cast<short>(year + 1900);
}
