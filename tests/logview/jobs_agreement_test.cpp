// Every walking command gives the same standard output, standard error and
// exit status whether it reads the logical logs one after the other
// (--jobs 1) or several at once (--jobs 7): on a multi-agent test, its
// agent directories and agent logs, and on damaged copies of them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/logview/logview_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using logviewtest::Logview;

class JobsAgreementTest : public ::testing::Test {
 protected:
  // Three agents of four users each, merged and joined under one main log.
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    const std::string test = dir_->File("test");
    testsupport::ProcessResult r = logviewtest::Run(
        LOGGEN_PATH,
        {"--agents", "3", "--users", "4", "--events", "40", "--data-size", "32", test});
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
    for (int k = 1; k <= 3; ++k) {
      r = logviewtest::Run(FIXLOG_AGENT_PATH, {std::to_string(k)}, {},
                           test + "/agent0" + std::to_string(k));
      ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
    }
    r = logviewtest::Run(LOGGEN_PATH, {"--join", "--agents", "3", test});
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string Path(const std::string& name) { return dir_->File("test/" + name); }

  // A copy of agent 2's directory with its agent log and index changed by
  // `damage`; returns the copy's path.
  static std::string DamagedAgent(const std::string& name,
                                  void (*damage)(std::string* log, std::string* index)) {
    const std::string copy = dir_->File(name);
    CopyDirectory(Path("agent02"), copy);
    std::string log = testsupport::ReadFile(copy + "/u02");
    std::string index = testsupport::ReadFile(copy + "/c02");
    damage(&log, &index);
    testsupport::WriteFile(copy + "/u02", log);
    testsupport::WriteFile(copy + "/c02", index);
    return copy;
  }

  // A copy of the multi-file test (its main log and agent logs) with the
  // files changed by `damage` (keyed by name; one erased is left out);
  // returns the copy's main log.
  static std::string DamagedTest(const std::string& name,
                                 void (*damage)(std::map<std::string, std::string>* files)) {
    const std::string copy = dir_->File(name);
    EXPECT_EQ(::mkdir(copy.c_str(), 0755), 0) << copy;
    std::map<std::string, std::string> files;
    for (const char* file :
         {"main", "agentlogfiles\\u01", "agentlogfiles\\u02", "agentlogfiles\\u03"}) {
      files[file] = testsupport::ReadFile(Path(file));
    }
    damage(&files);
    for (const auto& file : files) testsupport::WriteFile(copy + "/" + file.first, file.second);
    return copy + "/main";
  }

