// The logical logs of an agent directory are found alike on one thread and
// on several, where the logs are walked ahead from the offsets the index
// gives: honest indexes, indexes whose lines name the wrong sizes, too few
// or too many lines, and agent logs cut or with bytes turned over; in runs
// of every size, the pages of each run let go when it is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loglib/logfile/log_file.h"
#include "loglib/util/result_codes.h"
#include "logview/input/field_walk.h"
#include "logview/input/input_kind.h"
#include "tests/logview/logview_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

// The logs and warnings of the agent whose index and log are given.
std::string LogsOf(const std::string& dir, const std::string& index, const std::string& log,
                   int jobs) {
  testsupport::WriteFile(dir + "/c01", index);
  testsupport::WriteFile(dir + "/u01", log);
  logview::AgentFiles agent;
  agent.index_path = dir + "/c01";
  agent.log_path = dir + "/u01";
  std::string error;
  EXPECT_TRUE(logview::ReadAgentIndex(agent.index_path, &agent, &error, jobs)) << error;
  std::string text;
  for (const logview::IndexedUser& user : agent.logs) {
    text += user.name + " " + std::to_string(user.start) + " " + std::to_string(user.size) + "\n";
  }
  for (const std::string& warning : agent.index_warnings) text += warning + "\n";
  return text;
}

// The index lines "name size" of `sizes`, under their count line.
std::string Index(const std::vector<long>& sizes) {
  std::string text = std::to_string(sizes.size()) + "\n";
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    text += "u00" + std::to_string(i + 1) + " " + std::to_string(sizes[i]) + "\n";
  }
  return text;
}

TEST(AgentIndexJobsTest, SameLogsOnOneThreadAndOnSeveral) {
  testsupport::TempDir dir;
  logviewtest::MakeAgentDirectory(dir.File("agent"), 6, 30, 5, true);
  const std::string log = testsupport::ReadFile(dir.File("agent/u01"));
  logview::AgentFiles honest;
  std::string error;
  ASSERT_TRUE(logview::ReadAgentIndex(dir.File("agent/c01"), &honest, &error)) << error;
  ASSERT_EQ(honest.logs.size(), 6u);
  std::vector<long> sizes;
  for (const logview::IndexedUser& user : honest.users) sizes.push_back(user.size);

  std::vector<long> shifted = sizes, short_first = sizes, fewer = sizes, more = sizes;
  shifted[1] += 100;
  shifted[2] -= 100;
  short_first[0] -= 1;
  fewer.pop_back();
  more.push_back(500);
  struct Case {
    const char* what;
    std::string index;
    std::string log;
  };
  std::vector<Case> cases = {
      {"honest", Index(sizes), log},
      {"sizes shifted", Index(shifted), log},
      {"first size short", Index(short_first), log},
      {"a line too few", Index(fewer), log},
      {"a line too many", Index(more), log},
      {"log cut", Index(sizes), log.substr(0, log.size() * 3 / 5)},
  };
  for (std::size_t at = 100; at < log.size(); at += log.size() / 23) {
    std::string flipped = log;
    flipped[at] = static_cast<char>(~flipped[at]);
    cases.push_back({"byte turned over", Index(sizes), flipped});
  }
  for (const Case& c : cases) {
    const std::string one = LogsOf(dir.path(), c.index, c.log, 1);
    for (const int jobs : {2, 4, 7}) {
      EXPECT_EQ(LogsOf(dir.path(), c.index, c.log, jobs), one) << c.what << ", jobs " << jobs;
    }
  }
}

// The ends of the logs at `starts` read one by one on one file, as the
// walk in order finds them.
void EndsOneByOne(const std::string& path, const std::vector<long>& starts, std::vector<long>* ends,
                  std::vector<char>* inserts) {
  ends->assign(starts.size(), -1);
  inserts->assign(starts.size(), 0);
  CLogFile file;
  ASSERT_EQ(file.Open(path.c_str(), QEL_LOG_FILE_READ_MAPPED), 0);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    long next = 0;
    bool seen = false;
    if (file.SetFileStartOffset(starts[i]) == 0 && logview::FieldSequenceEnd(&file, &next, &seen)) {
      (*ends)[i] = next;
      (*inserts)[i] = seen ? 1 : 0;
    }
  }
  file.Close();
}

