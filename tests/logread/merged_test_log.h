// Multi-file logs for the sequential reader's tests, made the way a load
// test makes them: every user log written through the library
// (LogFileWriteEvent) with BLOBs from the tests' own encoder, the users of
// one agent merged by the real fixlog_agent, and a main log whose insert
// events (type 38, "_QEL4" agent log file, "_QEL5" start offset, "_QEL3"
// users) name each merged user inside a level of type 5 (which makes the log
// multi-file).
//
// The merge runs on every host: its records are big-endian after a merge on
// a little-endian host and little-endian after one on a big-endian host, and
// the library reads both. Its BLOBs are little-endian after both (converted
// on a big-endian host) while logread reads BLOB fields in host order, so a
// big-endian host reads every multi-byte BLOB field of a merged user with
// its bytes reversed: MergedField32 gives the value read there.
#ifndef FIXLOG_TESTS_LOGREAD_MERGED_TEST_LOG_H_
#define FIXLOG_TESTS_LOGREAD_MERGED_TEST_LOG_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "loglib/api/log_event_data.h"
#include "loglib/api/log_file_api.h"
#include "loglib/api/log_file_write_event.h"
#include "loglib/util/coding.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace logreadtest {

// One event to write: its type, its BLOB (none when empty) and properties.
struct Event {
  long type;
  std::string blob;
  std::vector<std::pair<std::string, std::string>> properties;
};

using UserEvents = std::vector<Event>;

// One insert event of the main log.
struct Insert {
  std::string name;  // "_QEL4", relative to the main log's directory
  long start = 0;    // "_QEL5"
};

// `prefix` and n in at least `width` digits: "u001", "c01".
inline std::string Numbered(char prefix, std::size_t n, std::size_t width) {
  std::string digits = std::to_string(n);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return prefix + digits;
}

inline void ReplaceProperties(LogEventData* record, const Event& e) {
  for (int i = 0; i < record->property_count; ++i) {
    std::free(record->properties[i]->name);
    std::free(record->properties[i]->value);
    std::free(record->properties[i]);
  }
  std::free(record->properties);
  record->properties = nullptr;
  record->property_count = static_cast<short>(e.properties.size());
  if (e.properties.empty()) return;
  record->properties = static_cast<SpecificPropertyPair**>(
      std::calloc(e.properties.size(), sizeof(SpecificPropertyPair*)));
  for (std::size_t i = 0; i < e.properties.size(); ++i) {
    auto* pair = static_cast<SpecificPropertyPair*>(std::calloc(1, sizeof(SpecificPropertyPair)));
    pair->name = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
    pair->value = static_cast<char*>(std::calloc(kSpecificPropertyTextSize, 1));
    std::snprintf(pair->name, kSpecificPropertyTextSize, "%s", e.properties[i].first.c_str());
    std::snprintf(pair->value, kSpecificPropertyTextSize, "%s", e.properties[i].second.c_str());
    record->properties[i] = pair;
  }
}

// Writes `events` after the log start record into a new log at `path`,
// through LogFileWriteEvent in the current single-file context.
inline void WriteLog(const std::string& path, const std::vector<Event>& events) {
  ASSERT_EQ(LogFileOpen(path.c_str(), QEL_LOG_FILE_WRITE), 0) << path;
  LogEventData* record = nullptr;
  ASSERT_EQ(EventInit(&record), 0);
  for (const Event& e : events) {
    *record->start = LogDateTimeData{3, 4, 2002, 10, 20, 30};
    *record->end = LogDateTimeData{3, 4, 2002, 10, 20, 31};
    record->type = static_cast<QEL_LOG_EVENT_TYPE>(e.type);
    ReplaceProperties(record, e);
    record->blob = e.blob.empty() ? nullptr : const_cast<char*>(e.blob.data());
    record->blob_size = static_cast<short>(e.blob.size());
    EXPECT_EQ(LogFileWriteEvent(record), 0) << "type " << e.type;
  }
  EventClear(&record);
  ASSERT_EQ(LogFileClose(), 0);
}

// A 32-bit BLOB field of `value`, written in host order into a user log, as
// logread reads it back from the merged agent log on this host.
inline int32_t MergedField32(int32_t value) {
  if (!coding::HostIsBigEndian()) return value;
  return static_cast<int32_t>(coding::ReverseBytes32(static_cast<uint32_t>(value)));
}

// Merges the `users` user logs u001.. already in dir/agent (with their data
// files and logfiles.txt) by `fixlog_agent host` and appends an insert event
// for each user: the merged agent log at the user's start (from the index).
inline void MergeGenerated(const testsupport::TempDir& dir, const std::string& agent, int host,
                           int users, std::vector<Insert>* inserts) {
  const std::string agent_dir = dir.File(agent);
  const testsupport::ProcessResult run = testsupport::RunProgram(
      FIXLOG_EMULATOR, FIXLOG_AGENT_PATH, {std::to_string(host)}, agent_dir, {"KV_FIXLOG_DEBUG"});
  ASSERT_TRUE(run.exited);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string merged = Numbered('u', static_cast<std::size_t>(host), 2);
  std::istringstream index(
      testsupport::ReadFile(agent_dir + "/" + Numbered('c', static_cast<std::size_t>(host), 2)));
  long count = 0;
  index >> count;
  ASSERT_EQ(count, users);
  long start = 0;
  for (long i = 0; i < count; ++i) {
    std::string name;
    long size = 0;
    ASSERT_TRUE(index >> name >> size);
    inserts->push_back({agent + "/" + merged, start});
    start += size;
  }
}

// Writes the users' logs u001.., their data files d001.. and logfiles.txt
// into dir/agent (created), then MergeGenerated; or, when `merge` is false,
// appends an insert event for each user's own log at offset 0 instead.
inline void MergeAgent(const testsupport::TempDir& dir, const std::string& agent, int host,
                       const std::vector<UserEvents>& users, std::vector<Insert>* inserts,
                       bool merge = true) {
  const std::string agent_dir = dir.File(agent);
  ASSERT_EQ(::mkdir(agent_dir.c_str(), 0755), 0) << agent_dir;
  std::string list_users, list_data;
  for (std::size_t u = 0; u < users.size(); ++u) {
    const std::string user_log = Numbered('u', u + 1, 3);
    const std::string user_data = Numbered('d', u + 1, 3);
    WriteLog(agent_dir + "/" + user_log, users[u]);
    testsupport::WriteFile(agent_dir + "/" + user_data, std::string(10 * (u + 1), 'd'));
    list_users += user_log + "\n";
    list_data += user_data + "\n";
  }
  testsupport::WriteFile(agent_dir + "/logfiles.txt", list_users + list_data);
  if (!merge) {
    for (std::size_t u = 0; u < users.size(); ++u) {
      inserts->push_back({agent + "/" + Numbered('u', u + 1, 3), 0});
    }
    return;
  }
  MergeGenerated(dir, agent, host, static_cast<int>(users.size()), inserts);
}

// The main log at `path`: one level of type 5 holding an insert event per
// entry, each counting one user.
inline void WriteMainLog(const std::string& path, const std::vector<Insert>& inserts) {
  std::vector<Event> events;
  events.push_back({5, "", {}});
  for (const Insert& insert : inserts) {
    events.push_back(
        {38,
         "",
         {{"_QEL4", insert.name}, {"_QEL5", std::to_string(insert.start)}, {"_QEL3", "1"}}});
  }
  events.push_back({6, "", {}});
  WriteLog(path, events);
}

}  // namespace logreadtest

#endif  // FIXLOG_TESTS_LOGREAD_MERGED_TEST_LOG_H_
