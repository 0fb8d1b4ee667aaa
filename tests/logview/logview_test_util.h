// Shared by the logview tests: starting the real programs (through the
// cross-compiling emulator when there is one), making sample inputs with
// loggen and fixlog_agent, and reading records back from their bytes with
// the tests' own decoding, in either byte order (the merge makes agent logs
// little-endian on a big-endian host).
#ifndef FIXLOG_TESTS_LOGVIEW_LOGVIEW_TEST_UTIL_H_
#define FIXLOG_TESTS_LOGVIEW_LOGVIEW_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "loglib/util/coding.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace logviewtest {

inline testsupport::ProcessResult Run(const char* program, const std::vector<std::string>& args,
                                      const std::vector<std::string>& env = {},
                                      const std::string& working_dir = "") {
  std::vector<std::string> changes = env;
  changes.push_back("KV_FIXLOG_DEBUG");
  changes.push_back("NO_COLOR");
  return testsupport::RunProgram(FIXLOG_EMULATOR, program, args, working_dir, changes);
}

// logview with the catalog of the build (found beside the program).
inline testsupport::ProcessResult Logview(const std::vector<std::string>& args,
                                          const std::vector<std::string>& env = {"KOVA_KVHOME"}) {
  return Run(LOGVIEW_PATH, args, env);
}

// loggen writes `users` user logs of `events` events into dir; with
// `merge`, fixlog_agent 1 merges them there.
inline void MakeAgentDirectory(const std::string& dir, int users, long events, int seed,
                               bool merge) {
  testsupport::ProcessResult r =
      Run(LOGGEN_PATH, {"--users", std::to_string(users), "--events", std::to_string(events),
                        "--seed", std::to_string(seed), "--data-size", "64", dir});
  ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
  if (!merge) return;
  r = Run(FIXLOG_AGENT_PATH, {"1"}, {}, dir);
  ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
}

// loggen writes a multi-agent test of `agents` agent directories into
// `dir` with the loggen options `options` (users, events, seed, profile),
// fixlog_agent K merges agent K, and loggen --join writes the main log
// dir/main.
inline void MakeTest(const std::string& dir, int agents, std::vector<std::string> options) {
  options.insert(options.begin(), {"--agents", std::to_string(agents)});
  options.push_back(dir);
  testsupport::ProcessResult r = Run(LOGGEN_PATH, options);
  ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
  for (int host = 1; host <= agents; ++host) {
    char agent[32];
    std::snprintf(agent, sizeof agent, "/agent%02d", host);
    r = Run(FIXLOG_AGENT_PATH, {std::to_string(host)}, {}, dir + agent);
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
  }
  r = Run(LOGGEN_PATH, {"--join", "--agents", std::to_string(agents), dir});
  ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
}

enum class Order { kBig, kLittle };

inline long Get16(const std::string& b, std::size_t at, Order o) {
  return coding::ToShort(o == Order::kBig ? coding::DecodeBig16(b.data() + at)
                                          : coding::DecodeLittle16(b.data() + at));
}
inline long Get32(const std::string& b, std::size_t at, Order o) {
  return coding::ToLong(o == Order::kBig ? coding::DecodeBig32(b.data() + at)
                                         : coding::DecodeLittle32(b.data() + at));
}
inline void Put16(std::string* b, std::size_t at, long value, Order o) {
  coding::EncodeShort(&(*b)[at], value);
  if (o == Order::kLittle) coding::ReverseInPlace16(&(*b)[at]);
}
inline void Put32(std::string* b, std::size_t at, long value, Order o) {
  coding::EncodeLong(&(*b)[at], value);
  if (o == Order::kLittle) coding::ReverseInPlace32(&(*b)[at]);
}

// The record order of a log: big-endian unless its start record only lays
// out little-endian.
inline Order OrderOf(const std::string& log) {
  return coding::DecodeBig16(log.data() + 18) == 26 ? Order::kBig : Order::kLittle;
}

struct Rec {
  long offset = 0;
  long size = 0;
  long type = 0;
  long blob_at = 0;  // the BLOB's first byte
  long blob_size = 0;
};

// The records of a log (or several back to back) up to the first that does
// not lay out.
inline std::vector<Rec> Records(const std::string& b, Order o) {
  std::vector<Rec> records;
  std::size_t at = 0;
  while (at + 26 <= b.size()) {
    Rec r;
    r.offset = static_cast<long>(at);
    r.size = Get16(b, at, o);
    if (r.size < 52 || at + static_cast<std::size_t>(r.size) > b.size()) break;
    r.type = Get16(b, at + static_cast<std::size_t>(Get16(b, at + 18, o)) + 6, o);
    const long blob = Get16(b, at + 24, o);
    r.blob_size = Get16(b, at + static_cast<std::size_t>(blob), o);
    r.blob_at = r.offset + blob + 2;
    records.push_back(r);
    at += static_cast<std::size_t>(r.size);
  }
  return records;
}

// The words of the first line of `stats` output whose first word is `name`.
inline std::vector<std::string> StatsRow(const std::string& out, const std::string& name) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> row;
    std::string word;
    while (words >> word) row.push_back(word);
    if (!row.empty() && row[0] == name) return row;
  }
  return {};
}

}  // namespace logviewtest

#endif  // FIXLOG_TESTS_LOGVIEW_LOGVIEW_TEST_UTIL_H_
