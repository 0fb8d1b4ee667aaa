#include "loglib/event/log_event_storage_read.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <typeinfo>

#include "loglib/archive/archive_file.h"
#include "loglib/archive/archive_file_read_memory_map.h"
#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_date_time.h"
#include "loglib/event/log_event_record.h"
#include "loglib/util/coding.h"
#include "loglib/util/result_codes.h"

namespace er = event_record;

namespace {

// Bounded copy (strncpy): up to `length` bytes, stopping after the text's
// terminator and zero-filling the rest; a text of `length` or more
// characters fills the buffer without a terminator.
void BoundedCopy(char* buffer, int length, const char* text) {
  if (buffer == nullptr || length <= 0) return;
  std::strncpy(buffer, text, static_cast<std::size_t>(length));
}

void Empty(char* buffer, int length) {
  if (buffer != nullptr && length > 0) buffer[0] = '\0';
}

}  // namespace

CLogEventStorageRead::CLogEventStorageRead() = default;

CLogEventStorageRead::~CLogEventStorageRead() = default;

void CLogEventStorageRead::Forget() {
  record_size_ = 0;
  record_bytes_ = nullptr;
  owns_copy_ = 0;  // the copy's storage stays for the next record
  for (short& offset : section_offsets_) offset = 0;
  pairs_known_ = 0;
  // The state word stays held (it is only an int): the next record of the
  // same mapping keeps it without taking it again. Without a record nothing
  // reads it.
  record_read_ = 0;
}

int CLogEventStorageRead::ReadFromArchive(CArchiveFile* archive) {
  Forget();
  if (archive == nullptr) return QEL_ERR_NULL_ARGUMENT;
  const QEL_LOG_FILE_MODE mode = archive->GetMode();
  if (mode != QEL_LOG_FILE_READ_STREAM && mode != QEL_LOG_FILE_UPDATE_MAPPED &&
      mode != QEL_LOG_FILE_READ_MAPPED) {
    return QEL_ERR_NOT_SUPPORTED;
  }
  if (!archive->IsFileOpen()) return QEL_ERR_NOT_OPEN;
  if (archive->IsEndOfFile()) return QEL_ERR_NO_MORE_EVENTS;

  begin_ = archive->GetCurrentPosition();
  int rc = QEL_OK;
  if (mode == QEL_LOG_FILE_READ_STREAM) {
    rc = ReadStream(archive, begin_);
  } else {
    // Only the mapped reader can tell whether the record's bytes are mapped,
    // and only it has a map state word that may outlive it. The exact type
    // is checked first: it is the archive of every mapped log, and comparing
    // types costs less than a cast through the hierarchy.
    auto* map = typeid(*archive) == typeid(CArchiveFileReadMemoryMap)
                    ? static_cast<CArchiveFileReadMemoryMap*>(archive)
                    : dynamic_cast<CArchiveFileReadMemoryMap*>(archive);
    rc = map == nullptr ? QEL_ERR_NOT_SUPPORTED : ReadMapped(map, begin_);
  }
  if (rc != QEL_OK) {
    Forget();
    return rc;
  }
  record_read_ = 1;
  return QEL_OK;
}

int CLogEventStorageRead::ReadFromMapping(CArchiveFileReadMemoryMap* map) {
  const QEL_LOG_FILE_MODE mode = map->MappedMode();
  if (mode != QEL_LOG_FILE_UPDATE_MAPPED && mode != QEL_LOG_FILE_READ_MAPPED) {
    return ReadFromArchive(map);
  }
  if (!map->IsMappedOpen() || map->IsAtEnd()) {
    Forget();
    return map->IsMappedOpen() ? QEL_ERR_NO_MORE_EVENTS : QEL_ERR_NOT_OPEN;
  }
  // What Forget() would clear and a taken record does not set again: the
  // record's size, bytes, section offsets and pair starts are all set below
  // before a success, and a failure forgets everything.
  record_read_ = 0;
  owns_copy_ = 0;
  begin_ = map->Position();
  // Not at the end: the record's size field lies inside the mapping.
  const int rc = ReadMappedRecord(map, begin_);
  if (rc != QEL_OK) {
    Forget();
    return rc;
  }
  record_read_ = 1;
  return QEL_OK;
}

