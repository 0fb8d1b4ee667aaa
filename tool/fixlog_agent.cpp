#include "tool/fixlog_agent.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tool/data_copy.h"
#include "tool/fatal_exit.h"
#include "tool/file_list.h"
#include "tool/mergelogs.h"

const char* file_list = "logfiles.txt";
int32_t host_no = 0;
int32_t debug = 0;
uint16_t byte_order = 1;
unsigned char* msb = reinterpret_cast<unsigned char*>(&byte_order);

namespace {

// --- Diagnostics -------------------------------------------------------------

template <typename T>
void Emit(FILE* stream, const char* format, T arg) {
  std::fprintf(stream, format, arg);
}

template <typename T>
[[noreturn]] void Fatal(const char* format, T arg) {
  Emit(stderr, format, arg);
  fatal_exit(1);
}

template <typename T>
void Debug(const char* format, T arg) {
  if (debug == 1) Emit(stdout, format, arg);
}

// Output names are one letter and two digits; the buffers leave room to spare
// so that formatting can never be cut, whatever the compiler assumes about
// the host number.
void FormatOutputName(char (&buffer)[16], char letter) {
  std::snprintf(buffer, sizeof buffer, "%c%02d", letter, static_cast<int>(host_no));
}

}  // namespace

void prt_err(const char* format, const char* arg) { Fatal(format, arg); }
void prt_err(const char* format, int arg) { Fatal(format, arg); }
void prt_err(const char* format, long arg) { Fatal(format, arg); }
void prt_warn(const char* format, const char* arg) { Emit(stderr, format, arg); }
void prt_warn(const char* format, int arg) { Emit(stderr, format, arg); }
void prt_warn(const char* format, long arg) { Emit(stderr, format, arg); }
void prt_dbg(const char* format, const char* arg) { Debug(format, arg); }
void prt_dbg(const char* format, int arg) { Debug(format, arg); }
void prt_dbg(const char* format, long arg) { Debug(format, arg); }

// --- Command line ------------------------------------------------------------

void read_args(int argc, char** argv) {
  if (std::getenv("KV_FIXLOG_DEBUG") != nullptr) debug = 1;
  prt_dbg("Reading command line arguments for this program.\n", 0);
  if (argc < 2) prt_err("Usage: %s <host number>\n", argc > 0 ? argv[0] : "fixlog_agent");
  // Decimal conversion by the rules of atoi; strtol is used because it is
  // defined for values out of range, which are then refused below.
  const long value = std::strtol(argv[1], nullptr, 10);
  if (value < 0 || value > 99) prt_err("Host number out of range (0 to 99): %s\n", argv[1]);
  host_no = static_cast<int32_t>(value);
}

void process_user_files() {
  prt_dbg("Processing the user files.\n", 0);
  concat_u_files();
}

// --- The list file -----------------------------------------------------------
//
// See tool/file_list.h for its format. The whole text is read before the
// outputs are created, so that they can be compared with the inputs it
// names; get_next_file still announces the list and reports a list that
// cannot be opened on its first call, after the outputs exist.

namespace {

FileList g_list;
bool g_list_loaded = false;  // Load was tried
FileList::Loaded g_list_state = FileList::Loaded::kMissing;
bool g_list_started = false;   // get_next_file has been called
int g_list_names_skipped = 0;  // names too long to be taken

bool LoadFileList() {
  if (!g_list_loaded) {
    g_list_loaded = true;
    g_list_state = g_list.Load(file_list);
  }
  return g_list_state == FileList::Loaded::kRead;
}

// Before any output exists: a list that is no regular file (a FIFO would
// block, a device read without end) or far larger than any real one.
void RefuseUnreadableList() {
  LoadFileList();
  if (g_list_state == FileList::Loaded::kNotRegular) {
    prt_err("Refusing %s: not a regular file\n", file_list);
  }
  if (g_list_state == FileList::Loaded::kTooLarge) {
    prt_err("The logfiles list file is too large (over 64 MB): %s\n", file_list);
  }
}

[[noreturn]] void ListReadFailed() {
  prt_err("Failed to read the logfiles list file: %s\n", file_list);
}

}  // namespace

