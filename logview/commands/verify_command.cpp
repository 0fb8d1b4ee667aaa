#include "logview/commands/verify_command.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "loglib/archive/archive_file_read_memory_map.h"
#include "loglib/logfile/log_file.h"
#include "loglib/multilog/agent_log_file_information.h"
#include "loglib/multilog/log.h"
#include "loglib/util/result_code_texts.h"
#include "logview/check/log_checker.h"
#include "logview/input/ordered_parallel.h"
#include "logview/input/path_names.h"

namespace logview {
namespace {

std::string Num(long value) { return std::to_string(value); }

bool FileSize(const std::string& path, long* size) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<long>(st.st_size);
  return true;
}

// A file mapped through the library's memory-mapped reader.
class MappedFile {
 public:
  // False when the file cannot be opened or mapped (an empty file included).
  bool Open(const std::string& path, int* code) {
    *code = archive_.Open(path.c_str());
    if (*code != 0) return false;
    view_ = ByteView(archive_.GetArchiveStartPointer(), archive_.GetArchiveFileSize());
    return true;
  }
  const ByteView& view() const { return view_; }

 private:
  CArchiveFileReadMemoryMap archive_;
  ByteView view_;
};

// The bytes of logs checked one after the other in a file after which
// their pages go.
constexpr long kReleaseBytes = 32L << 20;

// Lets the whole pages of `log` between the offsets `from` and `to` go from
// the process. The mapping is read-only here (nothing converts records in
// place), so a page read again is the file's.
void ReleaseViewPages(const ByteView& log, long from, long to) {
  if (from < 0 || to <= from) return;
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t first =
      (reinterpret_cast<std::uintptr_t>(log.At(from)) + page - 1) / page * page;
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(log.At(to)) / page * page;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace

void VerifyLogFile(const std::string& name, const ByteView& log, bool has_data, long data_size,
                   const std::string& data_name, ProblemList* problems, VerifySummary* summary) {
  coding::ByteOrder order = coding::ByteOrder::kBig;
  if (!LogChecker::DetectOrder(log, 0, &order)) {
    problems->Add(name, 0, "the first record does not lay out in either byte order: not a log");
    return;
  }
  LogChecker checker(log, problems);
  LogCheckPlan plan;
  plan.file = name;
  plan.order = order;
  plan.end = log.size();
  plan.split_at_log_start = true;
  plan.check_data = has_data;
  plan.data_end = data_size;
  plan.data_file = data_name;
  // BLOBs of a log written on this host are in its own order; a little-endian
  // record order means the merge converted them too. (The same rule as the
  // walker's for a single file: LogWalker::Units.)
  plan.blob_little_endian = order == coding::ByteOrder::kLittle;
  long released = 0;  // the pages before this offset have gone
  for (long start = 0; start >= 0;) {
    plan.start = start;
    const LogCheckResult result = checker.Check(plan);
    ++summary->user_logs;
    summary->records += result.records;
    start = result.next_log_start;
    if (start - released >= kReleaseBytes) {  // memory follows the logs checked
      ReleaseViewPages(log, released, start);
      released = start;
    }
    // A file of several logical logs is an agent log: the merge copies no
    // terminator, and without the index the users' data cannot be placed.
    if (start >= 0) {
      plan.in_agent_log = true;
      plan.check_data = false;
      plan.blob_little_endian = true;  // merged: little-endian on either host
    }
  }
}

// The data offsets of an agent's users and what they are checked against.
struct AgentData {
  bool present = false;        // the agent data file exists
  long size = 0;               // its size
  std::string name;            // its name, for the messages
  std::vector<long> offsets;   // per user: its user start record's data offset, or -1
  std::vector<long> field_at;  // where that offset lies in the agent log
};

// The index's count line, its lines and their sizes against the agent log.
void CheckIndex(const AgentFiles& agent, const ByteView& log, const std::string& index,
                const std::string& log_name, ProblemList* problems) {
  if (!agent.count_line_ok) {
    problems->Add(index, 0, "the count line is not a number");
  } else if (agent.declared_count != static_cast<long>(agent.users.size())) {
    problems->Add(index, 0,
                  "the count line says " + Num(agent.declared_count) +
                      " user logs, the index lists " + Num(agent.users.size()));
  }
  for (long line : agent.bad_lines) {
    problems->Add(index, line, "not a line \"name size\" with a size of 0 .. 2147483647");
  }
  long sum = 0;
  for (const IndexedUser& user : agent.users) sum += user.size;
  if (sum < log.size()) {
    problems->Add(log_name, sum,
                  Num(log.size() - sum) + " bytes after the last user log the index names");
  } else if (sum > log.size()) {
    problems->Add(index, agent.users.empty() ? 0 : agent.users.back().line_offset,
                  "the sizes add up to " + Num(sum) + ", the agent log " + log_name + " holds " +
                      Num(log.size()) + " bytes");
  }
}

// Where each user's data begins, from the user start records, for the
// users begin .. end - 1. The pages looked at go every kReleaseBytes of
// users (the kernel may map more than the page a record lies in).
void FindDataOffsetsOf(const AgentFiles& agent, const ByteView& log, coding::ByteOrder order,
                       std::size_t begin, std::size_t end_user, AgentData* data) {
  long released = -1;  // the users' range since the pages last went
  long reached = 0;
  for (std::size_t i = begin; i < end_user; ++i) {
    const IndexedUser& u = agent.users[i];
    if (u.start >= log.size()) continue;
    const long end = std::min(u.start + u.size, log.size());
    long offset = 0, at = 0;
    if (LogChecker::FindUserDataOffset(log, u.start, end, order, true, &offset, &at)) {
      data->offsets[i] = offset;
      data->field_at[i] = at;
    }
    if (released < 0 || u.start < released) released = u.start;
    reached = std::max(reached, end);
    if (reached - released >= kReleaseBytes) {
      ReleaseViewPages(log, released, reached);
      released = -1;
    }
  }
  if (released >= 0) ReleaseViewPages(log, released, reached);
}

// FindDataOffsetsOf for every user, in `jobs` runs of consecutive users at
// once.
void FindDataOffsets(const AgentFiles& agent, const ByteView& log, coding::ByteOrder order,
                     int jobs, AgentData* data) {
  const std::size_t n = agent.users.size();
  data->offsets.assign(n, -1);
  data->field_at.assign(n, 0);
  const std::size_t runs = std::min(n, static_cast<std::size_t>(jobs < 1 ? 1 : jobs));
  std::vector<std::thread> threads;
  for (std::size_t r = 1; r < runs; ++r) {
    threads.emplace_back(
        [&, r] { FindDataOffsetsOf(agent, log, order, r * n / runs, (r + 1) * n / runs, data); });
  }
  FindDataOffsetsOf(agent, log, order, 0, runs == 0 ? 0 : n / runs, data);
  for (std::thread& thread : threads) thread.join();
}

// The data offset of user i (u) against the data file and the users merged
// before (expected, when known; *previous, the largest offset so far); the
// user's data range goes into *plan when it lies inside the data file.
void CheckDataOffset(const IndexedUser& u, std::size_t i, const AgentData& data,
                     const std::string& log_name, long expected, bool expected_known,
                     long* previous, LogCheckPlan* plan, ProblemList* problems) {
  const std::size_t n = data.offsets.size();
  const long offset = data.offsets[i];
  if (offset < 0) return;
  if (data.present && offset > data.size) {
    problems->Add(log_name, data.field_at[i],
                  "user " + u.name + ": the data offset " + Num(offset) +
                      " of its user start record lies past the end of the agent data file " +
                      data.name + " (" + Num(data.size) + " bytes)");
  } else if (offset < *previous) {
    problems->Add(log_name, data.field_at[i],
                  "user " + u.name + ": the data offset " + Num(offset) +
                      " lies before the data of the user merged before (" + Num(*previous) + ")");
  } else if (expected_known && offset != expected) {
    problems->Add(log_name, data.field_at[i],
                  "user " + u.name + ": the data offset " + Num(offset) +
                      " is not the sum of the data files merged before (" + Num(expected) + ")");
  }
  *previous = std::max(*previous, offset);
  if (data.present && offset <= data.size) {
    long limit = data.size;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (data.offsets[j] >= offset && data.offsets[j] <= data.size) {
        limit = data.offsets[j];
        break;
      }
    }
    plan->check_data = true;
    plan->data_base_from_user_record = true;
    plan->data_begin = offset;
    plan->data_end = limit;
    plan->data_file = data.name;
  }
}

// One user log of an agent log: what its index line and user start record
// tell before it is read, and what reading it finds.
struct UserCheck {
  ProblemList before;
  bool check = false;  // false: it lies outside the agent log
  LogCheckPlan plan;
  ProblemList found;
  LogCheckResult result;
};

// Lets the pages of the user logs begin .. end - 1 of `checks` go from the
// process once they are checked, so that memory follows the window of logs
// being checked, not the agent log's size.
void ReleaseChecked(const ByteView& log, const std::vector<UserCheck>& checks, std::size_t begin,
                    std::size_t end) {
  long from = log.size(), to = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (!checks[i].check) continue;
    from = std::min(from, checks[i].plan.start);
    to = std::max(to, std::min(checks[i].plan.end, log.size()));
  }
  ReleaseViewPages(log, from, to);
}

