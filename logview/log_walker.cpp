#include "logview/log_walker.h"

#include <algorithm>
#include <cstring>

#include "loglib/event/log_event.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/result_codes.h"
#include "logview/event_filter.h"
#include "logview/terminal.h"

namespace logview {
namespace {

constexpr long kFinishType = 32;

// The part of a path after its last '/'.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The data file a user log's commands point into: "dNNN" beside "uNNN".
std::string OwnDataFile(const std::string& log_path) {
  std::string name = BaseName(log_path);
  if (name.size() < 2 || name[0] != 'u') return "";
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return "";
  }
  name[0] = 'd';
  return DirectoryOf(log_path) + "/" + name;
}

bool Wanted(const WalkOptions& options, const std::string& user) {
  return options.users.empty() ||
         std::find(options.users.begin(), options.users.end(), user) != options.users.end();
}

struct OpenLevel {
  std::string id;
};

}  // namespace

bool IsBeginType(long type) {
  return type == 2 || type == 3 || type == 5 || type == 7 || type == 12 || type == 14 ||
         type == 50;
}

bool IsEndType(long type) {
  return type == 4 || type == 6 || type == 8 || type == 9 || type == 13 || type == 15 ||
         type == 51;
}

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
    case InputKind::kMultiFileTest:
      break;
  }
  return units;
}

bool LogWalker::Walk(const Input& input, const WalkOptions& options, EventVisitor* visitor,
                     std::string* error) {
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
    if (options.filter == nullptr || options.filter->Matches(&event, unit)) {
      if (!visitor->Visit(unit, walked)) {
        *stop = true;
        return 0;
      }
    }
    if (IsBeginType(type_value)) {
      levels.push_back({walked.id});
    } else if (IsEndType(type_value)) {
      if (!levels.empty()) levels.pop_back();
    } else if (type_value == kFinishType) {
      if (levels.size() > 1) levels.resize(1);
    }
    if (options.progress != nullptr) options.progress->Update(walked.offset);
  }
  return code == QEL_ERR_NO_MORE_EVENTS ? 0 : code;
}

}  // namespace logview
