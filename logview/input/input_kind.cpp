#include "logview/input/input_kind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "loglib/event/log_event.h"
#include "loglib/event/log_event_record.h"
#include "loglib/event/log_event_types.h"
#include "loglib/logfile/log_file.h"
#include "loglib/util/coding.h"
#include "loglib/util/result_code_texts.h"
#include "loglib/util/result_codes.h"
#include "logview/input/field_walk.h"

namespace logview {
namespace {

// Offsets inside a log are 32-bit: no user log is larger.
constexpr long kMaxUserLogSize = 2147483647L;

// FindLogStarts lets the pages of the logs it walked go every so many bytes.
constexpr long kReleaseBytes = 32L << 20;
// The pieces a file without an index is read ahead in.
constexpr long kGuessPieceBytes = 32L << 20;

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path, long* size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<long>(st.st_size);
  return true;
}

// "cNN" with two decimal digits: NN, else -1.
int HostOfIndexName(const std::string& name) {
  if (name.size() != 3 || name[0] != 'c') return -1;
  if (name[1] < '0' || name[1] > '9' || name[2] < '0' || name[2] > '9') return -1;
  return (name[1] - '0') * 10 + (name[2] - '0');
}

std::string HostFile(const std::string& dir, char letter, int host) {
  char name[8];
  std::snprintf(name, sizeof name, "%c%02d", letter, host);
  return dir + "/" + name;
}

bool DetectDirectory(const std::string& path, Input* input, std::string* error, int jobs,
                     AgentLogs agent_logs) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    *error = path + ": cannot read the directory";
    return false;
  }
  std::vector<int> hosts;
  while (const dirent* entry = ::readdir(dir)) {
    const int host = HostOfIndexName(entry->d_name);
    if (host >= 0) hosts.push_back(host);
  }
  ::closedir(dir);
  std::sort(hosts.begin(), hosts.end());
  for (int host : hosts) {
    AgentFiles agent;
    agent.host = host;
    agent.index_path = HostFile(path, 'c', host);
    agent.log_path = HostFile(path, 'u', host);
    const std::string data = HostFile(path, 'd', host);
    if (!IsRegularFile(agent.index_path, nullptr) || !IsRegularFile(agent.log_path, nullptr)) {
      continue;
    }
    if (IsRegularFile(data, nullptr)) agent.data_path = data;
    if (!ReadAgentIndex(agent.index_path, &agent, error, jobs, agent_logs)) return false;
    input->agents.push_back(agent);
  }
  // Logs are assumed only where every index is plain: an index warning
  // told before the walk would be told again when it reads anew.
  bool all_assumed = true;
  for (const AgentFiles& agent : input->agents) all_assumed = all_assumed && agent.logs_assumed;
  for (AgentFiles& agent : input->agents) {
    if (agent.logs_assumed && !all_assumed &&
        !ReadAgentIndex(agent.index_path, &agent, error, jobs, AgentLogs::kLocate)) {
      return false;
    }
  }
  if (input->agents.empty()) {
    *error = path +
             ": not an agent directory (no index cNN with its agent log uNN; "
             "run fixlog_agent there first; for a multi-file test give its main log)";
    return false;
  }
  input->kind = InputKind::kAgentDirectory;
  return true;
}

// Whether a read of the open `file` from `offset` on begins with a log
// start record.
bool LogStartsAt(CLogFile* file, long offset) {
  CLogEvent probe;
  QEL_LOG_EVENT_TYPE type{};
  return file->SetFileStartOffset(offset) == 0 && file->GetStartEvent(&probe) == 0 &&
         probe.GetEventType(&type) == 0 && type == QEL_TYPE_LOG_START;
}

// LogStartsAt for each of `offsets` (ascending) of the log file `path`, with
// a log file of its own: offset -> whether a log starts there (none when the
// file cannot be opened).
std::map<long, bool> ProbeLogStarts(const std::string& path, const std::vector<long>& offsets) {
  std::map<long, bool> probed;
  CLogFile file;
  if (file.Open(path.c_str(), QEL_LOG_FILE_READ_MAPPED) != 0) return probed;
  long released = 0;  // the pages before this offset have gone
  for (long offset : offsets) {
    probed.emplace_hint(probed.end(), offset, LogStartsAt(&file, offset));
    if (offset - released >= kReleaseBytes) {  // a fault may map more than a page
      ReleaseMappedPages(&file, released, offset);
      released = offset;
    }
  }
  file.Close();
  return probed;
}