// Reads the user logs begin .. end - 1 of `checks` that are to be checked,
// `jobs` at once, each with a checker of its own.
void CheckUsers(const ByteView& log, int jobs, std::size_t begin, std::size_t end,
                std::vector<UserCheck>* checks) {
  std::atomic<std::size_t> next{begin};
  const auto work = [&] {
    for (std::size_t i = next++; i < end; i = next++) {
      UserCheck& c = (*checks)[i];
      if (!c.check) continue;
      LogChecker checker(log, &c.found);
      c.result = checker.Check(c.plan);
    }
  };
  const std::size_t threads = std::min(end - begin, static_cast<std::size_t>(jobs < 1 ? 1 : jobs));
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& w : workers) w.join();
  ReleaseChecked(log, *checks, begin, end);
}

// Checks every user log of `checks` that is to be checked and hands each
// to `take` on the calling thread, in order, once it is checked. With one
// job a window of logs at a time is checked, then taken; with more the
// jobs check on while the logs are taken (no more than a window of logs
// ahead), and the pages of the logs taken go every kReleaseBytes of them.
void CheckUsersInOrder(const ByteView& log, int jobs, std::vector<UserCheck>* checks,
                       const std::function<void(std::size_t)>& take) {
  const std::size_t n = checks->size();
  // A window of user logs at a time, so that few lists of problems wait.
  const std::size_t window = 16 * static_cast<std::size_t>(jobs < 1 ? 1 : jobs);
  if (jobs <= 1) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i % window == 0) CheckUsers(log, jobs, i, std::min(n, i + window), checks);
      take(i);
    }
    return;
  }
  const auto check = [&](std::size_t i, std::FILE*, std::FILE*) {
    UserCheck& c = (*checks)[i];
    if (!c.check) return;
    LogChecker checker(log, &c.found);
    c.result = checker.Check(c.plan);
  };
  long from = log.size(), to = 0;  // the logs taken since their pages went
  const auto taken = [&](std::size_t i) {
    const UserCheck& c = (*checks)[i];
    if (c.check) {
      from = std::min(from, c.plan.start);
      to = std::max(to, std::min(c.plan.end, log.size()));
    }
    take(i);
    if (to - from >= kReleaseBytes || i + 1 == n) {
      ReleaseViewPages(log, from, to);
      from = log.size();
      to = 0;
    }
  };
  ParallelLimits limits;
  limits.jobs = jobs;
  limits.window = window;
  OrderedParallel::Run(
      n, limits, check, [](TaskStream, const char*, std::size_t) { return true; }, taken);
}

