/*
 * Checks the record layouts and the two accessors, LoadBlobField and StoreBlobField, against an
 * encoder that writes its offsets as plain numbers. A wrong offset or width in the library
 * therefore cannot cancel itself out. The layout test fixes sizes and multi-byte fields per kind,
 * the load test reads encoded values back with their signs, and the store test compares whole
 * records byte by byte.
 */
#include "loglib/blob/blob_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/blob/blob_record_encoder.h"

namespace {

using Fields = std::vector<std::pair<int, int>>;  // {offset, width}

// Plain pairs let one vector comparison check the number of fields, their order, offsets and
// widths together.
Fields FieldsOf(const BlobLayout& layout) {
  Fields out;
  for (int i = 0; i < layout.multi_byte_field_count; ++i) {
    out.emplace_back(layout.multi_byte_fields[i].offset, layout.multi_byte_fields[i].width);
  }
  return out;
}

// The fixed part of each kind and the fields a byte-order conversion turns:
// single bytes, tails and the user record's padding are not among them.
TEST(BlobRecordsTest, LayoutOfEveryKind) {
  // In kinds 1, 2, 3, 5 and 6 the last field ends where the fixed part ends, for example 36 + 4 =
  // 40 for kind 3. In kind 4 it ends at 28 + 2 = 30, and padding fills the part up to 32.
  const struct {
    int kind;
    int fixed_size;
    Fields fields;
  } kCases[] = {
      {1, 24, {{4, 4}, {8, 2}, {10, 2}, {12, 4}, {16, 4}, {20, 4}}},
      {2, 28, {{4, 4}, {8, 2}, {10, 2}, {12, 4}, {16, 4}, {20, 4}, {24, 4}}},
      {3,
       40,
       {{4, 4}, {8, 2}, {10, 2}, {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 4}, {32, 4}, {36, 4}}},
      {4, 32, {{4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 2}}},
      {5, 8, {{4, 4}}},
      {6, 12, {{4, 4}, {8, 4}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    const BlobLayout* layout = BlobLayoutOfKind(c.kind);
    // Must stop the test on null, since the checks below dereference the layout.
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->kind, c.kind);
    EXPECT_EQ(layout->fixed_size, c.fixed_size);
    EXPECT_EQ(FieldsOf(*layout), c.fields);
  }
  // Valid kinds run from 1 to 6. Numbers on either side, 0 included, give null rather than a
  // default layout.
  EXPECT_EQ(BlobLayoutOfKind(0), nullptr);
  EXPECT_EQ(BlobLayoutOfKind(7), nullptr);
  EXPECT_EQ(BlobLayoutOfKind(-1), nullptr);
}

// Fields read back what the tests' encoder stored, at an odd address, with
// the sign of each field.
TEST(BlobRecordsTest, LoadReadsHostOrderAtAnyAddress) {
  const std::string record = blobtest::Command(78, 3, 4)
                                 .U8(2, 0xAB)
                                 .I32(4, -2)
                                 .U16(8, 65535)
                                 .U16(10, 40000)
                                 .I32(12, 0x01020304)
                                 .I32(16, -70000)
                                 .I32(20, 2147483647)
                                 .I32(24, -2147483647 - 1)
                                 .I32(36, 77)
                                 .Bytes();
  // One byte in front moves every field by one, so a load cannot rely on the alignment that fields
  // have within the record. The pointer refers into this string, which must stay unchanged while
  // it is used.
  std::string shifted = "x" + record;
  const char* p = shifted.data() + 1;
  const struct {
    BlobField field;
    long value;
  } kCases[] = {
      {cmd_str_3::code, 78},
      {cmd_str_3::length, 40},
      {cmd_str_3::aux_byte, 0xAB},
      {cmd_str_3::protocol, 4},
      {cmd_str_3::value_a, -2},
      {cmd_str_3::value_b, 65535},
      {cmd_str_3::value_c, 40000},
      {cmd_str_3::data_offset, 0x01020304},
      {cmd_str_3::data_length, -70000},
      {cmd_str_3::value_d, 2147483647},
      {cmd_str_3::value_e, -2147483647L - 1},
      {cmd_str_3::value_h, 77},
  };
  // 65535 and 40000 check that these 16-bit fields are unsigned: read as signed, 40000 would come
  // back as -25536.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.field.offset);
    EXPECT_EQ(LoadBlobField(p, c.field), c.value);
  }

  // Signedness belongs to the field, not to its width: the byte 200 stays positive, while this
  // 16-bit value keeps its sign. The offset loads as -1 here, although GetUserDataOffset returns
  // the same bits as 0xFFFFFFFF.
  const std::string user = blobtest::Record(43, 32).U8(3, 200).I32(24, -1).I16(28, -3).Bytes();
  EXPECT_EQ(LoadBlobField(user.data(), user_str::name_length), 200);
  EXPECT_EQ(LoadBlobField(user.data(), user_str::user_data_offset), -1);
  EXPECT_EQ(LoadBlobField(user.data(), user_str::value_f), -3);
}

// Stores write exactly the field's bytes, as the tests' encoder would.
TEST(BlobRecordsTest, StoreWritesOnlyTheFieldInHostOrder) {
  // Fields of several record types are stored into the same zeroed 32 bytes, since only a field's
  // position and format matter to a store. A value too wide for its field loses its upper bits:
  // 0x1234567890 is stored as 0x34567890.
  const struct {
    BlobField field;
    long value;
    std::string expected_record;
  } kCases[] = {
      {user_str::user_data_offset, 123456,
       blobtest::Record(43, 32).I32(24, 123456).Length(0).Bytes()},
      {user_str::value_f, -2, blobtest::Record(43, 32).I16(28, -2).Length(0).Bytes()},
      {cmd_str_1::value_b, 65535, blobtest::Record(43, 32).U16(8, 65535).Length(0).Bytes()},
      {env_str::variable, 'd', blobtest::Record(43, 32).U8(2, 'd').Length(0).Bytes()},
      {user_str::value_a, static_cast<long>(0x1234567890LL),  // low 32 bits kept
       blobtest::Record(43, 32).I32(4, 0x34567890).Length(0).Bytes()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.field.offset);
    // The underscore is a guard byte that reveals a write before the record. Writes beyond the
    // field but inside the record show up in the full comparison.
    std::string buffer = "_" + blobtest::Record(43, 32).Length(0).Bytes();
    StoreBlobField(&buffer[1], c.field, c.value);
    EXPECT_EQ(buffer.substr(1), c.expected_record);
    EXPECT_EQ(buffer[0], '_');
  }
}

}  // namespace