  // The regular files of `from` into the new directory `to` (in the test's
  // own process: a program run here would go through the cross build's
  // emulator).
  static void CopyDirectory(const std::string& from, const std::string& to) {
    ASSERT_EQ(::mkdir(to.c_str(), 0755), 0) << to;
    DIR* listing = ::opendir(from.c_str());
    ASSERT_NE(listing, nullptr) << from;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      struct stat st;
      if (::stat((from + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      testsupport::WriteFile(to + "/" + name, testsupport::ReadFile(from + "/" + name));
    }
    ::closedir(listing);
  }

  static testsupport::TempDir* dir_;
};

testsupport::TempDir* JobsAgreementTest::dir_ = nullptr;

// The commands compared, each given the input's path last.
const std::vector<std::vector<std::string>>& Commands() {
  static const std::vector<std::vector<std::string>> commands = {
      {"json"},
      {"json", "--fields", "all", "--user", "u002", "--user", "u009"},
      {"json", "--since", "+20s", "--until", "+50s"},
      {"json", "--failed", "--command", "send", "--command", "sendd"},
      {"tree"},
      {"tree", "--depth", "1", "--agent", "2", "--agent", "7"},
      {"stats"},
      {"stats", "--format", "json", "--by-time", "auto", "--group", "total,agent,user,command"},
      {"stats", "--format", "csv", "--protocol", "HTTP"},
      {"report", "-o", "-"},
      {"verify"},
      {"diff", "--format", "json"},
  };
  return commands;
}

// The commands that may take the logs of a plain index as it gives them
// (found as they are walked): compared also with the field walk left out,
// where every index is read by finding its logs first.
bool MayTakeIndexAsGiven(const std::vector<std::string>& command) {
  return command == std::vector<std::string>{"json"} ||
         command == std::vector<std::string>{"stats"} ||
         command == std::vector<std::string>{"report", "-o", "-"};
}

// Runs every command on `path` with --jobs 1 and --jobs 7 and expects the
// same results.
void ExpectJobsAgree(const std::string& path, const std::string& base) {
  for (const std::vector<std::string>& command : Commands()) {
    std::vector<std::string> args = command;
    if (command[0] == "diff") args.push_back(base);
    args.push_back(path);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    std::vector<std::string> one = args, seven = args;
    one.insert(one.begin() + 1, {"--jobs", "1"});
    seven.insert(seven.begin() + 1, {"--jobs", "7"});
    const testsupport::ProcessResult a = Logview(one);
    const testsupport::ProcessResult b = Logview(seven);
    ASSERT_TRUE(a.exited && b.exited) << shown;
    EXPECT_EQ(a.exit_status, b.exit_status) << shown;
    EXPECT_EQ(a.out, b.out) << shown;
    EXPECT_EQ(a.err, b.err) << shown;
    if (!MayTakeIndexAsGiven(command)) continue;
    const testsupport::ProcessResult found = Logview(one, {"KOVA_KVHOME", "LOGVIEW_FULL_DECODE=1"});
    ASSERT_TRUE(found.exited) << shown;
    EXPECT_EQ(a.exit_status, found.exit_status) << shown << "(logs found first)";
    EXPECT_EQ(a.out, found.out) << shown << "(logs found first)";
    EXPECT_EQ(a.err, found.err) << shown << "(logs found first)";
  }
}

TEST_F(JobsAgreementTest, WholeInputs) {
  for (const char* name : {"agent01", "agent02/u02", "agent03/u001", "main"}) {
    SCOPED_TRACE(name);
    ExpectJobsAgree(Path(name), Path("agent01"));
  }
}

// Logs whose lines span many of the chunks a task's lines are written
// into (and handed over by): json gives the same with any jobs, whole and
// with one log's damage at its end.
TEST_F(JobsAgreementTest, LogsOfManyChunks) {
  const std::string agent = dir_->File("long");
  testsupport::ProcessResult r = logviewtest::Run(
      LOGGEN_PATH,
      {"--no-progress", "--users", "3", "--events", "2500", "--data-size", "32", agent});
  ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
  r = logviewtest::Run(FIXLOG_AGENT_PATH, {"1"}, {}, agent);
  ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
  const std::string cut = dir_->File("long_cut");
  CopyDirectory(agent, cut);
  std::string log = testsupport::ReadFile(cut + "/u01");
  log.resize(log.size() - 100);
  testsupport::WriteFile(cut + "/u01", log);
  for (const std::string& path : {agent, cut}) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"json"}, std::vector<std::string>{"json", "--fields", "all"}}) {
      SCOPED_TRACE(path + " " + command.back());
      testsupport::ProcessResult results[3];
      const char* jobs[] = {"1", "2", "3"};
      for (int k = 0; k < 3; ++k) {
        std::vector<std::string> args = command;
        args.insert(args.begin() + 1, {"--jobs", jobs[k]});
        args.push_back(path);
        results[k] = Logview(args);
        ASSERT_TRUE(results[k].exited);
      }
      EXPECT_GT(results[0].out.size(), 3u << 20);
      for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(results[k].exit_status, results[0].exit_status) << jobs[k];
        EXPECT_EQ(results[k].out, results[0].out) << jobs[k];
        EXPECT_EQ(results[k].err, results[0].err) << jobs[k];
      }
    }
  }
}

