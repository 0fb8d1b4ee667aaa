/*
 * Creates the agent directories of a multi-agent test, writes a main log with one insert event per
 * merged user, and reads that log back to check each user against the agent's own files. The steps
 * share no state in memory: each finds its input on disk, so they must run in the order Generate,
 * merge by fixlog_agent, Join, Walk. Walk opens the log in the library, and its helpers reach it
 * through the globals g_pLog and g_pLogEvent_1. TableUsers has to fill result->users before
 * WalkEvents counts into it, and Judge then compares what was walked with what was expected.
 */
#include "loggen/multi_agent_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "loggen/agent_directory_generator.h"
#include "loggen/agent_inspector.h"
#include "loglib/api/log_api.h"
#include "loglib/api/log_event_data.h"
#include "loglib/api/log_file_api.h"
#include "loglib/api/log_file_write_event.h"
#include "loglib/blob/blob_records.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/agent_log_file_information.h"
#include "loglib/multilog/log.h"
#include "loglib/util/coding.h"
#include "loglib/util/result_codes.h"

namespace loggen {
namespace {

// An insert event fills slots 0 to 7. The pool of MainLogRecord has this size, so an index given
// to Set must stay below it.
constexpr int kInsertPropertyCount = 8;

std::string Numbered(const char* format, int host) {
  char name[32];
  std::snprintf(name, sizeof name, format, host);
  return name;
}

bool FileSize(const std::string& path, long* size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *size = static_cast<long>(st.st_size);
  return true;
}

// One merged user log of an agent's index: its name, start and size.
struct IndexLine {
  std::string name;
  long start = 0;
  long size = 0;
};

// Entries are appended to *lines. Sizes of 500, 300 and 200 give starts of 0, 500 and 800, the
// offsets of the users' logs in the merged agent log.
bool ReadIndex(const std::string& path, std::vector<IndexLine>* lines, std::string* error) {
  std::ifstream index(path);
  if (!index) {
    *error = "cannot read the index " + path + " (has fixlog_agent run there?)";
    return false;
  }
  std::string line;
  std::getline(index, line);  // the count line
  long start = 0;
  while (std::getline(index, line)) {
    std::istringstream words(line);
    IndexLine entry;
    // A line without a name and a number, such as an empty one, is passed over and does not move
    // start.
    if (!(words >> entry.name >> entry.size)) continue;
    entry.start = start;
    start += entry.size;
    lines->push_back(entry);
  }
  return true;
}

bool CopyFile(const std::string& from, const std::string& to, std::string* error) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    *error = "cannot read " + from;
    return false;
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  // Closing flushes what is still buffered, so the test below also catches a write that fails only
  // now, for instance on a full disk.
  out.close();
  if (!out) {
    *error = "cannot write " + to;
    return false;
  }
  return true;
}

// The plain record the main log is written from, with a pool of property
// pairs; released by EventClear.
class MainLogRecord {
 public:
  bool Init() {
    if (EventInit(&record_) != 0) return false;
    record_->properties = static_cast<SpecificPropertyPair**>(
        std::calloc(kInsertPropertyCount, sizeof(SpecificPropertyPair*)));
    if (record_->properties == nullptr) return false;
    for (int i = 0; i < kInsertPropertyCount; ++i) {
      auto* pair = static_cast<SpecificPropertyPair*>(std::calloc(1, sizeof(SpecificPropertyPair)));
      record_->properties[i] = pair;
      record_->property_count = static_cast<short>(i + 1);
      if (pair == nullptr) return false;
      pair->name = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
      pair->value = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
      if (pair->name == nullptr || pair->value == nullptr) return false;
    }
    *record_->start = LogDateTimeData{9, 10, 2001, 8, 0, 0};
    *record_->end = LogDateTimeData{9, 10, 2001, 8, 0, 0};
    return true;
  }
  ~MainLogRecord() {
    if (record_ == nullptr) return;
    // Write lowers property_count to the pairs of the last event, 1 after the test end. The full
    // count is put back so that the release covers the whole pool.
    if (record_->properties != nullptr) record_->property_count = kInsertPropertyCount;
    EventClear(&record_);
  }
  // Needs an Init that returned true. Text longer than kSpecificPropertyTextSize - 1 characters is
  // cut, and a slot keeps its text until the next Set.
  void Set(int index, const char* name, const std::string& value) {
    std::snprintf(record_->properties[index]->name, kSpecificPropertyTextSize, "%s", name);
    std::snprintf(record_->properties[index]->value, kSpecificPropertyTextSize, "%s",
                  value.c_str());
  }
  int Write(int type, int property_count) {
    record_->type = static_cast<QEL_LOG_EVENT_TYPE>(type);
    record_->failure_reason = QEL_FAILURE_NONE;
    // Slots from property_count on may still hold texts of an earlier event; the count keeps them
    // out of this one.
    record_->property_count = static_cast<short>(property_count);
    return LogFileWriteEvent(record_);
  }

