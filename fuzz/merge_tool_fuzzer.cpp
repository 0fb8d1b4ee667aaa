// Fuzz target: the whole merge tool, as `fixlog_agent <host>` runs it in a
// working directory, on the list file, the user logs and the data files
// together.
//
// Input: parts separated by kPartSeparator.
//   part 0  control bytes (missing bytes count as 0):
//           [0] bit 0 debug lines on, bit 3 the links of [4] and [5]
//               planted (older inputs leave it clear), bit 1 convert (the byte-order probe
//               set as on a big-endian host, so the walk converts every
//               record and BLOB), bit 2 the first user log read-only,
//               bits 4..5 a trap (1: an output is a symbolic link to one of
//               the files written, 2: the same as a hard link, 3: the agent
//               data file cannot be created)
//           [1] which output (trap 1, 2) or how it is blocked (trap 3)
//           [2] which file the output names (trap 1, 2)
//           [3] the host argument (one of kHosts)
//           [4] bits 0..1 an output made a symbolic link to another output
//               (0 none; else the pair, by [4] >> 2)
//           [5] bits 0..1 a list entry made a symbolic link to an output
//               (0 none; 1 a user log, 2 a data file, 3 both; the user
//               [5] >> 2 % kMaxUsers + 1, the output by [5] >> 4)
//   part 1  logfiles.txt
//   part 2, 3, 4, ...  u001, d001, u002, d002, ... (kMaxUsers users); a
//           missing part leaves that file absent, an empty one makes it empty
// Each input runs in a fresh working directory below the process's scratch
// directory. The tool's fatal exits are caught (fatal_exit's handler throws)
// and its state reset between inputs; its standard output and error go to
// memory (FIXLOG_FUZZ_SHOW set in the environment prints it after each run).
//
// Beyond the sanitizers, the run is held to:
//   - no input is changed: the list file and every user log and data file
//     the list names (an output linked to a file the list does not name may
//     write it);
//   - an output linked to an input is refused before anything is written;
//   - a run with an output linked to another output fails;
//   - a list entry linked to an output is never merged;
//   - a run that ends normally leaves an index whose count line is five
//     digits and the number of its lines, whose sizes add up to the agent
//     log's size, each the size of that user's log less its terminator byte;
//   - the closing warning stands exactly when users were skipped, with the
//     numbers of merged and listed users.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/captured_streams.h"
#include "fuzz/fatal_exit_catcher.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_scratch.h"
#include "loglib/event/default_time_zone.h"
#include "loglib/util/coding.h"
#include "tool/file_list.h"
#include "tool/fixlog_agent.h"

namespace {

using fuzzing::CapturedStreams;
using fuzzing::FatalExit;
using fuzzing::FuzzScratch;

constexpr std::string_view kPartSeparator = "\n--part--\n";
constexpr int kMaxUsers = 4;
constexpr const char* kHosts[] = {"1", "01", "0", "x7", "100"};
constexpr const char* kRefused = "Refusing to overwrite an input file: ";

std::vector<std::string_view> SplitParts(std::string_view input) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = input.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + kPartSeparator.size());
  }
  parts.push_back(input);
  return parts;
}

std::string UserFileName(char letter, int user) {
  char name[8];
  std::snprintf(name, sizeof name, "%c%03d", letter, user);
  return name;
}

std::string HostFileName(char letter, int host) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%02d", letter, host);
  return name;
}

// The files the list names as inputs, by the tool's own reading of it: the
// list file, then every user log before the first 'd' entry and its data file.
std::vector<std::string> NamedInputs(const std::string& list_text, bool list_present,
                                     const std::string& agent_log) {
  std::vector<std::string> named = {"logfiles.txt"};
  if (!list_present) return named;
  FileList list;
  list.SetText(list_text, false);
  std::string name;
  for (;;) {
    const FileList::Step step = list.Next('u', &name);
    if (step == FileList::Step::kTooLong) continue;
    if (step != FileList::Step::kName) break;
    if (name == agent_log) continue;
    named.push_back(name);
    named.push_back("d" + name.substr(1));
  }
  return named;
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

bool ReadIfRegular(const std::string& path, std::string* bytes) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         FuzzScratch::ReadFile(path, bytes);
}

