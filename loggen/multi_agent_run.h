// The multi-agent test: a distributed load test as it is left on disk after
// every agent has been merged and the test has been joined under one main log.
//
// Three steps, each a loggen command:
//   1. Generate (loggen --agents N DIR): DIR/agent01 .. DIR/agentNN, each the
//      working directory of agent host k (AgentDirectoryGenerator; its seed
//      is the given seed + k, so the agents differ). Then `fixlog_agent k`
//      runs in DIR/agentKK and writes uKK, dKK and cKK there.
//   2. Join (loggen --join --agents N DIR): places each merged agent log where
//      the main log names it, DIR/"agentlogfiles\uKK" (one literal backslash:
//      a bare name in an insert event is found there), and writes the main
//      log DIR/main through the library's LogFileWriteEvent:
//        type 5  test start, opening the test's level
//          per agent k, per user in the order of cKK, an insert event
//          (type 38) with "_QEL4" = "uKK", "_QEL5" = the user's start in uKK
//          (the sizes before it in cKK), "_QEL1" = its size, "_QEL3" = 1,
//          "_QEL2" = N, "_QEL84" = k, "_QEL85" = 1, and "User" = the user
//          log's own name (u001, ...), for the walk's comparison
//        type 6  test end
//   3. Walk (loggen --walk --agents N DIR): opens DIR/main with LogOpen and
//      walks it as one tree with LogGetFirstEvent / LogGetNextEvent. Each
//      event read inside an agent log is counted for the insert event it was
//      entered through (CLog::GetInsertAgentLogFileEvent); the user start
//      record (type 12) gives the user's name and data offset. Per insert
//      event the counts are compared with the user's own log in DIR/agentKK,
//      and the data offset with the sizes of the data files merged before.
//
// The walk is the same on every host: the library reads each user log of an
// agent log in the byte order of its own start record (big-endian after a
// merge on a little-endian host, little-endian after one on a big-endian
// host). The merged BLOBs are little-endian after both merges (left in the
// little-endian host's order, converted on a big-endian one), so the data
// offset of the user start record is decoded least significant byte first,
// not in host order as the library's BLOB reads do.
#ifndef FIXLOG_LOGGEN_MULTI_AGENT_RUN_H_
#define FIXLOG_LOGGEN_MULTI_AGENT_RUN_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "loggen/load_profile.h"

namespace loggen {

struct MultiAgentPlan {
  std::string directory;  // created when missing (its parent must exist)
  int agents = 3;         // 1 .. 99 (host numbers)
  int users = 3;          // per agent
  long events_per_user = 100;
  long average_data_size = 256;
  uint64_t seed = 1;
  LoadProfile profile;
};

// The name of the main log in the test directory, of agent k's working
// directory, and of its merged agent log placed beside the main log.
constexpr const char* kMainLogName = "main";
std::string AgentDirectoryName(int host);
std::string PlacedAgentLogName(int host);

// What the walk found for one insert event.
struct WalkedUser {
  int host = 0;
  std::string agent_log;  // "_QEL4"
  std::string user_log;   // "User": the user's own log in the agent directory
  long start = 0;         // "_QEL5"
  long events = 0;        // events walked inside its logical log file
  std::string user_name;  // from its user start record
  bool has_user_record = false;
  long data_offset = 0;  // from its user start record
  long expected_events = -1;
  long expected_data_offset = 0;
  bool ok = false;
};

struct MultiAgentWalk {
  int end_code = 0;               // the code that ended LogGetNextEvent
  long main_events = 0;           // events of the main log walked
  long agent_events = 0;          // events walked inside agent logs
  long total_users = 0;           // LogGetTotalUsers
  long total_computers = 0;       // LogGetTotalComputers
  long total_size = 0;            // LogGetSize
  std::vector<WalkedUser> users;  // in the order of the insert events
  bool ok = false;
};

class MultiAgentRun {
 public:
  // Step 1. False with a message in *error when a file cannot be written.
  bool Generate(const MultiAgentPlan& plan, std::string* error);
  // Step 2, after fixlog_agent has merged every agent.
  bool Join(const std::string& directory, int agents, std::string* error);
  // Step 3. False with a message when the main log cannot be opened;
  // mismatches are reported in the result.
  bool Walk(const std::string& directory, int agents, MultiAgentWalk* result, std::string* error);
};

void PrintMultiAgentWalk(std::FILE* out, const MultiAgentWalk& walk);

}  // namespace loggen

#endif  // FIXLOG_LOGGEN_MULTI_AGENT_RUN_H_
