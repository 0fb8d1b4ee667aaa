// RunLogview: runs one command of logview on its input and returns the exit
// status: 0 done (verify: the input is sound), 1 damage found (verify), or
// a log could not be read to its end (the other commands; what was read is
// shown), or a gate of diff --fail-on tripped, 2 the input cannot be read,
// the output not written, the command line is wrong, or a filter names a
// user log, agent or command name that no input holds (the output is
// written all the same, with a warning naming the nearest names).
#ifndef FIXLOG_LOGVIEW_LOGVIEW_APP_H_
#define FIXLOG_LOGVIEW_LOGVIEW_APP_H_

#include "logview/commands/logview_options.h"

namespace logview {

constexpr int kExitDamage = 1;
constexpr int kExitUnreadable = 2;
constexpr int kExitGateTripped = 1;
constexpr int kExitNoSuchName = 2;

int RunLogview(const LogviewOptions& options);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_LOGVIEW_APP_H_
