// CLogDateTime: a broken-down local date and time of the host, as held by a log
// event for its start and end. Event records store these instants as a 32-bit
// count of seconds since the epoch; ConvertFromTimeT and ConvertToTimeT are the
// two directions of that mapping.
//
// Invariant: the six fields are 16-bit values stored unchanged by every setter;
// nothing is validated. Only the conversions interpret them. Each direction
// remembers its last conversion, process-wide, under the zone it was made
// with, and answers the same input again without the C library; the result is
// the C library's own (log_date_time.cpp says why). Not for several threads,
// as the C library's shared broken-down time is not.
#ifndef FIXLOG_LOGLIB_EVENT_LOG_DATE_TIME_H_
#define FIXLOG_LOGLIB_EVENT_LOG_DATE_TIME_H_

class CLogDateTime {
 public:
  // All six fields start at 0; callers set them before relying on them.
  CLogDateTime();
  // Fields in this order: month (1-12), day (1-31), full year, hour, minute, second.
  CLogDateTime(short month, short day, short year, short hour, short minute, short second);
  virtual ~CLogDateTime();

  CLogDateTime(const CLogDateTime&) = default;
  CLogDateTime& operator=(const CLogDateTime&) = default;

  void SetMonth(short month) { month_ = month; }
  void SetDay(short day) { day_ = day; }
  void SetYear(short year) { year_ = year; }
  void SetHour(short hour) { hour_ = hour; }
  void SetMinute(short minute) { minute_ = minute; }
  void SetSecond(short second) { second_ = second; }

  short GetMonth() const { return month_; }
  short GetDay() const { return day_; }
  short GetYear() const { return year_; }
  short GetHour() const { return hour_; }
  short GetMinute() const { return minute_; }
  short GetSecond() const { return second_; }

  // Stores all six fields, in the constructor's order.
  void SetDateTime(short month, short day, short year, short hour, short minute, short second);

  // Sets the six fields to those of `source`, read through its getters.
  // A null source changes nothing.
  void Copy(CLogDateTime* source);

  // Returns the time value (seconds since the epoch) of the local date-time held.
  //
  // The current local time is the starting point: the six fields overwrite
  // second, minute, hour, day and month; everything else, in particular the
  // daylight-saving flag, stays that of the current moment, so a date in the
  // other season converts with the current season's offset. The year is taken
  // as: above 1900 a full year; 70-99 as 1970-1999; 0-38 as 2000-2038; any
  // other value leaves the current year. Out-of-range fields are normalized by
  // the platform's mktime (month 13 is January of the next year). A date-time
  // that cannot be represented gives -1.
  long ConvertToTimeT();
  // *firstValue = first->ConvertToTimeT(), then *secondValue =
  // second->ConvertToTimeT(), with one look at the time zone for both.
  // None may be null.
  static void ConvertToTimeTs(CLogDateTime* first, long* firstValue, CLogDateTime* second,
                              long* secondValue);

  // Sets the six fields to the local date-time of `value`, each stored as a
  // 16-bit value. A value the platform cannot break down changes nothing.
  void ConvertFromTimeT(long value);
  // first->ConvertFromTimeT(firstValue), then second->ConvertFromTimeT(
  // secondValue), with one look at the time zone for both (nothing can
  // change it between the two). Neither may be null.
  static void ConvertFromTimeTs(long firstValue, CLogDateTime* first, long secondValue,
                                CLogDateTime* second);

 private:
  // The conversions once the zone is up to date.
  template <typename Remembered, typename Breaker>
  long ToTimeT(Remembered& remembered, bool remember, const Breaker& local);
  template <typename Remembered, typename Breaker>
  void FromTimeT(long value, Remembered& remembered, bool remember, const Breaker& local);
  // ConvertFromTimeT past its inline answer: the zone brought up to date.
  template <typename Remembered>
  void ConvertFromTimeTAfresh(long value, Remembered& remembered);

  // Stores fields counted as struct tm counts them (month 0-11, year since
  // 1900), each as a 16-bit value.
  void SetFromFields(long second, long minute, long hour, long day, long month, long year);
  // Stores the six fields in the order of the members (month first).
  void SetFromShorts(const short* fields) {
    month_ = fields[0];
    day_ = fields[1];
    year_ = fields[2];
    hour_ = fields[3];
    minute_ = fields[4];
    second_ = fields[5];
  }

  short month_;
  short day_;
  short year_;
  short hour_;
  short minute_;
  short second_;
};

#endif  // FIXLOG_LOGLIB_EVENT_LOG_DATE_TIME_H_
