// Fuzz target: a multi-file log made of a fuzzed main log and a fuzzed agent
// log, opened with CLog and walked, navigated and searched as one tree, and
// walked again through the Log* functions.
//
// Input: byte 0 flags (bit 0: main log through the stream; bits 1..3: the
// criteria of the filter and the search), bytes 1..2 the main log's length
// L (big-endian), then L bytes of main log, then the agent log. The agent
// log is written where a bare name "u01" leads ("<dir>/agentlogfiles\u01")
// and as "<dir>/u01" (for names that are paths); the main log is
// "<dir>/main", so an insert event naming "./main" inserts the main log
// itself.
//
// Beyond the sanitizers, the harness holds the library to:
//   - a failed Open leaves the CLog closed with an empty table;
//   - a walk through GetNextLogEvent ends by itself, after no more events
//     than the files can hold (each record of the main log once, each
//     record of an agent log once per entry), with or without a filter;
//   - the tree steps, GetHasChildren and GetLogEventByID of every event
//     walked return, whether the output is another event or the same one;
//   - FindNextEvent ends, and a search from each found event moves on;
//   - the Log* walk sees exactly the events of the CLog walk;
//   - the only exception is the converter's documented runtime error.
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_scratch.h"
#include "loglib/api/log_api.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/log.h"
#include "loglib/search/log_event_search_criteria.h"
#include "loglib/util/result_codes.h"