// The index of a run that ended normally, against the agent log and the
// user logs it names.
void CheckIndex(const std::string& dir, int host, const std::map<std::string, std::string>& files,
                int* merged) {
  std::string index, agent_log;
  FUZZ_CHECK(FuzzScratch::ReadFile(dir + HostFileName('c', host), &index));
  FUZZ_CHECK(FuzzScratch::ReadFile(dir + HostFileName('u', host), &agent_log));
  FUZZ_CHECK(index.size() >= 6 && index[5] == '\n');
  for (int i = 0; i < 5; ++i) FUZZ_CHECK(index[i] >= '0' && index[i] <= '9');
  const int count = std::atoi(index.substr(0, 5).c_str());
  int lines = 0;
  long sum = 0;
  for (std::size_t at = 6; at < index.size();) {
    const std::size_t end = index.find('\n', at);
    FUZZ_CHECK(end != std::string::npos);
    const std::string line = index.substr(at, end - at);
    const std::size_t space = line.rfind(' ');
    FUZZ_CHECK(space != std::string::npos && space > 0);
    const std::string name = line.substr(0, space);
    const long size = std::atol(line.c_str() + space + 1);
    FUZZ_CHECK(size >= 0);
    const auto file = files.find(name);
    if (file != files.end()) {
      const std::string& log = file->second;
      const bool terminated = !log.empty() && static_cast<unsigned char>(log.back()) == 0xFF;
      FUZZ_CHECK(static_cast<std::size_t>(size) == log.size() - (terminated ? 1 : 0));
    }
    sum += size;
    ++lines;
    at = end + 1;
  }
  FUZZ_CHECK(lines == count);
  FUZZ_CHECK(static_cast<std::size_t>(sum) == agent_log.size());
  *merged = count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  NameTheDefaultTimeZone();
  fuzzing::CatchFatalExits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> parts =
      SplitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parts.size() > 2 + 2 * kMaxUsers) return -1;
  auto control = [&parts](std::size_t i) -> unsigned {
    return i < parts[0].size() ? static_cast<unsigned char>(parts[0][i]) : 0u;
  };
  const bool debug_on = (control(0) & 1) != 0;
  const bool convert = (control(0) & 2) != 0;
  const bool read_only = (control(0) & 4) != 0;
  const unsigned trap = (control(0) >> 4) & 3;
  const char* host_arg = kHosts[control(3) % (sizeof kHosts / sizeof kHosts[0])];
  const int host = std::atoi(host_arg);

  // A fresh working directory.
  const std::string dir = FuzzScratch::Get().dir() + "work/";
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  FUZZ_CHECK(::mkdir(dir.c_str(), 0700) == 0);

  std::vector<std::string> written;  // names, in part order
  const bool list_present = parts.size() > 1;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const int user = static_cast<int>((i - 2) / 2 + 1);
    const std::string name = i == 1 ? "logfiles.txt" : UserFileName(i % 2 == 0 ? 'u' : 'd', user);
    FuzzScratch::Get().WriteFile("work/" + name, reinterpret_cast<const uint8_t*>(parts[i].data()),
                                 parts[i].size());
    written.push_back(name);
  }
  if (read_only && parts.size() > 2) ::chmod((dir + "u001").c_str(), 0444);

  const std::string outputs[] = {HostFileName('u', host), HostFileName('c', host),
                                 HostFileName('d', host)};
  std::string linked_output, linked_target;
  if ((trap == 1 || trap == 2) && !written.empty() && host >= 0 && host <= 99) {
    linked_output = outputs[control(1) % 3];
    linked_target = written[control(2) % written.size()];
    if (linked_target != linked_output) {
      const std::string from = dir + linked_output;
      const int rc = trap == 1 ? ::symlink(linked_target.c_str(), from.c_str())
                               : ::link((dir + linked_target).c_str(), from.c_str());
      if (rc != 0) linked_output.clear();
    } else {
      linked_output.clear();
    }
  } else if (trap == 3 && host >= 0 && host <= 99) {
    const std::string agent_data = dir + outputs[2];
    if (control(1) % 2 == 0) {
      FUZZ_CHECK(::mkdir(agent_data.c_str(), 0700) == 0);
    } else {
      FUZZ_CHECK(::symlink("missing/d", agent_data.c_str()) == 0);
    }
  }

  // Links between outputs, and from list entries to outputs (made after the
  // traps above, which they may replace).
  bool outputs_linked = false;
  std::string entry_log;  // a user log name linked to an output ("" none)
  const bool plant_links = (control(0) & 8) != 0;
  if (plant_links && host >= 0 && host <= 99) {
    if ((control(4) & 3) != 0) {
      const unsigned pair = control(4) >> 2;
      const std::string& from = outputs[pair % 3];
      const std::string& to = outputs[(pair % 3 + 1 + (pair / 3) % 2) % 3];
      ::unlink((dir + from).c_str());
      outputs_linked = ::symlink(to.c_str(), (dir + from).c_str()) == 0;
      if (from == linked_output) linked_output.clear();  // that trap is gone
    }
    if ((control(5) & 3) != 0) {
      const int user = static_cast<int>((control(5) >> 2) % kMaxUsers + 1);
      const std::string& to = outputs[(control(5) >> 4) % 3];
      for (const char letter : {'u', 'd'}) {
        if ((control(5) & (letter == 'u' ? 1 : 2)) == 0) continue;
        const std::string from = dir + UserFileName(letter, user);
        ::unlink(from.c_str());
        if (::symlink(to.c_str(), from.c_str()) == 0) entry_log = UserFileName('u', user);
      }
    }
  }

  // Every input as it was, and every regular file for the size checks.
  std::map<std::string, std::string> before;
  for (const std::string& name : written) {
    std::string bytes;
    if (ReadIfRegular(dir + name, &bytes)) before[name] = bytes;
  }
  const std::vector<std::string> named =
      NamedInputs(list_present ? std::string(parts[1]) : std::string(), list_present, outputs[0]);

  // The outputs that exist before the run (traps, links).
  bool existed[3] = {};
  for (int i = 0; i < 3; ++i) {
    struct stat st;
    existed[i] = ::lstat((dir + outputs[i]).c_str(), &st) == 0;
  }

  // The run, as main runs it, in the working directory.
  const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FUZZ_CHECK(back >= 0 && ::chdir(dir.c_str()) == 0);
  if (debug_on) {
    ::setenv("KV_FIXLOG_DEBUG", "", 1);
  } else {
    ::unsetenv("KV_FIXLOG_DEBUG");
  }
  reset_fixlog_agent();
  file_list = "logfiles.txt";
  // The probe's first byte is 0 exactly when the run is to convert.
  byte_order = convert == coding::HostIsBigEndian() ? 1 : 0x0100;
  bool fatal = false;
  CapturedStreams streams;
  {
    char program[] = "fixlog_agent";
    std::string argument = host_arg;
    char* argv[] = {program, &argument[0], nullptr};
    try {
      read_args(2, argv);
      process_user_files();
    } catch (const FatalExit& exit) {
      FUZZ_CHECK(exit.status == 1);
      fatal = true;
    }
  }
  reset_fixlog_agent();
  byte_order = 1;
  streams.Restore();
  FUZZ_CHECK(::fchdir(back) == 0);
  ::close(back);

  // No input changed.
  for (const std::string& name : named) {
    const auto was = before.find(name);
    if (was == before.end()) continue;
    std::string now;
    FUZZ_CHECK(FuzzScratch::ReadFile(dir + name, &now));
    FUZZ_CHECK(now == was->second);
  }
  const std::string& err = streams.err();
  // FIXLOG_FUZZ_SHOW=1 shows what the tool wrote, for replaying one input.
  if (std::getenv("FIXLOG_FUZZ_SHOW") != nullptr) {
    std::fprintf(stderr, "--- %s run, standard error:\n%s---\n", fatal ? "fatal" : "normal",
                 err.c_str());
  }
  // An output linked to a named input is refused, before anything is written.
  if (!linked_output.empty()) {
    bool is_input = false;
    for (const std::string& name : named) is_input = is_input || name == linked_target;
    if (is_input && before.count(linked_target) != 0) {
      FUZZ_CHECK(fatal && err.find(kRefused) != std::string::npos);
      for (int i = 0; i < 3; ++i) {
        if (existed[i]) continue;
        struct stat st;
        FUZZ_CHECK(::lstat((dir + outputs[i]).c_str(), &st) != 0);
      }
    }
  }
  // Refused, or (a chain of links into a missing directory) not created.
  if (outputs_linked) FUZZ_CHECK(fatal);
  if (!fatal && !entry_log.empty()) {
    std::string index;
    FUZZ_CHECK(FuzzScratch::ReadFile(dir + HostFileName('c', host), &index));
    FUZZ_CHECK(index.find("\n" + entry_log + " ") == std::string::npos);
  }
  if (!fatal) {
    int merged = 0;
    CheckIndex(dir, host, before, &merged);
    const std::size_t skipped =
        CountOf(err, "Error processing log file: ") + CountOf(err, "File name too long, skipped: ");
    const std::string closing = "Merged " + std::to_string(merged) + " of " +
                                std::to_string(merged + static_cast<int>(skipped)) +
                                " user log files.\n";
    if (skipped > 0) {
      FUZZ_CHECK(err.size() >= closing.size() &&
                 err.compare(err.size() - closing.size(), closing.size(), closing) == 0);
    } else {
      FUZZ_CHECK(err.find("Merged ") == std::string::npos);
    }
  }
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
