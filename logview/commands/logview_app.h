// RunLogview: runs one command of logview on its input and returns the exit
// status: 0 done (verify: the input is sound), 1 damage found (verify), or
// a log could not be read to its end (the other commands; what was read is
// shown), or a gate of diff --fail-on tripped, 2 the input cannot be read,
// the output not written, or the command line is wrong.
#ifndef FIXLOG_LOGVIEW_LOGVIEW_APP_H_
#define FIXLOG_LOGVIEW_LOGVIEW_APP_H_

#include "logview/commands/logview_options.h"

namespace logview {

constexpr int kExitDamage = 1;
constexpr int kExitUnreadable = 2;
constexpr int kExitGateTripped = 1;

int RunLogview(const LogviewOptions& options);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_LOGVIEW_APP_H_