TEST(AgentIndexJobsTest, EndsReadAheadInRunsOfAnySize) {
  testsupport::TempDir dir;
  logviewtest::MakeAgentDirectory(dir.File("agent"), 9, 200, 3, true);
  const std::string path = dir.File("agent/u01");
  const std::string log = testsupport::ReadFile(path);
  logview::AgentFiles agent;
  std::string error;
  ASSERT_TRUE(logview::ReadAgentIndex(dir.File("agent/c01"), &agent, &error)) << error;
  ASSERT_EQ(agent.logs.size(), 9u);
  ASSERT_GT(log.size(), 5u * 4096) << "the logs span several pages";
  std::vector<long> honest;
  for (const logview::IndexedUser& user : agent.logs) honest.push_back(user.start);
  std::vector<long> off_by_some = honest;  // starts the index could give wrongly
  for (std::size_t i = 1; i < off_by_some.size(); i += 2) off_by_some[i] += 7 * i;
  std::vector<long> past_end = honest;
  past_end.push_back(static_cast<long>(log.size()) + 10);
  std::string flipped = log;
  flipped[log.size() / 2] = static_cast<char>(~flipped[log.size() / 2]);
  const std::string flipped_path = dir.File("flipped");
  testsupport::WriteFile(flipped_path, flipped);
  struct Case {
    const char* what;
    std::string path;
    std::vector<long> starts;
  };
  const Case cases[] = {{"honest", path, honest},
                        {"starts off", path, off_by_some},
                        {"a start past the end", path, past_end},
                        {"byte turned over", flipped_path, honest}};
  for (const Case& c : cases) {
    std::vector<long> ends, want_ends;
    std::vector<char> inserts, want_inserts;
    EndsOneByOne(c.path, c.starts, &want_ends, &want_inserts);
    for (const long run : {1L, 4096L, 3 * 4096L, 32L << 20}) {
      for (const int jobs : {1, 3, 7}) {
        logview::FieldSequenceEnds(c.path, c.starts, jobs, &ends, &inserts, run);
        EXPECT_EQ(ends, want_ends) << c.what << ", run " << run << ", jobs " << jobs;
        EXPECT_EQ(inserts, want_inserts) << c.what << ", run " << run << ", jobs " << jobs;
      }
    }
  }
}

// Pages let go are read again from the file: the same records, the same
// ends, while the file stays mapped.
TEST(AgentIndexJobsTest, ReleasedPagesReadAlike) {
  testsupport::TempDir dir;
  logviewtest::MakeAgentDirectory(dir.File("agent"), 4, 300, 5, true);
  const std::string path = dir.File("agent/u01");
  const long size = static_cast<long>(testsupport::ReadFile(path).size());
  CLogFile file;
  ASSERT_EQ(file.Open(path.c_str(), QEL_LOG_FILE_READ_MAPPED), 0);
  long first = 0, again = 0;
  bool seen = false;
  ASSERT_TRUE(logview::FieldSequenceEnd(&file, &first, &seen));
  for (const auto& range : {std::make_pair(0L, size), std::make_pair(100L, first + 5000),
                            std::make_pair(-5L, size + 9)}) {
    logview::ReleaseMappedPages(&file, range.first, range.second);
    ASSERT_TRUE(logview::FieldSequenceEnd(&file, &again, &seen));
    EXPECT_EQ(again, first);
  }
  file.Close();
}

// The logs of a file without an index guessed ahead in pieces: every guess
// ends where FieldSequenceEnd ends it at that start, and on an honest agent
// log every log start after the first is among them; damage leaves no
// wrong end, whatever the piece size and the number of threads.
TEST(AgentIndexJobsTest, GuessedLogEndsAreTheWalksOwn) {
  testsupport::TempDir dir;
  logviewtest::MakeAgentDirectory(dir.File("agent"), 9, 200, 4, true);
  const std::string path = dir.File("agent/u01");
  const std::string log = testsupport::ReadFile(path);
  logview::Input input;
  std::string error;
  ASSERT_TRUE(logview::DetectInput(path, &input, &error)) << error;
  ASSERT_EQ(input.log_starts.size(), 9u);
  struct Case {
    const char* what;
    std::string bytes;
    bool honest;
  };
  std::vector<Case> cases = {{"honest", log, true},
                             {"cut", log.substr(0, log.size() * 2 / 3), false}};
  for (std::size_t at = 77; at < log.size(); at += log.size() / 7) {
    std::string flipped = log;
    flipped[at] = static_cast<char>(~flipped[at]);
    cases.push_back({"byte turned over", flipped, false});
  }
  const std::string copy = dir.File("copy");
  for (const Case& c : cases) {
    testsupport::WriteFile(copy, c.bytes);
    CLogFile file;
    ASSERT_EQ(file.Open(copy.c_str(), QEL_LOG_FILE_READ_MAPPED), 0);
    for (const long piece : {1000L, 4096L, 20000L, 32L << 20}) {
      for (const int jobs : {1, 3, 7}) {
        const logview::LogEnds guessed = logview::GuessLogEnds(copy, jobs, piece);
        for (const auto& entry : guessed) {
          long next = 0;
          bool seen = false;
          ASSERT_EQ(file.SetFileStartOffset(entry.first), 0) << c.what << " at " << entry.first;
          ASSERT_TRUE(logview::FieldSequenceEnd(&file, &next, &seen)) << c.what;
          EXPECT_EQ(entry.second.first, next) << c.what << " at " << entry.first;
          EXPECT_EQ(entry.second.second, seen) << c.what << " at " << entry.first;
        }
        if (!c.honest) continue;
        for (std::size_t k = 1; k < input.log_starts.size(); ++k) {
          EXPECT_EQ(guessed.count(input.log_starts[k]), 1u)
              << "log " << k << ", piece " << piece << ", jobs " << jobs;
        }
      }
    }
    file.Close();
  }
}

}  // namespace
