// CLogEventStorageRead: the reader behind an event in the reader state.
//
// Takes one event record (format: log_event_record.h) at an archive's
// current position and decodes each value from the record's bytes when it
// is asked for:
//   - modes 1 and 2 (CArchiveFileReadMemoryMap): the record is read where it
//     lies in the mapping; nothing is copied, no system call is made, the
//     archive's position does not move;
//   - mode 0 (a stream): the record is copied into the reader's own buffer;
//     the archive's position ends just past the record.
//
// A record is taken only when it is whole and consistent; otherwise
// ReadFromArchive refuses it with QEL_ERR_DAMAGED_RECORD (207) and the reader
// holds no record. Checked once, at read time:
//   - EventSize is at least 26 and its bytes lie inside the mapping (modes 1,
//     2) or inside the file (mode 0);
//   - each section lies inside the record's EventSize bytes with its fixed
//     fields: header 16 bytes, result 6 bytes, property count 2 bytes, BLOB
//     size 2 bytes (a section offset is never negative);
//   - FailureDescriptionSize, SpecificPropertyCount, BLOBSize and every
//     NameSize and ValueSize are not negative, and every text, every pair and
//     the BLOB end inside the record.
// Byte order: a record is decoded in the order of its log, which the archive
// holds (CArchiveFileReadMemoryMap / CArchiveFileReadStream::
// GetRecordByteOrder, set by the log file from the log's start record); the
// order is taken at read time and kept with the record (the little-endian
// switch). An archive without an order (the log's start record fits
// neither) has every record refused with QEL_ERR_DAMAGED_RECORD.
//
// The record size and the four section offsets are kept from the read. The
// record's bytes can still change afterwards (the byte-order conversion
// rewrites a mapped record in place), so every getter that follows a stored
// length bounds it again by the record size and answers QEL_ERR_DAMAGED_RECORD when it no
// longer fits. No getter reads outside the record.
//
// Presence: a record read in place is readable only while its mapping
// exists. The reader shares ownership of the mapping's state word
// (CArchiveFileReadMemoryMap::GetSharedMapState), which outlives the
// archive, and every getter that touches the record's bytes tests it first:
// after the mapping is gone such getters answer QEL_ERR_NO_CURRENT_EVENT
// (QEL_ERR_NO_CURRENT_EVENT) and touch nothing. A copied record owns a word of its own that stays
// 0. Getters of values kept from the read (GetEventSize,
// GetRecordBeginLocationInArchive) need only a record.
//
// Getter results: 0; QEL_ERR_NO_CURRENT_EVENT without a record or without its bytes;
// QEL_ERR_NULL_ARGUMENT for a null output pointer; QEL_ERR_DAMAGED_RECORD as above; the others as
// stated.
#ifndef FIXLOG_LOGLIB_EVENT_LOG_EVENT_STORAGE_READ_H_
#define FIXLOG_LOGLIB_EVENT_LOG_EVENT_STORAGE_READ_H_

#include <cstdint>
#include <memory>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event_record.h"
#include "loglib/event/log_event_types.h"
#include "loglib/event/record_fields.h"
#include "loglib/event/text_copy.h"
#include "loglib/util/byte_buffer.h"
#include "loglib/util/coding.h"
#include "loglib/util/result_codes.h"

class CArchiveFile;
class CArchiveFileReadMemoryMap;
class CLogDateTime;
class CLogFile;

// How the BLOB view reaches the converter and the data path of the log file
// an event belongs to (CLogEvent::SetLogFilePtr). The log file lies in the
// layer above; it hands these in when a CLogFile is constructed, so that
// this layer never includes it. Until then no log file exists, and an event
// has none.
struct LogFileBlobAccess {
  // The log file's converter (borrowed); null for none.
  CBlobConvert* (*converter)(CLogFile* file);
  // The log file's path, copied into buffer by a bounded copy (strncpy).
  void (*path)(CLogFile* file, char* buffer, int length);
};

class CLogEventStorageRead {
 public:
  // Stores the log file's access for every reader; `access` outlives them.
  static void SetLogFileBlobAccess(const LogFileBlobAccess* access);

