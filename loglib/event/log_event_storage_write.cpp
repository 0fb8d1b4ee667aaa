#include "loglib/event/log_event_storage_write.h"

#include <cstring>
#include <new>

#include "loglib/archive/archive_file.h"
#include "loglib/event/log_event_record.h"
#include "loglib/util/coding.h"
#include "loglib/util/result_codes.h"

namespace er = event_record;

namespace {

using Strings = std::unique_ptr<std::unique_ptr<char[]>[]>;

// A copy of the n bytes at text followed by a zero byte; null when it
// cannot be allocated.
std::unique_ptr<char[]> CopyBytes(const char* text, std::size_t n) {
  std::unique_ptr<char[]> copy(new (std::nothrow) char[n + 1]);
  if (copy != nullptr) {
    if (n > 0) std::memcpy(copy.get(), text, n);
    copy[n] = '\0';
  }
  return copy;
}

std::unique_ptr<char[]> CopyText(const char* text) {
  if (text == nullptr) text = "";
  return CopyBytes(text, std::strlen(text));
}

Strings NewStrings(short capacity) {
  return Strings(new (std::nothrow) std::unique_ptr<char[]>[static_cast<std::size_t>(capacity)]);
}

long Length(const char* text) { return text == nullptr ? 0 : static_cast<long>(std::strlen(text)); }

// An enumeration value or count as the short the record holds: its low 16 bits.
short LowShort(long value) { return coding::ToShort(coding::ShortBits(value)); }

}  // namespace

CLogEventStorageWrite::CLogEventStorageWrite() : start_(0, 0, 0, 0, 0, 0), end_(0, 0, 0, 0, 0, 0) {
  ClearSpecificArrray();
}

CLogEventStorageWrite::~CLogEventStorageWrite() = default;

void CLogEventStorageWrite::SetStartDateTime(CLogDateTime* value) {
  if (value != nullptr) start_.Copy(value);
}

void CLogEventStorageWrite::SetEndDateTime(CLogDateTime* value) {
  if (value != nullptr) end_.Copy(value);
}

int CLogEventStorageWrite::SetFailureDescription(const char* text) {
  description_.reset();
  if (text == nullptr) return QEL_OK;
  description_ = CopyText(text);
  return description_ != nullptr ? QEL_OK : QEL_ERR_NO_MEMORY;
}

int CLogEventStorageWrite::SetEventSpecificProperty(const char* name, const char* value) {
  if (property_count_ >= kMaxProperties) return QEL_ERR_NO_MEMORY;
  if (property_count_ >= property_capacity_) {
    const int rc = ResizeSpecificArray(static_cast<short>(property_capacity_ + kPropertyArrayStep));
    if (rc != QEL_OK) return QEL_ERR_NO_MEMORY;
  }
  std::unique_ptr<char[]> name_copy = CopyText(name);
  std::unique_ptr<char[]> value_copy = CopyText(value);
  if (name_copy == nullptr || value_copy == nullptr) return QEL_ERR_NO_MEMORY;
  names_[property_count_] = std::move(name_copy);
  values_[property_count_] = std::move(value_copy);
  ++property_count_;
  return QEL_OK;
}

int CLogEventStorageWrite::SetBLOBData(const char* bytes, short length) {
  blob_.reset();
  blob_length_ = 0;
  if (bytes == nullptr || length <= 0) return QEL_OK;
  blob_ = CopyBytes(bytes, static_cast<std::size_t>(length));
  if (blob_ == nullptr) return QEL_ERR_NO_MEMORY;
  blob_length_ = length;
  return QEL_OK;
}

int CLogEventStorageWrite::ResizeSpecificArray(short capacity) {
  if (capacity < property_count_) return QEL_ERR_NOT_SUPPORTED;
  Strings names = NewStrings(capacity);
  Strings values = NewStrings(capacity);
  if (names == nullptr || values == nullptr) return QEL_ERR_NO_MEMORY;
  // The strings move over; the old arrays go.
  for (int i = 0; i < property_count_; ++i) {
    names[i] = std::move(names_[i]);
    values[i] = std::move(values_[i]);
  }
  names_ = std::move(names);
  values_ = std::move(values);
  property_capacity_ = capacity;
  return QEL_OK;
}

