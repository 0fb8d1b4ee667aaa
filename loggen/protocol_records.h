// The protocol records loggen puts into event BLOBs: a user record (codes 43
// and 44), an environment record (code 33), a script record (code 35) and the
// three command kinds, laid out as loglib/blob/blob_records.h describes, with
// every multi-byte field in the host's order (StoreBlobField), as an agent
// writes them. A record's length is one byte, so fixed part and tail stay
// within 255 bytes: a longer tail is cut.
#ifndef FIXLOG_LOGGEN_PROTOCOL_RECORDS_H_
#define FIXLOG_LOGGEN_PROTOCOL_RECORDS_H_

#include <string>

namespace loggen {

constexpr int kMaxProtocolRecordSize = 255;

struct ProtocolRecord {
  char bytes[kMaxProtocolRecordSize];
  int size;
};

// A user_str record. user_data_offset stays 0: the merge tool fills it in.
ProtocolRecord MakeUserRecord(unsigned char code, const std::string& user_name,
                              const long (&values)[5], short value_f);

// An env_str record for `variable` (a code of EnvVariableArray), with the
// value and, for text variables, the text tail.
ProtocolRecord MakeEnvRecord(unsigned char variable, long value, const std::string& text);

// A script_str record.
ProtocolRecord MakeScriptRecord(const std::string& script_name, long value_a, long value_b);

// The fields of a command record; those beyond the code's kind are ignored.
struct CommandFields {
  unsigned char code = 0;      // a command code of kind 1, 2 or 3
  unsigned char protocol = 0;  // 0..9
  long value_a = 0;
  long value_b = 0;      // 16 bits
  long value_c = 0;      // 16 bits
  long data_offset = 0;  // in the user's own data file
  long data_length = 0;
  long value_d = 0;
  long value_e = 0;  // kinds 2 and 3
  long value_f = 0;  // kind 3
  long value_g = 0;
  long value_h = 0;
  std::string command_id;
};

// A cmd_str_1, _2 or _3 record, by the kind of fields.code; size 0 when the
// code is not a command code.
ProtocolRecord MakeCommandRecord(const CommandFields& fields);

}  // namespace loggen

#endif  // FIXLOG_LOGGEN_PROTOCOL_RECORDS_H_