// The plan of each user log of the agent, with what its index line and
// data offset tell before it is read (checks->at(i).before).
void PlanUsers(const AgentFiles& agent, const ByteView& log, coding::ByteOrder order,
               const AgentData& data, const std::vector<long>& own_data_sizes,
               const std::string& index, const std::string& log_name,
               std::vector<UserCheck>* checks) {
  long expected = 0;  // sum of the user data files before, while all are known
  bool expected_known = true;
  long previous = 0;
  for (std::size_t i = 0; i < agent.users.size(); ++i) {
    const IndexedUser& u = agent.users[i];
    UserCheck& c = (*checks)[i];
    if (u.start >= log.size()) {
      if (u.size > 0) {
        c.before.Add(index, u.line_offset,
                     "user log " + u.name + " at offset " + Num(u.start) +
                         " lies past the end of the agent log " + log_name);
      }
      continue;
    }
    c.check = true;
    LogCheckPlan& plan = c.plan;
    plan.file = log_name;
    plan.start = u.start;
    plan.end = std::min(u.start + u.size, log.size());
    plan.in_agent_log = true;
    plan.order = order;
    plan.blob_little_endian = true;
    CheckDataOffset(u, i, data, log_name, expected, expected_known, &previous, &plan, &c.before);
    if (i < own_data_sizes.size() && own_data_sizes[i] >= 0) {
      // The merge leaves out a data file that would carry the agent data
      // file past what a 32-bit data offset addresses.
      if (own_data_sizes[i] <= std::numeric_limits<int32_t>::max() - expected) {
        expected += own_data_sizes[i];
      } else {
        c.before.Add(data.name, std::min(expected, data.size),
                     "user " + u.name + ": its data (" + Num(own_data_sizes[i]) +
                         " bytes) was left out by the merge: the agent data file would pass "
                         "2 GiB");
      }
    } else {
      expected_known = false;
    }
  }
}

