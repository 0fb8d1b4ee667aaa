// LogWalker::WalkTest: a multi-file test read through CLog, in file order or
// as a tree. Each event belongs to the logical log it was read from: the
// main log, or the agent log's user log an insert event inserted, whose
// properties name its agent ("_QEL84"), its file ("_QEL4"), its start
// ("_QEL5") and, when the join wrote it, the user log's own name ("User").
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "loglib/event/log_event.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/agent_log_file_information.h"
#include "loglib/multilog/log.h"
#include "loglib/util/result_code_texts.h"
#include "loglib/util/result_codes.h"
#include "logview/input/event_filter.h"
#include "logview/input/log_walker.h"
#include "logview/input/test_segments.h"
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

}  // namespace

// What the visit of one event asks of the walk.
enum class VisitResult { kGoOn, kStop, kHandOver };

// Hands the events of an open test to a visitor, opening and closing the
// logical logs around them.
class TestVisit {
 public:
  // At an event that begins a logical log other than the one being read:
  // true hands the walk over there (the event is not visited).
  using AtNewLog = std::function<bool(CLogEvent* event)>;

  TestVisit(CLog* log, const std::string& main_path, const WalkOptions& options,
            EventVisitor* visitor)
      : units_(log, main_path), options_(options), visitor_(visitor) {}

  void set_at_new_log(AtNewLog at_new_log) { at_new_log_ = std::move(at_new_log); }
  // Whether a visit handed the walk over.
  bool handed_over() const { return handed_over_; }

  VisitResult Visit(CLogEvent* event, int depth, const std::string& id,
                    const std::string& parent_id) {
    bool changed = false;
    const LogUnit& now = units_.UnitOf(event, &changed);
    if (changed || !in_unit_) {
      if (in_unit_ && at_new_log_ && at_new_log_(event)) {
        handed_over_ = true;
        return VisitResult::kHandOver;
      }
      if (in_unit_) visitor_->EndLog(unit_, 0);
      unit_ = now;
      in_unit_ = true;
      visitor_->BeginLog(unit_);
    }
    CLogFile* file = nullptr;
    event->GetLogFilePtr(file);
    long size = 0;
    event->GetEventSize(&size);
    done_ += size;
    if (options_.progress != nullptr) options_.progress->Update(done_);
    if (!UnitWanted(options_, unit_)) return VisitResult::kGoOn;
    if (options_.filter != nullptr && (file == nullptr || !options_.filter->Matches(event, file))) {
      return VisitResult::kGoOn;
    }
    walked_.event = event;
    walked_.file = file;
    walked_.id = id;
    walked_.parent_id = parent_id;
    walked_.depth = depth;
    walked_.offset = OffsetOfId(id);
    return visitor_->Visit(unit_, walked_) ? VisitResult::kGoOn : VisitResult::kStop;
  }

  // Ends the logical log being read with `code`; with none begun, a code
  // other than 0 ends the one of `event`.
  void End(CLogEvent* event, int code) {
    if (in_unit_) {
      visitor_->EndLog(unit_, code);
    } else if (code != 0) {
      bool changed = false;
      visitor_->EndLog(units_.UnitOf(event, &changed), code);
    }
    in_unit_ = false;
  }

 private:
  UnitTracker units_;
  const WalkOptions& options_;
  EventVisitor* visitor_;
  AtNewLog at_new_log_;
  LogUnit unit_;
  bool in_unit_ = false;
  bool handed_over_ = false;
  long done_ = 0;
  WalkedEvent walked_;
};

namespace {

// The open begin events after an event of `type` with identifier `id`.
void StepLevels(QEL_LOG_EVENT_TYPE type, const char* id, std::vector<std::string>* levels) {
  if (RoleOf(type) == EventRole::kBegin) {
    levels->push_back(id);
  } else if (RoleOf(type) == EventRole::kEnd) {
    if (!levels->empty()) levels->pop_back();
  } else if (type == QEL_TYPE_FINISH && levels->size() > 1) {
    levels->resize(1);
  }
}

// Visits the events of the open test in sequence from `event` (read with
// `code`), each at the depth of the begin events still open (*levels); the
// code the walk ended with (0 at the end, or when the visitor stopped it or
// the walk was handed over: *handed_over).
int WalkSequence(CLog* log, CLogEvent* event, long code, std::vector<std::string>* levels,
                 TestVisit* visit, bool* handed_over) {
  *handed_over = false;
  char id[1024];
  while (code == 0) {
    QEL_LOG_EVENT_TYPE type{};
    if ((code = event->GetEventType(&type)) != 0) break;
    event->GetUniqueID(id, sizeof id);
    const std::string parent = levels->empty() ? std::string() : levels->back();
    const VisitResult result = visit->Visit(event, static_cast<int>(levels->size()), id, parent);
    if (result != VisitResult::kGoOn) {
      *handed_over = result == VisitResult::kHandOver;
      code = 0;
      break;
    }
    StepLevels(type, id, levels);
    code = log->GetNextLogEvent(event, event);
  }
  if (code != QEL_ERR_PAST_LOG_END && code != QEL_ERR_NO_MORE_EVENTS) return static_cast<int>(code);
  return 0;
}

// The offset of the event's record in its file, from its identifier.
long OffsetOf(CLogEvent* event) {
  char id[1024];
  event->GetUniqueID(id, sizeof id);
  return OffsetOfId(id);
}

// The message of a test that CLog cannot open.
std::string CannotOpenTest(const std::string& path, long code) {
  return path + ": cannot be opened as a multi-file test: code " + ResultCodeWithText(code);
}

}  // namespace