  // Size of the buffer the log file's path is fetched into for the BLOB view.
  static constexpr int kLogFilePathSize = 1024;
  // Number of BLOB name/value slots: the converter's entries.
  static constexpr int kBlobSlotCount = kNameValueCount;

  CLogEventStorageRead();
  CLogEventStorageRead(const CLogEventStorageRead&) = delete;
  CLogEventStorageRead& operator=(const CLogEventStorageRead&) = delete;
  // Releases the copy of a stream-read record; a record read in place
  // releases nothing but its share of the map state word.
  virtual ~CLogEventStorageRead();

  // Takes the record at the archive's current position. Codes, in the order
  // tested: QEL_ERR_NULL_ARGUMENT null archive; QEL_ERR_NOT_SUPPORTED mode 3 (or another mode than
  // 0..2), or a mapped mode on an archive that is not a CArchiveFileReadMemoryMap; QEL_ERR_NOT_OPEN
  // archive not open; QEL_ERR_NO_MORE_EVENTS archive at its end (IsEndOfFile); mode 0: the
  // archive's code of a failed move or read, QEL_ERR_NO_MEMORY when the copy cannot be
  // allocated; QEL_ERR_DAMAGED_RECORD a damaged record (see above). On any failure the reader
  // holds no record.
  int ReadFromArchive(CArchiveFile* archive);
  // ReadFromArchive(map), the same codes in the same order, without a
  // virtual call on the way.
  int ReadFromMapping(CArchiveFileReadMemoryMap* map);

  // A record was taken (its last read succeeded).
  bool HasRecord() const { return record_read_ != 0; }
  // A record was taken and its bytes are present: the map state is 0 or 1.
  bool IsEventInMemory() const {
    return record_read_ != 0 && map_state_word_ != nullptr &&
           static_cast<unsigned>(*map_state_word_) <= 1u;
  }

  int GetStartDateTime(CLogDateTime* value) const;
  int GetEndDateTime(CLogDateTime* value) const;
  int GetEventCategory(QEL_LOG_EVENT_CATEGORY* value) const;
  int GetEventType(QEL_LOG_EVENT_TYPE* value) const;
  int GetResult(QEL_LOG_EVENT_RESULT* value) const;
  int GetFailureReason(QEL_LOG_EVENT_FAILURE_REASON* value) const;
  int GetRecordIndex(long* value) const;
  // The EventType of a record read whose bytes are present (IsEventInMemory).
  QEL_LOG_EVENT_TYPE EventTypeOfRecord() const {
    return static_cast<QEL_LOG_EVENT_TYPE>(ReadShortFromMemory(
        record_bytes_ + section_offsets_[kHeader] + event_record::kEventTypeAt));
  }
  // The six getters start, category, type, end, result, failure reason in
  // this order, in one call: the same values and the first code the calls
  // one by one would give (the later values then not set), the record's
  // presence tested once and both date-times converted with one look at the
  // time zone.
  int GetHeaderAndResult(CLogDateTime* start, QEL_LOG_EVENT_CATEGORY* category,
                         QEL_LOG_EVENT_TYPE* type, CLogDateTime* end, QEL_LOG_EVENT_RESULT* result,
                         QEL_LOG_EVENT_FAILURE_REASON* reason) const;
  int GetConfigEventPosition(long* value) const;
  // The stored StartTime and EndTime as they are (seconds since the epoch),
  // without the local date-time between: the instants themselves, whatever
  // the daylight-saving state of the moment of reading. QEL_ERR_NULL_ARGUMENT when either
  // pointer is null (nothing set).
  int GetTimeValues(long* start, long* end) const;

  int GetFailureDescriptionSize(short* value) const;
  // The description, copied by StringCopyFromMemory into buffer.
  int GetFailureDescription(char* buffer, int length) const;

