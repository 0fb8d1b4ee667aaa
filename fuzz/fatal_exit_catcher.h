// Fatal exits of the merge tool as an exception a harness catches: the
// tool's fatal_exit (tool/fatal_exit.h) throws FatalExit once
// CatchFatalExits() has installed the handler. After a caught one the
// harness resets the tool (reset_fixlog_agent, or logfile_close for a walk
// of its own) before the next input.
#ifndef FIXLOG_FUZZ_FATAL_EXIT_CATCHER_H_
#define FIXLOG_FUZZ_FATAL_EXIT_CATCHER_H_

#include "tool/fatal_exit.h"

namespace fuzzing {

struct FatalExit {
  int status;
};

[[noreturn]] inline void ThrowFatalExit(int status) { throw FatalExit{status}; }

inline void CatchFatalExits() { set_fatal_exit_handler(ThrowFatalExit); }

}  // namespace fuzzing

#endif  // FIXLOG_FUZZ_FATAL_EXIT_CATCHER_H_
