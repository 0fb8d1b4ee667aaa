// `logview verify`: checks every record of the input (LogChecker) and, for an
// agent directory, what the merge wrote around the records:
//
//   - the index cNN: its count line is a number and equals the number of
//     user lines; every line is "name size"; the sizes add up to the size of
//     the agent log uNN;
//   - each user log in the agent log at its start offset, checked as a log
//     of its own, and its user start record (type 12, user record of code
//     43) present, with a data offset inside the agent data file dNN, in
//     the order of the users, and equal to the sum of the sizes of the data
//     files d001 ... of the users merged before when these are still there;
//   - every command's data range inside its user's part of dNN.
//
// A user log is checked with its own data file (d001 beside u001) when
// there is one; a multi-file test by VerifyTest.
//
// Each problem is printed as "FILE: offset N: REASON"; then a summary line.
// Exit status: 0 sound, 1 damage found, 2 a file cannot be read.
#ifndef FIXLOG_LOGVIEW_VERIFY_COMMAND_H_
#define FIXLOG_LOGVIEW_VERIFY_COMMAND_H_

#include <string>

#include "logview/check/byte_view.h"
#include "logview/check/problem_list.h"
#include "logview/input/input_kind.h"
#include "logview/render/output.h"
#include "logview/render/terminal.h"

namespace logview {

struct VerifyOptions {
  bool quiet = false;
  int max_problems = 100;  // 0: all
  int jobs = 1;            // user logs of an agent log checked at once
  Style style{false};
};

// What was checked, for the summary line.
struct VerifySummary {
  int agents = 0;
  int user_logs = 0;
  long records = 0;
};

// Checks an agent directory whose files are given as views (the index as
// text), its user logs on `jobs` threads (the problems in the order one
// thread gives). For the fuzz harness and the tests as much as for RunVerify.
void VerifyAgent(const AgentFiles& agent, const ByteView& log, bool has_data, long data_size,
                 const std::vector<long>& own_data_sizes, int jobs, ProblemList* problems,
                 VerifySummary* summary);

// Checks one file holding one or more logical logs back to back (a user
// log, or an agent log without its index).
void VerifyLogFile(const std::string& name, const ByteView& log, bool has_data, long data_size,
                   const std::string& data_name, ProblemList* problems, VerifySummary* summary);

// Checks a multi-file test: its main log, then every logical log its insert
// events name, in the agent log files as CLog opened them ("_QEL1" gives a
// log's size; without it the log runs to the next one's start). False when
// the main log cannot be mapped. The logical logs are read `jobs` at once.
bool VerifyTest(const std::string& main_path, int jobs, ProblemList* problems,
                VerifySummary* summary);

int RunVerify(const Input& input, const VerifyOptions& options, Output* out);

}  // namespace logview

#endif  // FIXLOG_LOGVIEW_VERIFY_COMMAND_H_
