/*
 * Reads the logical logs of an input and hands their events to a visitor with depth and parent.
 * Units flattens the input into a list; Walk and WalkTree go through it, calling BeginLog, then
 * Visit for events that pass the filter, then EndLog. WalkUnit reads in file order and derives
 * depth from begin and end types, while WalkUnitTree follows child and sibling links and so can
 * keep to a subtree or a depth. A visitor that returns false ends the whole walk; a reading error
 * ends just its own unit and reaches EndLog as a code.
 */
#include "logview/log_walker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/result_codes.h"
#include "logview/event_filter.h"
#include "logview/terminal.h"

namespace logview {
namespace {

// The event type after which WalkUnit closes all levels but the outermost.
constexpr long kFinishType = 32;

// The part of a path after its last '/'.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Leaves off the trailing '/', which callers add back: "u001" gives "." and "/u001" gives "", so
// the joined paths are "./d001" and "/d001".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The data file a user log's commands point into: "dNNN" beside "uNNN".
std::string OwnDataFile(const std::string& log_path) {
  // "logs/u012" gives "logs/d012"; a name that is not 'u' and digits gives an empty path.
  std::string name = BaseName(log_path);
  if (name.size() < 2 || name[0] != 'u') return "";
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return "";
  }
  name[0] = 'd';
  return DirectoryOf(log_path) + "/" + name;
}

// Criteria matching converts command BLOBs through the log file's converter,
// with the log's directory as the data path.
void PrepareForCriteria(CLogFile* file, const std::string& path, CBlobConvert* blob_convert) {
  file->SetLogFilePath((DirectoryOf(path) + "/").c_str());
  file->SetBLOBConvert(blob_convert);
}

bool Wanted(const WalkOptions& options, const std::string& user) {
  return options.users.empty() ||
         std::find(options.users.begin(), options.users.end(), user) != options.users.end();
}

// A begin event whose end has not been read yet; its id becomes the parent_id of the events inside
// it.
struct OpenLevel {
  std::string id;
};

}  // namespace

// WalkUnit goes one level deeper after an event of these types; the event itself keeps the outer
// depth.
bool IsBeginType(long type) {
  return type == 2 || type == 3 || type == 5 || type == 7 || type == 12 || type == 14 ||
         type == 50;
}

// WalkUnit closes a level after visiting such an event, so the end event still counts as a child
// of its begin event.
bool IsEndType(long type) {
  return type == 4 || type == 6 || type == 8 || type == 9 || type == 13 || type == 15 ||
         type == 51;
}

// The logs of one agent or file stand next to each other. The walkers rely on this to open the
// file once, and WalkTree to take the next unit's start as the end of the current one.
std::vector<LogUnit> LogWalker::Units(const Input& input) {
  std::vector<LogUnit> units;
  switch (input.kind) {
    case InputKind::kUserLog: {
      LogUnit unit;
      unit.user = BaseName(input.path);
      unit.file = input.path;
      unit.data_path = OwnDataFile(input.path);
      units.push_back(unit);
      break;
    }
    case InputKind::kAgentLog:
      for (std::size_t i = 0; i < input.log_starts.size(); ++i) {
        LogUnit unit;
        // Numbered from 1 for want of a user name: the second log of "a.log" is "a.log#2", which
        // is also what options.users has to contain to select it.
        unit.user = BaseName(input.path) + "#" + std::to_string(i + 1);
        unit.file = input.path;
        unit.start = input.log_starts[i];
        units.push_back(unit);
      }
      break;
    case InputKind::kAgentDirectory:
      for (const AgentFiles& agent : input.agents) {
        for (const IndexedUser& user : agent.users) {
          LogUnit unit;
          unit.host = agent.host;
          unit.user = user.name;
          unit.file = agent.log_path;
          unit.start = user.start;
          unit.data_path = agent.data_path;
          unit.data_offset_from_user_record = true;
          units.push_back(unit);
        }
      }
      break;
    // Gives an empty list, so callers have to deal with this kind before they ask for units.
    case InputKind::kMultiFileTest:
      break;
  }
  return units;
}