std::vector<std::string> LogWalker::TestFiles(const std::string& main_path) {
  std::vector<std::string> files;
  CLogFile main;
  if (main.Open(main_path.c_str(), QEL_LOG_FILE_READ_MAPPED) != 0) return files;
  const std::string prefix = DirectoryPrefix(main_path);
  auto add = [&files](const std::string& path) {
    if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
  };
  CLogEvent event;
  for (long code = main.GetFirstLogEvent(&event); code == 0;
       code = main.GetNextLogEvent(&event, &event)) {
    QEL_LOG_EVENT_TYPE type{};
    if (event.GetEventType(&type) != 0 || type != QEL_TYPE_INSERT_LOG) continue;
    const std::string name = Property(&event, "_QEL4");
    if (name.empty()) continue;
    const bool bare = name.find_first_of("/\\") == std::string::npos;
    add(prefix + (bare ? kAgentLogFilesFolder : "") + name);
    const std::string host = Property(&event, "_QEL84");
    if (host.empty()) continue;
    char data[32];
    std::snprintf(data, sizeof data, "perfdata\\d%02d", std::atoi(host.c_str()));
    add(prefix + data);
  }
  main.Close();
  return files;
}

bool LogWalker::WalkTest(const Input& input, const WalkOptions& options, bool tree,
                         EventVisitor* visitor, bool* found, std::string* error) {
  CLog log;
  const long opened = log.Open(input.path.c_str(), QEL_LOG_READ_MAPPED);
  if (opened != 0) {
    *error = CannotOpenTest(input.path, opened);
    return false;
  }
  long total = 0;
  log.GetTotalLogSize(&total);
  if (options.progress != nullptr) options.progress->SetTotal(total);

  TestVisit visit(&log, input.path, options, visitor);
  int end_code = 0;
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
      const TreeVisit tree_visit = [&visit](CLogEvent* e, int depth, const std::string& id,
                                            const std::string& parent_id) {
        return visit.Visit(e, depth, id, parent_id) == VisitResult::kGoOn;
      };
      end_code = TreeWalk(&nav, &event, !options.from.empty(), options.depth, tree_visit, &stopped);
    } else if (code != QEL_ERR_NO_MORE_EVENTS) {
      end_code = static_cast<int>(code);
    }
  } else {
    std::vector<std::string> levels;
    bool handed_over = false;
    end_code =
        WalkSequence(&log, &event, log.GetFirstLogEvent(&event), &levels, &visit, &handed_over);
  }
  visit.End(&event, end_code);
  if (options.progress != nullptr) options.progress->Finish();
  log.Close();
  return true;
}

TestSegments::TestSegments() = default;
TestSegments::~TestSegments() = default;

std::unique_ptr<CLog> TestSegments::TakeLog(std::string* error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_logs_.empty()) {
      std::unique_ptr<CLog> log = std::move(free_logs_.back());
      free_logs_.pop_back();
      return log;
    }
  }
  std::unique_ptr<CLog> log(new CLog);
  const long opened = log->Open(path_.c_str(), QEL_LOG_READ_MAPPED);
  if (opened != 0) {
    *error = CannotOpenTest(path_, opened);
    return nullptr;
  }
  return log;
}

void TestSegments::GiveLog(std::unique_ptr<CLog> log) {
  std::lock_guard<std::mutex> lock(mutex_);
  free_logs_.push_back(std::move(log));
}

bool TestSegments::Plan(const std::string& main_path, bool tree, int depth, std::string* error) {
  path_ = main_path;
  tree_ = tree;
  max_depth_ = depth;
  segments_.assign(1, Segment());
  // The plan's own CLog: its places are offsets in the files, which hold
  // for every CLog (no walk reads with this one).
  std::unique_ptr<CLog> log = TakeLog(error);
  if (log == nullptr) return false;
  std::set<CLogFile*> files;
  for (int i = 0; i < log->GetAgentLogFileCount(); ++i) {
    files.insert(log->GetAgentLogFileInformation(i)->GetLogFile());
  }
  files_per_log_ = 1 + static_cast<int>(files.size());
  // Without a test start event CLog reads the main log alone.
  if (log->IsMultiFileMode()) {
    if (tree_) {
      PlanTreeSegments(log.get());
    } else {
      PlanSegments(log.get());
    }
  }
  log->Close();
  return true;
}