// The start offset of every logical log of the open `file` (`size` bytes),
// each beginning with its own log start record, in order; the walk stops at
// damage. True when an insert event was met.
// `known`: the ends of the logs at some offsets, found ahead
// (FieldSequenceEnds): offset -> (end, inserts); `probed`: LogStartsAt at
// some offsets, found ahead.
bool FindLogStarts(CLogFile* file, long size, std::vector<long>* starts, const LogEnds& known = {},
                   const std::map<long, bool>& probed = {}) {
  bool inserts = false;
  long start = 0;
  long released = 0;  // the pages before this offset have gone
  CLogEvent event;
  QEL_LOG_EVENT_TYPE type{};
  for (;;) {
    starts->push_back(start);
    long next = 0;
    bool seen = false;
    const auto ahead = known.find(start);
    if (ahead != known.end()) {
      next = ahead->second.first;
      inserts = inserts || ahead->second.second;
    } else if (FieldWalkAllowed() && FieldSequenceEnd(file, &next, &seen)) {
      inserts = inserts || seen;
    } else {
      int code = file->GetFirstLogEvent(&event);
      while (code == 0) {
        if (event.GetEventType(&type) == 0 && type == QEL_TYPE_INSERT_LOG) inserts = true;
        code = file->GetNextLogEvent(&event, &event);
      }
      if (code != QEL_ERR_NO_MORE_EVENTS) break;  // damage: reading reports it later
      file->GetCurrentOffset(&next);
    }
    if (next - released >= kReleaseBytes) {  // memory follows the walk, not the file's size
      ReleaseMappedPages(file, released, next);
      released = next;
    }
    if (next <= start || next >= size - 1) break;
    // A log start found ahead still becomes the file's logical start where
    // the next log is read here.
    const auto found = probed.find(next);
    if (found == probed.end()
            ? !LogStartsAt(file, next)
            : !found->second || (known.count(next) == 0 && file->SetFileStartOffset(next) != 0)) {
      break;
    }
    start = next;
  }
  return inserts;
}

// What was found ahead at the logs' starts, as FindLogStarts takes it.
struct Ahead {
  LogEnds known;
  std::map<long, bool> probed;
};

Ahead AheadOf(const std::map<long, LogFoundAhead>& found) {
  Ahead ahead;
  for (const auto& at : found) {
    if (!at.second.looked) continue;
    ahead.probed[at.first] = at.second.starts;
    if (at.second.end_known) {
      ahead.known[at.first] = std::make_pair(at.second.end, at.second.inserts);
    }
  }
  return ahead;
}

// The logical logs of an agent log, or none when it cannot be read.
// `given`: what was found ahead by the caller, instead of reading ahead.
std::vector<long> AgentLogStarts(const std::string& log_path, const std::vector<long>& expected,
                                 int jobs, const Ahead* given = nullptr) {
  std::vector<long> starts;
  long size = 0;
  if (!IsRegularFile(log_path, &size) || size < event_record::kFixedPartSize) return starts;
  CLogFile file;
  if (file.Open(log_path.c_str(), QEL_LOG_FILE_READ_MAPPED) != 0) return starts;
  CLogEvent event;
  QEL_LOG_EVENT_TYPE type{};
  if (file.GetStartEvent(&event) == 0 && event.GetEventType(&type) == 0 &&
      type == QEL_TYPE_LOG_START) {
    // The logs where the index expects them are read ahead on threads;
    // meanwhile one more looks for their log start records.
    LogEnds known;
    std::map<long, bool> probed;
    if (given != nullptr) {
      known = given->known;
      probed = given->probed;
    } else if (FieldWalkAllowed() && !expected.empty()) {
      std::vector<long> ends;
      std::vector<char> inserts;
      std::thread prober;
      if (jobs > 1) {
        prober = std::thread([&] {
          probed =
              ProbeLogStarts(log_path, std::vector<long>(expected.begin() + 1, expected.end()));
        });
      }
      FieldSequenceEnds(log_path, expected, jobs, &ends, &inserts);
      if (prober.joinable()) prober.join();
      for (std::size_t i = 0; i < expected.size(); ++i) {
        if (ends[i] >= 0) known[expected[i]] = std::make_pair(ends[i], inserts[i] != 0);
      }
    }
    FindLogStarts(&file, size, &starts, known, probed);
  }
  file.Close();
  return starts;
}