std::unique_ptr<char[]> get_next_file(int type) {
  if (!g_list_started) {
    g_list_started = true;
    prt_dbg("Opening the logfiles.txt file which has a list of all uxxx and dxxx filenames.\n", 0);
    if (!LoadFileList()) prt_err("The logfiles list file: %s not found.\n", file_list);
  }
  if (g_list.ended()) return nullptr;

  for (;;) {
    std::string name;
    switch (g_list.Next(type, &name)) {
      case FileList::Step::kName: {
        std::unique_ptr<char[]> copy(new char[name.size() + 1]);
        std::memcpy(copy.get(), name.c_str(), name.size() + 1);
        return copy;
      }
      case FileList::Step::kTooLong:
        // Never cut: a cut name could name another user.
        ++g_list_names_skipped;
        prt_warn("File name too long, skipped: %s...\n", name.c_str());
        continue;
      case FileList::Step::kOtherType:
        prt_dbg("Finished processing all files of type: %cxxx\n", type);
        return nullptr;
      case FileList::Step::kEnd:
        prt_dbg("Finished processing all user log files on this agent.\n", 0);
        return nullptr;
      case FileList::Step::kNoWord:
        return nullptr;
      case FileList::Step::kReadError:
        ListReadFailed();
    }
  }
}

// --- The agent data file -----------------------------------------------------
//
// Raw bytes: the user data files one after the other, in merge order, with
// nothing between them. Its length must stay addressable by the 32-bit signed
// data offsets written into the user start records.

namespace {

// Chunks are copied in blocks (tool/data_copy.h): up to a whole copy buffer
// at a time into an agent data file that is a regular file, whose stream is
// then unbuffered (the block is its buffer), and one chunk at a time into
// anything else (a device, a pipe), whose stream keeps its default buffer so
// that a failing write is seen at the chunk it was before. On a regular file
// a failed write is still fatal, at the latest when the file is closed.
std::size_t g_copy_block = kDataChunkSize;
// Stream buffer of the user data file being read: no larger than a full
// block, which the stream then reads straight into the copy buffer; the
// one-chunk blocks cost a copy each, not a system call.
constexpr std::size_t kStreamBufferSize = kDataCopyBufferSize;
char g_user_data_stream_buffer[kStreamBufferSize];

void BufferAgentDataFile(FILE* file) {
  struct stat status;
  g_copy_block = kDataChunkSize;
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
      std::setvbuf(file, nullptr, _IONBF, 0) == 0) {
    g_copy_block = kDataCopyBufferSize;
  }
}
FILE* g_agent_data = nullptr;
char g_agent_data_name[16];
int64_t g_agent_data_length = 0;  // bytes appended so far
int g_users_without_data = 0;     // users whose data would not fit

// Whether `size` more bytes keep the agent data file of `length` bytes
// addressable by a 32-bit signed data offset.
bool DataFits(int64_t length, int64_t size) {
  return size >= 0 && size <= std::numeric_limits<int32_t>::max() - length;
}
// Set by process_d_file when the user's data file is one of the outputs (a
// link to the agent data file): nothing was appended, and the user is
// skipped like an entry named as the agent log.
bool g_user_data_is_output = false;

[[noreturn]] void AgentDataWriteFailed() {
  prt_err("Error writing to datafile: %s\n", g_agent_data_name);
}

// The data file name of the user whose log is `name`: its first letter
// replaced by 'd'.
std::string UserDataName(const char* name) {
  std::string data_name(name);
  if (!data_name.empty()) data_name[0] = 'd';
  return data_name;
}