int CLogEventStorageRead::ReadMapped(CArchiveFileReadMemoryMap* map, long begin) {
  if (!map->IsInsideMapping(begin, er::kShortSize)) return QEL_ERR_DAMAGED_RECORD;
  return ReadMappedRecord(map, begin);
}

__attribute__((always_inline)) inline int CLogEventStorageRead::ReadMappedRecord(
    CArchiveFileReadMemoryMap* map, long begin) {
  // In place: the position is the address of the record's first byte.
  const std::optional<coding::ByteOrder> order = map->GetRecordByteOrder();
  if (!order) return QEL_ERR_DAMAGED_RECORD;  // the log's start record fits no order
  little_endian_ = *order == coding::ByteOrder::kLittle ? 1 : 0;
  char* bytes = reinterpret_cast<char*>(static_cast<std::uintptr_t>(begin));
  const short size = ReadShortFromMemory(bytes + er::kEventSizeAt);
  if (size < er::kFixedPartSize || !map->IsInsideMapping(begin, size)) {
    return QEL_ERR_DAMAGED_RECORD;
  }
  record_bytes_ = bytes;
  record_size_ = size;
  if (!map->IsSharedMapState(map_state_)) {
    map_state_ = map->GetSharedMapState();
    map_state_word_ = map_state_.get();
  }
  return TakeSections() ? QEL_OK : QEL_ERR_DAMAGED_RECORD;
}

int CLogEventStorageRead::ReadStream(CArchiveFile* archive, long begin) {
  // The archive holds the log's order (big-endian, as the writer writes,
  // until its log file sets another).
  const std::optional<coding::ByteOrder> order = archive->GetRecordByteOrder();
  if (!order) return QEL_ERR_DAMAGED_RECORD;  // the log's start record fits no order
  little_endian_ = *order == coding::ByteOrder::kLittle ? 1 : 0;
  int rc = archive->ChangePositionFromCurrentPos(0);
  if (rc != QEL_OK) return rc;
  short size = 0;
  rc = archive->ReadShort(&size);
  if (rc != QEL_OK) return rc;
  rc = archive->ChangePositionFromBeginPos(begin);
  if (rc != QEL_OK) return rc;

  // The size is trusted only as far as the file reaches; the position stays
  // on the record's first byte when it is refused.
  const long file_size = archive->GetArchiveFileSize();
  if (size < er::kFixedPartSize || begin < 0 || file_size < begin || file_size - begin < size) {
    return QEL_ERR_DAMAGED_RECORD;
  }
  if (!copy_.Resize(static_cast<std::size_t>(size))) return QEL_ERR_NO_MEMORY;
  rc = archive->Read(copy_.data(), size);
  if (rc != QEL_OK) return rc;

  record_bytes_ = copy_.data();
  record_size_ = size;
  owns_copy_ = 1;
  // The reader's own state word; a stream sets it to 0 and never changes it.
  std::shared_ptr<int> own_state = std::make_shared<int>(0);
  int* state = own_state.get();
  archive->GetFileMapHandlePtr(state);
  map_state_ = std::move(own_state);
  map_state_word_ = map_state_.get();
  return TakeSections() ? QEL_OK : QEL_ERR_DAMAGED_RECORD;
}

bool CLogEventStorageRead::RecordLaysOut(const char* bytes, long available, coding::ByteOrder order,
                                         long* size, long* type) {
  // The read's checks, on bytes that are only looked at (no reader made,
  // nothing allocated for the pairs).
  er::RecordFields fields;
  if (!ReadSpan(bytes, available, order, &fields)) return false;
  if (size != nullptr) *size = fields.size;
  if (type != nullptr) *type = fields.type;
  return true;
}

namespace {

// The checks of a read over a record of `size` bytes (at least a fixed
// part), the order fixed at compile time so that every field is decoded
// inline. On success the four section offsets are in offsets[] and the
// record offsets of the first pairs in the table (as many as it holds),
// their number in *known.
template <bool kLittle>
struct RecordCheck {
  static short Short(const char* p) {
    return kLittle ? coding::ToShort(coding::DecodeLittle16(p)) : coding::DecodeShort(p);
  }