 private:
  LogEventData* record_ = nullptr;
};

std::string PropertyOf(CLogEvent* event, const char* name) {
  char value[kAgentPropertyBufferSize];
  if (event->GetEventSpecificPropertyValue(name, value, sizeof value) != QEL_OK) return "";
  return value;
}

}  // namespace

std::string AgentDirectoryName(int host) { return Numbered("agent%02d", host); }
// The folder is only a prefix of the file name: a backslash is an ordinary character in a POSIX
// path, so Join needs no mkdir for it.
std::string PlacedAgentLogName(int host) {
  return std::string(kAgentLogFilesFolder) + Numbered("u%02d", host);
}

bool MultiAgentRun::Generate(const MultiAgentPlan& plan, std::string* error) {
  if (::mkdir(plan.directory.c_str(), 0775) != 0 && errno != EEXIST) {
    *error = "cannot create directory " + plan.directory + ": " + std::strerror(errno);
    return false;
  }
  for (int host = 1; host <= plan.agents; ++host) {
    AgentDirectoryPlan agent;
    agent.directory = plan.directory + "/" + AgentDirectoryName(host);
    agent.users = plan.users;
    agent.events_per_user = plan.events_per_user;
    agent.average_data_size = plan.average_data_size;
    // Seed 1 gives the agents 2, 3, 4 and so on; the same plan yields the same seeds again.
    agent.seed = plan.seed + static_cast<uint64_t>(host);
    agent.profile = plan.profile;
    AgentDirectoryGenerator generator;
    if (!generator.Generate(agent, error)) return false;
  }
  return true;
}

bool MultiAgentRun::Join(const std::string& directory, int agents, std::string* error) {
  struct Agent {
    int host;
    std::vector<IndexLine> users;
  };
  std::vector<Agent> merged;
  // Every agent is read and copied before the main log is touched, so an agent whose index is
  // missing stops the join with an earlier main log still in place.
  for (int host = 1; host <= agents; ++host) {
    const std::string agent_dir = directory + "/" + AgentDirectoryName(host);
    Agent agent{host, {}};
    if (!ReadIndex(agent_dir + "/" + Numbered("c%02d", host), &agent.users, error)) return false;
    if (!CopyFile(agent_dir + "/" + Numbered("u%02d", host),
                  directory + "/" + PlacedAgentLogName(host), error)) {
      return false;
    }
    merged.push_back(agent);
  }

  const std::string main_path = directory + "/" + kMainLogName;
  MainLogRecord record;
  if (!record.Init()) {
    *error = "out of memory";
    return false;
  }
  // The writer overwrites an existing file from its start without cutting
  // it: a longer main log of an earlier join must not leave its tail.
  std::remove(main_path.c_str());
  int rc = LogFileOpen(main_path.c_str(), QEL_LOG_FILE_WRITE);
  if (rc != QEL_OK) {
    LogFileClose();
    *error = "cannot create " + main_path + " (code " + std::to_string(rc) + ")";
    return false;
  }
  record.Set(0, "Test", "fixlog multi-agent sample test");
  // rc carries the first error through the rest: the inner loop then breaks at once for each later
  // agent, and the test end is not written.
  rc = record.Write(QEL_TYPE_TEST_START, 1);
  for (const Agent& agent : merged) {
    for (const IndexLine& user : agent.users) {
      if (rc != QEL_OK) break;
      record.Set(0, "_QEL4", Numbered("u%02d", agent.host));
      record.Set(1, "_QEL5", std::to_string(user.start));
      record.Set(2, "_QEL1", std::to_string(user.size));
      record.Set(3, "_QEL3", "1");
      record.Set(4, "_QEL2", std::to_string(agents));
      record.Set(5, "_QEL84", std::to_string(agent.host));
      record.Set(6, "_QEL85", "1");
      record.Set(7, "User", user.name);
      rc = record.Write(QEL_TYPE_INSERT_LOG, 8);
    }
  }
  if (rc == QEL_OK) {
    // Slot 0 was overwritten by the _QEL4 pair of the insert events, so the text is set again.
    record.Set(0, "Test", "fixlog multi-agent sample test");
    rc = record.Write(QEL_TYPE_TEST_END, 1);
  }
  // The log is closed after a failed write as well. When both writing and closing fail, the
  // message gives the code of the write, which came first.
  const int closed = LogFileClose();
  if (rc != QEL_OK || closed != QEL_OK) {
    *error =
        "writing " + main_path + " failed with code " + std::to_string(rc != QEL_OK ? rc : closed);
    return false;
  }
  return true;
}