namespace {

// WalkUnitTree: the --from event is not in this logical log.
constexpr int kNotInThisLog = -1;

// "<name>-<offset>": the name part and the offset; false when it is not of
// that form.
bool SplitId(const std::string& id, std::string* name, long* offset) {
  // The last dash splits, so the name may contain dashes itself: "a-b-120" gives "a-b" and 120.
  const std::size_t dash = id.rfind('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == id.size()) return false;
  long value = 0;
  for (std::size_t i = dash + 1; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9' || value > 214748364L) return false;
    value = value * 10 + (id[i] - '0');
  }
  *name = id.substr(0, dash);
  *offset = value;
  return true;
}

}  // namespace

bool LogWalker::WalkTree(const Input& input, const WalkOptions& options, EventVisitor* visitor,
                         bool* found, std::string* error) {
  *found = options.from.empty();
  if (input.little_endian_records || input.kind == InputKind::kMultiFileTest) {
    return Walk(input, options, visitor, error);  // refused there with its message
  }
  std::string from_name;
  // Stays -1 when no start event is given; the tests for from_offset >= 0 below and in
  // WalkUnitTree depend on that.
  long from_offset = -1;
  if (!options.from.empty() && !SplitId(options.from, &from_name, &from_offset)) {
    *error = "'" + options.from + "' is no event identifier (NAME-OFFSET)";
    return false;
  }
  std::vector<LogUnit> units = Units(input);
  CLogFile file;
  CBlobConvert blob_convert;
  std::string open_path;
  bool stop = false;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const LogUnit& unit = units[i];
    if (!Wanted(options, unit.user)) continue;
    if (from_offset >= 0) {
      // A unit covers the offsets from its start up to the next unit's start in the same file; the
      // last one has no upper limit (-1). With starts 0 and 500, offset 620 passes over the first
      // unit and lands in the second.
      const bool same_file = BaseName(unit.file) == from_name;
      const long end = i + 1 < units.size() && units[i + 1].file == unit.file
                           ? units[i + 1].start
                           : -1;
      if (!same_file || from_offset < unit.start || (end >= 0 && from_offset >= end)) continue;
    }
    if (unit.file != open_path) {
      if (!open_path.empty()) file.Close();
      const int code = file.Open(unit.file.c_str(), QEL_LOG_FILE_READ_MAPPED);
      if (code != 0) {
        *error = unit.file + ": cannot be opened (code " + std::to_string(code) + ")";
        return false;
      }
      open_path = unit.file;
      // Repeated for each file opened, since the data directory follows the file, and done before
      // the walk because the filter is matched during it.
      PrepareForCriteria(&file, unit.file, &blob_convert);
      if (options.progress != nullptr) {
        long size = 0;
        file.GetLogFileSize(&size);
        options.progress->SetTotal(size);
      }
    }
    visitor->BeginLog(unit);
    const int code = WalkUnitTree(&file, unit, options, from_offset, visitor, &stop);
    if (from_offset >= 0 && code != kNotInThisLog) *found = true;
    // An event missing from this log is no reading error, so the visitor gets 0; the caller learns
    // of it through *found.
    visitor->EndLog(unit, code == kNotInThisLog ? 0 : code);
    // With a start event the walk ends after the first unit whose range takes in its offset,
    // whether or not the event was found there.
    if (stop || from_offset >= 0) break;
  }
  if (!open_path.empty()) file.Close();
  if (options.progress != nullptr) options.progress->Finish();
  return true;
}

