// Fixtures of the multi-file log tests: user logs and main logs written
// through the library's writer (CLogFile in mode 3), agent logs made of user
// logs back to back without their terminator bytes (as the merge tool
// writes them), and walks that name every event by its "Tag" property.
#ifndef FIXLOG_TESTS_MULTILOG_MULTILOG_FIXTURE_H_
#define FIXLOG_TESTS_MULTILOG_MULTILOG_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/log.h"
#include "loglib/util/coding.h"
#include "loglib/util/result_codes.h"
#include "tests/support/temp_dir.h"

namespace multilogtest {

using Props = std::vector<std::pair<std::string, std::string>>;

// One event to write: its type, "Tag" (empty: none), further properties,
// result and BLOB.
struct Ev {
  long type;
  std::string tag;
  Props props = {};
  long result = 0;
  std::string blob = {};
};

inline int WriteEvent(CLogFile& log, const Ev& ev) {
  CLogEvent event;
  event.SetEventType(static_cast<QEL_LOG_EVENT_TYPE>(ev.type));
  event.SetResult(static_cast<QEL_LOG_EVENT_RESULT>(ev.result));
  event.SetFailureReason(static_cast<QEL_LOG_EVENT_FAILURE_REASON>(5));
  if (!ev.tag.empty()) event.SetEventSpecificProperty("Tag", ev.tag.c_str());
  for (const auto& p : ev.props) event.SetEventSpecificProperty(p.first.c_str(), p.second.c_str());
  if (!ev.blob.empty()) {
    event.SetBLOBData(ev.blob.data(), static_cast<short>(ev.blob.size()));
    event.SetBLOBSize(static_cast<short>(ev.blob.size()));
  }
  return log.WriteLogEvent(&event);
}

// Writes a log at path through the library; returns its bytes. The writer
// overwrites an existing file without truncating it: the file goes first.
inline std::string WriteLog(const std::string& path, const std::vector<Ev>& events) {
  std::remove(path.c_str());
  CLogFile log;
  EXPECT_EQ(QEL_OK, log.Open(path.c_str(), QEL_LOG_FILE_WRITE));
  for (const Ev& ev : events) EXPECT_EQ(QEL_OK, WriteEvent(log, ev));
  EXPECT_EQ(QEL_OK, log.Close());
  return testsupport::ReadFile(path);
}

// user_str of code 43 (user start): user_data_offset at 24, in host order.
inline std::string UserStartBlob(long user_data_offset) {
  std::string blob(32, '\0');
  blob[0] = 43;
  blob[1] = 32;
  coding::StoreHost32(&blob[24], coding::LongBits(user_data_offset));
  return blob;
}

// A user log in the shape the agents write: configuration event, user start
// (type 12, its BLOB a user record with the data offset), a script (14) of
// one command (40) and one verification point (20, "_QEL37" = 1), the
// script end (15) and the user end (13). Tags are name + ".0" .. ".6".
inline std::vector<Ev> UserEvents(const std::string& name, long data_offset = 0,
                                  long command_result = 0) {
  return {
      {1, name + ".0"},
      {12, name + ".1", {}, 0, UserStartBlob(data_offset)},
      {14, name + ".2"},
      {40, name + ".3", {}, command_result},
      {20, name + ".4", {{"_QEL37", "1"}}},
      {15, name + ".5"},
      {13, name + ".6"},
  };
}

inline std::vector<std::string> UserTags(const std::string& name) {
  std::vector<std::string> tags;
  for (int i = 0; i < 7; ++i) tags.push_back(name + "." + std::to_string(i));
  return tags;
}

// An agent log: the logs back to back without their terminator bytes.
inline std::string AgentLog(const std::vector<std::string>& logs) {
  std::string agent;
  for (const std::string& log : logs) agent += log.substr(0, log.size() - 1);
  return agent;
}

// An insert event naming an agent log file and a start offset.
inline Ev Insert(const std::string& tag, const std::string& name, long start, Props more = {}) {
  Props props = {{"_QEL4", name}, {"_QEL5", std::to_string(start)}};
  props.insert(props.end(), more.begin(), more.end());
  return {38, tag, props};
}

// The event's "Tag", or "?" when it has none.
inline std::string TagOf(CLogEvent& event) {
  char value[256];
  if (event.GetEventSpecificPropertyValue("Tag", value, sizeof value) != QEL_OK) return "?";
  return value;
}

// A walk through CLog::GetNextLogEvent from the first event: the tags and
// the code that ended it (bounded, so that a looping walk fails the test).
struct Walk {
  std::vector<std::string> tags;
  long end = 0;
};

inline Walk WalkLog(CLog& log) {
  Walk walk;
  CLogEvent event;
  long rc = log.GetFirstLogEvent(&event);
  while (rc == QEL_OK && walk.tags.size() < 5000) {
    walk.tags.push_back(TagOf(event));
    rc = log.GetNextLogEvent(&event, &event);
  }
  walk.end = rc;
  return walk;
}

inline std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The path under which a bare agent log name is found beside a main log.
inline std::string AgentPath(const testsupport::TempDir& dir, const std::string& name) {
  return dir.File(std::string(kAgentLogFilesFolder) + name);
}

}  // namespace multilogtest

#endif  // FIXLOG_TESTS_MULTILOG_MULTILOG_FIXTURE_H_