// Whether the user whose log is `name` has a data file of at least one byte.
bool UserHasData(const char* name) {
  struct stat status;
  return name != nullptr && stat(UserDataName(name).c_str(), &status) == 0 && status.st_size > 0;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

// --- File identities -----------------------------------------------------------

namespace {

// Device and inode of a file, after following links.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

bool IdentityOf(const std::string& path, FileIdentity* identity) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  *identity = {status.st_dev, status.st_ino};
  return true;
}

bool IdentityOfDescriptor(int fd, FileIdentity* identity, bool* regular, bool* empty) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  *identity = {status.st_dev, status.st_ino};
  *regular = S_ISREG(status.st_mode);
  *empty = status.st_size == 0;
  return true;
}

// An output open for writing.
struct OpenOutput {
  std::string name;
  FileIdentity identity;
  std::string created;  // the file the run created for it (links resolved), or ""
};
std::vector<OpenOutput> g_open_outputs;

// The name of the open output that `path` is, or null.
const std::string* OpenOutputThatIs(const std::string& path) {
  FileIdentity identity;
  if (!IdentityOf(path, &identity)) return nullptr;
  for (const OpenOutput& output : g_open_outputs) {
    if (output.identity == identity) return &output.name;
  }
  return nullptr;
}

[[noreturn]] void RefuseNotRegular(const char* name) {
  prt_err("Refusing %s: not a regular file\n", name);
}

// Before anything is written to them: removes the outputs the run created.
void RemoveCreatedOutputs() {
  for (const OpenOutput& open_output : g_open_outputs) {
    if (!open_output.created.empty()) unlink(open_output.created.c_str());
  }
}

// Refuses a run whose outputs `output` and `other` are one file. The
// outputs it created are still empty then: they are removed again.
[[noreturn]] void RefuseOneFileTwice(const std::string& output, const std::string& other) {
  RemoveCreatedOutputs();
  const std::string both = output + " (the same file as " + other + ")";
  prt_err("Refusing to write one file as two outputs: %s\n", both.c_str());
}

// Opens the output `name` for writing (`flags`: O_WRONLY or O_RDWR) without
// truncating it and without blocking: a FIFO or device given as an output
// is refused as no regular file, and so is one that is an output opened
// before. Only then is it truncated, and it is recorded as open. -1 when it
// cannot be opened (errno tells why). An output that is already empty (made
// just now) is not truncated: on ext4 a truncation to zero makes the close
// start the file's write-back in the merge's own time.
int OpenOutputFile(const char* name, int flags) {
  struct stat before;
  const bool creates = stat(name, &before) != 0;
  const int fd = open(name, flags | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ENXIO || errno == EISDIR) RefuseNotRegular(name);  // a FIFO without a reader
    return -1;
  }
  FileIdentity identity;
  bool regular = false;
  bool empty = false;
  if (!IdentityOfDescriptor(fd, &identity, &regular, &empty) || !regular) {
    close(fd);
    RefuseNotRegular(name);
  }
  for (const OpenOutput& other : g_open_outputs) {
    if (other.identity == identity) {
      close(fd);
      const std::string other_name = other.name;
      RefuseOneFileTwice(name, other_name);
    }
  }
  const int status = fcntl(fd, F_GETFL);
  if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
      (!empty && ftruncate(fd, 0) != 0)) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  std::string created;
  if (creates) {
    // Where the file was made: through a link that dangled, its target.
    std::unique_ptr<char, decltype(&std::free)> path(realpath(name, nullptr), &std::free);
    if (path != nullptr) created = path.get();
  }
  g_open_outputs.push_back({name, identity, created});
  return fd;
}

FILE* OpenOutputStream(const char* name, int flags, const char* mode) {
  const int fd = OpenOutputFile(name, flags);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, mode);
  if (file == nullptr) close(fd);
  return file;
}

