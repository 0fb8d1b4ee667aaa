// logview verify on what loggen and fixlog_agent write: every sound output
// passes, and each damage of a table of planted faults is found at its
// offset with exit status 1. Faults are planted into the bytes with the
// tests' own decoding, in the byte order the merge left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/logview/logview_test_util.h"

namespace {

using logviewtest::Get16;
using logviewtest::Logview;
using logviewtest::Order;
using logviewtest::Put16;
using logviewtest::Put32;
using logviewtest::Rec;
using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(LogviewVerifyTest, SoundOutputsPass) {
  const struct {
    int users;
    long events;
    int seed;
  } cases[] = {{1, 9, 1}, {3, 60, 2}, {5, 25, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.users) + " users, " + std::to_string(c.events) + " events");
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(
        logviewtest::MakeAgentDirectory(dir.path(), c.users, c.events, c.seed, true));
    ProcessResult r = Logview({"verify", dir.path()});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::to_string(c.users) + " log(s), " +
                         std::to_string(c.users * (c.events + 1)) + " records: sound"),
              std::string::npos)
        << r.out;
    for (int user = 1; user <= c.users; ++user) {
      char name[16];
      std::snprintf(name, sizeof name, "u%03d", user);
      r = Logview({"verify", dir.File(name)});
      EXPECT_EQ(r.exit_status, 0) << name << ": " << r.out << r.err;
    }
    // The agent log alone: its user logs found from the bytes (one user
    // alone cannot be told from a user log without its terminator).
    if (c.users == 1) continue;
    r = Logview({"verify", dir.File("u01")});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("agent log, " + std::to_string(c.users) + " log(s)"), std::string::npos)
        << r.out;
  }
}

// The records of user `user` (1-based) in the agent log, by the index.
std::vector<Rec> UserRecords(const std::string& log, const std::string& index, int user,
                             Order order) {
  std::vector<long> sizes;
  std::istringstream in(index);
  std::string line;
  std::getline(in, line);
  std::string name;
  long size = 0;
  while (in >> name >> size) sizes.push_back(size);
  long start = 0;
  for (int i = 1; i < user; ++i) start += sizes[static_cast<std::size_t>(i - 1)];
  std::vector<Rec> records = logviewtest::Records(
      log.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(sizes[user - 1])),
      order);
  for (Rec& r : records) {
    r.offset += start;
    r.blob_at += start;
  }
  return records;
}

struct Planted {
  std::string file;  // the file whose problem is expected
  long offset = 0;
};

TEST(LogviewVerifyTest, FindsPlantedFaults) {
  TempDir sound;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(sound.path(), 3, 30, 11, true));
  const std::string log = ReadFile(sound.File("u01"));
  const std::string index = ReadFile(sound.File("c01"));
  const long data_size = static_cast<long>(ReadFile(sound.File("d01")).size());
  const Order order = logviewtest::OrderOf(log);

  // Each fault changes the files of a copy of the sound directory and
  // names where verify must report it. `path` is what verify is given:
  // the directory, or a user log in it.
  const struct {
    const char* name;
    std::string path;  // "" the directory
    std::function<Planted(const std::string& dir)> plant;
  } faults[] = {
      {"a flipped size (most significant bit of EventSize)", "",
       [&](const std::string& dir) {
         std::string b = log;
         const Rec r = UserRecords(log, index, 2, order)[5];
         Put16(&b, r.offset, r.size | 0x8000, order);
         WriteFile(dir + "/u01", b);
         return Planted{"u01", r.offset};
       }},
      {"a link pointing backward (LastChildOffset of the user start)", "",
       [&](const std::string& dir) {
         std::string b = log;
         const Rec r = UserRecords(log, index, 1, order)[2];  // start, configuration, user start
         EXPECT_EQ(r.type, 12);
         Put32(&b, r.offset + 10, -logviewtest::Get32(b, r.offset + 10, order), order);
         WriteFile(dir + "/u01", b);
         return Planted{"u01", r.offset + 10};
       }},
      {"a cut file (the agent log ends inside its last record)", "",
       [&](const std::string& dir) {
         const Rec r = UserRecords(log, index, 3, order).back();
         WriteFile(dir + "/u01", log.substr(0, static_cast<std::size_t>(r.offset + 10)));
         return Planted{"u01", r.offset};
       }},
      {"a wrong index count", "",
       [&](const std::string& dir) {
         WriteFile(dir + "/c01", "4" + index.substr(index.find('\n')));
         return Planted{"c01", 0};
       }},
      {"a start record's data offset past the agent data file", "",
       [&](const std::string& dir) {
         std::string b = log;
         const Rec r = UserRecords(log, index, 2, order)[2];
         EXPECT_EQ(r.type, 12);
         // BLOB fields of a merged log are little-endian on every host.
         Put32(&b, r.blob_at + 24, data_size + 100, Order::kLittle);
         WriteFile(dir + "/u01", b);
         return Planted{"u01", r.blob_at + 24};
       }},
      {"a missing terminator (the user log's last byte removed)", "u002",
       [&](const std::string& dir) {
         const std::string user = ReadFile(dir + "/u002");
         WriteFile(dir + "/u002", user.substr(0, user.size() - 1));
         return Planted{"u002", static_cast<long>(user.size() - 1)};
       }},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    TempDir dir;
    for (const char* name : {"u01", "c01", "d01", "u001", "u002", "u003", "d001", "d002", "d003"}) {
      WriteFile(dir.File(name), ReadFile(sound.File(name)));
    }
    const Planted planted = fault.plant(dir.path());
    const ProcessResult r =
        Logview({"verify", fault.path.empty() ? dir.path() : dir.File(fault.path)});
    EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(planted.file + ": offset " + std::to_string(planted.offset) + ": "),
              std::string::npos)
        << r.out;
  }
}

}  // namespace

