// fatal_exit: the one way the merge tool ends on a fatal error.
//
// By default it ends the process with the status given, by normal process
// exit (open streams are flushed and closed). A program that runs the merge
// more than once in one process, such as a fuzz harness, installs a handler
// that does not return (it throws); it then brings the tool back to the
// state of a fresh process with reset_fixlog_agent (fixlog_agent.h) before
// the next run. A handler that returns is followed by the normal exit.
#ifndef FIXLOG_TOOL_FATAL_EXIT_H_
#define FIXLOG_TOOL_FATAL_EXIT_H_

using FatalExitHandler = void (*)(int status);

[[noreturn]] void fatal_exit(int status);

// Installs `handler` (null: the normal exit) and returns the one before.
FatalExitHandler set_fatal_exit_handler(FatalExitHandler handler);

#endif  // FIXLOG_TOOL_FATAL_EXIT_H_