std::string Base(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One user line of the index, well formed or not, in index order.
struct IndexLine {
  int number = 0;
  std::string text;
  const IndexedUser* user = nullptr;  // null: not "name size"
};

std::vector<IndexLine> UserLines(const std::string& text, const AgentFiles& agent) {
  std::vector<IndexLine> lines;
  std::size_t at = 0, next_user = 0;
  for (int number = 1; at < text.size(); ++number) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const long offset = static_cast<long>(at);
    IndexLine line{number, text.substr(at, end - at), nullptr};
    at = end + 1;
    if (number == 1) continue;
    if (next_user < agent.users.size() && agent.users[next_user].line_offset == offset) {
      line.user = &agent.users[next_user++];
    } else if (std::find(agent.bad_lines.begin(), agent.bad_lines.end(), offset) ==
               agent.bad_lines.end()) {
      continue;  // blank
    }
    lines.push_back(line);
  }
  return lines;
}

// Fills agent->logs and agent->index_warnings from the index `text` and the
// logical logs found in the agent log.
void LocateIndexedLogs(const std::string& text, AgentFiles* agent, int jobs,
                       const Ahead* given = nullptr) {
  agent->logs.clear();
  agent->index_warnings.clear();
  agent->logs_assumed = false;
  std::vector<long> expected;
  for (const IndexedUser& user : agent->users) expected.push_back(user.start);
  const std::vector<long> starts = AgentLogStarts(agent->log_path, expected, jobs, given);
  long log_size = 0;
  IsRegularFile(agent->log_path, &log_size);
  const std::vector<IndexLine> lines = UserLines(text, *agent);
  const std::string index = Base(agent->index_path);
  auto warn = [&](const IndexLine& line, const std::string& why) {
    agent->index_warnings.push_back(index + " line " + std::to_string(line.number) + " \"" +
                                    line.text + "\": " + why);
  };
  auto unnamed = [&](std::size_t k) {
    IndexedUser user;
    user.name = Base(agent->log_path) + "#" + std::to_string(k + 1);
    user.start = starts[k];
    user.size = (k + 1 < starts.size() ? starts[k + 1] : log_size) - starts[k];
    return user;
  };
  const std::size_t n = std::max(lines.size(), starts.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (k >= lines.size()) {
      agent->index_warnings.push_back(index + ": names no log at offset " +
                                      std::to_string(starts[k]) + " of " + Base(agent->log_path));
      agent->logs.push_back(unnamed(k));
      continue;
    }
    const IndexLine& line = lines[k];
    if (k >= starts.size()) {  // past where the agent log could be walked
      if (line.user != nullptr) {
        agent->logs.push_back(*line.user);
      } else {
        warn(line, "not \"name size\" with a size of 0 .. 2147483647");
      }
      continue;
    }
    // The k-th line names the k-th log: right when it gives that log's size.
    const IndexedUser log = unnamed(k);
    if (line.user != nullptr && line.user->size == log.size) {
      IndexedUser user = *line.user;
      user.start = log.start;
      agent->logs.push_back(user);
      continue;
    }
    warn(line,
         (line.user == nullptr ? std::string("not \"name size\" with a size of 0 .. 2147483647")
                               : "log " + std::to_string(k + 1) + " of " + Base(agent->log_path) +
                                     " starts at offset " + std::to_string(log.start) +
                                     " and holds " + std::to_string(log.size) + " bytes") +
             "; read as " + log.name);
    agent->logs.push_back(log);
  }
}

