// Helpers of the log file tests: walking a log, protocol BLOBs built in the
// tests' own terms, and the bytes of a mapped log.
#ifndef FIXLOG_TESTS_LOGFILE_LOG_FILE_TEST_UTIL_H_
#define FIXLOG_TESTS_LOGFILE_LOG_FILE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/coding.h"

namespace logfiletest {

// The types of the events handed out from GetFirstLogEvent on, and the code
// that ended the walk (bounded, so that a looping reader fails the test).
struct Walk {
  std::vector<long> types;
  int end = 0;
};

inline Walk WalkLog(CLogFile& log) {
  Walk walk;
  CLogEvent event;
  int rc = log.GetFirstLogEvent(&event);
  while (rc == QEL_OK && walk.types.size() < 1000) {
    QEL_LOG_EVENT_TYPE type;
    EXPECT_EQ(QEL_OK, event.GetEventType(&type));
    walk.types.push_back(type);
    rc = log.GetNextLogEvent(&event, &event);
  }
  walk.end = rc;
  return walk;
}

inline long TypeOf(CLogEvent& event) {
  QEL_LOG_EVENT_TYPE type = static_cast<QEL_LOG_EVENT_TYPE>(-1);
  EXPECT_EQ(QEL_OK, event.GetEventType(&type));
  return type;
}

inline long BeginOf(CLogEvent& event) {
  long begin = -1;
  EXPECT_EQ(QEL_OK, event.GetRecordBeginLocationInArchive(&begin));
  return begin;
}

inline long OffsetOf(CLogFile& log) {
  long offset = -1;
  EXPECT_EQ(QEL_OK, log.GetCurrentOffset(&offset));
  return offset;
}

// Every event of an open log in sequence (up to 100), each in its own
// object, and where each lies from the log start record (the same in every
// mode and at any logical start offset).
struct Events {
  std::vector<std::unique_ptr<CLogEvent>> all;
  std::map<long, int> index_at;  // distance from the start record -> index
  long start = 0;
  int IndexOf(CLogEvent& event) const {
    auto it = index_at.find(BeginOf(event) - start);
    return it == index_at.end() ? -100 : it->second;
  }
};

inline Events ReadEvents(CLogFile& log) {
  Events events;
  CLogEvent start;
  EXPECT_EQ(QEL_OK, log.GetStartEvent(&start));
  events.start = BeginOf(start);
  auto event = std::make_unique<CLogEvent>();
  int rc = log.GetFirstLogEvent(event.get());
  while (rc == QEL_OK && events.all.size() < 100) {
    events.index_at[BeginOf(*event) - events.start] = static_cast<int>(events.all.size());
    auto next = std::make_unique<CLogEvent>();
    rc = log.GetNextLogEvent(event.get(), next.get());
    events.all.push_back(std::move(event));
    event = std::move(next);
  }
  EXPECT_EQ(QEL_ERR_NO_MORE_EVENTS, rc);
  return events;
}

// The whole mapped file of a log file open in a mapped mode.
inline std::string MappedBytes(CLogFile& log) {
  char* start = nullptr;
  long size = 0;
  long logical = 0;
  EXPECT_EQ(QEL_OK, log.GetStartLogFilePtr(&start));
  EXPECT_EQ(QEL_OK, log.GetLogFileSize(&size));
  EXPECT_EQ(QEL_OK, log.GetFileStartOffset(&logical));
  if (start == nullptr) return std::string();
  return std::string(start - logical, static_cast<size_t>(size));
}

// Protocol BLOBs; their multi-byte fields are in the host's order.
//
// cmd_str_1 (24 bytes and a command ID tail):
//   0 code, 1 length, 2 aux, 3 protocol, 4 value_a (4), 8 value_b (2),
//   10 value_c (2), 12 data_offset (4), 16 data_length (4), 20 value_d (4)
inline std::string CommandBlob(unsigned char code, unsigned char protocol, long value_a,
                               long data_offset, long data_length, const std::string& command_id) {
  std::string blob(24, '\0');
  blob[0] = static_cast<char>(code);
  blob[1] = static_cast<char>(24 + command_id.size());
  blob[3] = static_cast<char>(protocol);
  coding::StoreHost32(&blob[4], coding::LongBits(value_a));
  coding::StoreHost32(&blob[12], coding::LongBits(data_offset));
  coding::StoreHost32(&blob[16], coding::LongBits(data_length));
  return blob + command_id;
}

// user_str of code 43 (user start, 32 bytes): user_data_offset at 24.
inline std::string UserStartBlob(long user_data_offset) {
  std::string blob(32, '\0');
  blob[0] = 43;
  blob[1] = 32;
  coding::StoreHost32(&blob[24], coding::LongBits(user_data_offset));
  return blob;
}

}  // namespace logfiletest

#endif  // FIXLOG_TESTS_LOGFILE_LOG_FILE_TEST_UTIL_H_
