/*
 * Reads the logical logs of one input, in file order or as a tree, and hands their events to a
 * visitor between BeginLog and EndLog. Units turns the input into a list of places (file and start
 * offset), and UnitWanted drops those the options do not ask for; a multi-file test has no such
 * list and goes to WalkTest whole. Walk reads through a UnitReader, which keeps the last file open
 * for further logs lying in it. WalkUnit tries the field walk where it may and leaves the rest to
 * WalkUnitEvents. A file that cannot be opened makes a walk return false, while a reading error
 * inside a log only becomes the code given to EndLog.
 */
#include "logview/input/log_walker.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "loglib/blob/blob_convert.h"
#include "loglib/event/log_event.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/result_code_texts.h"
#include "loglib/util/result_codes.h"
#include "logview/input/event_filter.h"
#include "logview/input/field_walk.h"
#include "logview/input/path_names.h"
#include "logview/input/tree_walk.h"
#include "logview/render/terminal.h"

namespace logview {
namespace {

// The data file a user log's commands point into: "dNNN" beside "uNNN".
std::string OwnDataFile(const std::string& log_path) {
  // The name must be "u" followed by digits alone: "u0012" gives "d0012" in the same directory,
  // while "u", "u1a" and "x12" give "".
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

// Makes `file` read unit.file, *open_path being the path it reads ("" none):
// the file open before is closed and this one opened in mode 2, prepared for
// criteria matching, with the progress total set to its size. Nothing
// happens when it already reads that path. False with a message in *error
// when the file cannot be opened.
bool ReadUnitFile(const LogUnit& unit, const WalkOptions& options, CLogFile* file,
                  CBlobConvert* blob_convert, std::string* open_path, std::string* error) {
  // Logs that follow each other in one file share one open, so the preparation and the progress
  // total below are done once for each opening, not for each log.
  if (unit.file == *open_path) return true;
  if (!open_path->empty()) file->Close();
  open_path->clear();  // until the next file is open: a failed open leaves none
  const int code = file->Open(unit.file.c_str(), QEL_LOG_FILE_READ_MAPPED);
  if (code != 0) {
    *error = unit.file + ": cannot be opened: code " + ResultCodeWithText(code);
    return false;
  }
  *open_path = unit.file;
  PrepareForCriteria(file, unit.file, blob_convert);
  if (options.progress != nullptr) {
    long size = 0;
    file->GetLogFileSize(&size);
    options.progress->SetTotal(size);
  }
  return true;
}

// A begin event whose end has not been read yet. The identifier is enough: it is the parent of the
// events inside, and CheckOpenLevels finds the event again by it.
struct OpenLevel {
  std::string id;
};

// After the last record: a level still open must have its last child among
// the records read. A file cut between two records ends without a damaged
// record, but the last-child link of a level open there points past its end
// (206), which the navigation of `tree` meets too: both report it alike.
int CheckOpenLevels(CLogFile* file, const std::vector<OpenLevel>& levels) {
  for (const OpenLevel& level : levels) {
    CLogEvent event, last;
    int code = file->GetLogEventByID(level.id.c_str(), &event);
    if (code == 0) code = file->GetLastChildLogEvent(&event, &last);
    // A begin event without children is in order, as when the log stops right after it. Any other
    // code is returned at once and becomes the code of the whole log.
    if (code != 0 && code != QEL_ERR_NO_LAST_CHILD) return code;
  }
  return 0;
}

}  // namespace

// Splits "HOST/USER": "12/u7" gives 12 and "u7"; a plain "u7" gives host -1, which UnitWanted
// takes as any host. On false, neither output is written.
bool SplitUserName(const std::string& text, int* host, std::string* user) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) {
    *host = -1;
    *user = text;
    return true;
  }
  // The slash may stand at index 1 to 4, so a host has one to four digits and value stays far
  // inside an int. "/u7" and "12345/u7" are refused.
  if (slash == 0 || slash > 4) return false;
  int value = 0;
  for (std::size_t i = 0; i < slash; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  *host = value;
  *user = text.substr(slash + 1);
  return true;
}

// Both lists must let the unit pass, and an empty list lets all pass. With agents {2} and users
// {"3/u1"} nothing is wanted, since no unit has both hosts.
bool UnitWanted(const WalkOptions& options, const LogUnit& unit) {
  if (!options.agents.empty() &&
      std::find(options.agents.begin(), options.agents.end(), unit.host) == options.agents.end()) {
    return false;
  }
  if (options.users.empty()) return true;
  for (const std::string& wanted : options.users) {
    int host = -1;
    std::string user;
    // A text that does not split matches no unit, but it still makes the list non-empty: a list of
    // such texts alone wants nothing.
    if (!SplitUserName(wanted, &host, &user)) continue;
    if (user == unit.user && (host < 0 || host == unit.host)) return true;
  }
  return false;
}

// The order of the result matters: Walk and WalkTree take the start of the next unit as the end of
// this one when both name the same file. Logs of one file must therefore stay together, in
// ascending order of start.
std::vector<LogUnit> LogWalker::Units(const Input& input) {
  std::vector<LogUnit> units;
  switch (input.kind) {
    case InputKind::kUserLog: {
      LogUnit unit;
      unit.user = BaseName(input.path);
      unit.file = input.path;
      unit.data_path = OwnDataFile(input.path);
      unit.blob_little_endian = input.little_endian_records;
      units.push_back(unit);
      break;
    }
    case InputKind::kAgentLog:
      for (std::size_t i = 0; i < input.log_starts.size(); ++i) {
        LogUnit unit;
        // Logs of a single agent log have no user names here, so they are numbered from 1: the
        // first of "a.log" is "a.log#1".
        unit.user = BaseName(input.path) + "#" + std::to_string(i + 1);
        unit.file = input.path;
        unit.start = input.log_starts[i];
        unit.blob_little_endian = true;
        units.push_back(unit);
      }
      break;
    case InputKind::kAgentDirectory:
      for (const AgentFiles& agent : input.agents) {
        for (const IndexedUser& user : agent.logs) {
          LogUnit unit;
          unit.host = agent.host;
          unit.user = user.name;
          unit.file = agent.log_path;
          unit.start = user.start;
          unit.data_path = agent.data_path;
          unit.data_offset_from_user_record = true;
          unit.blob_little_endian = true;
          units.push_back(unit);
        }
      }
      break;
    // The list stays empty: WalkTest learns the logical logs only while it reads.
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
  // The last dash divides, so a name may hold dashes itself: "my-log-120" gives "my-log" and 120.
  // A dash at either end leaves one part empty and is refused.
  const std::size_t dash = id.rfind('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == id.size()) return false;
  long value = 0;
  for (std::size_t i = dash + 1; i < id.size(); ++i) {
    // The bound is tested before a further digit is taken, which stops the value from growing
    // without limit: 3000000000 is refused at its last digit, when value is already 300000000.
    if (id[i] < '0' || id[i] > '9' || value > 214748364L) return false;
    value = value * 10 + (id[i] - '0');
  }
  *name = id.substr(0, dash);
  *offset = value;
  return true;
}

}  // namespace

// With options.from set, at most one log is walked: the first wanted one whose file has that name
// and whose range holds the offset. Finding none is no error: the result is true and *found stays
// false.
bool LogWalker::WalkTree(const Input& input, const WalkOptions& options, EventVisitor* visitor,
                         bool* found, std::string* error) {
  *found = options.from.empty();
  if (input.kind == InputKind::kMultiFileTest) {
    return WalkTest(input, options, true, visitor, found, error);
  }
  std::string from_name;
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
    if (!UnitWanted(options, unit)) continue;
    if (from_offset >= 0) {
      const bool same_file = BaseName(unit.file) == from_name;
      // The next unit counts here even if it is not wanted. With logs starting at 0 and 5000 in
      // one file, offset 4999 belongs to the first and 5000 to the second; -1 means no log follows
      // in the file, so there is no upper limit.
      const long end =
          i + 1 < units.size() && units[i + 1].file == unit.file ? units[i + 1].start : -1;
      if (!same_file || from_offset < unit.start || (end >= 0 && from_offset >= end)) continue;
    }
    if (!ReadUnitFile(unit, options, &file, &blob_convert, &open_path, error)) return false;
    visitor->BeginLog(unit);
    const int code = WalkUnitTree(&file, unit, options, from_offset, visitor, &stop);
    if (from_offset >= 0 && code != kNotInThisLog) *found = true;
    // BeginLog has been called already, so EndLog must follow also when the event was not there;
    // the internal -1 is kept from the visitor.
    visitor->EndLog(unit, code == kNotInThisLog ? 0 : code);
    if (stop || from_offset >= 0) break;
  }
  if (!open_path.empty()) file.Close();
  if (options.progress != nullptr) options.progress->Finish();
  return true;
}

UnitReader::UnitReader() : file_(new CLogFile), blob_convert_(new CBlobConvert) {}

UnitReader::~UnitReader() {
  if (!open_path_.empty()) file_->Close();
}

// Closes the file and forgets the noted range, which belongs to it. The reader stays usable: the
// next Read opens its file anew.
void UnitReader::Release() {
  noted_bytes_ = 0;
  if (open_path_.empty()) return;
  file_->Close();
  open_path_.clear();
}

// Collects the ranges read and releases their mapped pages in one go when their sum reaches
// release_bytes. With a limit of 100, the ranges 0-40, 40-90 and 90-120 add up to 40, 90 and 120,
// so the third call releases 0 to 120 and the sum begins again at 0.
void UnitReader::NoteRead(long from, long to, long release_bytes) {
  if (open_path_.empty() || to <= from) return;
  if (noted_bytes_ == 0) {
    noted_from_ = from;
    noted_to_ = to;
  } else {
    // One range spans all that was noted, gaps included, but only the bytes really noted count
    // towards the limit.
    noted_from_ = std::min(noted_from_, from);
    noted_to_ = std::max(noted_to_, to);
  }
  noted_bytes_ += to - from;
  if (noted_bytes_ < release_bytes) return;
  ReleaseMappedPages(file_.get(), noted_from_, noted_to_);
  noted_bytes_ = 0;
}

bool UnitReader::Read(const LogUnit& unit, const WalkOptions& options, bool tree,
                      EventVisitor* visitor, bool* stop, std::string* error, LogFoundAhead* found) {
  // Must come before ReadUnitFile, which changes open_path_: offsets noted in the old file would
  // otherwise be released in the new one.
  if (unit.file != open_path_) noted_bytes_ = 0;
  if (!ReadUnitFile(unit, options, file_.get(), blob_convert_.get(), &open_path_, error)) {
    return false;
  }
  visitor->BeginLog(unit);
  FieldWalkEnd walked;
  const int code = tree ? LogWalker::WalkUnitTree(file_.get(), unit, options, -1, visitor, stop)
                        : LogWalker::WalkUnit(file_.get(), unit, options, visitor, stop,
                                              found != nullptr ? &walked : nullptr);
  visitor->EndLog(unit, code);
  // A field walk that told where it ended saves finding the place again; otherwise the search
  // starts from the log's start. WalkUnit clears told first, so a log for which no field walk was
  // tried takes the second way.
  if (found != nullptr) {
    if (!tree && walked.told) {
      FindAheadAfterWalk(file_.get(), unit.start, walked.ends, walked.next, walked.inserts, found);
    } else {
      FindAheadAt(file_.get(), unit.start, found);
    }
  }
  return true;
}

bool LogWalker::Walk(const Input& input, const WalkOptions& options, EventVisitor* visitor,
                     std::string* error) {
  if (input.kind == InputKind::kMultiFileTest) {
    // WalkTest writes this only for a tree walk with a start event, so the value is not looked at
    // here.
    bool found = true;
    return WalkTest(input, options, false, visitor, &found, error);
  }
  const std::vector<LogUnit> units = Units(input);
  UnitReader reader;
  bool stop = false;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const LogUnit& unit = units[i];
    if (!UnitWanted(options, unit)) continue;
    if (!reader.Read(unit, options, false, visitor, &stop, error)) return false;
    if (stop) break;
    // A log of a file read on after it: it lies up to the next one's start.
    if (i + 1 < units.size() && units[i + 1].file == unit.file) {
      // The last log of a file is not noted: the file is closed soon after, by the next Read or by
      // the reader's destructor.
      reader.NoteRead(unit.start, units[i + 1].start, options.release_bytes);
    }
  }
  if (options.progress != nullptr) options.progress->Finish();
  return true;
}