namespace {

// The insert events of the open multi-file log, in the order of its table,
// each as a user of result->users with what the user's own files in
// `directory` promise; the index of each insert event's user.
std::map<CLogEvent*, std::size_t> TableUsers(const std::string& directory, MultiAgentWalk* result) {
  std::map<CLogEvent*, std::size_t> user_of_insert;
  std::map<int, long> data_before;  // per host: data bytes of the users so far
  for (int i = 0; i < g_pLog->GetAgentLogFileCount(); ++i) {
    CAgentLogFileInformation* entry = g_pLog->GetAgentLogFileInformation(i);
    WalkedUser user;
    char name[kAgentPropertyBufferSize];
    entry->GetFileName(name);
    user.agent_log = name;
    user.host = static_cast<int>(entry->GetComputerNumber());
    user.start = entry->GetLogFileStartOffset();
    user.user_log = PropertyOf(entry->GetLogEvent(), "User");
    const std::string agent_dir = directory + "/" + AgentDirectoryName(user.host);
    if (!user.user_log.empty()) {
      const LogReadBack own = ReadBackLog(agent_dir + "/" + user.user_log, 0, BlobOrder::kHost);
      // When the own log cannot be read, expected_events stays -1, a value no count of walked
      // events reaches, so Judge reports a mismatch.
      if (own.code == QEL_OK) user.expected_events = own.events;
      std::string data_name = user.user_log;
      data_name[0] = 'd';
      long data_size = 0;
      // The offset is taken before the user's own size is added: data files of 1000 and 400 bytes
      // give offsets 0, 1000 and, for a third user, 1400. This relies on the table listing a
      // host's users in the order they were merged.
      user.expected_data_offset = data_before[user.host];
      if (FileSize(agent_dir + "/" + data_name, &data_size)) data_before[user.host] += data_size;
    }
    // The size before push_back is the index this user will get. An index stays valid while the
    // vector grows; a pointer to the element would not.
    user_of_insert[entry->GetLogEvent()] = result->users.size();
    result->users.push_back(user);
  }
  return user_of_insert;
}

// What the user start record `event` (of the current event of the Log*
// family) holds for `user`: its data offset and the user's name.
void TakeUserRecord(CLogEvent* event, WalkedUser* user) {
  QEL_LOG_EVENT_TYPE type;
  char* blob = nullptr;
  short size = 0;
  // The order of the tests matters: the type comes first, and the BLOB's size is checked before
  // any of its fields is loaded. A record that fails a test leaves the user as it was.
  if (event->GetEventType(&type) == QEL_OK && type == QEL_TYPE_USER_START &&
      LogGetBlobPtr(&blob) == QEL_OK && LogGetBlobSize(&size) == QEL_OK && blob != nullptr &&
      size >= user_str::kFixedSize && LoadBlobField(blob, user_str::code) == kUserRecordCode) {
    const long name_length = LoadBlobField(blob, user_str::name_length);
    user->has_user_record = true;
    // Merged BLOBs are little-endian whichever host merged them.
    user->data_offset =
        coding::ToLong(coding::DecodeLittle32(blob + user_str::user_data_offset.offset));
    // A name that would end beyond the BLOB is not copied. The record still counts as found, but
    // without a name the user fails the comparison in Judge.
    if (user_str::kFixedSize + name_length <= size) {
      user->user_name.assign(blob + user_str::kFixedSize, static_cast<std::size_t>(name_length));
    }
  }
}

// Walks the open multi-file log with the Log* family, counting its events
// per user (user_of_insert from TableUsers).
void WalkEvents(const std::map<CLogEvent*, std::size_t>& user_of_insert, MultiAgentWalk* result) {
  CLogFile* main_file = g_pLog->GetMainLogFile();
  int rc = LogGetFirstEvent();
  while (rc == QEL_OK) {
    CLogEvent* event = g_pLogEvent_1;
    CLogFile* file = nullptr;
    event->GetLogFilePtr(file);
    CLogEvent* insert = nullptr;
    if (file == main_file) {
      ++result->main_events;
    } else if (g_pLog->GetInsertAgentLogFileEvent(file, insert) == QEL_OK &&
               user_of_insert.count(insert) != 0) {
      ++result->agent_events;
      WalkedUser& user = result->users[user_of_insert.at(insert)];
      ++user.events;
      TakeUserRecord(event, &user);
    } else {
      ++result->agent_events;  // counted, but for no insert event: a mismatch below
    }
    rc = LogGetNextEvent();
  }
  // The loop ends on any code but QEL_OK, at the log's end as on an error; Judge tells the two
  // apart.
  result->end_code = rc;
}

// Whether every user and the log as a whole hold what was promised.
void Judge(int agents, MultiAgentWalk* result) {
  bool all_ok = true;
  long walked = 0;
  for (WalkedUser& user : result->users) {
    // The log name u001 needs the user name user001. The length test stands before substr(1),
    // which throws on an empty string.
    user.ok = user.expected_events >= 0 && user.events == user.expected_events &&
              user.has_user_record && user.data_offset == user.expected_data_offset &&
              user.user_log.size() > 1 && user.user_name == "user" + user.user_log.substr(1);
    // agent_events also counts events that belong to no insert event, and these are missing from
    // walked, so a difference between the two shows them.
    walked += user.events;
    all_ok = all_ok && user.ok;
  }
  // The two main log events are the test start and the test end that Join writes; insert events
  // are not expected among the events walked.
  result->ok = all_ok && result->total_computers == agents &&
               result->total_users == static_cast<long>(result->users.size()) &&
               result->end_code == QEL_ERR_PAST_LOG_END && walked == result->agent_events &&
               result->main_events == 2;
}

}  // namespace

