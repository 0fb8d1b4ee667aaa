// Process tests of loggen: its command line, the agent directory it writes
// (decoded here with the tests' own reading of the record format), its
// determinism, and the read-back of a directory merged by fixlog_agent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "loglib/blob/command_table.h"
#include "loglib/util/coding.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::TempDir;

ProcessResult RunProgram(const char* program, const std::vector<std::string>& args,
                         const std::string& working_dir = "") {
  return testsupport::RunProgram(FIXLOG_EMULATOR, program, args, working_dir, {"KV_FIXLOG_DEBUG"});
}

TEST(LoggenCommandLineTest, HelpAndErrors) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out_part;  // expected within standard output
    std::string err_part;  // expected within standard error
  } cases[] = {
      {{"--help"}, 0, "Usage: ", ""},
      {{"--version"}, 0, "loggen " FIXLOG_VERSION "\n", ""},
      {{}, 2, "", "no directory given"},
      {{"--events", "3", "x"}, 2, "", "bad value for --events: '3'"},
      {{"--users", "0", "x"}, 2, "", "bad value for --users"},
      {{"--seed", "12ab", "x"}, 2, "", "bad value for --seed"},
      {{"--bogus", "x"}, 2, "", "unknown option --bogus"},
      {{"x", "-u"}, 2, "", "option --users needs a value"},
      {{"a", "b"}, 2, "", "more than one directory given"},
      {{"--inspect", dir.File("missing")}, 1, "", "cannot read the index"},
      {{dir.File("no/such/parent")}, 1, "", "cannot create directory"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    const ProcessResult r = RunProgram(LOGGEN_PATH, c.args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out_part), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err.find("Usage: "), std::string::npos);
    }
  }
}

// One record of a user log, decoded from its bytes (big-endian shorts and
// longs; BLOB fields in the host's order).
struct Decoded {
  long type = 0;
  long result = 0;
  std::map<std::string, std::string> properties;
  std::string blob;
};

std::vector<Decoded> DecodeLog(const std::string& bytes) {
  std::vector<Decoded> records;
  std::size_t at = 0;
  while (at + 52 <= bytes.size()) {
    const char* r = bytes.data() + at;
    const long size = coding::DecodeShort(r);
    EXPECT_GE(size, 52);
    if (size < 52 || at + static_cast<std::size_t>(size) > bytes.size()) break;
    Decoded d;
    d.type = coding::DecodeShort(r + coding::DecodeShort(r + 18) + 6);
    d.result = coding::DecodeShort(r + coding::DecodeShort(r + 20));
    const char* p = r + coding::DecodeShort(r + 22);
    const int count = coding::DecodeShort(p);
    p += 2;
    for (int i = 0; i < count; ++i) {
      const int n = coding::DecodeShort(p);
      const std::string name(p + 2, static_cast<std::size_t>(n));
      p += 2 + n;
      const int v = coding::DecodeShort(p);
      d.properties[name] = std::string(p + 2, static_cast<std::size_t>(v));
      p += 2 + v;
    }
    const char* b = r + coding::DecodeShort(r + 24);
    d.blob.assign(b + 2, static_cast<std::size_t>(coding::DecodeShort(b)));
    records.push_back(d);
    at += static_cast<std::size_t>(size);
  }
  EXPECT_EQ(at + 1, bytes.size());  // then the terminator byte
  EXPECT_EQ(bytes.back(), '\xFF');
  return records;
}

long HostLong(const std::string& blob, std::size_t at) {
  return coding::ToLong(coding::LoadHost32(blob.data() + at));
}

