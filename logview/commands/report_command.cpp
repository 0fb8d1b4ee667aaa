/*
 * Writes a finished page to standard output, into an existing device or FIFO, or over a file
 * through a temporary file and a rename, so that a failed write leaves the old file whole.
 * WriteReportFile chooses the way from what stat says of the path. It does not compare the path
 * with the inputs; CheckReportOutput does, and has to be called before it.
 */
#include "logview/commands/report_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "logview/input/path_names.h"

namespace logview {
namespace {

std::string Reason(int error) { return std::string(" (") + std::strerror(error) + ")"; }

// write() may take only a part: if it accepts 4096 of 10000 bytes, the next call starts there with
// 5904 left. An interrupted call is repeated.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// An existing output that is no regular file: written in place. The open
// does not block (a FIFO without a reader fails), the writes do.
bool WriteInPlace(const std::string& page, const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot be written" +
             (errno == ENXIO ? std::string(" (a FIFO without a reader)") : Reason(errno));
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Left non-blocking, a write to a full FIFO would fail with EAGAIN, which WriteAll treats as an
  // error.
  bool ok = flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
  ok = ok && WriteAll(fd, page);
  const int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) *error = path + ": writing failed" + Reason(saved);
  return ok;
}

// A regular (or new) output `target`: through a temporary file beside it.
bool WriteByRename(const std::string& page, const std::string& path, const std::string& target,
                   std::string* error) {
  // In the target's directory, since rename() cannot cross filesystems.
  std::string temp = DirectoryOf(target) + "/." + BaseName(target) + ".XXXXXX";
  const int fd = ::mkstemp(&temp[0]);  // O_CREAT | O_EXCL: never through a link
  if (fd < 0) {
    *error = path + ": cannot be written" + Reason(errno);
    return false;
  }
  // umask() can be read only by setting it, so it is put back at once. mkstemp creates the file
  // with mode 0600; a mask of 022 makes it 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  ok = WriteAll(fd, page) && ok;
  // The data goes to disk before the rename, so that a crash does not leave the name on an
  // unwritten page.
  ok = ::fsync(fd) == 0 && ok;
  const int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    *error = path + ": writing failed" + Reason(saved);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    *error = path + ": cannot be replaced" + Reason(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Device and inode also match when the input is reached through a link or another spelling of the
// path. An output that does not exist yet passes.
bool CheckReportOutput(const std::string& path, const std::vector<std::string>& inputs,
                       std::string* error) {
  struct stat out;
  if (path == "-" || ::stat(path.c_str(), &out) != 0) return true;
  for (const std::string& input : inputs) {
    struct stat in;
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      *error = path + ": the output is the input " + input +
               " (the same file); refusing to overwrite it";
      return false;
    }
  }
  return true;
}

bool WriteReportFile(const std::string& page, const std::string& path, std::string* error) {
  if (path == "-") {
    // Without the flush, an error on bytes still buffered would go unnoticed.
    const bool ok =
        std::fwrite(page.data(), 1, page.size(), stdout) == page.size() && std::fflush(stdout) == 0;
    if (!ok) *error = "writing the report to standard output failed";
    return ok;
  }
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    struct stat link;
    if (::lstat(path.c_str(), &link) == 0) {  // a link to nothing: where would the page go?
      *error = path + ": cannot be written (a link to a missing file)";
      return false;
    }
    return WriteByRename(page, path, path, error);
  }
  if (S_ISDIR(status.st_mode)) {
    *error = path + ": cannot be replaced (a directory)";
    return false;
  }
  if (!S_ISREG(status.st_mode)) return WriteInPlace(page, path, error);
  // A link to a regular file: the file is replaced, the link stays.
  std::unique_ptr<char, decltype(&std::free)> target(::realpath(path.c_str(), nullptr), &std::free);
  if (target == nullptr) {
    *error = path + ": cannot be written" + Reason(errno);
    return false;
  }
  return WriteByRename(page, path, target.get(), error);
}

}  // namespace logview