// The first record some 1000 bytes past `start`.
logviewtest::Rec RecordPast(const std::string& log, long start) {
  for (const logviewtest::Rec& r : logviewtest::Records(log, logviewtest::OrderOf(log))) {
    if (r.offset >= start + 1000) return r;
  }
  ADD_FAILURE() << "no record past " << start;
  return logviewtest::Rec();
}

// The start of the user log on the index's user line `line` (1 the
// first): the sum of the sizes before it.
long IndexedStart(const std::string& index, int line) {
  std::istringstream in(index);
  std::string count, name;
  std::getline(in, count);
  long start = 0, size = 0;
  for (int at = 1; at < line && in >> name >> size; ++at) start += size;
  return start;
}

// The index with each user line's size as `size_of` gives it from the
// line's place (1 the first) and its size.
std::string WithSizes(const std::string& index, const std::function<long(int, long)>& size_of) {
  std::istringstream in(index);
  std::string count, out;
  std::getline(in, count);
  out = count + "\n";
  std::string name;
  long size = 0;
  for (int at = 1; in >> name >> size; ++at) {
    out += name + " " + std::to_string(size_of(at, size)) + "\n";
  }
  return out;
}

// The index with 40 bytes moved from its second user's size to its
// first's: the sizes still add up to the agent log's.
std::string ShiftedSizes(const std::string& index, long moved) {
  return WithSizes(index, [moved](int at, long size) {
    return at == 1 ? size + moved : at == 2 ? size - moved : size;
  });
}

// A record some 1000 bytes past the offset on the index's third line: in
// one of the later user logs of the agent log.
logviewtest::Rec ThirdUserRecord(const std::string& log, const std::string& index) {
  return RecordPast(log, IndexedStart(index, 3));
}

// The index with the size on its `line`-th user line (1 the first) changed
// by `change`.
std::string ChangedSize(const std::string& index, int line, long change) {
  return WithSizes(index,
                   [line, change](int at, long size) { return at == line ? size + change : size; });
}

// The records of `log` from `from` to `to` turned into the other byte
// order (a BLOB's bytes stay as they are).
void TurnByteOrder(std::string* log, long from, long to) {
  using logviewtest::Order;
  const Order order = logviewtest::OrderOf(*log);
  const Order other = order == Order::kBig ? Order::kLittle : Order::kBig;
  const std::string part =
      log->substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  for (const logviewtest::Rec& r : logviewtest::Records(part, order)) {
    const auto at = static_cast<std::size_t>(from + r.offset);
    const auto get = [&](std::size_t field) {
      return static_cast<std::size_t>(logviewtest::Get16(*log, at + field, order));
    };
    const std::size_t header = get(18), result = get(20), properties = get(22), blob = get(24);
    std::vector<std::size_t> shorts = {0,          18,         20,         22,
                                       24,         header + 4, header + 6, result,
                                       result + 2, result + 4, properties, blob};
    std::vector<std::size_t> longs = {2, 6, 10, 14, header, header + 8, header + 12};
    std::size_t pair = properties + 2;
    for (std::size_t n = get(properties); n > 0; --n) {
      shorts.push_back(pair);  // the name's size, then the value's
      pair += 2 + get(pair);
      shorts.push_back(pair);
      pair += 2 + get(pair);
    }
    std::vector<long> short_values, long_values;
    for (std::size_t field : shorts)
      short_values.push_back(logviewtest::Get16(*log, at + field, order));
    for (std::size_t field : longs)
      long_values.push_back(logviewtest::Get32(*log, at + field, order));
    for (std::size_t i = 0; i < shorts.size(); ++i) {
      logviewtest::Put16(log, at + shorts[i], short_values[i], other);
    }
    for (std::size_t i = 0; i < longs.size(); ++i) {
      logviewtest::Put32(log, at + longs[i], long_values[i], other);
    }
  }
}