// What loggen promises about one user log and its data file.
void CheckUserLog(const std::string& log, const std::string& data, long events) {
  const std::vector<Decoded> records = DecodeLog(log);
  ASSERT_EQ(static_cast<long>(records.size()), events + 1);
  EXPECT_EQ(records[0].type, 2);
  EXPECT_EQ(records[1].type, 1);
  EXPECT_EQ(records[2].type, 12);
  ASSERT_GE(records[2].blob.size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(records[2].blob[0]), 43);
  EXPECT_EQ(HostLong(records[2].blob, 24), 0);  // user_data_offset: the merge's
  EXPECT_EQ(records.back().type, 13);
  EXPECT_EQ(static_cast<unsigned char>(records.back().blob[0]), 44);
  long open_scripts = 0, data_at = 0, commands = 0, vps = 0, failures = 0, environment = 0;
  std::map<int, int> kinds;  // commands by structure kind
  for (const Decoded& d : records) {
    if (d.type == 14) {
      ++open_scripts;
      EXPECT_EQ(static_cast<unsigned char>(d.blob[0]), 35);
    }
    if (d.type == 15) --open_scripts;
    EXPECT_GE(open_scripts, 0);
    if (d.type == 16) {
      ++environment;
      EXPECT_EQ(static_cast<unsigned char>(d.blob[0]), 33);
    }
    if (d.type == 20) {
      ++vps;
      EXPECT_EQ(d.properties.count("_QEL37"), 1u);
    }
    if (d.result != 0) ++failures;
    if (d.type == 40 || d.type == 49) {
      ++commands;
      ASSERT_GE(d.blob.size(), 24u);
      EXPECT_EQ(static_cast<std::size_t>(static_cast<unsigned char>(d.blob[1])), d.blob.size());
      // data_offset / data_length: the commands' data back to back.
      EXPECT_EQ(HostLong(d.blob, 12), data_at);
      data_at += HostLong(d.blob, 16);
      const unsigned char code = static_cast<unsigned char>(d.blob[0]);
      ++kinds[get_struct_type(code)];
    }
  }
  EXPECT_EQ(open_scripts, 0);
  EXPECT_EQ(environment, 3);
  EXPECT_EQ(data_at, static_cast<long>(data.size()));
  EXPECT_GT(commands, events / 2);
  EXPECT_GT(vps, 0);
  EXPECT_GT(failures, 0);
  EXPECT_EQ(kinds.size(), 3u) << "all three command kinds";
}

TEST(LoggenTest, WritesADeterministicAgentDirectory) {
  TempDir dir;
  const long events = 400;
  const std::vector<std::string> args = {"-u", "3", "-e", std::to_string(events), "-s", "9"};
  auto generate = [&](const std::string& name, const std::string& seed) {
    std::vector<std::string> a = args;
    a[5] = seed;
    a.push_back(dir.File(name));
    const ProcessResult r = RunProgram(LOGGEN_PATH, a);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("3 users, 1200 events"), std::string::npos) << r.out;
  };
  generate("a", "9");
  generate("b", "9");
  generate("c", "10");
  EXPECT_EQ(ReadFile(dir.File("a/logfiles.txt")), "u001\nu002\nu003\nd001\nd002\nd003\n");
  for (const char* user : {"001", "002", "003"}) {
    SCOPED_TRACE(user);
    const std::string log = ReadFile(dir.File(std::string("a/u") + user));
    const std::string data = ReadFile(dir.File(std::string("a/d") + user));
    CheckUserLog(log, data, events);
    EXPECT_EQ(ReadFile(dir.File(std::string("b/u") + user)), log);
    EXPECT_EQ(ReadFile(dir.File(std::string("b/d") + user)), data);
    EXPECT_NE(ReadFile(dir.File(std::string("c/u") + user)), log);
  }
  EXPECT_NE(ReadFile(dir.File("a/u001")), ReadFile(dir.File("a/u002")));
}

TEST(LoggenTest, InspectsWhatFixlogAgentMerged) {
  TempDir dir;
  const std::string agent_dir = dir.File("agent");
  ProcessResult r = RunProgram(LOGGEN_PATH, {"-u", "3", "-e", "100", agent_dir});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  r = RunProgram(FIXLOG_AGENT_PATH, {"4"}, agent_dir);
  ASSERT_EQ(r.exit_status, 0) << r.err;

  r = RunProgram(LOGGEN_PATH, {"--inspect", "--host", "4", agent_dir});
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("index c04: 3 user logs merged into u04"), std::string::npos) << r.out;
  const std::string d1 = std::to_string(ReadFile(agent_dir + "/d001").size());
  const std::string d12 =
      std::to_string(ReadFile(agent_dir + "/d001").size() + ReadFile(agent_dir + "/d002").size());
  // Per user: start, bytes, events read back, the own log's count, the data
  // offset, the one expected, and the order of the merged records: as
  // written on a little-endian host, converted on a big-endian one.
  const std::string u1 = std::to_string(ReadFile(agent_dir + "/u001").size() - 1);
  const std::string order = coding::HostIsBigEndian() ? "little-endian" : "big-endian";
  EXPECT_NE(r.out.find(" 100        100            0            0  ok        " + order),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(d1 + "  ok"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(d12 + "  ok"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("u002     " + std::string(12 - u1.size(), ' ') + u1), std::string::npos)
      << r.out;

  // A count line that disagrees with the lines is a mismatch.
  std::string index = ReadFile(agent_dir + "/c04");
  index.replace(0, 5, "00002");
  testsupport::WriteFile(agent_dir + "/c04", index);
  r = RunProgram(LOGGEN_PATH, {"--inspect", "-H", "4", agent_dir});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.out.find("COUNT LINE DISAGREES"), std::string::npos) << r.out;
}

