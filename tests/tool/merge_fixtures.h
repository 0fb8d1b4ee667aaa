// Fixtures of the merge tests: protocol BLOBs with every multi-byte field set
// to a distinct value, encodable in either byte order, and user logs made of
// them whose merged form (patched, and converted or not) is computed here
// independently of the tool.
//
// The BLOB layouts are written out as numbers on purpose, so that a wrong
// offset constant in the library cannot hide in the expectation.
#ifndef FIXLOG_TESTS_TOOL_MERGE_FIXTURES_H_
#define FIXLOG_TESTS_TOOL_MERGE_FIXTURES_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "loglib/util/coding.h"
#include "tests/support/record_encoder.h"

namespace mergetest {

using testsupport::ByteOrder;
using testsupport::RecordBuilder;

inline ByteOrder HostOrder() {
  return coding::HostIsBigEndian() ? ByteOrder::kBig : ByteOrder::kLittle;
}
inline ByteOrder Opposite(ByteOrder order) {
  return order == ByteOrder::kBig ? ByteOrder::kLittle : ByteOrder::kBig;
}

// `value` as `width` (2 or 4) bytes in `order`.
inline std::string EncodeField(uint32_t value, int width, ByteOrder order) {
  char bytes[4];
  if (width == 2) {
    coding::EncodeBig16(bytes, static_cast<uint16_t>(value));
  } else {
    coding::EncodeBig32(bytes, value);
  }
  std::string field(bytes, static_cast<std::size_t>(width));
  if (order == ByteOrder::kLittle) std::reverse(field.begin(), field.end());
  return field;
}

struct Field {
  int offset;
  int width;
};

// Fixed-part size of structure kind 1..6.
inline int FixedSizeOfKind(int kind) {
  static const int kSizes[] = {0, 24, 28, 40, 32, 8, 12};
  return kSizes[kind];
}

// The 2- and 4-byte fields of kind 1..6 (nested command fields included).
inline std::vector<Field> FieldsOfKind(int kind) {
  const std::vector<Field> cmd1 = {{4, 4}, {8, 2}, {10, 2}, {12, 4}, {16, 4}, {20, 4}};
  std::vector<Field> fields;
  switch (kind) {
    case 1:
      return cmd1;
    case 2:
      fields = cmd1;
      fields.push_back({24, 4});
      return fields;
    case 3:
      fields = cmd1;
      fields.insert(fields.end(), {{24, 4}, {28, 4}, {32, 4}, {36, 4}});
      return fields;
    case 4:
      return {{4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 2}};
    case 5:
      return {{4, 4}};
    case 6:
      return {{4, 4}, {8, 4}};
  }
  return {};
}

// A protocol record of one structure kind. Every multi-byte field holds a
// distinct value whose bytes differ, so that a missed, doubled or shifted
// reversal shows; the single bytes 2 and 3 and the user record's padding
// hold a pattern that no conversion may touch.
class Blob {
 public:
  Blob(unsigned char code, int kind, std::string tail = "")
      : code_(code), kind_(kind), tail_(std::move(tail)) {
    for (const Field& field : FieldsOfKind(kind)) {
      const uint32_t value = 0xA1B2C3D0u + static_cast<uint32_t>(field.offset);
      values_[field.offset] =
          field.width == 2 ? (0xE100u + static_cast<uint32_t>(field.offset)) : value;
    }
  }

  Blob& Set(int offset, uint32_t value) {
    values_[offset] = value;
    return *this;
  }
  unsigned char code() const { return code_; }
  int kind() const { return kind_; }

  // The record with its fields in `order`: what an agent of that byte order
  // writes. The BLOB size may be cut (the record then ends early).
  std::string Encode(ByteOrder order) const {
    std::string bytes(static_cast<std::size_t>(FixedSizeOfKind(kind_)), '\0');
    bytes[0] = static_cast<char>(code_);
    bytes[1] = static_cast<char>(bytes.size() + tail_.size());
    bytes[2] = '\x5a';
    bytes[3] = '\x5b';
    if (kind_ == 4) {
      bytes[3] = static_cast<char>(tail_.size());
      bytes[30] = '\x7e';
      bytes[31] = '\x7f';
    }
    for (const Field& field : FieldsOfKind(kind_)) {
      bytes.replace(static_cast<std::size_t>(field.offset), static_cast<std::size_t>(field.width),
                    EncodeField(values_.at(field.offset), field.width, order));
    }
    return bytes + tail_;
  }

