// LogWalker::WalkTest: a multi-file test read through CLog, in file order or
// as a tree. Each event belongs to the logical log it was read from: the
// main log, or the agent log's user log an insert event inserted, whose
// properties name its agent ("_QEL84"), its file ("_QEL4"), its start
// ("_QEL5") and, when the join wrote it, the user log's own name ("User").
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "loglib/event/log_event.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/log.h"
#include "loglib/util/result_code_texts.h"
#include "loglib/util/result_codes.h"
#include "logview/input/event_filter.h"
#include "logview/input/log_walker.h"
#include "logview/input/tree_walk.h"
#include "logview/render/terminal.h"

namespace logview {
namespace {

std::string Property(CLogEvent* event, const char* name) {
  char value[1024];
  if (event->GetEventSpecificPropertyValue(name, value, sizeof value) != 0) return "";
  return value;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryPrefix(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The logical log of each event, as CLog positioned its file.
class UnitTracker {
 public:
  UnitTracker(CLog* log, const std::string& main_path) : log_(log) {
    main_.user = BaseName(main_path);
    main_.file = main_path;
    prefix_ = DirectoryPrefix(main_path);
  }

  // The unit of event; *changed when it is not the one of the event before.
  const LogUnit& UnitOf(CLogEvent* event, bool* changed) {
    CLogFile* file = nullptr;
    event->GetLogFilePtr(file);
    long start = 0;
    if (file != nullptr && file != log_->GetMainLogFile()) file->GetFileStartOffset(&start);
    const auto key = std::make_pair(file, start);
    *changed = !have_last_ || key != last_;
    have_last_ = true;
    last_ = key;
    if (file == nullptr || file == log_->GetMainLogFile()) {
      current_ = main_;
      return current_;
    }
    if (!*changed) return current_;
    LogUnit unit;
    CLogEvent* insert = nullptr;
    if (log_->GetInsertAgentLogFileEvent(file, insert) == 0 && insert != nullptr) {
      char id[1024];
      insert->GetUniqueID(id, sizeof id);
      unit.insert_id = id;
      const std::string host = Property(insert, "_QEL84");
      unit.host = host.empty() ? -1 : std::atoi(host.c_str());
      const std::string name = Property(insert, "_QEL4");
      const bool bare = name.find_first_of("/\\") == std::string::npos;
      unit.file = prefix_ + (bare ? kAgentLogFilesFolder : "") + name;
      unit.user = Property(insert, "User");
      if (unit.user.empty()) unit.user = name + "@" + std::to_string(start);
    } else {
      unit.user = "?@" + std::to_string(start);
    }
    unit.start = start;
    // An insert event inserts a user log of a merged agent log.
    unit.blob_little_endian = true;
    // The agent data file where the library's BLOB converter looks for it.
    if (unit.host >= 0) {
      char data[32];
      std::snprintf(data, sizeof data, "perfdata\\d%02d", unit.host);
      if (Exists(prefix_ + data)) {
        unit.data_path = prefix_ + data;
        unit.data_offset_from_user_record = true;
      }
    }
    current_ = unit;
    return current_;
  }

 private:
  CLog* log_;
  LogUnit main_;
  LogUnit current_;
  std::string prefix_;
  bool have_last_ = false;
  std::pair<CLogFile*, long> last_;
};

// Visits the events of the open test in sequence, each at the depth of the
// begin events still open; the code the walk ended with (0 at the end).
int WalkSequence(CLog* log, CLogEvent* event, const TreeVisit& visit) {
  std::vector<std::string> levels;  // identifiers of the open begin events
  char id[1024];
  long code = log->GetFirstLogEvent(event);
  while (code == 0) {
    QEL_LOG_EVENT_TYPE type{};
    if ((code = event->GetEventType(&type)) != 0) break;
    event->GetUniqueID(id, sizeof id);
    const std::string parent = levels.empty() ? std::string() : levels.back();
    if (!visit(event, static_cast<int>(levels.size()), id, parent)) {
      code = 0;
      break;
    }
    if (RoleOf(type) == EventRole::kBegin) {
      levels.push_back(id);
    } else if (RoleOf(type) == EventRole::kEnd) {
      if (!levels.empty()) levels.pop_back();
    } else if (type == QEL_TYPE_FINISH && levels.size() > 1) {
      levels.resize(1);
    }
    code = log->GetNextLogEvent(event, event);
  }
  if (code != QEL_ERR_PAST_LOG_END && code != QEL_ERR_NO_MORE_EVENTS) return static_cast<int>(code);
  return 0;
}

}  // namespace

bool LogWalker::WalkTest(const Input& input, const WalkOptions& options, bool tree,
                         EventVisitor* visitor, bool* found, std::string* error) {
  CLog log;
  const long opened = log.Open(input.path.c_str(), QEL_LOG_READ_MAPPED);
  if (opened != 0) {
    *error =
        input.path + ": cannot be opened as a multi-file test: code " + ResultCodeWithText(opened);
    return false;
  }
  long total = 0;
  log.GetTotalLogSize(&total);
  if (options.progress != nullptr) options.progress->SetTotal(total);
  long done = 0;

  UnitTracker units(&log, input.path);
  LogUnit unit;
  bool in_unit = false;
  int end_code = 0;
  WalkedEvent walked;
  // Hands one event over, opening and closing the logical logs around it.
  auto visit = [&](CLogEvent* event, int depth, const std::string& id,
                   const std::string& parent_id) {
    bool changed = false;
    const LogUnit& now = units.UnitOf(event, &changed);
    if (changed || !in_unit) {
      if (in_unit) visitor->EndLog(unit, 0);
      unit = now;
      in_unit = true;
      visitor->BeginLog(unit);
    }
    CLogFile* file = nullptr;
    event->GetLogFilePtr(file);
    long size = 0;
    event->GetEventSize(&size);
    done += size;
    if (options.progress != nullptr) options.progress->Update(done);
    if (!UnitWanted(options, unit)) return true;
    if (options.filter != nullptr && (file == nullptr || !options.filter->Matches(event, file))) {
      return true;
    }
    walked.event = event;
    walked.file = file;
    walked.id = id;
    walked.parent_id = parent_id;
    walked.depth = depth;
    walked.offset = OffsetOfId(id);
    return visitor->Visit(unit, walked);
  };

  CLogEvent event;
  if (tree) {
    TestNavigator nav(&log);
    long code = 0;
    if (!options.from.empty()) {
      code = log.GetLogEventByID(options.from.c_str(), &event);
      char id[1024];
      if (code == 0) event.GetUniqueID(id, sizeof id);
      *found = code == 0 && options.from == id;
      if (!*found) return true;
    } else {
      code = log.GetFirstLogEvent(&event);
    }
    if (code == 0) {
      bool stopped = false;
      end_code = TreeWalk(&nav, &event, !options.from.empty(), options.depth, visit, &stopped);
    } else if (code != QEL_ERR_NO_MORE_EVENTS) {
      end_code = static_cast<int>(code);
    }
  } else {
    end_code = WalkSequence(&log, &event, visit);
  }
  if (in_unit) {
    visitor->EndLog(unit, end_code);
  } else if (end_code != 0) {
    bool changed = false;
    visitor->EndLog(units.UnitOf(&event, &changed), end_code);
  }
  if (options.progress != nullptr) options.progress->Finish();
  log.Close();
  return true;
}

}  // namespace logview
