// log_agents: reads a multi-file log through the installed fixlog library.
//
//   log_agents MAIN
//
// Opens the main log MAIN of a test of several agents with LogOpen, walks
// the whole log as one event tree (LogGetFirstEvent, LogGetNextEvent: the
// main log's events and, at each insert event, the user log it inserts from
// its agent log), and prints per agent and user how many events were read
// and how many of them failed. Exit status 0 when the walk reached the end
// of the log; 1 otherwise, with a message on standard error.
#include <fixlog/fixlog.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace {

// An event failed when its result is 1 (fail).
constexpr int kFail = 1;

struct Counts {
  long events = 0;
  long failures = 0;
};

// What a user's events are counted under: the agent's host number and the
// user log's name, both from the insert event that brings the user log in.
using UserKey = std::pair<long, std::string>;

struct Walk {
  Counts main_log;                       // the main log's own events
  std::map<UserKey, Counts> users;       // ordered by agent, then user
  std::map<CLogEvent*, UserKey> insert;  // insert event -> its user
};

// The key of every entry of the agent log file table, by its insert event.
void ReadAgentTable(Walk* walk) {
  for (int i = 0; i < g_pLog->GetAgentLogFileCount(); ++i) {
    CAgentLogFileInformation* entry = g_pLog->GetAgentLogFileInformation(i);
    char user[kAgentPropertyBufferSize] = "";
    if (entry->GetLogEvent()->GetEventSpecificPropertyValue("User", user, sizeof user) != 0) {
      std::snprintf(user, sizeof user, "entry %d", i + 1);
    }
    walk->insert[entry->GetLogEvent()] = UserKey(entry->GetComputerNumber(), user);
  }
}

// The counts the current event belongs to: its user's, found through the
// insert event of the agent log file it was read from, or the main log's.
Counts* CountsOf(CLogEvent* event, Walk* walk) {
  CLogFile* file = nullptr;
  event->GetLogFilePtr(file);
  CLogEvent* insert = nullptr;
  if (file != g_pLog->GetMainLogFile() && g_pLog->GetInsertAgentLogFileEvent(file, insert) == 0) {
    const auto found = walk->insert.find(insert);
    if (found != walk->insert.end()) return &walk->users[found->second];
  }
  return &walk->main_log;
}

void Print(const Walk& walk) {
  std::printf("%-6s %-10s %8s %8s\n", "agent", "user", "events", "failures");
  Counts total = walk.main_log;
  for (const auto& [key, counts] : walk.users) {
    std::printf("%-6ld %-10s %8ld %8ld\n", key.first, key.second.c_str(), counts.events,
                counts.failures);
    total.events += counts.events;
    total.failures += counts.failures;
  }
  std::printf("%-17s %8ld %8ld\n", "main log", walk.main_log.events, walk.main_log.failures);
  std::printf("%-17s %8ld %8ld\n", "all", total.events, total.failures);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s MAIN\n", argv[0]);
    return 1;
  }
  int code = LogOpen(argv[1], QEL_LOG_READ_MAPPED);
  if (code != 0) {
    std::fprintf(stderr, "log_agents: LogOpen(%s) failed with code %d\n", argv[1], code);
    LogClose();
    return 1;
  }
  long users = 0;
  long agents = 0;
  LogGetTotalUsers(&users);
  LogGetTotalComputers(&agents);
  std::printf("%s: %ld agents, %ld users\n", argv[1], agents, users);

  Walk walk;
  ReadAgentTable(&walk);
  for (code = LogGetFirstEvent(); code == 0; code = LogGetNextEvent()) {
    // The current event of the multi-file functions.
    CLogEvent* event = g_pLogEvent_1;
    QEL_LOG_EVENT_RESULT result;
    Counts* counts = CountsOf(event, &walk);
    ++counts->events;
    if (event->GetResult(&result) == 0 && static_cast<int>(result) == kFail) ++counts->failures;
  }
  LogClose();
  if (code != QEL_ERR_PAST_LOG_END) {
    std::fprintf(stderr, "log_agents: the walk stopped with code %d\n", code);
    return 1;
  }
  Print(walk);
  return 0;
}