void VerifyAgent(const AgentFiles& agent, const ByteView& log, bool has_data, long data_size,
                 const std::vector<long>& own_data_sizes, int jobs, ProblemList* problems,
                 VerifySummary* summary) {
  ++summary->agents;
  const std::string index = BaseName(agent.index_path);
  const std::string log_name = BaseName(agent.log_path);
  const std::string data_name = agent.data_path.empty()
                                    ? (log_name.empty() ? "d" : "d" + log_name.substr(1))
                                    : BaseName(agent.data_path);
  CheckIndex(agent, log, index, log_name, problems);
  if (!has_data) {
    problems->Add(data_name, 0, "the agent data file is missing");
  }
  if (agent.users.empty()) return;

  coding::ByteOrder order = coding::ByteOrder::kBig;
  if (!LogChecker::DetectOrder(log, 0, &order)) {
    problems->Add(log_name, 0, "the first record does not lay out in either byte order");
    return;
  }

  AgentData data;
  data.present = has_data;
  data.size = data_size;
  data.name = data_name;
  FindDataOffsets(agent, log, order, jobs, &data);
  const std::size_t n = agent.users.size();

  std::vector<UserCheck> checks(n);
  PlanUsers(agent, log, order, data, own_data_sizes, index, log_name, &checks);
  CheckUsersInOrder(log, jobs, &checks, [&](std::size_t i) {
    const IndexedUser& u = agent.users[i];
    UserCheck& c = checks[i];
    problems->Append(c.before);
    if (!c.check) return;
    problems->Append(c.found);
    c.found = ProblemList();
    ++summary->user_logs;
    summary->records += c.result.records;
    if (!c.result.has_user_start && c.result.records > 0) {
      problems->Add(log_name, u.start,
                    "user " + u.name + ": no user start record (type 12, user record of code 43)");
    }
  });
}