TEST_F(JobsAgreementTest, DamagedInputs) {
  struct Case {
    const char* name;
    void (*damage)(std::string* log, std::string* index);
  } cases[] = {
      {"cut agent log",
       [](std::string* log, std::string* index) {
         const logviewtest::Rec r = ThirdUserRecord(*log, *index);
         log->resize(static_cast<std::size_t>(r.offset + r.size / 2));
       }},
      {"bad index line",
       [](std::string*, std::string* index) {
         const std::size_t second = index->find('\n', index->find('\n') + 1) + 1;
         index->replace(second, index->find('\n', second) - second, "u002 12x4");
       }},
      {"flipped byte",
       [](std::string* log, std::string* index) {
         // The record's size.
         (*log)[static_cast<std::size_t>(ThirdUserRecord(*log, *index).offset) + 1] ^= 0x5a;
       }},
      // Indexes that look plain (their sizes add up to the agent log's)
      // but do not say where the logs are.
      {"sizes shifted",
       [](std::string*, std::string* index) { *index = ShiftedSizes(*index, 40); }},
      {"third log start no log start",
       [](std::string* log, std::string* index) {
         // The record type of the third log's log start record.
         std::istringstream in(*index);
         std::string count, name;
         long size = 0, start = 0;
         std::getline(in, count);
         for (int line = 0; line < 2 && in >> name >> size; ++line) start += size;
         const logviewtest::Order order = logviewtest::OrderOf(*log);
         const auto at = static_cast<std::size_t>(start);
         logviewtest::Put16(
             log, at + static_cast<std::size_t>(logviewtest::Get16(*log, at + 18, order)) + 6, 3,
             order);
       }},
      // Indexes that stay plain over damage the walk meets, or none.
      {"last log cut, its size cut too",
       [](std::string* log, std::string* index) {
         const logviewtest::Rec r = RecordPast(*log, IndexedStart(*index, 4));
         const long cut = r.offset + r.size / 2;
         *index = ChangedSize(*index, 4, cut - static_cast<long>(log->size()));
         log->resize(static_cast<std::size_t>(cut));
       }},
      {"last log cut between records, its size cut too",
       [](std::string* log, std::string* index) {
         const long cut = RecordPast(*log, IndexedStart(*index, 4)).offset;
         *index = ChangedSize(*index, 4, cut - static_cast<long>(log->size()));
         log->resize(static_cast<std::size_t>(cut));
       }},
      {"second log cut between records, its size cut too",
       [](std::string* log, std::string* index) {
         const long second = IndexedStart(*index, 2), third = IndexedStart(*index, 3);
         const logviewtest::Rec r = RecordPast(*log, second);
         log->erase(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(third - r.offset));
         *index = ChangedSize(*index, 2, r.offset - third);
       }},
      {"second log cut between records, the fourth without its log start record",
       [](std::string* log, std::string* index) {
         const long second = IndexedStart(*index, 2), third = IndexedStart(*index, 3);
         const logviewtest::Rec r = RecordPast(*log, second);
         log->erase(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(third - r.offset));
         *index = ChangedSize(*index, 2, r.offset - third);
         const logviewtest::Order order = logviewtest::OrderOf(*log);
         const auto at = static_cast<std::size_t>(IndexedStart(*index, 4));
         logviewtest::Put16(
             log, at + static_cast<std::size_t>(logviewtest::Get16(*log, at + 18, order)) + 6, 3,
             order);
       }},
      {"a byte after the last log",
       [](std::string* log, std::string* index) {
         log->push_back('\0');
         *index = ChangedSize(*index, 4, 1);
       }},
      {"an insert event in the second log",
       [](std::string* log, std::string* index) {
         const logviewtest::Order order = logviewtest::OrderOf(*log);
         const auto at = static_cast<std::size_t>(RecordPast(*log, IndexedStart(*index, 2)).offset);
         logviewtest::Put16(
             log, at + static_cast<std::size_t>(logviewtest::Get16(*log, at + 18, order)) + 6, 38,
             order);
       }},
      {"second log in the other byte order",
       [](std::string* log, std::string* index) {
         TurnByteOrder(log, IndexedStart(*index, 2), IndexedStart(*index, 3));
       }},
      {"last log in the other byte order",
       [](std::string* log, std::string* index) {
         TurnByteOrder(log, IndexedStart(*index, 4), static_cast<long>(log->size()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = DamagedAgent(std::string("damaged-") + c.name, c.damage);
    ExpectJobsAgree(copy, Path("agent01"));
    ExpectJobsAgree(copy + "/u02", Path("agent01"));
  }
}

// The multi-file test read in segments: damage inside an inserted log, an
// inserted log that leaves a level open (the walk then reads on as on one
// thread), the same log inserted twice in a row, and a test CLog cannot open.
TEST_F(JobsAgreementTest, DamagedTests) {
  using Files = std::map<std::string, std::string>;
  // Agent 2's last user log, and the record type of the main log's n-th record.
  static const auto last_user_of_agent2 = [] {
    return IndexedStart(testsupport::ReadFile(Path("agent02/c02")), 4);
  };
  static const auto set_type = [](std::string* log, const logviewtest::Rec& r, long type) {
    const logviewtest::Order order = logviewtest::OrderOf(*log);
    const std::size_t at = static_cast<std::size_t>(r.offset);
    logviewtest::Put16(log, at + logviewtest::Get16(*log, at + 18, order) + 6, type, order);
  };
  static const auto main_records = [](const Files& files) {
    const std::string& main = files.at("main");
    return logviewtest::Records(main, logviewtest::OrderOf(main));
  };
  struct Case {
    const char* name;
    void (*damage)(Files* files);
  } cases[] = {
      {"agent log cut inside a record",
       [](Files* files) {
         std::string& log = (*files)["agentlogfiles\\u02"];
         const logviewtest::Rec r = RecordPast(log, last_user_of_agent2());
         log.resize(static_cast<std::size_t>(r.offset + r.size / 2));
       }},
      {"agent log cut between records",
       [](Files* files) {
         std::string& log = (*files)["agentlogfiles\\u02"];
         log.resize(static_cast<std::size_t>(RecordPast(log, last_user_of_agent2()).offset));
       }},
      {"user end turned into an ordinary event",
       [](Files* files) {
         std::string& log = (*files)["agentlogfiles\\u01"];
         const long second = IndexedStart(testsupport::ReadFile(Path("agent01/c01")), 2);
         for (const logviewtest::Rec& r : logviewtest::Records(log, logviewtest::OrderOf(log))) {
           if (r.offset > second && r.type == 13) {  // user end
             set_type(&log, r, 16);                  // environment
             return;
           }
         }
         ADD_FAILURE() << "no user end";
       }},
      {"missing agent log", [](Files* files) { files->erase("agentlogfiles\\u03"); }},
      {"main log with a flipped size byte",
       [](Files* files) {
         (*files)["main"][static_cast<std::size_t>(main_records(*files)[5].offset) + 1] ^= 0x5a;
       }},
      {"main log cut after an insert event",
       [](Files* files) {
         const logviewtest::Rec r = main_records(*files)[7];
         (*files)["main"].resize(static_cast<std::size_t>(r.offset + r.size));
       }},
      {"insert event turned into a test end",
       [](Files* files) { set_type(&(*files)["main"], main_records(*files)[6], 6); }},
      {"the same log inserted twice in a row",
       [](Files* files) {
         // Two insert events of the same size: the second repeats the first.
         const std::vector<logviewtest::Rec> records = main_records(*files);
         std::string& main = (*files)["main"];
         for (std::size_t i = 3; i + 1 < records.size(); ++i) {
           if (records[i].type == 38 && records[i + 1].type == 38 &&
               records[i].size == records[i + 1].size) {
             main.replace(static_cast<std::size_t>(records[i + 1].offset),
                          static_cast<std::size_t>(records[i].size),
                          main.substr(static_cast<std::size_t>(records[i].offset),
                                      static_cast<std::size_t>(records[i].size)));
             return;
           }
         }
         ADD_FAILURE() << "no two insert events of one size";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectJobsAgree(DamagedTest(std::string("test-") + c.name, c.damage), Path("main"));
  }
}

}  // namespace
