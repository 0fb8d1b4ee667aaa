#include "logread/blob_decoders.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "loglib/blob/blob_records.h"
#include "loglib/util/result_codes.h"

namespace {

constexpr unsigned short kDecoded = QEL_OK;
constexpr unsigned short kRefused = QEL_ERR_DAMAGED_RECORD;
constexpr unsigned short kUnknownKind = QEL_ERR_UNKNOWN_BLOB_KIND;

// Fixed-part size of structure kind 1..6; 0 for any other kind.
int FixedSizeOfKind(int kind) {
  const BlobLayout* layout = BlobLayoutOfKind(kind);
  return layout != nullptr ? layout->fixed_size : 0;
}

// The current BLOB holds at least `bytes` bytes.
bool BlobHolds(int bytes) { return pcur_blob != nullptr && cur_blob_size >= bytes; }

// The record's length byte, unsigned. The BLOB holds at least two bytes.
int RecordLength() { return static_cast<int>(LoadBlobField(pcur_blob, kBlobLength)); }

// The record ends after a fixed part of `fixed` bytes and inside the BLOB.
bool RecordEndsInside(int fixed) {
  const int length = RecordLength();
  return length >= fixed && length <= cur_blob_size;
}

// The `length` bytes at `offset` lie inside the current BLOB.
bool RangeInsideBlob(int offset, int length) {
  if (offset < 0 || length < 0) return false;
  if (length == 0) return offset <= (pcur_blob != nullptr ? cur_blob_size : 0);
  return pcur_blob != nullptr && offset <= cur_blob_size && length <= cur_blob_size - offset;
}

// Whether read_cmd_str_<decoder_kind> may decode the current BLOB: it holds
// the fixed part the decoder copies and, when the nested steps read a tail
// (the current code's kind is a command kind not above the decoder's), that
// tail lies inside the record and the record inside the BLOB; a code 0
// command ID ends inside the record.
bool CommandRecordFits(int decoder_kind) {
  if (!BlobHolds(FixedSizeOfKind(decoder_kind))) return false;
  const int kind = get_struct_type(cur_code);
  if (kind < kBlobKindCmdStr1 || kind > decoder_kind) return true;  // no tail is read
  if (!RecordEndsInside(FixedSizeOfKind(kind))) return false;
  if (kind == kBlobKindCmdStr2 && cur_code == 0) {
    const int id_room = RecordLength() - cmd_str_2::kFixedSize;
    return std::memchr(pcur_blob + cmd_str_2::kFixedSize, '\0',
                       static_cast<std::size_t>(id_room)) != nullptr;
  }
  return true;
}

// The decoder of a command record of decoder_kind, whose fixed part is
// kFixed bytes: refuses a record that does not fit, else hands a copy of the
// fixed part to the kind's step.
template <int kFixed>
unsigned short ReadCommandRecord(int decoder_kind, unsigned short (*to_common)(const char*)) {
  if (!CommandRecordFits(decoder_kind)) return kRefused;
  char fixed_part[kFixed];
  read_data(fixed_part, 0, kFixed);
  return to_common(fixed_part);
}

// The BLOB holds a fixed part of `fixed` bytes, and the record ends after it
// and inside the BLOB.
bool RecordFits(int fixed) { return BlobHolds(fixed) && RecordEndsInside(fixed); }

int32_t Load32(const char* fixed_part, BlobField field) {
  return static_cast<int32_t>(LoadBlobField(fixed_part, field));
}
uint16_t Load16(const char* fixed_part, BlobField field) {
  return static_cast<uint16_t>(LoadBlobField(fixed_part, field));
}
unsigned char Load8(const char* fixed_part, BlobField field) {
  return static_cast<unsigned char>(LoadBlobField(fixed_part, field));
}

}  // namespace

unsigned short read_data(void* destination, int offset, int length) {
  if (!RangeInsideBlob(offset, length)) return kRefused;
  if (length == 0) return kDecoded;
  if (destination == nullptr) return QEL_ERR_NULL_ARGUMENT;
  std::memcpy(destination, pcur_blob + offset, static_cast<std::size_t>(length));
  return kDecoded;
}

unsigned short read_string(int length, char** text, int offset) {
  if (!RangeInsideBlob(offset, length)) return kRefused;
  if (text == nullptr) return QEL_ERR_NULL_ARGUMENT;
  char* copy = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
  if (copy == nullptr) return QEL_ERR_NO_MEMORY;
  if (length > 0) std::memcpy(copy, pcur_blob + offset, static_cast<std::size_t>(length));
  copy[length] = '\0';
  std::free(*text);
  *text = copy;
  return kDecoded;
}

unsigned short cmdstr1_to_common(const char* fixed_part) {
  rec_cmd.code = Load8(fixed_part, cmd_str_1::code);
  rec_cmd.length = Load8(fixed_part, cmd_str_1::length);
  rec_cmd.aux_byte = Load8(fixed_part, cmd_str_1::aux_byte);
  rec_cmd.protocol = Load8(fixed_part, cmd_str_1::protocol);
  rec_cmd.value_a = Load32(fixed_part, cmd_str_1::value_a);
  rec_cmd.value_b = Load16(fixed_part, cmd_str_1::value_b);
  rec_cmd.value_c = Load16(fixed_part, cmd_str_1::value_c);
  rec_cmd.data_offset = Load32(fixed_part, cmd_str_1::data_offset);
  rec_cmd.data_length = Load32(fixed_part, cmd_str_1::data_length);
  rec_cmd.value_d = Load32(fixed_part, cmd_str_1::value_d);
  rec_cmd.protocol_16 = rec_cmd.protocol;
  rec_cmd.protocol_16b = rec_cmd.protocol;
  rec_cmd.value_a_16 = static_cast<int16_t>(static_cast<uint16_t>(rec_cmd.value_a));
  rec_cmd.value_b_16 = rec_cmd.value_b;
  prec_cmd = &rec_cmd;
  if (get_struct_type(cur_code) != kBlobKindCmdStr1) return kDecoded;
  return read_string(rec_cmd.length - cmd_str_1::kFixedSize, &rec_cmd.text_1,
                     cmd_str_1::kFixedSize);
}