  // The text at `at` (never negative: a section offset, checked, plus what
  // the texts before took): its short length and its bytes inside the
  // record; *at goes past it. False when it does not fit: the test of
  // event_record::TakeText.
  static bool SkipText(const char* r, long size, long* at) {
    const long a = *at;
    if (a > size - er::kShortSize) return false;
    const long n = Short(r + a);
    // A negative length is a huge one here.
    if (static_cast<unsigned long>(n) > static_cast<unsigned long>(size - a - er::kShortSize)) {
      return false;
    }
    *at = a + er::kShortSize + n;
    return true;
  }

  // The section offset at `field` is not negative and its `n` fixed bytes
  // lie inside the record (a negative offset is a huge one here).
  static bool TakeSection(const char* r, long size, int field, long n, short* offset) {
    *offset = Short(r + field);
    return static_cast<unsigned long>(static_cast<long>(*offset)) <=
           static_cast<unsigned long>(size - n);
  }

  template <typename Table>
  static bool Sections(const char* r, long size, short* offsets, Table& table, int* known) {
    if (!TakeSection(r, size, er::kHeaderOffsetAt, er::kHeaderSize, &offsets[0]) ||
        !TakeSection(r, size, er::kResultOffsetAt, er::kResultFixedSize, &offsets[1]) ||
        !TakeSection(r, size, er::kSpecificPropertyOffsetAt, er::kPropertyCountSize, &offsets[2]) ||
        !TakeSection(r, size, er::kBlobOffsetAt, er::kBlobSizeSize, &offsets[3])) {
      return false;
    }
    long at = offsets[1] + er::kFailureDescriptionSizeAt;
    if (!SkipText(r, size, &at)) return false;
    at = offsets[3];
    if (!SkipText(r, size, &at)) return false;
    return Pairs(r, size, offsets[2], table, known);
  }

  // Every pair inside the record; the count cannot be negative, and a count
  // whose pairs cannot fit (each takes at least its two sizes) is refused
  // before any is walked.
  template <typename Table>
  static bool Pairs(const char* r, long size, long section, Table& table, int* known) {
    const short count = Short(r + section);
    long at = section + er::kPropertyCountSize;
    // Each pair takes at least its two sizes; a negative count is a huge one.
    if (static_cast<unsigned long>(static_cast<long>(count)) * (2 * er::kShortSize) >
        static_cast<unsigned long>(size - at)) {
      return false;
    }
    int32_t* starts = table.Grow(count);
    const int capacity = table.capacity();
    const int remembered = count < capacity ? count : capacity;
    int i = 0;
    for (; i < remembered; ++i) {
      starts[i] = static_cast<int32_t>(at);
      if (!SkipText(r, size, &at) || !SkipText(r, size, &at)) {
        *known = i + 1;
        return false;
      }
    }
    *known = remembered;
    for (; i < count; ++i) {
      if (!SkipText(r, size, &at) || !SkipText(r, size, &at)) return false;
    }
    return true;
  }
};

// The reader's table of pair starts, grown for a record's count when it is
// smaller; when it cannot grow, only the starts that fit are remembered.
class PairTable {
 public:
  PairTable(std::unique_ptr<int32_t[]>* starts, int* capacity)
      : starts_(starts), capacity_(capacity) {}
  int32_t* Grow(short count) {
    if (count > *capacity_) {
      int32_t* grown = new (std::nothrow) int32_t[static_cast<std::size_t>(count)];
      if (grown != nullptr) {
        starts_->reset(grown);
        *capacity_ = count;
      }
    }
    return starts_->get();
  }
  int capacity() const { return *capacity_; }

 private:
  std::unique_ptr<int32_t[]>* starts_;
  int* capacity_;
};

}  // namespace

__attribute__((always_inline)) inline bool CLogEventStorageRead::TakeSections() {
  PairTable table(&pair_starts_, &pair_capacity_);
  int known = 0;
  const bool ok = little_endian_ ? RecordCheck<true>::Sections(record_bytes_, record_size_,
                                                               section_offsets_, table, &known)
                                 : RecordCheck<false>::Sections(record_bytes_, record_size_,
                                                                section_offsets_, table, &known);
  pairs_known_ = known;
  return ok;
}

