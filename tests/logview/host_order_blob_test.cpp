// HostOrderBlob: the multi-byte fields of a merged (little-endian) BLOB
// read in host order through LoadBlobField on either host, single bytes and
// tails untouched, a cut fixed part converted only where its fields lie
// inside, nothing read outside the BLOB's bytes.
#include "logview/input/host_order_blob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loglib/blob/blob_records.h"
#include "loglib/util/coding.h"

namespace {

// The field's value stored little-endian, as the merge leaves it.
void PutLittle(std::string* blob, BlobField field, long value) {
  char* p = &(*blob)[static_cast<std::size_t>(field.offset)];
  if (field.width == 2) {
    coding::EncodeShort(p, value);
    coding::ReverseInPlace16(p);
  } else {
    coding::EncodeLong(p, value);
    coding::ReverseInPlace32(p);
  }
}

TEST(HostOrderBlobTest, MergedFieldsReadInHostOrder) {
  const struct {
    unsigned char code;
    int fixed_size;
    std::vector<BlobField> fields;  // every 2- and 4-byte value of the kind
  } kinds[] = {
      // send: kind 1
      {58,
       24,
       {cmd_str_1::value_a, cmd_str_1::value_b, cmd_str_1::value_c, cmd_str_1::data_offset,
        cmd_str_1::data_length, cmd_str_1::value_d}},
      // lull: kind 2
      {22,
       28,
       {cmd_str_2::value_a, cmd_str_2::value_b, cmd_str_2::value_c, cmd_str_2::data_offset,
        cmd_str_2::data_length, cmd_str_2::value_d, cmd_str_2::value_e}},
      // http_connect: kind 3
      {78,
       40,
       {cmd_str_3::value_a, cmd_str_3::value_b, cmd_str_3::value_c, cmd_str_3::data_offset,
        cmd_str_3::data_length, cmd_str_3::value_d, cmd_str_3::value_e, cmd_str_3::value_f,
        cmd_str_3::value_g, cmd_str_3::value_h}},
      // user start: kind 4 (the padding at 30..31 is no value)
      {43,
       32,
       {user_str::value_a, user_str::value_b, user_str::value_c, user_str::value_d,
        user_str::value_e, user_str::user_data_offset, user_str::value_f}},
      // environment: kind 5; script start: kind 6
      {33, 8, {env_str::value}},
      {35, 12, {script_str::value_a, script_str::value_b}},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(static_cast<int>(k.code));
    const std::string tail = "tail\x01\x02";
    std::string merged(static_cast<std::size_t>(k.fixed_size), '\x5A');
    merged[0] = static_cast<char>(k.code);
    merged[1] = static_cast<char>(k.fixed_size + static_cast<int>(tail.size()));
    merged += tail;
    for (std::size_t i = 0; i < k.fields.size(); ++i) {
      const long value = k.fields[i].width == 2 ? 0x0102 + static_cast<long>(i)
                                                : 0x01020304 + 0x100 * static_cast<long>(i);
      PutLittle(&merged, k.fields[i], value);
    }
    // Cut BLOBs too: the fields inside convert, the cut one stays as it is.
    for (int size : {static_cast<int>(merged.size()), k.fixed_size, k.fixed_size - 1, 1}) {
      SCOPED_TRACE(size);
      const std::vector<char> bytes(merged.begin(), merged.begin() + size);  // exactly `size`
      logview::HostOrderBlob host;
      EXPECT_EQ(host.Take(bytes.data(), size, false), bytes.data());
      const char* blob = host.Take(bytes.data(), size, true);
      ASSERT_NE(blob, nullptr);
      std::string expected(bytes.begin(), bytes.end());
      for (std::size_t i = 0; i < k.fields.size(); ++i) {
        const BlobField f = k.fields[i];
        if (BlobFieldEnd(f) > size) continue;
        const long value = f.width == 2 ? 0x0102 + static_cast<long>(i)
                                        : 0x01020304 + 0x100 * static_cast<long>(i);
        EXPECT_EQ(LoadBlobField(blob, f), value) << f.offset;
        StoreBlobField(&expected[0], f, value);
      }
      // Everything else as it was: code, length, single bytes, padding, tail.
      EXPECT_EQ(std::string(blob, static_cast<std::size_t>(size)), expected);
    }
  }
  // No kind: copied as it is; no BLOB: none.
  const std::string reserved = std::string("\x01\x08", 2) + std::string(6, '\x11');
  logview::HostOrderBlob host;
  EXPECT_EQ(std::string(host.Take(reserved.data(), 8, true), 8), reserved);
  EXPECT_EQ(host.Take(nullptr, 8, true), nullptr);
  EXPECT_EQ(host.Take(reserved.data(), 0, true), nullptr);
}

}  // namespace