// Takes no account of options.from and options.depth, which only the tree walk uses. True means
// that the files could be opened, not that each log was read to its end: those codes go to EndLog.
bool LogWalker::Walk(const Input& input, const WalkOptions& options, EventVisitor* visitor,
                     std::string* error) {
  // Both refusals come before any visitor call, so a refused input produces no BeginLog.
  if (input.little_endian_records) {
    *error = input.path +
             ": the records are little-endian (merged by fixlog_agent on a big-endian host); "
             "logview reads records in the big-endian order the agents write";
    return false;
  }
  if (input.kind == InputKind::kMultiFileTest) {
    *error = input.path + ": reading a multi-file test is not available in this build";
    return false;
  }
  const std::vector<LogUnit> units = Units(input);
  CLogFile file;
  CBlobConvert blob_convert;
  std::string open_path;
  bool stop = false;
  for (const LogUnit& unit : units) {
    if (!Wanted(options, unit.user)) continue;
    if (unit.file != open_path) {
      if (!open_path.empty()) file.Close();
      const int code = file.Open(unit.file.c_str(), QEL_LOG_FILE_READ_MAPPED);
      if (code != 0) {
        *error = unit.file + ": cannot be opened (code " + std::to_string(code) + ")";
        return false;
      }
      open_path = unit.file;
      PrepareForCriteria(&file, unit.file, &blob_convert);
      if (options.progress != nullptr) {
        long size = 0;
        file.GetLogFileSize(&size);
        options.progress->SetTotal(size);
      }
    }
    visitor->BeginLog(unit);
    const int code = WalkUnit(&file, unit, options, visitor, &stop);
    visitor->EndLog(unit, code);
    if (stop) break;
  }
  if (!open_path.empty()) file.Close();
  if (options.progress != nullptr) options.progress->Finish();
  return true;
}

// Depth is the number of begin events still open. The types 2, 5, 6, 4 in a row get the depths 0,
// 1, 2, 1. Returns 0 at the end of the log and also when the visitor stops, which *stop tells
// apart.
int LogWalker::WalkUnit(CLogFile* file, const LogUnit& unit, const WalkOptions& options,
                        EventVisitor* visitor, bool* stop) {
  int code = file->SetFileStartOffset(unit.start);
  if (code != 0) return code;
  CLogEvent event;
  std::vector<OpenLevel> levels;
  WalkedEvent walked;
  walked.event = &event;
  walked.file = file;
  char id[1024];
  long type_value = 0;
  // The same object is read from and written to, so walked.event points at new content after each
  // step; a visitor has to copy what it wants to keep.
  for (code = file->GetFirstLogEvent(&event); code == 0;
       code = file->GetNextLogEvent(&event, &event)) {
    QEL_LOG_EVENT_TYPE type{};
    if ((code = event.GetEventType(&type)) != 0) break;
    type_value = type;
    file->GetCurrentOffset(&walked.offset);
    event.GetUniqueID(id, sizeof id);
    walked.id = id;
    walked.depth = static_cast<int>(levels.size());
    if (levels.empty()) {
      walked.parent_id.clear();
    } else {
      walked.parent_id = levels.back().id;
    }
    // The filter only decides about Visit. Events it rejects still open and close levels below,
    // otherwise the depth of later events would be wrong.
    if (options.filter == nullptr || options.filter->Matches(&event, file)) {
      if (!visitor->Visit(unit, walked)) {
        *stop = true;
        return 0;
      }
    }
    if (IsBeginType(type_value)) {
      levels.push_back({walked.id});
    } else if (IsEndType(type_value)) {
      // An end event without an open begin event is ignored, so depth cannot fall below 0.
      if (!levels.empty()) levels.pop_back();
    } else if (type_value == kFinishType) {
      // Begin events that never got their end are dropped here, so they do not push later events
      // deeper.
      if (levels.size() > 1) levels.resize(1);
    }
    if (options.progress != nullptr) options.progress->Update(walked.offset);
  }
  return code == QEL_ERR_NO_MORE_EVENTS ? 0 : code;
}