namespace {

// Pair starts are not kept by a field read.
struct IgnorePairs {
  int32_t* Grow(short) { return nullptr; }
  int capacity() const { return 0; }
};

// kAll false: the record's place, size, type and BLOB only.
template <bool kLittle, bool kAll>
bool ReadFieldsIn(const char* bytes, long available, er::RecordFields* f) {
  using Check = RecordCheck<kLittle>;
  if (bytes == nullptr || available < er::kShortSize) return false;
  const short size = Check::Short(bytes + er::kEventSizeAt);
  if (size < er::kFixedPartSize || size > available) return false;
  short offsets[4];
  IgnorePairs ignore;
  int known = 0;
  if (!Check::Sections(bytes, size, offsets, ignore, &known)) return false;
  const auto long_at = [bytes](long at) {
    return kLittle ? coding::ToLong(coding::DecodeLittle32(bytes + at))
                   : coding::DecodeLong(bytes + at);
  };
  const char* header = bytes + offsets[0];
  const char* result = bytes + offsets[1];
  f->record = bytes;
  f->size = size;
  f->type = Check::Short(header + er::kEventTypeAt);
  f->blob_size = Check::Short(bytes + offsets[3]);
  f->blob = bytes + offsets[3] + er::kBlobSizeSize;
  if (!kAll) return true;
  f->category = Check::Short(header + er::kEventCategoryAt);
  f->start_time = long_at(offsets[0] + er::kStartTimeAt);
  f->end_time = long_at(offsets[0] + er::kEndTimeAt);
  f->record_index = long_at(offsets[0] + er::kRecordIndexAt);
  f->result = Check::Short(result + er::kResultAt);
  f->failure_reason = Check::Short(result + er::kFailureReasonAt);
  f->description_length = Check::Short(result + er::kFailureDescriptionSizeAt);
  f->description = result + er::kResultFixedSize;
  f->property_count = Check::Short(bytes + offsets[2]);
  f->first_pair_at = offsets[2] + er::kPropertyCountSize;
  return true;
}

}  // namespace

bool CLogEventStorageRead::ReadFields(const char* bytes, long available, coding::ByteOrder order,
                                      er::RecordFields* fields) {
  return order == coding::ByteOrder::kLittle ? ReadFieldsIn<true, true>(bytes, available, fields)
                                             : ReadFieldsIn<false, true>(bytes, available, fields);
}

bool CLogEventStorageRead::ReadSpan(const char* bytes, long available, coding::ByteOrder order,
                                    er::RecordFields* fields) {
  return order == coding::ByteOrder::kLittle ? ReadFieldsIn<true, false>(bytes, available, fields)
                                             : ReadFieldsIn<false, false>(bytes, available, fields);
}

bool CLogEventStorageRead::FindFieldProperty(const er::RecordFields& f, coding::ByteOrder order,
                                             const char* name, int name_length, const char** value,
                                             int* value_length) {
  const auto decode = [order](const char* p) { return coding::DecodeShort(p, order); };
  long at = f.first_pair_at;
  for (int i = 0; i < f.property_count; ++i) {
    long name_at = 0, name_size = 0, value_at = 0, value_size = 0;
    if (!er::TakeText(f.record, f.size, decode, &at, &name_at, &name_size) ||
        !er::TakeText(f.record, f.size, decode, &at, &value_at, &value_size)) {
      return false;
    }
    // The stored name as a terminated string: up to its first zero byte.
    const char* stored = f.record + name_at;
    const void* zero = std::memchr(stored, '\0', static_cast<std::size_t>(name_size));
    const long length = zero == nullptr ? name_size : static_cast<const char*>(zero) - stored;
    if (length == name_length && std::memcmp(stored, name, static_cast<std::size_t>(length)) == 0) {
      *value = f.record + value_at;
      *value_length = static_cast<int>(value_size);
      return true;
    }
  }
  return false;
}

bool CLogEventStorageRead::TakeFieldPair(const er::RecordFields& f, coding::ByteOrder order,
                                         long* at, FieldText* name, FieldText* value) {
  const auto decode = [order](const char* p) { return coding::DecodeShort(p, order); };
  long name_at = 0, name_size = 0, value_at = 0, value_size = 0;
  if (!er::TakeText(f.record, f.size, decode, at, &name_at, &name_size) ||
      !er::TakeText(f.record, f.size, decode, at, &value_at, &value_size)) {
    return false;
  }
  name->bytes = f.record + name_at;
  name->length = static_cast<int>(name_size);
  value->bytes = f.record + value_at;
  value->length = static_cast<int>(value_size);
  return true;
}

bool CLogEventStorageRead::Fits(long at, long n) const {
  return at >= 0 && n >= 0 && at <= record_size_ && n <= record_size_ - at;
}

