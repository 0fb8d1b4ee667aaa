// BlobSlots: the name/value slots of a BLOB's protocol record, the same
// values CBlobConvert::GetNameValue gives for a converter without a data
// path, decoded in place: numbers stay numbers, texts point into the record
// or into the program's tables, and nothing is allocated.
//
// The record's multi-byte fields are in host order (host_order_blob.h).
// Slot 11 (the command's data) is never present: it would come from a data
// file. A code without structure kind is refused (Decode returns false);
// a record shorter than its kind's fixed part has no slot. Nothing is read
// outside the `size` bytes given.
#ifndef FIXLOG_LOGVIEW_INPUT_BLOB_SLOTS_H_
#define FIXLOG_LOGVIEW_INPUT_BLOB_SLOTS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "loglib/blob/blob_convert.h"
#include "loglib/blob/blob_records.h"
#include "loglib/util/coding.h"

namespace logview {

class BlobSlots {
 public:
  // Decodes the record at `blob` (`size` bytes readable; null or a size
  // below 1: no slot). False, with no slot, when its code has no structure
  // kind.
  bool Decode(const char* blob, int size);

  bool Has(int slot) const { return kind_[slot] != kAbsent; }
  // The slots present, bit i for slot i.
  unsigned Present() const { return present_; }
  // A slot made from one of the record's numbers ("%ld" of it otherwise).
  bool IsNumber(int slot) const { return kind_[slot] == kNumber; }
  long Number(int slot) const { return number_[slot]; }
  // A text slot: its bytes (no zero byte among them).
  const char* Text(int slot) const { return text_[slot]; }
  std::size_t TextSize(int slot) const { return size_[slot]; }
  // The command code whose table name the command name slot holds; -1
  // when absent or a user-defined command's own name.
  int TableCommandName() const { return table_command_; }
  // The protocol number whose table name the protocol slot holds; -1 when
  // absent.
  int TableProtocol() const { return table_protocol_; }
  // At least the bytes of every text slot (a slot set twice counts twice).
  std::size_t TextBytes() const { return text_bytes_; }

  // A record of a command kind (1, 2 or 3) with its whole fixed part and
  // the table's command name: the slots Decode gives it, as they are read.
  // Left uninitialized until ReadCommand fills it.
  struct Command {
    int kind;      // kBlobKindCmdStr1 .. 3
    int code;      // the command name slot: the table's name of it
    int protocol;  // the protocol slot: the table's name of it
    const char* name;
    std::size_t name_size;
    const char* protocol_name;
    std::size_t protocol_size;
    // The number slots; value_e_g only from kind 2 on, value_h only in 3.
    long value_a, value_b, value_c, value_d, value_e_g, value_h;
    long data_length;
    // The command ID slot: up to the first zero byte of these bytes.
    const char* id;
    std::size_t id_bytes;
  };
  // True with *command for such a record (`size` bytes at `blob`); false
  // for any other (Decode gives its slots), or a user-defined command with
  // a name of its own.
  __attribute__((always_inline)) static bool ReadCommand(const char* blob, int size,
                                                         Command* command) {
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
    if (kind == kBlobKindCmdStr2 && code == kCodeUserDefinedCommand &&
        std::memchr(id, '\0', static_cast<std::size_t>(tail)) != nullptr) {
      return false;
    }
    Command& c = *command;
    c.kind = kind;
    c.code = code;
    c.name = row.name;
    c.name_size = row.name_size;
    c.protocol = static_cast<int>(LoadField(blob, cmd_str_1::protocol));
    const CodeTables::Name& protocol = tables.protocols[c.protocol];
    c.protocol_name = protocol.text;
    c.protocol_size = protocol.size;
    c.value_a = LoadField(blob, cmd_str_1::value_a);
    c.value_b = LoadField(blob, cmd_str_1::value_b);
    c.value_c = LoadField(blob, cmd_str_1::value_c);
    c.value_d = LoadField(blob, cmd_str_1::value_d);
    c.data_length = LoadField(blob, cmd_str_1::data_length);
    c.value_e_g = 0;
    c.value_h = 0;
    if (kind == kBlobKindCmdStr2) c.value_e_g = LoadField(blob, cmd_str_2::value_e);
    if (kind == kBlobKindCmdStr3) {
      c.value_e_g = LoadField(blob, cmd_str_3::value_g);
      c.value_h = LoadField(blob, cmd_str_3::value_h);
    }
    c.id = id;
    c.id_bytes = static_cast<std::size_t>(std::min(tail, kCommandIdMaxLength));
    return true;
  }

 private:
  // The code of a user-defined command (kind 2), which may carry a name of
  // its own.
  static constexpr int kCodeUserDefinedCommand = 0;

  // What the tables say of each code and each protocol number, looked up
  // once: the structure kind and its layout, the names and their lengths.
  struct CodeTables {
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
    CodeTables();
  };
  __attribute__((always_inline)) static const CodeTables& Tables() {
    static const CodeTables tables;
    return tables;
  }

  // LoadBlobField, in line: each field is a constant, so that a load is a
  // move and at most an extension.
  __attribute__((always_inline)) static long LoadField(const char* blob, BlobField field) {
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

  enum Kind : unsigned char { kAbsent, kNumber, kText };

  void SetNumber(int slot, long value) {
    present_ |= 1u << slot;
    kind_[slot] = kNumber;
    number_[slot] = value;
  }
  void SetText(int slot, const char* text, std::size_t n) {
    present_ |= 1u << slot;
    text_bytes_ += n;
    kind_[slot] = kText;
    text_[slot] = text;
    size_[slot] = n;
  }
  void SetText(int slot, const char* text);
  void Commands(const CodeTables& tables, const char* blob, int size, int kind, int code);
  void Environment(const char* blob, int size);

  Kind kind_[kNameValueCount] = {};
  long number_[kNameValueCount] = {};
  const char* text_[kNameValueCount] = {};
  std::size_t size_[kNameValueCount] = {};
  std::size_t text_bytes_ = 0;
  unsigned present_ = 0;
  int table_command_ = -1, table_protocol_ = -1;
};

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_INPUT_BLOB_SLOTS_H_