  int GetEventSpecificPropertyCount(short* count) const;
  // QEL_ERR_INDEX_OUT_OF_RANGE when index is outside 0 .. count - 1 (both buffers untouched); else
  // the pair's name and value copied by StringCopyFromMemory.
  int GetEventSpecificPropertyAt(int index, char* name, int nameLength, char* value,
                                 int valueLength) const;
  // GetEventSpecificPropertyAt(i, name, length, value, length) for i = 0 ..
  // count - 1 in turn, the buffers of pair i from buffers(i, &name, &value),
  // ending at the first code other than 0; the pairs are walked once.
  template <typename Buffers>
  int GetEventSpecificPropertiesInTurn(int count, int length, Buffers buffers) const {
    if (count <= 0) return QEL_OK;
    if (Bytes() == nullptr) return QEL_ERR_NO_CURRENT_EVENT;
    const short stored = SectionShort(kProperties, 0);
    // The record's place, size and order in locals: the copies below write
    // through char pointers, which would make them be loaded again per text.
    const char* const bytes = record_bytes_;
    const long size = record_size_;
    const bool little = little_endian_ != 0;
    const auto take = [bytes, size, little](long* at, Text* text) {
      return TakeTextIn(bytes, size, little, at, text);
    };
    for (int i = 0; i < count; ++i) {
      if (i >= stored) return QEL_ERR_INDEX_OUT_OF_RANGE;
      Text name_text;
      Text value_text;
      if (i < pairs_known_) {
        long at = pair_starts_[static_cast<std::size_t>(i)];
        if (!take(&at, &name_text) || !take(&at, &value_text)) return QEL_ERR_DAMAGED_RECORD;
      } else if (!Pair(i, &name_text, &value_text)) {
        return QEL_ERR_DAMAGED_RECORD;
      }
      char* name = nullptr;
      char* value = nullptr;
      buffers(i, &name, &value);
      StringCopyFromMemory(name, length, name_text.bytes, name_text.length);
      StringCopyFromMemory(value, length, value_text.bytes, value_text.length);
    }
    return QEL_OK;
  }
  // For a run of reads that follows a getter which found the record's bytes
  // present, with nothing between that could take them away: the values
  // and checks of GetFailureDescriptionSize (the description's bytes and
  // length; false where it answers QEL_ERR_DAMAGED_RECORD) and of
  // GetEventSpecificPropertyCount, without testing the presence again.
  bool PresentDescription(const char** bytes, int* length) const {
    long at = section_offsets_[kResult] + event_record::kFailureDescriptionSizeAt;
    Text text;
    if (!TakeTextHere(&at, &text)) return false;
    *bytes = text.bytes;
    *length = text.length;
    return true;
  }
  short PresentPropertyCount() const { return SectionShort(kProperties, 0); }
  // Empties value (when valueLength is not 0), then copies the value of the
  // first pair whose stored name (up to its first zero byte) equals name
  // exactly; QEL_ERR_NO_SUCH_PROPERTY when there is none.
  int GetEventSpecificPropertyValue(const char* name, char* value, int valueLength) const;

  int GetBLOBSize(short* size) const;
  // Copies the first length bytes of the BLOB. A length above BLOBSize
  // copies the BLOBSize bytes and answers QEL_ERR_OUTSIDE_FILE (206); a
  // negative length copies nothing.
  int GetBLOBData(char* buffer, short length) const;
  // Address of the BLOB's first byte (after its size field) inside the record.
  int GetBLOBStartPointer(char** start) const;

  // The BLOB's name/value view through the log file's CBlobConvert. QEL_ERR_NOT_SUPPORTED when
  // the BLOB is not empty and no log file or no converter is set. The
  // converter's exception for a BLOB it cannot decode is not caught.
  //
  // Count: 0 for an empty BLOB; else the converter's GetNumberDefined, after
  // it was given the log file's path and the computer number.
  int GetBLOBEventSpecificPropertyCount(short* count);
  // Empties both buffers; for a non-empty BLOB converts it and, when index is
  // a slot 0..12 that holds a text, gives the text into value and, when the
  // text is not empty, the slot's reserved name into name, each by a bounded
  // copy (strncpy: a text of the bound or longer is not terminated).
  int GetBLOBEventSpecificPropertyAt(int index, char* name, int nameLength, char* value,
                                     int valueLength);
  // "_QEL68" .. "_QEL80" for slots 0..12, "" for any other index.
  static const char* GetBLOBEventSpecificName(int index);