void CLogEventStorageWrite::ClearSpecificArrray() {
  names_.reset();
  values_.reset();
  property_count_ = 0;
  property_capacity_ = 0;
  // Without memory the list stays of capacity 0; the next pair grows it.
  ResizeSpecificArray(kPropertyArrayStep);
}

// --- Text budget ---------------------------------------------------------------

long CLogEventStorageWrite::PlanDescription(long length, long* budget) {
  if (*budget + length > kTextBudgetLimit) length = kTextBudgetLimit - *budget;
  if (length < 0) length = 0;
  *budget += length;
  return length;
}

CLogEventStorageWrite::PairPlan CLogEventStorageWrite::PlanPair(long n, long v, long* budget) {
  PairPlan plan;
  const long b = *budget;
  long extra = 0;
  if (b + n + v <= kTextBudgetLimit) {
    plan.name_length = n;
    plan.value_length = v;
  } else if (b + n > kTextBudgetLimit) {
    // The name does not fit: cut it (or mark it); the marker is the value.
    const long room = kTextBudgetLimit - b;
    if (room <= 0) {
      plan.name_is_marker = true;
    } else {
      plan.name_length = room;
    }
    plan.value_marker = true;
  } else {
    // The name fits, the value does not: cut it and mark it.
    plan.name_length = n;
    plan.value_length = kTextBudgetLimit - b - n;
    plan.value_marker = true;
    extra = kTruncationMarkerLength;
  }
  *budget += plan.NameSize() + plan.ValueSize() + extra;
  return plan;
}

long CLogEventStorageWrite::PlannedRecordSize() const {
  long budget = kTextBudgetStart;
  long size = er::kFixedPartSize + er::kHeaderSize + er::kResultFixedSize;
  size += PlanDescription(Length(description_.get()), &budget);
  size += er::kPropertyCountSize;
  for (int i = 0; i < property_count_; ++i) {
    const PairPlan plan = PlanPair(Length(names_[i].get()), Length(values_[i].get()), &budget);
    size += 2 * er::kShortSize + plan.NameSize() + plan.ValueSize();
  }
  size += er::kBlobSizeSize + (blob_size_ > 0 ? blob_size_ : 0);
  return size;
}

// --- Writing -------------------------------------------------------------------

int CLogEventStorageWrite::WriteToArchive(CArchiveFile* archive) {
  if (archive == nullptr) return QEL_ERR_NULL_ARGUMENT;
  if (!archive->IsFileOpen()) return QEL_ERR_NOT_OPEN;
  // Refuse what cannot be written whole before writing anything.
  const long planned = PlannedRecordSize();
  if (blob_size_ < 0 || blob_size_ > blob_length_ || planned > er::kMaxRecordSize) {
    return QEL_ERR_DAMAGED_RECORD;
  }

  const long begin = archive->GetCurrentPosition();
  if (begin < 0) return QEL_ERR_SHORT_TRANSFER;
  text_budget_ = kTextBudgetStart;

  // Placeholders for the fixed part: EventSize, the three links,
  // ConfigEventPosition, the four section offsets.
  static const char kZeros[er::kFixedPartSize] = {};
  short zero = 0;
  int rc = archive->WriteShort(&zero);
  if (rc == QEL_OK) rc = archive->Write(kZeros, 3 * er::kLongSize);
  if (rc == QEL_OK) rc = archive->Write(kZeros, er::kLongSize);
  if (rc == QEL_OK) rc = archive->Write(kZeros, 4 * er::kShortSize);
  if (rc != QEL_OK) return rc;

  short offsets[4] = {};
  rc = WriteToArchive_Header(archive, begin, &offsets[0]);
  if (rc == QEL_OK) rc = WriteToArchive_Result(archive, begin, &offsets[1]);
  if (rc == QEL_OK) rc = WriteToArchive_SpecificProperty(archive, begin, &offsets[2]);
  if (rc == QEL_OK) rc = WriteToArchive_BLOB(archive, begin, &offsets[3]);
  if (rc != QEL_OK) return rc;

  const long end = archive->GetCurrentPosition();
  if (end - begin != planned) return QEL_ERR_DAMAGED_RECORD;

  // Patch the fixed part, leaving the links to the log file.
  rc = archive->ChangePositionFromBeginPos(begin);
  if (rc != QEL_OK) return rc;
  short size = static_cast<short>(end - begin);
  rc = archive->WriteShort(&size);
  if (rc == QEL_OK) rc = archive->ChangePositionFromCurrentPos(3 * er::kLongSize);
  long config = config_event_position_;
  if (rc == QEL_OK) rc = archive->WriteLong(&config);
  for (short& offset : offsets) {
    if (rc == QEL_OK) rc = archive->WriteShort(&offset);
  }
  if (rc != QEL_OK) return rc;

  // The next record follows this one. A failed move would let the next
  // record overwrite this one, so it is reported.
  rc = archive->ChangePositionFromBeginPos(end);
  if (rc != QEL_OK) return rc;

  ClearSpecificArrray();
  record_begin_location_ = begin;
  return QEL_OK;
}

