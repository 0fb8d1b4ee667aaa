// CLogEventStorageWrite: the values of an event built in memory, and the
// writer that turns them into one event record (format: log_event_record.h)
// at the current position of a log file opened for writing.
//
// The record is written in one pass, section by section, through the
// archive's WriteShort / WriteLong / Write (big-endian on every host, as the
// archive writer stores them): first a fixed part of placeholders, then the
// header, result, specific-property and BLOB sections; then the fixed part
// is patched with EventSize, ConfigEventPosition and the four section
// offsets. The three link fields stay 0 for the log file to fill.
//
// Text budget: the texts of one record are bounded. The budget starts at 512
// for each record; the description takes what fits below 32500 and is cut
// without a marker; each pair then takes what fits: a value that does not
// fit is cut and followed by the marker "<<<Truncated>>>"; a name that does
// not fit is cut (or replaced by the marker) and the marker replaces the
// value; once the budget is spent every later pair is written as the marker
// for both its name and its value. No pair is dropped.
//
// Records that cannot be represented are refused before anything is
// written, with QEL_ERR_DAMAGED_RECORD (207): a record of more than 32767
// bytes (the BLOB and the number of pairs lie outside the text budget), a
// negative BLOB size, or a BLOB size above the number of BLOB bytes held
// (the writer never reads past them). The record begin location then still
// names the previous record.
//
// A successful write releases the pairs (they are written once); every other
// value stays for a later write.
#ifndef FIXLOG_LOGLIB_EVENT_LOG_EVENT_STORAGE_WRITE_H_
#define FIXLOG_LOGLIB_EVENT_LOG_EVENT_STORAGE_WRITE_H_

#include <memory>

#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event_types.h"

class CArchiveFile;

class CLogEventStorageWrite {
 public:
  // Text budget bounds and the marker.
  static constexpr long kTextBudgetStart = 512;
  static constexpr long kTextBudgetLimit = 32500;
  static constexpr const char* kTruncationMarker = "<<<Truncated>>>";
  static constexpr int kTruncationMarkerLength = 15;
  // Property arrays start with and grow by this many entries.
  static constexpr short kPropertyArrayStep = 10;
  // Most pairs held at once (the capacity is a short).
  static constexpr short kMaxProperties = 32760;

  CLogEventStorageWrite();
  CLogEventStorageWrite(const CLogEventStorageWrite&) = delete;
  CLogEventStorageWrite& operator=(const CLogEventStorageWrite&) = delete;
  // Releases the description, the pairs and their arrays, the BLOB bytes.
  virtual ~CLogEventStorageWrite();

  // --- Values ------------------------------------------------------------------
  // Setters copy what they are given. A null date-time changes nothing.

  void SetStartDateTime(CLogDateTime* value);
  void SetEndDateTime(CLogDateTime* value);
  void SetEventCategory(QEL_LOG_EVENT_CATEGORY value) { category_ = value; }
  void SetEventType(QEL_LOG_EVENT_TYPE value) { type_ = value; }
  void SetRecordIndex(long value) { record_index_ = value; }
  void SetResult(QEL_LOG_EVENT_RESULT value) { result_ = value; }
  void SetFailureReason(QEL_LOG_EVENT_FAILURE_REASON value) { failure_reason_ = value; }
  // Replaces the description with a copy of text; null: none. 38 when the
  // copy cannot be allocated (the description is then none).
  int SetFailureDescription(const char* text);
  // Appends a copy of the pair (null texts as empty), growing the arrays by
  // 10 when full. 38 when memory cannot be had or kMaxProperties are held.
  int SetEventSpecificProperty(const char* name, const char* value);
  // Replaces the BLOB bytes with a copy of length bytes (none for a null
  // pointer or a length of 0 or less); the BLOB size is not changed. 38 when
  // the copy cannot be allocated (no bytes are then held).
  int SetBLOBData(const char* bytes, short length);
  void SetBLOBSize(short size) { blob_size_ = size; }
  void SetConfigEventPosition(long position) { config_event_position_ = position; }

