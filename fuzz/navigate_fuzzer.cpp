// Fuzz target: any file navigated as an event tree, and searched with
// criteria, through CLogFile.
//
// Each input is written to a file and opened in mode 0 (stream), mode 1 and
// mode 2 (mapped), and in mode 2 again at the logical start of each log
// start record the stream walk meets (an agent log) and at one offset taken
// from the input. From every event of the sequential walk, and from every
// event any operation reaches, every navigation operation is called: into
// another event and with the event itself as both arguments. Then
// FindNextEvent walks the log with several criteria, and CompareCriteria is
// asked for every event of the walk.
//
// Beyond the sanitizers (no read outside the mapping or a buffer), the
// harness holds the library to:
//   - every operation ends (libFuzzer's -timeout catches a loop) with a code
//     from its documented set;
//   - the event found lies where its link kind points: a parent or previous
//     sibling ends at or before the event's first byte, a last child starts
//     after its end, a first child or next sibling starts after it; in the
//     mapped modes it lies inside the mapping;
//   - the answer is the same whether the argument event is also the result;
//   - GetHasChildren is false exactly when GetLastChildLogEvent reports 187,
//     GetIsRootEvent true exactly when GetParentLogEvent reports 186;
//   - FindNextEvent moves forward and never returns a configuration event;
//   - the input file never changes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_scratch.h"
#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/search/log_event_search_criteria.h"
#include "loglib/util/result_codes.h"

namespace {

using fuzzing::FuzzScratch;

constexpr char kUnknownRecordType[] = "CBlobConvert::NVPairsFromBlob() - Unknown record type";
// Bounds that keep one input's time in check; a walk ends by itself.
constexpr int kMaxWalk = 256;
constexpr std::size_t kMaxVisits = 1024;
constexpr int kMaxFound = 256;
constexpr std::size_t kMaxLogicalStarts = 3;

enum Op { kParent, kLastChild, kFirstChild, kPrevSibling, kNextSibling, kHasChildren, kIsRoot };
constexpr Op kOps[] = {kParent,      kLastChild,   kFirstChild, kPrevSibling,
                       kNextSibling, kHasChildren, kIsRoot};

bool IsMappedMode(QEL_LOG_FILE_MODE mode) { return mode != QEL_LOG_FILE_READ_STREAM; }

int Call(CLogFile& log, Op op, CLogEvent* event, CLogEvent* found, bool* flag) {
  switch (op) {
    case kParent:
      return log.GetParentLogEvent(event, found);
    case kLastChild:
      return log.GetLastChildLogEvent(event, found);
    case kFirstChild:
      return log.GetFirstChildLogEvent(event, found);
    case kPrevSibling:
      return log.GetPrevSiblingLogEvent(event, found);
    case kNextSibling:
      return log.GetNextSiblingLogEvent(event, found);
    case kHasChildren:
      return log.GetHasChildren(event, flag);
    case kIsRoot:
      return log.GetIsRootEvent(event, flag);
  }
  return -1;
}

// The codes each operation may answer on an open log in a reading mode.
bool IsDocumented(Op op, int rc) {
  switch (rc) {
    case QEL_OK:
    case QEL_ERR_DAMAGED_RECORD:
    case QEL_ERR_OUTSIDE_FILE:
    case QEL_ERR_PAST_END:
    case QEL_ERR_SHORT_TRANSFER:  // a stream's failed move or read
    case QEL_ERR_NO_MEMORY:
      return true;
    case QEL_ERR_NO_PARENT:
      return op == kParent || op == kNextSibling;
    case QEL_ERR_NO_LAST_CHILD:
      return op == kLastChild;
    case QEL_ERR_NO_FIRST_CHILD:
      return op == kFirstChild;
    case QEL_ERR_NO_PREV_SIBLING:
      return op == kPrevSibling;
    case QEL_ERR_NO_NEXT_SIBLING:
      return op == kNextSibling;
    case QEL_ERR_NO_MORE_EVENTS:  // the record after: GetNextLogEvent's end
      return op == kFirstChild || op == kNextSibling;
    default:
      return false;
  }
}

struct Mapping {
  const char* base = nullptr;
  long size = 0;
  bool Contains(long position, long n) const {
    const auto b = reinterpret_cast<std::uintptr_t>(base);
    const auto a = static_cast<std::uintptr_t>(position);
    return base != nullptr && n >= 0 && a >= b && a - b <= static_cast<std::uintptr_t>(size) &&
           static_cast<std::uintptr_t>(n) <= static_cast<std::uintptr_t>(size) - (a - b);
  }
};

struct Place {
  long begin = 0;
  long size = 0;
};

Place PlaceOf(CLogEvent& event) {
  Place p;
  FUZZ_CHECK(event.GetRecordBeginLocationInArchive(&p.begin) == QEL_OK);
  FUZZ_CHECK(event.GetEventSize(&p.size) == QEL_OK);
  return p;
}

class Navigator {
 public:
  Navigator(CLogFile& log, QEL_LOG_FILE_MODE mode, const Mapping& mapping)
      : log_(log), mode_(mode), mapping_(mapping) {}