// Checks the user logs of one agent log file of a test (its entries in the
// log's table, in any order), a window of them at a time on `jobs` threads.
void VerifyTestAgentFile(CLogFile* file, std::vector<CAgentLogFileInformation*>& entries, int jobs,
                         ProblemList* problems, VerifySummary* summary) {
  char name[kAgentNameBufferSize] = {};
  entries.front()->GetFileName(name);
  const std::string label = BaseName(std::string(kAgentLogFilesFolder) + name);
  // The agent log file as the library mapped it.
  char* start = nullptr;
  long size = 0;
  if (file->SetFileStartOffset(0) != 0 || file->GetStartLogFilePtr(&start) != 0 ||
      file->GetLogFileSize(&size) != 0 || start == nullptr) {
    problems->Add(label, 0, "the agent log file cannot be read");
    return;
  }
  const ByteView view(start, size);
  coding::ByteOrder order = coding::ByteOrder::kBig;
  if (!LogChecker::DetectOrder(view, 0, &order)) {
    problems->Add(label, 0, "the first record does not lay out in either byte order");
    return;
  }
  ++summary->agents;
  std::sort(entries.begin(), entries.end(),
            [](CAgentLogFileInformation* a, CAgentLogFileInformation* b) {
              return a->GetLogFileStartOffset() < b->GetLogFileStartOffset();
            });
  const std::size_t n = entries.size();
  std::vector<UserCheck> checks(n);
  for (std::size_t i = 0; i < n; ++i) {
    UserCheck& c = checks[i];
    LogCheckPlan& plan = c.plan;
    plan.file = label;
    plan.start = entries[i]->GetLogFileStartOffset();
    const long next = i + 1 < n ? entries[i + 1]->GetLogFileStartOffset() : size;
    const long declared = entries[i]->GetFileSize();  // "_QEL1"
    plan.end = declared >= 0 ? std::min(plan.start + declared, size) : next;
    if (declared >= 0 && plan.start + declared > size) {
      c.before.Add(
          label, plan.start,
          "the insert event's size " + Num(declared) + " runs past the end of the agent log file");
    }
    plan.in_agent_log = true;
    plan.order = order;
    plan.blob_little_endian = true;
    c.check = true;
  }
  CheckUsersInOrder(view, jobs, &checks, [&](std::size_t i) {
    problems->Append(checks[i].before);
    problems->Append(checks[i].found);
    ++summary->user_logs;
    summary->records += checks[i].result.records;
    checks[i] = UserCheck();
  });
}

bool VerifyTest(const std::string& main_path, int jobs, ProblemList* problems,
                VerifySummary* summary) {
  {
    MappedFile main;
    int code = 0;
    if (!main.Open(main_path, &code)) {
      std::fprintf(stderr, "logview: %s: cannot be mapped: code %s\n", main_path.c_str(),
                   ResultCodeWithText(code).c_str());
      return false;
    }
    VerifyLogFile(BaseName(main_path), main.view(), false, 0, "", problems, summary);
  }
  CLog log;
  const long opened = log.Open(main_path.c_str(), QEL_LOG_READ_MAPPED);
  if (opened != 0) {
    problems->Add(BaseName(main_path), 0,
                  "the test cannot be opened as a multi-file log, code " +
                      ResultCodeWithText(opened) +
                      ": an agent log file it names is missing or damaged");
    return true;
  }
  // The entries of each agent log file, in table order.
  std::map<CLogFile*, std::vector<CAgentLogFileInformation*>> by_file;
  std::vector<CLogFile*> files;
  for (int i = 0; i < log.GetAgentLogFileCount(); ++i) {
    CAgentLogFileInformation* entry = log.GetAgentLogFileInformation(i);
    if (entry == nullptr || entry->GetLogFile() == nullptr) continue;
    if (by_file.count(entry->GetLogFile()) == 0) files.push_back(entry->GetLogFile());
    by_file[entry->GetLogFile()].push_back(entry);
  }
  for (CLogFile* file : files) VerifyTestAgentFile(file, by_file[file], jobs, problems, summary);
  log.Close();
  return true;
}