  // The archive position of the record's first byte (0 before a read).
  long GetRecordBeginLocationInArchive() const { return begin_; }
  // The record size taken at read time (0 without a record).
  long RecordSize() const { return record_size_; }
  // The record size taken at read time; QEL_ERR_NO_CURRENT_EVENT without a record.
  int GetEventSize(long* size) const;

  void SetLogFilePtr(CLogFile* log_file) { log_file_ = log_file; }
  void GetLogFilePtr(CLogFile*& log_file) const { log_file = log_file_; }
  void SetComputerNumber(int number) { computer_number_ = number; }

  // Decode a short / long at p (2 / 4 readable bytes), most significant byte
  // first unless the little-endian switch is set (a record of a log whose
  // order is little-endian).
  short ReadShortFromMemory(const char* p) const {
    return little_endian_ ? coding::ToShort(coding::DecodeLittle16(p)) : coding::DecodeShort(p);
  }
  long ReadLongFromMemory(const char* p) const {
    return little_endian_ ? coding::ToLong(coding::DecodeLittle32(p)) : coding::DecodeLong(p);
  }

  // Whether ReadFromArchive would take the record at `bytes` decoded in
  // `order`, `available` being the number of bytes from `bytes` to the end of
  // the file: its EventSize, sections, texts, pairs and BLOB all fit. On true
  // *size and *type (either may be null) get its EventSize and EventType in
  // that order. Reads nothing outside the `available` bytes.
  static bool RecordLaysOut(const char* bytes, long available, coding::ByteOrder order, long* size,
                            long* type);

  // The fields of the record at `bytes` decoded in `order` when
  // ReadFromArchive would take it (the same checks as RecordLaysOut),
  // `available` being the number of bytes from `bytes` to the end of the
  // file: true with *fields set; false with *fields unchanged. Reads nothing
  // outside the `available` bytes.
  static bool ReadFields(const char* bytes, long available, coding::ByteOrder order,
                         event_record::RecordFields* fields);
  // ReadFields for a walk that copies or patches records: the same checks,
  // but of *fields only record, size, type, blob and blob_size are set.
  static bool ReadSpan(const char* bytes, long available, coding::ByteOrder order,
                       event_record::RecordFields* fields);
  // The value of the first pair of `fields` whose stored name (up to its
  // first zero byte) equals `name` (`name_length` bytes), as
  // GetEventSpecificPropertyValue finds it: *value and *value_length (not
  // terminated); false when there is none or a pair no longer fits.
  static bool FindFieldProperty(const event_record::RecordFields& fields, coding::ByteOrder order,
                                const char* name, int name_length, const char** value,
                                int* value_length);

  // A stored text of a record read by ReadFields: its bytes and stored
  // length (not terminated; a zero byte may lie among them).
  struct FieldText {
    const char* bytes = nullptr;
    int length = 0;
  };
  // The pair of `fields` at record offset *at (fields.first_pair_at for the
  // first), *at moved past it: its name and value as stored, the texts
  // GetEventSpecificPropertyAt copies up to their first zero byte. False when
  // it no longer fits (never for one of the property_count pairs of a record
  // ReadFields took).
  static bool TakeFieldPair(const event_record::RecordFields& fields, coding::ByteOrder order,
                            long* at, FieldText* name, FieldText* value);

  // Copies the stored text (textLength bytes at text) up to its first zero
  // byte, at most min(textLength, length - 1) characters, and terminates the
  // copy; a length of 0 or less (or a null buffer) writes nothing.
  static void StringCopyFromMemory(char* buffer, int length, const char* text, int textLength) {
    if (buffer == nullptr || length <= 0) return;
    int n = textLength < length - 1 ? textLength : length - 1;
    if (text == nullptr || n < 0) n = 0;
    buffer[text_copy::CopyUpToZero(buffer, text, n)] = '\0';
  }