// Whether the index's users may be taken for the logs until the walk
// confirms them: well-formed lines only, each naming some bytes, adding
// up to the agent log's size.
bool PlainIndex(const AgentFiles& agent) {
  long log_size = 0;
  if (!FieldWalkAllowed() || !IsRegularFile(agent.log_path, &log_size)) return false;
  if (agent.users.empty() || !agent.bad_lines.empty()) return false;
  long sum = 0;
  for (const IndexedUser& user : agent.users) {
    if (user.size <= 0) return false;
    sum += user.size;
  }
  return sum == log_size;
}

bool SameLogs(const std::vector<IndexedUser>& a, const std::vector<IndexedUser>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].start != b[i].start || a[i].size != b[i].size ||
        a[i].line != b[i].line || a[i].line_offset != b[i].line_offset) {
      return false;
    }
  }
  return true;
}

bool ReadWhole(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *text = bytes.str();
  return true;
}

bool DetectFile(const std::string& path, long size, Input* input, std::string* error, int jobs) {
  // Opened without blocking and checked again: the path may have changed
  // since it was looked at.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot be read";
    return false;
  }
  struct stat st;
  char fixed[event_record::kFixedPartSize] = {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool whole = regular && size >= event_record::kFixedPartSize &&
                     ::read(fd, fixed, sizeof fixed) == static_cast<ssize_t>(sizeof fixed);
  ::close(fd);
  if (!regular) {
    *error = path + ": not a regular file";
    return false;
  }
  if (!whole) {
    *error = path + ": not a log file (shorter than one record)";
    return false;
  }

  // The library finds the records' byte order from the first record.
  CLogFile file;
  int code = file.Open(path.c_str(), QEL_LOG_FILE_READ_MAPPED);
  if (code != 0) {
    *error = path + ": cannot be opened: code " + ResultCodeWithText(code);
    return false;
  }
  coding::ByteOrder order = coding::ByteOrder::kBig;
  if (file.GetRecordByteOrder(&order) != 0) {
    *error = path + ": not a log file (its first record does not lay out in either byte order)";
    return false;
  }
  input->little_endian_records = order == coding::ByteOrder::kLittle;
  CLogEvent event;
  QEL_LOG_EVENT_TYPE type{};
  code = file.GetStartEvent(&event);
  if (code != 0 || event.GetEventType(&type) != 0 || type != QEL_TYPE_LOG_START) {
    *error = path + ": not a log file (its first record is not a log start record)";
    return false;
  }
  // Walk every logical log: the insert events decide for a multi-file test,
  // a second log start record for an agent log.
  // A file of several pieces is read ahead on the threads, the logs found
  // there taken where the walk in order arrives.
  LogEnds known;
  if (FieldWalkAllowed() && jobs > 1 && size > kGuessPieceBytes) {
    known = GuessLogEnds(path, jobs, kGuessPieceBytes);
  }
  const bool inserts = FindLogStarts(&file, size, &input->log_starts, known);
  file.Close();
  if (inserts) {
    input->kind = InputKind::kMultiFileTest;
    input->log_starts.clear();
  } else {
    input->kind = input->log_starts.size() > 1 ? InputKind::kAgentLog : InputKind::kUserLog;
  }
  return true;
}

}  // namespace

const char* InputKindName(InputKind kind) {
  switch (kind) {
    case InputKind::kUserLog:
      return "user log";
    case InputKind::kAgentLog:
      return "agent log";
    case InputKind::kAgentDirectory:
      return "agent directory";
    case InputKind::kMultiFileTest:
      return "multi-file test";
  }
  return "?";
}

bool ReadAgentIndex(const std::string& index_path, AgentFiles* agent, std::string* error, int jobs,
                    AgentLogs agent_logs) {
  std::string text;
  if (!ReadWhole(index_path, &text)) {
    *error = index_path + ": cannot read the index";
    return false;
  }
  ParseAgentIndex(text, agent);
  agent->logs.clear();
  agent->index_warnings.clear();
  agent->logs_assumed = false;
  agent->log_size = 0;
  IsRegularFile(agent->log_path, &agent->log_size);
  if (agent_logs == AgentLogs::kAssumeIndexed && PlainIndex(*agent)) {
    agent->logs = agent->users;
    agent->logs_assumed = true;
  } else if (agent_logs != AgentLogs::kIndexOnly) {
    LocateIndexedLogs(text, agent, jobs);
  }
  return true;
}