namespace {

// A user whose data the merge left out (it would have carried the agent data
// file past 2 GiB) is named with that cause by `verify`, and marked as such
// by `loggen --inspect`; the users around it stay sound. The large data file
// is sparse, so nothing of it is written.
TEST(LogviewVerifyTest, DataLeftOutPastTwoGibIsNamed) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 3, 30, 5, false));
  const long large = 2147483647L - 10;
  ASSERT_EQ(truncate(dir.File("d002").c_str(), large), 0);
  ProcessResult r = logviewtest::Run(FIXLOG_AGENT_PATH, {"1"}, {}, dir.path());
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1) << r.err;

  r = Logview({"verify", dir.path()});
  EXPECT_EQ(r.exit_status, 1);
  const std::string cause = "user u002: its data (" + std::to_string(large) +
                            " bytes) was left out by the merge: the agent data file would pass "
                            "2 GiB";
  const std::size_t at = r.out.find(cause);
  ASSERT_NE(at, std::string::npos) << r.out;
  // The cause comes first, before the commands that point past the data.
  EXPECT_LT(at, r.out.find("command data at")) << r.out;
  EXPECT_EQ(r.out.find("user u003"), std::string::npos) << r.out;

  r = logviewtest::Run(LOGGEN_PATH, {"--inspect", "--host", "1", dir.path()});
  EXPECT_EQ(r.exit_status, 1);
  std::istringstream lines(r.out);
  std::string line;
  int no_data = 0, ok = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("u00", 0) != 0) continue;
    if (line.find(" NO DATA ") != std::string::npos) {
      EXPECT_EQ(line.rfind("u002", 0), 0u) << line;
      EXPECT_NE(line.find("its data was left out"), std::string::npos) << line;
      ++no_data;
    } else if (line.find(" ok ") != std::string::npos) {
      ++ok;
    }
  }
  EXPECT_EQ(no_data, 1) << r.out;
  EXPECT_EQ(ok, 2) << r.out;
}

// With several jobs the user logs are checked ahead while their problems
// are taken in order: on more logs than a window holds, with faults in
// logs early and late, the same problems in the same order as one job.
TEST(LogviewVerifyTest, SameProblemsWithAnyJobs) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(logviewtest::MakeAgentDirectory(dir.path(), 41, 12, 7, true));
  const std::string log = ReadFile(dir.File("u01"));
  const std::string index = ReadFile(dir.File("c01"));
  const Order order = logviewtest::OrderOf(log);
  std::string damaged = log;
  for (int user : {2, 17, 33, 40}) {
    const Rec r = UserRecords(log, index, user, order)[3];
    Put16(&damaged, r.offset, r.size | 0x8000, order);
  }
  const struct {
    const char* what;
    std::string log;
  } cases[] = {{"sound", log}, {"four logs damaged", damaged}};
  for (const auto& c : cases) {
    WriteFile(dir.File("u01"), c.log);
    const ProcessResult one = Logview({"verify", "--jobs", "1", dir.path()});
    ASSERT_TRUE(one.exited) << c.what;
    EXPECT_EQ(one.exit_status, c.log == log ? 0 : 1) << c.what << "\n" << one.out;
    for (const char* jobs : {"2", "3", "8"}) {
      const ProcessResult many = Logview({"verify", "--jobs", jobs, dir.path()});
      EXPECT_EQ(many.exit_status, one.exit_status) << c.what << ", jobs " << jobs;
      EXPECT_EQ(many.out, one.out) << c.what << ", jobs " << jobs;
      EXPECT_EQ(many.err, one.err) << c.what << ", jobs " << jobs;
    }
  }
}

}  // namespace
