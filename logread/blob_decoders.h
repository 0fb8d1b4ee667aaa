// The decoders of the sequential BLOB reader: they read the protocol record
// in the current BLOB (pcur_blob, cur_blob_size, cur_code of
// logread_state.h) into the decoded record of its structure kind.
//
// Results are unsigned 16-bit numbers:
//   0    decoded
//   255  process_blob: the current code has no structure kind (1..19,
//        135..255); nothing is decoded
//   QEL_ERR_DAMAGED_RECORD  refused: the record does not fit the BLOB (below); nothing changes
//   38   a text could not be allocated: the fixed part is decoded, the text
//        keeps its earlier value (a user name: none)
//
// Damaged records never make a decoder read outside the BLOB. Before it
// changes anything, a decoder refuses (QEL_ERR_DAMAGED_RECORD) a record
//   - whose BLOB is shorter than the fixed part the decoder copies;
//   - whose length byte (unsigned) lies inside the fixed part of the current
//     code's kind or past the end of the BLOB (for every kind, also those
//     whose tail is not read: the record is inconsistent);
//   - of a user whose name (name_length bytes after the fixed part) runs
//     past the record's length;
//   - of code 0 whose command ID has no zero byte inside the record.
// A refused record leaves every decoded record, pointer and text as it was.
// read_data and read_string refuse (QEL_ERR_DAMAGED_RECORD) any range outside the current BLOB.
#ifndef FIXLOG_LOGREAD_BLOB_DECODERS_H_
#define FIXLOG_LOGREAD_BLOB_DECODERS_H_

#include "loglib/blob/command_table.h"  // get_struct_type
#include "logread/logread_state.h"

// Decodes the current BLOB by the structure kind of the current code:
// kind 1 read_cmd_str_1, 2 read_cmd_str_2, 3 read_cmd_str_3, 4 read_user_str,
// 5 read_env_str, 6 read_script_str; 255 for any other kind.
unsigned short process_blob();

// Copies the `length` bytes at the current BLOB + offset to destination.
// QEL_ERR_DAMAGED_RECORD when offset or length is negative or the bytes are not all inside the
// current BLOB (nothing is copied); 1 for a null destination with a length.
unsigned short read_data(void* destination, int offset, int length);

// Replaces *text with a new text (C allocator) of the `length` bytes at the
// current BLOB + offset and a zero byte; the empty text for length 0. The
// old text is released once the new one exists. QEL_ERR_DAMAGED_RECORD for a range outside the
// current BLOB, 1 for a null `text`, 38 when the text cannot be allocated:
// *text is then unchanged.
unsigned short read_string(int length, char** text, int offset);

// Command records. Each copies the fixed part of its kind (24, 28, 40 bytes)
// and hands the copy to its ..._to_common step.
unsigned short read_cmd_str_1();
unsigned short read_cmd_str_2();
unsigned short read_cmd_str_3();

// Steps into rec_cmd, on a copy of the fixed part (fixed_part holds at least
// 24, 28, 40 bytes). Each applies the smaller kinds' steps first, then sets
// prec_cmd. The tail is read from the current BLOB by the step of the
// current code's own kind only: text_1 the command ID; for code 0 the ID up
// to its zero byte, and text_2 the rest of the record, the command's own
// name. The caller has checked the record (the decoders do).
//   cmdstr1_to_common: offsets 0..23 and 36..43; text_1 for kind 1.
//   cmdstr2_to_common: then value_e; the texts for kind 2.
//   cmdstr3_to_common: then value_f, value_g, value_h, value_h_2; text_1 for kind 3.
unsigned short cmdstr1_to_common(const char* fixed_part);
unsigned short cmdstr2_to_common(const char* fixed_part);
unsigned short cmdstr3_to_common(const char* fixed_part);

// User record: releases puser_name and pdev_name, copies the 32-byte fixed
// part into rec_user, adds 1 to its value_e (wrapping at 32 bits), reads the
// name into puser_name and sets prec_user.
unsigned short read_user_str();
// Does nothing: rec_user is the record itself.
void user_to_common();

// Environment record: the 8-byte fixed part into env; sets penv. The text
// tail of a text variable is not read.
unsigned short read_env_str();

// Script record: the 12-byte fixed part into rec_script; the name into
// pscript_name when the record has one (a nameless record keeps the earlier
// name); sets prec_script.
unsigned short read_script_str();

#endif  // FIXLOG_LOGREAD_BLOB_DECODERS_H_