 private:
  // A text inside the record: its first byte and its length.
  struct Text {
    const char* bytes = nullptr;
    int length = 0;
  };

  enum Section { kHeader = 0, kResult = 1, kProperties = 2, kBlob = 3 };

  int ReadMapped(CArchiveFileReadMemoryMap* map, long begin);
  // ReadMapped once the record's size field is known to lie inside the
  // mapping.
  int ReadMappedRecord(CArchiveFileReadMemoryMap* map, long begin);
  int ReadStream(CArchiveFile* archive, long begin);
  // Validates the record's structure in one pass (sections, texts, every
  // pair and the BLOB); on success takes the section offsets and remembers
  // where each pair begins.
  bool TakeSections();
  void Forget();

  // The record's bytes when a record is present, else null.
  const char* Bytes() const { return IsEventInMemory() ? record_bytes_ : nullptr; }
  // True when the n bytes at record offset `at` lie inside the record.
  bool Fits(long at, long n) const;
  // Short / long at an offset of a section (inside the section's fixed
  // fields, which the read validated).
  short SectionShort(Section section, int at) const {
    return ReadShortFromMemory(record_bytes_ + section_offsets_[section] + at);
  }
  long SectionLong(Section section, int at) const;
  // The description; false when its stored length no longer fits.
  bool Description(Text* text) const {
    long at = section_offsets_[kResult] + event_record::kFailureDescriptionSizeAt;
    return TakeTextHere(&at, text);
  }
  // The BLOB's bytes; false when its stored size no longer fits.
  bool Blob(Text* blob) const {
    long at = section_offsets_[kBlob];
    return TakeTextHere(&at, blob);
  }
  // Walks the pairs to pair `index` (< the stored count); false when a pair
  // no longer fits the record.
  bool Pair(int index, Text* name, Text* value) const;
  // The length-prefixed text at *at (event_record::TakeText); false when it
  // does not fit the record.
  bool TakeText(long* at, Text* text) const;
  // TakeText, inline: the same test (event_record::TakeText) and result.
  bool TakeTextHere(long* at, Text* text) const {
    return TakeTextIn(record_bytes_, record_size_, little_endian_ != 0, at, text);
  }
  // TakeTextHere on a record of `size` bytes at `bytes` in the order given.
  static bool TakeTextIn(const char* bytes, long size, bool little, long* at, Text* text) {
    const long a = *at;
    if (a < 0 || a > size - event_record::kShortSize) return false;
    const long n = little ? coding::ToShort(coding::DecodeLittle16(bytes + a))
                          : coding::DecodeShort(bytes + a);
    const long begin = a + event_record::kShortSize;
    if (n < 0 || n > size - begin) return false;
    text->bytes = bytes + begin;
    text->length = static_cast<int>(n);
    *at = begin + n;
    return true;
  }
  // The log file's converter, given the path and the computer number; null
  // when there is no log file or no converter.
  CBlobConvert* PrepareConverter();

  short record_size_ = 0;
  int little_endian_ = 0;  // the log's order, taken at each read
  char* record_bytes_ = nullptr;
  int owns_copy_ = 0;
  ByteBuffer copy_;  // mode 0: the record's bytes (storage kept between records)
  short section_offsets_[4] = {};
  // Record offsets at which the first pairs of the current record begin, as
  // walks found them (pairs_known_ of them): the read's own check walks them
  // all, so a getter of any pair starts at that pair. Storage
  // (pair_capacity_ entries) kept between records.
  std::unique_ptr<int32_t[]> pair_starts_;
  int pair_capacity_ = 0;
  mutable int pairs_known_ = 0;
  long begin_ = 0;
  std::shared_ptr<const int> map_state_;
  const int* map_state_word_ = nullptr;  // map_state_.get(), read by every getter
  int record_read_ = 0;
  CLogFile* log_file_ = nullptr;          // not owned
  CBlobConvert* blob_convert_ = nullptr;  // not owned; the last one used
  int computer_number_ = 0;
};

#endif  // FIXLOG_LOGLIB_EVENT_LOG_EVENT_STORAGE_READ_H_
