#include "loglib/event/log_event_storage_write.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <typeinfo>

#include "loglib/archive/archive_file.h"
#include "loglib/archive/archive_file_write.h"
#include "loglib/event/log_event_record.h"
#include "loglib/util/coding.h"
#include "loglib/util/result_codes.h"

namespace er = event_record;

namespace {

// Kept between records up to these sizes; larger storage is given back when
// the pairs are released.
constexpr std::size_t kKeptPairSlots = 1024;
constexpr std::size_t kKeptTextBytes = 64 * 1024;

// An enumeration value or count as the short the record holds: its low 16 bits.
short LowShort(long value) { return coding::ToShort(coding::ShortBits(value)); }

// Record field encoders: each puts its value at `at` and returns the
// position after it.
char* PutShort(char* at, long value) {
  coding::EncodeShort(at, value);
  return at + er::kShortSize;
}
char* PutLong(char* at, long value) {
  coding::EncodeLong(at, value);
  return at + er::kLongSize;
}
// The texts of a record are mostly a few bytes long: up to 16 they are
// copied by two fixed-size moves that may overlap (or byte by byte below 4),
// the same bytes as memcpy, none read outside the n given.
char* PutBytes(char* at, const char* bytes, long n) {
  if (n > 16) {
    std::memcpy(at, bytes, static_cast<std::size_t>(n));
  } else if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, bytes, 8);
    std::memcpy(&tail, bytes + n - 8, 8);
    std::memcpy(at, &head, 8);
    std::memcpy(at + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, bytes, 4);
    std::memcpy(&tail, bytes + n - 4, 4);
    std::memcpy(at, &head, 4);
    std::memcpy(at + n - 4, &tail, 4);
  } else {
    for (long i = 0; i < n; ++i) at[i] = bytes[i];
  }
  return at + n;
}

short OffsetIn(const char* record, const char* at) { return static_cast<short>(at - record); }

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
  has_description_ = false;
  description_.Clear();
  if (text == nullptr) return QEL_OK;
  if (!description_.Append(text, std::strlen(text) + 1)) return QEL_ERR_NO_MEMORY;
  has_description_ = true;
  return QEL_OK;
}

int CLogEventStorageWrite::SetEventSpecificProperty(const char* name, const char* value) {
  return SetEventSpecificProperty(name, name == nullptr ? 0 : std::strlen(name), value,
                                  value == nullptr ? 0 : std::strlen(value));
}

int CLogEventStorageWrite::SetEventSpecificProperty(const char* name, std::size_t name_length,
                                                    const char* value, std::size_t value_length) {
  if (property_count_ >= kMaxProperties) return QEL_ERR_NO_MEMORY;
  if (property_count_ >= property_capacity_) {
    const int rc = ResizeSpecificArray(static_cast<short>(property_capacity_ + kPropertyArrayStep));
    if (rc != QEL_OK) return QEL_ERR_NO_MEMORY;
  }
  PairSpan pair;
  pair.name_at = texts_.size();
  pair.name_length = static_cast<long>(name_length);
  pair.value_at = pair.name_at + name_length + 1;
  pair.value_length = static_cast<long>(value_length);
  // Both texts or neither: a failed growth leaves the held texts as they were.
  if (!texts_.Resize(pair.value_at + value_length + 1)) return QEL_ERR_NO_MEMORY;
  char* const texts = texts_.data();
  if (name_length > 0) std::memcpy(texts + pair.name_at, name, name_length);
  texts[pair.name_at + name_length] = '\0';
  if (value_length > 0) std::memcpy(texts + pair.value_at, value, value_length);
  texts[pair.value_at + value_length] = '\0';
  pairs_[property_count_] = pair;
  ++property_count_;
  return QEL_OK;
}

int CLogEventStorageWrite::SetBLOBData(const char* bytes, short length) {
  blob_.Clear();
  blob_length_ = 0;
  if (bytes == nullptr || length <= 0) return QEL_OK;
  if (!blob_.Append(bytes, static_cast<std::size_t>(length))) return QEL_ERR_NO_MEMORY;
  blob_length_ = length;
  return QEL_OK;
}