int LogWalker::WalkUnit(CLogFile* file, const LogUnit& unit, const WalkOptions& options,
                        EventVisitor* visitor, bool* stop, FieldWalkEnd* field_end) {
  long skip = 0;
  if (field_end != nullptr) field_end->told = false;
  // A filter needs a CLogEvent to match against, so the field walk is tried only without one, and
  // only for a visitor that takes fields.
  if (options.filter == nullptr && visitor->TakesFields() && FieldWalkAllowed()) {
    FieldWalkEnd own;
    FieldWalkEnd& end = field_end != nullptr ? *field_end : own;
    const int code = FieldWalkUnit(file, unit, options, visitor, stop, &end);
    if (!end.fall_back) {
      // Only a walk that reached the end of the log goes on to the check of its open levels; any
      // other code is the result as it is.
      if (code != QEL_ERR_NO_MORE_EVENTS) return code;
      std::vector<OpenLevel> levels;
      const std::string id_prefix = BaseName(unit.file) + "-";
      for (long at : end.open_levels) levels.push_back({id_prefix + std::to_string(at)});
      return CheckOpenLevels(file, levels);
    }
    // The events the visitor has had already; WalkUnitEvents passes over that many, so none is
    // handed over twice.
    skip = end.visited;
  }
  return WalkUnitEvents(file, unit, options, visitor, stop, skip);
}

