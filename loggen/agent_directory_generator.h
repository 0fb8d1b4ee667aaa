// AgentDirectoryGenerator: writes the working directory of one agent host as
// a load test leaves it: per user a log "u%03d" and a data file "d%03d"
// (UserLogWriter), and the list file logfiles.txt naming all user logs and
// then all data files, one name a line.
#ifndef FIXLOG_LOGGEN_AGENT_DIRECTORY_GENERATOR_H_
#define FIXLOG_LOGGEN_AGENT_DIRECTORY_GENERATOR_H_

#include <cstdint>
#include <string>

#include "loggen/load_profile.h"

namespace loggen {

struct AgentDirectoryPlan {
  std::string directory;         // created when missing (its parent must exist)
  int users = 3;                 // 1 .. 999999 (names stay within 7 characters)
  long events_per_user = 100;    // at least kMinEventsPerUser
  long average_data_size = 256;  // mean data bytes per command
  uint64_t seed = 1;
  bool progress = false;  // a progress line on standard error
  LoadProfile profile;
};

struct AgentDirectoryTotals {
  long events = 0;
  long long log_bytes = 0;
  long long data_bytes = 0;
};

class AgentDirectoryGenerator {
 public:
  // False with a message in *error when a file cannot be written.
  bool Generate(const AgentDirectoryPlan& plan, std::string* error);
  const AgentDirectoryTotals& totals() const { return totals_; }

 private:
  AgentDirectoryTotals totals_;
};

// The names of user n's files.
std::string UserLogName(int user);
std::string UserDataName(int user);

}  // namespace loggen

#endif  // FIXLOG_LOGGEN_AGENT_DIRECTORY_GENERATOR_H_
