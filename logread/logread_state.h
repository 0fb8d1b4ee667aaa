// The process-wide state of the sequential BLOB reader (logread.h): the two
// step flags, the BLOB being decoded, and the four decoded records with the
// texts taken from their tails.
//
// The decoded records are never cleared: a record fills only the fields of
// its own kind, so the fields another kind fills keep the values of the last
// record that filled them. The texts are owned here (C allocator) and live
// for the whole process; a decoder replaces a text only when its record
// carries one.
//
// Multi-byte fields hold the bytes of the BLOB as they stand, which is the
// byte order of the host that reads the log (agent logs are converted by the
// merge tool), so they read as plain host integers.
//
// One caller, one thread: nothing here is guarded.
#ifndef FIXLOG_LOGREAD_LOGREAD_STATE_H_
#define FIXLOG_LOGREAD_LOGREAD_STATE_H_

#include <cstddef>
#include <cstdint>

// The common command record in which the three command layouts (cmd_str_1,
// cmd_str_2, cmd_str_3 of loglib/blob/blob_records.h) meet.
//
//   offset  width  field         filled from
//   0       1      code          byte 0
//   1       1      length        byte 1
//   2       1      aux_byte      byte 2
//   3       1      protocol      byte 3
//   4       4      value_a       bytes 4..7
//   8       2      value_b       bytes 8..9
//   10      2      value_c       bytes 10..11
//   12      4      data_offset   bytes 12..15
//   16      4      data_length   bytes 16..19
//   20      4      value_d       bytes 20..23
//   24      4      value_e       bytes 24..27 (kinds 2 and 3)
//   28      4      value_f       bytes 28..31 (kind 3)
//   32      4      value_g       bytes 32..35 (kind 3)
//   36      2      protocol_16   byte 3, widened
//   38      2      protocol_16b  byte 3, widened
//   40      2      value_a_16    low 16 bits of value_a
//   42      2      value_b_16    value_b
//   44      4      value_h       bytes 36..39 (kind 3)
//   48      4      value_h_2     bytes 36..39 (kind 3)
//   52      ptr    text_1        the command ID: the tail of the record's own kind
//   ...     ptr    text_2        code 0 only: the user-defined command's name
//
// Pointer width: the two text pointers are as wide as the host's pointers
// and aligned as they are. On a 32-bit host they sit at 52 and 56 and the
// record has 60 bytes; on a 64-bit host at 56 and 64 (four bytes of padding
// after value_h_2) and the record has 72 bytes. Offsets 0..51 are the same
// on every host.
struct common_cmd_rec {
  unsigned char code;
  unsigned char length;
  unsigned char aux_byte;
  unsigned char protocol;
  int32_t value_a;
  uint16_t value_b;
  uint16_t value_c;
  int32_t data_offset;
  int32_t data_length;
  int32_t value_d;
  int32_t value_e;
  int32_t value_f;
  int32_t value_g;
  uint16_t protocol_16;
  uint16_t protocol_16b;
  int16_t value_a_16;
  uint16_t value_b_16;
  int32_t value_h;
  int32_t value_h_2;
  char* text_1;
  char* text_2;
};

// The fixed part of a user record (kind 4), byte for byte, except value_e,
// which is the stored value plus 1. The name is in puser_name.
struct user_rec {
  unsigned char code;  // 20, 43 or 44
  unsigned char length;
  unsigned char aux_byte;
  unsigned char name_length;
  int32_t value_a;
  int32_t value_b;
  int32_t value_c;
  int32_t value_d;
  int32_t value_e;           // stored value + 1
  int32_t user_data_offset;  // written by the merge tool into code 43
  int16_t value_f;
  unsigned char padding[2];
};

// The fixed part of an environment record (kind 5), byte for byte. The text
// tail of a text variable is not kept.
struct env_rec {
  unsigned char code;  // 33
  unsigned char length;
  unsigned char variable;  // code in EnvVariableArray
  unsigned char aux_byte;
  int32_t value;
};

