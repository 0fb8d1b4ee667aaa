// CLogEventStorageWrite: the values of an event built in memory, and the
// writer that turns them into one event record (format: log_event_record.h)
// at the current position of a log file opened for writing.
//
// The record is composed in memory, section by section (big-endian on every
// host, as the archive writer stores shorts and longs): the fixed part with
// EventSize, ConfigEventPosition and the four section offsets, then the
// header, result, specific-property and BLOB sections. It then reaches the
// archive in one Write, so the file receives the same bytes as a writer that
// puts placeholders first and patches them afterwards, without moving back;
// a log file's own writer (CArchiveFileWrite) takes a record appended to its
// window there directly, composed in place, with the same bytes.
// The three link fields stay 0 for the log file to fill, unless it gave the
// first two beforehand (SetNextLinks).
//
// Storage is kept between records: the texts of all pairs live in one
// buffer (each followed by a zero byte), the description, the BLOB bytes and
// the encoded record in buffers of their own, all emptied rather than freed,
// so that a writer reused for event after event stops allocating once its
// buffers have grown. The property capacity is the count of pair slots the
// contract promises (10, growing by 10); the slots physically held may be
// more. Buffers grown unusually large are given back when the pairs are
// released.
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

#include <cstddef>
#include <memory>

#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event_types.h"
#include "loglib/util/byte_buffer.h"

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
  // Replaces the description with a copy of text; null: none. QEL_ERR_NO_MEMORY when the
  // copy cannot be allocated (the description is then none).
  int SetFailureDescription(const char* text);
  // Appends a copy of the pair (null texts as empty), growing the arrays by
  // 10 when full. QEL_ERR_NO_MEMORY when memory cannot be had or kMaxProperties are held.
  int SetEventSpecificProperty(const char* name, const char* value);
  // The same for texts of known length: nameLength bytes at name and
  // valueLength at value (no zero byte among them; null only with length 0).
  int SetEventSpecificProperty(const char* name, std::size_t nameLength, const char* value,
                               std::size_t valueLength);
  // Replaces the BLOB bytes with a copy of length bytes (none for a null
  // pointer or a length of 0 or less); the BLOB size is not changed. QEL_ERR_NO_MEMORY when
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
  const char* GetFailureDescription() const {
    return has_description_ ? description_.data() : nullptr;
  }
  short GetEventSpecificPropertyCount() const { return property_count_; }
  short GetSpecificPropertyCapacity() const { return property_capacity_; }
  // Pair index (0 .. count - 1, unchecked).
  const char* GetPropertyName(int index) const { return texts_.data() + pairs_[index].name_at; }
  const char* GetPropertyValue(int index) const { return texts_.data() + pairs_[index].value_at; }
  short GetBLOBSize() const { return blob_size_; }
  // The BLOB bytes held (null when none) and their number.
  const char* GetBLOBBytes() const { return blob_length_ > 0 ? blob_.data() : nullptr; }
  short GetBLOBBytesHeld() const { return blob_length_; }
  long GetConfigEventPosition() const { return config_event_position_; }

  // --- Writing -----------------------------------------------------------------

  // Writes one record at the archive's position and leaves the position just
  // past it. QEL_ERR_NULL_ARGUMENT null archive; QEL_ERR_NOT_OPEN archive not open;
  // QEL_ERR_DAMAGED_RECORD a record that cannot be represented, QEL_ERR_NO_MEMORY no memory to
  // compose it (nothing written in either case); else the code of the archive write that failed:
  // the record may then be partly written, and the pairs are kept.
  int WriteToArchive(CArchiveFile* archive);

  // A pair whose texts its caller holds: lengths as for
  // SetEventSpecificProperty, no terminators needed.
  struct PairText {
    const char* name;
    std::size_t name_length;
    const char* value;
    std::size_t value_length;
  };
  // Pairs for the next WriteToArchive only, written after the held ones as
  // if appended by SetEventSpecificProperty, without being copied: `pairs`
  // and their texts stay valid until that write, which forgets them whatever
  // its outcome: written, they are released with the held ones; else they
  // are kept as the held ones are (copied in, as by KeepNextPairs). Not
  // counted by GetEventSpecificPropertyCount until then.
  void SetNextPairs(const PairText* pairs, short count) {
    next_pairs_ = pairs;
    next_pair_count_ = count;
  }
  // Copies the next pairs into the held ones (the pairs then held are as if
  // SetEventSpecificProperty had been called for each) and forgets them.
  void KeepNextPairs();

  // Tree links for the next WriteToArchive only, written in place of its
  // zero ParentOffset and PrevSiblingOffset (LastChildOffset stays 0), so
  // that a log file need not patch them in afterwards. Every WriteToArchive
  // forgets them, whatever its outcome.
  void SetNextLinks(long parent, long prev_sibling) {
    next_parent_ = parent;
    next_prev_sibling_ = prev_sibling;
  }

  // Grows both property arrays to capacity entries (never below the count:
  // QEL_ERR_NOT_SUPPORTED). QEL_ERR_NO_MEMORY when they cannot be allocated; nothing changes then.
  int ResizeSpecificArray(short capacity);
  // Releases all pairs; an empty list of capacity 10 remains (with the slots
  // and text storage kept for the next pairs).
  void ClearSpecificArrray();

  // The archive position at which the last successful start of
  // WriteToArchive began (0 before any).
  long GetRecordBeginLocationInArchive() const { return record_begin_location_; }

 private:
  // Where a pair's texts lie in texts_, and their lengths (terminators not
  // counted).
  struct PairSpan {
    std::size_t name_at = 0;
    long name_length = 0;
    std::size_t value_at = 0;
    long value_length = 0;
  };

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
  // The size of the record the held values and the next pairs make, texts
  // cut by the budget; notes whether no text is cut.
  long PlannedRecordSize();
  // f(pair) for each pair of the record: the held ones, then the next pairs.
  template <typename F>
  void ForEachPair(F f) const {
    for (int i = 0; i < property_count_; ++i) {
      const PairSpan& span = pairs_[i];
      f(PairText{texts_.data() + span.name_at, static_cast<std::size_t>(span.name_length),
                 texts_.data() + span.value_at, static_cast<std::size_t>(span.value_length)});
    }
    for (int i = 0; i < next_pair_count_; ++i) f(next_pairs_[i]);
  }
  int RecordPairCount() const { return property_count_ + next_pair_count_; }
  long DescriptionLength() const {
    return has_description_ ? static_cast<long>(description_.size()) - 1 : 0;
  }

  // Section encoders: each puts its section at `at` in the record being
  // composed, sets its offset (the distance from the record's first byte)
  // and returns the position after the section. The record buffer holds the
  // planned size, which bounds every section.
  char* WriteToArchive_Header(char* record, char* at, short* headerOffset);
  char* WriteToArchive_Result(char* record, char* at, short* resultOffset);
  char* WriteToArchive_SpecificProperty(char* record, char* at, short* specificPropertyOffset);
  char* WriteToArchive_BLOB(char* record, char* at, short* BLOBOffset);

  // WriteToArchive with the links given.
  int WriteRecord(CArchiveFile* archive, long parent, long prev_sibling);

  // Slots physically held for pairs (at least the capacity).
  bool ReservePairSlots(std::size_t slots);

  CLogDateTime start_;
  CLogDateTime end_;
  QEL_LOG_EVENT_CATEGORY category_ = QEL_CATEGORY_DEFAULT;
  QEL_LOG_EVENT_TYPE type_ = static_cast<QEL_LOG_EVENT_TYPE>(0);
  long record_index_ = 0;
  QEL_LOG_EVENT_RESULT result_ = QEL_RESULT_PASS;
  QEL_LOG_EVENT_FAILURE_REASON failure_reason_ = kDefaultFailureReason;
  bool has_description_ = false;
  ByteBuffer description_;  // the text and its terminator, when held
  short property_count_ = 0;
  short property_capacity_ = 0;
  std::unique_ptr<PairSpan[]> pairs_;
  std::size_t pair_slots_ = 0;
  ByteBuffer texts_;  // every pair's name and value, each terminated
  ByteBuffer blob_;
  short blob_length_ = 0;  // bytes held in blob_
  short blob_size_ = 0;
  long config_event_position_ = 0;
  long record_begin_location_ = 0;
  long text_budget_ = 0;
  bool texts_uncut_ = false;              // PlannedRecordSize: every text within the budget
  long next_parent_ = 0;                  // SetNextLinks
  const PairText* next_pairs_ = nullptr;  // SetNextPairs
  short next_pair_count_ = 0;
  long next_prev_sibling_ = 0;
  ByteBuffer record_;  // the record being composed
};

#endif  // FIXLOG_LOGLIB_EVENT_LOG_EVENT_STORAGE_WRITE_H_