void FindAheadAt(CLogFile* file, long start, LogFoundAhead* found) {
  long next = 0;
  bool seen = false;
  const bool ends = FieldWalkAllowed() && file->SetFileStartOffset(start) == 0 &&
                    FieldSequenceEnd(file, &next, &seen);
  FindAheadAfterWalk(file, start, ends, next, seen, found);
}

void FindAheadAfterWalk(CLogFile* file, long start, bool ends, long end, bool inserts,
                        LogFoundAhead* found) {
  *found = LogFoundAhead();
  found->looked = true;
  found->starts = LogStartsAt(file, start);
  if (!ends) return;
  found->end_known = true;
  found->end = end;
  found->inserts = inserts;
  long size = 0;
  // Where FindLogStarts asks whether the next log starts.
  if (file->GetLogFileSize(&size) == 0 && end > start && end < size - 1) {
    found->next_starts = LogStartsAt(file, end);
  }
}

bool AssumedLogFound(const AgentFiles& agent, std::size_t k, const LogFoundAhead& found) {
  if (!agent.logs_assumed || k >= agent.logs.size()) return false;
  const IndexedUser& log = agent.logs[k];
  const long size = agent.log_size;
  const long end = log.start + log.size;
  // AgentLogStarts reads the first log only from a file of a record at
  // least; FindLogStarts takes each start only where a log starts and
  // the log before ends, and goes on from an end past its start that is
  // before the file's last byte but one. Each log is named right where
  // the next found starts where the index has it; the logs' sizes add up
  // to the file's (PlainIndex), so the last is wherever no log is found
  // after it.
  if (size < event_record::kFixedPartSize || log.size <= 0 || end > size) return false;
  if (!found.looked || !found.starts || !found.end_known) return false;
  // The last is named right wherever the search stops after it.
  if (k + 1 == agent.logs.size()) return found.end >= size - 1 || !found.next_starts;
  return found.end == end && end < size - 1 && found.next_starts;
}

bool ConfirmIndexedLogs(AgentFiles* agent, const std::map<long, LogFoundAhead>& found) {
  if (!agent->logs_assumed) return true;
  std::string text;
  if (!ReadWhole(agent->index_path, &text)) return false;
  AgentFiles located = *agent;
  const Ahead ahead = AheadOf(found);
  LocateIndexedLogs(text, &located, 1, &ahead);
  if (!located.index_warnings.empty() || !SameLogs(located.logs, agent->logs)) return false;
  agent->logs_assumed = false;
  return true;
}

void ParseAgentIndex(const std::string& text, AgentFiles* agent) {
  agent->users.clear();
  agent->bad_lines.clear();
  std::size_t at = 0;
  long start = 0;
  int number = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const long line_offset = static_cast<long>(at);
    at = end + 1;
    ++number;
    std::istringstream words(line);
    std::string rest;
    if (number == 1) {
      agent->count_line_ok = static_cast<bool>(words >> agent->declared_count) && !(words >> rest);
      continue;
    }
    IndexedUser user;
    if (!(words >> user.name)) continue;  // blank line
    if (!(words >> user.size) || (words >> rest) || user.size < 0 || user.size > kMaxUserLogSize) {
      agent->bad_lines.push_back(line_offset);
      continue;
    }
    user.start = start;
    user.line = number;
    user.line_offset = line_offset;
    start += user.size;
    agent->users.push_back(user);
  }
  if (number == 0) agent->count_line_ok = false;
}

bool DetectInput(const std::string& path, Input* input, std::string* error, int jobs,
                 AgentLogs agent_logs) {
  *input = Input();
  input->path = path;
  if (IsDirectory(path)) return DetectDirectory(path, input, error, jobs, agent_logs);
  long size = 0;
  if (!IsRegularFile(path, &size)) {
    struct stat st;
    // A FIFO or a device is never opened: it could block or never end.
    *error = path + (::stat(path.c_str(), &st) == 0 ? ": not a regular file"
                                                    : ": no such file or directory");
    return false;
  }
  return DetectFile(path, size, input, error, jobs);
}

}  // namespace logview
