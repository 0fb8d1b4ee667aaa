// The sequential BLOB reader: a log walked as a stream of protocol records
// (commands, users, environment variables, scripts) rather than of events,
// for programs that replay or analyse a test.
//
// It opens the log through the multi-file access functions
// (loglib/api/log_api.h), steps from event to event passing over events
// without BLOB, decodes each BLOB's record into the decoded record of its
// structure kind (blob_decoders.h, logread_state.h) and hands back the
// record's command code. The caller reads the decoded record that belongs to
// the code's kind:
//   kinds 1..3  rec_cmd (text_1, text_2)     kind 4  rec_user, puser_name
//   kind 5      env                          kind 6  rec_script, pscript_name
//
// Typical walk:
//   log_open(path);
//   char code;
//   while (log_get_next_event(&code) == 0) { ... read by get_struct_type(code) ... }
//   log_close();
//
// Results are unsigned 16-bit numbers: 0 for success, 255 for a record whose
// code has no structure kind, QEL_ERR_DAMAGED_RECORD for a record that does not fit its BLOB
// (blob_decoders.h), 1 for a null pointer argument, or the code of the
// multi-file function that failed, for example QEL_ERR_PAST_LOG_END at the end of the log.
//
// b_first_event is set at start-up and again only by
// log_reset_current_location, so a program that opens a second log calls
// log_reset_current_location (or sets b_first_event) before its first step.
//
// Process-wide state, one caller, one thread.
#ifndef FIXLOG_LOGREAD_LOGREAD_H_
#define FIXLOG_LOGREAD_LOGREAD_H_

#include "loglib/blob/command_table.h"  // get_struct_type
#include "logread/blob_decoders.h"
#include "logread/logread_state.h"

// LogOpen(path, 1): the main log memory-mapped for reading.
unsigned short log_open(const char* path);
// LogClose(). The decoded records and texts stay.
unsigned short log_close();

// The multi-file log's totals and the main log file's current offset.
unsigned short log_get_total_users(long* count);
unsigned short log_get_size(long* size);
unsigned short log_get_cur_loc(long* location);

// LogGetLastChildEvent(): the current event (a user start or a script
// start) moves to its last child, its end event, so that the next step
// continues after the user's or script's own events. On failure nothing
// moves.
unsigned short log_skip_user();
unsigned short log_skip_script();

// b_first_event = 1, then LogGetFirstEvent(): the next step starts again
// with the first event.
unsigned short log_reset_current_location();

// Moves to the next event that has a BLOB (the first event of the log while
// b_first_event is set) and hands back its address and size. On failure the
// code of the step that failed, *blob none and *size 0. A negative BLOB size
// ends the search like a positive one; the decoders refuse it. 1 for a null
// argument (nothing moves).
unsigned short log_get_blob_and_size(char** blob, short* size);

// The main step. A pushed-back record (stay_cur_rec) is handed back again
// without moving: the flag is cleared, *code = the current code, 0.
// Otherwise moves to the next event with a BLOB, stores the BLOB's first byte
// (the command code) through `code` and decodes the record (process_blob).
// On any failure *code = 0 and the current code becomes 0 (a push-back after
// a failed step hands back code 0): the multi-file code (QEL_ERR_PAST_LOG_END at the end),
// 255 for a code without kind, QEL_ERR_DAMAGED_RECORD for a record that does not fit its BLOB
// or an empty BLOB; the decoded records keep their content. 1 for a null
// `code` (nothing moves).
unsigned short log_get_next_event(char* code);

// stay_cur_rec, and setting it: 1 pushes the current record back.
unsigned char log_get_event_read();
void log_set_event_read(unsigned char flag);

#endif  // FIXLOG_LOGREAD_LOGREAD_H_
