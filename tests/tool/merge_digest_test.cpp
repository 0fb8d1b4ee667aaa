// The merge of a fixed agent directory, kept as a digest: loggen writes the
// directory (same options and seed, TZ=UTC, so the same bytes every time),
// the test damages a few of its files in fixed ways, and fixlog_agent merges
// it with its debug lines on. Everything the run leaves is digested: exit
// status, standard output and error, the index, the agent log and the agent
// data file. Any change to the writer, the reader, the merge walk or the data
// copy that alters a byte of that shows here.
//
// The expected digests were taken from the tool before its speed work; a
// big-endian host has its own (loggen writes BLOB fields in host order and
// the merge converts the records). The big-endian one was taken again, from
// the tool before its speed work, once loggen drew its random values in the
// same order on every host. Both were taken again when the run gained its
// closing warning for dropped users ("Merged 6 of 7 user log files."), after
// checking that the run without that last line of standard error still gave
// the earlier digests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loglib/util/coding.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

ProcessResult RunProgram(const char* program, const std::vector<std::string>& args,
                         const std::string& working_dir, const std::vector<std::string>& env) {
  return testsupport::RunProgram(FIXLOG_EMULATOR, program, args, working_dir, env);
}

// FNV-1a, 64 bits, over a sequence of length-prefixed parts.
class Digest {
 public:
  void Add(const std::string& part) {
    const std::string length = std::to_string(part.size()) + ":";
    Mix(length);
    Mix(part);
  }
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
    return text;
  }

 private:
  void Mix(const std::string& bytes) {
    for (unsigned char c : bytes) {
      hash_ ^= c;
      hash_ *= 0x100000001b3ull;
    }
  }
  uint64_t hash_ = 0xcbf29ce484222325ull;
};

// Offset of the start of record `n` (0: the log's start record).
std::size_t RecordOffset(const std::string& log, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n && at + 2 <= log.size(); ++i) {
    at += static_cast<uint16_t>(coding::DecodeShort(log.data() + at));
  }
  return at;
}

bool BigEndianHost() {
  const uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

TEST(MergeDigestTest, FixedDirectoryMergesToTheSameBytes) {
  TempDir dir;
  const std::string agent = dir.File("agent");
  ProcessResult r = RunProgram(LOGGEN_PATH, {"-u", "6", "-e", "300", "-d", "40", "-s", "3", agent},
                               "", {"TZ=UTC"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exit_status, 0) << r.err;

  // u002: cut inside its 150th record (the walk meets a record that leaves
  // the file). u004: the 100th record's size below the smallest record. u005
  // has no data file. u009 is listed but missing.
  std::string log = ReadFile(agent + "/u002");
  WriteFile(agent + "/u002", log.substr(0, RecordOffset(log, 150) + 30));
  log = ReadFile(agent + "/u004");
  const std::size_t at = RecordOffset(log, 100);
  log[at] = 0;
  log[at + 1] = 10;
  WriteFile(agent + "/u004", log);
  std::remove((agent + "/d005").c_str());
  WriteFile(agent + "/logfiles.txt",
            "u001\nu002\nu003\nu004\nu005\nu009\nu006\nd001\nd002\nd003\nd004\nd005\nd006\n");

  r = RunProgram(FIXLOG_AGENT_PATH, {"7"}, agent, {"TZ=UTC", "KV_FIXLOG_DEBUG=1"});
  ASSERT_TRUE(r.exited);
  Digest digest;
  digest.Add(std::to_string(r.exit_status));
  digest.Add(r.out);
  digest.Add(r.err);
  for (const char* name : {"c07", "u07", "d07"}) digest.Add(ReadFile(agent + "/" + name));
  const char* expected = BigEndianHost() ? "738bb998b71d1077" : "72e14ef1ac9c6f33";
  EXPECT_EQ(digest.Hex(), expected) << "exit " << r.exit_status << "\n"
                                    << r.out << r.err << ReadFile(agent + "/c07");
}

}  // namespace