bool MultiAgentRun::Walk(const std::string& directory, int agents, MultiAgentWalk* result,
                         std::string* error) {
  *result = MultiAgentWalk();
  const std::string main_path = directory + "/" + kMainLogName;
  const int opened = LogOpen(main_path.c_str(), QEL_LOG_READ_MAPPED);
  if (opened != QEL_OK) {
    LogClose();
    *error = "LogOpen(" + main_path + ") failed with code " + std::to_string(opened);
    return false;
  }
  LogGetTotalUsers(&result->total_users);
  LogGetTotalComputers(&result->total_computers);
  LogGetSize(&result->total_size);

  // The map's keys point to events of the open log, so it is built and used before LogClose. Judge
  // needs only the values in *result and can run afterwards.
  const std::map<CLogEvent*, std::size_t> user_of_insert = TableUsers(directory, result);
  WalkEvents(user_of_insert, result);
  LogClose();
  Judge(agents, result);
  return true;
}

void PrintMultiAgentWalk(std::FILE* out, const MultiAgentWalk& w) {
  std::fprintf(out, "main log: %ld users on %ld computers, %ld bytes in all; %zu insert events\n",
               w.total_users, w.total_computers, w.total_size, w.users.size());
  std::fprintf(out, "walk: %ld main log events, %ld agent log events, %s [code %d]\n",
               w.main_events, w.agent_events,
               w.end_code == QEL_ERR_PAST_LOG_END ? "reached the end of the log"
                                                  : "stopped before the end of the log",
               w.end_code);
  std::fprintf(out, "%-6s %-5s %-6s %-9s %10s %8s %8s %12s %12s  %s\n", "agent", "host", "user",
               "name", "start", "events", "own log", "data offset", "expected", "check");
  for (const WalkedUser& u : w.users) {
    // An own log count of -1 means that the user's own log could not be read, and a dash stands
    // for a missing user name.
    std::fprintf(out, "%-6s %-5d %-6s %-9s %10ld %8ld %8ld %12ld %12ld  %s\n", u.agent_log.c_str(),
                 u.host, u.user_log.c_str(), u.user_name.empty() ? "-" : u.user_name.c_str(),
                 u.start, u.events, u.expected_events, u.data_offset, u.expected_data_offset,
                 u.ok ? "ok" : "MISMATCH");
  }
}

}  // namespace loggen