// The fixed part of a script record (kind 6), byte for byte. The name is in
// pscript_name.
struct script_rec {
  unsigned char code;  // 35
  unsigned char length;
  unsigned char aux_byte;
  unsigned char aux_byte_2;
  int32_t value_a;
  int32_t value_b;
};

namespace logread_layout {
// Where a pointer lands after value_h_2 (offset 52), aligned as the host wants.
constexpr std::size_t kText1Offset = (52 + alignof(char*) - 1) / alignof(char*) * alignof(char*);
}  // namespace logread_layout

static_assert(
    offsetof(common_cmd_rec, value_a) == 4 && offsetof(common_cmd_rec, value_b) == 8 &&
        offsetof(common_cmd_rec, value_c) == 10 && offsetof(common_cmd_rec, data_offset) == 12 &&
        offsetof(common_cmd_rec, data_length) == 16 && offsetof(common_cmd_rec, value_d) == 20 &&
        offsetof(common_cmd_rec, value_e) == 24 && offsetof(common_cmd_rec, value_f) == 28 &&
        offsetof(common_cmd_rec, value_g) == 32 && offsetof(common_cmd_rec, protocol_16) == 36 &&
        offsetof(common_cmd_rec, protocol_16b) == 38 &&
        offsetof(common_cmd_rec, value_a_16) == 40 && offsetof(common_cmd_rec, value_b_16) == 42 &&
        offsetof(common_cmd_rec, value_h) == 44 && offsetof(common_cmd_rec, value_h_2) == 48,
    "the common command record keeps its offsets 0..51 on every host");
static_assert(offsetof(common_cmd_rec, text_1) == logread_layout::kText1Offset &&
                  offsetof(common_cmd_rec, text_2) == logread_layout::kText1Offset + sizeof(char*),
              "the text pointers follow value_h_2 at the host's pointer width");
static_assert(sizeof(user_rec) == 32 && offsetof(user_rec, value_e) == 20 &&
                  offsetof(user_rec, user_data_offset) == 24 && offsetof(user_rec, value_f) == 28,
              "user_rec is the user record's fixed part");
static_assert(sizeof(env_rec) == 8 && offsetof(env_rec, value) == 4,
              "env_rec is the environment record's fixed part");
static_assert(sizeof(script_rec) == 12 && offsetof(script_rec, value_b) == 8,
              "script_rec is the script record's fixed part");

// --- Step flags ----------------------------------------------------------------

// 1: the next step reads the log's first event rather than the next one.
// Starts at 1; set again only by log_reset_current_location, cleared by the
// first successful read of the first event.
extern unsigned char b_first_event;
// 1: the current record has been pushed back (log_set_event_read); the next
// log_get_next_event returns it again without moving.
extern unsigned char stay_cur_rec;

// --- The record being decoded --------------------------------------------------

// The current BLOB and its size: set by log_get_next_event for the length of
// one step (none and 0 otherwise). The decoders read only these bytes.
extern char* pcur_blob;
extern short cur_blob_size;
// Command code of the last record decoded; 0 after a failed step.
extern unsigned char cur_code;

// --- Decoded records ---------------------------------------------------------------

// Each pointer is none until its record has been filled for the first time,
// then points at it.
extern common_cmd_rec rec_cmd;  // command records, kinds 1..3
extern common_cmd_rec* prec_cmd;
extern user_rec rec_user;  // user records, kind 4
extern user_rec* prec_user;
extern env_rec env;  // environment records, kind 5
extern env_rec* penv;
extern script_rec rec_script;  // script records, kind 6
extern script_rec* prec_script;

// User name of the last user record; none before the first.
extern char* puser_name;
// Released and set to none by every user record; no record fills it.
extern char* pdev_name;
// Script name of the last script record that had one; none before.
extern char* pscript_name;

#endif  // FIXLOG_LOGREAD_LOGREAD_STATE_H_
