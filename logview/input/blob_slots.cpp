/*
 * Splits one BLOB record into numbered slots. Decode clears the slots, looks up the code in tables
 * built once, and passes the record to Commands or Environment according to its structure kind.
 * Those fill slots through SetText and SetNumber, which keep pointers into the record, so its
 * bytes must outlive the use of the slots.
 */
#include "logview/input/blob_slots.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "loglib/blob/blob_records.h"
#include "loglib/blob/command_table.h"
#include "loglib/blob/env_variable_table.h"
#include "loglib/util/coding.h"

namespace logview {
namespace {

// The converter's entries (blob_convert.h).
constexpr int kCommandName = 0;
constexpr int kCommandId = 1;
constexpr int kProtocol = 2;
constexpr int kValueD = 3;
constexpr int kValueEOrG = 4;
constexpr int kValueC = 5;
constexpr int kValueA = 6;
constexpr int kValueB = 7;
constexpr int kValueH = 8;
constexpr int kEnvName = 9;
constexpr int kEnvValue = 10;
constexpr int kDataLength = 12;

// The converter's value of an environment variable it cannot show.
constexpr char kNoValue[] = " ";

// The bytes of the text at `text` of at most `limit` bytes, up to its first
// zero byte.
std::size_t TextLength(const char* text, int limit) {
  // A negative limit would turn into a huge size_t, hence the test first.
  return limit > 0 ? strnlen(text, static_cast<std::size_t>(limit)) : 0;
}

}  // namespace

// Runs once, for the static object in Tables(). Every value of a byte gets a row, so a code read
// as unsigned char needs no bounds check.
BlobSlots::CodeTables::CodeTables() {
  for (int c = 0; c < 256; ++c) {
    Code& code = codes[c];
    code.kind = get_struct_type(static_cast<unsigned char>(c));
    code.layout = BlobLayoutOfKind(code.kind);
    // Codes without a layout or beyond the command table keep the empty name.
    if (code.layout != nullptr && c < kCommandCount) {
      code.name = CN_records[c].name;
      code.name_size = std::strlen(code.name);
    }
    protocols[c].text = ProtocolName(c);
    protocols[c].size = std::strlen(protocols[c].text);
  }
}

void BlobSlots::SetText(int slot, const char* text) { SetText(slot, text, std::strlen(text)); }

bool BlobSlots::Decode(const char* blob, int size) {
  // Only the kinds are reset; the number, text and size arrays keep old values, so Has must be
  // asked before reading a slot.
  std::fill(kind_, kind_ + kNameValueCount, kAbsent);
  text_bytes_ = 0;
  present_ = 0;
  table_command_ = -1;
  table_protocol_ = -1;
  if (blob == nullptr || size < 1) return true;
  // Without the cast, a byte of 0x80 or more could become a negative index where char is signed.
  const int code = static_cast<unsigned char>(blob[0]);
  const CodeTables& tables = Tables();
  const CodeTables::Code& row = tables.codes[code];
  const int kind = row.kind;
  if (row.layout == nullptr) return false;
  // The field loads below have no bounds checks of their own and rely on this one.
  if (size < row.layout->fixed_size) return true;
  if (kind == kBlobKindCmdStr1 || kind == kBlobKindCmdStr2 || kind == kBlobKindCmdStr3) {
    Commands(tables, blob, size, kind, code);
  } else if (kind == kBlobKindEnvStr) {
    Environment(blob, size);
  }
  return true;
}

// Expects the kind's whole fixed part to be readable. The fields of cmd_str_1 are loaded for all
// three kinds; kinds 2 and 3 add their own.
void BlobSlots::Commands(const CodeTables& tables, const char* blob, int size, int kind, int code) {
  SetText(kCommandName, tables.codes[code].name, tables.codes[code].name_size);
  table_command_ = code;
  table_protocol_ = static_cast<int>(LoadField(blob, cmd_str_1::protocol));
  const CodeTables::Name& protocol = tables.protocols[table_protocol_];
  SetText(kProtocol, protocol.text, protocol.size);
  SetNumber(kValueC, LoadField(blob, cmd_str_1::value_c));
  SetNumber(kValueA, LoadField(blob, cmd_str_1::value_a));
  SetNumber(kValueB, LoadField(blob, cmd_str_1::value_b));
  SetNumber(kValueD, LoadField(blob, cmd_str_1::value_d));
  SetNumber(kDataLength, LoadField(blob, cmd_str_1::data_length));
  if (kind == kBlobKindCmdStr2) SetNumber(kValueEOrG, LoadField(blob, cmd_str_2::value_e));
  if (kind == kBlobKindCmdStr3) {
    SetNumber(kValueEOrG, LoadField(blob, cmd_str_3::value_g));
    SetNumber(kValueH, LoadField(blob, cmd_str_3::value_h));
  }
  // The tail runs from the kind's fixed part to the record's end (its
  // length byte), never past `size`; it begins with the command ID.
  const int fixed = tables.codes[code].layout->fixed_size;
  // With a fixed part of 24, a length byte of 40 and a size of 30, end is 30 and tail 6. A length
  // byte below the fixed part gives tail 0 and an empty ID.
  const int end = std::min(static_cast<int>(static_cast<unsigned char>(blob[1])), size);
  const int tail = std::max(end - fixed, 0);
  const char* id = blob + fixed;
  SetText(kCommandId, id, TextLength(id, std::min(tail, kCommandIdMaxLength)));
  if (kind != kBlobKindCmdStr2 || code != kCodeUserDefinedCommand) return;
  // A user-defined command's own name follows the ID's zero byte, also
  // when the ID is longer than the part kept; without a zero byte the
  // table's name stays.
  const void* zero = std::memchr(id, '\0', static_cast<std::size_t>(tail));
  if (zero == nullptr) return;
  const char* name = static_cast<const char*>(zero) + 1;
  // What is left of the tail after the zero byte: with a tail of 10 and the zero at index 3, the
  // name starts at 4 and has at most 6 bytes. A zero in the last byte gives an empty name.
  const int length = static_cast<int>(id + tail - name);
  SetText(kCommandName, name, TextLength(name, std::min(length, kCommandNameMaxLength)));
  // The name no longer comes from the table, so the code must not stand for it.
  table_command_ = -1;
}

void BlobSlots::Environment(const char* blob, int size) {
  const EnvVariable* row =
      FindEnvVariable(static_cast<unsigned char>(LoadField(blob, env_str::variable)));
  SetText(kEnvName, row != nullptr ? row->name : "Unknown");
  const int kind = row != nullptr ? row->value_kind : kEnvValueNumber;
  const long value = LoadField(blob, env_str::value);
  // Set first as the fallback: a text without tail bytes or a choice out of range leaves it in
  // place.
  SetText(kEnvValue, kNoValue, 1);
  switch (kind) {
    case kEnvValueNumber:
    case kEnvValueOtherNumber:
      SetNumber(kEnvValue, value);
      break;
    case kEnvValueText: {
      const int end = std::min(static_cast<int>(static_cast<unsigned char>(blob[1])), size);
      const int tail = std::max(end - env_str::kFixedSize, 0);
      if (tail > 0) {
        const char* text = blob + env_str::kFixedSize;
        SetText(kEnvValue, text, TextLength(text, tail));
      }
      break;
    }
    case kEnvValueChoice:
      // Choices count from 1, so value 1 takes value_names[0]. row is not null here, since an
      // unknown variable is treated as a number.
      if (row->value_names != nullptr && value >= 1 && value <= row->value_name_count) {
        SetText(kEnvValue, row->value_names[value - 1]);
      }
      break;
  }
}

}  // namespace logview
