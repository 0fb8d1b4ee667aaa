// fixlog_agent: merges the per-user files of one agent host after a load test.
//
// Run in the directory that holds the per-user files, with the host number as
// its only argument. It reads the user log names from the list file, appends
// every user's data file to the agent data file "d%02d" and every user's log
// to the agent log file "u%02d", and writes the index file "c%02d".
//
// Diagnostics: debug lines go to standard output when KV_FIXLOG_DEBUG is
// defined (any value, the empty one included); warnings and fatal errors go
// to standard error; a fatal error ends the process with exit status 1.
//
// Everything here is process-wide state used from one thread.
#ifndef FIXLOG_TOOL_FIXLOG_AGENT_H_
#define FIXLOG_TOOL_FIXLOG_AGENT_H_

#include <cstdint>
#include <cstdio>
#include <memory>

// Name of the list file, relative to the working directory.
extern const char* file_list;
// Host number from the command line; read_args guarantees 0 to 99, so every
// output name is one letter and exactly two digits.
extern int32_t host_no;
// 1 when debug output is on.
extern int32_t debug;
// Byte-order probe: the 16-bit value 1. `msb` points at its first byte in
// memory, which is 0 on a big-endian host and 1 on a little-endian host.
extern uint16_t byte_order;
extern unsigned char* msb;

// Reads the command line: switches debug output on when KV_FIXLOG_DEBUG is
// defined, then takes the host number from argv[1] as a decimal integer
// (leading white space and a sign accepted, conversion stops at the first
// non-digit, no digits give 0; further arguments are ignored). Fatal without
// an argument (usage line) and for a host number outside 0 to 99.
void read_args(int argc, char** argv);

// Runs the whole merge of the working directory (concat_u_files).
void process_user_files();

// Diagnostics. Each writes `format` formatted with its single argument; a
// format without a conversion ignores it. The argument's type must match the
// format's one conversion (%s: a text, %d/%c: an int, %ld: a long).
//
// prt_err: to standard error, then ends the process with exit status 1
// through fatal_exit (tool/fatal_exit.h): normal process exit, which flushes
// and closes open streams, unless a harness installed a handler.
[[noreturn]] void prt_err(const char* format, const char* arg);
[[noreturn]] void prt_err(const char* format, int arg);
[[noreturn]] void prt_err(const char* format, long arg);
// prt_warn: to standard error.
void prt_warn(const char* format, const char* arg);
void prt_warn(const char* format, int arg);
void prt_warn(const char* format, long arg);
// prt_dbg: to standard output, only when `debug` is 1.
void prt_dbg(const char* format, const char* arg);
void prt_dbg(const char* format, int arg);
void prt_dbg(const char* format, long arg);

// Returns the next name of type letter `type` ('u' user log, 'd' user data
// file) from the list file, or null when the names of that type have ended.
// The list file is read on the first call, or before the outputs are created
// (fatal on the first call when it cannot be opened); a name too long to be
// taken is skipped with a warning. See tool/file_list.h for the list format.
std::unique_ptr<char[]> get_next_file(int type);

// Appends the data file of the user whose log is `name` (its first letter
// replaced by 'd') to the agent data file "d%02d", creating that file on the
// first call, and stores through `size` the number of bytes accounted for
// this user: the user data file's size, or 0 when nothing was appended. The
// agent data file always grows by exactly the size stored, so the sum of the
// sizes of earlier users is where a user's data begins in it. Fatal when a
// write to the agent data file fails, and when the agent data file cannot be
// created for a user whose data file holds data (a user without data lets
// the next user try again).
void process_d_file(const char* name, int* size);

// Flushes and closes the agent data file when it was created; fatal ("Error
// writing to datafile: %s\n") when any of its bytes could not be written.
void finish_d_file();

// The two outputs of the user log merge.
struct AgentLogOutputs {
  FILE* log;    // agent log file "u%02d", binary
  FILE* index;  // index file "c%02d", "w+"
  char log_name[16];
  char index_name[16];
};

// Writes one merged user log: the `size` bytes at `start` to the agent log
// file, which is then flushed, and the index line "<user_name> <size>".
// Fatal when a write or the flush fails.
void append_user_log(const AgentLogOutputs& out, const char* user_name, const char* start,
                     long size);

// Brings the tool's process-wide state back to that of a fresh process: the
// list file is read anew, open outputs and the current user log are closed
// without a report (a fatal error that a harness caught leaves them open),
// and the globals take their initial values (file_list and byte_order
// stay). For programs that run the merge more than once in one process.
void reset_fixlog_agent();

// Runs the merge: creates the agent log file and the index file, then for
// every user log named in the list file, in order, appends the user's data
// file (process_d_file) and walks the user's log (logfile_process_user, see
// mergelogs.h), which writes into its user record where that user's data
// begins in the agent data file and, on a big-endian host, converts its
// records and BLOBs; a walked log is appended to the agent log file with its
// index line, a log that cannot be walked is skipped with the warning
// "Error processing log file: %s\n" (its data stays appended and counts for
// the offsets of later users). An entry named like the agent log is skipped
// with the same warning, its data file (the agent data file) left alone; so
// is an entry whose user log or data file is one of the outputs under
// another name (a link to the agent log or the agent data file), found by
// device and inode once the outputs are open. A user log or data file that
// is no regular file is refused with a warning, never read.
// Finally closes the outputs, writes the count of merged user logs into the
// index and, when any listed user was not merged, warns "Merged %s user log
// files.\n" with "<merged> of <listed>". Returns the count.
//
// Data offsets are 32-bit signed: a user data file that would carry the
// agent data file past 2 GiB is left out ("User data file too large to
// append: %s\n"), its log still merged. Before any output is created the
// users this will hit are named in one warning; after the outputs are
// complete the run fails with "Data of %d user(s) left out: the agent data
// file would pass 2 GiB.\n".
//
// Fatal before any output is created or truncated when an output is the
// same file (device and inode) as the list file or a listed user log or
// data file, or as another output, or is no regular file; when the list
// file is no regular file or over 64 MB; and when another merge holds the
// working directory's lock (flock) for two seconds. Fatal when an output
// cannot be written completely and before a 100000th user, which the
// five-digit count could not hold.
int concat_u_files();

#endif  // FIXLOG_TOOL_FIXLOG_AGENT_H_