bool CLogEventStorageRead::TakeText(long* at, Text* text) const {
  long text_at = 0, length = 0;
  const auto decode = [this](const char* p) { return ReadShortFromMemory(p); };
  if (!er::TakeText(record_bytes_, record_size_, decode, at, &text_at, &length)) return false;
  text->bytes = record_bytes_ + text_at;
  text->length = static_cast<int>(length);
  return true;
}

long CLogEventStorageRead::SectionLong(Section section, int at) const {
  return ReadLongFromMemory(record_bytes_ + section_offsets_[section] + at);
}

bool CLogEventStorageRead::Pair(int index, Text* name, Text* value) const {
  // The walk starts at the nearest pair start already found in this record
  // (the read's own check walks them all, so they are usually all known,
  // and the loop runs once); each pair it passes is checked as it goes.
  if (index < 0) return false;
  const int known = pairs_known_;
  long at = section_offsets_[kProperties] + er::kPropertyCountSize;
  int i = 0;
  if (known > 0) {
    i = index < known ? index : known - 1;
    at = pair_starts_[static_cast<std::size_t>(i)];
  }
  for (; i <= index; ++i) {
    // Not remembered past the table's storage: later walks go on from the
    // last start remembered.
    if (i == pairs_known_ && i < pair_capacity_) {
      pair_starts_[static_cast<std::size_t>(pairs_known_++)] = static_cast<int32_t>(at);
    }
    if (!TakeText(&at, name) || !TakeText(&at, value)) return false;
  }
  return true;
}

// --- Header and fixed part ---------------------------------------------------

int CLogEventStorageRead::GetStartDateTime(CLogDateTime* value) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  value->ConvertFromTimeT(SectionLong(kHeader, er::kStartTimeAt));
  return QEL_OK;
}

int CLogEventStorageRead::GetEndDateTime(CLogDateTime* value) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  value->ConvertFromTimeT(SectionLong(kHeader, er::kEndTimeAt));
  return QEL_OK;
}

int CLogEventStorageRead::GetTimeValues(long* start, long* end) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (start == nullptr || end == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *start = SectionLong(kHeader, er::kStartTimeAt);
  *end = SectionLong(kHeader, er::kEndTimeAt);
  return QEL_OK;
}

int CLogEventStorageRead::GetHeaderAndResult(CLogDateTime* start, QEL_LOG_EVENT_CATEGORY* category,
                                             QEL_LOG_EVENT_TYPE* type, CLogDateTime* end,
                                             QEL_LOG_EVENT_RESULT* result,
                                             QEL_LOG_EVENT_FAILURE_REASON* reason) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  const long start_time = SectionLong(kHeader, er::kStartTimeAt);
  const long end_time = SectionLong(kHeader, er::kEndTimeAt);
  if (start == nullptr) return QEL_ERR_NULL_ARGUMENT;
  if (category == nullptr || type == nullptr || end == nullptr) {
    start->ConvertFromTimeT(start_time);
    if (category == nullptr) return QEL_ERR_NULL_ARGUMENT;
    *category = static_cast<QEL_LOG_EVENT_CATEGORY>(SectionShort(kHeader, er::kEventCategoryAt));
    if (type == nullptr) return QEL_ERR_NULL_ARGUMENT;
    *type = static_cast<QEL_LOG_EVENT_TYPE>(SectionShort(kHeader, er::kEventTypeAt));
    return QEL_ERR_NULL_ARGUMENT;  // no end
  }
  CLogDateTime::ConvertFromTimeTs(start_time, start, end_time, end);
  *category = static_cast<QEL_LOG_EVENT_CATEGORY>(SectionShort(kHeader, er::kEventCategoryAt));
  *type = static_cast<QEL_LOG_EVENT_TYPE>(SectionShort(kHeader, er::kEventTypeAt));
  if (result == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *result = static_cast<QEL_LOG_EVENT_RESULT>(SectionShort(kResult, er::kResultAt));
  if (reason == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *reason = static_cast<QEL_LOG_EVENT_FAILURE_REASON>(SectionShort(kResult, er::kFailureReasonAt));
  return QEL_OK;
}

int CLogEventStorageRead::GetEventCategory(QEL_LOG_EVENT_CATEGORY* value) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *value = static_cast<QEL_LOG_EVENT_CATEGORY>(SectionShort(kHeader, er::kEventCategoryAt));
  return QEL_OK;
}

