/*
 * Builds the binary records that go into event BLOBs, each a fixed part of numeric fields followed
 * by a text tail. Begin zeroes the buffer, copies the tail and stores code and length; the Make
 * functions then store the fields of their own layout on top, so a field they leave out reads as
 * zero. Records are returned by value and hold their own bytes, so nothing has to be released.
 */
#include "loggen/protocol_records.h"

#include <algorithm>
#include <cstring>

#include "loglib/blob/blob_records.h"
#include "loglib/blob/command_table.h"

namespace loggen {
namespace {

// Starts a record of `fixed` zero bytes with its code, and appends the tail
// (cut to fit); sets the length byte.
ProtocolRecord Begin(unsigned char code, int fixed, const std::string& tail) {
  ProtocolRecord record;
  std::memset(record.bytes, 0, sizeof record.bytes);
  // The tail gets what the fixed part leaves: with a fixed part of 55 bytes and a tail of 300, 200
  // bytes are copied and size becomes 255. The fixed part must not exceed 255, or this count turns
  // negative before the cast below.
  const int tail_size =
      std::min<int>(static_cast<int>(tail.size()), kMaxProtocolRecordSize - fixed);
  std::memcpy(record.bytes + fixed, tail.data(), static_cast<std::size_t>(tail_size));
  record.size = fixed + tail_size;
  StoreBlobField(record.bytes, kBlobCode, code);
  StoreBlobField(record.bytes, kBlobLength, record.size);
  return record;
}

}  // namespace

ProtocolRecord MakeUserRecord(unsigned char code, const std::string& user_name,
                              const long (&values)[5], short value_f) {
  // Cut here and not just in Begin, so that name_length counts the bytes really stored, not those
  // of the uncut name.
  const std::string name = user_name.substr(0, 255 - user_str::kFixedSize);
  ProtocolRecord record = Begin(code, user_str::kFixedSize, name);
  char* p = record.bytes;
  StoreBlobField(p, user_str::name_length, static_cast<long>(name.size()));
  StoreBlobField(p, user_str::value_a, values[0]);
  StoreBlobField(p, user_str::value_b, values[1]);
  StoreBlobField(p, user_str::value_c, values[2]);
  StoreBlobField(p, user_str::value_d, values[3]);
  StoreBlobField(p, user_str::value_e, values[4]);
  StoreBlobField(p, user_str::user_data_offset, 0);
  StoreBlobField(p, user_str::value_f, value_f);
  return record;
}

ProtocolRecord MakeEnvRecord(unsigned char variable, long value, const std::string& text) {
  ProtocolRecord record = Begin(33, env_str::kFixedSize, text);
  StoreBlobField(record.bytes, env_str::variable, variable);
  StoreBlobField(record.bytes, env_str::value, value);
  return record;
}

ProtocolRecord MakeScriptRecord(const std::string& script_name, long value_a, long value_b) {
  ProtocolRecord record = Begin(35, script_str::kFixedSize, script_name);
  StoreBlobField(record.bytes, script_str::value_a, value_a);
  StoreBlobField(record.bytes, script_str::value_b, value_b);
  return record;
}

ProtocolRecord MakeCommandRecord(const CommandFields& f) {
  const int kind = get_struct_type(f.code);
  int fixed = 0;
  switch (kind) {
    case kBlobKindCmdStr1:
      fixed = cmd_str_1::kFixedSize;
      break;
    case kBlobKindCmdStr2:
      fixed = cmd_str_2::kFixedSize;
      break;
    case kBlobKindCmdStr3:
      fixed = cmd_str_3::kFixedSize;
      break;
    default: {
      // Only size is set; bytes stays unset, so a caller must test size before reading the record.
      ProtocolRecord none;
      none.size = 0;
      return none;
    }
  }
  ProtocolRecord record = Begin(f.code, fixed, f.command_id);
  char* p = record.bytes;
  // All three kinds are stored through the cmd_str_1 fields, which relies on the longer layouts
  // beginning with the same ones.
  StoreBlobField(p, cmd_str_1::protocol, f.protocol);
  StoreBlobField(p, cmd_str_1::value_a, f.value_a);
  StoreBlobField(p, cmd_str_1::value_b, f.value_b);
  StoreBlobField(p, cmd_str_1::value_c, f.value_c);
  StoreBlobField(p, cmd_str_1::data_offset, f.data_offset);
  StoreBlobField(p, cmd_str_1::data_length, f.data_length);
  StoreBlobField(p, cmd_str_1::value_d, f.value_d);
  if (kind >= kBlobKindCmdStr2) StoreBlobField(p, cmd_str_2::value_e, f.value_e);
  if (kind == kBlobKindCmdStr3) {
    StoreBlobField(p, cmd_str_3::value_f, f.value_f);
    StoreBlobField(p, cmd_str_3::value_g, f.value_g);
    StoreBlobField(p, cmd_str_3::value_h, f.value_h);
  }
  return record;
}

}  // namespace loggen
