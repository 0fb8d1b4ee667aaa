// The environment-variable table: the variables an environment record
// (env_str, blob_records.h) sets, by the record's `variable` code (a printable
// character), with the way their value is to be read:
//   1  the record's 32-bit `value` is a number
//   2  the value is the record's text tail
//   3  `value` is a position, counted from 1, in the row's value names
//   4  `value` is a number, shown like kind 1
// Codes are unique.
#ifndef FIXLOG_LOGLIB_BLOB_ENV_VARIABLE_TABLE_H_
#define FIXLOG_LOGLIB_BLOB_ENV_VARIABLE_TABLE_H_

enum EnvValueKind {
  kEnvValueNumber = 1,
  kEnvValueText = 2,
  kEnvValueChoice = 3,
  kEnvValueOtherNumber = 4,  // read and shown like kEnvValueNumber
};

struct EnvVariable {
  unsigned char code;
  const char* name;
  int value_kind;                  // EnvValueKind
  const char* const* value_names;  // kind 3: names of the values 1, 2, ...; otherwise null
  int value_name_count;
};

constexpr int kEnvVariableCount = 73;

extern const EnvVariable EnvVariableArray[kEnvVariableCount];

// The row of `code`, or null when the table has none.
const EnvVariable* FindEnvVariable(unsigned char code);

#endif  // FIXLOG_LOGLIB_BLOB_ENV_VARIABLE_TABLE_H_
