// The command table: one row per command code 0..134, in code order. A
// code's row gives the structure kind of its protocol record (blob_records.h)
// and the command name that BLOB conversion reports. Codes 1..19 are
// reserved (kind 0); codes 135..255 have no row and are treated alike.
//
// Also the protocol names of byte 3 of the command records.
#ifndef FIXLOG_LOGLIB_BLOB_COMMAND_TABLE_H_
#define FIXLOG_LOGLIB_BLOB_COMMAND_TABLE_H_

struct CN_record {
  unsigned char code;            // equal to the row's index
  unsigned char protocol_class;  // protocol of the command's group; 255 reserved (not read)
  unsigned char struct_type;     // BlobStructKind; 0 for reserved codes
  const char* name;
};

constexpr int kCommandCount = 135;

extern const CN_record CN_records[kCommandCount];

// The row of `code`, or null for a code without row (135..255).
const CN_record* FindCommandRecord(unsigned char code);

// Structure kind of `code` (1..6), 0 for reserved codes and codes without row.
int get_struct_type(unsigned char code);

// Name of the protocol number in byte 3 of a command record ("Common",
// "ASCII", ... "EJB" for 0..9); the empty text for any other number.
const char* ProtocolName(int number);

#endif  // FIXLOG_LOGLIB_BLOB_COMMAND_TABLE_H_
