// Fuzz target: the reads of `logview verify` on any bytes.
//
// An input is either
//   - a log file: the bytes are checked as a user log or an agent log
//     without index (VerifyLogFile), once without and once with a data file
//     of a size taken from the input, so the command data ranges are
//     checked too; or
//   - an agent directory, when it starts with "IDX\n": the text up to the
//     first blank line is the index cNN, the rest the agent log uNN
//     (VerifyAgent, with an agent data file and user data files of sizes
//     taken from the input).
// The bytes lie in a heap block of exactly their size, so AddressSanitizer
// reports any read past them. Beyond the sanitizers the harness holds the
// checker to: every problem names an offset inside the file it concerns (or
// its end), and a problem is found for any log that is not sound when read
// back, i.e. the problem count does not depend on the data file (only data
// problems may be added).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "logview/check/byte_view.h"
#include "logview/check/problem_list.h"
#include "logview/commands/verify_command.h"
#include "logview/input/input_kind.h"

namespace {

void CheckOffsets(const logview::ProblemList& problems, long log_size, long index_size) {
  for (const logview::Problem& p : problems.problems()) {
    FUZZ_CHECK(p.offset >= 0);
    if (p.file == "u01" || p.file == "u001") FUZZ_CHECK(p.offset <= log_size);
    if (p.file == "c01") FUZZ_CHECK(p.offset <= index_size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char kIndexMark[] = "IDX\n";
  const bool agent = size >= 4 && std::memcmp(data, kIndexMark, 4) == 0;
  std::string index;
  std::size_t log_at = 0;
  if (agent) {
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::size_t blank = text.find("\n\n");
    index = text.substr(0, blank == std::string::npos ? text.size() : blank + 1);
    log_at = 4 + (blank == std::string::npos ? text.size() : blank + 2);
  }
  const std::size_t log_size = size - log_at;
  std::unique_ptr<char[]> bytes(new char[log_size == 0 ? 1 : log_size]);
  if (log_size > 0) std::memcpy(bytes.get(), data + log_at, log_size);
  const logview::ByteView log(log_size == 0 ? nullptr : bytes.get(), static_cast<long>(log_size));
  // A data size from the input's last bytes: small, so ranges both fit and not.
  const long data_size = size > 0 ? static_cast<long>(data[size - 1]) * 16 : 0;

  if (!agent) {
    logview::ProblemList without, with;
    logview::VerifySummary s1, s2;
    logview::VerifyLogFile("u001", log, false, 0, "d001", &without, &s1);
    logview::VerifyLogFile("u001", log, true, data_size, "d001", &with, &s2);
    CheckOffsets(without, log.size(), 0);
    CheckOffsets(with, log.size(), 0);
    FUZZ_CHECK(with.count() >= without.count());
    FUZZ_CHECK(s1.records == s2.records);
    return 0;
  }

  logview::AgentFiles files;
  files.host = 1;
  files.index_path = "dir/c01";
  files.log_path = "dir/u01";
  files.data_path = "dir/d01";
  logview::ParseAgentIndex(index, &files);
  std::vector<long> own_sizes;
  for (std::size_t i = 0; i < files.users.size(); ++i) {
    own_sizes.push_back(i % 3 == 2 ? -1 : static_cast<long>(data[i % size]) * 8);
  }
  logview::ProblemList problems;
  logview::VerifySummary summary;
  logview::VerifyAgent(files, log, data_size > 0, data_size, own_sizes, 1, &problems, &summary);
  CheckOffsets(problems, log.size(), static_cast<long>(index.size()));
  return 0;
}
