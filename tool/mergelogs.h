// mergelogs: the walk of one user log for the merge tool, the patch of the
// user's data offset into its user record, and the byte-order conversion of
// the protocol BLOBs.
//
// A user log is opened memory-mapped as a private copy (mode 1), so every
// patch and conversion stays in memory and the file on disk is never changed;
// the merge tool then copies the mapped bytes into the agent log file.
//
// Order within one walked event, which the byte layouts rely on:
//   1. the user data offset is written into a user record (type 12 event,
//      BLOB code 43) in the host's byte order;
//   2. on conversion, the BLOB's fixed part is converted (byte_swap_blob),
//      the offset with it;
//   3. then the event record itself (LogFileByteSwapEvent);
//   4. the next event is found from the record size the reader took when it
//      read the event, never from the converted bytes.
// The log start record is converted last, once the walk is over.
//
// Everything here is process-wide state used from one thread; the walk uses
// the current single-file context (context 1).
#ifndef FIXLOG_TOOL_MERGELOGS_H_
#define FIXLOG_TOOL_MERGELOGS_H_

#include <cstdint>

// Result of the last access function called while a user log is processed.
extern int32_t lgr_qel_error;

// Stores `result` in lgr_qel_error; returns 2 when it is not 0, else 0.
int KVLGREAD_CALL_QEL_API(int result);

// Opens the user log `name` (mode 1, current context) and walks its events:
// patches the user record of every type 12 event with `running_offset` (when
// it is 0 or more) and, when `swap` is not 0, converts every walked BLOB and
// record and, after the walk, the log start record. The walk ends after the
// type 13 event (records after it stay as they are) or when no further event
// can be read.
//
// On return 0, `*start` is the address of the mapped log's first byte and
// `*size` the number of bytes to copy plus one (the file's size when its last
// byte is the 0xFF terminator, the size plus one otherwise); both stay valid
// until logfile_close.
//
// Returns
//   0  the log was walked; `*api_result` is the result that ended the walk
//      (0 also for the normal end, QEL_ERR_NO_MORE_EVENTS counts as 0);
//   1  an argument is missing (`name` null or empty, or a null output);
//      nothing is done;
//   2  an access function failed before or during the walk, or a record was
//      found damaged (QEL_ERR_DAMAGED_RECORD: a BLOB shorter than the fixed part its code needs
//      for the patch or the conversion); `*api_result` is that code.
// The log is left open in every case: the caller closes it with
// logfile_close, after it has copied the bytes.
int logfile_process_user(const char* name, int swap, long running_offset, char** start, long* size,
                         int* api_result);

// If the BLOB's command code (byte 0) is 43, the user start command, stores
// `running_offset` as a 32-bit value in the host's byte order into bytes 24
// to 27 (user_data_offset); any other BLOB is left alone. `blob_size` is the
// BLOB's size in bytes: a code 43 BLOB too short to hold the field is left
// alone and QEL_ERR_DAMAGED_RECORD returned; otherwise 0 (also for a null or empty BLOB).
int update_datafile_offset(char* blob, int blob_size, long running_offset);

// Closes the single-file log of the current context; the result is ignored.
void logfile_close();

// Converts the protocol record of the BLOB at `blob` (`blob_size` bytes) to
// the other byte order in place: every 2- and 4-byte field of its kind's
// fixed part is reversed; single bytes and the text tail stay as they are.
// Converting twice restores the record. A null or empty BLOB is left alone
// (0). A code whose structure kind is not 1 to 6 (reserved codes 1 to 19 and
// codes 135 to 255) is fatal: "Unknown record type %c(%d)\n" on standard
// output, exit status 1. A BLOB shorter than its kind's fixed part is left
// alone and QEL_ERR_DAMAGED_RECORD returned; otherwise 0.
int byte_swap_blob(char* blob, int blob_size);

// Convert the fixed part of one structure kind in place; the record must hold
// at least that many bytes (24, 28, 40, 32, 8 and 12). The command kinds nest:
// cmd_str_2 converts its first 24 bytes as cmd_str_1, cmd_str_3 its first 28
// as cmd_str_2. Each works on an aligned local copy, so the record may lie at
// any address.
void byte_swap_cmd_str_1(char* record);
void byte_swap_cmd_str_2(char* record);
void byte_swap_cmd_str_3(char* record);
void byte_swap_user_str(char* record);
void byte_swap_env_str(char* record);
void byte_swap_script_str(char* record);

// The value with its bytes in reverse order: b0 b1 b2 b3 -> b3 b2 b1 b0, and
// b0 b1 -> b1 b0.
uint32_t byte_swap_4(uint32_t value);
uint16_t byte_swap_2(uint16_t value);

#endif  // FIXLOG_TOOL_MERGELOGS_H_