// Opens the user data file `data_name` for reading without blocking; null
// with a warning when it cannot be opened or is no regular file.
FILE* OpenUserDataFile(const std::string& data_name) {
  const int fd = open(data_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    prt_warn("Failed to open user data file: %s\n", data_name.c_str());
    return nullptr;
  }
  struct stat status;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags == -1 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    prt_warn("Refusing %s: not a regular file\n", data_name.c_str());
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    prt_warn("Failed to open user data file: %s\n", data_name.c_str());
  }
  return file;
}

}  // namespace

void process_d_file(const char* name, int* size) {
  *size = 0;
  if (g_agent_data == nullptr) {
    FormatOutputName(g_agent_data_name, 'd');
    prt_dbg("Opening agent D file: %s\n", g_agent_data_name);
    g_agent_data = OpenOutputStream(g_agent_data_name, O_WRONLY, "wb");
    if (g_agent_data == nullptr) {
      const int error = errno;
      prt_dbg("Failed to open d01 with errno = %d\n", error);
      if (error != ENOENT) prt_warn("Failed to open datafile: %s\n", g_agent_data_name);
      // A user with data whose data cannot be appended would get a data
      // offset into bytes that do not exist: a failed write. A user without
      // data loses nothing, and the next user tries again.
      if (UserHasData(name)) AgentDataWriteFailed();
      return;
    }
    BufferAgentDataFile(g_agent_data);
    g_agent_data_length = 0;
    prt_dbg("Opened agent data file: %s successfully\n", g_agent_data_name);
  }
  if (name == nullptr) return;

  const std::string data_name = UserDataName(name);
  prt_dbg("Processing user D file: %s\n", data_name.c_str());

  struct stat status;
  if (stat(data_name.c_str(), &status) != 0) {
    prt_warn("Failed to stat user data file: %s\n", data_name.c_str());
    return;
  }
  if (OpenOutputThatIs(data_name) != nullptr) {
    g_user_data_is_output = true;
    return;
  }
  if (!S_ISREG(status.st_mode)) {
    prt_warn("Refusing %s: not a regular file\n", data_name.c_str());
    return;
  }
  const int64_t data_size = status.st_size;
  if (!DataFits(g_agent_data_length, data_size)) {
    ++g_users_without_data;
    prt_warn("User data file too large to append: %s\n", data_name.c_str());
    return;
  }

  // Closed on every way out, a fatal one that a harness catches included.
  std::unique_ptr<FILE, FileCloser> in(OpenUserDataFile(data_name));
  if (in != nullptr) {
    std::setvbuf(in.get(), g_user_data_stream_buffer, _IOFBF, kStreamBufferSize);
  }
  // Even an unreadable file is accounted at its full size (as zero bytes), so
  // that the running data offset stays equal to the agent data file's length.
  if (!CopyDataChunks(in.get(), data_name.c_str(), data_size, g_agent_data, g_copy_block)) {
    AgentDataWriteFailed();
  }
  in.reset();

  g_agent_data_length += data_size;
  *size = static_cast<int>(data_size);
}

void finish_d_file() {
  if (g_agent_data == nullptr) return;
  FILE* file = g_agent_data;
  g_agent_data = nullptr;
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  const bool closed = std::fclose(file) == 0;
  if (!flushed || !closed) AgentDataWriteFailed();
}

// --- Agent log file and index file -------------------------------------------
//
// The agent log file holds the merged user logs one after the other, without
// separators. The index file is text:
//   a count line: the number of merged user logs as exactly five decimal
//     digits, then a line end; written as "00000\n" before the first user and
//     overwritten in place with the final count once every output is
//     complete, so a run that failed part-way leaves the placeholder;
//   then per merged user log, in merge order, "<name> <size>\n": its name and
//   the number of bytes it occupies in the agent log file (a user log starts
//   at the sum of the sizes on the lines before its own).

