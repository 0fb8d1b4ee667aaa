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

constexpr unsigned char kCodeUserDefined = 0;
// The converter's value of an environment variable it cannot show.
constexpr char kNoValue[] = " ";

// The bytes of the text at `text` of at most `limit` bytes, up to its first
// zero byte.
std::size_t TextLength(const char* text, int limit) {
  return limit > 0 ? strnlen(text, static_cast<std::size_t>(limit)) : 0;
}

// LoadBlobField, in line: each field below is a constant, so that a load is
// a move and at most an extension.
inline long Load(const char* blob, BlobField field) {
  const char* p = blob + field.offset;
  if (field.width == 1) {
    const auto byte = static_cast<unsigned char>(*p);
    return field.is_signed ? static_cast<long>(static_cast<signed char>(byte)) : byte;
  }
  if (field.width == 2) {
    const std::uint16_t bits = coding::LoadHost16(p);
    return field.is_signed ? static_cast<long>(coding::ToShort(bits)) : static_cast<long>(bits);
  }
  const std::uint32_t bits = coding::LoadHost32(p);
  return field.is_signed ? coding::ToLong(bits) : static_cast<long>(bits);
}

}  // namespace

// What the tables say of each code and each protocol number, looked up
// once: the structure kind and its layout, the names and their lengths.
struct BlobSlots::CodeTables {
  struct Code {
    int kind = 0;
    const BlobLayout* layout = nullptr;
    const char* name = "";
    std::size_t name_size = 0;
  };
  struct Name {
    const char* text = "";
    std::size_t size = 0;
  };
  Code codes[256];
  Name protocols[256];

  CodeTables() {
    for (int c = 0; c < 256; ++c) {
      Code& code = codes[c];
      code.kind = get_struct_type(static_cast<unsigned char>(c));
      code.layout = BlobLayoutOfKind(code.kind);
      if (code.layout != nullptr && c < kCommandCount) {
        code.name = CN_records[c].name;
        code.name_size = std::strlen(code.name);
      }
      protocols[c].text = ProtocolName(c);
      protocols[c].size = std::strlen(protocols[c].text);
    }
  }
};

const BlobSlots::CodeTables& BlobSlots::Tables() {
  static const CodeTables tables;
  return tables;
}

void BlobSlots::SetText(int slot, const char* text) { SetText(slot, text, std::strlen(text)); }

bool BlobSlots::Decode(const char* blob, int size) {
  std::fill(kind_, kind_ + kNameValueCount, kAbsent);
  text_bytes_ = 0;
  present_ = 0;
  table_command_ = -1;
  table_protocol_ = -1;
  if (blob == nullptr || size < 1) return true;
  const int code = static_cast<unsigned char>(blob[0]);
  const CodeTables& tables = Tables();
  const CodeTables::Code& row = tables.codes[code];
  const int kind = row.kind;
  if (row.layout == nullptr) return false;
  if (size < row.layout->fixed_size) return true;
  if (kind == kBlobKindCmdStr1 || kind == kBlobKindCmdStr2 || kind == kBlobKindCmdStr3) {
    Commands(tables, blob, size, kind, code);
  } else if (kind == kBlobKindEnvStr) {
    Environment(blob, size);
  }
  return true;
}