// A skipped user's data stays in the agent data file, so the users after it
// find their data past it: the inspector counts the data of every listed
// user before a merged one, skipped or not. Skipped here: a user whose log
// is empty and one whose log is missing, and the agent log's own name.
TEST(LoggenTest, InspectsAMergeThatSkippedUsers) {
  TempDir dir;
  const std::string agent_dir = dir.File("agent");
  ProcessResult r = RunProgram(LOGGEN_PATH, {"-u", "4", "-e", "60", agent_dir});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  testsupport::WriteFile(agent_dir + "/u002", "");
  ASSERT_EQ(std::remove((agent_dir + "/u003").c_str()), 0);
  testsupport::WriteFile(agent_dir + "/logfiles.txt",
                         "u001\nu002\nu003\nu04\nu004\nd001\nd002\nd003\nd004\n");
  const std::vector<std::string> inputs = {"logfiles.txt", "u001", "u002", "u004",
                                           "d001",         "d002", "d003", "d004"};
  std::map<std::string, std::string> before;
  for (const std::string& name : inputs) before[name] = ReadFile(agent_dir + "/" + name);
  r = RunProgram(FIXLOG_AGENT_PATH, {"4"}, agent_dir);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("Merged 2 of 5 user log files.\n"), std::string::npos) << r.err;
  for (const std::string& name : inputs) {
    EXPECT_EQ(ReadFile(agent_dir + "/" + name), before[name]) << name << " was changed";
  }

  r = RunProgram(LOGGEN_PATH, {"--inspect", "--host", "4", agent_dir});
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("index c04: 2 user logs merged into u04"), std::string::npos) << r.out;
  const std::string d123 =
      std::to_string(before["d001"].size() + before["d002"].size() + before["d003"].size());
  EXPECT_NE(r.out.find(d123 + " " + std::string(12 - d123.size(), ' ') + d123 + "  ok"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("MISMATCH"), std::string::npos) << r.out;
}

// A directory that holds what an earlier run left is refused, its files left
// as they were; --force removes them first, so that no old index, agent log
// or user log is left beside the new ones. Other files are no leftovers.
TEST(LoggenTest, RefusesTheFilesOfAnEarlierRunUnlessForced) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // written before loggen runs, under "dir"
    std::vector<std::string> args;   // before the directory
    int status;
    std::vector<std::string> gone;  // removed by the run
  };
  const Case cases[] = {
      {"merge outputs", {"c01", "u01", "d01"}, {"-u", "2"}, 2, {}},
      {"a list file alone", {"logfiles.txt"}, {"-u", "2"}, 2, {}},
      {"a user log", {"u001"}, {"-u", "2"}, 2, {}},
      {"a data file of a larger run", {"d1234"}, {"-u", "2"}, 2, {}},
      {"other files only", {"notes", "u1", "c001", "u1234567", "main"}, {"-u", "2"}, 0, {}},
      {"forced: outputs and a stale user removed",
       {"c01", "u01", "d01", "u003", "d003"},
       {"-u", "2", "--force"},
       0,
       {"c01", "u01", "d01", "u003", "d003"}},
      {"a test with a main log", {"main"}, {"--agents", "1"}, 2, {}},
      {"a test with a placed agent log", {"agentlogfiles\\u01"}, {"--agents", "1"}, 2, {}},
      {"a test with a merged agent", {"agent01/c01"}, {"--agents", "1"}, 2, {}},
      {"forced test",
       {"main", "agentlogfiles\\u01", "agent01/c01", "agent01/u01"},
       {"--agents", "1", "--force"},
       0,
       {"main", "agentlogfiles\\u01", "agent01/c01", "agent01/u01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.File("dir");
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((target + "/agent01").c_str(), 0755), 0);
    for (const std::string& name : c.files) testsupport::WriteFile(target + "/" + name, "old");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-e", "20", target});
    const ProcessResult r = RunProgram(LOGGEN_PATH, args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err.find("already holds user logs, data files, logfiles.txt or merge outputs"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
      EXPECT_FALSE(testsupport::FileExists(target + "/u002"));
      EXPECT_FALSE(testsupport::FileExists(target + "/agent01/u002"));
    }
    for (const std::string& name : c.files) {
      const bool gone = std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end();
      EXPECT_EQ(testsupport::FileExists(target + "/" + name), !gone) << name;
      if (!gone && c.status == 2) {
        EXPECT_EQ(ReadFile(target + "/" + name), "old") << name;
      }
    }
  }
}

}  // namespace