 private:
  unsigned char code_;
  int kind_;
  std::string tail_;
  std::map<int, uint32_t> values_;
};

// One event of a user log: its record (without BLOB) and its BLOB, if any.
struct LogEntry {
  long type;
  RecordBuilder record;
  std::optional<Blob> blob;

  // The record as stored: shorts and longs in `record_order`, the BLOB's
  // fields in `blob_order`, the user record patched with `data_offset` when
  // it is given and this is a type 12 event with a code 43 BLOB.
  std::string Encode(ByteOrder record_order, ByteOrder blob_order,
                     std::optional<long> data_offset = std::nullopt) const {
    RecordBuilder built = record;
    built.Type(type);
    if (blob) {
      Blob bytes = *blob;
      if (data_offset && type == 12 && blob->code() == 43) {
        bytes.Set(24, static_cast<uint32_t>(*data_offset));
      }
      built.Blob(bytes.Encode(blob_order));
    }
    return built.Build(record_order);
  }
};

// A record with every field distinct and not symmetric under reversal, a
// description and two properties.
inline RecordBuilder FullRecord(long index) {
  return RecordBuilder()
      .Links(-0x1234 - index, -0x56 - index, 0x789A + index)
      .ConfigEventPosition(0x0102 + index)
      .StartTime(1000000000L + index)
      .Category(0x0301 + index)
      .RecordIndex(0x01020304L + index)
      .EndTime(1000000100L + index)
      .Result(0x0405 + index)
      .FailureReason(0x0607 + index)
      .Description("fail" + std::to_string(index))
      .AddProperty("_QEL37", "vp")
      .AddProperty("name" + std::to_string(index), "value");
}

// A user log as an agent writes it: records big-endian, BLOBs in the host's
// order, a terminator byte unless left out.
struct UserLog {
  RecordBuilder start = RecordBuilder().Type(2).StartTime(999999999L).RecordIndex(0x11223344L);
  std::vector<LogEntry> walked;  // up to and including the type 13 event
  std::vector<LogEntry> after;   // behind the type 13 event
  bool terminator = true;

  std::string Input() const {
    std::string bytes = start.Build(ByteOrder::kBig);
    for (const LogEntry& e : walked) bytes += e.Encode(ByteOrder::kBig, HostOrder());
    for (const LogEntry& e : after) bytes += e.Encode(ByteOrder::kBig, HostOrder());
    if (terminator) bytes += '\xff';
    return bytes;
  }

  // What the merge makes of it (without the terminator): the user record
  // patched with `data_offset`; with `converted`, every walked record and the
  // start record little-endian and every walked BLOB in the order opposite
  // to the host's; the records behind the type 13 event as they were.
  std::string Merged(long data_offset, bool converted) const {
    const ByteOrder records = converted ? ByteOrder::kLittle : ByteOrder::kBig;
    const ByteOrder blobs = converted ? Opposite(HostOrder()) : HostOrder();
    std::string bytes = start.Build(records);
    for (const LogEntry& e : walked) bytes += e.Encode(records, blobs, data_offset);
    for (const LogEntry& e : after) bytes += e.Encode(ByteOrder::kBig, HostOrder());
    return bytes;
  }
};

// A user log with one event of every BLOB kind, one without BLOB, the user's
// end, and two events behind it. `user` makes the texts differ per user.
inline UserLog TypicalUserLog(int user) {
  const std::string name = "user" + std::to_string(user);
  UserLog log;
  log.walked = {
      {12, FullRecord(1), Blob(43, 4, name)},                      // user start
      {5, FullRecord(2), Blob(35, 6, "script.s")},                 // script start
      {1, FullRecord(3), Blob(33, 5, "")},                         // environment
      {40, FullRecord(4), Blob(21, 1, "cmd-1")},                   // cmd_str_1
      {49, FullRecord(5), Blob(0, 2, std::string("id\0own", 6))},  // cmd_str_2
      {40, FullRecord(6), Blob(85, 3, "http")},                    // cmd_str_3
      {20, FullRecord(7), std::nullopt},                           // no BLOB
      {13, FullRecord(8), Blob(44, 4, name)},                      // user end
  };
  log.after = {
      {40, FullRecord(9), Blob(21, 1, "late")},
      {3, FullRecord(10), std::nullopt},
  };
  return log;
}

}  // namespace mergetest

#endif  // FIXLOG_TESTS_TOOL_MERGE_FIXTURES_H_
