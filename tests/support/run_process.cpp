/*
 * Runs a program in a forked child and hands back its exit status and output as strings.
 * RunProgram builds a command line with SplitWords and passes it to RunProcess, which prepares
 * arguments and environment, forks, and waits. Output travels through two files in a TempDir
 * rather than pipes, so a child that writes a lot cannot block on a full pipe while the parent
 * waits. The files are read into the result before the directory goes away on return.
 */
#include "tests/support/run_process.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace testsupport {

namespace {

// The caller's environment with `changes` applied ("NAME=value" sets,
// "NAME" removes).
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  // Changes apply in order, so a later one for the same name wins. With "A=0" and "AB=2"
  // inherited, the change "A=1" erases "A=0" and appends "A=1"; "AB=2" stays because the
  // comparison includes the equals sign.
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('='));
    for (auto it = env.begin(); it != env.end();) {
      if (it->compare(0, name.size() + 1, name + "=") == 0) {
        it = env.erase(it);
      } else {
        ++it;
      }
    }
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// The pointers refer into `texts`, which must outlive them and stay unmodified. The closing null
// marks the end of the array for exec.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  return pointers;
}

// In the child: reports `what` and the error on the redirected standard
// error, then ends it with 127.
[[noreturn]] void ChildFailed(const char* what) {
  // Taken before the first write, which could change errno.
  const char* reason = std::strerror(errno);
  ssize_t ignored = write(2, what, std::strlen(what));
  ignored = write(2, ": ", 2);
  ignored = write(2, reason, std::strlen(reason));
  ignored = write(2, "\n", 1);
  static_cast<void>(ignored);
  // Unlike exit, _exit neither runs exit handlers nor flushes stdio buffers inherited from the
  // parent, whose pending output would otherwise appear twice.
  _exit(127);
}

}  // namespace

ProcessResult RunProcess(const ProcessOptions& options) {
  ProcessResult result;
  if (options.args.empty()) {
    result.err = "RunProcess: no program given\n";
    return result;
  }
  TempDir capture;
  const std::string out_path = capture.File("stdout");
  const std::string err_path = capture.File("stderr");
  std::vector<std::string> args = options.args;
  std::vector<std::string> env = ChildEnvironment(options.env);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);

  const pid_t pid = fork();
  if (pid < 0) {
    result.err = std::string("fork failed: ") + std::strerror(errno) + "\n";
    return result;
  }
  if (pid == 0) {
    // Opened before the identity changes, so the new user needs no access to the capture
    // directory.
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    close(in);
    close(out);
    close(err);
    // The group goes first: once setuid has given up root, setgid would no longer be permitted.
    if (options.gid != -1 && setgid(static_cast<gid_t>(options.gid)) != 0) ChildFailed("setgid");
    if (options.uid != -1 && setuid(static_cast<uid_t>(options.uid)) != 0) ChildFailed("setuid");
    if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) {
      ChildFailed("chdir");
    }
    // Returns only on failure, so the next line is reached only when the program did not start.
    execvpe(argv[0], argv.data(), envp.data());
    ChildFailed(argv[0]);
  }

  int status = 0;
  pid_t waited;
  // A signal handled in the parent can interrupt the wait; the child is still running then, so
  // wait again.
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == pid && WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  }
  // The child creates these files itself and may have ended before doing so; ReadFile would fail
  // the test on a missing one.
  if (FileExists(out_path)) result.out = ReadFile(out_path);
  if (FileExists(err_path)) result.err = ReadFile(err_path);
  return result;
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      // Runs of separators give no empty words: " a \tb" yields "a" and "b".
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

ProcessResult RunProgram(const std::string& emulator, const std::string& program,
                         const std::vector<std::string>& args, const std::string& working_dir,
                         const std::vector<std::string>& env) {
  ProcessOptions options;
  // An empty prefix gives no words, which leaves `program` as args[0].
  options.args = SplitWords(emulator);
  options.args.push_back(program);
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.working_dir = working_dir;
  options.env = env;
  return RunProcess(options);
}

}  // namespace testsupport