bool BlobSlots::ReadCommand(const char* blob, int size, Command* c) {
  if (blob == nullptr || size < 1) return false;
  const int code = static_cast<unsigned char>(blob[0]);
  const CodeTables& tables = Tables();
  const CodeTables::Code& row = tables.codes[code];
  const int kind = row.kind;
  if ((kind != kBlobKindCmdStr1 && kind != kBlobKindCmdStr2 && kind != kBlobKindCmdStr3) ||
      row.layout == nullptr || size < row.layout->fixed_size) {
    return false;
  }
  const int fixed = row.layout->fixed_size;
  const int end = std::min(static_cast<int>(static_cast<unsigned char>(blob[1])), size);
  const int tail = std::max(end - fixed, 0);
  const char* id = blob + fixed;
  // A user-defined command's own name after the ID's zero byte (Commands).
  if (kind == kBlobKindCmdStr2 && code == kCodeUserDefined &&
      std::memchr(id, '\0', static_cast<std::size_t>(tail)) != nullptr) {
    return false;
  }
  c->kind = kind;
  c->code = code;
  c->name = row.name;
  c->name_size = row.name_size;
  c->protocol = static_cast<int>(Load(blob, cmd_str_1::protocol));
  const CodeTables::Name& protocol = tables.protocols[c->protocol];
  c->protocol_name = protocol.text;
  c->protocol_size = protocol.size;
  c->value_a = Load(blob, cmd_str_1::value_a);
  c->value_b = Load(blob, cmd_str_1::value_b);
  c->value_c = Load(blob, cmd_str_1::value_c);
  c->value_d = Load(blob, cmd_str_1::value_d);
  c->data_length = Load(blob, cmd_str_1::data_length);
  c->value_e_g = 0;
  c->value_h = 0;
  if (kind == kBlobKindCmdStr2) c->value_e_g = Load(blob, cmd_str_2::value_e);
  if (kind == kBlobKindCmdStr3) {
    c->value_e_g = Load(blob, cmd_str_3::value_g);
    c->value_h = Load(blob, cmd_str_3::value_h);
  }
  c->id = id;
  c->id_bytes = static_cast<std::size_t>(std::min(tail, kCommandIdMaxLength));
  return true;
}

void BlobSlots::Commands(const CodeTables& tables, const char* blob, int size, int kind, int code) {
  SetText(kCommandName, tables.codes[code].name, tables.codes[code].name_size);
  table_command_ = code;
  table_protocol_ = static_cast<int>(Load(blob, cmd_str_1::protocol));
  const CodeTables::Name& protocol = tables.protocols[table_protocol_];
  SetText(kProtocol, protocol.text, protocol.size);
  SetNumber(kValueC, Load(blob, cmd_str_1::value_c));
  SetNumber(kValueA, Load(blob, cmd_str_1::value_a));
  SetNumber(kValueB, Load(blob, cmd_str_1::value_b));
  SetNumber(kValueD, Load(blob, cmd_str_1::value_d));
  SetNumber(kDataLength, Load(blob, cmd_str_1::data_length));
  if (kind == kBlobKindCmdStr2) SetNumber(kValueEOrG, Load(blob, cmd_str_2::value_e));
  if (kind == kBlobKindCmdStr3) {
    SetNumber(kValueEOrG, Load(blob, cmd_str_3::value_g));
    SetNumber(kValueH, Load(blob, cmd_str_3::value_h));
  }
  // The tail runs from the kind's fixed part to the record's end (its
  // length byte), never past `size`; it begins with the command ID.
  const int fixed = tables.codes[code].layout->fixed_size;
  const int end = std::min(static_cast<int>(static_cast<unsigned char>(blob[1])), size);
  const int tail = std::max(end - fixed, 0);
  const char* id = blob + fixed;
  SetText(kCommandId, id, TextLength(id, std::min(tail, kCommandIdMaxLength)));
  if (kind != kBlobKindCmdStr2 || code != kCodeUserDefined) return;
  // A user-defined command's own name follows the ID's zero byte, also
  // when the ID is longer than the part kept; without a zero byte the
  // table's name stays.
  const void* zero = std::memchr(id, '\0', static_cast<std::size_t>(tail));
  if (zero == nullptr) return;
  const char* name = static_cast<const char*>(zero) + 1;
  const int length = static_cast<int>(id + tail - name);
  SetText(kCommandName, name, TextLength(name, std::min(length, kCommandNameMaxLength)));
  table_command_ = -1;
}

void BlobSlots::Environment(const char* blob, int size) {
  const EnvVariable* row =
      FindEnvVariable(static_cast<unsigned char>(Load(blob, env_str::variable)));
  SetText(kEnvName, row != nullptr ? row->name : "Unknown");
  const int kind = row != nullptr ? row->value_kind : kEnvValueNumber;
  const long value = Load(blob, env_str::value);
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
      if (row->value_names != nullptr && value >= 1 && value <= row->value_name_count) {
        SetText(kEnvValue, row->value_names[value - 1]);
      }
      break;
  }
}

}  // namespace logview