int LogWalker::WalkUnitEvents(CLogFile* file, const LogUnit& unit, const WalkOptions& options,
                              EventVisitor* visitor, bool* stop, long skip) {
  // Has to precede GetFirstLogEvent, so that reading begins at this logical log and not at another
  // one in the same file.
  int code = file->SetFileStartOffset(unit.start);
  if (code != 0) return code;
  CLogEvent event;
  std::vector<OpenLevel> levels;
  WalkedEvent walked;
  // Set once for the whole loop, since each record is read into this same event. A visitor must
  // take what it needs during Visit: the next step overwrites it.
  walked.event = &event;
  walked.file = file;
  const std::string id_prefix = BaseName(unit.file) + "-";
  long type_value = 0;
  for (code = file->GetFirstLogEvent(&event); code == 0;
       code = file->GetNextLogEvent(&event, &event)) {
    QEL_LOG_EVENT_TYPE type{};
    if ((code = event.GetEventType(&type)) != 0) break;
    type_value = type;
    file->GetCurrentOffset(&walked.offset);
    // The event's unique identifier, "<file name>-<offset>", made here
    // rather than by GetUniqueID's formatted print: one for every event.
    walked.id.assign(id_prefix);
    char digits[24];
    walked.id.append(digits, std::to_chars(digits, digits + sizeof digits, walked.offset).ptr);
    // Levels change only after the visit, so a begin event has the depth of its surroundings and
    // its end event that of its contents: begin, action, end at the top have depths 0, 1, 1.
    walked.depth = static_cast<int>(levels.size());
    if (levels.empty()) {
      walked.parent_id.clear();
    } else {
      walked.parent_id = levels.back().id;
    }
    // Skipped events still run through the level handling below; without it the first event handed
    // over would get a wrong depth and parent.
    if (skip > 0) {
      --skip;  // handed over by the field walk already
    } else if (options.filter == nullptr || options.filter->Matches(&event, file)) {
      if (!visitor->Visit(unit, walked)) {
        *stop = true;
        // A stop wished by the visitor is no error, and the levels still open are not checked, as
        // the rest of the log was not read.
        return 0;
      }
    }
    if (RoleOf(type_value) == EventRole::kBegin) {
      levels.push_back({walked.id});
    } else if (RoleOf(type_value) == EventRole::kEnd) {
      if (!levels.empty()) levels.pop_back();
    } else if (type_value == QEL_TYPE_FINISH) {
      // A finish event closes all levels but the outermost: with four open, one remains. An end
      // event with nothing open changes nothing.
      if (levels.size() > 1) levels.resize(1);
    }
    if (options.progress != nullptr) options.progress->Update(walked.offset);
  }
  if (code != QEL_ERR_NO_MORE_EVENTS) return code;
  return CheckOpenLevels(file, levels);
}