int RunVerify(const Input& input, const VerifyOptions& options, Output* out) {
  ProblemList problems;
  VerifySummary summary;
  const std::string dir = DirectoryOf(input.path);
  int code = 0;
  switch (input.kind) {
    case InputKind::kMultiFileTest:
      if (!VerifyTest(input.path, options.jobs, &problems, &summary)) return 2;
      break;
    case InputKind::kUserLog:
    case InputKind::kAgentLog: {
      MappedFile log;
      if (!log.Open(input.path, &code)) {
        std::fprintf(stderr, "logview: %s: cannot be mapped: code %s\n", input.path.c_str(),
                     ResultCodeWithText(code).c_str());
        return 2;
      }
      std::string data_path;
      const std::string name = BaseName(input.path);
      if (input.kind == InputKind::kUserLog && name.size() > 1 && name[0] == 'u') {
        data_path = dir + "/d" + name.substr(1);
      }
      long data_size = 0;
      const bool has_data = FileSize(data_path, &data_size);
      VerifyLogFile(name, log.view(), has_data, data_size, BaseName(data_path), &problems,
                    &summary);
      break;
    }
    case InputKind::kAgentDirectory:
      for (const AgentFiles& agent : input.agents) {
        MappedFile log;
        if (!log.Open(agent.log_path, &code)) {
          std::fprintf(stderr, "logview: %s: cannot be mapped: code %s\n", agent.log_path.c_str(),
                       ResultCodeWithText(code).c_str());
          return 2;
        }
        long data_size = 0;
        const bool has_data = FileSize(agent.data_path, &data_size);
        std::vector<long> own_sizes;
        const std::string agent_dir = DirectoryOf(agent.index_path);
        for (const IndexedUser& u : agent.users) {
          long size = -1;
          std::string data = u.name;
          if (!data.empty() && data[0] == 'u') data[0] = 'd';
          if (!FileSize(agent_dir + "/" + data, &size)) size = -1;
          own_sizes.push_back(size);
        }
        VerifyAgent(agent, log.view(), has_data, data_size, own_sizes, options.jobs, &problems,
                    &summary);
      }
      break;
  }

  const std::size_t shown =
      options.quiet ? 0
                    : (options.max_problems == 0
                           ? problems.problems().size()
                           : std::min<std::size_t>(problems.problems().size(),
                                                   static_cast<std::size_t>(options.max_problems)));
  for (std::size_t i = 0; i < shown; ++i) {
    const Problem& p = problems.problems()[i];
    out->Write(p.file + ": offset " + Num(p.offset) + ": " + p.reason + "\n");
  }
  if (static_cast<long>(shown) < problems.count() && !options.quiet) {
    out->Write("... " + Num(problems.count() - static_cast<long>(shown)) +
               " more problems not shown (--max-problems 0 shows all)\n");
  }
  std::string summary_line = input.path + ": " + InputKindName(input.kind) + ", ";
  if (input.kind == InputKind::kAgentDirectory || input.kind == InputKind::kMultiFileTest) {
    summary_line += Num(summary.agents) + " agent(s), ";
  }
  summary_line += Num(summary.user_logs) + " log(s), " + Num(summary.records) + " records: ";
  if (problems.empty()) {
    out->Write(summary_line + options.style.Good("sound") + "\n");
    return 0;
  }
  out->Write(summary_line + options.style.Bad(Num(problems.count()) + " problem(s)") + "\n");
  return 1;
}

}  // namespace logview