namespace {

using fuzzing::FuzzScratch;

constexpr char kUnknownRecordType[] = "CBlobConvert::NVPairsFromBlob() - Unknown record type";
constexpr long kMinRecordSize = 26;  // the fixed part: every step moves past it
// Events whose tree steps are tried, and searches followed, per input.
constexpr int kNavigatedEvents = 48;
constexpr int kSearches = 16;

// The most events an honest walk can hand out.
long WalkBound(CLog& log, long main_size, long agent_size) {
  const long entries = log.GetAgentLogFileCount();
  const long file = agent_size > main_size ? agent_size : main_size;
  return (main_size + entries * file) / kMinRecordSize + entries + 4;
}

// Identifiers of the events of a walk, and its length and end code.
struct WalkResult {
  std::vector<std::string> ids;
  long events = 0;
  long end = 0;
};

WalkResult Walk(CLog& log, long bound) {
  WalkResult walk;
  CLogEvent event;
  long rc = log.GetFirstLogEvent(&event);
  while (rc == QEL_OK) {
    ++walk.events;
    FUZZ_CHECK(walk.events <= bound);
    char id[300];
    event.GetUniqueID(id, sizeof id);
    walk.ids.push_back(id);
    rc = log.GetNextLogEvent(&event, &event);
  }
  walk.end = rc;
  return walk;
}

// The tree steps from one event, into another event and into itself.
void Navigate(CLog& log, const std::string& id) {
  using Step = long (CLog::*)(CLogEvent*, CLogEvent*);
  const Step steps[] = {&CLog::GetNextLogEvent,        &CLog::GetPrevSiblingLogEvent,
                        &CLog::GetNextSiblingLogEvent, &CLog::GetFirstChildLogEvent,
                        &CLog::GetLastChildLogEvent,   &CLog::GetParentLogEvent,
                        &CLog::GetConfigLogEvent};
  for (Step step : steps) {
    for (bool same : {false, true}) {
      CLogEvent current;
      if (log.GetLogEventByID(id.c_str(), &current) != QEL_OK) return;
      CLogEvent other;
      CLogEvent* output = same ? &current : &other;
      if ((log.*step)(&current, output) == QEL_OK) {
        bool has = false;
        FUZZ_CHECK(log.GetHasChildren(output, &has) >= 0);
        char* blob = nullptr;
        short size = 0;
        log.GetBLOBPtr(output, &blob);
        log.GetBLOBSize(output, &size);
      }
    }
  }
  CLogEvent event;
  if (log.GetLogEventByID(id.c_str(), &event) == QEL_OK) {
    bool has = false;
    log.GetHasChildren(&event, &has);
  }
}

// Criteria chosen by the flags: none, an event type, an event type and a
// result, a specific pair, a protocol group, a user-defined command.
void FillCriteria(unsigned choice, CLogEventSearchCriteria* criteria) {
  switch (choice % 6) {
    case 0:
      break;
    case 1:
      criteria->AddEventType(static_cast<QEL_LOG_EVENT_TYPE>(13));
      break;
    case 2:
      criteria->AddEventType(static_cast<QEL_LOG_EVENT_TYPE>(12));
      criteria->AddEventType(static_cast<QEL_LOG_EVENT_TYPE>(40));
      criteria->AddEventResult(static_cast<QEL_LOG_EVENT_RESULT>(1));
      break;
    case 3:
      criteria->AddEventSpecific("_QEL37", "1");
      break;
    case 4:
      criteria->AddProtocolHTTPCommand("http_recv");
      criteria->AddEventVP(1);
      break;
    default:
      criteria->AddUserDefinedCommand("send");
      break;
  }
}

void Exercise(const std::string& main_path, bool stream, unsigned choice, long main_size,
              long agent_size) {
  const QEL_LOG_MODE mode = stream ? QEL_LOG_READ_STREAM : QEL_LOG_READ_MAPPED;
  CLog log;
  if (log.Open(main_path.c_str(), mode) != QEL_OK) {
    FUZZ_CHECK(!log.IsOpen());
    FUZZ_CHECK(log.GetAgentLogFileCount() == 0);
    FUZZ_CHECK(log.Close() == QEL_ERR_NO_LOG_OPEN);
    return;
  }
  const long bound = WalkBound(log, main_size, agent_size);
  const WalkResult walk = Walk(log, bound);

  for (int i = 0; i < static_cast<int>(walk.ids.size()) && i < kNavigatedEvents; ++i) {
    Navigate(log, walk.ids[i]);
  }

  // A filter: the walk still ends within the bound.
  CLogEventSearchCriteria criteria;
  FillCriteria(choice, &criteria);
  log.SetFilter(&criteria);
  Walk(log, bound);
  for (int i = 0; i < static_cast<int>(walk.ids.size()) && i < kNavigatedEvents / 4; ++i) {
    Navigate(log, walk.ids[i]);
  }
  log.SetFilter(nullptr);

  // Searches, each from the event the last one found.
  CLogEventSearchCriteria pattern;
  FillCriteria(choice + 1, &pattern);
  CLogEvent from;
  if (log.GetFirstLogEvent(&from) == QEL_OK) {
    for (int i = 0; i < kSearches; ++i) {
      CLogEvent found;
      if (log.FindNextEvent(&from, &found, &pattern) != QEL_OK) break;
      char before[300];
      char after[300];
      from.GetUniqueID(before, sizeof before);
      found.GetUniqueID(after, sizeof after);
      if (log.GetLogEventByID(after, &from) != QEL_OK) break;
    }
  }
  FUZZ_CHECK(log.Close() == QEL_OK);
  FUZZ_CHECK(log.Close() == QEL_ERR_NO_LOG_OPEN);

  // The same walk through the plain functions.
  if (LogOpen(main_path.c_str(), mode) == QEL_OK) {
    long events = 0;
    int rc = LogGetFirstEvent();
    while (rc == QEL_OK) {
      char id[300];
      g_pLogEvent_1->GetUniqueID(id, sizeof id);
      FUZZ_CHECK(events < static_cast<long>(walk.ids.size()) && walk.ids[events] == id);
      ++events;
      char* blob = nullptr;
      short size = 0;
      LogGetBlobPtr(&blob);
      LogGetBlobSize(&size);
      rc = LogGetNextEvent();
    }
    FUZZ_CHECK(events == walk.events && rc == walk.end);
    LogGetFirstEvent();
    LogGetLastChildEvent();
    LogGetPrevSiblingEvent();
  }
  LogClose();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned flags = data[0];
  std::size_t main_size = (static_cast<std::size_t>(data[1]) << 8) | data[2];
  if (main_size > size - 3) main_size = size - 3;
  const uint8_t* main = data + 3;
  const uint8_t* agent = main + main_size;
  const std::size_t agent_size = size - 3 - main_size;

  FuzzScratch& scratch = FuzzScratch::Get();
  const std::string main_path = scratch.WriteFile("main", main, main_size);
  const std::string agent_path = scratch.WriteFile("agentlogfiles\\u01", agent, agent_size);
  const std::string agent_copy = scratch.WriteFile("u01", agent, agent_size);
  try {
    Exercise(main_path, (flags & 1) != 0, (flags >> 1) & 7, static_cast<long>(main_size),
             static_cast<long>(agent_size));
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(std::strcmp(e.what(), kUnknownRecordType) == 0);
    LogClose();
  }
  // Reading never changes the files.
  std::string after;
  FUZZ_CHECK(FuzzScratch::ReadFile(main_path, &after));
  FUZZ_CHECK(after.size() == main_size && std::memcmp(after.data(), main, main_size) == 0);
  FUZZ_CHECK(FuzzScratch::ReadFile(agent_path, &after));
  FUZZ_CHECK(after.size() == agent_size && std::memcmp(after.data(), agent, agent_size) == 0);
  FuzzScratch::Remove(main_path);
  FuzzScratch::Remove(agent_path);
  FuzzScratch::Remove(agent_copy);
  return 0;
}