int LogWalker::WalkUnitTree(CLogFile* file, const LogUnit& unit, const WalkOptions& options,
                            long from_offset, EventVisitor* visitor, bool* stop) {
  int code = file->SetFileStartOffset(unit.start);
  if (code != 0) return code;
  CLogEvent start;
  code = file->GetFirstLogEvent(&start);  // also resets the reading sequence's start
  if (code != 0) return code == QEL_ERR_NO_MORE_EVENTS ? 0 : code;
  if (from_offset >= 0) {
    char id[64];
    // Only the offset varies in this identifier; WalkTree has compared the file name before.
    std::snprintf(id, sizeof id, "x-%ld", from_offset);
    if (file->GetLogEventByID(id, &start) != 0) return kNotInThisLog;
  }
  FileNavigator nav(file);
  WalkedEvent walked;
  walked.file = file;
  const TreeVisit visit = [&](CLogEvent* event, int depth, const std::string& id,
                              const std::string& parent_id) {
    walked.event = event;
    walked.id = id;
    walked.parent_id = parent_id;
    walked.depth = depth;
    walked.offset = OffsetOfId(id);
    if (options.progress != nullptr) options.progress->Update(walked.offset);
    // True lets the walk go on past an event the filter rejects; false is left to the visitor's
    // wish to stop. Progress is updated before, so it moves on even where nothing matches.
    if (options.filter != nullptr && !options.filter->Matches(event, file)) return true;
    return visitor->Visit(unit, walked);
  };
  return TreeWalk(&nav, &start, from_offset >= 0, options.depth, visit, stop);
}

}  // namespace logview