bool CLogEventStorageWrite::ReservePairSlots(std::size_t slots) {
  if (slots <= pair_slots_) return true;
  std::unique_ptr<PairSpan[]> grown(new (std::nothrow) PairSpan[slots]);
  if (grown == nullptr) return false;
  for (int i = 0; i < property_count_; ++i) grown[i] = pairs_[i];
  pairs_ = std::move(grown);
  pair_slots_ = slots;
  return true;
}

int CLogEventStorageWrite::ResizeSpecificArray(short capacity) {
  if (capacity < property_count_) return QEL_ERR_NOT_SUPPORTED;
  if (!ReservePairSlots(static_cast<std::size_t>(capacity))) return QEL_ERR_NO_MEMORY;
  property_capacity_ = capacity;
  return QEL_OK;
}

void CLogEventStorageWrite::ClearSpecificArrray() {
  property_count_ = 0;
  property_capacity_ = 0;
  texts_.Clear();
  if (texts_.capacity() > kKeptTextBytes) texts_.Release();
  if (pair_slots_ > kKeptPairSlots) {
    pairs_.reset();
    pair_slots_ = 0;
  }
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

long CLogEventStorageWrite::PlannedRecordSize() {
  const int pairs = RecordPairCount();
  const long fixed = er::kFixedPartSize + er::kHeaderSize + er::kResultFixedSize +
                     er::kPropertyCountSize + pairs * 2L * er::kShortSize + er::kBlobSizeSize +
                     (blob_size_ > 0 ? blob_size_ : 0);
  // All texts within the budget: none is cut, and the plan is their lengths.
  long texts = DescriptionLength();
  ForEachPair([&texts](const PairText& pair) {
    texts += static_cast<long>(pair.name_length + pair.value_length);
  });
  texts_uncut_ = kTextBudgetStart + texts <= kTextBudgetLimit;
  if (texts_uncut_) return fixed + texts;

  long budget = kTextBudgetStart;
  long size = fixed + PlanDescription(DescriptionLength(), &budget);
  ForEachPair([&budget, &size](const PairText& pair) {
    const PairPlan plan = PlanPair(static_cast<long>(pair.name_length),
                                   static_cast<long>(pair.value_length), &budget);
    size += plan.NameSize() + plan.ValueSize();
  });
  return size;
}

// --- Writing -------------------------------------------------------------------

int CLogEventStorageWrite::WriteToArchive(CArchiveFile* archive) {
  const long parent = next_parent_;
  const long prev_sibling = next_prev_sibling_;
  next_parent_ = next_prev_sibling_ = 0;
  const int rc = WriteRecord(archive, parent, prev_sibling);
  // Lent pairs are the record's: written, they go as the held ones go; else
  // they are kept as the held ones are.
  if (rc != QEL_OK) KeepNextPairs();
  next_pairs_ = nullptr;
  next_pair_count_ = 0;
  return rc;
}

void CLogEventStorageWrite::KeepNextPairs() {
  const PairText* pairs = next_pairs_;
  const short count = next_pair_count_;
  next_pairs_ = nullptr;
  next_pair_count_ = 0;
  for (short i = 0; i < count; ++i) {
    if (SetEventSpecificProperty(pairs[i].name, pairs[i].name_length, pairs[i].value,
                                 pairs[i].value_length) != QEL_OK) {
      return;
    }
  }
}

int CLogEventStorageWrite::WriteRecord(CArchiveFile* archive, long parent, long prev_sibling) {
  if (archive == nullptr) return QEL_ERR_NULL_ARGUMENT;
  if (!archive->IsFileOpen()) return QEL_ERR_NOT_OPEN;
  // Refuse what cannot be written whole before writing anything.
  const long planned = PlannedRecordSize();
  if (blob_size_ < 0 || blob_size_ > blob_length_ || planned > er::kMaxRecordSize) {
    return QEL_ERR_DAMAGED_RECORD;
  }
  const long begin = archive->GetCurrentPosition();
  if (begin < 0) return QEL_ERR_SHORT_TRANSFER;
  // A log file's writer takes the record into its window where it can (the
  // same bytes reach the file); else it is composed here and written.
  CArchiveFileWrite* in_place = typeid(*archive) == typeid(CArchiveFileWrite)
                                    ? static_cast<CArchiveFileWrite*>(archive)
                                    : nullptr;
  char* record = nullptr;
  if (in_place != nullptr) {
    int rc = QEL_OK;
    record = in_place->ReserveAppend(static_cast<std::size_t>(planned), &rc);
    if (rc != QEL_OK) return rc;
  }
  if (record == nullptr) {
    in_place = nullptr;
    if (!record_.Resize(static_cast<std::size_t>(planned))) return QEL_ERR_NO_MEMORY;
    record = record_.data();
  }

  // Sections first, the fixed part once their offsets are known. The links
  // are those given, else 0 for the log file.
  text_budget_ = kTextBudgetStart;
  short offsets[4] = {};
  char* at = record + er::kFixedPartSize;
  at = WriteToArchive_Header(record, at, &offsets[0]);
  at = WriteToArchive_Result(record, at, &offsets[1]);
  at = WriteToArchive_SpecificProperty(record, at, &offsets[2]);
  at = WriteToArchive_BLOB(record, at, &offsets[3]);
  if (at - record != planned) return QEL_ERR_DAMAGED_RECORD;  // the plan and the sections disagree

  char* fixed = PutShort(record + er::kEventSizeAt, planned);
  fixed = PutLong(fixed, parent);
  fixed = PutLong(fixed, prev_sibling);
  fixed = PutLong(fixed, 0);
  fixed = PutLong(fixed, config_event_position_);
  for (const short offset : offsets) fixed = PutShort(fixed, offset);

  if (in_place != nullptr) {
    in_place->CommitAppend(static_cast<std::size_t>(planned));
  } else {
    const int rc = archive->Write(record, static_cast<int>(planned));
    if (rc != QEL_OK) return rc;
  }
  // The next record follows this one. A position elsewhere would let the
  // next record overwrite this one, so it is reported.
  if (archive->GetCurrentPosition() != begin + planned) return QEL_ERR_SHORT_TRANSFER;

  ClearSpecificArrray();
  record_begin_location_ = begin;
  return QEL_OK;
}

char* CLogEventStorageWrite::WriteToArchive_Header(char* record, char* at, short* headerOffset) {
  *headerOffset = OffsetIn(record, at);
  long start = 0;
  long end = 0;
  CLogDateTime::ConvertToTimeTs(&start_, &start, &end_, &end);
  at = PutLong(at, start);
  at = PutShort(at, LowShort(category_));
  at = PutShort(at, LowShort(type_));
  at = PutLong(at, record_index_);
  return PutLong(at, end);
}

char* CLogEventStorageWrite::WriteToArchive_Result(char* record, char* at, short* resultOffset) {
  *resultOffset = OffsetIn(record, at);
  at = PutShort(at, LowShort(result_));
  at = PutShort(at, LowShort(failure_reason_));
  const long length = PlanDescription(DescriptionLength(), &text_budget_);
  at = PutShort(at, length);
  return PutBytes(at, description_.data(), length);
}

char* CLogEventStorageWrite::WriteToArchive_SpecificProperty(char* record, char* at,
                                                             short* specificPropertyOffset) {
  *specificPropertyOffset = OffsetIn(record, at);
  at = PutShort(at, RecordPairCount());
  if (texts_uncut_) {
    ForEachPair([&at](const PairText& pair) {
      at = PutShort(at, static_cast<long>(pair.name_length));
      at = PutBytes(at, pair.name, static_cast<long>(pair.name_length));
      at = PutShort(at, static_cast<long>(pair.value_length));
      at = PutBytes(at, pair.value, static_cast<long>(pair.value_length));
    });
    return at;
  }
  ForEachPair([this, &at](const PairText& pair) {
    const PairPlan plan = PlanPair(static_cast<long>(pair.name_length),
                                   static_cast<long>(pair.value_length), &text_budget_);
    at = PutShort(at, plan.NameSize());
    at = plan.name_is_marker ? PutBytes(at, kTruncationMarker, kTruncationMarkerLength)
                             : PutBytes(at, pair.name, plan.name_length);
    at = PutShort(at, plan.ValueSize());
    at = PutBytes(at, pair.value, plan.value_length);
    if (plan.value_marker) at = PutBytes(at, kTruncationMarker, kTruncationMarkerLength);
  });
  return at;
}

char* CLogEventStorageWrite::WriteToArchive_BLOB(char* record, char* at, short* BLOBOffset) {
  *BLOBOffset = OffsetIn(record, at);
  at = PutShort(at, blob_size_);
  return PutBytes(at, blob_.data(), blob_size_);
}