int CLogEventStorageRead::GetEventType(QEL_LOG_EVENT_TYPE* value) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *value = static_cast<QEL_LOG_EVENT_TYPE>(SectionShort(kHeader, er::kEventTypeAt));
  return QEL_OK;
}

int CLogEventStorageRead::GetRecordIndex(long* value) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *value = SectionLong(kHeader, er::kRecordIndexAt);
  return QEL_OK;
}

int CLogEventStorageRead::GetConfigEventPosition(long* value) const {
  const char* bytes = Bytes();
  if (bytes == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *value = ReadLongFromMemory(bytes + er::kConfigEventPositionAt);
  return QEL_OK;
}

// --- Result ------------------------------------------------------------------

int CLogEventStorageRead::GetResult(QEL_LOG_EVENT_RESULT* value) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *value = static_cast<QEL_LOG_EVENT_RESULT>(SectionShort(kResult, er::kResultAt));
  return QEL_OK;
}

int CLogEventStorageRead::GetFailureReason(QEL_LOG_EVENT_FAILURE_REASON* value) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *value = static_cast<QEL_LOG_EVENT_FAILURE_REASON>(SectionShort(kResult, er::kFailureReasonAt));
  return QEL_OK;
}

int CLogEventStorageRead::GetFailureDescriptionSize(short* value) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (value == nullptr) return QEL_ERR_NULL_ARGUMENT;
  Text text;
  if (!Description(&text)) return QEL_ERR_DAMAGED_RECORD;
  *value = static_cast<short>(text.length);
  return QEL_OK;
}

int CLogEventStorageRead::GetFailureDescription(char* buffer, int length) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  Text text;
  if (!Description(&text)) {
    Empty(buffer, length);
    return QEL_ERR_DAMAGED_RECORD;
  }
  StringCopyFromMemory(buffer, length, text.bytes, text.length);
  return QEL_OK;
}

// --- Specific properties -----------------------------------------------------

int CLogEventStorageRead::GetEventSpecificPropertyCount(short* count) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (count == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *count = SectionShort(kProperties, 0);
  return QEL_OK;
}

int CLogEventStorageRead::GetEventSpecificPropertyAt(int index, char* name, int nameLength,
                                                     char* value, int valueLength) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  const short count = SectionShort(kProperties, 0);
  if (index < 0 || index >= count) return QEL_ERR_INDEX_OUT_OF_RANGE;
  Text name_text;
  Text value_text;
  if (!Pair(index, &name_text, &value_text)) return QEL_ERR_DAMAGED_RECORD;
  StringCopyFromMemory(name, nameLength, name_text.bytes, name_text.length);
  StringCopyFromMemory(value, valueLength, value_text.bytes, value_text.length);
  return QEL_OK;
}

int CLogEventStorageRead::GetEventSpecificPropertyValue(const char* name, char* value,
                                                        int valueLength) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  Empty(value, valueLength);
  if (name == nullptr) return QEL_ERR_NO_SUCH_PROPERTY;
  const std::size_t wanted = std::strlen(name);
  const short count = SectionShort(kProperties, 0);
  long at = section_offsets_[kProperties] + er::kPropertyCountSize;
  for (int i = 0; i < count; ++i) {
    Text texts[2];
    if (!TakeText(&at, &texts[0]) || !TakeText(&at, &texts[1])) return QEL_ERR_DAMAGED_RECORD;
    // The stored name as a terminated string: up to its first zero byte.
    const void* zero = std::memchr(texts[0].bytes, '\0', static_cast<std::size_t>(texts[0].length));
    const std::size_t stored = zero == nullptr ? static_cast<std::size_t>(texts[0].length)
                                               : static_cast<const char*>(zero) - texts[0].bytes;
    if (stored == wanted && std::memcmp(texts[0].bytes, name, wanted) == 0) {
      StringCopyFromMemory(value, valueLength, texts[1].bytes, texts[1].length);
      return QEL_OK;
    }
  }
  return QEL_ERR_NO_SUCH_PROPERTY;
}

// --- BLOB ----------------------------------------------------------------------

int CLogEventStorageRead::GetBLOBSize(short* size) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (size == nullptr) return QEL_ERR_NULL_ARGUMENT;
  Text blob;
  if (!Blob(&blob)) return QEL_ERR_DAMAGED_RECORD;
  *size = static_cast<short>(blob.length);
  return QEL_OK;
}

