// The tests' own encoder of event records and whole log files, independent of
// the library's record writer, so that a fault of the writer and a fault of a
// reader cannot cancel out in a test.
//
// Event record (every short 16 bits, every long 32 bits, big-endian unless
// ByteOrder::kLittle is asked for; texts are a short length and the bytes):
//    0 short EventSize          2 long ParentOffset      6 long PrevSiblingOffset
//   10 long LastChildOffset    14 long ConfigEventPosition
//   18 short HeaderOffset      20 short ResultOffset
//   22 short SpecificPropertyOffset                     24 short BLOBOffset
//   header (16):   long StartTime, short EventCategory, short EventType,
//                  long RecordIndex, long EndTime
//   result:        short Result, short FailureReason, short n, n bytes
//   properties:    short count, then per pair short NameSize, name,
//                  short ValueSize, value
//   BLOB:          short BLOBSize, then the bytes (copied as given)
// Sections follow each other in this order without gaps, as the library's
// writer puts them. Every size and offset field can be given a wrong value
// (Override*) to build damaged records; the bytes stay those of the honest
// layout, only the field changes.
//
// A log file: a log start record (type 2), the records, and the terminator
// byte 0xFF unless left out. Agent logs are logs concatenated without their
// terminators (LogBuilder::Terminator(false)).
//
// Example:
//   std::string record = RecordBuilder().Type(12).Description("abc")
//                            .AddProperty("_QEL37", "1").Build();
//   std::string log = LogBuilder().Add(RecordBuilder().Type(3)).Build();
#ifndef FIXLOG_TESTS_SUPPORT_RECORD_ENCODER_H_
#define FIXLOG_TESTS_SUPPORT_RECORD_ENCODER_H_

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

enum class ByteOrder { kBig, kLittle };

// Offsets of the honest layout of a record, from its first byte.
struct RecordLayout {
  long event_size = 0;
  long header_offset = 0;
  long result_offset = 0;
  long property_offset = 0;
  long blob_offset = 0;
  long description_size_at = 0;     // the FailureDescriptionSize field
  long property_count_at = 0;       // the SpecificPropertyCount field
  std::vector<long> name_size_at;   // the NameSize field of each pair
  std::vector<long> value_size_at;  // the ValueSize field of each pair
  long blob_size_at = 0;            // the BLOBSize field
};

// One event record, field by field. A new builder holds the values of a
// fresh event: every field 0, FailureReason 5, no description, no pair, no
// BLOB.
class RecordBuilder {
 public:
  RecordBuilder() = default;

  // Fixed part.
  RecordBuilder& Links(long parent, long prev_sibling, long last_child);
  RecordBuilder& ConfigEventPosition(long position);
  // Header.
  RecordBuilder& StartTime(long time);
  RecordBuilder& Category(long category);
  RecordBuilder& Type(long type);
  RecordBuilder& RecordIndex(long index);
  RecordBuilder& EndTime(long time);
  // Result.
  RecordBuilder& Result(long result);
  RecordBuilder& FailureReason(long reason);
  RecordBuilder& Description(std::string text);
  // Specific properties, in order; names and values may hold any bytes.
  RecordBuilder& AddProperty(std::string name, std::string value);
  // BLOB bytes, copied as given.
  RecordBuilder& Blob(std::string bytes);

  // Damage: the field gets `value` (its low 16 bits) instead of the honest
  // one; nothing else moves.
  RecordBuilder& OverrideEventSize(long value);
  RecordBuilder& OverrideHeaderOffset(long value);
  RecordBuilder& OverrideResultOffset(long value);
  RecordBuilder& OverridePropertyOffset(long value);
  RecordBuilder& OverrideBlobOffset(long value);
  RecordBuilder& OverrideDescriptionSize(long value);
  RecordBuilder& OverridePropertyCount(long value);
  RecordBuilder& OverrideNameSize(int pair, long value);
  RecordBuilder& OverrideValueSize(int pair, long value);
  RecordBuilder& OverrideBlobSize(long value);

  RecordLayout Layout() const;
  std::string Build(ByteOrder order = ByteOrder::kBig) const;

 private:
  long parent_ = 0, prev_sibling_ = 0, last_child_ = 0, config_ = 0;
  long start_time_ = 0, category_ = 0, type_ = 0, record_index_ = 0, end_time_ = 0;
  long result_ = 0, failure_reason_ = 5;
  std::string description_;
  std::vector<std::pair<std::string, std::string>> properties_;
  std::string blob_;

  std::optional<long> event_size_, header_offset_, result_offset_, property_offset_, blob_offset_,
      description_size_, property_count_, blob_size_;
  std::map<int, long> name_sizes_, value_sizes_;
};

// A log file: a log start record, records, and the terminator byte 0xFF.
class LogBuilder {
 public:
  // Starts with a log start record of type 2 (all other fields fresh).
  LogBuilder();

  LogBuilder& StartRecord(RecordBuilder start);
  LogBuilder& Add(RecordBuilder record);
  // Bytes placed as they are after the records added so far.
  LogBuilder& AddRaw(std::string bytes);
  // Whether the terminator byte is appended (default true).
  LogBuilder& Terminator(bool present);

  // Offset from the log's first byte of entry `index`: 0 is the start
  // record, 1.. the records and raw pieces in the order added.
  long OffsetOf(int index) const;
  std::string Build(ByteOrder order = ByteOrder::kBig) const;

 private:
  struct Entry {
    bool raw = false;
    RecordBuilder record;
    std::string bytes;
  };
  std::vector<Entry> entries_;  // entries_[0] is the start record
  bool terminator_ = true;
};

}  // namespace testsupport

#endif  // FIXLOG_TESTS_SUPPORT_RECORD_ENCODER_H_
