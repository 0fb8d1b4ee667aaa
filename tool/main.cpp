// fixlog_agent <host number>: merges the per-user files of the working
// directory into the agent files of that host (see fixlog_agent.h).
#include <cstdlib>

#include "tool/fixlog_agent.h"

namespace {

// The merge walk breaks the two times of every record down into local time.
// With TZ unset the C library looks at its default zone file again (a stat of
// /etc/localtime) for every conversion; naming that same default zone
// explicitly gives the same conversions without a system call per event. No
// output of the tool depends on the times either way.
void NameTheDefaultTimeZone() {
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace

int main(int argc, char** argv) {
  NameTheDefaultTimeZone();
  read_args(argc, argv);
  process_user_files();
  return 0;
}
