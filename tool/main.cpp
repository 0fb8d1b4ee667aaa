// fixlog_agent <host number>: merges the per-user files of the working
// directory into the agent files of that host (see fixlog_agent.h).
#include "loglib/event/default_time_zone.h"
#include "tool/fixlog_agent.h"

int main(int argc, char** argv) {
  // The merge walk breaks the two times of every record down into local
  // time; no output of the tool depends on them.
  NameTheDefaultTimeZone();
  read_args(argc, argv);
  process_user_files();
  return 0;
}
