// The command line of loggen.
#ifndef FIXLOG_LOGGEN_LOGGEN_OPTIONS_H_
#define FIXLOG_LOGGEN_LOGGEN_OPTIONS_H_

#include <cstdint>
#include <string>

namespace loggen {

struct LoggenOptions {
  bool help = false;
  bool version = false;      // print the version and stop
  bool inspect = false;      // read back a merged directory instead of writing one
  std::string compare_with;  // --compare: the other merged directory
  int agents = 0;            // the multi-agent test: number of agents (0: one agent directory)
  bool join = false;         // multi-agent: join the merged agents under a main log
  bool walk = false;         // multi-agent: walk the main log as one tree
  std::string directory;
  int users = 3;
  long events_per_user = 100;
  long average_data_size = 256;
  uint64_t seed = 1;
  int host = 1;       // --inspect, --compare: the host number given to fixlog_agent
  int progress = -1;  // 1 on, 0 off, -1 on for long runs
};

// The usage text, with the program's name.
std::string LoggenUsage(const char* program);

// Parses argv; false with a message in *error for a bad command line.
bool ParseLoggenOptions(int argc, char** argv, LoggenOptions* options, std::string* error);

}  // namespace loggen

#endif  // FIXLOG_LOGGEN_LOGGEN_OPTIONS_H_
