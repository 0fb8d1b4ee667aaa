// Protocol records: the one record a BLOB holds for the events a virtual user
// writes (its start and stop, its environment settings, each script and each
// command it executes).
//
// Every record begins with the same two bytes:
//
//   offset  width  field   meaning
//   0       1      code    command code, 0..134: the row of CN_records
//   1       1      length  bytes in the whole record: fixed part plus tail
//
// The code's structure kind (CN_records, get_struct_type) selects one of the
// six layouts below, each a fixed part followed by a text tail that runs to
// the end of the record. The command kinds nest: the first 24 bytes of every
// command record are cmd_str_1, the first 28 of a kind 3 record cmd_str_2 (in
// the structs, nesting is inheritance); the tail follows the fixed part of the
// record's own kind only.
//
// Multi-byte fields are two's-complement integers in the byte order of the
// host that reads the record: agents write their own order, the merge tool
// makes agent logs little-endian. Single bytes and tails are never
// converted; tails are not zero-terminated, their length follows from
// `length` (the user name's from `name_length`).
//
// The structs only describe the layouts; none is ever instantiated or laid
// over record bytes (a BLOB can sit at any address). Fields are reached with
// LoadBlobField / StoreBlobField.
#ifndef FIXLOG_LOGLIB_BLOB_BLOB_RECORDS_H_
#define FIXLOG_LOGLIB_BLOB_BLOB_RECORDS_H_

// One field of a protocol record: its offset from the record's first byte,
// its width in bytes (1, 2 or 4) and whether it is a two's-complement value.
struct BlobField {
  int offset;
  int width;
  bool is_signed;
};

// First byte after the field.
constexpr int BlobFieldEnd(BlobField field) { return field.offset + field.width; }

// Structure kinds (the command table's column); 0 marks reserved codes and
// codes without a row.
enum BlobStructKind {
  kBlobKindNone = 0,
  kBlobKindCmdStr1 = 1,
  kBlobKindCmdStr2 = 2,
  kBlobKindCmdStr3 = 3,
  kBlobKindUserStr = 4,
  kBlobKindEnvStr = 5,
  kBlobKindScriptStr = 6,
};

// The two head bytes every record shares.
constexpr BlobField kBlobCode{0, 1, false};
constexpr BlobField kBlobLength{1, 1, false};

// Kind 1: a command. Tail at 24: the command ID.
struct cmd_str_1 {
  static constexpr BlobField code{0, 1, false};
  static constexpr BlobField length{1, 1, false};
  static constexpr BlobField aux_byte{2, 1, false};  // not interpreted
  static constexpr BlobField protocol{3, 1, false};  // 0..9, ProtocolName
  static constexpr BlobField value_a{4, 4, true};
  static constexpr BlobField value_b{8, 2, false};
  static constexpr BlobField value_c{10, 2, false};
  // The command's data in the data file of the user that ran it, counted
  // from that user's first data byte, and its size in bytes.
  static constexpr BlobField data_offset{12, 4, true};
  static constexpr BlobField data_length{16, 4, true};
  static constexpr BlobField value_d{20, 4, true};
  static constexpr int kFixedSize = 24;
  // Every 2- and 4-byte field of the fixed part, in offset order.
  static constexpr BlobField kMultiByteFields[] = {value_a,     value_b,     value_c,
                                                   data_offset, data_length, value_d};
};

// Kind 2: bytes 0..23 as cmd_str_1, then value_e. Tail at 28: the command ID;
// for code 0 ("user_defined") the command ID, one zero byte, then the
// user-defined command's own name up to the end of the record.
struct cmd_str_2 : cmd_str_1 {
  static constexpr BlobField value_e{24, 4, true};
  static constexpr int kFixedSize = 28;
  static constexpr BlobField kMultiByteFields[] = {value_a,     value_b, value_c, data_offset,
                                                   data_length, value_d, value_e};
};

// Kind 3: bytes 0..27 as cmd_str_2, then three values. Tail at 40: the
// command ID.
struct cmd_str_3 : cmd_str_2 {
  static constexpr BlobField value_f{28, 4, true};
  static constexpr BlobField value_g{32, 4, true};
  static constexpr BlobField value_h{36, 4, true};
  static constexpr int kFixedSize = 40;
  static constexpr BlobField kMultiByteFields[] = {value_a,     value_b, value_c, data_offset,
                                                   data_length, value_d, value_e, value_f,
                                                   value_g,     value_h};
};

// The command code of the user record: the BLOB of the event that starts a
// user, which holds where the user's data begins in the agent data file.
constexpr unsigned char kUserRecordCode = 43;

// Kind 4: the start or stop of a virtual user (codes 20, 43, 44). Tail at 32:
// the user name, name_length bytes.
struct user_str {
  static constexpr BlobField code{0, 1, false};
  static constexpr BlobField length{1, 1, false};
  static constexpr BlobField aux_byte{2, 1, false};
  static constexpr BlobField name_length{3, 1, false};
  static constexpr BlobField value_a{4, 4, true};
  static constexpr BlobField value_b{8, 4, true};
  static constexpr BlobField value_c{12, 4, true};
  static constexpr BlobField value_d{16, 4, true};
  static constexpr BlobField value_e{20, 4, true};
  // Where this user's data begins in the agent data file; the merge tool
  // writes it into the record of code 43.
  static constexpr BlobField user_data_offset{24, 4, true};
  static constexpr BlobField value_f{28, 2, true};
  static constexpr BlobField padding{30, 2, false};
  static constexpr int kFixedSize = 32;
  // The padding is not a value and is never converted.
  static constexpr BlobField kMultiByteFields[] = {value_a, value_b,          value_c, value_d,
                                                   value_e, user_data_offset, value_f};
};

// Kind 5: one environment variable set by the script (code 33). Tail at 8:
// the text value of variables of value kind 2.
struct env_str {
  static constexpr BlobField code{0, 1, false};
  static constexpr BlobField length{1, 1, false};
  static constexpr BlobField variable{2, 1, false};  // code in EnvVariableArray
  static constexpr BlobField aux_byte{3, 1, false};
  static constexpr BlobField value{4, 4, true};
  static constexpr int kFixedSize = 8;
  static constexpr BlobField kMultiByteFields[] = {value};
};

// Kind 6: the start of a script (code 35). Tail at 12: the script name.
struct script_str {
  static constexpr BlobField code{0, 1, false};
  static constexpr BlobField length{1, 1, false};
  static constexpr BlobField aux_byte{2, 1, false};
  static constexpr BlobField aux_byte_2{3, 1, false};
  static constexpr BlobField value_a{4, 4, true};
  static constexpr BlobField value_b{8, 4, true};
  static constexpr int kFixedSize = 12;
  static constexpr BlobField kMultiByteFields[] = {value_a, value_b};
};

// The fixed part of one structure kind, for code that walks every kind alike
// (byte-order conversion). The tail starts at fixed_size.
struct BlobLayout {
  int kind;
  int fixed_size;
  const BlobField* multi_byte_fields;  // every 2- and 4-byte field, nested ones included
  int multi_byte_field_count;
};

// The layout of kind 1..6; null for any other kind.
const BlobLayout* BlobLayoutOfKind(int kind);

// Host-order access to one field of the record at `record`, at any alignment.
// The caller guarantees that the field's bytes lie inside the record.
// Load: 1-byte and unsigned fields zero-extended, signed fields sign-extended.
long LoadBlobField(const char* record, BlobField field);
// Store: the low `field.width` bytes of value.
void StoreBlobField(char* record, BlobField field, long value);

#endif  // FIXLOG_LOGLIB_BLOB_BLOB_RECORDS_H_