namespace {

constexpr int kMaxIndexCount = 99999;  // what five digits can hold

[[noreturn]] void IndexWriteFailed(const AgentLogOutputs& out) {
  prt_err("Error writing to index file: %s\n", out.index_name);
}

[[noreturn]] void AgentLogWriteFailed(const AgentLogOutputs& out) {
  prt_err("Error writing to agent log file: %s\n", out.log_name);
}

void CloseAgentLog(AgentLogOutputs& out) {
  FILE* log = out.log;
  out.log = nullptr;
  const bool flushed = std::fflush(log) == 0 && !std::ferror(log);
  const bool closed = std::fclose(log) == 0;
  if (!flushed || !closed) AgentLogWriteFailed(out);
}

// Replaces the placeholder digits of the count line with `count`.
void WriteIndexCount(AgentLogOutputs& out, int count) {
  if (std::fflush(out.index) != 0 || std::fseek(out.index, 0, SEEK_SET) != 0 ||
      std::fprintf(out.index, "%05d", count) != 5 || std::fflush(out.index) != 0 ||
      std::ferror(out.index)) {
    IndexWriteFailed(out);
  }
  FILE* index = out.index;
  out.index = nullptr;
  if (std::fclose(index) != 0) IndexWriteFailed(out);
}

}  // namespace

void append_user_log(const AgentLogOutputs& out, const char* user_name, const char* start,
                     long size) {
  const std::size_t count = size > 0 ? static_cast<std::size_t>(size) : 0;
  if (count > 0 && std::fwrite(start, 1, count, out.log) != count) AgentLogWriteFailed(out);
  if (std::fflush(out.log) != 0 || std::ferror(out.log)) AgentLogWriteFailed(out);
  if (std::fprintf(out.index, "%s %ld\n", user_name, size) < 0) IndexWriteFailed(out);
}