// Returns 0 at the end, after the subtree of the start event or when the visitor stops,
// kNotInThisLog when the start event is not found, and otherwise the code of the step that failed.
int LogWalker::WalkUnitTree(CLogFile* file, const LogUnit& unit, const WalkOptions& options,
                            long from_offset, EventVisitor* visitor, bool* stop) {
  int code = file->SetFileStartOffset(unit.start);
  if (code != 0) return code;
  // One event per level of the path from the root to the event shown;
  // level d holds the current event at depth d.
  std::vector<std::unique_ptr<CLogEvent>> levels;
  std::vector<std::string> ids;
  std::vector<long> level_end;  // offset of the last child of the event above, per level
  levels.emplace_back(new CLogEvent);
  ids.emplace_back();
  level_end.push_back(-1);
  code = file->GetFirstLogEvent(levels[0].get());
  if (code != 0) return code == QEL_ERR_NO_MORE_EVENTS ? 0 : code;
  if (from_offset >= 0) {
    char id[64];
    // WalkTree has already compared the file name, so only the offset matters here: 620 becomes
    // "x-620".
    std::snprintf(id, sizeof id, "x-%ld", from_offset);
    code = file->GetLogEventByID(id, levels[0].get());
    if (code != 0) return kNotInThisLog;  // not in this log
  }
  WalkedEvent walked;
  walked.file = file;
  char id[1024];
  std::size_t depth = 0;
  for (;;) {
    CLogEvent* current = levels[depth].get();
    // Each way to this point ends with reading current, so the file's offset is that of current.
    // Reading another event in between would put a wrong offset in walked.offset.
    file->GetCurrentOffset(&walked.offset);
    current->GetUniqueID(id, sizeof id);
    ids[depth] = id;
    walked.event = current;
    walked.id = ids[depth];
    // Depth counts from the start event, so that event is shown with depth 0 and no parent even
    // when it has one in the log.
    walked.parent_id = depth > 0 ? ids[depth - 1] : std::string();
    walked.depth = static_cast<int>(depth);
    if (options.filter == nullptr || options.filter->Matches(current, file)) {
      if (!visitor->Visit(unit, walked)) {
        *stop = true;
        return 0;
      }
    }
    if (options.progress != nullptr) options.progress->Update(walked.offset);

    bool has_children = false;
    code = file->GetHasChildren(current, &has_children);
    if (code != 0) return code;
    // A negative limit means no limit; 0 shows only the outermost events and 1 adds their
    // children.
    const bool descend =
        has_children && (options.depth < 0 || static_cast<int>(depth) < options.depth);
    if (descend) {
      // The three vectors grow together, so one depth is a valid index in all of them; a level is
      // reused on later descents.
      if (levels.size() <= depth + 1) {
        levels.emplace_back(new CLogEvent);
        ids.emplace_back();
        level_end.push_back(-1);
      }
      CLogEvent last;
      // The last child has to be read before the first: GetCurrentOffset follows the latest read,
      // and the top of the loop expects the offset of the first child.
      code = file->GetLastChildLogEvent(current, &last);
      if (code != 0) return code;
      file->GetCurrentOffset(&level_end[depth + 1]);
      code = file->GetFirstChildLogEvent(current, levels[depth + 1].get());
      if (code != 0) return code;
      ++depth;
      continue;
    }
    // To the next event at this level, or up.
    for (;;) {
      if (depth == 0) {
        if (from_offset >= 0) return 0;  // the subtree is complete
        // The next root: the record after the deepest last child.
        code = file->GetHasChildren(levels[0].get(), &has_children);
        if (code != 0) return code;
        if (has_children) {
          CLogEvent last;
          code = file->GetLastChildLogEvent(levels[0].get(), &last);
          while (code == 0) code = file->GetLastChildLogEvent(&last, &last);
          // Running out of last children is the expected end of the chain. If the root's last
          // child is at 300 and that one's at 420, the next root is the record after 420.
          if (code != QEL_ERR_NO_LAST_CHILD) return code;
          code = file->GetNextLogEvent(&last, levels[0].get());
        } else {
          code = file->GetNextLogEvent(levels[0].get(), levels[0].get());
        }
        if (code == QEL_ERR_NO_MORE_EVENTS) return 0;
        if (code != 0) return code;
        break;
      }
      long offset = 0;
      code = file->GetNextSiblingLogEvent(levels[depth].get(), levels[depth].get());
      if (code == 0) {
        file->GetCurrentOffset(&offset);
        // With a level end of 420, a sibling found at 500 does not belong to this level, and the
        // walk goes up instead.
        if (level_end[depth] < 0 || offset <= level_end[depth]) break;
        code = QEL_ERR_NO_NEXT_SIBLING;  // past the level's last child
      }
      if (code == QEL_ERR_NO_MORE_EVENTS) code = QEL_ERR_NO_NEXT_SIBLING;
      if (code != QEL_ERR_NO_NEXT_SIBLING) return code;
      // The event above was visited on the way down, so the next turn looks for its sibling and
      // does not visit it again.
      --depth;
      // Depth 0 is now the start event itself; going on would leave its subtree for its siblings.
      if (from_offset >= 0 && depth == 0) return 0;
    }
  }
}

}  // namespace logview