unsigned short cmdstr2_to_common(const char* fixed_part) {
  const unsigned short nested = cmdstr1_to_common(fixed_part);
  if (nested != kDecoded) return nested;
  rec_cmd.value_e = Load32(fixed_part, cmd_str_2::value_e);
  if (get_struct_type(cur_code) != kBlobKindCmdStr2) return kDecoded;
  const int tail = rec_cmd.length - cmd_str_2::kFixedSize;
  if (cur_code != 0) return read_string(tail, &rec_cmd.text_1, cmd_str_2::kFixedSize);
  // "user_defined": the command ID, a zero byte, the command's own name.
  // The search stays inside the record and the BLOB even for a caller that
  // did not check the record (read_cmd_str_2 does).
  const int room = std::min(tail, cur_blob_size - cmd_str_2::kFixedSize);
  if (pcur_blob == nullptr || room <= 0) return kRefused;
  const char* id = pcur_blob + cmd_str_2::kFixedSize;
  const void* zero = std::memchr(id, '\0', static_cast<std::size_t>(room));
  if (zero == nullptr) return kRefused;
  const int n = static_cast<int>(static_cast<const char*>(zero) - id);
  const unsigned short id_read = read_string(n, &rec_cmd.text_1, cmd_str_2::kFixedSize);
  if (id_read != kDecoded) return id_read;
  return read_string(tail - n - 1, &rec_cmd.text_2, cmd_str_2::kFixedSize + n + 1);
}

unsigned short cmdstr3_to_common(const char* fixed_part) {
  const unsigned short nested = cmdstr2_to_common(fixed_part);
  if (nested != kDecoded) return nested;
  rec_cmd.value_f = Load32(fixed_part, cmd_str_3::value_f);
  rec_cmd.value_g = Load32(fixed_part, cmd_str_3::value_g);
  rec_cmd.value_h = Load32(fixed_part, cmd_str_3::value_h);
  rec_cmd.value_h_2 = rec_cmd.value_h;
  if (get_struct_type(cur_code) != kBlobKindCmdStr3) return kDecoded;
  return read_string(rec_cmd.length - cmd_str_3::kFixedSize, &rec_cmd.text_1,
                     cmd_str_3::kFixedSize);
}

unsigned short read_cmd_str_1() {
  return ReadCommandRecord<cmd_str_1::kFixedSize>(kBlobKindCmdStr1, cmdstr1_to_common);
}

unsigned short read_cmd_str_2() {
  return ReadCommandRecord<cmd_str_2::kFixedSize>(kBlobKindCmdStr2, cmdstr2_to_common);
}

unsigned short read_cmd_str_3() {
  return ReadCommandRecord<cmd_str_3::kFixedSize>(kBlobKindCmdStr3, cmdstr3_to_common);
}

unsigned short read_user_str() {
  if (!RecordFits(user_str::kFixedSize)) return kRefused;
  const int name_length = static_cast<int>(LoadBlobField(pcur_blob, user_str::name_length));
  if (name_length > RecordLength() - user_str::kFixedSize) return kRefused;
  std::free(puser_name);
  puser_name = nullptr;
  std::free(pdev_name);
  pdev_name = nullptr;
  read_data(&rec_user, 0, user_str::kFixedSize);
  rec_user.value_e = static_cast<int32_t>(static_cast<uint32_t>(rec_user.value_e) + 1u);
  user_to_common();
  prec_user = &rec_user;
  return read_string(name_length, &puser_name, user_str::kFixedSize);
}

void user_to_common() {}

unsigned short read_env_str() {
  if (!RecordFits(env_str::kFixedSize)) return kRefused;
  read_data(&env, 0, env_str::kFixedSize);
  penv = &env;
  return kDecoded;
}

unsigned short read_script_str() {
  if (!RecordFits(script_str::kFixedSize)) return kRefused;
  read_data(&rec_script, 0, script_str::kFixedSize);
  prec_script = &rec_script;
  const int name_length = rec_script.length - script_str::kFixedSize;
  if (name_length == 0) return kDecoded;
  return read_string(name_length, &pscript_name, script_str::kFixedSize);
}

unsigned short process_blob() {
  switch (get_struct_type(cur_code)) {
    case kBlobKindCmdStr1:
      return read_cmd_str_1();
    case kBlobKindCmdStr2:
      return read_cmd_str_2();
    case kBlobKindCmdStr3:
      return read_cmd_str_3();
    case kBlobKindUserStr:
      return read_user_str();
    case kBlobKindEnvStr:
      return read_env_str();
    case kBlobKindScriptStr:
      return read_script_str();
    default:
      return kUnknownKind;
  }
}