namespace {

// The outputs of the run while it runs, so that reset_fixlog_agent can close
// them after a fatal error that a harness caught.
AgentLogOutputs g_outputs = {};

// Before any output is created or truncated: none of them may be one of the
// inputs (the list file, and every user log the list names with its data
// file), which writing the output would destroy: a link "u01 -> u001", a
// hard link, a data file that is an earlier run's agent log; nor another
// output ("c01 -> u01"), nor anything but a regular file. Entries named like
// the agent log itself are left out: the merge loop skips them whole. Fatal
// when an output is refused; nothing has been written then. Outputs that do
// not exist yet are checked again as they are opened.
void RefuseExistingOutputs(const std::string& agent_log_name,
                           const std::vector<std::string>& outputs) {
  std::vector<std::pair<std::string, FileIdentity>> existing;
  for (const std::string& output : outputs) {
    struct stat status;
    if (stat(output.c_str(), &status) != 0) continue;
    existing.emplace_back(output, FileIdentity{status.st_dev, status.st_ino});
  }
  // An output that does not exist yet is created new: it is no input.
  if (existing.empty()) return;

  std::vector<std::string> inputs = {file_list};
  if (LoadFileList()) {
    FileList names = g_list;  // a copy: the merge reads the names again
    std::string name;
    for (;;) {
      const FileList::Step step = names.Next('u', &name);
      if (step == FileList::Step::kTooLong) continue;
      if (step != FileList::Step::kName) break;
      if (name == agent_log_name) continue;
      inputs.push_back(name);
      inputs.push_back(UserDataName(name.c_str()));
    }
  }
  for (const std::string& input : inputs) {
    FileIdentity identity;
    if (!IdentityOf(input, &identity)) continue;
    for (const auto& [output, output_identity] : existing) {
      if (identity == output_identity) {
        const std::string both = output + " (the same file as " + input + ")";
        prt_err("Refusing to overwrite an input file: %s\n", both.c_str());
      }
    }
  }
  for (std::size_t i = 0; i < existing.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (existing[i].second == existing[j].second) {
        RefuseOneFileTwice(existing[i].first, existing[j].first);
      }
    }
  }
  for (const auto& output : existing) {
    struct stat status;
    if (stat(output.first.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      RefuseNotRegular(output.first.c_str());
    }
  }
}

// --- One merge at a time -------------------------------------------------------

constexpr int kLockTries = 40;  // 50 ms apart: two seconds
int g_lock_fd = -1;

void ReleaseMergeLock() {
  if (g_lock_fd >= 0) close(g_lock_fd);  // releases the lock
  g_lock_fd = -1;
}

// Takes the advisory lock on the working directory, the one beside the
// outputs; the end of the run or of the process releases it. No file is
// made for it. Another merge holding it is waited for briefly, then fatal.
// A directory that cannot be opened for reading leaves the run unlocked.
void AcquireMergeLock() {
  ReleaseMergeLock();
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  for (int attempt = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; ++attempt) {
    if (errno != EWOULDBLOCK && errno != EINTR) break;  // no locks here: unlocked
    if (attempt == kLockTries) {
      close(fd);
      prt_err("Cannot merge: %s\n", "another merge is running in this directory");
    }
    usleep(50 * 1000);
  }
  g_lock_fd = fd;
}

// A user log that is no regular file: the walk refuses it without waiting on
// it; this says why.
void WarnIfNotRegular(const char* name) {
  struct stat status;
  if (stat(name, &status) == 0 && !S_ISREG(status.st_mode)) {
    prt_warn("Refusing %s: not a regular file\n", name);
  }
}

// Takes the directory's lock, refuses a list or outputs that may not be
// used, then creates (truncates) the agent log file and the index file.
// Fatal on any refusal, before anything is written.
void OpenAgentOutputs(AgentLogOutputs& out, const char* agent_data_name) {
  AcquireMergeLock();
  RefuseUnreadableList();
  RefuseExistingOutputs(out.log_name, {out.log_name, out.index_name, agent_data_name});
  prt_dbg("Opening the agent log file: %s\n", out.log_name);
  g_open_outputs.clear();
  out.log = OpenOutputStream(out.log_name, O_WRONLY, "wb");
  out.index = out.log == nullptr ? nullptr : OpenOutputStream(out.index_name, O_RDWR, "w+");
  if (out.log == nullptr || out.index == nullptr) {
    RemoveCreatedOutputs();
    prt_err("Failed to create output files.", 0);
  }
  // A link that dangled until the outputs above existed.
  if (const std::string* other = OpenOutputThatIs(agent_data_name)) {
    const std::string other_name = *other;
    RefuseOneFileTwice(agent_data_name, other_name);
  }
}

// Whether the list entry `name` is to be skipped whole: the agent log's own
// name, or a user log or data file that is one of the open outputs under
// another name (a link "u004 -> u01", "d004 -> d01").
bool EntryIsAnOutput(const AgentLogOutputs& out, const char* name) {
  return std::strcmp(name, out.log_name) == 0 || OpenOutputThatIs(name) != nullptr ||
         OpenOutputThatIs(UserDataName(name)) != nullptr;
}

// The listed users whose data the merge will leave out, found before
// anything is written by the rule process_d_file applies: a data file that
// would carry the agent data file past what a 32-bit offset addresses is
// left out, and later, smaller ones may still fit. Warns once, naming them.
void WarnOfDataPastTheLimit(const std::string& agent_log_name) {
  if (!LoadFileList()) return;
  FileList names = g_list;  // a copy: the merge reads the names again
  std::string name;
  std::string hit;
  int64_t length = 0;
  for (;;) {
    const FileList::Step step = names.Next('u', &name);
    if (step == FileList::Step::kTooLong) continue;
    if (step != FileList::Step::kName) break;
    if (name == agent_log_name) continue;
    struct stat status;
    if (stat(UserDataName(name.c_str()).c_str(), &status) != 0) continue;
    if (DataFits(length, status.st_size)) {
      length += status.st_size;
    } else {
      hit += " " + name;
    }
  }
  if (!hit.empty()) {
    prt_warn(
        "The listed data files would carry the agent data file past 2 GiB; "
        "merged without their data:%s\n",
        hit.c_str());
  }
}

}  // namespace

