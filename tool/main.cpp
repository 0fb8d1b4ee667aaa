// fixlog_agent <host number>: merges the per-user files of the working
// directory into the agent files of that host (see fixlog_agent.h).
#include "tool/fixlog_agent.h"

int main(int argc, char** argv) {
  read_args(argc, argv);
  process_user_files();
  return 0;
}