  const CLogDateTime& GetStartDateTime() const { return start_; }
  const CLogDateTime& GetEndDateTime() const { return end_; }
  QEL_LOG_EVENT_CATEGORY GetEventCategory() const { return category_; }
  QEL_LOG_EVENT_TYPE GetEventType() const { return type_; }
  long GetRecordIndex() const { return record_index_; }
  QEL_LOG_EVENT_RESULT GetResult() const { return result_; }
  QEL_LOG_EVENT_FAILURE_REASON GetFailureReason() const { return failure_reason_; }
  // The description, or null when none is held.
  const char* GetFailureDescription() const { return description_.get(); }
  short GetEventSpecificPropertyCount() const { return property_count_; }
  short GetSpecificPropertyCapacity() const { return property_capacity_; }
  // Pair index (0 .. count - 1, unchecked).
  const char* GetPropertyName(int index) const { return names_[index].get(); }
  const char* GetPropertyValue(int index) const { return values_[index].get(); }
  short GetBLOBSize() const { return blob_size_; }
  // The BLOB bytes held (null when none) and their number.
  const char* GetBLOBBytes() const { return blob_.get(); }
  short GetBLOBBytesHeld() const { return blob_length_; }
  long GetConfigEventPosition() const { return config_event_position_; }

  // --- Writing -----------------------------------------------------------------

  // Writes one record at the archive's position and leaves the position just
  // past it. 1 null archive; 175 archive not open; 207 a record that cannot
  // be represented (nothing written); else the code of the first archive
  // write or move that failed, returned at once: the record is then partly
  // written and the pairs are kept.
  int WriteToArchive(CArchiveFile* archive);

  // Grows both property arrays to capacity entries (never below the count:
  // 181). 38 when they cannot be allocated; nothing changes then.
  int ResizeSpecificArray(short capacity);
  // Releases all pairs; an empty list of capacity 10 remains.
  void ClearSpecificArrray();

  // The archive position at which the last successful start of
  // WriteToArchive began (0 before any).
  long GetRecordBeginLocationInArchive() const { return record_begin_location_; }

 private:
  // How one pair is written under the text budget.
  struct PairPlan {
    long name_length = 0;  // characters of the name written
    bool name_is_marker = false;
    long value_length = 0;      // characters of the value written
    bool value_marker = false;  // the marker follows them
    long NameSize() const { return name_is_marker ? kTruncationMarkerLength : name_length; }
    long ValueSize() const { return value_length + (value_marker ? kTruncationMarkerLength : 0); }
  };

  // The description's written length for the budget; adds it.
  static long PlanDescription(long length, long* budget);
  // The budget rules for one pair of name length n and value length v.
  static PairPlan PlanPair(long n, long v, long* budget);
  // The size of the record the held values make, texts cut by the budget.
  long PlannedRecordSize() const;

  // Section writers: each sets its offset to the distance of the archive's
  // position from begin, then writes its section.
  int WriteToArchive_Header(CArchiveFile* archive, long begin, short* headerOffset);
  int WriteToArchive_Result(CArchiveFile* archive, long begin, short* resultOffset);
  int WriteToArchive_SpecificProperty(CArchiveFile* archive, long begin,
                                      short* specificPropertyOffset);
  int WriteToArchive_BLOB(CArchiveFile* archive, long begin, short* BLOBOffset);

  CLogDateTime start_;
  CLogDateTime end_;
  QEL_LOG_EVENT_CATEGORY category_ = static_cast<QEL_LOG_EVENT_CATEGORY>(0);
  QEL_LOG_EVENT_TYPE type_ = static_cast<QEL_LOG_EVENT_TYPE>(0);
  long record_index_ = 0;
  QEL_LOG_EVENT_RESULT result_ = static_cast<QEL_LOG_EVENT_RESULT>(0);
  QEL_LOG_EVENT_FAILURE_REASON failure_reason_ = kDefaultFailureReason;
  std::unique_ptr<char[]> description_;
  short property_count_ = 0;
  short property_capacity_ = 0;
  std::unique_ptr<std::unique_ptr<char[]>[]> names_;
  std::unique_ptr<std::unique_ptr<char[]>[]> values_;
  std::unique_ptr<char[]> blob_;
  short blob_length_ = 0;  // bytes held in blob_
  short blob_size_ = 0;
  long config_event_position_ = 0;
  long record_begin_location_ = 0;
  long text_budget_ = 0;
};

#endif  // FIXLOG_LOGLIB_EVENT_LOG_EVENT_STORAGE_WRITE_H_