  // Reads an event again (as a new object) unless its record was seen.
  void Reach(CLogEvent& event) {
    const Place p = PlaceOf(event);
    if (IsMappedMode(mode_)) FUZZ_CHECK(mapping_.Contains(p.begin, p.size));
    if (!seen_.insert(p.begin).second || seen_.size() > kMaxVisits) return;
    auto copy = std::make_unique<CLogEvent>();
    if (log_.CopyLogEvent(&event, copy.get()) == QEL_OK) pending_.push_back(std::move(copy));
  }

  void Run() {
    while (!pending_.empty()) {
      std::unique_ptr<CLogEvent> event = std::move(pending_.back());
      pending_.pop_back();
      Visit(*event);
    }
  }

 private:
  void Visit(CLogEvent& event) {
    const Place from = PlaceOf(event);
    int codes[7] = {};
    bool flags[7] = {};
    for (Op op : kOps) {
      CLogEvent found;
      bool flag = false;
      const int rc = Call(log_, op, &event, &found, &flag);
      FUZZ_CHECK(IsDocumented(op, rc));
      codes[op] = rc;
      flags[op] = flag;
      long found_begin = 0;
      if (rc == QEL_OK && op != kHasChildren && op != kIsRoot) {
        const Place to = PlaceOf(found);
        found_begin = to.begin;
        if (IsMappedMode(mode_)) FUZZ_CHECK(mapping_.Contains(to.begin, to.size));
        switch (op) {
          case kParent:
          case kPrevSibling:
            FUZZ_CHECK(from.begin - to.begin >= to.size);
            break;
          case kLastChild:
          case kNextSibling:
            FUZZ_CHECK(to.begin - from.begin >= from.size);
            break;
          case kFirstChild:
            FUZZ_CHECK(to.begin - from.begin == from.size);
            break;
          default:
            break;
        }
        Reach(found);
      }
      // The same answer with the event itself as the result.
      CLogEvent same;
      if (log_.CopyLogEvent(&event, &same) != QEL_OK) continue;
      bool same_flag = false;
      FUZZ_CHECK(Call(log_, op, &same, &same, &same_flag) == rc);
      if (rc != QEL_OK) continue;
      if (op == kHasChildren || op == kIsRoot) {
        FUZZ_CHECK(same_flag == flag);
      } else {
        FUZZ_CHECK(PlaceOf(same).begin == found_begin);
      }
    }
    if (codes[kHasChildren] == QEL_OK) {
      FUZZ_CHECK(!flags[kHasChildren] == (codes[kLastChild] == QEL_ERR_NO_LAST_CHILD));
    }
    if (codes[kIsRoot] == QEL_OK) {
      FUZZ_CHECK(flags[kIsRoot] == (codes[kParent] == QEL_ERR_NO_PARENT));
    }
  }