int CLogEventStorageRead::GetBLOBData(char* buffer, short length) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  Text blob;
  if (!Blob(&blob)) return QEL_ERR_DAMAGED_RECORD;
  if (length <= 0) return QEL_OK;
  if (buffer == nullptr) return QEL_ERR_NULL_ARGUMENT;
  const int n = length < blob.length ? length : blob.length;
  std::memcpy(buffer, blob.bytes, static_cast<std::size_t>(n));
  return length > blob.length ? QEL_ERR_OUTSIDE_FILE : QEL_OK;
}

int CLogEventStorageRead::GetBLOBStartPointer(char** start) const {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (start == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *start = record_bytes_ + section_offsets_[kBlob] + er::kBlobSizeSize;
  return QEL_OK;
}

namespace {

// Set by every log file made, on whatever thread: atomic.
std::atomic<const LogFileBlobAccess*> log_file_blob_access{nullptr};

}  // namespace

void CLogEventStorageRead::SetLogFileBlobAccess(const LogFileBlobAccess* access) {
  log_file_blob_access.store(access, std::memory_order_release);
}

CBlobConvert* CLogEventStorageRead::PrepareConverter() {
  const LogFileBlobAccess* access = log_file_blob_access.load(std::memory_order_acquire);
  if (log_file_ == nullptr || access == nullptr) return nullptr;
  CBlobConvert* converter = access->converter(log_file_);
  if (converter == nullptr) return nullptr;
  // The log file's bounded copy leaves a path of the full length
  // unterminated; the extra byte terminates it.
  char path[kLogFilePathSize + 1] = {};
  access->path(log_file_, path, kLogFilePathSize);
  converter->SetPerfdata(path);
  converter->SetComputerNumber(computer_number_);
  blob_convert_ = converter;
  return converter;
}

int CLogEventStorageRead::GetBLOBEventSpecificPropertyCount(short* count) {
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  if (count == nullptr) return QEL_ERR_NULL_ARGUMENT;
  Text blob;
  if (!Blob(&blob)) return QEL_ERR_DAMAGED_RECORD;
  if (blob.length == 0) {
    *count = 0;
    return QEL_OK;
  }
  CBlobConvert* converter = PrepareConverter();
  if (converter == nullptr) return QEL_ERR_NOT_SUPPORTED;
  *count =
      static_cast<short>(converter->GetNumberDefined(blob.bytes, static_cast<short>(blob.length)));
  return QEL_OK;
}

int CLogEventStorageRead::GetBLOBEventSpecificPropertyAt(int index, char* name, int nameLength,
                                                         char* value, int valueLength) {
  Empty(name, nameLength);
  Empty(value, valueLength);
  if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
  Text blob;
  if (!Blob(&blob)) return QEL_ERR_DAMAGED_RECORD;
  if (blob.length == 0) return QEL_OK;
  CBlobConvert* converter = PrepareConverter();
  if (converter == nullptr) return QEL_ERR_NOT_SUPPORTED;
  char** slots = converter->GetNameValue(blob.bytes, static_cast<short>(blob.length));
  if (slots == nullptr || index < 0 || index >= kBlobSlotCount || slots[index] == nullptr) {
    return QEL_OK;
  }
  BoundedCopy(value, valueLength, slots[index]);
  if (slots[index][0] != '\0') BoundedCopy(name, nameLength, GetBLOBEventSpecificName(index));
  return QEL_OK;
}

const char* CLogEventStorageRead::GetBLOBEventSpecificName(int index) {
  static const char* const kNames[kBlobSlotCount] = {
      "_QEL68", "_QEL69", "_QEL70", "_QEL71", "_QEL72", "_QEL73", "_QEL74",
      "_QEL75", "_QEL76", "_QEL77", "_QEL78", "_QEL79", "_QEL80"};
  return index >= 0 && index < kBlobSlotCount ? kNames[index] : "";
}

int CLogEventStorageRead::GetEventSize(long* size) const {
  if (record_read_ == 0) return QEL_ERR_NO_CURRENT_EVENT;
  if (size == nullptr) return QEL_ERR_NULL_ARGUMENT;
  *size = record_size_;
  return QEL_OK;
}