int concat_u_files() {
  prt_dbg("Processing the user logfiles (uxxx).\n", 0);
  AgentLogOutputs& out = g_outputs;
  FormatOutputName(out.log_name, 'u');
  FormatOutputName(out.index_name, 'c');
  char agent_data_name[16];
  FormatOutputName(agent_data_name, 'd');
  OpenAgentOutputs(out, agent_data_name);
  WarnOfDataPastTheLimit(out.log_name);
  if (std::fprintf(out.index, "%05d\n", 0) < 0) IndexWriteFailed(out);
  prt_dbg("Starting loop to process each user log file.\n", 0);

  // Where the current user's data begins in the agent data file. It advances
  // by every user's data size, merged or not, because process_d_file has
  // appended the data either way.
  int32_t running_offset = 0;
  int count = 0;
  int listed = 0;  // names taken from the list
  for (std::unique_ptr<char[]> name = get_next_file('u'); name; name = get_next_file('u')) {
    if (count == kMaxIndexCount) {
      prt_err("Too many user log files for the index (at most 99999): %s\n", name.get());
    }
    ++listed;
    prt_dbg("Processing user log file: %s...\n", name.get());
    // The agent log itself, named in the list, or another output: merging
    // it would append the agent log (or the agent data file) to itself.
    if (EntryIsAnOutput(out, name.get())) {
      prt_warn("Error processing log file: %s\n", name.get());
      continue;
    }
    int data_size = 0;
    g_user_data_is_output = false;
    process_d_file(name.get(), &data_size);
    if (g_user_data_is_output) {  // the agent data file, created just now
      prt_warn("Error processing log file: %s\n", name.get());
      continue;
    }
    WarnIfNotRegular(name.get());

    // Records are converted exactly on a big-endian host, whose probe byte
    // is 0, so the agent log file is little-endian on every host.
    const int swap = *msb == 0 ? 1 : 0;
    char* start = nullptr;
    long size = 0;
    int api_result = 0;
    const int status =
        logfile_process_user(name.get(), swap, running_offset, &start, &size, &api_result);
    if (status != 0) {
      prt_warn("Error processing log file: %s\n", name.get());
    } else {
      ++count;
      // `size` is one more than the bytes to copy (the terminator left out).
      append_user_log(out, name.get(), start, size - 1);
    }
    // After the write, since `start` points into the user log's mapping; a
    // skipped user's log is closed too, so that the next one can be opened.
    logfile_close();
    running_offset += data_size;
  }
  prt_dbg("Done processing %d user log files!\n", count);

  CloseAgentLog(out);
  finish_d_file();
  // Last, so that the count stands in the index only when every output is
  // complete.
  WriteIndexCount(out, count);
  ReleaseMergeLock();
  // A run that dropped users says so, whatever the reason each was dropped.
  const int users = listed + g_list_names_skipped;
  if (count < users) {
    char merged[32];
    std::snprintf(merged, sizeof merged, "%d of %d", count, users);
    prt_warn("Merged %s user log files.\n", merged);
  }
  // Their commands point at data that is not there: the run failed.
  if (g_users_without_data > 0) {
    prt_err("Data of %d user(s) left out: the agent data file would pass 2 GiB.\n",
            g_users_without_data);
  }
  return count;
}

void reset_fixlog_agent() {
  logfile_close();
  for (FILE** file : {&g_outputs.log, &g_outputs.index, &g_agent_data}) {
    if (*file != nullptr) std::fclose(*file);
    *file = nullptr;
  }
  ReleaseMergeLock();
  g_open_outputs.clear();
  g_user_data_is_output = false;
  g_agent_data_length = 0;
  g_users_without_data = 0;
  g_copy_block = kDataChunkSize;
  g_list = FileList();
  g_list_loaded = false;
  g_list_state = FileList::Loaded::kMissing;
  g_list_started = false;
  g_list_names_skipped = 0;
  host_no = 0;
  debug = 0;
  lgr_qel_error = 0;
}