  CLogFile& log_;
  QEL_LOG_FILE_MODE mode_;
  Mapping mapping_;
  std::set<long> seen_;
  std::vector<std::unique_ptr<CLogEvent>> pending_;
};

// Criteria built from a few of the input's bytes, over every group kind.
void FillCriteria(CLogEventSearchCriteria& c, int variant, const uint8_t* data, std::size_t size) {
  const long any = size > 0 ? data[size / 3] : 0;
  switch (variant) {
    case 0:
      break;  // empty: every event but configuration events
    case 1:
      c.AddEventType(12);
      c.AddEventType(any);
      c.AddEventResult(any % 4);
      break;
    case 2:
      c.AddEventVP(any % 8);
      c.AddEventCategory(any);
      break;
    case 3:
      c.AddEventSpecific("host", "agent01");
      c.AddEventSpecific("_QEL37", "1");
      break;
    case 4:
      c.AddProtocolASCIICommand("send");
      c.AddProtocolHTTPCommand("http_request");
      c.AddUserDefinedCommand("mycommand");
      break;
    default:
      c.AddProtocolCommonCommand("sync_point");
      c.AddEventFailure(any);
      c.ClearAllCriteria();  // ProtocolCommon stays
      break;
  }
}

void Search(CLogFile& log, const uint8_t* data, std::size_t size) {
  for (int variant = 0; variant < 6; ++variant) {
    CLogEventSearchCriteria criteria;
    FillCriteria(criteria, variant, data, size);
    try {
      CLogEvent current;
      if (log.GetStartEvent(&current) != QEL_OK) return;
      CLogEvent found;
      for (int n = 0; n < kMaxFound; ++n) {
        const Place before = PlaceOf(current);
        if (log.FindNextEvent(&current, &found, &criteria) != QEL_OK) break;
        const Place after = PlaceOf(found);
        FUZZ_CHECK(after.begin - before.begin >= before.size);
        QEL_LOG_EVENT_TYPE type{};
        if (found.GetEventType(&type) == QEL_OK) FUZZ_CHECK(type != QEL_TYPE_CONFIGURATION);
        bool set = false, any = false, every = false;
        if (log.CompareCriteria(&found, &criteria, &set, &any, &every) == QEL_OK) {
          FUZZ_CHECK(!set || every);
        }
        if (log.CopyLogEvent(&found, &current) != QEL_OK) break;
      }
    } catch (const std::runtime_error& error) {
      FUZZ_CHECK(std::strcmp(error.what(), kUnknownRecordType) == 0);
    }
  }
}

// Opens the file in `mode` (at `logical_start` when above 0), navigates
// from every event, searches, and returns the offsets of the log start
// records a stream walk met.
std::vector<long> Navigate(const std::string& path, QEL_LOG_FILE_MODE mode, long logical_start,
                           const uint8_t* data, std::size_t size) {
  std::vector<long> starts;
  CBlobConvert converter;
  CLogFile log;
  log.SetBLOBConvert(&converter);
  log.SetLogFilePath(FuzzScratch::Get().dir().c_str());
  const int open_rc = logical_start > 0 ? log.Open(path.c_str(), mode, logical_start)
                                        : log.Open(path.c_str(), mode);
  if (open_rc != QEL_OK) return starts;
  Mapping mapping;
  if (IsMappedMode(mode)) {
    char* start = nullptr;
    long start_offset = 0;
    FUZZ_CHECK(log.GetStartLogFilePtr(&start) == QEL_OK);
    FUZZ_CHECK(log.GetFileStartOffset(&start_offset) == QEL_OK);
    FUZZ_CHECK(log.GetLogFileSize(&mapping.size) == QEL_OK);
    mapping.base = start - start_offset;
  }
  Navigator navigator(log, mode, mapping);
  {
    CLogEvent root;
    if (log.GetFirstRootLogEvent(&root) == QEL_OK) navigator.Reach(root);
  }
  CLogEvent event;
  int rc = log.GetFirstLogEvent(&event);
  for (int n = 0; rc == QEL_OK && n < kMaxWalk; ++n) {
    navigator.Reach(event);
    QEL_LOG_EVENT_TYPE type{};
    if (mode == QEL_LOG_FILE_READ_STREAM && event.GetEventType(&type) == QEL_OK &&
        type == QEL_TYPE_LOG_START) {
      long begin = 0;
      event.GetRecordBeginLocationInArchive(&begin);
      starts.push_back(begin);
    }
    rc = log.GetNextLogEvent(&event, &event);
  }
  navigator.Run();
  Search(log, data, size);
  log.Close();
  return starts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzScratch& scratch = FuzzScratch::Get();
  const std::string path = scratch.WriteFile("u001", data, size);
  const std::vector<long> starts = Navigate(path, QEL_LOG_FILE_READ_STREAM, 0, data, size);
  Navigate(path, QEL_LOG_FILE_UPDATE_MAPPED, 0, data, size);
  Navigate(path, QEL_LOG_FILE_READ_MAPPED, 0, data, size);
  for (std::size_t i = 0; i < starts.size() && i < kMaxLogicalStarts; ++i) {
    if (starts[i] > 0) Navigate(path, QEL_LOG_FILE_READ_MAPPED, starts[i], data, size);
  }
  if (size > 1) {
    const long any = static_cast<long>((data[0] * 257u + data[size - 1]) % size);
    if (any > 0) Navigate(path, QEL_LOG_FILE_READ_MAPPED, any, data, size);
  }
  std::string after;
  FUZZ_CHECK(FuzzScratch::ReadFile(path, &after));
  FUZZ_CHECK(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0));
  FuzzScratch::Remove(path);
  return 0;
}