namespace {

// The entry of each insert event by its place, as CLog finds it.
std::map<long, int> EntriesByPlace(CLog* log) {
  std::map<long, int> entry_at;
  for (int i = 0; i < log->GetAgentLogFileCount(); ++i) {
    long location = 0;
    CLogEvent* insert = log->GetAgentLogFileInformation(i)->GetLogEvent();
    if (insert != nullptr && insert->GetRecordBeginLocationInArchive(&location) == 0) {
      entry_at.emplace(location, i);
    }
  }
  return entry_at;
}

}  // namespace

void TestSegments::AddEvent(CLog* log, const std::map<long, int>& entry_at, CLogEvent* event,
                            QEL_LOG_EVENT_TYPE type, long offset,
                            const std::vector<std::string>& above) {
  Segment& last = segments_.back();
  if (type != QEL_TYPE_INSERT_LOG) {
    if (!last.inserted) return;
    Segment events;
    events.entry = last.last_entry;
    events.offset = offset;
    events.levels = above;
    segments_.push_back(std::move(events));
    return;
  }
  long location = 0;
  event->GetRecordBeginLocationInArchive(&location);
  const auto at = entry_at.find(location);
  if (at == entry_at.end()) return;  // CLog's walk finds no log: it meets that itself
  CAgentLogFileInformation* entry = log->GetAgentLogFileInformation(at->second);
  // The same logical log again at once: the walk reads on in one log.
  if (last.inserted && entry->GetLogFileStartOffset() == last.start &&
      entry->GetLogFile() == log->GetAgentLogFileInformation(last.last_entry)->GetLogFile()) {
    last.last_entry = at->second;
    return;
  }
  Segment inserted;
  inserted.inserted = true;
  inserted.entry = inserted.last_entry = at->second;
  inserted.offset = offset;
  inserted.start = entry->GetLogFileStartOffset();
  inserted.levels = above;
  inserted.span = std::max(0L, entry->GetFileSize());
  segments_.push_back(std::move(inserted));
}

void TestSegments::PlanSegments(CLog* log) {
  const std::map<long, int> entry_at = EntriesByPlace(log);
  CLogFile* main = log->GetMainLogFile();
  CLogEvent event;
  std::vector<std::string> levels;
  char id[1024];
  // The first record is read as it is, also an insert event.
  bool first = true;
  for (long code = main->GetFirstLogEvent(&event); code == 0;
       code = main->GetNextLogEvent(&event, &event), first = false) {
    QEL_LOG_EVENT_TYPE type{};
    if (event.GetEventType(&type) != 0) break;  // the walk meets it itself
    event.GetUniqueID(id, sizeof id);
    if (!first) AddEvent(log, entry_at, &event, type, OffsetOfId(id), levels);
    if (first || type != QEL_TYPE_INSERT_LOG) StepLevels(type, id, &levels);
  }
}

void TestSegments::PlanTreeSegments(CLog* log) {
  const std::map<long, int> entry_at = EntriesByPlace(log);
  CLogFile* main = log->GetMainLogFile();
  CLogEvent first;
  QEL_LOG_EVENT_TYPE type{};
  // A first record that is an insert event is read as it is, and has
  // children: no plan.
  if (main->GetFirstLogEvent(&first) != 0 || first.GetEventType(&type) != 0 ||
      type == QEL_TYPE_INSERT_LOG) {
    return;
  }
  FileNavigator nav(main);
  std::vector<std::string> above;
  bool at_first = true;
  const TreeVisit visit = [&](CLogEvent* event, int depth, const std::string& id,
                              const std::string&) {
    above.resize(static_cast<std::size_t>(depth));
    QEL_LOG_EVENT_TYPE type{};
    if (event->GetEventType(&type) != 0) return false;
    if (!at_first) AddEvent(log, entry_at, event, type, OffsetOfId(id), above);
    at_first = false;
    above.push_back(id);
    return true;
  };
  bool stopped = false;
  TreeWalk(&nav, &first, false, max_depth_, visit, &stopped);
}

long TestSegments::Arrive(CLog* log, std::size_t i, CLogEvent* event) const {
  if (i == 0) return log->GetFirstLogEvent(event);
  const Segment& segment = segments_[i];
  CLogFile* main = log->GetMainLogFile();
  CLogEvent* insert = log->GetAgentLogFileInformation(segment.entry)->GetLogEvent();
  // From the main log's record before it, or back from the logical log
  // before it through that log's insert event.
  const long code =
      segment.inserted ? main->CopyLogEvent(insert, event) : main->GetNextLogEvent(insert, event);
  return code != 0 ? code : log->UpdateIfInsertAgentLogFileEvent(event);
}