int CLogEventStorageWrite::WriteToArchive_Header(CArchiveFile* archive, long begin,
                                                 short* headerOffset) {
  *headerOffset = static_cast<short>(archive->GetCurrentPosition() - begin);
  long start_time = start_.ConvertToTimeT();
  short category = LowShort(category_);
  short type = LowShort(type_);
  long record_index = record_index_;
  long end_time = end_.ConvertToTimeT();
  int rc = archive->WriteLong(&start_time);
  if (rc == QEL_OK) rc = archive->WriteShort(&category);
  if (rc == QEL_OK) rc = archive->WriteShort(&type);
  if (rc == QEL_OK) rc = archive->WriteLong(&record_index);
  if (rc == QEL_OK) rc = archive->WriteLong(&end_time);
  return rc;
}

int CLogEventStorageWrite::WriteToArchive_Result(CArchiveFile* archive, long begin,
                                                 short* resultOffset) {
  *resultOffset = static_cast<short>(archive->GetCurrentPosition() - begin);
  short result = LowShort(result_);
  short reason = LowShort(failure_reason_);
  const long length = PlanDescription(Length(description_.get()), &text_budget_);
  short length_field = static_cast<short>(length);
  int rc = archive->WriteShort(&result);
  if (rc == QEL_OK) rc = archive->WriteShort(&reason);
  if (rc == QEL_OK) rc = archive->WriteShort(&length_field);
  if (rc == QEL_OK && length > 0) rc = archive->Write(description_.get(), static_cast<int>(length));
  return rc;
}

int CLogEventStorageWrite::WriteToArchive_SpecificProperty(CArchiveFile* archive, long begin,
                                                           short* specificPropertyOffset) {
  *specificPropertyOffset = static_cast<short>(archive->GetCurrentPosition() - begin);
  short count = property_count_;
  int rc = archive->WriteShort(&count);
  for (int i = 0; i < property_count_ && rc == QEL_OK; ++i) {
    const char* name = names_[i].get();
    const char* value = values_[i].get();
    const PairPlan plan = PlanPair(Length(name), Length(value), &text_budget_);
    short name_size = static_cast<short>(plan.NameSize());
    short value_size = static_cast<short>(plan.ValueSize());
    rc = archive->WriteShort(&name_size);
    if (rc != QEL_OK) break;
    rc = plan.name_is_marker ? archive->Write(kTruncationMarker, kTruncationMarkerLength)
                             : archive->Write(name, static_cast<int>(plan.name_length));
    if (rc == QEL_OK) rc = archive->WriteShort(&value_size);
    if (rc == QEL_OK) rc = archive->Write(value, static_cast<int>(plan.value_length));
    if (rc == QEL_OK && plan.value_marker) {
      rc = archive->Write(kTruncationMarker, kTruncationMarkerLength);
    }
  }
  return rc;
}

int CLogEventStorageWrite::WriteToArchive_BLOB(CArchiveFile* archive, long begin,
                                               short* BLOBOffset) {
  *BLOBOffset = static_cast<short>(archive->GetCurrentPosition() - begin);
  short size = blob_size_;
  int rc = archive->WriteShort(&size);
  if (rc == QEL_OK && size > 0) rc = archive->Write(blob_.get(), size);
  return rc;
}
