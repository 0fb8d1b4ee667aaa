// Runs a program as a child process and collects what it wrote: for process
// tests that start the real executables of the project.
#ifndef FIXLOG_TESTS_SUPPORT_RUN_PROCESS_H_
#define FIXLOG_TESTS_SUPPORT_RUN_PROCESS_H_

#include <string>
#include <vector>

namespace testsupport {

struct ProcessOptions {
  // Command line; args[0] is the program, looked up in PATH when it holds no
  // slash. It must not be empty.
  std::vector<std::string> args;
  // Working directory of the child; empty: the caller's.
  std::string working_dir;
  // Environment changes over the caller's environment: "NAME=value" entries
  // set a variable (an empty value included), plain "NAME" entries remove it.
  std::vector<std::string> env;
  // When not -1, the child takes this user and group identity before it
  // starts the program (the caller must be allowed to: root).
  int uid = -1;
  int gid = -1;
};

struct ProcessResult {
  bool exited = false;   // ended by exit, not by a signal
  int exit_status = -1;  // its exit status when `exited`
  std::string out;       // everything written to standard output
  std::string err;       // everything written to standard error
};

// Starts the program with standard input from /dev/null and standard output
// and error redirected to files outside `working_dir`, waits for it and
// returns what it wrote. A program that cannot be started exits with 127 and
// a message on `err`.
ProcessResult RunProcess(const ProcessOptions& options);

// Splits a command prefix such as "qemu-s390x -L /usr/s390x-linux-gnu" into
// its words (separated by spaces or tabs, no quoting); empty text: no words.
std::vector<std::string> SplitWords(const std::string& text);

// Runs one of the project's programs with `args` after its name: through
// `emulator`, the command prefix a cross build runs its programs with (""
// none; split by SplitWords), in `working_dir` ("" the caller's), with the
// environment changes `env` (as ProcessOptions::env).
ProcessResult RunProgram(const std::string& emulator, const std::string& program,
                         const std::vector<std::string>& args, const std::string& working_dir,
                         const std::vector<std::string>& env);

}  // namespace testsupport

#endif  // FIXLOG_TESTS_SUPPORT_RUN_PROCESS_H_