bool TestSegments::IsStartOf(CLog* log, std::size_t i, CLogEvent* event,
                             const std::vector<std::string>& levels) const {
  const Segment& segment = segments_[i];
  if (levels != segment.levels) return false;
  CLogFile* file = nullptr;
  if (event->GetLogFilePtr(file) != 0 || file == nullptr) return false;
  if (!segment.inserted) return file == log->GetMainLogFile() && OffsetOf(event) == segment.offset;
  long start = 0;
  CLogEvent* insert = nullptr;
  return file != log->GetMainLogFile() && file->GetFileStartOffset(&start) == 0 &&
         start == segment.start && log->GetInsertAgentLogFileEvent(file, insert) == 0 &&
         insert != nullptr && OffsetOf(insert) == segment.offset;
}

int TestSegments::RestoreTree(CLog* log, Navigator* nav, std::size_t i, TreeWalkState* state,
                              CLogEvent* event) {
  if (i == 0) {
    const int code = static_cast<int>(log->GetFirstLogEvent(event));
    return code != 0 ? code : state->Push(event, LevelEnd());
  }
  const Segment& segment = segments_[i];
  CLogFile* main = log->GetMainLogFile();
  // The events above, each level's end taken from its parent as the walk
  // takes it on the way down: before the segment's log is entered, which
  // sets its agent log file to it.
  for (std::size_t k = 0; k < segment.levels.size(); ++k) {
    CLogEvent above;
    int code = main->GetLogEventByID(segment.levels[k].c_str(), &above);
    if (code == 0) {
      code = state->Push(
          &above, k == 0 ? LevelEnd() : EndOfChildren(nav, state->levels[state->depth].get()));
    }
    if (code != 0) return code;
  }
  const LevelEnd end =
      segment.levels.empty() ? LevelEnd() : EndOfChildren(nav, state->levels[state->depth].get());
  long code = 0;
  if (segment.inserted) {
    code = Arrive(log, i, event);
  } else {
    const std::string id = "main-" + std::to_string(segment.offset);
    code = main->GetLogEventByID(id.c_str(), event);
    if (code == 0) code = log->UpdateIfInsertAgentLogFileEvent(event);
  }
  return code != 0 ? static_cast<int>(code) : state->Push(event, end);
}

bool TestSegments::WalkTreeSegments(CLog* log, std::size_t first, std::size_t end,
                                    TestVisit* visit) {
  TestNavigator nav(log);
  TreeWalkState state;
  CLogEvent event;
  const int code = RestoreTree(log, &nav, first, &state, &event);
  std::vector<std::string> above;
  if (end < segments_.size()) {
    visit->set_at_new_log([this, log, end, &state, &above](CLogEvent* e) {
      above.assign(state.ids.begin(), state.ids.begin() + static_cast<long>(state.depth));
      return IsStartOf(log, end, e, above);
    });
  }
  int end_code = 0;
  if (code == 0) {
    const TreeVisit tree_visit = [visit](CLogEvent* e, int depth, const std::string& id,
                                         const std::string& parent_id) {
      return visit->Visit(e, depth, id, parent_id) == VisitResult::kGoOn;
    };
    bool stopped = false;
    end_code = TreeWalkFrom(&nav, &state, false, max_depth_, tree_visit, &stopped);
  } else if (code != QEL_ERR_NO_MORE_EVENTS) {
    end_code = code;
  }
  visit->End(&event, visit->handed_over() ? 0 : end_code);
  return visit->handed_over();
}

bool TestSegments::WalkSequenceSegments(CLog* log, std::size_t first, std::size_t end,
                                        TestVisit* visit) {
  std::vector<std::string> levels = segments_[first].levels;
  if (end < segments_.size()) {
    visit->set_at_new_log(
        [this, log, end, &levels](CLogEvent* event) { return IsStartOf(log, end, event, levels); });
  }
  CLogEvent event;
  bool handed_over = false;
  const int code =
      WalkSequence(log, &event, Arrive(log, first, &event), &levels, visit, &handed_over);
  visit->End(&event, code);
  return handed_over;
}

bool TestSegments::Walk(std::size_t first, std::size_t end, const WalkOptions& options,
                        EventVisitor* visitor, bool* stop, std::string* error) {
  std::unique_ptr<CLog> log = TakeLog(error);
  if (log == nullptr) return false;
  TestVisit visit(log.get(), path_, options, visitor);
  const bool handed_over = tree_ ? WalkTreeSegments(log.get(), first, end, &visit)
                                 : WalkSequenceSegments(log.get(), first, end, &visit);
  *stop = !handed_over;
  GiveLog(std::move(log));
  return true;
}

}  // namespace logview
